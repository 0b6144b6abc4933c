// What a figure page states about its own picture holds for the picture the generator draws: its magnification,
// the grain numbers of figure 22's standards as the intercept method measures them on the drawn grains, phase
// shares, carbon contents and layer thicknesses as the recipes record them, the panel labels the page names.

#include "measure/GrainSize.h"
#include "micrograph/FigureSources.h"
#include "tools/micrograph/Canvas.h"
#include "tools/micrograph/FigureTable.h"
#include "tools/micrograph/Micrograph.h"
#include "tools/micrograph/Recipes.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;
using tevrolan::Canvas;
using tevrolan::FigureSpec;
using tevrolan::FigureTable;
using tevrolan::Micrograph;
using tevrolan::Voronoi;

namespace {

using figuresources::entryText;
using figuresources::table;

// The ГОСТ 5639-82 number the intercept method gives on a tessellation: test lines every few pixels across and
// down the panel, each change of cell along a line one boundary crossed.
double measuredGrainNumber(const Voronoi &cells, double micrometresPerPixel, int spacing)
{
    qint64 crossings = 0;
    double length = 0.0;
    for (int y = spacing / 2; y < cells.height(); y += spacing) {
        for (int x = 1; x < cells.width(); ++x) {
            crossings += cells.cell(x, y) != cells.cell(x - 1, y) ? 1 : 0;
        }
        length += cells.width() - 1;
    }
    for (int x = spacing / 2; x < cells.width(); x += spacing) {
        for (int y = 1; y < cells.height(); ++y) {
            crossings += cells.cell(x, y) != cells.cell(x, y - 1) ? 1 : 0;
        }
        length += cells.height() - 1;
    }
    return tevrolan::interceptResult(length * micrometresPerPixel, int(crossings)).gostGrainNumber;
}

double labelNumber(const QString &label)
{
    static const QRegularExpression number(u"(\\d+(?:[.,]\\d+)?)"_s);
    return number.match(label).captured(1).replace(u',', u'.').toDouble();
}

} // namespace

class TestFigureTexts final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void grainStandards_data();
    void grainStandards();
    void drawnNumbers_data();
    void drawnNumbers();
    void panelLabels_data();
    void panelLabels();
    void magnification_data();
    void magnification();
};

void TestFigureTexts::grainStandards_data()
{
    QTest::addColumn<int>("panel");
    QTest::addColumn<int>("scale");
    const QList<Micrograph::Panel> panels = Micrograph::panels(table().figure(22));
    for (int scale : {1, Micrograph::originalScale}) {
        for (int i = 0; i < panels.size(); ++i) {
            QTest::addRow("%s at scale %d", qPrintable(panels.at(i).label), scale) << i << scale;
        }
    }
}

void TestFigureTexts::grainStandards()
{
    QFETCH(int, panel);
    QFETCH(int, scale);
    const Micrograph::Panel drawn = Micrograph::panels(table().figure(22), scale).at(panel);
    QVERIFY2(drawn.label.startsWith(u"G "_s), qPrintable(drawn.label));
    // The grains exactly as the ferrite recipe draws them on this panel.
    Canvas canvas(drawn.rect.width(), drawn.rect.height(), drawn.magnification, drawn.seed, scale);
    const Voronoi cells = tevrolan::recipes::ferriteGrains(canvas, drawn.params);
    const double measured = measuredGrainNumber(cells, canvas.micrometresPerPixel(), 3 * scale);
    QVERIFY2(std::abs(measured - labelNumber(drawn.label)) <= 0.3,
             qPrintable(u"%1 measures G %2"_s.arg(drawn.label).arg(measured, 0, 'f', 2)));
}

void TestFigureTexts::drawnNumbers_data()
{
    QTest::addColumn<int>("figure");
    QTest::addColumn<int>("panel");
    // The words of the page that state the number, so that the row and the text cannot part.
    QTest::addColumn<QString>("phrase");
    // What the recipes recorded: "pearlite" (share of the picture or of the metal), "carbon" (0,8 × the
    // pearlite share of an annealed hypoeutectoid steel), "first" (the top layer's thickness, µm).
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<double>("stated");
    QTest::addColumn<double>("tolerance");

    QTest::newRow("19: pearlite") << 19 << 0 << u"Доля перлита около 19%"_s << u"pearlite"_s << 0.19 << 0.03;
    QTest::newRow("19: carbon") << 19 << 0 << u"0,8 · 19/100 ≈ 0,15% углерода"_s << u"carbon"_s << 0.15 << 0.05;
    QTest::newRow("20: pearlite") << 20 << 0 << u"перлита около 55–60%"_s << u"pearlite"_s << 0.575 << 0.03;
    QTest::newRow("20: carbon") << 20 << 0 << u"что дает 0,45% углерода"_s << u"carbon"_s << 0.45 << 0.05;
    QTest::newRow("73: pearlite") << 73 << 0 << u"Перлита около 40–45%"_s << u"pearlite"_s << 0.425 << 0.03;
    QTest::newRow("73: carbon") << 73 << 0 << u"≈ 0,35% (сталь 35)"_s << u"carbon"_s << 0.35 << 0.05;
    const QString scale38 = u"П96, П85, П70, П45 и П20"_s;
    QTest::newRow("38: П96") << 38 << 0 << scale38 << u"pearlite"_s << 0.96 << 0.03;
    QTest::newRow("38: П85") << 38 << 1 << scale38 << u"pearlite"_s << 0.85 << 0.03;
    QTest::newRow("38: П70") << 38 << 2 << scale38 << u"pearlite"_s << 0.70 << 0.03;
    QTest::newRow("38: П45") << 38 << 3 << scale38 << u"pearlite"_s << 0.45 << 0.03;
    QTest::newRow("38: П20") << 38 << 4 << scale38 << u"pearlite"_s << 0.20 << 0.03;
    QTest::newRow("72: the coating") << 72 << 0 << u"тонкое (20–30 мкм) покрытие"_s << u"first"_s << 25.0 << 5.0;
}

