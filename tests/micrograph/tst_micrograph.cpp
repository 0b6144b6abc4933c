/*
 * Checks the figure generator from the text table to the JPEG bytes. A table line is parsed into a
 * figure spec, the spec is rendered to an image at page or original scale, and the image is
 * encoded; the tests then look at sizes, pixels, byte equality and thrown AtlasErrors, with no
 * stored reference pictures. Scale bar arithmetic is tested apart from drawing. The tests that
 * load the real table find it through the environment variable TEVROLAN_SOURCE_DIR, and the rest
 * parse lines written in the code. They share no state, so they may run singly or in any order.
 */
#include "content/AtlasError.h"
#include "tools/micrograph/FigureTable.h"
#include "tools/micrograph/Micrograph.h"
#include "tools/micrograph/RecipeBook.h"
#include "tools/micrograph/ScaleBar.h"

#include <QImage>
#include <QSet>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;
using tevrolan::AtlasError;
using tevrolan::FigureSpec;
using tevrolan::FigureTable;
using tevrolan::Micrograph;
using tevrolan::ScaleBar;

namespace {

QString figuresPath()
{
    return qEnvironmentVariable("TEVROLAN_SOURCE_DIR") + u"/tools/micrograph/figures.txt"_s;
}

// Spread of the grey levels: a recipe that drew nothing leaves a flat picture.
double greyDeviation(const QImage &image)
{
    // One pass gives the standard deviation as the root of the mean square less the squared mean,
    // with grey scaled to 0–1. Half the pixels at 0.2 and half at 0.8 give mean 0.5, mean square
    // 0.34 and deviation 0.3.
    double sum = 0.0;
    double squares = 0.0;
    int count = 0;
    // Leave out the corner that holds the scale bar.
    for (int y = 0; y < image.height() * 3 / 4; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double g = qGray(image.pixel(x, y)) / 255.0;
            sum += g;
            squares += g * g;
            ++count;
        }
    }
    const double mean = sum / count;
    // For a flat picture rounding can bring the difference slightly below zero, and the square
    // root would then be NaN.
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

// Reads one line of number, recipes joined by commas, magnification, seed, then key=value
// parameters: "11 ferrite 500 42 grain=40" is figure 11 at x500 with seed 42. The line must hold
// an entry, since constFirst() may not be called on an empty list. The spec is returned by value,
// so it outlives the temporary table.
FigureSpec parseFigure(const QString &line)
{
    return FigureTable::parse(line).figures().constFirst();
}

} // namespace

class TestMicrograph final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scaleBar_data();
    void scaleBar();
    void scaleBarStaysInRange();
    void scaleBarRejectsNonsense();
    void sameSeedSameBytes();
    void otherSeedOtherBytes();
    void tableHoldsEveryFigure();
    void everyFigureRenders_data();
    void everyFigureRenders();
    void malformedLinesAreRejected_data();
    void malformedLinesAreRejected();
    void recipeScopedParamsReachOnlyTheirRecipe();
    void panelsAreNumberedAndSeparated();
    void originalIsTheSameSpecimenFiner_data();
    void originalIsTheSameSpecimenFiner();
};

