#include "tools/micrograph/Canvas.h"
#include "tools/micrograph/Params.h"
#include "tools/micrograph/RecipeCommon.h"
#include "tools/micrograph/Recipes.h"
#include "tools/micrograph/TextureKit.h"
#include "tools/micrograph/Voronoi.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace tevrolan::recipes {

namespace {

// Turns the grains whose centres lie where `mask` is bright into ferrite: light, with their own boundaries.
// Returns which pixels it turned.
std::vector<char> ferriteWhere(Canvas &canvas, const Field &mask, double grainMicrometres, double threshold)
{
    const double grainPx = canvas.px(grainMicrometres);
    const Voronoi grains(canvas.width(), canvas.height(), grainPx, canvas.random(), grainPx * 0.1);
    std::vector<float> shade(std::size_t(grains.cellCount()), -1.0f);
    for (int c = 0; c < grains.cellCount(); ++c) {
        const QPointF s = grains.site(c);
        if (mask.sample(s.x(), s.y()) > threshold) {
            shade[std::size_t(c)] = float(0.86 + canvas.random().normal(0.0, 0.02));
        }
    }
    Field &field = canvas.field();
    std::vector<char> turned(std::size_t(canvas.width()) * std::size_t(canvas.height()), 0);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const float s = shade[std::size_t(grains.cell(x, y))];
            if (s < 0.0f) {
                continue;
            }
            const double e = grains.edge(x, y) / canvas.line(1.0);
            field.at(x, y) = float(s * (1.0 - 0.55 * std::exp(-e * e / 0.64)));
            turned[std::size_t(y) * std::size_t(canvas.width()) + std::size_t(x)] = 1;
        }
    }
    return turned;
}

Field maskFromLayer(const QImage &layer)
{
    Field mask(layer.width(), layer.height());
    for (int y = 0; y < layer.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            mask.at(x, y) = float(qAlpha(line[x])) / 255.0f;
        }
    }
    return mask;
}

} // namespace

void unetched(Canvas &canvas, const Params &params)
{
    kit::polishedGround(canvas, float(params.number(u"brightness"_s, 0.86)));
}

void graphiteFlakes(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    const double length = canvas.px(params.number(u"length"_s, 120.0));
    const double width = std::max(canvas.line(1.2), canvas.px(params.number(u"width"_s, 4.0)));
    const int count = int(params.number(u"count"_s, 60.0) * areaScale(canvas));
    const QString type = params.text(u"type"_s, u"A"_s);
    const double curl = params.number(u"curl"_s, 0.012);
    std::vector<QPainterPath> flakes;
    // A standard's chart draws its flakes whole and apart, all of about one length (spread= the log-normal's
    // spread, forks= the share that branch), so that the length class measured on them is the chart's.
    const double spread = params.number(u"spread"_s, 0.45);
    const double forks = params.number(u"forks"_s, 0.3);
    const bool whole = params.number(u"whole"_s, 0.0) > 0.0;
    std::vector<QRectF> taken;
    if (type == u"A"_s && whole) {
        const QRectF inside = QRectF(0, 0, canvas.width(), canvas.height()).adjusted(3, 3, -3, -3);
        for (int i = 0, attempts = 0; i < count && attempts < count * 100; ++attempts) {
            const double l = length * random.logNormal(1.0, spread);
            const QPointF start(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
            const QPainterPath flake = kit::flake(random, start, random.uniform(0.0, 2.0 * pi), l,
                                                  width * random.uniform(0.8, 1.2), curl, canvas.scale());
            const QRectF box = flake.boundingRect().adjusted(-width, -width, width, width);
            if (!inside.contains(flake.boundingRect()) ||
                std::any_of(taken.begin(), taken.end(), [&](const QRectF &other) { return other.intersects(box); })) {
                continue;
            }
            taken.push_back(box);
            flakes.push_back(flake);
            ++i;
        }
    } else if (type == u"A"_s) {
        // Evenly spread, randomly oriented flakes; some branch.
        for (int i = 0; i < count; ++i) {
            const QPointF start(random.uniform(-length / 2, canvas.width()),
                                random.uniform(-length / 2, canvas.height()));
            const double l = length * random.logNormal(1.0, spread);
            const double angle = random.uniform(0.0, 2.0 * pi);
            flakes.push_back(
                kit::flake(random, start, angle, l, width * random.uniform(0.6, 1.3), curl, canvas.scale()));
            if (random.chance(forks)) {
                const QPointF fork = start + QPointF(std::cos(angle), std::sin(angle)) * l * random.uniform(0.2, 0.6);
                flakes.push_back(kit::flake(random, fork, angle + random.uniform(-0.9, 0.9), l * 0.5, width * 0.7, curl,
                                            canvas.scale()));
            }
        }
    } else {
        // Rosettes (B) and the fine interdendritic graphite (D): short curly flakes around eutectic cell centres.
        const double cell = canvas.px(params.number(u"cell"_s, 90.0));
        const int cells = int(canvas.width() * canvas.height() / (cell * cell) * 1.2) + 1;
        for (int c = 0; c < cells; ++c) {
            const QPointF centre(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
            const int arms = 8 + random.below(10);
            for (int k = 0; k < arms; ++k) {
                const double angle = random.uniform(0.0, 2.0 * pi);
                const double from = type == u"B"_s ? random.uniform(0.0, 0.3) * cell : random.uniform(0.1, 0.5) * cell;
                const QPointF start = centre + QPointF(std::cos(angle), std::sin(angle)) * from;
                flakes.push_back(kit::flake(random, start, angle + random.normal(0.0, 0.5),
                                            length * random.logNormal(1.0, 0.4), width * random.uniform(0.6, 1.1),
                                            curl * 3.0, canvas.scale()));
            }
        }
    }
    const double ferrite = params.number(u"ferrite"_s, 0.0);
    std::vector<char> ferriteAt;
    if (ferrite > 0.0) {
        // Graphite drains carbon from its surroundings: ferrite forms next to the flakes first.
        QImage halo = canvas.layer();
        QPainter painter(&halo);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, canvas.px(params.number(u"halo"_s, 25.0)) * 2.0 * ferrite, Qt::SolidLine,
                            Qt::RoundCap, Qt::RoundJoin));
        for (const QPainterPath &path : flakes) {
            painter.drawPath(path);
        }
        painter.end();
        Field mask = maskFromLayer(halo);
        mask.blur(canvas.dots(3.0));
        ferriteAt = ferriteWhere(canvas, mask, params.number(u"grain"_s, 25.0), 0.4);
    }
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    const double tone = params.number(u"tone"_s, 0.16);
    for (const QPainterPath &path : flakes) {
        painter.setPen(QPen(grey(tone * 0.7), canvas.line(0.6)));
        painter.setBrush(grey(tone + random.normal(0.0, 0.02)));
        painter.drawPath(path);
    }
    painter.end();
    canvas.composite(layer);
    // The shares a page states: graphite of the section, pearlite of the metal around it (П96, П70...).
    qint64 graphite = 0;
    qint64 ferritePixels = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            if (qAlpha(line[x]) >= 128) {
                ++graphite;
            } else if (!ferriteAt.empty() && ferriteAt[std::size_t(y) * std::size_t(canvas.width()) + std::size_t(x)]) {
                ++ferritePixels;
            }
        }
    }
    const double all = double(canvas.width()) * canvas.height();
    canvas.record(u"graphite"_s, graphite / all);
    if (all > graphite) {
        canvas.record(u"pearlite"_s, 1.0 - ferritePixels / (all - graphite));
    }
}

