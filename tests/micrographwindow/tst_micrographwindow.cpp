#include "analysis/TaggedTiff.h"
#include "content/AtlasError.h"
#include "measure/GrainMapEdit.h"
#include "measure/PhaseShare.h"
#include "viewer/micrograph/DecodedPicture.h"
#include "viewer/micrograph/FigureChooser.h"
#include "viewer/micrograph/FigurePage.h"
#include "viewer/micrograph/HistogramView.h"
#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/MeasurementFile.h"
#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/MicrographReport.h"
#include "viewer/micrograph/MicrographWindow.h"
#include "viewer/micrograph/NumberBox.h"
#include "viewer/micrograph/ReportHeader.h"
#include "viewer/micrograph/SpecimenFile.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tevrolan;

namespace {

// Light grains parted by dark vertical boundaries two pixels wide every 40 pixels: a horizontal line crosses one
// per 40 pixels.
QImage verticalBoundaries(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(210, 210, 210));
    for (int x = 20; x + 1 < size.width(); x += 40) {
        for (int y = 0; y < size.height(); ++y) {
            image.setPixel(x, y, qRgb(40, 40, 40));
            image.setPixel(x + 1, y, qRgb(40, 40, 40));
        }
    }
    return image;
}

// An unset variable gives an empty string, so samplePage() then builds a path starting at
// "/texts/" and initTestCase() stops the run with its own message.
QString programDir()
{
    return qEnvironmentVariable("TEVROLAN_PROGRAM_DIR");
}

QString samplePage(const QString &name)
{
    return programDir() + u"/texts/"_s + name;
}

// QVERIFY and QCOMPARE leave a failing function by a plain return, so a failure here is recorded
// against the running test but returns only from this helper, and the caller goes on.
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
    // A move changes no button, hence NoButton first, but must report the left one as still held
    // in the second button argument; that is what makes it a drag and not a hover. Both points are
    // in the view's own coordinates, and from may equal to, which gives a line of zero length.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
}

// A stroke with the mouse along picture points `path`: pressed at its first, moved through it every few screen
// pixels, released at its last.
void strokeAlong(MicrographView *view, const QPolygonF &path, Qt::KeyboardModifiers modifiers = {})
{
    const auto onScreen = [&](QPointF p) { return view->viewport().toView(p); };
    QTest::mousePress(view, Qt::LeftButton, modifiers, onScreen(path.constFirst()).toPoint());
    for (qsizetype k = 1; k < path.size(); ++k) {
        const QLineF segment(onScreen(path.at(k - 1)), onScreen(path.at(k)));
        const int steps = std::max(1, int(segment.length() / 4.0));
        for (int s = 1; s <= steps; ++s) {
            const QPointF at = segment.pointAt(double(s) / steps).toPoint();
            QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, modifiers);
            QApplication::sendEvent(view, &move);
        }
    }
    QTest::mouseRelease(view, Qt::LeftButton, modifiers, onScreen(path.constLast()).toPoint());
}

// Whether the network passes within a pixel of `p`.
bool networkBeside(const GrainMap &map, QPointF p)
{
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
}

bool sameMap(const GrainMap &a, const GrainMap &b)
{
    return a.labels == b.labels && a.leftOut == b.leftOut && a.owners == b.owners && a.grainCount == b.grainCount;
}

// Counts hidden windows too, since topLevelWidgets() lists them. A window that was closed
// therefore still counts until it is destroyed, which is why tests that close one wait with QTRY_
// macros before they compare.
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
    QImage image = verticalBoundaries(QSize(2400, 1600));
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
    // FF DA is the JPEG marker that opens the compressed scan. The frame header with the width and
    // height stands before it, so the size survives the cut.
    return jpeg.left(jpeg.indexOf(QByteArray("\xFF\xDA")));
}

// Holds the thread that windows decode their pictures on, so that a picture decoded in the background waits in its
// queue until release(): what the window shows meanwhile can be looked at without a race.
class PoolHold final
{
public:
    // Starts one blocking task for each thread the pool may run, then waits until all of them are
    // running. Without that wait a decode started straight afterwards could still find a free
    // thread. If earlier decodes occupy threads, the wait lasts until they finish.
    PoolHold() : m_threads(DecodedPicture::threadPool()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i) {
            DecodedPicture::threadPool()->start([this] {
                // Reports that this task holds a thread, then sleeps on the gate. The two
                // semaphores work in opposite directions: tasks give to m_running and the
                // constructor takes, release() gives to m_gate and the tasks take.
                m_running.release();
                m_gate.acquire();
            });
        }
        m_running.acquire(m_threads);
    }
    // A failed check returns early from a test, so the destructor must open the gate as well;
    // otherwise the pool's threads would stay blocked for all later tests.
    ~PoolHold() { release(); }
    Q_DISABLE_COPY_MOVE(PoolHold)

    void release()
    {
        // Tests call release() themselves and the destructor calls it again. The flag makes the
        // second call do nothing, so the gate is given exactly one permit per blocked task.
        if (!m_released) {
            m_released = true;
            m_gate.release(m_threads);
        }
    }

private:
    // Read once at construction, so that the number of tasks started, waited for and released
    // stays the same even if the pool's limit changes meanwhile.
    int m_threads;
    bool m_released = false;
    QSemaphore m_running;
    QSemaphore m_gate;
};

// Answers the question box named `objectName` by its button `button` once the box shows: each question the window
// asks is modal, and the test goes on when it is answered. Gives up after five seconds, leaving the box to fail the
// test by its wait.
void answerBox(const QString &objectName, const QString &button)
{
    auto *timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, objectName, button] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box == nullptr || !box->isVisible() || box->objectName() != objectName) {
                continue;
            }
            for (QAbstractButton *choice : box->buttons()) {
                if (choice->text() == button) {
                    timer->deleteLater();
                    timer->stop();
                    choice->click();
                    return;
                }
            }
        }
        if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

// What a window's measurements would be saved as: two equal files, two equal models.
QByteArray savedForm(MicrographWindow *window)
{
    MeasurementFile file;
    file.picturePath = u"picture"_s;
    file.state = window->measurements()->state();
    return file.toJson();
}

// A picture of grains for the windows to measure: light cells parted by dark lines every 40 pixels.
QString gridPicture(const QTemporaryDir &temp, const QString &name)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(210, 210, 210));
    for (int x = 20; x < image.width(); x += 40) {
        for (int y = 0; y < image.height(); ++y) {
            image.setPixel(x, y, qRgb(40, 40, 40));
        }
    }
    for (int y = 20; y < image.height(); y += 40) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb(40, 40, 40));
        }
    }
    const QString path = temp.filePath(name);
    image.save(path);
    return path;
}

void wheelOver(QWidget *widget, int notches)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
}

// Looks for the message box by object name among the top-level widgets, where a dialog is listed
// even if it has a parent. Returns null when no visible box has the name, so it serves both to
// wait for a failure and to prove that none was reported.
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
    void grainMapCorrectionsCountAgainAndUndo();
    void freehandStrokeFollowsTheCurve_data();
    void freehandStrokeFollowsTheCurve();
    void correctionsUndoneAsMadeAfresh_data();
    void correctionsUndoneAsMadeAfresh();
    void twinsChoiceCountsAgain();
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
    void numberBoxesReadWhatIsMeant_data();
    void numberBoxesReadWhatIsMeant();
    void wheelChangesOnlyAControlWithFocus_data();
    void wheelChangesOnlyAControlWithFocus();
    void scaleStepsByAShareOfItself();
    void undoAndRedoRestoreTheModelExactly();
    void sameFieldIsNotTakenTwiceUnasked();
    void savedMeasurementsOpenEqual();
    void changedPictureIsSaidWhenOpened();
    void measurementsOfALargePictureOutlastItsDecode();
    void strokesKeptAsPolylines_data();
    void strokesKeptAsPolylines();
    void brokenMeasurementFileIsRefused_data();
    void brokenMeasurementFileIsRefused();
    void closingAsksAboutUnsavedMeasurements_data();
    void closingAsksAboutUnsavedMeasurements();
    void typedScaleKeepsItsSourceWhenReopened();
    void reportPdfHoldsRealText();
    void comparisonOpensTheStandardWhole_data();
    void comparisonOpensTheStandardWhole();
    void statusLineShowsCursorGreyAndZoom();
    void fitsALaptopScreen();
    void screenReaderHearsValuesAndHistogramFollows();
    void colourJpegOf49MegapixelsOpensWhole();
    void scaleWrittenInTheFile_data();
    void scaleWrittenInTheFile();
    void failedDecodeOverAWholePictureKeepsIt_data();
    void failedDecodeOverAWholePictureKeepsIt();

private:
    // `image` saved as `name` and opened in a window shown at one picture pixel a screen pixel; null if either fails.
    MicrographWindow *shownAtActualSize(const QImage &image, const QString &name)
    {
        const QString path = m_temp.filePath(name);
        if (!image.save(path)) {
            return nullptr;
        }
        MicrographWindow *window = MicrographWindow::openFile(path, {}, nullptr);
        if (!window || !QTest::qWaitForWindowExposed(window)) {
            return nullptr;
        }
        window->view()->actualSize();
        return window;
    }

    // Read once in initTestCase() and then only read by the tests. Its caption gives ×500 and its
    // page text 0.5 µm a pixel, numbers many expectations below are built on.
    PictureRequest m_fig11;
    // One directory for the whole run, removed when the test object goes. Files written by one
    // test are still there for the next, so a name that must be missing, such as absent.jpg, may
    // not be written by any other test.
    QTemporaryDir m_temp;
};

void TestMicrographWindow::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the remaining test functions, so a missing
    // atlas is reported once and not as a failure in each test.
    QVERIFY2(QFileInfo::exists(samplePage(u"fig11.htm"_s)), "the sample atlas is built into the program folder");
    m_fig11 = readFigurePage(samplePage(u"fig11.htm"_s));
    QVERIFY(m_temp.isValid());
}

void TestMicrographWindow::cleanup()
{
    // Collected first: a window takes its own top-level children (menus, dialogs) with it.
    QList<QPointer<MicrographWindow>> windows;
    // The pointers are QPointers because deleting one window may destroy another widget in the
    // list; such an entry then reads as null, and deleting null does nothing. Runs after failed
    // tests too, so a leftover window cannot upset the next window count.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MicrographWindow *>(widget)) {
            windows.append(window);
        }
    }
    qDeleteAll(windows);
}

