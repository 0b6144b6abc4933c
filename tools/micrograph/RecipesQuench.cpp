/*
 * Draws quenched, transformed and tempered structures, together with the carbides and ferrite that
 * lie among them. martensite, sorbite and bainiteElectron write the whole field themselves, while
 * troostite, bainite, carbides and ferritePatches change only part of it, so their result depends
 * on what was drawn before them. Where grains matter, a Voronoi layout supplies a cell number for
 * values held per grain and an edge distance for boundaries. Shapes painted with QPainter go on a
 * layer that is composited at the end.
 */
#include "tools/micrograph/Canvas.h"
#include "tools/micrograph/Params.h"
#include "tools/micrograph/RecipeCommon.h"
#include "tools/micrograph/Recipes.h"
#include "tools/micrograph/TextureKit.h"
#include "tools/micrograph/Voronoi.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace tevrolan::recipes {

namespace {} // namespace

void martensite(Canvas &canvas, const Params &params)
{
    const double retained = params.number(u"ra"_s, 0.1);
    const double temper = params.number(u"temper"_s, 0.0);
    const double grainPx = canvas.px(params.number(u"grain"_s, 40.0));
    Field &field = canvas.field();
    const Noise stain = canvas.freshNoise();
    // Retained austenite is what shows between the plates: bright and featureless.
    const double background = 0.72 + 0.18 * retained;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            field.at(x, y) = float(background + 0.02 * stain.fractal(x / canvas.dots(30.0), y / canvas.dots(30.0), 2));
        }
    }
    const Voronoi grains(canvas.width(), canvas.height(), grainPx, canvas.random(), grainPx * 0.08);
    // More retained austenite leaves room for fewer plates: 0.1 turns a density of 1.4 into 1.288,
    // and a share of 1 still keeps a fifth. The plate length follows the grain size unless it is
    // given.
    kit::martensite(canvas, grains, params.number(u"density"_s, 1.4) * (1.0 - 0.8 * retained),
                    canvas.px(params.number(u"length"_s, params.number(u"grain"_s, 40.0))),
                    params.number(u"shade"_s, 0.55), params.number(u"spread"_s, 0.12),
                    params.number(u"lath"_s, 0.0) > 0.0);
    if (temper <= 0.0) {
        return;
    }
    // Tempering precipitates carbide in the plates: they darken, lose their sharp edges and speckle.
    Field blurred = field;
    // The blur works on a second field because the loop below mixes sharp and blurred values of
    // the same pixel.
    blurred.blur(canvas.dots(0.6 + 1.2 * temper));
    const Noise speckle = canvas.freshNoise();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const double v = kit::mix(field.at(x, y), blurred.at(x, y), std::min(1.0, temper));
            const double dots =
                kit::smoothstep(0.2, 0.7, speckle.at(x / canvas.line(1.3), y / canvas.line(1.3))) * 0.18 * temper;
            // The plates and their background darken alike. With temper 0.5 a value of 0.6 becomes
            // 0.6 * 0.725 + 0.03 = 0.465, less up to 0.09 where a speck falls.
            field.at(x, y) = float(v * (1.0 - 0.55 * temper) + 0.06 * temper - dots);
        }
    }
}

