/*
 * Drives ListQuery, a list model that runs a select on an AtlasDatabase and narrows its rows by a
 * text searched for in their descriptions. The tests build small databases with AtlasFixture, open
 * a list on them, set or drop the filter, and compare the titles left in view. Another group sets
 * the open wait to zero, so that open() returns before the rows are read and the result or failure
 * arrives later by signal. The last tests go below the model to foldForSearch(), findFolded() and
 * SearchIndex, whose results must agree with each other. The tests on the common database share
 * one fixture and only read from it.
 */
#include "common/AtlasFixture.h"
#include "content/AtlasDatabase.h"
#include "content/AtlasError.h"
#include "content/ListQuery.h"
#include "content/SearchFolding.h"
#include "content/SearchIndex.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QtTest>

#include <cstring>
#include <string>

using namespace Qt::StringLiterals;
using namespace tevrolan;
using tevrolan::test::AtlasFixture;
using tevrolan::test::Row;

class TestListQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void filter_data();
    void filter();
    void refiltersFromTheFullList();
    void typingOn_data();
    void typingOn();
    void reopenedListSearchesAfresh();
    void filterOffKeepsText();
    void closedQueryIgnoresFilterOff();
    void matchesBeyondTheFirstBatch();
    void documentPathOfRows();
    void longListComesAfterOpen();
    void closingStopsTheReading();
    void failureAfterOpenReachesTheWindow();
    void rowsWithoutDescriptionsCannotBeFiltered();
    void searchTypedWhileReadingFindsNoDescriptions();
    void folding_data();
    void folding();
    void foldedMatches_data();
    void foldedMatches();
    void indexAgreesWithPlainSearch();

private:
    QStringList titles(const ListQuery &list) const;

    // Members are destroyed in reverse order, so the database goes before the fixture whose folder
    // it was opened on. Keep this order.
    std::unique_ptr<AtlasFixture> m_atlas;
    std::unique_ptr<AtlasDatabase> m_db;
};

// Builds the thirteen records behind the shared tests. Several tests compare the row count with
// 13, and filter_data() names the titles each text must leave, so a record added here can change
// both. Record 10 has a null description: it counts in the open list but is expected under no
// filter.
void TestListQuery::initTestCase()
{
    m_atlas = std::make_unique<AtlasFixture>();
    m_atlas->createMain({
        {1, u"t\\1.htm"_s, u"start"_s, u"Феррит в начале"_s},
        {2, u"t\\2.htm"_s, u"middle"_s, u"Структура: феррит и перлит"_s},
        {3, u"t\\3.htm"_s, u"end"_s, u"Зерна ФЕРРИТА"_s},
        {4, u"t\\4.htm"_s, u"yo"_s, u"Твёрдый раствор"_s},
        {5, u"t\\5.htm"_s, u"quote"_s, u"It's a quote"_s},
        {6, u"t\\6.htm"_s, u"percent"_s, u"Углерод 0,8% и х500"_s},
        {7, u"t\\7.htm"_s, u"star"_s, u"звезда * и _подчерк_"_s},
        {8, u"t\\8.htm"_s, u"brackets"_s, u"скобки [a-z] и \\ и ?"_s},
        {9, u"t\\9.htm"_s, u"blanks"_s, u"два  пробела"_s},
        {10, u"t\\10.htm"_s, u"null"_s, QVariant(QMetaType(QMetaType::QString))},
        {11, u"t\\11.htm"_s, u"ab"_s, u"xab"_s},
        {12, u"t\\12.htm"_s, u"strasse"_s, u"Die Straße"_s},
        {13, u"t\\13.htm"_s, u"emoji"_s, u"кристалл 🔬 под микроскопом"_s},
    });
    m_db = std::make_unique<AtlasDatabase>(m_atlas->folder());
}

// Reads the first column of the rows now in view, from top to bottom. The result keeps row order,
// so comparing it with a list also checks that filtering leaves the records in their original
// sequence.
QStringList TestListQuery::titles(const ListQuery &list) const
{
    QStringList result;
    for (int row = 0; row < list.rowCount(); ++row) {
        result << list.data(list.index(row, 0)).toString();
    }
    return result;
}

