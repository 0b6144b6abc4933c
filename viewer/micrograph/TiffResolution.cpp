#include "viewer/micrograph/TiffResolution.h"

#include "measure/Calibration.h"
#include "viewer/micrograph/TiffDevice.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

constexpr ttag_t kZeissSemTag = 34118;
constexpr ttag_t kFeiTag = 34682;
// A text tag longer than this is no microscope's metadata (a Zeiss SEM block is some 20 KiB): not read.
constexpr qsizetype kMostTextBytes = 4 * 1024 * 1024;
// libtiff refuses any single allocation above this while reading the directory, whatever a count claims.
constexpr tmsize_t kMostTagAllocation = 16 * 1024 * 1024;

// A text tag of libtiff's own (ImageDescription) or one it does not know (the microscopes' private tags), whose
// values it keeps with their count.
QByteArray textTag(TIFF *tiff, ttag_t tag)
{
    const TIFFField *field = TIFFFindField(tiff, tag, TIFF_ANY);
    if (field == nullptr) {
        return {};
    }
    // Text is stored a byte to a value. The field's own type is not asked for: a damaged file can give an unknown tag
    // a type no TIFFDataType names.
    if (TIFFFieldSetGetSize(field) != 1) {
        return {};
    }
    const char *data = nullptr;
    qsizetype size = 0;
    if (!TIFFFieldPassCount(field)) {
        if (TIFFGetField(tiff, tag, &data) != 1 || data == nullptr) {
            return {};
        }
        size = qsizetype(qstrnlen(data, kMostTextBytes));
    } else if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        uint32_t count = 0;
        if (TIFFGetField(tiff, tag, &count, &data) != 1 || data == nullptr) {
            return {};
        }
        size = qsizetype(count);
    } else {
        uint16_t count = 0;
        if (TIFFGetField(tiff, tag, &count, &data) != 1 || data == nullptr) {
            return {};
        }
        size = qsizetype(count);
    }
    if (size > kMostTextBytes) {
        return {};
    }
    QByteArray text(data, size);
    // Text tags end with a NUL, and some writers pad with more.
    const qsizetype end = text.indexOf('\0');
    return end >= 0 ? text.left(end) : text;
}

// The number in micrometres of `value` in `unit`; no value for a unit not known.
std::optional<double> inMicrometres(double value, QString unit)
{
    unit = unit.trimmed();
    static const QList<std::pair<QStringList, double>> units{
        {{u"pm"_s}, 1e-6},
        {{u"nm"_s, u"nanometer"_s, u"nanometre"_s}, 1e-3},
        {{u"µm"_s, u"μm"_s, u"um"_s, u"micron"_s, u"microns"_s, u"micrometer"_s, u"micrometre"_s, u"\\u00B5m"_s,
          u"мкм"_s},
         1.0},
        {{u"mm"_s, u"millimeter"_s, u"millimetre"_s}, 1e3},
        {{u"cm"_s, u"centimeter"_s, u"centimetre"_s}, 1e4},
        {{u"m"_s, u"meter"_s, u"metre"_s}, 1e6},
    };
    for (const auto &[names, factor] : units) {
        if (names.contains(unit, Qt::CaseInsensitive)) {
            return value * factor;
        }
    }
    return std::nullopt;
}

QString scaleText(double micrometres)
{
    return QString::number(micrometres, 'g', 4).replace(u'.', u',');
}

// The value stated by `source`, taken when it is a scale a microscope can have.
StatedScale checked(const QString &source, std::optional<double> x, std::optional<double> y)
{
    if (!x || !std::isfinite(*x) || !(*x > 0.0)) {
        return {std::nullopt, source, u"%1: размер пикселя не указан или не положителен"_s.arg(source)};
    }
    if (y && (!std::isfinite(*y) || std::abs(*x - *y) > 0.01 * *x)) {
        return {std::nullopt, source,
                u"%1: пиксель не квадратный (%2 × %3 мкм)"_s.arg(source, scaleText(*x), scaleText(y.value_or(0.0)))};
    }
    if (!isPhysicalScale(*x)) {
        return {std::nullopt, source,
                u"%1: масштаб %2 мкм на пиксель вне пределов %3…%4"_s.arg(
                    source, scaleText(*x), scaleText(kLeastMicrometresPerPixel), scaleText(kMostMicrometresPerPixel))};
    }
    return {*x, source, {}};
}

std::optional<std::pair<double, double>> resolution(TIFF *tiff)
{
    float x = 0.0F;
    float y = 0.0F;
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) != 1 || TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) != 1) {
        return std::nullopt;
    }
    return std::pair(double(x), double(y));
}

