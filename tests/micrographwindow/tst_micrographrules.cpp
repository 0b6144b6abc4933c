/*
 * Checks the arithmetic and text rules behind measuring a micrograph: grain numbers, scale bars,
 * calibration read from captions, page text or a drawn line, the choice between a page picture and
 * its original, and the view's zoom and pan. Most checks come in pairs, where a slot ending in
 * _data fills a table and Qt Test then runs the matching slot once per row, fetching the columns
 * by name. The slots share no state: those that need a viewport, a picture or a set of
 * measurements build it themselves, so they can run in any order or alone. Nothing here opens a
 * window or reads a file.
 */
#include "content/AtlasError.h"
#include "measure/Calibration.h"
#include "measure/GrainSize.h"
#include "measure/Magnification.h"
#include "viewer/PictureLink.h"
#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/MicrographPicture.h"
#include "viewer/micrograph/PictureChoice.h"
#include "viewer/micrograph/ScaleBarChoice.h"
#include "viewer/micrograph/Viewport.h"

#include <QSignalSpy>
#include <QtTest>

// Qt Test keeps its data columns as meta-types, so the two callable types are registered here for
// everyEditSignalsOnce, which carries an edit and its check in each row. The signatures must stay
// the same as those in its QFETCH lines.
Q_DECLARE_METATYPE(std::function<void(tevrolan::Measurements &)>)
Q_DECLARE_METATYPE(std::function<bool(const tevrolan::Measurements &)>)

#include <functional>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace tevrolan;

// Qt Test finds its tests by the private slots, so a new one runs only once it is declared in this
// section, and a data slot is matched to its test by the name plus _data. As Q_OBJECT stands in a
// .cpp file, the .moc include at the bottom is needed for the class to link.
class TestMicrographRules final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void astmGrainNumberMatchesTable_data();
    void astmGrainNumberMatchesTable();
    void gostGrainNumberMatchesTable_data();
    void gostGrainNumberMatchesTable();
    void gostAndAstmDifferByAConstant();
    void interceptResult();
    void interceptResultNeedsLengthAndCount();
    void scaleBar_data();
    void scaleBar();
    void scaleBarStaysTrueAtEveryZoom();
    void lengthLabel_data();
    void lengthLabel();
    void magnification_data();
    void magnification();
    void pageCalibration_data();
    void pageCalibration();
    void originalCalibration_data();
    void originalCalibration();
    void pictureLink_data();
    void pictureLink();
    void pictureChoice_data();
    void pictureChoice();
    void lineCalibration_data();
    void lineCalibration();
    void lineCalibrationRefuses_data();
    void lineCalibrationRefuses();
    void zoomKeepsThePointUnderThePointer_data();
    void zoomKeepsThePointUnderThePointer();
    void panStopsAtThePictureEdges();
    void smallPictureIsCentred();
    void formatter_data();
    void formatter();
    void everyEditSignalsOnce_data();
    void everyEditSignalsOnce();
    void lengthsTextUsesTheFormatter();
    void comparisonFollowsAtTheSameScale_data();
    void comparisonFollowsAtTheSameScale();
    void copyDrawnAtAScale_data();
    void copyDrawnAtAScale();
};

void TestMicrographRules::astmGrainNumberMatchesTable_data()
{
    QTest::addColumn<double>("grainNumber");
    QTest::addColumn<double>("meanInterceptMm");
    // ASTM E112, Table 4 (grain size relationships for uniform, randomly
    // oriented, equiaxed grains): G and the mean lineal intercept ℓ in mm.
    const struct
    {
        double g;
        double l;
    } rows[] = {{0.0, 0.320},   {1.0, 0.226},    {2.0, 0.160},    {3.0, 0.113},   {4.0, 0.0800},
                {5.0, 0.0566},  {6.0, 0.0400},   {7.0, 0.0283},   {8.0, 0.0200},  {9.0, 0.0141},
                {10.0, 0.0100}, {11.0, 0.00707}, {12.0, 0.00500}, {14.0, 0.00250}};
    for (const auto &row : rows) {
        // The tag, such as "G 6.0", names the table entry in a failure report and lets that row be
        // run alone from the command line.
        QTest::addRow("G %.1f", row.g) << row.g << row.l;
    }
}

// G rises by one each time ℓ shrinks by √2 (0.0400 at 6, 0.0283 at 7), so an error in ℓ by the
// ratio r shifts G by 2·log2(r). For G 3 the table prints 0.113 where about 0.1125 would be exact:
// 0.44 %, or 0.013 of G, inside the limit.
void TestMicrographRules::astmGrainNumberMatchesTable()
{
    QFETCH(double, grainNumber);
    QFETCH(double, meanInterceptMm);
    // The table rounds ℓ to three figures: half a unit of the third figure is under 0.02 of G.
    QVERIFY2(std::abs(astmGrainNumber(meanInterceptMm) - grainNumber) < 0.02,
             qPrintable(QString::number(astmGrainNumber(meanInterceptMm))));
}

