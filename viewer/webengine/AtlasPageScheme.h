#pragma once

#include "viewer/AtlasUrlResolver.h"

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

private:
    AtlasUrlResolver m_resolver;
    // Of the page served last: its pictures served and what they take decoded.
    int m_pagePictures = 0;
    qint64 m_pageDecodedBytes = 0;
};

} // namespace tevrolan
