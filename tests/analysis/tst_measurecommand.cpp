/*
 * Runs the built tevrolan program as a separate process and checks its exit status, tab-separated
 * table and error stream for grain, phase and graphite measurement. initTestCase draws pictures
 * with known answers and lays out a folder of good, flat, forbidden and special files that later
 * tests share. Each test passes arguments to runProgram, which returns a Run, and then reads cells
 * out of its rows. Expected values come from the drawn geometry or from calling the measuring
 * library directly on the same picture. Across the tests, exit status 0 stands for a complete run,
 * 1 for a run where some file was left out or not measured, and 2 for bad arguments.
 */
#include "HandMadeTiff.h"
#include "PoissonVoronoiPicture.h"
#include "TaggedTiff.h"

#include "measure/GrainMap.h"
#include "measure/GrainSize.h"
#include "measure/TestPattern.h"
#include "viewer/micrograph/SpecimenFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace tevrolan;

namespace {

// What one run of the program left behind. A default-made Run means that the program did not start
// or did not finish in time, so a check on its status fails without a separate error path.
struct Run
{
    // The program's exit code, or -1 when it crashed, did not start or was killed for running too
    // long. The tests expect 0, 1 or 2, so -1 matches none of them.
    int status = -1;
    // The table's lines, the blank one before the statistics too.
    QStringList rows;
    // The whole error stream as one text, since tests look for a part of a message in it. Empty
    // after a timeout too, so an empty value proves success only together with the status.
    QString errors;

    // The data rows: those under the header, up to the blank line.
    QList<QStringList> dataRows() const
    {
        // With no output at all, mid(1) of the empty list is empty too and the result has no rows.
        QList<QStringList> data;
        for (const QString &row : rows.mid(1)) {
            // The statistics under the blank line have the same columns as the data, so without
            // this stop they would be counted as measured files.
            if (row.isEmpty()) {
                break;
            }
            // split keeps empty cells, so a column's index in the header fits each row even where
            // a scale or a note is blank.
            data.append(row.split(u'\t'));
        }
        return data;
    }
};

// The built program, with no display and no platform chosen: measuring must not need a window system. A Russian
// locale shows that numbers still come with a decimal point. `folder`, where given, is its working folder.
// `asNobody`: run as the unprivileged user, where the tests run as root, whom no permission stops.
Run runProgram(const QStringList &arguments, const QString &folder = {}, bool asNobody = false)
{
    QProcess process;
    if (!folder.isEmpty()) {
        process.setWorkingDirectory(folder);
    }
    // Starts from the tests' own environment, so that library and plugin paths still reach the
    // program, and then changes just the display and locale variables.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s}) {
        environment.remove(name);
    }
    // LC_ALL outranks LANG and the single LC_ variables, so whatever locale the tests were started
    // in does not reach the program.
    environment.insert(u"LC_ALL"_s, u"ru_RU.UTF-8"_s);
    environment.insert(u"LANG"_s, u"ru_RU.UTF-8"_s);
    process.setProcessEnvironment(environment);
    // With the variable unset this becomes /tevrolan; initTestCase checks that the file exists
    // before any test runs it.
    const QString program = qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + u"/tevrolan"_s;
    if (asNobody) {
        // setpriv's own options come first, then the program, then its arguments. It replaces
        // itself with the program, so the exit status read below is the program's. Clearing the
        // supplementary groups matters, as otherwise root's groups would stay and could still
        // grant access.
        process.start(u"setpriv"_s,
                      QStringList{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, program} + arguments);
    } else {
        process.start(program, arguments);
    }
    Run run;
    // A FIFO or a device named as a picture must not hold the program: far less than this.
    if (!process.waitForFinished(60000)) {
        // waitForFinished also returns false when the program could not be started; kill then has
        // nothing to do. The second wait reaps the killed process before QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        return run;
    }
    // exitCode means nothing after a crash, so a crash is turned into -1 rather than passing as
    // some ordinary status.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.rows = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    // Output ending in a newline splits into one empty string too many: "a\nb\n" gives a, b and an
    // empty one. Just that last one goes, so the blank line before the statistics stays. Empty
    // output splits into a single empty string, which is removed as well, and so badOptions can
    // test rows for being empty.
    if (!run.rows.isEmpty() && run.rows.constLast().isEmpty()) {
        run.rows.removeLast();
    }
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Poisson–Voronoi grains of mean intercept `interceptPixels`, and the true G at `micrometresPerPixel` on the
// program's own test lines.
double writeGrains(const QString &file, double interceptPixels, double micrometresPerPixel, quint32 seed)
{
    // For Poisson–Voronoi cells the mean intercept is π/4 times the square root of the mean area,
    // solved here for the area. An intercept of 25 px gives (100/π)² ≈ 1013 px² per grain.
    const double area = std::pow(4.0 * interceptPixels / std::numbers::pi, 2.0);
    const PoissonVoronoiPicture picture({{500, 400}, area, 2.0, 6.0, 0.0, seed});
    // A failed save is reported as NaN, which initTestCase catches with isfinite.
    if (!picture.image().save(file)) {
        return std::nan("");
    }
    // The size must equal the picture's 500 × 400, or the true intercepts would be counted on
    // lines other than those laid over the picture.
    const QList<QLineF> lines = testPatternLines(QSizeF(500, 400));
    return interceptResult(totalLineLength(lines) * micrometresPerPixel, picture.trueIntercepts(lines)).astmGrainNumber;
}

double number(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : std::nan("");
}

} // namespace

// Qt Test calls initTestCase first and then the other slots; a slot ending in _data fills the
// table for the slot of the same name, which runs once per row. The fixtures are shared, so a test
// may add files to m_folder but must leave the existing ones as they are.
class TestMeasureCommand final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void grainTable();
    void phaseTable();
    void graphiteTable();
    void tiffGivesTheScale();
    void unreadableFileAmongGoodOnes();
    void badOptions_data();
    void badOptions();
    void help();
    void version();
    void batches_data();
    void batches();
    void scaleWrittenInTheFile_data();
    void scaleWrittenInTheFile();

