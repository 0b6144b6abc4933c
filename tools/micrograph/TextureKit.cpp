/*
 * Builds the grey textures of etched metal, with pixel values running from about 0 for black to 1
 * for white. Some functions compute a Field pixel by pixel from noise and Voronoi cells; others
 * paint shapes on a transparent layer with QPainter and then blend that layer into the field. The
 * path builders supply outlines for such painting, and martensite combines both ways through
 * drawInEachGrain and compositeInCell. Functions that take a Canvas draw from its shared random
 * generator, so adding, removing or reordering draws changes what is drawn afterwards.
 */
#include "tools/micrograph/TextureKit.h"

#include "tools/micrograph/Canvas.h"
#include "tools/micrograph/Voronoi.h"

#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tevrolan::kit {

namespace {

constexpr double pi = std::numbers::pi;

// Rounds and clamps to 0–255, so shades pushed out of range by random scatter still give a valid
// colour: 0.22 becomes 56 and 1.03 becomes 255.
QColor grey(double value, double alpha = 1.0)
{
    const int v = std::clamp(int(std::lround(value * 255.0)), 0, 255);
    return QColor(v, v, v, std::clamp(int(std::lround(alpha * 255.0)), 0, 255));
}

} // namespace

// Clamping t first keeps the cubic flat outside the edges. The edges must differ, because their
// difference is the divisor.
double smoothstep(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

double mix(double a, double b, double t)
{
    // t is not clamped here, so a value outside 0–1 extrapolates beyond a and b.
    return a + (b - a) * t;
}

// Gives each Voronoi colony one plate direction, then evaluates a periodic wave at each pixel. Two
// greys are computed, one with visible plates and one for plates too fine to see, and the final
// value is a blend of them.
Field pearlite(Canvas &canvas, double colonyMicrometres, double spacingMicrometres, double contrast)
{
    Random &random = canvas.random();
    const double colonyPx = canvas.px(colonyMicrometres);
    const Voronoi colonies(canvas.width(), canvas.height(), colonyPx, random, colonyPx * 0.15);
    struct Colony
    {
        // The cosine and sine point across the plates, not along them. Spacing is the period in
        // pixels, phase a fraction of a period, and shade a grey offset for the whole colony.
        double cosine, sine, spacing, phase, shade;
    };
    std::vector<Colony> colony(std::size_t(colonies.cellCount()));
    const double spacingPx = canvas.px(spacingMicrometres);
    // Below about three pixels of the page's picture a period the plates cannot be drawn; show them as the optics
    // do: a dark mottle with only a hint of direction. The optics are the magnification's, so a finer original
    // keeps the page's tone and draws its plates finer.
    const double resolved = std::clamp((spacingPx / canvas.scale() - 1.0) / 2.5, 0.15, 1.0);
    // The floor keeps the wave above the two pixels a period that sampling needs: even with the
    // smallest random factor, 3.0 × 0.8 leaves 2.4 pixels.
    const double drawn = std::max(spacingPx, 3.0);
    for (Colony &c : colony) {
        // Half a turn covers all directions, since plates look the same when turned by 180
        // degrees.
        const double angle = random.uniform(0.0, pi);
        c = {std::cos(angle), std::sin(angle), drawn * random.uniform(0.8, 1.3), random.uniform(),
             random.normal(0, 0.04)};
    }
    // The three noises span the whole picture and are shared by the colonies; what differs between
    // colonies is the direction, spacing, phase and shade above.
    const Noise bend = canvas.freshNoise();
    const Noise breaks = canvas.freshNoise();
    const Noise mottle = canvas.freshNoise();
    // Plates bow gently: over some tens of periods, however large the colony is on the picture.
    const double bendScale = std::max(8.0, std::min(colonyPx * 0.6, drawn * 25.0));
    const double mottleScale = std::max(canvas.dots(3.0), canvas.px(4.0));
    Field out(canvas.width(), canvas.height());
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const Colony &c = colony[std::size_t(colonies.cell(x, y))];
            // t counts periods, so adding 1 moves the pattern by a whole plate and the bend below
            // is measured in plates, not pixels.
            double t = (x * c.cosine + y * c.sine) / c.spacing + c.phase;
            t += 1.2 * bend.fractal(x / bendScale, y / bendScale, 2);
            // Lamellae end and restart offset by half a period, as real plates do at faults.
            if (breaks.at(x / (c.spacing * 4.0), y / (c.spacing * 4.0)) > 0.62) {
                t += 0.5;
            }
            const double wave = 0.5 + 0.5 * std::cos(2.0 * pi * t);
            // The dark plate is half developed at a wave of 0.735, which makes it about a third of
            // the period wide, with soft flanks instead of a hard step.
            const double cementite = smoothstep(0.55, 0.92, wave);
            const double lamellar = 0.80 - 0.55 * contrast * cementite + c.shade;
            const double unresolved =
                0.36 + 0.07 * mottle.fractal(x / mottleScale, y / mottleScale, 3) + c.shade - 0.08 * cementite;
            // With a period of 2 page pixels, resolved is 0.4 and the plates get 40 percent of the
            // weight; from 3.5 page pixels on they get all of it.
            double v = mix(unresolved, lamellar, resolved);
            const double e = colonies.edge(x, y) / canvas.line(1.0);
            // Colony borders fade along with the plates: the darkening at the border itself is 25
            // percent when resolved is 1 and under 4 percent when it is 0.15.
            v *= 1.0 - 0.25 * resolved * std::exp(-e * e);
            out.at(x, y) = float(v);
        }
    }
    return out;
}

