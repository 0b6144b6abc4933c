// The one rule both engines follow to find a file an atlas page names in
// another letter case.

#include "viewer/AtlasUrlResolver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tevrolan;

class TestAtlasUrlResolver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void resolves_data();
    void resolves();
    void withoutAtlasEveryUrlStays();

private:
    QTemporaryDir m_dir;
    QString m_atlas;
};

void TestAtlasUrlResolver::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Folders with blanks, a hash and Cyrillic letters, as teachers name them.
    m_atlas = m_dir.path() + u"/Атлас #2"_s;
    for (const QString &file : {u"texts/fig11.htm"_s, u"images/f11.jpg"_s, u"рисунки/фиг 1.png"_s, u"multi/CASE.txt"_s,
                                u"multi/case.txt"_s}) {
        QVERIFY(QDir().mkpath(QFileInfo(m_atlas + u'/' + file).absolutePath()));
        QFile out(m_atlas + u'/' + file);
        QVERIFY(out.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir().mkpath(m_dir.path() + u"/OUTSIDE"_s));
    QFile secret(m_dir.path() + u"/OUTSIDE/secret.txt"_s);
    QVERIFY(secret.open(QIODevice::WriteOnly));
}

void TestAtlasUrlResolver::resolves_data()
{
    // Paths are under the atlas folder; an empty expectation means the URL stays as it is.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<QString>("expected");
    QTest::newRow("other case") << u"Images/F11.JPG"_s << QString() << QString() << u"images/f11.jpg"_s;
    QTest::newRow("query and fragment kept")
        << u"TEXTS/Fig11.HTM"_s << u"x=1&y=%D1%8F"_s << u"Фиг. 2"_s << u"texts/fig11.htm"_s;
    QTest::newRow("empty fragment kept") << u"TEXTS/Fig11.HTM"_s << QString() << u""_s << u"texts/fig11.htm"_s;
    QTest::newRow("cyrillic and a blank") << u"РИСУНКИ/Фиг 1.PNG"_s << QString() << QString() << u"рисунки/фиг 1.png"_s;
    QTest::newRow("dot-dot inside the folder")
        << u"texts/../IMAGES/F11.jpg"_s << QString() << QString() << u"images/f11.jpg"_s;
    QTest::newRow("several candidates: first by name")
        << u"MULTI/cAsE.TXT"_s << QString() << QString() << u"multi/CASE.txt"_s;
    QTest::newRow("exists as written") << u"multi/case.txt"_s << u"q"_s << QString() << QString();
    QTest::newRow("missing") << u"images/f12.jpg"_s << QString() << QString() << QString();
    QTest::newRow("outside the folder") << u"../OUTSIDE/SECRET.TXT"_s << QString() << QString() << QString();
}

void TestAtlasUrlResolver::resolves()
{
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, fragment);
    QFETCH(QString, expected);
    QUrl asked = QUrl::fromLocalFile(m_atlas + u'/' + path);
    if (!query.isNull()) {
        asked.setQuery(query);
    }
    if (!fragment.isNull()) {
        asked.setFragment(fragment);
    }
    const QUrl resolved = AtlasUrlResolver(m_atlas + u'/').resolve(asked);
    if (expected.isEmpty()) {
        QCOMPARE(resolved, asked);
        return;
    }
    QCOMPARE(resolved.toLocalFile(), m_atlas + u'/' + expected);
    QCOMPARE(resolved.query(QUrl::FullyEncoded), asked.query(QUrl::FullyEncoded));
    QCOMPARE(resolved.hasQuery(), asked.hasQuery());
    QCOMPARE(resolved.fragment(), asked.fragment());
    QCOMPARE(resolved.hasFragment(), asked.hasFragment());
}

void TestAtlasUrlResolver::withoutAtlasEveryUrlStays()
{
    const QUrl other = QUrl::fromLocalFile(m_atlas + u"/Images/F11.JPG"_s);
    QCOMPARE(AtlasUrlResolver().resolve(other), other);
    const QUrl web(u"https://example.org/Images/F11.JPG"_s);
    QCOMPARE(AtlasUrlResolver(m_atlas).resolve(web), web);
    // Only file: URLs lead elsewhere: the page scheme's handler maps its URLs to file: ones first.
    const QUrl page(u"tevrolan-page:"_s + m_atlas + u"/Images/F11.JPG"_s);
    QCOMPARE(AtlasUrlResolver(m_atlas).resolve(page), page);
}

QTEST_GUILESS_MAIN(TestAtlasUrlResolver)
#include "tst_atlasurlresolver.moc"
