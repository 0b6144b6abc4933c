/*
 * Finds how many micrometres one picture pixel covers, either from a statement in Russian page
 * text or from a line drawn along a scale mark of known length. The text readers return nothing
 * when no usable number is found, while the line version throws AtlasError with a message in
 * Russian.
 */
#include "measure/Calibration.h"

#include "content/AtlasError.h"

#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// Takes a decimal comma as well as a point, so "0,25" gives 0.25. Zero, empty text and values too
// large for a double give nothing.
std::optional<double> positiveNumber(QString text)
{
    text.replace(u',', u'.');
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(value > 0.0) || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<double> calibrationFromPageText(const QString &pageText)
{
    static const QRegularExpression onePixel(u"1\\s*(?:пиксел[ьяей]*|пикс\\.?|px)\\s*=\\s*(\\d+(?:[.,]\\d+)?)\\s*мкм"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression perPixel(
        u"(\\d+(?:[.,]\\d+)?)\\s*мкм\\s*(?:/|на)\\s*(?:1\\s*)?(?:пиксел[ьяей]*|пикс\\.?|px)"_s,
        QRegularExpression::CaseInsensitiveOption);
    // Order decides: "1 px = 0,5 мкм" anywhere on the page wins over an earlier "0,25 мкм/px". A
    // zero in the first form falls through to the second.
    for (const QRegularExpression *pattern : {&onePixel, &perPixel}) {
        const QRegularExpressionMatch match = pattern->match(pageText);
        if (match.hasMatch()) {
            if (const std::optional<double> value = positiveNumber(match.captured(1))) {
                return value;
            }
        }
    }
    return std::nullopt;
}

std::optional<double> originalCalibrationFromPageText(const QString &pageText)
{
    // Without the Unicode option \w would not match Cyrillic endings, as in "оригинала".
    static const QRegularExpression original(
        u"оригинал\\w*\\s*:?\\s*1\\s*(?:пиксел[ьяей]*|пикс\\.?|px)\\s*=\\s*(\\d+(?:[.,]\\d+)?)\\s*мкм"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Without a match the capture is empty, which positiveNumber refuses.
    return positiveNumber(original.match(pageText).captured(1));
}

double calibrationFromLine(const QLineF &lineInPicturePixels, double micrometres)
{
    const double pixels = lineInPicturePixels.length();
    // Written as a negation so that a NaN length is refused too.
    if (!(pixels >= 1.0)) {
        throw AtlasError(u"Линия калибровки слишком коротка: проведите ее вдоль всей масштабной метки снимка"_s);
    }
    if (!(micrometres > 0.0) || !std::isfinite(micrometres)) {
        throw AtlasError(u"Длина масштабной метки должна быть положительным числом микрометров"_s);
    }
    // A 100 micrometre mark drawn over 400 pixels gives 0.25.
    return micrometres / pixels;
}

} // namespace tevrolan
