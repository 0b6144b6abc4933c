#include "content/AtlasError.h"
#include "viewer/micrograph/FigureChooser.h"
#include "viewer/micrograph/FigurePage.h"
#include "viewer/micrograph/MicrographWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace tevrolan;

namespace {

QString programDir()
{
    return qEnvironmentVariable("TEVROLAN_PROGRAM_DIR");
}

QString samplePage(const QString &name)
{
    return programDir() + u"/texts/"_s + name;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A left-button drag over the view, as the mouse makes it.
void drag(QWidget *view, QPoint from, QPoint to)
{
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
}

int micrographWindows()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        count += qobject_cast<MicrographWindow *>(widget) != nullptr ? 1 : 0;
    }
    return count;
}

} // namespace

class TestMicrographWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void readsTheSampleFigurePage();
    void opensFigureElevenCalibratedFromItsPage();
    void wheelZoomKeepsThePointUnderThePointer();
    void keysZoomAndPan();
    void measuresAndListsLengths();
    void deletesAndCopiesMeasurements();
    void grainSizeByInterceptsOnAPresetPattern();
    void interceptOffTheLinesIsRefused();
    void calibratesFromADrawnLineAndRemembersIt();
    void zeroLengthCalibrationLineIsRefused();
    void badPictureIsRefused_data();
    void badPictureIsRefused();
    void captionWithoutMagnification();
    void comparesWithASecondFigure();
    void chooserNarrowsAsYouType();
    void savesPngAndPdf();
    void everyControlIsNamed();

private:
    PictureRequest m_fig11;
    QTemporaryDir m_temp;
};

void TestMicrographWindow::initTestCase()
{
    QVERIFY2(QFileInfo::exists(samplePage(u"fig11.htm"_s)), "the sample atlas is built into the program folder");
    m_fig11 = readFigurePage(samplePage(u"fig11.htm"_s));
    QVERIFY(m_temp.isValid());
}

void TestMicrographWindow::cleanup()
{
    // Collected first: a window takes its own top-level children (menus, dialogs) with it.
    QList<QPointer<MicrographWindow>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MicrographWindow *>(widget)) {
            windows.append(window);
        }
    }
    qDeleteAll(windows);
}

void TestMicrographWindow::readsTheSampleFigurePage()
{
    QCOMPARE(m_fig11.caption, u"Фиг. 11. Феррит. х500"_s);
    QVERIFY(m_fig11.picture.isLocalFile());
    QVERIFY(m_fig11.picture.toLocalFile().endsWith(u"/texts/img/fig11.jpg"_s));
    QVERIFY(QFileInfo::exists(m_fig11.picture.toLocalFile()));
    QVERIFY(m_fig11.pageText.contains(u"Масштаб снимка: 1 пиксель = 0,5 мкм"_s));
}

void TestMicrographWindow::opensFigureElevenCalibratedFromItsPage()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), u"Фиг. 11. Феррит. х500"_s);
    QCOMPARE(window->magnification().value_or(0.0), 500.0);
    // The generator draws figure 11 at 4 pixels a print millimetre: 250 µm / 500 a pixel.
    QCOMPARE(window->view()->calibration().value_or(0.0), 0.5);
    QCOMPARE(window->view()->picture().size(), QSize(560, 420));
    QVERIFY(window->message().isEmpty());
    // Several windows may be open at once.
    MicrographWindow::open(m_fig11, {}, nullptr);
    QCOMPARE(micrographWindows(), 2);
}

void TestMicrographWindow::wheelZoomKeepsThePointUnderThePointer()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    MicrographView *view = window->view();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Zoomed in first, so that the picture overflows the view on both axes and no centring moves it.
    view->actualSize();
    view->zoomStep(3);
    const double before = view->viewport().scale();
    const QPointF pointer(view->width() * 0.3, view->height() * 0.6);
    const QPointF under = view->viewport().toPicture(pointer);
    for (int notch = 0; notch < 3; ++notch) {
        QWheelEvent wheel(pointer, view->mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
    }
    QVERIFY(std::abs(view->viewport().scale() - before * 1.25 * 1.25 * 1.25) < 1e-9);
    QVERIFY(QLineF(view->viewport().toView(under), pointer).length() < 1e-6);
}