// Multiplies the field in place, so a second call darkens the borders again. The factor is 1 −
// strength on the border and about 1 − 0.37 × strength one width away; width must be positive.
void darkenBoundaries(Field &field, const Voronoi &cells, double width, double strength)
{
    for (int y = 0; y < field.height(); ++y) {
        for (int x = 0; x < field.width(); ++x) {
            const double e = cells.edge(x, y) / width;
            // Beyond three widths the exponential is below 0.0002, so the multiplication can be
            // skipped without a visible edge.
            if (e < 3.0) {
                field.at(x, y) *= float(1.0 - strength * std::exp(-e * e));
            }
        }
    }
}

// Traces one side from tip to tip and the other side back. The exponent 0.75 makes the ends
// sharper than those of an ellipse, for which it would be 0.5.
QPainterPath lens(QPointF centre, double length, double width, double angle)
{
    constexpr int steps = 14;
    QPolygonF polygon;
    for (int i = 0; i <= steps; ++i) {
        const double t = -1.0 + 2.0 * i / steps;
        polygon << QPointF(t * length / 2.0, -std::pow(1.0 - t * t, 0.75) * width / 2.0);
    }
    // Starts and stops one step short of the tips, which the first loop has already added, so no
    // vertex is doubled.
    for (int i = steps - 1; i > 0; --i) {
        const double t = -1.0 + 2.0 * i / steps;
        polygon << QPointF(t * length / 2.0, std::pow(1.0 - t * t, 0.75) * width / 2.0);
    }
    // Qt applies the operation added last first: the lens turns about its own middle and is then
    // moved to the centre.
    QTransform transform;
    transform.translate(centre.x(), centre.y());
    transform.rotateRadians(angle);
    QPainterPath path;
    path.addPolygon(transform.map(polygon));
    path.closeSubpath();
    return path;
}

