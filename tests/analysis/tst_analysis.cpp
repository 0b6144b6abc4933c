/*
 * Checks the measuring and file-reading code against answers known in advance. Pictures are drawn
 * by generators that also report their true crossings, grain counts or dark share, and the
 * automatic result has to land within a tolerance of that truth. The arithmetic rules are checked
 * with small tables worked out by hand, and the readers with files written into temporary folders
 * and compared with Qt's own readers. Qt Test runs a slot once for each row of the slot with the
 * same name plus `_data`, so a row's values and types must follow the order of its columns. Random
 * input comes from fixed seeds, so a failure repeats on the next run.
 */
#include "AtlasGeneratorPicture.h"
#include "HandMadePng.h"
#include "HandMadeTiff.h"
#include "PoissonVoronoiPicture.h"

#include "content/AtlasError.h"
#include "measure/AutomaticIntercepts.h"
#include "measure/CarbonEstimate.h"
#include "measure/CountingRegion.h"
#include "measure/FieldStatistics.h"
#include "measure/GrainSize.h"
#include "measure/GreyImage.h"
#include "measure/PhaseFraction.h"
#include "measure/PlanimetricCount.h"
#include "measure/PointGrid.h"
#include "measure/TestPattern.h"
#include "viewer/micrograph/PhaseTint.h"
#include "viewer/micrograph/PngRows.h"
#include "viewer/micrograph/SpecimenFile.h"
#include "viewer/micrograph/TiffResolution.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <numeric>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace tevrolan;

namespace {

// Chooses the generator that draws a test picture. The choice also decides which columns of a row
// count: the boundary width and noise reach the Poisson–Voronoi picture, while the atlas branch
// does not read them.
enum class Kind
{
    PoissonVoronoi,
    AtlasGenerator
};

// ASTM E112's mean intercept of grain number G, in micrometres.
double interceptMicrometresOf(double grainNumber)
{
    // The grain number formula solved for the intercept, which comes out in millimetres and is
    // then multiplied by 1000. For G 8 the exponent is -11.288 / 6.6439 = -1.699, which gives
    // 0.020 mm, or 20 µm.
    return 1000.0 * std::pow(10.0, (-3.288 - grainNumber) / 6.6439);
}

// Poisson–Voronoi cells of mean area A have a mean intercept of π/4·√A.
double cellAreaForIntercept(double interceptPixels)
{
    // The relation above solved for A. A wanted intercept of 40 px gives (160 / π)² ≈ 2594 square
    // pixels for a cell.
    return std::pow(4.0 * interceptPixels / std::numbers::pi, 2.0);
}

// A centred circle whose diameter is 90 % of the shorter side, so it stays clear of the picture's
// edge. For 800 × 800 the diameter is 720 and the bounding square starts at (40, 40).
CountingRegion circleIn(QSize size)
{
    const double side = std::min(size.width(), size.height()) * 0.9;
    return {CountingRegion::Shape::Circle,
            QRectF(QPointF((size.width() - side) / 2.0, (size.height() - side) / 2.0), QSizeF(side, side))};
}

// Gets the area by counting the pixels whose centres lie in the region, not from the formula for a
// circle. The Jeffries test compares this value with the area planimetricCount reports, at
// QCOMPARE's relative tolerance of about 1e-12, and πr² would not agree that closely.
double regionAreaSquareMillimetres(const CountingRegion &region, QSize size, double micrometresPerPixel)
{
    qint64 pixels = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // The half pixel moves the probe from the pixel's corner to its centre.
            pixels += region.contains(QPointF(x + 0.5, y + 0.5)) ? 1 : 0;
        }
    }
    // The scale is turned into millimetres per pixel before squaring: at 1 µm per pixel one pixel
    // is 1e-6 mm².
    return double(pixels) * std::pow(micrometresPerPixel / 1000.0, 2.0);
}

// A test picture of either kind and what it truly holds.
struct Truth
{
    // grainPicture fills the three counts and phasePicture the dark fraction; what a picture was
    // not asked for keeps its zero.
    QImage image;
    // Boundary crossings summed over the test lines handed to grainPicture; with an empty list of
    // lines it says nothing about the grains.
    int intercepts = 0;
    int inside = 0;
    // Grains that the region's edge passes through. They are kept apart from the inside ones
    // because the planimetric count gives them half weight.
    int cut = 0;
    // A share from 0 to 1, not a percentage.
    double darkFraction = 0.0;
};

// Draws one picture and asks that same picture for its truth, so image and counts cannot drift
// apart. `lines` and `region` are in pixels of the picture.
Truth grainPicture(Kind kind, double interceptPixels, double boundaryWidth, double noise, quint32 seed,
                   const QList<QLineF> &lines, const CountingRegion &region)
{
    // The callers build their test lines and circle for 800 × 800 as well. Changing the size here
    // alone would put lines and region out of step with the picture.
    const QSize size(800, 800);
    Truth truth;
    if (kind == Kind::PoissonVoronoi) {
        // The 0.0 before the seed is the share of dark cells, the place where phasePicture passes
        // its share: here grains differ by their boundaries alone.
        const PoissonVoronoiPicture picture(
            {size, cellAreaForIntercept(interceptPixels), boundaryWidth, noise, 0.0, seed});
        truth.image = picture.image();
        truth.intercepts = picture.trueIntercepts(lines);
        picture.trueGrainCount(region, &truth.inside, &truth.cut);
    } else {
        // The generator's jittered sites `spacing` apart give a mean intercept of about 0.8 of it.
        const AtlasGeneratorPicture picture = AtlasGeneratorPicture::ferrite(size, interceptPixels / 0.8, 1.0, seed);
        truth.image = picture.image();
        truth.intercepts = picture.trueIntercepts(lines);
        picture.trueGrainCount(region, &truth.inside, &truth.cut);
    }
    return truth;
}

// One table for both the intercept and the Jeffries tests, so the two methods are judged on the
// same grains. The grain number does not change the drawing; it sets only the scale, while
// interceptPixels sets how large a grain is drawn.
void grainRows()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("grainNumber");
    QTest::addColumn<double>("interceptPixels");
    QTest::addColumn<double>("boundaryWidth");
    QTest::addColumn<double>("noise");
    QTest::addColumn<quint32>("seed");
    // µm per pixel follows from the grain number and the size of a grain on the picture, as a student's
    // magnification would choose it.
    const auto pv = Kind::PoissonVoronoi;
    // G 2 means an intercept of about 160 µm, so at 60 px the scale comes to about 2.67 µm per
    // pixel.
    QTest::newRow("Пуассон–Вороной G2, 60 px, 3 px, шум 8") << pv << 2.0 << 60.0 << 3.0 << 8.0 << 11u;
    QTest::newRow("Пуассон–Вороной G3, 45 px, 2 px, шум 6") << pv << 3.0 << 45.0 << 2.0 << 6.0 << 12u;
    QTest::newRow("Пуассон–Вороной G4, 35 px, 1 px, шум 4") << pv << 4.0 << 35.0 << 1.0 << 4.0 << 13u;
    QTest::newRow("Пуассон–Вороной G5, 30 px, 2 px, шум 10") << pv << 5.0 << 30.0 << 2.0 << 10.0 << 14u;
    QTest::newRow("Пуассон–Вороной G6, 25 px, 3 px, шум 6") << pv << 6.0 << 25.0 << 3.0 << 6.0 << 15u;
    QTest::newRow("Пуассон–Вороной G7, 40 px, 1.5 px, шум 3") << pv << 7.0 << 40.0 << 1.5 << 3.0 << 16u;
    QTest::newRow("Пуассон–Вороной G8, 20 px, 2 px, шум 8") << pv << 8.0 << 20.0 << 2.0 << 8.0 << 17u;
    QTest::newRow("Пуассон–Вороной G9, 50 px, 2.5 px, шум 12") << pv << 9.0 << 50.0 << 2.5 << 12.0 << 18u;
    QTest::newRow("Пуассон–Вороной G10, 20 px, 1 px, шум 5") << pv << 10.0 << 20.0 << 1.0 << 5.0 << 19u;
    QTest::newRow("Пуассон–Вороной G11, 24 px, 2 px, шум 6") << pv << 11.0 << 24.0 << 2.0 << 6.0 << 20u;
    QTest::newRow("Пуассон–Вороной G12, 18 px, 1.5 px, шум 4") << pv << 12.0 << 18.0 << 1.5 << 4.0 << 21u;
    const auto atlas = Kind::AtlasGenerator;
    // The two zeros fill the boundary width and noise columns, which have to be given in a row but
    // are not read for this kind.
    QTest::newRow("генератор атласа G2, 60 px") << atlas << 2.0 << 60.0 << 0.0 << 0.0 << 31u;
    QTest::newRow("генератор атласа G4, 40 px") << atlas << 4.0 << 40.0 << 0.0 << 0.0 << 32u;
    QTest::newRow("генератор атласа G6, 30 px") << atlas << 6.0 << 30.0 << 0.0 << 0.0 << 33u;
    QTest::newRow("генератор атласа G8, 26 px") << atlas << 8.0 << 26.0 << 0.0 << 0.0 << 34u;
    QTest::newRow("генератор атласа G10, 24 px") << atlas << 10.0 << 24.0 << 0.0 << 0.0 << 35u;
    QTest::newRow("генератор атласа G12, 22 px") << atlas << 12.0 << 22.0 << 0.0 << 0.0 << 36u;
}

