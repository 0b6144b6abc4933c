/*
 * Checks corrections made by hand to a grain map: boundaries drawn or erased, regions left out or
 * put back. Small hand-made maps give counts that can be worked out on paper, while generated
 * Voronoi pictures supply many grains at once. The tests repeatedly hold a result kept up step by
 * step, a GrainTally or a GrainMapChanges record, against the same result computed afresh. A tally
 * is built on a map before the first correction and must then be handed to each one that follows,
 * or it no longer describes that map. Undo records work as a stack, the newest taken back first.
 */
#include "PoissonVoronoiPicture.h"

#include "measure/CountingRegion.h"
#include "measure/GrainMap.h"
#include "measure/GrainMapEdit.h"

#include <QTest>

using namespace tevrolan;

using Corrections = QList<GrainMapCorrection>;
// Lets the list be a column type for QFETCH. The macro has to stand at global scope, so it cannot
// move into the unnamed namespace below.
Q_DECLARE_METATYPE(Corrections)
using Points = QList<QPointF>;

namespace {

// Three grains side by side, 20 × 30 pixels each, parted by the one-pixel network the built map draws: on the pixel
// whose right neighbour is the next grain (x = 19 and 39), owned by the grain it was carved from.
GrainMap threeGrains()
{
    GrainMap map;
    map.width = 60;
    map.height = 30;
    map.grainCount = 3;
    map.boundaryWidthPixels = 1;
    const std::size_t count = std::size_t(map.width) * std::size_t(map.height);
    map.labels.resize(count);
    map.owners.resize(count);
    map.leftOut.assign(count, LeftOut::None);
    for (int y = 0; y < map.height; ++y) {
        for (int x = 0; x < map.width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(map.width) + std::size_t(x);
            // Integer division numbers the grains from 1: x = 0 to 19 gives 1, 20 to 39 gives 2,
            // 40 to 59 gives 3. Label 0 stays free for the network.
            const qint32 grain = qint32(x / 20 + 1);
            map.owners[i] = grain;
            // A network pixel loses its label but keeps its owner: at x = 19 the label is 0 and
            // the owner 1. The whole picture therefore still measures 60 × 30 = 1800 pixels of
            // area, network included.
            map.labels[i] = x == 19 || x == 39 ? 0 : grain;
        }
    }
    return map;
}

GrainMapCorrection correction(GrainMapCorrection::Kind kind, QLineF stroke)
{
    return {kind, stroke};
}

// The probes: a row across all three grains and a column down the middle one.
const QLineF kRow(0.0, 5.5, 60.0, 5.5);
// The row at y = 5.5 lies above the boundaries the corrections draw, which start at y = 8.5 or
// lower, so drawing leaves its count at 2. The column stands at x = 30.5, inside the middle grain,
// and meets no network until something is drawn across it.
const QLineF kColumn(30.5, 0.0, 30.5, 30.0);

double crossingsAlong(const GrainMap &map, const QLineF &line)
{
    return networkIntercepts(map, {line}).crossings;
}

// One grain of 100 × 100 pixels, no network: what a freehand stroke parts shows alone.
GrainMap oneGrain()
{
    GrainMap map;
    map.width = 100;
    map.height = 100;
    map.grainCount = 1;
    map.boundaryWidthPixels = 1;
    const std::size_t count = std::size_t(map.width) * std::size_t(map.height);
    map.labels.assign(count, 1);
    map.owners.assign(count, 1);
    map.leftOut.assign(count, LeftOut::None);
    return map;
}

// Gives a braced list of points one definite type, so that the data rows can write strokes inline.
QPolygonF polyline(const Points &points)
{
    return QPolygonF(points);
}

// A circle of `count` points about `centre`, its last point its first.
QPolygonF circle(QPointF centre, double radius, int count)
{
    QPolygonF out;
    // One point more than `count` is appended. The remainder brings the last angle back to exactly
    // 0, so the loop closes on an identical point; the sine of a computed 2π would be off by a
    // rounding error.
    for (int k = 0; k <= count; ++k) {
        const double angle = 2.0 * M_PI * (k % count) / count;
        out.append(centre + radius * QPointF(std::cos(angle), std::sin(angle)));
    }
    return out;
}

// Takes the shortest distance from the point to any segment. The line must have at least one
// point, since the first vertex gives the starting value; with just one point that value is the
// answer.
double distanceToPolyline(QPointF p, const QPolygonF &line)
{
    double best = QLineF(p, line.constFirst()).length();
    for (qsizetype k = 1; k < line.size(); ++k) {
        const QPointF a = line.at(k - 1);
        const QPointF ab = line.at(k) - a;
        const double length2 = QPointF::dotProduct(ab, ab);
        // The foot of the perpendicular is held between the segment's ends. A segment of no
        // length, as a click kept as the same point twice gives, would divide by zero, so its
        // start is used instead.
        const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
        best = std::min(best, QLineF(p, a + t * ab).length());
    }
    return best;
}

// The grain count is compared as well as the pixels, so an undo that restores the labels but
// leaves the count raised does not pass. Width, height and boundary width are not looked at, so
// both maps should come from the same picture.
bool sameMap(const GrainMap &a, const GrainMap &b)
{
    return a.labels == b.labels && a.leftOut == b.leftOut && a.owners == b.owners && a.grainCount == b.grainCount;
}

// The built map a run of corrections is made on: many grains, with particles and edges.
const GrainMap &builtMap()
{
    static const GrainMap map = [] {
        PoissonVoronoiPicture::Settings settings;
        settings.size = QSize(300, 240);
        settings.meanCellAreaPixels = 500.0;
        settings.seed = 7;
        return grainMap(PoissonVoronoiPicture(settings).image());
    }();
    return map;
}

} // namespace

