#pragma once

#include "tools/micrograph/Field.h"
#include "tools/micrograph/Noise.h"
#include "tools/micrograph/Random.h"

#include <QHash>
#include <QImage>
#include <QString>

namespace tevrolan {

// What a texture draws on: the grey field, its physical scale and the figure's random source. Shapes are painted
// with QPainter on a transparent layer (grey in the colour, coverage in the alpha) and laid over the field.
class Canvas final
{
public:
    // `scale` draws the picture that many times finer than the page's: every length in micrometres keeps its
    // size, there are `scale` times more pixels to a micrometre.
    Canvas(int width, int height, double magnification, quint32 seed, double scale = 1.0);

    int width() const { return m_field.width(); }
    int height() const { return m_field.height(); }
    Field &field() { return m_field; }
    double magnification() const { return m_magnification; }
    double micrometresPerPixel() const { return m_micrometresPerPixel; }
    double scale() const { return m_scale; }
    // A size set in pixels of the page's picture (a texture's feature, a jitter, a margin): the same specimen length.
    double dots(double pagePixels) const { return pagePixels * m_scale; }
    // The width of an etched line or an outline set in pixels of the page's picture. A finer picture resolves a
    // narrower groove, so it grows only as the square root of the scale: thinner in micrometres, never in pixels.
    double line(double pagePixels) const { return pagePixels * m_lineScale; }
    // A specimen length in pixels.
    double px(double micrometres) const { return micrometres / m_micrometresPerPixel; }
    Random &random() { return m_random; }
    // A noise source of its own for each call, so that layers do not repeat each other's pattern.
    Noise freshNoise() { return Noise(m_random.next()); }

    QImage layer() const;
    void composite(const QImage &layer);

    // Numbers about what was drawn that a page may state of its picture: a phase's share, a layer's depth.
    void record(const QString &key, double value) { m_facts.insert(key, value); }
    const QHash<QString, double> &facts() const { return m_facts; }

private:
    Field m_field;
    double m_magnification;
    double m_micrometresPerPixel;
    double m_scale;
    double m_lineScale;
    Random m_random;
    QHash<QString, double> m_facts;
};

} // namespace tevrolan