void TestMicrographWindow::readsTheSampleFigurePage()
{
    // The later tests take this caption as the window's title, and the scale sentence checked
    // below is what calibrates the picture, so a changed sample page shows up here first.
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
    // A missing value becomes 0.0 and fails the comparison, where reading an empty optional would
    // be undefined. The same idiom is used for calibrations throughout.
    QCOMPARE(window->magnification().value_or(0.0), 500.0);
    // The generator draws figure 11 at 4 pixels a print millimetre: 250 µm / 500 a pixel.
    QCOMPARE(window->view()->calibration().value_or(0.0), 0.5);
    // The scale appears in two places, the view's calibration and the box for typing one; both
    // must start from the value the page states.
    QCOMPARE(window->findChild<QDoubleSpinBox *>(u"TypedScale"_s)->value(), 0.5);
    QCOMPARE(window->view()->picture().size(), QSize(560, 420));
    QVERIFY(window->message().isEmpty());
    // Several windows may be open at once.
    MicrographWindow::open(m_fig11, {}, nullptr);
    QCOMPARE(micrographWindows(), 2);
}

// Remembers which picture point lies under the pointer, zooms by wheel, and maps that point back
// to the view, where it must land on the pointer again. The pointer is placed off the centre,
// since a zoom about the centre would otherwise pass as well.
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
        // An angle delta of 120 is one notch of an ordinary wheel. Each notch multiplies the scale
        // by 1.25, so three give 1.25³ = 1.953125 times the scale before.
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
    // Waits for the window to be active and not just exposed, because keyboard focus and shortcuts
    // belong to the active window.
    QVERIFY(QTest::qWaitForWindowActive(window));
    view->setFocus();
    const double fitted = view->viewport().scale();
    QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
    QVERIFY(view->viewport().scale() > fitted);
    // The origin is where the picture's corner lies in the view. The Right key shows more of the
    // picture's right side, so the picture itself moves left and the origin's x gets smaller.
    const QPointF origin = view->viewport().origin();
    QTest::keyClick(view, Qt::Key_Right);
    QVERIFY(view->viewport().origin().x() < origin.x());
    // One step in was made above, so two steps out go past the starting scale, and the zoom must
    // stop at the smallest scale the viewport allows.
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
    // At 1:1 a screen pixel is a picture pixel, so the drag offsets below are also the lengths in
    // picture pixels.
    view->actualSize();
    window->setTool(MicrographView::Tool::Measure);
    // Rounding to whole pixels may shift the start slightly, but both ends of a drag are derived
    // from the same rounded point, so the lengths stay exact.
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
    // Lengths of 20, 51 and 14 pixels are 10, 25.5 and 7 µm at 0.5 µm a pixel. All three differ,
    // so the clipboard text shows which one was removed.
    drag(view, from, from + QPoint(20, 0));
    drag(view, from, from + QPoint(0, 51));
    drag(view, from, from + QPoint(14, 0));
    auto *list = window->findChild<QTableWidget *>(u"Measurements"_s);
    QCOMPARE(list->rowCount(), 3);
    // Leaves the table with no current cell, so that removeSelectedLength() has no row to act on;
    // it must then say so and leave all three lengths in place.
    list->setCurrentItem(nullptr);
    window->removeSelectedLength(); // nothing chosen: refused with a message
    QVERIFY(!window->message().isEmpty());
    QCOMPARE(view->overlay().lengths.size(), 3);
    list->selectRow(1);
    // The key goes to the list and must remove the length from the model, which in turn shortens
    // both the overlay and the table.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(view->overlay().lengths.size(), 2);
    QCOMPARE(list->rowCount(), 2);
    window->copyMeasurements();
    // The rows are numbered afresh on copying: the 7 µm line was third and is now second. Columns
    // are parted by tabs and each row ends in a newline, as spreadsheets accept on pasting.
    QCOMPARE(QApplication::clipboard()->text(), u"№\tДлина, мкм\n1\t10\n2\t7\n"_s);
}

void TestMicrographWindow::grainSizeByInterceptsOnAPresetPattern()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    MicrographView *view = window->view();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->addTestPattern();
    // Adding a pattern also switches the tool, so the clicks below place intercepts without a call
    // to setTool().
    QCOMPARE(view->tool(), MicrographView::Tool::Intercept);
    const QList<QLineF> lines = view->overlay().testLines;
    QVERIFY(!lines.isEmpty());
    // The intercept method divides the length of all test lines by the count of marks, so the
    // lengths of the crossed and the uncrossed lines are all summed here.
    double pixels = 0.0;
    for (const QLineF &line : lines) {
        pixels += line.length();
    }
    // Twelve clicks along the first line, each a little off it and clear of the crossing lines: they land on it.
    for (int i = 1; i <= 12; ++i) {
        // The fractions run from 0.7 / 13 ≈ 0.05 to 11.7 / 13 = 0.9, so no click comes near an end
        // of the line. The offset of 3 is in view pixels and is added after the mapping, so it is
        // the same distance on screen at any fitted scale.
        const QPointF onLine = lines.first().pointAt((i - 0.3) / 13.0);
        QTest::mouseClick(view, Qt::LeftButton, {}, (view->viewport().toView(onLine) + QPointF(0, 3)).toPoint());
    }
    const InterceptResult result = window->grainSize();
    QCOMPARE(result.intercepts, 12);
    QVERIFY(result.valid);
    QVERIFY(std::abs(result.totalLengthMicrometres - pixels * 0.5) < 1e-9);
    QVERIFY(std::abs(result.meanInterceptMicrometres - pixels * 0.5 / 12) < 1e-9);
    // The formula takes the mean intercept in millimetres, hence the division by 1000. A mean of
    // 100 µm gives -6.6439 × log10(0.1) - 3.288 = 3.356, and halving the mean raises the number by
    // 2.
    QVERIFY(std::abs(result.astmGrainNumber - (-6.6439 * std::log10(pixels * 0.5 / 12 / 1000.0) - 3.288)) < 1e-9);
    // The first test line is horizontal, so a mark that was moved onto it has exactly the line's
    // y, although each click was made 3 pixels below it.
    for (const QPointF &mark : view->overlay().intercepts) {
        QVERIFY2(std::abs(mark.y() - lines.first().y1()) < 1e-9,
                 qPrintable(u"%1,%2 scale %3"_s.arg(mark.x()).arg(mark.y()).arg(view->viewport().scale())));
    }
    const QString shown = window->findChild<QLabel *>(u"GrainSize"_s)->text();
    QVERIFY2(shown.contains(u"G (ASTM E112)"_s) && shown.contains(u"ГОСТ 5639-82"_s), qPrintable(shown));
    window->clearGrainSize();
    // After clearing, the count is back to zero and the result is still returned, not refused.
    QCOMPARE(window->grainSize().intercepts, 0);
}

void TestMicrographWindow::interceptOffTheLinesIsRefused()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    MicrographView *view = window->view();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Choosing the tool is allowed without test lines, but the window must explain at once why
    // clicks would have nothing to land on.
    window->setTool(MicrographView::Tool::Intercept);
    QVERIFY(!window->message().isEmpty()); // there are no test lines yet
    window->addTestPattern();
    const QLineF first = view->overlay().testLines.first();
    const QLineF second = view->overlay().testLines.at(1);
    // Halfway between the starts of the first two lines, shifted 3 picture pixels along x, and so
    // as far as possible from both. A click there must add no mark and must name the test line in
    // its message.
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
    // The length measured is not saved: the window asks, and is told to let it go.
    answerBox(u"SaveQuestion"_s, u"Не сохранять"_s);
    QVERIFY(window->close());
    QTRY_COMPARE(micrographWindows(), 0);
    // Until the program ends, the picture opens calibrated.
    MicrographWindow *again = MicrographWindow::open(request, {}, nullptr);
    QCOMPARE(again->view()->calibration().value_or(0.0), 1.25);
}

// Covers both ways to have no usable line: none drawn, and one whose ends coincide. Dividing 50 µm
// by a length of 0 pixels would give an infinite scale, so applyCalibration() must return false
// and leave the calibration empty.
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
    // A press and release at one point, with the move in between, as when a user clicks where a
    // drag was meant.
    drag(view, at, at);
    window->findChild<QDoubleSpinBox *>(u"BarLength"_s)->setValue(50.0);
    QVERIFY(!window->applyCalibration());
    QVERIFY(window->message().contains(u"коротка"_s));
    QVERIFY(!view->calibration());
    QVERIFY(window->isVisible());
}

