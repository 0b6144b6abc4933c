#include "content/AtlasError.h"
#include "measure/PhaseShare.h"
#include "viewer/micrograph/DecodedPicture.h"
#include "viewer/micrograph/FigureChooser.h"
#include "viewer/micrograph/FigurePage.h"
#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/MicrographReport.h"
#include "viewer/micrograph/MicrographWindow.h"
#include "viewer/micrograph/SpecimenFile.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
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

// Light grains parted by dark vertical boundaries every 40 pixels, 2400 × 1600: large enough that the window shows
// a copy at half its size first.
QByteArray largePicture(const char *format = "JPEG")
{
    QImage image(2400, 1600, QImage::Format_RGB32);
    image.fill(QColor(210, 210, 210));
    for (int x = 20; x < image.width(); x += 40) {
        for (int y = 0; y < image.height(); ++y) {
            image.setPixel(x, y, qRgb(40, 40, 40));
            image.setPixel(x + 1, y, qRgb(40, 40, 40));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

QByteArray largeJpeg()
{
    return largePicture();
}

// The same JPEG cut off where its compressed data starts: its size still reads, nothing else does.
QByteArray headerOnly(const QByteArray &jpeg)
{
    return jpeg.left(jpeg.indexOf(QByteArray("\xFF\xDA")));
}

// Holds the thread that windows decode their pictures on, so that a picture decoded in the background waits in its
// queue until release(): what the window shows meanwhile can be looked at without a race.
class PoolHold final
{
public:
    PoolHold() : m_threads(DecodedPicture::threadPool()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i) {
            DecodedPicture::threadPool()->start([this] {
                m_running.release();
                m_gate.acquire();
            });
        }
        m_running.acquire(m_threads);
    }
    ~PoolHold() { release(); }
    Q_DISABLE_COPY_MOVE(PoolHold)

    void release()
    {
        if (!m_released) {
            m_released = true;
            m_gate.release(m_threads);
        }
    }

private:
    int m_threads;
    bool m_released = false;
    QSemaphore m_running;
    QSemaphore m_gate;
};

QMessageBox *failureBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == u"PictureFailed"_s && widget->isVisible()) {
            return qobject_cast<QMessageBox *>(widget);
        }
    }
    return nullptr;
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
    void panelFollowsTheModel();
    void opensOwnPictures_data();
    void opensOwnPictures();
    void unreadablePictureChangesNothing_data();
    void unreadablePictureChangesNothing();
    void comparesAtTheSameScale_data();
    void comparesAtTheSameScale();
    void dropOpensAPicture_data();
    void dropOpensAPicture();
    void automaticInterceptsAreCorrectedByClicks();
    void regionAndPointsAreCorrectedByClicks();
    void thresholdTintsThePhase();
    void grainMapDrawnAndCounted();
    void reportHasMethodsCountsAndFields();
    void largePictureShowsBeforeItsWholeDecode_data();
    void largePictureShowsBeforeItsWholeDecode();
    void pngRowsShownAsTheyAreDecoded();
    void decodeOutlivedByItsPicture_data();
    void decodeOutlivedByItsPicture();
    void pictureBrokenBeforeItsWholeDecode();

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
    QCOMPARE(window->findChild<QDoubleSpinBox *>(u"TypedScale"_s)->value(), 0.5);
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
    // The typed box follows the scale in force; what is being typed there stays through other work.
    auto *typed = window->findChild<QDoubleSpinBox *>(u"TypedScale"_s);
    QCOMPARE(typed->value(), 1.25);
    typed->setValue(0.8);
    window->setTool(MicrographView::Tool::Measure);
    drag(view, from, from + QPoint(0, -60));
    QCOMPARE(window->measurements()->overlay().lengths.size(), 1);
    QCOMPARE(typed->value(), 0.8);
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
    // A large JPEG is first read at a reduced size: one cut after its header fails there, before any window.
    QTest::newRow("JPEG cut after its header") << u"cut.jpg"_s << headerOnly(largeJpeg()) << u"Не удалось прочитать"_s;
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

