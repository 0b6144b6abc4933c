#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tevrolan {

// The descriptions of the fetched records, folded once when the list is opened
// into a compact buffer, with the set of records that hold each byte, so that
// a keystroke looks only at the records that hold all the bytes it asks for.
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

    // Indices, ascending, of the records whose description contains `text`
    // as a literal substring after folding. Empty text matches every record.
    // A large index is scanned in parts on the processor's cores.
    std::vector<int> find(const QString &text) const;
    // The same, scanned in `parts` runs of records (at most one per 64
    // records), all but the first on threads of the global pool.
    std::vector<int> find(const QString &text, int parts) const;

private:
    static constexpr std::size_t kNone = std::size_t(-1);

    // The matching records among those of the words [firstWord, endWord) of m_holding.
    std::vector<int> findIn(const std::string &needle, std::size_t firstWord, std::size_t endWord) const;

    // The first start in [from, last] where the needle's bytes are, or kNone.
    std::size_t firstMatch(const std::string &needle, std::size_t from, std::size_t last) const;

    // The folded descriptions, one after the other.
    std::string m_bytes;
    QString m_decoded; // scratch for appendUtf8()
    std::vector<std::uint32_t> m_starts;
    // Which records hold each byte value: bit record % 64 of word
    // byte * m_words + record / 64.
    std::vector<std::uint64_t> m_holding;
    std::size_t m_words = 0;
};

// The descriptions of a list as the database stores them (UTF-8), gathered
// while the list is read and folded into a SearchIndex apart from the reading.
class StoredDescriptions final
{
public:
    // nullptr for a null description.
    void append(const QByteArrayView *description);
    SearchIndex fold() const;

private:
    static constexpr std::size_t kNull = std::size_t(-1);

    std::string m_bytes;
    std::vector<std::size_t> m_ends; // where each description ends in m_bytes, or kNull
};

} // namespace tevrolan