// Worked through for G 3: m = 8·2³ = 64 grains per mm², √m = 8, d_m = 0.886/8 = 0.11075, entered
// as 0.111. The rows start at −3, where m is 1, so negative grain numbers are covered too.
void TestMicrographRules::gostGrainNumberMatchesTable_data()
{
    QTest::addColumn<double>("grainNumber");
    QTest::addColumn<double>("meanInterceptMm");
    // ГОСТ 5639-82, table of grain numbers: G and the mean conditional
    // diameter d_m in mm (the mean chord of the intercept method), as we read
    // the table: m = 8·2^G grains per mm², d_m = 0.886/√m, rounded as printed.
    // Not checked against a printed copy of the standard (see GrainSize.h).
    const struct
    {
        double g;
        double l;
    } rows[] = {{-3.0, 0.886}, {-1.0, 0.443}, {0.0, 0.313},   {1.0, 0.222},   {2.0, 0.157},
                {3.0, 0.111},  {4.0, 0.0783}, {5.0, 0.0553},  {6.0, 0.0391},  {7.0, 0.0277},
                {8.0, 0.0196}, {9.0, 0.0138}, {10.0, 0.0098}, {12.0, 0.0049}, {14.0, 0.00245}};
    for (const auto &row : rows) {
        QTest::addRow("G %.1f", row.g) << row.g << row.l;
    }
}

void TestMicrographRules::gostGrainNumberMatchesTable()
{
    QFETCH(double, grainNumber);
    QFETCH(double, meanInterceptMm);
    // Two figures at the small end of the table round d_m by up to 1.1 %, 0.03 of G.
    QVERIFY2(std::abs(gostGrainNumber(meanInterceptMm) - grainNumber) < 0.035,
             qPrintable(QString::number(gostGrainNumber(meanInterceptMm))));
}

// Both numbers are logarithms of the same ℓ with the same slope, so the gap must not depend on ℓ;
// lengths from 0.5 mm down to 1 µm would show a slope that differs. By the formula in the table
// above, GOST's number is 2·log2(0.886/ℓ) − 3. The limit of 0.001 is far tighter than those of the
// two table tests, which would let a small shift of either scale through.
void TestMicrographRules::gostAndAstmDifferByAConstant()
{
    for (const double l : {0.5, 0.1, 0.032, 0.01, 0.001}) {
        const double difference = astmGrainNumber(l) - gostGrainNumber(l);
        QVERIFY2(std::abs(difference - 0.061) < 0.001, qPrintable(QString::number(difference)));
    }
}

// Inside the class the plain name interceptResult means this slot, which hides the free function
// in spite of the using-directive; hence the tevrolan:: on the call. lengthLabel needs it for the
// same reason.
void TestMicrographRules::interceptResult()
{
    // 4000 µm of test line crossing 100 boundaries: ℓ = 40 µm = 0.040 mm, G 6.0 by ASTM's table.
    const InterceptResult result = tevrolan::interceptResult(4000.0, 100);
    QVERIFY(result.valid);
    QCOMPARE(result.intercepts, 100);
    QCOMPARE(result.meanInterceptMicrometres, 40.0);
    QVERIFY(std::abs(result.astmGrainNumber - 6.0) < 0.01);
    // Ties the two numbers of one result to the gap from gostAndAstmDifferByAConstant: about 5.94
    // beside ASTM's 6.0. Here ℓ starts in micrometres, so a slip in the conversion to millimetres
    // shows in the check above.
    QVERIFY(std::abs(result.gostGrainNumber - (result.astmGrainNumber - 0.061)) < 0.001);
}

// Without crossings there is no mean to divide out, and a length of zero or less has no logarithm.
// The refusal is reported through the valid flag, not by an exception as in calibrationFromLine.
void TestMicrographRules::interceptResultNeedsLengthAndCount()
{
    QVERIFY(!tevrolan::interceptResult(4000.0, 0).valid);
    QVERIFY(!tevrolan::interceptResult(0.0, 10).valid);
    QVERIFY(!tevrolan::interceptResult(-5.0, 10).valid);
}

// The expected bar is the longest length of 1, 2 or 5 times a power of ten that fits into 150
// screen pixels. At 0.25 µm a pixel 150 pixels span 37.5 µm, so 50 is too long and 20 µm is taken,
// 80 pixels wide.
void TestMicrographRules::scaleBar_data()
{
    QTest::addColumn<double>("micrometresPerScreenPixel");
    QTest::addColumn<double>("micrometres");
    // Figure 11 (0.5 µm a picture pixel) at 1:1, zoomed in 2 and 8 times, and shown at a quarter.
    QTest::newRow("x500 at 1:1") << 0.5 << 50.0;
    QTest::newRow("x500 zoomed 2") << 0.25 << 20.0;
    QTest::newRow("x500 zoomed 8") << 0.0625 << 5.0;
    QTest::newRow("x500 at a quarter") << 2.0 << 200.0;
    // 250 µm a pixel at x1 divided by the magnification gives about 0.00833 µm. 150 pixels then
    // span 1.25 µm, so the bar is 1 µm, 120 pixels wide.
    QTest::newRow("x30000 at 1:1") << 250.0 / 30000.0 << 1.0;
    QTest::newRow("x1 macro") << 250.0 << 20000.0;
    // The limit itself is allowed: 5 µm is just 150 pixels here. 1/30 has no exact binary form, so
    // the choice must bear a rounding error in the last digits, or the bar would drop to 2 µm.
    QTest::newRow("exactly 150 pixels of a round length") << 1.0 / 30.0 << 5.0;
}

