/*
 * Tests two things: importing a Jet table into SQLite through a separate reader process, and
 * finding atlas files whose names in pages or links differ in case from those on disk. Import
 * tests run a fixture, or a damaged copy of one, into a fresh in-memory database and query the
 * result or check the error message. Frames built by hand go straight to the output parser, or
 * through a shell script that plays the reader. The path and web tests share one small atlas tree,
 * which initTestCase must build first and which lives in the same temporary folder as the scratch
 * files.
 */
#include "content/AtlasError.h"
#include "content/jet/AtlasFileFormat.h"
#include "content/jet/JetImport.h"
#include "content/jet/JetReaderOutput.h"
#include "content/jet/JetReaderProcess.h"
#include "content/jet/JetReaderProtocol.h"
#include "viewer/CaseInsensitivePath.h"
#include "viewer/webengine/CaseInsensitiveFileInterceptor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <bit>
#include <optional>

using namespace Qt::StringLiterals;
using namespace tevrolan;
namespace proto = tevrolan::jetprotocol;

namespace {

// QStringLiteral needs a literal, so the build has to define the macro as a quoted string.
const QString fixtureDir = QStringLiteral(TEVROLAN_JET_FIXTURES);

// An in-memory SQLite database that closes itself, like the one the atlas
// database opens for a Jet file.
class ScratchDatabase final
{
public:
    // Qt keeps connections in a global table by name, and adding a name twice replaces the first
    // connection. A fresh UUID keeps each scratch database apart.
    ScratchDatabase() : m_name(QUuid::createUuid().toString())
    {
        m_db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_name);
        m_db.setDatabaseName(u":memory:"_s);
        m_db.open();
    }
    ~ScratchDatabase()
    {
        m_db.close();
        // removeDatabase warns and leaves queries unusable while a QSqlDatabase still refers to
        // the connection, so the member is emptied first.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    // A copy would share the connection name, and the first destructor to run would remove the
    // connection under the other.
    Q_DISABLE_COPY_MOVE(ScratchDatabase)

    QSqlDatabase &db() { return m_db; }

    // The single value of a one-row, one-column query.
    QVariant value(const QString &sql)
    {
        QSqlQuery query(m_db);
        // A failed query and an empty result both give an invalid QVariant, which reads as 0 or as
        // an empty string. The warning is what tells such a result from a real 0.
        if (!query.exec(sql) || !query.next()) {
            qWarning() << "query failed:" << sql << query.lastError().text();
            return {};
        }
        return query.value(0);
    }

    // Used after a refused import to check that no table was left behind, not even an empty one.
    QStringList tables() const { return m_db.tables(); }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// Runs the import and returns the failure's message, or nothing when it worked.
std::optional<QString> importFailure(const QString &mdbPath, const QString &table, QSqlDatabase &db,
                                     const QString &readerPath = {})
{
    // Only DatabaseError becomes a message. An exception of another type passes through and fails
    // the test, so a wrong error type cannot pass for an expected refusal.
    try {
        importJetTable(mdbPath, table, db, readerPath);
    } catch (const DatabaseError &error) {
        return error.message();
    }
    return std::nullopt;
}

// WriteOnly truncates, so data rows can reuse one path such as bad.mdb without a longer earlier
// file leaving its tail. A short write counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file and an empty one both give an empty array, so callers check the content
// before relying on it.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Frames of the reader protocol, for feeding the parser and fake readers.
class FrameBuilder final
{
public:
    // The magic goes in once, at construction. The frame methods then append in call order and
    // return the builder, so a whole stream is one chained expression.
    FrameBuilder() { m_bytes.append(proto::magic.data(), qsizetype(proto::magic.size())); }

    // The payload is one type byte and then the name. The name needs no length of its own because
    // the frame's length bounds it.
    FrameBuilder &column(proto::ColumnType type, const QByteArray &name)
    {
        return frame(proto::FrameTag::Column, char(type) + name);
    }
    // Cells are simply joined, with no count. A row therefore makes sense only against the columns
    // sent before it, which the missing and extra cell cases rely on.
    FrameBuilder &row(const QByteArray &cells) { return frame(proto::FrameTag::Row, cells); }
    FrameBuilder &end(quint32 rows) { return frame(proto::FrameTag::End, uint32(rows)); }
    FrameBuilder &failure(proto::FailureCode code, const QByteArray &detail)
    {
        return frame(proto::FrameTag::Failure, char(code) + detail);
    }
    // Appends bytes with no tag or length, for streams that the other methods cannot express.
    FrameBuilder &raw(const QByteArray &bytes)
    {
        m_bytes += bytes;
        return *this;
    }
    QByteArray bytes() const { return m_bytes; }

    // Four bytes, lowest first, whatever the host's byte order: 1000 is 0x3e8 and becomes e8 03 00
    // 00.
    static QByteArray uint32(quint32 value)
    {
        QByteArray out;
        for (int shift = 0; shift < 32; shift += 8) {
            out.append(char((value >> shift) & 0xff));
        }
        return out;
    }
    // A kind byte and eight bytes, lowest first, so 40 becomes the kind, 28 and seven zero bytes.
    // The cast to unsigned makes the shifts work on the plain two's complement bits of a negative
    // value.
    static QByteArray integerCell(qint64 value)
    {
        QByteArray out(1, char(proto::CellKind::Integer));
        for (int shift = 0; shift < 64; shift += 8) {
            out.append(char((quint64(value) >> shift) & 0xff));
        }
        return out;
    }
    // The length counts UTF-8 bytes, not characters. An empty text still takes five bytes, kind
    // and zero length, which sets it apart from the single byte of a null cell.
    static QByteArray textCell(const QByteArray &utf8)
    {
        return char(proto::CellKind::Text) + uint32(utf8.size()) + utf8;
    }
    static QByteArray nullCell() { return QByteArray(1, char(proto::CellKind::Null)); }

private:
    // The length covers the payload alone, not the tag or itself. An end frame is thus nine bytes:
    // tag, the length 4, and the four-byte row count.
    FrameBuilder &frame(proto::FrameTag tag, const QByteArray &payload)
    {
        m_bytes += char(tag) + uint32(quint32(payload.size())) + payload;
        return *this;
    }
    QByteArray m_bytes;
};

// A stand-in for tevrolan-jetreader: a shell script, for the ways a real
// reader can go wrong that no fixture provokes on demand.
QString fakeReader(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    // The script stays in the temporary folder, and calling again with the same name overwrites
    // it. An empty result means it could not be written.
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body + '\n') < 0) {
        return {};
    }
    // Without the execute bit the script cannot be started as a program. The QFile flushes and
    // closes on return, so the script is complete on disk before it is run.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

} // namespace

