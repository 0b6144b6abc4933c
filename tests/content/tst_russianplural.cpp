/*
 * Checks that countedNoun() writes a number with its digits grouped and picks the Russian noun
 * form that agrees with it. Each data row gives a count and the whole expected phrase, so
 * grouping, sign and noun form are tested together.
 */
#include "content/RussianPlural.h"

#include <QtTest>

#include <limits>

using namespace Qt::StringLiterals;
using namespace tevrolan;

class TestRussianPlural : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void agreement_data();
    void agreement();
};

void TestRussianPlural::agreement_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    // Last two digits from 11 to 14 take the third form. Otherwise a final 1 takes the first, 2 to
    // 4 the second, and the rest the third: 22 gives "пикселя", but 112 gives "пикселей".
    QTest::newRow("0") << qint64(0) << u"0 пикселей"_s;
    QTest::newRow("1") << qint64(1) << u"1 пиксель"_s;
    QTest::newRow("2") << qint64(2) << u"2 пикселя"_s;
    QTest::newRow("4") << qint64(4) << u"4 пикселя"_s;
    QTest::newRow("5") << qint64(5) << u"5 пикселей"_s;
    QTest::newRow("11") << qint64(11) << u"11 пикселей"_s;
    QTest::newRow("12") << qint64(12) << u"12 пикселей"_s;
    QTest::newRow("14") << qint64(14) << u"14 пикселей"_s;
    QTest::newRow("21") << qint64(21) << u"21 пиксель"_s;
    QTest::newRow("22") << qint64(22) << u"22 пикселя"_s;
    QTest::newRow("25") << qint64(25) << u"25 пикселей"_s;
    QTest::newRow("101") << qint64(101) << u"101 пиксель"_s;
    QTest::newRow("111") << qint64(111) << u"111 пикселей"_s;
    QTest::newRow("112") << qint64(112) << u"112 пикселей"_s;
    QTest::newRow("1001") << qint64(1001) << u"1 001 пиксель"_s;
    QTest::newRow("64 000 000") << qint64(64'000'000) << u"64 000 000 пикселей"_s;
    QTest::newRow("-1") << qint64(-1) << u"-1 пиксель"_s;
    QTest::newRow("-12") << qint64(-12) << u"-12 пикселей"_s;
    // The magnitude of this value does not fit into qint64, so negating it before taking digits
    // would overflow.
    QTest::newRow("lowest") << std::numeric_limits<qint64>::min() << u"-9 223 372 036 854 775 808 пикселей"_s;
}

void TestRussianPlural::agreement()
{
    QFETCH(qint64, count);
    QFETCH(QString, text);
    // Qt groups Russian digits with a no-break space; the test reads it as a blank.
    QString written = countedNoun(count, u"пиксель"_s, u"пикселя"_s, u"пикселей"_s);
    written.replace(QChar(0x00A0), u' ');
    QCOMPARE(written, text);
}

QTEST_APPLESS_MAIN(TestRussianPlural)
#include "tst_russianplural.moc"
