#include "HandMadeTiff.h"
#include "PoissonVoronoiPicture.h"

#include "measure/GrainSize.h"
#include "measure/TestPattern.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;
using namespace tevrolan;

namespace {

struct Run
{
    int status = -1;
    QStringList rows;
    QString errors;
};

// The built program, with no display and no platform chosen: measuring must not need a window system. A Russian
// locale shows that numbers still come with a decimal point.
Run runProgram(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s}) {
        environment.remove(name);
    }
    environment.insert(u"LC_ALL"_s, u"ru_RU.UTF-8"_s);
    environment.insert(u"LANG"_s, u"ru_RU.UTF-8"_s);
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + u"/tevrolan"_s, arguments);
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.rows = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Poisson–Voronoi grains of mean intercept `interceptPixels`, and the true G at `micrometresPerPixel` on the
// program's own test lines.
double writeGrains(const QString &file, double interceptPixels, double micrometresPerPixel, quint32 seed)
{
    const double area = std::pow(4.0 * interceptPixels / std::numbers::pi, 2.0);
    const PoissonVoronoiPicture picture({{500, 400}, area, 2.0, 6.0, 0.0, seed});
    if (!picture.image().save(file)) {
        return std::nan("");
    }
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

class TestMeasureCommand final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void grainTable();
    void phaseTable();
    void tiffGivesTheScale();
    void unreadableFileAmongGoodOnes();
    void badOptions_data();
    void badOptions();
    void help();

private:
    QTemporaryDir m_folder;
    QString m_first;
    QString m_second;
    double m_firstG = 0.0;
    double m_secondG = 0.0;
};

void TestMeasureCommand::initTestCase()
{
    QVERIFY(QFile::exists(qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + u"/tevrolan"_s));
    m_first = m_folder.filePath(u"поле 1.png"_s);
    m_second = m_folder.filePath(u"поле 2.png"_s);
    m_firstG = writeGrains(m_first, 25.0, 0.5, 1u);
    m_secondG = writeGrains(m_second, 28.0, 0.5, 2u);
    QVERIFY(std::isfinite(m_firstG) && std::isfinite(m_secondG));
}

void TestMeasureCommand::grainTable()
{
    const Run run = runProgram({u"--measure=grain"_s, u"--um-per-px=0,5"_s, m_first, m_second});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors));
    // Header, two fields, mean, deviation, interval, relative accuracy.
    QCOMPARE(run.rows.size(), 7);
    const QStringList header = run.rows[0].split(u'\t');
    QVERIFY(run.rows[0].contains(u"ASTM"_s));
    QVERIFY(run.rows[0].contains(u"ГОСТ 5639"_s));
    const qsizetype astm = header.indexOf(u"Балл G (ASTM E112)"_s);
    const qsizetype gost = header.indexOf(u"Номер зерна (ГОСТ 5639-82)"_s);
    QVERIFY(astm > 0 && gost > 0);
    const QStringList first = run.rows[1].split(u'\t');
    const QStringList second = run.rows[2].split(u'\t');
    QCOMPARE(first.size(), header.size());
    QCOMPARE(first[0], m_first);
    QVERIFY(std::abs(number(first[astm]) - m_firstG) <= 0.3);
    QVERIFY(std::abs(number(second[astm]) - m_secondG) <= 0.3);
    // ГОСТ's number sits 0.061 below ASTM's for the same intercept.
    QVERIFY(std::abs(number(first[astm]) - number(first[gost]) - 0.061) < 0.011);
    const QStringList mean = run.rows[3].split(u'\t');
    QVERIFY(mean[0].startsWith(u"Среднее (2 поля)"_s));
    // G of the fields is the grain number of their mean intercept, not the mean of their grain numbers.
    const qsizetype intercept = header.indexOf(u"Средняя хорда ℓ, мкм"_s);
    QVERIFY(std::abs(number(mean[intercept]) - (number(first[intercept]) + number(second[intercept])) / 2.0) <= 0.006);
    QVERIFY(std::abs(number(mean[astm]) - astmGrainNumber(number(mean[intercept]) / 1000.0)) <= 0.006);
    QVERIFY(run.rows[4].startsWith(u"Стандартное отклонение"_s));
    QVERIFY(run.rows[5].startsWith(u"95 % доверительный интервал"_s));
    QVERIFY(run.rows[6].startsWith(u"Относительная точность"_s));
    // Two fields are fewer than an interval needs, and the table says so beside it.
    QVERIFY(run.rows[5].contains(u"Полей меньше 5"_s));
    const qsizetype note = header.indexOf(u"Примечание"_s);
    QCOMPARE(note, header.size() - 1);
    for (const QString &row : run.rows.mid(1, 3)) {
        for (const QString &cell : row.split(u'\t').mid(1, note - 1)) {
            QVERIFY2(std::isfinite(number(cell)), qPrintable(row));
        }
    }
    // The spread is that of ℓ alone; a spread of grain numbers would mean nothing.
    for (const QString &row : run.rows.mid(4)) {
        const QStringList cells = row.split(u'\t');
        QVERIFY2(std::isfinite(number(cells[intercept])), qPrintable(row));
        QCOMPARE(cells[astm], u"—"_s);
    }
}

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
    QCOMPARE(run.rows.size(), 3);
    QVERIFY(run.rows[0].contains(u"доля"_s));
    QVERIFY(run.rows[0].contains(u"углерод"_s));
    const QStringList header = run.rows[0].split(u'\t');
    const QStringList row = run.rows[1].split(u'\t');
    const qsizetype share = header.indexOf(u"Площадная доля тёмной фазы, %"_s);
    const qsizetype carbon = header.indexOf(u"Оценка: углерод, %"_s);
    QVERIFY(share > 0 && carbon > 0);
    QVERIFY(row[share].contains(u'.'));
    QVERIFY(std::abs(number(row[share]) - picture.trueDarkFraction() * 100.0) <= 3.0);
    QVERIFY(std::abs(number(row[carbon]) - (0.02 + 0.78 * picture.trueDarkFraction())) <= 0.05);
    QVERIFY(run.rows[2].startsWith(u"Среднее (1 поле)"_s));
}

