// The command line's tables opened in a real spreadsheet: LibreOffice Calc, headless, with Russian settings, whose
// cells each come back with the type Calc gave them.

#include "PoissonVoronoiPicture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace tevrolan;

namespace {

struct Cell
{
    QString type; // office:value-type: "float", "string", or empty for an empty cell
    double value = 0.0;
};

// The first sheet of a flat OpenDocument spreadsheet, row by row, repeated cells spelt out.
QList<QList<Cell>> sheetOf(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    QXmlStreamReader xml(&in);
    QList<QList<Cell>> rows;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == u"table"_s) {
            break;
        }
        if (!xml.isStartElement()) {
            continue;
        }
        if (xml.name() == u"table-row"_s) {
            rows.append(QList<Cell>());
        } else if ((xml.name() == u"table-cell"_s || xml.name() == u"covered-table-cell"_s) && !rows.isEmpty()) {
            const QXmlStreamAttributes attributes = xml.attributes();
            Cell cell{attributes.value(u"office:value-type"_s).toString(),
                      attributes.value(u"office:value"_s).toDouble()};
            const int repeated = std::max(1, attributes.value(u"table:number-columns-repeated"_s).toInt());
            // A run of empty cells to the sheet's edge is not part of the table.
            for (int i = 0; i < std::min(repeated, 64); ++i) {
                rows.last().append(cell);
            }
        }
    }
    return rows;
}

} // namespace

class TestSpreadsheet final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyMeasuredCellIsANumber_data();
    void everyMeasuredCellIsANumber();

private:
    QTemporaryDir m_folder;
    QString m_soffice;
};

void TestSpreadsheet::initTestCase()
{
    m_soffice = QStandardPaths::findExecutable(u"soffice"_s);
    QVERIFY2(!m_soffice.isEmpty(), "LibreOffice Calc is missing: tools/install-deps.sh installs libreoffice-calc");
    QVERIFY(QDir(m_folder.path()).mkpath(u"поля"_s));
    for (quint32 seed = 1; seed <= 3; ++seed) {
        const PoissonVoronoiPicture picture({{400, 300}, 1500.0 + 300.0 * seed, 2.0, 6.0, 0.3, seed});
        QVERIFY(picture.image().save(m_folder.filePath(u"поля/поле %1.png"_s.arg(seed))));
    }
    // Calc's own settings, not the system's, decide how it reads a number: a profile of the test's own, in Russian.
    const QString profile = m_folder.filePath(u"profile/user"_s);
    QVERIFY(QDir().mkpath(profile));
    QFile settings(profile + u"/registrymodifications.xcu"_s);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooSetupSystemLocale" oor:op="fuse"><value>ru-RU</value></prop></item>
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooLocale" oor:op="fuse"><value>ru-RU</value></prop></item>
</oor:items>
)");
}

void TestSpreadsheet::everyMeasuredCellIsANumber_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("format");
    // Calc's CSV import: separator, text delimiter ", UTF-8, from line 1, column types as found, the language.
    // The tab form is the one with a decimal point, which a Russian-set spreadsheet is told on import (language
    // English, USA: 1033); the csv form is read with the sheet's own Russian settings (1049).
    QTest::addColumn<QString>("importOptions");
    QTest::newRow("grain, csv") << u"grain"_s << u"csv"_s << u"59,34,76,1,,1049"_s;
    QTest::newRow("grain, tsv") << u"grain"_s << u"tsv"_s << u"9,34,76,1,,1033"_s;
    QTest::newRow("phase, csv") << u"phase"_s << u"csv"_s << u"59,34,76,1,,1049"_s;
    QTest::newRow("phase, tsv") << u"phase"_s << u"tsv"_s << u"9,34,76,1,,1033"_s;
}

void TestSpreadsheet::everyMeasuredCellIsANumber()
{
    QFETCH(QString, method);
    QFETCH(QString, format);
    QFETCH(QString, importOptions);
    QProcess program;
    program.setWorkingDirectory(m_folder.path());
    QStringList arguments{u"--measure="_s + method, u"--format="_s + format, u"--um-per-px=0.5"_s, u"поля"_s};
    if (method == u"phase"_s) {
        // The carbon column too, which comes only when asked for.
        arguments.insert(1, u"--carbon"_s);
    }
    program.start(qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + u"/tevrolan"_s, arguments);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    const QByteArray table = program.readAllStandardOutput();
    const QString input = m_folder.filePath(u"%1-%2.%2"_s.arg(method, format));
    {
        QFile out(input);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(table);
    }
    const QString separator = format == u"csv"_s ? u";"_s : u"\t"_s;
    QList<QStringList> written;
    for (const QString &line : QString::fromUtf8(table).remove(QChar(0xfeff)).split(u'\n')) {
        written.append(line.split(separator));
    }
    while (!written.isEmpty() && written.constLast() == QStringList{QString()}) {
        written.removeLast();
    }

    QProcess calc;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LANG"_s, u"ru_RU.UTF-8"_s);
    environment.insert(u"LANGUAGE"_s, u"ru"_s);
    calc.setProcessEnvironment(environment);
    const QString outFolder = m_folder.filePath(u"calc"_s);
    calc.start(m_soffice,
               {u"-env:UserInstallation="_s + QUrl::fromLocalFile(m_folder.filePath(u"profile"_s)).toString(),
                u"--headless"_s, u"--infilter=CSV:"_s + importOptions, u"--convert-to"_s, u"fods"_s, u"--outdir"_s,
                outFolder, input});
    QVERIFY(calc.waitForFinished(180000));
    QCOMPARE(calc.exitCode(), 0);
    const QList<QList<Cell>> sheet = sheetOf(outFolder + u"/%1-%2.fods"_s.arg(method, format));
    QVERIFY2(sheet.size() >= written.size(), qPrintable(QString::fromUtf8(calc.readAllStandardError())));

    const QStringList header = written.constFirst();
    // The measured columns: after the file, its scale and the scale's source, before the note.
    int numbers = 0;
    for (qsizetype r = 1; r < written.size(); ++r) {
        const bool dataRow = r < written.indexOf(QStringList{QString()}) || !written.contains(QStringList{QString()});
        for (qsizetype c = dataRow ? 1 : 3; c + 1 < header.size() && c < written[r].size(); ++c) {
            if (c == 2 || written[r][c].isEmpty()) {
                continue;
            }
            const QString where = u"row %1, «%2»: %3"_s.arg(r).arg(header[c], written[r][c]);
            QVERIFY2(c < sheet[r].size(), qPrintable(where));
            QCOMPARE(sheet[r][c].type, u"float"_s);
            // The number Calc read is the one written, not a date or a thousandfold one.
            QString point = written[r][c];
            QVERIFY2(std::abs(sheet[r][c].value - point.replace(u',', u'.').toDouble()) < 1e-9, qPrintable(where));
            ++numbers;
        }
    }
    // Three fields of a few numbers each, and the statistics under the measured quantities.
    QVERIFY(numbers >= 3 * 3 + 2 * 5);
}

QTEST_GUILESS_MAIN(TestSpreadsheet)
#include "tst_spreadsheet.moc"
