#include "common/AtlasFixture.h"
#include "common/EngineView.h"
#include "content/AtlasDatabase.h"
#include "content/AtlasError.h"
#include "content/ListQuery.h"
#include "viewer/ContentsTree.h"
#include "viewer/DocumentLocation.h"
#include "viewer/DocumentPane.h"
#include "viewer/DocumentViewer.h"
#include "viewer/DroppedPicture.h"
#include "viewer/FindBar.h"
#include "viewer/PdfTitle.h"
#include "viewer/SearchController.h"
#include "viewer/webengine/AtlasPageScheme.h"
#include "viewer/webengine/AtlasWebPage.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace tevrolan;
using tevrolan::test::AtlasFixture;

namespace {

QByteArray windows1251(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            bytes.append(char(u));
        } else if (u >= 0x0410 && u <= 0x044F) {
            bytes.append(char(0xC0 + (u - 0x0410)));
        } else if (u == 0x0451) {
            bytes.append(char(0xB8));
        } else if (u == 0x2014) {
            bytes.append(char(0x97));
        } else {
            bytes.append('?');
        }
    }
    return bytes;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// What this process and every process it started hold, in MiB: each one's
// proportional share, so that what the engine's processes share is counted once.
qint64 processTreeMiB()
{
    QHash<qint64, QList<qint64>> children;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(u"/proc/%1/stat"_s.arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        // The parent is the second field after the command, which is in brackets and may hold spaces.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) {
            children[fields.at(1).toLongLong()] << pid;
        }
    }
    qint64 kib = 0;
    QList<qint64> todo{QCoreApplication::applicationPid()};
    while (!todo.isEmpty()) {
        const qint64 pid = todo.takeLast();
        todo << children.value(pid);
        QFile rollup(u"/proc/%1/smaps_rollup"_s.arg(pid));
        if (!rollup.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:")) {
                kib += line.mid(4).trimmed().split(' ').first().toLongLong();
                break;
            }
        }
    }
    return kib / 1024;
}

// A PNG of `width` × `height` pixels of one bit, all white: a few KB that state as many pixels as one likes.
QByteArray bilevelPng(int width, int height)
{
    const auto crc = [](const QByteArray &bytes) {
        quint32 c = 0xffffffff;
        for (const char b : bytes) {
            c ^= quint8(b);
            for (int k = 0; k < 8; ++k) {
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
            }
        }
        return ~c;
    };
    const auto be32 = [](quint32 value) -> QByteArray {
        QByteArray out(4, '\0');
        qToBigEndian(value, out.data());
        return out;
    };
    const auto chunk = [&](const QByteArray &kind, const QByteArray &data) -> QByteArray {
        return be32(quint32(data.size())) + kind + data + be32(crc(QByteArray(kind + data)));
    };
    // One bit a pixel, grey, no interlacing.
    const QByteArray header =
        QByteArray(be32(quint32(width)) + be32(quint32(height)) + QByteArray::fromHex("0100000000"));
    const QByteArray rows = QByteArray(QByteArray(1, '\0') + QByteArray((width + 7) / 8, '\xff')).repeated(height);
    // qCompress puts the length first, then a zlib stream, which is what IDAT holds.
    return QByteArray::fromHex("89504e470d0a1a0a") + chunk("IHDR", header) + chunk("IDAT", qCompress(rows, 9).mid(4)) +
           chunk("IEND", QByteArray());
}

// The most processTreeMiB() reaches while it lives, read every 10 ms off the test's thread: a picture's decode
// comes and goes within a fraction of a second, and the figure after the load misses it.
class PeakTreeMiB
{
public:
    PeakTreeMiB()
        : m_watch([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  m_peak = std::max(m_peak.load(), processTreeMiB());
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {}
    qint64 peak() const { return std::max(m_peak.load(), processTreeMiB()); }

private:
    std::atomic<qint64> m_peak{0};
    std::jthread m_watch;
};

// The value of a script run on the page on show.
QVariant evaluate(QWebEngineView *view, const QString &script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 60000)) {
        return u"no answer"_s;
    }
    return result;
}

// A pane of one engine in an active window, showing `body` as texts/a.htm of `atlas`.
struct FindPane
{
    DocumentPane pane;
    std::unique_ptr<DocumentViewer> viewer;

    FindPane(const AtlasFixture &atlas, EngineChoice engine, const QString &body)
    {
        atlas.writePage(u"texts/a.htm"_s, u"<html><head><meta charset=\"utf-8\"><title>a</title></head><body>"_s +
                                              body + u"</body></html>"_s);
        pane.setEngineChoice(engine);
        pane.resize(500, 300);
        pane.show();
        pane.activateWindow();
        if (!QTest::qWaitForWindowActive(&pane)) {
            qWarning("the pane's window is not active: its keys will not work");
        }
        viewer = std::make_unique<DocumentViewer>(&pane, atlas.folder());
        QSignalSpy loaded(&pane, &DocumentPane::loadFinished);
        viewer->showDocument(u"texts\\a.htm"_s);
        if (!loaded.wait(120000)) {
            qWarning("the page did not load");
        }
    }
    QLineEdit *edit() const { return pane.findBar()->findChild<QLineEdit *>(); }
    // Ctrl+F, then `text` typed as a reader types it.
    void typeQuery(const QString &text)
    {
        QTest::keyClick(pane.view(), Qt::Key_F, Qt::ControlModifier);
        // Cyrillic letters have no key code of their own: each comes as the text of a key.
        for (const QChar letter : text) {
            QTest::sendKeyEvent(QTest::Click, edit(), Qt::Key_unknown, QString(letter), Qt::NoModifier);
        }
    }
};

// A window that opens the picture files dropped on it or on its document pane, as the program's main window does.
class PictureDropWindow final : public QWidget
{
public:
    PictureDropWindow()
    {
        setAcceptDrops(true);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(pane);
        connect(pane, &DocumentPane::pictureFileDropped, this, [this](const QString &file) { dropped.append(file); });
    }
    DocumentPane *pane = new DocumentPane(this);
    QStringList dropped;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (droppedPictureFile(event->mimeData())) {
            event->acceptProposedAction();
        }
    }
    void dropEvent(QDropEvent *event) override
    {
        if (const std::optional<QString> file = droppedPictureFile(event->mimeData())) {
            event->acceptProposedAction();
            dropped.append(*file);
        }
    }
};

// The widget a window system's drag at `at` is brought to, as a top-level window picks it: the one under the point
// that takes drops, or the nearest above it that does.
QWidget *dragTarget(QWidget *window, QPoint at)
{
    QWidget *target = window->childAt(at);
    while (target != nullptr && target != window && !target->acceptDrops()) {
        target = target->parentWidget();
    }
    return target != nullptr ? target : window;
}