void TestMicrographRules::scaleBar()
{
    QFETCH(double, micrometresPerScreenPixel);
    QFETCH(double, micrometres);
    const ScaleBarChoice bar = chooseScaleBar(micrometresPerScreenPixel);
    // QCOMPARE takes doubles as equal within about one part in 10¹², which leaves room for
    // rounding in a length built from a power of ten.
    QCOMPARE(bar.micrometres, micrometres);
    QVERIFY(std::abs(bar.screenPixels * micrometresPerScreenPixel - micrometres) < 1e-9 * micrometres);
}

void TestMicrographRules::scaleBarStaysTrueAtEveryZoom()
{
    // Steps of 13 % give 53 scales that mostly fall between round values, where the rows of
    // scaleBar_data don't reach.
    for (double scale = 0.05; scale <= 32.0; scale *= 1.13) {
        const double perPixel = 0.5 / scale;
        const ScaleBarChoice bar = chooseScaleBar(perPixel);
        // Divides the length by its power of ten, so 50 gives 5. The 1e-9 guards the exact powers:
        // should log10 of 1000 come out a hair under 3, floor would give 2 and the mantissa would
        // be 10 instead of 1.
        const double mantissa = bar.micrometres / std::pow(10.0, std::floor(std::log10(bar.micrometres) + 1e-9));
        QVERIFY2(std::abs(mantissa - 1.0) < 1e-9 || std::abs(mantissa - 2.0) < 1e-9 || std::abs(mantissa - 5.0) < 1e-9,
                 qPrintable(QString::number(bar.micrometres)));
        QVERIFY(bar.screenPixels <= kScaleBarLongest + 1e-6);
        // The widest step between neighbouring round lengths is from 2 to 5, a factor of 2.5. A
        // bar shorter than the longest divided by 2.5 would therefore mean that the next round
        // length had fitted as well and was passed over.
        QVERIFY(bar.screenPixels >= kScaleBarLongest / 2.5 - 1e-6);
        // Holds the drawn width to the label: rounding screenPixels to whole pixels would break
        // this at most of these scales.
        QVERIFY(std::abs(bar.screenPixels * perPixel - bar.micrometres) < 1e-9 * bar.micrometres);
    }
}

// The labels are compared character by character: decimal comma, no trailing zeros, a space before
// the unit. Fewer decimals are kept as the length grows, two at 41 µm and one at 123 µm.
void TestMicrographRules::lengthLabel_data()
{
    QTest::addColumn<double>("micrometres");
    QTest::addColumn<QString>("label");
    QTest::newRow("bar") << 50.0 << u"50 мкм"_s;
    QTest::newRow("half") << 0.5 << u"0,5 мкм"_s;
    QTest::newRow("millimetres") << 2000.0 << u"2 мм"_s;
    QTest::newRow("drawn line") << 41.0337 << u"41,03 мкм"_s;
    QTest::newRow("long drawn line") << 123.456 << u"123,5 мкм"_s;
    QTest::newRow("electron micrograph") << 0.01234 << u"0,0123 мкм"_s;
}

void TestMicrographRules::lengthLabel()
{
    QFETCH(double, micrometres);
    QFETCH(QString, label);
    QCOMPARE(tevrolan::lengthLabel(micrometres), label);
}

// Cyrillic х, its capital, Latin x and the sign × look alike in a caption but are different
// characters, so each has a row of its own.
void TestMicrographRules::magnification_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<double>("magnification"); // 0: none
    QTest::newRow("atlas, Cyrillic х") << u"Фиг. 11. Феррит. х500"_s << 500.0;
    QTest::newRow("electron micrograph") << u"Фиг. 17. Перлитпластинчатый. х30000"_s << 30000.0;
    QTest::newRow("Latin x") << u"Fig. 11. Ferrite. x500"_s << 500.0;
    QTest::newRow("capital Х") << u"Фиг. 3. Х1000"_s << 1000.0;
    QTest::newRow("multiplication sign and blank") << u"Сталь, × 200"_s << 200.0;
    // The blank groups the digits; stopping at it would read 15 instead of 15000.
    QTest::newRow("thousands with a blank") << u"Реплика, х 15 000"_s << 15000.0;
    QTest::newRow("two: the first") << u"Фиг. 50. Закаленный слой. х2 и х200"_s << 2.0;
    QTest::newRow("none") << u"Фиг. 13. Цементит вторичныйв неотожженной стали"_s << 0.0;
    // The х ends a word here, so the digits after it are no magnification. The sign counts only
    // where no letter stands directly before it.
    QTest::newRow("х inside a word") << u"Фиг. 5. Структурах500"_s << 0.0;
    QTest::newRow("empty") << QString() << 0.0;
}

