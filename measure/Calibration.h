#pragma once

#include <QLineF>
#include <QString>

#include <optional>

namespace tevrolan {

// Micrometres of the specimen per picture pixel.

// The scale a page states in its text. The atlas writes
//     "Масштаб снимка: 1 пиксель = 0,5 мкм";
// also taken: "1 пикс. = 0.5 мкм", "1 px = 0,5 мкм", "0,5 мкм/пиксель",
// "0,5 мкм на пиксель", a decimal comma or point. None stated: no value.
std::optional<double> calibrationFromPageText(const QString &pageText);

// The scale of the picture's full-resolution original, which the atlas writes
// after the picture's own: "(оригинал: 1 пиксель = 0,125 мкм)". None stated: no value.
std::optional<double> originalCalibrationFromPageText(const QString &pageText);

// The scale given by a line drawn along a printed scale bar of
// `micrometres`. Throws AtlasError, with the message the window shows, for
// a line of no length or a length that is not a positive number.
double calibrationFromLine(const QLineF &lineInPicturePixels, double micrometres);

// The scales a light or electron microscope's picture can have: 0.1 nm to 1 mm per pixel. A number outside is a
// mistake (a unit mixed up, a damaged tag), and a grain number or a length made with it would be nonsense.
constexpr double kLeastMicrometresPerPixel = 1e-4;
constexpr double kMostMicrometresPerPixel = 1e3;
constexpr bool isPhysicalScale(double micrometresPerPixel)
{
    return micrometresPerPixel >= kLeastMicrometresPerPixel && micrometresPerPixel <= kMostMicrometresPerPixel;
}

} // namespace tevrolan
