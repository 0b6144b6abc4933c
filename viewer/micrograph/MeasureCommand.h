#pragma once

#include "viewer/micrograph/MeasureTable.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QTextStream;

namespace tevrolan {

struct SpecimenFile;

// `tevrolan --measure=МЕТОД [--format=tsv|csv] [--recursive] [--carbon] [--um-per-px=X] ФАЙЛ|ПАПКА … [--um-per-px=Y]
// …`: measures the pictures without a window and writes a MeasureTable to the output stream.
enum class MeasureMethod
{
    Grain,
    Phase,
    Graphite // cast iron: nodularity, count, graphite share and size class
};

// One picture file to measure, or a folder of them, as the user named it, with the scale the command line gives
// for it: the last --um-per-px before it.
struct MeasureItem
{
    QString path;
    std::optional<double> micrometresPerPixel;
};

struct MeasureRequest
{
    MeasureMethod method = MeasureMethod::Grain;
    TableFormat format = TableFormat::Tab;
    // A folder's subfolders too, in name order after its own pictures.
    bool recursive = false;
    // The user says the pictures are of an annealed or normalised hypoeutectoid carbon steel, so that the share of
    // pearlite tells the carbon (`--carbon`, phase only); otherwise no carbon is given.
    bool carbon = false;
    QList<MeasureItem> items;
};

// What a method found in one picture: a number per column of its table (NaN: none) and the notes beside them.
struct MeasuredRow
{
    QList<double> values;
    QStringList notes;
};

// A method of the command line: its name after --measure=, its line in the usage, whether it needs a scale, its
// columns and how it measures one picture. A new method is one more entry of measureMethods(). The last
// `carbonColumns` columns stand only with --carbon, and the method's row has values for them only then.
struct MeasureMethodEntry
{
    MeasureMethod method;
    QString name;
    QString description;
    bool needsScale;
    QList<MeasureColumn> columns;
    MeasuredRow (*measure)(const SpecimenFile &specimen, const MeasureRequest &request,
                           std::optional<double> micrometresPerPixel);
    qsizetype carbonColumns = 0;
};
const QList<MeasureMethodEntry> &measureMethods();

// Exit statuses: every file measured; some file not measured (named on the error stream, the others measured); the
// command itself wrong (reason and usage on the error stream, nothing measured).
constexpr int kMeasureDone = 0;
constexpr int kMeasureUnreadable = 1;
constexpr int kMeasureUsage = 2;

// The request's pieces as the command line gives them, checked: the method's name; a scale written with a point or
// a comma, within isPhysicalScale; a table format's name. No value, with the Russian reason in `error`.
std::optional<MeasureMethod> measureMethodNamed(const QString &name, QString *error);
std::optional<double> scaleOption(const QString &text, QString *error);
std::optional<TableFormat> tableFormatNamed(const QString &name, QString *error);

// Runs the request: kMeasureDone or kMeasureUnreadable. Paths in messages and in the table are as given.
int runMeasureCommand(const MeasureRequest &request, QTextStream &out, QTextStream &err);

} // namespace tevrolan