// QTest runs each private slot as a test and feeds it the rows of the slot with the same name
// ending in _data, where there is one. The two names must be changed together.
class TestGrainMapEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void corrections_data();
    void corrections();
    void crossingsWhereCounted();
    void tallyThroughManyCorrections();
    void emptyAndOutside();
    void freehandBoundary_data();
    void freehandBoundary();
    void simplified_data();
    void simplified();
    void undoneAsBuiltAgain_data();
    void undoneAsBuiltAgain();
    void largeChangeNotKept();
};

void TestGrainMapEdit::corrections_data()
{
    using Kind = GrainMapCorrection::Kind;
    // The columns are fetched by these names and types in corrections(), and each row streams its
    // values in this order. A mismatch shows up when the test runs, not when it is compiled.
    QTest::addColumn<Corrections>("applied");
    QTest::addColumn<int>("grains");
    QTest::addColumn<double>("rowCrossings");
    QTest::addColumn<double>("columnCrossings");
    QTest::addColumn<double>("areaPixels");
    QTest::addColumn<int>("grainsCounted"); // inside + cut, by grainMapCount over the whole picture

    QTest::newRow("as built") << Corrections{} << 3 << 2.0 << 0.0 << 1800.0 << 3;
    // The stroke runs from column 20 to column 38, right up to the network at x = 19 and 39, so
    // the middle grain falls into two and 3 grains become 4.
    QTest::newRow("boundary drawn across the middle grain")
        << Corrections{correction(Kind::DrawBoundary, QLineF(20.5, 15.5, 38.5, 15.5))} << 4 << 2.0 << 1.0 << 1800.0
        << 4;
    // Columns 20 to 23 and 35 to 38 stay open at the ends, so the grain still hangs together round
    // the stroke. The column probe crosses the line all the same, so crossings go up while grains
    // do not.
    QTest::newRow("boundary drawn short of the network: a spur, no new grain")
        << Corrections{correction(Kind::DrawBoundary, QLineF(24.5, 15.5, 34.5, 15.5))} << 3 << 2.0 << 1.0 << 1800.0
        << 3;
    // A stroke of no length is a click. It takes away the whole boundary between the two grains,
    // not just the pixels near it, which is why the row at y = 5.5 loses its crossing to a click
    // at y = 12.
    QTest::newRow("boundary clicked away")
        << Corrections{correction(Kind::EraseBoundary, QLineF(19.5, 12.0, 19.5, 12.0))} << 2 << 1.0 << 0.0 << 1800.0
        << 2;
    QTest::newRow("boundary stroked over")
        << Corrections{correction(Kind::EraseBoundary, QLineF(30.0, 20.0, 50.0, 20.0))} << 2 << 1.0 << 0.0 << 1800.0
        << 2;
    // The second stroke goes down through the drawn line at x = 30.5 without reaching the side
    // boundaries, so the two halves join again and the built network stays.
    QTest::newRow("drawn boundary erased again")
        << Corrections{correction(Kind::DrawBoundary, QLineF(20.5, 15.5, 38.5, 15.5)),
                       correction(Kind::EraseBoundary, QLineF(30.5, 10.0, 30.5, 20.0))}
        << 3 << 2.0 << 0.0 << 1800.0 << 3;
    // For a region the line is the diagonal of a rectangle. Columns 39 to 59 over 30 rows are 21 ×
    // 30 = 630 pixels, and 1800 − 630 = 1170. Column 39 is network, so the row probe loses that
    // crossing too.
    QTest::newRow("grain left out whole")
        << Corrections{correction(Kind::LeaveOut, QLineF(39.0, 0.0, 60.0, 30.0))} << 2 << 1.0 << 0.0 << 1170.0 << 2;
    // The band is 19 columns by 2 rows, 38 pixels, leaving 1762. It separates the grain's upper
    // and lower parts, but the column probe still counts 0, because a left-out pixel is not a
    // boundary.
    QTest::newRow("grain cut in two by a band left out")
        << Corrections{correction(Kind::LeaveOut, QLineF(20.0, 10.0, 39.0, 12.0))} << 4 << 2.0 << 0.0 << 1762.0 << 4;
    QTest::newRow("left-out region put back") << Corrections{correction(Kind::LeaveOut, QLineF(39.0, 0.0, 60.0, 30.0)),
                                                             correction(Kind::PutBack, QLineF(50.0, 15.0, 50.0, 15.0))}
                                              << 3 << 2.0 << 0.0 << 1800.0 << 3;
    QTest::newRow("boundary clicked away, the click one point")
        << Corrections{{Kind::EraseBoundary, QPolygonF(Points{QPointF(39.5, 20.0)})}} << 2 << 1.0 << 0.0 << 1800.0 << 2;
    // The zigzag passes x = 19 on its first segment and x = 39 on its third, so one stroke removes
    // both boundaries and the three grains become one.
    QTest::newRow("freehand stroke over both boundaries: one grain")
        << Corrections{{Kind::EraseBoundary, polyline({{10, 25}, {20, 8}, {30, 22}, {40, 6}, {50, 25}})}} << 1 << 0.0
        << 0.0 << 1800.0 << 1;
    QTest::newRow("freehand boundary bent across the middle grain")
        << Corrections{{Kind::DrawBoundary, polyline({{20.5, 8.5}, {29.5, 25.5}, {38.5, 8.5}})}} << 4 << 2.0 << 1.0
        << 1800.0 << 4;
    // The last point stops at x = 33.5, short of the network at 39. The stroke has already passed
    // x = 30.5, so the column probe counts it although nothing is parted.
    QTest::newRow("freehand boundary ending inside the grain: a spur")
        << Corrections{{Kind::DrawBoundary, polyline({{20.5, 8.5}, {29.5, 25.5}, {33.5, 20.5}})}} << 3 << 2.0 << 1.0
        << 1800.0 << 3;
    // The nearest network is at x = 19, 9 pixels from the click. The map has to come through
    // unchanged.
    QTest::newRow("click far from any boundary erases nothing")
        << Corrections{correction(Kind::EraseBoundary, QLineF(10.0, 15.0, 10.0, 15.0))} << 3 << 2.0 << 0.0 << 1800.0
        << 3;
}