// Qt Test runs the private slots in the order declared here, calling each name_data slot first to
// fill the rows for its test. Q_OBJECT in a .cpp file is also why the generated tst_jet.moc is
// included at the end.
class TestJet final : public QObject
{
    Q_OBJECT

private:
    QString fixture(const QString &name) const { return QDir(fixtureDir).filePath(name); }
    // One file stands for the whole fixture set: if it is absent, the tests that need fixtures
    // skip instead of failing.
    bool haveFixtures() const { return QFileInfo(fixture(u"testUnicodeCompV2003.mdb"_s)).isFile(); }

private Q_SLOTS:
    void initTestCase();

    void detectsFormat_data();
    void detectsFormat();

    void importsJet4Texts_data();
    void importsJet4Texts();
    void jet4KeepsIntegersAndControlCharacters();

    void importsJet3Types_data();
    void importsJet3Types();
    void jet3TextFollowsCodePage_data();
    void jet3TextFollowsCodePage();

    void refusesBadFiles_data();
    void refusesBadFiles();

    void rejectsGarbageOutput_data();
    void rejectsGarbageOutput();
    void reportsBrokenReader_data();
    void reportsBrokenReader();
    void keepsNullApartFromEmptyAndLongTextsWhole();

    void resolvesCaseInsensitively_data();
    void resolvesCaseInsensitively();
    void interceptorRedirectsOnlyMissingFiles_data();
    void interceptorRedirectsOnlyMissingFiles();
    void webViewLoadsMixedCaseAtlas();

private:
    // Deleted with everything in it when the test object goes. Tests reuse fixed file names here,
    // so each has to write its file before reading it.
    QTemporaryDir m_temp;
    QString m_atlas; // a Windows-made atlas: names in the pages differ in case from the disk
};

// Runs once before the other slots. If a check here fails, Qt Test runs none of them, so they can
// take the atlas tree for granted.
void TestJet::initTestCase()
{
    QVERIFY(m_temp.isValid());
    QVERIFY2(!JetReaderProcess::locateReader().isEmpty(), "tevrolan-jetreader is not in the program folder");

    // The atlas as a teacher copies it from Windows: lower-case names on disk,
    // mixed case in the pages, pages in windows-1251 without a declared charset.
    m_atlas = m_temp.filePath(u"atlas"_s);
    QDir root(m_temp.path());
    QVERIFY(root.mkpath(u"atlas/texts"_s));
    QVERIFY(root.mkpath(u"atlas/texts/images"_s));
    QVERIFY(root.mkpath(u"atlas/multi"_s));
    QVERIFY(root.mkpath(u"atlas/рисунки"_s));
    // A sibling of the atlas folder, so that both a dot-dot path and a symlink have something real
    // to reach outside the root.
    QVERIFY(root.mkpath(u"outside"_s));
    // Qt's built-in converters cover only the UTF encodings, Latin-1 and the system one; others
    // depend on ICU support in the Qt build, hence the validity check.
    QStringEncoder cp1251("windows-1251");
    QVERIFY(cp1251.isValid());
    // The declared type matters: encode() returns a lazy proxy, and converting it to QByteArray
    // does the encoding. The ids pic and next are how webViewLoadsMixedCaseAtlas finds the picture
    // and the link.
    const QByteArray page1 =
        cp1251.encode(u"<html><head><title>Феррит</title></head><body><h1>Фиг. 11. Феррит. х500</h1>"
                      "<img id=\"pic\" src=\"Images/F11.JPG\"><a id=\"next\" href=\"..\\Texts\\Page2.HTM\">Далее</a>"
                      "</body></html>"_s);
    const QByteArray page2 =
        cp1251.encode(u"<html><head><title>Аустенит</title></head><body><h1>Фиг. 12. Аустенит. х500</h1>"
                      "<p>Аустенит — твёрдый раствор углерода в гамма-железе; зёрна "
                      "с двойниками видны после травления.</p></body></html>"_s);
    QVERIFY(writeFile(m_atlas + u"/texts/page1.htm"_s, page1));
    QVERIFY(writeFile(m_atlas + u"/texts/page2.htm"_s, page2));
    // The width of 24 is what the web view test later reads back as naturalWidth to prove that the
    // picture was found and decoded.
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkGray);
    QVERIFY(picture.save(m_atlas + u"/texts/images/f11.jpg"_s, "JPG"));
    // Three names that differ only in case need a case-sensitive file system; elsewhere they would
    // be one file, and the row about several candidates would mean nothing.
    for (const QString &name : {u"Case.txt"_s, u"CASE.txt"_s, u"case.txt"_s}) {
        QVERIFY(writeFile(m_atlas + u"/multi/"_s + name, name.toUtf8()));
    }
    // Only the path of this file is looked up, so it need not hold a real picture.
    QVERIFY(writeFile(m_atlas + u"/рисунки/фиг1.jpg"_s, "x"));
    QVERIFY(writeFile(m_temp.filePath(u"outside/secret.txt"_s), "secret"));
    QVERIFY(QFile::link(m_temp.filePath(u"outside"_s), m_atlas + u"/link"_s));
}

