#pragma once

#include <QProxyStyle>

namespace tevrolan {

// The platform's own style, with one difference: a standard icon is made
// only when something first draws or measures it. Widgets ask for their
// icons when they are built (the menu bar for its overflow button), and
// making one reads a picture file, which loads every image plugin Qt has.
class ProgramStyle final : public QProxyStyle
{
    Q_OBJECT

public:
    ProgramStyle() = default;

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

} // namespace tevrolan
