#include "viewer/webengine/CaseInsensitiveFileInterceptor.h"

#include <QWebEngineUrlRequestInfo>

namespace tevrolan {

CaseInsensitiveFileInterceptor::CaseInsensitiveFileInterceptor(const AtlasUrlResolver &resolver, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent), m_resolver(resolver)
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
    const QUrl target = m_resolver.resolve(url);
    return target == url ? QUrl() : target;
}

} // namespace tevrolan
