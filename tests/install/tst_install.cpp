// The installed program: `cmake --install` into a fresh prefix lays out one
// program folder holding the program, the Jet reader and the sample atlas, a
// launcher in bin/, the menu entry, the icons and the AppStream data; the
// desktop's own validators accept what was installed; and the installed program
// starts headless on its own atlas, also after the whole tree was moved.

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtTest>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace {

const QString kAppId = QString::fromUtf8(TEVROLAN_APP_ID);
const QString kProgramDir = QString::fromUtf8(TEVROLAN_INSTALL_PROGRAM_DIR);
const QString kDataDir = QString::fromUtf8(TEVROLAN_INSTALL_DATADIR);
const QString kBinDir = QString::fromUtf8(TEVROLAN_INSTALL_BINDIR);

// Only keeps a hung child from hanging the test; nothing here is timed.
constexpr int kGuardMs = 120000;

struct ToolRun
{
    bool started = false;
    bool crashed = false;
    int exitCode = -1;
    QString output; // stdout and stderr together
};

ToolRun runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolRun run;
    run.started = process.waitForStarted(kGuardMs);
    if (!run.started) {
        run.output = process.errorString();
        return run;
    }
    if (!process.waitForFinished(kGuardMs)) {
        process.kill();
        process.waitForFinished(kGuardMs);
    }
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

QString describe(const QString &program, const ToolRun &run)
{
    return u"%1: started %2, crashed %3, exit %4\n%5"_s.arg(program)
        .arg(int(run.started))
        .arg(int(run.crashed))
        .arg(run.exitCode)
        .arg(run.output);
}

QString installInto(const QString &prefix)
{
    const QString cmake = QString::fromUtf8(TEVROLAN_CMAKE_COMMAND);
    const ToolRun run = runTool(cmake, {u"--install"_s, QString::fromUtf8(TEVROLAN_BUILD_DIR), u"--prefix"_s, prefix});
    return run.started && !run.crashed && run.exitCode == 0 ? QString() : describe(cmake, run);
}

// Relative path and size of every file under `root`, links as links.
QStringList listing(const QString &root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = info.filePath().mid(root.size());
        if (info.isSymLink()) {
            lines.append(relative + u" link"_s);
        } else if (info.isDir()) {
            lines.append(relative + u" folder"_s);
        } else {
            lines.append(relative + u' ' + QString::number(info.size()));
        }
    }
    lines.sort();
    return lines;
}

// The keys of the [Desktop Entry] group.
QHash<QString, QString> desktopEntry(const QString &fileName)
{
    QHash<QString, QString> keys;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return keys;
    }
    bool inEntry = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(u'[')) {
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (inEntry && equals > 0 && !line.startsWith(u'#')) {
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        }
    }
    return keys;
}

// The program started headless from `launcher`, with nothing that points it to
// the build tree, and watched through its diagnostics on stderr.
class InstalledRun
{
public:
    explicit InstalledRun(const QString &launcher)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"TEVROLAN_PROGRAM_DIR"_s);
        env.remove(u"TEVROLAN_SOURCE_DIR"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"QT_LOGGING_RULES"_s, u"tevrolan.timing=true\ntevrolan.app*=true"_s);
        env.insert(u"HOME"_s, m_home.path());
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u".config"_s));
        env.insert(u"XDG_CACHE_HOME"_s, m_home.filePath(u".cache"_s));
        env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u".local/share"_s));
        m_process.setProcessEnvironment(env);
        m_process.setProgram(launcher);
        // Started away from its folder: the atlas must be found through the binary, not the working folder.
        m_process.setWorkingDirectory(m_home.path());
    }

    ~InstalledRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kGuardMs);
        }
    }

    bool start()
    {
        m_process.start();
        return m_process.waitForStarted(kGuardMs);
    }

    // Waits until stderr after `from` matches `pattern`; false when the
    // program ended first.
    QRegularExpressionMatch waitFor(const QRegularExpression &pattern, qsizetype from = 0)
    {
        const QDeadlineTimer guard(kGuardMs);
        for (;;) {
            m_stderr += m_process.readAllStandardError();
            const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(m_stderr.mid(from)));
            if (match.hasMatch() || m_process.state() == QProcess::NotRunning || guard.hasExpired()) {
                return match;
            }
            m_process.waitForReadyRead(int(qMin<qint64>(guard.remainingTime(), 1000)));
        }
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qsizetype seen() const { return m_stderr.size(); }
    QString standardError() const { return QString::fromUtf8(m_stderr); }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_stderr;
};

} // namespace

class InstallTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void programFolderHoldsProgramAndAtlas_data();
    void programFolderHoldsProgramAndAtlas();
    void programFolderIsTheBuiltOne();
    void launcherLinksToTheProgram();
    void jetReaderRunsBesideTheProgram();
    void iconsInTheTheme_data();
    void iconsInTheTheme();
    void documentsInstalled_data();
    void documentsInstalled();
    void validatorsAcceptTheFiles_data();
    void validatorsAcceptTheFiles();
    void desktopEntryStartsTheProgram_data();
    void desktopEntryStartsTheProgram();
    void metainfoDescribesTheProgram();
    void startsOnItsOwnAtlas_data();
    void startsOnItsOwnAtlas();

private:
    QString installed(const QString &relative) const { return m_prefix + u'/' + relative; }
    QString desktopFile(const QString &suffix = {}) const
    {
        return installed(kDataDir + u"/applications/"_s + kAppId + suffix + u".desktop"_s);
    }
    QString metainfoFile() const { return installed(kDataDir + u"/metainfo/"_s + kAppId + u".metainfo.xml"_s); }

    QTemporaryDir m_root;
    QString m_prefix;
};

void InstallTest::initTestCase()
{
    QVERIFY2(m_root.isValid(), qPrintable(m_root.errorString()));
    m_prefix = m_root.filePath(u"prefix"_s);
    const QString failure = installInto(m_prefix);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void InstallTest::programFolderHoldsProgramAndAtlas_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");

    QTest::newRow("program") << u"tevrolan"_s << true;
    QTest::newRow("jet reader") << u"tevrolan-jetreader"_s << true;
    // A shared object, not a program: Debian wants it without the execute bit.
    QTest::newRow("document engine") << u"tevrolan-webengine.so"_s << false;
    QTest::newRow("database") << u"basa.mdb"_s << false;
    QTest::newRow("start page") << u"texts/default.htm"_s << false;
    QTest::newRow("first figure page") << u"texts/fig11.htm"_s << false;
    QTest::newRow("stylesheet") << u"texts/atlas.css"_s << false;
    QTest::newRow("first micrograph") << u"texts/img/fig11.jpg"_s << false;
    QTest::newRow("last micrograph") << u"texts/img/fig75.jpg"_s << false;
    QTest::newRow("an original of a micrograph") << u"texts/img/fig75-full.jpg"_s << false;
    QTest::newRow("skin folder") << u"skins/nextalpha/Options.dat"_s << false;
    QTest::newRow("packed skin") << u"skins/nextalpha.asz"_s << false;
}

void InstallTest::programFolderHoldsProgramAndAtlas()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);

    const QFileInfo info(installed(kProgramDir + u'/' + path));
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    QVERIFY(info.size() > 0);
    QCOMPARE(info.isExecutable(), executable);
    QVERIFY(info.permissions().testFlag(QFileDevice::ReadOther));
}

void InstallTest::programFolderIsTheBuiltOne()
{
    // What the build lays out for the program to run from is exactly what gets
    // installed: no page or picture left behind, no test or build tool let in.
    const QString built = QString::fromUtf8(TEVROLAN_BUILT_PROGRAM_DIR);
    QCOMPARE(listing(installed(kProgramDir)), listing(built));
}

void InstallTest::launcherLinksToTheProgram()
{
    const QString launcher = installed(kBinDir + u"/tevrolan"_s);
    QVERIFY2(QFileInfo(launcher).isSymLink(), qPrintable(launcher));
    // Relative, so that the tree still works wherever it is moved or unpacked.
    const std::filesystem::path target = std::filesystem::read_symlink(launcher.toStdString());
    QVERIFY2(target.is_relative(), target.c_str());
    QCOMPARE(QFileInfo(launcher).canonicalFilePath(),
             QFileInfo(installed(kProgramDir + u"/tevrolan"_s)).canonicalFilePath());
}

