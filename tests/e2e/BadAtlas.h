/*
 * Supplies the building blocks for test atlases: zip archives, small PNG images, reproducible
 * noise, raw file access, and a sound set of rows with matching pages. A test can lay down the
 * sound rows and pages first and then replace single files with bytes of its own choosing.
 */
#pragma once

// Makers of damaged atlas folders and skins, shared by the real-program matrix
// and the in-process one.

#include "common/AtlasFixture.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

#include <zip.h>

namespace tevrolan::test {

struct ZipItem
{
    QByteArray name;
    QByteArray data;
};

// An archive written by libzip, every entry deflated.
inline bool writeZip(const QString &path, const QList<ZipItem> &items)
{
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        return false;
    }
    for (const ZipItem &item : items) {
        // The last argument 0 means libzip neither copies nor frees the data. It is read in
        // zip_close(), so the items must stay alive and unchanged until then.
        zip_source_t *source = zip_source_buffer(zip, item.data.constData(), zip_uint64_t(item.data.size()), 0);
        const zip_int64_t index =
            source ? zip_file_add(zip, item.name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            // zip_file_add() takes over the source only on success, so on failure it is released
            // here. Discarding then drops the archive without writing it.
            zip_source_free(source);
            zip_discard(zip);
            return false;
        }
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
    }
    // Compression and writing happen here, so a full disk or bad path may show only in this
    // result.
    return zip_close(zip) == 0;
}

inline QByteArray pngOf(QColor colour, QSize size = QSize(4, 4))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    // The same size and seed give the same bytes on every run.
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes) {
        c = char(random.bounded(256));
    }
    return bytes;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The pages of a small sound atlas: each id's row names texts/<id>.htm, which exists.
inline std::vector<Row> soundRows()
{
    // Rows name their files with backslashes; writeSoundPages() writes the same three with forward
    // slashes. Change both together.
    return {{40, QStringLiteral("texts\\fig11.htm"), QStringLiteral("Фиг. 11. Феррит. х500"),
             QStringLiteral("Феррит, травление ниталем")},
            {41, QStringLiteral("texts\\fig12.htm"), QStringLiteral("Фиг. 12. Аустенит. х500"),
             QStringLiteral("Аустенит с двойниками")},
            {43, QStringLiteral("texts\\fig14.htm"), QStringLiteral("Фиг. 14. Цементит"),
             QStringLiteral("Цементит первичный")}};
}

inline void writeSoundPages(const AtlasFixture &atlas)
{
    for (const char *page : {"fig11", "fig12", "fig14"}) {
        atlas.writePage(QStringLiteral("texts/") + QLatin1StringView(page) + QStringLiteral(".htm"),
                        QStringLiteral("<html><head><meta charset=\"utf-8\"><title>") + QLatin1StringView(page) +
                            QStringLiteral("</title></head><body>") + QLatin1StringView(page) +
                            QStringLiteral("</body></html>"));
    }
}

} // namespace tevrolan::test
