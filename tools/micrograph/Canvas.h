#pragma once

#include "tools/micrograph/Field.h"
#include "tools/micrograph/Noise.h"
#include "tools/micrograph/Random.h"

#include <QImage>

namespace tevrolan {

// What a texture draws on: the grey field, its physical scale and the figure's random source. Shapes are painted
// with QPainter on a transparent layer (grey in the colour, coverage in the alpha) and laid over the field.
class Canvas final
{
public:
    Canvas(int width, int height, double magnification, quint32 seed);

    int width() const { return m_field.width(); }
    int height() const { return m_field.height(); }
    Field &field() { return m_field; }
    double magnification() const { return m_magnification; }
    double micrometresPerPixel() const { return m_micrometresPerPixel; }
    // A specimen length in pixels.
    double px(double micrometres) const { return micrometres / m_micrometresPerPixel; }
    Random &random() { return m_random; }
    // A noise source of its own for each call, so that layers do not repeat each other's pattern.
    Noise freshNoise() { return Noise(m_random.next()); }

    QImage layer() const;
    void composite(const QImage &layer);

private:
    Field m_field;
    double m_magnification;
    double m_micrometresPerPixel;
    Random m_random;
};

} // namespace tevrolan
