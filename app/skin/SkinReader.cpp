#include "app/skin/SkinReader.h"

#include "app/skin/SkinLogging.h"
#include "resources/Pictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

using EntryLoader = std::function<std::optional<QByteArray>(const QString &name, QString *why)>;

// A packed skin is read from memory: these are the reading functions the
// unzip library calls instead of its own file functions.
class MemoryArchive final
{
public:
    MemoryArchive(const char *data, ZPOS64_T size) : m_data(data), m_size(size) {}

    zlib_filefunc64_def functions()
    {
        zlib_filefunc64_def result{};
        result.zopen64_file = &open;
        result.zread_file = &read;
        result.zwrite_file = &write;
        result.ztell64_file = &tell;
        result.zseek64_file = &seek;
        result.zclose_file = &close;
        result.zerror_file = &error;
        result.opaque = this;
        return result;
    }

private:
    static voidpf ZCALLBACK open(voidpf opaque, const void * /*name*/, int mode)
    {
        if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
            return nullptr;
        }
        auto *archive = static_cast<MemoryArchive *>(opaque);
        archive->m_position = 0;
        return archive;
    }
    static uLong ZCALLBACK read(voidpf /*opaque*/, voidpf stream, void *buffer, uLong size)
    {
        auto *archive = static_cast<MemoryArchive *>(stream);
        const ZPOS64_T count = std::min<ZPOS64_T>(size, archive->m_size - archive->m_position);
        std::memcpy(buffer, archive->m_data + archive->m_position, std::size_t(count));
        archive->m_position += count;
        return uLong(count);
    }
    static uLong ZCALLBACK write(voidpf, voidpf, const void *, uLong) { return 0; }
    static ZPOS64_T ZCALLBACK tell(voidpf /*opaque*/, voidpf stream)
    {
        return static_cast<MemoryArchive *>(stream)->m_position;
    }
    static long ZCALLBACK seek(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin)
    {
        auto *archive = static_cast<MemoryArchive *>(stream);
        ZPOS64_T base = 0;
        switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = archive->m_position;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = archive->m_size;
            break;
        default:
            return -1;
        }
        if (offset > archive->m_size - base) {
            return -1;
        }
        archive->m_position = base + offset;
        return 0;
    }
    static int ZCALLBACK close(voidpf, voidpf) { return 0; }
    static int ZCALLBACK error(voidpf, voidpf) { return 0; }

    const char *m_data;
    ZPOS64_T m_size;
    ZPOS64_T m_position = 0;
};

constexpr uLong kEncryptedFlag = 1;

// Whether the archive ends where its closing record says it does. The unzip
// library goes by the directory alone and would read a file cut short in
// that record; a cut file is refused, whatever is left of it.
bool endsWhole(QByteArrayView archive)
{
    constexpr qsizetype kRecordSize = 22; // before the archive comment
    constexpr qsizetype kMaxComment = 0xffff;
    const qsizetype earliest = std::max<qsizetype>(0, archive.size() - kRecordSize - kMaxComment);
    for (qsizetype at = archive.size() - kRecordSize; at >= earliest; --at) {
        if (archive.sliced(at, 4) == QByteArrayView("PK\x05\x06")) {
            const qsizetype comment = qsizetype(quint8(archive[at + 20])) | qsizetype(quint8(archive[at + 21])) << 8;
            if (at + kRecordSize + comment == archive.size()) {
                return true;
            }
        }
    }
    return false;
}

QString unzipMessage(int status)
{
    switch (status) {
    case UNZ_BADZIPFILE:
        return u"damaged archive or unsupported compression"_s;
    case UNZ_CRCERROR:
        return u"CRC mismatch"_s;
    case UNZ_ERRNO:
    case UNZ_EOF:
        return u"archive cut short"_s;
    case Z_DATA_ERROR:
        return u"damaged compressed data"_s;
    case Z_MEM_ERROR:
        return u"out of memory"_s;
    default:
        return u"unreadable archive (%1)"_s.arg(status);
    }
}

