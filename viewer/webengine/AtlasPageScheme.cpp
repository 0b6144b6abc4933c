#include "viewer/webengine/AtlasPageScheme.h"

#include "viewer/AtlasFile.h"
#include "viewer/PageEncoding.h"
#include "viewer/lite/LiteHtmlDocument.h"

#include <QBuffer>
#include <QImageReader>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

QString schemeName()
{
    return QString::fromLatin1(AtlasPageScheme::name);
}

// Texts the engine would decode by the page's encoding when they declare none.
bool isText(const QByteArray &mimeType)
{
    return mimeType == "text/html" || mimeType == "text/css" || mimeType == "text/plain" ||
           mimeType == "text/javascript" || mimeType == "application/javascript";
}

// The pixels a picture takes once the engine has decoded it, from its header alone; 0 when it has none to read.
qint64 decodedBytesOf(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    return size.isValid() ? qint64(size.width()) * size.height() * 4 : 0;
}

QUrl withQueryAndFragmentOf(QUrl target, const QUrl &source)
{
    target.setQuery(source.query(QUrl::FullyEncoded), QUrl::StrictMode);
    target.setFragment(source.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
    return target;
}

} // namespace

bool AtlasPageScheme::registerScheme()
{
    if (QWebEngineUrlScheme::schemeByName(name).name() != name) {
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        // Local like file:, and its pages may load local files as file: pages may.
        scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    return QWebEngineUrlScheme::schemeByName(name).name() == name;
}

QUrl AtlasPageScheme::fromFileUrl(const QUrl &url)
{
    if (!url.isLocalFile()) {
        return url;
    }
    QUrl page;
    page.setScheme(schemeName());
    page.setPath(url.path(QUrl::FullyDecoded), QUrl::DecodedMode);
    return withQueryAndFragmentOf(page, url);
}

QUrl AtlasPageScheme::toFileUrl(const QUrl &url)
{
    if (url.scheme() != schemeName()) {
        return url;
    }
    return withQueryAndFragmentOf(QUrl::fromLocalFile(url.path(QUrl::FullyDecoded)), url);
}

AtlasPageScheme::AtlasPageScheme(QObject *parent) : QWebEngineUrlSchemeHandler(parent) {}

void AtlasPageScheme::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl file = toFileUrl(job->requestUrl());
    if (const QUrl resolved = m_resolver.resolve(file); resolved != file) {
        job->redirect(fromFileUrl(resolved));
        return;
    }
    const QString path = file.toLocalFile();
    const QByteArray mimeType = mimeTypeOf(path);
    const bool page = mimeType == "text/html" || mimeType == "application/xhtml+xml";
    const qint64 limit = page ? kPageFileBytes : mimeType == "text/css" ? kStyleSheetBytes : kPictureFileBytes;
    // Never a FIFO or a device, never past its size: the engine's process would wait or fill with it.
    const AtlasFile in = readAtlasFile(path, limit);
    if (!in.ok()) {
        if (!page || in.problem == AtlasFile::Missing) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *message = new QBuffer(job);
        message->setData(unreadablePageHtml(file, in.reason()).toUtf8());
        message->open(QIODevice::ReadOnly);
        job->reply("text/html", message);
        return;
    }
    if (page) {
        m_pageDecodedBytes = 0;
        m_pagePictures = 0;
    } else if (mimeType.startsWith("image/")) {
        // The engine decodes a picture once per address that names it, the same file under forty addresses
        // forty times: a page's pictures past its share are refused, its first one never.
        const qint64 decoded = decodedBytesOf(in.bytes);
        if (m_pagePictures > 0 && m_pageDecodedBytes + decoded > kPageDecodedBytes) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        ++m_pagePictures;
        m_pageDecodedBytes += decoded;
    }
    // The job owns the buffer: the engine reads from it until the job is done.
    auto *buffer = new QBuffer(job);
    buffer->setData(bytesFor(mimeType, in.bytes));
    buffer->open(QIODevice::ReadOnly);
    job->reply(mimeType, buffer);
}

QByteArray AtlasPageScheme::mimeTypeOf(const QString &path)
{
    return QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toLatin1();
}

QByteArray AtlasPageScheme::bytesFor(const QByteArray &mimeType, const QByteArray &file)
{
    if (!isText(mimeType)) {
        return file;
    }
    return "\xEF\xBB\xBF" + decodePage(file).toUtf8();
}

} // namespace tevrolan