void TestMicrographWindow::panelFollowsTheModel()
{
    // Edits made on the model alone, as any part of the window makes them: the list, the scale and the grain
    // size show them with no call to the window.
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    Measurements *model = window->measurements();
    auto *list = window->findChild<QTableWidget *>(u"Measurements"_s);
    auto *info = window->findChild<QLabel *>(u"MicrographInfo"_s);
    model->addLength(QLineF(0, 0, 30, 40));
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->item(0, 1)->text(), u"25"_s);
    model->setCalibration(2.0, u"введен вручную"_s);
    QCOMPARE(list->item(0, 1)->text(), u"100"_s);
    QVERIFY2(info->text().contains(u"1 пиксель = 2 мкм (введен вручную)"_s), qPrintable(info->text()));
    QCOMPARE(window->view()->calibration().value_or(0.0), 2.0);
    model->addTestLine(QLineF(0, 10, 100, 10));
    model->addIntercept(QPointF(50, 10));
    QVERIFY(window->findChild<QLabel *>(u"GrainSize"_s)->text().contains(u"ℓ = L/N = 200 мкм"_s));
    model->setCalibration(std::nullopt, {});
    QCOMPARE(list->horizontalHeaderItem(1)->text(), u"Длина, пикс."_s);
    QVERIFY(info->text().contains(u"Масштаб не задан"_s));
}

void TestMicrographWindow::opensOwnPictures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<int>("dotsPerMetre");   // 0: none stated
    QTest::addColumn<double>("calibration"); // 0: none
    QTest::newRow("png") << u"specimen.png"_s << QImage::Format_RGB32 << 0 << 0.0;
    QTest::newRow("8-bit tiff, no resolution") << u"plain.tif"_s << QImage::Format_Grayscale8 << 0 << 0.0;
    // 2 000 000 pixels a metre: 0.5 µm a pixel, as a camera on a ×500 microscope might write it.
    QTest::newRow("16-bit grey tiff with resolution")
        << u"camera.tif"_s << QImage::Format_Grayscale16 << 2000000 << 0.5;
}

void TestMicrographWindow::opensOwnPictures()
{
    QFETCH(QString, file);
    QFETCH(QImage::Format, format);
    QFETCH(int, dotsPerMetre);
    QFETCH(double, calibration);
    // A dark left half and a light right half, in a tenth of the 16-bit range where the format has one.
    QImage image(320, 200, format);
    const bool deep = format == QImage::Format_Grayscale16;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int level = x < 160 ? 20 : 200;
            image.setPixelColor(x, y,
                                deep
                                    ? QColor::fromRgba64(QRgba64::fromRgba64(level * 30, level * 30, level * 30, 65535))
                                    : QColor(level, level, level));
        }
    }
    if (dotsPerMetre > 0) {
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
    }
    const QString path = m_temp.filePath(file);
    QVERIFY(image.save(path));
    MicrographWindow *window = MicrographWindow::openFile(path, {}, nullptr);
    QVERIFY(window->isVisible());
    QVERIFY(window->isOwnPicture());
    QCOMPARE(window->windowTitle(), file);
    QCOMPARE(window->view()->picture().size(), QSize(320, 200));
    QCOMPARE(window->view()->calibration().value_or(0.0), calibration);
    // No scale: the window says how to give one.
    QCOMPARE(window->message().contains(u"масштаб"_s, Qt::CaseInsensitive), calibration == 0.0);
    // A deep grey picture shows over the whole range of the screen.
    const QImage shown = window->view()->picture().full();
    QVERIFY(qGray(shown.pixel(10, 10)) < qGray(shown.pixel(300, 10)));
    if (deep) {
        QCOMPARE(qGray(shown.pixel(10, 10)), 0);
        QCOMPARE(qGray(shown.pixel(300, 10)), 255);
    }
}