// The phase's mask at `threshold` opened by a square of side 2·radius + 1, pixel by pixel as the definition reads:
// eroded where the whole square (cut at the edge) is the phase, then grown back by the same square.
std::vector<bool> openedMask(const QImage &grey, int threshold, Phase phase, int radius)
{
    const int width = grey.width();
    const int height = grey.height();
    const auto inPhase = [&](int x, int y) {
        // One comparison serves both phases: dark is grey at or below the threshold, light is grey
        // above it. A pixel equal to the threshold is therefore dark.
        return (grey.constScanLine(y)[x] <= threshold) == (phase == Phase::Dark);
    };
    // Tells whether `test` holds for at least one pixel of the square around (x, y), and stops at
    // the first hit. The bounds are clamped to the picture, so places beyond the edge are never
    // asked and count neither for nor against the phase.
    const auto square = [&](int x, int y, const auto &test) {
        for (int v = std::max(0, y - radius); v <= std::min(height - 1, y + radius); ++v) {
            for (int u = std::max(0, x - radius); u <= std::min(width - 1, x + radius); ++u) {
                if (test(u, v)) {
                    return true;
                }
            }
        }
        return false;
    };
    // The width is widened to std::size_t before the multiplication, so the product is not formed
    // in int.
    std::vector<bool> eroded(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // "The whole square is the phase" is asked as "no pixel of it is outside the phase",
            // which lets the any-of search above serve the erosion too.
            eroded[std::size_t(y) * width + x] = !square(x, y, [&](int u, int v) { return !inPhase(u, v); });
        }
    }
    // The second pass needs the finished eroded mask, so it writes into a vector of its own.
    // Growing in place would let pixels just added spread further.
    std::vector<bool> opened(eroded.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            opened[std::size_t(y) * width + x] =
                square(x, y, [&](int u, int v) { return bool(eroded[std::size_t(v) * width + u]); });
        }
    }
    return opened;
}

} // namespace

// These declarations let the types travel through test-data columns. The macro has to be used at
// global scope, hence its place after the unnamed namespace is closed and before the class.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(tevrolan::PngRows::Outcome)
Q_DECLARE_METATYPE(tevrolan::CountingRegion::Shape)

class TestAnalysis final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The table is shared with the Jeffries slots below; a row added to grainRows runs in both
    // tests.
    void interceptsMatchTrueGrainSize_data() { grainRows(); }
    void interceptsMatchTrueGrainSize();
    void jeffriesMatchesTrueGrainSize_data() { grainRows(); }
    void jeffriesMatchesTrueGrainSize();
    void circlesMatchTrueGrainSize_data();
    void circlesMatchTrueGrainSize();
    void circlePattern();
    void interceptsLieOnTheLineInOrder();
    void interceptsOfStripes_data();
    void interceptsOfStripes();
    void phaseFractionMatchesTruth_data();
    void phaseFractionMatchesTruth();
    void phaseGreyIsTheOpeningAtEveryThreshold_data();
    void phaseGreyIsTheOpeningAtEveryThreshold();
    // Borrows the table of the area fraction test, so the point count is tried on the same
    // pictures as the thresholding.
    void pointCountIntervalHoldsTruth_data() { phaseFractionMatchesTruth_data(); }
    void pointCountIntervalHoldsTruth();
    void pointCountOverFieldsHoldsTruth();
    void otsuThresholdRule_data();
    void otsuThresholdRule();
    void pointCountResultRule_data();
    void pointCountResultRule();
    void fieldStatisticsRule_data();
    void fieldStatisticsRule();
    void carbon_data();
    void carbon();
    void countingRegion_data();
    void countingRegion();
    void phaseTintMarksThePhase();
    void tiffResolution_data();
    void tiffResolution();
    void greyOf16BitIsStretched();
    void pngRowsAsQtReadsThem_data();
    void pngRowsAsQtReadsThem();
    void specimenFiles_data();
    void specimenFiles();
    void unreadableFileNamesIt_data();
    void unreadableFileNamesIt();
    void fileKindsAreTold_data();
    void fileKindsAreTold();
    void largePicturesOpen_data();
    void largePicturesOpen();
    void grey16TiffAsQtReadsIt_data();
    void grey16TiffAsQtReadsIt();
};

// Compares two grain numbers computed over the same line length, one from the true crossings and
// one from those found. The nominal grain number of the row is not the reference, because a finite
// picture strays from it by chance; the 0.3 then bounds the counting error alone. In the
// logarithmic formula 0.3 is a factor of 10^(0.3 / 6.6439) ≈ 1.11, so about 11 % too many
// crossings still pass.
void TestAnalysis::interceptsMatchTrueGrainSize()
{
    QFETCH(Kind, kind);
    QFETCH(double, grainNumber);
    QFETCH(double, interceptPixels);
    QFETCH(double, boundaryWidth);
    QFETCH(double, noise);
    QFETCH(quint32, seed);
    const QList<QLineF> lines = testPatternLines(QSizeF(800, 800));
    const Truth truth = grainPicture(kind, interceptPixels, boundaryWidth, noise, seed, lines, circleIn({800, 800}));
    // Chosen so that the drawn intercept stands for the wanted grain number. For G 8 at 20 px this
    // is about 1 µm per pixel.
    const double micrometresPerPixel = interceptMicrometresOf(grainNumber) / interceptPixels;
    // The lines are in pixels, so their total is scaled here by hand, while automaticGrainSize
    // below gets pixel lines and the scale separately.
    const InterceptResult expected = interceptResult(totalLineLength(lines) * micrometresPerPixel, truth.intercepts);
    const InterceptResult measured = automaticGrainSize(truth.image, lines, micrometresPerPixel);
    QVERIFY(measured.valid);
    qInfo("intercepts: truth G %.2f (%d), measured G %.2f (%d), error %+.2f", expected.astmGrainNumber,
          truth.intercepts, measured.astmGrainNumber, measured.intercepts,
          measured.astmGrainNumber - expected.astmGrainNumber);
    QVERIFY2(std::abs(measured.astmGrainNumber - expected.astmGrainNumber) <= 0.3,
             qPrintable(u"G %1 against %2"_s.arg(measured.astmGrainNumber).arg(expected.astmGrainNumber)));
}

void TestAnalysis::jeffriesMatchesTrueGrainSize()
{
    QFETCH(Kind, kind);
    QFETCH(double, grainNumber);
    QFETCH(double, interceptPixels);
    QFETCH(double, boundaryWidth);
    QFETCH(double, noise);
    QFETCH(quint32, seed);
    const QSize size(800, 800);
    const CountingRegion region = circleIn(size);
    // No test lines are needed here, so the picture's crossing count is not used.
    const Truth truth = grainPicture(kind, interceptPixels, boundaryWidth, noise, seed, {}, region);
    const double micrometresPerPixel = interceptMicrometresOf(grainNumber) / interceptPixels;
    const double area = regionAreaSquareMillimetres(region, size, micrometresPerPixel);
    // The truth is just two counts, while planimetricResult takes lists of points. Lists of the
    // right length filled with default points carry those counts.
    const PlanimetricResult expected = planimetricResult(QList<QPointF>(truth.inside), QList<QPointF>(truth.cut), area);
    const PlanimetricResult measured = planimetricCount(truth.image, region, micrometresPerPixel);
    QVERIFY(measured.valid);
    // Pins down how planimetricCount measures its area: it has to agree with counting pixel
    // centres, not with the region's geometric area.
    QCOMPARE(measured.areaSquareMillimetres, area);
    // A grain counted as inside has its marker inside the region too, so the marks can be drawn
    // where they were counted.
    for (const QPointF &centre : measured.inside) {
        QVERIFY(region.contains(centre));
    }
    // The list sizes are cast because %lld wants a long long, and qsizetype may be a different
    // type of the same width.
    qInfo("Jeffries: truth G %.2f (%d + %d/2), measured G %.2f (%lld + %lld/2), error %+.2f", expected.astmGrainNumber,
          truth.inside, truth.cut, measured.astmGrainNumber, qint64(measured.inside.size()),
          qint64(measured.cut.size()), measured.astmGrainNumber - expected.astmGrainNumber);
    QVERIFY2(std::abs(measured.astmGrainNumber - expected.astmGrainNumber) <= 0.3,
             qPrintable(u"G %1 against %2"_s.arg(measured.astmGrainNumber).arg(expected.astmGrainNumber)));
}

