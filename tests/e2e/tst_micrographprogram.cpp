// `tevrolan --micrograph=FILE`, as the desktop's measuring entry starts it:
// the real program, headless, opens the micrograph window alone over the
// file, or says in Russian which file it could not read and ends.

#include "ProgramRun.h"

#include <QFile>
#include <QImage>
#include <QtTest>

using namespace Qt::StringLiterals;
using tevrolan::test::ProgramRun;

class TestMicrographProgram final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_pictures.isValid()); }
    void opensTheFileAlone_data();
    void opensTheFileAlone();
    void unreadableFileIsNamed();

private:
    QTemporaryDir m_pictures;
};

void TestMicrographProgram::opensTheFileAlone_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::newRow("png") << u"шлиф 1.png"_s << u"шлиф 1.png"_s;
    QTest::newRow("tiff") << u"specimen.tif"_s << u"specimen.tif"_s;
    // Measurements saved on another computer: their picture is found beside them.
    QTest::newRow("measurements") << u"шлиф 2.tvizm"_s << u"шлиф 2.png"_s;
}

void TestMicrographProgram::opensTheFileAlone()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    QImage picture(400, 300, QImage::Format_Grayscale8);
    picture.fill(180);
    QVERIFY(picture.save(m_pictures.filePath(title)));
    const QString path = m_pictures.filePath(file);
    if (file != title) {
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::WriteOnly));
        saved.write(u"{\"kind\": \"tevrolan-measurements\", \"version\": 1, \"picture\": {\"path\": \"/elsewhere/%1\"},"
                    " \"marks\": {\"lengths\": [[10, 10, 110, 10]]}}"_s.arg(title)
                        .toUtf8());
    }
    ProgramRun run(qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + u'/');
    run.setArguments({u"--micrograph="_s + path});
    QVERIFY2(run.runUntil("micrograph window:"), qPrintable(run.standardError()));
    // The window is titled with the file's name, and no main window reset a view.
    QVERIFY2(run.standardError().contains(u"micrograph window: "_s + title), qPrintable(run.standardError()));
    QVERIFY(!run.standardError().contains(u"view reset"_s));
    QTest::qWait(500);
    QVERIFY2(run.isRunning(), qPrintable(run.standardError()));
    QVERIFY(run.stop());
}

void TestMicrographProgram::unreadableFileIsNamed()
{
    const QString path = m_pictures.filePath(u"broken.jpg"_s);
    QFile broken(path);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("no JPEG here");
    broken.close();
    ProgramRun run(qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + u'/');
    run.setArguments({u"--micrograph="_s + path});
    QVERIFY(!run.runUntil("micrograph window:", 60000));
    QVERIFY(run.waitForExit());
    QCOMPARE(run.exitCode(), 1);
    QVERIFY2(run.standardError().contains(u"Не удалось прочитать снимок «broken.jpg»"_s),
             qPrintable(run.standardError()));
}

QTEST_GUILESS_MAIN(TestMicrographProgram)
#include "tst_micrographprogram.moc"
