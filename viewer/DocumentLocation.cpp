#include "viewer/DocumentLocation.h"

#include "viewer/CaseInsensitivePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tevrolan {

QString programFolder()
{
    QString folder = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
    if (folder.isEmpty()) {
        folder = QCoreApplication::applicationDirPath();
    }
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    return folder;
}

QUrl documentLocation(const QString &atlasFolder, const QString &documentPath)
{
    QString path = atlasFolder + documentPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!QFileInfo::exists(path)) {
        // Atlases made on Windows name their files in any letter case.
        const QString resolved = resolveCaseInsensitive(atlasFolder, documentPath);
        if (QFileInfo::exists(resolved)) {
            path = resolved;
        }
    }
    return QUrl::fromLocalFile(path);
}

} // namespace tevrolan
