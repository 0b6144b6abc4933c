/*
 * Draws macro pictures of whole specimens: a square section and three round ones, with crystal
 * zones, beach marks, flakes or a hardened rim. Each recipe lays a dark cloth over the whole
 * field, then overwrites just the pixels inside the centred outline, working out brightness from
 * the distance to the edge or to a chosen point. Three of them then paint small details on a layer
 * and composite it last, while hardenedSection works in the field alone.
 */
#include "tools/micrograph/Canvas.h"
#include "tools/micrograph/Params.h"
#include "tools/micrograph/RecipeCommon.h"
#include "tools/micrograph/Recipes.h"
#include "tools/micrograph/TextureKit.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace tevrolan::recipes {

namespace {

// The dark cloth the specimen lies on for a macro photograph.
void backdrop(Canvas &canvas)
{
    const Noise cloth = canvas.freshNoise();
    Field &field = canvas.field();
    // Every pixel is overwritten, so this has to run before the section is drawn; the recipes skip
    // pixels outside their outline and leave this cloth visible there.
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            field.at(x, y) = float(0.13 + 0.03 * cloth.fractal(x / canvas.dots(4.0), y / canvas.dots(4.0), 2));
        }
    }
}

} // namespace

void billet(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    backdrop(canvas);
    const double half = canvas.px(params.number(u"side"_s, 90000.0)) / 2.0;
    const QPointF centre(canvas.width() / 2.0, canvas.height() / 2.0);
    const Noise stain = canvas.freshNoise();
    const Noise streaks = canvas.freshNoise();
    Field &field = canvas.field();
    // The columnar depth is a share of the half side, so 0.35 covers the outer 35 percent towards
    // the centre. At 0 the streak branch below is not entered, which also keeps its division by
    // columnar from meeting zero.
    const double columnar = half * params.number(u"columnar"_s, 0.35);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const double dx = x - centre.x();
            const double dy = y - centre.y();
            // The larger of the two offsets makes lines of equal inset square. With half 100, dx
            // 80 and dy -30 the inset is 20; a negative inset lies outside the billet.
            const double inset = half - std::max(std::abs(dx), std::abs(dy));
            if (inset < 0.0) {
                continue;
            }
            double v = 0.62 + 0.04 * stain.fractal(x / canvas.dots(60.0), y / canvas.dots(60.0), 3) +
                       0.03 * stain.at(x / canvas.line(1.5), y / canvas.line(1.5));
            if (inset < columnar) {
                // Columnar crystals grow in from each face: streaks square to the nearest face.
                const double along = std::abs(dx) > std::abs(dy) ? y : x;
                v += 0.05 * (1.0 - inset / columnar) * streaks.at(along / canvas.line(2.5), inset / canvas.dots(30.0));
            }
            // Distance from a square of half the size, so the band is concentric with the outline.
            // It falls to 1/e of its strength at about 0.063 of half, the square root of 0.004.
            const double ring = std::abs(std::max(std::abs(dx), std::abs(dy)) - half * 0.5);
            // The segregation square: a darker band with etch pits at half the section.
            v -= 0.06 * std::exp(-ring * ring / (half * half * 0.004));
            v *= 1.0 - 0.35 * std::exp(-std::pow(inset / canvas.line(1.0), 2.0) / 4.0);
            field.at(x, y) = float(v);
        }
    }
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 260; ++i) {
        const double s = random.uniform(-1.0, 1.0) * half * 0.5;
        // Picks one of the four sides of the inner square; s then runs along that side and t
        // scatters across it, so the pits follow the dark band in the field.
        const double side = random.below(4);
        const double t = half * 0.5 + random.normal(0.0, half * 0.035);
        const QPointF p = side < 1   ? QPointF(s, t)
                          : side < 2 ? QPointF(s, -t)
                          : side < 3 ? QPointF(t, s)
                                     : QPointF(-t, s);
        painter.setBrush(grey(0.3, 0.8));
        painter.drawEllipse(centre + p, canvas.dots(random.uniform(0.6, 1.8)), canvas.dots(random.uniform(0.6, 1.8)));
    }
    // Central porosity and looseness: dark pits and cracks in the last part to freeze.
    for (int i = 0; i < int(params.number(u"pores"_s, 40.0)); ++i) {
        const QPointF p = centre + QPointF(random.normal(0.0, half * 0.09), random.normal(0.0, half * 0.09));
        painter.setBrush(grey(0.12));
        painter.drawPath(kit::blob(random, p, canvas.dots(random.uniform(1.0, 4.0)), 0.35));
    }
    painter.end();
    canvas.composite(layer);
}