void TestMicrographWindow::keysZoomAndPan()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    MicrographView *view = window->view();
    QVERIFY(QTest::qWaitForWindowActive(window));
    view->setFocus();
    const double fitted = view->viewport().scale();
    QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
    QVERIFY(view->viewport().scale() > fitted);
    const QPointF origin = view->viewport().origin();
    QTest::keyClick(view, Qt::Key_Right);
    QVERIFY(view->viewport().origin().x() < origin.x());
    QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(view->viewport().scale(), view->viewport().smallestScale());
    QTest::keyClick(view, Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(view->viewport().scale(), 1.0);
}

void TestMicrographWindow::measuresAndListsLengths()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    MicrographView *view = window->view();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    view->actualSize();
    window->setTool(MicrographView::Tool::Measure);
    const QPoint from = view->viewport().toView(QPointF(100, 100)).toPoint();
    drag(view, from, from + QPoint(120, 0));
    drag(view, from, from + QPoint(30, 40));
    QCOMPARE(view->overlay().lengths.size(), 2);
    auto *list = window->findChild<QTableWidget *>(u"Measurements"_s);
    QCOMPARE(list->rowCount(), 2);
    // 120 pixels at 1:1 and 0.5 µm a pixel; then a 3-4-5 line of 50 pixels.
    QCOMPARE(list->item(0, 1)->text(), u"60"_s);
    QCOMPARE(list->item(1, 1)->text(), u"25"_s);
}

void TestMicrographWindow::deletesAndCopiesMeasurements()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    MicrographView *view = window->view();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    view->actualSize();
    window->setTool(MicrographView::Tool::Measure);
    const QPoint from = view->viewport().toView(QPointF(100, 100)).toPoint();
    drag(view, from, from + QPoint(20, 0));
    drag(view, from, from + QPoint(0, 51));
    drag(view, from, from + QPoint(14, 0));
    auto *list = window->findChild<QTableWidget *>(u"Measurements"_s);
    QCOMPARE(list->rowCount(), 3);
    list->setCurrentItem(nullptr);
    window->removeSelectedLength(); // nothing chosen: refused with a message
    QVERIFY(!window->message().isEmpty());
    QCOMPARE(view->overlay().lengths.size(), 3);
    list->selectRow(1);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(view->overlay().lengths.size(), 2);
    QCOMPARE(list->rowCount(), 2);
    window->copyMeasurements();
    QCOMPARE(QApplication::clipboard()->text(), u"№\tДлина, мкм\n1\t10\n2\t7\n"_s);
}

void TestMicrographWindow::grainSizeByInterceptsOnAPresetPattern()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    MicrographView *view = window->view();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->addTestPattern();
    QCOMPARE(view->tool(), MicrographView::Tool::Intercept);
    const QList<QLineF> lines = view->overlay().testLines;
    QVERIFY(!lines.isEmpty());
    double pixels = 0.0;
    for (const QLineF &line : lines) {
        pixels += line.length();
    }
    // Twelve clicks along the first line, each a little off it and clear of the crossing lines: they land on it.
    for (int i = 1; i <= 12; ++i) {
        const QPointF onLine = lines.first().pointAt((i - 0.3) / 13.0);
        QTest::mouseClick(view, Qt::LeftButton, {}, (view->viewport().toView(onLine) + QPointF(0, 3)).toPoint());
    }
    const InterceptResult result = window->grainSize();
    QCOMPARE(result.intercepts, 12);
    QVERIFY(result.valid);
    QVERIFY(std::abs(result.totalLengthMicrometres - pixels * 0.5) < 1e-9);
    QVERIFY(std::abs(result.meanInterceptMicrometres - pixels * 0.5 / 12) < 1e-9);
    QVERIFY(std::abs(result.astmGrainNumber - (-6.6439 * std::log10(pixels * 0.5 / 12 / 1000.0) - 3.288)) < 1e-9);
    for (const QPointF &mark : view->overlay().intercepts) {
        QVERIFY2(std::abs(mark.y() - lines.first().y1()) < 1e-9,
                 qPrintable(u"%1,%2 scale %3"_s.arg(mark.x()).arg(mark.y()).arg(view->viewport().scale())));
    }
    const QString shown = window->findChild<QLabel *>(u"GrainSize"_s)->text();
    QVERIFY2(shown.contains(u"G (ASTM E112)"_s) && shown.contains(u"ГОСТ 5639-82"_s), qPrintable(shown));
    window->clearGrainSize();
    QCOMPARE(window->grainSize().intercepts, 0);
}