void TestMicrographRules::magnification()
{
    QFETCH(QString, caption);
    QFETCH(double, magnification);
    const std::optional<double> found = magnificationFromCaption(caption);
    // No row expects a magnification of zero, so 0.0 can stand for "none" in the same column.
    QCOMPARE(found.value_or(0.0), magnification);
}

// The scale may be stated either way round, "1 пиксель = N мкм" or "N мкм/пиксель", with a decimal
// comma or point. The number is always micrometres for one pixel, so neither form has to be
// inverted.
void TestMicrographRules::pageCalibration_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("micrometresPerPixel"); // 0: none
    QTest::newRow("the atlas's form") << u"Фиг. 11. Феррит. х500\nМасштаб снимка: 1 пиксель = 0,5 мкм\nНа снимке…"_s
                                      << 0.5;
    QTest::newRow("decimal point") << u"Масштаб снимка: 1 пиксель = 0.008333 мкм"_s << 0.008333;
    QTest::newRow("whole number") << u"Масштаб снимка: 1 пиксель = 250 мкм"_s << 250.0;
    QTest::newRow("short form") << u"1 пикс. = 0,25 мкм"_s << 0.25;
    QTest::newRow("px") << u"Scale: 1 px = 2 мкм"_s << 2.0;
    QTest::newRow("per pixel") << u"0,5 мкм/пиксель"_s << 0.5;
    QTest::newRow("на пиксель") << u"Разрешение 1,25 мкм на пиксель"_s << 1.25;
    QTest::newRow("nothing stated") << u"Феррит — твердый раствор углерода в α-железе."_s << 0.0;
    QTest::newRow("zero") << u"Масштаб снимка: 1 пиксель = 0 мкм"_s << 0.0;
    // The first statement belongs to the page picture and the bracketed one to the original.
    // Taking the last instead would make lengths on the page picture four times too short, 0.125
    // for 0.5.
    QTest::newRow("the page picture's, with the original's after it")
        << u"Масштаб снимка: 1 пиксель = 0,5 мкм (оригинал: 1 пиксель = 0,125 мкм)"_s << 0.5;
}

void TestMicrographRules::pageCalibration()
{
    QFETCH(QString, text);
    QFETCH(double, micrometresPerPixel);
    QCOMPARE(calibrationFromPageText(text).value_or(0.0), micrometresPerPixel);
}

void TestMicrographRules::originalCalibration_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("micrometresPerPixel"); // 0: none
    QTest::newRow("the atlas's form") << u"Масштаб снимка: 1 пиксель = 0,5 мкм (оригинал: 1 пиксель = 0,125 мкм)"_s
                                      << 0.125;
    QTest::newRow("among the page's text")
        << u"Фиг. 22. Эталоны. х100\nМасштаб снимка: 1 пиксель = 2,5 мкм (оригинал: 1 пиксель = 0,625 мкм)\nШкала…"_s
        << 0.625;
    QTest::newRow("decimal point, short form") << u"(оригинал: 1 пикс. = 0.03125 мкм)"_s << 0.03125;
    // A scale without the word for the original must not be lent to it. choosePicture depends on
    // this to tell that the original has no scale of its own.
    QTest::newRow("the page picture's only") << u"Масштаб снимка: 1 пиксель = 0,5 мкм"_s << 0.0;
    QTest::newRow("zero") << u"(оригинал: 1 пиксель = 0 мкм)"_s << 0.0;
}

void TestMicrographRules::originalCalibration()
{
    QFETCH(QString, text);
    QFETCH(double, micrometresPerPixel);
    QCOMPARE(originalCalibrationFromPageText(text).value_or(0.0), micrometresPerPixel);
}

// The original's name is the page picture's with "-full" before the suffix. What is already an
// original, or no picture at all, must come back unchanged.
void TestMicrographRules::pictureLink_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("original");
    QTest::addColumn<QUrl>("originalUrl");
    const QUrl page = QUrl::fromLocalFile(u"/atlas/texts/img/fig22.jpg"_s);
    const QUrl full = QUrl::fromLocalFile(u"/atlas/texts/img/fig22-full.jpg"_s);
    QTest::newRow("a page picture") << page << true << false << full;
    // Applied to an original, the function must not add a second "-full".
    QTest::newRow("its original") << full << true << true << full;
    // The suffix is recognised in either case, but its spelling is kept: FIG3.JPG leads to
    // FIG3-full.JPG, which matters where file names are case-sensitive.
    QTest::newRow("upper-case suffix") << QUrl::fromLocalFile(u"/a/IMG/FIG3.JPG"_s) << true << false
                                       << QUrl::fromLocalFile(u"/a/IMG/FIG3-full.JPG"_s);
    QTest::newRow("a png of another atlas")
        << QUrl::fromLocalFile(u"/a/pic.png"_s) << true << false << QUrl::fromLocalFile(u"/a/pic-full.png"_s);
    QTest::newRow("a page") << QUrl::fromLocalFile(u"/atlas/texts/fig22.htm"_s) << false << false
                            << QUrl::fromLocalFile(u"/atlas/texts/fig22.htm"_s);
    QTest::newRow("a page with a fragment") << QUrl(u"file:///atlas/texts/fig22.htm#img"_s) << false << false
                                            << QUrl(u"file:///atlas/texts/fig22.htm#img"_s);
    // This address has no local file path, so the rule has to work on the URL's own path and keep
    // the scheme.
    QTest::newRow("the web engine's page scheme")
        << QUrl(u"atlas:///texts/img/fig22.jpg"_s) << true << false << QUrl(u"atlas:///texts/img/fig22-full.jpg"_s);
}