void TestFigureTexts::drawnNumbers()
{
    QFETCH(int, figure);
    QFETCH(int, panel);
    QFETCH(QString, phrase);
    QFETCH(QString, quantity);
    QFETCH(double, stated);
    QFETCH(double, tolerance);
    QVERIFY2(entryText(figure).contains(phrase), qPrintable(phrase));
    // Each figure drawn once for all its rows.
    static QHash<int, QList<Micrograph::Facts>> drawn;
    if (!drawn.contains(figure)) {
        Micrograph::render(table().figure(figure), 1, &drawn[figure]);
    }
    const Micrograph::Facts facts = drawn.value(figure).value(panel);
    const QString key = quantity == u"carbon"_s ? u"pearlite"_s : quantity;
    QVERIFY2(facts.contains(key), qPrintable(key));
    const double value = quantity == u"carbon"_s ? 0.8 * facts.value(key) : facts.value(key);
    QVERIFY2(std::abs(value - stated) <= tolerance, qPrintable(u"drawn %1, stated %2"_s.arg(value).arg(stated)));
}

void TestFigureTexts::panelLabels_data()
{
    QTest::addColumn<int>("figure");
    QTest::addColumn<QStringList>("labels");
    // Where the label is a number the generator draws by, that parameter.
    QTest::addColumn<QString>("drawnBy");
    QTest::addColumn<QString>("phrase");
    QTest::newRow("22: grain numbers") << 22 << QStringList{u"G 2"_s, u"G 4"_s, u"G 6"_s, u"G 8"_s} << QString()
                                       << u"номерами зерна 2, 4, 6 и 8"_s;
    QTest::newRow("26: ratings") << 26 << QStringList{u"балл 1"_s, u"балл 2"_s, u"балл 3"_s, u"балл 4"_s, u"балл 5"_s}
                                 << u"rating"_s << u"пять панелей с баллами 1–5"_s;
    QTest::newRow("37: flake length classes")
        << 37 << QStringList{u"ПГд350"_s, u"ПГд180"_s, u"ПГд90"_s, u"ПГд45"_s, u"ПГд25"_s} << u"length"_s
        << u"ПГд350, ПГд180, ПГд90, ПГд45 и ПГд25"_s;
    QTest::newRow("38: pearlite scale") << 38 << QStringList{u"П96"_s, u"П85"_s, u"П70"_s, u"П45"_s, u"П20"_s}
                                        << QString() << u"П96, П85, П70, П45 и П20"_s;
}

void TestFigureTexts::panelLabels()
{
    QFETCH(int, figure);
    QFETCH(QStringList, labels);
    QFETCH(QString, drawnBy);
    QFETCH(QString, phrase);
    QVERIFY2(entryText(figure).contains(phrase), qPrintable(phrase));
    const QList<Micrograph::Panel> panels = Micrograph::panels(table().figure(figure));
    QCOMPARE(panels.size(), labels.size());
    for (int i = 0; i < panels.size(); ++i) {
        QCOMPARE(panels.at(i).label, labels.at(i));
        if (!drawnBy.isEmpty()) {
            QCOMPARE(panels.at(i).params.number(drawnBy, -1.0), labelNumber(labels.at(i)));
        }
    }
}

void TestFigureTexts::magnification_data()
{
    QTest::addColumn<int>("figure");
    for (const FigureSpec &figure : table().figures()) {
        QTest::addRow("fig %d", figure.number) << figure.number;
    }
}

void TestFigureTexts::magnification()
{
    QFETCH(int, figure);
    const FigureSpec &row = table().figure(figure);
    QList<double> drawn{row.magnification};
    for (const QString &mag : row.params.text(u"vary.mag"_s).split(u'|', Qt::SkipEmptyParts)) {
        drawn.append(mag.toDouble());
    }
    const QString text = entryText(figure);
    // The entry's own field, and every "Увеличение хN" its text states (the nominative only: "при увеличении
    // х100" and "при меньших увеличениях" speak of a reader's microscope, not of this picture).
    static const QRegularExpression field(u"magnification: х(\\d+)"_s);
    const QRegularExpressionMatch stated = field.match(text);
    QVERIFY2(stated.hasMatch(), "the entry states no magnification");
    QVERIFY2(drawn.contains(stated.captured(1).toDouble()), qPrintable(stated.captured(0)));
    static const QRegularExpression sentence(u"[Уу]величение х(\\d+)"_s);
    for (auto it = sentence.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QVERIFY2(drawn.contains(match.captured(1).toDouble()), qPrintable(match.captured(0)));
    }
}

QTEST_MAIN(TestFigureTexts)
#include "tst_figuretexts.moc"