void TestMicrographWindow::badPictureIsRefused_data()
{
    // Each row names a file, its contents and a fragment the error must contain. Empty contents
    // mean that no file is written at all, which is how the missing picture is made.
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
    // A window with a measurement is open beforehand, so the test can see that a refused picture
    // neither closes it nor changes its data.
    MicrographWindow *first = MicrographWindow::open(m_fig11, {}, nullptr);
    first->measurements()->addLength(QLineF(0, 0, 10, 0));
    try {
        MicrographWindow::open({QUrl::fromLocalFile(path), u"Фиг. 1. х100"_s, {}}, {}, nullptr);
        // Reached only if open() returned a window. Refusal is by an AtlasError thrown out of
        // open(), unlike openPicture(), which returns false and leaves a message in its own
        // window.
        QFAIL("opened");
    } catch (const AtlasError &error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
        // The message must name the file besides giving the reason, so that a user who opens
        // several pictures knows which one failed.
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
    // Only the caption is replaced; the page text stays. The magnification is taken from the first
    // and the scale from the second, so one can be missing while the other is known.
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
    // The page is read and its picture loaded by the window itself. Problems come back through
    // message(), so an empty message means success.
    window->compareWith(samplePage(u"fig12.htm"_s));
    QVERIFY(window->message().isEmpty());
    MicrographView *second = window->secondView();
    QTRY_VERIFY(second->isVisible());
    QVERIFY(!second->picture().isNull());
    QCOMPARE(second->calibration().value_or(0.0), 0.5);
    // Linked: the second follows the first's zoom and pan.
    window->view()->actualSize();
    window->view()->zoomStep(2);
    // Figures 11 and 12 both have 0.5 µm a pixel, so equal micrometres on screen mean equal scales
    // here. With different calibrations the scales would differ by a ratio, as
    // comparesAtTheSameScale() shows.
    QCOMPARE(second->viewport().scale(), window->view()->viewport().scale());
    const double secondLeft = second->viewport().origin().x();
    // Panning carries over as a shift, not as a copied origin: the second view moves by the same
    // 20 pixels from wherever it stood.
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
    // The page is readable but holds no picture. The window must report that and keep the second
    // view as it was, not empty it before the new page has proved usable.
    window->compareWith(noPicture);
    QVERIFY(window->message().contains(u"нет снимка"_s));
    QVERIFY(!second->picture().isNull());
}

void TestMicrographWindow::chooserNarrowsAsYouType()
{
    // Pairs of caption and page path. The pages need not exist, since the chooser works on the
    // captions and hands back the path.
    FigureChooser chooser({{u"Фиг. 11. Феррит. х500"_s, u"/a/fig11.htm"_s},
                           {u"Фиг. 12. Аустенит. х500"_s, u"/a/fig12.htm"_s},
                           {u"Фиг. 15. Перлит пластинчатый. х2000"_s, u"/a/fig15.htm"_s}});
    QCOMPARE(chooser.chosenPage(), u"/a/fig11.htm"_s);
    // The filter is in lower case and the caption starts with a capital, so matching must ignore
    // case. The choice moves to an entry that is left, and becomes empty when none is left.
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
    // The composed figure keeps the picture's width of 560 pixels and its full resolution, and
    // grows downwards by the text.
    QCOMPARE(figure.width(), 560);
    QVERIFY(figure.height() > 420); // the caption, magnification and measurements below the picture
    const QString png = m_temp.filePath(u"fig11.png"_s);
    // The kind of file follows from the suffix of the path. Reading the PNG back and comparing its
    // size shows that the whole figure was written, not the bare picture.
    window->saveFigure(png);
    QCOMPARE(QImage(png).size(), figure.size());
    const QString pdf = m_temp.filePath(u"fig11.pdf"_s);
    window->saveFigure(pdf);
    QFile written(pdf);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The signature every PDF file starts with; it tells a real PDF from an image saved under that
    // suffix.
    QVERIFY(written.read(5) == "%PDF-");
    try {
        // A suffix that is not offered must raise an error naming the two that are, even though Qt
        // itself could write a BMP.
        window->saveFigure(m_temp.filePath(u"fig11.bmp"_s));
        QFAIL("saved a kind it does not offer");
    } catch (const AtlasError &error) {
        QVERIFY(error.message().contains(u"PNG или PDF"_s));
    }
}

// Walks all descendants of the window that can take focus and are shown, and requires a name a
// screen reader can speak. A control added to the window later is covered without a change here,
// but one that is hidden when the window opens is skipped.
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
        // A button's own text already serves as its accessible name, so buttons with text need no
        // other; a button with just an icon does.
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
    // A 3-4-5 line of 50 pixels: 25 µm at the page's 0.5 and, without being drawn again, 100 µm
    // once the scale is set to 2. Lengths are thus kept in pixels and converted when shown.
    model->addLength(QLineF(0, 0, 30, 40));
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->item(0, 1)->text(), u"25"_s);
    model->setCalibration(2.0, u"введен вручную"_s);
    QCOMPARE(list->item(0, 1)->text(), u"100"_s);
    QVERIFY2(info->text().contains(u"1 пиксель = 2 мкм (введен вручную)"_s), qPrintable(info->text()));
    QCOMPARE(window->view()->calibration().value_or(0.0), 2.0);
    // One line of 100 pixels at 2 µm is L = 200 µm, and one mark on it is N = 1, so the label must
    // read L/N = 200 µm.
    model->addTestLine(QLineF(0, 10, 100, 10));
    model->addIntercept(QPointF(50, 10));
    QVERIFY(window->findChild<QLabel *>(u"GrainSize"_s)->text().contains(u"ℓ = L/N = 200 мкм"_s));
    // Taking the scale away does not drop the lengths; the list falls back to pixels and its
    // header says so.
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
    // The 16-bit levels are 20 × 30 = 600 and 200 × 30 = 6000 out of 65535. Cut to 8 bits without
    // stretching they would be about 2 and 23, both nearly black on screen.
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
    // Left alone when the row states none, since the expected calibration is then 0.0. For 2 000
    // 000 pixels a metre it is 1 000 000 µm / 2 000 000 = 0.5 µm a pixel.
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
    // The samples at x = 10 and x = 300 lie on either side of the step at x = 160. Their order
    // must hold for all formats, the full 0 to 255 stretch only for the 16-bit one.
    QVERIFY(qGray(shown.pixel(10, 10)) < qGray(shown.pixel(300, 10)));
    if (deep) {
        QCOMPARE(qGray(shown.pixel(10, 10)), 0);
        QCOMPARE(qGray(shown.pixel(300, 10)), 255);
    }
}

void TestMicrographWindow::scaleWrittenInTheFile_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QByteArray>("zeiss");
    QTest::addColumn<double>("calibration"); // 0: none taken
    QTest::addColumn<QString>("said");       // the calibration's source, or a part of the window's message
    QTest::newRow("ImageJ") << QByteArray("ImageJ=1.54f\nunit=micron\n") << QByteArray() << 0.25
                            << u"из файла: ImageJ"_s;
    QTest::newRow("Zeiss SEM") << QByteArray() << QByteArray("Image Pixel Size = 250 nm\r\n") << 0.25
                               << u"из файла: Zeiss SEM"_s;
    QTest::newRow("Zeiss SEM, 1 км на пиксель")
        << QByteArray() << QByteArray("Image Pixel Size = 1 km\r\n") << 0.0
        << u"Масштаб, записанный в файле, не принят (Zeiss SEM: размер пикселя не указан или не положителен)"_s;
}

void TestMicrographWindow::scaleWrittenInTheFile()
{
    QFETCH(QByteArray, description);
    QFETCH(QByteArray, zeiss);
    QFETCH(double, calibration);
    QFETCH(QString, said);
    TaggedTiff tiff;
    tiff.size = QSize(320, 200);
    tiff.xResolution = 4.0F;
    tiff.yResolution = 4.0F;
    tiff.resolutionUnit = 1;
    tiff.description = description;
    tiff.zeiss = zeiss;
    // A file of its own per row: a typed scale stays with its picture for the session.
    const QString path = m_temp.filePath(u"sem-%1.tif"_s.arg(QString::fromUtf8(QTest::currentDataTag())));
    QVERIFY(tiff.write(path));
    MicrographWindow *window = MicrographWindow::openFile(path, {}, nullptr);
    QCOMPARE(window->view()->calibration().value_or(0.0), calibration);
    if (calibration == 0.0) {
        QVERIFY2(window->message().contains(said), qPrintable(window->message()));
        return;
    }
    QCOMPARE(window->measurements()->calibrationSource(), said);
    const QString info = window->findChild<QLabel *>(u"MicrographInfo"_s)->text();
    QVERIFY2(info.contains(u"Масштаб: 1 пиксель = 0,25 мкм ("_s + said + u')'), qPrintable(info));
    // A typed scale wins over the file's, and says so.
    window->findChild<QDoubleSpinBox *>(u"TypedScale"_s)->setValue(0.4);
    window->findChild<QPushButton *>(u"ApplyTypedScale"_s)->click();
    QCOMPARE(window->view()->calibration().value_or(0.0), 0.4);
    QCOMPARE(window->measurements()->calibrationSource(), u"введен вручную"_s);
}

void TestMicrographWindow::unreadablePictureChangesNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    // Starts with the first four bytes of the PNG signature and breaks off, so it resembles a PNG
    // to the eye but has no header to read.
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
    // Still the figure's, marked as holding measurements not saved.
    QCOMPARE(window->windowTitle(), u"Фиг. 11. Феррит. х500 *"_s);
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
    // Ratios follow from micrometres per pixel: figure 22 has 2.5, so beside figure 11 it is 2.5 /
    // 0.5 = 5 and beside the own picture 2.5 / 0.25 = 10.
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
        // Setting the box alone changes nothing in the picture; applyTypedCalibration() puts the
        // typed scale in force and returns whether it did.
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
    // The figure with coarser pixels must be enlarged more. With the first view at scale 2 and
    // ratio 5, the second stands at 10, and 0.5 / 2 = 2.5 / 10 = 0.25 µm lie under a screen pixel
    // in both.
    QVERIFY(std::abs(second->viewport().scale() - first->viewport().scale() * ratio) < 1e-9);
    // The same micrometres under each screen pixel of both views.
    const double firstScale = first->calibration().value_or(0.0) / first->viewport().scale();
    const double secondScale = second->calibration().value_or(0.0) / second->viewport().scale();
    QVERIFY(std::abs(firstScale - secondScale) < 1e-9);
    const QString shown = window->findChild<QLabel *>(u"ComparisonScale"_s)->text();
    // Compares just the beginning, because the label may go on after the two scales.
    // comparisonText() must return the whole label, so the text on screen and the text given
    // elsewhere cannot drift apart.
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
    // With no format given, QImage picks one by the suffix, which it cannot do for .txt. The
    // refused row therefore holds a proper PNG under the wrong name, so the refusal has to come
    // from the name and not from the contents.
    QVERIFY(image.save(path, accepted ? nullptr : "PNG"));
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at(window->width() / 3, window->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    // Sent even when the entering drag was refused, since sendEvent() delivers it regardless. The
    // window must turn the drop down by itself and keep figure 11.
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    QCOMPARE(window->windowTitle(), accepted ? file : u"Фиг. 11. Феррит. х500"_s);
    QCOMPARE(window->view()->picture().size(), accepted ? QSize(240, 180) : QSize(560, 420));
}

