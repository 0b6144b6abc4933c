#include "viewer/DocumentLocation.h"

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
    return QUrl::fromLocalFile(path);
}

} // namespace tevrolan