void fatigue(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    backdrop(canvas);
    const double radius = canvas.px(params.number(u"diameter"_s, 80000.0)) / 2.0;
    const QPointF centre(canvas.width() / 2.0, canvas.height() / 2.0);
    const double originAngle = params.number(u"origin"_s, 2.3);
    // The origin sits on the rim. Since y grows downwards, the default 2.3 radians puts it at the
    // lower left: cos is about -0.67 and sin about 0.75.
    const QPointF origin = centre + QPointF(std::cos(originAngle), std::sin(originAngle)) * radius;
    // Measured from the origin on the rim and not from the centre: 1.45 radii passes the centre by
    // 0.45, and about 2 would reach the far side.
    const double fatigueReach = radius * params.number(u"reach"_s, 1.45);
    const Noise wobble = canvas.freshNoise();
    const Noise rough = canvas.freshNoise();
    Field &field = canvas.field();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const double r = std::hypot(x - centre.x(), y - centre.y());
            if (r > radius) {
                continue;
            }
            const double d = std::hypot(x - origin.x(), y - origin.y()) +
                             canvas.dots(6.0) * wobble.fractal(x / canvas.dots(50.0), y / canvas.dots(50.0), 2);
            double v;
            if (d < fatigueReach) {
                // Smooth fatigue zone with beach marks: arrest lines of the growing crack around its origin.
                const double phase = std::sqrt(d / canvas.scale()) * 1.1 +
                                     0.6 * wobble.fractal(x / canvas.dots(90.0), y / canvas.dots(90.0), 2);
                // A narrow peak where the fraction of phase is 0.5: at 0.6 it is down to about
                // 0.44. The square root in phase spaces the marks wider with distance; without
                // wobble, phase 1, 2 and 3 fall at d / scale of about 0.83, 3.3 and 7.4.
                const double mark = std::exp(-std::pow((phase - std::floor(phase) - 0.5) * 9.0, 2.0));
                // Each arrest line has its own strength: the load history was not regular.
                const double strength = 0.5 + 0.5 * wobble.hash(int(std::floor(phase)), 3);
                v = 0.6 + 0.02 * std::sin(2.0 * pi * phase) +
                    0.015 * wobble.fractal(x / canvas.dots(6.0), y / canvas.dots(6.0), 2);
                // strength changes only where phase passes a whole number, and there mark is
                // nearly zero, so no step shows between neighbouring marks.
                v -= 0.07 * strength * mark;
            } else {
                // The final overload fracture: coarse and crystalline.
                v = 0.55 + 0.15 * rough.fractal(x / canvas.line(1.6), y / canvas.line(1.6), 2) +
                    0.05 * rough.fractal(x / canvas.dots(15.0), y / canvas.dots(15.0), 2);
            }
            v *= 1.0 - 0.3 * kit::smoothstep(radius - canvas.dots(6.0), radius, r);
            field.at(x, y) = float(v);
        }
    }
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(grey(0.15));
    painter.drawPath(kit::blob(random, origin + (centre - origin) * 0.03, canvas.dots(3.5), 0.3));
    painter.end();
    canvas.composite(layer);
}

