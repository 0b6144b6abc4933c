// The light engine on its own: legacy markup, encodings, pictures, links,
// zoom, selection, printing, unreadable pages, pages past its limits, and the
// rule that picks the engine for a page.

#include "common/AtlasFixture.h"
#include "common/EngineAxis.h"
#include "common/GumboDepth.h"
#include "content/AtlasError.h"
#include "viewer/DocumentPane.h"
#include "viewer/DocumentViewer.h"
#include "viewer/EngineChoice.h"
#include "viewer/PageComplexity.h"
#include "viewer/PageLimits.h"
#include "viewer/lite/LineBreaks.h"
#include "viewer/lite/LiteHtmlDocument.h"
#include "viewer/lite/LiteHtmlView.h"
#include "viewer/lite/LitePage.h"
#include "viewer/lite/PageBreaks.h"

#include <QAccessible>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>

// Tests the light HTML engine, and the code that chooses between it and the web engine, as one Qt
// Test class. Many cases fill an atlas folder through AtlasFixture, load a page from it with a
// DocumentPane and a DocumentViewer, wait for loadFinished and then inspect the LitePage on show.
// Others call the measuring, routing, page-breaking and rendering functions directly on bytes.
// Slots ending in _data fill the table of rows their namesake fetches, and the metatypes declared
// here let the two structs travel in it. The slots share one process, so libraries loaded, the
// TEVROLAN_PROGRAM_DIR variable and URL handlers outlast the case that touched them, and the order
// of the slots matters.
Q_DECLARE_METATYPE(tevrolan::PageComplexity)
Q_DECLARE_METATYPE(tevrolan::PassedLimit)

using namespace Qt::StringLiterals;
using namespace tevrolan;
using tevrolan::test::AtlasFixture;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro under -fsanitize=address. hostilePagesAndFiles reads this constant to
// leave out its bound on resident memory.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Gives the bytes a page saved as windows-1251 would have: one byte to a Cyrillic letter and no
// byte order mark, so nothing but the bytes or a declaration tells the encoding. Qt's own
// converters cover the Unicode forms, Latin-1 and the system's encoding; this name needs a Qt
// built with ICU.
QByteArray windows1251(const QString &text)
{
    QStringEncoder encoder("windows-1251");
    return encoder(text);
}

// Encodes a picture of one flat colour in memory. RGB32 has no transparency, so a test can look
// for `color` itself on the painted page. A flat picture also packs into few bytes however large
// its sides are, which the 5 600 px row of the hostile table relies on.
QByteArray pngOf(const QColor &color, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Counts the pixels of `area` whose red, green and blue each differ from `color` by less than 40,
// which leaves room for smoothed edges. For the grey 0x80 (128) that takes channels from 89 to
// 167. Without an area the whole image is searched.
int pixelsNear(const QImage &image, const QColor &color, const QRect &area = QRect())
{
    // The area is clipped to the image, so a test may name a rectangle that reaches past the edge.
    // One that misses the image altogether leaves an empty rectangle, whose bottom lies above its
    // top, and the count is 0.
    const QRect rect = area.isNull() ? image.rect() : area.intersected(image.rect());
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison is a bool, added as 0 or 1.
            count += qAbs(c.red() - color.red()) < 40 && qAbs(c.green() - color.green()) < 40 &&
                     qAbs(c.blue() - color.blue()) < 40;
        }
    }
    return count;
}

// A pane showing the light engine, with the page `relative` of `atlas` loaded.
struct ShownPage
{
    // Declared before the viewer, so it is destroyed after it: the viewer is built on a pointer to
    // this pane and must not outlive it.
    DocumentPane pane;
    std::unique_ptr<DocumentViewer> viewer;

    // Returns once the page has loaded, or after ten seconds with a warning only, since a
    // constructor cannot end the test that calls it; the checks that follow then fail on their
    // own. The engine is set before anything is loaded, so the pane's view is the light engine's
    // from the start.
    ShownPage(const AtlasFixture &atlas, const QString &relative)
    {
        pane.setEngineChoice(EngineChoice::Light);
        pane.resize(600, 400);
        pane.show();
        viewer = std::make_unique<DocumentViewer>(&pane, atlas.folder());
        // The spy is connected before the load is asked for. wait() counts only signals that come
        // while it runs, so this relies on loadFinished being sent from the event loop and not
        // from inside showDocument.
        QSignalSpy loaded(&pane, &DocumentPane::loadFinished);
        viewer->showDocument(relative);
        if (!loaded.wait(10000)) {
            qWarning("page did not load");
        }
    }
    // Null when the pane shows another kind of widget. page() uses the result without a check,
    // which holds here because the constructor forces the light engine.
    LiteHtmlView *view() { return qobject_cast<LiteHtmlView *>(pane.view()); }
    // Ask again after each navigation and do not keep the pointer: the view owns its page and
    // takes a new one as a unique_ptr in setPage.
    LitePage *page() { return view()->page(); }
};

// The depth of the element tree the HTML parser of the light engine builds from `html`, without its <html> and
// <body>.
int parserDepth(const QByteArray &html)
{
    // The parser adds <html> and <body> even to a bare fragment, while the depths measurePage
    // reports leave them out. Taking 2 off makes the two comparable: a lone <p> gives 3 - 2 = 1 on
    // both sides.
    return test::gumboTreeDepth(html) - 2;
}

QByteArray repeated(const char *piece, int times)
{
    return QByteArray(piece).repeated(times);
}

// Builds markup whose opening and closing pieces balance, so the depth is `times` multiplied by
// the elements one `open` makes. Three hundred of <ul><li> are 600 deep; a <table><tr><td> makes
// four levels, because the parser adds a <tbody>.
QByteArray nested(const char *open, const char *close, int times, const char *inside = "Феррит")
{
    return repeated(open, times) + inside + repeated(close, times);
}

// Each row makes four elements, the <tr> and its three cells. With 12 000 rows the page has a
// little over 48 000 elements, and with 2 000 a little over 8 000; pagesPastTheLimits uses the
// first as too many and the second as a page that is shown.
QByteArray tableRows(int rows)
{
    QByteArray html = "<table border=1>";
    for (int i = 0; i < rows; ++i) {
        html += "<tr><td>" + QByteArray::number(i) + "</td><td>Феррит, зерно</td><td>х500</td></tr>\n";
    }
    return html + "</table>";
}

// The resident memory of this process, in MiB.
qint64 residentMiB()
{
    // The second field of statm is the number of resident pages, counted here as 4 096 bytes each:
    // 25 600 pages give 100 MiB. The result is 0 when the file cannot be opened or has too few
    // fields.
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 / (1024 * 1024) : 0;
}

// A file of the hostile table: its bytes, or one of the kinds no bytes make.
const QByteArray kFifo = "<a FIFO>";
const QByteArray kDevZero = "<a link to /dev/zero>";
// Names a file by its size alone, so that the test table holds a few bytes instead of gigabytes.
// makeFile reads the number back out of the text.
QByteArray sparse(qint64 bytes)
{
    return "<sparse " + QByteArray::number(bytes) + ">";
}

// Puts one file of the hostile table in place, choosing by the marks above and writing anything
// else as plain bytes. A QVERIFY that fails in here marks the test as failed but returns only from
// this function, so the caller goes on.
void makeFile(const QString &path, const QByteArray &what)
{
    // The entry may lie in a folder the atlas does not have yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // mkfifo and link both refuse a name that exists, so whatever stood there goes first. For a
    // symbolic link this removes the link and leaves its target alone.
    QFile::remove(path);
    if (what == kFifo) {
        // Creating the FIFO does not block; a plain open for reading does, until some writer opens
        // the other end. No test opens one, so code that simply opened this file would wait for
        // good.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (what == kDevZero) {
        QVERIFY(QFile::link(u"/dev/zero"_s, path));
    } else if (what.startsWith("<sparse ")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Cuts the number out from between the mark's 8 leading characters and its closing '>':
        // "<sparse 70000000>" has 17 characters, and mid(8, 8) is the size. Growing a new file
        // writes no data, so on a file system with holes it takes up next to no disk and reads
        // back as zeros.
        QVERIFY(file.resize(what.mid(8, what.size() - 9).toLongLong()));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(what), what.size());
    }
}

// Writes a byte order mark first. The pages encoded this way carry a <meta charset=utf-8> that
// contradicts their real encoding, so the mark is what has to decide.
QByteArray encoded(const char *encoding, const QString &text)
{
    QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
    return encoder(text);
}

using Files = QMap<QString, QByteArray>;

} // namespace

// Qt Test runs the private slots in the order they are declared. A case that loads the web engine
// has to stay behind those that check it is absent, such as pageNeedingBrowserWithoutModule, which
// searches the process's memory map for it.
class TestLiteEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // First: it watches which picture formats the process has loaded.
    void sourcesThatNameNoPictureLoadNoFormats();
    void engineChoice_data();
    void engineChoice();
    void engineChoiceNames();
    void pageComplexity_data();
    void pageComplexity();
    void costlyLayoutCounts_data();
    void costlyLayoutCounts();
    void pageRoutes_data();
    void pageRoutes();
    void passedLimitTexts_data();
    void passedLimitTexts();
    void longestSelectors_data();
    void longestSelectors();
    void pagesPastTheLimits_data();
    void pagesPastTheLimits();
    void hostilePagesAndFiles_data();
    void hostilePagesAndFiles();
    void findInAWordOfAQuarterMillionLetters();
    void layoutPastItsBudgetGivesOurPage();
    void entryOutsideTheAtlasIsRefused_data();
    void entryOutsideTheAtlasIsRefused();
    void legacyTables();
    void legacyBodyAndAlignment();
    void legacyFramesRulesAndHeadings();
    void fontAndCenter();
    void pageEncodings_data();
    void pageEncodings();
    void picturesInOtherLetterCase();
    void picturesAndStyleSheetsComeThroughTheLoader();
    void followsLocalLinks();
    void fragmentScrolls();
    void mailtoGoesToTheDesktop();
    void keysScroll_data();
    void keysScroll();
    void zoomKeptAcrossPages();
    void selectAndCopy();
    void textInDocumentOrderByParagraphs_data();
    void textInDocumentOrderByParagraphs();
    void bracketsStayWithTheirWords_data();
    void bracketsStayWithTheirWords();
    void noLineEndsBesideBrackets();
    void linesSpacedAsInABrowser_data();
    void linesSpacedAsInABrowser();
    void subscriptsOffTheBaseline_data();
    void subscriptsOffTheBaseline();
    void pageBreaksCutNoBox_data();
    void pageBreaksCutNoBox();
    void printKeepsLinesWhole();
    void missingPageIsRussianPage();
    void pictureRequests_data();
    void pictureRequests();
    void pageNeedingBrowserWithoutModule();
    void accessibleTitleAndText();
    void accessiblePartsInDocumentOrder();
    void tabReachesLinks();
    // Last: it loads the web engine, which stays for the rest of the process.
    void deepPageGoesToTheWebEngine();

public:
    // Called by the handler QDesktopServices is given in mailtoGoesToTheDesktop.
    Q_INVOKABLE void openMail(const QUrl &url) { m_mailed << url; }

private:
    // Never cleared: mailtoGoesToTheDesktop expects exactly one entry, so another case that uses
    // the handler would have to empty the list first.
    QList<QUrl> m_mailed;
};

// Values of a row are matched to the columns by position, and `web` says whether the web engine is
// expected. Under PerPage an http or https address is enough by itself; for a local page the
// decision comes from its tags.
void TestLiteEngine::engineChoice_data()
{
    QTest::addColumn<EngineChoice>("choice");
    QTest::addColumn<QUrl>("location");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("web");
    const QUrl local = QUrl::fromLocalFile(u"/atlas/texts/fig11.htm"_s);
    const QByteArray plain = "<html><body><table bgcolor=red><tr><td>x</td></tr></table></body></html>";
    QTest::newRow("static page") << EngineChoice::PerPage << local << plain << false;
    // A page with no bytes stays with the light engine, which is also the one that shows the
    // program's own page about a file that did not open.
    QTest::newRow("unreadable page") << EngineChoice::PerPage << local << QByteArray() << false;
    QTest::newRow("script") << EngineChoice::PerPage << local << QByteArray("<p>a</p><SCRIPT>x()</SCRIPT>") << true;
    QTest::newRow("script with attributes")
        << EngineChoice::PerPage << local << QByteArray("<script\ttype=text/javascript src=a.js>") << true;
    QTest::newRow("frameset") << EngineChoice::PerPage << local << QByteArray("<frameset cols=50%,*>") << true;
    QTest::newRow("iframe") << EngineChoice::PerPage << local << QByteArray("<iframe src=a.htm></iframe>") << true;
    QTest::newRow("object") << EngineChoice::PerPage << local << QByteArray("<Object data=a.swf>") << true;
    QTest::newRow("embed, self-closed") << EngineChoice::PerPage << local << QByteArray("<embed/>") << true;
    // Only markup the page really has may count: a tag inside a comment does nothing in a browser
    // either.
    QTest::newRow("script in a comment") << EngineChoice::PerPage << local
                                         << QByteArray("<!-- <script>x()</script> --><p>a</p>") << false;
    // The tag's name has to end where the word does. Matching the start alone would send
    // <scripture>, <frames> and <objects> to the web engine.
    QTest::newRow("words that start alike")
        << EngineChoice::PerPage << local << QByteArray("<scripture>a</scripture><frames><objects>") << false;
    QTest::newRow("the word in text") << EngineChoice::PerPage << local << QByteArray("<p>script, object</p>") << false;
    QTest::newRow("http") << EngineChoice::PerPage << QUrl(u"http://example.org/a.htm"_s) << QByteArray() << true;
    // QUrl lower-cases the scheme as it parses, so the capitals of the address must make no
    // difference.
    QTest::newRow("https") << EngineChoice::PerPage << QUrl(u"HTTPS://example.org/"_s) << QByteArray() << true;
    // A forced choice overrules both the tags of the page and the scheme of the address, as this
    // row and the next two show.
    QTest::newRow("light forced over a script") << EngineChoice::Light << local << QByteArray("<script>") << false;
    QTest::newRow("light forced over http")
        << EngineChoice::Light << QUrl(u"http://example.org/"_s) << QByteArray() << false;
    QTest::newRow("web forced over a static page") << EngineChoice::Web << local << plain << true;
}

