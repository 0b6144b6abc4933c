#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <string>

namespace tevrolan {

// Search ignores letter case (full Unicode case folding) and treats ё as е.
QString foldForSearch(QStringView text);

// A place in a text: `length` UTF-16 units from `start`.
struct TextSpan
{
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const TextSpan &, const TextSpan &) = default;
};

// Where `query` occurs in `text`, as the search box matches: letter case
// ignored and ё read as е. The spans are in `text`, in order and never
// overlapping, each covering whole characters of it; none for an empty query.
QList<TextSpan> findFolded(QStringView text, QStringView query);

// The folded text in a compact, self-synchronising byte form: ASCII as itself,
// the Cyrillic block in one byte, every other code point in a fixed five-byte
// sequence. A byte-wise substring test on this form is a code-point-wise
// substring test on the folded text, at a third of the memory traffic of UTF-16.
void appendSearchBytes(QStringView folded, std::string &out);

// appendSearchBytes(foldForSearch(text), out) in one pass: a text of Latin,
// Greek, Cyrillic, punctuation and symbols, as atlas descriptions are, is folded
// through a table made once, with no string in between.
void appendFoldedSearchBytes(QStringView text, std::string &out);

// Never produced by appendSearchBytes: separates records in one buffer.
inline constexpr unsigned char kRecordSeparator = 0xFF;

} // namespace tevrolan