void TestJet::detectsFormat_data()
{
    QTest::addColumn<QString>("fixtureName"); // a fixture, or empty for `bytes`
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<AtlasFileFormat>("expected");

    // The explicit size is needed because the header contains zero bytes, at which a plain C
    // string would end. The 4 leading bytes, the 15 of the name and a zero put the version byte at
    // offset 20.
    QByteArray ace("\x00\x01\x00\x00Standard ACE DB\x00\x03\x00\x00\x00", 24);
    ace.resize(4096, '\0');
    // The same header with the Jet name but 5 in the version byte. It has to come out as Ace, so
    // the name alone does not settle the format.
    QByteArray jetVersion5("\x00\x01\x00\x00Standard Jet DB\x00\x05\x00\x00\x00", 24);
    jetVersion5.resize(4096, '\0');

    QTest::newRow("Jet 4") << u"testUnicodeCompV2003.mdb"_s << QByteArray() << AtlasFileFormat::Jet4;
    QTest::newRow("Jet 4 without tables") << u"emptyJet4.mdb"_s << QByteArray() << AtlasFileFormat::Jet4;
    QTest::newRow("Jet 3") << u"testV1997.mdb"_s << QByteArray() << AtlasFileFormat::Jet3;
    QTest::newRow("Access 2007 signature") << QString() << ace << AtlasFileFormat::Ace;
    QTest::newRow("Jet signature, Access 2010 version") << QString() << jetVersion5 << AtlasFileFormat::Ace;
    QTest::newRow("SQLite") << QString() << QByteArray("SQLite format 3\0rest", 20) << AtlasFileFormat::Sqlite;
    QTest::newRow("empty") << QString() << QByteArray() << AtlasFileFormat::Unknown;
    QTest::newRow("text") << QString() << QByteArray("Ni;files;names;opis\n40;texts\\f11.htm\n")
                          << AtlasFileFormat::Unknown;
    // Sixteen bytes end right after "Jet", before " DB" and the version byte. The detector must
    // cope with a file shorter than the header it looks for.
    QTest::newRow("Jet signature cut short")
        << QString() << QByteArray("\x00\x01\x00\x00Standard Jet", 16) << AtlasFileFormat::Unknown;
}

void TestJet::detectsFormat()
{
    QFETCH(QString, fixtureName);
    QFETCH(QByteArray, bytes);
    QFETCH(AtlasFileFormat, expected);
    QString path = m_temp.filePath(u"detect.bin"_s);
    // An empty fixture name means that the row carries its own bytes. Those rows still run when
    // the fixtures are absent, because the skip sits inside this branch.
    if (!fixtureName.isEmpty()) {
        if (!haveFixtures()) {
            QSKIP("the Jet fixtures folder ../shared/fixtures/jet is absent");
        }
        path = fixture(fixtureName);
    } else {
        QVERIFY(writeFile(path, bytes));
    }
    QCOMPARE(detectAtlasFileFormat(path), expected);
}

void TestJet::importsJet4Texts_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    // Ids 6 and 8 are left out here because jet4KeepsIntegersAndControlCharacters checks them.
    QTest::newRow("ASCII, stored compressed") << 1 << u"only ascii chars"_s;
    QTest::newRow("Finnish") << 2 << u"ääkkösiä"_s;
    QTest::newRow("Cyrillic") << 3 << u"Мир"_s;
    // Escapes keep the exact code points. U+1F79 and U+1F7B normalise to U+03CC and U+03CD, and
    // QString compares code units, so an import that normalised text would fail this row.
    QTest::newRow("Greek")
        << 4
        << u"\u03f0\u03b1\u1f76 \u03c4\u1f79\u03c4' \u1f10\u03b3\u1f7c \u039a\u1f7b\u03f0\u03bb\u03c9\u03c0\u03b1"_s;
    QTest::newRow("Japanese") << 5 << u"漢字仮名交じり文"_s;
    QTest::newRow("German") << 7 << u"ümlaut"_s;
}

void TestJet::importsJet4Texts()
{
    if (!haveFixtures()) {
        QSKIP("the Jet fixtures folder ../shared/fixtures/jet is absent");
    }
    QFETCH(int, id);
    QFETCH(QString, text);
    ScratchDatabase scratch;
    // The fixture's table stands in for `main`; Jet names match in any case.
    const auto failure = importFailure(fixture(u"testUnicodeCompV2003.mdb"_s), u"table"_s, scratch.db());
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    // The name is quoted because TABLE is an SQL keyword. SQLite ignores case in table names even
    // when quoted, so the query works with either spelling of the name.
    QCOMPARE(scratch.value(u"select Unicode from \"table\" where ID=%1"_s.arg(id)).toString(), text);
    QCOMPARE(scratch.value(u"select count(*) from \"table\""_s).toInt(), 8);
}