void TestMeasureCommand::tiffGivesTheScale()
{
    QTemporaryDir folder;
    const QString file = folder.filePath(u"камера.tif"_s);
    QImage deep(300, 200, QImage::Format_Grayscale16);
    deep.fill(QColor(200, 200, 200));
    // One boundary across, darker by a tenth of the camera's range.
    for (int y = 0; y < deep.height(); ++y) {
        auto *line = reinterpret_cast<quint16 *>(deep.scanLine(y));
        for (int x = 0; x < deep.width(); ++x) {
            line[x] = quint16(x == 150 ? 2000 : 9000);
        }
    }
    deep.setDotsPerMeterX(4000000);
    deep.setDotsPerMeterY(4000000);
    QImageWriter writer(file, "tiff");
    QVERIFY2(writer.write(deep), qPrintable(writer.errorString()));
    const Run run = runProgram({u"--measure=grain"_s, file});
    QCOMPARE(run.status, 0);
    const QStringList header = run.rows[0].split(u'\t');
    const QStringList row = run.rows[1].split(u'\t');
    QCOMPARE(number(row[header.indexOf(u"мкм/пиксель"_s)]), 0.25);
    // The one vertical boundary is found: every row of the count crosses it once, no column does, so ℓ is the
    // picture's width (75 µm) per row over the whole line length.
    const double crossings = number(row[header.indexOf(u"Пересечений"_s)]);
    QVERIFY(crossings >= 1.0);
    QCOMPARE(number(row[header.indexOf(u"Средняя хорда ℓ, мкм"_s)]),
             std::round(number(row[header.indexOf(u"Длина секущих, мкм"_s)]) / crossings * 100.0) / 100.0);
    // One boundary is far fewer intercepts than a field needs, and the row says so.
    QVERIFY(row.last().contains(u"Пересечений меньше 50"_s));
}

void TestMeasureCommand::unreadableFileAmongGoodOnes()
{
    const QString broken = m_folder.filePath(u"битый.jpg"_s);
    QFile out(broken);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("не снимок");
    out.close();
    const Run run = runProgram({u"--measure=grain"_s, u"--um-per-px=0.5"_s, m_first, broken, m_second});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.errors.contains(u"«битый.jpg»"_s), qPrintable(run.errors));
    QVERIFY(run.rows.size() >= 4);
    QVERIFY(run.rows[1].startsWith(m_first));
    QVERIFY(run.rows[2].startsWith(m_second));
}

void TestMeasureCommand::badOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    const QString file = u"%1"_s;
    QTest::newRow("неизвестный метод") << QStringList{u"--measure=hardness"_s, u"--um-per-px=1"_s, file}
                                       << u"Неизвестный метод измерения «hardness»"_s;
    QTest::newRow("масштаб не число") << QStringList{u"--measure=grain"_s, u"--um-per-px=abc"_s, file}
                                      << u"Масштаб «abc»"_s;
    QTest::newRow("масштаб отрицательный")
        << QStringList{u"--measure=grain"_s, u"--um-per-px=-2"_s, file} << u"Масштаб «-2»"_s;
    QTest::newRow("нет файлов") << QStringList{u"--measure=phase"_s} << u"Не указан ни один файл"_s;
    QTest::newRow("нет масштаба у PNG") << QStringList{u"--measure=grain"_s, file} << u"не задан масштаб"_s;
    QTest::newRow("масштаб без измерения") << QStringList{u"--um-per-px=1"_s} << u"только вместе с --measure"_s;
}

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
    QVERIFY(run.rows.isEmpty());
}

void TestMeasureCommand::help()
{
    const Run run = runProgram({u"--help"_s});
    QCOMPARE(run.status, 0);
    const QString text = run.rows.join(u'\n');
    QVERIFY(text.contains(u"--measure"_s));
    QVERIFY(text.contains(u"--um-per-px"_s));
    QVERIFY(text.contains(u"величина зерна"_s));
}

QTEST_GUILESS_MAIN(TestMeasureCommand)
#include "tst_measurecommand.moc"