void TestAnalysis::circlesMatchTrueGrainSize_data()
{
    QTest::addColumn<double>("interceptPixels");
    QTest::addColumn<double>("boundaryWidth");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("50 px, 2 px") << 50.0 << 2.0 << 71u;
    QTest::newRow("30 px, 3 px") << 30.0 << 3.0 << 72u;
    QTest::newRow("20 px, 1 px") << 20.0 << 1.0 << 73u;
}

// The same comparison along circles. Crossings and length are summed over the circles before a
// single grain number is formed, because one small circle crosses too few grains to be judged
// alone.
void TestAnalysis::circlesMatchTrueGrainSize()
{
    QFETCH(double, interceptPixels);
    QFETCH(double, boundaryWidth);
    QFETCH(quint32, seed);
    const PoissonVoronoiPicture picture(
        {{800, 800}, cellAreaForIntercept(interceptPixels), boundaryWidth, 6.0, 0.0, seed});
    int truth = 0;
    int found = 0;
    double length = 0.0;
    for (const QPolygonF &circle : testPatternCircles(QSizeF(800, 800))) {
        QList<QLineF> pieces;
        // trueIntercepts takes straight lines, so the polygon is broken into its chords. Its last
        // vertex repeats the first, as circlePattern checks, so these pairs already close the ring
        // and no extra chord is needed.
        for (qsizetype i = 0; i + 1 < circle.size(); ++i) {
            pieces.append(QLineF(circle[i], circle[i + 1]));
        }
        truth += picture.trueIntercepts(pieces);
        // The finder gets the circle as one path rather than as separate chords, so a boundary
        // close to a vertex is met in the middle of a path and not at the ends of two.
        found += int(automaticIntercepts(picture.image(), circle).size());
        length += pathLength(circle);
    }
    // The length stays in pixels. A scale would add the same constant to both logarithmic grain
    // numbers and cancel in their difference.
    const double expected = interceptResult(length, truth).astmGrainNumber;
    const double measured = interceptResult(length, found).astmGrainNumber;
    qInfo("circles: truth G %.2f (%d), measured G %.2f (%d), error %+.2f", expected, truth, measured, found,
          measured - expected);
    QVERIFY(std::abs(measured - expected) <= 0.3);
}

// Fixes the geometry of the circle pattern on a picture that is not square: three closed polygons
// around the centre, from the largest to the smallest, sized by the shorter side.
void TestAnalysis::circlePattern()
{
    const QList<QPolygonF> circles = testPatternCircles(QSizeF(1000, 600));
    QCOMPARE(circles.size(), 3);
    // 270 px here: 90 % of half the height, since 600 is the shorter side.
    const double largest = 0.9 * 600.0 / 2.0;
    // Only their ratios matter. On this picture the radii come to 270, about 180 and about 90 px.
    const QList<double> diameters{79.58, 53.05, 26.53};
    for (qsizetype i = 0; i < circles.size(); ++i) {
        const QPolygonF &circle = circles[i];
        QCOMPARE(circle.first(), circle.last());
        const double radius = largest * diameters[i] / 79.58;
        // Tests one vertex a third of the way round, which ties both the centre (500, 300) and the
        // radius. A vertex must lie on the circle itself, hence the very small tolerance.
        QVERIFY(std::abs(QLineF(QPointF(500, 300), circle[circle.size() / 3]).length() - radius) < 1e-9);
        // Chords are shorter than the arc they replace. A ring of n equal chords falls short by
        // about π² / (6n²), so staying under 1e-4 takes at least 129 of them.
        QVERIFY(std::abs(pathLength(circle) / (2.0 * std::numbers::pi * radius) - 1.0) < 1e-4);
    }
}

// Checks what the callers rely on in the returned points: they follow the line's direction, do not
// repeat, lie on the line, and do not depend on the pixel format of the picture.
void TestAnalysis::interceptsLieOnTheLineInOrder()
{
    // Cells of 900 square pixels have a mean intercept of about 23.6 px, and the line below is
    // about 456 px long, so some 19 crossings are expected. The check for more than five merely
    // makes sure the loop has something to test.
    const PoissonVoronoiPicture picture({{400, 300}, 900.0, 2.0, 6.0, 0.0, 5u});
    // Runs from right to left and downwards, so points sorted by x would fail the order check.
    const QLineF line(390.0, 20.0, 15.0, 280.0);
    const QList<QPointF> points = automaticIntercepts(picture.image(), line);
    QVERIFY(points.size() > 5);
    // A colour picture is read where the line runs, to the same grey.
    QCOMPARE(automaticIntercepts(picture.image().convertToFormat(QImage::Format_RGB32), line), points);
    // In an indexed picture the stored byte is a palette index, so equal points show that the grey
    // is taken through the palette.
    QCOMPARE(automaticIntercepts(picture.image().convertToFormat(QImage::Format_Indexed8), line), points);
    // Below any distance, so that a first crossing exactly at the line's start would still pass
    // the strict comparison.
    double previous = -1.0;
    for (const QPointF &point : points) {
        const double along = QLineF(line.p1(), point).length();
        QVERIFY(along > previous);
        previous = along;
        // On the line: the distance to it is nil.
        const QPointF d = line.p2() - line.p1();
        // The cross product is the offset from the line times the line's length, which is why it
        // is divided by that length before the comparison with 1e-6.
        const double cross = (point.x() - line.x1()) * d.y() - (point.y() - line.y1()) * d.x();
        QVERIFY(std::abs(cross) / line.length() < 1e-6);
    }
}

// Expected positions are the centres of the dark columns. Pixel x covers x to x + 1, so a column
// of width 1 at 40 is centred at 40.5, one of width 3 at 41.5, and one of width 2 at 30 is centred
// at 31.0.
void TestAnalysis::interceptsOfStripes_data()
{
    QTest::addColumn<QList<int>>("boundaries");
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("noise");
    QTest::addColumn<QList<double>>("expected");
    // The smallest distance allowed between two crossings. In the row with columns at 60, 63 and
    // 64 the valleys are centred at 60.5 and 64.0, only 3.5 apart, so a spacing of 5.0 leaves one.
    QTest::addColumn<double>("spacing");
    // Dark columns of `width` pixels starting at each x, on a light ground; a horizontal line across.
    QTest::newRow("три границы по 1 px") << QList<int>{40, 90, 150} << 1 << 0.0 << QList<double>{40.5, 90.5, 150.5}
                                         << 2.0;
    QTest::newRow("границы по 3 px") << QList<int>{40, 90} << 3 << 0.0 << QList<double>{41.5, 91.5} << 2.0;
    // A one-pixel valley beside a two-pixel one, closer than the spacing: the deeper is kept.
    QTest::newRow("долины ближе наименьшего шага — одна граница")
        << QList<int>{60, 63, 64} << 1 << 0.0 << QList<double>{64.0} << 5.0;
    // Noise alone must not be taken for boundaries: the expected list is empty, so a single false
    // crossing fails the row.
    QTest::newRow("шум без границ") << QList<int>{} << 1 << 10.0 << QList<double>{} << 2.0;
    QTest::newRow("шум и границы") << QList<int>{30, 120} << 2 << 10.0 << QList<double>{31.0, 121.0} << 2.0;
}

// Draws the stripes pixel by pixel and runs one horizontal line across them. Counts are compared
// before positions, so `expected[i]` cannot run past its list.
void TestAnalysis::interceptsOfStripes()
{
    QFETCH(QList<int>, boundaries);
    QFETCH(int, width);
    QFETCH(double, noise);
    QFETCH(QList<double>, expected);
    QFETCH(double, spacing);
    QImage image(200, 40, QImage::Format_Grayscale8);
    // Kept outside the loops so that the noise goes on from row to row instead of repeating as
    // vertical stripes, which would look like boundaries.
    quint32 state = 7u;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            double grey = 200.0;
            for (int b : boundaries) {
                grey = x >= b && x < b + width ? 80.0 : grey;
            }
            // A cheap uniform noise of the given deviation.
            state = state * 1664525u + 1013904223u;
            // A uniform variable of width w has the deviation w / √12, so the width here is noise
            // × √12: a deviation of 10 gives values within about ±17.3. The shift keeps the upper
            // 24 bits, which vary better than the low ones in a generator of this sort.
            grey += noise * std::sqrt(12.0) * (double(state >> 8) / double(1 << 24) - 0.5);
            // Rounded and clamped before the cast, because a value outside 0 to 255 would wrap
            // round in uchar. The bounds are long to match the result of lround.
            image.scanLine(y)[x] = uchar(std::clamp(std::lround(grey), 0L, 255L));
        }
    }
    InterceptSettings settings;
    settings.minimumSpacingPixels = spacing;
    // y = 20.5 runs through the centres of pixel row 20, and the ends keep 2 px away from the
    // picture's edges.
    const QList<QPointF> points = automaticIntercepts(image, QLineF(2.0, 20.5, 198.0, 20.5), settings);
    QCOMPARE(points.size(), expected.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
        QVERIFY2(std::abs(points[i].x() - expected[i]) <= 0.5, qPrintable(QString::number(points[i].x())));
    }
}

