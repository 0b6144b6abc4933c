#include "HeaderArt.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace tevrolan::artgen {

namespace {

// A fixed pseudo-random sequence: the artwork must come out the same on every build.
class Sequence
{
public:
    explicit Sequence(quint32 seed) : m_state(seed) {}
    double next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return double(m_state >> 8) / double(1u << 24);
    }

private:
    quint32 m_state;
};

QColor mix(const QColor &a, const QColor &b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

struct Seed
{
    double x;
    double y;
    double shade;
};

std::vector<Seed> grainSeeds(quint32 seed, double left, double top, double width, double height, int count)
{
    Sequence random(seed);
    std::vector<Seed> seeds;
    for (int i = 0; i < count; ++i) {
        const double x = left + random.next() * width;
        const double y = top + random.next() * height;
        seeds.push_back({x, y, random.next()});
    }
    return seeds;
}

// Distance to the nearest grain centre and how close the pixel is to a boundary.
void nearestGrains(const std::vector<Seed> &seeds, double x, double y, const Seed **nearest, double *gap)
{
    double first = 1e9;
    double second = 1e9;
    for (const Seed &seed : seeds) {
        const double d = std::hypot(seed.x - x, seed.y - y);
        if (d < first) {
            second = first;
            first = d;
            *nearest = &seed;
        } else if (d < second) {
            second = d;
        }
    }
    *gap = second - first;
}

double smoothstep(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A field of view under the microscope: etched ferrite grains in a round ring.
void paintFieldOfView(QImage &image, QPointF centre, double radius)
{
    const std::vector<Seed> seeds =
        grainSeeds(0x7e5a11u, centre.x() - radius - 8, centre.y() - radius - 8, 2 * radius + 16, 2 * radius + 16, 30);
    const QColor light(0xe6, 0xea, 0xee);
    const QColor dark(0xb4, 0xbd, 0xc8);
    const QColor boundary(0x2a, 0x33, 0x40);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = int(centre.x() - radius - 1); x <= int(centre.x() + radius + 1); ++x) {
            const double d = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
            const double inside = 1.0 - smoothstep(radius - 0.8, radius + 0.4, d);
            if (inside <= 0) {
                continue;
            }
            const Seed *grain = nullptr;
            double gap = 0;
            nearestGrains(seeds, x + 0.5, y + 0.5, &grain, &gap);
            QColor colour = mix(light, dark, grain->shade * 0.8);
            // Light falls off towards the rim of the field, as in the eyepiece.
            colour = mix(colour, QColor(0x8a, 0x96, 0xa6), smoothstep(radius * 0.55, radius, d) * 0.5);
            colour = mix(boundary, colour, smoothstep(0.4, 1.6, gap));
            image.setPixelColor(x, y, mix(image.pixelColor(x, y), colour, inside));
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0x16, 0x2f, 0x55), 1.2));
    painter.drawEllipse(centre, radius + 2.2, radius + 2.2);
    QLinearGradient ring(centre.x(), centre.y() - radius, centre.x(), centre.y() + radius);
    ring.setColorAt(0, QColor(0xf2, 0xf6, 0xfb));
    ring.setColorAt(1, QColor(0x9c, 0xae, 0xc4));
    painter.setPen(QPen(QBrush(ring), 2.2));
    painter.drawEllipse(centre, radius + 0.8, radius + 0.8);
}