void TestMicrographRules::pictureLink()
{
    QFETCH(QUrl, url);
    QFETCH(bool, picture);
    QFETCH(bool, original);
    QFETCH(QUrl, originalUrl);
    QCOMPARE(isPictureLink(url), picture);
    QCOMPARE(isOriginalPicture(url), original);
    QCOMPARE(originalPictureOf(url), originalUrl);
}

// From a page picture the original is taken only if it exists and the text states its scale;
// otherwise the page picture stays, with its own scale if there is one. A link straight to the
// original is followed in either case.
void TestMicrographRules::pictureChoice_data()
{
    QTest::addColumn<QUrl>("picture");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("originalExists");
    QTest::addColumn<QUrl>("chosen");
    QTest::addColumn<double>("micrometresPerPixel"); // 0: none
    const QUrl page = QUrl::fromLocalFile(u"/atlas/texts/img/fig11.jpg"_s);
    const QUrl full = QUrl::fromLocalFile(u"/atlas/texts/img/fig11-full.jpg"_s);
    const QString both = u"Масштаб снимка: 1 пиксель = 0,5 мкм (оригинал: 1 пиксель = 0,125 мкм)"_s;
    const QString pageOnly = u"Масштаб снимка: 1 пиксель = 0,5 мкм"_s;
    QTest::newRow("page picture: its original") << page << both << true << full << 0.125;
    QTest::newRow("page picture, no original on disk") << page << both << false << page << 0.5;
    QTest::newRow("page picture, the original's scale unstated") << page << pageOnly << true << page << 0.5;
    QTest::newRow("page picture, no scale at all") << page << u"Фиг. 11. Феррит"_s << true << page << 0.0;
    QTest::newRow("the original by its link") << full << both << true << full << 0.125;
    // The page's 0.5 must not be borrowed: it holds for the page picture's pixels, and the
    // original's are of another size. No scale is better than a wrong one.
    QTest::newRow("the original, its scale unstated") << full << pageOnly << true << full << 0.0;
}

void TestMicrographRules::pictureChoice()
{
    QFETCH(QUrl, picture);
    QFETCH(QString, text);
    QFETCH(bool, originalExists);
    QFETCH(QUrl, chosen);
    QFETCH(double, micrometresPerPixel);
    // Whether the original exists is passed in as a flag, so both cases are tried without any
    // picture on disk.
    const PictureChoice choice = choosePicture(picture, text, originalExists);
    QCOMPARE(choice.picture, chosen);
    QCOMPARE(choice.micrometresPerPixel.value_or(0.0), micrometresPerPixel);
    // The window reads the same scale for the chosen picture from the page.
    QCOMPARE(calibrationOfPicture(choice.picture, text).value_or(0.0), micrometresPerPixel);
}

// The scale is the stated length divided by the line's length in pixels, whatever its direction:
// the 3-4-5 line is 50 pixels long, and 10 µm over it gives 0.2.
void TestMicrographRules::lineCalibration_data()
{
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<double>("micrometres");
    QTest::addColumn<double>("micrometresPerPixel");
    // Figure 11's printed bar: 50 µm over 100 pixels.
    QTest::newRow("horizontal bar") << QLineF(402, 391, 502, 391) << 50.0 << 0.5;
    QTest::newRow("drawn right to left") << QLineF(502, 391, 402, 391) << 50.0 << 0.5;
    QTest::newRow("slanted 3-4-5") << QLineF(0, 0, 30, 40) << 10.0 << 0.2;
    QTest::newRow("sub-pixel ends") << QLineF(10.5, 3.25, 110.5, 3.25) << 1.0 << 0.01;
}

void TestMicrographRules::lineCalibration()
{
    QFETCH(QLineF, line);
    QFETCH(double, micrometres);
    QFETCH(double, micrometresPerPixel);
    QVERIFY(std::abs(calibrationFromLine(line, micrometres) - micrometresPerPixel) < 1e-12);
}

void TestMicrographRules::lineCalibrationRefuses_data()
{
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<double>("micrometres");
    QTest::newRow("zero-length line") << QLineF(40, 40, 40, 40) << 50.0;
    QTest::newRow("line under a pixel") << QLineF(40, 40, 40.5, 40) << 50.0;
    QTest::newRow("zero micrometres") << QLineF(0, 0, 100, 0) << 0.0;
    QTest::newRow("negative micrometres") << QLineF(0, 0, 100, 0) << -5.0;
    // Every ordered comparison with NaN is false, so a plain test for "zero or less" would let it
    // pass; it needs to be refused in its own right.
    QTest::newRow("not a number") << QLineF(0, 0, 100, 0) << std::nan("");
}