void TestLiteEngine::engineChoice()
{
    QFETCH(EngineChoice, choice);
    QFETCH(QUrl, location);
    QFETCH(QByteArray, page);
    QFETCH(bool, web);
    QCOMPARE(engineFor(choice, location, page) == EngineKind::Web, web);
}

// Case is ignored, while an unknown or empty name gives no value instead of a default, so a caller
// can tell a mistyped choice from "auto".
void TestLiteEngine::engineChoiceNames()
{
    QCOMPARE(engineChoiceNamed(u"light"), EngineChoice::Light);
    QCOMPARE(engineChoiceNamed(u"WEB"), EngineChoice::Web);
    QCOMPARE(engineChoiceNamed(u"auto"), EngineChoice::PerPage);
    QVERIFY(!engineChoiceNamed(u"lite").has_value());
    QVERIFY(!engineChoiceNamed(u"").has_value());
}

// Depth leaves out <html> and <body>, but the element count includes them, and <head>, when the
// page writes them. Elements the parser adds by itself, such as <tbody>, count in both, and
// `tables` is how deep tables stand inside tables.
void TestLiteEngine::pageComplexity_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("tables");
    QTest::addColumn<int>("elements");
    QTest::newRow("empty") << QByteArray() << 0 << 0 << 0;
    // A '<' followed by a space is text and opens nothing.
    QTest::newRow("text only") << QByteArray("Феррит < перлита") << 0 << 0 << 0;
    // The 22 elements are <html>, <head>, <title>, <link>, <body>, the two headings, two <p>,
    // <br>, <img>, <hr>, the list with its two items, and the table with an implied <tbody>, two
    // rows and three cells. The deepest path is table, tbody, tr, td: 4.
    QTest::newRow("an atlas page")
        << QByteArray("<html><head><title>Фиг. 11</title><link rel=stylesheet href=atlas.css></head><body>"
                      "<h2>Феррит<h3>х500</h3><p>Зёрна<br>феррита<p><img src=f11.jpg><hr>"
                      "<ul><li>одно<li>другое</ul><table><tr><td>а<td>б<tr><th>в</table></body></html>")
        << 4 << 1 << 22;
    QTest::newRow("30 000 unclosed <b>") << repeated("<b>", 30000) << 30000 << 0 << 30000;
    QTest::newRow("20 000 nested <div>") << nested("<div>", "</div>", 20000) << 20000 << 0 << 20000;
    // Four elements to a table, the implied <tbody> among them: 3 000 tables make 12 000 levels
    // and 12 000 elements.
    QTest::newRow("3 000 nested tables") << nested("<table><tr><td>", "</td></tr></table>", 3000) << 12000 << 3000
                                         << 12000;
    QTest::newRow("nested lists") << nested("<ul><li>", "</li></ul>", 300) << 600 << 0 << 600;
    // A new <p> closes the one before it, so the paragraphs are siblings and the depth stays 1.
    // The rows after this one ask the same of list items, terms, cells and rows left without their
    // end tags.
    QTest::newRow("<p> without </p>") << repeated("<p>Феррит", 5000) << 1 << 0 << 5000;
    QTest::newRow("<li> without </li>") << "<ol>" + repeated("<li>Феррит", 5000) + "</ol>" << 2 << 0 << 5001;
    QTest::newRow("<dt> and <dd> without ends") << "<dl>" + repeated("<dt>а<dd>б", 1000) << 2 << 0 << 2001;
    // One table, one implied <tbody>, 1 000 rows and 2 000 cells make 3 002. Were the open cells
    // not closed by the next <td> or <tr>, the depth would grow with the rows instead of staying
    // 4.
    QTest::newRow("cells and rows without ends")
        << "<table>" + repeated("<tr><td>а<td>б", 1000) + "</table>" << 4 << 1 << 3002;
    // Elements that can have no content never stay open: five to a group make 5 000 of them, side
    // by side.
    QTest::newRow("void elements") << repeated("<br><img src=a.jpg><hr><input><meta charset=utf-8>", 1000) << 1 << 0
                                   << 5000;
    QTest::newRow("headings close headings") << repeated("<h1>а<h2>б<h3>в", 1000) << 1 << 0 << 3000;
    QTest::newRow("anchors close anchors") << repeated("<a name=x>а", 1000) << 1 << 0 << 1000;
    // Only <script>, <style> and the <p> count. What stands inside a comment, a script or a style
    // sheet is not markup, though it may hold '<' and whole tags.
    QTest::newRow("tags in comments, scripts and styles")
        << QByteArray("<!-- <b><b><b> --><script>if (a<b) { x = '<i><i>'; }</script><style>b<i{}</style><p>а") << 1 << 0
        << 3;
    // The tag ends at the first '>' outside the quotes. Ending it at the one inside title='a>b'
    // would lose the place of the tags that follow.
    QTest::newRow("'>' in a quoted attribute")
        << QByteArray("<a title='a>b'><b title=\"<i>\">в</b></a>") << 2 << 0 << 2;
    // The first </div> closes the block while <b> and <i> are still open, and the parser opens
    // both again inside each later <div>. Three blocks of three elements make 9, although only
    // five start tags are written.
    QTest::newRow("unclosed formatting reopened after a block")
        << QByteArray("<div><b><i>а</div><div>б</div><div>в</div>") << 3 << 0 << 9;
    // HTML ignores the slash on an element such as <div>, so fifty of them nest fifty deep; in
    // SVG, in the next row, the slash does close the element and the paths stay siblings.
    QTest::newRow("'/>' opens an element of HTML") << repeated("<div/>", 50) << 50 << 0 << 50;
    QTest::newRow("'/>' closes one of SVG") << "<svg>" + repeated("<path d='M0 0'/>", 50) + "</svg>" << 2 << 0 << 51;
    // A tag without its '>' opens no element, so only the <p> counts.
    QTest::newRow("a tag cut off by the end") << QByteArray("<p>а<b title='x") << 1 << 0 << 1;
}

void TestLiteEngine::pageComplexity()
{
    QFETCH(QByteArray, page);
    QFETCH(int, depth);
    QFETCH(int, tables);
    QFETCH(int, elements);
    const PageComplexity measured = measurePage(page);
    QCOMPARE(measured.depth, depth);
    QCOMPARE(measured.tables, tables);
    QCOMPARE(measured.elements, elements);
    // The size is that of the bytes as given, not of the decoded text.
    QCOMPARE(measured.bytes, page.size());
    // Never shallower than the tree the parser builds: the limits are only as
    // good as that. Not asked of the largest pages, which take the parser
    // itself minutes (it looks over every open formatting element at each new one).
    if (measured.depth <= 1000) {
        QVERIFY2(parserDepth(page) <= measured.depth, qPrintable(QString::number(parserDepth(page))));
    }
}

// These counts stand for layout work that depth and size do not show: floats, tables made by CSS,
// the columns spans add, and the matching of selectors. Elements the parser implies and columns a
// span adds are part of the element count.
void TestLiteEngine::costlyLayoutCounts_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<qsizetype>("floats");
    QTest::addColumn<int>("tables");
    QTest::addColumn<qsizetype>("elements");
    QTest::addColumn<bool>("selectorsPastLight");
    const QByteArray deep90 = nested("<div>", "</div>", 90);
    // Six elements: <p>, <img>, <table>, the implied <tbody>, <tr> and <td>. The one float is the
    // picture, through its align attribute.
    QTest::newRow("an atlas page") << QByteArray("<p>Феррит<img src=f.jpg align=left><table><tr><td>х500</table>")
                                   << qsizetype(1) << 1 << qsizetype(6) << false;
    // The five floats are the <div> by its style attribute, one <p> by class, one by id, the <img>
    // by align and the <table> by align. The span's float:none does not count, and letter case and
    // blanks in the rule make no difference.
    QTest::newRow("floats by style, by class, by id, by align")
        << QByteArray("<style>.f{float:right} #g { FLOAT : left }</style><div style='float:left'>a</div>"
                      "<p class='x f'>b<p id=g>c<img align=RIGHT src=a.png><table align=left></table>"
                      "<span style='float:none'>d</span>")
        << qsizetype(5) << 1 << qsizetype(7) << false;
    // The rule inside the @media block applies to each of the three <p>; with the <style> and the
    // three <div> that makes 7 elements.
    QTest::newRow("a rule in a @media block")
        << QByteArray("<style>@media screen { div p { float: left } }</style>" + repeated("<div><p>a</p></div>", 3))
        << qsizetype(3) << 0 << qsizetype(7) << false;
    // Both kinds add to one count: two HTML tables and two inline-table boxes standing in each
    // other are 4 levels. One repetition makes five elements: table, tbody, tr, td and div.
    QTest::newRow("CSS tables in HTML tables")
        << nested("<table><tr><td><div style='display:inline-table'>", "</div></td></tr></table>", 2) << qsizetype(0)
        << 4 << qsizetype(10) << false;
    QTest::newRow("a row and cell inside a CSS table are one level")
        << QByteArray("<div style='display:table'><div style='display:table-row'><div style='display:table-cell'>a"
                      "</div></div></div>")
        << qsizetype(0) << 1 << qsizetype(3) << false;
    // A table-cell outside a table gets an anonymous table put round it, so each of the seven
    // nested cells opens a level of its own.
    QTest::newRow("cells in cells are a table each")
        << nested("<div style='display:table-cell'>", "</div>", 7) << qsizetype(0) << 7 << qsizetype(7) << false;
    // The table, its implied body and row, three cells, and the columns the spans add.
    QTest::newRow("spans clamped at 1 000")
        << QByteArray("<table><tr><td colspan=2000000000>a<td colspan=0>b<td colspan=7>c</table>") << qsizetype(0) << 1
        << qsizetype(6 + 999 + 6) << false;
    // A child combinator has one candidate, the parent, so a long chain of them is settled at
    // once. The 91 elements are the 90 <div> and the <style>.
    QTest::newRow("child combinators cost nothing")
        << QByteArray("<style>p > div > div > div > div > div { color: red }</style>" + deep90) << qsizetype(0) << 0
        << qsizetype(91) << false;
    // The page has no <p>, so the rule matches nothing and a matcher that backtracks tries each
    // chain of ancestors before giving up. Two <div> can be chosen from 90 nested ones in 4 005
    // ways.
    QTest::newRow("two descendant combinators over 90")
        << QByteArray("<style>p div div { color: red }</style>" + deep90) << qsizetype(0) << 0 << qsizetype(91)
        << false;
    // Five <div> out of 90 nested ones make 43 949 268 chains, and the page is past the limit. The
    // next row shows that the depth matters as much as the rule: out of 10 there are only 252.
    QTest::newRow("five descendant combinators over 90")
        << QByteArray("<style>p div div div div div { color: red }</style>" + deep90) << qsizetype(0) << 0
        << qsizetype(91) << true;
    QTest::newRow("five over 10 nested") << QByteArray("<style>p div div div div div { color: red }</style>" +
                                                       nested("<div>", "</div>", 10))
                                         << qsizetype(0) << 0 << qsizetype(11) << false;
}

void TestLiteEngine::costlyLayoutCounts()
{
    QFETCH(QByteArray, page);
    QFETCH(qsizetype, floats);
    QFETCH(int, tables);
    QFETCH(qsizetype, elements);
    QFETCH(bool, selectorsPastLight);
    const PageComplexity measured = measurePage(page);
    QCOMPARE(measured.floats, floats);
    QCOMPARE(measured.tables, tables);
    QCOMPARE(measured.elements, elements);
    // Only the side of the limit is compared, not the figure, so the way the work is estimated can
    // change without touching this table.
    QCOMPARE(measured.selectorWork > kLightLimits.selectorWork, selectorsPastLight);
}

// Each row gives a measured page and where it should go. `refused` is the limit that keeps the
// page from being shown at all, and `pastLight` the limit of the light engine that sent it on to
// the web engine.
void TestLiteEngine::pageRoutes_data()
{
    QTest::addColumn<EngineChoice>("choice");
    QTest::addColumn<bool>("needsBrowser");
    QTest::addColumn<PageComplexity>("page");
    QTest::addColumn<bool>("web");
    QTest::addColumn<int>("refused"); // the kind of limit, -1 for none
    QTest::addColumn<int>("pastLight");
    // The four numbers are depth, nested tables, elements and bytes; the members not named here
    // keep their defaults, so no other limit can be the one that is passed.
    const PageComplexity plain{12, 1, 300, 6000};
    const PageComplexity deep{20000, 0, 20000, 220000};
    const PageComplexity wide{4, 1, 400000, 1900000};
    const PageComplexity tables{20, 5, 30, 400};
    // Nothing but its size, 33 MiB, is out of bounds, so the rows that use it can be refused for
    // their bytes only.
    const PageComplexity huge{0, 0, 0, 33 * 1024 * 1024};
    // The web engine's load of 3 000 tables in tables fails and leaves the pane blank.
    const PageComplexity tablesDeepForWeb{3000, 3000, 9000, 99000};
    const int none = -1;
    QTest::newRow("plain page") << EngineChoice::PerPage << false << plain << false << none << none;
    QTest::newRow("deep page: web engine")
        << EngineChoice::PerPage << false << deep << true << none << int(PassedLimit::Depth);
    QTest::newRow("tables in tables: web engine")
        << EngineChoice::PerPage << false << tables << true << none << int(PassedLimit::Tables);
    // With the light engine forced there is no second engine to turn to: the same page that
    // PerPage sends to the web engine is refused here.
    QTest::newRow("deep page, light forced")
        << EngineChoice::Light << false << deep << false << int(PassedLimit::Depth) << none;
    // `pastLight` stays empty because the light engine was not a candidate; it explains a move to
    // the web engine, not a forced choice of it.
    QTest::newRow("deep page, web forced") << EngineChoice::Web << false << deep << true << none << none;
    QTest::newRow("too many elements for either")
        << EngineChoice::PerPage << false << wide << false << int(PassedLimit::Elements) << none;
    QTest::newRow("too large for either")
        << EngineChoice::PerPage << false << huge << false << int(PassedLimit::Bytes) << none;
    QTest::newRow("too large, web forced")
        << EngineChoice::Web << false << huge << false << int(PassedLimit::Bytes) << none;
    // The limits apply to a page that needs a browser as well. Being too large, it is refused
    // instead of being handed to the web engine.
    QTest::newRow("script, too large") << EngineChoice::PerPage << true << huge << false << int(PassedLimit::Bytes)
                                       << none;
    QTest::newRow("script, plain") << EngineChoice::PerPage << true << plain << true << none << none;
    QTest::newRow("tables too deep for either")
        << EngineChoice::PerPage << false << tablesDeepForWeb << false << int(PassedLimit::Tables) << none;
    QTest::newRow("tables too deep, web forced")
        << EngineChoice::Web << false << tablesDeepForWeb << false << int(PassedLimit::Tables) << none;
}