void paintMicroscope(QPainter &painter, QPointF origin)
{
    painter.save();
    painter.translate(origin);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor body(0xec, 0xf2, 0xfa);
    const QColor outline(0x12, 0x2c, 0x52);
    QLinearGradient shine(0, 0, 50, 0);
    shine.setColorAt(0, body);
    shine.setColorAt(1, QColor(0xb9, 0xcd, 0xe6));
    painter.setPen(QPen(outline, 1.0));
    painter.setBrush(shine);

    QPainterPath arm;
    arm.moveTo(34, 66);
    arm.cubicTo(46, 52, 46, 30, 30, 18);
    QPainterPathStroker stroker;
    stroker.setWidth(7);
    stroker.setCapStyle(Qt::RoundCap);
    painter.drawPath(stroker.createStroke(arm));
    painter.drawRoundedRect(QRectF(8, 64, 40, 8), 3, 3);                             // base
    painter.drawRect(QRectF(6, 47, 30, 4));                                          // stage
    painter.drawPolygon(QPolygonF{{QPointF(11, 12), {21, 9}, {28, 38}, {18, 41}}});  // tube
    painter.drawPolygon(QPolygonF{{QPointF(9, 5), {19, 2}, {21, 10}, {11, 13}}});    // eyepiece
    painter.drawPolygon(QPolygonF{{QPointF(19, 40), {27, 37}, {28, 43}, {22, 45}}}); // objective
    painter.drawEllipse(QPointF(41, 42), 4, 4);                                      // focus knob
    painter.setBrush(QColor(0xff, 0xe9, 0x9a));
    painter.drawEllipse(QPointF(21, 57), 2.2, 2.2); // the lamp under the stage
    painter.restore();
}

QPainterPath textPath(const QString &text, const QFont &font, QPointF baseline)
{
    QPainterPath path;
    path.addText(baseline, font, text);
    return path;
}

// The iron-carbon diagram in miniature: liquidus, eutectic and eutectoid lines.
void paintIronCarbon(QPainter &painter, QRectF frame)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
    painter.setBrush(QColor(10, 30, 70, 60));
    painter.drawRoundedRect(frame, 6, 6);

    const double l = frame.left() + 8;
    const double r = frame.right() - 8;
    const double t = frame.top() + 22;
    const double b = frame.bottom() - 8;
    const auto at = [&](double fx, double fy) { return QPointF(l + (r - l) * fx, t + (b - t) * fy); };
    painter.setPen(QPen(QColor(0xd5, 0xe4, 0xf6), 1.1));
    painter.drawLine(at(0, 0), at(0, 1)); // axes
    painter.drawLine(at(0, 1), at(1, 1));
    // Carbon 0..6.67 % across, 1600..600 degrees down: liquidus with the
    // eutectic point, solidus, the eutectic and eutectoid lines, A3 and Acm.
    painter.setPen(QPen(QColor(0xff, 0xd7, 0x7a), 1.4));
    painter.drawPolyline(QPolygonF{at(0, 0.06), at(0.645, 0.45), at(1, 0.33)}); // liquidus
    painter.setPen(QPen(QColor(0xd5, 0xe4, 0xf6), 1.1));
    painter.drawLine(at(0, 0.06), at(0.32, 0.45)); // solidus
    painter.drawLine(at(0.32, 0.45), at(1, 0.45)); // eutectic, 1147
    painter.drawLine(at(0.02, 0.87), at(1, 0.87)); // eutectoid, 727
    painter.drawLine(at(0, 0.69), at(0.12, 0.87)); // A3
    QPainterPath acm;
    acm.moveTo(at(0.12, 0.87));
    acm.quadTo(at(0.25, 0.62), at(0.32, 0.45));
    painter.drawPath(acm);
    painter.setBrush(QColor(0xff, 0xd7, 0x7a));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(at(0.645, 0.45), 1.8, 1.8);
    painter.drawEllipse(at(0.12, 0.87), 1.8, 1.8);

    QFont font(u"DejaVu Serif"_s);
    font.setPixelSize(14);
    font.setItalic(true);
    font.setBold(true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf4, 0xf8, 0xff));
    painter.drawPath(textPath(u"Fe\u2013C"_s, font, QPointF(frame.left() + 8, frame.top() + 16)));
    painter.restore();
}

// Faint grain boundaries that fade out before the banner's right end.
void paintGrainTrail(QImage &image, int from, int to)
{
    const std::vector<Seed> seeds = grainSeeds(0x51a7u, from - 20, -20, to - from + 40, headerHeight + 40, 34);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = from; x < to; ++x) {
            const Seed *grain = nullptr;
            double gap = 0;
            nearestGrains(seeds, x + 0.5, y + 0.5, &grain, &gap);
            const double fade = 1.0 - smoothstep(from, to, x);
            const double fadeIn = smoothstep(from, from + 30, x);
            const double strength = (1.0 - smoothstep(0.3, 1.4, gap)) * 0.2 * fade * fadeIn;
            if (strength > 0) {
                image.setPixelColor(x, y, mix(image.pixelColor(x, y), QColor(0xe8, 0xf1, 0xfc), strength));
            }
        }
    }
}

