#include "viewer/micrograph/SpecimenFile.h"

#include "content/AtlasError.h"
#include "content/RussianPlural.h"
#include "measure/GreyImage.h"
#include "viewer/micrograph/MicrographPicture.h"
#include "viewer/micrograph/TiffDevice.h"
#include "viewer/micrograph/TiffGrey16.h"
#include "viewer/micrograph/TiffResolution.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

StatedScale statedScale(const QString &file, const QByteArray &format)
{
    if (format != "tiff" && format != "tif") {
        return {};
    }
    return statedScaleOfFile(file);
}

// Opens the reader of a file that exists and whose stated size is within the window's limit.
void openChecked(QImageReader *reader, const QString &file, const QString &name)
{
    SpecimenFile::checkReadable(file, name);
    quietLibtiff();
    QImageReader::setAllocationLimit(SpecimenFile::kAllocationLimitMiB);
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

void SpecimenFile::checkReadable(const QString &file, const QString &name)
{
    // lstat's answer would stop at a link; stat follows it, to /dev/zero as well.
    struct stat status = {};
    if (::stat(QFile::encodeName(file).constData(), &status) != 0) {
        if (errno == EACCES) {
            throw AtlasError(u"Снимок «%1» недоступен: нет прав на чтение его папки"_s.arg(name));
        }
        throw AtlasError(u"Снимок «%1» не найден"_s.arg(name));
    }
    if (S_ISDIR(status.st_mode)) {
        throw AtlasError(u"«%1» — папка, а не файл снимка"_s.arg(name));
    }
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
        throw AtlasError(u"«%1» — канал, а не файл снимка"_s.arg(name));
    }
    if (!S_ISREG(status.st_mode)) {
        throw AtlasError(u"«%1» — устройство, а не файл снимка"_s.arg(name));
    }
    // Non-blocking, so that a file made a FIFO since the look above still cannot hold the program.
    const int descriptor = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == EACCES || errno == EPERM) {
            throw AtlasError(u"Снимок «%1» недоступен: нет прав на чтение"_s.arg(name));
        }
        throw AtlasError(u"Снимок «%1» не открывается (код ошибки %2)"_s.arg(name).arg(errno));
    }
    ::close(descriptor);
}

SpecimenFile SpecimenFile::read(const QString &file, const PngRows::RowsDone &rowsDone, int rowStep,
                                const QString &givenName)
{
    const QString name = givenName.isEmpty() ? QFileInfo(file).fileName() : givenName;
    QImageReader reader;
    openChecked(&reader, file, name);
    const QByteArray format = reader.format();
    if (format == "png") {
        PngRows rows = PngRows::read(file, rowStep, rowsDone);
        if (rows.outcome == PngRows::Outcome::Decoded) {
            return {std::move(rows.image), std::nullopt, {}, {}};
        }
    }
    QImage image;
    if (format == "tiff") {
        QFile device(file);
        if (device.open(QIODevice::ReadOnly)) {
            TiffGrey16 grey = TiffGrey16::read(device, MicrographPicture::kMostPixels);
            if (grey.outcome == TiffGrey16::Outcome::Decoded) {
                image = std::move(grey.image);
            }
        }
    }
    if (image.isNull() && (!reader.read(&image) || image.isNull())) {
        undecodable(name, reader);
    }
    SpecimenFile specimen;
    specimen.image = image.format() == QImage::Format_Grayscale16 ? greyForAnalysis(image) : image;
    const StatedScale stated = statedScale(file, format);
    specimen.micrometresPerPixel = stated.micrometresPerPixel;
    specimen.scaleSource = stated.source;
    specimen.scaleProblem = stated.problem;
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
        const StatedScale stated = statedScale(file, format);
        preview.micrometresPerPixel = stated.micrometresPerPixel;
        preview.scaleSource = stated.source;
        preview.scaleProblem = stated.problem;
        return preview;
    }
    reader.setScaledSize(stored / factor);
    if (!reader.read(&preview.image) || preview.image.isNull()) {
        undecodable(name, reader);
    }
    return preview;
}

} // namespace tevrolan