void TestLiteEngine::pageRoutes()
{
    QFETCH(EngineChoice, choice);
    QFETCH(bool, needsBrowser);
    QFETCH(PageComplexity, page);
    QFETCH(bool, web);
    QFETCH(int, refused);
    QFETCH(int, pastLight);
    const PageRoute route = routeFor(choice, QUrl::fromLocalFile(u"/atlas/texts/a.htm"_s), needsBrowser, page);
    QCOMPARE(route.engine == EngineKind::Web, web);
    // The limit is optional, so a row writes -1 for none and the number of its kind otherwise.
    QCOMPARE(route.refused ? int(route.refused->kind) : -1, refused);
    QCOMPARE(route.pastLight ? int(route.pastLight->kind) : -1, pastLight);
    // A page refused goes to the light engine, which says why; one that goes
    // to the web engine for being past the light engine's limits says which.
    QVERIFY(!route.refused || route.engine == EngineKind::Light);
}

// Each PassedLimit holds the kind, the value found and the limit. The expected texts check the
// Russian plural, which follows the last digits (4 уровня, 100 уровней, 400 001 элемент), and that
// digits are grouped from four up.
void TestLiteEngine::passedLimitTexts_data()
{
    QTest::addColumn<PassedLimit>("passed");
    QTest::addColumn<QString>("text");
    const QString blank(QChar(0x00A0)); // as Russian groups digits
    QTest::newRow("depth") << PassedLimit{PassedLimit::Depth, 20000, 100}
                           << u"её элементы вложены друг в друга на 20"_s + blank +
                                  u"000 уровней, а предел — 100 уровней."_s;
    QTest::newRow("tables") << PassedLimit{PassedLimit::Tables, 4, 3}
                            << u"её таблицы вложены друг в друга на 4 уровня, а предел — 3 уровня."_s;
    QTest::newRow("elements") << PassedLimit{PassedLimit::Elements, 400001, 25000}
                              << u"в ней 400"_s + blank + u"001 элемент, а предел — 25"_s + blank + u"000 элементов."_s;
    // 34 602 938 bytes are 33 791.93 KiB and are given as 33 792. Rounding up keeps a page just
    // over the limit from being reported with the limit's own number: 2 097 153 bytes become 2
    // 049, not 2 048.
    QTest::newRow("bytes, rounded up") << PassedLimit{PassedLimit::Bytes, 34602938, 2 * 1024 * 1024}
                                       << u"её размер — 33"_s + blank + u"792 килобайта, а предел — 2"_s + blank +
                                              u"048 килобайт."_s;
    QTest::newRow("a long selector") << PassedLimit{PassedLimit::SelectorLength, 4001, 64}
                                     << u"в её правилах стилей селектор из 4"_s + blank +
                                            u"001 части, а предел — 64."_s;
}

void TestLiteEngine::longestSelectors_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<int>("longest");
    // Grows into "p><b><b…": 2 000 child combinators between 2 001 parts. It is also what a run of
    // unclosed <b> tags looks like when a page is read as a style sheet.
    QByteArray children = "p";
    for (int i = 0; i < 2000; ++i) {
        children += "><b";
    }
    // The selectors of a list are measured one by one: h2, p and a:hover make three parts, and "ul
    // li" makes two.
    QTest::newRow("an ordinary rule") << QByteArray("<style>h2 + p > a:hover, ul li { color: red }</style><p>a") << 3;
    QTest::newRow("2 000 child combinators")
        << QByteArray("<style>" + children + " { color: red }</style><p>a") << 2001;
    // A ';' ends an at-rule, not a rule: the rule's selector is all the text before its brace.
    QTest::newRow("a page read on as a sheet, past a semicolon")
        << QByteArray("<style>@x " + children + ";" + children + " @media print { p div { float: right } }</style>")
        << 2003;
    // Here the semicolon ends the at-rule, so the long text before it belongs to no rule and the
    // longest selector is "p div". In the row above, what follows the semicolon runs on to a
    // brace: 2 001 parts, and @media and print make 2 003.
    QTest::newRow("an unknown at-rule ends at its semicolon")
        << QByteArray("<style>@x " + children + "; p div { color: red }</style><p>a") << 2;
    QTest::newRow("rules inside @media") << QByteArray("<style>@media print { " + children +
                                                       " { color: red } }</style>")
                                         << 2001;
    // The inner text never reaches a brace, so it is no rule and has no length.
    QTest::newRow("an unclosed block") << QByteArray("<style>@media print { p > a") << 0;
}

void TestLiteEngine::longestSelectors()
{
    QFETCH(QByteArray, page);
    QFETCH(int, longest);
    const PageComplexity measured = measurePage(page);
    QCOMPARE(measured.longestSelector, longest);
    // passedLimit reports one limit, so its kind is compared along with its presence: the long
    // selectors must be refused for their length and not for the work they would cause.
    const std::optional<PassedLimit> passed = passedLimit(measured, kLightLimits);
    QCOMPARE(passed.has_value() && passed->kind == PassedLimit::SelectorLength, longest > kLightLimits.longestSelector);
}

void TestLiteEngine::passedLimitTexts()
{
    QFETCH(PassedLimit, passed);
    QFETCH(QString, text);
    QCOMPARE(passedLimitText(passed), text);
}

void TestLiteEngine::pagesPastTheLimits_data()
{
    // Pages that once stopped or ended the program, made here, each shown by
    // a pane with no web engine beside it: the page itself, or ours in its place.
    QTest::addColumn<EngineChoice>("choice");
    // Put between a fixed head and </body> by the test, so a row holds only the part that strains
    // the engine.
    QTest::addColumn<QByteArray>("body");
    // A piece of the sentence that names the limit. Several stop after the thousands, as "на 20"
    // for 20 000, so they hold whatever sign groups the digits.
    QTest::addColumn<QString>("reason"); // empty: the page itself is shown
    QTest::newRow("deep blocks") << EngineChoice::PerPage << nested("<div>", "</div>", 20000)
                                 << u"вложены друг в друга на 20"_s;
    QTest::newRow("deep inline") << EngineChoice::PerPage << nested("<span>", "</span>", 5000)
                                 << u"вложены друг в друга на 5"_s;
    QTest::newRow("unclosed inline") << EngineChoice::Light << repeated("<b>", 30000) + "Феррит"
                                     << u"вложены друг в друга на 30"_s;
    // Two levels to a list: a thousand of <ul><li> are 2 000 deep.
    QTest::newRow("deep lists") << EngineChoice::PerPage << nested("<ul><li>", "</li></ul>", 1000)
                                << u"вложены друг в друга на 2"_s;
    // The page passes the limit on nested tables as well, but the depth is what it is refused for:
    // 3 000 tables of four levels are 12 000 deep.
    QTest::newRow("deep tables") << EngineChoice::Light << nested("<table><tr><td>", "</td></tr></table>", 3000)
                                 << u"вложены друг в друга на 12"_s;
    // Six tables are only 24 levels deep, within the limit on depth, so here the nesting of tables
    // is the reason given.
    QTest::newRow("tables in tables") << EngineChoice::PerPage << nested("<table><tr><td>", "</td></tr></table>", 6)
                                      << u"таблицы вложены друг в друга на 6 уровней"_s;
    QTest::newRow("many rows") << EngineChoice::PerPage << tableRows(12000) << u"в ней 48"_s;
    // The 60 000 paragraphs are also too many elements, more than the 48 000 of the row above, yet
    // the size is the reason expected: it is looked at first.
    QTest::newRow("large page") << EngineChoice::PerPage
                                << repeated("<p>Феррит представляет собой твёрдый раствор углерода.</p>\n", 60000)
                                << u"её размер — "_s;
    QTest::newRow("ordinary page, light forced")
        << EngineChoice::Light << "<ul>" + repeated("<li><p>Феррит<br><img src=f.jpg><td>", 300) + "</ul>" << QString();
    QTest::newRow("rows within the limits") << EngineChoice::PerPage << tableRows(2000) << QString();
}

// Loads the page in a pane that cannot find the web engine and checks which page came up.
// loadFinished carries true for the page itself and false for the program's own page, which has to
// name the file and the limit passed.
void TestLiteEngine::pagesPastTheLimits()
{
    QFETCH(EngineChoice, choice);
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    QTemporaryDir empty;
    const QByteArray programDir = qgetenv("TEVROLAN_PROGRAM_DIR");
    // The web engine's module is looked for in this folder. With an empty one a page past the
    // light engine's limits cannot move on, and the pane has to explain instead.
    qputenv("TEVROLAN_PROGRAM_DIR", empty.path().toLocal8Bit());
    AtlasFixture atlas;
    atlas.writePage(u"texts/a.htm"_s,
                    "<html><head><meta charset=utf-8><title>Страница</title></head><body>" + body + "</body></html>");
    DocumentPane pane;
    pane.setEngineChoice(choice);
    pane.resize(600, 400);
    pane.show();
    DocumentViewer viewer(&pane, atlas.folder());
    QSignalSpy loaded(&pane, &DocumentPane::loadFinished);
    QSignalSpy failed(&pane, &DocumentPane::engineFailed);
    viewer.showDocument(u"texts\\a.htm"_s);
    const bool wasLoaded = loaded.wait(30000);
    // Put back before the first check: a QVERIFY that fails leaves the function at once, and later
    // cases, the last one above all, need the real folder.
    qputenv("TEVROLAN_PROGRAM_DIR", programDir);
    QVERIFY(wasLoaded);
    // A page that is merely too complex is answered with a page that says so. engineFailed is for
    // a page that needs a browser, as pageNeedingBrowserWithoutModule checks.
    QCOMPARE(failed.size(), 0);
    QVERIFY(!pane.hasWebEngine());
    LitePage *page = qobject_cast<LiteHtmlView *>(pane.view())->page();
    QVERIFY(page);
    if (reason.isEmpty()) {
        QCOMPARE(loaded.first().first().toBool(), true);
        QCOMPARE(page->title(), u"Страница"_s);
    } else {
        QCOMPARE(loaded.first().first().toBool(), false);
        QCOMPARE(page->title(), u"Страница слишком сложна для показа"_s);
        QVERIFY2(page->plainText().contains(atlas.folder() + u"texts/a.htm"_s), qPrintable(page->plainText()));
        // Wherever the lines of the page break.
        QVERIFY2(page->plainText().simplified().contains(reason), qPrintable(page->plainText()));
    }
    // The window's event loop goes on: a call queued now is made.
    bool called = false;
    QTimer::singleShot(0, &pane, [&called] { called = true; });
    QTRY_VERIFY(called);
}