QImage filled(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const QColor colour = headerBackground(y);
        for (int x = 0; x < width; ++x) {
            image.setPixelColor(x, y, colour);
        }
    }
    return image;
}

} // namespace

QColor headerBackground(int y)
{
    const double t = double(std::clamp(y, 0, headerHeight - 1)) / (headerHeight - 1);
    QColor colour = t < 0.45 ? mix(QColor(0x4a, 0x86, 0xcc), QColor(0x2c, 0x66, 0xae), t / 0.45)
                             : mix(QColor(0x2c, 0x66, 0xae), QColor(0x1b, 0x4a, 0x87), (t - 0.45) / 0.55);
    // The glassy upper half of an "alpha" look.
    if (y < 37) {
        colour = mix(colour, Qt::white, 0.20 - 0.13 * (y / 36.0));
    }
    // Brushed lines, one shade per row: texture that survives horizontal stretching.
    Sequence rows(0x3a9bu + quint32(y) * 7919u);
    const double grain = (rows.next() - 0.5) * 0.035;
    return mix(colour, grain > 0 ? QColor(Qt::white) : QColor(Qt::black), std::abs(grain));
}

QImage paintBanner()
{
    QImage image = filled(1000, headerHeight);
    paintGrainTrail(image, 730, 900);
    paintFieldOfView(image, QPointF(44, 40), 31);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paintMicroscope(painter, QPointF(92, 3));

    QFont title(u"DejaVu Serif"_s);
    title.setPixelSize(42);
    title.setBold(true);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    const QPainterPath titlePath = textPath(u"Тевролан"_s, title, QPointF(168, 47));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(5, 20, 50, 120));
    painter.drawPath(titlePath.translated(2, 2));
    QLinearGradient face(0, 14, 0, 48);
    face.setColorAt(0, QColor(0xff, 0xff, 0xff));
    face.setColorAt(1, QColor(0xcf, 0xe0, 0xf6));
    painter.setBrush(face);
    painter.drawPath(titlePath);

    QFont subtitle(u"DejaVu Sans"_s);
    subtitle.setPixelSize(13);
    painter.setBrush(QColor(0xd8, 0xe7, 0xf8));
    painter.drawPath(textPath(u"атлас микроструктур металлов и сплавов"_s, subtitle, QPointF(171, 68)));

    paintIronCarbon(painter, QRectF(560, 8, 130, 64));
    return image;
}

QImage paintFiller()
{
    return filled(45, headerHeight);
}

QImage paintPanelTexture()
{
    constexpr int height = 119;
    QImage image = filled(4, height);
    for (int y = headerHeight; y < height; ++y) {
        QColor colour = mix(QColor(0xe6, 0xef, 0xfa), QColor(0xc8, 0xda, 0xef),
                            double(y - headerHeight) / (height - 1 - headerHeight));
        if (y == headerHeight) {
            colour = QColor(0x7d, 0xa6, 0xd6);
        } else if (y == headerHeight + 1) {
            colour = QColor(0xf8, 0xfb, 0xff);
        }
        for (int x = 0; x < image.width(); ++x) {
            image.setPixelColor(x, y, colour);
        }
    }
    return image;
}

QImage paintStatusBarTexture()
{
    constexpr int height = 32;
    QImage image(4, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QColor colour = mix(QColor(0xee, 0xf4, 0xfb), QColor(0xc6, 0xd7, 0xec), std::min(1.0, (y - 1) / 18.0));
        if (y == 0) {
            colour = QColor(0x8f, 0xae, 0xd6);
        }
        for (int x = 0; x < image.width(); ++x) {
            image.setPixelColor(x, y, colour);
        }
    }
    return image;
}

} // namespace tevrolan::artgen