// Pictures with a known share of dark cells, from 10 to 75 %. The boundary width is again zero in
// the atlas rows, where it is not read.
void TestAnalysis::phaseFractionMatchesTruth_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("share");
    QTest::addColumn<double>("boundaryWidth");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("Пуассон–Вороной 10 %") << Kind::PoissonVoronoi << 0.10 << 1.0 << 41u;
    QTest::newRow("Пуассон–Вороной 30 %") << Kind::PoissonVoronoi << 0.30 << 1.5 << 42u;
    QTest::newRow("Пуассон–Вороной 50 %") << Kind::PoissonVoronoi << 0.50 << 1.0 << 43u;
    QTest::newRow("Пуассон–Вороной 75 %") << Kind::PoissonVoronoi << 0.75 << 2.0 << 44u;
    QTest::newRow("генератор атласа 15 %") << Kind::AtlasGenerator << 0.15 << 0.0 << 51u;
    QTest::newRow("генератор атласа 40 %") << Kind::AtlasGenerator << 0.40 << 0.0 << 52u;
    QTest::newRow("генератор атласа 70 %") << Kind::AtlasGenerator << 0.70 << 0.0 << 53u;
}

namespace {

// The counterpart of grainPicture for two-phase pictures; it leaves the grain counts at zero.
// Cells of 1600 square pixels have a mean intercept of about 31 px, far wider than the boundaries,
// so an opening can tell the two apart.
Truth phasePicture(Kind kind, double share, double boundaryWidth, quint32 seed)
{
    Truth truth;
    const QSize size(600, 450);
    if (kind == Kind::PoissonVoronoi) {
        const PoissonVoronoiPicture picture({size, 1600.0, boundaryWidth, 6.0, share, seed});
        truth.image = picture.image();
        // The truth is asked of the drawn picture and not copied from `share`, which is what was
        // requested.
        truth.darkFraction = picture.trueDarkFraction();
    } else {
        const AtlasGeneratorPicture picture = AtlasGeneratorPicture::ferritePearlite(size, 45.0, 1.0, share, seed);
        truth.image = picture.image();
        truth.darkFraction = picture.truePearliteFraction();
    }
    return truth;
}

} // namespace

// Measures the dark share at Otsu's threshold after opening with a 3 px square. The fraction may
// miss by three percentage points. The plain thresholded share is logged beside it, because dark
// boundary lines count as dark phase there and the difference shows what the opening removes.
void TestAnalysis::phaseFractionMatchesTruth()
{
    QFETCH(Kind, kind);
    QFETCH(double, share);
    QFETCH(double, boundaryWidth);
    QFETCH(quint32, seed);
    const Truth truth = phasePicture(kind, share, boundaryWidth, seed);
    const GreyHistogram histogram = greyHistogram(truth.image);
    const double thresholded = areaFraction(histogram, otsuThreshold(histogram), Phase::Dark);
    const double measured = areaFraction(truth.image, otsuThreshold(histogram), Phase::Dark, 3);
    qInfo("thresholded only: %.2f %%", thresholded * 100.0);
    qInfo("area fraction: truth %.2f %%, measured %.2f %%, error %+.2f; carbon truth %.3f %%, measured %.3f %%",
          truth.darkFraction * 100.0, measured * 100.0, (measured - truth.darkFraction) * 100.0,
          carbonFromPearlite(truth.darkFraction), carbonFromPearlite(measured));
    QVERIFY(std::abs(measured - truth.darkFraction) <= 0.03);
    // Going by the table in carbon_data, a full unit of pearlite adds 0.78 % carbon, so three
    // points of area move the estimate by about 0.023, inside this bound.
    QVERIFY(std::abs(carbonFromPearlite(measured) - carbonFromPearlite(truth.darkFraction)) <= 0.05);
    // Light and dark share one threshold and have to add up to the whole picture, with no pixel
    // lost or counted twice.
    QCOMPARE(areaFraction(histogram, otsuThreshold(histogram), Phase::Light), 1.0 - thresholded);
    // A thinnest feature of 1 px means a square of one pixel, which must leave the mask as it was.
    QCOMPARE(areaFraction(truth.image, otsuThreshold(histogram), Phase::Dark, 1), thresholded);
}

// Small pictures and few grey levels make ties and edge effects frequent. The single row, the
// single column and the 2 × 2 picture have squares that are cut off on both sides at once.
void TestAnalysis::phaseGreyIsTheOpeningAtEveryThreshold_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("levels");
    QTest::addColumn<int>("thinnest");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("13 × 9, шум, квадрат 3") << QSize(13, 9) << 256 << 3 << 1u;
    QTest::newRow("13 × 9, четыре серых, квадрат 3") << QSize(13, 9) << 4 << 3 << 2u;
    QTest::newRow("16 × 11, три серых, квадрат 5") << QSize(16, 11) << 3 << 5 << 3u;
    QTest::newRow("строка 1 × 20, квадрат 3") << QSize(20, 1) << 3 << 3 << 4u;
    QTest::newRow("столбец 1 × 20, квадрат 3") << QSize(1, 20) << 3 << 3 << 5u;
    // The square covers the whole picture from every pixel, so a phase survives only if it fills
    // all four pixels.
    QTest::newRow("2 × 2, квадрат 5 больше снимка") << QSize(2, 2) << 2 << 5 << 6u;
    // Half of 4 is a radius of 2, so an even side acts as the next odd one, a square of 5.
    QTest::newRow("чётная сторона 4 — квадрат 5") << QSize(12, 12) << 3 << 4 << 7u;
}

// phaseGrey opens the grey picture once, and thresholding its answer must give the same mask as
// opening the thresholded picture, whatever the threshold. That lets a threshold be moved without
// repeating the opening. The slow definition in openedMask is the reference.
void TestAnalysis::phaseGreyIsTheOpeningAtEveryThreshold()
{
    QFETCH(QSize, size);
    QFETCH(int, levels);
    QFETCH(int, thinnest);
    QFETCH(quint32, seed);
    QImage grey(size, QImage::Format_Grayscale8);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Spreads the levels over the full range: three levels become 0, 127 and 255. The
            // std::max keeps the division defined for a single level.
            grey.scanLine(y)[x] = uchar(random.bounded(levels) * 255 / std::max(1, levels - 1));
        }
    }
    for (const Phase phase : {Phase::Dark, Phase::Light}) {
        const QImage answer = phaseGrey(grey, phase, thinnest);
        QCOMPARE(answer.size(), size);
        // Starts at -1, where no pixel is dark, and ends at 255, where each one is, so the empty
        // and the full mask are covered for both phases.
        for (int threshold = -1; threshold <= 255; ++threshold) {
            const std::vector<bool> expected = openedMask(grey, threshold, phase, thinnest / 2);
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x) {
                    // Applies the same at-or-below rule to the opened grey that openedMask applies
                    // to the original.
                    const bool opened = (answer.constScanLine(y)[x] <= threshold) == (phase == Phase::Dark);
                    QVERIFY2(
                        opened == expected[std::size_t(y) * size.width() + x],
                        qPrintable(u"%1 at (%2, %3), threshold %4"_s.arg(phase == Phase::Dark ? u"dark"_s : u"light"_s)
                                       .arg(x)
                                       .arg(y)
                                       .arg(threshold)));
                }
            }
            const auto count = std::count(expected.cbegin(), expected.cend(), true);
            // Ties areaFraction with a thinnest feature to the same reference, so the reported
            // share and the mask cannot disagree.
            QCOMPARE(areaFraction(grey, threshold, phase, thinnest), double(count) / double(expected.size()));
        }
    }
}

// Lays a grid over the picture, lets the threshold decide each point and asks that the 95 %
// interval hold the true share. Such an interval misses now and then by its nature, about once in
// twenty, so a change of seed or grid can fail a row without any error in the counting.
void TestAnalysis::pointCountIntervalHoldsTruth()
{
    QFETCH(Kind, kind);
    QFETCH(double, share);
    QFETCH(double, boundaryWidth);
    QFETCH(quint32, seed);
    const Truth truth = phasePicture(kind, share, boundaryWidth, seed);
    QList<GridPoint> points = pointGrid(QRectF(truth.image.rect()), 12, 9);
    QCOMPARE(points.size(), 108);
    // Marks the points in place, at the bare threshold and without the opening. A point that falls
    // on a dark boundary line can therefore count as a hit.
    classifyPoints(&points, truth.image, otsuThreshold(greyHistogram(truth.image)), Phase::Dark);
    const PointCountResult count = pointCountResult(points);
    qInfo("point count: truth %.3f, P %.3f, 95 %% interval %.3f..%.3f", truth.darkFraction, count.fraction, count.low,
          count.high);
    QVERIFY(count.valid);
    QVERIFY(count.low <= truth.darkFraction && truth.darkFraction <= count.high);
}

