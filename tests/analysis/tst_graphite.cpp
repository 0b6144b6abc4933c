// The particle analysis and the cast-iron ratings checked against pictures the test draws, whose every particle
// is known: discs and ellipses of known roundness, vermicular worms, flakes of known length, crabs (form II),
// touching pairs, with noise and uneven lighting; and against the real ductile iron of the development set.

#include "common/RealSpecimens.h"
#include "measure/GraphiteRating.h"
#include "measure/ParticleAnalysis.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;
using namespace tevrolan;

namespace {

// Draws pictures whose particles are known exactly, runs analyseParticles and rateGraphite on
// them, and compares the ratings with the truth worked out from the same shapes. For the drawn
// ratings, place scatters Shape records, draw turns them into a grey picture and a white-on-black
// mask, and truthOf reduces both to the figures a rating should give. Smaller tests paint their
// own few particles and compare against hand-worked numbers. The random draws of one drawn picture
// come from a single seeded generator, so adding, dropping or moving a draw changes everything
// after it. The real micrograph is checked against ranges, and skipped when it is not there.
constexpr int kGround = 205;
// Darker than any etched ground drawn here, whose lamellae go down to about 66, so graphite stays
// the darkest phase before light and noise are applied.
constexpr int kGraphite = 45;

// One drawn particle and what is true of it.
struct Shape
{
    // In picture pixels, already moved and turned to its place; the same path is painted, masked
    // and searched for matches.
    QPainterPath path;
    // In square pixels: from a formula for discs, ellipses and strokes, from the outline for
    // crabs.
    double area = 0.0;
    double length = 0.0; // largest dimension, px
    // Set for discs and for ellipses of axis ratio 0.6 and more; truthOf takes the nodularity from
    // this flag and not from the form.
    bool nodule = false;
    GraphiteForm form = GraphiteForm::I; // as drawn
};

// The area of a path's outline (its polygons' shoelace sums).
double areaOf(const QPainterPath &path)
{
    double area = 0.0;
    // Each polygon is made positive on its own, so the direction an outline runs in does not
    // matter and two polygons of opposite direction cannot cancel.
    for (const QPolygonF &polygon : path.toFillPolygons()) {
        double twice = 0.0;
        for (qsizetype i = 0; i < polygon.size(); ++i) {
            const QPointF &a = polygon[i];
            // The modulo joins the last point to the first. Where the polygon already repeats its
            // first point, that extra pair is one point twice and adds nothing.
            const QPointF &b = polygon[(i + 1) % polygon.size()];
            twice += a.x() * b.y() - b.x() * a.y();
        }
        area += std::abs(twice) / 2.0;
    }
    return area;
}

// The largest distance between two points of a path's outline.
double lengthOf(const QPainterPath &path)
{
    const QPolygonF outline = path.toFillPolygon();
    double longest = 0.0;
    // Compares every pair of points, which costs the square of their number but suits outlines
    // this small. An empty outline gives 0.
    for (qsizetype i = 0; i < outline.size(); ++i) {
        for (qsizetype j = i + 1; j < outline.size(); ++j) {
            longest = std::max(longest, QLineF(outline[i], outline[j]).length());
        }
    }
    return longest;
}

// The exact circle's figures, not those of the curve Qt draws for it; the difference is far below
// the tolerances of the tests.
Shape disc(QPointF centre, double radius)
{
    Shape shape;
    shape.path.addEllipse(centre, radius, radius);
    shape.area = std::numbers::pi * radius * radius;
    shape.length = 2.0 * radius;
    shape.nodule = true;
    shape.form = GraphiteForm::VI;
    return shape;
}

// ISO 945-1's form II as its reference figure draws it: a core disc with short thick arms all round, each reaching
// reach × the core's radius from the centre, width × the radius thick, spaced evenly with some scatter.
Shape crab(QPointF centre, double radius, int arms, double reach, double width, double degrees,
           QRandomGenerator &random)
{
    QPainterPath body;
    body.addEllipse(centre, radius, radius);
    QPainterPathStroker stroker;
    stroker.setWidth(width * radius);
    stroker.setCapStyle(Qt::RoundCap);
    // Each arm is a stroke from the centre, so it overlaps the core and the union is one connected
    // body. An arm takes two random draws, angle first and then reach.
    for (int i = 0; i < arms; ++i) {
        // The scatter is up to 0.15 of the spacing either way: with 4 arms, 90° apart, an arm
        // strays by at most 13.5° and neighbours cannot change places.
        const double angle = qDegreesToRadians(degrees + 360.0 * (i + 0.3 * (random.generateDouble() - 0.5)) / arms);
        // The line stops half a stroke width short because the round cap adds that much again.
        // With radius 10, reach 2.3 and width 0.6 the line is 20 long before scatter, 17 to 23
        // after it, and the cap brings the tip to between 20 and 26.
        const double armReach = radius * (reach - width / 2.0) * (0.85 + 0.3 * random.generateDouble());
        QPainterPath arm;
        arm.moveTo(centre);
        arm.lineTo(centre + QPointF(std::cos(angle), std::sin(angle)) * armReach);
        body = body.united(stroker.createStroke(arm));
    }
    Shape shape;
    // simplified() merges the overlaps, so the area below is that of the outline and not a sum of
    // core and arms. There is no handy formula for this shape, hence the measuring.
    shape.path = body.simplified();
    shape.area = areaOf(shape.path);
    shape.length = lengthOf(shape.path);
    shape.form = GraphiteForm::II;
    return shape;
}

// a is the longer half axis: the length is taken as 2a and the ratio as b / a, so a caller must
// keep b no greater than a.
Shape ellipse(QPointF centre, double a, double b, double degrees)
{
    Shape shape;
    QPainterPath path;
    path.addEllipse(QPointF(0, 0), a, b);
    QTransform turn;
    // QTransform applies the last call first, so points are turned about the origin and then
    // moved. The path must therefore be built round the origin; built at its centre it would swing
    // away from it.
    turn.translate(centre.x(), centre.y());
    turn.rotate(degrees);
    shape.path = turn.map(path);
    shape.area = std::numbers::pi * a * b;
    shape.length = 2.0 * a;
    shape.nodule = b / a >= 0.6;
    // The expected form comes from graphiteForm itself, so a test on ellipses checks the measured
    // roundness against the exact one, not where the limits between forms lie.
    shape.form = graphiteForm(b / a);
    return shape;
}

// A stroke along a gentle arc: a vermicular worm when short and thick, a flake when long and thin.
Shape stroke(QPointF centre, double length, double width, double degrees, double bend)
{
    QPainterPath line;
    line.moveTo(-length / 2.0, 0.0);
    // A quadratic curve reaches half way to its control point: with length 60 and bend 0.25 the
    // control point is 15 off the chord and the arc's middle 7.5.
    line.quadTo(0.0, bend * length, length / 2.0, 0.0);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    QTransform turn;
    turn.translate(centre.x(), centre.y());
    turn.rotate(degrees);
    Shape shape;
    shape.path = turn.map(stroker.createStroke(line).simplified());
    // A straight bar with two half-round caps, which make one full circle: 60 by 10 gives 600 +
    // 78.5 = 678.5. The length is the chord, so the little the arc adds is not counted.
    shape.area = length * width + std::numbers::pi * width * width / 4.0;
    // Each cap reaches half a width past its end of the chord, so both together add one width.
    shape.length = length + width;
    // Drawn as a worm when thicker than any flake here.
    shape.form = width >= 8.0 && length < 100.0 ? GraphiteForm::III : GraphiteForm::I;
    return shape;
}

// One test picture with what is known of it. The shapes include those in the margin outside the
// field, so a count over the list is not a count of the field.
struct Drawn
{
    QImage picture;
    // Painted without antialiasing, noise, blur or uneven light, so a pixel is either graphite or
    // not; the graphite share is counted from it.
    QImage truth; // graphite white
    QList<Shape> shapes;
};

// What one row of the ratings test asks for. The test fills it by position, so the order of the
// fields has to stay that of its braces.
struct Kind
{
    // Chooses the branch in place; a name with no branch there would leave the candidates empty
    // and the picture without particles.
    QString name;
    int count = 0;
    // Standard deviation of the added noise, in grey levels.
    double noise = 0.0;
    bool uneven = false;
    // The optics' softening of every outline: a Gaussian of this deviation in pixels.
    double blur = 0.0;
    // An etched two-phase ground: pearlite colonies of mottled lamellae, some as dark as 80, and ferrite; round
    // particles sit in a ferrite rim of half their size, as a ductile iron's bull's eyes, flakes in the pearlite.
    bool etched = false;
};

// The colonies: blocks of 48 px, each of its own grey (80–120) with lamellae of 4 px at its own slant, and a
// share of them ferrite.
void drawEtchedGround(QImage &colour, QRandomGenerator &random, double ferriteShare)
{
    constexpr int block = 48;
    const int w = colour.width();
    const int h = colour.height();
    for (int by = 0; by < h; by += block) {
        for (int bx = 0; bx < w; bx += block) {
            // A block takes its three draws whether it is ferrite or not, so changing the ferrite
            // share alters which blocks are light but not the grey or slant of the others.
            const bool ferrite = random.generateDouble() < ferriteShare;
            const double grey = 80.0 + 40.0 * random.generateDouble();
            const double slant = std::numbers::pi * random.generateDouble();
            const double cx = std::cos(slant);
            const double sy = std::sin(slant);
            // Blocks at the right and lower border are clipped: at a width of 1600 the last column
            // is 1600 − 33 × 48 = 16 px wide.
            for (int y = by; y < std::min(h, by + block); ++y) {
                auto *line = reinterpret_cast<QRgb *>(colour.scanLine(y));
                for (int x = bx; x < std::min(w, bx + block); ++x) {
                    // The sine runs across the slant with a period of 4 px and swings 14 either
                    // side of the block's grey, so pearlite lies between about 66 and 134, above
                    // the graphite and well below the ferrite.
                    const int v = ferrite
                                      ? kGround
                                      : int(grey + 14.0 * std::sin(2.0 * std::numbers::pi * (x * cx + y * sy) / 4.0));
                    line[x] = qRgb(v, v, v);
                }
            }
        }
    }
}

// A separable Gaussian over a grey picture, edges clamped.
QImage blurred(const QImage &grey, double deviation)
{
    // Three deviations hold nearly all of the Gaussian's weight: 1.5 gives a radius of 5 and 11
    // weights, 2 gives 6 and 13. The deviation must be above 0, as it is divided by below.
    const int radius = int(std::ceil(3.0 * deviation));
    std::vector<double> weights(size_t(2 * radius + 1));
    for (int k = -radius; k <= radius; ++k) {
        weights[size_t(k + radius)] = std::exp(-k * k / (2.0 * deviation * deviation));
    }
    // Dividing by the sum of the cut-off weights keeps an even ground at its own grey.
    const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
    const int w = grey.width();
    const int h = grey.height();
    // The horizontal pass is kept in doubles, so rounding to whole greys happens once, after the
    // vertical pass.
    std::vector<double> rows(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        // Reads one byte a pixel, so the picture has to be Grayscale8; draw converts before it
        // calls.
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            double sum = 0.0;
            for (int k = -radius; k <= radius; ++k) {
                sum += weights[size_t(k + radius)] * line[std::clamp(x + k, 0, w - 1)];
            }
            rows[size_t(y) * size_t(w) + size_t(x)] = sum / total;
        }
    }
    QImage out(grey.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar *line = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            double sum = 0.0;
            for (int k = -radius; k <= radius; ++k) {
                sum += weights[size_t(k + radius)] * rows[size_t(std::clamp(y + k, 0, h - 1)) * size_t(w) + size_t(x)];
            }
            line[x] = uchar(std::lround(sum / total));
        }
    }
    return out;
}

