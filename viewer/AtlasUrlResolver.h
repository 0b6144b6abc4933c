#pragma once

#include <QString>
#include <QUrl>

namespace tevrolan {

// Where an address of an atlas page leads. Atlases are made on Windows, where
// "../Images/F11.JPG" finds images/f11.jpg: a file: URL under the atlas folder
// whose file does not exist as written leads to the one resolveCaseInsensitive()
// finds, its query and fragment kept. Both engines ask this one rule.
class AtlasUrlResolver final
{
public:
    // With no folder every URL leads where it says.
    explicit AtlasUrlResolver(const QString &atlasFolder = QString());

    QString atlasFolder() const { return m_root; }

    // The URL `url` leads to: itself unless it is a file: URL under the atlas
    // folder whose file is missing as written and found in another letter case.
    QUrl resolve(const QUrl &url) const;

private:
    QString m_root; // absolute and clean, without a trailing separator; empty for none
};

} // namespace tevrolan