void TestJet::jet4KeepsIntegersAndControlCharacters()
{
    if (!haveFixtures()) {
        QSKIP("the Jet fixtures folder ../shared/fixtures/jet is absent");
    }
    ScratchDatabase scratch;
    const auto failure = importFailure(fixture(u"testUnicodeCompV2003.mdb"_s), u"Table"_s, scratch.db());
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    // An id compares as a number, so 3 is not found by the text '3.0'.
    QCOMPARE(scratch.value(u"select typeof(ID) from \"Table\" where ID=3"_s).toString(), u"integer"_s);
    // ID has integer affinity, so SQLite converts the text '3.0' to the number 3 before comparing
    // and finds one row. In a text column '3' and '3.0' would differ and the count would be 0.
    QCOMPARE(scratch.value(u"select count(*) from \"Table\" where ID='3.0'"_s).toInt(), 1);
    QCOMPARE(scratch.value(u"select max(ID) from \"Table\""_s).toInt(), 8);
    QString everyByte;
    // Builds the 255 characters U+0001 to U+00FF. The counter is wider than a byte because an
    // 8-bit one could never exceed 0xff and the loop would not end.
    for (char16_t c = 1; c <= 0xff; ++c) {
        everyByte.append(QChar(c));
    }
    QCOMPARE(scratch.value(u"select Unicode from \"Table\" where ID=8"_s).toString(), everyByte);
    QCOMPARE(scratch.value(u"select Unicode from \"Table\" where ID=6"_s).toString(),
             u"3L9\u001d52\u0002_AB(\u00a5\u0005!!V"_s);
}

void TestJet::importsJet3Types_data()
{
    // The first and second values belong to the rows where A is 'a' and 'abcdefg'. QVariant
    // compares numbers across types, so an integer 0 equals a stored 0.0; the storage column is
    // what pins down the SQLite type.
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("second");
    QTest::addColumn<QString>("storage");
    QTest::newRow("text A") << u"A"_s << QVariant(u"a"_s) << QVariant(u"abcdefg"_s) << u"text"_s;
    QTest::newRow("text B") << u"B"_s << QVariant(u"b"_s) << QVariant(u"hijklmnop"_s) << u"text"_s;
    QTest::newRow("byte") << u"C"_s << QVariant(0) << QVariant(2) << u"integer"_s;
    QTest::newRow("integer") << u"D"_s << QVariant(0) << QVariant(222) << u"integer"_s;
    QTest::newRow("long") << u"E"_s << QVariant(0) << QVariant(333333333) << u"integer"_s;
    QTest::newRow("double") << u"F"_s << QVariant(0.0) << QVariant(444.555) << u"real"_s;
    QTest::newRow("date") << u"G"_s << QVariant(u"1981-12-12 00:00:00"_s) << QVariant(u"1974-09-21 00:00:00"_s)
                          << u"text"_s;
    QTest::newRow("currency") << u"H"_s << QVariant(0) << QVariant(3.5) << u"real"_s;
    QTest::newRow("yes/no") << u"I"_s << QVariant(0) << QVariant(1) << u"integer"_s;
}

void TestJet::importsJet3Types()
{
    if (!haveFixtures()) {
        QSKIP("the Jet fixtures folder ../shared/fixtures/jet is absent");
    }
    QFETCH(QString, column);
    QFETCH(QVariant, first);
    QFETCH(QVariant, second);
    QFETCH(QString, storage);
    ScratchDatabase scratch;
    const auto failure = importFailure(fixture(u"testV1997.mdb"_s), u"Table1"_s, scratch.db());
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    QCOMPARE(scratch.value(u"select count(*) from Table1"_s).toInt(), 2);
    // arg() fills the lowest-numbered marker left. This call puts the column into %1 and leaves
    // %2, so the later calls insert the value of A.
    const QString select = u"select \"%1\" from Table1 where A='%2'"_s.arg(column);
    QCOMPARE(scratch.value(select.arg(u"a"_s)), first);
    QCOMPARE(scratch.value(select.arg(u"abcdefg"_s)), second);
    QCOMPARE(scratch.value(u"select typeof(\"%1\") from Table1 where A='abcdefg'"_s.arg(column)).toString(), storage);
}

void TestJet::jet3TextFollowsCodePage_data()
{
    // Jet 3 keeps the writer's code page in its RC4-masked header at 0x3c;
    // the fixture says 1252, masked as 9f 46. XOR of plain values re-masks it.
    QTest::addColumn<quint16>("codePage");
    QTest::addColumn<QString>("expected");
    QTest::newRow("file says 1252") << quint16(1252) << u"Ìbcdefg"_s;
    QTest::newRow("file says 1253") << quint16(1253) << u"Μbcdefg"_s;
    // With 0 or a number that is no known code page, byte 0xcc has to be read as windows-1251,
    // which gives the Cyrillic М.
    QTest::newRow("no code page: windows-1251") << quint16(0) << u"Мbcdefg"_s;
    QTest::newRow("unknown code page: windows-1251") << quint16(4242) << u"Мbcdefg"_s;
}

