#pragma once

#include <QString>

namespace tevrolan {

class DocumentPane;

// Sends the document pane to stored document paths of one atlas folder.
class DocumentViewer final
{
public:
    static inline const QString startPage = QStringLiteral("texts\\default.htm");

    DocumentViewer(DocumentPane *pane, const QString &atlasFolder);

    // Throws AtlasError, keeping the page on show, for a path that leads out
    // of the atlas folder ("..\\..\\etc\\passwd"), symbolic links resolved.
    void showDocument(const QString &documentPath);
    void showStartPage() { showDocument(startPage); }

    QString atlasFolder() const { return m_atlasFolder; }

private:
    DocumentPane *m_pane;
    QString m_atlasFolder;
};

} // namespace tevrolan