void TestMicrographWindow::unreadablePictureChangesNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not a picture") << u"broken.png"_s << QByteArray("\x89PNG but nothing more");
    QTest::newRow("missing") << u"nowhere.tif"_s << QByteArray();
}

void TestMicrographWindow::unreadablePictureChangesNothing()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    const QString path = m_temp.filePath(file);
    if (!bytes.isEmpty()) {
        writeBytes(path, bytes);
    }
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    window->measurements()->addLength(QLineF(10, 10, 60, 10));
    window->addTestPattern();
    QVERIFY(!window->openPicture(path));
    QVERIFY2(window->message().contains(u"«"_s + file + u"»"_s), qPrintable(window->message()));
    QCOMPARE(window->windowTitle(), u"Фиг. 11. Феррит. х500"_s);
    QVERIFY(!window->isOwnPicture());
    QCOMPARE(window->view()->picture().size(), QSize(560, 420));
    QCOMPARE(window->view()->calibration().value_or(0.0), 0.5);
    QCOMPARE(window->measurements()->overlay().lengths.size(), 1);
    QCOMPARE(window->measurements()->overlay().testLines.size(), 7);
}

void TestMicrographWindow::comparesAtTheSameScale_data()
{
    QTest::addColumn<double>("typedScale"); // 0: the atlas figure 11, 0.5 µm a pixel at ×500
    QTest::addColumn<double>("ratio");      // the figure's micrometres per pixel over the picture's
    QTest::addColumn<QString>("line");
    QTest::newRow("figure 11 beside figure 22") << 0.0 << 5.0 << u"снимок ×500, эталон ×100"_s;
    QTest::newRow("own picture beside figure 22") << 0.25 << 10.0 << u"снимок 0,25 мкм в пикселе, эталон ×100"_s;
}

void TestMicrographWindow::comparesAtTheSameScale()
{
    QFETCH(double, typedScale);
    QFETCH(double, ratio);
    QFETCH(QString, line);
    MicrographWindow *window = nullptr;
    if (typedScale > 0.0) {
        const QString own = m_temp.filePath(u"own.png"_s);
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::lightGray);
        QVERIFY(image.save(own));
        window = MicrographWindow::openFile(own, {}, nullptr);
        window->findChild<QDoubleSpinBox *>(u"TypedScale"_s)->setValue(typedScale);
        QVERIFY(window->applyTypedCalibration());
    } else {
        window = MicrographWindow::open(m_fig11, {}, nullptr);
    }
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->compareWith(samplePage(u"fig22.htm"_s));
    QVERIFY2(window->message().isEmpty(), qPrintable(window->message()));
    MicrographView *first = window->view();
    MicrographView *second = window->secondView();
    QTRY_VERIFY(second->isVisible());
    first->actualSize();
    first->zoomStep(4);
    QVERIFY(std::abs(second->viewport().scale() - first->viewport().scale() * ratio) < 1e-9);
    // The same micrometres under each screen pixel of both views.
    const double firstScale = first->calibration().value_or(0.0) / first->viewport().scale();
    const double secondScale = second->calibration().value_or(0.0) / second->viewport().scale();
    QVERIFY(std::abs(firstScale - secondScale) < 1e-9);
    const QString shown = window->findChild<QLabel *>(u"ComparisonScale"_s)->text();
    QVERIFY2(shown.startsWith(line), qPrintable(shown));
    QCOMPARE(window->comparisonText(), shown);
}

void TestMicrographWindow::dropOpensAPicture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("png") << u"dropped.png"_s << true;
    QTest::newRow("bmp") << u"dropped.bmp"_s << true;
    QTest::newRow("text") << u"notes.txt"_s << false;
}

