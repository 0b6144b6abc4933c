// The real program on the sample atlas driven by the keyboard alone, through
// the window system (Xvfb with openbox), as a reader without a mouse drives it:
// where each key puts the focus and which page the pane then shows, read from
// the program's diagnostics.

#include "e2e/FramedDisplay.h"
#include "e2e/ProgramRun.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace Qt::StringLiterals;
using tevrolan::test::FramedDisplay;
using tevrolan::test::ProgramRun;

namespace {

QString sampleAtlas()
{
    return qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + u'/';
}

// The sample atlas's rows, in table order: id, document path (with '/') and description.
struct Record
{
    int id;
    QString path;
    QString description;
};

QList<Record> atlasRecords()
{
    QList<Record> records;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"keyboard"_s);
        db.setDatabaseName(sampleAtlas() + u"basa.mdb"_s);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (db.open()) {
            QSqlQuery query(u"select Ni, files, opis from main"_s, db);
            while (query.next()) {
                records.append({query.value(0).toInt(), query.value(1).toString().replace(u'\\', u'/'),
                                query.value(2).toString()});
            }
        }
    }
    QSqlDatabase::removeDatabase(u"keyboard"_s);
    return records;
}

class KeyboardRun
{
public:
    KeyboardRun(FramedDisplay &display, ProgramRun &program) : m_display(display), m_program(program) {}

    // Presses `keys` (xdotool's names) one after another.
    bool press(const QStringList &keys)
    {
        for (const QString &key : keys) {
            m_mark = m_program.outputSize();
            if (m_display.xdotool({u"key"_s, u"--clearmodifiers"_s, key}) == u"failed"_s) {
                return false;
            }
            // Each key is taken before the next is sent, as a reader's are.
            QTest::qWait(150);
        }
        return true;
    }

    // The control the focus went to after the last key, waiting for it; empty when it did not move.
    QString focusAfterKey(int guardMs = 3000)
    {
        if (!m_program.waitForOutput("focus ", m_mark, guardMs)) {
            return {};
        }
        QTest::qWait(100); // a second move the same key made comes right after
        return lastMatch(u"focus (\\S+)"_s, m_mark);
    }

    // The page the pane showed after the last key, and the tree's and list's selection then.
    QString pageAfterKey(QString *selection = nullptr, int guardMs = 10000)
    {
        if (!m_program.waitForOutput("selection ", m_mark, guardMs)) {
            return {};
        }
        if (selection) {
            *selection = lastMatch(u"selection (-?\\d+ -?\\d+)"_s, m_mark);
        }
        return lastMatch(u"loaded \\S+ ok (\\S+)"_s, m_mark);
    }

private:
    QString lastMatch(const QString &pattern, qsizetype from) const
    {
        const QRegularExpression line(pattern);
        QString last;
        for (auto it = line.globalMatch(QString::fromUtf8(m_program.standardError().toUtf8().mid(from)));
             it.hasNext();) {
            last = it.next().captured(1);
        }
        return last;
    }

    FramedDisplay &m_display;
    ProgramRun &m_program;
    qsizetype m_mark = 0;
};

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyboardAlone_data();
    void keyboardAlone();
};

void TestKeyboard::keyboardAlone_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("light") << u"light"_s;
    QTest::newRow("web") << u"web"_s;
}

