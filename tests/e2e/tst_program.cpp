// The real program, started headless on generated atlas folders: how each bad
// database, bad folder and bad skin ends, and that it never writes a file.

#include "e2e/BadAtlas.h"
#include "e2e/ProgramRun.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace tevrolan::test;
using Outcome = ProgramRun::Outcome;

Q_DECLARE_METATYPE(ProgramRun::Outcome)

namespace {

QString jetFixture()
{
    return QStringLiteral(TEVROLAN_JET_FIXTURES) + u"/testUnicodeCompV2003.mdb"_s;
}

const QString kSkinOptions = u"[EDIT]\nbackground = #304050\n[PANEL]\ntexture = panel.png\n"_s;

// Builds the atlas of one matrix row in `atlas`.
void prepare(const QString &setup, AtlasFixture &atlas)
{
    const QString db = atlas.databasePath();
    const QString skins = atlas.folder() + u"skins/"_s;
    const auto soundDatabase = [&] {
        atlas.createMain(soundRows());
        writeSoundPages(atlas);
    };
    if (setup == u"missing") {
        return;
    }
    if (setup == u"empty") {
        writeFile(db, {});
    } else if (setup == u"random") {
        writeFile(db, randomBytes(64 * 1024, 7));
    } else if (setup == u"text") {
        writeFile(db, "Microsoft Jet? no, a note.\n"_ba);
    } else if (setup == u"truncated header" || setup == u"truncated body") {
        std::vector<Row> rows = soundRows();
        for (int i = 0; i < 3000; ++i) {
            rows.push_back({1000 + i, u"texts\\x.htm"_s, u"Строка %1"_s.arg(i), u"Описание строки %1"_s.arg(i)});
        }
        atlas.createMain(rows);
        const QByteArray whole = readFile(db);
        QVERIFY(whole.size() > 64 * 1024);
        writeFile(db, whole.left(setup == u"truncated header" ? 60 : whole.size() / 3));
    } else if (setup == u"directory") {
        QVERIFY(QDir().mkpath(db));
    } else if (setup == u"unreadable") {
        if (::geteuid() == 0) {
            // Permissions do not stop root: a name that loops on itself cannot be opened by anyone.
            QVERIFY(QFile::link(u"basa.mdb"_s, db));
        } else {
            soundDatabase();
            QVERIFY(QFile::setPermissions(db, {}));
        }
    } else if (setup == u"zip archive") {
        QVERIFY(writeZip(db, {{"main.csv", "Ni;files\n40;texts\\fig11.htm\n"}}));
    } else if (setup == u"picture") {
        writeFile(db, pngOf(Qt::red));
    } else if (setup == u"jet signature, body garbage") {
        QByteArray bytes("\x00\x01\x00\x00Standard Jet DB\x00\x01\x00\x00\x00", 24);
        bytes += randomBytes(4096 * 4 - bytes.size(), 11);
        writeFile(db, bytes);
    } else if (setup == u"access 2007 signature") {
        QByteArray bytes("\x00\x01\x00\x00Standard ACE DB\x00\x02\x00\x00\x00", 24);
        bytes += QByteArray(4096 * 4 - bytes.size(), '\0');
        writeFile(db, bytes);
    } else if (setup == u"sqlite of another kind") {
        atlas.exec({u"create table photos(id integer primary key, caption text, data blob)"_s,
                    u"insert into photos(caption) values ('Отпуск')"_s});
    } else if (setup == u"no table main") {
        atlas.exec({u"create table glavnaya(Ni integer, files text, names text, opis text)"_s,
                    u"insert into glavnaya values (40, 'texts\\fig11.htm', 'Фиг. 11', 'Феррит')"_s});
    } else if (setup == u"jet atlas") {
        writeFile(db, readFile(jetFixture()));
    } else if (setup == u"main without files") {
        atlas.exec({u"create table main(Ni integer, names text, opis text)"_s,
                    u"insert into main values (40, 'Фиг. 11', 'Феррит')"_s});
    } else if (setup == u"null files") {
        atlas.createMain({{40, QVariant(), u"Фиг. 11"_s, u"Феррит"_s}, {41, QVariant(), QVariant(), QVariant()}});
    } else if (setup == u"duplicates") {
        atlas.createMain(
            {{40, u"texts\\fig11.htm"_s, u"Первая"_s, u"а"_s}, {40, u"texts\\fig12.htm"_s, u"Вторая"_s, u"б"_s}});
        writeSoundPages(atlas);
    } else if (setup == u"missing document") {
        atlas.createMain({{40, u"texts\\nowhere.htm"_s, u"Фиг. 11"_s, u"Феррит"_s}});
    } else if (setup == u"missing start page") {
        soundDatabase();
        QVERIFY(QFile::remove(atlas.folder() + u"texts/default.htm"_s));
    } else if (setup == u"start page a FIFO" || setup == u"start page a link to /dev/zero") {
        soundDatabase();
        const QString start = atlas.folder() + u"texts/default.htm"_s;
        QVERIFY(QFile::remove(start));
        if (setup == u"start page a FIFO") {
            QVERIFY(::mkfifo(QFile::encodeName(start).constData(), 0600) == 0);
        } else {
            QVERIFY(QFile::link(u"/dev/zero"_s, start));
        }
    } else if (setup == u"1 MB opis") {
        atlas.createMain({{40, u"texts\\fig11.htm"_s, u"Фиг. 11"_s, QString(QString(1 << 20, u'ж') + u"конец"_s)}});
    } else if (setup == u"100000 rows") {
        std::vector<Row> rows;
        rows.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            rows.push_back({i + 1, u"texts\\fig11.htm"_s, u"Фиг. %1"_s.arg(i), u"Описание %1 феррит"_s.arg(i)});
        }
        atlas.createMain(rows);
        writeSoundPages(atlas);
    } else if (setup == u"awkward folder") {
        soundDatabase();
    } else if (setup.startsWith(u"skin: ")) {
        soundDatabase();
        const QString kind = setup.mid(6);
        const QByteArray options = kSkinOptions.toUtf8();
        const QByteArray panel = pngOf(QColor(0x20, 0x30, 0x40));
        const QString asz = skins + u"nextalpha.asz"_s;
        QVERIFY(QDir().mkpath(skins));
        if (kind == u"truncated asz") {
            QVERIFY(writeZip(asz, {{"Options.dat", options}, {"panel.png", panel}}));
            writeFile(asz, readFile(asz).chopped(30));
        } else if (kind == u"not a zip") {
            writeFile(asz, randomBytes(2048, 5));
        } else if (kind == u"absolute entry") {
            QVERIFY(writeZip(asz, {{"Options.dat", "[PANEL]\ntexture = /tmp/panel.png\n"}, {"/tmp/panel.png", panel}}));
        } else if (kind == u"parent entry") {
            QVERIFY(writeZip(asz, {{"Options.dat", "[PANEL]\ntexture = ../panel.png\n"}, {"../panel.png", panel}}));
        } else if (kind == u"zip bomb") {
            QVERIFY(writeZip(asz, {{"Options.dat", options}, {"panel.png", QByteArray(64 << 20, '\0')}}));
        } else if (kind == u"missing image, packed") {
            QVERIFY(writeZip(asz, {{"Options.dat", options}}));
        } else if (kind == u"missing image, folder") {
            writeFile(skins + u"nextalpha/Options.dat"_s, options);
        } else if (kind == u"garbage Options.dat") {
            QVERIFY(writeZip(asz, {{"Options.dat", "\x01\x02]]][[\n= 5\n}{ red\n" + options}, {"panel.png", panel}}));
        } else if (kind == u"unknown sections") {
            writeFile(skins + u"nextalpha/Options.dat"_s,
                      "[SCROLLBAR]\nbackground = #123456\n[\xff\xfe]\nx = 1\n" + options);
            writeFile(skins + u"nextalpha/panel.png"_s, panel);
        } else {
            QFAIL(qPrintable(u"unknown skin case "_s + kind));
        }
    } else {
        QFAIL(qPrintable(u"unknown case "_s + setup));
    }
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void matrix_data();
    void matrix();
    void missingEngineModuleIsReported_data();
    void missingEngineModuleIsReported();
    void onlyTheNeededImagePluginIsLoaded();
    void anotherProcessWritesTheDatabase();
};