void TestJet::jet3TextFollowsCodePage()
{
    if (!haveFixtures()) {
        QSKIP("the Jet fixtures folder ../shared/fixtures/jet is absent");
    }
    QFETCH(quint16, codePage);
    QFETCH(QString, expected);
    QByteArray bytes = readFile(fixture(u"testV1997.mdb"_s));
    // In the second row the texts of A and B lie side by side in the file, abcdefg and then
    // hijklmnop. Searching for the joined run finds that row's A, and its first byte can be
    // changed without moving anything.
    const qsizetype textAt = bytes.indexOf("abcdefghijklmnop");
    QVERIFY(textAt > 0);
    QCOMPARE(quint8(bytes[0x3c]) | quint8(bytes[0x3d]) << 8, 0x469f);
    // 1252 is 0x04e4, so the mask is 0x469f ^ 0x04e4 = 0x427b. Code page 1253, 0x04e5, then gives
    // 0x469e, stored low byte first as 9e 46; code page 0 gives 7b 42.
    const quint16 mask = 0x469f ^ 1252;
    bytes[0x3c] = char((mask ^ codePage) & 0xff);
    bytes[0x3d] = char((mask ^ codePage) >> 8);
    bytes[textAt] = char(0xcc); // М in windows-1251, Μ in 1253, Ì in 1252
    const QString path = m_temp.filePath(u"codepage.mdb"_s);
    QVERIFY(writeFile(path, bytes));
    ScratchDatabase scratch;
    const auto failure = importFailure(path, u"Table1"_s, scratch.db());
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    // The row is picked by C because its A no longer reads abcdefg.
    QCOMPARE(scratch.value(u"select A from Table1 where C=2"_s).toString(), expected);
}

void TestJet::refusesBadFiles_data()
{
    QTest::addColumn<QString>("source"); // fixture name, or empty to use `bytes`
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("cutAt"); // keep this many bytes of the fixture; -1 for all
    QTest::addColumn<qsizetype>("patchAt");
    QTest::addColumn<QString>("table");
    // Used as a regular expression, so special characters in a new message need escaping.
    QTest::addColumn<QString>("message");

    QByteArray ace("\x00\x01\x00\x00Standard ACE DB\x00\x02\x00\x00\x00", 24);
    ace.resize(8192, '\0');
    QTest::newRow("Jet 4 without tables")
        << u"emptyJet4.mdb"_s << QByteArray() << qsizetype(-1) << qsizetype(-1) << u"main"_s << u"нет таблицы «main»"_s;
    QTest::newRow("no such table") << u"testUnicodeCompV2003.mdb"_s << QByteArray() << qsizetype(-1) << qsizetype(-1)
                                   << u"main"_s << u"нет таблицы «main»"_s;
    QTest::newRow("empty file") << QString() << QByteArray() << qsizetype(-1) << qsizetype(-1) << u"main"_s
                                << u"пуст"_s;
    QTest::newRow("text file") << QString() << QByteArray("Ni;files\r\n40;texts\\f11.htm\r\n") << qsizetype(-1)
                               << qsizetype(-1) << u"main"_s << u"не является базой данных Microsoft Jet"_s;
    QTest::newRow("SQLite file") << QString() << QByteArray("SQLite format 3\0\x10\x00", 18) << qsizetype(-1)
                                 << qsizetype(-1) << u"main"_s << u"не является базой данных Microsoft Jet"_s;
    QTest::newRow("Access 2007 signature")
        << QString() << ace << qsizetype(-1) << qsizetype(-1) << u"main"_s << u"Access 2007"_s;
    // 100000 bytes are 24 pages of 4096 and 1696 bytes of the next one.
    QTest::newRow("truncated inside a page") << u"testUnicodeCompV2003.mdb"_s << QByteArray() << qsizetype(100000)
                                             << qsizetype(-1) << u"Table"_s << u"повреждён"_s;
    // 16 whole pages make 65536 bytes, a length that looks right for a Jet file, so a check on the
    // size being a multiple of the page is not enough to notice the loss.
    QTest::newRow("truncated at a page boundary")
        << u"testUnicodeCompV2003.mdb"_s << QByteArray() << qsizetype(16 * 4096) << qsizetype(-1) << u"Table"_s
        << u"повреждён"_s;
    // One altered byte makes libmdb's property parser loop for ever, growing:
    // the reader runs out of time or out of its address space, whichever
    // comes first on the machine (about ten seconds either way).
    QTest::newRow("one byte that makes libmdb hang")
        << u"testUnicodeCompV2003.mdb"_s << QByteArray() << qsizetype(-1) << qsizetype(0x11930) << u"Table"_s
        << u"не завершилось|аварийно завершилась"_s;
}