// A drag of `mime` entered, moved and dropped at `at` in `window`, each event sent where the window sends it; whether
// the drop was taken.
bool dragAndDrop(QWidget *window, QPoint at, const QMimeData &mime)
{
    QWidget *target = dragTarget(window, at);
    const QPoint local = target->mapFrom(window, at);
    QDragEnterEvent enter(local, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(local, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(enter.isAccepted());
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(local), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

class TestViewer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void location_data();
    void location();
    void loadsPagesFromAwkwardFolders_data();
    void loadsPagesFromAwkwardFolders();
    void paneKeepsPagesLocal();
    void paneWithoutRoomStillLoadsItsPage_data();
    void paneWithoutRoomStillLoadsItsPage();
    void quickClicksLoadOnlyTheLastPage_data();
    void quickClicksLoadOnlyTheLastPage();
    void pageBeforeAFollowedLinkCanBeAskedForAgain();
    void engineReadsPagesInTheirEncoding_data();
    void engineReadsPagesInTheirEncoding();
    void scriptBoxesAreRussianAndCanBeStopped();
    void deadRendererIsSaidInRussian();
    void hostileFilesInTheWebEngine_data();
    void hostileFilesInTheWebEngine();
    void largePicturesReachTheEngineReduced_data();
    void largePicturesReachTheEngineReduced();
    void picturesPastTheLargestAreNotGiven_data();
    void picturesPastTheLargestAreNotGiven();
    void linksAndPicturesOfServedPages();
    void secondPrintIsRefused_data();
    void secondPrintIsRefused();
    void printsAsTheAtlasIntends_data();
    void printsAsTheAtlasIntends();
    void pdfTitleIsAddedWithoutMovingTheFile();
    void previewFromTheContextMenu_data();
    void previewFromTheContextMenu();
    void findCounts_data();
    void findCounts();
    void findStepsRoundAndCloses_data();
    void findStepsRoundAndCloses();
    void newPageFindsAgain_data();
    void newPageFindsAgain();
    void pictureDroppedOnThePageGoesToTheWindow_data();
    void pictureDroppedOnThePageGoesToTheWindow();
    void contentsTree();
    void searchSteps();
    void searchWithoutDescriptionsStops();
    void filterExpression_data();
    void filterExpression();
};

void TestViewer::location_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("expectedPath");
    QTest::newRow("backslashes") << u"/atlas/"_s << u"texts\\fig11.htm"_s << u"/atlas/texts/fig11.htm"_s;
    QTest::newRow("cyrillic and blanks") << u"/home/Учитель/Мой атлас/"_s << u"texts\\default.htm"_s
                                         << u"/home/Учитель/Мой атлас/texts/default.htm"_s;
    QTest::newRow("hash and percent") << u"/data/#1 100%/"_s << u"texts\\a b.htm"_s << u"/data/#1 100%/texts/a b.htm"_s;
    QTest::newRow("nothing added or removed") << u"/a/"_s << u"\\x.htm"_s << u"/a//x.htm"_s;
}

void TestViewer::location()
{
    QFETCH(QString, folder);
    QFETCH(QString, document);
    QFETCH(QString, expectedPath);
    const QUrl url = documentLocation(folder, document);
    QVERIFY(url.isLocalFile());
    QCOMPARE(url.toLocalFile(), expectedPath);
    QVERIFY(url.fragment().isEmpty());
    QVERIFY(url.query().isEmpty());
}

void TestViewer::loadsPagesFromAwkwardFolders_data()
{
    test::addEngineColumn();
    QTest::addColumn<QString>("subfolder");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("title");
    const QByteArray utf8 = "<html><head><meta charset=\"utf-8\"><title>Феррит</title></head><body>х500</body></html>";
    // Pages of that era declare no charset and are windows-1251.
    const QString russian = u"<html><head><title>Феррит</title></head><body><p>Феррит — твёрдый раствор углерода "
                            "в альфа-железе. После травления ниталем видны светлые полиэдрические зёрна с тёмными "
                            "границами.</p></body></html>"_s;
    for (const EngineChoice engine : test::kBothEngines) {
        const char *tag = test::engineTag(engine);
        QTest::addRow("plain, %s", tag) << engine << u"atlas"_s << utf8 << u"Феррит"_s;
        QTest::addRow("cyrillic, blank, hash, percent, %s", tag) << engine << u"Атлас #2 100%"_s << utf8 << u"Феррит"_s;
        QTest::addRow("windows-1251 without charset, %s", tag)
            << engine << u"atlas"_s << windows1251(russian) << u"Феррит"_s;
    }
}

void TestViewer::loadsPagesFromAwkwardFolders()
{
    QFETCH(EngineChoice, engine);
    QFETCH(QString, subfolder);
    QFETCH(QByteArray, page);
    QFETCH(QString, title);
    AtlasFixture atlas(subfolder);
    atlas.writePage(u"texts/fig11.htm"_s, page);
    DocumentPane pane;
    pane.setEngineChoice(engine);
    pane.resize(400, 300);
    pane.show();
    DocumentViewer viewer(&pane, atlas.folder());
    QSignalSpy loaded(&pane, &DocumentPane::loadFinished);
    viewer.showDocument(u"texts\\fig11.htm"_s);
    QVERIFY(loaded.wait(120000));
    QCOMPARE(loaded.first().first().toBool(), true);
    QCOMPARE(pane.url().toLocalFile(), atlas.folder() + u"texts/fig11.htm"_s);
    QTRY_COMPARE(test::paneTitle(pane), title);
}

void TestViewer::paneKeepsPagesLocal()
{
    DocumentPane pane;
    pane.setEngineChoice(EngineChoice::Web);
    QWebEngineSettings *settings = test::engineView(pane)->settings();
    QVERIFY(!settings->testAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls));
    QVERIFY(!settings->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));
    QCOMPARE(settings->defaultTextEncoding(), u"windows-1251"_s);
}

void TestViewer::paneWithoutRoomStillLoadsItsPage_data()
{
    // The light engine only: the web engine itself loads nothing into a view
    // without room until it is given some.
    QTest::addColumn<bool>("roomTakenBeforePaint");
    QTest::newRow("no room") << false;
    QTest::newRow("room taken before the first paint") << true;
}

void TestViewer::paneWithoutRoomStillLoadsItsPage()
{
    // A pane on its way to the screen waits for its first paint before it
    // starts its engine; one with no room is never painted.
    QFETCH(bool, roomTakenBeforePaint);
    AtlasFixture atlas;
    atlas.writePage(u"texts/a.htm"_s,
                    QByteArray("<html><head><meta charset=\"utf-8\"><title>a</title></head><body>a</body></html>"));
    QWidget window;
    window.resize(400, 300);
    auto *pane = new DocumentPane(&window);
    pane->setEngineChoice(EngineChoice::Light);
    pane->setGeometry(0, 0, roomTakenBeforePaint ? 300 : 0, roomTakenBeforePaint ? 200 : 0);
    window.show();
    DocumentViewer viewer(pane, atlas.folder());
    QSignalSpy loaded(pane, &DocumentPane::loadFinished);
    viewer.showDocument(u"texts\\a.htm"_s);
    if (roomTakenBeforePaint) {
        pane->setGeometry(0, 0, 0, 0);
    }
    QVERIFY(loaded.wait(120000));
    QCOMPARE(loaded.first().first().toBool(), true);
    QCOMPARE(pane->url().fileName(), u"a.htm"_s);
}

void TestViewer::quickClicksLoadOnlyTheLastPage_data()
{
    test::addEngineColumn();
    for (const EngineChoice engine : test::kBothEngines) {
        QTest::newRow(test::engineTag(engine)) << engine;
    }
}

void TestViewer::quickClicksLoadOnlyTheLastPage()
{
    // A load cut off half-way leaves memory behind in the web engine: a running
    // load finishes, and of the pages asked for meanwhile only the last follows.
    // The light engine lays out only the last page asked for.
    QFETCH(EngineChoice, engine);
    AtlasFixture atlas;
    for (const char *name : {"a", "b", "c"}) {
        atlas.writePage(u"texts/%1.htm"_s.arg(QLatin1StringView(name)),
                        u"<html><head><meta charset=\"utf-8\"><title>%1</title></head><body>%1</body></html>"_s.arg(
                            QLatin1StringView(name)));
    }
    DocumentPane pane;
    pane.setEngineChoice(engine);
    pane.resize(400, 300);
    pane.show();
    QWidget *view = pane.view();
    QSignalSpy loaded(&pane, &DocumentPane::loadFinished);
    std::unique_ptr<QSignalSpy> started;
    if (auto *web = qobject_cast<QWebEngineView *>(view)) {
        started = std::make_unique<QSignalSpy>(web, &QWebEngineView::urlChanged);
    }
    DocumentViewer viewer(&pane, atlas.folder());
    viewer.showDocument(u"texts\\a.htm"_s);
    viewer.showDocument(u"texts\\b.htm"_s);
    viewer.showDocument(u"texts\\c.htm"_s);
    QCOMPARE(pane.url().fileName(), u"c.htm"_s);
    QTRY_COMPARE_WITH_TIMEOUT(test::paneTitle(pane), u"c"_s, 120000);
    QTRY_COMPARE(loaded.size(), 1);
    QCOMPARE(loaded.first().first().toBool(), true);
    if (started) {
        QStringList shown;
        for (const QList<QVariant> &change : std::as_const(*started)) {
            shown << change.first().toUrl().fileName();
        }
        QVERIFY2(!shown.contains(u"b.htm"_s), qPrintable(shown.join(u' ')));
    }
    // Asking again for the page on show while it loads starts nothing new.
    viewer.showDocument(u"texts\\a.htm"_s);
    viewer.showDocument(u"texts\\a.htm"_s);
    QTRY_COMPARE_WITH_TIMEOUT(test::paneTitle(pane), u"a"_s, 120000);
    QTRY_COMPARE(loaded.size(), 2);
    QCOMPARE(pane.url().fileName(), u"a.htm"_s);
}