void TestListQuery::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("substring at start, middle and end")
        << u"феррит"_s << QStringList{u"start"_s, u"middle"_s, u"end"_s};
    QTest::newRow("upper case typed") << u"ФЕРРИТ"_s << QStringList{u"start"_s, u"middle"_s, u"end"_s};
    // Folding drops the two dots, so "твердый" reaches the stored "Твёрдый". The next row checks
    // the same equality with the dots in the typed text.
    QTest::newRow("е finds ё") << u"твердый"_s << QStringList{u"yo"_s};
    QTest::newRow("Ё finds ё") << u"ТВЁРДЫЙ"_s << QStringList{u"yo"_s};
    QTest::newRow("single quote") << u"'"_s << QStringList{u"quote"_s};
    // Typed text is matched literally. Two quotes must not collapse into the single one in "It's a
    // quote", as they would if read as an SQL escape.
    QTest::newRow("doubled quote matches nothing") << u"''"_s << QStringList{};
    // This and the following punctuation rows hold characters that pattern languages treat as
    // special. As an SQL LIKE wildcard, a percent sign would match every non-null description
    // instead of the one that contains it.
    QTest::newRow("percent") << u"%"_s << QStringList{u"percent"_s};
    QTest::newRow("asterisk") << u"*"_s << QStringList{u"star"_s};
    QTest::newRow("underscore") << u"_"_s << QStringList{u"star"_s};
    QTest::newRow("brackets") << u"[a-z]"_s << QStringList{u"brackets"_s};
    QTest::newRow("bracket alone") << u"["_s << QStringList{u"brackets"_s};
    QTest::newRow("backslash") << u"\\"_s << QStringList{u"brackets"_s};
    QTest::newRow("question mark") << u"?"_s << QStringList{u"brackets"_s};
    // Blanks are part of the text and are not trimmed. "Феррит в начале" has nothing before the
    // word and drops out, while the other two have a blank there. In the next row "ФЕРРИТА" drops
    // out instead, because a letter follows the word.
    QTest::newRow("leading blank counts") << u" феррит"_s << QStringList{u"middle"_s, u"end"_s};
    QTest::newRow("trailing blank counts") << u"феррит "_s << QStringList{u"start"_s, u"middle"_s};
    QTest::newRow("two blanks") << u"  "_s << QStringList{u"blanks"_s};
    QTest::newRow("no match") << u"ъъъ"_s << QStringList{};
    QTest::newRow("cyrillic х500") << u"Х500"_s << QStringList{u"percent"_s};
    // Folding may change the length: "Die Straße" becomes "die strasse", which contains the folded
    // "strasse". Comparing letter by letter with only the case changed would miss it.
    QTest::newRow("full case folding") << u"STRASSE"_s << QStringList{u"strasse"_s};
    QTest::newRow("emoji") << u"🔬"_s << QStringList{u"emoji"_s};
    // U+D83D is the first half of the pair that encodes the microscope in record 13. Matching goes
    // by whole code points, so the half alone must not find it.
    QTest::newRow("lone surrogate") << QString(QChar(0xD83D)) << QStringList{};
    QTest::newRow("control character") << u"\u0001"_s << QStringList{};
    QTest::newRow("longer than any description") << QString(10000, u'ф') << QStringList{};
}

void TestListQuery::filter()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    ListQuery list;
    // The tester listens to the model's signals during open() and setFilter() and reports broken
    // row counts, indexes or reset sequences as test failures. It is declared after the list, so
    // it is destroyed first.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    list.open(*m_db, u"select * from main"_s);
    // open() waits a limited time for the reading, so a short list like this one is complete when
    // the call returns.
    QCOMPARE(list.rowCount(), 13);
    list.setFilter(text);
    QVERIFY(list.isFiltered());
    QCOMPARE(titles(list), expected);
}