void TestJet::refusesBadFiles()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, cutAt);
    QFETCH(qsizetype, patchAt);
    QFETCH(QString, table);
    QFETCH(QString, message);
    if (!source.isEmpty()) {
        if (!haveFixtures()) {
            QSKIP("the Jet fixtures folder ../shared/fixtures/jet is absent");
        }
        bytes = readFile(fixture(source));
        QVERIFY(!bytes.isEmpty());
        // Cutting comes before patching, so a row that used both would need a patch offset below
        // the cut.
        if (cutAt >= 0) {
            bytes.truncate(cutAt);
        }
        if (patchAt >= 0) {
            // Checks the old byte first, so that a changed fixture fails here instead of having
            // some unrelated byte altered.
            QCOMPARE(bytes[patchAt], char(0x1a));
            bytes[patchAt] = char(0x2c);
        }
    }
    const QString path = m_temp.filePath(u"bad.mdb"_s);
    QVERIFY(writeFile(path, bytes));
    ScratchDatabase scratch;
    const auto failure = importFailure(path, table, scratch.db());
    QVERIFY2(failure, "the import succeeded");
    // A row may name alternatives, as "a|b".
    QVERIFY2(failure->contains(QRegularExpression(message)), qPrintable(*failure));
    // A refused import must leave the target database as empty as it was, with no half-filled
    // table.
    QVERIFY(scratch.tables().isEmpty());
}

void TestJet::rejectsGarbageOutput_data()
{
    using B = FrameBuilder;
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("valid");

    // The lambda's deduced return type drops the reference that column() returns, so each call
    // gives its own copy of the builder. A returned reference would point at a temporary that is
    // already gone.
    const auto good = [] {
        return B().column(proto::ColumnType::Integer, "Ni").column(proto::ColumnType::Text, "files");
    };
    const QByteArray row = B::integerCell(40) + B::textCell("texts\\f11.htm");
    QTest::newRow("well formed") << good().row(row).end(1).bytes() << 0 << true;
    // A failure frame is valid output when the exit code is not zero: parse() returns it as a
    // failure and does not throw. The last rows pair frames and exit codes the wrong way round.
    QTest::newRow("failure frame") << B().failure(proto::FailureCode::NoTable, "no table main").bytes() << 1 << true;
    QTest::newRow("nothing") << QByteArray() << 0 << false;
    QTest::newRow("no magic") << good().row(row).end(1).bytes().mid(3) << 0 << false;
    QTest::newRow("no end frame") << good().row(row).bytes() << 0 << false;
    // Removes the last two bytes of the row count in the end frame, so that frame promises four
    // payload bytes and has two.
    QTest::newRow("cut inside a frame") << good().row(row).end(1).bytes().chopped(2) << 0 << false;
    QTest::newRow("row count differs") << good().row(row).end(2).bytes() << 0 << false;
    QTest::newRow("data after the end") << good().row(row).end(1).raw("x").bytes() << 0 << false;
    QTest::newRow("missing cell") << good().row(B::integerCell(40)).end(1).bytes() << 0 << false;
    QTest::newRow("extra cell") << good().row(row + B::nullCell()).end(1).bytes() << 0 << false;
    QTest::newRow("text in an integer column")
        << good().row(B::textCell("40") + B::textCell("a")).end(1).bytes() << 0 << false;
    // Byte c3 opens a two-byte UTF-8 sequence, and the parenthesis after it is not a continuation
    // byte.
    QTest::newRow("text not UTF-8") << good().row(B::integerCell(1) + B::textCell("\xc3(")).end(1).bytes() << 0
                                    << false;
    // The cell claims 1000 bytes while only 3 remain in the row, though the frame's own length is
    // right.
    QTest::newRow("text length past the row")
        << good().row(B::integerCell(1) + char(proto::CellKind::Text) + B::uint32(1000) + "abc").end(1).bytes() << 0
        << false;
    // SQLite treats Ni and NI as the same column name, so a table with both could not be created.
    QTest::newRow("duplicate column")
        << B().column(proto::ColumnType::Text, "Ni").column(proto::ColumnType::Text, "NI").end(0).bytes() << 0 << false;
    QTest::newRow("unknown column type") << B().column(proto::ColumnType('Z'), "Ni").end(0).bytes() << 0 << false;
    // The frame itself is well formed, a tag and a zero length; only the tag is unknown. It must
    // be refused, not skipped.
    QTest::newRow("unknown frame") << good().raw("Q" + B::uint32(0)).end(0).bytes() << 0 << false;
    QTest::newRow("row before columns") << B().row(B::integerCell(1)).end(1).bytes() << 0 << false;
    QTest::newRow("success frame, failure exit") << good().row(row).end(1).bytes() << 1 << false;
    QTest::newRow("failure frame, success exit") << B().failure(proto::FailureCode::Damaged, "x").bytes() << 0 << false;
    // The header announces 4294967295 bytes and nothing follows. Taken as a signed 32-bit number
    // the length would be -1, so sums and comparisons on it need a wider type.
    QTest::newRow("huge frame length") << good().raw("R" + B::uint32(0xffffffffu)).bytes() << 0 << false;
}

void TestJet::rejectsGarbageOutput()
{
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);
    QFETCH(bool, valid);
    // Either way out is checked: a normal return is right only for valid rows, and a DatabaseError
    // only for invalid ones, which must all give the same kind of message.
    try {
        const JetReaderOutput parsed = JetReaderOutput::parse(output, exitCode, u"/atlas/basa.mdb"_s);
        QVERIFY2(valid, "garbage was accepted");
        QVERIFY(parsed.failure() || (parsed.columns().size() == 2 && parsed.rows().size() == 1));
        if (!parsed.failure()) {
            QCOMPARE(parsed.rows().first().first(), QVariant(qlonglong(40)));
            QCOMPARE(parsed.rows().first().last(), QVariant(u"texts\\f11.htm"_s));
        }
    } catch (const DatabaseError &error) {
        QVERIFY2(!valid, qPrintable(error.message()));
        QVERIFY2(error.message().contains(u"неверные данные"_s), qPrintable(error.message()));
    }
}