void TestMicrographRules::lineCalibrationRefuses()
{
    QFETCH(QLineF, line);
    QFETCH(double, micrometres);
    try {
        calibrationFromLine(line, micrometres);
        // Reached only if the call returned. QFAIL records the failure and leaves the slot; an
        // exception of another type than AtlasError isn't caught here and fails the test too.
        QFAIL("accepted");
    } catch (const AtlasError &error) {
        QVERIFY(!error.message().isEmpty());
    }
}

void TestMicrographRules::zoomKeepsThePointUnderThePointer_data()
{
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<double>("factor");
    QTest::newRow("centre, in") << QPointF(400, 300) << 2.0;
    QTest::newRow("corner, in") << QPointF(10, 590) << 1.25;
    QTest::newRow("off centre, far in") << QPointF(123, 456) << 9.0;
    QTest::newRow("in then part way out") << QPointF(700, 100) << 0.8;
}

void TestMicrographRules::zoomKeepsThePointUnderThePointer()
{
    QFETCH(QPointF, pointer);
    QFETCH(double, factor);
    Viewport viewport;
    // Both sizes come before any scale, as the limits on scale and position follow from them: the
    // smallest scale here is 600/4000 = 0.15, well under the 0.8 of the last row.
    viewport.setViewSize(QSize(800, 600));
    viewport.setPictureSize(QSize(4000, 4000));
    // Zoomed in first, so that zooming out by `factor` stays inside the bounds.
    viewport.setScaleAbout(QPointF(400, 300), 1.0);
    const QPointF under = viewport.toPicture(pointer);
    viewport.zoomAbout(pointer, factor);
    // The scale was 1.0 before the zoom, so it must now be the factor itself. This also shows that
    // no limit cut the zoom short, not even at 9.
    QVERIFY(std::abs(viewport.scale() - factor) < 1e-9);
    const QPointF after = viewport.toView(under);
    QVERIFY2(QLineF(after, pointer).length() < 1e-6, qPrintable(u"%1,%2"_s.arg(after.x()).arg(after.y())));
}

// The origin is where the picture's top left corner lies in the view. At 1:1 it may run from (0,
// 0) down to (800 − 4000, 600 − 4000) = (−3200, −3400); beyond either end a gap would open between
// the picture and the view's edge.
void TestMicrographRules::panStopsAtThePictureEdges()
{
    Viewport viewport;
    viewport.setViewSize(QSize(800, 600));
    viewport.setPictureSize(QSize(4000, 4000));
    viewport.setScaleAbout(QPointF(400, 300), 1.0);
    viewport.panBy(QPointF(1e6, 1e6));
    QCOMPARE(viewport.origin(), QPointF(0, 0));
    QCOMPARE(viewport.visiblePicture().topLeft(), QPointF(0, 0));
    viewport.panBy(QPointF(-1e7, -1e7));
    QCOMPARE(viewport.origin(), QPointF(800 - 4000, 600 - 4000));
    QCOMPARE(viewport.visiblePicture().bottomRight(), QPointF(4000, 4000));
    // Zooming out as far as it goes shows the whole picture, and no pan moves it.
    viewport.zoomAbout(QPointF(0, 0), 1e-6);
    // The smaller of 800/4000 and 600/4000 decides, so that the height fits as well as the width.
    // The picture is then 600 pixels wide in a view of 800, and the spare width must not let a pan
    // move it.
    QCOMPARE(viewport.scale(), 600.0 / 4000.0);
    const QPointF fitted = viewport.origin();
    viewport.panBy(QPointF(-50, 70));
    QCOMPARE(viewport.origin(), fitted);
    viewport.zoomAbout(QPointF(0, 0), 1e6);
    QCOMPARE(viewport.scale(), Viewport::kLargestScale);
}

void TestMicrographRules::smallPictureIsCentred()
{
    Viewport viewport;
    viewport.setViewSize(QSize(800, 600));
    viewport.setPictureSize(QSize(200, 100));
    // Never blown up to fit: the smallest scale of a small picture is 1:1.
    QCOMPARE(viewport.scale(), 1.0);
    // Half of the spare room on each side: (800 − 200)/2 = 300 and (600 − 100)/2 = 250. In both
    // directions the picture is smaller than the view, so the pan that follows has no effect.
    QCOMPARE(viewport.origin(), QPointF(300, 250));
    viewport.panBy(QPointF(40, 40));
    QCOMPARE(viewport.origin(), QPointF(300, 250));
}