private:
    // Pictures passed to the program by full path, so these runs need no working folder. Both
    // temporary folders are removed with the test object.
    QTemporaryDir m_folder;
    // Pictures laid out as a teacher's folder would hold them, named relative to it.
    QTemporaryDir m_lab;
    // Full paths of the two grain pictures, set in initTestCase and used by the grain, broken file
    // and bad option tests.
    QString m_first;
    QString m_second;
    // True ASTM grain numbers of m_first and m_second at 0.5 µm per pixel. They hold for that
    // scale alone, so a test comparing with them must pass the same one.
    double m_firstG = 0.0;
    double m_secondG = 0.0;
};

// Builds the fixtures. If a check fails here, Qt Test runs none of the tests, so they can rely on
// the files being there.
void TestMeasureCommand::initTestCase()
{
    QVERIFY(QFile::exists(qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + u"/tevrolan"_s));
    m_first = m_folder.filePath(u"поле 1.png"_s);
    m_second = m_folder.filePath(u"поле 2.png"_s);
    // At 0.5 µm per pixel the pictures aim at mean intercepts of 12.5 and 14 µm, near G 9.4 and
    // 9.0. The number kept is the one counted on the drawn boundaries, not this aim.
    m_firstG = writeGrains(m_first, 25.0, 0.5, 1u);
    m_secondG = writeGrains(m_second, 28.0, 0.5, 2u);
    QVERIFY(std::isfinite(m_firstG) && std::isfinite(m_secondG));

    const QDir lab(m_lab.path());
    QVERIFY(lab.mkpath(u"поля/подпапка"_s) && lab.mkpath(u"пусто"_s));
    // Number 10 is there for the order of names: by plain text it would come before number 2, by
    // value after it. The copy outside the folder serves the rows that give it no scale.
    for (const QString &name : {u"поля/поле 1.png"_s, u"поля/поле 10.png"_s, u"без масштаба.png"_s}) {
        QVERIFY(QFile::copy(m_first, lab.filePath(name)));
    }
    QVERIFY(QFile::copy(m_second, lab.filePath(u"поля/поле 2.png"_s)));
    QVERIFY(QFile::copy(m_second, lab.filePath(u"поля/подпапка/поле 3.png"_s)));
    // Not a picture's name: left out of the folder's list.
    QVERIFY(QFile::copy(m_second, lab.filePath(u"поля/заметки.txt"_s)));
    // One grey level over the whole picture leaves nothing to separate into phases, be it white,
    // black or in between.
    for (const auto &[name, level] :
         {std::pair(u"белый.png"_s, 255), std::pair(u"чёрный.png"_s, 0), std::pair(u"серый.png"_s, 128)}) {
        QImage flat(200, 150, QImage::Format_RGB32);
        flat.fill(QColor(level, level, level));
        QVERIFY(flat.save(lab.filePath(name)));
    }
    QVERIFY(QFile::copy(m_first, lab.filePath(u"запрет.png"_s)));
    // An empty permission set takes reading away from the owner as well. Removing the file later
    // depends on the folder's permissions, not on the file's.
    QVERIFY(QFile::setPermissions(lab.filePath(u"запрет.png"_s), QFileDevice::Permissions()));
    // The folder open to every user, as the forbidden picture's row runs the program as nobody where tests run as
    // root.
    QVERIFY(QFile::setPermissions(m_lab.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                    QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                    QFileDevice::ExeGroup));
    QVERIFY(::mkfifo(QFile::encodeName(lab.filePath(u"канал"_s)).constData(), 0600) == 0);
}

