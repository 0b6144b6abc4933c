// The sample atlas as built into the program folder: its database against the
// table of contents, its pages and their links, and the generator that makes it.

#include "content/TableOfContents.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// One row of the database as stored: files keeps its backslashes, and nothing is trimmed, so
// comparisons see the blanks that the generator wrote.
struct Row
{
    QString files;
    QString names;
    QString opis;
};

// An empty error means the page was read to its end. Links stay as written in the page, in
// document order and with repeats; after an XML error the list holds just those met before it.
struct PageScan
{
    QString error;
    bool utf8Meta = false;
    QStringList links;
};

// Pages are written as well-formed (polyglot) HTML, so an XML reader sees every
// link the browser would follow.
PageScan scanPage(const QString &path)
{
    PageScan scan;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        scan.error = file.errorString();
        return scan;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // The decoder replaces bad bytes and goes on, so the error flag has to be asked for after
    // decoding; otherwise a damaged page would pass as text with odd characters.
    if (decoder.hasError()) {
        scan.error = u"not valid UTF-8"_s;
        return scan;
    }
    // The doctype must be the very first text of the page, in this exact case. A blank line or a
    // comment ahead of it fails the scan.
    if (!text.startsWith("<!DOCTYPE html>"_L1)) {
        scan.error = u"no HTML5 doctype"_s;
        return scan;
    }
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        // A parse error also makes atEnd() true, so malformed input ends the loop instead of
        // spinning in it.
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == "meta"_L1 && attributes.value("charset"_L1).compare("utf-8"_L1, Qt::CaseInsensitive) == 0) {
            scan.utf8Meta = true;
        }
        // The element name is not looked at: stylesheets, anchors and pictures all land in the
        // same list, which is why callers can look for atlas.css and img/fig2.jpg alike.
        for (const auto attribute : {"href"_L1, "src"_L1}) {
            if (attributes.hasAttribute(attribute)) {
                scan.links.append(attributes.value(attribute).toString());
            }
        }
    }
    // Without this check a page broken halfway would look like a sound page with fewer links.
    if (xml.hasError()) {
        scan.error = u"line %1: %2"_s.arg(xml.lineNumber()).arg(xml.errorString());
    }
    return scan;
}

// Takes "2" out of "Фиг. 2. Проба ". A caption that does not start this way, such as "1. Раздел",
// gives an empty string, which callers read as "not a figure".
QString figureNumber(const QString &caption)
{
    static const QRegularExpression pattern(u"^Фиг\\. (\\d+)"_s);
    return pattern.match(caption).captured(1);
}

// Turns the stored "texts\sec1.htm" into "texts/sec1.htm", the form QDir returns. The copy is
// needed because replace() changes the string it is called on.
QString localPath(const QString &files)
{
    return QString(files).replace(u'\\', u'/');
}

// Creates the parent folders first, so a fixture can name entries/ or templates/ in an empty
// temporary folder. An existing file is overwritten, and line ends are written as given.
void writeText(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(text.toUtf8());
}

// A file that cannot be opened gives an empty array, so in a comparison a missing counterpart
// differs from a file that has content.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct GeneratorRun
{
    int exitCode = -1;
    QString errors;
};

GeneratorRun runGenerator(const QString &sources, const QString &output, const QString &figureTable = {})
{
    QProcess process;
    QStringList arguments{sources, output};
    // An omitted table must add no argument at all; an empty string would still reach the
    // generator as a third argument.
    if (!figureTable.isEmpty()) {
        arguments.append(figureTable);
    }
    process.start(QString::fromUtf8(TEVROLAN_ATLASGEN), arguments);
    process.waitForFinished(60000);
    GeneratorRun run;
    // An exit code has meaning only after a normal exit. A crash is therefore reported as -1,
    // which matches neither the 0 nor the 1 that the tests compare with.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The smallest atlas the generator accepts: one section with one figure.
void writeFixture(const QString &folder)
{
    // The template carries the doctype, the charset and well-formed tags because the generated
    // pages are read back through scanPage().
    writeText(folder + u"/templates/page.html"_s,
              u"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\" /><title>{{title}}</title>"
              "<link rel=\"stylesheet\" href=\"{{css}}\" /></head>\n<body class=\"{{kind}}\"><nav>{{crumbs}}</nav>"
              "\n{{content}}\n<nav>{{pager}}</nav></body></html>\n"_s);
    writeText(folder + u"/templates/atlas.css"_s, u"body { color: black; }\n"_s);
    // The start page has Ni 0 and must not turn up in the database: the first row expected from
    // this fixture is Ni 1.
    writeText(folder + u"/start.txt"_s,
              u"Ni: 0\nnames: Проба\nfiles: texts\\default.htm\n[page]\n<p>Разделы:</p>\n{{contents}}\n"_s);
    // The description is split over two lines to show that they are joined with a space, and {{fig
    // 2}} refers to a figure defined in another entry file.
    writeText(folder + u"/entries/sec01.txt"_s, u"Ni: 1\nnames: \"1. Раздел\"\nfiles: texts\\sec1.htm\ngroup: Группа\n"
                                                "[opis]\nОписание\nраздела.\n[page]\n<p>См. {{fig 2}}.</p>\n"_s);
    // The quotes guard the blank at the end of the name, which has to survive into the database.
    writeText(folder + u"/entries/fig02.txt"_s,
              u"Ni: 10\nnames: \"Фиг. 2. Проба \"\nfiles: texts\\fig2.htm\nsection: 1\nfigure: 2\n"
              "magnification: х100\n[opis]\nОписание фигуры.\n[page]\n<p>Текст.</p>\n"_s);
}

} // namespace