// The functions under test are called while the table is built, and the slot only compares
// strings; that lets functions with different arguments share one table.
void TestMicrographRules::formatter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QLineF line(0, 0, 120, 0);
    QTest::newRow("number, decimal comma") << russianNumber(12.25, 2) << u"12,25"_s;
    // The expected sign is the typographic minus, U+2212, not the hyphen on the keyboard, and the
    // zero decimal is dropped.
    QTest::newRow("number, true minus") << russianNumber(-2.0, 1) << u"−2"_s;
    QTest::newRow("cell, calibrated") << lengthValue(line, 0.5) << u"60"_s;
    QTest::newRow("cell, pixels") << lengthValue(QLineF(0, 0, 30, 40), std::nullopt) << u"50"_s;
    QTest::newRow("heading, calibrated") << lengthHeading(0.5) << u"Длина, мкм"_s;
    QTest::newRow("heading, pixels") << lengthHeading(std::nullopt) << u"Длина, пикс."_s;
    QTest::newRow("label, calibrated") << lineLengthLabel(line, 0.125) << u"15 мкм"_s;
    // 10.25 is exact in binary, so this is a true tie between 10,2 and 10,3, and it must be
    // rounded up.
    QTest::newRow("label, pixels") << lineLengthLabel(QLineF(0, 0, 10.25, 0), std::nullopt) << u"10,3 пикс."_s;
    // 120 pixels at 25 µm each are 3000 µm, so the label changes to millimetres.
    QTest::newRow("label, millimetres") << lineLengthLabel(line, 25.0) << u"3 мм"_s;
    QTest::newRow("scale") << pixelScaleLabel(0.008333) << u"1 пиксель = 0,0083 мкм"_s;
    QTest::newRow("percent") << percentLabel(0.4567) << u"45,7 %"_s;
}

void TestMicrographRules::formatter()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// Each edit starts from the state set up in everyEditSignalsOnce, a calibration of 0.5 and one
// length. That is why adding a length must leave two, and removing index 0 none.
void TestMicrographRules::everyEditSignalsOnce_data()
{
    using Edit = std::function<void(Measurements &)>;
    using Check = std::function<bool(const Measurements &)>;
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<Check>("done");
    QTest::newRow("length") << Edit([](Measurements &m) { m.addLength(QLineF(0, 0, 5, 0)); })
                            << Check([](const Measurements &m) { return m.overlay().lengths.size() == 2; });
    QTest::newRow("remove length") << Edit([](Measurements &m) { m.removeLength(0); })
                                   << Check([](const Measurements &m) { return m.overlay().lengths.isEmpty(); });
    QTest::newRow("test line") << Edit([](Measurements &m) { m.addTestLine(QLineF(0, 0, 100, 0)); })
                               << Check([](const Measurements &m) { return m.overlay().testLines.size() == 1; });
    // One call adds seven lines, yet it must signal once, not once a line.
    QTest::newRow("test pattern") << Edit([](Measurements &m) { m.addTestPattern(QSize(500, 400)); })
                                  << Check([](const Measurements &m) { return m.overlay().testLines.size() == 7; });
    QTest::newRow("intercept") << Edit([](Measurements &m) { m.addIntercept(QPointF(3, 4)); })
                               << Check([](const Measurements &m) { return m.overlay().intercepts.size() == 1; });
    QTest::newRow("calibration") << Edit([](Measurements &m) {
        m.setCalibration(2.5, u"по странице атласа"_s);
    }) << Check([](const Measurements &m) {
        return m.calibration() == 2.5 && m.calibrationSource() == u"по странице атласа"_s;
    });
    // Taking the calibration away must drop its source too, so the text passed along with it is
    // ignored.
    QTest::newRow("no calibration") << Edit([](Measurements &m) {
        m.setCalibration(std::nullopt, u"x"_s);
    }) << Check([](const Measurements &m) { return !m.calibration() && m.calibrationSource().isEmpty(); });
    QTest::newRow("calibration line") << Edit([](Measurements &m) {
        m.setCalibrationLine(QLineF(0, 0, 9, 0));
    }) << Check([](const Measurements &m) { return m.overlay().calibrationLine.has_value(); });
    // Only the marks go; the calibration belongs to the picture and has to survive.
    QTest::newRow("clear marks") << Edit([](Measurements &m) { m.clearMarks(); }) << Check([](const Measurements &m) {
        return m.overlay().lengths.isEmpty() && m.calibration() == 0.5;
    });
}

void TestMicrographRules::everyEditSignalsOnce()
{
    QFETCH(std::function<void(Measurements &)>, edit);
    QFETCH(std::function<bool(const Measurements &)>, done);
    Measurements measurements;
    measurements.setCalibration(0.5, u"введен вручную"_s);
    measurements.addLength(QLineF(0, 0, 10, 0));
    // Created after the setup, so that the signals of the first two calls are not counted.
    QSignalSpy changed(&measurements, &Measurements::changed);
    edit(measurements);
    QCOMPARE(changed.count(), 1);
    QVERIFY(done(measurements));
}

// The same line is printed twice, 50 pixels and then 50 × 0.25 = 12,5 µm: a calibration set later
// applies to lengths already drawn. Rows are numbered from 1, columns are parted by tabs, and the
// last row ends with a newline as well.
void TestMicrographRules::lengthsTextUsesTheFormatter()
{
    Measurements measurements;
    measurements.addLength(QLineF(0, 0, 30, 40));
    QCOMPARE(measurements.lengthsText(), u"№\tДлина, пикс.\n1\t50\n"_s);
    measurements.setCalibration(0.25, u"введен вручную"_s);
    QCOMPARE(measurements.lengthsText(), u"№\tДлина, мкм\n1\t12,5\n"_s);
}

