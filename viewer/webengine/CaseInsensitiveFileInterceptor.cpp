#include "viewer/webengine/CaseInsensitiveFileInterceptor.h"

#include "viewer/CaseInsensitivePath.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>

namespace tevrolan {

CaseInsensitiveFileInterceptor::CaseInsensitiveFileInterceptor(const QString &atlasRoot, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent), m_root(QDir::cleanPath(QFileInfo(atlasRoot).absoluteFilePath()))
{}

void CaseInsensitiveFileInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QUrl target = redirectionFor(info.requestUrl());
    if (target.isValid()) {
        info.redirect(target);
    }
}

QUrl CaseInsensitiveFileInterceptor::redirectionFor(const QUrl &url) const
{
    if (!url.isLocalFile()) {
        return {};
    }
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (!path.startsWith(m_root + u'/') || QFileInfo::exists(path)) {
        return {};
    }
    const QString asWritten = m_root + u'/' + path.mid(m_root.size() + 1);
    const QString resolved = resolveCaseInsensitive(m_root, path.mid(m_root.size() + 1));
    if (resolved == asWritten || !QFileInfo::exists(resolved)) {
        return {};
    }
    QUrl target = QUrl::fromLocalFile(resolved);
    target.setQuery(url.query(QUrl::FullyEncoded), QUrl::StrictMode);
    target.setFragment(url.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
    return target;
}

} // namespace tevrolan