// Each row is one command line, run inside m_lab so that names stay relative. The rows fix how a
// batch goes on past a bad file: the status becomes 1, the reason goes to the error stream, and
// the good files still get their table rows.
void TestMeasureCommand::batches_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("files");    // the data rows' first cells, in order
    QTest::addColumn<QList<double>>("scales"); // each row's scale; 0: an empty cell
    QTest::addColumn<QString>("error");        // a part of the error stream; empty: nothing there
    const QString grain = u"--measure=grain"_s;
    // The expected order takes the numbers in names by value: 1, 2, 10.
    const QStringList fields{u"поля/поле 1.png"_s, u"поля/поле 2.png"_s, u"поля/поле 10.png"_s};
    QTest::newRow("папка по порядку имён") << QStringList{grain, u"--um-per-px=0.5"_s, u"поля"_s} << 0 << fields
                                           << QList<double>{0.5, 0.5, 0.5} << QString();
    // The folder is given with a trailing slash, which must not be doubled in the names. The
    // subfolder's picture comes after the folder's own.
    QTest::newRow("папка с подпапками") << QStringList{grain, u"--recursive"_s, u"--um-per-px=0.5"_s, u"поля/"_s} << 0
                                        << (fields + QStringList{u"поля/подпапка/поле 3.png"_s})
                                        << QList<double>{0.5, 0.5, 0.5, 0.5} << QString();
    // A scale holds for the files after it until the next one: the first file gets 0.5 and the
    // other two 0.25. The second scale is also written as a separate argument and with a decimal
    // comma.
    QTest::newRow("два масштаба")
        << QStringList{grain,     u"--um-per-px=0.5"_s, u"поля/поле 1.png"_s, u"--um-per-px"_s,
                       u"0,25"_s, u"поля/поле 2.png"_s, u"поля/поле 10.png"_s}
        << 0 << fields << QList<double>{0.5, 0.25, 0.25} << QString();
    // The option stands after the first file and so does not reach back to it. That file is left
    // out with a reason, and the second is measured.
    QTest::newRow("снимок без масштаба пропущен")
        << QStringList{grain, u"без масштаба.png"_s, u"--um-per-px=0.5"_s, u"поля/поле 1.png"_s} << 1
        << QStringList{u"поля/поле 1.png"_s} << QList<double>{0.5}
        << u"Для снимка «без масштаба.png» не задан масштаб: укажите --um-per-px перед ним."_s;
    QTest::newRow("graphite: снимок без масштаба пропущен")
        << QStringList{u"--measure=graphite"_s, u"без масштаба.png"_s, u"--um-per-px=0.5"_s, u"поля/поле 1.png"_s} << 1
        << QStringList{u"поля/поле 1.png"_s} << QList<double>{0.5}
        << u"Для снимка «без масштаба.png» не задан масштаб: укажите --um-per-px перед ним."_s;
    QTest::newRow("нет файла") << QStringList{grain, u"--um-per-px=1"_s, u"поля/нет.png"_s, u"поля/поле 1.png"_s} << 1
                               << QStringList{u"поля/поле 1.png"_s} << QList<double>{1.0}
                               << u"Снимок «поля/нет.png» не найден"_s;
    QTest::newRow("пустая папка") << QStringList{grain, u"--um-per-px=1"_s, u"пусто"_s} << 1 << QStringList()
                                  << QList<double>() << u"В папке «пусто» нет снимков"_s;
    QTest::newRow("FIFO") << QStringList{grain, u"--um-per-px=1"_s, u"канал"_s} << 1 << QStringList() << QList<double>()
                          << u"«канал» — канал, а не файл снимка"_s;
    // With no scale given either, the message must still be about the pipe, not about the missing
    // scale.
    QTest::newRow("FIFO без масштаба") << QStringList{grain, u"канал"_s} << 1 << QStringList() << QList<double>()
                                       << u"«канал» — канал"_s;
    // The device gives zero bytes without end, so reading it to its end would not finish.
    // Measuring phases needs no scale, hence none in this row or the next ones.
    QTest::newRow("/dev/zero") << QStringList{u"--measure=phase"_s, u"/dev/zero"_s} << 1 << QStringList()
                               << QList<double>() << u"«/dev/zero» — устройство, а не файл снимка"_s;
    QTest::newRow("нет прав") << QStringList{u"--measure=phase"_s, u"запрет.png"_s} << 1 << QStringList()
                              << QList<double>() << u"Снимок «запрет.png» недоступен: нет прав на чтение"_s;
    // Unlike a file that cannot be opened, a flat picture keeps its row in the table, with an
    // empty scale cell, while the status is still 1 and the error stream names it.
    for (const QString &flat : {u"белый.png"_s, u"чёрный.png"_s, u"серый.png"_s}) {
        QTest::addRow("phase: %s", qPrintable(flat))
            << QStringList{u"--measure=phase"_s, flat} << 1 << QStringList{flat} << QList<double>{0.0}
            << u"Снимок «%1» не измерен: снимок без контраста"_s.arg(flat);
    }
}

// Runs one row of the table and compares status, messages, file order and scales. The last check
// follows from the table's shape: with two fields the output is longer than the header and its
// data rows, and with one or none it is not.
void TestMeasureCommand::batches()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, files);
    QFETCH(QList<double>, scales);
    QFETCH(QString, error);
    // Root reads a file in spite of its permissions, so the forbidden picture would be measured
    // and the row would fail for the wrong reason.
    const bool asNobody = arguments.contains(u"запрет.png"_s) && ::geteuid() == 0;
    // A trial run with --version shows whether setpriv works here and whether the other user can
    // reach and start the program. It comes before the timer, so its time is not counted.
    if (asNobody && (QStandardPaths::findExecutable(u"setpriv"_s).isEmpty() ||
                     runProgram({u"--version"_s}, m_lab.path(), true).status != 0)) {
        QSKIP("root reads a file whatever its permissions, and the program cannot run as nobody from here");
    }
    QElapsedTimer timer;
    timer.start();
    const Run run = runProgram(arguments, m_lab.path(), asNobody);
    // Refused at once, never waiting on a FIFO for a writer.
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(run.status, status);
    if (error.isEmpty()) {
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors));
    } else {
        QVERIFY2(run.errors.contains(error), qPrintable(run.errors));
        // The usage text belongs to bad arguments, which end in status 2; a file that cannot be
        // measured must not bring it up.
        QVERIFY2(!run.errors.contains(u"Использование"_s), qPrintable(run.errors));
    }
    const QList<QStringList> data = run.dataRows();
    QStringList named;
    for (const QStringList &row : data) {
        named.append(row[0]);
    }
    // Compared before the loop because this also settles the number of rows: scales holds one
    // value per expected file, so scales[i] below stays in range.
    QCOMPARE(named, files);
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Where no scale is expected, the cell's raw text must be empty, as a zero would be wrong
        // too. Otherwise both sides go through QString::number, which keeps six significant
        // digits, and an unreadable cell shows up as nan.
        QCOMPARE(scales[i] == 0.0 ? data[i][1] : QString::number(number(data[i][1])),
                 scales[i] == 0.0 ? QString() : QString::number(scales[i]));
    }
    // The statistics come only after the data and only for two fields or more.
    QCOMPARE(run.rows.size() > data.size() + 1, data.size() >= 2);
}