std::optional<StatedScale> imageJScale(TIFF *tiff, const QByteArray &description)
{
    if (!description.startsWith("ImageJ=")) {
        return std::nullopt;
    }
    static const QRegularExpression unitLine(u"^unit=(.*)$"_s, QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = unitLine.match(QString::fromUtf8(description));
    // No unit, or "pixel": ImageJ was never told a scale; the resolution tags may still hold one.
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString unit = match.captured(1).trimmed();
    if (unit.compare(u"pixel"_s, Qt::CaseInsensitive) == 0 || unit.compare(u"inch"_s, Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    const QString source = u"ImageJ"_s;
    const std::optional<double> perUnit = inMicrometres(1.0, unit);
    if (!perUnit) {
        return StatedScale{std::nullopt, source, u"ImageJ: единица «%1» не известна"_s.arg(unit.left(40))};
    }
    const std::optional<std::pair<double, double>> pixelsPerUnit = resolution(tiff);
    if (!pixelsPerUnit || !(pixelsPerUnit->first > 0.0) || !(pixelsPerUnit->second > 0.0)) {
        return StatedScale{std::nullopt, source, u"ImageJ: указана единица, но нет разрешения"_s};
    }
    return checked(source, *perUnit / pixelsPerUnit->first, *perUnit / pixelsPerUnit->second);
}

std::optional<StatedScale> omeScale(const QByteArray &description)
{
    if (!description.contains("<OME")) {
        return std::nullopt;
    }
    const QString source = u"OME-TIFF"_s;
    QXmlStreamReader xml(description);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Pixels"_s) {
            continue;
        }
        const QXmlStreamAttributes attributes = xml.attributes();
        if (!attributes.hasAttribute(u"PhysicalSizeX"_s)) {
            return std::nullopt;
        }
        const auto size = [&](const QString &axis) -> std::optional<double> {
            const QString unitName = u"PhysicalSize%1Unit"_s.arg(axis);
            const QString unit = attributes.hasAttribute(unitName) ? attributes.value(unitName).toString() : u"µm"_s;
            bool ok = false;
            const double value = attributes.value(u"PhysicalSize"_s + axis).toDouble(&ok);
            return ok ? inMicrometres(value, unit) : std::nullopt;
        };
        return checked(source, size(u"X"_s), attributes.hasAttribute(u"PhysicalSizeY"_s) ? size(u"Y"_s) : std::nullopt);
    }
    if (!xml.hasError()) {
        return std::nullopt;
    }
    return StatedScale{std::nullopt, source, u"OME-TIFF: описание XML повреждено"_s};
}

std::optional<StatedScale> zeissScale(TIFF *tiff)
{
    const QByteArray text = textTag(tiff, kZeissSemTag);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    static const QRegularExpression pixelSize(u"Image Pixel Size\\s*=\\s*([-+0-9.eE]+)\\s*(\\S+)"_s);
    const QRegularExpressionMatch match = pixelSize.match(QString::fromLatin1(text));
    if (!match.hasMatch()) {
        return StatedScale{std::nullopt, u"Zeiss SEM"_s, u"Zeiss SEM: нет строки «Image Pixel Size»"_s};
    }
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    return checked(u"Zeiss SEM"_s, ok ? inMicrometres(value, match.captured(2)) : std::nullopt, std::nullopt);
}

std::optional<StatedScale> feiScale(TIFF *tiff)
{
    const QByteArray text = textTag(tiff, kFeiTag);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const auto metres = [&](const QString &key) -> std::optional<double> {
        const QRegularExpression line(u"^%1=\\s*([-+0-9.eE]+)\\s*$"_s.arg(key), QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(QString::fromLatin1(text).remove(u'\r'));
        bool ok = false;
        const double value = match.hasMatch() ? match.captured(1).toDouble(&ok) : 0.0;
        return ok ? std::optional<double>(value * 1e6) : std::nullopt;
    };
    const std::optional<double> width = metres(u"PixelWidth"_s);
    if (!width) {
        return StatedScale{std::nullopt, u"FEI"_s, u"FEI: нет строки «PixelWidth=»"_s};
    }
    return checked(u"FEI"_s, width, metres(u"PixelHeight"_s));
}

std::optional<StatedScale> resolutionScale(TIFF *tiff, const TiffComplaints &complaints)
{
    const std::optional<std::pair<double, double>> pixels = resolution(tiff);
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!pixels || complaints.badResolutionUnit || (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER)) {
        return std::nullopt;
    }
    const auto [x, y] = *pixels;
    if (!(x > 0.0) || !(y > 0.0)) {
        return std::nullopt;
    }
    // 72 and 96 per inch are what software writes when nobody told it a scale: a printing default, not a
    // microscope's.
    if (unit == RESUNIT_INCH && (std::abs(x - 72.0) < 0.01 || std::abs(x - 96.0) < 0.01)) {
        return std::nullopt;
    }
    const double perUnit = unit == RESUNIT_INCH ? 25400.0 : 10000.0;
    return checked(u"разрешение TIFF"_s, perUnit / x, perUnit / y);
}

} // namespace

StatedScale tiffStatedScale(QIODevice &device)
{
    quietLibtiff();
    if (!device.isOpen() || device.isSequential()) {
        return {};
    }
    const QByteArray head = device.peek(4);
    if (head != QByteArrayLiteral("II*\0") && head != QByteArrayLiteral("MM\0*") &&
        head != QByteArrayLiteral("II+\0") && head != QByteArrayLiteral("MM\0+")) {
        return {};
    }
    TiffComplaints complaints;
    const TiffHandle tiff = openTiff(device, &complaints, kMostTagAllocation);
    if (!tiff) {
        return {};
    }
    const QByteArray description = textTag(tiff.get(), TIFFTAG_IMAGEDESCRIPTION);
    for (const std::optional<StatedScale> &found :
         {imageJScale(tiff.get(), description), omeScale(description), zeissScale(tiff.get()), feiScale(tiff.get())}) {
        if (found) {
            return *found;
        }
    }
    return resolutionScale(tiff.get(), complaints).value_or(StatedScale{});
}

StatedScale statedScaleOfFile(const QString &file)
{
    // Opening a FIFO would wait for a writer, and a device is no picture.
    if (!QFileInfo(file).isFile()) {
        return {};
    }
    QFile device(file);
    if (!device.open(QIODevice::ReadOnly)) {
        return {};
    }
    return tiffStatedScale(device);
}

std::optional<double> tiffMicrometresPerPixel(QIODevice &device)
{
    return tiffStatedScale(device).micrometresPerPixel;
}

} // namespace tevrolan
