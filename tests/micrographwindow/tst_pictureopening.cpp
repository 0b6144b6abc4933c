/*
 * Sends real mouse and key events to a document page and checks what picture the pane then asks
 * for. Each test runs once per rendering engine: init() turns the row's tag into an engine, loads
 * one figure page into a fresh DocumentPane and notes in m_engine which widget draws the page and
 * which takes its input. The tests find the centre of the first picture, map it to the input
 * widget, act on it and read the resulting PictureRequest from a signal spy. The last test carries
 * the request on to a MicrographWindow. cleanup() removes such windows as well as the viewer and
 * the pane, so rows share nothing.
 */
#include "common/EngineView.h"
#include "viewer/DocumentPane.h"
#include "viewer/DocumentViewer.h"
#include "viewer/PictureLink.h"
#include "viewer/micrograph/MicrographWindow.h"
#include "viewer/micrograph/PictureChoice.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tevrolan;

namespace {

// The slash is part of the result. With the variable unset the folder would be just "/", and the
// page load in init() would have nothing of the atlas to find.
QString atlasFolder()
{
    return qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + u'/';
}

// The centre of the page's first picture, in view pixels.
QPoint firstPictureCentre(QWebEngineView *view)
{
    // The script's answer comes back later through the callback, so these locals carry it out of
    // the lambda and the wait below keeps the event loop turning until it has arrived.
    QVariant answer;
    bool done = false;
    view->page()->runJavaScript(u"(function () { var r = document.images[0].getBoundingClientRect();"
                                " return [r.left + r.width / 2, r.top + r.height / 2]; })()"_s,
                                [&](const QVariant &result) {
                                    answer = result;
                                    done = true;
                                });
    // A page that does not answer in 20 seconds gives a null point, which callers can tell from a
    // real centre with isNull().
    if (!QTest::qWaitFor([&] { return done; }, 20000)) {
        return {};
    }
    const QVariantList xy = answer.toList();
    // The script measures in CSS pixels, which the zoom factor turns into view pixels: a centre at
    // 200 with a zoom of 1.25 lies at 250 in the view. An answer without exactly two numbers
    // counts as no picture.
    const double zoom = view->zoomFactor();
    return xy.size() == 2 ? QPoint(int(xy.at(0).toDouble() * zoom), int(xy.at(1).toDouble() * zoom)) : QPoint();
}

// Needs no script: the boxes come from the laid-out page. They are in unscaled page coordinates,
// so the centre is multiplied by the zoom, moved back by the scroll offsets and mapped from the
// viewport to the view. A centre at y 300, zoom 2 and a scroll of 100 gives 500 in the viewport.
QPoint firstPictureCentre(LiteHtmlView *view)
{
    if (view->page() == nullptr || view->page()->pictureBoxes().isEmpty()) {
        return {};
    }
    const QPointF centre = QRectF(view->page()->pictureBoxes().constFirst()).center() * view->zoom();
    return view->viewport()->mapTo(
        view, centre.toPoint() - QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()));
}

// The pane's view, the centre of its first picture in the view's pixels, and
// the widget the view's input goes to, whichever engine draws the page.
struct EngineInput
{
    // Neither pointer is owned. init() sets both again for each row, since the widgets go away
    // with the pane.
    QWidget *view = nullptr;
    QWidget *input = nullptr;
    QPoint pictureCentre() const
    {
        if (auto *web = qobject_cast<QWebEngineView *>(view)) {
            return firstPictureCentre(web);
        }
        return firstPictureCentre(qobject_cast<LiteHtmlView *>(view));
    }
    // Both overloads of firstPictureCentre answer in the view's coordinates, while events are sent
    // to the input widget. Without this mapping a click would miss by the offset between the two.
    QPoint inInput(const QPoint &viewPoint) const { return input->mapFrom(view, viewPoint); }
};

} // namespace