// Each row describes one TIFF by its tags and the scale the program should take from them. Where
// micrometres is 0, the row gives instead a part of the reason for taking none. A negative x asks
// for the hand-made file.
void TestMeasureCommand::scaleWrittenInTheFile_data()
{
    QTest::addColumn<double>("x"); // pixels per unit; 0: no resolution tags
    QTest::addColumn<double>("y");
    QTest::addColumn<int>("unit"); // 0: no ResolutionUnit tag
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QByteArray>("zeiss");
    QTest::addColumn<QByteArray>("fei");
    QTest::addColumn<double>("micrometres"); // 0: no scale taken
    QTest::addColumn<QString>("said");       // the source column, or a part of the reason on the error stream
    // Left open after "unit=", so each row adds its unit and the line's end. The resolution tags
    // then count pixels per that unit: 4 pixels per micron give 0.25 µm per pixel.
    const QByteArray imageJ = "ImageJ=1.54f\nimages=1\nunit=";
    // Ends inside the Pixels element, so a row adds the physical sizes and the closing tags.
    const QByteArray ome = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><OME "
                           "xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\"><Image ID=\"Image:0\">"
                           "<Pixels ID=\"Pixels:0\" DimensionOrder=\"XYCZT\" Type=\"uint8\" SizeX=\"64\" "
                           "SizeY=\"48\" SizeC=\"1\" SizeZ=\"1\" SizeT=\"1\" ";
    QTest::newRow("ImageJ, micron") << 4.0 << 4.0 << 1 << (imageJ + "micron\n") << QByteArray() << QByteArray() << 0.25
                                    << u"из файла: ImageJ"_s;
    QTest::newRow("ImageJ, µm") << 2.0 << 2.0 << 1 << (imageJ + "µm\n") << QByteArray() << QByteArray() << 0.5
                                << u"из файла: ImageJ"_s;
    QTest::newRow("ImageJ, um") << 2.0 << 2.0 << 0 << (imageJ + "um\n") << QByteArray() << QByteArray() << 0.5
                                << u"из файла: ImageJ"_s;
    // 0.01 pixel per nanometre is 100 nm, or 0.1 µm, per pixel.
    QTest::newRow("ImageJ, nm") << 0.01 << 0.01 << 1 << (imageJ + "nm\n") << QByteArray() << QByteArray() << 0.1
                                << u"из файла: ImageJ"_s;
    QTest::newRow("ImageJ, mm") << 2000.0 << 2000.0 << 1 << (imageJ + "mm\n") << QByteArray() << QByteArray() << 0.5
                                << u"из файла: ImageJ"_s;
    QTest::newRow("ImageJ без разрешения") << 0.0 << 0.0 << 0 << (imageJ + "micron\n") << QByteArray() << QByteArray()
                                           << 0.0 << u"ImageJ: указана единица, но нет разрешения"_s;
    // A unit of pixels says nothing about real size, so the program should answer as for a file
    // with no scale at all.
    QTest::newRow("ImageJ, пиксели") << 1.0 << 1.0 << 1 << (imageJ + "pixel\n") << QByteArray() << QByteArray() << 0.0
                                     << u"не задан масштаб: укажите"_s;
    QTest::newRow("OME-TIFF, µm") << 0.0 << 0.0 << 0
                                  << (ome + "PhysicalSizeX=\"0.65\" PhysicalSizeY=\"0.65\" PhysicalSizeXUnit=\"µm\" "
                                            "PhysicalSizeYUnit=\"µm\"/></Image></OME>")
                                  << QByteArray() << QByteArray() << 0.65 << u"из файла: OME-TIFF"_s;
    // Only X has a size and a unit here. The 250 nm must come out as 0.25 µm, and the missing Y
    // must not count as a pixel that is not square.
    QTest::newRow("OME-TIFF, nm, единица по умолчанию у Y")
        << 0.0 << 0.0 << 0 << (ome + "PhysicalSizeX=\"250\" PhysicalSizeXUnit=\"nm\"/></Image></OME>") << QByteArray()
        << QByteArray() << 0.25 << u"из файла: OME-TIFF"_s;
    // Cut off inside an attribute: the 0.6 read so far must not be taken for a size.
    QTest::newRow("OME-TIFF обрезан") << 0.0 << 0.0 << 0 << (ome + "PhysicalSizeX=\"0.6") << QByteArray()
                                      << QByteArray() << 0.0 << u"OME-TIFF: описание XML повреждено"_s;
    QTest::newRow("Zeiss SEM") << 0.0 << 0.0 << 0 << QByteArray()
                               << QByteArray("AP_PIXEL_SIZE\r\nImage Pixel Size = 111.6 nm\r\nAP_WD\r\n")
                               << QByteArray() << 0.1116 << u"из файла: Zeiss SEM"_s;
    // A tag that is present but unreadable is named as the reason, rather than treated as if the
    // file had no scale.
    QTest::newRow("Zeiss SEM повреждён") << 0.0 << 0.0 << 0 << QByteArray()
                                         << QByteArray("AP_PIXEL_SIZE\r\nImage Pixel Size = ??? nm\r\n") << QByteArray()
                                         << 0.0 << u"Zeiss SEM: нет строки «Image Pixel Size»"_s;
    // FEI writes metres: 2.5e-08 m is 0.025 µm.
    QTest::newRow("FEI") << 0.0 << 0.0 << 0 << QByteArray() << QByteArray()
                         << QByteArray("[User]\r\nDate=01/02/2027\r\n[Scan]\r\nPixelWidth=2.5e-08\r\n"
                                       "PixelHeight=2.5e-08\r\n")
                         << 0.025 << u"из файла: FEI"_s;
    QTest::newRow("FEI повреждён") << 0.0 << 0.0 << 0 << QByteArray() << QByteArray()
                                   << QByteArray("[Scan]\r\nPixelWidth=abc\r\n") << 0.0
                                   << u"FEI: нет строки «PixelWidth=»"_s;
    // One metre per pixel is 1e6 µm, a well-formed number far above the upper limit of 1000.
    QTest::newRow("FEI: метр на пиксель")
        << 0.0 << 0.0 << 0 << QByteArray() << QByteArray() << QByteArray("[Scan]\r\nPixelWidth=1\r\n") << 0.0
        << u"FEI: масштаб 1e+06 мкм на пиксель вне пределов"_s;
    // Unit 3 is the centimetre in TIFF: 10000 µm over 20000 pixels gives 0.5 µm.
    QTest::newRow("разрешение на сантиметр") << 20000.0 << 20000.0 << 3 << QByteArray() << QByteArray() << QByteArray()
                                             << 0.5 << u"из файла: разрешение TIFF"_s;
    // 0.5 µm across and 1 µm down: one scale cannot serve both directions, so none is taken.
    QTest::newRow("разрешение: пиксель не квадратный")
        << 20000.0 << 10000.0 << 3 << QByteArray() << QByteArray() << QByteArray() << 0.0
        << u"разрешение TIFF: пиксель не квадратный"_s;
    // 1/4294967295 pixel per centimetre: written by hand, as libtiff would round it to nothing.
    QTest::newRow("разрешение: 4,3e13 мкм на пиксель")
        << -1.0 << 0.0 << 3 << QByteArray() << QByteArray() << QByteArray() << 0.0
        << u"разрешение TIFF: масштаб 4,295e+13 мкм на пиксель вне пределов 0,0001…1000"_s;
}

