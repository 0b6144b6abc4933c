#include "viewer/ProgramStyle.h"

#include <QCache>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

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

// A tall scroll bar's look, as far as its option tells it, and its bands.
struct ProgramStyle::KeptBands
{
    struct Key
    {
        QSize size;
        qreal ratio = 1;
        int orientation = 0;
        int minimum = 0;
        int maximum = 0;
        int position = 0;
        int singleStep = 0;
        int pageStep = 0;
        bool upsideDown = false;
        uint state = 0;
        uint subControls = 0;
        uint activeSubControls = 0;
        int direction = 0;
        qint64 palette = 0;
        const void *widget = nullptr; // metrics and colours may be the widget's own
        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.size.width(), key.size.height(), key.minimum, key.maximum, key.position,
                              key.pageStep, key.state, key.activeSubControls, key.palette, key.widget);
        }
    };

    // About a hundred looks of the result list's scroll bar.
    QCache<Key, std::vector<QImage>> bands{qsizetype(4) << 20};
};

ProgramStyle::ProgramStyle() : m_kept(std::make_unique<KeptBands>()) {}

ProgramStyle::~ProgramStyle() = default;

void ProgramStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                      const QWidget *widget) const
{
    const QRect whole = option->rect;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const int band = int(kBandHeight / ratio);
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !slider || whole.height() <= band || band < 1
        || painter->worldTransform().type() > QTransform::TxTranslate) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const KeptBands::Key key{whole.size(),
                             ratio,
                             int(slider->orientation),
                             slider->minimum,
                             slider->maximum,
                             slider->sliderPosition,
                             slider->singleStep,
                             slider->pageStep,
                             slider->upsideDown,
                             uint(slider->state),
                             uint(slider->subControls),
                             uint(slider->activeSubControls),
                             int(slider->direction),
                             slider->palette.cacheKey(),
                             widget};
    const std::vector<QImage> *pictures = m_kept->bands.object(key);
    std::vector<QImage> made;
    if (!pictures) {
        // Each band is drawn on a picture of its own height: a clip would not
        // do, as styles set clips of their own while they draw.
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
            made.push_back(std::move(picture));
        }
        pictures = &made;
    }
    int top = whole.top();
    for (const QImage &picture : *pictures) {
        painter->drawImage(QPoint(whole.left(), top), picture);
        top += band;
    }
    if (!made.empty()) {
        qsizetype bytes = 0;
        for (const QImage &picture : made) {
            bytes += picture.sizeInBytes();
        }
        m_kept->bands.insert(key, new std::vector<QImage>(std::move(made)), bytes);
    }
}

} // namespace tevrolan