void InstallTest::jetReaderRunsBesideTheProgram()
{
    // Its libraries resolve and it answers in its own protocol: a usage failure for no arguments.
    const QString reader = installed(kProgramDir + u"/tevrolan-jetreader"_s);
    const ToolRun run = runTool(reader, {});
    QVERIFY2(run.started && !run.crashed, qPrintable(describe(reader, run)));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.contains(u"usage: tevrolan-jetreader"_s), qPrintable(run.output));
}

void InstallTest::iconsInTheTheme_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        QTest::addRow("%dx%d", size, size) << size;
    }
}

void InstallTest::iconsInTheTheme()
{
    QFETCH(int, size);
    const QString path = installed(u"%1/icons/hicolor/%2x%2/apps/%3.png"_s.arg(kDataDir).arg(size).arg(kAppId));
    const QImage icon(path);
    QVERIFY2(!icon.isNull(), qPrintable(path));
    QCOMPARE(icon.size(), QSize(size, size));
    QVERIFY(icon.hasAlphaChannel());
    // Drawn, not blank: the centre of the clipboard is opaque.
    QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
}

void InstallTest::documentsInstalled_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("start");

    // Compressed the way Debian wants them: gzip with no file name stored.
    const QByteArray gzipNoName("\x1f\x8b\x08\x00", 4);
    QTest::newRow("manual page") << kDataDir + u"/man/man1/tevrolan.1.gz"_s << gzipNoName;
    QTest::newRow("changelog") << kDataDir + u"/doc/tevrolan/changelog.gz"_s << gzipNoName;
    QTest::newRow("copyright") << kDataDir + u"/doc/tevrolan/copyright"_s << "Тевролан"_ba;
}

void InstallTest::documentsInstalled()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, start);

    QFile file(installed(path));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray head = file.read(start.size());
    QCOMPARE(head, start);
    QVERIFY(file.size() > start.size() + 16);
}

void InstallTest::validatorsAcceptTheFiles_data()
{
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");

    QTest::newRow("desktop entry") << u"desktop-file-validate"_s << QStringList() << desktopFile();
    QTest::newRow("measuring entry") << u"desktop-file-validate"_s << QStringList() << desktopFile(u".micrograph"_s);
    QTest::newRow("metainfo") << u"appstreamcli"_s << QStringList{u"validate"_s, u"--no-net"_s} << metainfoFile();
}

void InstallTest::validatorsAcceptTheFiles()
{
    QFETCH(QString, validator);
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);

    QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
    const QString program = QStandardPaths::findExecutable(validator);
    QVERIFY2(!program.isEmpty(), qPrintable(validator + u" is not installed (tools/install-deps.sh installs it)"_s));
    const ToolRun run = runTool(program, arguments << file);
    QVERIFY2(run.started && !run.crashed && run.exitCode == 0, qPrintable(describe(program, run)));
    // Warnings and errors fail too; only informational hints may remain.
    static const QRegularExpression complaint(u"^(W|E|[^:\\n]*: (warning|error)):"_s,
                                              QRegularExpression::MultilineOption);
    QVERIFY2(!complaint.match(run.output).hasMatch(), qPrintable(run.output));
}

void InstallTest::desktopEntryStartsTheProgram_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QStringList>("mimeTypes");
    QTest::newRow("atlas") << desktopFile() << u"Тевролан"_s << QString() << QStringList();
    // Offered by file managers for the picture kinds a microscope camera writes.
    QTest::newRow("measuring") << desktopFile(u".micrograph"_s) << u"Тевролан — измерение микроструктуры"_s
                               << u"--micrograph=%f"_s
                               << QStringList{u"image/jpeg"_s, u"image/png"_s, u"image/bmp"_s, u"image/tiff"_s};
}

