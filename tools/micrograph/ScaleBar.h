#pragma once

#include <QString>

namespace tevrolan {

// The scale bar of a micrograph. The pictures stand for 140 × 105 mm prints at 4 pixels a millimetre, so at
// magnification M a length of L µm is L·M/1000 mm on the print and L·M/250 pixels.
class ScaleBar final
{
public:
    static constexpr double pixelsPerPrintMillimetre = 4.0;
    static constexpr int shortest = 60;
    static constexpr int longest = 150;

    // Picks the round length (1, 2 or 5 times a power of ten) whose bar falls in [shortest, longest] pixels,
    // the one nearest to 100 pixels when two do.
    static ScaleBar forMagnification(double magnification);
    // Micrometres of the specimen per pixel at this magnification.
    static double micrometresPerPixel(double magnification);

    double micrometres() const { return m_micrometres; }
    int pixels() const { return m_pixels; }
    // "50 мкм", "0,5 мкм", "20 мм".
    QString label() const;

private:
    double m_micrometres = 0.0;
    int m_pixels = 0;
};

} // namespace tevrolan