void TestViewer::pageBeforeAFollowedLinkCanBeAskedForAgain()
{
    // The page on show before a link was followed is asked for again while
    // the link's page loads (a click on its entry, the start page of an
    // activation): it is what ends up on show.
    AtlasFixture atlas;
    atlas.writePage(u"texts/a.htm"_s, u"<html><head><meta charset=\"utf-8\"><title>a</title></head>"
                                      "<body><a id=\"next\" href=\"b.htm\">b</a></body></html>"_s);
    atlas.writePage(u"texts/b.htm"_s,
                    u"<html><head><meta charset=\"utf-8\"><title>b</title></head><body>b</body></html>"_s);
    DocumentPane pane;
    pane.setEngineChoice(EngineChoice::Web);
    pane.resize(400, 300);
    pane.show();
    QWebEngineView *view = test::engineView(pane);
    DocumentViewer viewer(&pane, atlas.folder());
    viewer.showDocument(u"texts\\a.htm"_s);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), u"a"_s, 120000);

    bool askedAgain = false;
    QObject::connect(view, &QWebEngineView::loadStarted, &pane, [&] {
        if (!std::exchange(askedAgain, true)) {
            viewer.showDocument(u"texts\\a.htm"_s);
        }
    });
    view->page()->runJavaScript(u"document.getElementById('next').click()"_s);
    QTRY_VERIFY_WITH_TIMEOUT(askedAgain, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(pane.url().fileName(), u"a.htm"_s, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), u"a"_s, 60000);
    // Nothing else follows.
    QTest::qWait(500);
    QCOMPARE(view->title(), u"a"_s);
    QCOMPARE(pane.url(), QUrl::fromLocalFile(atlas.folder() + u"texts/a.htm"_s));
}

void TestViewer::engineReadsPagesInTheirEncoding_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("text");
    // Twenty letters, too few for the engine's own guess: left to it, these
    // came out as Latin letters with accents.
    const QString letters = u"рстуфхцчшщъыьэюяабвг"_s;
    QTest::newRow("windows-1251, twenty letters, nothing declared")
        << windows1251(u"<html><body>"_s + letters + u"</body></html>"_s) << letters;
    const QString russian = u"Зерна феррита и перлита"_s;
    QTest::newRow("windows-1251, nothing declared")
        << windows1251(u"<html><body>"_s + russian + u"</body></html>"_s) << russian;
    QTest::newRow("utf-8, nothing declared") << (u"<html><body>"_s + russian + u"</body></html>"_s).toUtf8() << russian;
    QTest::newRow("utf-8 with a byte order mark")
        << QByteArray("\xEF\xBB\xBF" + (u"<html><body>"_s + russian + u"</body></html>"_s).toUtf8()) << russian;
    QTest::newRow("windows-1251 declared")
        << windows1251(u"<html><head><meta charset=\"windows-1251\"></head><body>"_s + russian + u"</body></html>"_s)
        << russian;
}

void TestViewer::engineReadsPagesInTheirEncoding()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, text);
    AtlasFixture atlas;
    atlas.writePage(u"texts/fig11.htm"_s, page);
    DocumentPane pane;
    pane.setEngineChoice(EngineChoice::Web);
    pane.resize(400, 300);
    pane.show();
    QSignalSpy loaded(&pane, &DocumentPane::loadFinished);
    DocumentViewer(&pane, atlas.folder()).showDocument(u"texts\\fig11.htm"_s);
    QVERIFY(loaded.wait(120000));
    QCOMPARE(loaded.first().first().toBool(), true);
    QCOMPARE(evaluate(test::engineView(pane), u"document.body.innerText"_s).toString(), text);
    // The location on show is the file the location rule names.
    QCOMPARE(pane.url(), QUrl::fromLocalFile(atlas.folder() + u"texts/fig11.htm"_s));
}

void TestViewer::scriptBoxesAreRussianAndCanBeStopped()
{
    AtlasFixture atlas;
    atlas.writePage(u"texts/a.htm"_s, u"<html><head><meta charset=\"utf-8\"><title>a</title></head><body>"
                                      "<script>for (var i = 0; i < 1000; ++i) { alert('Феррит ' + i); }"
                                      "document.title = 'после';</script></body></html>"_s);
    DocumentPane pane;
    pane.setEngineChoice(EngineChoice::Web);
    pane.resize(400, 300);
    pane.show();
    // The reader's hand: OK on every box, and "no more" once it is offered.
    QStringList titles;
    int offered = 0;
    QTimer hand;
    hand.setInterval(20);
    QObject::connect(&hand, &QTimer::timeout, &pane, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            return;
        }
        titles << box->windowTitle();
        if (QCheckBox *stop = box->checkBox()) {
            ++offered;
            QCOMPARE(stop->text(), u"Больше не показывать сообщений этой страницы"_s);
            stop->setChecked(true);
        }
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->buttons().first()->click();
    });
    hand.start();
    DocumentViewer(&pane, atlas.folder()).showDocument(u"texts\\a.htm"_s);
    QWebEngineView *view = test::engineView(pane);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), u"после"_s, 120000);
    hand.stop();
    QCOMPARE(titles.size(), AtlasWebPage::kBoxesBeforeStop + 1);
    QCOMPARE(titles, QStringList(titles.size(), u"Сообщение страницы"_s));
    QCOMPARE(offered, 1);
}

void TestViewer::deadRendererIsSaidInRussian()
{
    AtlasFixture atlas;
    atlas.writePage(u"texts/a.htm"_s, u"<html><head><meta charset=\"utf-8\"><title>a</title></head><body>Феррит"
                                      "<script>var kept = []; for (;;) { kept.push(new Array(1000000).fill(1.5)); }"
                                      "</script></body></html>"_s);
    DocumentPane pane;
    pane.setEngineChoice(EngineChoice::Web);
    pane.resize(400, 300);
    pane.show();
    DocumentViewer(&pane, atlas.folder()).showDocument(u"texts\\a.htm"_s);
    QWebEngineView *view = test::engineView(pane);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), u"Страница не показана"_s, 120000);
    const QString text = evaluate(view, u"document.body.innerText"_s).toString();
    QVERIFY2(text.contains(atlas.folder() + u"texts/a.htm"_s), qPrintable(text));
    // The window's event loop goes on.
    bool called = false;
    QTimer::singleShot(0, &pane, [&called] { called = true; });
    QTRY_VERIFY(called);
}