void TestMicrographWindow::dropOpensAPicture()
{
    QFETCH(QString, file);
    QFETCH(bool, accepted);
    const QString path = m_temp.filePath(file);
    QImage image(240, 180, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    QVERIFY(image.save(path, accepted ? nullptr : "PNG"));
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at(window->width() / 3, window->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    QCOMPARE(window->windowTitle(), accepted ? file : u"Фиг. 11. Феррит. х500"_s);
    QCOMPARE(window->view()->picture().size(), accepted ? QSize(240, 180) : QSize(560, 420));
}

void TestMicrographWindow::automaticInterceptsAreCorrectedByClicks()
{
    // Light grains parted by dark vertical boundaries every 40 pixels: a horizontal line crosses one per 40 pixels.
    QImage image(800, 400, QImage::Format_RGB32);
    image.fill(QColor(210, 210, 210));
    for (int x = 20; x < 800; x += 40) {
        for (int y = 0; y < 400; ++y) {
            image.setPixel(x, y, qRgb(40, 40, 40));
            image.setPixel(x + 1, y, qRgb(40, 40, 40));
        }
    }
    const QString path = m_temp.filePath(u"bars.png"_s);
    QVERIFY(image.save(path));
    MicrographWindow *window = MicrographWindow::openFile(path, {}, nullptr);
    MicrographView *view = window->view();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    view->actualSize();
    Measurements *model = window->measurements();
    model->addTestLine(QLineF(0, 100, 800, 100));
    window->findIntercepts();
    QCOMPARE(model->overlay().intercepts.size(), 20);
    for (const QPointF &mark : model->overlay().intercepts) {
        QVERIFY(std::abs(mark.y() - 100.0) < 1e-9);
        QVERIFY2(std::abs(std::fmod(mark.x() - 20.5, 40.0)) < 1.5, qPrintable(QString::number(mark.x())));
    }
    QCOMPARE(view->tool(), MicrographView::Tool::Intercept);
    // A click on a mark takes it back; a click on the line away from the marks adds one.
    const QPointF first = model->overlay().intercepts.first();
    QTest::mouseClick(view, Qt::LeftButton, {}, view->viewport().toView(first + QPointF(2, 3)).toPoint());
    QCOMPARE(model->overlay().intercepts.size(), 19);
    QVERIFY(!model->overlay().intercepts.contains(first));
    QTest::mouseClick(view, Qt::LeftButton, {}, view->viewport().toView(QPointF(40, 104)).toPoint());
    QCOMPARE(model->overlay().intercepts.size(), 20);
    QCOMPARE(window->grainSize().intercepts, 20);
}

void TestMicrographWindow::regionAndPointsAreCorrectedByClicks()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    MicrographView *view = window->view();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    view->actualSize();
    Measurements *model = window->measurements();
    window->setTool(MicrographView::Tool::Region);
    drag(view, view->viewport().toView(QPointF(40, 30)).toPoint(),
         view->viewport().toView(QPointF(520, 390)).toPoint());
    QVERIFY(model->overlay().region.has_value());
    QCOMPARE(view->tool(), MicrographView::Tool::Grains);
    const qsizetype inside = model->overlay().grainsInside.size();
    const qsizetype cut = model->overlay().grainsCut.size();
    QVERIFY2(inside >= 2 && cut >= 2, qPrintable(u"%1 inside, %2 cut"_s.arg(inside).arg(cut)));
    QVERIFY(model->planimetricResult().valid);
    // A whole grain's mark clicked turns to cut; clicked again it goes.
    const QPoint mark = view->viewport().toView(model->overlay().grainsInside.first()).toPoint();
    QTest::mouseClick(view, Qt::LeftButton, {}, mark);
    QCOMPARE(model->overlay().grainsInside.size(), inside - 1);
    QCOMPARE(model->overlay().grainsCut.size(), cut + 1);
    QTest::mouseClick(view, Qt::LeftButton, {}, mark);
    QCOMPARE(model->overlay().grainsCut.size(), cut);

    window->findChild<QPushButton *>(u"PointGrid"_s)->click();
    QCOMPARE(model->overlay().gridPoints.size(), 100);
    const PointCountResult before = model->pointCount();
    window->setTool(MicrographView::Tool::Points);
    const GridPoint point = model->overlay().gridPoints.first();
    QTest::mouseClick(view, Qt::LeftButton, {}, view->viewport().toView(point.position).toPoint());
    QCOMPARE(model->overlay().gridPoints.first().hit, !point.hit);
    QCOMPARE(model->pointCount().hits, before.hits + (point.hit ? -1 : 1));
}

void TestMicrographWindow::thresholdTintsThePhase()
{
    // Black on the left third, white elsewhere but for two boundary lines one and two pixels wide: a third of the
    // area is the dark phase at any middle threshold, the lines are not, as on the command line.
    QImage image(300, 150, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 150; ++y) {
        for (const int x : {150, 250, 251}) {
            image.setPixel(x, y, qRgb(0, 0, 0));
        }
        for (int x = 0; x < 100; ++x) {
            image.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    const QString path = m_temp.filePath(u"thirds.png"_s);
    QVERIFY(image.save(path));
    MicrographWindow *window = MicrographWindow::openFile(path, {}, nullptr);
    Measurements *model = window->measurements();
    QVERIFY(model->overlay().phaseTint.isNull());
    window->findChild<QCheckBox *>(u"ShowPhase"_s)->setChecked(true);
    QVERIFY(!model->overlay().phaseTint.isNull());
    // Otsu's threshold parts black from white, and the boxes show it.
    const int otsu = model->threshold();
    QVERIFY(otsu >= 0 && otsu < 255);
    QCOMPARE(window->findChild<QSpinBox *>(u"Threshold"_s)->value(), otsu);
    QVERIFY(std::abs(model->areaFraction() - 1.0 / 3.0) < 1e-9);
    // The window counts as the command line does.
    QCOMPARE(model->areaFraction(), phaseShare(image, Phase::Dark).fraction);
    QVERIFY(qAlpha(model->overlay().phaseTint.pixel(10, 10)) > 0);
    for (const int x : {150, 200, 250, 251}) {
        QCOMPARE(qAlpha(model->overlay().phaseTint.pixel(x, 10)), 0);
    }
    // Moving the slider moves the model; above white, everything is the dark phase.
    window->findChild<QSlider *>(u"ThresholdSlider"_s)->setValue(255);
    QCOMPARE(model->threshold(), 255);
    QCOMPARE(model->areaFraction(), 1.0);
    QVERIFY(qAlpha(model->overlay().phaseTint.pixel(200, 10)) > 0);
    // Carbon only once the user says the picture is of a steel the lever rule holds for; until then its place says
    // why not.
    const QString unsaid = window->findChild<QLabel *>(u"PhaseResult"_s)->text();
    QVERIFY2(unsaid.contains(u"100 %"_s) && unsaid.contains(u"Углерод не оценивается"_s), qPrintable(unsaid));
    window->findChild<QCheckBox *>(u"CarbonSteel"_s)->setChecked(true);
    const QString shown = window->findChild<QLabel *>(u"PhaseResult"_s)->text();
    QVERIFY2(shown.contains(u"100 %"_s) && shown.contains(u"Углерод ≈ 0,8 %"_s), qPrintable(shown));
}

void TestMicrographWindow::grainMapDrawnAndCounted()
{
    // Square grains 40 pixels across between dark lines two pixels wide: the map's network lies on the lines, its
    // mean intercept is the spacing, and it is drawn over the picture only while its box is checked.
    QImage image(400, 320, QImage::Format_RGB32);
    image.fill(qRgb(210, 210, 210));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (x % 40 < 2 || y % 40 < 2) {
                image.setPixel(x, y, qRgb(60, 60, 60));
            }
        }
    }
    const QString path = m_temp.filePath(u"squares.png"_s);
    QVERIFY(image.save(path));
    MicrographWindow *window = MicrographWindow::openFile(path, {}, nullptr);
    Measurements *model = window->measurements();
    QTRY_VERIFY(model->picture().size() == image.size());
    QVERIFY(model->overlay().grainMap.isNull());
    window->findChild<QCheckBox *>(u"ShowGrainMap"_s)->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(!model->overlay().grainMap.isNull(), 10000);
    const QString shown = window->findChild<QLabel *>(u"GrainMapResult"_s)->text();
    QVERIFY2(shown.contains(u"Зерен на карте: 80"_s), qPrintable(shown));
    const QImage &map = model->overlay().grainMap;
    QCOMPARE(map.size(), image.size());
    // On a line the network is drawn; in a grain's middle nothing is.
    QVERIFY(qAlpha(map.pixel(20, 20)) == 0);
    bool onLine = false;
    for (int x = 38; x < 44; ++x) {
        onLine = onLine || qAlpha(map.pixel(x, 20)) > 0;
    }
    QVERIFY(onLine);
    window->findChild<QCheckBox *>(u"ShowGrainMap"_s)->setChecked(false);
    QVERIFY(model->overlay().grainMap.isNull());
}

void TestMicrographWindow::reportHasMethodsCountsAndFields()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    Measurements *model = window->measurements();
    window->findIntercepts();
    const int intercepts = window->grainSize().intercepts;
    QVERIFY(intercepts > 0);
    window->findChild<QCheckBox *>(u"ShowPhase"_s)->setChecked(true);
    window->findChild<QCheckBox *>(u"CarbonSteel"_s)->setChecked(true);
    window->findChild<QPushButton *>(u"PointGrid"_s)->click();
    window->findChild<QPushButton *>(u"AddField"_s)->click();
    window->findChild<QPushButton *>(u"AddField"_s)->click();
    QCOMPARE(model->fields().size(), 2);
    QCOMPARE(window->findChild<QTableWidget *>(u"Fields"_s)->rowCount(), 2);
    const QString lines =
        MicrographReport(window->windowTitle(), window->magnification(), window->view()->picture(), *model)
            .lines()
            .join(u'\n');
    for (const QString &expected :
         {u"Фиг. 11. Феррит. х500"_s, u"1 пиксель = 0,5 мкм (по странице атласа)"_s, u"Метод секущих: L = "_s,
          u"N = %1,"_s.arg(intercepts), u"ASTM E112"_s, u"ГОСТ 5639-82"_s, u"Доля темной фазы по порогу яркости"_s,
          u"Углерод по правилу рычага"_s, u"Точечный подсчет (ASTM E562)"_s, u"Полей зрения: 2"_s,
          u"G, секущие по полям: 1) "_s, u"среднее"_s}) {
        QVERIFY2(lines.contains(expected), qPrintable(expected + u"\n---\n"_s + lines));
    }
    // Grain numbers over fields come from the mean intercept, whose spread is given; two fields are too few for
    // the interval to mean much, and the report says so.
    const InterceptResult field = window->grainSize();
    QVERIFY2(lines.contains(u"G = %1 по среднему ℓ = %2 мкм по 2 полям; s(ℓ) = 0"_s.arg(
                 russianNumber(field.astmGrainNumber, 1), russianNumber(field.meanInterceptMicrometres, 2))),
             qPrintable(lines));
    QVERIFY2(lines.contains(u"Полей меньше 5"_s), qPrintable(lines));
    // The picture with its marks and all these lines go into the saved figure.
    const QImage figure = window->composeFigure();
    QVERIFY(figure.height() > 420 + 8 * QFontMetrics(QApplication::font()).height() / 2);
}

