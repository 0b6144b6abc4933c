#include "viewer/ProgramStyle.h"

#include <QIconEngine>
#include <QPainter>
#include <QStyleOption>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// Stands for an icon until it is first needed, then for the icon made then.
class DeferredIconEngine final : public QIconEngine
{
public:
    explicit DeferredIconEngine(std::function<QIcon()> make) : m_make(std::move(make)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap((QSizeF(size) / scale).toSize(), scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return u"tevrolan-deferred"_s; }
    QIconEngine *clone() const override
    {
        auto *copy = new DeferredIconEngine(m_make);
        copy->m_icon = m_icon;
        return copy;
    }

private:
    const QIcon &icon()
    {
        if (!m_icon) {
            m_icon = m_make();
        }
        return *m_icon;
    }

    std::function<QIcon()> m_make;
    std::optional<QIcon> m_icon;
};

} // namespace

QIcon ProgramStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                 const QWidget *widget) const
{
    // The option is the caller's and gone by then; the icons that depend on
    // one (none of the ones this program's widgets ask for) are made at once.
    if (option) {
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
    QPointer<ProgramStyle> style(const_cast<ProgramStyle *>(this));
    QPointer<QWidget> owner(const_cast<QWidget *>(widget));
    const bool hadWidget = widget != nullptr;
    return QIcon(new DeferredIconEngine([style, owner, hadWidget, standardIcon] {
        if (!style || (hadWidget && !owner)) {
            return QIcon();
        }
        return style->QProxyStyle::standardIcon(standardIcon, nullptr, owner.data());
    }));
}

void ProgramStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                      const QWidget *widget) const
{
    const QRect whole = option->rect;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const int band = int(kBandHeight / ratio);
    if (control != CC_ScrollBar || whole.height() <= band || band < 1
        || painter->worldTransform().type() > QTransform::TxTranslate) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // Each band is drawn on a picture of its own height: a clip would not do,
    // as styles set clips of their own while they draw.
    for (int top = whole.top(); top <= whole.bottom(); top += band) {
        const QRect part(whole.left(), top, whole.width(), std::min(band, whole.bottom() + 1 - top));
        QImage picture((QSizeF(part.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        {
            QPainter bandPainter(&picture);
            bandPainter.setRenderHints(painter->renderHints());
            bandPainter.setFont(painter->font());
            bandPainter.setPen(painter->pen());
            bandPainter.setBrush(painter->brush());
            bandPainter.setLayoutDirection(painter->layoutDirection());
            bandPainter.translate(-part.topLeft());
            QProxyStyle::drawComplexControl(control, option, &bandPainter, widget);
        }
        painter->drawImage(part.topLeft(), picture);
    }
}

} // namespace tevrolan
