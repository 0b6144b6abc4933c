#pragma once

// An X server of its own for a test, with openbox managing its windows, and
// the tools that talk to it: the real program under a window manager, which
// frames its window only after it is shown and sends it keys and clicks
// through the window system.

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

namespace tevrolan::test {

using namespace Qt::StringLiterals;

inline constexpr int kStartMs = 15000;

// Runs `program` with `arguments` and returns its standard output; empty when it fails.
inline QByteArray outputOf(const QString &program, const QStringList &arguments, const QString &display)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, display);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(kStartMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.readAllStandardOutput();
}

// An X server of its own on a free display, with openbox managing its windows.
class FramedDisplay
{
public:
    ~FramedDisplay() { stop(); }

    // Empty when both run; otherwise what is missing. A window manager that a
    // loaded machine kept from answering in time is given up for another display.
    QString start()
    {
        for (const char *tool : {"Xvfb", "openbox", "xprop", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                return QString::fromLatin1(tool) + u" is not installed (tools/install-deps.sh installs it)"_s;
            }
        }
        QString failure;
        for (int attempt = 0; attempt < 3; ++attempt) {
            failure = startServer();
            if (failure.isEmpty()) {
                return {};
            }
            stop();
        }
        return failure;
    }

    QString startServer()
    {
        // The server takes a free display itself and names it on its standard
        // output: tests started at the same moment each get one of their own,
        // where a number chosen here might be taken by another run meanwhile.
        m_server.start(u"Xvfb"_s,
                       {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x1024x24"_s, u"-nolisten"_s, u"tcp"_s});
        QByteArray number;
        const QDeadlineTimer named(kStartMs);
        while (m_server.waitForStarted(kStartMs) && !number.contains('\n') && !named.hasExpired() &&
               m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(100);
            number += m_server.readAllStandardOutput();
        }
        m_display = u":"_s + QString::fromLatin1(number.trimmed());
        if (number.trimmed().isEmpty() ||
            !waitFor([this] { return !outputOf(u"xprop"_s, {u"-root"_s}, m_display).isEmpty(); })) {
            return u"Xvfb did not start: "_s + QString::fromLocal8Bit(m_server.readAllStandardError());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, m_display);
        m_windowManager.setProcessEnvironment(env);
        m_windowManager.start(u"openbox"_s, {});
        const auto managed = [this] {
            return outputOf(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}, m_display).contains("window id");
        };
        if (!m_windowManager.waitForStarted(kStartMs) || !waitFor(managed)) {
            return u"openbox did not start on "_s + m_display + u": "_s +
                   QString::fromLocal8Bit(m_windowManager.readAllStandardError());
        }
        return {};
    }

    QString display() const { return m_display; }

    // The output of xprop with `arguments` on this display.
    QString xprop(const QStringList &arguments) const
    {
        return QString::fromLocal8Bit(outputOf(u"xprop"_s, arguments, m_display)).trimmed();
    }

    // Runs xdotool with `arguments` on this display: its line `line` of
    // output, or "failed" when it fails.
    QString xdotool(const QStringList &arguments, int line = 0) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, m_display);
        process.setProcessEnvironment(env);
        process.start(u"xdotool"_s, arguments);
        if (!process.waitForFinished(kStartMs) || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished();
            return u"failed"_s;
        }
        return QString::fromLocal8Bit(process.readAllStandardOutput()).section(u'\n', line, line);
    }

private:
    void stop()
    {
        for (QProcess *process : {&m_windowManager, &m_server}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
        }
    }

    template <typename Condition> static bool waitFor(Condition condition)
    {
        const QDeadlineTimer deadline(kStartMs);
        while (!condition()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QThread::msleep(100);
        }
        return true;
    }

    QString m_display;
    QProcess m_server;
    QProcess m_windowManager;
};

} // namespace tevrolan::test
