#include "content/SearchFolding.h"

#include <array>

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
    const int32_t length =
        u_strFoldCase(reinterpret_cast<UChar *>(folded.data()), int32_t(folded.size()),
                      reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), U_FOLD_CASE_DEFAULT, &status);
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

} // namespace

void appendFoldedSearchBytes(QStringView text, std::string &out)
{
    // Case folding is context-free: character by character through the table,
    // straight into the byte form. A character the table does not settle
    // sends the whole text the general way.
    const std::array<char16_t, kTableEnd> &table = foldTable();
    const std::size_t begin = out.size();
    const qsizetype n = text.size();
    // One byte a character is the rule; a character of the five-byte form
    // grows the buffer by the difference.
    out.resize(begin + std::size_t(n));
    std::size_t at = begin;
    const char16_t *src = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = src[i];
        const char16_t f = c < kTableEnd ? table[c] : kSlow;
        if (f < 0x80) {
            out[at++] = char(f);
        } else if (f >= 0x0430 && f <= 0x045F) {
            out[at++] = char(0xC0 + (f - 0x0430));
        } else if (f != kSlow) {
            std::string wide;
            appendSearchBytes(QStringView(&f, 1), wide);
            out.resize(out.size() + wide.size() - 1);
            out.replace(at, wide.size(), wide);
            at += wide.size();
        } else {
            out.resize(begin);
            appendSearchBytes(foldForSearch(text), out);
            return;
        }
    }
}

void appendSearchBytes(QStringView folded, std::string &out)
{
    const qsizetype n = folded.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = folded.at(i).unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < n && folded.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(char16_t(cp), folded.at(i + 1).unicode());
            ++i;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp >= 0x0430 && cp <= 0x045F) {
            out.push_back(char(0xC0 + (cp - 0x0430)));
        } else {
            // Lead 0xA0/0xA1 carries bit 20; four continuation bytes 0x80..0x9F carry five bits each.
            out.push_back(char(0xA0 | (cp >> 20)));
            out.push_back(char(0x80 | ((cp >> 15) & 0x1F)));
            out.push_back(char(0x80 | ((cp >> 10) & 0x1F)));
            out.push_back(char(0x80 | ((cp >> 5) & 0x1F)));
            out.push_back(char(0x80 | (cp & 0x1F)));
        }
    }
}

} // namespace tevrolan
