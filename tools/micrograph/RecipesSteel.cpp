/*
 * Draws steel and iron microstructures, from plain ferrite and pearlite to networks, ledeburite,
 * inclusions and surface layers. Grain structures rest on a Voronoi layout: the cell number
 * selects values held per grain, and the edge distance places boundaries and films. Mixed ferrite
 * and pearlite is made by building a separate pearlite field and passing it, with a function for
 * the local pearlite share, to kit::ferritePearlite. The surface recipes end with mount, which
 * covers what lies outside the specimen and so has to come last. inclusions and the keep mode of
 * cementiteNetwork draw over the field they find.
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

// Dark mounting compound beside the specimen edge, for sections cut through a surface.
void mount(Canvas &canvas, const std::function<double(int, int)> &depth)
{
    // depth gives the signed distance in pixels from the surface, negative outside the specimen.
    // The specimen has to be in the field already, because its outermost pixels are scaled rather
    // than replaced.
    const Noise grain = canvas.freshNoise();
    Field &field = canvas.field();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const double d = depth(x, y) / canvas.line(1.0);
            if (d < 0.0) {
                field.at(x, y) = float(0.13 + 0.03 * grain.fractal(x / canvas.dots(3.0), y / canvas.dots(3.0), 2));
            } else if (d < 1.5) {
                // The dark edge fades without a step: the factor is 0.55 at the surface and
                // reaches 1 at 1.5 line widths.
                field.at(x, y) *= float(0.55 + 0.3 * d);
            }
        }
    }
}

} // namespace

// The layout is built from the canvas generator and returned by value, so a recipe that shades and
// outlines the same grains has to keep this one object for both.
Voronoi ferriteGrains(Canvas &canvas, const Params &params)
{
    const double grainPx = canvas.px(params.number(u"grain"_s, 40.0));
    return Voronoi(canvas.width(), canvas.height(), grainPx, canvas.random(), grainPx * 0.08,
                   params.number(u"stretch"_s, 1.0));
}

void ferrite(Canvas &canvas, const Params &params)
{
    const Voronoi grains = ferriteGrains(canvas, params);
    Field &field = canvas.field();
    const Noise stain = canvas.freshNoise();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            field.at(x, y) = float(0.85 + 0.015 * stain.fractal(x / canvas.dots(40.0), y / canvas.dots(40.0), 2));
        }
    }
    kit::shadeGrains(field, grains, canvas.random(), params.number(u"shade"_s, 0.03));
    kit::darkenBoundaries(field, grains, canvas.line(params.number(u"boundary"_s, 0.9)), 0.75);
    // A few etch pits and tiny inclusions, as every real ferrite field has.
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int pits = int(params.number(u"pits"_s, 12.0) * areaScale(canvas));
    for (int i = 0; i < pits; ++i) {
        painter.setBrush(grey(0.2, 0.8));
        painter.drawEllipse(
            QPointF(canvas.random().uniform(0, canvas.width()), canvas.random().uniform(0, canvas.height())),
            canvas.dots(canvas.random().uniform(0.6, 1.4)), canvas.dots(canvas.random().uniform(0.6, 1.4)));
    }
    painter.end();
    canvas.composite(layer);
}

void austenite(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    const double grainPx = canvas.px(params.number(u"grain"_s, 60.0));
    const Voronoi grains(canvas.width(), canvas.height(), grainPx, random, grainPx * 0.05);
    // A twin band, stored relative to the site of its grain; a grain may hold none or up to three,
    // and they share one direction.
    struct Band
    {
        // nx and ny are the unit normal of the band, offset is the distance of its middle line
        // from the site along that normal, half is half its width, and shade is added to the
        // brightness of the grain.
        double nx, ny, offset, half, shade;
        int end; // 0: crosses the grain; ±1: stops inside it on one side
    };
    const double twinChance = params.number(u"twins"_s, 0.7);
    const double shadeStrength = params.number(u"shade"_s, 0.05);
    std::vector<std::vector<Band>> bands(std::size_t(grains.cellCount()));
    std::vector<double> shade(std::size_t(grains.cellCount()));
    for (int c = 0; c < grains.cellCount(); ++c) {
        shade[std::size_t(c)] = random.normal(0.0, shadeStrength);
        if (!random.chance(twinChance)) {
            continue;
        }
        const double angle = random.uniform(0.0, pi);
        const int count = 1 + random.below(3);
        for (int k = 0; k < count; ++k) {
            // Braces evaluate their values from left to right, so the random draws follow the
            // order of the fields and reordering them changes the picture. About one band in four
            // stops inside the grain, on either side with equal chance.
            Band band{std::cos(angle),
                      std::sin(angle),
                      random.uniform(-0.6, 0.6) * grainPx,
                      random.uniform(0.06, 0.22) * grainPx,
                      random.normal(0.0, shadeStrength * 1.5 + 0.03),
                      random.chance(0.25) ? (random.chance(0.5) ? 1 : -1) : 0};
            bands[std::size_t(c)].push_back(band);
        }
    }
    Field &field = canvas.field();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const int c = grains.cell(x, y);
            const QPointF s = grains.site(c);
            double v = 0.82 + shade[std::size_t(c)];
            for (const Band &b : bands[std::size_t(c)]) {
                const double d = (x - s.x()) * b.nx + (y - s.y()) * b.ny - b.offset;
                const double along = -(x - s.x()) * b.ny + (y - s.y()) * b.nx;
                // With end 1 the band is left out where along exceeds a tenth of the grain size,
                // with end -1 on the opposite side; the rest still shows, so the band ends within
                // the grain.
                if (b.end != 0 && along * b.end > grainPx * 0.1) {
                    continue;
                }
                const double outside = std::abs(d) - b.half;
                const double across = outside / canvas.line(1.0);
                if (outside < 0.0) {
                    // Assigned, not added, so where bands overlap the later one covers the
                    // earlier, including its lines. The edge line is applied after this, or it
                    // would be lost inside the band.
                    v = 0.82 + shade[std::size_t(c)] + b.shade;
                }
                // Twin boundaries etch as fine straight lines.
                v *= 1.0 - 0.35 * std::exp(-across * across / 0.5);
            }
            field.at(x, y) = float(v);
        }
    }
    kit::darkenBoundaries(field, grains, canvas.line(0.9), 0.7);
}

void pearlite(Canvas &canvas, const Params &params)
{
    canvas.field() = kit::pearlite(canvas, params.number(u"colony"_s, 25.0), params.number(u"spacing"_s, 0.5),
                                   params.number(u"contrast"_s, 1.0));
}

void granularPearlite(Canvas &canvas, const Params &params)
{
    const double grainPx = canvas.px(params.number(u"grain"_s, 12.0));
    const Voronoi grains(canvas.width(), canvas.height(), grainPx, canvas.random(), grainPx * 0.1);
    Field &field = canvas.field();
    const Noise stain = canvas.freshNoise();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            field.at(x, y) = float(0.74 + 0.03 * stain.fractal(x / canvas.dots(25.0), y / canvas.dots(25.0), 3));
        }
    }
    kit::shadeGrains(field, grains, canvas.random(), 0.02);
    kit::darkenBoundaries(field, grains, canvas.line(0.8), 0.3);
    // The globules go on last, so they sit on top of the grain boundaries instead of being cut by
    // them.
    kit::globules(canvas, params.number(u"fraction"_s, 0.14), canvas.px(params.number(u"radius"_s, 0.45)), 0.35, 0.93);
}

void steel(Canvas &canvas, const Params &params)
{
    const double grainUm = params.number(u"grain"_s, 25.0);
    const double grainPx = canvas.px(grainUm);
    // Lever rule in short: 0.8 carbon is all pearlite, so 0.4 gives a share of 0.5, and anything
    // above 0.8 is held at 1.
    const double share = std::clamp(params.number(u"carbon"_s, 0.4) / 0.8, 0.0, 1.0);
    const double bandPx = canvas.px(params.number(u"band"_s, 0.0));
    const double bandStrength = params.number(u"bandstrength"_s, 0.9);
    const Field pearliteField =
        kit::pearlite(canvas, params.number(u"colony"_s, grainUm * 0.7), params.number(u"spacing"_s, 0.5));
    const Voronoi grains(canvas.width(), canvas.height(), grainPx, canvas.random(), grainPx * 0.1,
                         params.number(u"stretch"_s, 1.0));
    const Noise wobble = canvas.freshNoise();
    canvas.field() = kit::ferritePearlite(
        canvas, grains,
        [&](QPointF s) {
            // A band period of 0 means no banding, and the early return also keeps the sine below
            // from dividing by zero.
            if (bandPx <= 0.0) {
                return share;
            }
            // Rolling lines segregation up into alternate bands of ferrite and pearlite.
            const double wave = std::sin(2.0 * pi * s.y() / bandPx +
                                         1.5 * wobble.at(s.x() / canvas.dots(200.0), s.y() / canvas.dots(200.0)));
            // With a share of 0.5 and strength 0.9 a crest gives 1.22 and a trough -0.22, so
            // clamping turns them into shares of 1 and 0.
            return std::clamp(share * (1.0 + bandStrength * wave * 1.6), 0.0, 1.0);
        },
        pearliteField);
}

void cementiteNetwork(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    const double grainUm = params.number(u"grain"_s, 45.0);
    const double grainPx = canvas.px(grainUm);
    const Voronoi grains(canvas.width(), canvas.height(), grainPx, random, grainPx * 0.12);
    const bool keepInterior = params.text(u"interior"_s) == u"keep"_s;
    // Stays empty when the interior is kept, and the loop below then reads the existing field
    // instead.
    Field pearliteField;
    if (!keepInterior) {
        pearliteField =
            kit::pearlite(canvas, params.number(u"colony"_s, grainUm * 0.45), params.number(u"spacing"_s, 0.5));
    }
    // Half the film width, since e is measured from the boundary and the film spreads to both
    // sides; the minimum keeps a thin film visible.
    const double half = std::max(canvas.line(0.8), canvas.px(params.number(u"width"_s, 2.0)) / 2.0);
    const double continuity = params.number(u"continuity"_s, 1.0);
    const Noise thickness = canvas.freshNoise();
    const Noise gaps = canvas.freshNoise();
    Field &field = canvas.field();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            double v = keepInterior ? field.at(x, y) : pearliteField.at(x, y);
            const double e = grains.edge(x, y);
            double w = half * (1.0 + 0.45 * thickness.fractal(x / canvas.dots(18.0), y / canvas.dots(18.0), 2));
            if (continuity < 1.0) {
                const double g = gaps.fractal(x / (grainPx * 0.3), y / (grainPx * 0.3), 2);
                // The noise decides where the film breaks. At continuity 0.5 the film is gone
                // where g is below -0.1 and whole above 0.1; lower values move this window up and
                // open more gaps.
                w *= kit::smoothstep(1.0 - 2.0 * continuity - 0.1, 1.0 - 2.0 * continuity + 0.1, g);
            }
            // Where the film has almost vanished neither fill nor rim is drawn; otherwise a dark
            // line would run on through the gaps.
            if (w > canvas.line(0.3)) {
                if (e < w) {
                    v = 0.94;
                }
                // The outline is darkest where e equals w, with a factor of 0.45, and fades both
                // into the film and into the grain.
                const double rim = (e - w) / canvas.line(1.0);
                v *= 1.0 - 0.55 * std::exp(-rim * rim / 0.5);
            }
            field.at(x, y) = float(v);
        }
    }
    const int needles = int(params.number(u"needles"_s, 0.0));
    if (needles <= 0) {
        return;
    }
    // Cementite also grows as needles from the boundaries into the grains.
    kit::drawInEachGrain(
        field, grains,
        [&](int c, QRect, QPainter &painter) {
            // One direction for each grain, so its needles lie nearly parallel; the last argument
            // of the call lets about 60 percent of the grains take part.
            const double direction = random.uniform(0.0, pi);
            for (int k = 0; k < needles; ++k) {
                const double out = direction + (random.chance(0.5) ? 0.0 : pi) + random.normal(0.0, 0.05);
                const QPointF start = kit::boundaryPoint(grains, c, out + random.normal(0.0, 0.5));
                const double length = grainPx * random.uniform(0.2, 0.6);
                // start lies on the boundary roughly in the direction out, so going back against
                // out leads into the grain.
                const QPointF end = start - QPointF(std::cos(out), std::sin(out)) * length;
                // The wide dark stroke has to come first: the bright one on top covers its middle
                // and leaves a thin outline on both sides.
                painter.setPen(QPen(grey(0.3), half * 1.3 + canvas.line(1.2), Qt::SolidLine, Qt::RoundCap));
                painter.drawLine(start, end);
                painter.setPen(QPen(grey(0.94), half * 1.3, Qt::SolidLine, Qt::RoundCap));
                painter.drawLine(start, end);
            }
        },
        [&random](int) { return random.chance(0.6); });
}

void ledeburite(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    Field &field = canvas.field();
    const Noise stain = canvas.freshNoise();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            field.at(x, y) = float(0.9 + 0.02 * stain.fractal(x / canvas.dots(30.0), y / canvas.dots(30.0), 2));
        }
    }
    const double cellPx = canvas.px(params.number(u"cell"_s, 70.0));
    const Voronoi colonies(canvas.width(), canvas.height(), cellPx, random, cellPx * 0.2);
    const double pitch = std::max(canvas.dots(4.0), canvas.px(params.number(u"pitch"_s, 6.0)));
    const double spot = std::max(canvas.dots(1.2), canvas.px(params.number(u"spot"_s, 1.6)));

    // Primary pearlite dendrites of a hypoeutectic iron: drawn first as a mask, filled with pearlite.
    const int dendriteCount = int(params.number(u"dendrites"_s, 0.0));
    // A null image doubles as the sign that there are no dendrites; both later uses test for it.
    QImage dendriteMask;
    if (dendriteCount > 0) {
        dendriteMask = canvas.layer();
        // This painter ends with the block, before the mask is read pixel by pixel below.
        QPainter painter(&dendriteMask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1.0));
        const double arm = canvas.px(params.number(u"arm"_s, 40.0));
        // The region reaches past the canvas on each side so that dendrites can also enter from
        // outside instead of all starting in view.
        const double beyond = canvas.dots(50.0);
        kit::dendrites(painter, random,
                       QRectF(-beyond, -beyond, canvas.width() + 2.0 * beyond, canvas.height() + 2.0 * beyond),
                       dendriteCount, arm, arm * 0.55, arm * 0.38);
    }

    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int c = 0; c < colonies.cellCount(); ++c) {
        const QRect box = colonies.bounds(c);
        if (box.isEmpty()) {
            continue;
        }
        // Each eutectic colony grows its pearlite rods along one direction: rows of spots, some drawn out.
        const double angle = random.uniform(0.0, pi);
        const double elongation = random.uniform(1.0, 2.6);
        const QPointF u(std::cos(angle), std::sin(angle));
        const QPointF v(-u.y(), u.x());
        const QPointF centre = box.center();
        // Half the diagonal of the box plus one pitch, so the turned grid covers the box at any
        // angle: a box of 60 by 80 gives 50 plus pitch.
        const double reach = std::hypot(box.width(), box.height()) / 2.0 + pitch;
        const double rowPitch = pitch * random.uniform(0.85, 1.15);
        // Steps along the rods grow with elongation, so longer spots keep their spacing instead of
        // running into each other.
        for (double a = -reach; a < reach; a += pitch * elongation * 0.9) {
            for (double b = -reach; b < reach; b += rowPitch) {
                const QPointF p =
                    centre + u * (a + random.normal(0.0, pitch * 0.2)) + v * (b + random.normal(0.0, pitch * 0.15));
                const int px = int(p.x());
                const int py = int(p.y());
                // The range tests have to come first, since cell and pixel are then read at this
                // position. A spot belonging to another colony is dropped, as that colony fills
                // its own area with its own direction.
                if (px < 0 || py < 0 || px >= canvas.width() || py >= canvas.height() || colonies.cell(px, py) != c) {
                    continue;
                }
                // Keeps the centres of the spots out of the dendrites, which are filled with
                // pearlite later; an alpha above 40 of 255 counts as dendrite.
                if (!dendriteMask.isNull() && qAlpha(dendriteMask.pixel(px, py)) > 40) {
                    continue;
                }
                const double r = spot * random.uniform(0.7, 1.25);
                painter.save();
                painter.translate(p);
                painter.rotate(angle * 180.0 / pi + random.normal(0.0, 8.0));
                painter.setBrush(grey(random.uniform(0.22, 0.34)));
                painter.drawEllipse(QPointF(0, 0), r * elongation * random.uniform(0.8, 1.2), r);
                painter.restore();
            }
        }
    }
    painter.end();
    canvas.composite(layer);

    if (!dendriteMask.isNull()) {
        const Field pearliteField = kit::pearlite(canvas, 20.0, 0.5);
        Field mask(canvas.width(), canvas.height());
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                mask.at(x, y) = float(qAlpha(dendriteMask.pixel(x, y))) / 255.0f;
            }
        }
        mask.blur(canvas.line(0.8));
        field.blend(pearliteField, mask);
    }

    // Primary cementite of a hypereutectic iron: long bright plates across the eutectic.
    const int plates = int(params.number(u"plates"_s, 0.0));
    if (plates > 0) {
        // A layer of its own, composited after the dendrites, so the plates cut across everything
        // drawn before.
        QImage top = canvas.layer();
        QPainter platePainter(&top);
        platePainter.setRenderHint(QPainter::Antialiasing);
        const double plateWidth = canvas.px(params.number(u"platewidth"_s, 30.0));
        for (int i = 0; i < plates; ++i) {
            const QPointF c(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
            const double length = canvas.px(random.uniform(250.0, 700.0));
            const double w = plateWidth * random.uniform(0.4, 1.1);
            platePainter.save();
            platePainter.translate(c);
            platePainter.rotate(random.uniform(0.0, 180.0));
            platePainter.setPen(QPen(grey(0.35), canvas.line(1.2)));
            platePainter.setBrush(grey(0.95));
            platePainter.drawRect(QRectF(-length / 2, -w / 2, length, w));
            platePainter.restore();
        }
        platePainter.end();
        canvas.composite(top);
    }
}

void widmanstatten(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    const double grainPx = canvas.px(params.number(u"grain"_s, 200.0));
    canvas.field() = kit::pearlite(canvas, params.number(u"colony"_s, 30.0), params.number(u"spacing"_s, 0.5));
    const Voronoi grains(canvas.width(), canvas.height(), grainPx, random, grainPx * 0.1);
    Field &field = canvas.field();
    const double film = canvas.px(params.number(u"film"_s, 6.0));
    const Noise thickness = canvas.freshNoise();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            // Comes to film * (1 + 0.5 n) for noise n: -1 gives half the film, 0 the full value
            // and 1 one and a half times as much. The film lies on both sides of the boundary.
            const double w =
                film * (0.5 + 0.5 * (1.0 + thickness.fractal(x / canvas.dots(25.0), y / canvas.dots(25.0), 2)));
            if (grains.edge(x, y) < w) {
                field.at(x, y) = 0.87f;
            }
        }
    }
    const double plate = canvas.px(params.number(u"plate"_s, 7.0));
    const int perGrain = int(params.number(u"needles"_s, 14.0));
    kit::drawInEachGrain(field, grains, [&](int c, QRect, QPainter &painter) {
        const double direction = random.uniform(0.0, pi);
        const int sets = 1 + random.below(2);
        for (int k = 0; k < perGrain; ++k) {
            const double axis = direction + (random.below(sets)) * pi / 3.0 + random.normal(0.0, 0.04);
            const double inward = axis + (random.chance(0.5) ? 0.0 : pi);
            // The start is on the boundary opposite to the growth direction, so a plate running
            // along inward crosses the grain instead of leaving it.
            const QPointF start = kit::boundaryPoint(grains, c, inward + pi + random.normal(0.0, 0.6));
            const QPointF d(std::cos(inward), std::sin(inward));
            const QPointF n(-d.y(), d.x());
            const double length = grainPx * random.uniform(0.25, 0.75);
            const double w = plate * random.uniform(0.5, 1.2);
            // Five points: full width w at the boundary, 0.6 w at 70 percent of the length, then a
            // sharp tip.
            QPolygonF wedge;
            wedge << start + n * w / 2 << start + d * length * 0.7 + n * w * 0.3 << start + d * length
                  << start + d * length * 0.7 - n * w * 0.3 << start - n * w / 2;
            painter.setPen(QPen(grey(0.45), canvas.line(0.8)));
            painter.setBrush(grey(0.87 + random.normal(0.0, 0.015)));
            painter.drawPolygon(wedge);
        }
    });
}

void decarburized(Canvas &canvas, const Params &params)
{
    const double grainUm = params.number(u"grain"_s, 30.0);
    const double depthPx = canvas.px(params.number(u"depth"_s, 500.0));
    const double share = std::clamp(params.number(u"carbon"_s, 0.6) / 0.8, 0.0, 1.0);
    const double edge = canvas.px(params.number(u"edge"_s, 20.0));
    const Noise rough = canvas.freshNoise();
    // Position of the rough surface in x for a given y. The carbon profile and mount share it, so
    // the depth is counted from the edge that is drawn.
    const auto surface = [&](double y) {
        return edge + canvas.dots(4.0) * rough.fractal(0.0, y / canvas.dots(40.0), 3);
    };
    const Field pearliteField = kit::pearlite(canvas, grainUm * 0.7, 0.5);
    const Voronoi grains(canvas.width(), canvas.height(), canvas.px(grainUm), canvas.random(),
                         canvas.px(grainUm) * 0.1);
    canvas.field() = kit::ferritePearlite(
        canvas, grains,
        [&](QPointF s) {
            // A fully decarburised skin of pure ferrite, then carbon rising to that of the core.
            const double d = (s.x() - surface(s.y())) / depthPx;
            // Nothing up to a fifth of the depth: with depth 500 the first 100 stay ferrite. At d
            // 0.6 the smoothstep is 0.5, the power makes it about 0.57, and a share of 0.75
            // becomes about 0.43.
            return share * std::pow(kit::smoothstep(0.2, 1.0, d), 0.8);
        },
        pearliteField);
    mount(canvas, [&](int x, int y) { return x - surface(y); });
}

void carburized(Canvas &canvas, const Params &params)
{
    const double grainUm = params.number(u"grain"_s, 25.0);
    const double depthPx = canvas.px(params.number(u"depth"_s, 500.0));
    const double surfaceCarbon = params.number(u"surface"_s, 1.15);
    const double coreCarbon = params.number(u"core"_s, 0.2);
    const double edge = canvas.px(params.number(u"edge"_s, 12.0));
    const Noise rough = canvas.freshNoise();
    const auto surface = [&](double y) {
        return edge + canvas.dots(3.0) * rough.fractal(0.0, y / canvas.dots(40.0), 3);
    };
    // Carbon at a point, used for the pearlite share of the grains and again for the film at each
    // pixel. With the defaults it is 1.15 at the surface, 0.675 at half depth and 0.2 from the
    // full depth on; the max holds points outside at the surface value.
    const auto carbon = [&](double x, double y) {
        const double d = std::max(0.0, (x - surface(y)) / depthPx);
        return coreCarbon + (surfaceCarbon - coreCarbon) * (1.0 - kit::smoothstep(0.0, 1.0, d));
    };
    const Field pearliteField = kit::pearlite(canvas, grainUm * 0.6, 0.5);
    const Voronoi grains(canvas.width(), canvas.height(), canvas.px(grainUm), canvas.random(),
                         canvas.px(grainUm) * 0.1);
    canvas.field() = kit::ferritePearlite(
        canvas, grains, [&](QPointF s) { return std::clamp(carbon(s.x(), s.y()) / 0.8, 0.0, 1.0); }, pearliteField);
    // Above the eutectoid the excess carbon comes out as a cementite network on the grain boundaries.
    Field &field = canvas.field();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const double excess = carbon(x, y) - 0.85;
            if (excess <= 0.0) {
                continue;
            }
            // The film thins with depth as the excess falls: 1.15 carbon leaves 0.3, which gives
            // dots(1.8), and at 0.85 the film is gone.
            const double w = canvas.dots(excess * 6.0);
            const double e = grains.edge(x, y);
            if (e < w) {
                field.at(x, y) = 0.93f;
            } else {
                const double rim = (e - w) / canvas.line(1.0);
                field.at(x, y) *= float(1.0 - 0.4 * std::exp(-rim * rim / 0.5));
            }
        }
    }
    mount(canvas, [&](int x, int y) { return x - surface(y); });
}

void inclusions(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    const double rating = params.number(u"rating"_s, 3.0);
    const double area = areaScale(canvas);
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    // The kinds are looked up as substrings, so a list in any order works and a kind that is left
    // out is skipped.
    const QString kinds = params.text(u"kinds"_s, u"sulphide,oxide,silicate,globular"_s);
    // Sulphides: grey, plastic, drawn out along the rolling direction.
    if (kinds.contains(u"sulphide"_s)) {
        // The added 2 keeps sulphides in the picture even at a low rating: rating 3 with area 1
        // gives 26.
        const int count = int(rating * 8.0 * area) + 2;
        for (int i = 0; i < count; ++i) {
            const QPointF c(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
            const double length = canvas.px(random.logNormal(40.0 * std::sqrt(rating), 0.5));
            const double width = std::max(canvas.line(1.4), canvas.px(random.uniform(2.5, 5.0)));
            painter.setPen(QPen(grey(0.35), canvas.line(0.6)));
            painter.setBrush(grey(0.5 + random.normal(0.0, 0.03)));
            painter.drawPath(kit::lens(c, length, width, random.normal(0.0, 0.03)));
        }
    }
    // Oxides: brittle, broken up into chains of small dark particles.
    if (kinds.contains(u"oxide"_s)) {
        const int chains = int(rating * 3.0 * area) + 1;
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < chains; ++i) {
            QPointF p(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
            const int dots = 6 + random.below(int(8 * rating));
            for (int k = 0; k < dots; ++k) {
                painter.setBrush(grey(0.12 + random.uniform(0.0, 0.08)));
                const double r = std::max(canvas.line(0.9), canvas.px(random.uniform(1.0, 3.0)));
                painter.drawEllipse(p, r * random.uniform(1.0, 1.6), r);
                // The step in x is positive each time and the one in y is small, so the chain runs
                // along the rolling direction like the sulphides.
                p += QPointF(canvas.px(random.uniform(3.0, 12.0)), canvas.dots(random.normal(0.0, 0.6)));
            }
        }
    }
    // Silicates: long dark-grey threads.
    if (kinds.contains(u"silicate"_s)) {
        const int count = int(rating * 1.2 * area);
        for (int i = 0; i < count; ++i) {
            const QPointF c(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
            painter.setPen(Qt::NoPen);
            painter.setBrush(grey(0.28));
            painter.drawPath(kit::lens(c, canvas.px(random.logNormal(60.0 * std::sqrt(rating), 0.4)),
                                       std::max(canvas.line(1.2), canvas.px(random.uniform(1.5, 3.0))),
                                       random.normal(0.0, 0.02)));
        }
    }
    // Globular oxides and silicates: round, dark, often with a bright centre from the polishing relief.
    if (kinds.contains(u"globular"_s)) {
        const int count = int(rating * 2.0 * area);
        for (int i = 0; i < count; ++i) {
            const QPointF c(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
            const double r = std::max(canvas.line(1.2), canvas.px(random.logNormal(3.0 + rating, 0.35)));
            painter.setPen(Qt::NoPen);
            painter.setBrush(grey(0.15));
            painter.drawEllipse(c, r, r);
            painter.setBrush(grey(0.7, 0.8));
            // The highlight stays inside the globule: its farthest point is about 0.35 r + 0.3 r =
            // 0.65 r from the centre.
            painter.drawEllipse(c - QPointF(r * 0.25, r * 0.25), r * 0.3, r * 0.3);
        }
    }
    painter.end();
    canvas.composite(layer);
}

void peened(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    const double grainUm = params.number(u"grain"_s, 25.0);
    const double grainPx = canvas.px(grainUm);
    const double depthPx = canvas.px(params.number(u"depth"_s, 120.0));
    const double edge = canvas.px(params.number(u"edge"_s, 15.0));
    const Field pearliteField = kit::pearlite(canvas, grainUm * 0.6, 0.5);
    const Voronoi grains(canvas.width(), canvas.height(), grainPx, random, grainPx * 0.1);
    // Built apart from the canvas field, because the deformation below reads pixels from other
    // places than it writes; doing that in place would pick up values already moved.
    Field plain = kit::ferritePearlite(
        canvas, grains, [](QPointF) { return 0.15; }, pearliteField);
    // Slip lines: sets of straight parallel lines in the grains the shot worked, fading with depth.
    std::vector<double> slipAngle(std::size_t(grains.cellCount()));
    for (double &a : slipAngle) {
        a = random.uniform(0.0, pi);
    }
    for (int y = 0; y < canvas.height(); ++y) {
        // Strain is the same along a row: 1 down to the surface line, then falling to 0.05 at
        // about three times the depth, where the slip lines stop.
        const double strain = std::exp(-std::max(0.0, y - edge) / depthPx);
        if (strain < 0.05) {
            continue;
        }
        for (int x = 0; x < canvas.width(); ++x) {
            const double a = slipAngle[std::size_t(grains.cell(x, y))];
            const double t = (x * std::cos(a) + y * std::sin(a)) / canvas.dots(3.5);
            // Lines take 22 percent of each period, so about 0.77 of the 3.5 dots; the angle comes
            // from the grain, which makes them turn at the boundaries.
            if (t - std::floor(t) < 0.22) {
                plain.at(x, y) *= float(1.0 - 0.3 * strain);
            }
        }
    }
    // The surface layer flows sideways: shear that dies away with depth draws the grains out along the surface.
    const Noise flow = canvas.freshNoise();
    Field &field = canvas.field();
    const double shear = canvas.px(params.number(u"shear"_s, 60.0));
    for (int y = 0; y < canvas.height(); ++y) {
        const double d = std::max(0.0, y - edge);
        // The shift fades quickly: at half the depth it is down to 1/e of shear, at the full depth
        // to about 0.14.
        const double s = shear * std::exp(-d / (depthPx * 0.5));
        for (int x = 0; x < canvas.width(); ++x) {
            const double dx = s * (0.6 + 0.4 * flow.fractal(x / canvas.dots(120.0), y / canvas.dots(30.0), 2));
            // Compression squeezes the grains near the surface to half their height.
            const double squeeze = 1.0 - 0.5 * std::exp(-d / (depthPx * 0.4));
            field.at(x, y) = plain.sample(x + dx, edge + d * squeeze);
        }
    }
    const Noise rough = canvas.freshNoise();
    // The surface lies across the top here, so the distance is taken in y; what lies above it is
    // covered last.
    mount(canvas,
          [&](int x, int y) { return y - edge - canvas.dots(3.0) * rough.fractal(x / canvas.dots(12.0), 0.0, 3); });
}

} // namespace tevrolan::recipes