void TestGrainMapEdit::corrections()
{
    QFETCH(Corrections, applied);
    QFETCH(int, grains);
    QFETCH(double, rowCrossings);
    QFETCH(double, columnCrossings);
    QFETCH(double, areaPixels);
    QFETCH(int, grainsCounted);

    // The map as built is passed along with each correction and must stay untouched, so the
    // corrections are made on copies.
    const GrainMap found = threeGrains();
    GrainMap map = found;
    // The count kept through the corrections, in a region that cuts the grains, agrees with one made afresh.
    const CountingRegion circle{CountingRegion::Shape::Circle, QRectF(8, 2, 44, 26)};
    GrainMap tallied = found;
    GrainTally tally(tallied, circle);
    for (const GrainMapCorrection &c : applied) {
        applyCorrection(map, found, c);
        // The same correction is made once without a tally and once with one. Keeping the count
        // must not alter what happens to the pixels, which the comparison of labels below checks.
        applyCorrection(tallied, found, c, &tally);
    }
    QVERIFY(tallied.labels == map.labels);
    const PlanimetricResult afresh = grainMapCount(map, circle, 1000.0);
    const PlanimetricResult kept = tally.result(1000.0);
    QCOMPARE(kept.inside, afresh.inside);
    QCOMPARE(kept.cut, afresh.cut);
    QCOMPARE(kept.areaSquareMillimetres, afresh.areaSquareMillimetres);
    QCOMPARE(grainsOnMap(map), grains);
    QCOMPARE(crossingsAlong(map, kRow), rowCrossings);
    QCOMPARE(crossingsAlong(map, kColumn), columnCrossings);
    // At 1000 µm a pixel the area in mm² is the area in pixels.
    const PlanimetricResult counted =
        grainMapCount(map, {CountingRegion::Shape::Rectangle, QRectF(0, 0, 60, 30)}, 1000.0);
    QCOMPARE(counted.areaSquareMillimetres, areaPixels);
    // A grain touching the edge of the region is listed as cut, not inside, so the number of
    // grains is the two lists together.
    QCOMPARE(int(counted.inside.size() + counted.cut.size()), grainsCounted);
    // Every pixel is a grain's, the network's or left out, and no label is beyond the count grainMapCount sizes by.
    for (const qint32 label : map.labels) {
        // Label −1 marks a left-out pixel and 0 the network. The upper limit matters after a grain
        // is split, when the new label must be covered by a raised grainCount.
        QVERIFY(label >= -1 && label <= map.grainCount);
    }
}