void TestListQuery::refiltersFromTheFullList()
{
    ListQuery list;
    list.open(*m_db, u"select * from main"_s);
    // "a" matches several descriptions, "ab" only "xab". Going on to "b" and back to "a" must
    // bring back the rows that "ab" had removed, so a new text may not search just the rows left
    // in view.
    list.setFilter(u"a"_s);
    const QStringList afterA = titles(list);
    QVERIFY(afterA.contains(u"ab"_s));
    list.setFilter(u"ab"_s);
    QCOMPARE(titles(list), QStringList{u"ab"_s});
    // Narrowing and widening again both see every record.
    list.setFilter(u"b"_s);
    QVERIFY(titles(list).contains(u"ab"_s));
    list.setFilter(u"a"_s);
    QCOMPARE(titles(list), afterA);
}

void TestListQuery::typingOn_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::newRow("a word letter by letter") << QStringList{u"ф"_s, u"фе"_s, u"фер"_s, u"ферр"_s, u"феррит"_s};
    QTest::newRow("erased again") << QStringList{u"феррит"_s, u"ферри"_s, u"фер"_s, u"ф"_s};
    // Neither step extends the text before it at its end: "перлит" does not contain "ерр", and
    // "феррит" does not contain "перлит". Rows kept from the earlier search are therefore no basis
    // for the next one.
    QTest::newRow("a letter put in the middle") << QStringList{u"ерр"_s, u"перлит"_s, u"феррит"_s};
    QTest::newRow("letters put in front") << QStringList{u"рит"_s, u"ррит"_s, u"еррит"_s, u"феррит"_s};
    // In "феррит и перлит" the shorter text is first in the first word, the longer only in the second.
    QTest::newRow("the longer text further on") << QStringList{u"ер"_s, u"ерл"_s, u"ерли"_s};
    QTest::newRow("case changed") << QStringList{u"ФЕР"_s, u"фер"_s, u"ФерРИТА"_s};
    QTest::newRow("ё after е") << QStringList{u"тве"_s, u"твё"_s, u"твёр"_s};
    // "ß" folds to "ss", so it continues "s" once both are folded, although the typed characters
    // differ. Whether one text extends another has to be judged on the folded forms.
    QTest::newRow("one letter folding to two") << QStringList{u"s"_s, u"ß"_s, u"straß"_s};
    // The first text matches nothing, yet the second must find record 13. Narrowing the empty
    // result would lose it, although the half pair is a prefix of the emoji in UTF-16.
    QTest::newRow("half of a pair, then the pair") << QStringList{QString(QChar(0xD83D)), u"🔬"_s, u"🔬 "_s};
    // A null string stands for switching the filter off; typingOn() turns it into setFilterOff().
    QTest::newRow("filter off between") << QStringList{u"фе"_s, QString(), u"ферр"_s};
}

void TestListQuery::typingOn()
{
    // Whatever was typed before, the list shows what a search for the last
    // text alone shows.
    QFETCH(QStringList, typed);
    ListQuery list;
    list.open(*m_db, u"select * from main"_s);
    for (const QString &text : typed) {
        if (text.isNull()) {
            list.setFilterOff();
        } else {
            list.setFilter(text);
        }
    }
    ListQuery fresh;
    fresh.open(*m_db, u"select * from main"_s);
    fresh.setFilter(typed.last());
    // Guards the comparison below: two empty lists would be equal without proving anything.
    QVERIFY(!titles(fresh).isEmpty());
    QCOMPARE(titles(list), titles(fresh));
}

void TestListQuery::reopenedListSearchesAfresh()
{
    AtlasFixture other;
    other.createMain({
        {1, u"o\\1.htm"_s, u"other ferrite"_s, u"Феррит другой"_s},
        {2, u"o\\2.htm"_s, u"other pearlite"_s, u"Перлит"_s},
    });
    const AtlasDatabase otherDb(other.folder());
    ListQuery list;
    list.open(*m_db, u"select * from main"_s);
    list.setFilter(u"ферр"_s);
    list.setFilter(u"феррит"_s);
    // The filter survives reopening: the new list appears already narrowed by "феррит". The texts
    // set afterwards, one shorter and one longer, would give wrong rows if matches remembered from
    // the first database were reused.
    list.open(otherDb, u"select * from main"_s);
    QCOMPARE(titles(list), QStringList{u"other ferrite"_s});
    list.setFilter(u"ферр"_s);
    QCOMPARE(titles(list), QStringList{u"other ferrite"_s});
    list.setFilter(u"ферри"_s);
    QCOMPARE(titles(list), QStringList{u"other ferrite"_s});
}