// Walks a wandering centre line first, then lays a varying width on both sides of it. The outline
// runs along one side and returns along the other.
QPainterPath flake(Random &random, QPointF start, double angle, double length, double width, double curl, double scale)
{
    // Steps of the same specimen length at any scale, so that a finer picture draws the same flake.
    const double step = 1.5 * scale;
    // A length of 30 at scale 1 and one of 60 at scale 2 both give 20 steps, hence the same number
    // of random draws. At least three steps are taken, so a very short flake comes out longer than
    // asked.
    const int count = std::max(3, int(length / step));
    std::vector<QPointF> centre;
    std::vector<double> heading;
    QPointF p = start;
    double turn = random.normal(0.0, curl);
    for (int i = 0; i <= count; ++i) {
        centre.push_back(p);
        heading.push_back(angle);
        // Carrying over nine tenths of the previous turn makes the flake curve smoothly;
        // independent turns would make it jitter.
        turn = 0.9 * turn + random.normal(0.0, curl * 0.6);
        // Dividing by scale keeps the turn per step independent of the picture's resolution.
        angle += turn * step / scale;
        p += QPointF(std::cos(angle), std::sin(angle)) * step;
    }
    QPolygonF polygon;
    std::vector<QPointF> right;
    for (int i = 0; i <= count; ++i) {
        const double f = double(i) / count;
        // The sine tapers the width to nothing at both ends, and the floor keeps a thin tip there.
        // The result is half the width, since it is laid off to either side.
        const double w =
            std::max(0.35 * scale, width * std::pow(std::sin(pi * f), 0.6) * random.uniform(0.8, 1.1)) / 2.0;
        const QPointF normal(-std::sin(heading[std::size_t(i)]), std::cos(heading[std::size_t(i)]));
        polygon << centre[std::size_t(i)] + normal * w;
        right.push_back(centre[std::size_t(i)] - normal * w);
    }
    for (auto it = right.rbegin(); it != right.rend(); ++it) {
        polygon << *it;
    }
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

// Modulates a circle with four sine waves and a little noise at the vertices; the finer waves tend
// to be weaker, which keeps the outline rounded.
QPainterPath blob(Random &random, QPointF centre, double radius, double roughness)
{
    constexpr int points = 36;
    double amplitude[4];
    double phase[4];
    for (int k = 0; k < 4; ++k) {
        amplitude[k] = random.normal(0.0, roughness / (k + 1));
        phase[k] = random.uniform(0.0, 2.0 * pi);
    }
    QPolygonF polygon;
    for (int i = 0; i < points; ++i) {
        const double a = 2.0 * pi * i / points;
        double r = 1.0;
        for (int k = 0; k < 4; ++k) {
            // The waves run from 2 to 5 per turn. One wave per turn would mostly shift the blob
            // sideways instead of changing its shape.
            r += amplitude[k] * std::sin((k + 2) * a + phase[k]);
        }
        r += random.normal(0.0, roughness * 0.15);
        // The floor of 0.3 stops a large roughness from pulling the outline through the centre.
        polygon << centre + QPointF(std::cos(a), std::sin(a)) * radius * std::max(0.3, r);
    }
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

// Decides pearlite or ferrite once per grain from the fraction at its site, so a grain is never
// split. pearliteField is read at the same coordinates and must cover the canvas.
Field ferritePearlite(Canvas &canvas, const Voronoi &grains, const std::function<double(QPointF)> &fraction,
                      const Field &pearliteField)
{
    Random &random = canvas.random();
    std::vector<char> isPearlite(std::size_t(grains.cellCount()));
    std::vector<float> shade(std::size_t(grains.cellCount()));
    for (int c = 0; c < grains.cellCount(); ++c) {
        isPearlite[std::size_t(c)] = random.chance(fraction(grains.site(c))) ? 1 : 0;
        shade[std::size_t(c)] = float(random.normal(0.0, 0.025));
    }
    Field out(canvas.width(), canvas.height());
    qint64 pearlitePixels = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const int c = grains.cell(x, y);
            if (isPearlite[std::size_t(c)]) {
                out.at(x, y) = pearliteField.at(x, y);
                ++pearlitePixels;
                continue;
            }
            // Only ferrite shows its boundaries; neighbouring pearlite grains merge into one dark patch.
            const double e = grains.edge(x, y) / canvas.line(0.8);
            out.at(x, y) = float((0.86 + shade[std::size_t(c)]) * (1.0 - 0.55 * std::exp(-e * e)));
        }
    }
    // Records the share by area, which can differ from the requested fraction because grains vary
    // in size and are chosen by chance.
    canvas.record(QStringLiteral("pearlite"), double(pearlitePixels) / (double(canvas.width()) * canvas.height()));
    return out;
}

