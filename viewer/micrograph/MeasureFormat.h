#pragma once

#include "measure/FieldStatistics.h"

#include <QLineF>
#include <QString>
#include <QStringList>

#include <optional>

namespace tevrolan {

// The one way the micrograph window writes its numbers, on screen, on the
// clipboard and in the report alike: a Russian decimal comma, a true minus,
// trailing zeros dropped.

// A number with `decimals` places at most: "0,5", "−2", "12,25".
QString russianNumber(double value, int decimals);
// A count of intercepts, whole or with the half a triple point adds: «12», «12,5».
QString interceptCount(double counted);
// A length with its unit: "50 мкм", "0,5 мкм", "2 мм".
QString lengthLabel(double micrometres);
// A line's length as a list cell: micrometres when the picture is calibrated, else pixels (no unit; see lengthHeading).
QString lengthValue(const QLineF &pictureLine, std::optional<double> micrometresPerPixel);
// The heading of that cell: "Длина, мкм" or "Длина, пикс.".
QString lengthHeading(std::optional<double> micrometresPerPixel);
// A line's length with its unit: "60 мкм", or "120 пикс." before calibration.
QString lineLengthLabel(const QLineF &pictureLine, std::optional<double> micrometresPerPixel);
// "1 пиксель = 0,5 мкм".
QString pixelScaleLabel(double micrometresPerPixel);
// "12,5 %".
QString percentLabel(double fraction, int decimals = 1);
// A value of a field of view: a fraction as per cent, a grain number with two places.
QString fieldValueLabel(double value, bool fraction);
// "среднее 7,25 по 3 полям, s = 0,3, 95 % ДИ ±0,75, относительная точность 10,3 %"; the spread only when there is one.
QString statisticsLabel(const FieldStatistics &statistics, bool fraction);
// One method's statistics as the cells of a table: method, fields, mean, s, 95 % CI, %RA (blank without a spread).
QStringList statisticsRow(const QString &method, const FieldStatistics &statistics, bool fraction);

} // namespace tevrolan