void TestViewer::hostileFilesInTheWebEngine_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shows");
    QTest::newRow("the page a FIFO") << u"fifo"_s << u"устройство или канал"_s;
    QTest::newRow("a NUL byte after the first paragraph") << u"nul"_s << u"Перлит"_s;
    QTest::newRow("a picture that is a FIFO, a sheet that imports itself") << u"parts"_s << u"Феррит"_s;
    QTest::newRow("one 5 600 px picture named 40 times") << u"forty"_s << u"Феррит"_s;
    QTest::newRow("one 2 800 px picture named 40 times: a share shown") << u"forty-2800"_s << u"Феррит"_s;
    QTest::newRow("one 1 000 px picture named 10 times: all shown") << u"ten"_s << u"Феррит"_s;
    QTest::newRow("an <img> of a 3 GiB file, a 70 MB sheet") << u"huge"_s << u"Феррит"_s;
    QTest::newRow("the page a link to /dev/zero") << u"zero"_s << u"устройство или канал"_s;
}

void TestViewer::hostileFilesInTheWebEngine()
{
    QFETCH(QString, kind);
    QFETCH(QString, shows);
    AtlasFixture atlas;
    const QString page = atlas.folder() + u"texts/a.htm"_s;
    // One picture under many addresses: its side, and how many name it. Of 120 MiB decoded, which reaches the
    // engine reduced; of 30 MiB, which does not; of 4 MiB, which all may show.
    const QHash<QString, std::pair<int, int>> pictureRows{
        {u"forty"_s, {5600, 40}}, {u"forty-2800"_s, {2800, 40}}, {u"ten"_s, {1000, 10}}};
    const auto [side, named] = pictureRows.value(kind);
    if (kind == u"fifo"_s) {
        QVERIFY(::mkfifo(QFile::encodeName(page).constData(), 0600) == 0);
    } else if (pictureRows.contains(kind)) {
        QImage big(side, side, QImage::Format_RGB32);
        big.fill(Qt::white);
        QVERIFY(big.save(atlas.folder() + u"texts/big.png"_s));
        QByteArray pictures;
        for (int i = 0; i < named; ++i) {
            pictures += "<img src=\"big.png?" + QByteArray::number(i) + "\" width=50 height=50>";
        }
        atlas.writePage(u"texts/a.htm"_s, "<html><head><meta charset=utf-8></head><body>" + pictures + "<p>Феррит</p>");
    } else if (kind == u"huge"_s) {
        for (const auto &[name, size] : {std::pair(u"huge.jpg"_s, 3LL << 30), std::pair(u"big.css"_s, 70'000'000LL)}) {
            QFile file(atlas.folder() + u"texts/"_s + name);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
        }
        atlas.writePage(u"texts/a.htm"_s, QByteArray("<html><head><meta charset=utf-8><link rel=stylesheet "
                                                     "href=big.css></head><body><img src=huge.jpg><p>Феррит</p>"));
    } else if (kind == u"zero"_s) {
        QVERIFY(QFile::link(u"/dev/zero"_s, page));
    } else if (kind == u"nul"_s) {
        atlas.writePage(u"texts/a.htm"_s, QByteArray("<html><head><meta charset=utf-8></head><body><p>Феррит</p>") +
                                              '\0' + "<p>Перлит</p></body></html>");
    } else {
        QVERIFY(::mkfifo(QFile::encodeName(atlas.folder() + u"texts/f.png"_s).constData(), 0600) == 0);
        atlas.writePage(u"texts/a.css"_s, QByteArray("@import 'a.css'; p { color: red }"));
        atlas.writePage(u"texts/a.htm"_s, QByteArray("<html><head><meta charset=utf-8><link rel=stylesheet "
                                                     "href=a.css></head><body><img src=f.png><p>Феррит</p>"));
    }
    const PeakTreeMiB tree;
    DocumentPane pane;
    pane.setEngineChoice(EngineChoice::Web);
    pane.resize(400, 300);
    pane.show();
    QSignalSpy loaded(&pane, &DocumentPane::loadFinished);
    if (kind == u"zero"_s) {
        // Opened by the pane itself: the atlas's viewer refuses a link that leads out of the atlas first.
        pane.navigate(QUrl::fromLocalFile(page));
    } else {
        DocumentViewer(&pane, atlas.folder()).showDocument(u"texts\\a.htm"_s);
    }
    QVERIFY(loaded.wait(120000));
    QWebEngineView *view = test::engineView(pane);
    const QString text = evaluate(view, u"document.body.innerText"_s).toString();
    QVERIFY2(text.contains(shows), qPrintable(text));
    if (pictureRows.contains(kind)) {
        // The engine would decode the picture once for each address: the page's pictures are given while their
        // pixels fit its share, the other addresses refused. The large one reaches it as its reduced copy, in its
        // own size, which it decodes once for every address.
        QTRY_VERIFY_WITH_TIMEOUT(
            evaluate(view, u"Array.from(document.images).every(function (i) { return i.complete; })"_s).toBool(),
            60000);
        const QSize served = AtlasPageScheme::servedSize(QSize(side, side), "png");
        const qint64 each = qint64(served.width()) * served.height() * 4;
        const qint64 fit =
            served != QSize(side, side) ? named : std::min<qint64>(AtlasPageScheme::kPageDecodedBytes / each, named);
        // The addresses not given get a frame of the picture's size that says so: every one has its size.
        const QObject *scheme = view->page()->profile()->urlSchemeHandler(QByteArray(AtlasPageScheme::name));
        QVERIFY(scheme);
        QCOMPARE(scheme->property("picturesNotShown").toInt(), named - int(fit));
        const QString all = u"Array.from(document.images)"_s;
        QCOMPARE(evaluate(view, all + u".length"_s).toInt(), named);
        QCOMPARE(evaluate(view,
                          all + u".every(function (i) { return i.naturalWidth == %1 && i.naturalHeight == %1; })"_s.arg(
                                    side))
                     .toBool(),
                 true);
    }
    if (!kSanitized) {
        QVERIFY2(tree.peak() < 500, qPrintable(QString::number(tree.peak())));
    }
    // The window's event loop goes on: a call queued now is made within a second.
    bool called = false;
    QTimer::singleShot(0, &pane, [&called] { called = true; });
    QTRY_VERIFY_WITH_TIMEOUT(called, 1000);
}

void TestViewer::largePicturesReachTheEngineReduced_data()
{
    // A picture of `size` as it is shown; `turned`: a JPEG stored on its side, with the orientation that turns it.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<bool>("turned");
    QTest::addColumn<bool>("reduced");
    QTest::newRow("5 600 × 5 600") << QSize(5600, 5600) << QByteArray("png") << false << false << true;
    QTest::newRow("9 000 × 1 200, transparent") << QSize(9000, 1200) << QByteArray("png") << true << false << true;
    QTest::newRow("6 000 × 2 000 JPEG stored on its side")
        << QSize(6000, 2000) << QByteArray("jpeg") << false << true << true;
    QTest::newRow("7 000 × 7 000 JPEG, past the largest PNG")
        << QSize(7000, 7000) << QByteArray("jpeg") << false << false << true;
    QTest::newRow("just over the limit") << QSize(2897, 2897) << QByteArray("png") << false << false << true;
    QTest::newRow("at the limit: as it is") << QSize(4096, 2048) << QByteArray("png") << false << false << false;
    QTest::newRow("2 000 × 1 500: as it is") << QSize(2000, 1500) << QByteArray("png") << true << false << false;
}

