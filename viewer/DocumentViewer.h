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

    void showDocument(const QString &documentPath);
    void showStartPage() { showDocument(startPage); }

    QString atlasFolder() const { return m_atlasFolder; }

private:
    DocumentPane *m_pane;
    QString m_atlasFolder;
};

} // namespace tevrolan