void TestProgram::initTestCase()
{
    QVERIFY2(QFileInfo(ProgramRun::programPath()).isExecutable(), qPrintable(ProgramRun::programPath()));
}

void TestProgram::matrix_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("subfolder");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QStringList>("said"); // on stderr, in the Application Error report, error box or skin note

    const QStringList creation{u"Application Error"_s, u"EDatabaseError"_s, u"basa.mdb"_s};
    const auto failsCreation = [&](const char *tag, const QString &setup, const QStringList &more = {}) {
        QTest::newRow(tag) << setup << QString() << Outcome::Exited << creation + more;
    };
    failsCreation("basa.mdb missing", u"missing"_s, {u"не найден"_s});
    failsCreation("basa.mdb is a directory", u"directory"_s, {u"Не является файлом"_s});
    failsCreation("random bytes", u"random"_s, {u"file is not a database"_s});
    failsCreation("a text file", u"text"_s, {u"file is not a database"_s});
    failsCreation("truncated inside the header", u"truncated header"_s, {u"malformed"_s});
    failsCreation("truncated after the schema", u"truncated body"_s, {u"malformed"_s});
    failsCreation("cannot be opened", u"unreadable"_s);
    failsCreation("a zip archive", u"zip archive"_s, {u"file is not a database"_s});
    failsCreation("a picture", u"picture"_s, {u"file is not a database"_s});
    failsCreation("Jet signature, garbage body", u"jet signature, body garbage"_s);
    failsCreation("Access 2007 signature, empty body", u"access 2007 signature"_s);

    const auto errorAtActivation = [&](const char *tag, const QString &setup, const QString &message) {
        QTest::newRow(tag) << setup << QString() << Outcome::ErrorBox << QStringList{message};
    };
    // SQLite reads an empty file as a database without tables.
    errorAtActivation("empty file", u"empty"_s, u"no such table: main"_s);
    errorAtActivation("SQLite database of another kind", u"sqlite of another kind"_s, u"no such table: main"_s);
    errorAtActivation("table main missing", u"no table main"_s, u"no such table: main"_s);
    errorAtActivation("Jet atlas without table main", u"jet atlas"_s, u"no such table: main"_s);
    errorAtActivation("start page a link to /dev/zero", u"start page a link to /dev/zero"_s, u"вне папки атласа"_s);

    const auto resets = [&](const char *tag, const QString &setup, const QStringList &said = {}) {
        QTest::newRow(tag) << setup << QString() << Outcome::Reset << said;
    };
    resets("main without files", u"main without files"_s);
    resets("rows with null files", u"null files"_s);
    resets("duplicate rows for an id", u"duplicates"_s);
    resets("files names a missing document", u"missing document"_s);
    resets("start page missing", u"missing start page"_s);
    resets("start page a FIFO", u"start page a FIFO"_s);
    resets("1 MB opis", u"1 MB opis"_s);
    resets("100000 rows", u"100000 rows"_s);
    QTest::newRow("folder with Cyrillic, blanks, # and %")
        << u"awkward folder"_s << u"Атлас сталей #1 100% и ещё"_s << Outcome::Reset << QStringList();

    resets("skin: truncated .asz", u"skin: truncated asz"_s, {u"packed skin"_s});
    resets("skin: .asz not a zip", u"skin: not a zip"_s, {u"packed skin"_s});
    resets("skin: absolute entry", u"skin: absolute entry"_s, {u"leads outside the skin"_s});
    resets("skin: .. entry", u"skin: parent entry"_s, {u"leads outside the skin"_s});
    resets("skin: zip bomb entry", u"skin: zip bomb"_s, {u"inflates beyond"_s});
    resets("skin: missing image, packed", u"skin: missing image, packed"_s, {u"no such entry"_s});
    resets("skin: missing image, folder", u"skin: missing image, folder"_s, {u"no such file"_s});
    resets("skin: garbage lines in Options.dat", u"skin: garbage Options.dat"_s, {u"not a \"key = value\" line"_s});
    resets("skin: unknown sections", u"skin: unknown sections"_s, {u"unknown section"_s});
}