void TestViewer::largePicturesReachTheEngineReduced()
{
    QFETCH(QSize, size);
    QFETCH(QByteArray, format);
    QFETCH(bool, alpha);
    QFETCH(bool, turned);
    QFETCH(bool, reduced);
    // Dark on the left, light on the right, half transparent at the bottom when it may be. Stored on its side,
    // the left is the bottom, which a quarter turn clockwise brings to the left.
    const QSize stored = turned ? size.transposed() : size;
    QImage picture(stored, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    picture.fill(QColor(30, 30, 30));
    {
        QPainter painter(&picture);
        const QColor light(220, 220, 220);
        if (turned) {
            painter.fillRect(0, 0, stored.width(), stored.height() / 2, light);
        } else {
            painter.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), light);
        }
        if (alpha) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2,
                             QColor(0, 0, 200, 100));
        }
    }
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, format.constData()));
    picture = QImage();
    if (turned) {
        // An Exif segment after the start of the image: orientation 6, a quarter turn clockwise.
        file.insert(2, QByteArray::fromHex("ffe10022457869660000"
                                           "49492a0008000000"
                                           "0100"
                                           "120103000100000006000000"
                                           "00000000"));
    }

    const QSize served = AtlasPageScheme::servedSize(size, format);
    const QByteArray copy = AtlasPageScheme::reducedPicture(file);
    if (!reduced) {
        QCOMPARE(served, size);
        QVERIFY(copy.isEmpty());
        // Handed over as it is, byte for byte.
        QCOMPARE(AtlasPageScheme::bytesFor("image/png", file), file);
        return;
    }
    QVERIFY(qint64(served.width()) * served.height() <= AtlasPageScheme::kReducedPixels);
    QVERIFY(qAbs(double(served.width()) / served.height() - double(size.width()) / size.height()) < 0.01);
    // An SVG picture of the natural size, its pixels the reduced copy.
    static const QRegularExpression svg(
        uR"re(^<svg xmlns="http://www.w3.org/2000/svg" width="(\d+)" height="(\d+)" viewBox="0 0 \1 \2">)re"
        uR"re(<image width="\1" height="\2" preserveAspectRatio="none" href="data:image/(png|jpeg);base64,)re"
        uR"re(([^"]+)"/></svg>$)re"_s);
    const QRegularExpressionMatch match = svg.match(QString::fromLatin1(copy));
    QVERIFY2(match.hasMatch(), copy.left(200).constData());
    QCOMPARE(QSize(match.captured(1).toInt(), match.captured(2).toInt()), size);
    QCOMPARE(match.captured(3), alpha ? u"png"_s : u"jpeg"_s);
    const QImage inside = QImage::fromData(QByteArray::fromBase64(match.captured(4).toLatin1()));
    QCOMPARE(inside.size(), served);
    const auto grey = [&inside](double x, double y) {
        return qGray(inside.pixel(int(x * (inside.width() - 1)), int(y * (inside.height() - 1))));
    };
    QVERIFY2(qAbs(grey(0.1, 0.1) - 30) < 8, qPrintable(QString::number(grey(0.1, 0.1))));
    QVERIFY2(qAbs(grey(0.9, 0.1) - 220) < 8, qPrintable(QString::number(grey(0.9, 0.1))));
    if (alpha) {
        // The transparency kept: opaque above, the tint's 100 of 255 below.
        QCOMPARE(qAlpha(inside.pixel(inside.width() / 4, inside.height() / 4)), 255);
        QVERIFY(qAbs(qAlpha(inside.pixel(inside.width() / 4, inside.height() * 3 / 4)) - 100) <= 2);
    }
}

void TestViewer::picturesPastTheLargestAreNotGiven_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("given");
    QTest::newRow("20 000 × 20 000 in a few KB") << QSize(20000, 20000) << false;
    QTest::newRow("one row past the largest") << QSize(8192, 4097) << false;
    QTest::newRow("the largest, reduced") << QSize(8192, 4096) << true;
}

void TestViewer::picturesPastTheLargestAreNotGiven()
{
    QFETCH(QSize, size);
    QFETCH(bool, given);
    QByteArray file = bilevelPng(size.width(), size.height());
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    QCOMPARE(QImageReader(&buffer, "png").size(), size);
    QCOMPARE(AtlasPageScheme::servedSize(size, "png").isValid(), given);
    const QByteArray copy = AtlasPageScheme::reducedPicture(file);
    QCOMPARE(!copy.isEmpty(), given);
    if (!given) {
        // In its place, a frame of its size that says so, whatever its name holds.
        const QByteArray frame = AtlasPageScheme::notShownPicture(size, u"<a&b>.png"_s, u"слишком велик"_s);
        QVERIFY(frame.contains(u"width=\"%1\" height=\"%2\""_s.arg(size.width()).arg(size.height()).toUtf8()));
        QVERIFY(frame.contains(u"Рисунок не показан"_s.toUtf8()));
        QVERIFY(frame.contains("&lt;a&amp;b&gt;.png"));
        if (QImageReader::supportedImageFormats().contains("svg")) {
            QBuffer svg;
            svg.setData(frame);
            svg.open(QIODevice::ReadOnly);
            QImageReader reader(&svg, "svg");
            QCOMPARE(reader.size(), size);
            reader.setScaledSize(QSize(400, 400 * size.height() / size.width()));
            QVERIFY2(!reader.read().isNull(), qPrintable(reader.errorString()));
        }
    }
    if (given) {
        const QByteArray base64 = copy.mid(copy.indexOf("base64,") + 7);
        const QImage inside = QImage::fromData(QByteArray::fromBase64(base64.left(base64.indexOf('"'))));
        QCOMPARE(inside.size(), AtlasPageScheme::servedSize(size, "png"));
        QCOMPARE(qGray(inside.pixel(inside.width() / 2, inside.height() / 2)), 255);
    }
}

void TestViewer::linksAndPicturesOfServedPages()
{
    AtlasFixture atlas;
    QDir(atlas.folder()).mkpath(u"pics"_s);
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(Qt::darkGray);
    QVERIFY(picture.save(atlas.folder() + u"pics/f11.png"_s));
    // Written on Windows: the picture's name in another letter case.
    atlas.writePage(u"texts/fig11.htm"_s,
                    u"<html><head><meta charset=\"utf-8\"><title>fig11</title></head><body>"
                    "<img src=\"../Pics/F11.PNG\"><a id=\"next\" href=\"fig12.htm#part\">дальше</a></body></html>"_s);
    atlas.writePage(u"texts/fig12.htm"_s,
                    u"<html><head><meta charset=\"utf-8\"><title>fig12</title></head><body>12</body></html>"_s);
    DocumentPane pane;
    pane.setEngineChoice(EngineChoice::Web);
    pane.resize(400, 300);
    pane.show();
    QWebEngineView *view = test::engineView(pane);
    DocumentViewer viewer(&pane, atlas.folder());
    QSignalSpy loaded(&pane, &DocumentPane::loadFinished);
    viewer.showDocument(u"texts\\fig11.htm"_s);
    QVERIFY(loaded.wait(120000));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, u"document.images[0].complete"_s).toBool(), true, 60000);
    QCOMPARE(evaluate(view, u"document.images[0].naturalWidth"_s).toInt(), 7);

    view->page()->runJavaScript(u"document.getElementById('next').click()"_s);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), u"fig12"_s, 60000);
    QUrl expected = QUrl::fromLocalFile(atlas.folder() + u"texts/fig12.htm"_s);
    expected.setFragment(u"part"_s);
    QCOMPARE(pane.url(), expected);
}

void TestViewer::secondPrintIsRefused_data()
{
    test::addEngineColumn();
    for (const EngineChoice engine : test::kBothEngines) {
        QTest::newRow(test::engineTag(engine)) << engine;
    }
}

void TestViewer::secondPrintIsRefused()
{
    QFETCH(EngineChoice, engine);
    AtlasFixture atlas;
    DocumentPane pane;
    pane.setEngineChoice(engine);
    pane.resize(400, 300);
    pane.show();
    QSignalSpy loaded(&pane, &DocumentPane::loadFinished);
    DocumentViewer(&pane, atlas.folder()).showStartPage();
    QVERIFY(loaded.wait(120000));

    QTemporaryDir out;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out.filePath(u"page.pdf"_s));
    QSignalSpy printed(&pane, &DocumentPane::printFinished);
    QVERIFY(pane.print(&printer));
    QVERIFY(pane.isPrinting());
    QVERIFY(!pane.print(&printer));
    QVERIFY(printed.wait(120000));
    QCOMPARE(printed.size(), 1);
    QCOMPARE(printed.first().first().toBool(), true);
    QVERIFY(!pane.isPrinting());
    QVERIFY(QFileInfo(out.filePath(u"page.pdf"_s)).size() > 0);
}

