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