void TestKeyboard::keyboardAlone()
{
    QFETCH(QString, engine);
    const QList<Record> records = atlasRecords();
    QVERIFY2(!records.isEmpty(), "the sample atlas's database is not beside the program");
    const auto figure11 = std::find_if(records.begin(), records.end(), [](const Record &r) { return r.id == 40; });
    QVERIFY(figure11 != records.end());

    FramedDisplay display;
    const QString missing = display.start();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    ProgramRun program(sampleAtlas());
    program.setArguments({u"--engine="_s + engine, sampleAtlas()});
    program.setEnvironmentVariable(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    program.setEnvironmentVariable(u"DISPLAY"_s, display.display());
    program.setEnvironmentVariable(u"QT_LOGGING_RULES"_s, u"tevrolan.app*=true\ntevrolan.timing=true"_s);
    program.setEnvironmentVariable(u"LANG"_s, u"C.UTF-8"_s);
    QCOMPARE(program.run(1), ProgramRun::Outcome::Reset);
    QVERIFY(program.waitForOutput("loaded ", 0));
    const QString window =
        display.xdotool({u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--classname"_s, u"^tevrolan$"_s});
    QVERIFY2(window != u"failed"_s && !window.isEmpty(), "no window of the program's");
    QVERIFY(display.xdotool({u"windowactivate"_s, u"--sync"_s, window}) != u"failed"_s);
    QVERIFY(program.waitForOutput("focus Edit1", 0));
    // Activating the window resets its view, the start page shown again: the keys come after that.
    for (int quiet = 0; quiet < 10 && program.waitForOutput("loaded ", program.outputSize(), 1000); ++quiet) {
    }
    KeyboardRun keys(display, program);

    // Search box, tabs, tree; in the tree the arrows open the way to figure 11 and Return opens it.
    QVERIFY(keys.press({u"Tab"_s}));
    QCOMPARE(keys.focusAfterKey(), u"sPageControl1"_s);
    QVERIFY(keys.press({u"Tab"_s}));
    QCOMPARE(keys.focusAfterKey(), u"sTreeView1"_s);
    QVERIFY(keys.press({u"Home"_s, u"Down"_s, u"Right"_s, u"Down"_s, u"Right"_s, u"Down"_s}));
    QCOMPARE(keys.pageAfterKey(nullptr, 500), QString()); // moving the selection shows nothing
    QVERIFY(keys.press({u"Return"_s}));
    QString selection;
    const QString figurePage = keys.pageAfterKey(&selection);
    QVERIFY2(figurePage.endsWith(u'/' + figure11->path), qPrintable(figurePage + u" " + program.standardError()));
    QVERIFY2(selection.startsWith(u"40 "_s), qPrintable(selection));

    // Tab leaves the tree for the pane, walks the page's links and goes round to the search box.
    QVERIFY(keys.press({u"Tab"_s}));
    QCOMPARE(keys.focusAfterKey(), u"WebBrowser1"_s);
    QString next;
    for (int tab = 0; tab < 40 && next.isEmpty(); ++tab) {
        QVERIFY(keys.press({u"Tab"_s}));
        next = keys.focusAfterKey(300);
    }
    QCOMPARE(next, u"Edit1"_s);
    // Shift+Tab goes back the same way.
    QVERIFY(keys.press({u"shift+Tab"_s}));
    QCOMPARE(keys.focusAfterKey(), u"WebBrowser1"_s);
    for (int tab = 0; tab < 40 && next != u"sTreeView1"_s; ++tab) {
        QVERIFY(keys.press({u"shift+Tab"_s}));
        next = keys.focusAfterKey(300);
    }
    QCOMPARE(next, u"sTreeView1"_s);
    QVERIFY(keys.press({u"shift+Tab"_s}));
    QCOMPARE(keys.focusAfterKey(), u"sPageControl1"_s);
    QVERIFY(keys.press({u"shift+Tab"_s}));
    QCOMPARE(keys.focusAfterKey(), u"Edit1"_s);

    // A search; Tab reaches the list through the tabs, Return opens the row moved to with the arrows.
    const QString word = u"перлит"_s;
    QVERIFY(display.xdotool({u"type"_s, u"--delay"_s, u"50"_s, word}) != u"failed"_s);
    QVERIFY(keys.press({u"Tab"_s}));
    QCOMPARE(keys.focusAfterKey(), u"sPageControl1"_s);
    QVERIFY(keys.press({u"Tab"_s}));
    QCOMPARE(keys.focusAfterKey(), u"DBGrid1"_s);
    QVERIFY(keys.press({u"Down"_s}));
    QVERIFY(keys.press({u"Return"_s}));
    const QString resultPage = keys.pageAfterKey(&selection);
    QList<Record> found;
    for (const Record &record : records) {
        if (record.description.toLower().contains(word)) {
            found.append(record);
        }
    }
    const int row = selection.section(u' ', 1).toInt();
    QVERIFY2(row >= 1 && row < found.size(), qPrintable(selection));
    QVERIFY2(resultPage.endsWith(u'/' + found.at(row).path), qPrintable(resultPage));
    // Tab moves between the list's cells (one to a row) and stays in the list.
    QVERIFY(keys.press({u"Tab"_s}));
    QCOMPARE(keys.focusAfterKey(300), QString());
    QVERIFY(keys.press({u"Return"_s}));
    const QString nextPage = keys.pageAfterKey(&selection);
    QCOMPARE(selection.section(u' ', 1).toInt(), row + 1);
    QVERIFY2(row + 1 < found.size() && nextPage.endsWith(u'/' + found.at(row + 1).path), qPrintable(nextPage));
    const QString selectionAtResult = selection;
    // Alt+Left and Alt+Right from the list too, as in a browser: the list does not take them for its arrows.
    QVERIFY(keys.press({u"alt+Left"_s}));
    QCOMPARE(keys.pageAfterKey(&selection), resultPage);
    QCOMPARE(selection, selectionAtResult);
    QVERIFY(keys.press({u"alt+Right"_s}));
    QCOMPARE(keys.pageAfterKey(&selection), nextPage);
    QCOMPARE(selection, selectionAtResult);

    // Ctrl+Tab leaves the list for the pane.
    QVERIFY(keys.press({u"ctrl+Tab"_s}));
    QCOMPARE(keys.focusAfterKey(), u"WebBrowser1"_s);
    // Back and forward in the pane; the tree and the list keep their selection.
    QVERIFY(keys.press({u"alt+Left"_s}));
    QCOMPARE(keys.pageAfterKey(&selection), resultPage);
    QCOMPARE(selection, selectionAtResult);
    QVERIFY(keys.press({u"alt+Right"_s}));
    QCOMPARE(keys.pageAfterKey(&selection), nextPage);
    // Backspace too, in the light engine, whose pages have no text fields; the
    // browser engine's page may have one, and the key is the page's there.
    const QString backspace = engine == u"light"_s ? u"BackSpace"_s : u"alt+Left"_s;
    QVERIFY(keys.press({backspace}));
    QCOMPARE(keys.pageAfterKey(&selection), resultPage);
    QVERIFY(keys.press({backspace}));
    QCOMPARE(keys.pageAfterKey(&selection), figurePage);
    QCOMPARE(selection, selectionAtResult);
    QVERIFY(program.errorBoxes().isEmpty());
}

QTEST_GUILESS_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