void troostite(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    const double grainPx = canvas.px(params.number(u"grain"_s, 40.0));
    const Voronoi grains(canvas.width(), canvas.height(), grainPx, random, grainPx * 0.1);
    const double size = canvas.px(params.number(u"size"_s, 18.0));
    const int count = int(params.number(u"count"_s, 25.0) * areaScale(canvas));
    // Zero means the field stays as it is; the rosettes raise the mask, and the blend at the end
    // is the one step that touches the field.
    Field mask(canvas.width(), canvas.height(), 0.0f);
    const Noise lumps = canvas.freshNoise();
    // Troostite nucleates on the austenite grain boundaries and grows out as dark rounded rosettes.
    for (int i = 0; i < count; ++i) {
        QPointF centre;
        // Draws points until one lies within 2 dots of a boundary. After 200 misses the last point
        // is used as it is, so each pass still yields a rosette.
        for (int attempt = 0; attempt < 200; ++attempt) {
            centre = QPointF(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
            if (grains.edge(int(centre.x()), int(centre.y())) < canvas.dots(2.0)) {
                break;
            }
        }
        const double r = size * random.logNormal(1.0, 0.35);
        const double seed = random.uniform(0.0, 100.0);
        // The box has to hold the whole lumpy outline. With lumps at 1 the reach is 1.3 r and the
        // mask ends at 1.365 r, inside the 1.6 r used here; clamping keeps the indices in the
        // field.
        const int x0 = std::max(0, int(centre.x() - 1.6 * r));
        const int x1 = std::min(canvas.width() - 1, int(centre.x() + 1.6 * r));
        const int y0 = std::max(0, int(centre.y() - 1.6 * r));
        const int y1 = std::min(canvas.height() - 1, int(centre.y() + 1.6 * r));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double a = std::atan2(y - centre.y(), x - centre.x());
                // Reading the noise on a circle closes the outline without a seam, and seed moves
                // the circle so that the rosettes differ in shape.
                const double reach = r * (1.0 + 0.3 * lumps.at(std::cos(a) * 1.5 + seed, std::sin(a) * 1.5));
                const double d = std::hypot(x - centre.x(), y - centre.y()) / reach;
                mask.at(x, y) = std::max(mask.at(x, y), float(1.0 - kit::smoothstep(0.55, 1.05, d)));
            }
        }
    }
    const Noise fine = canvas.freshNoise();
    Field dark(canvas.width(), canvas.height());
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            dark.at(x, y) = float(params.number(u"tone"_s, 0.2) +
                                  0.1 * fine.fractal(x / canvas.line(1.5), y / canvas.line(1.5), 2));
        }
    }
    canvas.field().blend(dark, mask);
}

void sorbite(Canvas &canvas, const Params &params)
{
    const double tone = params.number(u"tone"_s, 0.5);
    const double grainPx = canvas.px(params.number(u"grain"_s, 30.0));
    // Ghosts of the martensite plates it was tempered from, at low contrast under the fine mottle.
    Field &field = canvas.field();
    field.fill(float(tone));
    const Voronoi grains(canvas.width(), canvas.height(), grainPx, canvas.random(), grainPx * 0.1);
    kit::martensite(canvas, grains, 1.0, grainPx, tone, 0.1, params.number(u"lath"_s, 0.0) > 0.0);
    const Noise fine = canvas.freshNoise();
    const Noise patches = canvas.freshNoise();
    const double grain = std::max(canvas.line(1.2), canvas.px(params.number(u"texture"_s, 0.8)));
    const double ghost = params.number(u"ghost"_s, 0.7);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const double mottle = 0.16 * fine.fractal(x / grain, y / grain, 2) +
                                  0.07 * patches.fractal(x / canvas.dots(40.0), y / canvas.dots(40.0), 2);
            // Pulls each value towards tone before adding the mottle: with tone 0.5 and ghost 0.7
            // a plate at 0.4 becomes 0.43, and ghost 0 would wipe the plates out.
            field.at(x, y) = float(tone + ghost * (field.at(x, y) - tone) + mottle);
        }
    }
    // Drawn after the loop, which would otherwise fade the boundaries along with the plates.
    kit::darkenBoundaries(field, grains, canvas.line(0.8), 0.25);
}

