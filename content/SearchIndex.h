#pragma once

#include "content/ByteBuffer.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tevrolan {

// The descriptions of the fetched records, folded once when the list is opened,
// so that a keystroke costs one scan of a compact buffer and no per-record work.
class SearchIndex final
{
public:
    // One entry per record, in list order; std::nullopt for a null description.
    void assign(const std::vector<std::optional<QString>> &descriptions);
    void clear();

    // Built one record at a time, in list order, as the rows are read.
    void append(const QStringView *description);
    // The same, from the description's UTF-8 bytes.
    void appendUtf8(const QByteArrayView *description);
    void finish();

    std::size_t size() const { return m_starts.empty() ? 0 : m_starts.size() - 1; }

    // What a search found, and where: a search for a longer text that holds
    // this one need only look at these records, from where this text is.
    struct Found
    {
        std::string needle;               // the folded text in the index's bytes
        std::vector<int> records;         // ascending
        std::vector<std::uint32_t> firsts; // where in each record's description the text first is
    };

    // The records whose description contains `text` as a literal substring
    // after folding. Empty text matches every record.
    Found search(const QString &text) const;
    // search(text) where `earlier` is a search for a part of `text`: only the
    // records it found are read, each from a little before where its text is.
    Found searchAmong(const QString &text, const Found &earlier) const;

    // Indices, ascending, of the records search(text) finds.
    std::vector<int> find(const QString &text) const { return search(text).records; }

private:
    struct Needle
    {
        std::string bytes;       // the folded search text in the buffer's form
        std::size_t anchor = 0;  // where its rarest pair of bytes starts
        bool possible = false;   // whether the descriptions hold every byte pair of it
    };
    static constexpr std::size_t kNone = std::size_t(-1);

    Needle needleFor(const QString &text) const;
    // The first start in [from, last] where the needle's bytes are, or kNone.
    std::size_t firstMatch(const Needle &needle, std::size_t from, std::size_t last) const;
    int recordAt(std::size_t offset, int from) const;

    // The folded descriptions, one after the other.
    ByteBuffer m_bytes;
    QString m_decoded; // scratch for appendUtf8()
    std::vector<std::uint32_t> m_starts;
    // How often each byte follows each other, record separators included.
    std::vector<std::uint32_t> m_pairs;
};

} // namespace tevrolan
