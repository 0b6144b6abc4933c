#pragma once

#include "viewer/AtlasUrlResolver.h"

#include <QWebEngineUrlRequestInterceptor>

namespace tevrolan {

// Lets pages of a Windows-made atlas name their pictures and links in any
// letter case: a file: request is redirected where AtlasUrlResolver says it
// leads. Requests for existing files and everything outside the root pass untouched.
class CaseInsensitiveFileInterceptor final : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    explicit CaseInsensitiveFileInterceptor(const AtlasUrlResolver &resolver, QObject *parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    // The redirect target for `url`, or an empty URL when it needs none.
    QUrl redirectionFor(const QUrl &url) const;

private:
    AtlasUrlResolver m_resolver;
};

} // namespace tevrolan