// Shapes placed at random where they keep clear of each other, centres anywhere in the picture and in a margin
// round it, as a specimen has graphite beyond the field too; those the edge cuts belong half to the field.
QList<Shape> place(const QString &kind, int count, QSize size, QRandomGenerator &random)
{
    // shapes and taken run in step, one box for each shape at the same index; the clearance test
    // below relies on it.
    QList<Shape> shapes;
    QList<QRectF> taken;
    const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * random.generateDouble(); };
    // The limit on attempts ends the search when the picture is too full, and then fewer shapes
    // than asked for come back. The count is of shapes, so a pair adding two at the end can pass
    // it by one: 280 asked for can give 281.
    for (int attempt = 0; attempt < count * 200 && shapes.size() < count; ++attempt) {
        constexpr double margin = 250.0;
        const QPointF centre(uniform(-margin, size.width() + margin), uniform(-margin, size.height() + margin));
        const double turn = uniform(0.0, 180.0);
        QList<Shape> candidate;
        // The number of shapes placed so far decides what comes next. A rejected candidate leaves
        // it unchanged, so the same sort is tried again elsewhere and large shapes do not lose
        // their share of the mix to small ones.
        const int pick = int(attempt == 0 ? 0 : shapes.size());
        if (kind == u"discs"_s) {
            candidate.append(disc(centre, uniform(17.0, 27.0)));
        } else if (kind == u"ellipses"_s) {
            // Two of three lie above the 0.6 that makes a nodule, so the true nodularity by number
            // is near 67 %.
            const std::array<double, 3> ratios{0.9, 0.7, 0.45};
            const double a = uniform(18.0, 26.0);
            candidate.append(ellipse(centre, a, a * ratios[size_t(pick % 3)], turn));
        } else if (kind == u"worms"_s) {
            // Three discs to every two worms, in turn.
            candidate.append(pick % 5 < 3 ? disc(centre, uniform(15.0, 24.0))
                                          : stroke(centre, uniform(55.0, 75.0), uniform(9.0, 12.0), turn, 0.25));
        } else if (kind == u"flakes"_s) {
            // A chord of 190 and caps of 5 make a length of 195.
            candidate.append(stroke(centre, 190.0, 5.0, turn, 0.05));
        } else if (kind == u"thickflakes"_s) {
            candidate.append(stroke(centre, uniform(250.0, 400.0), uniform(9.0, 16.0), turn, 0.15));
        } else if (kind == u"thinflakes"_s) {
            candidate.append(stroke(centre, uniform(40.0, 90.0), uniform(3.0, 5.0), turn, 0.2));
        } else if (kind == u"crabs"_s) {
            // Crabs beside flakes, worms and nodules, a quarter each.
            switch (pick % 4) {
            case 0:
                // The arms go from 4 to 8 in turn: at pick 12 the sum is 4 + 12 / 4 % 5 = 7.
                candidate.append(crab(centre, uniform(9.0, 13.0), 4 + pick / 4 % 5, uniform(2.0, 2.6),
                                      uniform(0.5, 0.7), turn, random));
                break;
            case 1:
                candidate.append(stroke(centre, uniform(110.0, 150.0), uniform(4.0, 6.0), turn, 0.1));
                break;
            case 2:
                // Worms clear of the roundness limit of flakes (0.15), as the crabs are clear of the nodules'.
                candidate.append(stroke(centre, uniform(50.0, 65.0), uniform(10.0, 13.0), turn, 0.25));
                break;
            default:
                candidate.append(disc(centre, uniform(15.0, 24.0)));
                break;
            }
        } else if (kind == u"pairs"_s) {
            const double r = uniform(16.0, 22.0);
            // A pair raises the count by two and a single disc by one, so pair and single
            // alternate: counts 0, 3 and 6 start a pair, 2 and 5 a single.
            if (pick % 3 == 2) {
                candidate.append(disc(centre, r));
            } else {
                // Two discs whose outlines overlap by a tenth of the smaller's radius.
                const double r2 = r * uniform(0.75, 1.0);
                // With radii 20 and 16 the centres are 34.4 apart and the outlines overlap by 1.6.
                // Both discs stay in the truth as particles of their own, so the analysis has to
                // part them to agree.
                const double gap = r + r2 - 0.1 * r2;
                const QPointF offset(gap * std::cos(qDegreesToRadians(turn)), gap * std::sin(qDegreesToRadians(turn)));
                candidate.append(disc(centre, r));
                candidate.append(disc(centre + offset, r2));
            }
        }
        // Kept four pixels clear of every other shape.
        QPainterPath grown;
        // The candidate is tested as a whole against what is already placed and not against
        // itself, otherwise the touching discs of a pair would reject each other.
        for (const Shape &shape : candidate) {
            grown.addPath(shape.path);
        }
        QPainterPathStroker clearance;
        // A stroke is centred on the outline, so a width of 8 reaches 4 px outwards.
        clearance.setWidth(8.0);
        grown = grown.united(clearance.createStroke(grown));
        const QRectF box = grown.boundingRect();
        bool clear = true;
        for (qsizetype i = 0; i < taken.size() && clear; ++i) {
            // The boxes are compared first because intersecting two paths is slow; only shapes
            // with overlapping boxes go on to the exact test.
            clear = !taken[i].intersects(box) || !shapes[i].path.intersects(grown);
        }
        if (!clear) {
            continue;
        }
        // Accepted together or not at all, so no pair loses a partner.
        for (const Shape &shape : candidate) {
            taken.append(shape.path.boundingRect());
            shapes.append(shape);
        }
    }
    return shapes;
}