void TestGrainMapEdit::crossingsWhereCounted()
{
    // Where the marks go agrees with what is counted, triple points included, on a built map of many grains.
    PoissonVoronoiPicture::Settings settings;
    settings.size = QSize(400, 300);
    settings.meanCellAreaPixels = 600.0;
    const PoissonVoronoiPicture picture(settings);
    const GrainMap map = grainMap(picture.image());
    QVERIFY(!map.isNull());
    // The slanted lines are added to the regular test lines so that crossings are also met at odd
    // angles and from right to left.
    const QList<QLineF> lines = networkTestLines(QSize(map.width, map.height), 30.0) +
                                QList<QLineF>{QLineF(3.2, 7.9, 391.0, 288.4), QLineF(390.0, 10.0, 12.0, 250.0)};
    double weights = 0.0;
    int triples = 0;
    for (const QLineF &line : lines) {
        for (const NetworkCrossing &crossing : networkCrossings(map, line)) {
            // A triple point weighs 1.5 and a plain crossing 1, the weights networkIntercepts has
            // to use for the sums to agree. Two plain crossings and one triple point, for example,
            // make 3.5.
            weights += crossing.triplePoint ? 1.5 : 1.0;
            triples += crossing.triplePoint ? 1 : 0;
            // The mark may lie up to one pixel beyond the line's length, which leaves room for its
            // being placed by pixel.
            QVERIFY(QLineF(line.p1(), crossing.at).length() <= line.length() + 1.0);
        }
    }
    const NetworkIntercepts counted = networkIntercepts(map, lines);
    // Without this floor the comparisons below would also hold for a map with no network, where
    // both sides are 0.
    QVERIFY(counted.crossings > 100.0);
    QCOMPARE(weights, counted.crossings);
    QCOMPARE(triples, counted.triplePoints);
}

void TestGrainMapEdit::tallyThroughManyCorrections()
{
    // On a built map of many grains, with particles and edges: a run of corrections of every kind, each followed by
    // the kept count and one made afresh.
    PoissonVoronoiPicture::Settings settings;
    settings.size = QSize(300, 240);
    settings.meanCellAreaPixels = 500.0;
    settings.seed = 7;
    const GrainMap found = grainMap(PoissonVoronoiPicture(settings).image());
    QVERIFY(!found.isNull());
    const CountingRegion region{CountingRegion::Shape::Circle, QRectF(20, 10, 260, 220)};
    GrainMap map = found;
    GrainTally tally(map, region);
    using Kind = GrainMapCorrection::Kind;
    // The order matters: the put-back click at (130, 85) falls inside the rectangle left out two
    // steps earlier. Each correction must change something, since the loop requires
    // applyCorrection to return true.
    const QList<GrainMapCorrection> run{{Kind::DrawBoundary, QLineF(10.3, 100.2, 290.7, 130.9)},
                                        {Kind::EraseBoundary, QLineF(150, 40, 150, 40)},
                                        {Kind::EraseBoundary, QLineF(40, 200, 120, 180)},
                                        {Kind::LeaveOut, QLineF(100, 60, 160, 110)},
                                        {Kind::DrawBoundary, QLineF(0, 0, 299, 239)},
                                        {Kind::PutBack, QLineF(130, 85, 130, 85)},
                                        {Kind::LeaveOut, QLineF(0, 200, 60, 240)},
                                        {Kind::EraseBoundary, QLineF(5, 120, 295, 121)}};
    for (const GrainMapCorrection &c : run) {
        QVERIFY(applyCorrection(map, found, c, &tally));
        // Compared after each correction and not only at the end, so a tally that drifts is caught
        // at the step that caused it, and two errors cannot cancel out.
        const PlanimetricResult afresh = grainMapCount(map, region, 0.5);
        const PlanimetricResult kept = tally.result(0.5);
        QCOMPARE(kept.inside, afresh.inside);
        QCOMPARE(kept.cut, afresh.cut);
        QCOMPARE(kept.areaSquareMillimetres, afresh.areaSquareMillimetres);
        for (const qint32 label : map.labels) {
            QVERIFY(label >= -1 && label <= map.grainCount);
        }
    }
}

