#pragma once

#include <QImage>
#include <QStringList>

#include <optional>

class QPagedPaintDevice;
class QPainter;
class QPrinter;

namespace tevrolan {

class Measurements;
class MicrographPicture;

// The figure as it leaves the window: the picture with its marks and scale
// bar, and below it the title, magnification, calibration, method, counts
// and result, for the printer, a PDF or a PNG. The PDF and the printed page
// are a report a teacher files: its header (ReportHeader::session()), real
// text, the picture at its own resolution with the marks and scale bar drawn
// as vectors, the table of fields, the statistics and every warning. It
// reads the window's model and picture as they are when asked.
class MicrographReport final
{
public:
    MicrographReport(QString title, std::optional<double> magnification, const MicrographPicture &picture,
                     const Measurements &measurements);

    // The text under the picture, one line a paragraph.
    QStringList lines() const;
    // What stands against the result: too few intercepts, grains or fields for the standard, no calibration.
    QStringList warnings() const;
    // The method measured by, for a file name: "секущие", "Джеффрис", "доля фазы", "точки" or "измерения".
    QString methodName() const;
    QImage compose() const;
    // The report laid out on the device's pages.
    void paintDocument(QPagedPaintDevice *device) const;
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
