#include "viewer/PageEncoding.h"

#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray cp1251(const QString &text)
{
    QStringEncoder encoder("windows-1251");
    return encoder(text);
}

} // namespace

class TestPageEncoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encoding_data();
    void encoding();
    void decodesShortRussianPageWithoutDeclaration();
    void noNulReachesTheEngines_data();
    void noNulReachesTheEngines();
};

void TestPageEncoding::encoding_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray russian = u"Феррит — твердый раствор"_s.toUtf8();
    QTest::newRow("utf-8 bom wins over declaration")
        << QByteArray("\xEF\xBB\xBF<meta charset=windows-1251>") + russian << QByteArray("UTF-8");
    QTest::newRow("utf-16le bom") << QByteArray("\xFF\xFE<\0h\0", 6) << QByteArray("UTF-16LE");
    QTest::newRow("utf-16be bom") << QByteArray("\xFE\xFF\0<\0h", 6) << QByteArray("UTF-16BE");
    QTest::newRow("meta charset wins over valid utf-8")
        << QByteArray("<html><head><meta charset=\"windows-1251\"></head>") + russian << QByteArray("windows-1251");
    QTest::newRow("http-equiv, upper case, single quotes")
        << QByteArray("<META HTTP-EQUIV='Content-Type' CONTENT='text/html; CHARSET=KOI8-R'>") + cp1251(u"Сталь"_s)
        << QByteArray("koi8-r");
    QTest::newRow("blanks around the equals sign")
        << QByteArray("<meta charset = utf-8 >") + cp1251(u"Сталь"_s) << QByteArray("utf-8");
    QTest::newRow("declared utf-16 is read as utf-8")
        << QByteArray("<meta charset=utf-16>") + russian << QByteArray("UTF-8");
    QTest::newRow("declared utf-7 is no declaration")
        << QByteArray("<meta charset=\"UTF-7\">+ADw-b+AD4-") << QByteArray("UTF-8");
    QTest::newRow("utf-7 under another name")
        << QByteArray("<meta charset=unicode-1-1-utf-7>") + cp1251(u"Сталь"_s) << QByteArray("windows-1251");
    QTest::newRow("unknown name falls through to the bytes")
        << QByteArray("<meta charset=no-such-thing>") + cp1251(u"Сталь"_s) << QByteArray("windows-1251");
    QTest::newRow("declaration past 1024 bytes is not seen")
        << QByteArray(1100, ' ') + "<meta charset=koi8-r>" + russian << QByteArray("UTF-8");
    QTest::newRow("charset outside a meta tag is not a declaration")
        << QByteArray("<p>charset=koi8-r</p>") + cp1251(u"Сталь"_s) << QByteArray("windows-1251");
    QTest::newRow("valid utf-8 without declaration") << QByteArray("<p>") + russian << QByteArray("UTF-8");
    QTest::newRow("ascii only") << QByteArray("<p>steel</p>") << QByteArray("UTF-8");
    QTest::newRow("empty page") << QByteArray() << QByteArray("UTF-8");
    QTest::newRow("windows-1251 without declaration")
        << cp1251(u"<p>Перлит и цементит</p>"_s) << QByteArray("windows-1251");
    QTest::newRow("utf-8 cut in the middle of a letter") << russian.left(3) << QByteArray("windows-1251");
}

void TestPageEncoding::encoding()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, expected);
    QCOMPARE(tevrolan::pageEncoding(page).toLower(), expected.toLower());
}

void TestPageEncoding::noNulReachesTheEngines_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("text");
    const QByteArray nul(1, '\0');
    QTest::newRow("utf-8") << QByteArray("<p>Феррит</p>" + nul + "<p>Перлит</p>") << u"<p>Феррит</p><p>Перлит</p>"_s;
    QTest::newRow("windows-1251") << QByteArray(cp1251(u"<p>Сталь</p>"_s) + nul + nul + cp1251(u"конец"_s))
                                  << u"<p>Сталь</p>конец"_s;
    QTest::newRow("utf-16 with a U+0000") << QByteArray("\xFF\xFE"
                                                        "a\0\0\0"
                                                        "b\0",
                                                        8)
                                          << u"ab"_s;
}

void TestPageEncoding::noNulReachesTheEngines()
{
    // litehtml reads the page as a C string: a NUL once ended it there.
    QFETCH(QByteArray, page);
    QFETCH(QString, text);
    QCOMPARE(tevrolan::decodePage(page), text);
}

void TestPageEncoding::decodesShortRussianPageWithoutDeclaration()
{
    // Twenty letters, the length a guessing detector gets wrong.
    const QString text = u"<p>Структура феррита</p>"_s;
    QCOMPARE(tevrolan::decodePage(cp1251(text)), text);
    QCOMPARE(tevrolan::decodePage(QByteArray(QByteArray("\xEF\xBB\xBF") + text.toUtf8())), text);
}

QTEST_GUILESS_MAIN(TestPageEncoding)
#include "tst_pageencoding.moc"
