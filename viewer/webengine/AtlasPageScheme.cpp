#include "viewer/webengine/AtlasPageScheme.h"

#include "viewer/AtlasFile.h"
#include "viewer/PageEncoding.h"
#include "viewer/lite/LiteHtmlDocument.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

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

// A picture's size from its header alone, turned as the engine turns it by its orientation (invalid when it has
// none to read), and the reader's name for its format.
struct PictureHeader
{
    QSize size;
    QByteArray format;
};

PictureHeader headerOf(QImageReader &reader)
{
    const QSize size = reader.size();
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    return {turned ? size.transposed() : size, reader.format()};
}

qint64 bytesOf(QSize size)
{
    return size.isValid() ? qint64(size.width()) * size.height() * 4 : 0;
}

void reply(QWebEngineUrlRequestJob *job, const QByteArray &mimeType, const QByteArray &bytes)
{
    // The job owns the buffer: the engine reads from it until the job is done.
    auto *buffer = new QBuffer(job);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply(mimeType, buffer);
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

AtlasPageScheme::AtlasPageScheme(QObject *parent) : QWebEngineUrlSchemeHandler(parent)
{
    m_reducing.setMaxThreadCount(1);
}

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
        m_pageReduced.clear();
        m_pageNotShown = 0;
    } else if (mimeType.startsWith("image/")) {
        // The engine decodes a picture once per address that names it, the same file under forty addresses
        // forty times: a page's pictures past its share are not given, its first one only when it is past the
        // largest that can be reduced. In their place the engine gets a frame of their size saying so.
        QBuffer buffer;
        buffer.setData(in.bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const PictureHeader header = headerOf(reader);
        const QSize natural = header.size;
        // The engine draws an SVG picture at the size it is shown: nothing to reduce.
        const QSize served = mimeType == "image/svg+xml" ? natural : servedSize(natural, header.format);
        if (natural.isValid() && !served.isValid()) {
            ++m_pageNotShown;
            reply(
                job, "image/svg+xml",
                notShownPicture(
                    natural, QFileInfo(path).fileName(),
                    u"рисунок слишком велик для показа (%1 × %2 точек)"_s.arg(natural.width()).arg(natural.height())));
            return;
        }
        // A reduced copy is decoded once however many addresses name its file: its SVG pictures all hold the same
        // data: address. Forty addresses of the 5 600 × 5 600 picture, all of them given, had the tree peak at
        // 238 MiB shown 300 px wide and 253 MiB at their natural size; eight of them at 50 px, at 218 to 227 MiB.
        const bool reduce = served != natural;
        const QString key = reduce ? reducedKey(path) : QString();
        const qint64 decoded = reduce && m_pageReduced.contains(key) ? 0 : bytesOf(served);
        if (m_pagePictures > 0 && m_pageDecodedBytes + decoded > kPageDecodedBytes) {
            ++m_pageNotShown;
            reply(job, "image/svg+xml",
                  notShownPicture(natural, QFileInfo(path).fileName(),
                                  u"рисунки страницы заняли бы больше памяти, чем ей отведено"_s));
            return;
        }
        ++m_pagePictures;
        m_pageDecodedBytes += decoded;
        if (reduce) {
            m_pageReduced.insert(key);
            serveReduced(job, key, in.bytes);
            return;
        }
    }
    reply(job, mimeType, bytesFor(mimeType, in.bytes));
}

QByteArray AtlasPageScheme::notShownPicture(QSize natural, const QString &fileName, const QString &why)
{
    // Drawn in a frame 400 units wide in the picture's own shape, so that the words keep their size against the
    // picture however large the page shows it.
    const QSize size = natural.isValid() && !natural.isEmpty() ? natural : QSize(400, 300);
    const double height = 400.0 * size.height() / size.width();
    const QString svg = u"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 400 %3\">"
                        "<rect x=\"0.5\" y=\"0.5\" width=\"399\" height=\"%4\" fill=\"#f0f0f0\" stroke=\"#909090\"/>"
                        "<text x=\"200\" y=\"%5\" text-anchor=\"middle\" font-family=\"sans-serif\" fill=\"#303030\">"
                        "<tspan x=\"200\" font-size=\"16\" font-weight=\"bold\">Рисунок не показан</tspan>"
                        "<tspan x=\"200\" dy=\"20\" font-size=\"12\">%6</tspan>"
                        "<tspan x=\"200\" dy=\"16\" font-size=\"12\">%7</tspan></text></svg>"_s.arg(size.width())
                            .arg(size.height())
                            .arg(height, 0, 'f', 3)
                            .arg(std::max(0.0, height - 1.0), 0, 'f', 3)
                            .arg(height / 2.0 - 12.0, 0, 'f', 3)
                            .arg(fileName.toHtmlEscaped(), why.toHtmlEscaped());
    return svg.toUtf8();
}