// Writes the TIFF that the row describes, measures it with no scale on the command line, and
// checks both the scale shown and that the lengths were really worked out with it.
void TestMeasureCommand::scaleWrittenInTheFile()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(int, unit);
    QFETCH(QByteArray, description);
    QFETCH(QByteArray, zeiss);
    QFETCH(QByteArray, fei);
    QFETCH(double, micrometres);
    QFETCH(QString, said);
    TaggedTiff tiff;
    // Zero and negative values set no resolution here: zero stands for a file without these tags,
    // and a negative one is written by hand below.
    if (x > 0.0) {
        tiff.xResolution = float(x);
        tiff.yResolution = float(y);
    }
    if (unit > 0) {
        tiff.resolutionUnit = quint16(unit);
    }
    tiff.description = description;
    tiff.zeiss = zeiss;
    tiff.fei = fei;
    QTemporaryDir folder;
    const QString file = folder.filePath(u"шлиф.tif"_s);
    // The resolution is 1/4294967295 pixel per centimetre, so a pixel spans 4294967295 × 10000 µm
    // ≈ 4.295e13 µm, the number in the expected message. The file object lives just in this block,
    // so its data is flushed and closed before the program opens it.
    if (x < 0.0) {
        HandMadeTiff hand;
        hand.xResolution = 1;
        hand.yResolution = 1;
        hand.resolutionDenominator = 4294967295u;
        hand.resolutionUnit = quint16(unit);
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(hand.bytes()) > 0);
    } else {
        QVERIFY(tiff.write(file));
    }
    const Run run = runProgram({u"--measure=grain"_s, file});
    // libtiff's own lines (in English: "TIFFReadDirectory: Warning, unknown field…") stay out of the output.
    static const QRegularExpression libtiffLine(u"TIFF[A-Z][a-z]|Warning|Unknown field"_s);
    QVERIFY2(!libtiffLine.match(run.errors).hasMatch(), qPrintable(run.errors));
    // No scale expected: the reason must be given and the table must have no data row, so the cell
    // checks below do not apply.
    if (micrometres == 0.0) {
        QCOMPARE(run.status, 1);
        QVERIFY2(run.errors.contains(said), qPrintable(run.errors));
        QVERIFY(run.dataRows().isEmpty());
        return;
    }
    QCOMPARE(run.status, 0);
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors));
    const QList<QStringList> data = run.dataRows();
    QCOMPARE(data.size(), 1);
    // The tolerance is relative, as the expected scales run from 0.025 to 0.65. An unreadable cell
    // gives NaN and fails too.
    QVERIFY2(std::abs(number(data[0][1]) - micrometres) < 1e-6 * micrometres, qPrintable(data[0][1]));
    QCOMPARE(data[0][2], said);
    // The scale is the one the intercepts were measured with: the lines' length is the grain map's, in pixels, times
    // it.
    NetworkIntercepts counted;
    networkMeanIntercept(grainMap(SpecimenFile::read(file).image), &counted);
    // With no crossings the cells compared below would say little about the measurement.
    QVERIFY(counted.crossings >= 1.0);
    // The cell shows one decimal, so the expected count is rounded in the same way before
    // comparing.
    QCOMPARE(number(data[0][3]), std::round(counted.crossings * 10.0) / 10.0);
    // Rounding to one decimal can move the length by 0.05; the rest of the tolerance is for
    // floating-point error.
    QVERIFY2(std::abs(number(data[0][4]) - counted.lengthPixels * micrometres) <= 0.051,
             qPrintable(data[0].join(u'|')));
}