void TestMicrographWindow::interceptOffTheLinesIsRefused()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    MicrographView *view = window->view();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->setTool(MicrographView::Tool::Intercept);
    QVERIFY(!window->message().isEmpty()); // there are no test lines yet
    window->addTestPattern();
    const QLineF first = view->overlay().testLines.first();
    const QLineF second = view->overlay().testLines.at(1);
    const QPointF between((first.p1() + second.p1()) / 2.0 + QPointF(3, 0));
    QTest::mouseClick(view, Qt::LeftButton, {}, view->viewport().toView(between).toPoint());
    QCOMPARE(window->grainSize().intercepts, 0);
    QVERIFY(window->message().contains(u"секущей"_s));
}

void TestMicrographWindow::calibratesFromADrawnLineAndRemembersIt()
{
    // A picture whose page states no scale: drawn along its printed bar.
    const QString picture = m_temp.filePath(u"plain.png"_s);
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QVERIFY(image.save(picture));
    const PictureRequest request{QUrl::fromLocalFile(picture), u"Фиг. 99. Проба. х200"_s, u"Текст"_s};
    MicrographWindow *window = MicrographWindow::open(request, {}, nullptr);
    MicrographView *view = window->view();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(!view->calibration());
    view->actualSize();
    window->setTool(MicrographView::Tool::Calibrate);
    const QPoint from = view->viewport().toView(QPointF(50, 250)).toPoint();
    drag(view, from, from + QPoint(80, 0));
    window->findChild<QDoubleSpinBox *>(u"BarLength"_s)->setValue(100.0);
    QVERIFY(window->applyCalibration());
    QCOMPARE(view->calibration().value_or(0.0), 1.25);
    window->close();
    QTRY_COMPARE(micrographWindows(), 0);
    // Until the program ends, the picture opens calibrated.
    MicrographWindow *again = MicrographWindow::open(request, {}, nullptr);
    QCOMPARE(again->view()->calibration().value_or(0.0), 1.25);
}

void TestMicrographWindow::zeroLengthCalibrationLineIsRefused()
{
    const QString picture = m_temp.filePath(u"zero.png"_s);
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QVERIFY(image.save(picture));
    MicrographWindow *window =
        MicrographWindow::open({QUrl::fromLocalFile(picture), u"Проба. х100"_s, {}}, {}, nullptr);
    MicrographView *view = window->view();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(!window->applyCalibration()); // no line drawn yet
    window->setTool(MicrographView::Tool::Calibrate);
    const QPoint at = view->viewport().toView(QPointF(100, 100)).toPoint();
    drag(view, at, at);
    window->findChild<QDoubleSpinBox *>(u"BarLength"_s)->setValue(50.0);
    QVERIFY(!window->applyCalibration());
    QVERIFY(window->message().contains(u"коротка"_s));
    QVERIFY(!view->calibration());
    QVERIFY(window->isVisible());
}

void TestMicrographWindow::badPictureIsRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a picture") << u"broken.jpg"_s << QByteArray("this is no JPEG at all")
                                   << u"Не удалось прочитать"_s;
    // A header of 20000 × 20000 pixels: refused before a byte of it is decoded.
    QTest::newRow("20000 x 20000") << u"huge.pgm"_s << QByteArray("P5\n20000 20000\n255\n") + QByteArray(64, '\x80')
                                   << u"слишком велик (20000 × 20000, 400\u00A0000\u00A0000 пикселей); предел окна "
                                      "микрофотографии — 64 миллиона пикселей"_s;
    QTest::newRow("missing") << u"absent.jpg"_s << QByteArray() << u"не найден"_s;
}

void TestMicrographWindow::badPictureIsRefused()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString path = m_temp.filePath(file);
    if (!bytes.isEmpty()) {
        writeBytes(path, bytes);
    }
    MicrographWindow *first = MicrographWindow::open(m_fig11, {}, nullptr);
    first->measurements()->addLength(QLineF(0, 0, 10, 0));
    try {
        MicrographWindow::open({QUrl::fromLocalFile(path), u"Фиг. 1. х100"_s, {}}, {}, nullptr);
        QFAIL("opened");
    } catch (const AtlasError &error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
        QVERIFY2(error.message().contains(file), qPrintable(error.message()));
    }
    // Nothing lost: the window already open keeps its measurement, and no other appeared.
    QCOMPARE(micrographWindows(), 1);
    QCOMPARE(first->view()->overlay().lengths.size(), 1);
}