// Here the interval comes from the scatter between fields and not from the number of points in one
// field, so each field contributes a single fraction.
void TestAnalysis::pointCountOverFieldsHoldsTruth()
{
    // Five fields of one specimen: the interval over the fields' P holds the specimen's share.
    QList<double> fractions;
    double truthSum = 0.0;
    for (quint32 field = 0; field < 5; ++field) {
        // The seeds 60 to 64 give five different pictures with the same requested share.
        const Truth truth = phasePicture(Kind::PoissonVoronoi, 0.35, 1.0, 60u + field);
        QList<GridPoint> points = pointGrid(QRectF(truth.image.rect()), 10, 10);
        classifyPoints(&points, truth.image, otsuThreshold(greyHistogram(truth.image)), Phase::Dark);
        fractions.append(pointCountResult(points).fraction);
        truthSum += truth.darkFraction;
    }
    const FieldStatistics statistics = fieldStatistics(fractions);
    // The fields' true shares differ a little, so the reference is their mean and not the
    // requested 0.35.
    const double truth = truthSum / 5.0;
    qInfo("point count over 5 fields: truth %.3f, mean %.3f ± %.3f, %%RA %.1f", truth, statistics.mean,
          statistics.confidenceHalfWidth, statistics.relativeAccuracyPercent);
    // Without a spread the half width is zero and the interval would shrink to the mean, so this
    // is settled first.
    QVERIFY(statistics.hasSpread);
    QVERIFY(statistics.low() <= truth && truth <= statistics.high());
}

// `low` and `high` bound the acceptable answers, because every threshold between two separate
// levels splits the histogram alike.
void TestAnalysis::otsuThresholdRule_data()
{
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    // From 50 to 199 the dark side holds exactly the first peak. A threshold of 200 would take in
    // the second one too, as the dark phase includes the threshold itself.
    QTest::newRow("два пика") << QList<int>{50, 200} << QList<int>{100, 300} << 50 << 199;
    // With one level there is nothing to separate, and the answer must be that level, which makes
    // the whole picture dark.
    QTest::newRow("один серый") << QList<int>{90} << QList<int>{1000} << 90 << 90;
    QTest::newRow("три уровня, тёмный отделён") << QList<int>{20, 180, 200} << QList<int>{500, 500, 500} << 20 << 179;
    // Nothing to decide, so any value in the grey range is accepted; the row asks for no more than
    // a usable answer.
    QTest::newRow("пустая гистограмма") << QList<int>{} << QList<int>{} << 0 << 255;
}

void TestAnalysis::otsuThresholdRule()
{
    QFETCH(QList<int>, levels);
    QFETCH(QList<int>, counts);
    QFETCH(int, low);
    QFETCH(int, high);
    // The braces zero all the bins; the loop sets just the levels named in the row.
    GreyHistogram histogram{};
    for (qsizetype i = 0; i < levels.size(); ++i) {
        histogram[std::size_t(levels[i])] = counts[i];
    }
    const int threshold = tevrolan::otsuThreshold(histogram);
    QVERIFY2(threshold >= low && threshold <= high, qPrintable(QString::number(threshold)));
    // An empty row has no first count, and the expected share would be divided by a total of zero.
    if (!levels.isEmpty()) {
        // Everything at or below the threshold is the dark phase.
        QCOMPARE(areaFraction(histogram, threshold, Phase::Dark),
                 double(counts.first()) / std::accumulate(counts.cbegin(), counts.cend(), 0.0));
    }
}

// For 30 of 100 the deviation is √(0.21 / 100) ≈ 0.046, and 1.96 of it gives an interval of about
// 0.210 to 0.390. With no hits or all hits the deviation is zero and the interval closes on the
// fraction. No points, or more hits than points, is invalid and reports zeros instead of a
// quotient.
void TestAnalysis::pointCountResultRule_data()
{
    QTest::addColumn<int>("hits");
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("deviation");
    QTest::addColumn<bool>("valid");
    QTest::newRow("30 из 100") << 30 << 100 << 0.3 << std::sqrt(0.3 * 0.7 / 100.0) << true;
    QTest::newRow("0 из 50") << 0 << 50 << 0.0 << 0.0 << true;
    QTest::newRow("все") << 25 << 25 << 1.0 << 0.0 << true;
    QTest::newRow("нет точек") << 0 << 0 << 0.0 << 0.0 << false;
    QTest::newRow("попаданий больше точек") << 5 << 4 << 0.0 << 0.0 << false;
}

void TestAnalysis::pointCountResultRule()
{
    QFETCH(int, hits);
    QFETCH(int, points);
    QFETCH(double, fraction);
    QFETCH(double, deviation);
    QFETCH(bool, valid);
    const PointCountResult result = tevrolan::pointCountResult(hits, points);
    QCOMPARE(result.valid, valid);
    QCOMPARE(result.fraction, fraction);
    QVERIFY(std::abs(result.standardDeviation - deviation) < 1e-12);
    if (valid) {
        // The interval is cut to the range from 0 to 1, as a share cannot leave it. The bounds are
        // looked at for valid results only.
        QVERIFY(std::abs(std::min(1.0, fraction + 1.96 * deviation) - result.high) < 1e-12);
        QVERIFY(std::abs(std::max(0.0, fraction - 1.96 * deviation) - result.low) < 1e-12);
    }
}

// The deviation divides by n - 1: for 1 to 5 the squares add up to 10, and 10 / 4 = 2.5. The
// factors are Student's 95 % values, 2.776 for four degrees of freedom and 12.706 for one, so the
// five fields get a half width of about 1.963.
void TestAnalysis::fieldStatisticsRule_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("deviation");
    QTest::addColumn<double>("halfWidth");
    QTest::newRow("пять полей") << QList<double>{1, 2, 3, 4, 5} << 3.0 << std::sqrt(2.5)
                                << 2.776 * std::sqrt(2.5) / std::sqrt(5.0);
    // Two fields are the fewest with a spread, and the price is high: 12.706 × 0.5 ≈ 6.35 around a
    // mean of 7.5.
    QTest::newRow("два поля") << QList<double>{7.0, 8.0} << 7.5 << std::sqrt(0.5)
                              << 12.706 * std::sqrt(0.5) / std::sqrt(2.0);
    // With one value n - 1 is zero, so deviation and half width are expected to be zero rather
    // than a division by it.
    QTest::newRow("одно поле") << QList<double>{6.2} << 6.2 << 0.0 << 0.0;
    QTest::newRow("пусто") << QList<double>{} << 0.0 << 0.0 << 0.0;
}

void TestAnalysis::fieldStatisticsRule()
{
    QFETCH(QList<double>, values);
    QFETCH(double, mean);
    QFETCH(double, deviation);
    QFETCH(double, halfWidth);
    const FieldStatistics statistics = tevrolan::fieldStatistics(values);
    QCOMPARE(statistics.count, int(values.size()));
    QVERIFY(std::abs(statistics.mean - mean) < 1e-12);
    QVERIFY(std::abs(statistics.standardDeviation - deviation) < 1e-12);
    QVERIFY(std::abs(statistics.confidenceHalfWidth - halfWidth) < 1e-12);
    QCOMPARE(statistics.hasSpread, values.size() >= 2);
    // The relative accuracy is the half width as a percentage of the mean. For the five fields
    // that is 1.963 / 3 ≈ 65.4 %.
    if (statistics.hasSpread) {
        QVERIFY(std::abs(statistics.relativeAccuracyPercent - halfWidth / mean * 100.0) < 1e-9);
    }
}

// The estimate is a straight line from 0.02 at no pearlite to 0.80 at full pearlite, so one half
// gives 0.02 + 0.39 = 0.41. Shares outside 0 to 1 are held at the nearer end instead of extending
// the line.
void TestAnalysis::carbon_data()
{
    QTest::addColumn<double>("pearlite");
    QTest::addColumn<double>("carbon");
    QTest::newRow("феррит") << 0.0 << 0.02;
    QTest::newRow("перлит") << 1.0 << 0.80;
    QTest::newRow("половина") << 0.5 << 0.41;
    QTest::newRow("меньше нуля") << -0.2 << 0.02;
    QTest::newRow("больше единицы") << 1.3 << 0.80;
}

void TestAnalysis::carbon()
{
    QFETCH(double, pearlite);
    QFETCH(double, carbon);
    QVERIFY(std::abs(carbonFromPearlite(pearlite) - carbon) < 1e-12);
    // The text shown with the estimate has to name hypoeutectoid steel, the kind of steel the
    // estimate is meant for.
    QVERIFY(carbonEstimateScope().contains(u"доэвтектоидной"_s));
}