// Places the shapes, paints ground, rims and graphite, then softens, shades and adds noise. The
// shapes are drawn from the generator first, so rows with the same kind, count, size and seed have
// the same particles whatever their ground, blur or noise.
Drawn draw(const Kind &kind, QSize size, quint32 seed)
{
    QRandomGenerator random(seed);
    Drawn drawn;
    drawn.shapes = place(kind.name, kind.count, size, random);
    QImage colour(size, QImage::Format_RGB32);
    colour.fill(QColor(kGround, kGround, kGround));
    drawn.truth = QImage(size, QImage::Format_RGB32);
    drawn.truth.fill(Qt::black);
    if (kind.etched) {
        drawEtchedGround(colour, random, 0.15);
    }
    {
        // The inner block ends both painters before the images are converted and read.
        QPainter painter(&colour);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainter mask(&drawn.truth);
        if (kind.etched) {
            // All rims are laid before any graphite, so a wide rim cannot paint over a
            // neighbouring particle. Worms and flakes get none and lie straight on the colonies.
            for (const Shape &shape : drawn.shapes) {
                if (shape.nodule) {
                    const QRectF box = shape.path.boundingRect();
                    // A disc of radius 20 has a box of 40 and so a rim of 10. The pen is twice
                    // that because half of it falls inside the outline, where the graphite then
                    // covers it.
                    const double rim = 0.25 * std::max(box.width(), box.height());
                    painter.setPen(
                        QPen(QColor(kGround, kGround, kGround), 2.0 * rim, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    painter.drawPath(shape.path);
                }
            }
            painter.setPen(Qt::NoPen);
        }
        for (const Shape &shape : drawn.shapes) {
            painter.fillPath(shape.path, QColor(kGraphite, kGraphite, kGraphite));
            mask.fillPath(shape.path, Qt::white);
        }
    }
    // Softened before the light and noise are applied: the optics blur the specimen, while noise
    // arises afterwards and stays sharp from pixel to pixel.
    if (kind.blur > 0.0) {
        colour =
            blurred(colour.convertToFormat(QImage::Format_Grayscale8), kind.blur).convertToFormat(QImage::Format_RGB32);
    }
    drawn.picture = QImage(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(colour.constScanLine(y));
        uchar *out = drawn.picture.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            // Light falling off from the top left corner to 55 % at the bottom right.
            const double light = kind.uneven ? 1.0 - 0.45 * (x + y) / double(size.width() + size.height()) : 1.0;
            // The Box–Muller transform makes a normal deviate of two uniform ones. generateDouble
            // can return 0 but not 1, so 1 − u keeps the logarithm away from zero. The draws are
            // made even when the noise is 0.
            const double gauss = std::sqrt(-2.0 * std::log(1.0 - random.generateDouble())) *
                                 std::cos(2.0 * std::numbers::pi * random.generateDouble());
            // Clamped before the cast, as a value outside 0 to 255 would not fit the byte.
            out[x] = uchar(std::clamp(qGray(in[x]) * light + kind.noise * gauss, 0.0, 255.0));
        }
    }
    return drawn;
}

// The figures a perfect measurement would give, in the units of GraphiteRating so that the two
// compare directly.
struct Truth
{
    double nodularityByNumber = 0.0;
    double nodularityByArea = 0.0;
    double perSquareMillimetre = 0.0;
    double sharePercent = 0.0;
    int sizeClass = 0;
};

// Nodularity and size class come from whole shapes, the number per area from centres in the field,
// and the graphite share from the mask. At least one shape must lie whole in the field, or the
// percentages would divide by zero.
Truth truthOf(const Drawn &drawn, double micrometresPerPixel)
{
    Truth truth;
    // Shrunk by a pixel all round, so a shape that just reaches the border counts as cut.
    const QRectF inside = QRectF(QPointF(0, 0), drawn.picture.size()).adjusted(1, 1, -1, -1);
    int whole = 0;
    int nodules = 0;
    double area = 0.0;
    double noduleArea = 0.0;
    // Indexed by the class number, 1 to 8; element 0 stays empty.
    std::array<double, 9> byClass{};
    for (const Shape &shape : drawn.shapes) {
        if (!inside.contains(shape.path.boundingRect())) {
            continue;
        }
        ++whole;
        area += shape.area;
        byClass[size_t(isoSizeClass(shape.length * micrometresPerPixel))] += shape.area;
        if (shape.nodule) {
            ++nodules;
            noduleArea += shape.area;
        }
    }
    truth.nodularityByNumber = 100.0 * nodules / whole;
    truth.nodularityByArea = 100.0 * noduleArea / area;
    int centres = 0;
    for (const Shape &shape : drawn.shapes) {
        // Counts a shape when its centre is in the field, cut or not. The rating instead takes cut
        // particles as halves; the two agree on average, which is why the test allows 5 %.
        centres += QRectF(QPointF(0, 0), drawn.picture.size()).contains(shape.path.boundingRect().center()) ? 1 : 0;
    }
    // At 1600 by 1200 pixels of 1 µm this is 1.92 mm².
    const double squareMillimetres =
        drawn.picture.width() * drawn.picture.height() * micrometresPerPixel * micrometresPerPixel * 1e-6;
    truth.perSquareMillimetre = centres / squareMillimetres;
    qint64 white = 0;
    for (int y = 0; y < drawn.truth.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(drawn.truth.constScanLine(y));
        for (int x = 0; x < drawn.truth.width(); ++x) {
            white += qGray(line[x]) > 127 ? 1 : 0;
        }
    }
    truth.sharePercent = 100.0 * double(white) / (drawn.truth.width() * drawn.truth.height());
    // The class holding the most graphite area, not the most particles. The search starts past the
    // empty element but the distance is taken from the beginning, so the result is the class
    // itself; on a tie the lower number wins.
    truth.sizeClass = int(std::max_element(byClass.begin() + 1, byClass.end()) - byClass.begin());
    return truth;
}

QString realSpecimen()
{
    return realspecimens::folder() + u"/particles_ductile_iron_graphite.png"_s;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named with _data fills the table of rows its
// namesake runs through.
class TestGraphite final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void singleParticle_data();
    void singleParticle();
    void standardsRules();
    void drawnCut();
    void ratingsOnDrawnPictures_data();
    void ratingsOnDrawnPictures();
    void classNames_data();
    void classNames();
    void matrixPearlite_data();
    void matrixPearlite();
    void tagsOverTheGround_data();
    void tagsOverTheGround();
    void realDuctileIron();
    void badPictures();
};

// Half axes in pixels, a never below b, as ellipse requires. The rows keep off the limits between
// forms, since the test also demands the same form from the measured roundness.
void TestGraphite::singleParticle_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("degrees");
    QTest::newRow("disc r 6") << 6.0 << 6.0 << 0.0;
    QTest::newRow("disc r 12") << 12.0 << 12.0 << 0.0;
    QTest::newRow("disc r 30") << 30.0 << 30.0 << 0.0;
    QTest::newRow("ellipse 0.85 at 20°") << 30.0 << 25.5 << 20.0;
    QTest::newRow("ellipse 0.66 at 45°") << 30.0 << 19.8 << 45.0;
    QTest::newRow("ellipse 0.55 at 30°") << 20.0 << 11.0 << 30.0;
    QTest::newRow("ellipse 0.45 at 70°") << 40.0 << 18.0 << 70.0;
    QTest::newRow("ellipse 0.2 at 10°") << 50.0 << 10.0 << 10.0;
}

