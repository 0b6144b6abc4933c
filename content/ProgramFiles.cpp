#include "content/ProgramFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tevrolan {

namespace {

QString fileIn(const QString &folder, const QString &name, bool executable)
{
    if (folder.isEmpty()) {
        return {};
    }
    const QFileInfo candidate(QDir(folder).filePath(name));
    return candidate.isFile() && (!executable || candidate.isExecutable()) ? candidate.absoluteFilePath() : QString();
}

} // namespace

QString programFile(const QString &name, bool executable)
{
    QString found;
    if (QCoreApplication::instance()) {
        found = fileIn(QCoreApplication::applicationDirPath(), name, executable);
    }
    if (found.isEmpty()) {
        found = fileIn(qEnvironmentVariable("TEVROLAN_PROGRAM_DIR"), name, executable);
    }
    return found;
}

} // namespace tevrolan