void TestGrainMapEdit::emptyAndOutside()
{
    using Kind = GrainMapCorrection::Kind;
    GrainMap none;
    const GrainMap found;
    for (const Kind kind : {Kind::DrawBoundary, Kind::EraseBoundary, Kind::LeaveOut, Kind::PutBack}) {
        // On a map with no pixels each kind of correction has to report that nothing changed, and
        // must not reach for a pixel.
        QVERIFY(!applyCorrection(none, found, {kind, QLineF(1, 1, 5, 5)}));
    }
    const GrainMap built = threeGrains();
    GrainMap map = built;
    // Strokes wholly off the picture change nothing; one half on it draws the half on it.
    QVERIFY(!applyCorrection(map, built, {Kind::DrawBoundary, QLineF(-50, -50, -10, -5)}));
    QVERIFY(!applyCorrection(map, built, {Kind::LeaveOut, QLineF(70, 40, 90, 90)}));
    // Nothing has been left out at this point, so there is nothing to put back and the call
    // returns false.
    QVERIFY(!applyCorrection(map, built, {Kind::PutBack, QLineF(10, 10, 10, 10)}));
    QCOMPARE(grainsOnMap(map), 3);
    // The part on the picture runs from x = 0 to column 18, next to the network at 19. It parts
    // the first grain, so 3 grains become 4.
    QVERIFY(applyCorrection(map, built, {Kind::DrawBoundary, QLineF(-20.0, 15.5, 18.5, 15.5)}));
    QCOMPARE(grainsOnMap(map), 4);
}

void TestGrainMapEdit::freehandBoundary_data()
{
    QTest::addColumn<QPolygonF>("stroke");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("grains");
    // A point on each side of the stroke, in grains of their own when it parts the grain.
    QTest::addColumn<QPointF>("one");
    QTest::addColumn<QPointF>("other");

    // The ends lie in columns 0 and 99, the outermost ones. The edge of the picture closes the
    // line off, so the grain is parted without any network there.
    QTest::newRow("arc from edge to edge")
        << polyline({{0.5, 30.5}, {20.5, 60.5}, {50.5, 80.5}, {80.5, 60.5}, {99.5, 30.5}}) << true << 2
        << QPointF(50.5, 70.5) << QPointF(50.5, 90.5);
    QTest::newRow("closed loop: a grain inside it")
        << circle(QPointF(50, 50), 25.0, 24) << true << 2 << QPointF(50.5, 50.5) << QPointF(5.5, 5.5);
    // Both ends are off the picture. The stroke enters at about (0, 28.4) and leaves at about
    // (28.4, 0), so the corner holding (5.5, 5.5) is cut off.
    QTest::newRow("a corner cut off, the stroke beyond the picture")
        << polyline({{-30.0, 40.0}, {20.5, 20.5}, {40.0, -30.0}}) << true << 2 << QPointF(5.5, 5.5)
        << QPointF(30.5, 30.5);
    // A diamond without its upper left side: the inside is joined to the outside through the gap,
    // so both probe points carry the same label.
    QTest::newRow("a loop open at one end: a spur")
        << polyline({{50.5, 20.5}, {80.5, 50.5}, {50.5, 80.5}, {20.5, 50.5}}) << true << 1 << QPointF(50.5, 50.5)
        << QPointF(5.5, 5.5);
    // Squaring coordinates of this size overflows a double, and they are far beyond what an int
    // holds. The stroke stays at negative x throughout, so nothing may be drawn.
    QTest::newRow("far off the picture: nothing") << polyline({{-1e300, 5.0}, {-1e299, 1e300}, {-2e300, -1e300}})
                                                  << false << 1 << QPointF(50.5, 50.5) << QPointF(5.5, 5.5);
    QTest::newRow("far-reaching coordinates across the picture: the part on it")
        << polyline({{-1e12, 50.5}, {1e12, 50.5}}) << true << 2 << QPointF(50.5, 20.5) << QPointF(50.5, 80.5);
}

