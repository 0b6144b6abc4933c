// The atlas's cast irons measured by the bench itself: each graphite figure's original picture (what the micrograph
// window opens), as the generator draws it, rated by the particle analysis, against the numbers its page states,
// figure 37's flakes against the length class each panel is labelled with, and figure 38's matrix against its
// П-numbers and its graphite against what the generator drew.

#include "measure/GraphiteRating.h"
#include "measure/ParticleAnalysis.h"
#include "micrograph/FigureSources.h"
#include "tools/micrograph/Canvas.h"
#include "tools/micrograph/FigureTable.h"
#include "tools/micrograph/Micrograph.h"

#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace tevrolan;

namespace {

using figuresources::entryText;
using figuresources::table;

struct Measured
{
    GraphiteRating rating;
    QString label;
};

// The bench's rating of one panel of a figure's original, at the scale the generator drew it to.
Measured measure(int figure, int panel)
{
    const FigureSpec &recipe = table().figure(figure);
    static QHash<int, QImage> pictures;
    if (!pictures.contains(figure)) {
        pictures.insert(figure, Micrograph::render(recipe, Micrograph::originalScale));
    }
    const Micrograph::Panel drawn = Micrograph::panels(recipe, Micrograph::originalScale).at(panel);
    const Canvas canvas(drawn.rect.width(), drawn.rect.height(), drawn.magnification, drawn.seed,
                        Micrograph::originalScale);
    const ParticleAnalysis analysis = analyseParticles(pictures.value(figure).copy(drawn.rect));
    return {rateGraphite(analysis, canvas.micrometresPerPixel()), drawn.label};
}

// The figure's full-size picture as the atlas ships it and the window opens it, at the scale the generator drew it.
GraphiteRating measureShipped(int figure)
{
    const QImage picture(qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + u"/texts/img/fig%1-full.jpg"_s.arg(figure));
    if (picture.isNull()) {
        return {};
    }
    const FigureSpec &recipe = table().figure(figure);
    const Micrograph::Panel drawn = Micrograph::panels(recipe, Micrograph::originalScale).at(0);
    const Canvas canvas(drawn.rect.width(), drawn.rect.height(), drawn.magnification, drawn.seed,
                        Micrograph::originalScale);
    return rateGraphite(analyseParticles(picture.copy(drawn.rect)), canvas.micrometresPerPixel());
}

} // namespace

class TestCastIronFigures final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pageNumbers_data();
    void pageNumbers();
    void drawnTruth_data();
    void drawnTruth();
    void flakeLengthClasses_data();
    void flakeLengthClasses();
    void pearliteScale_data();
    void pearliteScale();
};

void TestCastIronFigures::pageNumbers_data()
{
    QTest::addColumn<int>("figure");
    // The words of the page that state the number, so that the row and the text cannot part.
    QTest::addColumn<QString>("phrase");
    // "share" (graphite, % of the area), "class" (ISO 945-1 size), "nodularity" (by area, %), "count" (nodules per
    // mm²), and the ГОСТ 3443 names "amount" and "size".
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<double>("stated");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<QString>("name");
    // As the generator draws the picture, or as the window opens it: the full-size JPEG the atlas ships.
    QTest::addColumn<bool>("shipped");
    for (const bool shipped : {false, true}) {
        const char *as = shipped ? " (shipped JPEG)" : "";
        QTest::addRow("%s%s", "30: share", as)
            << 30 << u"около 7% площади графита (ПГ6"_s << u"share"_s << 7.0 << 1.0 << u"ПГ6"_s << shipped;
        QTest::addRow("%s%s", "30: class", as)
            << 30 << u"класса 5 по ISO 945-1 (ПГд90)"_s << u"class"_s << 5.0 << 0.0 << u"ПГд90"_s << shipped;
        QTest::addRow("%s%s", "31: share", as)
            << 31 << u"около 6% площади графита (ПГ6"_s << u"share"_s << 6.0 << 1.0 << u"ПГ6"_s << shipped;
        QTest::addRow("%s%s", "31: class", as)
            << 31 << u"класса 6 по ISO 945-1 (ПГд45)"_s << u"class"_s << 6.0 << 0.0 << u"ПГд45"_s << shipped;
        QTest::addRow("%s%s", "36: nodularity", as)
            << 36 << u"по площади около 100% (ISO 945-4)"_s << u"nodularity"_s << 100.0 << 3.0 << QString() << shipped;
        // ±5 % of the count.
        QTest::addRow("%s%s", "36: count", as)
            << 36 << u"около 65 шаровидных включений на мм²"_s << u"count"_s << 65.0 << 3.25 << QString() << shipped;
        QTest::addRow("%s%s", "36: class", as)
            << 36 << u"класса 5 по ISO 945-1 (ШГд90)"_s << u"class"_s << 5.0 << 0.0 << u"ШГд90"_s << shipped;
    }
}