void TestMicrographWindow::automaticInterceptsAreCorrectedByClicks()
{
    // Light grains parted by dark vertical boundaries every 40 pixels: a horizontal line crosses one per 40 pixels.
    MicrographWindow *window = shownAtActualSize(verticalBoundaries(QSize(800, 400)), u"bars.png"_s);
    QVERIFY(window);
    MicrographView *view = window->view();
    Measurements *model = window->measurements();
    model->addTestLine(QLineF(0, 100, 800, 100));
    // Found on the grain map, which a picture of this size has built in the background.
    window->findIntercepts();
    QTRY_COMPARE_WITH_TIMEOUT(model->overlay().intercepts.size(), 20, 20000);
    QVERIFY(model->overlay().triplePoints.isEmpty());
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

void TestMicrographWindow::grainMapCorrectionsCountAgainAndUndo()
{
    // Light grains parted by dark vertical boundaries every 40 pixels, as above: a map of stripes.
    MicrographWindow *window = shownAtActualSize(verticalBoundaries(QSize(800, 400)), u"stripes.png"_s);
    QVERIFY(window);
    MicrographView *view = window->view();
    Measurements *model = window->measurements();
    model->addTestLine(QLineF(0, 100, 800, 100));
    window->findIntercepts();
    // The map is built in the background, told in the window's loading line.
    auto *loading = window->findChild<QLabel *>(u"LoadingStatus"_s);
    QVERIFY(loading->isVisible());
    QVERIFY2(loading->text().startsWith(u"Карта зерен строится"_s), qPrintable(loading->text()));
    QTRY_COMPARE_WITH_TIMEOUT(model->overlay().intercepts.size(), 20, 20000);
    QVERIFY(!loading->isVisible());
    model->setRegion({CountingRegion::Shape::Rectangle, QRectF(200, 50, 400, 300)});
    // Every stripe the region holds runs out of it: the ten boundaries inside part eleven, all cut.
    QCOMPARE(model->overlay().grainsInside.size(), 0);
    QCOMPARE(model->overlay().grainsCut.size(), 11);
    auto *shown = window->findChild<QLabel *>(u"GrainSize"_s);
    QVERIFY2(shown->text().contains(u"пересечений: 20"_s), qPrintable(shown->text()));
    const int grainsBefore = grainsOnMap(model->grainMap());

    const struct
    {
        MicrographView::Tool tool;
        QLineF stroke;
        qsizetype intercepts;
        qsizetype grains;
    } steps[] = {
        // The boundary at x = 300 clicked away: one crossing and one grain of the region fewer.
        {MicrographView::Tool::MapErase, QLineF(300.5, 200, 300.5, 200), 19, 10},
        // A boundary drawn down the grain between 220 and 260: one crossing and one grain more.
        {MicrographView::Tool::MapBoundary, QLineF(240.5, 0.5, 240.5, 399.5), 20, 11},
        // The right half left out: the crossings there and the grains go.
        {MicrographView::Tool::MapLeaveOut, QLineF(400.5, 0, 800, 400), 10, 6},
    };
    for (const auto &step : steps) {
        window->setTool(step.tool);
        drag(view, view->viewport().toView(step.stroke.p1()).toPoint(),
             view->viewport().toView(step.stroke.p2()).toPoint());
        QCOMPARE(model->overlay().intercepts.size() + model->overlay().triplePoints.size(), step.intercepts);
        QCOMPARE(model->overlay().grainsCut.size() + model->overlay().grainsInside.size(), step.grains);
        QVERIFY2(shown->text().contains(u"пересечений: %1"_s.arg(step.intercepts)), qPrintable(shown->text()));
    }
    QCOMPARE(model->grainMapCorrections().size(), 3);
    // The network drawn over the picture was redrawn where each correction changed it: as drawn afresh.
    const QImage redrawn = model->overlay().grainMap;
    QVERIFY(!redrawn.isNull());
    model->setGrainMapShown(false);
    model->setGrainMapShown(true);
    QCOMPARE(model->overlay().grainMap, redrawn);
    // Ctrl+Z takes the corrections back one by one, the counts with them.
    for (int k = 2; k >= 0; --k) {
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        const qsizetype intercepts = k == 0 ? 20 : steps[k - 1].intercepts;
        const qsizetype grains = k == 0 ? 11 : steps[k - 1].grains;
        QCOMPARE(model->overlay().intercepts.size() + model->overlay().triplePoints.size(), intercepts);
        QCOMPARE(model->overlay().grainsCut.size() + model->overlay().grainsInside.size(), grains);
        QVERIFY2(shown->text().contains(u"пересечений: %1"_s.arg(intercepts)), qPrintable(shown->text()));
        QCOMPARE(model->grainMapCorrections().size(), k);
    }
    // And the map with them: the boundary clicked away is back, so a stroke over it draws nothing new.
    QCOMPARE(grainsOnMap(model->grainMap()), grainsBefore);
    window->setTool(MicrographView::Tool::MapBoundary);
    drag(view, view->viewport().toView(QPointF(300.5, 10.5)).toPoint(),
         view->viewport().toView(QPointF(300.5, 390.5)).toPoint());
    QCOMPARE(model->overlay().intercepts.size() + model->overlay().triplePoints.size(), 20);
    model->markSaved();
    window->close();
}

void TestMicrographWindow::freehandStrokeFollowsTheCurve_data()
{
    QTest::addColumn<MicrographView::Tool>("tool");
    QTest::addColumn<QPolygonF>("path");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("grainsMore");
    QTest::addColumn<QList<QPointF>>("onNetwork");
    QTest::addColumn<QList<QPointF>>("offNetwork");
    QTest::addColumn<bool>("freehandKept");

    // On the stripes of grains (boundaries at x = 20, 60, … 780): a bent boundary down into the grain between 220 and
    // 260 and out again, from the grain left of it to the one right of it.
    const QPolygonF bent(QList<QPointF>{{210, 100}, {225, 140}, {240, 180}, {255, 140}, {270, 100}});
    QTest::newRow("boundary drawn freehand")
        << MicrographView::Tool::MapBoundary << bent << Qt::KeyboardModifiers() << 1
        << QList<QPointF>{{240.5, 180.5}, {225.5, 140.5}, {255.5, 140.5}} << QList<QPointF>{{240.5, 100.5}} << true;
    QTest::newRow("the same with Shift: straight from end to end")
        << MicrographView::Tool::MapBoundary << bent << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1
        << QList<QPointF>{{240.5, 100.5}} << QList<QPointF>{{240.5, 180.5}, {225.5, 140.5}} << false;
    QTest::newRow("erased freehand over two boundaries")
        << MicrographView::Tool::MapErase
        << QPolygonF(QList<QPointF>{{240, 50}, {262, 80}, {280, 50}, {302, 80}, {320, 50}}) << Qt::KeyboardModifiers()
        << -2 << QList<QPointF>{{220.5, 60.5}, {340.5, 60.5}} << QList<QPointF>{{260.5, 200.5}, {300.5, 200.5}} << true;
}

void TestMicrographWindow::freehandStrokeFollowsTheCurve()
{
    QFETCH(MicrographView::Tool, tool);
    QFETCH(QPolygonF, path);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, grainsMore);
    QFETCH(QList<QPointF>, onNetwork);
    QFETCH(QList<QPointF>, offNetwork);
    QFETCH(bool, freehandKept);

    MicrographWindow *window = shownAtActualSize(verticalBoundaries(QSize(800, 400)), u"freehand.png"_s);
    QVERIFY(window);
    MicrographView *view = window->view();
    Measurements *model = window->measurements();
    window->setTool(tool);
    QTRY_VERIFY_WITH_TIMEOUT(!model->grainMap().isNull(), 20000);
    const GrainMap before = model->grainMap();
    const int grainsBefore = grainsOnMap(before);

    strokeAlong(view, path, modifiers);
    QCOMPARE(model->grainMapCorrections().size(), 1);
    QCOMPARE(model->grainMapCorrections().first().stroke.size() > 2, freehandKept);
    QCOMPARE(grainsOnMap(model->grainMap()), grainsBefore + grainsMore);
    for (const QPointF &p : std::as_const(onNetwork)) {
        QVERIFY2(networkBeside(model->grainMap(), p), qPrintable(u"%1, %2"_s.arg(p.x()).arg(p.y())));
    }
    for (const QPointF &p : std::as_const(offNetwork)) {
        QVERIFY2(!networkBeside(model->grainMap(), p), qPrintable(u"%1, %2"_s.arg(p.x()).arg(p.y())));
    }
    // The network over the picture was redrawn where the stroke changed it: as drawn afresh.
    const QImage redrawn = model->overlay().grainMap;
    const GrainMap after = model->grainMap();

    // One undo takes the whole stroke back, and redo makes it again; the status line no longer tells of it.
    QVERIFY2(window->message().contains(u"зерен на карте %1"_s.arg(grainsBefore + grainsMore)),
             qPrintable(window->message()));
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(model->grainMapCorrections().isEmpty());
    QVERIFY2(!window->message().contains(u"зерен на карте"_s), qPrintable(window->message()));
    QVERIFY(sameMap(model->grainMap(), before));
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(model->grainMapCorrections().size(), 1);
    QVERIFY(sameMap(model->grainMap(), after));
    QCOMPARE(model->overlay().grainMap, redrawn);
    model->setGrainMapShown(false);
    model->setGrainMapShown(true);
    QCOMPARE(model->overlay().grainMap, redrawn);
    model->markSaved();
    window->close();
}

void TestMicrographWindow::correctionsUndoneAsMadeAfresh_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("steps");
    // a: the next correction made; u: undo; r: redo.
    QTest::newRow("all made, all undone") << QSize(400, 300) << u"aaaaaaauuuuuuu"_s;
    QTest::newRow("each undone and redone") << QSize(400, 300) << u"aurauraurauraurauraur"_s;
    QTest::newRow("undone, others made instead") << QSize(400, 300) << u"aaauuaauuraauuuu"_s;
    // A correction that changes more than a record of it may hold is undone by making the map again.
    QTest::newRow("on a large picture") << QSize(2100, 2100) << u"aaaauuuurrrraauuuuuu"_s;
}

void TestMicrographWindow::correctionsUndoneAsMadeAfresh()
{
    QFETCH(QSize, size);
    QFETCH(QString, steps);
    // Squares of grains 40 pixels across.
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(210, 210, 210));
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (x % 40 == 20 || y % 40 == 20) {
                image.setPixel(x, y, qRgb(40, 40, 40));
            }
        }
    }
    Measurements model;
    model.setPicture(image);
    model.setGrainMapShown(true);
    QTRY_VERIFY_WITH_TIMEOUT(!model.grainMap().isNull(), 30000);
    const GrainMap found = model.grainMap();
    model.setCalibration(0.5, u"введен вручную"_s);
    const CountingRegion region{CountingRegion::Shape::Circle, QRectF(30, 30, 330, 240)};
    model.setRegion(region);
    using Kind = GrainMapCorrection::Kind;
    const double w = size.width();
    const double h = size.height();
    const QList<GrainMapCorrection> run{
        {Kind::EraseBoundary, QLineF(100.5, 60.5, 100.5, 60.5)},
        {Kind::DrawBoundary, QPolygonF(QList<QPointF>{{125, 70}, {140, 90}, {150, 75}, {165, 95}})},
        {Kind::EraseBoundary, QPolygonF(QList<QPointF>{{30, 150}, {70, 170}, {110, 150}, {150, 170}})},
        // Half the picture: on the large one, more than a record of it holds.
        {Kind::LeaveOut, QLineF(0, 0, w, h / 2)},
        {Kind::PutBack, QLineF(200, h / 4, 200, h / 4)},
        {Kind::DrawBoundary, QLineF(0.5, 0.5, w - 0.5, h - 0.5)},
        {Kind::LeaveOut, QLineF(250, h / 2 + 30, 330, h / 2 + 110)},
    };
    QUndoStack *history = model.undoStack();
    qsizetype next = 0;
    int done = 0;
    for (const QChar step : steps) {
        ++done;
        if (step == u'u') {
            QVERIFY(history->canUndo());
            history->undo();
        } else if (step == u'r') {
            QVERIFY(history->canRedo());
            history->redo();
        } else {
            QVERIFY(next < run.size());
            QVERIFY2(model.correctGrainMap(run.at(next)), qPrintable(QString::number(next)));
            ++next;
        }
        GrainMap afresh = found;
        for (const GrainMapCorrection &c : model.grainMapCorrections()) {
            applyCorrection(afresh, found, c);
        }
        const QString where = steps.left(done);
        QVERIFY2(sameMap(model.grainMap(), afresh), qPrintable(where));
        const PlanimetricResult counted = grainMapCount(afresh, region, 1.0);
        QVERIFY2(model.overlay().grainsInside.size() == counted.inside.size(), qPrintable(where));
        QVERIFY2(model.overlay().grainsCut.size() == counted.cut.size(), qPrintable(where));
    }
    // The network drawn over the picture as drawn afresh.
    const QImage redrawn = model.overlay().grainMap;
    model.setGrainMapShown(false);
    model.setGrainMapShown(true);
    QCOMPARE(model.overlay().grainMap, redrawn);
}