class TestPictureOpening final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void doubleClickOnThePicture_data() { engineRows(); }
    void doubleClickOnThePicture();
    void clickOnThePictureAsksForItsOriginal_data() { engineRows(); }
    void clickOnThePictureAsksForItsOriginal();
    void doubleClickBesideThePictureAsksNothing_data() { engineRows(); }
    void doubleClickBesideThePictureAsksNothing();
    void ctrlMWithThePointerAwayTakesTheFirstPicture_data() { engineRows(); }
    void ctrlMWithThePointerAwayTakesTheFirstPicture();
    void requestOpensAWindowTitledByTheCaption_data() { engineRows(); }
    void requestOpensAWindowTitledByTheCaption();

private:
    // Shared by the _data slots, so that every test gets one row per engine. The tag must come
    // from test::engineTag(), because init() finds the engine again by comparing tags.
    static void engineRows()
    {
        test::addEngineColumn();
        for (const EngineChoice engine : test::kBothEngines) {
            QTest::newRow(test::engineTag(engine)) << engine;
        }
    }

    // Declared before the viewer, which is built on a pointer to the pane: members are destroyed
    // in reverse order, so the viewer goes first here just as it does in cleanup().
    std::unique_ptr<DocumentPane> m_pane;
    std::unique_ptr<DocumentViewer> m_viewer;
    EngineInput m_engine;
};

void TestPictureOpening::init()
{
    // Stays in force when the current tag matches neither engine.
    EngineChoice engine = EngineChoice::PerPage;
    for (const EngineChoice choice : test::kBothEngines) {
        if (qstrcmp(QTest::currentDataTag(), test::engineTag(choice)) == 0) {
            engine = choice;
        }
    }
    m_pane = std::make_unique<DocumentPane>();
    m_pane->setEngineChoice(engine);
    m_pane->setAtlasFolder(atlasFolder());
    m_pane->resize(800, 700);
    m_pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
    m_viewer = std::make_unique<DocumentViewer>(m_pane.get(), atlasFolder());
    // The spy has to exist before showDocument(), or a load that finishes early would go unseen
    // and the wait would run its full two minutes.
    QSignalSpy loaded(m_pane.get(), &DocumentPane::loadFinished);
    m_viewer->showDocument(u"texts\\fig11.htm"_s);
    QVERIFY(loaded.wait(120000));
    // The signal's first argument tells whether the load succeeded; its arrival alone does not.
    QVERIFY(loaded.first().first().toBool());
    m_engine.view = m_pane->view();
    if (auto *web = qobject_cast<QWebEngineView *>(m_engine.view)) {
        // The engine's input widget comes with the first frame.
        QTRY_VERIFY_WITH_TIMEOUT(web->focusProxy() != nullptr, 20000);
        m_engine.input = web->focusProxy();
    } else {
        QVERIFY(qobject_cast<LiteHtmlView *>(m_engine.view) != nullptr);
        m_engine.input = qobject_cast<LiteHtmlView *>(m_engine.view)->viewport();
    }
}

void TestPictureOpening::cleanup()
{
    // Collected first: a window takes its own top-level children (menus, dialogs) with it.
    QList<QPointer<MicrographWindow>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MicrographWindow *>(widget)) {
            windows.append(window);
        }
    }
    // The guarded pointers turn null if deleting one window takes another in the list with it, and
    // deleting null does nothing.
    qDeleteAll(windows);
    m_viewer.reset();
    m_pane.reset();
}

void TestPictureOpening::doubleClickOnThePicture()
{
    QSignalSpy asked(m_pane.get(), &DocumentPane::pictureRequested);
    const QPoint centre = m_engine.pictureCentre();
    QVERIFY(!centre.isNull());
    QTest::mouseDClick(m_engine.input, Qt::LeftButton, {}, m_engine.inInput(centre));
    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 20000);
    const auto request = asked.first().first().value<PictureRequest>();
    // The picture is a link to its original: the double-click's first click follows it, and the pane asks once.
    QVERIFY2(originalPictureOf(request.picture).toLocalFile().endsWith(u"/texts/img/fig11-full.jpg"_s),
             qPrintable(request.picture.toString()));
    // Two double-click intervals leave time for a second request from the other half of the
    // double-click, which the count after the wait would reveal.
    QTest::qWait(2 * QApplication::doubleClickInterval());
    QCOMPARE(asked.size(), 1);
    QCOMPARE(request.caption, u"Фиг. 11. Феррит. х500"_s);
    QVERIFY(request.pageText.contains(u"Масштаб снимка: 1 пиксель = 0,5 мкм"_s));
    QVERIFY(request.pageText.contains(u"техническое железо"_s));
}