void TestCastIronFigures::pageNumbers()
{
    QFETCH(int, figure);
    QFETCH(QString, phrase);
    QFETCH(QString, quantity);
    QFETCH(double, stated);
    QFETCH(double, tolerance);
    QFETCH(QString, name);
    QFETCH(bool, shipped);
    QVERIFY2(entryText(figure).contains(phrase), qPrintable(phrase));
    const GraphiteRating r = shipped ? measureShipped(figure) : measure(figure, 0).rating;
    QVERIFY(r.valid);
    const double value = quantity == u"share"_s        ? r.graphiteSharePercent
                         : quantity == u"class"_s      ? double(r.sizeClass)
                         : quantity == u"nodularity"_s ? r.nodularityByArea
                                                       : r.nodulesPerSquareMillimetre;
    qInfo("fig %d %s: measured %.2f, stated %.2f", figure, qPrintable(quantity), value, stated);
    QVERIFY2(std::abs(value - stated) <= tolerance, qPrintable(u"measured %1, stated %2"_s.arg(value).arg(stated)));
    if (quantity == u"share"_s) {
        QCOMPARE(gostAmountName(r.graphiteSharePercent, r.nodular), name);
    } else if (quantity == u"class"_s) {
        QCOMPARE(gostSizeName(r.sizeClass, r.nodular), name);
    }
}

void TestCastIronFigures::drawnTruth_data()
{
    QTest::addColumn<int>("figure");
    // "graphite" (share of the area) or "nodules" (per mm², the field's edge cutting half), as the generator drew.
    QTest::addColumn<QString>("fact");
    QTest::addColumn<bool>("shipped");
    for (const bool shipped : {false, true}) {
        const char *as = shipped ? " (shipped JPEG)" : "";
        QTest::addRow("30: flakes of 140 µm, 5 µm thick, share%s", as) << 30 << u"graphite"_s << shipped;
        QTest::addRow("31: interdendritic flakes of 25 µm, 3 µm thick, share%s", as) << 31 << u"graphite"_s << shipped;
        QTest::addRow("36: nodules on pearlite, share%s", as) << 36 << u"graphite"_s << shipped;
        QTest::addRow("36: nodules on pearlite, count%s", as) << 36 << u"nodules"_s << shipped;
    }
}

// The bench against what the generator drew (its graphite's own pixels and nodules), not only against the page's
// rounded number: thin flakes with soft edges and nodules on an etched ground are where a threshold placed off the
// graphite's edge shows.
void TestCastIronFigures::drawnTruth()
{
    QFETCH(int, figure);
    QFETCH(QString, fact);
    QFETCH(bool, shipped);
    const FigureSpec &recipe = table().figure(figure);
    QList<Micrograph::Facts> facts;
    Micrograph::render(recipe, Micrograph::originalScale, &facts);
    QVERIFY(!facts.isEmpty() && facts.first().contains(fact));
    const GraphiteRating r = shipped ? measureShipped(figure) : measure(figure, 0).rating;
    QVERIFY(r.valid);
    if (fact == u"graphite"_s) {
        const double drawn = 100.0 * facts.first().value(fact);
        qInfo("fig %d: graphite %.2f %% measured, %.2f %% drawn", figure, r.graphiteSharePercent, drawn);
        QVERIFY2(std::abs(r.graphiteSharePercent - drawn) <= 1.0,
                 qPrintable(u"measured %1, drawn %2"_s.arg(r.graphiteSharePercent).arg(drawn)));
    } else {
        const double drawn = facts.first().value(fact);
        qInfo("fig %d: %.1f nodules per mm² measured, %.1f drawn; nodularity %.1f %% by area, %.1f %% by number",
              figure, r.nodulesPerSquareMillimetre, drawn, r.nodularityByArea, r.nodularityByNumber);
        QVERIFY2(std::abs(r.nodulesPerSquareMillimetre - drawn) <= 0.05 * drawn,
                 qPrintable(u"measured %1, drawn %2"_s.arg(r.nodulesPerSquareMillimetre).arg(drawn)));
    }
}