void TestMicrograph::scaleBar_data()
{
    QTest::addColumn<double>("magnification");
    QTest::addColumn<double>("micrometres");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QString>("label");
    // L µm at M is L·M/250 px; of the round lengths between 60 and 150 px the one nearest 100 px wins.
    QTest::newRow("x1 macro") << 1.0 << 20000.0 << 80 << u"20 мм"_s;
    QTest::newRow("x2 macro") << 2.0 << 10000.0 << 80 << u"10 мм"_s;
    QTest::newRow("x100") << 100.0 << 200.0 << 80 << u"200 мкм"_s;
    QTest::newRow("x200") << 200.0 << 100.0 << 80 << u"100 мкм"_s;
    QTest::newRow("x250") << 250.0 << 100.0 << 100 << u"100 мкм"_s;
    QTest::newRow("x500") << 500.0 << 50.0 << 100 << u"50 мкм"_s;
    // 20 µm would give 60 px and 50 µm gives 150 px. By plain difference 60 is nearer to 100 (40
    // against 50), so the expected bar rests on the ratio: 150/100 = 1.5 against 100/60 = 1.67.
    QTest::newRow("x750 two fit, 150 px is nearer") << 750.0 << 50.0 << 150 << u"50 мкм"_s;
    QTest::newRow("x1000") << 1000.0 << 20.0 << 80 << u"20 мкм"_s;
    QTest::newRow("x1500") << 1500.0 << 20.0 << 120 << u"20 мкм"_s;
    QTest::newRow("x2000") << 2000.0 << 10.0 << 80 << u"10 мкм"_s;
    QTest::newRow("x15000") << 15000.0 << 2.0 << 120 << u"2 мкм"_s;
    QTest::newRow("x30000") << 30000.0 << 1.0 << 120 << u"1 мкм"_s;
    QTest::newRow("x60000 fraction with comma") << 60000.0 << 0.5 << 120 << u"0,5 мкм"_s;
}

void TestMicrograph::scaleBar()
{
    QFETCH(double, magnification);
    QFETCH(double, micrometres);
    QFETCH(int, pixels);
    QFETCH(QString, label);
    const ScaleBar bar = ScaleBar::forMagnification(magnification);
    QCOMPARE(bar.micrometres(), micrometres);
    QCOMPARE(bar.pixels(), pixels);
    QCOMPARE(bar.label(), label);
}

void TestMicrograph::scaleBarStaysInRange()
{
    for (double m = 1.0; m < 100000.0; m *= 1.37) {
        const ScaleBar bar = ScaleBar::forMagnification(m);
        // Round lengths go 1, 2, 5, 10, whose widest step is 2.5, the same as 150/60, so some
        // round length fits at any magnification.
        QVERIFY2(bar.pixels() >= ScaleBar::shortest && bar.pixels() <= ScaleBar::longest,
                 qPrintable(QString::number(m)));
        // The bar's length must be its label's length on the print.
        QCOMPARE(bar.pixels(), int(std::lround(bar.micrometres() * m / 1000.0 * ScaleBar::pixelsPerPrintMillimetre)));
        // The small addend keeps a power of ten whose logarithm comes out a hair low, 2.9999999999
        // for 1000, from being floored to 2 and read as mantissa 10.
        const double mantissa = bar.micrometres() / std::pow(10.0, std::floor(std::log10(bar.micrometres()) + 1e-9));
        QVERIFY2(std::abs(mantissa - 1.0) < 1e-6 || std::abs(mantissa - 2.0) < 1e-6 || std::abs(mantissa - 5.0) < 1e-6,
                 qPrintable(QString::number(bar.micrometres())));
    }
}

void TestMicrograph::scaleBarRejectsNonsense()
{
    QVERIFY_THROWS_EXCEPTION(AtlasError, ScaleBar::forMagnification(0.0));
    QVERIFY_THROWS_EXCEPTION(AtlasError, ScaleBar::forMagnification(-200.0));
}

void TestMicrograph::sameSeedSameBytes()
{
    const FigureSpec figure = parseFigure(u"15 pearlite,carbides 2000 42 colony=20 spacing=0.7"_s);
    const QByteArray first = Micrograph::encode(Micrograph::render(figure));
    const QByteArray second = Micrograph::encode(Micrograph::render(figure));
    // Two empty encodings would compare equal, so emptiness is ruled out first.
    QVERIFY(!first.isEmpty());
    QCOMPARE(first, second);
}

void TestMicrograph::otherSeedOtherBytes()
{
    const QImage a = Micrograph::render(parseFigure(u"11 ferrite 500 42 grain=40"_s));
    const QImage b = Micrograph::render(parseFigure(u"11 ferrite 500 43 grain=40"_s));
    QVERIFY(a != b);
    QVERIFY(Micrograph::encode(a) != Micrograph::encode(b));
}