void TestLiteEngine::hostilePagesAndFiles_data()
{
    // Pages and files that stopped, ended or filled the program, each shown by
    // a pane with no web engine beside it (so a page past the light engine's
    // limits gets our page): texts/a.htm is the page unless `files` names it.
    QTest::addColumn<EngineChoice>("choice");
    QTest::addColumn<QByteArray>("page");
    // Keys are paths under the atlas folder; values are the bytes to write, or one of the marks
    // makeFile turns into a FIFO, a link or a sparse file.
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shows"); // in the page's text, its lines joined
    // The declared utf-8 is true for the rows built with `html`. In the UTF-16 rows it contradicts
    // the byte order mark, and the page must still be read by the mark.
    const QString head = u"<html><head><meta charset=utf-8><title>Страница</title></head><body>"_s;
    auto html = [&head](const QByteArray &body) { return (head + QString::fromUtf8(body)).toUtf8(); };
    const QString tooComplex = u"Страница слишком сложна для показа"_s;
    const QString unreadable = u"Страница не открылась"_s;
    const Files none;

    // Measured as bytes, UTF-16 hides its tags, since a zero byte follows each Latin letter. The
    // 30 000 levels are found only if the page is decoded before it is measured.
    QTest::newRow("UTF-16, 30 000 unclosed <b>")
        << EngineChoice::Light << encoded("UTF-16LE", head + QString::fromUtf8(repeated("<b>", 30000)) + u"Феррит"_s)
        << none << tooComplex << u"вложены друг в друга на 30"_s;
    QTest::newRow("UTF-16 big-endian, 20 000 nested <div>")
        << EngineChoice::PerPage << encoded("UTF-16BE", head + QString::fromUtf8(nested("<div>", "</div>", 20000)))
        << none << tooComplex << u"вложены друг в друга на 20"_s;
    // UTF-7 is not an encoding pages are read in. Were it decoded, the pieces would become <b>
    // tags after the measuring had seen none; they have to show as the letters they are.
    QTest::newRow("UTF-7, 30 000 unclosed <b>: read as text")
        << EngineChoice::Light
        << QByteArray("<html><head><meta charset=\"utf-7\"><title>Страница</title></head><body>") +
               QByteArray("+ADw-b+AD4-").repeated(30000) + " Ferrit"
        << none << u"Страница"_s << u"+ADw-b+AD4-"_s;
    // The zero byte is added as a character of its own, because a string literal would end there.
    // The second paragraph shows that reading does not stop at it.
    QTest::newRow("a NUL byte after the first paragraph")
        << EngineChoice::Light << html(QByteArray("<p>Феррит</p>") + '\0' + "<p>Перлит</p>") << none << u"Страница"_s
        << u"Перлит"_s;
    // Following each @import without remembering the sheets already on the way would never end.
    // The page has to come up with its text, as it does for the pair of sheets in the next row.
    QTest::newRow("a sheet that imports itself")
        << EngineChoice::Light << html("<link rel=stylesheet href=a.css><p>Феррит</p>")
        << Files{{u"texts/a.css"_s, "@import url(a.css); p { color: red }"}} << u"Страница"_s << u"Феррит"_s;
    QTest::newRow("two sheets that import each other")
        << EngineChoice::Light << html("<style>@import 'a.css';</style><p>Феррит</p>")
        << Files{{u"texts/a.css"_s, "@import 'b.css';"}, {u"texts/b.css"_s, "@import 'a.css'; p{color:red}"}}
        << u"Страница"_s << u"Феррит"_s;
    // The row asks that a span of this size neither fills memory nor keeps the page from showing.
    // measurePage counts such a span as 1 000 columns, as costlyLayoutCounts checks.
    QTest::newRow("colspan of two thousand million")
        << EngineChoice::Light << html("<table><tr><td colspan=\"2000000000\">Феррит</td></tr></table>") << none
        << u"Страница"_s << u"Феррит"_s;
    QTest::newRow("rowspan past the clamp")
        << EngineChoice::Light << html("<table><tr><td rowspan=\"2000000000\">Феррит</td></tr></table>") << none
        << u"Страница"_s << u"Феррит"_s;
    // Becomes "p" followed by twelve "div", a rule that matches nothing on pages without a <p> but
    // has a vast number of ancestor chains to try. It serves the row below and the one with an
    // imported sheet.
    QByteArray rule = "p";
    for (int i = 0; i < 12; ++i) {
        rule += " div";
    }
    QTest::newRow("a rule of 12 div over 90 nested")
        << EngineChoice::PerPage << html("<style>" + rule + " { color: red }</style>" + nested("<div>", "</div>", 90))
        << none << tooComplex << u"правила стилей потребовали бы"_s;
    QTest::newRow("a rule of 5 div over 90 nested")
        << EngineChoice::PerPage
        << html("<style>p div div div div div { color: red }</style>" + nested("<div>", "</div>", 90)) << none
        << tooComplex << u"правила стилей потребовали бы"_s;
    // The boxes are plain <div>, so only a measure that reads their display property sees tables
    // here.
    QTest::newRow("CSS tables 15 deep") << EngineChoice::PerPage
                                        << html(nested("<div style=\"display:table\">", "</div>", 15)) << none
                                        << tooComplex << u"таблицы вложены друг в друга на 15"_s;
    QTest::newRow("CSS cells 30 deep, by class")
        << EngineChoice::Light
        << html("<style>.c { display: table-cell }</style>" + nested("<div class=c>", "</div>", 30)) << none
        << tooComplex << u"таблицы вложены друг в друга на 30"_s;
    // The expected text has a plain blank inside 5 500, which the page's no-break space becomes
    // once simplified() has run.
    QTest::newRow("5 500 sibling floats")
        << EngineChoice::PerPage << html(repeated("<div style=\"float:left\">Феррит</div>", 5500)) << none << tooComplex
        << u"5 500 плавающих блоков"_s;
    // The floats come from a rule in another file, so the measure has to take linked sheets into
    // account. The link also differs from the file in letter case and climbs out of texts/ with
    // "..".
    QTest::newRow("5 500 floats by a rule of a linked sheet")
        << EngineChoice::Light
        << html("<link rel=\"StyleSheet\" href=\"../Styles/Page.CSS\">" + repeated("<div class=f>Феррит</div>", 5500))
        << Files{{u"styles/page.css"_s, ".f { float: left; width: 30px }"}} << tooComplex
        << u"5 500 плавающих блоков"_s;
    // The costly rule is two steps away: the page links a.css, which imports b.css. A measure that
    // stopped at the first sheet would find nothing to refuse.
    QTest::newRow("a rule of 12 div in a sheet a sheet imports")
        << EngineChoice::PerPage << html("<link rel=stylesheet href=a.css>" + nested("<div>", "</div>", 90))
        << Files{{u"texts/a.css"_s, "@import url(\"b.css\");"}, {u"texts/b.css"_s, rule + " { color: red }"}}
        << tooComplex << u"правила стилей потребовали бы"_s;
    // Drawn one copy at a time, the picture would be painted once for each pixel of the box, up to
    // 12 million times at a width of 600. The page must still come up and paint.
    QTest::newRow("a 1 × 1 tile over a box of 20 000 px")
        << EngineChoice::Light << html("<div style=\"background:url(dot.png);height:20000px\">Феррит</div>")
        << Files{{u"texts/dot.png"_s, pngOf(Qt::green, 1, 1)}} << u"Страница"_s << u"Феррит"_s;
    // The query makes forty different addresses of one file. Decoded at four bytes a pixel the
    // picture takes about 120 MiB, so forty copies would need some 4.7 GiB, far beyond the bound
    // checked after painting.
    QByteArray forty;
    for (int i = 0; i < 40; ++i) {
        forty += "<img src=\"big.png?" + QByteArray::number(i) + "\" width=50 height=50>";
    }
    QTest::newRow("one 5 600 px picture named 40 times")
        << EngineChoice::Light << html(forty + "<p>Феррит</p>")
        << Files{{u"texts/big.png"_s, pngOf(Qt::white, 5600, 5600)}} << u"Страница"_s << u"Феррит"_s;
    // Sparse files cost the test no disk, but read whole they would fill memory: three gigabytes
    // for the picture and seventy million bytes for the sheet. The page is expected to show
    // without them.
    QTest::newRow("an <img> of a 3 GiB file, a 70 MB sheet")
        << EngineChoice::Light << html("<link rel=stylesheet href=big.css><img src=huge.jpg><p>Феррит</p>")
        << Files{{u"texts/huge.jpg"_s, sparse(3LL << 30)}, {u"texts/big.css"_s, sparse(70'000'000)}} << u"Страница"_s
        << u"Феррит"_s;
    // Opening either for reading in the plain way would block, with nobody writing at the other
    // end. The load has to finish and show the text.
    QTest::newRow("a picture and a sheet that are FIFOs")
        << EngineChoice::Light << html("<link rel=stylesheet href=fifo.css><img src=fifo.png><p>Феррит</p>")
        << Files{{u"texts/fifo.png"_s, kFifo}, {u"texts/fifo.css"_s, kFifo}} << u"Страница"_s << u"Феррит"_s;
    // Both choices are tried because PerPage goes by the bytes of the page, so the file is a
    // hazard before any engine is picked. An empty `page` column means the page is the entry in
    // `files`.
    for (const EngineChoice choice : {EngineChoice::Light, EngineChoice::PerPage}) {
        const char *tag = choice == EngineChoice::Light ? "light" : "per page";
        QTest::addRow("the page a FIFO, %s", tag)
            << choice << QByteArray() << Files{{u"texts/a.htm"_s, kFifo}} << unreadable << u"устройство или канал"_s;
        // Opened by the pane itself: the atlas's viewer refuses a link that leads out of the atlas first.
        QTest::addRow("the page a link to /dev/zero, %s", tag)
            << choice << QByteArray() << Files{{u"texts/a.htm"_s, kDevZero}} << unreadable << u"устройство или канал"_s;
    }
}

// Loads each page without a web engine at hand, then checks the title, the text, a painted picture
// and the memory held. A reader that blocks or never ends shows up as a wait that runs out after
// 30 seconds.
void TestLiteEngine::hostilePagesAndFiles()
{
    QFETCH(EngineChoice, choice);
    QFETCH(QByteArray, page);
    QFETCH(Files, files);
    QFETCH(QString, title);
    QFETCH(QString, shows);
    QTemporaryDir empty;
    const QByteArray programDir = qgetenv("TEVROLAN_PROGRAM_DIR");
    qputenv("TEVROLAN_PROGRAM_DIR", empty.path().toLocal8Bit());
    AtlasFixture atlas;
    if (!page.isEmpty()) {
        atlas.writePage(u"texts/a.htm"_s, page);
    }
    // Comes after the page is written, so an entry may replace texts/a.htm itself.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        makeFile(atlas.folder() + it.key(), it.value());
    }
    DocumentPane pane;
    pane.setEngineChoice(choice);
    pane.resize(600, 400);
    pane.show();
    DocumentViewer viewer(&pane, atlas.folder());
    QSignalSpy loaded(&pane, &DocumentPane::loadFinished);
    QSignalSpy failed(&pane, &DocumentPane::engineFailed);
    if (files.value(u"texts/a.htm"_s) == kDevZero) {
        pane.navigate(QUrl::fromLocalFile(atlas.folder() + u"texts/a.htm"_s));
    } else {
        viewer.showDocument(u"texts\\a.htm"_s);
    }
    const bool wasLoaded = loaded.wait(30000);
    // Restored before any check can leave the function, so that the cases after this one find the
    // real program folder.
    qputenv("TEVROLAN_PROGRAM_DIR", programDir);
    QVERIFY(wasLoaded);
    QCOMPARE(failed.size(), 0);
    LitePage *shown = qobject_cast<LiteHtmlView *>(pane.view())->page();
    QVERIFY(shown);
    QCOMPARE(shown->title(), title);
    // The text is cut in the message because some pages hold tens of thousands of repeated words.
    QVERIFY2(shown->plainText().simplified().contains(shows), qPrintable(shown->plainText().left(2000)));
    // Painted, as the window paints it.
    QImage screen(pane.size(), QImage::Format_RGB32);
    // Paints the pane and its children at once, without waiting for the screen, so a tiled
    // background or a huge picture does its work here and before the memory is read.
    pane.render(&screen);
    // AddressSanitizer's shadow and quarantine are memory the program does not hold when it runs: the bound
    // is the program's, checked in the plain build.
    if (!kSanitized) {
        QVERIFY2(residentMiB() < 500, qPrintable(QString::number(residentMiB())));
    }
    // The window's event loop goes on: a call queued now is made.
    bool called = false;
    QTimer::singleShot(0, &pane, [&called] { called = true; });
    QTRY_VERIFY(called);
}

// One word of 250 000 letters with no place to break, in which each letter is a match: work that
// grows with the square of the matches would be felt here.
void TestLiteEngine::findInAWordOfAQuarterMillionLetters()
{
    AtlasFixture atlas;
    atlas.writePage(u"texts/a.htm"_s, "<html><head><meta charset=utf-8></head><body><p>" +
                                          QString(250000, u'ф').toUtf8() + "</p></body></html>");
    ShownPage shown(atlas, u"texts\\a.htm"_s);
    QVERIFY(shown.page());
    // The capital finds the small letters, so case is ignored. `current` counts from 1, and asking
    // for the same text again at the end of the test steps on to match 2.
    const FindResult found = shown.view()->find(u"Ф"_s, false);
    QCOMPARE(found.matches, 250000);
    QCOMPARE(found.current, 1);
    // Every match is a box of its own, one after another along the line.
    const auto &matches = shown.view()->findMatches();
    QVERIFY(matches.back().first().left() > matches.front().first().left());
    QCOMPARE(shown.view()->find(u"Ф"_s, false).current, 2);
}

// Checks the second line of defence, a limit on the time a layout may take, for pages whose cost
// the measure does not foresee. It drives a LiteHtmlDocument directly, because the budget is set
// on that object.
void TestLiteEngine::layoutPastItsBudgetGivesOurPage()
{
    // Floats by an attribute selector, which the measure does not follow: the
    // layout runs for seconds, off the window's thread.
    AtlasFixture atlas;
    atlas.writePage(u"texts/a.htm"_s, "<html><head><meta charset=utf-8><title>Страница</title>"
                                      "<style>[title] { float: left; width: 60px; border: 1px solid }</style>"
                                      "</head><body>" +
                                          repeated("<div title=x>Феррит и перлит</div>\n", 5500) + "</body></html>");
    // Guards the premise of the test: if the measure learned to follow attribute selectors, the
    // page would be refused before any layout began, and the budget would no longer be what is
    // tested.
    QVERIFY(!passedLimit(measurePage(QByteArray(QByteArray("<style>[title] { float: left }</style>") +
                                                repeated("<div title=x>a</div>", 5500))),
                         kLightLimits));
    QWidget window;
    window.resize(600, 400);
    QSignalSpy loaded(&window, &QObject::objectNameChanged);
    DocumentEngine::Events events;
    // The engine reports through callbacks, which a QSignalSpy cannot watch. Renaming the window
    // turns the report into a signal; objectNameChanged comes only when the name changes, which
    // the later step from "refused" to "ok" does.
    events.loadFinished = [&window](bool ok) { window.setObjectName(ok ? u"ok"_s : u"refused"_s); };
    LiteHtmlDocument document(&window, atlas.folder(), events, {});
    document.widget()->resize(600, 400);
    window.show();
    // Set before the address, so that the layout this load starts runs under it.
    document.setLayoutBudget(std::chrono::milliseconds(300));
    document.setUrl(QUrl::fromLocalFile(atlas.folder() + u"texts/a.htm"_s));
    QVERIFY(loaded.wait(30000));
    QCOMPARE(window.objectName(), u"refused"_s);
    LitePage *page = qobject_cast<LiteHtmlView *>(document.widget())->page();
    QVERIFY(page);
    QCOMPARE(page->title(), u"Страница слишком сложна для показа"_s);
    // The budget of 300 ms is reported as 1 second, so the message does not speak of 0 seconds.
    QVERIFY2(page->plainText().simplified().contains(u"раскладка не закончилась за 1 секунду"_s),
             qPrintable(page->plainText()));
    // Meanwhile the window answers.
    bool called = false;
    QTimer::singleShot(0, &window, [&called] { called = true; });
    QTRY_VERIFY(called);
    // The given-up layout ends in its own time, and what it made is dropped.
    QTRY_COMPARE_WITH_TIMEOUT(LiteHtmlDocument::layoutsRunning(), 0, 120000);
    // Gives a result queued by the finished layout time to reach the window's thread. The check
    // after it would otherwise pass merely because the late result had not arrived yet.
    QTest::qWait(50);
    QCOMPARE(qobject_cast<LiteHtmlView *>(document.widget())->page()->title(), u"Страница слишком сложна для показа"_s);

    // Within the budget, the page itself.
    document.setLayoutBudget(LiteHtmlDocument::kLayoutBudget);
    atlas.writePage(u"texts/b.htm"_s, QByteArray("<html><head><meta charset=utf-8><title>Страница</title></head>"
                                                 "<body><p>Феррит</p></body></html>"));
    document.setUrl(QUrl::fromLocalFile(atlas.folder() + u"texts/b.htm"_s));
    QVERIFY(loaded.wait(30000));
    QCOMPARE(window.objectName(), u"ok"_s);
    QCOMPARE(qobject_cast<LiteHtmlView *>(document.widget())->page()->title(), u"Страница"_s);
}