void TestCastIronFigures::flakeLengthClasses_data()
{
    QTest::addColumn<int>("panel");
    for (int i = 0; i < 5; ++i) {
        QTest::addRow("panel %d", i + 1) << i;
    }
}

// Each standard's label is the ГОСТ 3443 length class of the flakes the bench measures in it.
void TestCastIronFigures::flakeLengthClasses()
{
    QFETCH(int, panel);
    const Measured measured = measure(37, panel);
    const GraphiteRating &r = measured.rating;
    QVERIFY(r.valid);
    qInfo("%s: class %d, %d flakes, form %s", qPrintable(measured.label), r.sizeClass, r.counted,
          qPrintable(isoFormName(r.mainForm)));
    QCOMPARE(gostSizeName(r.sizeClass, false), measured.label);
    QVERIFY(!r.nodular);
    // The class holds the graphite of the panel, not a part of it.
    QVERIFY2(r.sizeArea[size_t(r.sizeClass)] >= 0.6, qPrintable(QString::number(r.sizeArea[size_t(r.sizeClass)])));
}

void TestCastIronFigures::pearliteScale_data()
{
    QTest::addColumn<int>("panel");
    // "pearlite" (of the metal, graphite left out) or "graphite" (of the panel's area), as the generator drew.
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<bool>("shipped");
    for (const bool shipped : {false, true}) {
        const char *as = shipped ? " (shipped JPEG)" : "";
        for (int i = 0; i < 5; ++i) {
            QTest::addRow("panel %d: pearlite%s", i + 1, as) << i << u"pearlite"_s << shipped;
            QTest::addRow("panel %d: graphite%s", i + 1, as) << i << u"graphite"_s << shipped;
        }
    }
}

// Figure 38's scale of the matrix, etched: the pearlite share of the metal the bench measures on each panel,
// graphite left out, is the panel's П-number and names it, and its flakes, on pearlite and in their ferrite halos,
// are found whole.
void TestCastIronFigures::pearliteScale()
{
    QFETCH(int, panel);
    QFETCH(QString, quantity);
    QFETCH(bool, shipped);
    const FigureSpec &recipe = table().figure(38);
    static QList<Micrograph::Facts> facts;
    static const QImage drawnPicture = Micrograph::render(recipe, Micrograph::originalScale, &facts);
    static const QImage shippedPicture(qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + u"/texts/img/fig38-full.jpg"_s);
    const QImage &picture = shipped ? shippedPicture : drawnPicture;
    QVERIFY(!picture.isNull());
    QVERIFY(facts.size() > panel && facts.at(panel).contains(quantity));
    const Micrograph::Panel drawn = Micrograph::panels(recipe, Micrograph::originalScale).at(panel);
    const QImage part = picture.copy(drawn.rect);
    ParticleOptions etched;
    etched.etched = true;
    const ParticleAnalysis graphite = analyseParticles(part, etched);
    const double drawnShare = facts.at(panel).value(quantity);
    if (quantity == u"graphite"_s) {
        const Canvas canvas(drawn.rect.width(), drawn.rect.height(), drawn.magnification, drawn.seed,
                            Micrograph::originalScale);
        const GraphiteRating r = rateGraphite(graphite, canvas.micrometresPerPixel());
        qInfo("%s: graphite %.2f %% measured, %.2f %% drawn (level %d)", qPrintable(drawn.label),
              r.graphiteSharePercent, 100.0 * drawnShare, graphite.threshold);
        QVERIFY2(std::abs(r.graphiteSharePercent - 100.0 * drawnShare) <= 1.0,
                 qPrintable(u"measured %1, drawn %2"_s.arg(r.graphiteSharePercent).arg(100.0 * drawnShare)));
        return;
    }
    const double measured = pearliteShareOfMatrix(part, graphite);
    const double stated = drawn.label.mid(1).toDouble() / 100.0;
    qInfo("%s: pearlite %.3f measured, %.3f drawn, %s", qPrintable(drawn.label), measured, drawnShare,
          qPrintable(gostPearliteName(measured)));
    QVERIFY2(std::abs(measured - stated) <= 0.05, qPrintable(QString::number(measured)));
    // And against what the generator drew, the pearlite of the metal round the graphite.
    QVERIFY2(std::abs(measured - drawnShare) <= 0.04,
             qPrintable(u"measured %1, drawn %2"_s.arg(measured).arg(drawnShare)));
    // The bench names each standard by its own label.
    QCOMPARE(gostPearliteName(measured), drawn.label);
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TestCastIronFigures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_castironfigures.moc"