void TestViewer::printsAsTheAtlasIntends_data()
{
    test::addEngineColumn();
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<QStringList>("leftOut");
    const QStringList navigation{u"↑ К разделу"_s, u"Начало ›"_s};
    for (const EngineChoice engine : test::kBothEngines) {
        const char *tag = test::engineTag(engine);
        QTest::addRow("figure 11, %s", tag) << engine << u"texts\\fig11.htm"_s << u"Фиг. 11. Феррит. х500"_s
                                            << QStringList{u"Феррит"_s} << (navigation + QStringList{u"Фиг. 12 →"_s});
        for (const int question : {73, 74, 75}) {
            QTest::addRow("question %d, %s", question, tag)
                << engine << u"texts\\fig%1.htm"_s.arg(question) << u"Фиг. %1."_s.arg(question)
                << QStringList{u"Фиг. %1"_s.arg(question)} << (navigation + QStringList{u"Ответ"_s});
        }
    }
}

// The atlas's own pages printed to PDF: its print style sheet leaves out the
// way round the atlas and the answers to the students' questions; the text
// stays text, and the PDF bears the page's title.
void TestViewer::printsAsTheAtlasIntends()
{
    QFETCH(EngineChoice, engine);
    QFETCH(QString, document);
    QFETCH(QString, title);
    QFETCH(QStringList, printed);
    QFETCH(QStringList, leftOut);
    for (const char *tool : {"pdftotext", "pdfinfo"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            QSKIP("poppler-utils is not installed (tools/install-deps.sh installs it)");
        }
    }
    const QString atlas = qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + u'/';
    if (!QFileInfo::exists(atlas + u"texts/fig11.htm"_s)) {
        QSKIP("the sample atlas is not built beside the program");
    }
    DocumentPane pane;
    pane.setEngineChoice(engine);
    pane.setAtlasFolder(atlas);
    pane.resize(600, 400);
    pane.show();
    QSignalSpy loaded(&pane, &DocumentPane::loadFinished);
    DocumentViewer(&pane, atlas).showDocument(document);
    QVERIFY(loaded.wait(120000));

    QTemporaryDir out;
    const QString pdf = out.filePath(u"page.pdf"_s);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QSignalSpy printedSpy(&pane, &DocumentPane::printFinished);
    QVERIFY(pane.print(&printer));
    QVERIFY(printedSpy.wait(120000));
    QCOMPARE(printedSpy.first().first().toBool(), true);

    const auto run = [](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(60000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    const QString text = run(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, pdf, u"-"_s}).simplified();
    for (const QString &shown : printed) {
        QVERIFY2(text.contains(shown), qPrintable(shown + u" is not in: "_s + text));
    }
    for (const QString &hidden : leftOut) {
        QVERIFY2(!text.contains(hidden), qPrintable(hidden + u" is in: "_s + text));
    }
    static const QRegularExpression titleLine(u"^Title:\\s*(.*)$"_s, QRegularExpression::MultilineOption);
    const QString info = run(u"pdfinfo"_s, {pdf});
    const QRegularExpressionMatch pdfTitle = titleLine.match(info);
    QVERIFY2(pdfTitle.hasMatch(), qPrintable(info));
    QVERIFY2(pdfTitle.captured(1).trimmed().startsWith(title), qPrintable(info));
}

void TestViewer::pdfTitleIsAddedWithoutMovingTheFile()
{
    if (QStandardPaths::findExecutable(u"pdfinfo"_s).isEmpty()) {
        QSKIP("poppler-utils is not installed (tools/install-deps.sh installs it)");
    }
    QTemporaryDir out;
    const QString original = out.filePath(u"a.pdf"_s);
    {
        QPdfWriter writer(original);
        writer.setCreator(u"Тевролан"_s);
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), u"Феррит"_s);
    }
    QFile file(original);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    const QString title = u"Фиг. 11. Феррит (α-Fe) х500"_s;
    const QByteArray after = pdfWithTitle(before, title);
    QVERIFY(after.startsWith(before));
    QFile titled(out.filePath(u"b.pdf"_s));
    QVERIFY(titled.open(QIODevice::WriteOnly));
    titled.write(after);
    titled.close();
    QProcess info;
    info.start(u"pdfinfo"_s, {u"-enc"_s, u"UTF-8"_s, titled.fileName()});
    QVERIFY(info.waitForFinished(60000));
    const QString lines = QString::fromUtf8(info.readAllStandardOutput());
    QVERIFY2(lines.contains(u"Title:           "_s + title + u'\n'), qPrintable(lines));
    QVERIFY2(lines.contains(u"Creator:         Тевролан"_s), qPrintable(lines));
    QCOMPARE(info.exitCode(), 0);
    // What is not a PDF it can read comes back as it was.
    QCOMPARE(pdfWithTitle("not a pdf", title), QByteArray("not a pdf"));
    const QByteArray cut = before.left(before.lastIndexOf("trailer"));
    QCOMPARE(pdfWithTitle(cut, title), cut);
}

void TestViewer::previewFromTheContextMenu_data()
{
    test::addEngineColumn();
    for (const EngineChoice engine : test::kBothEngines) {
        QTest::newRow(test::engineTag(engine)) << engine;
    }
}

// «Предварительный просмотр…» of the page's context menu opens Qt's preview
// of the sheets the print would give.
void TestViewer::previewFromTheContextMenu()
{
    QFETCH(EngineChoice, engine);
    AtlasFixture atlas;
    QString body;
    for (int i = 0; i < 120; ++i) {
        body += u"<p>Феррит — твёрдый раствор углерода в альфа-железе, строка %1.</p>"_s.arg(i);
    }
    atlas.writePage(u"texts/a.htm"_s,
                    u"<html><head><meta charset=\"utf-8\"><title>a</title></head><body>%1</body></html>"_s.arg(body));
    DocumentPane pane;
    pane.setEngineChoice(engine);
    pane.resize(500, 400);
    pane.show();
    QSignalSpy loaded(&pane, &DocumentPane::loadFinished);
    DocumentViewer(&pane, atlas.folder()).showDocument(u"texts\\a.htm"_s);
    QVERIFY(loaded.wait(120000));
    QWidget *view = pane.view();

    QStringList menuItems;
    int sheets = 0;
    QTimer watcher;
    watcher.setInterval(50);
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions()) {
                menuItems << action->text();
                if (action->text() == u"Предварительный просмотр…"_s) {
                    menu->setActiveAction(action);
                    // Chosen once this watcher's turn is over: the preview's own loop runs in the choice.
                    QTimer::singleShot(0, menu, [menu] { QTest::keyClick(menu, Qt::Key_Return); });
                    return;
                }
            }
            menu->close();
            return;
        }
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QPrintPreviewDialog *>(window); dialog && dialog->isVisible()) {
                const auto *shown = dialog->findChild<QPrintPreviewWidget *>();
                if (shown && shown->pageCount() > 0) {
                    sheets = shown->pageCount();
                    dialog->reject();
                }
            }
        }
    });
    watcher.start();
    if (auto *web = qobject_cast<QWebEngineView *>(view)) {
        Q_EMIT web->customContextMenuRequested(QPoint(10, 10));
    } else {
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(10, 10), view->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(view, &menuKey);
    }
    QTRY_VERIFY_WITH_TIMEOUT(sheets > 0, 60000);
    QVERIFY2(menuItems.contains(u"Предварительный просмотр…"_s), qPrintable(menuItems.join(u'|')));
    // 120 paragraphs do not fit on one sheet.
    QVERIFY2(sheets > 1, qPrintable(QString::number(sheets)));
    QVERIFY(!pane.isPrinting());
}