void TestJet::reportsBrokenReader_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("message");
    // $$ is the shell's own process id, so the script dies by a signal and returns no exit code.
    QTest::newRow("killed by a signal") << QByteArray("kill -SEGV $$") << u"аварийно"_s;
    QTest::newRow("exit code of its own") << QByteArray("exit 7") << u"код 7"_s;
    // The four backslashes are two in the script and one after the shell has read the word.
    // Whatever echo makes of it is plain text without the protocol's magic.
    QTest::newRow("prints text") << QByteArray("echo 40,texts\\\\f11.htm") << u"неверные данные"_s;
    QTest::newRow("silent success") << QByteArray("exit 0") << u"неверные данные"_s;
}

void TestJet::reportsBrokenReader()
{
    if (!haveFixtures()) {
        QSKIP("the Jet fixtures folder ../shared/fixtures/jet is absent");
    }
    QFETCH(QByteArray, script);
    QFETCH(QString, message);
    const QString reader = fakeReader(m_temp, u"broken-reader"_s, script);
    QVERIFY(!reader.isEmpty());
    ScratchDatabase scratch;
    // The database is a good one that the real reader can import, so the failure can only come
    // from the script.
    const auto failure = importFailure(fixture(u"testUnicodeCompV2003.mdb"_s), u"Table"_s, scratch.db(), reader);
    QVERIFY2(failure, "the import succeeded");
    // A row may name alternatives, as "a|b".
    QVERIFY2(failure->contains(QRegularExpression(message)), qPrintable(*failure));
    QVERIFY(scratch.tables().isEmpty());
}

void TestJet::keepsNullApartFromEmptyAndLongTextsWhole()
{
    if (!haveFixtures()) {
        QSKIP("the Jet fixtures folder ../shared/fixtures/jet is absent");
    }
    // What the reader sends for a memo far beyond libmdb's 16 KiB bind size,
    // an empty description and a missing one; the import must keep all three.
    const QByteArray memo = QByteArray("Перлит пластинчатый. ").repeated(4000);
    const QByteArray output = FrameBuilder()
                                  .column(proto::ColumnType::Integer, "Ni")
                                  .column(proto::ColumnType::Text, "opis")
                                  .row(FrameBuilder::integerCell(44) + FrameBuilder::textCell(memo))
                                  .row(FrameBuilder::integerCell(45) + FrameBuilder::textCell({}))
                                  .row(FrameBuilder::integerCell(46) + FrameBuilder::nullCell())
                                  .end(3)
                                  .bytes();
    const QString stream = m_temp.filePath(u"stream.bin"_s);
    QVERIFY(writeFile(stream, output));
    // exec replaces the shell with cat, so the exit status is that of cat itself. The single
    // quotes keep a path with spaces in one piece.
    const QString reader = fakeReader(m_temp, u"replay-reader"_s, "exec cat '" + stream.toUtf8() + "'");
    ScratchDatabase scratch;
    // The fixture has no table main, as refusesBadFiles shows, so success here means that the rows
    // came from the replayed stream.
    const auto failure = importFailure(fixture(u"testUnicodeCompV2003.mdb"_s), u"main"_s, scratch.db(), reader);
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    QCOMPARE(scratch.value(u"select opis from main where Ni=44"_s).toString(), QString::fromUtf8(memo));
    // Asks for the type because an empty text and a null both turn into an empty QString.
    QCOMPARE(scratch.value(u"select typeof(opis) from main where Ni=45"_s).toString(), u"text"_s);
    QCOMPARE(scratch.value(u"select typeof(opis) from main where Ni=46"_s).toString(), u"null"_s);
}

void TestJet::resolvesCaseInsensitively_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("expected"); // relative to the atlas root
    QTest::newRow("exists as written") << u"texts/page1.htm"_s << u"texts/page1.htm"_s;
    QTest::newRow("backslashes") << u"texts\\page1.htm"_s << u"texts/page1.htm"_s;
    QTest::newRow("other case") << u"Texts\\Page1.HTM"_s << u"texts/page1.htm"_s;
    QTest::newRow("picture") << u"TEXTS\\Images\\F11.JPG"_s << u"texts/images/f11.jpg"_s;
    QTest::newRow("Cyrillic names") << u"Рисунки\\ФИГ1.jpg"_s << u"рисунки/фиг1.jpg"_s;
    // No file matches the case as written, so the first in code order wins: CASE.txt sorts before
    // Case.txt and case.txt because capitals have lower codes.
    QTest::newRow("several candidates: first by name") << u"MULTI/cAsE.TXT"_s << u"multi/CASE.txt"_s;
    QTest::newRow("one candidate exactly as written") << u"multi/case.txt"_s << u"multi/case.txt"_s;
    QTest::newRow("dot-dot inside the root") << u"Multi\\..\\Texts\\IMAGES\\f11.JPG"_s << u"texts/images/f11.jpg"_s;
    // When nothing inside the root fits, the path comes back as asked for, with only the
    // backslashes turned round. Here the lower-case outside/secret.txt does exist, and its
    // spelling must not show in the result.
    QTest::newRow("dot-dot escape") << u"..\\OUTSIDE\\Secret.TXT"_s << u"../OUTSIDE/Secret.TXT"_s;
    // The link itself lies inside the atlas, but its target does not, so comparing path text with
    // the root is not enough.
    QTest::newRow("symlink leaving the root") << u"LINK/SECRET.TXT"_s << u"LINK/SECRET.TXT"_s;
    QTest::newRow("symlink leaving the root, exact folder") << u"link/Secret.txt"_s << u"link/Secret.txt"_s;
    QTest::newRow("missing") << u"Images/F12.JPG"_s << u"Images/F12.JPG"_s;
    QTest::newRow("missing folder") << u"Pictures/f11.jpg"_s << u"Pictures/f11.jpg"_s;
}