// Checks the grain table in full on two fields: header, data, the blank line and the statistics,
// with the fields' numbers held against the true ones from initTestCase.
void TestMeasureCommand::grainTable()
{
    // The scale is given with a decimal comma, while the cells are read back with a point.
    const Run run = runProgram({u"--measure=grain"_s, u"--um-per-px=0,5"_s, m_first, m_second});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors));
    // Header, two fields; a blank line; count, mean, deviation, interval, relative accuracy.
    QCOMPARE(run.rows.size(), 9);
    const QStringList header = run.rows[0].split(u'\t');
    QCOMPARE(header.mid(0, 3), (QStringList{u"Файл"_s, u"мкм/пиксель"_s, u"Источник масштаба"_s}));
    QCOMPARE(header.constLast(), u"Примечание"_s);
    // Columns between the first three and the last are looked up by title, so their order is left
    // free. The check for above zero below covers both a missing title, which gives -1, and the
    // file column at 0.
    const qsizetype astm = header.indexOf(u"Балл G (ASTM E112)"_s);
    const qsizetype gost = header.indexOf(u"Номер зерна (ГОСТ 5639-82)"_s);
    QVERIFY(astm > 0 && gost > 0);
    const QList<QStringList> data = run.dataRows();
    QCOMPARE(data.size(), 2);
    const QStringList &first = data[0];
    const QStringList &second = data[1];
    QCOMPARE(first.size(), header.size());
    QCOMPARE(first[0], m_first);
    QCOMPARE(number(first[1]), 0.5);
    QCOMPARE(first[2], u"параметр --um-per-px"_s);
    // 0.3 of a grain number is the allowance for finding boundaries in a picture, as against
    // counting them on the drawn ones.
    QVERIFY(std::abs(number(first[astm]) - m_firstG) <= 0.3);
    QVERIFY(std::abs(number(second[astm]) - m_secondG) <= 0.3);
    // ГОСТ's number sits 0.061 below ASTM's for the same intercept.
    QVERIFY(std::abs(number(first[astm]) - number(first[gost]) - 0.061) < 0.011);
    QVERIFY(run.rows[3].isEmpty());
    const QList<QStringList> statistics = [&] {
        QList<QStringList> rows;
        // Index 0 is the header, 1 and 2 the fields and 3 the blank line, so the statistics start
        // at 4.
        for (const QString &row : run.rows.mid(4)) {
            rows.append(row.split(u'\t'));
        }
        return rows;
    }();
    const qsizetype intercept = header.indexOf(u"Средняя хорда ℓ, мкм"_s);
    QStringList names;
    for (const QStringList &row : statistics) {
        names.append(row[0]);
        QCOMPARE(row.size(), header.size());
        // Nothing under the file's scale and its source, nor under the counts that only show the work.
        QVERIFY(row[1].isEmpty() && row[2].isEmpty());
        QVERIFY(row[header.indexOf(u"Пересечений"_s)].isEmpty());
        // The spread is that of ℓ alone; a spread of grain numbers would mean nothing.
        QVERIFY2(std::isfinite(number(row[intercept])), qPrintable(row.join(u'|')));
        QVERIFY2(std::isfinite(number(row[astm])) == (row[0] == u"Число полей"_s || row[0] == u"Среднее"_s),
                 qPrintable(row.join(u'|')));
    }
    QCOMPARE(names, (QStringList{u"Число полей"_s, u"Среднее"_s, u"Стандартное отклонение"_s,
                                 u"95 % доверительный интервал, ±"_s, u"Относительная точность, %"_s}));
    // The count row repeats the number of fields under the measured columns, so here the G column
    // holds 2, not a grain number.
    QCOMPARE(number(statistics[0][astm]), 2.0);
    // G of the fields is the grain number of their mean intercept, not the mean of their grain numbers.
    QVERIFY(std::abs(number(statistics[1][intercept]) - (number(first[intercept]) + number(second[intercept])) / 2.0) <=
            0.006);
    // astmGrainNumber takes millimetres, hence the division. The order matters because G is
    // logarithmic: intercepts of 10 and 40 µm have G near 10 and 6, with a mean of 8, while their
    // mean of 25 µm has G near 7.4.
    QVERIFY(std::abs(number(statistics[1][astm]) - astmGrainNumber(number(statistics[1][intercept]) / 1000.0)) <=
            0.006);
    // Two fields are fewer than an interval needs, and the table says so beside it.
    QVERIFY(statistics[3].constLast().contains(u"Полей меньше 5"_s));
    QVERIFY(statistics[4].constLast().contains(u"Полей меньше 5"_s));
    QVERIFY(statistics[1].constLast().isEmpty());
    for (const QStringList &row : data) {
        // Leaves out the first three cells and the note at the end, four in all. Each cell between
        // them must be a number with a decimal point.
        for (const QString &cell : row.mid(3, row.size() - 4)) {
            QVERIFY2(std::isfinite(number(cell)), qPrintable(row.join(u'|')));
        }
    }
}

// Measures one picture twice, without and with --carbon, and compares the dark share with the
// drawn picture's own fraction.
void TestMeasureCommand::phaseTable()
{
    QTemporaryDir folder;
    const QString file = folder.filePath(u"перлит.bmp"_s);
    const PoissonVoronoiPicture picture({{500, 400}, 1600.0, 1.0, 6.0, 0.4, 9u});
    QVERIFY(picture.image().save(file));
    // Carbon is estimated only when the user says the picture is of a steel it holds for.
    const Run plain = runProgram({u"--measure=phase"_s, file});
    QCOMPARE(plain.status, 0);
    QVERIFY(!plain.rows[0].contains(u"углерод"_s));
    const Run run = runProgram({u"--measure=phase"_s, u"--carbon"_s, file});
    QCOMPARE(run.status, 0);
    // One file: no statistics, whose mean would only repeat it.
    QCOMPARE(run.rows.size(), 2);
    QVERIFY(run.rows[0].contains(u"доля"_s));
    QVERIFY(run.rows[0].contains(u"углерод"_s));
    const QStringList header = run.rows[0].split(u'\t');
    const QStringList row = run.rows[1].split(u'\t');
    const qsizetype share = header.indexOf(u"Площадная доля тёмной фазы, %"_s);
    const qsizetype carbon = header.indexOf(u"Оценка: углерод, %"_s);
    QVERIFY(share > 0 && carbon > 0);
    QVERIFY(row[share].contains(u'.'));
    // trueDarkFraction is a share of one and the cell a percentage, so the allowance is three
    // percentage points.
    QVERIFY(std::abs(number(row[share]) - picture.trueDarkFraction() * 100.0) <= 3.0);
    // The lever rule between 0.02 % and 0.80 % carbon: a dark fraction of 0.4 gives 0.02 + 0.78 ×
    // 0.4 = 0.332 %. Three points of share would shift it by about 0.023, well inside the
    // allowance.
    QVERIFY(std::abs(number(row[carbon]) - (0.02 + 0.78 * picture.trueDarkFraction())) <= 0.05);
}

