#include "viewer/micrograph/SpecimenFile.h"

#include "content/AtlasError.h"
#include "content/RussianPlural.h"
#include "viewer/micrograph/GreyImage.h"
#include "viewer/micrograph/MicrographPicture.h"
#include "viewer/micrograph/TiffResolution.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

std::optional<double> statedScale(const QString &file, const QByteArray &format)
{
    if (format != "tiff" && format != "tif") {
        return std::nullopt;
    }
    QFile device(file);
    if (!device.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return tiffMicrometresPerPixel(device);
}

} // namespace

SpecimenFile SpecimenFile::read(const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    if (!QFileInfo(file).isFile()) {
        throw AtlasError(u"Снимок «%1» не найден"_s.arg(name));
    }
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    constexpr qint64 most = MicrographPicture::kMostPixels;
    if (size.isValid() && qint64(size.width()) * size.height() > most) {
        const qint64 pixels = qint64(size.width()) * size.height();
        throw AtlasError(u"Снимок «%1» слишком велик (%2 × %3, %4); предел окна микрофотографии — "
                         "%5 пикселей"_s.arg(name)
                             .arg(size.width())
                             .arg(size.height())
                             .arg(countedNoun(pixels, u"пиксель"_s, u"пикселя"_s, u"пикселей"_s),
                                  countedNoun(most / (1024 * 1024), u"миллион"_s, u"миллиона"_s, u"миллионов"_s)));
    }
    const QByteArray format = reader.format();
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        throw AtlasError(u"Не удалось прочитать снимок «%1»: %2"_s.arg(name, reader.errorString()));
    }
    SpecimenFile specimen;
    specimen.image = image.format() == QImage::Format_Grayscale16 ? greyForAnalysis(image) : image;
    specimen.micrometresPerPixel = statedScale(file, format);
    return specimen;
}

} // namespace tevrolan