// The circle is the one inscribed in the 100 × 100 rectangle. The corner point (5, 5) is about
// 63.6 from the centre, beyond the radius of 50, yet inside the rectangle, so one point tells the
// shapes apart.
void TestAnalysis::countingRegion_data()
{
    QTest::addColumn<CountingRegion::Shape>("shape");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<double>("area");
    const auto circle = CountingRegion::Shape::Circle;
    const auto rectangle = CountingRegion::Shape::Rectangle;
    QTest::newRow("центр круга") << circle << QPointF(50, 50) << true << std::numbers::pi * 2500.0;
    QTest::newRow("угол вне круга") << circle << QPointF(5, 5) << false << std::numbers::pi * 2500.0;
    QTest::newRow("угол прямоугольника") << rectangle << QPointF(5, 5) << true << 10000.0;
    QTest::newRow("вне прямоугольника") << rectangle << QPointF(101, 50) << false << 10000.0;
}

void TestAnalysis::countingRegion()
{
    QFETCH(CountingRegion::Shape, shape);
    QFETCH(QPointF, point);
    QFETCH(bool, inside);
    QFETCH(double, area);
    const CountingRegion region{shape, QRectF(0, 0, 100, 100)};
    QCOMPARE(region.contains(point), inside);
    // This area is the geometric one, π · 50² for the circle, unlike the pixel count used for the
    // Jeffries method.
    QCOMPARE(region.areaPixels(), area);
}

// The grey is a ramp of 4 per column, so a threshold turns into a column: at 100 the dark phase
// ends with x = 25.
void TestAnalysis::phaseTintMarksThePhase()
{
    QImage grey(64, 32, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            grey.scanLine(y)[x] = uchar(x * 4);
        }
    }
    const QColor colour(255, 0, 0, 128);
    QImage tint;
    // The tint starts as a null image, so the first call has to allocate it in the right size and
    // format.
    paintPhaseTint(grey, 100, Phase::Dark, colour, &tint);
    QCOMPARE(tint.size(), grey.size());
    QCOMPARE(tint.format(), QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < grey.width(); ++x) {
        // Only the alpha is compared: 128 where the colour lies and 0 where the picture must show
        // through unchanged.
        const QRgb pixel = tint.pixel(x, 5);
        QCOMPARE(qAlpha(pixel), x * 4 <= 100 ? 128 : 0);
    }
    // Moving the threshold paints into the same buffer.
    const uchar *buffer = tint.constBits();
    // Both the threshold and the phase change while the size stays, which is the case where the
    // buffer can be kept. A reallocation would show up as a new address.
    paintPhaseTint(grey, 200, Phase::Light, colour, &tint);
    QCOMPARE(tint.constBits(), buffer);
    // Column 60 has grey 240, above 200 and therefore light; column 10 has grey 40 and stays
    // clear.
    QCOMPARE(qAlpha(tint.pixel(60, 0)), 128);
    QCOMPARE(qAlpha(tint.pixel(10, 0)), 0);
    QCOMPARE(phaseTint(grey, 200, Phase::Light, colour), tint);
}

// The expected scale is the length of the unit in micrometres divided by the resolution. Besides
// the readable cases, the rows cover tags that give no usable scale and files whose offsets or
// counts point outside the data; those must end without a value.
void TestAnalysis::tiffResolution_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("micrometres");
    const auto tiff = [](std::optional<quint32> x, std::optional<quint32> y, std::optional<quint16> unit,
                         bool bigEndian = false, quint32 denominator = 1) {
        HandMadeTiff file;
        file.xResolution = x;
        file.yResolution = y;
        file.resolutionUnit = unit;
        file.bigEndian = bigEndian;
        file.resolutionDenominator = denominator;
        return file.bytes();
    };
    // 0: no value.
    QTest::newRow("на сантиметр") << tiff(20000, 20000, 3) << 0.5;
    // An inch is 25400 µm, so 25400 pixels per inch are exactly 1 µm each.
    QTest::newRow("на дюйм") << tiff(25400, 25400, 2) << 1.0;
    QTest::newRow("на дюйм, Motorola") << tiff(50800, 50800, 2, true) << 0.5;
    // The resolution is stored as a fraction: 40000 / 2 = 20000 per centimetre, and 10000 µm /
    // 20000 = 0.5.
    QTest::newRow("дробь") << tiff(40000, 40000, 3, false, 2) << 0.5;
    // TIFF defines the inch as the unit when the tag is absent, so 25400 / 12700 = 2.0.
    QTest::newRow("единица по умолчанию — дюйм") << tiff(12700, 12700, std::nullopt) << 2.0;
    QTest::newRow("без единицы") << tiff(20000, 20000, 1) << 0.0;
    // 72 and 96 per inch are common screen defaults that programs write without having measured
    // anything, so they must not become a scale.
    QTest::newRow("72 на дюйм") << tiff(72, 72, 2) << 0.0;
    QTest::newRow("96 на дюйм") << tiff(96, 96, 2) << 0.0;
    QTest::newRow("без разрешения") << tiff(std::nullopt, std::nullopt, 3) << 0.0;
    QTest::newRow("только X") << tiff(20000, std::nullopt, 3) << 0.0;
    // A single number cannot describe pixels that are not square, so differing axes give no scale.
    QTest::newRow("X и Y различны") << tiff(20000, 10000, 3) << 0.0;
    QTest::newRow("нулевое разрешение") << tiff(0, 0, 3) << 0.0;
    QTest::newRow("нулевой знаменатель") << tiff(20000, 20000, 3, false, 0) << 0.0;
    QTest::newRow("неизвестная единица") << tiff(20000, 20000, 7) << 0.0;
    const QByteArray good = tiff(20000, 20000, 3);
    QTest::newRow("обрезан в каталоге") << good.left(good.size() - 20) << 0.0;
    // The header takes eight bytes, and six of them end in the middle of the directory's offset.
    QTest::newRow("обрезан в заголовке") << good.left(6) << 0.0;
    QByteArray farDirectory = good;
    // Bytes 4 to 7 hold the offset of the first directory, lowest byte first. They become
    // 0x7fffffff, far past the end but still positive as a signed 32-bit number.
    farDirectory[4] = char(0xff);
    farDirectory[5] = char(0xff);
    farDirectory[6] = char(0xff);
    farDirectory[7] = char(0x7f);
    QTest::newRow("каталог за концом файла") << farDirectory << 0.0;
    QByteArray manyEntries = good;
    // Two bytes of the offset are enough here because the hand-made file is small. The shift binds
    // tighter than the |, so the upper byte is moved before they are joined.
    const int directory = int(uchar(good[4])) | int(uchar(good[5])) << 8;
    // A directory begins with its number of entries in two bytes; both set to 0xff claim 65535
    // entries that the file does not hold.
    manyEntries[directory] = char(0xff);
    manyEntries[directory + 1] = char(0xff);
    QTest::newRow("65535 записей") << manyEntries << 0.0;
    QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n....") << 0.0;
    QTest::newRow("пусто") << QByteArray() << 0.0;
}

void TestAnalysis::tiffResolution()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, micrometres);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const std::optional<double> scale = tiffMicrometresPerPixel(buffer);
    // Comparing a double exactly is sound here, since the zero is written literally in the row and
    // is not computed.
    if (micrometres == 0.0) {
        QVERIFY(!scale);
    } else {
        QVERIFY(scale);
        QVERIFY(std::abs(*scale - micrometres) < 1e-9);
    }
}

// A camera that uses a small part of the 16 bits would look nearly black if the lower byte were
// just dropped. The stretch maps the darkest value present to 0 and the brightest to 255.
void TestAnalysis::greyOf16BitIsStretched()
{
    QImage deep(100, 10, QImage::Format_Grayscale16);
    for (int y = 0; y < deep.height(); ++y) {
        auto *line = reinterpret_cast<quint16 *>(deep.scanLine(y));
        for (int x = 0; x < deep.width(); ++x) {
            // A camera's range: 1000..3970, a twentieth of what 16 bits hold.
            line[x] = quint16(1000 + 30 * x);
        }
    }
    const QImage grey = greyForAnalysis(deep);
    QCOMPARE(grey.format(), QImage::Format_Grayscale8);
    QCOMPARE(grey.pixelColor(0, 0).red(), 0);
    QCOMPARE(grey.pixelColor(99, 0).red(), 255);
    // Column 50 holds 2500, and (2500 - 1000) / 2970 × 255 ≈ 128.8; the tolerance of 1 leaves the
    // rounding open.
    QVERIFY(std::abs(grey.pixelColor(50, 0).red() - 129) <= 1);
    QImage flat(10, 10, QImage::Format_Grayscale16);
    flat.fill(Qt::white);
    // A flat picture has no range to divide by, and the middle grey is expected for it.
    QCOMPARE(greyForAnalysis(flat).pixelColor(3, 3).red(), 128);
}

