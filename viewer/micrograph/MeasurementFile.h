#pragma once

#include "viewer/micrograph/Measurements.h"

#include <QByteArray>
#include <QString>

namespace tevrolan {

// What one picture's measurements are saved as: the picture's path and checksum, and everything measured on it
// (a MeasurementState), in one JSON file whose layout docs/measurement-file.md describes. Points are picture pixels.
struct MeasurementFile
{
    // The layout written; a reader takes this one and those before it.
    static constexpr int kVersion = 2;
    // The file kind a file dialog and a drop look for.
    static inline const QString kSuffix = QStringLiteral("tvizm");

    // The picture's absolute path when saved, and the SHA-256 of its bytes then.
    QString picturePath;
    QByteArray pictureSha256;
    // The atlas figure's caption, which gives its magnification; empty for a picture of one's own.
    QString caption;
    MeasurementState state;

    QByteArray toJson() const;
    // Throws AtlasError naming what in `bytes` is not a measurement file of ours.
    static MeasurementFile fromJson(const QByteArray &bytes);

    // Writes to `file`, all or nothing. Throws AtlasError with the reason.
    void save(const QString &file) const;
    // Throws AtlasError when `file` cannot be read or is not one of ours.
    static MeasurementFile load(const QString &file);
    // The picture the file names: its path as saved, or, when that is gone, the same name beside the file.
    QString pictureBeside(const QString &file) const;

    // The SHA-256 of a file's bytes; empty when it cannot be read.
    static QByteArray checksum(const QString &file);
    static bool isMeasurementFile(const QString &file);
};

} // namespace tevrolan