void TestMicrographWindow::largePictureShowsBeforeItsWholeDecode_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("seenAtOnce"); // a reduced copy at once; otherwise a blank one, filled in as decoded
    QTest::newRow("JPEG") << u"jpg"_s << true;
    QTest::newRow("PNG") << u"png"_s << false;
    QTest::newRow("BMP") << u"bmp"_s << false;
    QTest::newRow("TIFF") << u"tif"_s << false;
}

void TestMicrographWindow::largePictureShowsBeforeItsWholeDecode()
{
    QFETCH(QString, suffix);
    QFETCH(bool, seenAtOnce);
    const QString path = m_temp.filePath(u"large."_s + suffix);
    writeBytes(path, largePicture(suffix == u"jpg"_s ? "JPEG" : qPrintable(suffix)));
    PoolHold hold;
    MicrographWindow *window = MicrographWindow::openFile(path, {}, nullptr);
    MicrographView *view = window->view();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Shown from the half-size copy, measured in the whole picture's pixels from the start.
    QVERIFY(window->isLoading());
    QVERIFY(!view->picture().isComplete());
    QCOMPARE(view->picture().size(), QSize(2400, 1600));
    QVERIFY(window->findChild<QLabel *>(u"MicrographInfo"_s)->text().contains(u"2400 × 1600"_s));
    QVERIFY(window->findChild<QLabel *>(u"LoadingStatus"_s)->isVisible());
    QCOMPARE(window->findChild<QLabel *>(u"LoadingStatus"_s)->text(), u"Снимок загружается…"_s);
    const QImage shown = view->grab().toImage();
    const QRgb centre = shown.pixel(shown.rect().center());
    if (seenAtOnce) {
        QVERIFY(QColor(centre).lightness() > 150); // the grains, not the backdrop
    } else {
        QCOMPARE(centre, SpecimenFile::kNotYetDecoded);
    }
    // What reads pixels waits; what does not works already, and stays.
    QVERIFY(!window->findChild<QPushButton *>(u"FindIntercepts"_s)->isEnabled());
    QVERIFY(!window->findChild<QCheckBox *>(u"ShowPhase"_s)->isEnabled());
    QVERIFY(!window->findChild<QAction *>(u"ToolRegion"_s)->isEnabled());
    QVERIFY(!window->findChild<QAction *>(u"SaveFigure"_s)->isEnabled());
    window->measurements()->addLength(QLineF(100, 100, 1300, 100));
    window->measurements()->addTestLine(QLineF(0, 800, 2400, 800));
    view->zoomStep(3);
    const double scale = view->viewport().scale();
    const QPointF origin = view->viewport().origin();

    hold.release();
    QTRY_VERIFY(!window->isLoading());
    QVERIFY(view->picture().isComplete());
    QCOMPARE(view->picture().full().size(), QSize(2400, 1600));
    QCOMPARE(view->viewport().scale(), scale);
    QCOMPARE(view->viewport().origin(), origin);
    QCOMPARE(window->measurements()->overlay().lengths.size(), 1);
    QVERIFY(!window->findChild<QLabel *>(u"LoadingStatus"_s)->isVisible());
    QVERIFY(window->findChild<QPushButton *>(u"FindIntercepts"_s)->isEnabled());
    QVERIFY(window->findChild<QCheckBox *>(u"ShowPhase"_s)->isEnabled());
    QVERIFY(window->findChild<QAction *>(u"ToolRegion"_s)->isEnabled());
    // The intercepts are found on the whole picture: one boundary each 40 pixels of the line.
    window->findIntercepts();
    QCOMPARE(window->measurements()->overlay().intercepts.size(), 60);
}