QString AtlasPageScheme::reducedKey(const QString &path)
{
    const QFileInfo info(path);
    return info.canonicalFilePath() + u'\n' + QString::number(info.size()) + u'\n' +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

void AtlasPageScheme::serveReduced(QWebEngineUrlRequestJob *job, const QString &key, const QByteArray &file)
{
    if (const QByteArray *made = m_reduced.object(key)) {
        reply(job, "image/svg+xml", *made);
        return;
    }
    QList<QPointer<QWebEngineUrlRequestJob>> &waiting = m_waiting[key];
    waiting << QPointer(job);
    if (waiting.size() > 1) {
        return;
    }
    auto *watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this, [this, watcher, key] {
        watcher->deleteLater();
        const QByteArray made = watcher->result();
        if (!made.isEmpty()) {
            m_reduced.insert(key, new QByteArray(made), int(std::max<qsizetype>(1, made.size() / 1024)));
        }
        // A request the engine dropped meanwhile (the reader went on to another page) is gone with its job.
        for (const QPointer<QWebEngineUrlRequestJob> &job : m_waiting.take(key)) {
            if (job.isNull()) {
                continue;
            }
            if (made.isEmpty()) {
                job->fail(QWebEngineUrlRequestJob::RequestFailed);
            } else {
                reply(job, "image/svg+xml", made);
            }
        }
    });
    watcher->setFuture(QtConcurrent::run(&m_reducing, &AtlasPageScheme::reducedPicture, file));
}

QSize AtlasPageScheme::servedSize(QSize natural, const QByteArray &format)
{
    if (!natural.isValid() || bytesOf(natural) <= kReduceAboveBytes) {
        return natural;
    }
    if (qint64(natural.width()) * natural.height() > (format == "jpeg" ? kLargestJpegPixels : kLargestPixels)) {
        return {};
    }
    const double scale = std::sqrt(double(kReducedPixels) / (double(natural.width()) * natural.height()));
    return QSize(std::max(1, int(natural.width() * scale)), std::max(1, int(natural.height() * scale)));
}

QByteArray AtlasPageScheme::reducedPicture(const QByteArray &file)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const PictureHeader header = headerOf(reader);
    const QSize natural = header.size;
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize served = servedSize(natural, header.format);
    if (!served.isValid() || served == natural) {
        return {};
    }
    // Scaled before it is turned: the reader's size is the stored one.
    reader.setScaledSize(turned ? served.transposed() : served);
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        return {};
    }
    const auto encoded = [&picture](const QByteArray &kind) {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, kind);
        writer.setQuality(kind == "jpeg" ? 90 : -1);
        return writer.write(picture) ? bytes : QByteArray();
    };
    // Photographs as JPEG, which is small and quick to make; what has transparency as PNG, which keeps it, and so
    // everything when the JPEG writer is missing.
    QByteArray kind = picture.hasAlphaChannel() ? "png" : "jpeg";
    QByteArray copy = encoded(kind);
    if (copy.isEmpty() && kind == "jpeg") {
        kind = "png";
        copy = encoded(kind);
    }
    if (copy.isEmpty()) {
        return {};
    }
    const QByteArray width = QByteArray::number(natural.width());
    const QByteArray height = QByteArray::number(natural.height());
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
           "\" viewBox=\"0 0 " + width + ' ' + height + "\"><image width=\"" + width + "\" height=\"" + height +
           "\" preserveAspectRatio=\"none\" href=\"data:image/" + kind + ";base64," + copy.toBase64() + "\"/></svg>";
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