void TestPictureOpening::clickOnThePictureAsksForItsOriginal()
{
    QSignalSpy asked(m_pane.get(), &DocumentPane::pictureRequested);
    // Taken before the click, to be compared with the pane's address after it.
    const QUrl page = m_pane->url();
    const QPoint centre = m_engine.pictureCentre();
    QVERIFY(!centre.isNull());
    QTest::mouseClick(m_engine.input, Qt::LeftButton, {}, m_engine.inInput(centre));
    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 20000);
    const auto request = asked.first().first().value<PictureRequest>();
    QVERIFY2(request.picture.toLocalFile().endsWith(u"/texts/img/fig11-full.jpg"_s),
             qPrintable(request.picture.toString()));
    QCOMPARE(request.caption, u"Фиг. 11. Феррит. х500"_s);
    QVERIFY(request.pageText.contains(u"(оригинал: 1 пиксель = 0,125 мкм)"_s));
    // The pane stays on the page rather than showing a bare picture.
    QTest::qWait(500);
    QCOMPARE(m_pane->url(), page);
}

void TestPictureOpening::doubleClickBesideThePictureAsksNothing()
{
    QSignalSpy asked(m_pane.get(), &DocumentPane::pictureRequested);
    // The top left corner holds the breadcrumbs, far from the figure.
    QTest::mouseDClick(m_engine.input, Qt::LeftButton, {}, QPoint(3, 3));
    // A picture asked for there would have been reported by the time a second one, on the picture, is.
    const QPoint centre = m_engine.pictureCentre();
    QTest::mouseDClick(m_engine.input, Qt::LeftButton, {}, m_engine.inInput(centre));
    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 20000);
    QTest::qWait(200);
    QCOMPARE(asked.size(), 1);
}

void TestPictureOpening::ctrlMWithThePointerAwayTakesTheFirstPicture()
{
    QSignalSpy asked(m_pane.get(), &DocumentPane::pictureRequested);
    // Moves the pointer 500 pixels up and left of the view's corner, so no picture lies under it
    // when the key is pressed.
    QCursor::setPos(m_engine.view->mapToGlobal(QPoint(-500, -500)));
    m_pane->setFocus();
    QWidget *input = m_engine.input;
    QTest::keyClick(input, Qt::Key_M, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 20000);
    const auto request = asked.first().first().value<PictureRequest>();
    // The key names the picture shown on the page, fig11.jpg, while a click follows the link to
    // fig11-full.jpg.
    QVERIFY(request.picture.toLocalFile().endsWith(u"/texts/img/fig11.jpg"_s));
    QCOMPARE(request.caption, u"Фиг. 11. Феррит. х500"_s);
    // M alone is a key of the page, not a request.
    QTest::keyClick(input, Qt::Key_M);
    QTest::qWait(200);
    QCOMPARE(asked.size(), 1);
}

void TestPictureOpening::requestOpensAWindowTitledByTheCaption()
{
    // What the main window does with a request, end to end from the page.
    QPointer<MicrographWindow> window;
    // The lambda writes to a local of this slot. That holds because nothing in the slot asks for a
    // picture after its last check, and cleanup() deletes the pane before the next row.
    connect(m_pane.get(), &DocumentPane::pictureRequested, this, [&window](const PictureRequest &request) {
        window = MicrographWindow::open(withOriginalPicture(request), {}, nullptr);
    });
    const QPoint centre = m_engine.pictureCentre();
    QTest::mouseDClick(m_engine.input, Qt::LeftButton, {}, m_engine.inInput(centre));
    QTRY_VERIFY_WITH_TIMEOUT(!window.isNull(), 20000);
    QCOMPARE(window->windowTitle(), u"Фиг. 11. Феррит. х500"_s);
    // The original, at its own scale: four times the page picture's pixels to a micrometre.
    QCOMPARE(window->view()->calibration().value_or(0.0), 0.125);
    QCOMPARE(window->magnification().value_or(0.0), 500.0);
}

QTEST_MAIN(TestPictureOpening)
#include "tst_pictureopening.moc"
