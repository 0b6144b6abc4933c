#include "viewer/DocumentViewer.h"

#include "content/AtlasError.h"
#include "viewer/AtlasFile.h"
#include "viewer/DocumentLocation.h"
#include "viewer/DocumentPane.h"

#include <QDir>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace tevrolan {

DocumentViewer::DocumentViewer(DocumentPane *pane, const QString &atlasFolder)
    : m_pane(pane), m_atlasFolder(atlasFolder)
{
    m_pane->setAtlasFolder(atlasFolder);
}

void DocumentViewer::showDocument(const QString &documentPath)
{
    const QUrl location = documentLocation(m_atlasFolder, documentPath);
    if (!m_atlasFolder.isEmpty() && !liesInside(location.toLocalFile(), m_atlasFolder)) {
        throw AtlasError(u"Документ «%1» не открыт: он лежит вне папки атласа «%2»."_s.arg(
            documentPath, QDir::toNativeSeparators(m_atlasFolder)));
    }
    m_pane->navigate(location);
}

} // namespace tevrolan