// The first two rows climb with "..", written with each kind of slash. The other two contain no
// "..", so only following the links tells that they leave the atlas.
void TestLiteEngine::entryOutsideTheAtlasIsRefused_data()
{
    QTest::addColumn<QString>("files");
    QTest::newRow("backslashes up") << u"..\\..\\..\\..\\..\\..\\etc\\passwd"_s;
    QTest::newRow("slashes up") << u"texts/../../../../../../etc/passwd"_s;
    QTest::newRow("a link out") << u"out\\passwd"_s;
    QTest::newRow("a link to /dev/zero") << u"zero"_s;
}

// The viewer must throw before anything loads. The start page is shown first so that the last
// check can tell that the pane did not move.
void TestLiteEngine::entryOutsideTheAtlasIsRefused()
{
    QFETCH(QString, files);
    AtlasFixture atlas;
    QVERIFY(QFile::link(u"/etc"_s, atlas.folder() + u"out"_s));
    QVERIFY(QFile::link(u"/dev/zero"_s, atlas.folder() + u"zero"_s));
    DocumentPane pane;
    pane.setEngineChoice(EngineChoice::Light);
    DocumentViewer viewer(&pane, atlas.folder());
    viewer.showStartPage();
    QTRY_VERIFY(pane.hasView());
    try {
        viewer.showDocument(files);
        // Reached only when no exception came; QFAIL records the failure and leaves the function.
        QFAIL("the path was followed out of the atlas");
    } catch (const AtlasError &error) {
        QVERIFY2(error.message().contains(u"вне папки атласа"_s), qPrintable(error.message()));
        // The message repeats the path as it was written in the entry, backslashes included.
        QVERIFY2(error.message().contains(files), qPrintable(error.message()));
    }
    QCOMPARE(pane.url().toLocalFile(), atlas.folder() + u"texts/default.htm"_s);
}

void TestLiteEngine::sourcesThatNameNoPictureLoadNoFormats()
{
    // Given no format, the picture reader loads every format it has to ask
    // each about the bytes: an empty source resolved to the page itself, list
    // markers and empty backgrounds included, once cost a start 2.7 MiB.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The page has to be a real file: an empty source resolves to the page's own address, and only
    // a file that can be read there would be handed to the picture reader.
    QFile page(folder.filePath(u"page.htm"_s));
    QVERIFY(page.open(QIODevice::WriteOnly));
    // Covers the sources that lead to no picture: an empty address in a list marker, an <img> and
    // a background, a file that is missing, and '.', which is the folder itself.
    const QByteArray html = "<html><body><ul><li>a</li><li style=\"list-style-image:url('')\">b</li></ul>"
                            "<img src=''><img src='missing.png'><img src='.'>"
                            "<div style=\"background:url('') ;height:20px\">c</div></body></html>";
    page.write(html);
    page.close();
    const QImage image = renderHtml(html, QUrl::fromLocalFile(page.fileName()), 300);
    QVERIFY(!image.isNull());
    QFile maps(u"/proc/self/maps"_s);
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray loaded = maps.readAll();
    // The memory map lists the libraries loaded into the process, and Qt's picture plugins lie in
    // a folder named imageformats. They stay loaded once used, so a case run earlier that needs
    // one would make this fail.
    QVERIFY2(!loaded.contains("/imageformats/"), loaded.constData());
}

void TestLiteEngine::legacyTables()
{
    // Widths, colours, borders and spacing of a table of that era, in its own attributes.
    const QByteArray html = "<html><body style='margin:0'>"
                            "<table width=300 border=4 cellspacing=10 bgcolor=#0000ff>"
                            "<tr><td width=100 height=80 bgcolor=#ff0000 align=center valign=bottom>a</td>"
                            "<td bgcolor=#00ff00>b</td></tr></table></body></html>";
    // The page's address need not exist; it only serves to resolve what the page names, and this
    // page names nothing.
    const QImage image = renderHtml(html, QUrl::fromLocalFile(u"/none/page.htm"_s), 500);
    QCOMPARE(image.width(), 500);
    // The table is 300 wide: blue between its cells, nothing blue beyond it.
    QVERIFY(pixelsNear(image, Qt::blue, QRect(0, 0, 300, 40)) > 100);
    QCOMPARE(pixelsNear(image, Qt::blue, QRect(310, 0, 190, 100)), 0);
    // The red cell is about 100 wide, the green one takes the rest.
    int redWidth = 0;
    // Counts the red along row 40. The cell is 80 high with its letter at the bottom, so no ink
    // interrupts the row; likewise column 20, used for the height below, passes left of the
    // centred letter.
    for (int x = 0; x < image.width(); ++x) {
        redWidth += pixelsNear(image, Qt::red, QRect(x, 40, 1, 1));
    }
    QVERIFY2(redWidth >= 90 && redWidth <= 110, qPrintable(QString::number(redWidth)));
    int redHeight = 0;
    for (int y = 0; y < image.height(); ++y) {
        redHeight += pixelsNear(image, Qt::red, QRect(20, y, 1, 1));
    }
    QVERIFY2(redHeight >= 76 && redHeight <= 84, qPrintable(QString::number(redHeight)));
    // The green cell has what is left of 300 after two borders of 4, three gaps of 10 and the red
    // cell's 100, which is about 162 pixels.
    QVERIFY(pixelsNear(image, Qt::green, QRect(0, 40, 300, 1)) > 100);
}

void TestLiteEngine::legacyBodyAndAlignment()
{
    const QByteArray html = "<html><body bgcolor=#ffff00 style='margin:0'>"
                            "<table align=center width=100 cellpadding=12 bgcolor=#0000ff><tr><td>"
                            "<img src=none.png width=10 height=10 border=0></td></tr></table></body></html>";
    const QImage image = renderHtml(html, QUrl::fromLocalFile(u"/none/page.htm"_s), 500);
    // The body's colour fills the canvas; the table stands in the middle.
    QCOMPARE(image.pixelColor(2, 2), QColor(Qt::yellow));
    // A table 100 wide in the middle of 500 runs from 200 to 299, so nothing blue may lie left of
    // 190.
    QCOMPARE(pixelsNear(image, Qt::blue, QRect(0, 0, 190, 30)), 0);
    QVERIFY(pixelsNear(image, Qt::blue, QRect(200, 0, 100, 30)) > 100);
    // cellpadding keeps the cell's content 12 pixels in: blue all round it.
    int blueRows = 0;
    // Column 250 passes right of the 10-pixel picture, which starts about 212, and crosses the
    // padding above and below plus the picture's own height: at least 12 + 10 + 12 = 34 blue rows.
    for (int y = 0; y < image.height(); ++y) {
        blueRows += pixelsNear(image, Qt::blue, QRect(250, y, 1, 1));
    }
    QVERIFY2(blueRows >= 2 * 12 + 10, qPrintable(QString::number(blueRows)));
}

void TestLiteEngine::legacyFramesRulesAndHeadings()
{
    // A framed table frames its cells; a rule takes its width, size and flat
    // grey from its attributes; a heading takes its alignment.
    const QByteArray html = "<html><body style='margin:0;color:#000000'>"
                            "<table border=1 cellspacing=4><tr><td width=100 height=40 bgcolor=#ff0000></td></tr>"
                            "</table><hr width=50% size=8 noshade><h2 align=center>Ш</h2></body></html>";
    const QImage image = renderHtml(html, QUrl::fromLocalFile(u"/none/page.htm"_s), 400);
    QRect cell;
    // Grows a rectangle round each red pixel, so the cell's place comes from the picture itself
    // and the checks below do not depend on the exact border and spacing.
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (pixelsNear(image, Qt::red, QRect(x, y, 1, 1))) {
                cell |= QRect(x, y, 1, 1);
            }
        }
    }
    QVERIFY(!cell.isEmpty());
    // The cell's own frame, a shade of grey however its sunken edges are lit, lies just outside its red background.
    const auto greyPixels = [&image](const QRect &area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.red() == c.green() && c.green() == c.blue() && c.red() < 230 ? 1 : 0;
            }
        }
        return count;
    };
    QVERIFY(greyPixels(QRect(cell.left(), cell.top() - 1, cell.width(), 1)) > 80);
    QVERIFY(greyPixels(QRect(cell.left() - 1, cell.top(), 1, cell.height())) > 30);
    // The rule is half the page wide and flat grey, centred.
    int ruleRow = -1;
    // Finds the first row below the table with more than 150 pixels of the rule's grey; the rule
    // is expected to be 200 wide.
    for (int y = cell.bottom() + 1; y < image.height() && ruleRow < 0; ++y) {
        if (pixelsNear(image, QColor(0x80, 0x80, 0x80), QRect(0, y, 400, 1)) > 150) {
            ruleRow = y;
        }
    }
    QVERIFY(ruleRow > 0);
    // Measured two rows further down, inside the 8 pixels of the rule and away from its upper
    // edge.
    const int ruleWidth = pixelsNear(image, QColor(0x80, 0x80, 0x80), QRect(0, ruleRow + 2, 400, 1));
    QVERIFY2(ruleWidth >= 195 && ruleWidth <= 205, qPrintable(QString::number(ruleWidth)));
    // Centred, the rule covers columns 100 to 299, so the first 90 stay empty.
    QCOMPARE(pixelsNear(image, QColor(0x80, 0x80, 0x80), QRect(0, ruleRow + 2, 90, 1)), 0);
    // The heading's ink stands in the middle of the page.
    QRect heading;
    // Starts below the rule, which is 8 high. Only pixels darker than 100 count as ink, so the
    // rule's grey of 128 could not be taken for the heading.
    for (int y = ruleRow + 10; y < image.height(); ++y) {
        for (int x = 0; x < 400; ++x) {
            if (qGray(image.pixel(x, y)) < 100) {
                heading |= QRect(x, y, 1, 1);
            }
        }
    }
    QVERIFY(!heading.isEmpty());
    QVERIFY2(qAbs(heading.center().x() - 200) <= 6, qPrintable(QString::number(heading.center().x())));
}

void TestLiteEngine::fontAndCenter()
{
    AtlasFixture atlas;
    atlas.writePage(u"texts/a.htm"_s,
                    QByteArray("<html><body><center>middle</center>"
                               "<p><font color=#ff0000 size=7 face=Arial>BIG</font> <font size=1>small</font></p>"
                               "<p>after<br clear=all>next line</p></body></html>"));
    ShownPage shown(atlas, u"texts\\a.htm"_s);
    // A run is one word: the page gives middle, BIG, small, after, next and line, in this order,
    // and the indexes below rely on it.
    const auto &runs = shown.page()->textRuns();
    QVERIFY(runs.size() >= 5);
    const QRect middle = runs[0].box;
    QCOMPARE(runs[0].text, u"middle"_s);
    QVERIFY(qAbs(middle.center().x() - shown.page()->width() / 2) <= 4);
    QCOMPARE(runs[1].text, u"BIG"_s);
    QCOMPARE(runs[2].text, u"small"_s);
    QVERIFY(runs[1].box.height() > 2 * runs[2].box.height());
    // The picture is a layout of its own, apart from the pane's. BIG stands at the left edge, so
    // its box from the pane holds here too, even where the two widths differ.
    const QImage image = renderPage(QUrl::fromLocalFile(atlas.folder() + u"texts/a.htm"_s), 600);
    QVERIFY(pixelsNear(image, Qt::red, runs[1].box) > 20);
    // <br> ends the line: the words after it start a new one.
    QVERIFY(runs[4].box.top() >= runs[3].box.bottom());
}

// The same text in different bytes, with %1 as the place of the declaration. Rows without one ask
// that the encoding be told from the bytes, the last of them from very few.
void TestLiteEngine::pageEncodings_data()
{
    QTest::addColumn<QByteArray>("page");
    const QString text = u"<html><head>%1<title>Феррит</title></head><body>Зёрна феррита</body></html>"_s;
    QTest::newRow("windows-1251, nothing declared") << windows1251(text.arg(QString()));
    QTest::newRow("windows-1251, declared")
        << windows1251(text.arg(u"<meta http-equiv=Content-Type content='text/html; charset=windows-1251'>"_s));
    QTest::newRow("utf-8, nothing declared") << text.arg(QString()).toUtf8();
    QTest::newRow("utf-8 with a byte order mark") << QByteArray("\xEF\xBB\xBF") + text.arg(QString()).toUtf8();
    QTest::newRow("short windows-1251 page") << windows1251(u"<title>Феррит</title>Зёрна феррита"_s);
}

