// The real program under a real X server with a window manager, which frames
// the window only after it is shown: offscreen there is no frame at all.

#include "app/LayoutRule.h"
#include "common/AtlasFixture.h"
#include "e2e/FramedDisplay.h"
#include "e2e/ProgramRun.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using tevrolan::test::AtlasFixture;
using tevrolan::test::FramedDisplay;
using tevrolan::test::ProgramRun;

namespace {

// The last "layout" line of the diagnostics: the pane's geometry and the tree's height.
QString lastLayout(const QString &log)
{
    static const QRegularExpression line(u"layout (-?\\d+ -?\\d+ -?\\d+ -?\\d+ -?\\d+)"_s);
    QString last;
    for (auto it = line.globalMatch(log); it.hasNext();) {
        last = it.next().captured(1);
    }
    return last;
}

} // namespace

class TestFramedWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstLayoutCountsTheFrame();
    void clockIsRussianOnAnyDesktop();
};

void TestFramedWindow::firstLayoutCountsTheFrame()
{
    FramedDisplay display;
    const QString missing = display.start();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));

    AtlasFixture atlas;
    atlas.createMain({{40, u"texts\\default.htm"_s, u"Фиг. 11"_s, u"Феррит"_s}});
    ProgramRun program(atlas.folder());
    program.setEnvironmentVariable(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    program.setEnvironmentVariable(u"DISPLAY"_s, display.display());
    program.setEnvironmentVariable(u"QT_LOGGING_RULES"_s, u"tevrolan.app*=true\ntevrolan.timing=true"_s);
    QCOMPARE(program.run(2), ProgramRun::Outcome::Reset);
    const QString atStart = lastLayout(program.standardError());
    QVERIFY2(!atStart.isEmpty(), qPrintable(program.standardError()));

    // Declining the exit question hands activation back, and the activation lays the window out again.
    static const QRegularExpression exitAt(u"exit (\\d+) (\\d+)"_s);
    const QRegularExpressionMatch exit = exitAt.match(program.standardError());
    QVERIFY2(exit.hasMatch(), qPrintable(program.standardError()));
    const QString window =
        display.xdotool({u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--classname"_s, u"^tevrolan$"_s});
    QVERIFY2(window != u"failed"_s && !window.isEmpty(), "no window of the program's");

    // The pane where the rule puts it for the window with the frame openbox drew.
    const QStringList extents =
        display.xprop({u"-id"_s, window, u"_NET_FRAME_EXTENTS"_s}).section(u'=', 1).split(u',', Qt::SkipEmptyParts);
    QCOMPARE(extents.size(), 4); // left, right, top, bottom
    const QString client = display.xdotool({u"getwindowgeometry"_s, u"--shell"_s, window}, 3) + u' ' +
                           display.xdotool({u"getwindowgeometry"_s, u"--shell"_s, window}, 4);
    static const QRegularExpression size(u"WIDTH=(\\d+) HEIGHT=(\\d+)"_s);
    const QRegularExpressionMatch clientSize = size.match(client);
    QVERIFY2(clientSize.hasMatch(), qPrintable(client));
    tevrolan::LayoutInput in;
    in.outerWidth = clientSize.captured(1).toInt() + extents.at(0).trimmed().toInt() + extents.at(1).trimmed().toInt();
    in.outerHeight = clientSize.captured(2).toInt() + extents.at(2).trimmed().toInt() + extents.at(3).trimmed().toInt();
    const tevrolan::LayoutResult rule = tevrolan::layoutRule(in);
    QCOMPARE(atStart.section(u' ', 0, 3),
             u"%1 %2 %3 %4"_s.arg(rule.paneLeft).arg(rule.paneTop).arg(rule.paneWidth).arg(rule.paneHeight));
    QVERIFY(display.xdotool({u"windowactivate"_s, u"--sync"_s, window}) != u"failed"_s);
    QVERIFY(display.xdotool({u"mousemove"_s, u"--window"_s, window, exit.captured(1), exit.captured(2), u"click"_s,
                             u"1"_s}) != u"failed"_s);
    const QString question =
        display.xdotool({u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--name"_s, u"^Warning$"_s});
    QVERIFY2(question != u"failed"_s && !question.isEmpty(), "no exit question");
    QVERIFY(display.xdotool({u"windowactivate"_s, u"--sync"_s, question}) != u"failed"_s);
    QVERIFY(display.xdotool({u"key"_s, u"Escape"_s}) != u"failed"_s);
    for (int tick = 0; program.standardError().count(u"view reset"_s) < 2 && tick < 30; ++tick) {
        QVERIFY2(program.waitForTicks(1), qPrintable(program.standardError()));
    }
    QCOMPARE(program.standardError().count(u"view reset"_s), 2);
    QVERIFY(program.waitForTicks(1));
    QCOMPARE(atStart, lastLayout(program.standardError()));
    QVERIFY(program.errorBoxes().isEmpty());
}

void TestFramedWindow::clockIsRussianOnAnyDesktop()
{
    // One display for every desktop language: each start of an X server and
    // its window manager is one more chance for a loaded machine to miss it.
    FramedDisplay display;
    const QString missing = display.start();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    AtlasFixture atlas;
    atlas.createMain({{40, u"texts\\default.htm"_s, u"Фиг. 11"_s, u"Феррит"_s}});
    static const QRegularExpression tick(u"clock tick: Текущее время (\\d{1,2}:\\d\\d:\\d\\d) \\| Дата (\\S+)     $"_s,
                                         QRegularExpression::MultilineOption);
    for (const QString &desktopLocale : {u"C"_s, u"en_US.UTF-8"_s, u"ru_RU.UTF-8"_s}) {
        ProgramRun program(atlas.folder());
        program.setEnvironmentVariable(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        program.setEnvironmentVariable(u"DISPLAY"_s, display.display());
        program.setEnvironmentVariable(u"LANG"_s, desktopLocale);
        program.setEnvironmentVariable(u"LC_ALL"_s, desktopLocale);
        QCOMPARE(program.run(1), ProgramRun::Outcome::Reset);
        QRegularExpressionMatch last;
        for (auto it = tick.globalMatch(program.standardError()); it.hasNext();) {
            last = it.next();
        }
        QVERIFY2(last.hasMatch(), qPrintable(desktopLocale + u": "_s + program.standardError()));
        const QDate shown = QDate::fromString(last.captured(2), u"dd.MM.yyyy"_s);
        QVERIFY2(shown.isValid(), qPrintable(desktopLocale + u": "_s + last.captured(0)));
        QVERIFY(qAbs(shown.daysTo(QDate::currentDate())) <= 1);
        QVERIFY(program.errorBoxes().isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestFramedWindow)
#include "tst_framedwindow.moc"