void TestProgram::matrix()
{
    QFETCH(QString, setup);
    QFETCH(QString, subfolder);
    QFETCH(Outcome, outcome);
    QFETCH(QStringList, said);

    if (setup == u"jet atlas" && !QFileInfo::exists(jetFixture())) {
        QSKIP("the Jet fixtures folder ../shared/fixtures/jet is absent");
    }
    AtlasFixture atlas(subfolder);
    prepare(setup, atlas);
    if (QTest::currentTestFailed()) {
        return;
    }
    const QStringList before = snapshot(atlas.folder());

    ProgramRun program(atlas.folder());
    const Outcome seen = program.run();
    const QString err = program.standardError();
    QVERIFY2(seen != Outcome::NoProgress, qPrintable(u"no progress; stderr:\n"_s + err.right(4000)));
    QVERIFY2(!err.contains(u"AddressSanitizer"_s) && !err.contains(u"runtime error:"_s), qPrintable(err.right(8000)));
    QVERIFY2(seen == outcome, qPrintable(u"ended as %1; stderr:\n"_s.arg(int(seen)) + err.right(4000)));
    if (outcome == Outcome::Exited) {
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QVERIFY(err.startsWith(u"Application Error\n"_s) || err.contains(u"\nApplication Error\n"_s));
        QVERIFY2(program.errorBoxes().isEmpty(), qPrintable(err));
    } else {
        // Still alive and ticking after what it had to report; only then is it stopped.
        QVERIFY(program.stop());
        QVERIFY2(!err.contains(u"Application Error"_s), qPrintable(err));
        if (outcome == Outcome::Reset) {
            QVERIFY2(program.errorBoxes().isEmpty(), qPrintable(err));
        } else {
            QCOMPARE(program.errorBoxes().size(), 1);
            QVERIFY(program.errorBoxes().first().endsWith(u'.'));
        }
    }
    for (const QString &text : std::as_const(said)) {
        QVERIFY2(err.contains(text), qPrintable(u"\""_s + text + u"\" not in:\n"_s + err.right(4000)));
    }
    QCOMPARE(snapshot(atlas.folder()), before);
    // Nor anywhere under its home: no settings, no cache, no history.
    QCOMPARE(snapshot(program.home()), QStringList());
}