void bainite(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    const int count = int(params.number(u"count"_s, 16.0) * areaScale(canvas));
    const double length = canvas.px(params.number(u"length"_s, 30.0));
    const double tone = params.number(u"tone"_s, 0.22);
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int s = 0; s < count; ++s) {
        // A sheaf: several feathers side by side, grown from one boundary in one direction.
        const QPointF origin(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
        const double angle = random.uniform(0.0, 2.0 * pi);
        const QPointF d(std::cos(angle), std::sin(angle));
        const QPointF n(-d.y(), d.x());
        const int feathers = 2 + random.below(4);
        for (int f = 0; f < feathers; ++f) {
            const QPointF start = origin + n * (f * length * 0.16 + canvas.dots(random.normal(0.0, 1.0))) +
                                  d * canvas.dots(random.normal(0.0, 3.0));
            const double l = length * random.uniform(0.6, 1.2);
            // Set again for each feather, since the barbs below leave their own pen on the
            // painter.
            painter.setPen(QPen(grey(tone * 0.8), canvas.line(1.3), Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(start, start + d * l);
            // Barbs swept forward on both sides of the spine: the feathery look of upper bainite.
            for (double t = canvas.dots(2.0); t < l; t += canvas.dots(2.2)) {
                // The sine makes barbs short at both ends and longest in the middle: on a spine of
                // 100 the middle ones reach 9.6 to 17.6.
                const double reach = l * 0.16 * std::sin(pi * t / l) * random.uniform(0.6, 1.1);
                for (const int side : {-1, 1}) {
                    const double a = angle + side * random.uniform(0.45, 0.7);
                    const QPointF base = start + d * t;
                    painter.setPen(QPen(grey(tone + random.uniform(0.0, 0.12), 0.7), canvas.line(0.9), Qt::SolidLine,
                                        Qt::RoundCap));
                    painter.drawLine(base, base + QPointF(std::cos(a), std::sin(a)) * reach);
                }
            }
        }
    }
    painter.end();
    canvas.composite(layer);
}

void bainiteElectron(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    const double packetPx = canvas.px(params.number(u"packet"_s, 5.0));
    const Voronoi packets(canvas.width(), canvas.height(), packetPx, random, packetPx * 0.08);
    const double lath = canvas.px(params.number(u"lath"_s, 0.4));
    // One entry for each Voronoi cell, read by the lath loop and again when carbides are placed,
    // so both follow the same direction.
    struct Packet
    {
        // angle is the lath axis, drawn from half a turn because a line looks the same after pi;
        // phase shifts the laths so that packets do not line up.
        double angle, phase;
    };
    std::vector<Packet> packet(std::size_t(packets.cellCount()));
    for (Packet &p : packet) {
        p = {random.uniform(0.0, pi), random.uniform()};
    }
    const Noise stain = canvas.freshNoise();
    Field &field = canvas.field();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const Packet &p = packet[std::size_t(packets.cell(x, y))];
            // t counts laths across the axis: its whole part numbers the lath and its fraction is
            // the position inside it.
            const double t = (-x * std::sin(p.angle) + y * std::cos(p.angle)) / lath + p.phase +
                             0.3 * stain.at(x / canvas.dots(80.0), y / canvas.dots(80.0));
            const double within = t - std::floor(t);
            // Stepping by 0.618 gives neighbours unlike shades within 0.04 either way: laths 1, 2
            // and 3 get about 0.009, -0.021 and 0.028.
            const double lathShade = 0.08 * (std::fmod(std::abs(std::floor(t)) * 0.618, 1.0) - 0.5);
            // Distance to the nearer lath edge, turned back into pixels by lath, so the groove
            // keeps its width whatever the lath size.
            const double groove =
                std::exp(-std::pow((within < 0.5 ? within : 1.0 - within) * lath / canvas.line(1.5), 2.0));
            field.at(x, y) = float(0.55 + lathShade - 0.18 * groove);
        }
    }
    kit::darkenBoundaries(field, packets, canvas.line(1.5), 0.3);
    const bool lower = params.text(u"kind"_s, u"upper"_s) == u"lower"_s;
    const int count = int(params.number(u"carbides"_s, 220.0) * areaScale(canvas));
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count; ++i) {
        QPointF c(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
        const Packet &p = packet[std::size_t(packets.cell(int(c.x()), int(c.y())))];
        const QPointF n(-std::sin(p.angle), std::cos(p.angle));
        double angle = p.angle;
        if (lower) {
            // Lower bainite: carbides inside the plates, all at about 60° to the plate axis.
            angle += pi / 3.0 + random.normal(0.0, 0.05);
        } else {
            // Upper bainite: carbide stringers along the lath boundaries.
            const double t = (-c.x() * std::sin(p.angle) + c.y() * std::cos(p.angle)) / lath + p.phase;
            // Moves the centre to the nearest whole t: at t = 3.7 it shifts by 0.3 of a lath along
            // n.
            c += n * (std::round(t) - t) * lath;
            angle += random.normal(0.0, 0.05);
        }
        const double l = canvas.px(random.logNormal(params.number(u"carbide"_s, 0.25), 0.4));
        painter.setPen(Qt::NoPen);
        painter.setBrush(grey(0.9));
        painter.drawPath(kit::lens(c, l, std::max(canvas.line(2.0), l * random.uniform(0.15, 0.3)), angle));
    }
    painter.end();
    canvas.composite(layer);
}

