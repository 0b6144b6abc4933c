// The real program on the sample atlas as a screen reader sees it over
// AT-SPI: the checks are in screenreader.py, run in a D-Bus session of its own
// against an X server with openbox.

#include "e2e/FramedDisplay.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace Qt::StringLiterals;
using tevrolan::test::FramedDisplay;

class TestScreenReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheAtlas();
};

void TestScreenReader::readsTheAtlas()
{
    // The system's Python: the one that Debian's AT-SPI bindings are installed for.
    const QString python = u"/usr/bin/python3"_s;
    if (QStandardPaths::findExecutable(u"dbus-run-session"_s).isEmpty() ||
        QProcess::execute(python, {u"-c"_s, u"import pyatspi"_s}) != 0) {
        QSKIP("dbus-run-session or python3-pyatspi is not installed (tools/install-deps.sh installs them)");
    }
    FramedDisplay display;
    const QString missing = display.start();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    const QString programDir = qEnvironmentVariable("TEVROLAN_PROGRAM_DIR");
    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(u"dbus-run-session"_s,
                 {u"--"_s, python, qEnvironmentVariable("TEVROLAN_SOURCE_DIR") + u"/tests/e2e/screenreader.py"_s,
                  programDir + u"/tevrolan"_s, programDir + u'/', display.display()});
    QVERIFY(reader.waitForStarted());
    const bool ended = reader.waitForFinished(240000);
    const QString output = QString::fromUtf8(reader.readAll());
    if (!ended) {
        reader.kill();
        reader.waitForFinished();
    }
    QVERIFY2(ended, qPrintable(output));
    QVERIFY2(reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(u"\nOK\n"_s), qPrintable(output));
    qInfo().noquote() << output;
}

QTEST_GUILESS_MAIN(TestScreenReader)
#include "tst_screenreader.moc"