void globules(Canvas &canvas, double areaFraction, double medianRadius, double spread, double brightness,
              const std::function<bool(QPointF)> &where)
{
    Random &random = canvas.random();
    // For log-normal radii the mean of r² is the median squared times exp(2 × spread²), so
    // dividing by the area of the median globule would give too many. With no spread, a radius of
    // 5 and a fraction of 0.1 on 1000 × 1000 pixels, the count is 1273.
    const double meanArea = pi * medianRadius * medianRadius * std::exp(2.0 * spread * spread);
    const int count = int(areaFraction * canvas.width() * canvas.height() / meanArea);
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count; ++i) {
        QPointF centre;
        bool placed = false;
        for (int attempt = 0; attempt < 20 && !placed; ++attempt) {
            // Centres may lie slightly outside the canvas, so that globules cut by the border
            // appear too. The where callback must therefore accept points beyond the edges.
            centre = QPointF(random.uniform(-canvas.dots(4.0), canvas.width() + canvas.dots(4.0)),
                             random.uniform(-canvas.dots(4.0), canvas.height() + canvas.dots(4.0)));
            placed = !where || where(centre);
        }
        // After 20 refusals the globule is dropped, so a where that accepts little gives fewer
        // globules instead of an endless loop.
        if (!placed) {
            continue;
        }
        const double r = std::clamp(random.logNormal(medianRadius, spread), canvas.line(0.7), medianRadius * 5.0);
        const double aspect = random.uniform(1.0, 1.45);
        painter.save();
        painter.translate(centre);
        painter.rotate(random.uniform(0.0, 180.0));
        painter.setPen(QPen(grey(0.22), std::max(canvas.line(0.7), r * 0.22)));
        painter.setBrush(grey(brightness + random.normal(0.0, 0.02)));
        // Multiplying one radius and dividing the other keeps the area at πr²: for r = 10 and
        // aspect 1.25 the radii are 12.5 and 8.
        painter.drawEllipse(QPointF(0, 0), r * aspect, r / aspect);
        painter.restore();
    }
    painter.end();
    canvas.composite(layer);
}

// Fills each grain with lens shapes until their estimated area reaches density times the estimated
// grain area. Shapes may cross the grain's border while being painted; drawInEachGrain cuts them
// off there.
void martensite(Canvas &canvas, const Voronoi &grains, double density, double lengthScale, double shade,
                double shadeSpread, bool lath)
{
    Random &random = canvas.random();
    Field &field = canvas.field();
    drawInEachGrain(field, grains, [&](int c, QRect box, QPainter &painter) {
        // One base direction per grain ties its plates together: they lie at multiples of 60
        // degrees from it, with slight scatter.
        const double base = random.uniform(0.0, pi);
        const double diameter = std::sqrt(double(box.width()) * box.height());
        const double longest = std::min(lengthScale, diameter * 1.1);
        const double cellArea = 0.7 * box.width() * box.height();
        double covered = 0.0;
        // The limit of 600 also counts centres that miss the grain, so a thin or oddly shaped
        // grain cannot stall the loop. With a density of zero the loop never starts, which keeps
        // the division below from dividing by zero.
        for (int k = 0; k < 600 && covered < density * cellArea; ++k) {
            const double order = std::min(1.0, covered / (density * cellArea));
            // Long plates come first and shorter ones fill in between: before the random factor
            // the length is the full longest at the start and about 0.46 of it when half the
            // target is covered.
            double length = longest * (0.2 + 0.8 * std::pow(1.0 - order, 1.6)) * random.uniform(0.6, 1.0);
            double width = length * (lath ? random.uniform(0.05, 0.08) : random.uniform(0.08, 0.16));
            double angle = base + (lath ? random.below(2) * pi / 3.0 : random.below(3) * pi / 3.0) +
                           random.normal(0.0, lath ? 0.03 : 0.07);
            QPointF centre(random.uniform(box.left(), box.right()), random.uniform(box.top(), box.bottom()));
            if (grains.cell(int(centre.x()), int(centre.y())) != c) {
                continue;
            }
            if (lath) {
                // Laths come in packets: a few neighbours side by side.
                const int packet = 2 + random.below(4);
                // A step of 1.1 widths leaves a narrow gap between neighbouring laths.
                const QPointF across(-std::sin(angle) * width * 1.1, std::cos(angle) * width * 1.1);
                for (int j = 0; j < packet; ++j) {
                    const double v = shade + random.normal(0.0, shadeSpread);
                    painter.setPen(QPen(grey(v * 0.7), canvas.line(0.6)));
                    painter.setBrush(grey(v));
                    painter.drawPath(lens(centre + across * j, length * random.uniform(0.8, 1.0), width, angle));
                }
                // The factor 0.6 allows for a lens filling only part of its length × width
                // rectangle. Overlaps are not subtracted, so covered is an estimate.
                covered += 0.6 * length * width * packet;
                continue;
            }
            const double v = shade + random.normal(0.0, shadeSpread);
            painter.setPen(QPen(grey(v * 0.55), canvas.line(0.8)));
            painter.setBrush(grey(v));
            painter.drawPath(lens(centre, length, width, angle));
            // The midrib of a lenticular plate etches as a fine dark line.
            painter.setPen(QPen(grey(v * 0.7, 0.6), canvas.line(0.6)));
            // The line takes the middle 80 percent of the plate and stops short of the pointed
            // tips.
            const QPointF half(std::cos(angle) * length * 0.4, std::sin(angle) * length * 0.4);
            painter.drawLine(centre - half, centre + half);
            covered += 0.6 * length * width;
        }
    });
}