void InstallTest::desktopEntryStartsTheProgram()
{
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(QString, arguments);
    QFETCH(QStringList, mimeTypes);
    const QHash<QString, QString> entry = desktopEntry(file);
    QCOMPARE(entry.value(u"Type"_s), u"Application"_s);
    QCOMPARE(entry.value(u"Name"_s), name);
    QCOMPARE(entry.value(u"MimeType"_s).split(u';', Qt::SkipEmptyParts), mimeTypes);
    static const QRegularExpression cyrillic(u"\\p{Cyrillic}{4,}"_s);
    QVERIFY2(cyrillic.match(entry.value(u"Comment"_s)).hasMatch(), qPrintable(entry.value(u"Comment"_s)));
    const QStringList categories = entry.value(u"Categories"_s).split(u';', Qt::SkipEmptyParts);
    QVERIFY2(categories.contains(u"Education"_s) && categories.contains(u"Science"_s),
             qPrintable(categories.join(u';')));
    QCOMPARE(entry.value(u"Icon"_s), kAppId);
    QCOMPARE(entry.value(u"Terminal"_s), u"false"_s);
    // The command is the launcher in bin/, found on the PATH.
    const QStringList exec = entry.value(u"Exec"_s).split(u' ');
    const QString command = exec.value(0);
    QCOMPARE(command, u"tevrolan"_s);
    QCOMPARE(exec.mid(1).join(u' '), arguments);
    QVERIFY(QFileInfo(installed(kBinDir + u'/' + command)).isExecutable());
}

void InstallTest::metainfoDescribesTheProgram()
{
    QFile file(metainfoFile());
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    QXmlStreamReader xml(&file);
    // The untranslated text of each element of interest, by its path from the root.
    const QStringList wanted{u"component/id"_s, u"component/name"_s, u"component/launchable"_s,
                             u"component/provides/binary"_s, u"component/screenshots/screenshot/image"_s};
    QHash<QString, QString> found;
    QStringList path;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            path.append(xml.name().toString());
            const QString where = path.join(u'/');
            const bool translated = !xml.attributes().value(u"xml:lang"_s).isEmpty();
            if (wanted.contains(where) && !translated && !found.contains(where)) {
                found.insert(where, xml.readElementText().trimmed());
                path.removeLast(); // readElementText() consumed the end of the element
            }
        } else if (xml.isEndElement()) {
            path.removeLast();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(found.value(u"component/id"_s), kAppId);
    QCOMPARE(found.value(u"component/name"_s), u"Тевролан"_s);
    QCOMPARE(found.value(u"component/launchable"_s), kAppId + u".desktop"_s);
    QCOMPARE(found.value(u"component/provides/binary"_s), u"tevrolan"_s);
    const QString image = found.value(u"component/screenshots/screenshot/image"_s);
    const QUrl screenshot(image);
    QVERIFY2(screenshot.isValid() && screenshot.scheme() == u"https" && !screenshot.host().isEmpty(),
             qPrintable(image));
}

void InstallTest::startsOnItsOwnAtlas_data()
{
    QTest::addColumn<bool>("moved");

    QTest::newRow("where installed") << false;
    QTest::newRow("after the tree was moved") << true;
}

void InstallTest::startsOnItsOwnAtlas()
{
    QFETCH(bool, moved);

    QString prefix = m_prefix;
    if (moved) {
        // A portable folder copied to another place: nothing may point back to where it was made.
        const QString before = m_root.filePath(u"made-here"_s);
        const QString failure = installInto(before);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        prefix = m_root.filePath(u"carried/elsewhere"_s);
        QVERIFY(QDir().mkpath(m_root.filePath(u"carried"_s)));
        QVERIFY(QDir().rename(before, prefix));
    }
    const QString programFolder = QFileInfo(prefix + u'/' + kProgramDir).canonicalFilePath();
    QVERIFY(!programFolder.isEmpty());

    InstalledRun run(prefix + u'/' + kBinDir + u"/tevrolan"_s);
    QVERIFY(run.start());
    static const QRegularExpression loaded(u"tevrolan\\.timing: loaded \\S+ (\\w+) (\\S+)"_s);
    const QRegularExpressionMatch load = run.waitFor(loaded);
    QVERIFY2(load.hasMatch(), qPrintable(run.standardError()));
    QCOMPARE(load.captured(1), u"ok"_s);
    QCOMPARE(QUrl(load.captured(2)), QUrl::fromLocalFile(programFolder + u"/texts/default.htm"_s));
    // Up and serving its event loop after the start page, not on its way out.
    static const QRegularExpression twoTicks(u"clock tick[\\s\\S]*clock tick"_s);
    QVERIFY2(run.waitFor(twoTicks, run.seen()).hasMatch(), qPrintable(run.standardError()));
    QVERIFY2(run.isRunning(), qPrintable(run.standardError()));
    QVERIFY2(!run.standardError().contains(u"error box:"_s), qPrintable(run.standardError()));
}

QTEST_GUILESS_MAIN(InstallTest)

#include "tst_install.moc"