// Qt Test runs initTestCase() first and skips the tests if it fails, so they can rely on the
// loaded rows. A slot ending in _data supplies the cases for the slot of the same name. The
// database connection stays registered until cleanupTestCase(), because search() queries it again.
class TestSampleAtlas final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void rowsAreExactlyTheContentsEntries();
    void entryRow_data();
    void entryRow();
    void page_data();
    void page();
    void everyPageIsNamedByARow();
    void search_data();
    void search();
    void atlasIsSmall();

    void generatorIsDeterministic();
    void generatorKeepsBlanksAndOrder();
    void generatorRejects_data();
    void generatorRejects();

private:
    QString m_programDir;
    // Keyed by Ni. Iteration runs in id order, not in the order of the table.
    QMap<int, Row> m_rows;
    // The ids as the query returned them, kept apart because the map loses that order.
    QList<int> m_rowOrder;
};

void TestSampleAtlas::initTestCase()
{
    // The environment variable lets the same test binary check another program folder; the
    // compiled-in path is used only when the variable is not set.
    m_programDir = qEnvironmentVariable("TEVROLAN_PROGRAM_DIR", QString::fromUtf8(TEVROLAN_BUILT_PROGRAM_DIR));
    const QString database = m_programDir + u"/basa.mdb"_s;
    QVERIFY2(QFileInfo::exists(database), qPrintable(database));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"sampleatlas"_s);
        db.setDatabaseName(database);
        // Read-only, so that a test run can neither change the atlas nor create an empty database
        // in its place.
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        // There is no ORDER BY on purpose of the check: the order in which the table yields its
        // rows is itself compared with the contents later.
        QSqlQuery query(u"SELECT Ni, files, names, opis FROM main"_s, db);
        // The constructor has already run the statement; an inactive query means that it failed,
        // for example because the table or a column is absent.
        QVERIFY2(query.isActive(), qPrintable(query.lastError().text()));
        while (query.next()) {
            const int id = query.value(0).toInt();
            // insert() would silently replace the earlier row, hiding a duplicate id.
            QVERIFY2(!m_rows.contains(id), qPrintable(u"Ni %1 occurs twice"_s.arg(id)));
            m_rows.insert(id, {query.value(1).toString(), query.value(2).toString(), query.value(3).toString()});
            m_rowOrder.append(id);
        }
    }
    // With no rows, the loops over m_rows would pass without checking anything.
    QVERIFY(!m_rows.isEmpty());
}

void TestSampleAtlas::cleanupTestCase()
{
    // The handles and queries on this connection were local to the functions that used them, so
    // none is still in use when it is removed.
    QSqlDatabase::removeDatabase(u"sampleatlas"_s);
}

void TestSampleAtlas::rowsAreExactlyTheContentsEntries()
{
    QList<int> contents;
    for (const tevrolan::ContentsEntry &entry : tevrolan::tableOfContents()) {
        // Entries with id 0 have no row in the database. For the rest, comparing whole lists
        // catches a missing, an extra and a misplaced row at once.
        if (entry.id != 0) {
            contents.append(entry.id);
        }
    }
    // Rows come in contents order, so the unsorted result list reads like the tree.
    QCOMPARE(m_rowOrder, contents);
}

