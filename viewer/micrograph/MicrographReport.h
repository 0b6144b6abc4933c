#pragma once

#include <QImage>
#include <QStringList>

#include <optional>

class QPrinter;

namespace tevrolan {

class Measurements;
class MicrographPicture;

// The figure as it leaves the window: the picture with its marks and scale
// bar, and below it the title, magnification, calibration, method, counts
// and result, for the printer, a PDF or a PNG. It reads the window's model
// and picture as they are when asked.
class MicrographReport final
{
public:
    MicrographReport(QString title, std::optional<double> magnification, const MicrographPicture &picture,
                     const Measurements &measurements);

    // The text under the picture, one line a paragraph.
    QStringList lines() const;
    QImage compose() const;
    // Saves as PNG or PDF by the file's suffix. Throws AtlasError with the writer's reason.
    void save(const QString &file) const;
    void print(QPrinter *printer) const;

private:
    // The assisted counts and the fields of view, each method with its standard.
    QStringList countingLines() const;

    QString m_title;
    std::optional<double> m_magnification;
    const MicrographPicture &m_picture;
    const Measurements &m_measurements;
};

} // namespace tevrolan