// A field of 48 nodules (discs of 40 µm) and 24 flakes (100 × 6 µm), all whole, at 1 µm/px: two thirds nodular by
// number, size class 6 (30–60 µm) for the discs, which hold most of the graphite.
void TestMeasureCommand::graphiteTable()
{
    QTemporaryDir folder;
    const QString file = folder.filePath(u"чугун.png"_s);
    QImage picture(960, 760, QImage::Format_Grayscale8);
    picture.fill(210);
    // The drawn area in pixels, summed up while drawing, for the expected share of graphite.
    double graphite = 0.0;
    {
        // The painter lives in its own block, so painting has ended before the picture is saved.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // An outline would widen each shape beyond the area added to the sum.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 40, 40));
        // Eight columns by nine rows, every third shape a flake. For i = 2 the centre is (300, 60)
        // and the flake covers x from 250 to 350 and y from 57 to 63. Centres 120 px apart leave
        // gaps between shapes, so they do not merge.
        for (int i = 0; i < 72; ++i) {
            const QPointF centre(60.0 + 120.0 * (i % 8), 60.0 + 80.0 * (i / 8));
            if (i % 3 == 2) {
                painter.drawRect(QRectF(centre - QPointF(50, 3), QSizeF(100, 6)));
                graphite += 600.0;
            } else {
                painter.drawEllipse(centre, 20.0, 20.0);
                graphite += std::numbers::pi * 400.0;
            }
        }
    }
    QVERIFY(picture.save(file));
    const Run run = runProgram({u"--measure=graphite"_s, u"--um-per-px=1"_s, file});
    QCOMPARE(run.status, 0);
    // One file: the header and its row, no statistics.
    QCOMPARE(run.rows.size(), 2);
    QVERIFY(!run.rows[0].contains(u"углерод"_s));
    const QStringList header = run.rows[0].split(u'\t');
    const QStringList row = run.rows[1].split(u'\t');
    QCOMPARE(header.size(), row.size());
    QCOMPARE(header.first(), u"Файл"_s);
    QCOMPARE(header.last(), u"Примечание"_s);
    QCOMPARE(row.first(), file);
    QCOMPARE(number(row[header.indexOf(u"мкм/пиксель"_s)]), 1.0);
    QCOMPARE(row[header.indexOf(u"Источник масштаба"_s)], u"параметр --um-per-px"_s);
    // Finds a measured column by a part of its title, skipping the first three columns and the
    // note. NaN for a title not found makes the checks below fail.
    const auto column = [&](const QString &part) {
        for (qsizetype i = 3; i < header.size() - 1; ++i) {
            if (header[i].contains(part)) {
                return number(row[i]);
            }
        }
        return std::nan("");
    };
    // 48 of 72 is 66.7 %.
    QVERIFY2(std::abs(column(u"сфероидизации по числу"_s) - 100.0 * 48.0 / 72.0) <= 1.0, qPrintable(run.rows[1]));
    // At 1 µm per pixel the field is 0.96 × 0.76 = 0.7296 mm², which gives about 65.8 nodules per
    // mm².
    QVERIFY(std::abs(column(u"Шаровидных включений на мм²"_s) - 48.0 / (0.96 * 0.76)) <= 2.0);
    // 48 discs of about 1257 px² and 24 flakes of 600 px² make some 74719 px² of 729600, or 10.2
    // %.
    QVERIFY(std::abs(column(u"доля графита"_s) - 100.0 * graphite / (960.0 * 760.0)) <= 0.5);
    QCOMPARE(column(u"Класс размера"_s), 6.0);
}

// A 16-bit TIFF saved by Qt, with its scale in the ordinary resolution tags and one dark line as
// its only boundary.
void TestMeasureCommand::tiffGivesTheScale()
{
    QTemporaryDir folder;
    const QString file = folder.filePath(u"камера.tif"_s);
    QImage deep(300, 200, QImage::Format_Grayscale16);
    deep.fill(QColor(200, 200, 200));
    // One boundary across, darker by a tenth of the camera's range.
    for (int y = 0; y < deep.height(); ++y) {
        // scanLine gives bytes, while a Grayscale16 pixel takes two, so the row is written through
        // a quint16 pointer.
        auto *line = reinterpret_cast<quint16 *>(deep.scanLine(y));
        for (int x = 0; x < deep.width(); ++x) {
            line[x] = quint16(x == 150 ? 2000 : 9000);
        }
    }
    // Four million dots per metre is 1,000,000 / 4,000,000 = 0.25 µm per pixel.
    deep.setDotsPerMeterX(4000000);
    deep.setDotsPerMeterY(4000000);
    QImageWriter writer(file, "tiff");
    QVERIFY2(writer.write(deep), qPrintable(writer.errorString()));
    const Run run = runProgram({u"--measure=grain"_s, file});
    QCOMPARE(run.status, 0);
    const QStringList header = run.rows[0].split(u'\t');
    const QStringList row = run.rows[1].split(u'\t');
    QCOMPARE(number(row[header.indexOf(u"мкм/пиксель"_s)]), 0.25);
    QCOMPARE(row[header.indexOf(u"Источник масштаба"_s)], u"из файла: разрешение TIFF"_s);
    // The one vertical boundary is found: every row of the count crosses it once, no column does, so ℓ is the
    // picture's width (75 µm) per row over the whole line length.
    const double crossings = number(row[header.indexOf(u"Пересечений"_s)]);
    // Also keeps the division below from being by zero.
    QVERIFY(crossings >= 1.0);
    QCOMPARE(number(row[header.indexOf(u"Средняя хорда ℓ, мкм"_s)]),
             std::round(number(row[header.indexOf(u"Длина секущих, мкм"_s)]) / crossings * 100.0) / 100.0);
    // One boundary is far fewer intercepts than a field needs, and the row says so.
    QVERIFY(row.last().contains(u"Пересечений меньше 50"_s));
}

// A broken file between two good ones must cost just its own row: both neighbours are measured, in
// the order given, and the status tells of the failure.
void TestMeasureCommand::unreadableFileAmongGoodOnes()
{
    const QString broken = m_folder.filePath(u"битый.jpg"_s);
    QFile out(broken);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("не снимок");
    // Closed before the run, so that the program finds the text on disk and not still in the
    // buffer.
    out.close();
    const Run run = runProgram({u"--measure=grain"_s, u"--um-per-px=0.5"_s, m_first, broken, m_second});
    QCOMPARE(run.status, 1);
    // Named as given.
    QVERIFY2(run.errors.contains(u"«"_s + broken + u"»"_s), qPrintable(run.errors));
    const QList<QStringList> data = run.dataRows();
    QCOMPARE(data.size(), 2);
    QCOMPARE(data[0][0], m_first);
    QCOMPARE(data[1][0], m_second);
}