void TestSampleAtlas::entryRow_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("caption");
    for (const tevrolan::ContentsEntry &entry : tevrolan::tableOfContents()) {
        if (entry.id != 0) {
            QTest::addRow("%d", entry.id) << entry.id << entry.caption;
        }
    }
}

void TestSampleAtlas::entryRow()
{
    QFETCH(int, id);
    QFETCH(QString, caption);
    // value() would return an empty Row for an unknown id, and the failures after it would point
    // at the wrong cause.
    QVERIFY2(m_rows.contains(id), "no row for this id");
    const Row row = m_rows.value(id);
    QCOMPARE(row.names, caption);
    QVERIFY2(row.opis.trimmed().size() > 100, qPrintable(row.opis));

    const QString number = figureNumber(caption);
    // Figure pages are named by the number in the caption, other pages by the id. Id 10 with the
    // caption "Фиг. 2. Проба " needs texts\fig2.htm, not fig10.htm; id 1 with "1. Раздел" needs
    // texts\sec1.htm.
    const QString expectedFile = number.isEmpty() ? u"texts\\sec%1.htm"_s.arg(id) : u"texts\\fig%1.htm"_s.arg(number);
    QCOMPARE(row.files, expectedFile);
    const QString page = QDir(m_programDir).filePath(localPath(row.files));
    QVERIFY2(QFileInfo(page).isFile(), qPrintable(page));

    const PageScan scan = scanPage(page);
    QVERIFY2(scan.error.isEmpty(), qPrintable(scan.error));
    if (!number.isEmpty()) {
        // Links are relative to the page, which lies in texts/ itself, hence img/ and not
        // texts/img/.
        const QString picture = u"img/fig%1.jpg"_s.arg(number);
        QVERIFY2(scan.links.contains(picture), qPrintable(scan.links.join(u' ')));
        // The picture is a link to its full-resolution original.
        QVERIFY2(scan.links.contains(u"img/fig%1-full.jpg"_s.arg(number)), qPrintable(scan.links.join(u' ')));
        // Both scales are stated, the page picture's first, where the micrograph window reads them.
        QFile file(page);
        QVERIFY(file.open(QIODevice::ReadOnly));
        static const QRegularExpression scales(
            u"Масштаб снимка: 1 пиксель = ([\\d,]+) мкм \\(оригинал: 1 пиксель = ([\\d,]+) мкм\\)"_s);
        const QRegularExpressionMatch stated = scales.match(QString::fromUtf8(file.readAll()));
        // Plates of panels with magnifications of their own state no one scale.
        if (stated.hasMatch()) {
            const double picture = stated.captured(1).replace(u',', u'.').toDouble();
            const double original = stated.captured(2).replace(u',', u'.').toDouble();
            // One pixel of the page picture must cover four times the length of one in the
            // original. Stated values of 0,52 and 0,13 give 4 and pass; 0,53 and 0,13 give about
            // 4.08 and fail. The tolerance leaves room for rounding in the text.
            QVERIFY2(std::abs(picture / original - 4.0) < 0.01, qPrintable(stated.captured(0)));
        } else {
            // Only figures 42 and 50 may go without a scale; a new plate of this kind has to be
            // added here.
            QVERIFY2(number == u"42"_s || number == u"50"_s, "a figure page states no scale");
        }
    }
}

void TestSampleAtlas::page_data()
{
    QTest::addColumn<QString>("path");
    QDirIterator it(m_programDir + u"/texts"_s, {u"*.htm"_s, u"*.html"_s}, QDir::Files, QDirIterator::Subdirectories);
    QStringList pages;
    while (it.hasNext()) {
        pages.append(it.next());
    }
    // The iterator promises no order; sorting keeps the sequence of cases the same from run to
    // run.
    pages.sort();
    // Shows that the folder was found and read, since a wrong path would otherwise just yield no
    // cases.
    QVERIFY(pages.contains(m_programDir + u"/texts/default.htm"_s));
    for (const QString &page : std::as_const(pages)) {
        QTest::addRow("%s", qPrintable(QDir(m_programDir).relativeFilePath(page))) << page;
    }
}

