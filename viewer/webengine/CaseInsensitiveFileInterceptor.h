#pragma once

#include <QString>
#include <QWebEngineUrlRequestInterceptor>

namespace tevrolan {

// Lets pages of a Windows-made atlas name their pictures and links in any
// letter case: a file: request under the atlas root for a file that does not
// exist as written is redirected to the file resolveCaseInsensitive() finds.
// Requests for existing files and everything outside the root pass untouched.
class CaseInsensitiveFileInterceptor final : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    explicit CaseInsensitiveFileInterceptor(const QString &atlasRoot, QObject *parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    // The redirect target for `url`, or an empty URL when it needs none.
    QUrl redirectionFor(const QUrl &url) const;

private:
    QString m_root;
};

} // namespace tevrolan
