#include "viewer/micrograph/SpecimenFile.h"

#include "content/AtlasError.h"
#include "content/RussianPlural.h"
#include "measure/GreyImage.h"
#include "viewer/micrograph/MicrographPicture.h"
#include "viewer/micrograph/TiffResolution.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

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

// Opens the reader of a file that exists and whose stated size is within the window's limit.
void openChecked(QImageReader *reader, const QString &file, const QString &name)
{
    if (!QFileInfo(file).isFile()) {
        throw AtlasError(u"Снимок «%1» не найден"_s.arg(name));
    }
    reader->setFileName(file);
    reader->setAutoTransform(true);
    const QSize size = reader->size();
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
}

[[noreturn]] void undecodable(const QString &name, const QImageReader &reader)
{
    throw AtlasError(u"Не удалось прочитать снимок «%1»: %2"_s.arg(name, reader.errorString()));
}

} // namespace

SpecimenFile SpecimenFile::read(const QString &file, const PngRows::RowsDone &rowsDone, int rowStep)
{
    const QString name = QFileInfo(file).fileName();
    QImageReader reader;
    openChecked(&reader, file, name);
    const QByteArray format = reader.format();
    if (format == "png") {
        PngRows rows = PngRows::read(file, rowStep, rowsDone);
        if (rows.outcome == PngRows::Outcome::Decoded) {
            return {std::move(rows.image), std::nullopt};
        }
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        undecodable(name, reader);
    }
    SpecimenFile specimen;
    specimen.image = image.format() == QImage::Format_Grayscale16 ? greyForAnalysis(image) : image;
    specimen.micrometresPerPixel = statedScale(file, format);
    return specimen;
}

int SpecimenFile::previewFactor(QSize size)
{
    int factor = 8;
    while (factor > 1 && std::max(size.width(), size.height()) / factor < kPreviewSide) {
        factor /= 2;
    }
    return factor;
}

QImage SpecimenFile::blankPreview(QSize fullSize, int factor)
{
    QImage blank((fullSize.width() + factor - 1) / factor, (fullSize.height() + factor - 1) / factor,
                 QImage::Format_RGB32);
    blank.fill(kNotYetDecoded);
    return blank;
}

std::optional<SpecimenFile::Preview> SpecimenFile::readPreview(const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    QImageReader reader;
    openChecked(&reader, file, name);
    const QSize stored = reader.size();
    if (!stored.isValid()) {
        return std::nullopt;
    }
    const int factor = previewFactor(stored);
    if (factor == 1) {
        return std::nullopt;
    }
    // The size is asked for as the file stores it; the turn its orientation tag asks for comes after.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    Preview preview;
    preview.fullSize = turned ? stored.transposed() : stored;
    preview.factor = factor;
    const QByteArray format = reader.format();
    if (format != "jpeg") {
        preview.image = blankPreview(preview.fullSize, factor);
        preview.micrometresPerPixel = statedScale(file, format);
        return preview;
    }
    reader.setScaledSize(stored / factor);
    if (!reader.read(&preview.image) || preview.image.isNull()) {
        undecodable(name, reader);
    }
    return preview;
}

} // namespace tevrolan