void TestSampleAtlas::page()
{
    QFETCH(QString, path);
    const PageScan scan = scanPage(path);
    QVERIFY2(scan.error.isEmpty(), qPrintable(scan.error));
    QVERIFY(scan.utf8Meta);
    QVERIFY(!scan.links.isEmpty());

    const QDir atlas(m_programDir);
    // Links are resolved against the folder of the page, as a browser does, while the atlas folder
    // serves as the boundary.
    const QDir pageFolder = QFileInfo(path).absoluteDir();
    for (const QString &link : scan.links) {
        const QUrl url(link);
        // Outside addresses are accepted as they are; the test makes no network request.
        if (url.scheme() == "http"_L1 || url.scheme() == "https"_L1 || url.scheme() == "mailto"_L1) {
            continue;
        }
        // A link with any other scheme, such as file:, is not relative and fails here. A leading
        // slash would start from the root of the file system instead of the atlas.
        QVERIFY2(url.isRelative() && !link.startsWith(u'/') && !link.contains(u'\\'), qPrintable(link));
        // path() drops a fragment or query, so "sec1.htm#a" is checked as sec1.htm. cleanPath()
        // folds ".." away, which the boundary check below depends on.
        const QString target = QDir::cleanPath(pageFolder.filePath(url.path()));
        const QString inAtlas = atlas.relativeFilePath(target);
        QVERIFY2(!inAtlas.startsWith("../"_L1), qPrintable(link + u" leaves the atlas folder"_s));
        // Pictures come from their own generator; a page only has to point where they are put.
        static const QRegularExpression picture(u"^texts/img/fig\\d+(-full)?\\.jpg$"_s);
        // Only a missing picture is let through. One that exists goes on to the same check as
        // other targets.
        if (picture.match(inAtlas).hasMatch() && !QFileInfo::exists(target)) {
            continue;
        }
        QVERIFY2(QFileInfo(target).isFile(), qPrintable(link + u" does not resolve"_s));
    }
}

void TestSampleAtlas::everyPageIsNamedByARow()
{
    // The start page and the page on measuring it links to have no row; a
    // question's answer is a page of its own, reached from the question's page only.
    QSet<QString> named{u"texts/default.htm"_s, u"texts/measure.htm"_s};
    for (const Row &row : std::as_const(m_rows)) {
        named.insert(localPath(row.files));
    }
    // Loops over a copy because the body inserts into the set. Pages added here are not scanned in
    // turn, so an answer linked only from another answer does not count as reached.
    for (const QString &page : QSet<QString>(named)) {
        const QString path = m_programDir + u'/' + page;
        for (const QString &link : scanPage(path).links) {
            if (link.endsWith(u"-answer.htm"_s)) {
                // The link is relative to its page: "sec5-answer.htm" found in texts/sec5.htm
                // becomes "texts/sec5-answer.htm", the form compared below.
                named.insert(QDir(m_programDir).relativeFilePath(QFileInfo(path).dir().filePath(link)));
            }
        }
    }
    QDirIterator it(m_programDir + u"/texts"_s, {u"*.htm"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString page = QDir(m_programDir).relativeFilePath(it.next());
        QVERIFY2(named.contains(page), qPrintable(page + u" is reached from no row"_s));
    }
}

void TestSampleAtlas::search_data()
{
    QTest::addColumn<QString>("term");
    // As a student types them: lower case, Cyrillic х in magnifications.
    for (const char *term : {"феррит", "перлит", "травление", "графит", "мартенсит", "х500", "аустенит", "цементит",
                             "ледебурит", "чугун", "бейнит", "латунь", "х200", "х1000", "сталь"}) {
        QTest::newRow(term) << QString::fromUtf8(term);
    }
}

void TestSampleAtlas::search()
{
    QFETCH(QString, term);
    // The expectation comes from the captions, not from the database: an entry whose caption
    // contains the term must also have it in its opis, the column being searched.
    QSet<int> expected;
    for (const tevrolan::ContentsEntry &entry : tevrolan::tableOfContents()) {
        if (entry.id != 0 && entry.caption.contains(term, Qt::CaseInsensitive)) {
            expected.insert(entry.id);
        }
    }
    // An empty expectation would make the final loop pass without a single check.
    QVERIFY2(!expected.isEmpty(), "the term names no entry; the case proves nothing");

    QSet<int> foundIgnoringCase;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (it.value().opis.contains(term, Qt::CaseInsensitive)) {
            foundIgnoringCase.insert(it.key());
        }
    }
    // SQLite folds only ASCII letters in LIKE, so a filter run by the engine
    // must find the term as typed, too.
    QSqlQuery query(QSqlDatabase::database(u"sampleatlas"_s));
    QVERIFY(query.prepare(u"SELECT Ni FROM main WHERE opis LIKE ?"_s));
    // The wildcards are part of the bound value, so the term never becomes SQL text. "%феррит%"
    // matches "феррита" but not "Феррит", as the engine does not fold Cyrillic.
    query.addBindValue(QString(u"%"_s + term + u"%"_s));
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    QSet<int> foundByEngine;
    while (query.next()) {
        foundByEngine.insert(query.value(0).toInt());
    }
    for (const int id : std::as_const(expected)) {
        // Further hits are allowed, since a description may mention a term that its caption lacks.
        // An opis with the word only in capitalised form passes this check and fails the next.
        QVERIFY2(foundIgnoringCase.contains(id), qPrintable(m_rows.value(id).names));
        QVERIFY2(foundByEngine.contains(id), qPrintable(m_rows.value(id).names));
    }
}