void TestViewer::findCounts_data()
{
    test::addEngineColumn();
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("count");
    for (const EngineChoice engine : test::kBothEngines) {
        const char *tag = test::engineTag(engine);
        QTest::addRow("letter case, %s", tag) << engine << u"<p>Феррит, феррит и ФЕРРИТ.</p>"_s << u"фЕРРИТ"_s << 3;
        QTest::addRow("ё found by е, %s", tag)
            << engine << u"<p>Зёрна феррита, зерна перлита, ЗЁРНА цементита.</p>"_s << u"зерна"_s << 3;
        QTest::addRow("е found by ё, %s", tag)
            << engine << u"<p>Зёрна феррита, зерна перлита, ЗЁРНА цементита.</p>"_s << u"Зёрна"_s << 3;
        // Only ё and е are one letter: й stays apart from и, as in the search box.
        QTest::addRow("й is not и, %s", tag) << engine << u"<p>Бейнит.</p>"_s << u"беинит"_s << 0;
        QTest::addRow("no match, %s", tag) << engine << u"<p>Перлит и цементит.</p>"_s << u"аустенит"_s << 0;
        QTest::addRow("across inline tags, %s", tag)
            << engine << u"<p>Фер<b>рит</b> и <i>фе</i>рр<span>ит</span>; ферри</p>"_s << u"феррит"_s << 2;
        QTest::addRow("over words, %s", tag)
            << engine << u"<p>Светлые зёрна <b>феррита</b>, и снова светлые   зерна феррита.</p>"_s
            << u"светлые зерна феррита"_s << 2;
    }
}

void TestViewer::findCounts()
{
    QFETCH(EngineChoice, engine);
    QFETCH(QString, body);
    QFETCH(QString, query);
    QFETCH(int, count);
    AtlasFixture atlas;
    FindPane shown(atlas, engine, body);
    shown.typeQuery(query);
    QVERIFY(shown.pane.findBar()->isVisible());
    const QString expected = count > 0 ? u"Совпадений: %1"_s.arg(count) : u"Совпадений нет"_s;
    QTRY_COMPARE_WITH_TIMEOUT(shown.pane.findBar()->resultText(), expected, 30000);
    // A screen reader hears the result as the description of the text field it is in.
    QCOMPARE(shown.edit()->accessibleDescription(),
             count > 0 ? u"Совпадение 1 из %1"_s.arg(count) : u"Совпадений нет"_s);
    if (auto *lite = qobject_cast<LiteHtmlView *>(shown.pane.view())) {
        QCOMPARE(int(lite->findMatches().size()), count);
        QCOMPARE(lite->currentMatch(), count > 0 ? 0 : -1);
    }
}

void TestViewer::findStepsRoundAndCloses_data()
{
    test::addEngineColumn();
    for (const EngineChoice engine : test::kBothEngines) {
        QTest::newRow(test::engineTag(engine)) << engine;
    }
}

void TestViewer::findStepsRoundAndCloses()
{
    QFETCH(EngineChoice, engine);
    AtlasFixture atlas;
    QString body;
    for (int i = 0; i < 40; ++i) {
        body += (i == 2 || i == 20 || i == 38) ? u"<p>Здесь лежит цементит.</p>"_s : u"<p>Строка %1.</p>"_s.arg(i);
    }
    FindPane shown(atlas, engine, body);
    QSignalSpy found(&shown.pane, &DocumentPane::findFinished);
    shown.typeQuery(u"цементит"_s);
    QTRY_COMPARE_WITH_TIMEOUT(shown.pane.findBar()->resultText(), u"Совпадений: 3"_s, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!found.isEmpty() && found.last().at(0).toInt() == 3, 30000);
    QCOMPARE(found.last().at(1).toInt(), 1);

    // F3 steps on and round from the last to the first; Shift+F3 back round to the last.
    const QList<std::pair<QKeyCombination, int>> steps = {{Qt::Key_F3, 2},
                                                          {Qt::Key_F3, 3},
                                                          {Qt::Key_F3, 1},
                                                          {Qt::ShiftModifier | Qt::Key_F3, 3},
                                                          {Qt::ShiftModifier | Qt::Key_F3, 2}};
    QWidget *view = shown.pane.view();
    for (const auto &[key, current] : steps) {
        found.clear();
        // From the page itself too: the keys are the window's.
        QTest::keyClick(view, key.key(), key.keyboardModifiers());
        QTRY_VERIFY_WITH_TIMEOUT(!found.isEmpty(), 30000);
        QCOMPARE(found.last().at(0).toInt(), 3);
        QCOMPARE(found.last().at(1).toInt(), current);
    }
    if (auto *lite = qobject_cast<LiteHtmlView *>(view)) {
        // The current match is in view.
        QRect box;
        for (const QRect &part : lite->findMatches()[1]) {
            box |= part;
        }
        const int top = lite->verticalScrollBar()->value();
        QVERIFY2(box.top() >= top && box.bottom() <= top + lite->viewport()->height(),
                 qPrintable(u"%1 not within %2 + %3"_s.arg(box.top()).arg(top).arg(lite->viewport()->height())));
    }

    // Esc in the bar closes it and drops the highlights; the page has the focus again.
    QTest::keyClick(shown.edit(), Qt::Key_Escape);
    QVERIFY(!shown.pane.findBar()->isVisible());
    QVERIFY(shown.pane.findBar()->resultText().isEmpty());
    if (auto *lite = qobject_cast<LiteHtmlView *>(view)) {
        QVERIFY(lite->findMatches().empty());
    }
    // The text stays: F3 looks for it again.
    found.clear();
    QTest::keyClick(view, Qt::Key_F3);
    QTRY_VERIFY_WITH_TIMEOUT(!found.isEmpty(), 30000);
    QCOMPARE(found.last().at(0).toInt(), 3);
}

void TestViewer::newPageFindsAgain_data()
{
    test::addEngineColumn();
    for (const EngineChoice engine : test::kBothEngines) {
        QTest::newRow(test::engineTag(engine)) << engine;
    }
}

void TestViewer::newPageFindsAgain()
{
    QFETCH(EngineChoice, engine);
    AtlasFixture atlas;
    atlas.writePage(u"texts/b.htm"_s,
                    u"<html><head><meta charset=\"utf-8\"><title>b</title></head><body>перлит</body></html>"_s);
    atlas.writePage(u"texts/c.htm"_s, u"<html><head><meta charset=\"utf-8\"><title>c</title></head><body>"
                                      "перлит, перлит, перлит</body></html>"_s);
    FindPane shown(atlas, engine, u"<p>Перлит, перлит.</p>"_s);
    shown.typeQuery(u"перлит"_s);
    QTRY_COMPARE_WITH_TIMEOUT(shown.pane.findBar()->resultText(), u"Совпадений: 2"_s, 30000);
    // The bar left open looks for its text in each new page as it comes.
    QSignalSpy loaded(&shown.pane, &DocumentPane::loadFinished);
    shown.viewer->showDocument(u"texts\\b.htm"_s);
    QVERIFY(loaded.wait(120000));
    QTRY_COMPARE_WITH_TIMEOUT(shown.pane.findBar()->resultText(), u"Совпадений: 1"_s, 30000);
    if (auto *lite = qobject_cast<LiteHtmlView *>(shown.pane.view())) {
        QCOMPARE(lite->findMatches().size(), 1u);
    }
    QCOMPARE(shown.edit()->text(), u"перлит"_s);
    // A closed bar looks for nothing.
    shown.pane.closeFind();
    shown.viewer->showDocument(u"texts\\c.htm"_s);
    QVERIFY(loaded.wait(120000));
    QTest::qWait(200);
    QVERIFY(shown.pane.findBar()->resultText().isEmpty());
    if (auto *lite = qobject_cast<LiteHtmlView *>(shown.pane.view())) {
        QVERIFY(lite->findMatches().empty());
    }
}

