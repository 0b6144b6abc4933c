#include "content/SearchFolding.h"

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

void appendFoldedSearchBytes(QStringView text, std::string &out)
{
    // Within ASCII and U+0400..U+045F full case folding maps a letter to its
    // small form and leaves everything else alone, so one table-free step per
    // character does what ICU does; any other character (the combining
    // diaeresis among them) sends the whole text the general way.
    const std::size_t begin = out.size();
    const qsizetype n = text.size();
    out.resize(begin + std::size_t(n));
    char *dst = out.data() + begin;
    const char16_t *src = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = src[i];
        if (c < 0x80) {
            dst[i] = char(c >= u'A' && c <= u'Z' ? c + 0x20 : c);
        } else if (c >= 0x0400 && c <= 0x045F) {
            char16_t small = c < 0x0410 ? char16_t(c + 0x50) : (c < 0x0430 ? char16_t(c + 0x20) : c);
            if (small == kSmallIo) {
                small = kSmallIe;
            }
            dst[i] = char(0xC0 + (small - 0x0430));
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