// The same density is written into several formats, but a scale is expected from TIFF alone:
// 2000000 pixels per metre are 0.5 µm each. 2835 per metre is 72 per inch, which gives no scale
// even in a TIFF.
void TestAnalysis::specimenFiles_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QImage::Format>("pixelFormat");
    QTest::addColumn<int>("dotsPerMetre");
    QTest::addColumn<QImage::Format>("expectedFormat");
    QTest::addColumn<double>("micrometres");
    QTest::newRow("JPEG") << u"jpg"_s << QImage::Format_RGB32 << 2000000 << QImage::Format_RGB32 << 0.0;
    QTest::newRow("PNG") << u"png"_s << QImage::Format_Grayscale8 << 2000000 << QImage::Format_Grayscale8 << 0.0;
    QTest::newRow("BMP") << u"bmp"_s << QImage::Format_RGB32 << 2835 << QImage::Format_RGB32 << 0.0;
    QTest::newRow("TIFF 8 бит, 0,5 мкм") << u"tif"_s << QImage::Format_Grayscale8 << 2000000
                                         << QImage::Format_Grayscale8 << 0.5;
    // Goes in with 16 bits and must come out as 8-bit grey, which shows that SpecimenFile has
    // already stretched it.
    QTest::newRow("TIFF 16 бит, 0,25 мкм")
        << u"tiff"_s << QImage::Format_Grayscale16 << 4000000 << QImage::Format_Grayscale8 << 0.25;
    QTest::newRow("TIFF 72 на дюйм") << u"tif"_s << QImage::Format_RGB32 << 2835 << QImage::Format_RGB32 << 0.0;
}

// A round trip through a real file: Qt writes the picture, SpecimenFile reads it back, and size,
// format and scale are compared. The Cyrillic file name is part of the test, and the writer picks
// the format by the suffix.
void TestAnalysis::specimenFiles()
{
    QFETCH(QString, format);
    QFETCH(QImage::Format, pixelFormat);
    QFETCH(int, dotsPerMetre);
    QFETCH(QImage::Format, expectedFormat);
    QFETCH(double, micrometres);
    QImage image(120, 80, pixelFormat);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int level = 40 + x;
            image.setPixelColor(x, y, QColor(level, level, level));
        }
    }
    // Overwrites the 8-bit levels with true 16-bit ones, from 5000 to 16900, so that there is a
    // partial range to stretch.
    if (pixelFormat == QImage::Format_Grayscale16) {
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<quint16 *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                line[x] = quint16(5000 + 100 * x);
            }
        }
    }
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    QTemporaryDir folder;
    const QString file = folder.filePath(u"образец."_s + format);
    QImageWriter writer(file);
    QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
    const SpecimenFile specimen = SpecimenFile::read(file);
    QCOMPARE(specimen.image.size(), image.size());
    QCOMPARE(specimen.image.format(), expectedFormat);
    if (micrometres == 0.0) {
        QVERIFY(!specimen.micrometresPerPixel);
    } else {
        QVERIFY(specimen.micrometresPerPixel);
        QVERIFY(std::abs(*specimen.micrometresPerPixel - micrometres) < 1e-6);
    }
    if (pixelFormat == QImage::Format_Grayscale16) {
        // Stretched over the full range.
        const QImage grey = greyForAnalysis(specimen.image);
        QCOMPARE(qGray(grey.pixel(0, 0)), 0);
        QCOMPARE(qGray(grey.pixel(119, 0)), 255);
    }
}

// Decoded means that PngRows gives the picture itself, Unsuited that it leaves an intact file to
// Qt's reader, and Failed that the file is damaged. The cut of 300 bytes falls inside the data, as
// 37 × 30 random RGB pixels are 3330 bytes and hardly compress; the cut of 8 leaves the PNG
// signature alone.
void TestAnalysis::pngRowsAsQtReadsThem_data()
{
    QTest::addColumn<int>("colourType");
    QTest::addColumn<int>("bitDepth");
    QTest::addColumn<bool>("interlaced");
    QTest::addColumn<bool>("transparentColour");
    QTest::addColumn<int>("cutTo"); // bytes kept of the file; 0: all
    QTest::addColumn<PngRows::Outcome>("outcome");
    using Outcome = PngRows::Outcome;
    QTest::newRow("серый") << PNG_COLOR_TYPE_GRAY << 8 << false << false << 0 << Outcome::Decoded;
    QTest::newRow("серый с альфой") << PNG_COLOR_TYPE_GRAY_ALPHA << 8 << false << false << 0 << Outcome::Decoded;
    QTest::newRow("RGB") << PNG_COLOR_TYPE_RGB << 8 << false << false << 0 << Outcome::Decoded;
    QTest::newRow("RGBA") << PNG_COLOR_TYPE_RGB_ALPHA << 8 << false << false << 0 << Outcome::Decoded;
    QTest::newRow("серый 16 бит") << PNG_COLOR_TYPE_GRAY << 16 << false << false << 0 << Outcome::Unsuited;
    QTest::newRow("RGB 16 бит") << PNG_COLOR_TYPE_RGB << 16 << false << false << 0 << Outcome::Unsuited;
    QTest::newRow("палитра") << PNG_COLOR_TYPE_PALETTE << 8 << false << false << 0 << Outcome::Unsuited;
    QTest::newRow("чересстрочный") << PNG_COLOR_TYPE_RGB << 8 << true << false << 0 << Outcome::Unsuited;
    QTest::newRow("прозрачный серый") << PNG_COLOR_TYPE_GRAY << 8 << false << true << 0 << Outcome::Unsuited;
    QTest::newRow("обрезан в данных") << PNG_COLOR_TYPE_RGB << 8 << false << false << 300 << Outcome::Failed;
    QTest::newRow("только подпись") << PNG_COLOR_TYPE_GRAY << 8 << false << false << 8 << Outcome::Failed;
}

// Writes a PNG with random samples, reads it with Qt for reference and then with PngRows, and
// checks the finished picture as well as each progress report on the way.
void TestAnalysis::pngRowsAsQtReadsThem()
{
    QFETCH(int, colourType);
    QFETCH(int, bitDepth);
    QFETCH(bool, interlaced);
    QFETCH(bool, transparentColour);
    QFETCH(int, cutTo);
    QFETCH(PngRows::Outcome, outcome);
    // The width of 37 is no multiple of four, so grey and RGB rows end in padding bytes and a
    // mistake in the row length would show.
    HandMadePng png{37, 30, colourType, bitDepth, interlaced, transparentColour, {}};
    const int channels = colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_PALETTE ? 1
                         : colourType == PNG_COLOR_TYPE_GRAY_ALPHA                                 ? 2
                         : colourType == PNG_COLOR_TYPE_RGB                                        ? 3
                                                                                                   : 4;
    // The largest sample value: palette indices stay within 0 to 3, the others use their full bit
    // depth.
    const int most = colourType == PNG_COLOR_TYPE_PALETTE ? 3 : (1 << bitDepth) - 1;
    QRandomGenerator random(quint32(colourType * 100 + bitDepth));
    for (int i = 0; i < png.width * png.height * channels; ++i) {
        png.samples.append(int(random.bounded(most + 1)));
    }
    QTemporaryDir folder;
    const QString file = folder.filePath(u"шлиф.png"_s);
    QVERIFY(png.write(file));
    if (cutTo > 0) {
        QFile cut(file);
        QVERIFY(cut.resize(cutTo));
    }
    QImage qtImage;
    QImageReader(file).read(&qtImage);

    QList<int> calls;
    bool rowsFinal = true;
    // Seven rows per report do not divide 30 evenly, so the last report is a short one: 7, 14, 21,
    // 28 and then 30.
    const PngRows rows = PngRows::read(file, 7, [&](const QImage &image, int rowsDone) {
        calls.append(rowsDone);
        // The rows said to be done are the rows Qt's reader gives.
        const int rowBytes = image.width() * image.depth() / 8;
        for (int y = 0; y < rowsDone && !qtImage.isNull(); ++y) {
            // The result is gathered in a flag, because a failing QVERIFY would return from the
            // lambda alone. The comparison stops at rowBytes, since the padding behind a row may
            // differ.
            rowsFinal = rowsFinal &&
                        std::equal(image.constScanLine(y), image.constScanLine(y) + rowBytes, qtImage.constScanLine(y));
        }
    });
    QCOMPARE(rows.outcome, outcome);
    if (outcome != PngRows::Outcome::Decoded) {
        QVERIFY(rows.image.isNull());
        // What PngRows does not take, Qt's reader does; what neither reads gets the Russian message.
        if (outcome == PngRows::Outcome::Unsuited) {
            // Qt gives 16-bit grey as it is stored, while SpecimenFile hands it out stretched to 8
            // bits, so the reference is stretched the same way.
            const bool deep = qtImage.format() == QImage::Format_Grayscale16;
            QCOMPARE(SpecimenFile::read(file).image, deep ? greyForAnalysis(qtImage) : qtImage);
        } else {
            QVERIFY_THROWS_EXCEPTION(AtlasError, SpecimenFile::read(file));
        }
        return;
    }
    QCOMPARE(rows.image.format(), qtImage.format());
    QCOMPARE(rows.image, qtImage);
    QCOMPARE(calls, (QList<int>{7, 14, 21, 28, 30}));
    QVERIFY(rowsFinal);
    // The whole reader has to agree with the row reader, whichever route it takes inside.
    QCOMPARE(SpecimenFile::read(file).image, qtImage);
}