void TestListQuery::filterOffKeepsText()
{
    ListQuery list;
    list.open(*m_db, u"select * from main"_s);
    list.setFilter(u"феррит"_s);
    QCOMPARE(list.rowCount(), 3);
    list.setFilterOff();
    QVERIFY(!list.isFiltered());
    // Switching off is not clearing: the text stays readable while all 13 rows return.
    QCOMPARE(list.filterText(), u"феррит"_s);
    QCOMPARE(list.rowCount(), 13);
}

void TestListQuery::closedQueryIgnoresFilterOff()
{
    ListQuery list;
    QVERIFY(!list.isActive());
    // With no query open, switching the filter off has to be a harmless no-op that does not make
    // the list active.
    list.setFilterOff();
    QCOMPARE(list.rowCount(), 0);
    QVERIFY(!list.isActive());
    QVERIFY_THROWS_EXCEPTION(AtlasError, list.documentPath(0));
}

void TestListQuery::matchesBeyondTheFirstBatch()
{
    AtlasFixture atlas;
    std::vector<Row> rows;
    for (int i = 0; i < 1000; ++i) {
        // Every hundredth record matches: 99, 199 and so on up to 999, ten in all. Row 9 of the
        // filtered list must therefore be record 999, which shows that the search covers the whole
        // table and that rows map back to the right records.
        rows.push_back({i, u"f%1.htm"_s.arg(i), u"запись %1"_s.arg(i),
                        i % 100 == 99 ? u"редкий мартенсит"_s : u"обычный текст"_s});
    }
    atlas.createMain(rows);
    const AtlasDatabase db(atlas.folder());
    ListQuery list;
    list.open(db, u"select * from main"_s);
    QCOMPARE(list.rowCount(), 1000);
    list.setFilter(u"мартенсит"_s);
    QCOMPARE(list.rowCount(), 10);
    QCOMPARE(list.data(list.index(9, 0)).toString(), u"запись 999"_s);
    QCOMPARE(list.documentPath(9), u"f999.htm"_s);
}

void TestListQuery::longListComesAfterOpen()
{
    AtlasFixture atlas;
    std::vector<Row> rows;
    for (int i = 0; i < 2000; ++i) {
        // Matches fall at 7, 207, 407 and so on up to 1807, so there are ten and the last has
        // index 7 + 9 * 200 = 1807.
        rows.push_back({i, u"f%1.htm"_s.arg(i), u"запись %1"_s.arg(i), i % 200 == 7 ? u"мартенсит"_s : u"феррит"_s});
    }
    atlas.createMain(rows);
    const AtlasDatabase db(atlas.folder());
    ListQuery list;
    list.setOpenWait(std::chrono::milliseconds::zero()); // as if the list were too long to wait for
    // The spy is attached before open(), because the reset that announces the finished list could
    // otherwise pass unseen.
    QSignalSpy shown(&list, &QAbstractItemModel::modelReset);
    list.open(db, u"select * from main"_s);
    QVERIFY(list.isOpening());
    QCOMPARE(list.rowCount(), 0);
    QVERIFY_THROWS_EXCEPTION(AtlasError, list.documentPath(0));
    // Typed while the list is read: applied when it is shown.
    list.setFilter(u"мартенсит"_s);
    QVERIFY(shown.wait());
    QVERIFY(!list.isOpening());
    QVERIFY(list.isActive());
    // recordCount() gives the records read, whatever the filter; rowCount() gives those in view.
    QCOMPARE(list.recordCount(), 2000);
    QCOMPARE(list.rowCount(), 10);
    QCOMPARE(list.documentPath(9), u"f1807.htm"_s);
    list.setFilterOff();
    QCOMPARE(list.rowCount(), 2000);
}