void TestMicrographWindow::twinsChoiceCountsAgain()
{
    // Stripes of grains as above; in three of them a band between two straight parallel lines across the grain, of
    // the grain's own shade on both sides: an annealing twin.
    QImage image = verticalBoundaries(QSize(800, 400));
    for (const int left : {62, 142, 222}) {
        for (int x = left; x < left + 38; ++x) {
            for (const int y : {180, 181, 192, 193}) {
                image.setPixel(x, y, qRgb(40, 40, 40));
            }
        }
    }
    const QString path = m_temp.filePath(u"twins.png"_s);
    QVERIFY(image.save(path));
    MicrographWindow *window = MicrographWindow::openFile(path, {}, nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    Measurements *model = window->measurements();
    model->addTestLine(QLineF(80.5, 0, 80.5, 400));
    window->findIntercepts();
    // Taken as boundaries, the twin's two lines are crossed.
    QTRY_COMPARE_WITH_TIMEOUT(model->overlay().intercepts.size(), 2, 20000);
    auto *twins = window->findChild<QCheckBox *>(u"TwinsNotBoundaries"_s);
    QVERIFY(twins);
    twins->click();
    QVERIFY(model->areTwinsLeftOut());
    QTRY_COMPARE_WITH_TIMEOUT(model->overlay().intercepts.size(), 0, 20000);
    QVERIFY(!model->isGrainMapBuilding());
    // The count on the new map is one step to undo.
    window->findChild<QUndoStack *>()->undo();
    QCOMPARE(model->overlay().intercepts.size(), 2);
    model->markSaved();
    window->close();
}

void TestMicrographWindow::regionAndPointsAreCorrectedByClicks()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    MicrographView *view = window->view();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    view->actualSize();
    Measurements *model = window->measurements();
    window->setTool(MicrographView::Tool::Region);
    // Finishing the rectangle runs the grain search at once and switches to the tool for
    // correcting it, so the checks below need no further call.
    drag(view, view->viewport().toView(QPointF(40, 30)).toPoint(),
         view->viewport().toView(QPointF(520, 390)).toPoint());
    QVERIFY(model->overlay().region.has_value());
    QCOMPARE(view->tool(), MicrographView::Tool::Grains);
    const qsizetype inside = model->overlay().grainsInside.size();
    const qsizetype cut = model->overlay().grainsCut.size();
    // Two of each kind are asked for because the clicks below take a grain out of the first list,
    // pass it through the second and remove it again.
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
    // The grid is classified by the program when it is laid, so some points may be hits already.
    // The state before the click is copied, and the expected change is +1 or -1 depending on it.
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
    // The same field again is added only when the user says so.
    answerBox(u"FieldTakenTwice"_s, u"Добавить еще раз"_s);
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
    // The window may still be fitted to the screen by its frame once the window manager has drawn it, and a
    // view resized keeps the point at its centre: the point of the picture there is what stays.
    const auto pictureAtCentre = [view] {
        return view->viewport().toPicture(QPointF(view->width(), view->height()) / 2.0);
    };
    const QPointF centred = pictureAtCentre();
    const QSize screen = window->screen()->availableGeometry().size();
    QVERIFY2(window->width() <= screen.width() && window->height() <= screen.height(),
             qPrintable(u"%1 × %2"_s.arg(window->width()).arg(window->height())));

    hold.release();
    QTRY_VERIFY(!window->isLoading());
    QVERIFY(view->picture().isComplete());
    QCOMPARE(view->picture().full().size(), QSize(2400, 1600));
    QCOMPARE(view->viewport().scale(), scale);
    QCOMPARE(pictureAtCentre(), centred);
    QCOMPARE(window->measurements()->overlay().lengths.size(), 1);
    QVERIFY(!window->findChild<QLabel *>(u"LoadingStatus"_s)->isVisible());
    QVERIFY(window->findChild<QPushButton *>(u"FindIntercepts"_s)->isEnabled());
    QVERIFY(window->findChild<QCheckBox *>(u"ShowPhase"_s)->isEnabled());
    QVERIFY(window->findChild<QAction *>(u"ToolRegion"_s)->isEnabled());
    // The intercepts are found on the whole picture: one boundary each 40 pixels of the line.
    window->findIntercepts();
    QTRY_COMPARE_WITH_TIMEOUT(window->measurements()->overlay().intercepts.size(), 60, 30000);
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
    // Called directly, without a window or the pool. The callback is handed each partial picture
    // with its percentage, and both are kept for the checks after decoding.
    const DecodedPicture decoded = DecodedPicture::decode(path, [&](const MicrographPicture &soFar, int percent) {
        shown.append(soFar);
        percents.append(percent);
    });
    QVERIFY(decoded.error.isEmpty());
    QVERIFY(decoded.picture.isComplete());
    // PNG loses nothing, so the decoded picture must equal the drawn one pixel for pixel once both
    // have the same format.
    QCOMPARE(decoded.picture.full().convertToFormat(QImage::Format_Grayscale8), image);
    // A sixteenth of the rows at least between showings, and never the last: the whole picture comes then.
    QVERIFY2(shown.size() >= 8 && shown.size() <= 15, qPrintable(QString::number(shown.size())));
    // One more than the 800 rows of the half-size copy, so that the first showing passes the
    // "fewer blank rows than before" check whatever it holds.
    int blankRowsBefore = 801;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QVERIFY(i == 0 || percents[i] > percents[i - 1]);
        QVERIFY(percents[i] < 100);
        QCOMPARE(shown[i].size(), image.size());
        QVERIFY(!shown[i].isComplete());
        int factor = 0;
        // Asks for the copy suited to full scale. An unfinished picture has none at full size, so
        // the half-size one comes back and reports a factor of 2.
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
                // The copy is half as high, so the change from light to dark at row 800 falls on
                // its row 400.
                QCOMPARE(qGray(pixel), y < 400 ? 200 : 40);
            }
        }
        QVERIFY(blankRows > 0 && blankRows < blankRowsBefore);
        // One percent is 8 of the copy's 800 rows, and the two may differ by up to 4 percent, or
        // 32 rows. With 100 of 1600 rows decoded, the copy has 50 and 6 percent stands for 48.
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
    // A QPointer, because one of the two rows destroys the window: it turns null then, which is
    // how the test knows the window is gone.
    QPointer<MicrographWindow> window = MicrographWindow::openFile(path, {}, nullptr);
    QVERIFY(window->isLoading());
    if (closed) {
        window->close();
        QTRY_VERIFY(window.isNull());
    } else {
        // The small picture replaces the large one while the large decode is still queued. It must
        // be usable at once, so the loading state ends here and not when the old decode finishes.
        QVERIFY(window->openPicture(small));
        QVERIFY(!window->isLoading());
    }
    hold.release();
    // First the decode itself has to end on its thread, then the short wait lets the event loop
    // deliver whatever it posted. Checking earlier would pass before a late result had the chance
    // to do harm.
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
    // The decode is still waiting in the queue and will open the file after this. It finds a
    // header with the expected size but no picture data, and so fails after the window is already
    // on screen.
    writeBytes(path, headerOnly(whole));
    hold.release();
    QTRY_VERIFY(failureBox() != nullptr);
    QMessageBox *box = failureBox();
    QVERIFY2(box->text().startsWith(u"Не удалось прочитать снимок «rewritten.jpg»"_s), qPrintable(box->text()));
    // Nothing half-open is left behind.
    QTRY_VERIFY(window.isNull());
    QCOMPARE(micrographWindows(), 0);
    // The box is used after the window is gone, so it must not be the window's child: it would be
    // destroyed along with it and the user would never read why the picture vanished.
    box->close();
}

void TestMicrographWindow::numberBoxesReadWhatIsMeant_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("value"); // what the box holds after Enter
    QTest::addColumn<QString>("note"); // what it says beside itself; empty: nothing to say
    QTest::newRow("decimal point") << u"0.5"_s << 0.5 << u"Понято: 0,5"_s;
    QTest::newRow("decimal comma") << u"0,5"_s << 0.5 << QString();
    QTest::newRow("exponent") << u"1e-1"_s << 0.1 << u"Понято: 0,1"_s;
    QTest::newRow("not a number") << u"abc"_s << 1.0 << u"«abc» — не число"_s;
    QTest::newRow("negative") << u"-1"_s << 1.0 << u"вне пределов"_s;
}

void TestMicrographWindow::numberBoxesReadWhatIsMeant()
{
    QFETCH(QString, typed);
    QFETCH(double, value);
    QFETCH(QString, note);
    // A picture of its own for each row: a scale set is remembered for its picture until the program ends.
    const QString picture = gridPicture(m_temp, u"boxes-%1.png"_s.arg(QString::fromLatin1(QTest::currentDataTag())));
    MicrographWindow *window = MicrographWindow::openFile(picture, {}, nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->panels()->setCurrentIndex(0);
    auto *box = window->findChild<NumberBox *>(u"TypedScale"_s);
    QCOMPARE(box->value(), 1.0);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(box->value(), value);
    QCOMPARE(box->note()->isVisibleTo(window), !note.isEmpty());
    if (!note.isEmpty()) {
        QVERIFY2(box->note()->text().contains(note), qPrintable(box->note()->text()));
    }
    // What the box understood is the scale set, to the last digit; a refusal leaves the picture uncalibrated.
    const bool taken = note.isEmpty() || note.startsWith(u"Понято"_s);
    QCOMPARE(window->applyTypedCalibration(), value > 0.0);
    QCOMPARE(window->view()->calibration().value_or(0.0), value);
    QCOMPARE(box->text(), QLocale(QLocale::Russian).toString(value, 'f', 5));
    QVERIFY(taken || box->accessibleDescription().contains(note));
}

void TestMicrographWindow::wheelChangesOnlyAControlWithFocus_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("tab");
    QTest::newRow("typed scale") << u"TypedScale"_s << 0;
    QTest::newRow("bar length") << u"BarLength"_s << 0;
    QTest::newRow("region shape") << u"RegionShape"_s << 2;
    QTest::newRow("phase side") << u"PhaseSide"_s << 3;
    QTest::newRow("threshold slider") << u"ThresholdSlider"_s << 3;
    QTest::newRow("threshold box") << u"Threshold"_s << 3;
}