// The Cyrillic letters of the title and the body come out right only if the encoding was
// recognised, since the wrong one turns them into other signs.
void TestLiteEngine::pageEncodings()
{
    QFETCH(QByteArray, page);
    AtlasFixture atlas;
    atlas.writePage(u"texts/a.htm"_s, page);
    ShownPage shown(atlas, u"texts\\a.htm"_s);
    QCOMPARE(shown.page()->title(), u"Феррит"_s);
    QCOMPARE(shown.page()->plainText(), u"Зёрна феррита"_s);
}

// The page names its picture and its sheet in other letter case than the files have, and the
// picture with backslashes. Linux tells such names apart, so the engine has to look them up
// itself.
void TestLiteEngine::picturesInOtherLetterCase()
{
    AtlasFixture atlas;
    atlas.writePage(u"images/f11.png"_s, pngOf(Qt::red, 40, 30));
    atlas.writePage(u"styles/Main.CSS"_s, QByteArray("p { color: #00ff00 }"));
    atlas.writePage(u"texts/a.htm"_s, QByteArray("<html><head><link rel=stylesheet href='../STYLES/main.css'></head>"
                                                 "<body style='margin:0'><img src='..\\IMAGES\\F11.PNG' width=80 "
                                                 "height=60><p>green</p></body></html>"));
    ShownPage shown(atlas, u"texts\\a.htm"_s);
    QCOMPARE(shown.page()->pictureBoxes().size(), 1);
    // The attributes' 80 by 60 decide the box, not the 40 by 30 of the file.
    QCOMPARE(shown.page()->pictureBoxes().first().size(), QSize(80, 60));
    const QImage image = renderPage(QUrl::fromLocalFile(atlas.folder() + u"texts/a.htm"_s), 300, atlas.folder());
    // Nine tenths of the area, so the smoothed edges of the scaled picture do not count against
    // it.
    QVERIFY(pixelsNear(image, Qt::red, QRect(0, 0, 80, 60)) > 80 * 60 * 9 / 10);
    QVERIFY(pixelsNear(image, Qt::green) > 10);
}

void TestLiteEngine::picturesAndStyleSheetsComeThroughTheLoader()
{
    // No file behind the page: what it names comes from the loader alone.
    const QUrl location(u"file:///nowhere/texts/a.htm"_s);
    QList<QUrl> asked;
    // Keeps a list of the addresses asked for and answers two of them. An empty result is its way
    // of saying there is nothing there, which is what missing.png gets.
    const LitePage::Loader loader = [&asked](const QUrl &url) {
        asked << url;
        if (url.fileName() == u"f11.png"_s) {
            return pngOf(Qt::red, 40, 30);
        }
        return url.fileName() == u"main.css"_s ? QByteArray("p { color: #00ff00 }") : QByteArray();
    };
    LitePage page(u"<html><head><link rel=stylesheet href='../styles/main.css'></head><body style='margin:0'>"
                  "<img src='../images/f11.png'><img src='missing.png' width=10 height=10><p>green</p></body></html>"_s,
                  location, QString(), loader);
    // Boxes are known only once the page is laid out for a width, so pictures(), height() and
    // paint() are used after this.
    page.layOut(300);
    QVERIFY(asked.contains(location.resolved(QUrl(u"../styles/main.css"_s))));
    QVERIFY(asked.contains(location.resolved(QUrl(u"../images/f11.png"_s))));
    QVERIFY(asked.contains(location.resolved(QUrl(u"missing.png"_s))));
    // Each is asked for once, however often the layout needs it.
    QCOMPARE(asked.count(location.resolved(QUrl(u"../images/f11.png"_s))), 1);
    // No width or height is given in the markup, so the box takes its size from the bytes the
    // loader returned.
    QCOMPARE(page.pictures().front().box.size(), QSize(40, 30));

    // A QImage without height is null and cannot be painted on, so at least one row is made.
    QImage image(300, qMax(1, page.height()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    page.paint(&painter, image.rect());
    // The painter has to finish before the image is read.
    painter.end();
    QVERIFY(pixelsNear(image, Qt::red, QRect(0, 0, 40, 30)) > 40 * 30 * 9 / 10);
    QVERIFY(pixelsNear(image, Qt::green) > 10);
}

void TestLiteEngine::followsLocalLinks()
{
    AtlasFixture atlas;
    atlas.writePage(u"texts/b.htm"_s, QByteArray("<title>b</title>B"));
    atlas.writePage(u"texts/a.htm"_s,
                    QByteArray("<body style='margin:0'><a href='B.HTM' style='font-size:40px'>link</a></body>"));
    ShownPage shown(atlas, u"texts\\a.htm"_s);
    QSignalSpy loaded(&shown.pane, &DocumentPane::loadFinished);
    // Copied before the click, because following the link replaces the page it belongs to.
    const QRect box = shown.page()->links().front().box;
    QTest::mouseClick(shown.view()->viewport(), Qt::LeftButton, {}, box.center());
    QVERIFY(loaded.wait(5000));
    // The link says B.HTM and the pane ends up at b.htm: its address is the name the file really
    // has.
    QCOMPARE(shown.pane.url().toLocalFile(), atlas.folder() + u"texts/b.htm"_s);
    QCOMPARE(shown.page()->title(), u"b"_s);
}

void TestLiteEngine::fragmentScrolls()
{
    AtlasFixture atlas;
    QByteArray html = "<body><a href='#end' id=top>to the end</a>";
    for (int i = 0; i < 100; ++i) {
        html += "<p>line</p>";
    }
    html += "<h2 id=end>end</h2><a name=named></a>";
    // Text after the target lets the target reach the top of the window. Without it the bar would
    // stop at its maximum and its value would not equal the target's place.
    for (int i = 0; i < 30; ++i) {
        html += "<p>more</p>";
    }
    atlas.writePage(u"texts/a.htm"_s, html);
    ShownPage shown(atlas, u"texts\\a.htm"_s);
    QScrollBar *bar = shown.view()->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    QSignalSpy loaded(&shown.pane, &DocumentPane::loadFinished);
    // Link boxes are in the page's coordinates. They match the viewport's here because the page is
    // unscrolled and unzoomed.
    QTest::mouseClick(shown.view()->viewport(), Qt::LeftButton, {}, shown.page()->links().front().box.center());
    QTRY_VERIFY(bar->value() > 0);
    QCOMPARE(bar->value(), shown.page()->placeOf(u"end"_s)->top());
    QCOMPARE(shown.pane.url().fragment(), u"end"_s);
    // A fragment of the page on show scrolls and loads nothing.
    QTest::qWait(50);
    QCOMPARE(loaded.size(), 0);
    // An anchor's name serves as well, also when the pane is sent there.
    shown.pane.navigate(QUrl::fromLocalFile(atlas.folder() + u"texts/a.htm"_s).resolved(QUrl(u"#named"_s)));
    // This anchor may lie closer to the end than one window's height, so the bar's maximum is
    // allowed as the answer.
    QTRY_COMPARE(bar->value(), qMin(bar->maximum(), shown.page()->placeOf(u"named"_s)->top()));
}

void TestLiteEngine::mailtoGoesToTheDesktop()
{
    AtlasFixture atlas;
    atlas.writePage(
        u"texts/a.htm"_s,
        QByteArray("<body style='margin:0'><a href='mailto:lab@example.org' style='font-size:40px'>mail</a>"));
    // Qt calls the named method of this object for mailto addresses instead of starting a mail
    // program; the method has to be invokable, which is why openMail is marked so.
    QDesktopServices::setUrlHandler(u"mailto"_s, this, "openMail");
    ShownPage shown(atlas, u"texts\\a.htm"_s);
    QTest::mouseClick(shown.view()->viewport(), Qt::LeftButton, {}, shown.page()->links().front().box.center());
    QTRY_COMPARE(m_mailed.size(), 1);
    QDesktopServices::unsetUrlHandler(u"mailto"_s);
    QCOMPARE(m_mailed.first(), QUrl(u"mailto:lab@example.org"_s));
    // The pane stays on its page: the address went to the handler and was not navigated to.
    QCOMPARE(shown.pane.url().fileName(), u"a.htm"_s);
}

void TestLiteEngine::keysScroll_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("from");  // 0 top, 1 middle, 2 bottom
    QTest::addColumn<int>("moved"); // -1 up, 1 down
    QTest::newRow("down") << int(Qt::Key_Down) << 0 << 1;
    QTest::newRow("page down") << int(Qt::Key_PageDown) << 0 << 1;
    QTest::newRow("space") << int(Qt::Key_Space) << 0 << 1;
    QTest::newRow("end") << int(Qt::Key_End) << 0 << 1;
    QTest::newRow("up") << int(Qt::Key_Up) << 1 << -1;
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 1 << -1;
    QTest::newRow("home") << int(Qt::Key_Home) << 2 << -1;
}

// Starts from the place the row names, sends one key and compares directions only, as the size of
// a step depends on the window. End and Home must also reach the very ends.
void TestLiteEngine::keysScroll()
{
    QFETCH(int, key);
    QFETCH(int, from);
    QFETCH(int, moved);
    AtlasFixture atlas;
    QByteArray html;
    for (int i = 0; i < 200; ++i) {
        html += "<p>line " + QByteArray::number(i) + "</p>";
    }
    atlas.writePage(u"texts/a.htm"_s, html);
    ShownPage shown(atlas, u"texts\\a.htm"_s);
    QScrollBar *bar = shown.view()->verticalScrollBar();
    // Makes sure the page is long enough for a key to move it, even from the middle.
    QVERIFY(bar->maximum() > 1000);
    bar->setValue(from == 0 ? 0 : from == 1 ? bar->maximum() / 2 : bar->maximum());
    const int before = bar->value();
    QTest::keyClick(shown.view(), Qt::Key(key));
    QVERIFY2(moved > 0 ? bar->value() > before : bar->value() < before, qPrintable(QString::number(bar->value())));
    if (key == Qt::Key_End || key == Qt::Key_Home) {
        QCOMPARE(bar->value(), key == Qt::Key_End ? bar->maximum() : 0);
    }
    // The wheel scrolls as well.
    bar->setValue(0);
    // An angle of -120 is one notch of an ordinary wheel, turned down.
    QWheelEvent wheel(QPointF(10, 10), shown.view()->viewport()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(shown.view()->viewport(), &wheel);
    QVERIFY(bar->value() > 0);
}

// The zoom belongs to the view, not to the page, so it must survive loading another. Both pages
// hold the same word, which lets its width before the zoom be compared with its width after the
// reset.
void TestLiteEngine::zoomKeptAcrossPages()
{
    AtlasFixture atlas;
    atlas.writePage(u"texts/a.htm"_s, QByteArray("<p>word</p>"));
    atlas.writePage(u"texts/b.htm"_s, QByteArray("<p>word</p>"));
    ShownPage shown(atlas, u"texts\\a.htm"_s);
    LiteHtmlView *view = shown.view();
    const int before = shown.page()->textRuns().front().box.width();
    QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
    // Ctrl with '=' zooms in as Ctrl with '+' does.
    QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
    QVERIFY(view->zoom() > 1.1);
    const qreal zoomed = view->zoom();
    QSignalSpy loaded(&shown.pane, &DocumentPane::loadFinished);
    shown.viewer->showDocument(u"texts\\b.htm"_s);
    QVERIFY(loaded.wait(5000));
    QCOMPARE(view->zoom(), zoomed);
    // Painted larger: the word covers more of the screen.
    const QImage image = view->viewport()->grab().toImage();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            dark += qGray(image.pixel(x, y)) < 128;
        }
    }
    QVERIFY(dark > 0);
    // The same turn that scrolls in keysScroll makes the page smaller when Ctrl is held.
    QWheelEvent wheel(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    QVERIFY(view->zoom() < zoomed);
    QTest::keyClick(view, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(view->zoom(), 1.0);
    QCOMPARE(shown.page()->textRuns().front().box.width(), before);
    QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
    QVERIFY(view->zoom() < 1.0);
}

void TestLiteEngine::selectAndCopy()
{
    AtlasFixture atlas;
    atlas.writePage(u"texts/a.htm"_s,
                    QByteArray("<body style='margin:0;font-size:30px'><p>Феррит и перлит</p><p>второй абзац</p>"));
    ShownPage shown(atlas, u"texts\\a.htm"_s);
    const auto &runs = shown.page()->textRuns();
    // One run to a word: three in the first paragraph and two in the second.
    QCOMPARE(runs.size(), std::size_t(5));
    QWidget *viewport = shown.view()->viewport();
    // The press and the release fall in the middle of words, and the selection still takes both
    // words whole. The paragraph between them becomes a line end in the copied text.
    QTest::mousePress(viewport, Qt::LeftButton, {}, runs[0].box.center());
    QTest::mouseMove(viewport, runs[1].box.center());
    QTest::mouseMove(viewport, runs[3].box.center());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, runs[3].box.center());
    QCOMPARE(shown.view()->selectedText(), u"Феррит и перлит\nвторой"_s);
    QTest::keyClick(shown.view(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"Феррит и перлит\nвторой"_s);
    QTest::keyClick(shown.view(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(shown.view()->selectedText(), u"Феррит и перлит\nвторой абзац"_s);
    // A click without a drag drops the selection.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, runs[2].box.center());
    QVERIFY(shown.view()->selectedText().isEmpty());
}

// Lines come from paragraphs, cells and <br>, not from the wrapping: the first row's 120 pixels
// break the sentence on the screen but not in the text. List numbers belong to the text though
// they are not in the source.
void TestLiteEngine::textInDocumentOrderByParagraphs_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::newRow("a paragraph wrapped by the layout is one line")
        << QByteArray("<p style='width:120px'>Феррит — твёрдый раствор углерода в альфа-железе.</p><p>Второй.</p>")
        << u"Феррит — твёрдый раствор углерода в альфа-железе.\nВторой."_s;
    QTest::newRow("floats read where the source has them")
        << QByteArray("<p>Сначала</p><nav><a style='float:left' href='a.htm'>← Назад</a>"
                      "<a style='float:right' href='b.htm'>Дальше →</a></nav><p>Потом</p>")
        << u"Сначала\n← Назад\nДальше →\nПотом"_s;
    QTest::newRow("a list's numbers read with their items")
        << QByteArray("<h1>Как измерять</h1><ol><li>Откройте снимок</li><li>Измерьте</li></ol><p>Конец</p>")
        << u"Как измерять\n1. Откройте снимок\n2. Измерьте\nКонец"_s;
    QTest::newRow("a break starts a line within its paragraph")
        << QByteArray("<p>Строка<br>Другая строка <b>с жирным</b> словом</p>")
        << u"Строка\nДругая строка с жирным словом"_s;
    QTest::newRow("cells one to a line") << QByteArray("<table><tr><td>Феррит</td><td>α-Fe</td></tr></table>")
                                         << u"Феррит\nα-Fe"_s;
}

// What a screen reader reads and a copy takes: the words in the order of the
// page's source, a line to each paragraph, not to each line the layout made.
void TestLiteEngine::textInDocumentOrderByParagraphs()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    AtlasFixture atlas;
    atlas.writePage(u"texts/a.htm"_s, "<html><head><meta charset=utf-8></head><body>" + body + "</body></html>");
    ShownPage shown(atlas, u"texts\\a.htm"_s);
    QCOMPARE(shown.page()->plainText(), text);
    // Selecting everything must give the same text, as a copy and a screen reader are served from
    // the same order.
    shown.view()->selectAll();
    QCOMPARE(shown.view()->selectedText(), text);
}

// `glued` says whether the brackets are tied to the words beside them. They are left free when
// there is nothing to tie, when a bracket is part of a word, when the link is too long to hold on
// one line, and when the element holds tags of its own.
void TestLiteEngine::bracketsStayWithTheirWords_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("glued");
    QTest::newRow("both brackets") << u"см. (<a href=\"fig19.htm\">фиг. 19</a>). Дальше"_s << true;
    QTest::newRow("opening bracket and comma") << u"(<a href=\"a.htm\">фиг. 43</a>, <b>44</b>)"_s << true;
    QTest::newRow("closing bracket after a tag") << u"(см. <A HREF=a.htm>фиг. 11</A>)"_s << true;
    QTest::newRow("no bracket, no stop") << u"см. <a href=\"a.htm\">фиг. 19</a> и дальше"_s << false;
    QTest::newRow("a bracket inside a word") << u"слово(<a href=\"a.htm\">фиг.</a>"_s << false;
    QTest::newRow("a long link wraps freely")
        << u"(<a href=\"a.htm\">Микроструктура инструментальной стали и твердых сплавов</a>)"_s << false;
    QTest::newRow("an element with tags inside") << u"(<a href=\"a.htm\"><b>фиг.</b> 19</a>)"_s << false;
}

void TestLiteEngine::bracketsStayWithTheirWords()
{
    QFETCH(QString, html);
    QFETCH(bool, glued);
    const QString out = keepBracketsWithTheirWords(html);
    QCOMPARE(out.contains(u"white-space:nowrap"_s), glued);
    // Nothing but the boxes is added: the text and its tags stay as they were.
    QString stripped = out;
    // Takes out exactly the box the function adds. Its closing tags cannot be told from those of
    // the source, so </span> is removed on both sides before comparing.
    stripped.remove(u"<span style=\"display:inline-block;white-space:nowrap;text-indent:0\">"_s).remove(u"</span>"_s);
    QString source = html;
    QCOMPARE(stripped, source.remove(u"</span>"_s));
}

// At every width, «(» starts a line with the word after it and «).» ends one
// with the word before it, as in a browser.
void TestLiteEngine::noLineEndsBesideBrackets()
{
    const QString html = u"<p style='margin:0'>слово слово слово (<a href='x.htm'>фиг. 19</a>). Конец.</p>"_s;
    // Walks through the widths so that the line breaks fall in different places of the sentence;
    // the width is the message when one fails.
    for (int width = 120; width <= 300; width += 2) {
        LitePage page(html, QUrl(), QString(), [](const QUrl &) { return QByteArray(); });
        page.layOut(width);
        const std::vector<LitePage::TextRun> &runs = page.textRuns();
        // The top of a word's box stands for its line. A word that is missing gives -1, so two
        // missing words would compare equal; the check of the whole text below rules that out.
        const auto lineOf = [&runs](const QString &word) {
            const auto found =
                std::find_if(runs.begin(), runs.end(), [&](const auto &run) { return run.text == word; });
            return found == runs.end() ? -1 : found->box.top();
        };
        QVERIFY2(lineOf(u"("_s) == lineOf(u"фиг."_s), qPrintable(QString::number(width)));
        QVERIFY2(lineOf(u"19"_s) == lineOf(u")."_s), qPrintable(QString::number(width)));
        QCOMPARE(page.plainText(), u"слово слово слово (фиг. 19). Конец."_s);
    }
}

namespace {

// The top of the first run whose text is `word`, as `html` is laid out 300 pixels wide; -1 when there is none.
int topOf(const QString &html, const QString &word)
{
    LitePage page(html, QUrl(), QString(), [](const QUrl &) { return QByteArray(); });
    page.layOut(300);
    for (const LitePage::TextRun &run : page.textRuns()) {
        if (run.text == word) {
            return run.box.top();
        }
    }
    return -1;
}

} // namespace

// Where a browser puts the second line, from where it puts the first: 24.8 px
// lines rounded, not cut; margins met below a rule as a browser meets them.
void TestLiteEngine::linesSpacedAsInABrowser_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("distance");
    const QString body = u"<body style='margin:0;font-size:16px;line-height:1.55'>"_s;
    // 16 × 1.55 = 24.8, which must come to 25; cut off it would be 24, and the difference would
    // add up over a page.
    QTest::newRow("a line height of 1.55") << body + u"<p style='margin:0'>один<br>два</p>"_s << 25;
    QTest::newRow("a line height of 1.5 stays whole")
        << u"<p style='margin:0;font-size:16px;line-height:1.5'>один<br>два</p>"_s << 24;
    QTest::newRow("pixels as given") << u"<p style='margin:0;font-size:16px;line-height:20px'>один<br>два</p>"_s << 20;
    // The heading's line of 25, its border of 1, and then the larger of the margins 10 and 16
    // rather than their sum: 42.
    QTest::newRow("margins meet below a rule")
        << body + u"<h2 style='margin:0 0 10px;border-bottom:1px solid;font-size:16px'>один</h2>"
                  "<p style='margin:16px 0 0'>два</p>"_s
        << 25 + 1 + 16;
    // Here the heading's 20 beats the paragraph's 8, and the padding of 2 stands in the place of
    // the border: 47.
    QTest::newRow("the larger margin wins either way")
        << body + u"<h2 style='margin:0 0 20px;padding-bottom:2px;font-size:16px'>один</h2>"
                  "<p style='margin:8px 0 0'>два</p>"_s
        << 25 + 2 + 20;
    // A negative margin is added to the positive one: 16 - 10 leaves 6 pixels after the line of
    // 25.
    QTest::newRow("a negative margin stays negative")
        << body + u"<p style='margin:0 0 16px'>один</p><p style='margin:-10px 0 0'>два</p>"_s << 25 + 6;
    QTest::newRow("margins without a rule meet as before")
        << body + u"<p style='margin:0 0 10px'>один</p><p style='margin:16px 0 0'>два</p>"_s << 25 + 16;
    // The floated block is out of the flow, so its margin of 30 adds nothing and the distance is
    // that of the row without it, 42.
    QTest::newRow("a float stands between no two margins")
        << body + u"<h2 style='margin:0 0 10px;border-bottom:1px solid;font-size:16px'>один</h2>"
                  "<div style='float:right;margin:30px'>x</div><p style='margin:16px 0 0'>два</p>"_s
        << 25 + 1 + 16;
}