void TestMicrograph::tableHoldsEveryFigure()
{
    const FigureTable table = FigureTable::load(figuresPath());
    QSet<int> numbers;
    for (const FigureSpec &figure : table.figures()) {
        // This bounds the numbers from outside and the loop below finds gaps inside; together they
        // leave exactly 75 − 11 + 1 = 65 distinct figures.
        QVERIFY2(figure.number >= 11 && figure.number <= 75, qPrintable(QString::number(figure.number)));
        numbers.insert(figure.number);
    }
    for (int n = 11; n <= 75; ++n) {
        QVERIFY2(numbers.contains(n), qPrintable(u"figure %1 missing"_s.arg(n)));
    }
    QCOMPARE(numbers.size(), 75 - 11 + 1);
}

void TestMicrograph::everyFigureRenders_data()
{
    QTest::addColumn<int>("number");
    const FigureTable table = FigureTable::load(figuresPath());
    for (const FigureSpec &figure : table.figures()) {
        QTest::newRow(qPrintable(u"fig%1"_s.arg(figure.number))) << figure.number;
    }
}

void TestMicrograph::everyFigureRenders()
{
    QFETCH(int, number);
    // The table is a temporary that lives to the end of this statement, so the rendering is done
    // within it, while the spec is sure to exist.
    const QImage image = Micrograph::render(FigureTable::load(figuresPath()).figure(number));
    QCOMPARE(image.size(), QSize(Micrograph::width, Micrograph::height));
    QVERIFY2(greyDeviation(image) > 0.03, "the picture is nearly flat");
    const QByteArray jpeg = Micrograph::encode(image);
    QVERIFY(jpeg.size() <= Micrograph::maxJpegBytes);
    QImage decoded;
    QVERIFY(decoded.loadFromData(jpeg, "JPEG"));
    QCOMPARE(decoded.size(), image.size());
}

void TestMicrograph::malformedLinesAreRejected_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("too few fields") << u"11 ferrite 500"_s;
    QTest::newRow("unknown recipe") << u"11 ferite 500 1"_s;
    QTest::newRow("one bad layer among good") << u"11 ferrite,perlite 500 1"_s;
    QTest::newRow("zero magnification") << u"11 ferrite 0 1"_s;
    QTest::newRow("magnification not a number") << u"11 ferrite x500 1"_s;
    QTest::newRow("figure number not a number") << u"Ф11 ferrite 500 1"_s;
    QTest::newRow("seed not a number") << u"11 ferrite 500 seed"_s;
    QTest::newRow("parameter without value") << u"11 ferrite 500 1 grain"_s;
    // Each entry is good by itself and the # line is skipped; the repeated number 11 is what has
    // to throw.
    QTest::newRow("figure twice") << u"11 ferrite 500 1\n# again\n11 austenite 500 2"_s;
}

void TestMicrograph::malformedLinesAreRejected()
{
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(AtlasError, FigureTable::parse(text));
}

void TestMicrograph::recipeScopedParamsReachOnlyTheirRecipe()
{
    // A number where a number is due fails loudly, so a scoped key that leaked into another recipe would show.
    const FigureSpec scoped = parseFigure(u"11 ferrite,carbides 500 5 carbides.fraction=oops"_s);
    // Parsing accepts the line, as parseFigure stands outside the macro; the value is rejected
    // only once the carbides recipe asks for a number while rendering.
    QVERIFY_THROWS_EXCEPTION(AtlasError, Micrograph::render(scoped));
    // No austenite layer is drawn here, so the bad value goes unread and the picture is finished.
    const FigureSpec other = parseFigure(u"11 ferrite,carbides 500 5 austenite.grain=oops"_s);
    QCOMPARE(Micrograph::render(other).size(), QSize(Micrograph::width, Micrograph::height));
}