void TestMicrographWindow::wheelChangesOnlyAControlWithFocus()
{
    QFETCH(QString, control);
    QFETCH(int, tab);
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->findChild<QCheckBox *>(u"ShowPhase"_s)->setChecked(true);
    window->panels()->setCurrentIndex(tab);
    auto *widget = window->findChild<QWidget *>(control);
    QVERIFY(widget->isVisible() && widget->isEnabled());
    const auto value = [widget] {
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget)) {
            return spin->text();
        }
        if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            return combo->currentText();
        }
        return QString::number(qobject_cast<QAbstractSlider *>(widget)->value());
    };
    const QByteArray model = savedForm(window);
    const QString before = value();
    window->view()->setFocus();
    // Down for the combo boxes, whose first choice cannot go up.
    wheelOver(widget, -1);
    wheelOver(widget, -1);
    QCOMPARE(value(), before);
    QCOMPARE(savedForm(window), model);
    widget->setFocus();
    QVERIFY(widget->hasFocus());
    wheelOver(widget, -1);
    QVERIFY2(value() != before, qPrintable(before));
}

void TestMicrographWindow::scaleStepsByAShareOfItself()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    auto *box = window->findChild<NumberBox *>(u"TypedScale"_s);
    box->setValue(0.12601);
    box->stepBy(1);
    QCOMPARE(box->value(), 0.12853); // 2 % up, to five places
    box->stepBy(-3);
    QVERIFY(box->value() > 0.1 && box->value() < 0.12601);
    // Three notches down from 0,12601 stay a scale, not zero.
    box->setValue(0.12601);
    box->stepBy(-3);
    QVERIFY(std::abs(box->value() - 0.12601 * std::pow(1.02, -3)) < 1e-5);
}

void TestMicrographWindow::undoAndRedoRestoreTheModelExactly()
{
    MicrographWindow *window = MicrographWindow::openFile(gridPicture(m_temp, u"undo.png"_s), {}, nullptr);
    MicrographView *view = window->view();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    view->actualSize();
    Measurements *model = window->measurements();
    QUndoStack *stack = model->undoStack();
    auto *undo = window->findChild<QAction *>(u"Undo"_s);
    auto *redo = window->findChild<QAction *>(u"Redo"_s);
    QVERIFY(!undo->isEnabled());
    QVERIFY(!model->isModified());
    QList<QByteArray> states{savedForm(window)};
    QStringList named;
    const auto step = [&](auto edit) {
        edit();
        states.append(savedForm(window));
        named.append(undo->text());
    };
    step([&] {
        window->findChild<NumberBox *>(u"TypedScale"_s)->setValue(0.5);
        window->applyTypedCalibration();
    });
    step([&] { window->findIntercepts(); });
    // A stray click on a line adds an intercept; Ctrl+Z takes it back.
    step([&] { QTest::mouseClick(view, Qt::LeftButton, {}, view->viewport().toView(QPointF(33, 60)).toPoint()); });
    const QPointF mark = model->overlay().intercepts.first();
    step([&] { QTest::mouseClick(view, Qt::LeftButton, {}, view->viewport().toView(mark).toPoint()); });
    step([&] { model->addLength(QLineF(10, 10, 110, 10)); });
    step([&] { window->findChild<QCheckBox *>(u"ShowPhase"_s)->setChecked(true); });
    step([&] {
        model->setThreshold(90, Phase::Dark);
        model->setThreshold(100, Phase::Dark);
    });
    step([&] { window->findChild<QPushButton *>(u"AddField"_s)->click(); });
    step([&] { model->setRegion({CountingRegion::Shape::Circle, QRectF(50, 50, 200, 200)}); });
    step([&] { window->findChild<QPushButton *>(u"PointGrid"_s)->click(); });
    step([&] { model->clearFields(); });
    // Saying the picture is a carbon steel changes what is measured (the carbon given), so it is a step too.
    step([&] { window->findChild<QCheckBox *>(u"CarbonSteel"_s)->setChecked(true); });
    QCOMPARE(stack->count(), named.size()); // the two threshold moves are one step
    QCOMPARE(named.value(0), u"Отменить калибровку"_s);
    QCOMPARE(named.value(2), u"Отменить пересечение"_s);
    QCOMPARE(named.value(3), u"Отменить удаление пересечения"_s);
    QCOMPARE(named.value(7), u"Отменить добавление поля"_s);
    QCOMPARE(named.constLast(), u"Отменить выбор углеродистой стали"_s);
    QVERIFY(model->isModified());
    QVERIFY(window->windowTitle().endsWith(u" *"_s));
    for (qsizetype i = states.size() - 1; i > 0; --i) {
        QCOMPARE(undo->text(), named.at(i - 1));
        undo->trigger();
        QCOMPARE(savedForm(window), states.at(i - 1));
    }
    QVERIFY(!model->isModified());
    QVERIFY(!undo->isEnabled());
    QCOMPARE(redo->text(), u"Повторить калибровку"_s);
    for (qsizetype i = 1; i < states.size(); ++i) {
        redo->trigger();
        QCOMPARE(savedForm(window), states.at(i));
    }
    // The keys of the window's menu: Ctrl+Z, and Ctrl+Shift+Z and Ctrl+Y alike.
    QVERIFY(undo->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Z)));
    QVERIFY(redo->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
    QVERIFY(redo->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Y)));
    QVERIFY(QTest::qWaitForWindowActive(window));
    view->setFocus();
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(savedForm(window), states.at(states.size() - 2));
    QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(savedForm(window), states.constLast());
}

void TestMicrographWindow::sameFieldIsNotTakenTwiceUnasked()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    window->findIntercepts();
    auto *add = window->findChild<QPushButton *>(u"AddField"_s);
    add->click();
    QCOMPARE(window->measurements()->fields().size(), 1);
    answerBox(u"FieldTakenTwice"_s, u"Не добавлять"_s);
    add->click();
    QCOMPARE(window->measurements()->fields().size(), 1);
    // Another field of view is added at once.
    window->measurements()->addIntercept(window->measurements()->overlay().testLines.first().p1());
    add->click();
    QCOMPARE(window->measurements()->fields().size(), 2);
    // The table of fields and its statistics copy as tab-separated text.
    window->findChild<QPushButton *>(u"CopyFields"_s)->click();
    const QStringList rows = QApplication::clipboard()->text().split(u'\n');
    QCOMPARE(rows.value(0), u"Поле\tG, секущие\tG, Джеффрис\tДоля, порог\tДоля, точки"_s);
    QVERIFY2(rows.value(1).startsWith(u"1\t"_s) && rows.value(2).startsWith(u"2\t"_s), qPrintable(rows.join(u'|')));
    QVERIFY(rows.contains(u"Метод\tПолей\tСреднее\tСтандартное отклонение\t95 % ДИ\t% RA"_s));
    QVERIFY(
        std::any_of(rows.begin(), rows.end(), [](const QString &row) { return row.startsWith(u"G, секущие\t2\t"_s); }));
}

