#include "viewer/KeptSectionsHeader.h"

#include "viewer/WholePixels.h"

#include <QPainter>
#include <QStyleOption>

#include <memory>

namespace tevrolan {

namespace {

// A few pages of sections: a row's is a few hundred bytes, a column's a few
// kilobytes.
constexpr qsizetype kKeptSectionBytes = qsizetype(256) << 10;

} // namespace

KeptSectionsHeader::KeptSectionsHeader(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent), m_sections(kKeptSectionBytes)
{
}

void KeptSectionsHeader::takeSettingsOf(const QHeaderView *other)
{
    setHidden(other->isHidden());
    setSectionsClickable(other->sectionsClickable());
    setHighlightSections(other->highlightSections());
    setStretchLastSection(other->stretchLastSection());
    setCascadingSectionResizes(other->cascadingSectionResizes());
    setSortIndicatorShown(other->isSortIndicatorShown());
    setDefaultAlignment(other->defaultAlignment());
    setMinimumSectionSize(other->minimumSectionSize());
    setDefaultSectionSize(other->defaultSectionSize());
}

void KeptSectionsHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (const QImage *kept = keptSection(painter, rect, logicalIndex)) {
        painter->drawImage(rect.topLeft(), *kept);
    } else {
        QHeaderView::paintSection(painter, rect, logicalIndex);
    }
}

// The picture of the section at `rect` over the header's background, as the
// standard drawing paints it. Null where the background is not one solid
// colour, or where a picture could differ from drawing in place.
const QImage *KeptSectionsHeader::keptSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    const QWidget *area = viewport();
    const QBrush &background = area->palette().brush(area->backgroundRole());
    if (!rect.isValid() || !area->autoFillBackground() || background.style() != Qt::SolidPattern
        || !background.isOpaque() || !drawsWholePixels(painter)) {
        return nullptr;
    }
    const qreal ratio = painter->device()->devicePixelRatio();
    const Look look{style(), font(), palette().cacheKey(), background.color().rgba(), ratio};
    if (!(look == m_look)) {
        m_sections.clear();
        m_look = look;
    }

    // What the standard drawing hands the style.
    QStyleOptionHeaderV2 option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    if (!option.icon.isNull() || option.isSectionDragTarget) {
        return nullptr;
    }
    const SectionKey key{rect.size(),
                         logicalIndex,
                         option.text,
                         uint(option.state),
                         int(option.position),
                         int(option.selectedPosition),
                         int(option.sortIndicator),
                         uint(option.textAlignment),
                         uint(option.iconAlignment),
                         int(option.direction),
                         int(option.textElideMode),
                         option.palette.cacheKey(),
                         painter->font()};
    if (const QImage *kept = m_sections.object(key)) {
        return kept;
    }

    auto image = std::make_unique<QImage>(rect.size() * ratio, QImage::Format_RGB32);
    image->setDevicePixelRatio(ratio);
    image->fill(background.color());
    {
        QPainter picture(image.get());
        picture.setRenderHints(painter->renderHints());
        picture.setLayoutDirection(painter->layoutDirection());
        picture.setFont(painter->font());
        picture.setPen(painter->pen());
        picture.setBrush(painter->brush());
        QHeaderView::paintSection(&picture, QRect(QPoint(0, 0), rect.size()), logicalIndex);
    }
    const qsizetype bytes = image->sizeInBytes();
    const QImage *made = image.get();
    // The cache takes the picture even when it cannot keep it, and then deletes it.
    return m_sections.insert(key, image.release(), bytes) ? made : nullptr;
}

} // namespace tevrolan