void TestGrainMapEdit::freehandBoundary()
{
    QFETCH(QPolygonF, stroke);
    QFETCH(bool, changed);
    QFETCH(int, grains);
    QFETCH(QPointF, one);
    QFETCH(QPointF, other);

    const GrainMap found = oneGrain();
    GrainMap map = found;
    const CountingRegion region{CountingRegion::Shape::Circle, QRectF(10, 10, 80, 80)};
    GrainTally tally(map, region);
    QRect touched;
    // drawBoundary is called directly here, not through applyCorrection, and must report whether
    // it changed the map.
    QCOMPARE(drawBoundary(map, stroke, &tally, &touched), changed);
    QCOMPARE(grainsOnMap(map), grains);
    const auto labelAt = [&](QPointF p) { return map.label(int(p.x()), int(p.y())); };
    QVERIFY(labelAt(one) > 0);
    QVERIFY(labelAt(other) > 0);
    // The two points differ in label exactly when the grain was parted. A spur has to leave them
    // in the same grain.
    QCOMPARE(labelAt(one) != labelAt(other), grains > 1);
    // The boundary follows the stroke: every point along it on the picture is on the network or beside it.
    const auto besideNetwork = [&](QPointF p) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = int(p.x()) + dx;
                const int y = int(p.y()) + dy;
                if (x >= 0 && y >= 0 && x < map.width && y < map.height && map.label(x, y) == 0) {
                    return true;
                }
            }
        }
        return false;
    };
    int along = 0;
    for (qsizetype k = 1; k < stroke.size() && changed; ++k) {
        const QLineF segment(stroke.at(k - 1), stroke.at(k));
        // 1/64 is exact in binary, so t reaches 0.5 and 1.0 without rounding. The row with
        // coordinates of ±1e12 depends on it: of its 65 samples only t = 0.5, at x = 0, falls on
        // the picture.
        for (double t = 0.0; t <= 1.0; t += 1.0 / 64.0) {
            const QPointF p = segment.pointAt(t);
            if (p.x() >= 0 && p.y() >= 0 && p.x() < map.width && p.y() < map.height) {
                QVERIFY2(besideNetwork(p), qPrintable(u"%1, %2"_qs.arg(p.x()).arg(p.y())));
                ++along;
            }
        }
    }
    // Makes sure the check above looked at some points, so that a changed map cannot pass with no
    // sample on the picture.
    QCOMPARE(along > 0, changed);
    for (int y = 0; y < map.height; ++y) {
        for (int x = 0; x < map.width; ++x) {
            // `touched` may be larger than the change but never smaller: a pixel outside it must
            // still have the label it had before the stroke.
            if (!touched.contains(x, y)) {
                QCOMPARE(map.label(x, y), found.label(x, y));
            }
        }
    }
    const PlanimetricResult afresh = grainMapCount(map, region, 1000.0);
    QCOMPARE(tally.result(1000.0).inside, afresh.inside);
    QCOMPARE(tally.result(1000.0).cut, afresh.cut);
}

void TestGrainMapEdit::simplified_data()
{
    QTest::addColumn<QPolygonF>("path");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<int>("points");

    QPolygonF jittered;
    for (int k = 0; k <= 200; ++k) {
        // The offsets run through −0.4, 0, 0.4, −0.2 and 0.2. Both ends are at y = 39.6, so the
        // furthest point, at 40.4, is 0.8 from the straight line, within the tolerance of 1, and
        // two points suffice.
        jittered.append(QPointF(10.0 + k * 0.5, 40.0 + ((k * 7) % 5 - 2) * 0.2));
    }
    QTest::newRow("a straight drag, the hand's jitter within a pixel") << jittered << 1.0 << 2;
    QPolygonF corner;
    for (int k = 0; k <= 50; ++k) {
        corner.append(QPointF(k, 0.0));
    }
    // Starts at 1 because the corner (50, 0) is already there from the first loop. The three
    // points kept are the two ends and that corner.
    for (int k = 1; k <= 50; ++k) {
        corner.append(QPointF(50.0, k));
    }
    QTest::newRow("a right angle keeps its corner") << corner << 1.0 << 3;
    // Sixteen equal chords on a radius of 50 stray at most 50 × (1 − cos(π/16)) ≈ 0.96 from the
    // circle, while eight would stray 3.81. Sixteen chords have 17 points, the closing one counted
    // again.
    QTest::newRow("a circle: a polygon within a pixel of it") << circle(QPointF(200, 200), 50.0, 720) << 1.0 << 17;
    // Eight chords, with their 3.81, are within the tolerance of 4, and four would stray about
    // 14.6. That leaves 9 points.
    QTest::newRow("the same circle, zoomed out: coarser") << circle(QPointF(200, 200), 50.0, 720) << 4.0 << 9;
    // A single point comes back doubled, so what is kept from a path that is not empty has at
    // least a start and an end.
    QTest::newRow("a click: its point twice") << polyline({{3.5, 4.5}}) << 1.0 << 2;
    QTest::newRow("a pointer that never moved") << polyline({{3.5, 4.5}, {3.5, 4.5}, {3.5, 4.5}}) << 1.0 << 2;
    QTest::newRow("two points stay") << polyline({{0, 0}, {0.2, 0.1}}) << 1.0 << 2;
    QTest::newRow("nothing") << QPolygonF() << 1.0 << 0;
}

