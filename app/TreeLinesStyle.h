#pragma once

#include <QProxyStyle>

#include <memory>

namespace tevrolan {

// The contents tree shows its lines and expand buttons the classic way:
// dotted lines joining the entries and boxed plus and minus signs, drawn by
// the Windows style whatever style draws the rest of the window.
class TreeLinesStyle final : public QProxyStyle
{
    Q_OBJECT

public:
    TreeLinesStyle();
    ~TreeLinesStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;

private:
    std::unique_ptr<QStyle> m_lines;
};

} // namespace tevrolan