// The follower's scale must be the first view's times second/first. For x500 beside x100 that is 4
// × 2.5/0.5 = 20, and both views then show 0.125 µm a screen pixel: 0.5/4 and 2.5/20.
void TestMicrographRules::comparisonFollowsAtTheSameScale_data()
{
    QTest::addColumn<double>("first");  // micrometres per pixel of the picture followed
    QTest::addColumn<double>("second"); // and of the one that follows
    QTest::addColumn<double>("zoom");   // the first view's scale
    QTest::newRow("same scale") << 0.5 << 0.5 << 2.0;
    QTest::newRow("x500 beside x100") << 0.5 << 2.5 << 4.0;
    QTest::newRow("x100 beside x500") << 2.5 << 0.5 << 1.0;
    QTest::newRow("x2000 beside x200") << 0.125 << 1.25 << 2.0;
}

void TestMicrographRules::comparisonFollowsAtTheSameScale()
{
    QFETCH(double, first);
    QFETCH(double, second);
    QFETCH(double, zoom);
    Viewport followed;
    followed.setViewSize(QSize(600, 500));
    followed.setPictureSize(QSize(2000, 2000));
    followed.setScaleAbout(QPointF(300, 250), zoom);
    // Moves the view off the centre, so that a follower which merely centred its own picture would
    // fail.
    followed.panBy(QPointF(-137, -91));
    // The second picture covers the same piece of specimen, so that no edge stops it.
    const int side = int(std::lround(2000 * first / second));
    Viewport follower;
    follower.setViewSize(QSize(600, 500));
    follower.setPictureSize(QSize(side, side));
    follower.follow(followed, second / first);
    QVERIFY(std::abs(follower.scale() - followed.scale() * second / first) < 1e-9);
    // The same micrometres per screen pixel on both …
    QVERIFY(std::abs(first / followed.scale() - second / follower.scale()) < 1e-9);
    // … and the same specimen point, in micrometres, under a point of the screen.
    const QPointF at(200, 300);
    // Picture pixels times micrometres per pixel give a place on the specimen, the one unit in
    // which two pictures of different scale can be compared.
    const QPointF specimenFirst = followed.toPicture(at) * first;
    const QPointF specimenSecond = follower.toPicture(at) * second;
    QVERIFY2(QLineF(specimenFirst, specimenSecond).length() < 1e-6,
             qPrintable(u"%1,%2 against %3,%4"_s.arg(specimenFirst.x())
                            .arg(specimenFirst.y())
                            .arg(specimenSecond.x())
                            .arg(specimenSecond.y())));
}

// The expected copy is the most reduced one that need not be enlarged. At 0.225 the quarter copy
// is drawn at 0.9 of its size, while an eighth would have to grow to 1.8. At 0.05 the halving
// stops at 8, and a picture that starts as a quarter has nothing finer than 4 to offer at 1:1.
void TestMicrographRules::copyDrawnAtAScale_data()
{
    QTest::addColumn<int>("firstFactor"); // 1: the whole picture; else a reduced copy of it, as shown while decoding
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("factor");
    // 4000 × 4000: copies halved down to 500 pixels, from the whole picture or from a copy at a quarter or a half.
    QTest::newRow("whole, 1:1") << 1 << 1.0 << 1;
    QTest::newRow("whole, fitted") << 1 << 0.225 << 4;
    QTest::newRow("whole, smallest") << 1 << 0.05 << 8;
    QTest::newRow("quarter, 1:1") << 4 << 1.0 << 4;
    QTest::newRow("quarter, fitted") << 4 << 0.225 << 4;
    QTest::newRow("quarter, smallest") << 4 << 0.05 << 8;
    QTest::newRow("half, 1:1") << 2 << 1.0 << 2;
}

void TestMicrographRules::copyDrawnAtAScale()
{
    QFETCH(int, firstFactor);
    QFETCH(double, scale);
    QFETCH(int, factor);
    constexpr int side = 4000;
    QImage copy(side / firstFactor, side / firstFactor, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels; filling it gives the reduced copies defined data to
    // work from.
    copy.fill(Qt::gray);
    const MicrographPicture picture =
        firstFactor == 1 ? MicrographPicture(copy) : MicrographPicture(copy, QSize(side, side), firstFactor);
    QCOMPARE(picture.isComplete(), firstFactor == 1);
    QCOMPARE(picture.size(), QSize(side, side));
    // Zero is a factor no row expects, so a call that left it unset would be noticed.
    int drawnFactor = 0;
    const QImage &level = picture.levelFor(scale, &drawnFactor);
    QCOMPARE(drawnFactor, factor);
    // Whichever copy is drawn, it spans the whole picture.
    QCOMPARE(level.size() * drawnFactor, QSize(side, side));
}

// Starts without an application object: there are no widgets or event loop here, and the spy
// receives its signals by direct call.
QTEST_APPLESS_MAIN(TestMicrographRules)
#include "tst_micrographrules.moc"
