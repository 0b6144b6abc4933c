/*
 * Draws textures of hard metal and non-ferrous alloys into a canvas, in pixels converted from
 * micrometres. Ground tones go into the canvas's float field pixel by pixel, while needles,
 * islands, pores and cubes are painted on a separate layer that is then composited over it. Cast
 * structures start from dendriteField, a map of axes and gaps that decides tones or where shapes
 * may go. Shapes draw from the canvas's shared random source, so an added or reordered draw
 * changes what follows. The layered bearing runs three routines in turn on one canvas and copies
 * the field after each.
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

namespace {

// A smooth field that is 1 on dendrite axes and falls off between the arms: the coring of a cast solid solution.
Field dendriteField(Canvas &canvas, int count, double armMicrometres, double softness, double thickness = 0.3)
{
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.0));
    const double arm = canvas.px(armMicrometres);
    // The area reaches one arm length past the canvas on each side, so dendrites rooted outside
    // can still grow into view and the edges do not look emptier than the middle.
    kit::dendrites(painter, canvas.random(), QRectF(-arm, -arm, canvas.width() + 2 * arm, canvas.height() + 2 * arm),
                   count, arm, arm * 0.45, arm * thickness);
    // Painting has to be finished before the layer's pixels are read below.
    painter.end();
    Field field(canvas.width(), canvas.height());
    float peak = 0.0f;
    for (int y = 0; y < canvas.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            // Alpha serves as the coverage, 0 to 1, with antialiased edges giving values in
            // between; the white of the pen plays no part.
            field.at(x, y) = float(qAlpha(line[x])) / 255.0f;
        }
    }
    // The blur radius follows the arm length, so the falloff keeps its proportions at any
    // magnification: a softness of 0.25 with 40 px arms blurs by 10 px.
    field.blur(arm * softness);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            peak = std::max(peak, field.at(x, y));
        }
    }
    // Blurring lowers the peak by an amount that depends on how thick the arms are, so the field
    // is stretched again. Dividing by 80% of the peak gives the axes a flat top: with a peak of
    // 0.5, a value of 0.2 becomes 0.5, and 0.4 or more becomes 1. An empty field has a peak of 0
    // and skips the division.
    if (peak > 0.0f) {
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                // The running sums of the blur may leave tiny negatives; keep the field in [0, 1].
                field.at(x, y) = std::clamp(field.at(x, y) / (peak * 0.8f), 0.0f, 1.0f);
            }
        }
    }
    return field;
}

} // namespace

// Gives each Voronoi cell one carbide grain, either rounded or triangular, and fills what the
// grains leave free with binder. It writes every pixel of the field, so nothing drawn earlier
// shows through.
void hardmetal(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    const double grainPx = canvas.px(params.number(u"grain"_s, 2.0));
    const Voronoi cells(canvas.width(), canvas.height(), grainPx, random, 0.0);
    // This strip is kept free on both sides of a cell boundary, so neighbouring grains stay at
    // least twice this far apart. The lower limit keeps the gap visible when the grains are small
    // on the canvas.
    const double binder = std::max(canvas.line(0.6), grainPx * params.number(u"binder"_s, 0.1));
    const double roundedShare = params.number(u"rounded"_s, 0.0);
    struct Grain
    {
        double angle, size, shade;
        bool rounded;
    };
    // Indexed by cell number, so a pixel finds its grain through cells.cell().
    std::vector<Grain> grain(std::size_t(cells.cellCount()));
    for (Grain &g : grain) {
        // The kind is drawn first because the size and shade ranges below depend on it.
        g.rounded = random.chance(roundedShare);
        g.angle = random.uniform(0.0, 2.0 * pi);
        // For a rounded grain the size is a radius, for an angular one the distance from the
        // centre to a side. A triangle's corners lie twice as far out as its sides, so 0.2 to 0.34
        // puts them 0.4 to 0.68 grain sizes away, comparable with the rounded radii.
        g.size = grainPx * (g.rounded ? random.uniform(0.35, 0.5) : random.uniform(0.2, 0.34));
        g.shade = g.rounded ? 0.9 + random.normal(0.0, 0.015) : 0.76 + random.normal(0.0, 0.04);
    }
    const double binderTone = params.number(u"bindertone"_s, 0.45);
    const Noise stain = canvas.freshNoise();
    Field &field = canvas.field();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const int c = cells.cell(x, y);
            const Grain &g = grain[std::size_t(c)];
            const QPointF s = cells.site(c);
            const double e = cells.edge(x, y) - binder;
            double inside;
            if (g.rounded) {
                // Positive inside the grain and negative outside: the smaller of the room left to
                // the cell's binder strip and the room left to the circle.
                inside = std::min(e, g.size * 1.1 - cells.centre(x, y));
            } else {
                // WC crystals are trigonal prisms: a triangle cut by the neighbours gives the angular sections.
                double reach = -1e9;
                // Projects the pixel on the outward normals of the three sides, 120° apart, and
                // keeps the largest. With an angle of 0, a pixel 3 px to the right of the site
                // gives 3, while one 3 px to the left gives 1.5, so the triangle extends farther
                // to the left.
                for (int k = 0; k < 3; ++k) {
                    const double a = g.angle + 2.0 * pi * k / 3.0;
                    reach = std::max(reach, (x - s.x()) * std::cos(a) + (y - s.y()) * std::sin(a));
                }
                inside = std::min(e, g.size - reach);
            }
            double v = binderTone + 0.03 * stain.fractal(x / canvas.dots(20.0), y / canvas.dots(20.0), 2);
            if (inside > 0.0) {
                v = g.shade;
            }
            // The outline is darkest where inside is 0 and fades equally into grain and binder:
            // the tone is halved on the line itself and is about 93% one line width away.
            const double rim = inside / canvas.line(1.0);
            v *= 1.0 - 0.5 * std::exp(-rim * rim / 0.5);
            field.at(x, y) = float(v);
        }
    }
}

// Scatters dark, irregular pores over the existing texture; the field between them is left as it
// was.
void pores(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    const int count = int(params.number(u"count"_s, 120.0) * areaScale(canvas));
    const double size = canvas.px(params.number(u"size"_s, 2.0));
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const QPointF c(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
        // The log-normal factor gives many small pores and a few large ones. The floor of 0.7 line
        // widths keeps the smallest from fading out.
        const double r = std::max(canvas.line(0.7), size * random.logNormal(1.0, 0.6));
        painter.setBrush(grey(0.1 + random.uniform(0.0, 0.1)));
        // Pores under 3 dots get a much smaller irregularity, since a ragged outline could not be
        // resolved at that size.
        painter.drawPath(kit::blob(random, c, r, r > canvas.dots(3.0) ? 0.25 : 0.05));
    }
    painter.end();
    canvas.composite(layer);
}

// The aluminium dendrites are not painted: they show as the light areas that the silicon needles
// avoid.
void silumin(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    // Adding 1 after truncation leaves at least one dendrite even when the scaled count falls
    // below 1. The thickness of 0.7, against the default 0.3, makes broad arms.
    const Field alpha = dendriteField(canvas, int(params.number(u"dendrites"_s, 5.0) * areaScale(canvas)) + 1,
                                      params.number(u"arm"_s, 25.0), 0.25, 0.7);
    Field &field = canvas.field();
    const Noise stain = canvas.freshNoise();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            field.at(x, y) = float(0.86 + 0.02 * stain.fractal(x / canvas.dots(50.0), y / canvas.dots(50.0), 2));
        }
    }
    // Silicon of the unmodified eutectic: coarse dark needles, each eutectic cell with its own leaning.
    const double cellPx = canvas.px(params.number(u"cell"_s, 70.0));
    const Voronoi cells(canvas.width(), canvas.height(), cellPx, random, cellPx * 0.2);
    std::vector<double> lean(std::size_t(cells.cellCount()));
    for (double &l : lean) {
        // Half a turn covers every direction, because a needle turned by π lies along the same
        // line.
        l = random.uniform(0.0, pi);
    }
    const double needle = canvas.px(params.number(u"needle"_s, 18.0));
    const double width = std::max(canvas.line(1.1), canvas.px(params.number(u"width"_s, 1.6)));
    const int count = int(params.number(u"count"_s, 900.0) * areaScale(canvas));
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const QPointF c(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
        // A candidate on a dendrite is dropped and not replaced, so count is the number of
        // attempts: the more area the dendrites cover, the fewer needles are drawn.
        if (alpha.sample(c.x(), c.y()) > 0.35) {
            continue;
        }
        // Needles of one cell share a lean with a spread of 0.45 rad, about 26°, so the cells
        // remain distinguishable without looking combed.
        const double angle = lean[std::size_t(cells.cell(int(c.x()), int(c.y())))] + random.normal(0.0, 0.45);
        const double l = needle * random.logNormal(1.0, 0.5);
        painter.setBrush(grey(0.2 + random.uniform(0.0, 0.12)));
        painter.drawPath(kit::lens(c, l, width * random.uniform(0.8, 1.6), angle));
    }
    painter.end();
    canvas.composite(layer);
}

// Fills the β grains with dark tones, lines their boundaries with a light α film, then grows α
// plates inside the grains.
void brassBeta(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    const double grainPx = canvas.px(params.number(u"grain"_s, 150.0));
    const Voronoi grains(canvas.width(), canvas.height(), grainPx, random, grainPx * 0.08);
    Field &field = canvas.field();
    std::vector<double> shade(std::size_t(grains.cellCount()));
    for (double &s : shade) {
        s = 0.38 + random.normal(0.0, 0.06);
    }
    const double film = canvas.px(params.number(u"film"_s, 5.0));
    const Noise wobble = canvas.freshNoise();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            // The film's reach into a grain varies along the boundary. With the default of 5 µm,
            // noise of 0 gives 5.5 µm, -1 gives 3 µm and +1 gives 8 µm on either side.
            const double w =
                film * (0.6 + 0.5 * (1.0 + wobble.fractal(x / canvas.dots(20.0), y / canvas.dots(20.0), 2)));
            field.at(x, y) = grains.edge(x, y) < w ? 0.86f : float(shade[std::size_t(grains.cell(x, y))]);
        }
    }
    // α plates grow in the β grains along a few crystallographic directions.
    const double plate = canvas.px(params.number(u"plate"_s, 10.0));
    const double share = params.number(u"alpha"_s, 0.5);
    kit::drawInEachGrain(field, grains, [&](int c, QRect box, QPainter &painter) {
        const double base = random.uniform(0.0, pi);
        // The grain's own area is estimated as 70% of its bounding box. A box of 100 × 80 px with
        // a share of 0.5 aims at 2800 px² of plates.
        const double target = share * box.width() * box.height() * 0.7;
        double covered = 0.0;
        // Attempts are capped at 400 because a centre that falls outside the grain uses one up
        // without adding area; a thin grain may therefore end below its target.
        for (int k = 0; k < 400 && covered < target; ++k) {
            const QPointF centre(random.uniform(box.left(), box.right()), random.uniform(box.top(), box.bottom()));
            if (grains.cell(int(centre.x()), int(centre.y())) != c) {
                continue;
            }
            const double l = grainPx * random.uniform(0.2, 0.7);
            const double w = plate * random.uniform(0.5, 1.3);
            painter.setPen(QPen(grey(0.55), canvas.line(0.8)));
            painter.setBrush(grey(0.86 + random.normal(0.0, 0.02)));
            // One base direction per grain plus 0°, 60° or 120° gives the crossing plates, and the
            // jitter of 0.05 rad, about 3°, keeps them nearly parallel within a set.
            painter.drawPath(kit::lens(centre, l, w, base + random.below(3) * pi / 3.0 + random.normal(0.0, 0.05)));
            // A lens fills roughly two thirds of its length times width. Overlaps are counted
            // twice, so the real cover can be lower than this sum.
            covered += 0.65 * l * w;
        }
    });
}

void bronzeDendrites(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    const Field axes = dendriteField(canvas, int(params.number(u"dendrites"_s, 6.0) * areaScale(canvas)) + 1,
                                     params.number(u"arm"_s, 80.0), 0.12, 0.35);
    Field &field = canvas.field();
    const Noise stain = canvas.freshNoise();
    // Copper-rich axes etch dark, the tin-rich interdendritic spaces stay light: coring.
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            // The tone runs from 0.82 in the gaps to 0.40 on the axes. The fractional power needs
            // a base that is not negative, which the clamp in dendriteField ensures.
            field.at(x, y) = float(0.82 - 0.42 * std::pow(axes.at(x, y), 0.8) +
                                   0.02 * stain.fractal(x / canvas.dots(30.0), y / canvas.dots(30.0), 2));
        }
    }
    // The α+δ eutectoid: small bright islands in the last-solidified pockets.
    const int islands = int(params.number(u"eutectoid"_s, 40.0) * areaScale(canvas));
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    // Up to 20 attempts per island are made, as positions on or near an arm are rejected. If the
    // gaps are scarce, fewer islands than asked for are placed, but the loop still ends.
    for (int i = 0, placed = 0; i < islands * 20 && placed < islands; ++i) {
        const QPointF c(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
        if (axes.sample(c.x(), c.y()) > 0.05) {
            continue;
        }
        ++placed;
        painter.setPen(QPen(grey(0.3), canvas.line(0.8)));
        painter.setBrush(grey(0.95));
        painter.drawPath(kit::blob(random, c, canvas.px(random.uniform(6.0, 14.0)), 0.3));
    }
    painter.end();
    canvas.composite(layer);
}

// Lays a dark mottled matrix over the whole field, then paints needles and finally cubes on one
// layer, so a cube covers any needle it meets.
void babbitt(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    Field &field = canvas.field();
    const Noise fine = canvas.freshNoise();
    const Noise patches = canvas.freshNoise();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            // Two noise scales are mixed: grain a few line widths across for the fine matrix, and
            // slow patches for uneven etching.
            field.at(x, y) = float(0.3 + 0.05 * fine.fractal(x / canvas.line(2.5), y / canvas.line(2.5), 2) +
                                   0.04 * patches.fractal(x / canvas.dots(60.0), y / canvas.dots(60.0), 2));
        }
    }
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    // Cu6Sn5: bright needles and stars, the first to solidify.
    const int stars = int(params.number(u"needles"_s, 30.0) * areaScale(canvas));
    const double armLength = canvas.px(params.number(u"needle"_s, 30.0));
    const double armWidth = std::max(canvas.line(1.6), canvas.px(params.number(u"needlewidth"_s, 3.0)));
    for (int i = 0; i < stars; ++i) {
        const QPointF c(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
        // About 40% become stars with 3 to 6 arms; the rest are single needles.
        const int arms = random.chance(0.4) ? 3 + random.below(4) : 1;
        const double phase = random.uniform(0.0, 2.0 * pi);
        for (int k = 0; k < arms; ++k) {
            const double a = phase + 2.0 * pi * k / arms + random.normal(0.0, 0.1);
            const double l = armLength * random.logNormal(1.0, 0.35);
            const QPointF d(std::cos(a), std::sin(a));
            painter.setPen(QPen(grey(0.12), canvas.line(0.8)));
            painter.setBrush(grey(0.88));
            // A lens is placed by its middle. A single needle is centred on c, while a star's arm
            // is moved out by half its length so that it starts at c: an arm of 20 px has its
            // middle 10 px away.
            painter.drawPath(kit::lens(arms == 1 ? c : c + d * l / 2.0, l, armWidth * random.uniform(0.8, 1.4), a));
        }
    }
    // SbSn: bright cubes, cut as squares, oblongs and triangles.
    const int cubes = int(params.number(u"cubes"_s, 22.0) * areaScale(canvas));
    const double side = canvas.px(params.number(u"cube"_s, 35.0));
    for (int i = 0; i < cubes; ++i) {
        const QPointF c(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
        const double s = side * random.logNormal(1.0, 0.35);
        // One draw chooses the section: 60% squares, 25% oblongs and 15% triangles.
        const double pick = random.uniform();
        QPolygonF polygon;
        if (pick < 0.6) {
            polygon << QPointF(-s / 2, -s / 2) << QPointF(s / 2, -s / 2) << QPointF(s / 2, s / 2)
                    << QPointF(-s / 2, s / 2);
        } else if (pick < 0.85) {
            const double l = s * random.uniform(1.4, 2.2);
            polygon << QPointF(-l / 2, -s / 2) << QPointF(l / 2, -s / 2) << QPointF(l / 2, s / 2)
                    << QPointF(-l / 2, s / 2);
        } else {
            polygon << QPointF(-s / 2, s / 2) << QPointF(s / 2, s / 2)
                    << QPointF(random.uniform(-s / 3, s / 3), -s / 2);
        }
        // The polygon is built around the origin, so moving to c before turning makes it spin
        // about its own centre. Save and restore keep one cube's transform from adding to the
        // next.
        painter.save();
        painter.translate(c);
        // QPainter takes degrees here, unlike the radians used for the needles.
        painter.rotate(random.uniform(0.0, 90.0));
        painter.setPen(QPen(grey(0.12), canvas.line(1.1)));
        painter.setBrush(grey(0.9 + random.normal(0.0, 0.02)));
        painter.drawPolygon(polygon);
        painter.restore();
    }
    painter.end();
    canvas.composite(layer);
}

// Works per pixel in the field alone and replaces whatever it held.
void copperLead(Canvas &canvas, const Params &params)
{
    const Field axes = dendriteField(canvas, int(params.number(u"dendrites"_s, 6.0) * areaScale(canvas)) + 1,
                                     params.number(u"arm"_s, 50.0), 0.2, 0.5);
    Field &field = canvas.field();
    const Noise wobble = canvas.freshNoise();
    const double lead = params.number(u"lead"_s, 0.3);
    // Lead does not dissolve in copper: it fills the spaces between the copper dendrites as dark pools.
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const double a = axes.at(x, y) + 0.12 * wobble.fractal(x / canvas.dots(12.0), y / canvas.dots(12.0), 2);
            // A pixel is pure lead where a is below 0.3 of the lead parameter and pure copper
            // above 0.45 of it. With the default of 0.3 the change runs from 0.09 to 0.135, a
            // narrow band that gives the pools fairly sharp edges.
            const double pool = 1.0 - kit::smoothstep(lead * 0.3, lead * 0.45, a);
            const double copper = 0.78 - 0.08 * (1.0 - std::min(1.0, a));
            field.at(x, y) = float(kit::mix(copper, 0.15, pool));
        }
    }
}

// Builds a section of babbitt over copper-lead over steel by cutting three full pictures along
// wavy lines. The caller's params set only the geometry, as the layers' own settings are fixed
// here.
void bearingLayers(Canvas &canvas, const Params &params)
{
    const int w = canvas.width();
    const int h = canvas.height();
    babbitt(canvas, Params({{u"cube"_s, u"18"_s}, {u"needle"_s, u"18"_s}, {u"cubes"_s, u"30"_s}}));
    // This must be a copy, not a reference: the next routine overwrites the same field.
    const Field top = canvas.field();
    copperLead(canvas, Params({{u"arm"_s, u"25"_s}, {u"dendrites"_s, u"40"_s}}));
    const Field middle = canvas.field();
    steel(canvas, Params({{u"carbon"_s, u"0.15"_s}, {u"grain"_s, u"20"_s}}));
    const Field bottom = canvas.field();
    const double first = h * params.number(u"first"_s, 0.33);
    const double second = h * params.number(u"second"_s, 0.6);
    // The layers' mean thickness in micrometres, which a page may state.
    canvas.record(u"first"_s, first * canvas.micrometresPerPixel());
    // The second boundary is measured from the top of the picture, so the layer's thickness is the
    // difference. At a height of 420 px the defaults put the boundaries at 138.6 and 252 px, which
    // leaves 113.4 px for the middle layer.
    canvas.record(u"second"_s, (second - first) * canvas.micrometresPerPixel());
    const bool threeLayers = params.number(u"layers"_s, 3.0) >= 3.0;
    const Noise wave = canvas.freshNoise();
    Field &field = canvas.field();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The second noise coordinate is constant, so the offset depends on x alone and the
            // boundary is a single curve. The 0.0 here and 7.0 below take different rows of the
            // noise, so the two curves do not run parallel.
            const double a = first + canvas.dots(5.0) * wave.fractal(x / canvas.dots(40.0), 0.0, 3);
            const double b = second + canvas.dots(4.0) * wave.fractal(x / canvas.dots(30.0), 7.0, 3);
            double v;
            if (y < a) {
                v = top.at(x, y);
            } else if (y < b && threeLayers) {
                v = middle.at(x, y);
            } else {
                v = bottom.at(x, y);
            }
            // The bond lines etch as thin dark seams.
            const double seam = std::min(std::abs(y - a), threeLayers ? std::abs(y - b) : 1e9) / canvas.line(1.0);
            // On the boundary the tone drops to 40%, one line width away it is about 69%, and by
            // three it is practically unchanged. With two layers the distance of 1e9 keeps the
            // unused second boundary from leaving a seam.
            v *= 1.0 - 0.6 * std::exp(-seam * seam / 1.5);
            field.at(x, y) = float(v);
        }
    }
}

} // namespace tevrolan::recipes