void TestJet::resolvesCaseInsensitively()
{
    QFETCH(QString, relative);
    QFETCH(QString, expected);
    QCOMPARE(resolveCaseInsensitive(m_atlas, relative), m_atlas + u'/' + expected);
}

void TestJet::interceptorRedirectsOnlyMissingFiles_data()
{
    QTest::addColumn<QString>("url"); // %1 stands for the atlas root
    QTest::addColumn<QString>("expected");
    QTest::newRow("other case") << u"file://%1/Texts/Images/F11.JPG"_s << u"file://%1/texts/images/f11.jpg"_s;
    QTest::newRow("keeps query and fragment")
        << u"file://%1/TEXTS/Page2.htm?x=1#top"_s << u"file://%1/texts/page2.htm?x=1#top"_s;
    QTest::newRow("exists as written") << u"file://%1/texts/page2.htm"_s << QString();
    QTest::newRow("missing") << u"file://%1/texts/page3.htm"_s << QString();
    QTest::newRow("outside the root") << u"file://%1/../OUTSIDE/secret.txt"_s << QString();
    QTest::newRow("not a file") << u"https://example.org/%1/Images/F11.JPG"_s << QString();
}

void TestJet::interceptorRedirectsOnlyMissingFiles()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    const CaseInsensitiveFileInterceptor interceptor{AtlasUrlResolver(m_atlas)};
    const QUrl target = interceptor.redirectionFor(QUrl(url.arg(m_atlas)));
    // No redirection is reported as an empty QUrl, also when the file exists as written, so a
    // request is never redirected to its own address.
    QCOMPARE(target, expected.isEmpty() ? QUrl() : QUrl(expected.arg(m_atlas)));
}

void TestJet::webViewLoadsMixedCaseAtlas()
{
    // Order matters: locals are destroyed in reverse, and a page must go before its profile. The
    // profile does not own the interceptor, which therefore has to live as long as pages are
    // loading.
    QWebEngineProfile profile;
    CaseInsensitiveFileInterceptor interceptor{AtlasUrlResolver(m_atlas)};
    profile.setUrlRequestInterceptor(&interceptor);
    // Pages of such atlases name no charset; the viewer reads them as Russian Windows text.
    profile.settings()->setDefaultTextEncoding(u"windows-1251"_s);
    QWebEnginePage page(&profile);
    QWebEngineView view;
    view.setPage(&page);
    view.resize(400, 300);
    view.show();

    // Created before load() so that the signal cannot be missed. It is cleared before each further
    // navigation, so a count of 1 always means the latest one.
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.load(QUrl::fromLocalFile(m_atlas + u"/texts/page1.htm"_s));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000);
    QCOMPARE(loaded.first().first().toBool(), true);
    QCOMPARE(page.title(), u"Феррит"_s);

    // The picture written as Images/F11.JPG is images/f11.jpg on disk.
    QVariant width;
    // runJavaScript returns at once and the callback sets width later, from the event loop. The
    // script gives -1 while the picture is loading, and a picture that failed to load has a
    // natural width of 0.
    const auto askWidth = [&] {
        page.runJavaScript(
            u"document.getElementById('pic').complete ? document.getElementById('pic').naturalWidth : -1"_s,
            [&](const QVariant &result) { width = result; });
    };
    // Each poll asks again and then tests the answer that has arrived so far, so the check passes
    // on a later round than the one that asked.
    QTRY_VERIFY_WITH_TIMEOUT((askWidth(), width.toInt() == 24), 10000);

    // A link written ..\Texts\Page2.HTM opens texts/page2.htm, and the page
    // stays a file: location.
    loaded.clear();
    page.runJavaScript(u"document.getElementById('next').click()"_s);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000);
    QCOMPARE(loaded.first().first().toBool(), true);
    QCOMPARE(page.url(), QUrl::fromLocalFile(m_atlas + u"/texts/page2.htm"_s));
    QCOMPARE(page.title(), u"Аустенит"_s);

    // Navigating straight to a mixed-case location works the same way.
    loaded.clear();
    page.load(QUrl::fromLocalFile(m_atlas + u"/TEXTS/PAGE1.HTM"_s));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000);
    QCOMPARE(loaded.first().first().toBool(), true);
    // The page's address is the real name on disk, not the one requested, so relative links
    // resolve from the existing folder.
    QCOMPARE(page.url(), QUrl::fromLocalFile(m_atlas + u"/texts/page1.htm"_s));
    QCOMPARE(page.title(), u"Феррит"_s);
    // Detaches the page while both objects are alive; the page belongs to this function and not to
    // the view.
    view.setPage(nullptr);
}

int main(int argc, char *argv[])
{
    // Qt reads this attribute when the application object is created, and Qt WebEngine needs
    // shared contexts, so it has to be set before the next line.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Created after the application and destroyed before it, taking the temporary folder along.
    TestJet test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_jet.moc"
