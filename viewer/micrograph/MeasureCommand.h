#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QTextStream;

namespace tevrolan {

// `tevrolan --measure=grain|phase [--um-per-px=X] FILE...`: measures the files without a window and writes a
// tab-separated table (header, one row per file, summary rows; numbers with a decimal point) to `out`.
enum class MeasureMethod
{
    Grain,
    Phase
};

struct MeasureRequest
{
    MeasureMethod method = MeasureMethod::Grain;
    // Given on the command line; wins over a scale the file states.
    std::optional<double> micrometresPerPixel;
    QStringList files;
    // The user says the pictures are of an annealed or normalised hypoeutectoid carbon steel, so that the share of
    // pearlite tells the carbon (`--carbon`); otherwise no carbon is given.
    bool carbon = false;
};

// Exit statuses: every file measured; some file unreadable (named on the error stream, the others measured); the
// command itself wrong (usage on the error stream, nothing measured).
constexpr int kMeasureDone = 0;
constexpr int kMeasureUnreadable = 1;
constexpr int kMeasureUsage = 2;

// Checks the options as given: the method's name, a positive µm/px written with a point or a comma, at least one
// file. Returns the request, or no value with the Russian reason in `error`.
std::optional<MeasureRequest> measureRequest(const QString &method, const std::optional<QString> &micrometresPerPixel,
                                             const QStringList &files, QString *error, bool carbon = false);

// The usage text printed under a reason for kMeasureUsage.
QString measureUsage();

// Runs the request: returns kMeasureDone, kMeasureUnreadable or kMeasureUsage (grain size asked for a file whose
// scale neither the command line nor the file gives; checked before anything is measured).
int runMeasureCommand(const MeasureRequest &request, QTextStream &out, QTextStream &err);

} // namespace tevrolan
