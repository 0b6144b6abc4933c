// Stored document paths as an atlas database could hold them, against a small
// atlas folder on disk. The location is always a local file; it is the path as
// written, or, when letter case had to be resolved, an existing file inside
// the atlas folder, never outside it.

#include "FuzzCheck.h"
#include "viewer/DocumentLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace tevrolan;

namespace {

QTemporaryDir *scratch = nullptr;
QString atlas;          // the atlas folder, with a trailing separator
QString canonicalAtlas; // the same, canonical, without it

void touch(const QString &relative)
{
    const QString path = atlas + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("x");
    }
}

} // namespace

void fuzzSetUp()
{
    scratch = new QTemporaryDir;
    atlas = scratch->filePath(QStringLiteral("Атлас #1 100%")) + u'/';
    touch(QStringLiteral("texts/default.htm"));
    touch(QStringLiteral("Texts/Fig11.HTM"));
    touch(QStringLiteral("Images/F11.JPG"));
    touch(QStringLiteral("images/f11.jpg"));
    touch(QStringLiteral("ёлка/Ж.htm"));
    touch(QStringLiteral("a?b#c.htm"));
    touch(QStringLiteral("../outside/secret.htm"));
    QFile::link(QStringLiteral("../outside"), atlas + QStringLiteral("Escape"));
    QFile::link(QStringLiteral("texts"), atlas + QStringLiteral("Inside"));
    canonicalAtlas = QFileInfo(atlas).canonicalFilePath();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Paths come from the database as text of any kind, so every code unit
    // counts; the database hands out well-formed text only, so a lone
    // surrogate arrives replaced, as here.
    const QString documentPath =
        QString::fromUtf8(QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2)).toUtf8());
    const QUrl location = documentLocation(atlas, documentPath);
    FUZZ_CHECK(location.isValid());
    FUZZ_CHECK(location.isLocalFile());

    QString asWritten = atlas + documentPath;
    asWritten.replace(u'\\', u'/');
    const QString local = location.toLocalFile();
    // A URL made from a local path gives that path back, whatever it holds.
    FUZZ_CHECK(QUrl::fromLocalFile(asWritten).toLocalFile() == asWritten);
    if (local != asWritten) {
        // Only a case resolution changes the path, and only to a file that is there, inside the atlas.
        FUZZ_CHECK(QFileInfo::exists(local));
        const QString canonical = QFileInfo(local).canonicalFilePath();
        FUZZ_CHECK(canonical == canonicalAtlas || canonical.startsWith(canonicalAtlas + u'/'));
        FUZZ_CHECK(!QFileInfo::exists(asWritten));
    }
    return 0;
}