// Gives the callback a transparent layer the size of the grain's bounding box and blends it in
// before going on to the next grain. An empty wanted accepts all grains.
void drawInEachGrain(Field &field, const Voronoi &grains,
                     const std::function<void(int cell, QRect box, QPainter &)> &draw,
                     const std::function<bool(int cell)> &wanted)
{
    for (int c = 0; c < grains.cellCount(); ++c) {
        const QRect box = grains.bounds(c);
        if (box.isEmpty() || (wanted && !wanted(c))) {
            continue;
        }
        QImage layer(box.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        // Lets draw use canvas coordinates although the layer begins at the corner of the box.
        painter.translate(-box.topLeft());
        draw(c, box, painter);
        // Painting must be finished before the layer's pixels are read.
        painter.end();
        compositeInCell(field, grains, c, layer, box);
    }
}

// Blends the layer into the field within one cell. The layer must be 32-bit premultiplied ARGB
// with its first pixel at the box's top left corner, and the box must lie inside the field.
void compositeInCell(Field &field, const Voronoi &cells, int cell, const QImage &layer, QRect box)
{
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(layer.constScanLine(y - box.top()));
        for (int x = box.left(); x <= box.right(); ++x) {
            if (cells.cell(x, y) != cell) {
                continue;
            }
            const QRgb p = line[x - box.left()];
            float &v = field.at(x, y);
            // Red alone is enough for grey paint, and it already contains the alpha. Grey 0.8 at
            // half opacity is stored as 0.4, so over a field value of 0.6 the result is 0.4 + 0.3
            // = 0.7.
            v = float(qRed(p)) / 255.0f + v * (1.0f - float(qAlpha(p)) / 255.0f);
        }
    }
}

// Walks from the cell's site in steps of one pixel and returns the last point before the cell or
// the picture ends. If the first step already leaves, that is the site itself; the cap of 4000
// steps bounds the walk.
QPointF boundaryPoint(const Voronoi &cells, int cell, double angle)
{
    QPointF p = cells.site(cell);
    const QPointF step(std::cos(angle), std::sin(angle));
    for (int i = 0; i < 4000; ++i) {
        const QPointF next = p + step;
        const int x = int(next.x());
        const int y = int(next.y());
        if (x < 0 || y < 0 || x >= cells.width() || y >= cells.height() || cells.cell(x, y) != cell) {
            return p;
        }
        p = next;
    }
    return p;
}

