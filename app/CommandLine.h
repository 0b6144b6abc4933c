#pragma once

#include "viewer/EngineChoice.h"
#include "viewer/micrograph/MeasureCommand.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tevrolan {

// The program's command line, read in order, so that each --um-per-px applies to the files after it.
//   tevrolan [--engine=light|web] [ПАПКА_АТЛАСА]             the atlas
//   tevrolan --micrograph=ФАЙЛ [ПАПКА_АТЛАСА]                 the micrograph window over one's own picture
//   tevrolan --measure=МЕТОД [параметры] ФАЙЛ|ПАПКА …          the table of measurements, no window
//   tevrolan --help | --version
// An option's value follows '=' or comes as the next argument; "--" ends the options.
struct CommandLine
{
    enum class Action
    {
        Atlas,
        Micrograph,
        Measure,
        Help,
        Version,
        // A mistake: `error` says which, and the program exits with kUsageStatus and the usage.
        Wrong
    };
    Action action = Action::Atlas;
    // Empty: the program's own folder.
    QString atlasFolder;
    QString micrograph;
    EngineChoice engines = EngineChoice::PerPage;
    MeasureRequest measure;
    QString error;

    static constexpr int kUsageStatus = kMeasureUsage;

    static CommandLine parse(const QStringList &arguments);
    // Every form, option and exit status, for --help and under the reason of a mistake.
    static QString usage();
    // The option nearest to a misspelt one ("--mesure" → "--measure"), or none when none is near.
    static std::optional<QString> nearestOption(const QString &given);
};

} // namespace tevrolan