void TestListQuery::closingStopsTheReading()
{
    AtlasFixture atlas;
    std::vector<Row> rows;
    for (int i = 0; i < 20000; ++i) {
        rows.push_back({i, u"f.htm"_s, u"запись %1"_s.arg(i), u"феррит и перлит"_s});
    }
    atlas.createMain(rows);
    const AtlasDatabase db(atlas.folder());
    ListQuery list;
    list.setOpenWait(std::chrono::milliseconds::zero());
    QSignalSpy shown(&list, &QAbstractItemModel::modelReset);
    QSignalSpy failed(&list, &ListQuery::openFailed);
    // Closed, reopened and closed again before any reading is done: none of
    // them shows, fails, or outlives close().
    list.open(db, u"select * from main"_s);
    list.open(db, u"select * from main"_s);
    list.close();
    QVERIFY(!list.isOpening());
    // Gives results already queued for this thread a chance to arrive. The zero reset count also
    // fixes that open() and close() emit no reset here, where no rows had been shown.
    QCoreApplication::processEvents();
    QCOMPARE(shown.count(), 0);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(list.rowCount(), 0);
    // And the database serves the next list as before.
    list.open(db, u"select * from main"_s);
    QVERIFY(shown.wait());
    QCOMPARE(list.rowCount(), 20000);
}

void TestListQuery::rowsWithoutDescriptionsCannotBeFiltered()
{
    ListQuery list;
    // The select leaves out opis, the field the filter searches. Opening still succeeds, and only
    // setting a filter fails.
    list.open(*m_db, u"select Ni, files, names from main"_s);
    QCOMPARE(list.rowCount(), 13);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    try {
        list.setFilter(u"феррит"_s);
        QFAIL("filtered without a description field");
    } catch (const DatabaseError &error) {
        QCOMPARE(error.message(), u"Поле 'opis' не найдено"_s);
    }
    // The filter stays off and the list whole.
    QVERIFY(!list.isFiltered());
    QCOMPARE(list.rowCount(), 13);
    // The failure comes before the model announces a change, so views keep their rows, selection
    // and scroll position.
    QCOMPARE(reset.size(), 0);
    list.setFilterOff();
    QCOMPARE(list.rowCount(), 13);
}

void TestListQuery::searchTypedWhileReadingFindsNoDescriptions()
{
    AtlasFixture atlas;
    atlas.createMain({{1, u"a.htm"_s, u"a"_s, u"феррит"_s}, {2, u"b.htm"_s, u"b"_s, u"перлит"_s}});
    const AtlasDatabase db(atlas.folder());
    ListQuery list;
    list.setOpenWait(std::chrono::milliseconds::zero());
    QSignalSpy failed(&list, &ListQuery::openFailed);
    list.open(db, u"select Ni, files, names from main"_s);
    // While reading is under way it is not yet known that the field is absent, so setFilter()
    // returns normally and the error comes later through openFailed. The list is then shown whole
    // and unfiltered, unlike after a failed statement, which leaves it inactive.
    list.setFilter(u"феррит"_s);
    QVERIFY(failed.wait());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, std::rethrow_exception(list.takeOpenFailure()));
    QVERIFY(list.isActive());
    QVERIFY(!list.isFiltered());
    QCOMPARE(list.rowCount(), 2);
}