// Grows trunks from random roots, with a pair of side arms at each step. The colour comes from the
// painter's current pen, which is restored at the end; armSpacing must not be zero.
void dendrites(QPainter &painter, Random &random, QRectF area, int count, double armLength, double armSpacing,
               double width)
{
    painter.save();
    for (int d = 0; d < count; ++d) {
        const QPointF root(random.uniform(area.left(), area.right()), random.uniform(area.top(), area.bottom()));
        const double angle = random.uniform(0.0, 2.0 * pi);
        const double trunk = armLength * random.uniform(2.5, 5.0);
        QPointF p = root;
        double heading = angle;
        // An arm length of 40, a spacing of 8 and a random factor of 3 give a trunk of 120 and 15
        // steps.
        const int steps = int(trunk / armSpacing);
        QPen pen = painter.pen();
        pen.setCapStyle(Qt::RoundCap);
        for (int i = 0; i < steps; ++i) {
            const double t = double(i) / std::max(1, steps);
            heading += random.normal(0.0, 0.04);
            const QPointF next = p + QPointF(std::cos(heading), std::sin(heading)) * armSpacing;
            pen.setWidthF(width * (1.0 - 0.4 * t));
            painter.setPen(pen);
            painter.drawLine(p, next);
            for (const int side : {-1, 1}) {
                // Arms shrink towards the trunk's end, down to roughly 0.4 of their starting
                // range, which gives the crystal its tapering outline.
                const double arm = armLength * (1.0 - 0.6 * t) * random.uniform(0.4, 1.0);
                const double armAngle = heading + side * (pi / 2.0 + random.normal(0.0, 0.08));
                const QPointF tip = p + QPointF(std::cos(armAngle), std::sin(armAngle)) * arm;
                pen.setWidthF(width * 0.7 * random.uniform(0.8, 1.1));
                painter.setPen(pen);
                painter.drawLine(p, tip);
                // Tertiary arms: short side buds on the longer secondary arms.
                if (arm > 2.5 * armSpacing) {
                    // Buds keep clear of the trunk and of the arm's tip: with a spacing of 8 and
                    // an arm of 24 they sit at 8 and 16.8.
                    for (double s = armSpacing; s < arm - armSpacing * 0.5; s += armSpacing * 1.1) {
                        const QPointF base = p + (tip - p) * (s / arm);
                        const double bud = armSpacing * random.uniform(0.4, 0.9);
                        // Buds run parallel to the trunk, one to either side of the arm.
                        const QPointF dir(std::cos(heading), std::sin(heading));
                        pen.setWidthF(width * 0.5);
                        painter.setPen(pen);
                        painter.drawLine(base, base + dir * bud);
                        painter.drawLine(base, base - dir * bud);
                    }
                }
            }
            p = next;
        }
    }
    painter.restore();
}

// Overwrites the whole field with a faintly stained even grey and then adds scratches, so it has
// to run before anything that should stay visible.
void polishedGround(Canvas &canvas, float brightness)
{
    Field &field = canvas.field();
    const Noise stain = canvas.freshNoise();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            field.at(x, y) =
                brightness + 0.02f * float(stain.fractal(x / canvas.dots(150.0), y / canvas.dots(150.0), 3));
        }
    }
    Random &random = canvas.random();
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    const int scratches = 3 + random.below(5);
    for (int i = 0; i < scratches; ++i) {
        const double reach = canvas.dots(100.0);
        // Starting points may lie outside the picture, so scratches also cross its corners and
        // edges.
        const QPointF a(random.uniform(-reach, canvas.width() + reach),
                        random.uniform(-reach, canvas.height() + reach));
        const double angle = random.uniform(0.0, pi);
        const QPointF d(std::cos(angle) * canvas.dots(900.0), std::sin(angle) * canvas.dots(900.0));
        painter.setPen(QPen(grey(brightness - 0.12, 0.25), canvas.line(random.uniform(0.6, 1.2))));
        painter.drawLine(a - d, a + d);
    }
    painter.end();
    canvas.composite(layer);
}

// Draws one offset per cell before touching the pixels, so a grain shifts evenly. The sum is not
// clamped, and field values may leave the range 0–1.
void shadeGrains(Field &field, const Voronoi &cells, Random &random, double strength)
{
    std::vector<float> offset(std::size_t(cells.cellCount()));
    for (float &o : offset) {
        o = float(random.normal(0.0, strength));
    }
    for (int y = 0; y < field.height(); ++y) {
        for (int x = 0; x < field.width(); ++x) {
            field.at(x, y) += offset[std::size_t(cells.cell(x, y))];
        }
    }
}

} // namespace tevrolan::kit