void TestSampleAtlas::atlasIsSmall()
{
    // Counts the database, the pages and the stylesheets; pictures are left out of the sum.
    qint64 total = QFileInfo(m_programDir + u"/basa.mdb"_s).size();
    QDirIterator it(m_programDir + u"/texts"_s, {u"*.htm"_s, u"*.css"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        total += it.nextFileInfo().size();
    }
    // The total must stay below 1 MiB, that is 1,048,576 bytes.
    QVERIFY2(total < 1024 * 1024, qPrintable(QString::number(total)));
}

void TestSampleAtlas::generatorIsDeterministic()
{
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(first.isValid() && second.isValid());
    const QString sources = QString::fromUtf8(TEVROLAN_ATLAS_SOURCES);
    for (const QTemporaryDir *dir : {&first, &second}) {
        // The figure table is passed as well, because the result is compared byte for byte with
        // the atlas in the program folder.
        const GeneratorRun run = runGenerator(sources, dir->path(), QString::fromUtf8(TEVROLAN_FIGURE_TABLE));
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    }
    QDirIterator it(first.path(), QDir::Files, QDirIterator::Subdirectories);
    // Counted so that missing or surplus output shows: with 60 rows and 3 answers, exactly 67
    // files are expected.
    int files = 0;
    int answers = 0;
    while (it.hasNext()) {
        const QString relative = QDir(first.path()).relativeFilePath(it.next());
        const QByteArray bytes = readBytes(first.filePath(relative));
        QVERIFY2(bytes == readBytes(second.filePath(relative)), qPrintable(relative));
        // The atlas in the program folder was built from these very sources.
        QVERIFY2(bytes == readBytes(m_programDir + u'/' + relative), qPrintable(relative));
        ++files;
        answers += relative.endsWith(u"-answer.htm"_s) ? 1 : 0;
    }
    // Guards the count that follows, which would also balance if no answer page were generated.
    QVERIFY(answers > 0);
    // The rows' pages, the start page, the page on measuring, the stylesheet, the database, the answers' pages.
    QCOMPARE(files, m_rows.size() + 4 + answers);
}

void TestSampleAtlas::generatorKeepsBlanksAndOrder()
{
    QTemporaryDir sources;
    QTemporaryDir output;
    writeFixture(sources.path());
    // An old database must be replaced, not appended to.
    writeText(output.filePath(u"basa.mdb"_s), u"old"_s);
    const GeneratorRun run = runGenerator(sources.path(), output.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    {
        // A connection name of its own leaves "sampleatlas" untouched. The block ends the life of
        // the handle and the query before removeDatabase() is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"fixture"_s);
        db.setDatabaseName(output.filePath(u"basa.mdb"_s));
        QVERIFY(db.open());
        QSqlQuery query(u"SELECT Ni, files, names, opis FROM main"_s, db);
        QVERIFY2(query.isActive(), qPrintable(query.lastError().text()));
        QVERIFY(query.next());
        // By name fig02.txt sorts ahead of sec01.txt, yet the section must come first, so the
        // order of the files does not decide the order of the rows.
        QCOMPARE(query.value(0).toInt(), 1);
        QCOMPARE(query.value(1).toString(), u"texts\\sec1.htm"_s);
        // The line break inside the description has become a single space.
        QCOMPARE(query.value(3).toString(), u"Описание раздела."_s);
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 10);
        QCOMPARE(query.value(2).toString(), u"Фиг. 2. Проба "_s);
        // Two rows and no more: the start page gets none.
        QVERIFY(!query.next());
    }
    QSqlDatabase::removeDatabase(u"fixture"_s);

    const PageScan section = scanPage(output.filePath(u"texts/sec1.htm"_s));
    QVERIFY2(section.error.isEmpty(), qPrintable(section.error));
    // {{fig 2}} in the section's text must have become a link to that figure's page.
    QVERIFY(section.links.contains(u"fig2.htm"_s));
    const PageScan figure = scanPage(output.filePath(u"texts/fig2.htm"_s));
    // The entry's own text is a single paragraph without a picture, so this link has to come from
    // the generator.
    QVERIFY(figure.links.contains(u"img/fig2.jpg"_s));
    QVERIFY(figure.links.contains(u"sec1.htm"_s));
    QVERIFY(figure.links.contains(u"atlas.css"_s));
    QVERIFY(QFileInfo(output.filePath(u"texts/atlas.css"_s)).isFile());
}

// Each case adds one file to the otherwise valid fixture. The message is a fragment to be found in
// the generator's error output, not the whole text.
void TestSampleAtlas::generatorRejects_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("same id twice") << u"entries/sec02.txt"_s
                                   << u"Ni: 1\nnames: Второй\nfiles: texts\\sec2.htm\ngroup: Г\n[opis]\nТекст.\n"_s
                                   << u"id 1 is used twice"_s;
    // The id is new and the page differs from texts\sec1.htm only in case, so page names must be
    // compared without regard to case.
    QTest::newRow("same page twice") << u"entries/sec02.txt"_s
                                     << u"Ni: 2\nnames: Второй\nfiles: texts\\SEC1.htm\ngroup: Г\n[opis]\nТекст.\n"_s
                                     << u"used twice"_s;
    // The fixture defines section 1 only, so a figure that asks for section 7 has no place to go.
    QTest::newRow("figure of no section")
        << u"entries/fig03.txt"_s
        << u"Ni: 11\nnames: Фиг. 3\nfiles: texts\\fig3.htm\nsection: 7\nfigure: 3\n[opis]\nТекст.\n"_s
        << u"no section 7"_s;
    QTest::newRow("reference to no figure")
        << u"entries/sec02.txt"_s
        << u"Ni: 2\nnames: Второй\nfiles: texts\\sec2.htm\ngroup: Г\n[opis]\nТекст.\n[page]\n{{fig 99}}\n"_s
        << u"{{fig 99}} points nowhere"_s;
    QTest::newRow("empty description") << u"entries/sec02.txt"_s
                                       << u"Ni: 2\nnames: Второй\nfiles: texts\\sec2.htm\ngroup: Г\n[opis]\n\n"_s
                                       << u"empty [opis]"_s;
    QTest::newRow("forward slashes") << u"entries/sec02.txt"_s
                                     << u"Ni: 2\nnames: Второй\nfiles: texts/sec2.htm\ngroup: Г\n[opis]\nТекст.\n"_s
                                     << u"backslashes"_s;
    QTest::newRow("misspelt key") << u"entries/sec02.txt"_s
                                  << u"Ni: 2\nname: Второй\nfiles: texts\\sec2.htm\n[opis]\nТекст.\n"_s
                                  << u"unknown key \"name\""_s;
    // fromLatin1() carries the two bytes as characters of the same value. Neither 0xC0 nor 0xFF
    // can occur in valid UTF-8.
    QTest::newRow("not UTF-8") << u"entries/sec02.txt"_s << QString::fromLatin1("Ni: 2\nnames: \xc0\xff\n")
                               << u"not valid UTF-8"_s;
}

void TestSampleAtlas::generatorRejects()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QTemporaryDir sources;
    QTemporaryDir output;
    writeFixture(sources.path());
    // This case has to be written as raw bytes. writeText() would encode the same characters as C3
    // 80 C3 BF, which is valid UTF-8. The entries folder already exists, made by writeFixture().
    if (message == "not valid UTF-8"_L1) {
        QFile raw(sources.filePath(file));
        QVERIFY(raw.open(QIODevice::WriteOnly));
        raw.write(text.toLatin1());
    } else {
        writeText(sources.filePath(file), text);
    }
    const GeneratorRun run = runGenerator(sources.path(), output.path());
    // Exactly 1, so that a crash, reported as -1, does not count as a refusal.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
    // A refused source must leave no database behind, not even a partial one.
    QVERIFY(!QFileInfo::exists(output.filePath(u"basa.mdb"_s)));
}

// Runs the tests under QCoreApplication, so no display is needed. As the class with Q_OBJECT is
// declared in this source file, its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestSampleAtlas)

#include "tst_sampleatlas.moc"
