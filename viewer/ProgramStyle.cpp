#include "viewer/ProgramStyle.h"

#include <QCache>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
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
    // What the bands take from the painter they are drawn for.
    struct Canvas
    {
        qreal ratio = 1;
        QPainter::RenderHints hints;
        QFont font;
        QPen pen;
        QBrush brush;
        Qt::LayoutDirection direction = Qt::LeftToRight;
    };
    // The scroll bar whose shorter ranges are being drawn ahead.
    struct Ahead
    {
        QPointer<const QWidget> widget;
        QStyleOptionSlider option;
        Canvas canvas;
        int next = 0; // the next range's maximum
    };

    static Key keyOf(const QStyleOptionSlider &slider, qreal ratio, const QWidget *widget)
    {
        return Key{slider.rect.size(),
                   ratio,
                   int(slider.orientation),
                   slider.minimum,
                   slider.maximum,
                   slider.sliderPosition,
                   slider.singleStep,
                   slider.pageStep,
                   slider.upsideDown,
                   uint(slider.state),
                   uint(slider.subControls),
                   uint(slider.activeSubControls),
                   int(slider.direction),
                   slider.palette.cacheKey(),
                   widget};
    }

    // Each band is drawn on a picture of its own height: a clip would not do,
    // as styles set clips of their own while they draw.
    static std::vector<QImage> draw(const QProxyStyle &style, const QStyleOptionSlider &slider,
                                    const Canvas &canvas, const QWidget *widget)
    {
        const QRect whole = slider.rect;
        const int band = int(kBandHeight / canvas.ratio);
        std::vector<QImage> pictures;
        for (int top = whole.top(); top <= whole.bottom(); top += band) {
            const QRect part(whole.left(), top, whole.width(), std::min(band, whole.bottom() + 1 - top));
            QImage picture((QSizeF(part.size()) * canvas.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(canvas.ratio);
            picture.fill(Qt::transparent);
            {
                QPainter bandPainter(&picture);
                bandPainter.setRenderHints(canvas.hints);
                bandPainter.setFont(canvas.font);
                bandPainter.setPen(canvas.pen);
                bandPainter.setBrush(canvas.brush);
                bandPainter.setLayoutDirection(canvas.direction);
                bandPainter.translate(-part.topLeft());
                style.QProxyStyle::drawComplexControl(CC_ScrollBar, &slider, &bandPainter, widget);
            }
            pictures.push_back(std::move(picture));
        }
        return pictures;
    }

    bool keep(const Key &key, std::vector<QImage> &&pictures)
    {
        qsizetype bytes = 0;
        for (const QImage &picture : pictures) {
            bytes += picture.sizeInBytes();
        }
        return bands.insert(key, new std::vector<QImage>(std::move(pictures)), bytes);
    }

    // About a hundred looks of the result list's scroll bar.
    QCache<Key, std::vector<QImage>> bands{qsizetype(4) << 20};
    Ahead ahead;
    QTimer aheadTimer;
};

namespace {

// Shorter ranges drawn ahead leave half the kept bands for other looks.
constexpr qsizetype kAheadBytes = qsizetype(2) << 20;
// The pause after a tall scroll bar is first drawn before its shorter ranges
// are: the window's first moments have work of their own.
constexpr int kAheadDelayMs = 50;

} // namespace

ProgramStyle::ProgramStyle() : m_kept(std::make_unique<KeptBands>())
{
    m_kept->aheadTimer.setSingleShot(true);
    connect(&m_kept->aheadTimer, &QTimer::timeout, this, &ProgramStyle::drawShorterAhead);
}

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
    const KeptBands::Key key = KeptBands::keyOf(*slider, ratio, widget);
    const std::vector<QImage> *pictures = m_kept->bands.object(key);
    const auto canvas = [&] {
        return KeptBands::Canvas{ratio, painter->renderHints(), painter->font(), painter->pen(), painter->brush(),
                                 painter->layoutDirection()};
    };
    std::vector<QImage> made;
    if (!pictures) {
        made = KeptBands::draw(*this, *slider, canvas(), widget);
        pictures = &made;
    }
    int top = whole.top();
    for (const QImage &picture : *pictures) {
        painter->drawImage(QPoint(whole.left(), top), picture);
        top += band;
    }
    if (made.empty()) {
        return;
    }
    m_kept->keep(key, std::move(made));
    // A bar drawn afresh at its top: its shorter ranges are likely next.
    const qsizetype shorter = qsizetype(slider->maximum) - slider->minimum - 1;
    const qsizetype lookBytes = qsizetype(std::ceil(whole.width() * ratio)) * qsizetype(std::ceil(whole.height() * ratio))
        * qsizetype(sizeof(QRgb));
    if (widget && slider->sliderPosition == slider->minimum && shorter > 0 && shorter * lookBytes <= kAheadBytes) {
        KeptBands::Ahead &ahead = m_kept->ahead;
        // Going on where the bar only got shorter meanwhile.
        KeptBands::Key going = KeptBands::keyOf(ahead.option, ahead.canvas.ratio, ahead.widget);
        going.maximum = key.maximum;
        if (!ahead.widget || !(going == key)) {
            ahead = KeptBands::Ahead{widget, *slider, canvas(), slider->maximum - 1};
            m_kept->aheadTimer.start(kAheadDelayMs);
        }
    }
}

// One shorter range at a time: a keystroke that comes meanwhile is hardly held up.
void ProgramStyle::drawShorterAhead()
{
    KeptBands::Ahead &ahead = m_kept->ahead;
    if (!ahead.widget) {
        return;
    }
    while (ahead.next > ahead.option.minimum) {
        QStyleOptionSlider shorter = ahead.option;
        shorter.maximum = ahead.next--;
        const KeptBands::Key key = KeptBands::keyOf(shorter, ahead.canvas.ratio, ahead.widget);
        if (!m_kept->bands.contains(key)) {
            m_kept->keep(key, KeptBands::draw(*this, shorter, ahead.canvas, ahead.widget));
            m_kept->aheadTimer.start(0);
            return;
        }
    }
    ahead.widget.clear();
    Q_EMIT scrollBarDrawnAhead();
}

} // namespace tevrolan
