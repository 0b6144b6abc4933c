#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace tevrolan {

// Runs tevrolan-jetreader on one table under a time limit and an address-space
// limit, because libmdb can loop for ever, growing, on a damaged file.
class JetReaderProcess final
{
public:
    static constexpr std::chrono::milliseconds defaultTimeLimit{10'000};
    static constexpr qint64 memoryLimitBytes = qint64(1) << 30;
    // Output beyond this is garbage, not a table of an atlas.
    static constexpr qint64 outputLimitBytes = qint64(512) << 20;

    struct Result
    {
        QByteArray output;
        int exitCode = 0;
    };

    // `readerPath`: the reader program; empty means the usual places (see
    // locateReader()).
    explicit JetReaderProcess(QString readerPath = {}, std::chrono::milliseconds timeLimit = defaultTimeLimit);

    // The program folder first, then the folder named by TEVROLAN_PROGRAM_DIR;
    // never a PATH search. Empty when neither holds the reader.
    static QString locateReader();

    // Throws DatabaseError when the reader cannot start, runs out of time, dies
    // of a signal, exits with a code of its own protocol's choosing only (0 or
    // 1 allowed), or floods its output.
    Result run(const QString &mdbPath, const QString &table) const;

private:
    QString m_readerPath;
    std::chrono::milliseconds m_timeLimit;
};

} // namespace tevrolan