void TestMicrographWindow::savedMeasurementsOpenEqual()
{
    const QString picture = gridPicture(m_temp, u"saved.png"_s);
    MicrographWindow *window = MicrographWindow::openFile(picture, {}, nullptr);
    Measurements *model = window->measurements();
    model->setCalibration(0.37, u"введен вручную"_s);
    window->findIntercepts();
    model->removeInterceptNear(model->overlay().intercepts.at(1), 2.0);
    model->addLength(QLineF(1.25, 2.5, 100.125, 3.0625));
    model->setRegion({CountingRegion::Shape::Rectangle, QRectF(30, 40, 200, 150)});
    model->correctGrain(model->overlay().grainsInside.value(0), 2.0);
    model->setThreshold(120, Phase::Light);
    model->setTintShown(true);
    model->addPointGrid(10, 10);
    model->flipPointNear(model->overlay().gridPoints.first().position, 2.0);
    model->addField();
    model->setCalibrationLine(QLineF(5, 290, 105, 290));
    model->setCarbonSteel(true);
    // A correction of the grain map, where a test line crossed a boundary.
    const QPointF boundary = model->overlay().intercepts.value(0);
    QVERIFY(model->correctGrainMap({GrainMapCorrection::Kind::EraseBoundary, QLineF(boundary, boundary)}));
    // And a boundary drawn freehand, bent across a grain.
    QVERIFY(model->correctGrainMap({GrainMapCorrection::Kind::DrawBoundary,
                                    QPolygonF(QList<QPointF>{{260.5, 230.5}, {280.25, 250.5}, {300.5, 232.75}})}));
    const QByteArray before = savedForm(window);
    const QString file = m_temp.filePath(u"saved.tvizm"_s);
    QVERIFY(window->saveMeasurements(file));
    QVERIFY(!model->isModified());
    QVERIFY(!window->windowTitle().endsWith(u'*'));

    // Opened on the command line's path, in a window of its own.
    MicrographWindow *again = MicrographWindow::openFile(file, {}, nullptr);
    QCOMPARE(savedForm(again), before);
    QCOMPARE(again->view()->picture().size(), QSize(400, 300));
    QVERIFY(!again->measurements()->isModified());
    QVERIFY2(again->message().contains(u"открыты"_s), qPrintable(again->message()));
    QCOMPARE(again->measurements()->areaFraction(), model->areaFraction());
    QVERIFY(!again->measurements()->overlay().phaseTint.isNull());
    // The carbon choice and the mean ℓ the field's grain number came from come back with the file.
    QVERIFY(again->measurements()->isCarbonSteel());
    QVERIFY(again->measurements()->fields().value(0).interceptMicrometres.has_value());
    QCOMPARE(again->measurements()->fields().value(0).interceptMicrometres,
             model->fields().value(0).interceptMicrometres);
    QCOMPARE(again->measurementFile(), file);
    // The map is built anew on opening and corrected as it was.
    QCOMPARE(again->measurements()->grainMapCorrections(), model->grainMapCorrections());
    again->measurements()->requestGrainMap();
    QVERIFY(!again->measurements()->grainMap().isNull());
    QCOMPARE(grainsOnMap(again->measurements()->grainMap()), grainsOnMap(model->grainMap()));

    // By a drop on a window showing something else.
    MicrographWindow *third = MicrographWindow::open(m_fig11, {}, nullptr);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(third, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(third, &drop);
    QCOMPARE(savedForm(third), before);
    QCOMPARE(third->windowTitle(), u"saved.png"_s);
}

void TestMicrographWindow::changedPictureIsSaidWhenOpened()
{
    const QString picture = gridPicture(m_temp, u"changed.png"_s);
    MicrographWindow *window = MicrographWindow::openFile(picture, {}, nullptr);
    window->measurements()->addLength(QLineF(0, 0, 50, 50));
    const QString file = m_temp.filePath(u"changed.tvizm"_s);
    QVERIFY(window->saveMeasurements(file));
    QImage other(400, 300, QImage::Format_RGB32);
    other.fill(Qt::white);
    QVERIFY(other.save(picture));
    QVERIFY(window->openMeasurements(file));
    QVERIFY2(window->message().contains(u"изменился"_s), qPrintable(window->message()));
    QCOMPARE(window->measurements()->overlay().lengths.size(), 1);
}

void TestMicrographWindow::measurementsOfALargePictureOutlastItsDecode()
{
    const QString picture = m_temp.filePath(u"large-saved.jpg"_s);
    writeBytes(picture, largeJpeg());
    MeasurementFile saved;
    saved.picturePath = picture;
    saved.pictureSha256 = MeasurementFile::checksum(picture);
    saved.state.calibration = 0.4;
    saved.state.calibrationSource = u"введен вручную"_s;
    saved.state.lengths = {QLineF(100, 100, 900, 100)};
    saved.state.threshold = 77;
    saved.state.tintShown = true;
    const QString file = m_temp.filePath(u"large-saved.tvizm"_s);
    saved.save(file);
    PoolHold hold;
    MicrographWindow *window = MicrographWindow::openFile(file, {}, nullptr);
    QVERIFY(window->isLoading());
    const QByteArray opened = savedForm(window);
    hold.release();
    QTRY_VERIFY(!window->isLoading());
    // The whole picture came in under the measurements: they are as saved, the tint now drawn at their threshold.
    QCOMPARE(savedForm(window), opened);
    QCOMPARE(window->measurements()->threshold(), 77);
    QVERIFY(!window->measurements()->overlay().phaseTint.isNull());
    QVERIFY(!window->measurements()->isModified());
}

void TestMicrographWindow::strokesKeptAsPolylines_data()
{
    using Kind = GrainMapCorrection::Kind;
    QTest::addColumn<QList<GrainMapCorrection>>("corrections");
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("firstStroke");

    QTest::newRow("straight strokes: the layout of version 1")
        << QList<GrainMapCorrection>{{Kind::DrawBoundary, QLineF(1.5, 2.25, 30, 40)},
                                     {Kind::EraseBoundary, QLineF(7, 8, 7, 8)}}
        << 1 << QByteArray("[1.5,2.25,30,40]");
    QTest::newRow("a freehand stroke: its points in a row")
        << QList<GrainMapCorrection>{{Kind::LeaveOut, QLineF(0, 0, 10, 10)},
                                     {Kind::DrawBoundary, QPolygonF(QList<QPointF>{{1, 2}, {3.5, 4}, {6, 2.125}})}}
        << 2 << QByteArray("[0,0,10,10]");
    QTest::newRow("a click of one point")
        << QList<GrainMapCorrection>{{Kind::EraseBoundary, QPolygonF(QList<QPointF>{{5, 6}})}} << 2
        << QByteArray("[5,6]");
}

void TestMicrographWindow::strokesKeptAsPolylines()
{
    QFETCH(QList<GrainMapCorrection>, corrections);
    QFETCH(int, version);
    QFETCH(QByteArray, firstStroke);

    MeasurementFile file;
    file.picturePath = u"/x.png"_s;
    file.state.grainMapCorrections = corrections;
    const QByteArray json = file.toJson();
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    // The lowest version that holds them: a reader of version 1 still opens a file of straight strokes.
    QCOMPARE(root.value(u"version"_s).toInt(), version);
    const QJsonArray written = root.value(u"marks"_s).toObject().value(u"grainMapCorrections"_s).toArray();
    QCOMPARE(written.size(), corrections.size());
    QCOMPARE(QJsonDocument(written.at(0).toObject().value(u"stroke"_s).toArray()).toJson(QJsonDocument::Compact),
             firstStroke);
    QCOMPARE(MeasurementFile::fromJson(json).state.grainMapCorrections, corrections);
}

void TestMicrographWindow::brokenMeasurementFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("not JSON") << QByteArray("{ this is not") << u"не файл измерений"_s;
    QTest::newRow("another kind") << QByteArray(R"({"kind":"other","version":1})") << u"не файл измерений"_s;
    QTest::newRow("newer version") << QByteArray(R"({"kind":"tevrolan-measurements","version":99})")
                                   << u"более новой версией"_s;
    QTest::newRow("no picture") << QByteArray(R"({"kind":"tevrolan-measurements","version":1,"picture":{}})")
                                << u"не указан снимок"_s;
    QTest::newRow("a mark not a number")
        << QByteArray(R"({"kind":"tevrolan-measurements","version":1,"picture":{"path":"/x.png"},)"
                      R"("marks":{"lengths":[[0,0,"a",1]]}})")
        << u"«lengths» не число"_s;
    QTest::newRow("zero scale") << QByteArray(
                                       R"({"kind":"tevrolan-measurements","version":1,"picture":{"path":"/x.png"},)"
                                       R"("calibration":{"micrometresPerPixel":0}})")
                                << u"масштаб не больше нуля"_s;
    QTest::newRow("a parting line of three numbers")
        << QByteArray(R"({"kind":"tevrolan-measurements","version":1,"picture":{"path":"/x.png"},)"
                      R"("castIron":{"rated":true,"cuts":[[0,0,1]]}})")
        << u"«cuts» не список нужной длины"_s;
    QTest::newRow("a grain map correction of no known kind")
        << QByteArray(R"({"kind":"tevrolan-measurements","version":1,"picture":{"path":"/x.png"},)"
                      R"("marks":{"grainMapCorrections":[{"kind":"paint","stroke":[0,0,1,1]}]}})")
        << u"неизвестное исправление карты зерен «paint»"_s;
    QTest::newRow("a stroke of an odd count of numbers")
        << QByteArray(R"({"kind":"tevrolan-measurements","version":2,"picture":{"path":"/x.png"},)"
                      R"("marks":{"grainMapCorrections":[{"kind":"drawBoundary","stroke":[0,0,1,1,2]}]}})")
        << u"«grainMapCorrections» не список нужной длины"_s;
    QTest::newRow("a stroke of no points")
        << QByteArray(R"({"kind":"tevrolan-measurements","version":2,"picture":{"path":"/x.png"},)"
                      R"("marks":{"grainMapCorrections":[{"kind":"eraseBoundary","stroke":[]}]}})")
        << u"«grainMapCorrections» не список нужной длины"_s;
    QTest::newRow("a stroke's point not a number")
        << QByteArray(R"({"kind":"tevrolan-measurements","version":2,"picture":{"path":"/x.png"},)"
                      R"("marks":{"grainMapCorrections":[{"kind":"drawBoundary","stroke":[0,0,1,1,"x",2]}]}})")
        << u"«grainMapCorrections» не число"_s;
    QTest::newRow("cast iron not an object")
        << QByteArray(R"({"kind":"tevrolan-measurements","version":1,"picture":{"path":"/x.png"},"castIron":[1]})")
        << u"«castIron» не объект"_s;
}

void TestMicrographWindow::brokenMeasurementFileIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString file = m_temp.filePath(u"broken.tvizm"_s);
    writeBytes(file, bytes);
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    window->measurements()->addLength(QLineF(0, 0, 10, 0));
    const QByteArray before = savedForm(window);
    QVERIFY(!window->openMeasurements(file));
    QVERIFY2(window->message().contains(message), qPrintable(window->message()));
    QCOMPARE(savedForm(window), before);
    try {
        MicrographWindow::openFile(file, {}, nullptr);
        QFAIL("opened");
    } catch (const AtlasError &error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }
}

void TestMicrographWindow::closingAsksAboutUnsavedMeasurements_data()
{
    QTest::addColumn<bool>("measured");
    QTest::addColumn<QString>("answer"); // empty: no question asked
    QTest::addColumn<bool>("closed");
    QTest::newRow("nothing measured") << false << QString() << true;
    QTest::newRow("cancelled") << true << u"Отмена"_s << false;
    QTest::newRow("not saved") << true << u"Не сохранять"_s << true;
}

void TestMicrographWindow::closingAsksAboutUnsavedMeasurements()
{
    QFETCH(bool, measured);
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    // As the main window's closing takes its micrograph windows along.
    QWidget mainWindow;
    QPointer<MicrographWindow> window = MicrographWindow::open(m_fig11, {}, &mainWindow);
    if (measured) {
        window->measurements()->addLength(QLineF(0, 0, 10, 0));
        answerBox(u"SaveQuestion"_s, answer);
    }
    QCOMPARE(MicrographWindow::closeAll(&mainWindow), closed);
    QTRY_COMPARE(window.isNull(), closed);
    if (!closed) {
        QCOMPARE(window->measurements()->overlay().lengths.size(), 1);
        // Saved, it closes without a word.
        QVERIFY(window->saveMeasurements(m_temp.filePath(u"closing.tvizm"_s)));
        QVERIFY(window->close());
        QTRY_VERIFY(window.isNull());
    }
}

void TestMicrographWindow::typedScaleKeepsItsSourceWhenReopened()
{
    const QString picture = gridPicture(m_temp, u"typed.png"_s);
    MicrographWindow *window = MicrographWindow::openFile(picture, {}, nullptr);
    window->findChild<NumberBox *>(u"TypedScale"_s)->setValue(0.25);
    QVERIFY(window->applyTypedCalibration());
    QVERIFY(window->saveMeasurements(m_temp.filePath(u"typed.tvizm"_s)));
    QVERIFY(window->close());
    MicrographWindow *again = MicrographWindow::openFile(picture, {}, nullptr);
    QCOMPARE(again->measurements()->calibration().value_or(0.0), 0.25);
    QCOMPARE(again->measurements()->calibrationSource(), u"введен вручную"_s);
    QVERIFY(!again->measurements()->isModified());
}

