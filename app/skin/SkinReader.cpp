#include "app/skin/SkinReader.h"

#include "app/skin/SkinLogging.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>

#include <zip.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

using EntryLoader = std::function<std::optional<QByteArray>(const QString &name, QString *why)>;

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
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t *source = zip_source_buffer_create(archive.data(), zip_uint64_t(archive.size()), 0, &zipError);
    if (!source) {
        setError(error, u"packed skin: %1"_s.arg(QString::fromUtf8(zip_error_strerror(&zipError))));
        zip_error_fini(&zipError);
        return std::nullopt;
    }
    zip_t *opened = zip_open_from_source(source, ZIP_RDONLY, &zipError);
    if (!opened) {
        setError(error, u"packed skin: %1"_s.arg(QString::fromUtf8(zip_error_strerror(&zipError))));
        zip_error_fini(&zipError);
        zip_source_free(source);
        return std::nullopt;
    }
    zip_error_fini(&zipError);
    const std::unique_ptr<zip_t, decltype(&zip_discard)> zip(opened, &zip_discard);

    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0 || count > maxEntries) {
        setError(error, u"packed skin: %1 entries, at most %2 allowed"_s.arg(count).arg(maxEntries));
        return std::nullopt;
    }
    QStringList skipped;
    QHash<QString, zip_uint64_t> entries; // clean name -> index
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip.get(), zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            skipped.append(u"entry %1 unreadable"_s.arg(index));
            continue;
        }
        const QString rawName = QString::fromUtf8(stat.name);
        if (rawName.endsWith(u'/')) {
            continue; // a folder entry carries no data
        }
        const std::optional<QString> name = cleanRelativePath(rawName);
        if (!name || rawName.startsWith(u'/') || rawName.startsWith(u'\\')) {
            skipped.append(u"entry \"%1\" leads outside the skin"_s.arg(rawName.left(80)));
            continue;
        }
        entries.insert(*name, zip_uint64_t(index));
    }

    qint64 total = 0;
    // Sizes in the archive's headers are not trusted: the limit is checked
    // on the bytes actually inflated.
    const EntryLoader load = [&](const QString &name, QString *why) -> std::optional<QByteArray> {
        const auto found = entries.constFind(name);
        if (found == entries.cend()) {
            *why = u"no such entry"_s;
            return std::nullopt;
        }
        zip_file_t *file = zip_fopen_index(zip.get(), found.value(), 0);
        if (!file) {
            *why = QString::fromUtf8(zip_strerror(zip.get()));
            return std::nullopt;
        }
        const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> closer(file, &zip_fclose);
        QByteArray bytes;
        char chunk[64 * 1024];
        for (;;) {
            const zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
            if (got < 0) {
                *why = QString::fromUtf8(zip_file_strerror(file));
                return std::nullopt;
            }
            if (got == 0) {
                break;
            }
            if (bytes.size() + got > maxEntrySize) {
                *why = u"entry inflates beyond %1 bytes"_s.arg(maxEntrySize);
                return std::nullopt;
            }
            if (total + bytes.size() + got > maxTotalSize) {
                *why = u"skin inflates beyond %1 bytes"_s.arg(maxTotalSize);
                return std::nullopt;
            }
            bytes.append(chunk, qsizetype(got));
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
