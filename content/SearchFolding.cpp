#include "content/SearchFolding.h"

#include <array>
#include <cstddef>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

namespace tevrolan {

namespace {

constexpr char16_t kSmallIo = u'ё';
constexpr char16_t kSmallIe = u'е';
constexpr char16_t kCombiningDiaeresis = 0x0308;

} // namespace

QString foldForSearch(QStringView text)
{
    if (text.isEmpty()) {
        return {};
    }
    // Full folding can lengthen a string (ß → ss); three times is ICU's documented worst case.
    QString folded(text.size() * 3, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(reinterpret_cast<UChar *>(folded.data()), int32_t(folded.size()),
                                         reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()),
                                         U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) {
        folded = text.toString().toCaseFolded();
    } else {
        folded.truncate(length);
    }

    // ё and е are one letter for the search, whether ё comes precomposed or as е + U+0308.
    QString result;
    result.reserve(folded.size());
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const char16_t c = folded.at(i).unicode();
        if (c == kSmallIo) {
            result.append(QChar(kSmallIe));
        } else if (c == kCombiningDiaeresis && !result.isEmpty() && result.back() == QChar(kSmallIe)) {
            continue;
        } else {
            result.append(QChar(c));
        }
    }
    return result;
}

QList<TextSpan> findFolded(QStringView text, QStringView query)
{
    const QString needle = foldForSearch(query);
    if (needle.isEmpty()) {
        return {};
    }
    // Folded one character at a time (folding looks at no neighbour), so
    // that every unit of the folded text knows the character it came from;
    // a diaeresis that turned е into ё goes with that е.
    QString folded;
    QList<qsizetype> origins;
    folded.reserve(text.size());
    origins.reserve(text.size() + 1);
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QStringView character = text.mid(i, width);
        if (character.front().unicode() == kCombiningDiaeresis && folded.endsWith(QChar(kSmallIe))) {
            i += width;
            continue;
        }
        const QString one = foldForSearch(character);
        folded += one;
        origins.insert(origins.size(), one.size(), i);
        i += width;
    }
    origins.append(text.size());

    QList<TextSpan> spans;
    for (qsizetype at = folded.indexOf(needle); at >= 0; at = folded.indexOf(needle, at + needle.size())) {
        const qsizetype start = origins.at(at);
        // The end is the next character of the text after the one the last unit came from.
        qsizetype end = at + needle.size();
        while (origins.at(end) == origins.at(end - 1)) {
            ++end;
        }
        // A character that folds to several (ß to ss) may hold the end of one match and the start of the next.
        if (spans.isEmpty() || start >= spans.last().start + spans.last().length) {
            spans.append({start, origins.at(end) - start});
        }
    }
    return spans;
}

namespace {

constexpr char16_t kSlow = 0xFFFF;
constexpr char16_t kTableEnd = 0x3000; // Latin, Greek, Cyrillic, punctuation and symbols

// The full case folding of every character below kTableEnd that folds to a
// single character, ё already read as е; kSlow for the rest and for the
// combining diaeresis, whose meaning depends on the character before it.
const std::array<char16_t, kTableEnd> &foldTable()
{
    static const std::array<char16_t, kTableEnd> table = [] {
        std::array<char16_t, kTableEnd> t{};
        for (char16_t c = 0; c < kTableEnd; ++c) {
            UChar folded[4];
            UErrorCode status = U_ZERO_ERROR;
            const UChar source = c;
            const int32_t length = u_strFoldCase(folded, 4, &source, 1, U_FOLD_CASE_DEFAULT, &status);
            if (U_FAILURE(status) || length != 1 || (c >= 0xD800 && c < 0xE000) || folded[0] == kCombiningDiaeresis) {
                t[c] = kSlow;
            } else {
                t[c] = folded[0] == kSmallIo ? kSmallIe : char16_t(folded[0]);
            }
        }
        return t;
    }();
    return table;
}

// The byte form of one folded code point, at `out`; returns where it ends.
char *encodeSearchBytes(char32_t cp, char *out)
{
    if (cp < 0x80) {
        *out++ = char(cp);
    } else if (cp >= 0x0430 && cp <= 0x045F) {
        *out++ = char(0xC0 + (cp - 0x0430));
    } else {
        // Lead 0xA0/0xA1 carries bit 20; four continuation bytes 0x80..0x9F carry five bits each.
        *out++ = char(0xA0 | (cp >> 20));
        *out++ = char(0x80 | ((cp >> 15) & 0x1F));
        *out++ = char(0x80 | ((cp >> 10) & 0x1F));
        *out++ = char(0x80 | ((cp >> 5) & 0x1F));
        *out++ = char(0x80 | (cp & 0x1F));
    }
    return out;
}

// The most bytes one UTF-16 unit of a text takes in the byte form.
constexpr std::size_t kMaxFoldedBytesPerChar = 5;

// appendFoldedSearchBytes() through the table, into memory of at least
// kMaxFoldedBytesPerChar bytes for each UTF-16 unit of `text`: the number of
// bytes written, or std::nullopt where the text needs the general way.
std::optional<std::size_t> foldSearchBytesInto(QStringView text, char *out)
{
    // Case folding is context-free: character by character through the table,
    // straight into the byte form. A character the table does not settle
    // sends the whole text the general way.
    const std::array<char16_t, kTableEnd> &table = foldTable();
    const qsizetype n = text.size();
    const char16_t *src = text.utf16();
    char *at = out;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = src[i];
        const char16_t f = c < kTableEnd ? table[c] : kSlow;
        if (f == kSlow) {
            return std::nullopt;
        }
        at = encodeSearchBytes(f, at);
    }
    return std::size_t(at - out);
}

} // namespace

void appendFoldedSearchBytes(QStringView text, std::string &out)
{
    const std::size_t begin = out.size();
    out.resize(begin + kMaxFoldedBytesPerChar * std::size_t(text.size()));
    if (const auto written = foldSearchBytesInto(text, out.data() + begin)) {
        out.resize(begin + *written);
        return;
    }
    out.resize(begin);
    appendSearchBytes(foldForSearch(text), out);
}

void appendSearchBytes(QStringView folded, std::string &out)
{
    const std::size_t begin = out.size();
    out.resize(begin + kMaxFoldedBytesPerChar * std::size_t(folded.size()));
    char *at = out.data() + begin;
    const qsizetype n = folded.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = folded.at(i).unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < n && folded.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(char16_t(cp), folded.at(i + 1).unicode());
            ++i;
        }
        at = encodeSearchBytes(cp, at);
    }
    out.resize(std::size_t(at - out.data()));
}

} // namespace tevrolan