// Roundness by ISO 945-4's definition is b/a for an ellipse; the calipers are its axes.
void TestGraphite::singleParticle()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, degrees);
    const Drawn drawn = [&] {
        Drawn d;
        // The fractional centre puts the ellipse off the pixel grid, so a measured centre shifted
        // by half a pixel would miss the 0.3 px allowed below. Even the longest row, 50 from the
        // centre, stays clear of the edges.
        d.shapes.append(ellipse(QPointF(100.3, 90.7), a, b, degrees));
        QImage picture(200, 180, QImage::Format_Grayscale8);
        picture.fill(kGround);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(d.shapes.first().path, QColor(kGraphite, kGraphite, kGraphite));
        painter.end();
        d.picture = picture;
        return d;
    }();
    const ParticleAnalysis analysis = analyseParticles(drawn.picture);
    QCOMPARE(analysis.particles.size(), 1);
    const Particle &particle = analysis.particles.first();
    QVERIFY(!particle.touchesEdge);
    // A relative tolerance: at radius 6 the area is 113 and 3.4 px may be off, at radius 30 it is
    // 2827 and 85 may.
    QVERIFY2(std::abs(particle.area - std::numbers::pi * a * b) <= 0.03 * std::numbers::pi * a * b,
             qPrintable(QString::number(particle.area)));
    QVERIFY2(std::abs(particle.maxFeret - 2.0 * a) <= 1.5, qPrintable(QString::number(particle.maxFeret)));
    QVERIFY2(std::abs(particle.minFeret - 2.0 * b) <= 1.5, qPrintable(QString::number(particle.minFeret)));
    qInfo("roundness %.3f of %.3f, Feret %.2f × %.2f", particle.roundness, b / a, particle.maxFeret, particle.minFeret);
    QVERIFY2(std::abs(particle.roundness - b / a) <= 0.03, qPrintable(QString::number(particle.roundness)));
    // Ramanujan's perimeter of the ellipse.
    const double h = (a - b) * (a - b) / ((a + b) * (a + b));
    // For a disc h is 0 and this is the circumference; for 50 by 10 h is 0.444 and the perimeter
    // about 210.
    const double perimeter = std::numbers::pi * (a + b) * (1.0 + 3.0 * h / (10.0 + std::sqrt(4.0 - 3.0 * h)));
    QVERIFY2(std::abs(particle.perimeter - perimeter) <= 0.05 * perimeter,
             qPrintable(u"%1 of %2"_s.arg(particle.perimeter).arg(perimeter)));
    QVERIFY2(std::abs(particle.centre.x() - 100.3) <= 0.3 && std::abs(particle.centre.y() - 90.7) <= 0.3,
             qPrintable(u"%1, %2"_s.arg(particle.centre.x()).arg(particle.centre.y())));
    QCOMPARE(graphiteForm(particle.roundness), graphiteForm(b / a));
}

