#include "viewer/micrograph/MicrographPicture.h"

#include "viewer/micrograph/SpecimenFile.h"

namespace tevrolan {

namespace {
// Copies stop at this size: smaller ones would not be drawn from.
constexpr int kSmallestLevel = 256;
} // namespace

MicrographPicture::MicrographPicture(const QImage &image)
{
    if (image.isNull()) {
        return;
    }
    // One pixel format for every copy: the fastest QPainter draws from.
    m_levels.append(image.convertToFormat(QImage::Format_RGB32));
    while (m_levels.constLast().width() / 2 >= kSmallestLevel && m_levels.constLast().height() / 2 >= kSmallestLevel) {
        const QImage &last = m_levels.constLast();
        m_levels.append(
            last.scaled(last.width() / 2, last.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}

MicrographPicture MicrographPicture::load(const QString &file)
{
    return MicrographPicture(SpecimenFile::read(file).image);
}

QSize MicrographPicture::size() const
{
    return isNull() ? QSize() : m_levels.constFirst().size();
}

const QImage &MicrographPicture::levelFor(double scale, int *factor) const
{
    qsizetype level = 0;
    // A copy is used only while it still has at least one pixel per screen pixel.
    while (level + 1 < m_levels.size() && scale * (1 << (level + 1)) <= 1.0) {
        ++level;
    }
    *factor = 1 << level;
    return m_levels.at(level);
}

} // namespace tevrolan
