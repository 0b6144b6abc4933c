#include "viewer/micrograph/MicrographPicture.h"

#include "content/AtlasError.h"
#include "content/RussianPlural.h"

#include <QFileInfo>
#include <QImageReader>

using namespace Qt::StringLiterals;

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
    const QString name = QFileInfo(file).fileName();
    if (!QFileInfo(file).isFile()) {
        throw AtlasError(u"Снимок «%1» не найден"_s.arg(name));
    }
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMostPixels) {
        const qint64 pixels = qint64(size.width()) * size.height();
        throw AtlasError(
            u"Снимок «%1» слишком велик (%2 × %3, %4); предел окна микрофотографии — "
            "%5 пикселей"_s.arg(name)
                .arg(size.width())
                .arg(size.height())
                .arg(countedNoun(pixels, u"пиксель"_s, u"пикселя"_s, u"пикселей"_s),
                     countedNoun(kMostPixels / (1024 * 1024), u"миллион"_s, u"миллиона"_s, u"миллионов"_s)));
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        throw AtlasError(u"Не удалось прочитать снимок «%1»: %2"_s.arg(name, reader.errorString()));
    }
    return MicrographPicture(image);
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