// Particles cut by the edge keep their area in the share and count half; specks under 10 µm count nowhere; a
// particle the user leaves out counts nowhere either.
void TestGraphite::standardsRules()
{
    QImage picture(400, 300, QImage::Format_Grayscale8);
    picture.fill(kGround);
    {
        QPainter painter(&picture);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(kGraphite, kGraphite, kGraphite));
        painter.drawEllipse(QPointF(100, 100), 20, 20); // whole nodule
        painter.drawEllipse(QPointF(250, 150), 20, 20); // whole nodule, to be left out
        painter.drawEllipse(QPointF(0, 200), 20, 20);   // cut by the edge
        painter.drawEllipse(QPointF(300, 60), 3, 3);    // a speck, 7 µm at 1 µm/px
    }
    const ParticleAnalysis analysis = analyseParticles(picture);
    // The analysis reports all four, the speck and the cut one too; sorting them out is left to
    // rateGraphite, which knows the scale.
    QCOMPARE(analysis.particles.size(), 4);
    const qsizetype leftOut = particleAt(analysis, QPoint(250, 150));
    QVERIFY(leftOut >= 0);
    // A point on the bare ground belongs to no particle and gives −1.
    QCOMPARE(particleAt(analysis, QPoint(200, 250)), -1);
    // Particles are left out by their index in this analysis, so the indices mean nothing for
    // another one.
    const GraphiteRating rating = rateGraphite(analysis, 1.0, {leftOut});
    QVERIFY(rating.valid);
    QCOMPARE(rating.counted, 1);
    QCOMPARE(rating.edge, 1);
    QCOMPARE(rating.tooSmall, 1);
    QCOMPARE(rating.excluded, 1);
    QCOMPARE(rating.status.at(leftOut), ParticleStatus::Excluded);
    QCOMPARE(rating.status.at(particleAt(analysis, QPoint(3, 200))), ParticleStatus::Edge);
    QCOMPARE(rating.nodularityByNumber, 100.0);
    // 1.5 particles on 0.12 mm².
    QVERIFY(std::abs(rating.nodulesPerSquareMillimetre - 1.5 / 0.12) < 1e-9);
    // One whole nodule and one half: 1.5 × 1257 of 120 000 px, about 1.57 %. The nodule left out
    // would add 1.05 points if it were still counted, far more than the tolerance.
    const double share = 100.0 * (std::numbers::pi * 400.0 * 1.5) / (400.0 * 300.0);
    QVERIFY2(std::abs(rating.graphiteSharePercent - share) < 0.1, qPrintable(QString::number(share)));
    // At 0.1 µm/px the nodules are 4 µm across, all too small but the one the edge cuts: nothing to rate.
    const GraphiteRating fine = rateGraphite(analysis, 0.1);
    QVERIFY(!fine.valid);
    QCOMPARE(fine.tooSmall, 3);
    QCOMPARE(fine.edge, 1);
}

// Two nodules fused along a broad neck are one particle; the user's line parts them.
void TestGraphite::drawnCut()
{
    QImage picture(200, 120, QImage::Format_Grayscale8);
    picture.fill(kGround);
    {
        QPainter painter(&picture);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(kGraphite, kGraphite, kGraphite));
        // Centres 50 apart at radius 30 overlap by 10, and the neck at x = 95 is about 33 px high.
        painter.drawEllipse(QPointF(70, 60), 30, 30);
        painter.drawEllipse(QPointF(120, 60), 30, 30);
    }
    ParticleOptions options;
    // Automatic parting is off, so the single particle found first shows that the two below are
    // the work of the line alone.
    options.partTouching = false;
    QCOMPARE(analyseParticles(picture, options).particles.size(), 1);
    // Runs from ground to ground, well past both ends of the neck, which lies between y = 43 and
    // 77; it leans by half a pixel.
    options.cuts = {QLineF(95, 20, 95.5, 100)};
    const ParticleAnalysis parted = analyseParticles(picture, options);
    QCOMPARE(parted.particles.size(), 2);
    for (const Particle &particle : parted.particles) {
        // Each half is a disc missing a cap 5 px deep, which is still fairly round; a cut in the
        // wrong place would leave a slimmer piece.
        QVERIFY2(particle.roundness > 0.6, qPrintable(QString::number(particle.roundness)));
    }
}

void TestGraphite::ratingsOnDrawnPictures_data()
{
    // The counts cover the field and its 250 px margin together: the field is 1.92 of 3.57 million
    // pixels, so of 480 centres about 258 are expected inside it.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("noise");
    QTest::addColumn<bool>("uneven");
    QTest::addColumn<double>("blur");
    QTest::addColumn<bool>("etched");
    QTest::newRow("discs") << u"discs"_s << 480 << 0.0 << false << 0.0 << false;
    QTest::newRow("ellipses of roundness 0.9, 0.7, 0.45") << u"ellipses"_s << 480 << 0.0 << false << 0.0 << false;
    QTest::newRow("discs and vermicular worms") << u"worms"_s << 480 << 0.0 << false << 0.0 << false;
    QTest::newRow("flakes of 190 µm") << u"flakes"_s << 260 << 0.0 << false << 0.0 << false;
    QTest::newRow("touching pairs") << u"pairs"_s << 280 << 0.0 << false << 0.0 << false;
    QTest::newRow("worms, noise and uneven light") << u"worms"_s << 480 << 14.0 << true << 0.0 << false;
    QTest::newRow("flakes, blurred 1.5") << u"flakes"_s << 260 << 3.0 << false << 1.5 << false;
    QTest::newRow("thick flakes, blurred 2") << u"thickflakes"_s << 200 << 3.0 << true << 2.0 << false;
    QTest::newRow("thin flakes, blurred 1.5") << u"thinflakes"_s << 500 << 3.0 << false << 1.5 << false;
    QTest::newRow("discs, blurred 2") << u"discs"_s << 480 << 3.0 << false << 2.0 << false;
    QTest::newRow("discs on pearlite and ferrite, blurred 1.5") << u"discs"_s << 480 << 3.0 << false << 1.5 << true;
    QTest::newRow("discs and worms on pearlite and ferrite, blurred 2")
        << u"worms"_s << 480 << 3.0 << false << 2.0 << true;
    QTest::newRow("flakes on pearlite and ferrite, blurred 1.5") << u"flakes"_s << 260 << 3.0 << false << 1.5 << true;
    QTest::newRow("ellipses, noise and uneven light") << u"ellipses"_s << 480 << 14.0 << true << 0.0 << false;
    QTest::newRow("crabs beside flakes, worms and nodules") << u"crabs"_s << 400 << 0.0 << false << 0.0 << false;
    QTest::newRow("crabs and the rest, noise, uneven light, blurred 1.5")
        << u"crabs"_s << 400 << 8.0 << true << 1.5 << false;
}