void TestMicrographWindow::pngRowsShownAsTheyAreDecoded()
{
    // Light above the middle, dark below: a picture shown from a copy at half its size.
    QImage image(2400, 1600, QImage::Format_Grayscale8);
    image.fill(200);
    for (int y = 800; y < image.height(); ++y) {
        std::fill_n(image.scanLine(y), image.width(), uchar(40));
    }
    const QString path = m_temp.filePath(u"rows.png"_s);
    QVERIFY(image.save(path));
    QList<MicrographPicture> shown;
    QList<int> percents;
    const DecodedPicture decoded = DecodedPicture::decode(path, [&](const MicrographPicture &soFar, int percent) {
        shown.append(soFar);
        percents.append(percent);
    });
    QVERIFY(decoded.error.isEmpty());
    QVERIFY(decoded.picture.isComplete());
    QCOMPARE(decoded.picture.full().convertToFormat(QImage::Format_Grayscale8), image);
    // A sixteenth of the rows at least between showings, and never the last: the whole picture comes then.
    QVERIFY2(shown.size() >= 8 && shown.size() <= 15, qPrintable(QString::number(shown.size())));
    int blankRowsBefore = 801;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QVERIFY(i == 0 || percents[i] > percents[i - 1]);
        QVERIFY(percents[i] < 100);
        QCOMPARE(shown[i].size(), image.size());
        QVERIFY(!shown[i].isComplete());
        int factor = 0;
        const QImage &copy = shown[i].levelFor(1.0, &factor);
        QCOMPARE(factor, 2);
        int blankRows = 0;
        for (int y = 0; y < copy.height(); ++y) {
            const QRgb pixel = copy.pixel(copy.width() / 2, y);
            if (pixel == SpecimenFile::kNotYetDecoded) {
                ++blankRows;
            } else {
                // Decoded rows are the picture's own, and all lie above those still blank.
                QCOMPARE(blankRows, 0);
                QCOMPARE(qGray(pixel), y < 400 ? 200 : 40);
            }
        }
        QVERIFY(blankRows > 0 && blankRows < blankRowsBefore);
        QVERIFY(std::abs((800 - blankRows) - percents[i] * 8) <= 32);
        blankRowsBefore = blankRows;
    }
}

