#include "viewer/AtlasUrlResolver.h"

#include "viewer/CaseInsensitivePath.h"

#include <QDir>
#include <QFileInfo>

namespace tevrolan {

AtlasUrlResolver::AtlasUrlResolver(const QString &atlasFolder)
    : m_root(atlasFolder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(atlasFolder).absoluteFilePath()))
{}

QUrl AtlasUrlResolver::resolve(const QUrl &url) const
{
    if (m_root.isEmpty() || !url.isLocalFile()) {
        return url;
    }
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (!path.startsWith(m_root + u'/') || QFileInfo::exists(path)) {
        return url;
    }
    const QString resolved = resolveCaseInsensitive(m_root, path.mid(m_root.size() + 1));
    if (resolved == path || !QFileInfo::exists(resolved)) {
        return url;
    }
    QUrl target = QUrl::fromLocalFile(resolved);
    target.setQuery(url.query(QUrl::FullyEncoded), QUrl::StrictMode);
    target.setFragment(url.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
    return target;
}

} // namespace tevrolan