void carbides(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    const double band = params.number(u"band"_s, 0.0);
    const double bandPx = canvas.px(params.number(u"bandperiod"_s, 150.0));
    const Noise wobble = canvas.freshNoise();
    // A random test and not a fixed map: asked twice about one point it can answer differently.
    // With band 0.8 the chance is 0.2 between streaks, 0.25 at wave 0.5 and 1 at the crest;
    // without banding it accepts at once and draws no random number.
    const auto where = [&](QPointF p) {
        if (band <= 0.0) {
            return true;
        }
        // Carbide banding: rolled-out eutectic carbides crowd into streaks along the rolling direction.
        const double wave =
            0.5 + 0.5 * std::sin(2.0 * pi * p.y() / bandPx + 2.0 * wobble.at(p.x() / canvas.dots(300.0), 0.0));
        return random.uniform() < (1.0 - band) + band * std::pow(wave, 4.0);
    };
    kit::globules(canvas, params.number(u"fraction"_s, 0.1),
                  std::max(canvas.line(0.8), canvas.px(params.number(u"radius"_s, 0.5))),
                  params.number(u"spread"_s, 0.35), params.number(u"brightness"_s, 0.94), where);
    const double coarse = params.number(u"coarse"_s, 0.0);
    if (coarse <= 0.0) {
        return;
    }
    // Coarse angular eutectic carbides of high-speed steel.
    const double size = canvas.px(params.number(u"coarsesize"_s, 4.0));
    // coarse acts as a rough area share: 0.05 on 1000 by 800 pixels with size 20 gives 100
    // particles.
    const int count = int(coarse * canvas.width() * canvas.height() / (size * size));
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count; ++i) {
        QPointF c;
        bool placed = false;
        for (int attempt = 0; attempt < 20 && !placed; ++attempt) {
            c = QPointF(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
            placed = where(c);
        }
        if (!placed) {
            continue;
        }
        const double s = size * random.logNormal(1.0, 0.4);
        const int corners = 4 + random.below(4);
        const double turn = random.uniform(0.0, 2.0 * pi);
        QPolygonF polygon;
        for (int k = 0; k < corners; ++k) {
            // Each corner moves at most a quarter of a step, so the corners stay in order round c
            // and the outline does not cross itself: with four, gaps run from 45 to 135 degrees.
            const double a = turn + 2.0 * pi * (k + random.uniform(-0.25, 0.25)) / corners;
            polygon << c + QPointF(std::cos(a) * 1.4, std::sin(a)) * s * random.uniform(0.5, 1.0);
        }
        painter.setPen(QPen(grey(0.2), canvas.line(1.0)));
        painter.setBrush(grey(0.95 + random.normal(0.0, 0.015)));
        painter.drawPolygon(polygon);
    }
    painter.end();
    canvas.composite(layer);
}

void ferritePatches(Canvas &canvas, const Params &params)
{
    const double grainPx = canvas.px(params.number(u"grain"_s, 20.0));
    const Voronoi grains(canvas.width(), canvas.height(), grainPx, canvas.random(), grainPx * 0.15);
    const double fraction = params.number(u"fraction"_s, 0.3);
    // The negative value marks grains to leave alone; the shades given below lie near 0.88, far
    // from it.
    std::vector<float> shade(std::size_t(grains.cellCount()), -1.0f);
    for (float &s : shade) {
        if (canvas.random().chance(fraction)) {
            s = float(0.88 + canvas.random().normal(0.0, 0.02));
        }
    }
    Field &field = canvas.field();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const float s = shade[std::size_t(grains.cell(x, y))];
            if (s >= 0.0f) {
                const double e = grains.edge(x, y) / canvas.line(1.0);
                // Darkens towards the boundary: 0.4 of the shade at the edge itself, about 0.86 of
                // it one line width in.
                field.at(x, y) = float(s * (1.0 - 0.6 * std::exp(-e * e / 0.7)));
            }
        }
    }
}

} // namespace tevrolan::recipes