void TestListQuery::failureAfterOpenReachesTheWindow()
{
    // A statement that fails on its first row, not when it is prepared.
    AtlasFixture atlas;
    atlas.createMain({{1, u"a.htm"_s, u"a"_s, u"a"_s}});
    const AtlasDatabase db(atlas.folder());
    ListQuery list;
    list.setOpenWait(std::chrono::milliseconds::zero());
    QSignalSpy failed(&list, &ListQuery::openFailed);
    // The argument is the lowest 64-bit integer, whose absolute value does not fit into the type,
    // so abs() fails when the row is computed.
    list.open(db, u"select *, abs(-9223372036854775807 - 1) as x from main"_s);
    QVERIFY(failed.wait());
    QVERIFY(!list.isOpening());
    QVERIFY(!list.isActive());
    QCOMPARE(list.rowCount(), 0);
    const std::exception_ptr failure = list.takeOpenFailure();
    QVERIFY(failure);
    // Taking the failure hands it over: a second call returns null. Test the pointer before
    // rethrowing, since rethrowing a null one is undefined.
    QVERIFY(!list.takeOpenFailure());
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError &error) {
        QVERIFY2(error.message().contains(u"integer overflow"_s), qPrintable(error.message()));
    }
    // Waited for within openWait(), the same failure is thrown by open() itself.
    list.setOpenWait(std::chrono::seconds(30));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, list.open(db, u"select *, abs(-9223372036854775807 - 1) as x from main"_s));
    // A failure thrown by open() is not also signalled, so the count stays at the one from the
    // first attempt and no error is reported twice.
    QCOMPARE(failed.count(), 1);
}

void TestListQuery::documentPathOfRows()
{
    ListQuery list;
    list.open(*m_db, u"select * from main"_s);
    list.setFilter(u"перлит"_s);
    // Row numbers refer to the filtered view: row 0 is record 2 here. A row past the end, such as
    // row 1, throws instead of returning an empty path.
    QCOMPARE(list.documentPath(0), u"t\\2.htm"_s);
    QVERIFY_THROWS_EXCEPTION(ConversionError, list.documentPath(1));
    list.setFilter(u"ъъъ"_s);
    QVERIFY_THROWS_EXCEPTION(ConversionError, list.documentPath(0));

    AtlasFixture atlas;
    atlas.createMain({{1, QVariant(QMetaType(QMetaType::QString)), u"пусто"_s, u"x"_s}});
    const AtlasDatabase db(atlas.folder());
    ListQuery nullFiles;
    nullFiles.open(db, u"select * from main"_s);
    // A null file name throws as well, so a caller never takes it for a document with an empty
    // path.
    QVERIFY_THROWS_EXCEPTION(ConversionError, nullFiles.documentPath(0));
}

void TestListQuery::folding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("cyrillic") << u"ФеРРит"_s << u"феррит"_s;
    QTest::newRow("yo precomposed") << u"Ёлка"_s << u"елка"_s;
    QTest::newRow("yo decomposed") << u"Е\u0308лка"_s << u"елка"_s;
    QTest::newRow("sharp s") << u"Straße"_s << u"strasse"_s;
    // The last letter must fold to the ordinary small sigma, not the word-final form, or a word
    // would not match the same letters inside a longer one.
    QTest::newRow("greek final sigma") << u"ΣΟΦΟΣ"_s << u"σοφοσ"_s;
}

void TestListQuery::folding()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(foldForSearch(text), folded);
}

void TestListQuery::foldedMatches_data()
{
    // The places found, each as the text it covers, in order.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("letter case") << u"Феррит и ФЕРРИТ"_s << u"феррит"_s << QStringList{u"Феррит"_s, u"ФЕРРИТ"_s};
    QTest::newRow("ё in the text") << u"Зёрна, ЗЕРНА"_s << u"зерна"_s << QStringList{u"Зёрна"_s, u"ЗЕРНА"_s};
    QTest::newRow("ё in the query") << u"зерна"_s << u"ЗЁРНА"_s << QStringList{u"зерна"_s};
    // The dots are a separate combining character after "е". The span takes three code units for a
    // query of two, so a highlight does not split a letter from its mark.
    QTest::newRow("ё as е and a diaeresis, kept whole") << u"ще\u0308лочь"_s << u"ще"_s << QStringList{u"ще\u0308"_s};
    // The folded match is six letters long but covers five in the original, because "ß" supplies
    // two of them.
    QTest::newRow("sharp s covered whole") << u"Straße"_s << u"strass"_s << QStringList{u"Straß"_s};
    // After a match the search resumes behind it: spans start at 0 and 2, not at 1.
    QTest::newRow("no overlap") << u"аааа"_s << u"аа"_s << QStringList{u"аа"_s, u"аа"_s};
    QTest::newRow("none") << u"перлит"_s << u"цементит"_s << QStringList{};
    QTest::newRow("empty query") << u"перлит"_s << QString() << QStringList{};
    // The first letter takes two UTF-16 units, so the match starts at 3. Counted in code points it
    // would start at 2 and cover " фер" instead.
    QTest::newRow("outside the basic plane") << u"𝐀 феррит"_s << u"ферр"_s << QStringList{u"ферр"_s};
}