// Compares a drawn picture's rating with its truth twice over: particle by particle for the form,
// then by the overall figures.
void TestGraphite::ratingsOnDrawnPictures()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(double, noise);
    QFETCH(bool, uneven);
    QFETCH(double, blur);
    QFETCH(bool, etched);
    constexpr double scale = 1.0; // µm per pixel: ×100 on a camera of 10 µm pixels
    const Drawn drawn = draw({kind, count, noise, uneven, blur, etched}, QSize(1600, 1200), 38);
    const Truth truth = truthOf(drawn, scale);
    // Called with the default options for the etched rows as well, so those grounds have to be
    // handled without being announced.
    const ParticleAnalysis analysis = analyseParticles(drawn.picture);
    const GraphiteRating rating = rateGraphite(analysis, scale);
    QVERIFY(rating.valid);
    // Each counted particle's form against its shape's as drawn, found by a pixel of the particle's.
    std::array<int, 7> drawnForms{};
    // The outline's measures of the crabs and of the other non-nodules: caliper ratio, solidity, length in mean widths.
    std::array<std::array<double, 2>, 3> crabRange{{{1e9, -1e9}, {1e9, -1e9}, {1e9, -1e9}}};
    std::array<std::array<double, 2>, 3> restRange = crabRange;
    QStringList wrong;
    int crabsWrong = 0;
    for (qsizetype i = 0; i < analysis.particles.size(); ++i) {
        if (rating.status[i] != ParticleStatus::Counted) {
            continue;
        }
        // The middle of a run is sure to lie on the particle, while the centre of a bent worm may
        // fall beside it.
        const ParticleRun &run = analysis.particles[i].runs.first();
        const QPointF pixel((run.begin + run.end) / 2.0, run.y + 0.5);
        for (const Shape &shape : drawn.shapes) {
            // The box is a quick first test and the small square the real one. Both allow 2 px
            // because blur and noise move the measured edge, and shapes of different candidates
            // are kept 4 px apart. A pixel shared by the discs of a pair may match either, which
            // does no harm as their forms are the same.
            if (shape.path.boundingRect().adjusted(-2, -2, 2, 2).contains(pixel) &&
                shape.path.intersects(QRectF(pixel - QPointF(2, 2), QSizeF(4, 4)))) {
                ++drawnForms[size_t(shape.form)];
                const Particle &p = analysis.particles[i];
                // Twice the area over the perimeter is the mean width of a long strip, so the last
                // measure is the length in widths: a strip of 150 by 5 gives 150 × 310 / 1500 =
                // 31, a disc 2.
                const std::array<double, 3> measures{p.minFeret / p.maxFeret, p.solidity,
                                                     p.maxFeret * p.perimeter / (2.0 * p.area)};
                if (!shape.nodule) {
                    auto &range = shape.form == GraphiteForm::II ? crabRange : restRange;
                    for (size_t m = 0; m < 3; ++m) {
                        range[m][0] = std::min(range[m][0], measures[m]);
                        range[m][1] = std::max(range[m][1], measures[m]);
                    }
                }
                if (rating.form[i] != shape.form) {
                    // Counts mistakes in both directions, a crab taken for something else and
                    // something else taken for a crab.
                    crabsWrong += shape.form == GraphiteForm::II || rating.form[i] == GraphiteForm::II ? 1 : 0;
                    wrong.append(u"%1 as %2 at %3, %4 (%5, %6, %7, %8)"_s
                                     .arg(isoFormName(shape.form), isoFormName(rating.form[i]))
                                     .arg(pixel.x())
                                     .arg(pixel.y())
                                     .arg(p.roundness, 0, 'f', 2)
                                     .arg(measures[0], 0, 'f', 2)
                                     .arg(measures[1], 0, 'f', 2)
                                     .arg(measures[2], 0, 'f', 1));
                }
                break;
            }
        }
    }
    QString forms;
    for (int f = 1; f <= 6; ++f) {
        forms += u" %1 %2/%3"_s.arg(isoFormName(GraphiteForm(f)))
                     .arg(rating.formCount[size_t(f)])
                     .arg(drawnForms[size_t(f)]);
    }
    qInfo("forms measured/drawn:%s; %lld not as drawn %s", qPrintable(forms), qlonglong(wrong.size()),
          qPrintable(wrong.mid(0, 6).join(u"; "_s)));
    const auto spans = [](const std::array<std::array<double, 2>, 3> &range) {
        return range[0][0] > range[0][1] ? u"none"_s
                                         : u"%1–%2, %3–%4, %5–%6"_s.arg(range[0][0], 0, 'f', 2)
                                               .arg(range[0][1], 0, 'f', 2)
                                               .arg(range[1][0], 0, 'f', 2)
                                               .arg(range[1][1], 0, 'f', 2)
                                               .arg(range[2][0], 0, 'f', 1)
                                               .arg(range[2][1], 0, 'f', 1);
    };
    qInfo("calipers, solidity, widths: crabs %s; the other non-nodules %s", qPrintable(spans(crabRange)),
          qPrintable(spans(restRange)));
    // Crabs exactly: none missed, nothing else taken for one. The other forms are parted at roundness limits that
    // a short flake or a long straight worm may sit on, and up to 3 % may cross them.
    QVERIFY2(crabsWrong == 0, qPrintable(wrong.join(u"; "_s)));
    // One in 33 is the 3 %: 250 counted particles allow 7. The floor of 2 keeps a single
    // borderline shape from failing a picture with few particles.
    QVERIFY2(wrong.size() <= std::max(2, rating.counted / 33), qPrintable(wrong.join(u"; "_s)));
    // Measured values with the true ones in brackets. Each arg fills the lowest marker left, so
    // the calls must keep this order.
    const QString measured = u"by number %1 (%2), by area %3 (%4), %5/mm² (%6), share %7 (%8), class %9 (%10)"_s
                                 .arg(rating.nodularityByNumber, 0, 'f', 1)
                                 .arg(truth.nodularityByNumber, 0, 'f', 1)
                                 .arg(rating.nodularityByArea, 0, 'f', 1)
                                 .arg(truth.nodularityByArea, 0, 'f', 1)
                                 .arg(rating.particlesPerSquareMillimetre, 0, 'f', 1)
                                 .arg(truth.perSquareMillimetre, 0, 'f', 1)
                                 .arg(rating.graphiteSharePercent, 0, 'f', 2)
                                 .arg(truth.sharePercent, 0, 'f', 2)
                                 .arg(rating.sizeClass)
                                 .arg(truth.sizeClass);
    qInfo("%s: %s; whole %d, edge %d, small %d", qPrintable(kind), qPrintable(measured), rating.counted, rating.edge,
          rating.tooSmall);
    // The nodularities and the graphite share are compared in percentage points, while the number
    // per area is allowed a relative error.
    QVERIFY2(std::abs(rating.nodularityByNumber - truth.nodularityByNumber) <= 3.0, qPrintable(measured));
    QVERIFY2(std::abs(rating.nodularityByArea - truth.nodularityByArea) <= 3.0, qPrintable(measured));
    // Compared with the particles and not the nodules per area, because the truth counts centres
    // of shapes of every form.
    QVERIFY2(std::abs(rating.particlesPerSquareMillimetre - truth.perSquareMillimetre) <=
                 0.05 * truth.perSquareMillimetre,
             qPrintable(measured));
    QVERIFY2(std::abs(rating.graphiteSharePercent - truth.sharePercent) <= 1.0, qPrintable(measured));
    // No tolerance here: a class is a whole number, taken from the area in each class, so a few
    // misjudged particles do not move it.
    QVERIFY2(rating.sizeClass == truth.sizeClass, qPrintable(measured));
}