void TestMicrographWindow::captionWithoutMagnification()
{
    // The contents entry of figure 13 names no magnification; its page does state a scale.
    PictureRequest request = readFigurePage(samplePage(u"fig13.htm"_s));
    request.caption = u"Фиг. 13. Цементит вторичныйв неотожженной стали"_s;
    MicrographWindow *window = MicrographWindow::open(request, {}, nullptr);
    QVERIFY(!window->magnification());
    QVERIFY(window->message().contains(u"увеличение"_s));
    // Still measurable: the page states the scale.
    QVERIFY(window->view()->calibration());
    QVERIFY(window->findChild<QLabel *>(u"MicrographInfo"_s)->text().contains(u"в подписи не указано"_s));
}

void TestMicrographWindow::comparesWithASecondFigure()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->compareWith(samplePage(u"fig12.htm"_s));
    QVERIFY(window->message().isEmpty());
    MicrographView *second = window->secondView();
    QTRY_VERIFY(second->isVisible());
    QVERIFY(!second->picture().isNull());
    QCOMPARE(second->calibration().value_or(0.0), 0.5);
    // Linked: the second follows the first's zoom and pan.
    window->view()->actualSize();
    window->view()->zoomStep(2);
    QCOMPARE(second->viewport().scale(), window->view()->viewport().scale());
    const double secondLeft = second->viewport().origin().x();
    window->view()->panBy(QPointF(-20, 0));
    QCOMPARE(second->viewport().origin().x(), secondLeft - 20);
    // Free: it stays.
    window->setLinked(false);
    window->findChild<QCheckBox *>(u"LinkViews"_s)->setChecked(false);
    const double kept = second->viewport().scale();
    window->view()->zoomStep(2);
    QCOMPARE(second->viewport().scale(), kept);
    // A page without a picture: a message, the comparison kept.
    const QString noPicture = m_temp.filePath(u"text.htm"_s);
    writeBytes(noPicture,
               "<html><head><meta charset=\"utf-8\"><title>Текст</title></head><body>Нет снимка</body></html>");
    window->compareWith(noPicture);
    QVERIFY(window->message().contains(u"нет снимка"_s));
    QVERIFY(!second->picture().isNull());
}

void TestMicrographWindow::chooserNarrowsAsYouType()
{
    FigureChooser chooser({{u"Фиг. 11. Феррит. х500"_s, u"/a/fig11.htm"_s},
                           {u"Фиг. 12. Аустенит. х500"_s, u"/a/fig12.htm"_s},
                           {u"Фиг. 15. Перлит пластинчатый. х2000"_s, u"/a/fig15.htm"_s}});
    QCOMPARE(chooser.chosenPage(), u"/a/fig11.htm"_s);
    chooser.setFilter(u"перлит"_s);
    QCOMPARE(chooser.chosenPage(), u"/a/fig15.htm"_s);
    chooser.setFilter(u"мартенсит"_s);
    QVERIFY(chooser.chosenPage().isEmpty());
}

void TestMicrographWindow::savesPngAndPdf()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    window->measurements()->addLength(QLineF(10, 10, 110, 10));
    const QImage figure = window->composeFigure();
    QCOMPARE(figure.width(), 560);
    QVERIFY(figure.height() > 420); // the caption, magnification and measurements below the picture
    const QString png = m_temp.filePath(u"fig11.png"_s);
    window->saveFigure(png);
    QCOMPARE(QImage(png).size(), figure.size());
    const QString pdf = m_temp.filePath(u"fig11.pdf"_s);
    window->saveFigure(pdf);
    QFile written(pdf);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.read(5) == "%PDF-");
    try {
        window->saveFigure(m_temp.filePath(u"fig11.bmp"_s));
        QFAIL("saved a kind it does not offer");
    } catch (const AtlasError &error) {
        QVERIFY(error.message().contains(u"PNG или PDF"_s));
    }
}

void TestMicrographWindow::everyControlIsNamed()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // A spin box's own line edit speaks for the box, which is named.
        if (!widget->isVisibleTo(window) || widget->focusPolicy() == Qt::NoFocus ||
            qobject_cast<QAbstractSpinBox *>(widget->parentWidget()) != nullptr) {
            continue;
        }
        const bool named =
            !widget->accessibleName().isEmpty() ||
            (qobject_cast<QAbstractButton *>(widget) && !static_cast<QAbstractButton *>(widget)->text().isEmpty());
        QVERIFY2(named,
                 qPrintable(QString::fromLatin1(widget->metaObject()->className()) + u" "_s + widget->objectName()));
    }
}

QTEST_MAIN(TestMicrographWindow)
#include "tst_micrographwindow.moc"
