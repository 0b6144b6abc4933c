#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tevrolan {

// The encoding a browser reads a page in, for both document engines: a byte
// order mark first, then a charset the page declares in a <meta> element of
// its first 1024 bytes (when the name is one we can decode), then UTF-8 when
// the bytes are valid UTF-8, else windows-1251. Pages of Windows-made Russian
// atlases are windows-1251 and often declare nothing; guessing from the
// letters, as engines do, takes a short Russian page for Chinese.
QByteArray pageEncoding(QByteArrayView page);

// The page's text in that encoding, without its byte order mark or any NUL.
QString decodePage(QByteArrayView page);

} // namespace tevrolan