void TestListQuery::foldedMatches()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    QStringList covered;
    for (const TextSpan &span : findFolded(text, query)) {
        // Spans are offsets into the original text, not the folded one, so they can be cut out
        // directly.
        covered << text.mid(span.start, span.length);
    }
    QCOMPARE(covered, found);
}

void TestListQuery::indexAgreesWithPlainSearch()
{
    // The byte-level scan must give exactly what a plain folded substring test gives.
    QRandomGenerator rng(20261215);
    // Whole characters only: matching is by code point, so half of a
    // surrogate pair never matches inside a pair (see the lone surrogate row).
    const QStringList alphabet = u"а б в г д е ё ж А Б В Ё a b c A B ' % _ ß Σ 🔬 ＡＢ"_s.split(u' ');
    // The limit counts pieces drawn, not code units: the emoji and the full-width pair each add
    // two. About one piece in eight is a blank, and a length of zero is possible.
    auto randomText = [&](int maxLength) {
        QString s;
        const int length = int(rng.bounded(maxLength + 1));
        for (int i = 0; i < length; ++i) {
            s += rng.bounded(8) == 0 ? u" "_s : alphabet.at(rng.bounded(alphabet.size()));
        }
        return s;
    };
    std::vector<std::optional<QString>> descriptions;
    for (int i = 0; i < 400; ++i) {
        // Records 0, 37, 74 and so on up to 370 have no description. They must match nothing yet
        // still take up a number.
        if (i % 37 == 0) {
            descriptions.push_back(std::nullopt);
        } else {
            descriptions.push_back(randomText(60));
        }
    }
    SearchIndex index;
    index.assign(descriptions);
    // The list builds its index from the bytes the database stores.
    SearchIndex fromUtf8;
    for (const auto &description : descriptions) {
        if (description) {
            const QByteArray utf8 = description->toUtf8();
            const QByteArrayView view(utf8);
            fromUtf8.appendUtf8(&view);
        } else {
            // A null entry keeps the numbering aligned with the descriptions; skipping it would
            // shift every later result.
            fromUtf8.appendUtf8(nullptr);
        }
    }
    fromUtf8.finish();
    for (int trial = 0; trial < 300; ++trial) {
        // Short needles of up to three pieces hit often; every twentieth may be as long as 30 and
        // mostly tests misses.
        QString needle = randomText(trial % 20 == 0 ? 30 : 3);
        if (needle.isEmpty()) {
            needle = u"а"_s;
        }
        const QString foldedNeedle = foldForSearch(needle);
        // The reference result folds each description and tests for a plain substring. Its record
        // numbers ascend, and vectors compare element by element, so find() must return the same
        // order without duplicates.
        std::vector<int> expected;
        for (int i = 0; i < int(descriptions.size()); ++i) {
            if (descriptions[std::size_t(i)] && foldForSearch(*descriptions[std::size_t(i)]).contains(foldedNeedle)) {
                expected.push_back(i);
            }
        }
        QVERIFY2(index.find(needle) == expected, qPrintable(u"needle: "_s + needle));
        QVERIFY2(fromUtf8.find(needle) == expected, qPrintable(u"needle: "_s + needle));
        // Scanned in parts on several threads, with more parts than records last.
        for (const int parts : {2, 3, 7, 1000}) {
            // Splitting must not lose, repeat or reorder matches. 400 records do not divide evenly
            // by 3 or 7 (7 * 57 leaves one over), and 1000 parts outnumber the records.
            QVERIFY2(index.find(needle, parts) == expected,
                     qPrintable(u"needle: %1, parts: %2"_s.arg(needle).arg(parts)));
        }
    }
}

QTEST_GUILESS_MAIN(TestListQuery)
#include "tst_listquery.moc"
