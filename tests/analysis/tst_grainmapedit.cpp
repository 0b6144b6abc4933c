#include "PoissonVoronoiPicture.h"

#include "measure/CountingRegion.h"
#include "measure/GrainMap.h"
#include "measure/GrainMapEdit.h"

#include <QTest>

using namespace tevrolan;

using Corrections = QList<GrainMapCorrection>;
Q_DECLARE_METATYPE(Corrections)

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
            const qint32 grain = qint32(x / 20 + 1);
            map.owners[i] = grain;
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
const QLineF kColumn(30.5, 0.0, 30.5, 30.0);

double crossingsAlong(const GrainMap &map, const QLineF &line)
{
    return networkIntercepts(map, {line}).crossings;
}

} // namespace

class TestGrainMapEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void corrections_data();
    void corrections();
    void crossingsWhereCounted();
    void tallyThroughManyCorrections();
    void emptyAndOutside();
};

void TestGrainMapEdit::corrections_data()
{
    using Kind = GrainMapCorrection::Kind;
    QTest::addColumn<Corrections>("applied");
    QTest::addColumn<int>("grains");
    QTest::addColumn<double>("rowCrossings");
    QTest::addColumn<double>("columnCrossings");
    QTest::addColumn<double>("areaPixels");
    QTest::addColumn<int>("grainsCounted"); // inside + cut, by grainMapCount over the whole picture

    QTest::newRow("as built") << Corrections{} << 3 << 2.0 << 0.0 << 1800.0 << 3;
    QTest::newRow("boundary drawn across the middle grain")
        << Corrections{correction(Kind::DrawBoundary, QLineF(20.5, 15.5, 38.5, 15.5))} << 4 << 2.0 << 1.0 << 1800.0
        << 4;
    QTest::newRow("boundary drawn short of the network: a spur, no new grain")
        << Corrections{correction(Kind::DrawBoundary, QLineF(24.5, 15.5, 34.5, 15.5))} << 3 << 2.0 << 1.0 << 1800.0
        << 3;
    QTest::newRow("boundary clicked away")
        << Corrections{correction(Kind::EraseBoundary, QLineF(19.5, 12.0, 19.5, 12.0))} << 2 << 1.0 << 0.0 << 1800.0
        << 2;
    QTest::newRow("boundary stroked over")
        << Corrections{correction(Kind::EraseBoundary, QLineF(30.0, 20.0, 50.0, 20.0))} << 2 << 1.0 << 0.0 << 1800.0
        << 2;
    QTest::newRow("drawn boundary erased again")
        << Corrections{correction(Kind::DrawBoundary, QLineF(20.5, 15.5, 38.5, 15.5)),
                       correction(Kind::EraseBoundary, QLineF(30.5, 10.0, 30.5, 20.0))}
        << 3 << 2.0 << 0.0 << 1800.0 << 3;
    QTest::newRow("grain left out whole")
        << Corrections{correction(Kind::LeaveOut, QLineF(39.0, 0.0, 60.0, 30.0))} << 2 << 1.0 << 0.0 << 1170.0 << 2;
    QTest::newRow("grain cut in two by a band left out")
        << Corrections{correction(Kind::LeaveOut, QLineF(20.0, 10.0, 39.0, 12.0))} << 4 << 2.0 << 0.0 << 1762.0 << 4;
    QTest::newRow("left-out region put back") << Corrections{correction(Kind::LeaveOut, QLineF(39.0, 0.0, 60.0, 30.0)),
                                                             correction(Kind::PutBack, QLineF(50.0, 15.0, 50.0, 15.0))}
                                              << 3 << 2.0 << 0.0 << 1800.0 << 3;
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

    const GrainMap found = threeGrains();
    GrainMap map = found;
    // The count kept through the corrections, in a region that cuts the grains, agrees with one made afresh.
    const CountingRegion circle{CountingRegion::Shape::Circle, QRectF(8, 2, 44, 26)};
    GrainMap tallied = found;
    GrainTally tally(tallied, circle);
    for (const GrainMapCorrection &c : applied) {
        applyCorrection(map, found, c);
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
    QCOMPARE(int(counted.inside.size() + counted.cut.size()), grainsCounted);
    // Every pixel is a grain's, the network's or left out, and no label is beyond the count grainMapCount sizes by.
    for (const qint32 label : map.labels) {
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
    const QList<QLineF> lines = networkTestLines(QSize(map.width, map.height), 30.0) +
                                QList<QLineF>{QLineF(3.2, 7.9, 391.0, 288.4), QLineF(390.0, 10.0, 12.0, 250.0)};
    double weights = 0.0;
    int triples = 0;
    for (const QLineF &line : lines) {
        for (const NetworkCrossing &crossing : networkCrossings(map, line)) {
            weights += crossing.triplePoint ? 1.5 : 1.0;
            triples += crossing.triplePoint ? 1 : 0;
            QVERIFY(QLineF(line.p1(), crossing.at).length() <= line.length() + 1.0);
        }
    }
    const NetworkIntercepts counted = networkIntercepts(map, lines);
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
        QVERIFY(!applyCorrection(none, found, {kind, QLineF(1, 1, 5, 5)}));
    }
    const GrainMap built = threeGrains();
    GrainMap map = built;
    // Strokes wholly off the picture change nothing; one half on it draws the half on it.
    QVERIFY(!applyCorrection(map, built, {Kind::DrawBoundary, QLineF(-50, -50, -10, -5)}));
    QVERIFY(!applyCorrection(map, built, {Kind::LeaveOut, QLineF(70, 40, 90, 90)}));
    QVERIFY(!applyCorrection(map, built, {Kind::PutBack, QLineF(10, 10, 10, 10)}));
    QCOMPARE(grainsOnMap(map), 3);
    QVERIFY(applyCorrection(map, built, {Kind::DrawBoundary, QLineF(-20.0, 15.5, 18.5, 15.5)}));
    QCOMPARE(grainsOnMap(map), 4);
}

QTEST_GUILESS_MAIN(TestGrainMapEdit)

#include "tst_grainmapedit.moc"
