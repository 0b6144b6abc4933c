#pragma once

#include <QByteArray>
#include <QString>

namespace tevrolan {

// `pdf` with `title` as its document title, added as an incremental update
// (a new information dictionary, the old one's entries kept, and a
// cross-reference section after the old one), so that nothing already in the
// file moves. A file this cannot read (not a PDF, or one whose last
// cross-reference is a stream) comes back as it was.
QByteArray pdfWithTitle(const QByteArray &pdf, const QString &title);

} // namespace tevrolan