void warn(Skin &skin, const QString &message)
{
    qCInfo(lcSkin).noquote() << message;
    if (skin.warnings.size() < SkinReader::maxWarnings) {
        skin.warnings.append(message);
    }
}

void setError(QString *error, const QString &message)
{
    qCInfo(lcSkin).noquote() << message;
    if (error) {
        *error = message;
    }
}

std::optional<QImage> decodeImage(const QByteArray &bytes, QString *why)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    settlePictureFormat(reader);
    // Ask for the size first so that a picture declaring huge dimensions is
    // refused before any memory is spent on it.
    const QSize size = reader.size();
    if (!size.isValid()) {
        *why = u"not a picture"_s;
        return std::nullopt;
    }
    if (size.width() > SkinReader::maxImageSide || size.height() > SkinReader::maxImageSide) {
        *why = u"picture too large"_s;
        return std::nullopt;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        *why = reader.errorString();
        return std::nullopt;
    }
    return image;
}

// Loads the pictures Options.dat names; a key whose picture cannot be had is
// dropped so that what stays in the skin is consistent.
void loadImages(Skin &skin, const EntryLoader &load)
{
    QHash<QString, std::optional<QString>> resolved; // value in Options.dat -> clean name, if usable
    for (auto section = skin.sections.begin(); section != skin.sections.end(); ++section) {
        Skin::Entries kept;
        for (const auto &[key, value] : std::as_const(section.value())) {
            if (!SkinReader::isImageKey(key)) {
                kept.append({key, value});
                continue;
            }
            if (!resolved.contains(value)) {
                std::optional<QString> name = SkinReader::cleanRelativePath(value);
                QString why = u"name leads outside the skin"_s;
                if (name) {
                    if (const std::optional<QByteArray> bytes = load(*name, &why)) {
                        if (std::optional<QImage> image = decodeImage(*bytes, &why)) {
                            skin.images.insert(*name, *image);
                        } else {
                            name.reset();
                        }
                    } else {
                        name.reset();
                    }
                }
                if (!name) {
                    warn(skin, u"skin picture \"%1\" skipped: %2"_s.arg(value, why));
                }
                resolved.insert(value, name);
            }
            if (const std::optional<QString> name = resolved.value(value)) {
                kept.append({key, *name});
            }
        }
        section.value() = kept;
    }
}

} // namespace

const QStringList &SkinReader::knownSections()
{
    static const QStringList sections{u"FORM"_s, u"PANEL"_s, u"EDIT"_s, u"PAGECONTROL"_s, u"STATUSBAR"_s, u"ICOLINE"_s};
    return sections;
}

bool SkinReader::isImageKey(const QString &key)
{
    return key == "texture"_L1;
}

std::optional<QString> SkinReader::cleanRelativePath(const QString &name)
{
    QString path = name.trimmed();
    path.replace(u'\\', u'/');
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u':')) {
        return std::nullopt;
    }
    QStringList parts;
    for (const QString &part : path.split(u'/')) {
        if (part.isEmpty() || part == "."_L1) {
            continue;
        }
        if (part == ".."_L1) {
            return std::nullopt;
        }
        for (const QChar c : part) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
                return std::nullopt;
            }
        }
        parts.append(part);
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(u'/');
}