// A row for each of the eight size classes. The two on either side of 120 µm show that a limit
// belongs to the coarser class: 120 is class 4 and 119.9 class 5. The names for nodules stop at
// 360, so the first three rows share one.
void TestGraphite::classNames_data()
{
    QTest::addColumn<double>("micrometres");
    QTest::addColumn<int>("isoClass");
    QTest::addColumn<QString>("flake");
    QTest::addColumn<QString>("nodule");
    QTest::newRow("1200 µm") << 1200.0 << 1 << u"ПГд1000"_s << u"ШГд360"_s;
    QTest::newRow("600 µm") << 600.0 << 2 << u"ПГд750"_s << u"ШГд360"_s;
    QTest::newRow("300 µm") << 300.0 << 3 << u"ПГд350"_s << u"ШГд360"_s;
    QTest::newRow("120 µm, on the limit") << 120.0 << 4 << u"ПГд180"_s << u"ШГд180"_s;
    QTest::newRow("119.9 µm") << 119.9 << 5 << u"ПГд90"_s << u"ШГд90"_s;
    QTest::newRow("40 µm") << 40.0 << 6 << u"ПГд45"_s << u"ШГд45"_s;
    QTest::newRow("20 µm") << 20.0 << 7 << u"ПГд25"_s << u"ШГд25"_s;
    QTest::newRow("12 µm") << 12.0 << 8 << u"ПГд15"_s << u"ШГд15"_s;
}

void TestGraphite::classNames()
{
    QFETCH(double, micrometres);
    QFETCH(int, isoClass);
    QFETCH(QString, flake);
    QFETCH(QString, nodule);
    QCOMPARE(isoSizeClass(micrometres), isoClass);
    QCOMPARE(gostSizeName(isoClass, false), flake);
    QCOMPARE(gostSizeName(isoClass, true), nodule);
    // Ties the two functions together: the floor given for a class may not lie above a length
    // sorted into it.
    QVERIFY(micrometres >= isoSizeClassFloor(isoClass));
    // The amount is given in percent and goes to a named class, not to the nearest whole number:
    // 2.9 gives 2.
    QCOMPARE(gostAmountName(2.9, false), u"ПГ2"_s);
    QCOMPARE(gostAmountName(9.6, true), u"ШГ10"_s);
    // Takes a fraction from 0 to 1, unlike the amount above. At 0.01 the name is the ferrite's and
    // carries no number.
    QCOMPARE(gostPearliteName(0.96), u"П96"_s);
    QCOMPARE(gostPearliteName(0.45), u"П45"_s);
    QCOMPARE(gostPearliteName(0.01), u"Ф"_s);
}

// The share is that of the picture's width covered by pearlite; the test works out the exact share
// of the metal itself.
void TestGraphite::matrixPearlite_data()
{
    QTest::addColumn<double>("share");
    QTest::addColumn<QString>("gost");
    QTest::newRow("П20") << 0.2 << u"П20"_s;
    QTest::newRow("П45") << 0.45 << u"П45"_s;
    QTest::newRow("П85") << 0.85 << u"П85"_s;
}

// An etched ductile iron: graphite nodules (darkest), pearlite as lamellae of 3 px under nital, ferrite light. The
// pearlite share of the metal, graphite left out, and its ГОСТ 3443 class.
void TestGraphite::matrixPearlite()
{
    QFETCH(double, share);
    QFETCH(QString, gost);
    const QSize size(900, 600);
    QImage picture(size, QImage::Format_Grayscale8);
    const int pearliteEnd = int(std::lround(share * size.width()));
    for (int y = 0; y < size.height(); ++y) {
        uchar *line = picture.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            // Two dark pixels to each light one make a mean of about 97. The lighter ones at 150
            // are still pearlite, so a plain count of dark pixels would fall a third short.
            line[x] = x < pearliteEnd ? ((x + y) % 3 == 0 ? 150 : 70) : 200;
        }
    }
    QImage graphite(size, QImage::Format_Grayscale8);
    graphite.fill(0);
    {
        QPainter painter(&picture);
        QPainter mask(&graphite);
        painter.setPen(Qt::NoPen);
        mask.setPen(Qt::NoPen);
        painter.setBrush(QColor(20, 20, 20));
        mask.setBrush(Qt::white);
        for (int i = 0; i < 40; ++i) {
            // Nine to a row with the last four in a fifth row, all clear of each other and of the
            // edges, so that all 40 count as whole nodules.
            const QPointF centre(45 + 100 * (i % 9), 50 + 120 * (i / 9));
            painter.drawEllipse(centre, 14, 14);
            mask.drawEllipse(centre, 14, 14);
        }
    }
    // Counted outside the nodules because they are spread unevenly over the two halves: at a share
    // of 0.45 the pearlite ends at x = 405 and is about 0.448 of the metal.
    qint64 metal = 0;
    qint64 pearlite = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (graphite.constScanLine(y)[x] < 128) {
                ++metal;
                pearlite += x < pearliteEnd ? 1 : 0;
            }
        }
    }
    const double truth = double(pearlite) / double(metal);
    ParticleOptions etched;
    etched.etched = true;
    const ParticleAnalysis analysis = analyseParticles(picture, etched);
    const GraphiteRating rating = rateGraphite(analysis, 1.0);
    QVERIFY(rating.valid);
    // Guards the share below: pearlite taken for graphite, or a missed nodule, would show here
    // first.
    QCOMPARE(rating.counted, 40);
    QCOMPARE(rating.nodules, 40);
    const double measured = pearliteShareOfMatrix(picture, analysis);
    QVERIFY2(std::abs(measured - truth) <= 0.03, qPrintable(u"%1 of %2"_s.arg(measured).arg(truth)));
    QCOMPARE(gostPearliteName(measured), gost);
}

// The rows without a tag hold the same black nodule as the others, so they show that blackness
// alone does not make a label.
void TestGraphite::tagsOverTheGround_data()
{
    // "pearlite", "split" (pearlite, then ferrite from x = 100), "light" (an unetched polished ground), "rim" (a
    // ferrite rim round the nodule on pearlite).
    QTest::addColumn<QString>("ground");
    QTest::addColumn<bool>("tag");
    QTest::newRow("tag over pearlite") << u"pearlite"_s << true;
    QTest::newRow("tag over pearlite and ferrite") << u"split"_s << true;
    QTest::newRow("black nodule on an even light ground") << u"light"_s << false;
    QTest::newRow("black nodule in its ferrite rim on pearlite") << u"rim"_s << false;
}

