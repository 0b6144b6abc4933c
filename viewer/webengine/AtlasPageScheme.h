#pragma once

#include "viewer/AtlasUrlResolver.h"

#include <QCache>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QThreadPool>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace tevrolan {

// Local pages reach the engine through a scheme of ours instead of file:, so
// that the program, not the engine's guess, decides their encoding: the
// engine takes a short windows-1251 page without a declared charset for
// Chinese. A page is read by pageEncoding()'s rule, the one the light engine
// follows, and handed over as UTF-8 behind a byte order mark, which outranks
// any charset the page declares. The scheme's URLs are file URLs under
// another name, so relative links and pictures resolve as they did.
class AtlasPageScheme final : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
    // Read by name: the engine's plugin holds its own copy of this class.
    Q_PROPERTY(int picturesNotShown READ picturesNotShown)

public:
    static constexpr char name[] = "tevrolan-page";

    // Registers the scheme with the engine; it must come before the engine's
    // first object is made, and later calls change nothing. Returns whether
    // the scheme is registered.
    static bool registerScheme();

    // The scheme's URL for a file URL, and back; other URLs pass unchanged.
    static QUrl fromFileUrl(const QUrl &url);
    static QUrl toFileUrl(const QUrl &url);

    explicit AtlasPageScheme(QObject *parent = nullptr);

    // The rule that finds files named in another letter case.
    void setResolver(const AtlasUrlResolver &resolver) { m_resolver = resolver; }

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // What is handed to the engine for the file at `path`: its MIME type and bytes.
    static QByteArray mimeTypeOf(const QString &path);
    static QByteArray bytesFor(const QByteArray &mimeType, const QByteArray &file);

    // The pixels, decoded, the pictures of one page may take. The engine decodes a picture once per address:
    // a 5 600 × 5 600 picture (120 MiB decoded) named under forty addresses had its processes at 1.1 GiB
    // resident, 1 050 MiB proportional; given it once, 310 to 430 MiB, which one picture of that size alone
    // also takes.
    static constexpr qint64 kPageDecodedBytes = 128 * 1024 * 1024;

    // The engine's one decode of a large picture costs its renderer up to three times the picture's pixels, and
    // not the same in every run: for the 5 600 × 5 600 one (120 MiB decoded) the renderer peaked at 219 to 453 MiB
    // (85 MiB without it) and the whole tree at 317 to 555 MiB. A picture larger than this, decoded, reaches the
    // engine as a reduced copy inside an SVG picture of its natural width and height, so that the page's layout,
    // `naturalWidth` and printing keep their sizes: with all forty addresses given, the tree then peaked at 190 to
    // 197 MiB in five runs of the test, at 227 to 229 MiB in three of the program run as a user does. 32 MiB (8 Mpx,
    // a 3 264 × 2 448 photograph) three times over is under 100 MiB above the tree's 190 MiB; smaller pictures are
    // handed over byte for byte.
    static constexpr qint64 kReduceAboveBytes = 32 * 1024 * 1024;
    // The reduced copy's pixels: 4 Mpx (16 MiB decoded), 2 048 × 2 048 or the same area in the picture's shape,
    // wider than a full-HD screen and 250 dpi across an A4 sheet.
    static constexpr qint64 kReducedPixels = 2048 * 2048;
    // The largest picture the engine is given at all, reduced. Qt's reader decodes most kinds whole before it
    // scales them: 32 Mpx is 128 MiB decoded, the most it allocates unless told otherwise, and reducing a PNG of
    // that size (8 192 × 4 096, one bit a pixel) took our process to 166 MiB. A JPEG is scaled by its decoder as it
    // is read (a 7 000 × 7 000 one took the process to 59 MiB, in 0.11 s), up to what the micrograph window opens.
    static constexpr qint64 kLargestPixels = 32LL * 1024 * 1024;
    static constexpr qint64 kLargestJpegPixels = 64LL * 1024 * 1024;

    // The size the engine is given a picture of `natural` size in, of the reader's `format`: that size itself when
    // it is small enough, invalid when it is past the largest.
    static QSize servedSize(QSize natural, const QByteArray &format);
    // The reduced copy of `file`, a picture larger than kReduceAboveBytes decoded, in an SVG picture of its
    // natural size; empty when the picture cannot be decoded or is past the largest. An 8-bit PNG is scaled row
    // by row as it is read (a 5 600 × 5 600 one took the process to 34 MiB, in 0.5 s), a JPEG by its decoder.
    static QByteArray reducedPicture(const QByteArray &file);

    // Given in place of a picture the page is refused (past the largest, or past the page's share): an SVG
    // picture of its natural size, so that the page keeps its layout, saying in Russian that the picture named
    // `fileName` is not shown and `why`.
    static QByteArray notShownPicture(QSize natural, const QString &fileName, const QString &why);
    // Of the page served last: how many of its pictures were given as notShownPicture().
    int picturesNotShown() const { return m_pageNotShown; }

private:
    // What names a reduced copy: the file's path, size and time of change.
    static QString reducedKey(const QString &path);
    void serveReduced(QWebEngineUrlRequestJob *job, const QString &key, const QByteArray &file);

    AtlasUrlResolver m_resolver;
    // Reduced copies, made once per file, by reducedKey(); up to 32 MiB of them, counted in KiB.
    QCache<QString, QByteArray> m_reduced{32 * 1024};
    // The requests waiting for a copy being made, by its key.
    QHash<QString, QList<QPointer<QWebEngineUrlRequestJob>>> m_waiting;
    // One copy made at a time, so that only one large picture's pixels are held at once, off the window's thread.
    QThreadPool m_reducing;
    // Of the page served last: its pictures served, what they take decoded, and the files it was given reduced.
    int m_pagePictures = 0;
    qint64 m_pageDecodedBytes = 0;
    QSet<QString> m_pageReduced;
    int m_pageNotShown = 0;
};

} // namespace tevrolan
