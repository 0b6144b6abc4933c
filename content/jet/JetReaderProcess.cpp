#include "JetReaderProcess.h"

#include "content/AtlasError.h"
#include "content/ProgramFiles.h"
#include "content/jet/JetLogging.h"
#include "content/jet/JetReaderProtocol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

const QString readerName = u"tevrolan-jetreader"_s;

void limitChild()
{
    // Runs in the child between fork and exec: only async-signal-safe calls.
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves terabytes of address space, so a sanitized
    // build keeps only the time limit.
    const rlimit addressSpace{JetReaderProcess::memoryLimitBytes, JetReaderProcess::memoryLimitBytes};
    ::setrlimit(RLIMIT_AS, &addressSpace);
#endif
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

} // namespace

JetReaderProcess::JetReaderProcess(QString readerPath, std::chrono::milliseconds timeLimit)
    : m_readerPath(std::move(readerPath)), m_timeLimit(timeLimit)
{}

QString JetReaderProcess::locateReader()
{
    return programFile(readerName, true);
}

JetReaderProcess::Result JetReaderProcess::run(const QString &mdbPath, const QString &table) const
{
    const QString reader = m_readerPath.isEmpty() ? locateReader() : QFileInfo(m_readerPath).absoluteFilePath();
    if (reader.isEmpty() || !QFileInfo(reader).isExecutable()) {
        throw DatabaseError(
            u"Не найдена программа чтения баз данных Microsoft Jet %1"_s.arg(reader.isEmpty() ? readerName : reader));
    }

    QProcess process;
    process.setProgram(reader);
    process.setArguments({mdbPath, table});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"MDBICONV"_s, u"MDB_ICONV"_s, u"MDBOPTS"_s, u"MDB_JET3_CHARSET"_s}) {
        environment.remove(name);
    }
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // A looping libmdb may print warnings without end; keep them only when
    // someone is listening.
    if (!lcJet().isDebugEnabled()) {
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    process.setChildProcessModifier(limitChild);

    const QDeadlineTimer deadline(m_timeLimit);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
        throw DatabaseError(
            u"Не удалось запустить программу чтения баз данных %1: %2"_s.arg(reader, process.errorString()));
    }

    auto stop = [&process] {
        process.kill();
        process.waitForFinished(-1);
    };
    Result result;
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            stop();
            qCDebug(lcJet) << "reader timed out on" << mdbPath << process.readAllStandardError().right(4096);
            throw DatabaseError(u"Чтение базы данных «%1» не завершилось за %2 с: файл, видимо, повреждён"_s
                                    .arg(QDir::toNativeSeparators(mdbPath))
                                    .arg(m_timeLimit.count() / 1000.0));
        }
        process.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
        result.output += process.readAllStandardOutput();
        if (result.output.size() > outputLimitBytes) {
            stop();
            throw DatabaseError(u"Программа чтения базы данных «%1» выдала слишком много данных"_s.arg(
                QDir::toNativeSeparators(mdbPath)));
        }
    }
    result.output += process.readAllStandardOutput();
    qCDebug(lcJet) << "reader finished on" << mdbPath << "status" << process.exitStatus() << "code"
                   << process.exitCode() << "bytes" << result.output.size() << "stderr"
                   << process.readAllStandardError().right(4096);

    if (process.exitStatus() == QProcess::CrashExit) {
        throw DatabaseError(u"Программа чтения базы данных аварийно завершилась на файле «%1»"_s.arg(
            QDir::toNativeSeparators(mdbPath)));
    }
    result.exitCode = process.exitCode();
    if (result.exitCode != jetprotocol::exitSuccess && result.exitCode != jetprotocol::exitFailure) {
        throw DatabaseError(u"Программа чтения базы данных аварийно завершилась на файле «%1» (код %2)"_s
                                .arg(QDir::toNativeSeparators(mdbPath))
                                .arg(result.exitCode));
    }
    return result;
}

} // namespace tevrolan