void TestGrainMapEdit::simplified()
{
    QFETCH(QPolygonF, path);
    QFETCH(double, tolerance);
    QFETCH(int, points);

    const QPolygonF kept = simplifiedStroke(path, tolerance);
    QCOMPARE(kept.size(), points);
    // An empty path has no first or last point to compare, and the distance check needs a line
    // with a point on it.
    if (path.isEmpty()) {
        return;
    }
    QCOMPARE(kept.constFirst(), path.constFirst());
    QCOMPARE(kept.constLast(), path.constLast());
    // Points of the path, in its order, and every point of the path within the tolerance of what is kept.
    qsizetype at = 0;
    for (const QPointF &point : kept) {
        // The search goes only forward, so points kept out of order are not found. It does not
        // step past a match, so a click's doubled point may match the same path point twice.
        while (at < path.size() && path.at(at) != point) {
            ++at;
        }
        QVERIFY(at < path.size());
    }
    for (const QPointF &point : path) {
        QVERIFY2(distanceToPolyline(point, kept) <= tolerance + 1e-9, qPrintable(QString::number(point.x())));
    }
}

void TestGrainMapEdit::undoneAsBuiltAgain_data()
{
    QTest::addColumn<QString>("steps");
    // a: the next correction of the run made; u: the last one taken back; r: the last taken back made again.
    QTest::newRow("all made, all taken back") << u"aaaaaaaaaauuuuuuuuuu"_qs;
    // Each correction is undone and redone before the next, so a redo must leave the map in a
    // state that later corrections can build on.
    QTest::newRow("each taken back and made again") << u"auraurauraurauraurauraurauraur"_qs;
    QTest::newRow("back and forth") << u"aaauuraaauurrauuuraa"_qs;
    // After an undo the next correction is a new one from the run, not the one taken back. The
    // final five undos bring the map back to the built one.
    QTest::newRow("taken back and others made instead") << u"aaauuaauaaauuuuu"_qs;
}