// The message must name the file, and a missing file is told apart from one that cannot be
// decoded. Forty bytes of the hand-made TIFF hold its header but not the whole file.
void TestAnalysis::unreadableFileNamesIt_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("не снимок") << QByteArray("это не снимок") << u"шлиф.png"_s
                               << u"Не удалось прочитать снимок «шлиф.png»"_s;
    QTest::newRow("обрезанный TIFF") << HandMadeTiff().bytes().left(40) << u"шлиф.tif"_s
                                     << u"Не удалось прочитать снимок «шлиф.tif»"_s;
    QTest::newRow("нет файла") << QByteArray() << u"нет.jpg"_s << u"Снимок «нет.jpg» не найден"_s;
}

void TestAnalysis::unreadableFileNamesIt()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QTemporaryDir folder;
    const QString file = folder.filePath(name);
    // The row with no bytes leaves the file uncreated, which is how it tests a missing one. `out`
    // closes at the end of this block, so the data is on disk before the reading starts.
    if (!bytes.isEmpty()) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    try {
        SpecimenFile::read(file);
        // Reached only when nothing was thrown; without it a silent success would pass the test.
        QFAIL("read a file that is no picture");
    } catch (const AtlasError &error) {
        QVERIFY2(error.message().startsWith(message), qPrintable(error.message()));
    }
}

// Every message begins from what the path is, not from what a decoder made of it. `%1` takes the
// file's name without its folder.
void TestAnalysis::fileKindsAreTold_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("нет файла") << u"missing"_s << u"Снимок «%1» не найден"_s;
    QTest::newRow("папка") << u"folder"_s << u"«%1» — папка, а не файл снимка"_s;
    QTest::newRow("FIFO") << u"fifo"_s << u"«%1» — канал, а не файл снимка"_s;
    QTest::newRow("ссылка на /dev/zero") << u"device"_s << u"«%1» — устройство, а не файл снимка"_s;
    QTest::newRow("нет прав") << u"forbidden"_s << u"Снимок «%1» недоступен: нет прав на чтение"_s;
}

// Puts something other than a readable picture under a picture's name and asks both read and
// readPreview for the same exact message. For a missing file nothing is created.
void TestAnalysis::fileKindsAreTold()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // Root passes permission checks, so the forbidden file would simply open and the row would
    // fail for no reason.
    if (kind == u"forbidden"_s && ::geteuid() == 0) {
        QSKIP("root reads a file whatever its permissions");
    }
    QTemporaryDir folder;
    const QString file = folder.filePath(u"шлиф.png"_s);
    if (kind == u"folder"_s) {
        QVERIFY(QDir().mkpath(file));
    } else if (kind == u"fifo"_s) {
        // No one writes to this FIFO, so an ordinary blocking open for reading would hang here;
        // the time limit at the end guards against that.
        QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
    } else if (kind == u"device"_s) {
        // /dev/zero never ends, so reading it to the end would not return either.
        QVERIFY(QFile::link(u"/dev/zero"_s, file));
    } else if (kind == u"forbidden"_s) {
        // The file is a valid picture first and loses its permissions afterwards, so the missing
        // right to read is the one thing that can fail.
        QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(file));
        QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions()));
    }
    QElapsedTimer timer;
    timer.start();
    // Two lambdas have two different types, and the list needs one, hence std::function.
    for (const auto &read : {std::function<void()>([&] { SpecimenFile::read(file); }),
                             std::function<void()>([&] { SpecimenFile::readPreview(file); })}) {
        try {
            read();
            QFAIL("read what is no picture file");
        } catch (const AtlasError &error) {
            QCOMPARE(error.message(), message.arg(u"шлиф.png"_s));
        }
    }
    // A FIFO is never opened to wait for a writer.
    QVERIFY(timer.elapsed() < 5000);
}

void TestAnalysis::largePicturesOpen_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QImage::Format>("pixels");
    QTest::addColumn<QString>("format");
    // 196 MB decoded, and 134 MB: each over the 128 MB Qt 6.4 allows by default, within the window's 64 Mpx.
    QTest::newRow("JPEG 7000 × 7000, цветной") << QSize(7000, 7000) << QImage::Format_RGB32 << u"jpg"_s;
    QTest::newRow("TIFF 16,8 Мпикс, RGB 16 бит") << QSize(4096, 4096) << QImage::Format_RGBX64 << u"tif"_s;
}

// Shows that reading lifts Qt's allocation limit far enough for big pictures, with a single colour
// so that one pixel in the middle is proof enough.
void TestAnalysis::largePicturesOpen()
{
    QFETCH(QSize, size);
    QFETCH(QImage::Format, pixels);
    QFETCH(QString, format);
    QTemporaryDir folder;
    const QString file = folder.filePath(u"большой."_s + format);
    {
        // The block ends the life of the source image before the file is read, so two pictures of
        // well over 100 MB need not be held at once.
        QImage image(size, pixels);
        image.fill(QColor(90, 120, 150));
        QImageWriter writer(file);
        QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
    }
    const SpecimenFile specimen = SpecimenFile::read(file);
    QCOMPARE(specimen.image.size(), size);
    // JPEG's colour conversion moves a level or two.
    QVERIFY(std::abs(qGreen(specimen.image.pixel(size.width() / 2, size.height() / 2)) - 120) <= 3);
}

// The rows vary what changes the layout in the file: compression, an odd width and a height that
// needs many strips. 50000 levels above 1000 reach 50999, still within 16 bits. The flat row has
// no range to stretch.
void TestAnalysis::grey16TiffAsQtReadsIt_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("compression"); // Qt's TIFF writer: 0 none, 1 LZW
    QTest::addColumn<int>("levels");      // distinct levels above 1000; 1: a flat picture
    QTest::newRow("несжатый") << QSize(320, 200) << 0 << 3000;
    QTest::newRow("LZW") << QSize(320, 200) << 1 << 3000;
    QTest::newRow("нечётная ширина, много полос") << QSize(333, 777) << 0 << 50000;
    QTest::newRow("ровный") << QSize(64, 64) << 0 << 1;
}

// Compares the direct reading of 16-bit grey TIFF with the long way round, Qt's reader followed by
// greyForAnalysis. The two must agree in every pixel, so a change to the stretch has to reach
// both.
void TestAnalysis::grey16TiffAsQtReadsIt()
{
    QFETCH(QSize, size);
    QFETCH(int, compression);
    QFETCH(int, levels);
    QImage deep(size, QImage::Format_Grayscale16);
    QRandomGenerator random(7);
    for (int y = 0; y < deep.height(); ++y) {
        auto *line = reinterpret_cast<quint16 *>(deep.scanLine(y));
        for (int x = 0; x < deep.width(); ++x) {
            // A single level leaves out the random part, which makes each pixel 1000.
            line[x] = quint16(1000 + (levels > 1 ? random.bounded(levels) : 0));
        }
    }
    QTemporaryDir folder;
    const QString file = folder.filePath(u"камера.tif"_s);
    QImageWriter writer(file, "tiff");
    writer.setCompression(compression);
    QVERIFY2(writer.write(deep), qPrintable(writer.errorString()));
    QImage qtImage;
    QVERIFY(QImageReader(file).read(&qtImage));
    // Makes sure that the reference still has its 16 bits; had Qt reduced it already, the
    // comparison below would not test the stretch.
    QCOMPARE(qtImage.format(), QImage::Format_Grayscale16);
    // Read by libtiff straight into 8 bits, pixel for pixel what Qt's reader and the stretch give.
    const QImage ours = SpecimenFile::read(file).image;
    QCOMPARE(ours.format(), QImage::Format_Grayscale8);
    QCOMPARE(ours, greyForAnalysis(qtImage));
    // Cut in its data, it still gets the Russian message.
    QFile cut(file);
    // Half of the file is cut away, so the picture's data can no longer be complete.
    QVERIFY(cut.resize(cut.size() / 2));
    QVERIFY_THROWS_EXCEPTION(AtlasError, SpecimenFile::read(file));
}

// Runs under QCoreApplication without a window system, which is enough for QImage and the file
// readers, so the test also works where there is no display.
QTEST_GUILESS_MAIN(TestAnalysis)
#include "tst_analysis.moc"