Skin SkinReader::parseOptions(QByteArrayView text)
{
    static const QRegularExpression keyPattern(u"^[a-z][a-z0-9_.:-]*$"_s);
    Skin skin;
    if (text.size() > maxOptionsSize) {
        warn(skin, u"%1 is larger than %2 bytes; ignored"_s.arg(optionsFileName).arg(maxOptionsSize));
        return skin;
    }
    QString current;     // the section being read; empty while outside a usable one
    bool inside = false; // a section header has been seen (usable or not)
    int lineNumber = 0;
    const QStringList lines = QString::fromUtf8(text).split(u'\n');
    for (const QString &rawLine : lines) {
        ++lineNumber;
        QString line = rawLine.trimmed();
        if (lineNumber == 1 && line.startsWith(QChar(0xfeff))) {
            line = line.mid(1).trimmed();
        }
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) {
            continue;
        }
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            inside = true;
            const QString name = line.mid(1, line.size() - 2).trimmed().toUpper();
            if (knownSections().contains(name)) {
                current = name;
                skin.sections.insert(current, skin.sections.value(current));
            } else {
                current.clear();
                warn(skin, u"line %1: unknown section \"%2\" skipped"_s.arg(lineNumber).arg(line.left(40)));
            }
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        const QString key = equals > 0 ? line.left(equals).trimmed().toLower() : QString();
        if (key.isEmpty() || !keyPattern.match(key).hasMatch()) {
            warn(skin, u"line %1: not a \"key = value\" line, skipped"_s.arg(lineNumber));
            continue;
        }
        if (current.isEmpty()) {
            if (!inside) {
                warn(skin, u"line %1: \"%2\" stands outside any section, skipped"_s.arg(lineNumber).arg(key));
            }
            continue;
        }
        skin.sections[current].append({key, line.mid(equals + 1).trimmed()});
    }
    return skin;
}

std::optional<Skin> SkinReader::readFolder(const QString &folder, QString *error)
{
    const QFileInfo folderInfo(folder);
    const QString root = folderInfo.canonicalFilePath();
    if (root.isEmpty() || !folderInfo.isDir()) {
        setError(error, u"skin folder \"%1\" not found"_s.arg(folder));
        return std::nullopt;
    }
    qint64 total = 0;
    // Symbolic links are resolved before the check, so a link pointing out of
    // the skin is refused like a ".." name.
    const EntryLoader load = [&root, &total](const QString &name, QString *why) -> std::optional<QByteArray> {
        const QFileInfo info(root + u'/' + name);
        const QString path = info.canonicalFilePath();
        if (path.isEmpty() || !info.isFile()) {
            *why = u"no such file"_s;
            return std::nullopt;
        }
        if (!path.startsWith(root + u'/')) {
            *why = u"file lies outside the skin"_s;
            return std::nullopt;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *why = file.errorString();
            return std::nullopt;
        }
        QByteArray bytes = file.read(maxEntrySize + 1);
        if (bytes.size() > maxEntrySize) {
            *why = u"file larger than %1 bytes"_s.arg(maxEntrySize);
            return std::nullopt;
        }
        if (total + bytes.size() > maxTotalSize) {
            *why = u"skin larger than %1 bytes"_s.arg(maxTotalSize);
            return std::nullopt;
        }
        total += bytes.size();
        return bytes;
    };
    QString why;
    const std::optional<QByteArray> options = load(optionsFileName, &why);
    if (!options) {
        setError(error, u"%1 of skin folder \"%2\": %3"_s.arg(optionsFileName, folder, why));
        return std::nullopt;
    }
    Skin skin = parseOptions(*options);
    loadImages(skin, load);
    return skin;
}