void TestProgram::missingEngineModuleIsReported_data()
{
    QTest::addColumn<QByteArray>("startPage");
    QTest::addColumn<bool>("reported");
    QTest::newRow("static page") << QByteArray("<html><head><title>Начало</title></head><body>Начало</body></html>")
                                 << false;
    QTest::newRow("page with a script")
        << QByteArray("<html><head><script>document.title = 'x';</script></head><body>Начало</body></html>") << true;
}

void TestProgram::missingEngineModuleIsReported()
{
    // The program alone, without the web engine module beside it: static
    // pages show as ever, and a page that needs a browser is reported in the
    // error box, which names what is missing.
    QFETCH(QByteArray, startPage);
    QFETCH(bool, reported);
    AtlasFixture atlas;
    prepare(u"awkward folder"_s, atlas);
    atlas.writePage(u"texts/default.htm"_s, startPage);
    QTemporaryDir lone;
    QVERIFY(QFile::copy(ProgramRun::programPath(), lone.filePath(u"tevrolan"_s)));
    ProgramRun program(atlas.folder(), lone.filePath(u"tevrolan"_s));
    const Outcome seen = program.run();
    const QString err = program.standardError();
    QVERIFY2(seen == Outcome::Reset || seen == Outcome::ErrorBox, qPrintable(err.right(4000)));
    // The page is shown once the window is on screen, so its box may follow the first view reset.
    QVERIFY(program.waitForTicks(2));
    QCOMPARE(!program.errorBoxes().isEmpty(), reported);
    if (reported) {
        QVERIFY2(program.errorBoxes().first().contains(u"модуль просмотра документов"_s) &&
                     program.errorBoxes().first().contains(u"только в браузере"_s),
                 qPrintable(program.errorBoxes().join(u'\n')));
    }
    QVERIFY(program.stop());
    QVERIFY2(!program.standardError().contains(u"Application Error"_s), qPrintable(program.standardError()));
}

