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
    m_size = image.size();
    addLevels();
}

MicrographPicture::MicrographPicture(const QImage &reduced, QSize fullSize, int factor)
{
    if (reduced.isNull() || fullSize.isEmpty() || factor < 1) {
        return;
    }
    m_levels.append(reduced.convertToFormat(QImage::Format_RGB32));
    m_size = fullSize;
    m_factor = factor;
    addLevels();
}

void MicrographPicture::addLevels()
{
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

const QImage &MicrographPicture::levelFor(double scale, int *factor) const
{
    qsizetype level = 0;
    // A copy is used only while it still has at least one pixel per screen pixel.
    while (level + 1 < m_levels.size() && scale * (m_factor << (level + 1)) <= 1.0) {
        ++level;
    }
    *factor = m_factor << level;
    return m_levels.at(level);
}

} // namespace tevrolan