std::optional<Skin> SkinReader::readPacked(QByteArrayView archive, QString *error)
{
    if (!endsWhole(archive)) {
        setError(error, u"packed skin: not a zip archive, or cut short"_s);
        return std::nullopt;
    }
    MemoryArchive source{archive.data(), ZPOS64_T(archive.size())};
    zlib_filefunc64_def functions = source.functions();
    // The name is only handed back to the reading functions, which ignore it.
    const std::unique_ptr<void, decltype(&unzClose)> zip(unzOpen2_64("skin.asz", &functions), &unzClose);
    if (!zip) {
        setError(error, u"packed skin: not a zip archive"_s);
        return std::nullopt;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) {
        setError(error, u"packed skin: not a zip archive"_s);
        return std::nullopt;
    }
    if (global.number_entry > ZPOS64_T(maxEntries)) {
        setError(error, u"packed skin: %1 entries, at most %2 allowed"_s.arg(global.number_entry).arg(maxEntries));
        return std::nullopt;
    }
    QStringList skipped;
    QHash<QString, unz64_file_pos> entries; // clean name -> where its header is
    int status = unzGoToFirstFile(zip.get());
    for (qint64 index = 0; status == UNZ_OK; ++index, status = unzGoToNextFile(zip.get())) {
        unz_file_info64 info{};
        char rawName[0x10000];
        unz64_file_pos position{};
        if (unzGetCurrentFileInfo64(zip.get(), &info, rawName, sizeof rawName, nullptr, 0, nullptr, 0) != UNZ_OK
            || unzGetFilePos64(zip.get(), &position) != UNZ_OK) {
            skipped.append(u"entry %1 unreadable"_s.arg(index));
            continue;
        }
        const QString name = QString::fromUtf8(rawName, qsizetype(qstrnlen(rawName, info.size_filename)));
        if (name.endsWith(u'/')) {
            continue; // a folder entry carries no data
        }
        const std::optional<QString> clean = cleanRelativePath(name);
        if (!clean || name.startsWith(u'/') || name.startsWith(u'\\')) {
            skipped.append(u"entry \"%1\" leads outside the skin"_s.arg(name.left(80)));
            continue;
        }
        if (info.flag & kEncryptedFlag) {
            skipped.append(u"entry \"%1\" is encrypted"_s.arg(name.left(80)));
            continue;
        }
        entries.insert(*clean, position);
    }
    if (status != UNZ_END_OF_LIST_OF_FILE) {
        setError(error, u"packed skin: %1"_s.arg(unzipMessage(status)));
        return std::nullopt;
    }

    qint64 total = 0;
    // Sizes in the archive's headers are not trusted: the limit is checked
    // on the bytes actually inflated.
    const EntryLoader load = [&](const QString &name, QString *why) -> std::optional<QByteArray> {
        auto found = entries.find(name);
        if (found == entries.end()) {
            *why = u"no such entry"_s;
            return std::nullopt;
        }
        int result = unzGoToFilePos64(zip.get(), &found.value());
        if (result == UNZ_OK) {
            result = unzOpenCurrentFile(zip.get());
        }
        if (result != UNZ_OK) {
            *why = unzipMessage(result);
            return std::nullopt;
        }
        QByteArray bytes;
        char chunk[64 * 1024];
        for (;;) {
            const int got = unzReadCurrentFile(zip.get(), chunk, sizeof chunk);
            if (got < 0) {
                unzCloseCurrentFile(zip.get());
                *why = unzipMessage(got);
                return std::nullopt;
            }
            if (got == 0) {
                break;
            }
            if (bytes.size() + got > maxEntrySize) {
                unzCloseCurrentFile(zip.get());
                *why = u"entry inflates beyond %1 bytes"_s.arg(maxEntrySize);
                return std::nullopt;
            }
            if (total + bytes.size() + got > maxTotalSize) {
                unzCloseCurrentFile(zip.get());
                *why = u"skin inflates beyond %1 bytes"_s.arg(maxTotalSize);
                return std::nullopt;
            }
            bytes.append(chunk, qsizetype(got));
        }
        // Closing after the last byte is where the checksum is compared.
        result = unzCloseCurrentFile(zip.get());
        if (result != UNZ_OK) {
            *why = unzipMessage(result);
            return std::nullopt;
        }
        total += bytes.size();
        return bytes;
    };
    QString why;
    const std::optional<QByteArray> options = load(optionsFileName, &why);
    if (!options) {
        setError(error, u"packed skin: %1: %2"_s.arg(optionsFileName, why));
        return std::nullopt;
    }
    Skin skin = parseOptions(*options);
    for (const QString &message : std::as_const(skipped)) {
        warn(skin, message);
    }
    loadImages(skin, load);
    return skin;
}

std::optional<Skin> SkinReader::readPackedFile(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, u"packed skin \"%1\": %2"_s.arg(fileName, file.errorString()));
        return std::nullopt;
    }
    const QByteArray bytes = file.read(maxTotalSize + 1);
    if (bytes.size() > maxTotalSize) {
        setError(error, u"packed skin \"%1\" is larger than %2 bytes"_s.arg(fileName).arg(maxTotalSize));
        return std::nullopt;
    }
    return readPacked(bytes, error);
}

} // namespace tevrolan
