/*
 * Classifies a database file from at most its first 24 bytes. SQLite's 16-byte signature is tried
 * first; anything else needs the full header, the page prefix and one of two signatures before the
 * version number counts. A check that fails gives Unknown, with no reason passed on.
 */
#include "AtlasFileFormat.h"

#include <QFile>
#include <QFileInfo>

namespace tevrolan {

namespace {

constexpr qsizetype headerLength = 0x18;
constexpr qsizetype jetVersionOffset = 0x14;

} // namespace

AtlasFileFormat detectAtlasFileFormat(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        return AtlasFileFormat::Unknown;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return AtlasFileFormat::Unknown;
    }
    const QByteArray header = file.read(headerLength);
    // The length is given so that the closing zero byte is compared too. The test needs only 16
    // bytes, so it comes before the check for a full header.
    if (header.startsWith(QByteArrayView("SQLite format 3\0", 16))) {
        return AtlasFileFormat::Sqlite;
    }
    if (header.size() < headerLength) {
        return AtlasFileFormat::Unknown;
    }
    // Counted by hand, as a length taken from the text would stop at the first zero byte.
    const QByteArrayView pageStart("\x00\x01\x00\x00", 4);
    const QByteArrayView jet("Standard Jet DB\0", 16);
    const QByteArrayView ace("Standard ACE DB\0", 16);
    if (!header.startsWith(pageStart)) {
        return AtlasFileFormat::Unknown;
    }
    const QByteArrayView signature = QByteArrayView(header).sliced(4, 16);
    // Read low byte first: 01 00 00 00 gives 1, which is Jet4. Without the step through uchar a
    // negative char would set all the higher bits.
    const auto version = static_cast<quint32>(static_cast<uchar>(header[jetVersionOffset])) |
                         static_cast<quint32>(static_cast<uchar>(header[jetVersionOffset + 1])) << 8 |
                         static_cast<quint32>(static_cast<uchar>(header[jetVersionOffset + 2])) << 16 |
                         static_cast<quint32>(static_cast<uchar>(header[jetVersionOffset + 3])) << 24;
    if (signature == ace) {
        return AtlasFileFormat::Ace;
    }
    if (signature != jet) {
        return AtlasFileFormat::Unknown;
    }
    switch (version) {
    case 0:
        return AtlasFileFormat::Jet3;
    case 1:
        return AtlasFileFormat::Jet4;
    default:
        // Access 2007 and later write versions 2 and up, some of them under
        // the old signature; a wild value is no version at all.
        return version <= 0xff ? AtlasFileFormat::Ace : AtlasFileFormat::Unknown;
    }
}

} // namespace tevrolan
