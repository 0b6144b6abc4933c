#include "viewer/PageEncoding.h"

#include <QStringDecoder>

#include <optional>

namespace tevrolan {

namespace {

// Browsers look for the declaration this far into the page.
constexpr qsizetype kPrescanBytes = 1024;

std::optional<QByteArray> byteOrderMark(QByteArrayView page)
{
    if (page.startsWith("\xEF\xBB\xBF")) {
        return QByteArray("UTF-8");
    }
    if (page.startsWith("\xFE\xFF")) {
        return QByteArray("UTF-16BE");
    }
    if (page.startsWith("\xFF\xFE")) {
        return QByteArray("UTF-16LE");
    }
    return std::nullopt;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The charset named inside one <meta ...> tag: `charset=x` as an attribute or
// inside http-equiv's content="text/html; charset=x".
std::optional<QByteArray> charsetInTag(QByteArrayView tag)
{
    const qsizetype at = tag.indexOf("charset");
    if (at < 0) {
        return std::nullopt;
    }
    qsizetype i = at + 7;
    while (i < tag.size() && isBlank(tag[i])) {
        ++i;
    }
    if (i >= tag.size() || tag[i] != '=') {
        return std::nullopt;
    }
    ++i;
    while (i < tag.size() && (isBlank(tag[i]) || tag[i] == '"' || tag[i] == '\'')) {
        ++i;
    }
    const qsizetype start = i;
    while (i < tag.size() && !isBlank(tag[i]) && tag[i] != '"' && tag[i] != '\'' && tag[i] != ';' && tag[i] != '/' &&
           tag[i] != '>') {
        ++i;
    }
    if (i == start) {
        return std::nullopt;
    }
    return tag.sliced(start, i - start).toByteArray();
}

std::optional<QByteArray> declaredCharset(QByteArrayView page)
{
    const QByteArray head = page.first(qMin(page.size(), kPrescanBytes)).toByteArray().toLower();
    for (qsizetype at = head.indexOf("<meta"); at >= 0; at = head.indexOf("<meta", at + 5)) {
        const qsizetype end = head.indexOf('>', at);
        const QByteArrayView tag = QByteArrayView(head).sliced(at, (end < 0 ? head.size() : end) - at);
        std::optional<QByteArray> name = charsetInTag(tag);
        if (!name) {
            continue;
        }
        // A page that reached us as bytes cannot be UTF-16 whatever it says;
        // browsers read such a declaration as UTF-8.
        if (name->startsWith("utf-16")) {
            return QByteArray("UTF-8");
        }
        // Browsers no longer know UTF-7 (its + and - hid markup from filters):
        // such a declaration is no declaration.
        if (name->startsWith("utf-7") || name->startsWith("unicode-1-1-utf-7")) {
            continue;
        }
        if (QStringDecoder(name->constData()).isValid()) {
            return name;
        }
    }
    return std::nullopt;
}

bool isValidUtf8(QByteArrayView page)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(page);
    return !decoder.hasError();
}

} // namespace

QByteArray pageEncoding(QByteArrayView page)
{
    if (auto mark = byteOrderMark(page)) {
        return *mark;
    }
    if (auto declared = declaredCharset(page)) {
        return *declared;
    }
    return isValidUtf8(page) ? QByteArray("UTF-8") : QByteArray("windows-1251");
}

QString decodePage(QByteArrayView page)
{
    QStringDecoder decoder(pageEncoding(page).constData());
    // A decoder of a byte order mark's encoding drops the mark itself.
    QString text = decoder(page);
    // litehtml reads the page as a C string, which ends at the first NUL; a
    // browser's parser drops a NUL and reads on.
    text.remove(QChar(u'\0'));
    return text;
}

} // namespace tevrolan