void TestMicrographWindow::decodeOutlivedByItsPicture_data()
{
    QTest::addColumn<bool>("closed"); // the window closed; otherwise a small picture opened in it
    QTest::newRow("window closed") << true;
    QTest::newRow("another picture opened") << false;
}

void TestMicrographWindow::decodeOutlivedByItsPicture()
{
    QFETCH(bool, closed);
    const QString path = m_temp.filePath(u"large.jpg"_s);
    writeBytes(path, largeJpeg());
    const QString small = m_temp.filePath(u"small.png"_s);
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QVERIFY(image.save(small));
    PoolHold hold;
    QPointer<MicrographWindow> window = MicrographWindow::openFile(path, {}, nullptr);
    QVERIFY(window->isLoading());
    if (closed) {
        window->close();
        QTRY_VERIFY(window.isNull());
    } else {
        QVERIFY(window->openPicture(small));
        QVERIFY(!window->isLoading());
    }
    hold.release();
    QVERIFY(DecodedPicture::threadPool()->waitForDone(30000));
    QTest::qWait(50);
    QCOMPARE(micrographWindows(), closed ? 0 : 1);
    QVERIFY(failureBox() == nullptr);
    if (!closed) {
        // The large picture's decode came in late and was let go.
        QCOMPARE(window->view()->picture().size(), QSize(300, 200));
        QCOMPARE(window->windowTitle(), u"small.png"_s);
        QVERIFY(window->findChild<QPushButton *>(u"FindIntercepts"_s)->isEnabled());
    }
}

void TestMicrographWindow::pictureBrokenBeforeItsWholeDecode()
{
    // The file is cut while the window shows its reduced copy, as a camera's program writing it over would.
    const QString path = m_temp.filePath(u"rewritten.jpg"_s);
    const QByteArray whole = largeJpeg();
    writeBytes(path, whole);
    PoolHold hold;
    QPointer<MicrographWindow> window = MicrographWindow::openFile(path, {}, nullptr);
    QVERIFY(window->isLoading());
    writeBytes(path, headerOnly(whole));
    hold.release();
    QTRY_VERIFY(failureBox() != nullptr);
    QMessageBox *box = failureBox();
    QVERIFY2(box->text().startsWith(u"Не удалось прочитать снимок «rewritten.jpg»"_s), qPrintable(box->text()));
    // Nothing half-open is left behind.
    QTRY_VERIFY(window.isNull());
    QCOMPARE(micrographWindows(), 0);
    box->close();
}

QTEST_MAIN(TestMicrographWindow)
#include "tst_micrographwindow.moc"
