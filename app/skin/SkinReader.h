#pragma once

#include "app/skin/Skin.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace tevrolan {

// Reads a skin from its folder (Options.dat and the pictures it names) or
// from the packed form, a zip archive of that folder read in memory. A skin
// comes from outside the program, so every size is capped while reading and
// no name may lead out of the skin; what fails is dropped, not fatal.
class SkinReader final
{
public:
    static constexpr qint64 maxEntrySize = 4 * 1024 * 1024;
    static constexpr qint64 maxTotalSize = 16 * 1024 * 1024;
    static constexpr qint64 maxOptionsSize = 256 * 1024;
    static constexpr int maxEntries = 1024;
    static constexpr int maxImageSide = 4096;
    static constexpr int maxWarnings = 64;

    static inline const QString optionsFileName = QStringLiteral("Options.dat");

    // The section names a skin may define; anything else is skipped.
    static const QStringList &knownSections();
    // Keys whose value names a picture inside the skin.
    static bool isImageKey(const QString &key);
    // A name from inside the skin made relative and clean, or nothing when it
    // is absolute, climbs with "..", or is not a plain file name.
    static std::optional<QString> cleanRelativePath(const QString &name);

    // Options.dat text: sections of `key = value` lines; ';' or '#' start a
    // comment line. Images are not loaded here.
    static Skin parseOptions(QByteArrayView text);

    static std::optional<Skin> readFolder(const QString &folder, QString *error = nullptr);
    static std::optional<Skin> readPacked(QByteArrayView archive, QString *error = nullptr);
    static std::optional<Skin> readPackedFile(const QString &fileName, QString *error = nullptr);
};

} // namespace tevrolan