// Both words have the same font size and so sit at the same height within their lines, which makes
// the distance of their tops the distance of the lines.
void TestLiteEngine::linesSpacedAsInABrowser()
{
    QFETCH(QString, html);
    QFETCH(int, distance);
    const int first = topOf(html, u"один"_s);
    const int second = topOf(html, u"два"_s);
    QVERIFY(first >= 0 && second >= 0);
    QCOMPARE(second - first, distance);
}

// <sub> down by a fifth of the text's font size and a pixel, <sup> up by a
// third and a pixel, as a browser moves them, and the line as much taller as
// the moved text sticks out of it.
void TestLiteEngine::subscriptsOffTheBaseline_data()
{
    // The font is 30 pixels, so the expected shifts are 30 / 5 + 1 = 7 down for <sub> and 30 / 3 +
    // 1 = 11 up for <sup>; tops grow downwards, hence the minus.
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("shift");
    QTest::addColumn<bool>("nested");
    QTest::newRow("sub") << u"sub"_s << 30 / 5 + 1 << false;
    QTest::newRow("sup") << u"sup"_s << -(30 / 3 + 1) << false;
    QTest::newRow("sub in a sub") << u"sub"_s << 30 / 5 + 1 << true;
}

void TestLiteEngine::subscriptsOffTheBaseline()
{
    QFETCH(QString, tag);
    QFETCH(int, shift);
    QFETCH(bool, nested);
    const QString inner = nested ? u"<sub>3</sub>"_s : QString();
    // Builds the same line with different tags round the 2. The word after the <br> shows how tall
    // the first line became.
    const auto html = [&inner](const QString &open, const QString &close) -> QString {
        return u"<p style='margin:0;font-size:30px;line-height:1'>Fe"_s + open + u"2"_s + inner + close +
               u"C<br>два</p>"_s;
    };
    const QString moved = html(u"<%1>"_s.arg(tag), u"</%1>"_s.arg(tag));
    // The same text, as small, on the baseline.
    const QString still = html(u"<span style='font-size:.83em'>"_s, u"</span>"_s);
    // What the whole line moves by, as it grows, is no part of the shift.
    const int lineMoves = topOf(moved, u"Fe"_s) - topOf(still, u"Fe"_s);
    // "Fe" stays on the baseline, so its own movement is that of the line. If it went down by 3
    // and the 2 by 10, the 2 moved by 7 against its line.
    QCOMPARE(topOf(moved, u"2"_s) - topOf(still, u"2"_s) - lineMoves, shift);
    // A 30 px line holding 25 px text moved by 7 or 11 px: the moved text sticks out, and the line grows.
    QVERIFY(topOf(moved, u"два"_s) > topOf(still, u"два"_s));
    if (!inner.isEmpty()) {
        QVERIFY2(topOf(moved, u"3"_s) > topOf(moved, u"2"_s), "a sub in a sub goes lower still");
    }
}

// Boxes are what may not be cut, `height` is the length of the page and `sheet` that of one sheet.
// The expected list holds the places where a new sheet starts, without the start at 0.
void TestLiteEngine::pageBreaksCutNoBox_data()
{
    QTest::addColumn<QList<QRect>>("boxes");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("sheet");
    QTest::addColumn<QList<int>>("breaks");
    QTest::newRow("fits one sheet") << QList<QRect>{QRect(0, 0, 10, 10)} << 90 << 100 << QList<int>{};
    // The first sheet would end at 100, inside the box from 95 to 110, so the cut moves up to 95.
    // The first box ends exactly there and is not cut; the 55 pixels left fit the next sheet.
    QTest::newRow("cut between lines") << QList<QRect>{QRect(0, 80, 10, 15), QRect(0, 95, 10, 15)} << 150 << 100
                                       << QList<int>{95};
    QTest::newRow("line across the cut moves it up")
        << QList<QRect>{QRect(0, 90, 10, 20)} << 150 << 100 << QList<int>{90};
    // The cut at 100 falls in the second box and moves to 92, which falls in the first box and
    // moves on to 50. One step up is therefore not enough. From 50 to 150 is exactly one sheet.
    QTest::newRow("moving up meets a picture")
        << QList<QRect>{QRect(0, 50, 10, 45), QRect(0, 92, 10, 16)} << 150 << 100 << QList<int>{50};
    // No cut can spare a box of 250 on sheets of 100, so the cuts stay at the full sheets instead
    // of moving up to the box's top for ever.
    QTest::newRow("a box taller than a sheet is cut")
        << QList<QRect>{QRect(0, 10, 10, 250)} << 300 << 100 << QList<int>{100, 200};
}

void TestLiteEngine::pageBreaksCutNoBox()
{
    QFETCH(QList<QRect>, boxes);
    QFETCH(int, height);
    QFETCH(int, sheet);
    QFETCH(QList<int>, breaks);
    QCOMPARE(pageBreaks(boxes, height, sheet), breaks);
}