void TestMicrographWindow::reportPdfHoldsRealText()
{
    const QString pdftotext = QStandardPaths::findExecutable(u"pdftotext"_s);
    if (pdftotext.isEmpty()) {
        QSKIP("pdftotext (poppler-utils) is not installed");
    }
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    window->findIntercepts();
    window->findChild<QPushButton *>(u"AddField"_s)->click();
    ReportHeader::session().student = u"Иванова Мария"_s;
    ReportHeader::session().material = u"Сталь 20"_s;
    const QString pdf = m_temp.filePath(u"report.pdf"_s);
    window->saveFigure(pdf);
    QProcess process;
    process.start(pdftotext, {u"-layout"_s, pdf, u"-"_s});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    const QString grain = russianNumber(window->grainSize().astmGrainNumber, 1);
    for (const QString &expected :
         {u"Иванова Мария"_s, u"Сталь 20"_s, u"Фиг. 11. Феррит. х500"_s, u"Метод секущих"_s, u"ASTM E112"_s,
          QString(u"G (ASTM E112) = "_s + grain), u"по странице атласа"_s, u"Поля зрения"_s, u"Предупреждения"_s}) {
        QVERIFY2(text.contains(expected), qPrintable(expected + u"\n---\n"_s + text));
    }
    // The default name: the picture's base name and the method.
    QCOMPARE(window->reportFileName(u"pdf"_s), u"fig11 — секущие.pdf"_s);
}

void TestMicrographWindow::comparisonOpensTheStandardWhole_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("magnification");
    QTest::newRow("figure 12, the same magnification") << u"fig12.htm"_s << u"×500"_s;
    // The plate of grain numbers, at a fifth of figure 11's magnification: whole only when the first zooms out past
    // its own whole picture.
    QTest::newRow("figure 22, the plate of standards") << u"fig22.htm"_s << u"×100"_s;
}

void TestMicrographWindow::comparisonOpensTheStandardWhole()
{
    QFETCH(QString, page);
    QFETCH(QString, magnification);
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->view()->zoomStep(4);
    window->compareWith(samplePage(page));
    MicrographView *second = window->secondView();
    QTRY_VERIFY(second->isVisible());
    // Fitted and centred on the standard, whatever the first view's zoom was.
    const Viewport &shown = second->viewport();
    QCOMPARE(shown.scale(), std::min(shown.fitScale(), 1.0));
    const QRectF onScreen(shown.toView(QPointF(0, 0)),
                          shown.toView(QPointF(second->picture().size().width(), second->picture().size().height())));
    QVERIFY(std::abs(onScreen.center().x() - second->width() / 2.0) < 1.0);
    QVERIFY(std::abs(onScreen.center().y() - second->height() / 2.0) < 1.0);
    // Zooming out the first, the standard goes on to show whole.
    for (int i = 0; i < 20; ++i) {
        window->view()->zoomStep(-1);
    }
    QVERIFY(second->viewport().scale() <= second->viewport().fitScale() + 1e-9);
    QVERIFY2(window->comparisonText().contains(u"эталон "_s + magnification), qPrintable(window->comparisonText()));
    QVERIFY(window->comparisonText().contains(u"в одном масштабе"_s));
    auto *close = window->findChild<QPushButton *>(u"CloseComparison"_s);
    QVERIFY(close->isVisible());
    close->click();
    QVERIFY(!second->isVisible());
    QVERIFY(window->comparisonText().isEmpty());
}

void TestMicrographWindow::statusLineShowsCursorGreyAndZoom()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    MicrographView *view = window->view();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    view->actualSize();
    QVERIFY2(window->zoomText().contains(u"100 %"_s), qPrintable(window->zoomText()));
    const QPointF at = view->viewport().toView(QPointF(100.6, 40.6));
    QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    const int grey = qGray(view->picture().full().pixel(100, 40));
    // Figure 11 has 0,5 µm a pixel.
    QCOMPARE(window->cursorText(), u"x 100, y 40 пикс. (50,3; 20,3 мкм); яркость %1"_s.arg(grey));
    const QPointF outside = view->viewport().toView(QPointF(-5, -5));
    QMouseEvent away(QEvent::MouseMove, outside, view->mapToGlobal(outside), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &away);
    QVERIFY(window->cursorText().isEmpty());
    view->zoomStep(1);
    QVERIFY(!window->zoomText().contains(u"100 %"_s));
}

void TestMicrographWindow::fitsALaptopScreen()
{
    // Each method's panel whole beside the picture in the window as it opens on a 1366 × 768 screen.
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    window->resize(1280, 700);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->findIntercepts();
    window->findChild<QCheckBox *>(u"ShowPhase"_s)->setChecked(true);
    QTabWidget *panels = window->panels();
    QCOMPARE(panels->count(), 6);
    for (int tab = 0; tab < panels->count(); ++tab) {
        panels->setCurrentIndex(tab);
        QWidget *panel = panels->currentWidget();
        QApplication::processEvents();
        QVERIFY2(panel->minimumSizeHint().height() <= panel->height(),
                 qPrintable(u"%1: %2 > %3"_s.arg(panels->tabText(tab))
                                .arg(panel->minimumSizeHint().height())
                                .arg(panel->height())));
        for (QWidget *child : panel->findChildren<QWidget *>()) {
            if (child->isVisibleTo(panel)) {
                const QRect inPanel(child->mapTo(panel, QPoint(0, 0)), child->size());
                QVERIFY2(panel->rect().contains(inPanel), qPrintable(child->objectName()));
            }
        }
    }
}

void TestMicrographWindow::screenReaderHearsValuesAndHistogramFollows()
{
    MicrographWindow *window = MicrographWindow::open(m_fig11, {}, nullptr);
    Measurements *model = window->measurements();
    window->findIntercepts();
    // A result label is met by its title and its value.
    auto *grain = window->findChild<QLabel *>(u"GrainSize"_s);
    const QString grainNumber = russianNumber(window->grainSize().astmGrainNumber, 1);
    QVERIFY2(grain->accessibleName().startsWith(u"Величина зерна: "_s) &&
                 grain->accessibleName().contains(u"G (ASTM E112) = "_s + grainNumber),
             qPrintable(grain->accessibleName()));
    // A status message is told, not only shown.
    QVERIFY(window->statusBar()->accessibleDescription().startsWith(u"Найдено пересечений"_s));
    // The histogram's line is the threshold's, wherever it is moved.
    window->findChild<QCheckBox *>(u"ShowPhase"_s)->setChecked(true);
    auto *histogram = window->findChild<HistogramView *>(u"Histogram"_s);
    QCOMPARE(histogram->threshold(), std::optional<int>(model->threshold()));
    window->findChild<QSlider *>(u"ThresholdSlider"_s)->setValue(77);
    QCOMPARE(model->threshold(), 77);
    QCOMPARE(histogram->threshold(), std::optional<int>(77));
    window->findChild<QAction *>(u"Undo"_s)->trigger();
    QCOMPARE(histogram->threshold(), std::optional<int>(model->threshold()));
    QVERIFY(model->threshold() != 77);
    QVERIFY(window->findChild<QLabel *>(u"PhaseResult"_s)->accessibleName().contains(u"A_A = "_s));
}

void TestMicrographWindow::failedDecodeOverAWholePictureKeepsIt_data()
{
    QTest::addColumn<bool>("broken"); // the file is cut before its whole decode; otherwise it decodes
    QTest::newRow("decode fails") << true;
    QTest::newRow("decode succeeds") << false;
}

void TestMicrographWindow::failedDecodeOverAWholePictureKeepsIt()
{
    QFETCH(bool, broken);
    const QString path = m_temp.filePath(u"next.jpg"_s);
    const QByteArray whole = largeJpeg();
    writeBytes(path, whole);
    QPointer<MicrographWindow> window = MicrographWindow::open(m_fig11, {}, nullptr);
    window->measurements()->addLength(QLineF(10, 10, 60, 10));
    window->measurements()->addField();
    window->measurements()->addField();
    window->measurements()->addField();
    PoolHold hold;
    // The marks and fields are not saved: the window asks before another picture, and is told to let them go.
    answerBox(u"SaveQuestion"_s, u"Не сохранять"_s);
    QVERIFY(window->openPicture(path));
    // While it decodes, the picture on show and its marks stay.
    QVERIFY(window->isLoading());
    QCOMPARE(window->windowTitle(), u"Фиг. 11. Феррит. х500 *"_s); // its marks still unsaved
    QCOMPARE(window->view()->picture().size(), QSize(560, 420));
    if (broken) {
        writeBytes(path, headerOnly(whole));
    }
    hold.release();
    QTRY_VERIFY(!window->isLoading());
    QVERIFY(!window.isNull());
    QCOMPARE(window->measurements()->fields().size(), 3);
    if (broken) {
        QTRY_VERIFY(failureBox() != nullptr);
        QVERIFY2(failureBox()->text().startsWith(u"Не удалось прочитать снимок «next.jpg»"_s),
                 qPrintable(failureBox()->text()));
        failureBox()->close();
        QCOMPARE(window->windowTitle(), u"Фиг. 11. Феррит. х500 *"_s); // its marks still unsaved
        QCOMPARE(window->view()->picture().size(), QSize(560, 420));
        QVERIFY(window->view()->picture().isComplete());
        QCOMPARE(window->view()->calibration().value_or(0.0), 0.5);
        QCOMPARE(window->measurements()->overlay().lengths.size(), 1);
        QVERIFY(window->findChild<QPushButton *>(u"FindIntercepts"_s)->isEnabled());
    } else {
        QVERIFY(failureBox() == nullptr);
        QCOMPARE(window->windowTitle(), u"next.jpg *"_s); // the fields, kept over pictures, still unsaved
        QVERIFY(window->view()->picture().isComplete());
        QCOMPARE(window->view()->picture().size(), QImage::fromData(whole).size());
    }
    if (window->measurements()->isModified()) {
        answerBox(u"SaveQuestion"_s, u"Не сохранять"_s);
    }
    QVERIFY(window->close());
}

void TestMicrographWindow::colourJpegOf49MegapixelsOpensWhole()
{
    // 196 MB decoded: over the 128 MB Qt 6.4 allows by default, within the window's 64 Mpx.
    const QString path = m_temp.filePath(u"7000.jpg"_s);
    {
        QImage image(7000, 7000, QImage::Format_RGB32);
        image.fill(QColor(150, 110, 90));
        QVERIFY(image.save(path, "jpeg", 80));
    }
    QPointer<MicrographWindow> window = MicrographWindow::openFile(path, {}, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull() || !window->isLoading(), 60000);
    QVERIFY2(!window.isNull(), failureBox() != nullptr ? qPrintable(failureBox()->text()) : "closed");
    QVERIFY(failureBox() == nullptr);
    QVERIFY(window->view()->picture().isComplete());
    QCOMPARE(window->view()->picture().size(), QSize(7000, 7000));
    window->close();
}

// Supplies main() with a QApplication, which widgets need, and runs the slots. The .moc file has
// to be included after it because a class with Q_OBJECT is declared in this source and not in a
// header.
QTEST_MAIN(TestMicrographWindow)
#include "tst_micrographwindow.moc"
