#pragma once

// One run of the real program on an atlas folder, headless, watched through
// its stderr: the "Application Error" report of a failed creation, and with
// the tevrolan.app diagnostics on, each error box, each finished view reset
// and each clock tick. A program that goes on ticking after whatever it had to
// report is alive and serving its event loop.

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace tevrolan::test {

// Everything under `root`: path, kind, size and content digest. Two equal
// snapshots mean nothing was written, created or removed there.
inline QStringList snapshot(const QString &root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString line = info.filePath().mid(root.size());
        if (info.isSymLink()) {
            line += QStringLiteral(" link");
        } else if (info.isDir()) {
            line += QStringLiteral(" dir");
        } else if (!info.isFile()) {
            // A FIFO or a device: opening it to read would wait for good.
            line += QStringLiteral(" special");
        } else {
            line += u' ' + QString::number(info.size());
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly)) {
                QCryptographicHash hash(QCryptographicHash::Sha256);
                hash.addData(&file);
                line += u' ' + QString::fromLatin1(hash.result().toHex());
            }
        }
        lines.append(line);
    }
    lines.sort();
    return lines;
}

class ProgramRun
{
public:
    enum class Outcome
    {
        Exited,     // the process ended by itself
        Reset,      // the window came up and its view reset finished
        ErrorBox,   // the window came up and showed an error box
        NoProgress, // neither within the guard time
    };

    static QString programPath() { return qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + QStringLiteral("/tevrolan"); }

    // `program` other than the built one runs with nothing to point it back at the build.
    explicit ProgramRun(const QString &atlasFolder, const QString &program = programPath())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (program != programPath()) {
            env.remove(QStringLiteral("TEVROLAN_PROGRAM_DIR"));
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tevrolan.app*=true\ntevrolan.skin*=true"));
        // A home of its own, so that whatever the program leaves there can be seen.
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral(".cache")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
        m_process.setProcessEnvironment(env);
        m_process.setProgram(program);
        m_process.setArguments({atlasFolder});
        m_process.setWorkingDirectory(m_home.path());
    }

    ~ProgramRun() { stop(); }

    // Sets `name` in the program's environment; before run().
    void setEnvironmentVariable(const QString &name, const QString &value)
    {
        QProcessEnvironment env = m_process.processEnvironment();
        env.insert(name, value);
        m_process.setProcessEnvironment(env);
    }

    // Replaces the program's arguments (the atlas folder); before run() or runUntil().
    void setArguments(const QStringList &arguments) { m_process.setArguments(arguments); }

    // Starts the program and waits until its stderr holds `marker`; false when it
    // ended first or the guard time passed.
    bool runUntil(const QByteArray &marker, int guardMs = 60000)
    {
        m_process.start();
        if (!m_process.waitForStarted(guardMs)) {
            return false;
        }
        const QDeadlineTimer guard(guardMs);
        while (!m_stderr.contains(marker)) {
            if (m_process.state() == QProcess::NotRunning) {
                m_stderr += m_process.readAllStandardError();
                return m_stderr.contains(marker);
            }
            if (guard.hasExpired()) {
                return false;
            }
            m_process.waitForReadyRead(int(qMin<qint64>(guard.remainingTime(), 1000)));
            m_stderr += m_process.readAllStandardError();
        }
        return true;
    }

    // Waits for a program to end by itself; false when it still runs after the guard time.
    bool waitForExit(int guardMs = 60000)
    {
        const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(guardMs);
        m_stderr += m_process.readAllStandardError();
        return ended;
    }

    // Starts the program and waits for it to exit, to finish its first view
    // reset, or to show an error box; then, unless it exited, for `ticks`
    // further clock ticks. `guardMs` only keeps a hung program from hanging
    // the test.
    Outcome run(int ticks = 2, int guardMs = 120000)
    {
        m_process.start();
        if (!m_process.waitForStarted(guardMs)) {
            return Outcome::NoProgress;
        }
        const QDeadlineTimer guard(guardMs);
        Outcome outcome = Outcome::NoProgress;
        qsizetype ticksFrom = -1;
        for (;;) {
            if (m_process.state() == QProcess::NotRunning) {
                m_stderr += m_process.readAllStandardError();
                return Outcome::Exited;
            }
            if (outcome == Outcome::NoProgress) {
                if (m_stderr.contains("error box:")) {
                    outcome = Outcome::ErrorBox;
                } else if (m_stderr.contains("view reset")) {
                    outcome = Outcome::Reset;
                }
                if (outcome != Outcome::NoProgress) {
                    ticksFrom = m_stderr.size();
                }
            }
            if (outcome != Outcome::NoProgress && m_stderr.mid(ticksFrom).count("clock tick") >= ticks) {
                return outcome;
            }
            if (guard.hasExpired()) {
                return Outcome::NoProgress;
            }
            m_process.waitForReadyRead(int(qMin<qint64>(guard.remainingTime(), 1000)));
            m_stderr += m_process.readAllStandardError();
        }
    }

    // Waits for `ticks` more clock ticks of a running program; false when it
    // ended or stopped ticking within the guard time.
    bool waitForTicks(int ticks, int guardMs = 60000)
    {
        const qsizetype from = m_stderr.size();
        const QDeadlineTimer guard(guardMs);
        while (m_stderr.mid(from).count("clock tick") < ticks) {
            if (m_process.state() == QProcess::NotRunning || guard.hasExpired()) {
                return false;
            }
            m_process.waitForReadyRead(int(qMin<qint64>(guard.remainingTime(), 1000)));
            m_stderr += m_process.readAllStandardError();
        }
        return true;
    }

    // Waits until the program's stderr holds `marker` after its first `from`
    // bytes; false when it ended or the guard time passed first.
    bool waitForOutput(const QByteArray &marker, qsizetype from, int guardMs = 15000)
    {
        const QDeadlineTimer guard(guardMs);
        while (m_stderr.indexOf(marker, from) < 0) {
            if (m_process.state() == QProcess::NotRunning || guard.hasExpired()) {
                return false;
            }
            m_process.waitForReadyRead(int(qMin<qint64>(guard.remainingTime(), 200)));
            m_stderr += m_process.readAllStandardError();
        }
        return true;
    }
    // The bytes of stderr read so far: where waitForOutput() starts looking for what comes next.
    qsizetype outputSize() const { return m_stderr.size(); }

    // Ends a program still running; true when it was still running.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning) {
            return false;
        }
        m_process.kill();
        m_process.waitForFinished(30000);
        m_stderr += m_process.readAllStandardError();
        return true;
    }

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QString standardError() const { return QString::fromLocal8Bit(m_stderr); }
    qint64 processId() const { return m_process.processId(); }
    // The text of every error box shown, in order.
    QStringList errorBoxes() const
    {
        QStringList boxes;
        for (const QString &line : standardError().split(u'\n')) {
            const qsizetype at = line.indexOf(QStringLiteral("error box: "));
            if (at >= 0) {
                boxes.append(line.mid(at + 11));
            }
        }
        return boxes;
    }
    QString home() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_stderr;
};

} // namespace tevrolan::test