// A plate's tag, a half-transparent light box with black writing, over an etched ground is no lighter than ferrite:
// it is told by its writing and its straight edges, and neither its writing nor its box is graphite or matrix. A
// nodule as black as ink, on an even light ground or in a round rim of ferrite, is no tag.
void TestGraphite::tagsOverTheGround()
{
    QFETCH(QString, ground);
    QFETCH(bool, tag);
    const QSize size(600, 450);
    QImage picture(size, QImage::Format_RGB32);
    QRandomGenerator random(3443);
    // Far from the tag's box, so the nodule must be found in every row and may lie in no label
    // box.
    const QPoint nodule(420, 300);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // In the split ground the change at x = 100 runs underneath the tag; the rim reaches
            // 45 from the centre of a nodule of radius 18 and is thus 27 wide.
            const bool ferrite = (ground == u"split"_s && x >= 100) ||
                                 (ground == u"rim"_s && QLineF(QPointF(x, y), QPointF(nodule)).length() < 45.0);
            const int base = ground == u"light"_s ? kGround : ferrite ? 215 : 95;
            const int spread = ground == u"light"_s || ferrite ? 3 : 12;
            // Even noise about the base: pearlite runs from 83 to 107, ferrite from 212 to 218.
            const int v = std::clamp(base + int(random.bounded(2 * spread + 1)) - spread, 0, 255);
            line[x] = qRgb(v, v, v);
        }
    }
    const QRect box(20, 20, 156, 80);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QPointF(nodule), 18.0, 18.0);
        if (tag) {
            // At 215 of 255 the white covers 84 %: pearlite of 95 shows through as about 230 and
            // ferrite of 215 as about 249, so the box is not of one grey where the ground changes.
            painter.setBrush(QColor(255, 255, 255, 215));
            painter.drawRoundedRect(box, 12, 12);
            QFont font(u"DejaVu Sans"_s);
            font.setPixelSize(52);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(box, Qt::AlignCenter, u"П96"_s);
        }
    }
    ParticleOptions options;
    // The polished light ground is the one row analysed as unetched.
    options.etched = ground != u"light"_s;
    const ParticleAnalysis analysis = analyseParticles(picture, options);
    QStringList boxes;
    for (const QRect &found : analysis.labelBoxes) {
        boxes.append(u"%1,%2 %3×%4"_s.arg(found.x()).arg(found.y()).arg(found.width()).arg(found.height()));
    }
    qInfo("label boxes: %s", qPrintable(boxes.join(u"; "_s)));
    // All four sides must be within 2 px, so a box round the writing alone does not pass.
    const bool boxFound = std::any_of(analysis.labelBoxes.begin(), analysis.labelBoxes.end(), [&](const QRect &r) {
        return std::abs(r.left() - box.left()) <= 2 && std::abs(r.right() - box.right()) <= 2 &&
               std::abs(r.top() - box.top()) <= 2 && std::abs(r.bottom() - box.bottom()) <= 2;
    });
    // Works both ways: the box must be found where a tag was drawn and must not be where none was.
    QCOMPARE(boxFound, tag);
    for (const Particle &particle : analysis.particles) {
        // Binds only in the rows with a tag, where neither letters nor box may come back as
        // particles.
        QVERIFY2(!box.intersects(particle.bounds) || !tag,
                 qPrintable(u"a particle in the tag at %1, %2"_s.arg(particle.bounds.x()).arg(particle.bounds.y())));
    }
    QVERIFY(std::none_of(analysis.labelBoxes.begin(), analysis.labelBoxes.end(),
                         [&](const QRect &r) { return r.contains(nodule); }));
    const qsizetype found = particleAt(analysis, nodule);
    QVERIFY(found >= 0);
    // The disc of radius 18 has an area of 1018, so about 102 px either way are allowed on these
    // noisy grounds.
    const double area = analysis.particles[found].area;
    QVERIFY2(std::abs(area - std::numbers::pi * 18.0 * 18.0) <= 0.1 * std::numbers::pi * 18.0 * 18.0,
             qPrintable(QString::number(area)));
    if (tag && ground == u"pearlite"_s) {
        // The box read as ferrite took 2 points off the pearlite of a plate's panel.
        const double pearlite = pearliteShareOfMatrix(picture, analysis);
        // All the metal is pearlite here. The box covers 4.6 % of the picture, so taking it for
        // ferrite would bring the share down to about 0.95.
        QVERIFY2(pearlite >= 0.99, qPrintable(QString::number(pearlite)));
    }
}

// The development set's ductile iron: its reference is itself a threshold result (Otsu, holes filled, nodules of
// an equivalent diameter of 13.4 px and more), so it is a check of consistency, with the reference's own ranges.
// 10 µm at 13.4 px to the micrometre makes the standards' smallest size the reference's.
void TestGraphite::realDuctileIron()
{
    if (!QFileInfo::exists(realSpecimen())) {
        QSKIP("the development set of real micrographs is not beside the source tree");
    }
    const QImage picture(realSpecimen());
    QVERIFY(!picture.isNull());
    const ParticleAnalysis analysis = analyseParticles(picture);
    // 0.746 µm a pixel, at which 13.4 px are 10 µm.
    const GraphiteRating rating = rateGraphite(analysis, 10.0 / 13.4);
    // The reference's objects: whole 8-connected particles, none parted, of an equivalent diameter of 13.4 px.
    ParticleOptions whole;
    // Analysed a second time because the reference did not part touching nodules; the rating above
    // uses the parted particles, so its count differs from this one.
    whole.partTouching = false;
    const ParticleAnalysis unparted = analyseParticles(picture, whole);
    const auto nodules = std::count_if(unparted.particles.begin(), unparted.particles.end(), [](const Particle &p) {
        // The same as an area of at least 141 px. Particles cut by the edge are included, as
        // nothing here asks for their status.
        return std::sqrt(4.0 * p.area / std::numbers::pi) >= 13.4;
    });
    qInfo("threshold %d, share %.2f %%, reference objects %d (rated %d whole), nodularity %.1f / %.1f %%, %0.1f per "
          "mm², class %d",
          analysis.threshold, rating.graphiteSharePercent, int(nodules), rating.counted, rating.nodularityByNumber,
          rating.nodularityByArea, rating.nodulesPerSquareMillimetre, rating.sizeClass);
    QVERIFY2(rating.graphiteSharePercent >= 8.53 && rating.graphiteSharePercent <= 10.25,
             qPrintable(QString::number(rating.graphiteSharePercent)));
    QVERIFY2(nodules >= 256 && nodules <= 280, qPrintable(QString::number(nodules)));
    // A ductile iron: the nodules hold most of the graphite.
    QVERIFY2(rating.nodularityByArea >= 70.0, qPrintable(QString::number(rating.nodularityByArea)));
}

// Input with nothing to measure has to give an empty or invalid result instead of a crash or a
// division by zero.
void TestGraphite::badPictures()
{
    QVERIFY(analyseParticles(QImage()).particles.isEmpty());
    QImage flat(50, 40, QImage::Format_Grayscale8);
    flat.fill(180);
    const ParticleAnalysis analysis = analyseParticles(flat);
    const GraphiteRating rating = rateGraphite(analysis, 1.0);
    QVERIFY(!rating.valid);
    // With a scale of 0 the picture has no area, so no number per square millimetre exists.
    QVERIFY(!rateGraphite(analysis, 0.0).valid);
    // The smallest picture there is, a single black pixel that is its own edge on all sides, still
    // comes back as one particle.
    QImage one(1, 1, QImage::Format_Grayscale8);
    one.fill(0);
    QCOMPARE(analyseParticles(one).particles.size(), 1);
}

// Provides main and the application object, which the text drawn in tagsOverTheGround needs for
// its fonts. The moc file is included after it because the test class is declared in a source file
// and not in a header.
QTEST_MAIN(TestGraphite)
#include "tst_graphite.moc"
