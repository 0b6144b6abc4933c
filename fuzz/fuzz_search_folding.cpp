// Search text and descriptions of any UTF-16 content, lone surrogates and
// all. The index's compact byte form, made in one pass, must equal folding and
// then encoding, and must find exactly what a plain code point by code point
// search of the folded texts finds.

#include "FuzzCheck.h"
#include "content/SearchFolding.h"
#include "content/SearchIndex.h"

#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

using namespace tevrolan;

namespace {

std::vector<char32_t> codePoints(const QString &text)
{
    std::vector<char32_t> points;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        points.push_back(c);
    }
    return points;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // U+000A separates the search text (first) from the descriptions; U+0000
    // alone stands for a null description.
    const QString input(reinterpret_cast<const QChar *>(data), qsizetype(size / 2));
    const QStringList parts = input.split(u'\n');
    const QString needle = parts.first();
    std::vector<std::optional<QString>> descriptions;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts.at(i) == QString(QChar(0))) {
            descriptions.emplace_back(std::nullopt);
        } else {
            descriptions.emplace_back(parts.at(i));
        }
    }

    const QString foldedNeedle = foldForSearch(needle);
    std::string bytes;
    appendSearchBytes(foldedNeedle, bytes);
    FUZZ_CHECK(bytes.find(char(kRecordSeparator)) == std::string::npos);
    FUZZ_CHECK(foldForSearch(foldedNeedle) == foldedNeedle);
    FUZZ_CHECK(!foldedNeedle.contains(u'ё'));
    // The one-pass form of the index gives the same bytes as folding first.
    for (const auto &description : descriptions) {
        const QString text = description.value_or(needle);
        std::string twoPass;
        appendSearchBytes(foldForSearch(text), twoPass);
        std::string onePass;
        appendFoldedSearchBytes(text, onePass);
        FUZZ_CHECK(onePass == twoPass);
    }

    SearchIndex index;
    index.assign(descriptions);
    FUZZ_CHECK(index.size() == descriptions.size());
    const std::vector<int> found = index.find(needle);

    std::vector<int> expected;
    const std::vector<char32_t> wanted = codePoints(foldedNeedle);
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        if (needle.isEmpty()) {
            expected.push_back(int(i));
            continue;
        }
        if (!descriptions[i]) {
            continue;
        }
        const std::vector<char32_t> hay = codePoints(foldForSearch(*descriptions[i]));
        if (!wanted.empty() && std::search(hay.begin(), hay.end(), wanted.begin(), wanted.end()) != hay.end()) {
            expected.push_back(int(i));
        }
    }
    FUZZ_CHECK(found == expected);
    // Scanned in parts, the parts' edges wherever the record count puts them.
    for (const int parts : {2, 3, 5}) {
        FUZZ_CHECK(index.find(needle, parts) == expected);
    }
    return 0;
}