void TestGrainMapEdit::undoneAsBuiltAgain()
{
    QFETCH(QString, steps);
    const GrainMap &found = builtMap();
    QVERIFY(!found.isNull());
    using Kind = GrainMapCorrection::Kind;
    // Ten corrections, so a row of steps may hold at most ten `a`; the check in the loop fails on
    // an eleventh.
    const QList<GrainMapCorrection> run{
        {Kind::DrawBoundary, polyline({{10.3, 100.2}, {80.0, 140.0}, {150.5, 90.5}, {220.0, 150.0}, {290.7, 130.9}})},
        {Kind::EraseBoundary, QLineF(150, 40, 150, 40)},
        {Kind::EraseBoundary, polyline({{40, 200}, {70, 170}, {90, 210}, {120, 180}})},
        {Kind::LeaveOut, QLineF(100, 60, 160, 110)},
        {Kind::DrawBoundary, circle(QPointF(200, 80), 30.0, 40)},
        {Kind::PutBack, QLineF(130, 85, 130, 85)},
        {Kind::LeaveOut, QLineF(0, 200, 60, 240)},
        {Kind::EraseBoundary, polyline({{5, 120}, {100, 60}, {200, 180}, {295, 121}})},
        {Kind::DrawBoundary, QLineF(0, 0, 299, 239)},
        {Kind::PutBack, QLineF(30, 220, 30, 220)},
    };
    const CountingRegion region{CountingRegion::Shape::Circle, QRectF(20, 10, 260, 220)};
    GrainMap map = found;
    GrainTally tally(map, region);
    QList<GrainMapCorrection> made;
    std::vector<GrainMapChanges> changes;
    QList<GrainMapCorrection> undone;
    qsizetype next = 0;
    for (const QChar step : steps) {
        const GrainMap before = map;
        QRect touched;
        if (step == u'u') {
            QVERIFY(!changes.empty());
            // A record that gave up on too large a change could not restore the map, so it must be
            // complete before it is used.
            QVERIFY(changes.back().isComplete());
            changes.back().takeBack(map, &tally, &touched);
            changes.pop_back();
            undone.append(made.takeLast());
        } else {
            QVERIFY(step == u'r' ? !undone.isEmpty() : next < run.size());
            const GrainMapCorrection c = step == u'r' ? undone.takeLast() : run.at(next++);
            if (step == u'a') {
                // A new correction drops what was waiting to be redone, as those steps belonged to
                // a map that no longer exists.
                undone.clear();
            }
            // The record is made on the map before the correction, then filled by it. One is added
            // for every correction made, so `changes` and `made` stay equally long and their last
            // entries belong together.
            changes.emplace_back(map);
            applyCorrection(map, found, c, &tally, &touched, &changes.back());
            made.append(c);
        }
        // The map as made afresh from the built one with the corrections standing, pixel for pixel.
        GrainMap afresh = found;
        for (const GrainMapCorrection &c : std::as_const(made)) {
            applyCorrection(afresh, found, c);
        }
        QVERIFY2(sameMap(map, afresh), qPrintable(u"after step %1 of %2"_qs.arg(made.size()).arg(steps)));
        const PlanimetricResult counted = grainMapCount(afresh, region, 0.5);
        QCOMPARE(tally.result(0.5).inside, counted.inside);
        QCOMPARE(tally.result(0.5).cut, counted.cut);
        QCOMPARE(tally.result(0.5).areaSquareMillimetres, counted.areaSquareMillimetres);
        // What is redrawn holds every pixel that changed.
        for (std::size_t i = 0; i < map.labels.size(); ++i) {
            // Pixels are stored row by row, so index i stands for column i % width and row i /
            // width. This holds for undo steps as well, where takeBack reports the area.
            if (map.labels[i] != before.labels[i] || map.leftOut[i] != before.leftOut[i]) {
                QVERIFY(touched.contains(int(i % std::size_t(map.width)), int(i / std::size_t(map.width))));
            }
        }
    }
}

void TestGrainMapEdit::largeChangeNotKept()
{
    // Most of a large picture left out changes more than a record kept for undo holds: none is kept, and nothing is
    // taken back by it; a small correction's is kept whole.
    GrainMap map;
    map.width = 2100;
    map.height = 2100;
    map.grainCount = 1;
    map.labels.assign(std::size_t(map.width) * std::size_t(map.height), 1);
    map.owners = map.labels;
    map.leftOut.assign(map.labels.size(), LeftOut::None);
    GrainMapChanges large(map);
    // The region takes in 2100 × 2000 = 4,200,000 of the 4,410,000 pixels. The correction itself
    // must still be made in full and return true; only its record is given up.
    QVERIFY(leaveOutRegion(map, QRectF(0, 0, 2100, 2000), nullptr, nullptr, &large));
    QVERIFY(!large.isComplete());
    QCOMPARE(large.size(), std::size_t(0));
    // Copied after the correction, to show that taking back by an empty record leaves the map as
    // it is instead of restoring part of it.
    const GrainMap left = map;
    large.takeBack(map);
    QVERIFY(sameMap(map, left));
    const GrainMap &found = builtMap();
    GrainMap other = found;
    GrainMapChanges small(other);
    QVERIFY(leaveOutRegion(other, QRectF(10, 10, 20, 20), nullptr, nullptr, &small));
    QVERIFY(small.isComplete());
    // The region is 20 × 20 pixels, so a whole record holds at least 400 entries.
    QVERIFY(small.size() >= 400);
    small.takeBack(other);
    QVERIFY(sameMap(other, found));
}

// Runs with a QCoreApplication and so needs no display. The moc include below belongs to it: a
// Q_OBJECT class defined in a .cpp file needs its generated code in the same file.
QTEST_GUILESS_MAIN(TestGrainMapEdit)

#include "tst_grainmapedit.moc"
