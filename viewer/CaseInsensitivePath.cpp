#include "CaseInsensitivePath.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

bool isInside(const QString &canonicalPath, const QString &canonicalRoot)
{
    return canonicalPath == canonicalRoot || canonicalPath.startsWith(canonicalRoot + u'/');
}

// The entry of `folder` named `component` up to case, first in name order.
QString matchIn(const QString &folder, const QString &component)
{
    if (QFileInfo::exists(folder + u'/' + component)) {
        return component;
    }
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end());
    const auto found = std::find_if(names.cbegin(), names.cend(), [&](const QString &name) {
        return name.compare(component, Qt::CaseInsensitive) == 0;
    });
    return found == names.cend() ? QString() : *found;
}

} // namespace

QString resolveCaseInsensitive(const QString &atlasRoot, const QString &relativePath)
{
    QString relative = relativePath;
    relative.replace(u'\\', u'/');
    while (relative.startsWith(u'/')) {
        relative.remove(0, 1);
    }
    const QString asWritten = relative.isEmpty() ? atlasRoot : atlasRoot + u'/' + relative;
    if (QFileInfo::exists(asWritten)) {
        return asWritten;
    }
    const QString canonicalRoot = QFileInfo(atlasRoot).canonicalFilePath();
    if (canonicalRoot.isEmpty()) {
        return asWritten;
    }

    QStringList resolved;
    for (const QString &component : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (component == u"."_s) {
            continue;
        }
        if (component == u".."_s) {
            if (resolved.isEmpty()) {
                return asWritten;
            }
            resolved.removeLast();
            continue;
        }
        const QString folder = resolved.isEmpty() ? atlasRoot : atlasRoot + u'/' + resolved.join(u'/');
        const QString name = matchIn(folder, component);
        if (name.isEmpty()) {
            return asWritten;
        }
        resolved.append(name);
        const QString canonical = QFileInfo(atlasRoot + u'/' + resolved.join(u'/')).canonicalFilePath();
        if (!isInside(canonical, canonicalRoot)) {
            return asWritten;
        }
    }
    return resolved.isEmpty() ? asWritten : atlasRoot + u'/' + resolved.join(u'/');
}

} // namespace tevrolan
