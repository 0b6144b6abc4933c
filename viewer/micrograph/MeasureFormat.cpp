#include "viewer/micrograph/MeasureFormat.h"

#include <cmath>

#include "content/RussianPlural.h"

using namespace Qt::StringLiterals;

namespace tevrolan {

QString russianNumber(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0')) {
            text.chop(1);
        }
        if (text.endsWith(u'.')) {
            text.chop(1);
        }
    }
    if (text == u"-0"_s) {
        text = u"0"_s;
    }
    return text.replace(u'.', u',').replace(u'-', u'−');
}

QString lengthLabel(double micrometres)
{
    if (micrometres >= 1000.0) {
        return russianNumber(micrometres / 1000.0, 3) + u" мм"_s;
    }
    // Three or four figures: as many as a line drawn by hand on a screen can hold.
    const int decimals = micrometres >= 100.0 ? 1 : (micrometres >= 1.0 ? 2 : 4);
    return russianNumber(micrometres, decimals) + u" мкм"_s;
}

QString lengthValue(const QLineF &pictureLine, std::optional<double> micrometresPerPixel)
{
    return micrometresPerPixel ? russianNumber(pictureLine.length() * *micrometresPerPixel, 2)
                               : russianNumber(pictureLine.length(), 1);
}

QString lengthHeading(std::optional<double> micrometresPerPixel)
{
    return micrometresPerPixel ? u"Длина, мкм"_s : u"Длина, пикс."_s;
}

QString lineLengthLabel(const QLineF &pictureLine, std::optional<double> micrometresPerPixel)
{
    return micrometresPerPixel ? lengthLabel(pictureLine.length() * *micrometresPerPixel)
                               : russianNumber(pictureLine.length(), 1) + u" пикс."_s;
}

QString pixelScaleLabel(double micrometresPerPixel)
{
    return u"1 пиксель = %1 мкм"_s.arg(russianNumber(micrometresPerPixel, 4));
}

QString percentLabel(double fraction, int decimals)
{
    return russianNumber(fraction * 100.0, decimals) + u" %"_s;
}

QString fieldValueLabel(double value, bool fraction)
{
    return fraction ? percentLabel(value) : russianNumber(value, 2);
}

QString statisticsLabel(const FieldStatistics &statistics, bool fraction)
{
    QString text = u"среднее %1 по %2"_s.arg(fieldValueLabel(statistics.mean, fraction),
                                             countedNoun(statistics.count, u"полю"_s, u"полям"_s, u"полям"_s));
    if (statistics.hasSpread) {
        text += u", s = %1, 95 % ДИ ±%2, относительная точность %3 %"_s.arg(
            fieldValueLabel(statistics.standardDeviation, fraction),
            fieldValueLabel(statistics.confidenceHalfWidth, fraction),
            russianNumber(statistics.relativeAccuracyPercent, 1));
    }
    return text;
}

QStringList statisticsRow(const QString &method, const FieldStatistics &statistics, bool fraction)
{
    QStringList row{method, QString::number(statistics.count), fieldValueLabel(statistics.mean, fraction)};
    if (statistics.hasSpread) {
        row << fieldValueLabel(statistics.standardDeviation, fraction)
            << u"%1…%2"_s.arg(fieldValueLabel(statistics.low(), fraction), fieldValueLabel(statistics.high(), fraction))
            << russianNumber(statistics.relativeAccuracyPercent, 1);
    } else {
        row << QString() << QString() << QString();
    }
    return row;
}

QString interceptCount(double counted)
{
    return russianNumber(counted, counted == std::floor(counted) ? 0 : 1);
}

} // namespace tevrolan