void TestProgram::onlyTheNeededImagePluginIsLoaded()
{
    // The window's own pictures are PNG and JPEG and the skin's PNG: once the
    // window is up, the JPEG plugin is the only image plugin in the process.
    // Leaving any picture's format to be guessed would map all of them.
    AtlasFixture atlas;
    prepare(u"awkward folder"_s, atlas);
    ProgramRun program(atlas.folder());
    const Outcome seen = program.run();
    QVERIFY2(seen == Outcome::Reset, qPrintable(program.standardError().right(4000)));
    QFile maps(u"/proc/%1/maps"_s.arg(program.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QStringList plugins;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype at = line.indexOf("/imageformats/");
        const QString name = at < 0 ? QString() : QString::fromLocal8Bit(line.mid(at + 14));
        if (!name.isEmpty() && !plugins.contains(name)) {
            plugins.append(name);
        }
    }
    QCOMPARE(plugins, QStringList{u"libqjpeg.so"_s});
    QVERIFY(program.stop());
}

void TestProgram::anotherProcessWritesTheDatabase()
{
    AtlasFixture atlas;
    atlas.createMain(soundRows());
    writeSoundPages(atlas);

    // This test process is the other program: it writes basa.mdb in short
    // transactions from before the viewer starts until after it is up.
    std::atomic<bool> halt{false};
    std::atomic<int> written{0};
    QString writerError;
    const QString path = atlas.databasePath();
    std::thread writer([&] {
        const QString name = u"writer"_s;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(path);
            // A writer that waited longer than this for the viewer would fail its commit.
            db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=1000"_s);
            if (!db.open()) {
                writerError = db.lastError().text();
            }
            for (int i = 0; writerError.isEmpty() && (!halt || i < 50); ++i) {
                if (!db.transaction()) {
                    writerError = db.lastError().text();
                    break;
                }
                QSqlQuery q(db);
                if (!q.exec(u"insert into main values (%1, 'texts\\fig11.htm', 'Новая %1', 'добавлена')"_s.arg(10000 +
                                                                                                               i)) ||
                    !q.exec(u"update main set opis = 'правка %1' where Ni = 41"_s.arg(i))) {
                    writerError = q.lastError().text();
                    db.rollback();
                    break;
                }
                q.finish();
                if (!db.commit()) {
                    writerError = db.lastError().text();
                    break;
                }
                ++written;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    });

    ProgramRun program(atlas.folder());
    const Outcome seen = program.run(3);
    halt = true;
    writer.join();
    QVERIFY2(writerError.isEmpty(), qPrintable(writerError));
    QVERIFY2(seen == Outcome::Reset, qPrintable(program.standardError()));
    QVERIFY(program.errorBoxes().isEmpty());
    QVERIFY(program.isRunning());

    // The file holds exactly what the writer wrote, and stays so while the viewer goes on.
    const QStringList afterWriter = snapshot(atlas.folder());
    const int rows = written;
    QVERIFY(rows >= 50);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(u"select count(*), max(Ni) from main"_s) && q.next());
        QCOMPARE(q.value(0).toInt(), int(soundRows().size()) + rows);
        QCOMPARE(q.value(1).toInt(), 10000 + rows - 1);
        QVERIFY(q.exec(u"select opis from main where Ni = 41"_s) && q.next());
        QCOMPARE(q.value(0).toString(), u"правка %1"_s.arg(rows - 1));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"check"_s);
    QVERIFY(program.waitForTicks(2));
    QVERIFY(program.stop());
    QCOMPARE(snapshot(atlas.folder()), afterWriter);
    QCOMPARE(snapshot(program.home()), QStringList());
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