void TestViewer::pictureDroppedOnThePageGoesToTheWindow_data()
{
    test::addEngineColumn();
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("toWindow"); // to be opened for measuring; otherwise left to the page
    for (const EngineChoice engine : test::kBothEngines) {
        const QByteArray tag = test::engineTag(engine);
        QTest::newRow(QByteArray(tag + " picture").constData()) << engine << u"шлиф.png"_s << true;
        QTest::newRow(QByteArray(tag + " text").constData()) << engine << u"заметки.txt"_s << false;
    }
}

void TestViewer::pictureDroppedOnThePageGoesToTheWindow()
{
    QFETCH(EngineChoice, engine);
    QFETCH(QString, file);
    QFETCH(bool, toWindow);
    AtlasFixture atlas;
    atlas.writePage(
        u"texts/a.htm"_s,
        u"<html><head><meta charset=\"utf-8\"><title>a</title></head><body><p>страница</p></body></html>"_s);
    const QString path = atlas.folder() + file;
    QFile written(path);
    QVERIFY(written.open(QIODevice::WriteOnly));
    written.write("x");
    written.close();
    PictureDropWindow window;
    window.pane->setEngineChoice(engine);
    window.resize(500, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DocumentViewer viewer(window.pane, atlas.folder());
    QSignalSpy loaded(window.pane, &DocumentPane::loadFinished);
    viewer.showDocument(u"texts\\a.htm"_s);
    QVERIFY(loaded.wait(120000));
    const QUrl page = window.pane->url();
    const QPoint middle = window.pane->view()->geometry().center();
    const QPoint at = window.pane->view()->parentWidget()->mapTo(&window, middle);
    if (engine == EngineChoice::Web) {
        // The browser takes drops of its own: the drag is brought to it first.
        QTRY_VERIFY(window.pane->isAncestorOf(dragTarget(&window, at)));
    }
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const bool taken = dragAndDrop(&window, at, mime);
    QCOMPARE(window.dropped, toWindow ? QStringList{path} : QStringList{});
    if (toWindow) {
        QVERIFY(taken);
        // The page stays; the picture is the window's to open.
        QTest::qWait(300);
        QCOMPARE(window.pane->url(), page);
        QCOMPARE(test::paneTitle(*window.pane), u"a"_s);
    }
}

void TestViewer::contentsTree()
{
    QTreeWidget tree;
    ContentsTree::populate(&tree);
    QCOMPARE(tree.topLevelItemCount(), 2);
    int count = 0;
    int expanded = 0;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        ++count;
        expanded += (*it)->isExpanded();
    }
    QCOMPARE(count, 78);
    QCOMPARE(expanded, 0);
    QCOMPARE(tree.topLevelItem(0)->childCount(), 3);
    QCOMPARE(tree.topLevelItem(1)->childCount(), 8);
    QCOMPARE(tree.topLevelItem(1)->child(0)->childCount(), 8);

    QCOMPARE(ContentsTree::selectedId(&tree), 0);
    QTreeWidgetItem *ferrite = tree.topLevelItem(1)->child(0)->child(0);
    QCOMPARE(ferrite->text(0), u"Фиг. 11. Феррит. х500"_s);
    ferrite->setSelected(true);
    QCOMPARE(ContentsTree::selectedId(&tree), 40);
    tree.clearSelection();
    tree.topLevelItem(1)->setSelected(true);
    QCOMPARE(ContentsTree::selectedId(&tree), 0);
}

void TestViewer::searchSteps()
{
    AtlasFixture atlas;
    atlas.createMain({{40, u"texts\\fig11.htm"_s, u"Фиг. 11"_s, u"феррит"_s},
                      {41, u"texts\\fig12.htm"_s, u"Фиг. 12"_s, u"аустенит"_s}});
    const AtlasDatabase db(atlas.folder());
    ListQuery list;
    QTabWidget pages;
    auto *contents = new QWidget;
    auto *search = new QWidget;
    pages.addTab(contents, u"Содержание"_s);
    pages.addTab(search, u"Поиск"_s);
    DocumentPane pane;
    DocumentViewer viewer(&pane, atlas.folder());
    QString expression = u"stale"_s;
    SearchController controller({&expression, &list, &pages, contents, search, &viewer});

    // Before the list was ever opened: the filter goes off on a closed query, nothing else happens to it.
    controller.textChanged(QString());
    QVERIFY(!list.isActive());
    QCOMPARE(pages.currentWidget(), contents);
    QVERIFY(expression.isEmpty());
    QCOMPARE(pane.url().toLocalFile(), atlas.folder() + u"texts/default.htm"_s);

    list.open(db, u"select * from main"_s);
    QSignalSpy pageChanges(&pages, &QTabWidget::currentChanged);
    const QUrl startPage = pane.url();
    viewer.showDocument(u"texts\\fig12.htm"_s);
    controller.textChanged(u"ферр"_s);
    QCOMPARE(pages.currentWidget(), search);
    QCOMPARE(list.rowCount(), 1);
    QCOMPARE(expression, u"([opis] like '%ферр%')"_s);
    // The pane keeps its page while the box holds text.
    QCOMPARE(pane.url().toLocalFile(), atlas.folder() + u"texts/fig12.htm"_s);

    controller.textChanged(u"ъ"_s);
    QCOMPARE(pages.currentWidget(), search);
    QCOMPARE(list.rowCount(), 0);

    controller.textChanged(QString());
    QCOMPARE(pages.currentWidget(), contents);
    QVERIFY(!list.isFiltered());
    QCOMPARE(list.rowCount(), 2);
    QCOMPARE(pane.url(), startPage);
    QVERIFY(expression.isEmpty());
    QVERIFY(pageChanges.size() >= 2);
}

void TestViewer::searchWithoutDescriptionsStops()
{
    // A row set without the description field: the search fails at the
    // filter, and the steps after it do not run.
    AtlasFixture atlas;
    atlas.createMain({{40, u"texts\\fig11.htm"_s, u"Фиг. 11"_s, u"феррит"_s}});
    const AtlasDatabase db(atlas.folder());
    ListQuery list;
    list.open(db, u"select Ni, files, names from main"_s);
    QTabWidget pages;
    auto *contents = new QWidget;
    auto *search = new QWidget;
    pages.addTab(contents, u"Содержание"_s);
    pages.addTab(search, u"Поиск"_s);
    DocumentPane pane;
    DocumentViewer viewer(&pane, atlas.folder());
    QString expression;
    SearchController controller({&expression, &list, &pages, contents, search, &viewer});
    QVERIFY_THROWS_EXCEPTION(DatabaseError, controller.textChanged(u"ферр"_s));
    QCOMPARE(expression, u"([opis] like '%ферр%')"_s);
    QCOMPARE(pages.currentWidget(), contents);
    QVERIFY(!list.isFiltered());
    QCOMPARE(list.rowCount(), 1);
}

void TestViewer::filterExpression_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expression");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("plain") << u"феррит"_s << u"([opis] like '%феррит%')"_s;
    QTest::newRow("quote doubled") << u"it's"_s << u"([opis] like '%it''s%')"_s;
    QTest::newRow("blanks kept") << u" a "_s << u"([opis] like '% a %')"_s;
}

void TestViewer::filterExpression()
{
    QFETCH(QString, text);
    QFETCH(QString, expression);
    QCOMPARE(filterExpressionFor(text), expression);
}

QTEST_MAIN(TestViewer)
#include "tst_viewer.moc"