// Each row is a command line that must be refused before measuring, with a part of the expected
// reason.
void TestMeasureCommand::badOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    // A placeholder: badOptions puts the path of m_first in its place, so a picture that can be
    // read stands there and the fault lies in the options.
    const QString file = u"%1"_s;
    QTest::newRow("неизвестный метод") << QStringList{u"--measure=hardness"_s, u"--um-per-px=1"_s, file}
                                       << u"Неизвестный метод измерения «hardness»"_s;
    QTest::newRow("масштаб не число") << QStringList{u"--measure=grain"_s, u"--um-per-px=abc"_s, file}
                                      << u"Масштаб «abc»"_s;
    QTest::newRow("масштаб отрицательный")
        << QStringList{u"--measure=grain"_s, u"--um-per-px=-2"_s, file} << u"Масштаб «-2»"_s;
    QTest::newRow("нет файлов") << QStringList{u"--measure=phase"_s} << u"Не указан ни один файл"_s;
    // A positive number that parses well, so it must be refused for its range and not as text that
    // is no number.
    QTest::newRow("масштаб 1e-308") << QStringList{u"--measure=grain"_s, u"--um-per-px=1e-308"_s, file}
                                    << u"Масштаб «1e-308» вне пределов 0,0001…1000"_s;
    QTest::newRow("масштаб 1e6") << QStringList{u"--measure=grain"_s, u"--um-per-px=1e6"_s, file}
                                 << u"Масштаб «1e6» вне пределов"_s;
    QTest::newRow("масштаб 1e308") << QStringList{u"--measure=grain"_s, u"--um-per-px"_s, u"1e308"_s, file}
                                   << u"Масштаб «1e308» вне пределов"_s;
    // A scale applies to the files after it, so one with no file behind it is an error rather than
    // silently ignored.
    QTest::newRow("масштаб после последнего файла")
        << QStringList{u"--measure=grain"_s, file, u"--um-per-px=0.5"_s} << u"стоит после последнего файла"_s;
    // A name close to a known one brings a suggestion, and the message leaves out the "=grain"
    // part. In the next row the full stop right after the name shows that nothing is suggested for
    // --zzz.
    QTest::newRow("опечатка в параметре")
        << QStringList{u"--mesure=grain"_s, file} << u"Неизвестный параметр «--mesure». Может быть, --measure?"_s;
    QTest::newRow("неизвестный параметр")
        << QStringList{u"--measure=grain"_s, u"--zzz"_s, file} << u"Неизвестный параметр «--zzz»."_s;
    QTest::newRow("неизвестный формат") << QStringList{u"--measure=phase"_s, u"--format=xls"_s, file}
                                        << u"Неизвестный формат таблицы «xls»"_s;
    QTest::newRow("параметр без значения") << QStringList{u"--measure"_s} << u"Параметру --measure нужно значение"_s;
    QTest::newRow("масштаб без измерения") << QStringList{u"--um-per-px=1"_s} << u"только вместе с --measure"_s;
    // The lever rule is of a steel's pearlite: neither a grain size nor a cast iron's graphite has a carbon.
    QTest::newRow("углерод к зерну") << QStringList{u"--measure=grain"_s, u"--carbon"_s, u"--um-per-px=1"_s, file}
                                     << u"Параметр --carbon действует только вместе с --measure=phase."_s;
    QTest::newRow("углерод к чугуну") << QStringList{u"--measure=graphite"_s, u"--carbon"_s, u"--um-per-px=1"_s, file}
                                      << u"Параметр --carbon действует только вместе с --measure=phase."_s;
    QTest::newRow("углерод без измерения") << QStringList{u"--carbon"_s} << u"только вместе с --measure"_s;
}

// Expects status 2, the reason together with the usage text on the error stream, and nothing on
// standard output, so a script reading the table does not take the help for data.
void TestMeasureCommand::badOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    for (QString &argument : arguments) {
        argument.replace(u"%1"_s, m_first);
    }
    const Run run = runProgram(arguments);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.errors.contains(reason), qPrintable(run.errors));
    QVERIFY(run.errors.contains(u"Использование: tevrolan --measure=grain|phase"_s));
    QVERIFY(run.errors.contains(u"Коды завершения"_s));
    QVERIFY(run.rows.isEmpty());
}

// Help that was asked for goes to standard output with status 0, unlike the usage text after a bad
// option.
void TestMeasureCommand::help()
{
    const Run run = runProgram({u"--help"_s});
    QCOMPARE(run.status, 0);
    const QString text = run.rows.join(u'\n');
    QVERIFY(text.contains(u"--measure"_s));
    QVERIFY(text.contains(u"--um-per-px"_s));
    QVERIFY(text.contains(u"величина зерна"_s));
    // Every option and every exit status.
    for (const QString &option : {u"--engine"_s, u"--micrograph"_s, u"--format"_s, u"--recursive"_s, u"--carbon"_s,
                                  u"--version"_s, u"--help"_s}) {
        QVERIFY2(text.contains(option), qPrintable(option));
    }
    QVERIFY(text.contains(u"0 —"_s) && text.contains(u"1 —"_s) && text.contains(u"2 —"_s));
}

// Exactly one line, matched from start to end, so any extra text around the three numbers fails.
void TestMeasureCommand::version()
{
    const Run run = runProgram({u"--version"_s});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.rows.size(), 1);
    QVERIFY(QRegularExpression(u"^tevrolan \\d+\\.\\d+\\.\\d+$"_s).match(run.rows[0]).hasMatch());
}

// Runs the tests on a QCoreApplication, so they need no display either; QImage and a QPainter
// drawing plain shapes on it work without a GUI application. The moc file is included after the
// class because Q_OBJECT stands in a source file.
QTEST_GUILESS_MAIN(TestMeasureCommand)
#include "tst_measurecommand.moc"