void TestLiteEngine::printKeepsLinesWhole()
{
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty()) {
        QSKIP("pdftotext (poppler-utils) is needed to read the printed lines back");
    }
    AtlasFixture atlas;
    atlas.writePage(u"images/p.png"_s, pngOf(Qt::darkGray, 300, 200));
    QByteArray html = "<html><head><meta charset=utf-8><title>Печать</title></head><body>";
    // Sizes from 14 to 22 pixels and five pictures between the lines keep the heights uneven, so
    // the ends of the sheets do not fall between lines by chance.
    for (int i = 0; i < 60; ++i) {
        html += "<p style='font-size:" + QByteArray::number(14 + i % 9) + "px'>Строка " + QByteArray::number(i) +
                " феррит перлит цементит</p>";
        if (i % 11 == 5) {
            html += "<img src='../images/p.png'>";
        }
    }
    atlas.writePage(u"texts/a.htm"_s, html);
    ShownPage shown(atlas, u"texts\\a.htm"_s);
    QTemporaryDir out;
    const QString pdf = out.filePath(u"page.pdf"_s);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QSignalSpy printed(&shown.pane, &DocumentPane::printFinished);
    // The result says that printing has begun; whether it worked comes later, with printFinished.
    QVERIFY(shown.pane.print(&printer));
    QVERIFY(printed.wait(30000));
    QCOMPARE(printed.first().first().toBool(), true);

    QProcess text;
    // This mode writes the pages, lines and words as markup, each with its box in points measured
    // from the top left of the sheet.
    text.start(u"pdftotext"_s, {u"-bbox-layout"_s, pdf, u"-"_s});
    QVERIFY(text.waitForFinished(30000));
    const QString layout = QString::fromUtf8(text.readAllStandardOutput());
    // Every line of text lies within the printable part of its sheet.
    const QRectF paint = printer.pageLayout().paintRect(QPageLayout::Point);
    static const QRegularExpression pageStart(u"<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">"_s);
    static const QRegularExpression line(u"<line xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                                         "yMax=\"([\\d.]+)\">"_s);
    int pages = 0;
    int lines = 0;
    // What stands before the first "<page " is the head of the output, so the first piece is left
    // out.
    for (const QString &pageText : layout.split(u"<page "_s).mid(1)) {
        ++pages;
        for (auto it = line.globalMatch(pageText); it.hasNext();) {
            const auto m = it.next();
            ++lines;
            const double top = m.captured(2).toDouble();
            const double bottom = m.captured(4).toDouble();
            QVERIFY2(top >= paint.top() - 1 && bottom <= paint.bottom() + 1,
                     qPrintable(u"page %1: line %2..%3 outside %4..%5"_s.arg(pages)
                                    .arg(top)
                                    .arg(bottom)
                                    .arg(paint.top())
                                    .arg(paint.bottom())));
        }
    }
    Q_UNUSED(pageStart);
    QVERIFY(pages > 2);
    // Searchable text: every line printed once.
    QCOMPARE(lines, 60);
    for (int i = 0; i < 60; ++i) {
        // Each word is an element of its own in the output, so a line's number stands between '>'
        // and '<'.
        QVERIFY2(layout.contains(u">%1<"_s.arg(i)), qPrintable(QString::number(i)));
    }
    QVERIFY(layout.contains(u">цементит<"_s));
}

void TestLiteEngine::missingPageIsRussianPage()
{
    AtlasFixture atlas;
    DocumentPane pane;
    pane.setEngineChoice(EngineChoice::Light);
    pane.show();
    DocumentViewer viewer(&pane, atlas.folder());
    QSignalSpy loaded(&pane, &DocumentPane::loadFinished);
    viewer.showDocument(u"texts\\nothere.htm"_s);
    QVERIFY(loaded.wait(5000));
    // The load ends and reports false, while the view still holds a page: the program's own, which
    // names the file and the reason.
    QCOMPARE(loaded.first().first().toBool(), false);
    LitePage *page = qobject_cast<LiteHtmlView *>(pane.view())->page();
    QCOMPARE(page->title(), u"Страница не открылась"_s);
    QVERIFY2(page->plainText().contains(atlas.folder() + u"texts/nothere.htm"_s), qPrintable(page->plainText()));
    QVERIFY(page->plainText().contains(u"Такого файла нет."_s));
    // The pane keeps the address that was asked for, although what it shows is not that file.
    QCOMPARE(pane.url().fileName(), u"nothere.htm"_s);

    // A location that names no page at all is refused, and the page on show stays.
    QVERIFY_THROWS_EXCEPTION(std::exception, pane.navigate(QUrl()));
    QCOMPARE(pane.url().fileName(), u"nothere.htm"_s);
}

// The caption comes from the nearest description there is: the figure's caption even when the
// picture has an alt text, then the alt text, then the title of the page. Tags inside the caption
// are dropped.
void TestLiteEngine::pictureRequests_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("caption");
    QTest::newRow("figure caption") << QByteArray("<figure><img src='../images/f.png' alt='alt text'>"
                                                  "<figcaption>Фиг. 11. Феррит, <b>х500</b></figcaption></figure>")
                                    << u"Фиг. 11. Феррит, х500"_s;
    QTest::newRow("alt text") << QByteArray("<img src='../images/f.png' alt='Феррит'>") << u"Феррит"_s;
    QTest::newRow("page title") << QByteArray("<img src='../images/f.png'>") << u"Заглавие"_s;
}

// A double click on a picture sends a request with the picture's address, a caption and the text
// of the page. The count is read without waiting, so the signal has to come while the click is
// handled.
void TestLiteEngine::pictureRequests()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, caption);
    AtlasFixture atlas;
    atlas.writePage(u"images/f.png"_s, pngOf(Qt::blue, 100, 80));
    atlas.writePage(u"texts/a.htm"_s, "<html><head><meta charset=utf-8><title>Заглавие</title></head>"
                                      "<body style='margin:0'><p>Увеличение х500</p>" +
                                          body + "</body></html>");
    ShownPage shown(atlas, u"texts\\a.htm"_s);
    QSignalSpy asked(&shown.pane, &DocumentPane::pictureRequested);
    const QRect box = shown.page()->pictures().front().box;
    QTest::mouseDClick(shown.view()->viewport(), Qt::LeftButton, {}, box.center());
    QCOMPARE(asked.size(), 1);
    auto request = asked.first().first().value<PictureRequest>();
    QCOMPARE(request.picture, QUrl::fromLocalFile(atlas.folder() + u"images/f.png"_s));
    QCOMPARE(request.caption, caption);
    QVERIFY(request.pageText.contains(u"Увеличение х500"_s));
    // Ctrl+M with the pointer away from it: the page's first picture.
    QTest::keyClick(shown.view(), Qt::Key_M, Qt::ControlModifier);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.last().first().value<PictureRequest>().picture, request.picture);
}

void TestLiteEngine::pageNeedingBrowserWithoutModule()
{
    // A program folder without the web engine module: static pages show, a
    // page that needs a browser is reported, and the page on show stays.
    QTemporaryDir empty;
    const QByteArray programDir = qgetenv("TEVROLAN_PROGRAM_DIR");
    qputenv("TEVROLAN_PROGRAM_DIR", empty.path().toLocal8Bit());
    AtlasFixture atlas;
    atlas.writePage(u"texts/script.htm"_s, QByteArray("<title>s</title><script>document.write(1)</script>"));
    DocumentPane pane;
    pane.show();
    DocumentViewer viewer(&pane, atlas.folder());
    QSignalSpy loaded(&pane, &DocumentPane::loadFinished);
    QSignalSpy failed(&pane, &DocumentPane::engineFailed);
    // Loaded first, so that there is a page on show for the refused one to leave in place.
    viewer.showStartPage();
    QVERIFY(loaded.wait(5000));
    QVERIFY(!pane.hasWebEngine());
    viewer.showDocument(u"texts\\script.htm"_s);
    QVERIFY(failed.wait(5000));
    // Restored before the message is checked, since a failed check would otherwise leave later
    // cases without the web engine.
    qputenv("TEVROLAN_PROGRAM_DIR", programDir);
    const QString message = failed.first().first().toString();
    QVERIFY2(message.contains(u"только в браузере"_s) && message.contains(u"tevrolan-webengine.so"_s),
             qPrintable(message));
    QCOMPARE(pane.url().fileName(), u"default.htm"_s);
    QVERIFY(!pane.hasWebEngine());
    // Nothing of the browser was mapped into the process.
    QFile maps(u"/proc/self/maps"_s);
    // Looks at the whole process, so it holds only while no case before this one has loaded the
    // web engine.
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QVERIFY(!maps.readAll().contains("WebEngine"));
}

void TestLiteEngine::accessibleTitleAndText()
{
    AtlasFixture atlas;
    atlas.writePage(u"texts/a.htm"_s, QByteArray("<html><head><meta charset=utf-8><title>Феррит</title></head>"
                                                 "<body><p>Зёрна феррита</p></body></html>"));
    ShownPage shown(atlas, u"texts\\a.htm"_s);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(shown.view());
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), u"Феррит"_s);
    QAccessibleTextInterface *text = accessible->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), int(u"Зёрна феррита"_s.size()));
    QCOMPARE(text->text(0, text->characterCount()), u"Зёрна феррита"_s);
    // The end is exclusive: the first word and the blank take offsets 0 to 5, and the second word
    // 6 to 12.
    QCOMPARE(text->text(6, 13), u"феррита"_s);
}

// What a screen reader moves between: headings, links that it can press, and
// pictures named by their alternative text, in the order of the source.
void TestLiteEngine::accessiblePartsInDocumentOrder()
{
    AtlasFixture atlas;
    atlas.writePage(
        u"texts/a.htm"_s,
        QByteArray("<html><head><meta charset=utf-8><title>Феррит</title></head><body>"
                   "<p style='float:right'><a href='c.htm'>справа</a></p><h2>Зёрна</h2>"
                   "<p>Видны <a href='b.htm'>на фиг. 12</a>.</p><a href='x.htm' style='display:none'>нет</a>"
                   "<img alt='Светлые зёрна феррита' width=10 height=10></body></html>"));
    ShownPage shown(atlas, u"texts\\a.htm"_s);
    QAccessibleInterface *page = QAccessible::queryAccessibleInterface(shown.view());
    QVERIFY(page);
    QStringList parts;
    for (int i = 0; i < page->childCount(); ++i) {
        QAccessibleInterface *part = page->child(i);
        QVERIFY(part && part->isValid());
        QCOMPARE(page->indexOfChild(part), i);
        QCOMPARE(part->parent(), page);
        // The role and the name in one string, so that a single comparison covers the order, the
        // kind and the name of each part.
        parts << QString::number(int(part->role())) + u' ' + part->text(QAccessible::Name);
    }
    const QString link = QString::number(int(QAccessible::Link));
    // The link floated to the right comes first, as in the source, and the link with display:none
    // is no part at all.
    QCOMPARE(parts, (QStringList{link + u" справа"_s, QString::number(int(QAccessible::Heading)) + u" Зёрна"_s,
                                 link + u" на фиг. 12"_s,
                                 QString::number(int(QAccessible::Graphic)) + u" Светлые зёрна феррита"_s}));
    // Child 2 is the link in the paragraph. A link can be pressed, while the heading, child 1,
    // offers no action.
    QAccessibleActionInterface *press = page->child(2)->actionInterface();
    QVERIFY(press);
    QCOMPARE(press->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    QVERIFY(!page->child(1)->actionInterface());
    QSignalSpy followed(shown.view(), &LiteHtmlView::linkActivated);
    press->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(followed.size(), 1);
    QCOMPARE(followed.first().first().toUrl(), QUrl::fromLocalFile(atlas.folder() + u"texts/b.htm"_s));
    // Another page: the parts of the one before stand for nothing any more.
    const QAccessible::Id before = QAccessible::uniqueId(page->child(0));
    shown.view()->setPage(std::make_unique<LitePage>(u"<h1>Другая</h1>"_s, QUrl(), QString(), readLocalFile));
    // Straight after the change the old part may be gone or merely invalid. Once the page's
    // children have been counted again, its id must lead to nothing.
    QAccessibleInterface *stale = QAccessible::accessibleInterface(before);
    QVERIFY(stale == nullptr || !stale->isValid());
    QCOMPARE(page->childCount(), 1);
    QCOMPARE(QAccessible::accessibleInterface(before), nullptr);
    QCOMPARE(page->child(0)->text(QAccessible::Name), u"Другая"_s);
}

void TestLiteEngine::tabReachesLinks()
{
    AtlasFixture atlas;
    atlas.writePage(u"texts/b.htm"_s, QByteArray("<title>b</title>B"));
    atlas.writePage(u"texts/a.htm"_s, QByteArray("<p><a href='none.htm'>one</a> <a href='b.htm'>two</a></p>"));
    ShownPage shown(atlas, u"texts\\a.htm"_s);
    shown.view()->setFocus();
    QVERIFY(shown.view()->hasFocus());
    QSignalSpy loaded(&shown.pane, &DocumentPane::loadFinished);
    // The first Tab reaches the link to none.htm and the second the link to b.htm, so the page
    // that opens tells which link had the focus.
    QTest::keyClick(shown.view(), Qt::Key_Tab);
    QTest::keyClick(shown.view(), Qt::Key_Tab);
    // Tab moves between the links inside the view; were it to leave for another widget, Return
    // would not reach the page.
    QVERIFY(shown.view()->hasFocus());
    QTest::keyClick(shown.view(), Qt::Key_Return);
    QVERIFY(loaded.wait(5000));
    QCOMPARE(shown.page()->title(), u"b"_s);
}

// No engine is forced, so the pane chooses for itself, and TEVROLAN_PROGRAM_DIR must lead to the
// real program folder again, as the cases before restore it.
void TestLiteEngine::deepPageGoesToTheWebEngine()
{
    // Past the light engine's limits but within the web engine's: shown by the web engine.
    AtlasFixture atlas;
    atlas.writePage(u"texts/a.htm"_s, "<html><head><meta charset=utf-8><title>Глубокая</title></head><body>" +
                                          nested("<div>", "</div>", 20000) + "</body></html>");
    DocumentPane pane;
    pane.resize(600, 400);
    pane.show();
    DocumentViewer viewer(&pane, atlas.folder());
    QSignalSpy loaded(&pane, &DocumentPane::loadFinished);
    viewer.showDocument(u"texts\\a.htm"_s);
    QVERIFY(loaded.wait(60000));
    QVERIFY(pane.hasWebEngine());
    // Asks for the class by name, so the test needs no header of the web engine.
    QVERIFY(pane.view()->inherits("QWebEngineView"));
    QCOMPARE(pane.url().fileName(), u"a.htm"_s);
}

// Starts a QApplication, which the widgets need, and runs the slots. The moc file is included
// below because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(TestLiteEngine)
#include "tst_liteengine.moc"