void phosphide(Canvas &canvas, const Params &params)
{
    const double cellPx = canvas.px(params.number(u"cell"_s, 110.0));
    const Voronoi cells(canvas.width(), canvas.height(), cellPx, canvas.random(), cellPx * 0.15);
    const double size = canvas.px(params.number(u"size"_s, 10.0));
    const double pitch = std::max(canvas.dots(3.0), canvas.px(params.number(u"dots"_s, 1.8)));
    Field &field = canvas.field();
    const Noise wobble = canvas.freshNoise();
    // Steadite solidifies last, in the corners between eutectic cells: the points farthest from every centre.
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const double corner = kit::smoothstep(0.5, 0.75, cells.centre(x, y) / cellPx);
            const double reach =
                size * corner * (1.0 + 0.3 * wobble.fractal(x / canvas.dots(15.0), y / canvas.dots(15.0), 2));
            const double e = cells.edge(x, y);
            if (e < reach && corner > 0.05) {
                // Fine dark points of the eutectic's second phase in the bright phosphide.
                const double gx = x / pitch;
                const double gy = y / pitch + 0.5 * (int(std::floor(gx)) & 1);
                const double dx = gx - std::floor(gx) - 0.5;
                const double dy = gy - std::floor(gy) - 0.5;
                const bool dot = dx * dx + dy * dy < 0.07;
                field.at(x, y) = dot ? 0.42f : 0.92f;
            } else if (e < reach + canvas.line(1.2) && corner > 0.05) {
                field.at(x, y) *= 0.5f;
            }
        }
    }
}