void TestMicrograph::panelsAreNumberedAndSeparated()
{
    const QImage plate = Micrograph::render(parseFigure(u"22 ferrite 100 7 panels=4 vary.grain=150|80|40|20"_s));
    // The paper between the panels stays paper-coloured: the middle column and row of the 2 × 2 plate.
    const QRgb paper = plate.pixel(Micrograph::width / 2, 3);
    // The reference pixel lies on the gap between the columns, near the top edge. The next two
    // points lie on the vertical and the horizontal gap, and the last, at a quarter of both sides,
    // lies inside the first panel; without it an empty sheet of paper would pass.
    QCOMPARE(plate.pixel(Micrograph::width / 2, Micrograph::height / 3), paper);
    QCOMPARE(plate.pixel(Micrograph::width / 4, Micrograph::height / 2), paper);
    QVERIFY(plate.pixel(Micrograph::width / 4, Micrograph::height / 4) != paper);
}

void TestMicrograph::originalIsTheSameSpecimenFiner_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("ferrite grains") << u"11 ferrite 500 1101 grain=45"_s;
    QTest::newRow("graphite flakes, curled walks")
        << u"31 unetched,graphite_flakes 100 3101 type=D length=25 width=3 cell=130 curl=0.02"_s;
    QTest::newRow("a plate of labelled panels")
        << u"22 ferrite 100 2201 panels=4 vary.grain=200|100|50|25 vary.label=G_2|G_4|G_6|G_8"_s;
    QTest::newRow("replica, relief from the slope")
        << u"46 bainite_electron 15000 4601 packet=6 lath=0.45 carbide=0.35 carbides=240 style=electron"_s;
}

void TestMicrograph::originalIsTheSameSpecimenFiner()
{
    QFETCH(QString, line);
    const FigureSpec figure = parseFigure(line);
    // One byte a pixel, so that constScanLine(y)[x] below is the grey of pixel x.
    const QImage page = Micrograph::render(figure).convertToFormat(QImage::Format_Grayscale8);
    const QImage original = Micrograph::render(figure, Micrograph::originalScale);
    QCOMPARE(original.size(), page.size() * Micrograph::originalScale);
    // Brought down to the page's pixels, the original is the page's picture: the same grains, flakes and
    // panels in the same places, only drawn finer (its boundaries narrower, so its tone may differ a little).
    // Another specimen of the same recipe is not.
    const auto likeness = [&page](const QImage &other) {
        const QImage small = other.scaled(page.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_Grayscale8);
        // Pearson's correlation from running sums, which ignores a shift or stretch of tone. Greys
        // 10, 20 against 15, 25 have covariance 325 − 15 · 20 = 25 and both variances 25, so the
        // result is 1.
        double sa = 0.0, sb = 0.0, saa = 0.0, sbb = 0.0, sab = 0.0;
        const double n = double(page.width()) * page.height();
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                const double a = page.constScanLine(y)[x];
                const double b = small.constScanLine(y)[x];
                sa += a;
                sb += b;
                saa += a * a;
                sbb += b * b;
                sab += a * b;
            }
        }
        const double covariance = sab / n - sa / n * sb / n;
        return covariance / std::sqrt((saa / n - sa / n * sa / n) * (sbb / n - sb / n * sb / n));
    };
    FigureSpec other = figure;
    other.seed += 1;
    const double same = likeness(original);
    const double another = likeness(Micrograph::render(other, Micrograph::originalScale));
    // What two specimens of a recipe share, such as the paper between panels, raises both figures,
    // so a high value alone proves little: 0.85 against 0.7 fails on the margin.
    QVERIFY2(same > 0.8 && same > another + 0.2,
             qPrintable(u"correlation %1, another specimen's %2"_s.arg(same).arg(another)));
    // Its JPEG fits the originals' share of the atlas.
    QVERIFY(Micrograph::encode(original, Micrograph::maxOriginalJpegBytes, Micrograph::originalJpegQuality).size() <=
            Micrograph::maxOriginalJpegBytes);
}

QTEST_MAIN(TestMicrograph)
#include "tst_micrograph.moc"