void flakesFracture(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    backdrop(canvas);
    const double radius = canvas.px(params.number(u"diameter"_s, 90000.0)) / 2.0;
    const QPointF centre(canvas.width() / 2.0, canvas.height() / 2.0);
    const Noise grain = canvas.freshNoise();
    Field &field = canvas.field();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const double r = std::hypot(x - centre.x(), y - centre.y());
            if (r > radius) {
                continue;
            }
            double v = 0.5 + 0.12 * grain.fractal(x / canvas.line(1.4), y / canvas.line(1.4), 2) +
                       0.04 * grain.fractal(x / canvas.dots(25.0), y / canvas.dots(25.0), 2);
            v *= 1.0 - 0.3 * kit::smoothstep(radius - canvas.dots(6.0), radius, r);
            field.at(x, y) = float(v);
        }
    }
    // Flakes: silvery oval spots of hydrogen cracks, mostly in the middle of the section.
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    const int count = int(params.number(u"count"_s, 11.0));
    for (int i = 0; i < count; ++i) {
        const double a = random.uniform(0.0, 2.0 * pi);
        // The square root spreads the flakes evenly by area; without it they would crowd at the
        // centre. A draw of 0.25 puts the flake's centre at 0.3 of the radius, and none lies
        // beyond 0.6.
        const double d = radius * 0.6 * std::sqrt(random.uniform());
        const QPointF c = centre + QPointF(std::cos(a), std::sin(a)) * d;
        const double s = canvas.px(random.uniform(3000.0, 10000.0));
        painter.save();
        painter.translate(c);
        painter.rotate(random.uniform(0.0, 180.0));
        // The squeeze acts on the blob before the turn and the move, so each flake is an oval at
        // its own angle. save and restore keep one flake's transform from adding to the next.
        painter.scale(1.0, random.uniform(0.45, 0.8));
        painter.setPen(QPen(grey(0.7, 0.6), canvas.line(1.0)));
        painter.setBrush(grey(0.86 + random.normal(0.0, 0.02)));
        painter.drawPath(kit::blob(random, QPointF(0, 0), s / 2.0, 0.12));
        painter.restore();
    }
    painter.end();
    canvas.composite(layer);
}

void hardenedSection(Canvas &canvas, const Params &params)
{
    backdrop(canvas);
    const double radius = canvas.px(params.number(u"diameter"_s, 40000.0)) / 2.0;
    const double depth = canvas.px(params.number(u"depth"_s, 3000.0));
    const QPointF centre(canvas.width() / 2.0, canvas.height() / 2.0);
    const Noise stain = canvas.freshNoise();
    Field &field = canvas.field();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const double r = std::hypot(x - centre.x(), y - centre.y());
            if (r > radius) {
                continue;
            }
            const double a = std::atan2(y - centre.y(), x - centre.x());
            // Noise is read on a circle by angle, so the case depth wavers without a jump where
            // atan2 wraps from pi to -pi.
            const double inset = radius - r + 0.12 * depth * stain.at(std::cos(a) * 3.0, std::sin(a) * 3.0);
            double v = 0.6 + 0.03 * stain.fractal(x / canvas.dots(20.0), y / canvas.dots(20.0), 3) +
                       0.02 * stain.at(x / canvas.line(1.5), y / canvas.line(1.5));
            // The hardened rim etches dark; just inside it, the over-tempered transition shows as a light ring.
            const double rim = 1.0 - kit::smoothstep(depth * 0.85, depth * 1.05, inset);
            // With depth 100 the rim is fully dark up to an inset of 85 and gone by 105, while the
            // light ring peaks at 120 and falls to 1/e at 102 and 138.
            const double light = std::exp(-std::pow((inset - depth * 1.2) / (depth * 0.18), 2.0));
            v = kit::mix(v, 0.3 + 0.03 * stain.at(x / canvas.line(1.5), y / canvas.line(1.5)), rim) + 0.12 * light;
            v *= 1.0 - 0.3 * kit::smoothstep(radius - canvas.dots(4.0), radius, r);
            field.at(x, y) = float(v);
        }
    }
}

} // namespace tevrolan::recipes