void nodular(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    const double radius = canvas.px(params.number(u"radius"_s, 20.0));
    const double rim = params.number(u"rim"_s, 0.6);
    const int count = int(params.number(u"count"_s, 40.0) * areaScale(canvas));
    struct Nodule
    {
        QPointF centre;
        double r;
    };
    std::vector<Nodule> nodules;
    for (int i = 0; i < count * 6 && int(nodules.size()) < count; ++i) {
        const double r = std::clamp(random.logNormal(radius, 0.3), canvas.dots(2.0), radius * 2.2);
        const QPointF c(random.uniform(-r, canvas.width() + r), random.uniform(-r, canvas.height() + r));
        const bool free = std::none_of(nodules.begin(), nodules.end(), [&](const Nodule &n) {
            return std::hypot(n.centre.x() - c.x(), n.centre.y() - c.y()) < (n.r + r) * (1.0 + rim) * 0.9;
        });
        if (free) {
            nodules.push_back({c, r});
        }
    }
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    if (rim > 0.0) {
        // The ferrite "bull's eye" around each nodule, split by a few radial grain boundaries.
        for (const Nodule &n : nodules) {
            const double outer = n.r * (1.0 + rim * random.uniform(0.7, 1.2));
            painter.setPen(QPen(grey(0.35), canvas.line(0.9)));
            painter.setBrush(grey(0.87 + random.normal(0.0, 0.015)));
            painter.drawPath(kit::blob(random, n.centre, outer, 0.12));
            painter.setPen(QPen(grey(0.45), canvas.line(0.8)));
            const int spokes = 3 + random.below(3);
            const double phase = random.uniform(0.0, 2.0 * pi);
            for (int k = 0; k < spokes; ++k) {
                const double a = phase + 2.0 * pi * k / spokes + random.normal(0.0, 0.3);
                const QPointF d(std::cos(a), std::sin(a));
                painter.drawLine(n.centre + d * n.r, n.centre + d * outer * 0.97);
            }
        }
    }
    // The graphite alone, apart from the rims drawn on the same layer: the share and count the bench is checked by.
    QImage graphite(canvas.width(), canvas.height(), QImage::Format_Grayscale8);
    graphite.fill(0);
    QPainter graphitePainter(&graphite);
    graphitePainter.setRenderHint(QPainter::Antialiasing);
    graphitePainter.setBrush(Qt::white);
    graphitePainter.setPen(QPen(Qt::white, canvas.line(0.8)));
    // ISO 945-4 counts a particle the field's edge cuts as half of one.
    double counted = 0.0;
    const QRectF field(0, 0, canvas.width(), canvas.height());
    for (const Nodule &n : nodules) {
        QRadialGradient gradient(n.centre - QPointF(n.r * 0.2, n.r * 0.25), n.r * 1.1);
        gradient.setColorAt(0.0, grey(0.3));
        gradient.setColorAt(0.7, grey(0.17));
        gradient.setColorAt(1.0, grey(0.1));
        painter.setPen(QPen(grey(0.08), canvas.line(0.8)));
        painter.setBrush(gradient);
        const QPainterPath outline = kit::blob(random, n.centre, n.r, 0.04);
        painter.drawPath(outline);
        graphitePainter.drawPath(outline);
        const QRectF box = outline.boundingRect();
        if (field.contains(box)) {
            counted += 1.0;
        } else if (field.intersects(box)) {
            counted += 0.5;
        }
        // Spherulites grow radially; polishing shows it as faint spokes.
        painter.setPen(QPen(grey(0.32, 0.35), canvas.line(0.6)));
        const int rays = 6 + random.below(6);
        for (int k = 0; k < rays; ++k) {
            const double a = random.uniform(0.0, 2.0 * pi);
            const QPointF d(std::cos(a), std::sin(a));
            painter.drawLine(n.centre + d * n.r * 0.15, n.centre + d * n.r * 0.8);
        }
    }
    painter.end();
    graphitePainter.end();
    canvas.composite(layer);
    qint64 graphitePixels = 0;
    for (int y = 0; y < graphite.height(); ++y) {
        const uchar *line = graphite.constScanLine(y);
        graphitePixels += std::count_if(line, line + graphite.width(), [](uchar v) { return v >= 128; });
    }
    const double pixels = double(canvas.width()) * canvas.height();
    const double squareMillimetres = pixels * canvas.micrometresPerPixel() * canvas.micrometresPerPixel() * 1e-6;
    canvas.record(u"graphite"_s, graphitePixels / pixels);
    canvas.record(u"nodules"_s, counted / squareMillimetres);
}

void temperGraphite(Canvas &canvas, const Params &params)
{
    Random &random = canvas.random();
    const double size = canvas.px(params.number(u"size"_s, 30.0));
    const int count = int(params.number(u"count"_s, 30.0) * areaScale(canvas));
    QImage layer = canvas.layer();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        // A flock: a compact, ragged cluster of lumps.
        const QPointF c(random.uniform(0, canvas.width()), random.uniform(0, canvas.height()));
        const double s = size * random.logNormal(1.0, 0.35);
        const int lumps = 5 + random.below(8);
        painter.setBrush(grey(0.17 + random.normal(0.0, 0.02)));
        for (int k = 0; k < lumps; ++k) {
            const double a = random.uniform(0.0, 2.0 * pi);
            const double d = s * random.uniform(0.0, 0.45);
            painter.drawPath(
                kit::blob(random, c + QPointF(std::cos(a), std::sin(a)) * d, s * random.uniform(0.2, 0.4), 0.3));
        }
    }
    painter.end();
    canvas.composite(layer);
}

} // namespace tevrolan::recipes
