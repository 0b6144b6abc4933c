#include "content/SearchIndex.h"

#include "content/SearchFolding.h"

#include <QFuture>
#include <QList>
#include <QStringDecoder>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tevrolan {

void SearchIndex::assign(const std::vector<std::optional<QString>> &descriptions)
{
    clear();
    m_starts.reserve(descriptions.size() + 1);
    for (const auto &description : descriptions) {
        if (description) {
            const QStringView view(*description);
            append(&view);
        } else {
            append(nullptr);
        }
    }
    finish();
}

void SearchIndex::append(const QStringView *description)
{
    m_starts.push_back(std::uint32_t(m_bytes.size()));
    if (description) {
        appendFoldedSearchBytes(*description, m_bytes);
    }
    m_bytes.push_back(char(kRecordSeparator));
}

void SearchIndex::appendUtf8(const QByteArrayView *description)
{
    if (!description) {
        append(nullptr);
        return;
    }
    if (m_decoded.size() < description->size()) {
        m_decoded.resize(description->size() * 2);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QChar *end = decoder.appendToBuffer(m_decoded.data(), *description);
    const QStringView text(m_decoded.constData(), end - m_decoded.constData());
    append(&text);
}

void SearchIndex::finish()
{
    m_starts.push_back(std::uint32_t(m_bytes.size()));
    m_bytes.shrink_to_fit();
    m_starts.shrink_to_fit();
    // The first letter of a search is its slowest keystroke when every record
    // is looked through for it: 6.4-9.8 ms at 100,000 records, against
    // 0.2 ms read from these bits, which cost 3.2 MiB there (the target for
    // a keystroke is 8 ms).
    m_words = (size() + 63) / 64;
    m_holding.assign(256 * m_words, 0);
    for (std::size_t record = 0; record < size(); ++record) {
        const std::uint64_t bit = std::uint64_t(1) << (record % 64);
        // Up to the record's separator, which no needle holds.
        for (std::size_t at = m_starts[record]; at + 1 < m_starts[record + 1]; ++at) {
            m_holding[std::size_t(std::uint8_t(m_bytes[at])) * m_words + record / 64] |= bit;
        }
    }
}

void SearchIndex::clear()
{
    m_bytes = {};
    m_starts = {};
    m_holding = {};
    m_words = 0;
    m_decoded.clear();
}

std::size_t SearchIndex::firstMatch(const std::string &needle, std::size_t from, std::size_t last) const
{
    // Every start in [from, last] is a whole needle's length inside the buffer.
    if (from > last) {
        return kNone;
    }
    const char *data = m_bytes.data();
    const std::size_t n = needle.size();
    // A candidate holds the needle's first three bytes (or as many as it has).
    const std::size_t b = std::min<std::size_t>(1, n - 1);
    const std::size_t c = std::min<std::size_t>(2, n - 1);
    std::size_t pos = from;
#if defined(__SSE2__)
    // Sixteen starts at a time. At 100,000 records the slowest keystroke of
    // the search benchmark took 5.1-5.7 ms this way and 11.6-12.0 ms with
    // std::string_view::find, which stops at every first byte: "ёлка" stops
    // at every е (the target is 8 ms).
    const __m128i va = _mm_set1_epi8(needle[0]);
    const __m128i vb = _mm_set1_epi8(needle[b]);
    const __m128i vc = _mm_set1_epi8(needle[c]);
    // The first match among the sixteen starts from `at`, or kNone.
    const auto block = [&](std::size_t at) {
        const auto load = [&](std::size_t offset) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + offset));
        };
        const __m128i candidates = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(load(0), va), _mm_cmpeq_epi8(load(b), vb)), _mm_cmpeq_epi8(load(c), vc));
        for (auto mask = unsigned(_mm_movemask_epi8(candidates)); mask != 0; mask &= mask - 1) {
            const std::size_t start = at + std::size_t(__builtin_ctz(mask));
            if (std::memcmp(data + start, needle.data(), n) == 0) {
                return start;
            }
        }
        return kNone;
    };
    if (last - from >= 15) {
        for (; pos + 15 <= last; pos += 16) {
            if (const std::size_t start = block(pos); start != kNone) {
                return start;
            }
        }
        // The rest as one block that ends at `last`; the starts it sees again
        // were no match the first time either.
        return pos > last ? kNone : block(last - 15);
    }
#endif
    // A short range (or any range without SSE2), one position at a time.
    for (; pos <= last; ++pos) {
        if (data[pos] == needle[0] && std::memcmp(data + pos, needle.data(), n) == 0) {
            return pos;
        }
    }
    return kNone;
}

namespace {

// Below this many bytes of folded text a scan takes well under a millisecond,
// less than handing parts of it to other threads would save.
constexpr std::size_t kBytesPerPart = 4 << 20;

} // namespace

std::vector<int> SearchIndex::find(const QString &text) const
{
    // At 100,000 records (29 MiB of folded text) the slowest keystroke of the
    // search benchmark, a letter whose bytes most records hold, took
    // 6.8-10.2 ms with the records looked through on one core of the
    // benchmark machine and 4.5-4.8 ms in two halves on its two (the target
    // is 8 ms).
    const auto byBytes = int(m_bytes.size() / kBytesPerPart) + 1;
    return find(text, std::max(1, std::min(byBytes, QThread::idealThreadCount())));
}

std::vector<int> SearchIndex::find(const QString &text, int parts) const
{
    if (text.isEmpty()) {
        std::vector<int> records(size());
        std::iota(records.begin(), records.end(), 0);
        return records;
    }
    std::string needle;
    appendSearchBytes(foldForSearch(text), needle);
    if (needle.empty() || needle.size() > m_bytes.size()) {
        return {};
    }
    parts = std::clamp(parts, 1, int(std::max<std::size_t>(1, m_words)));
    const auto partEnd = [&](int part) { return m_words * std::size_t(part + 1) / std::size_t(parts); };
    QList<QFuture<std::vector<int>>> others;
    for (int part = 1; part < parts; ++part) {
        others.append(QtConcurrent::run(
            [this, needle, first = partEnd(part - 1), end = partEnd(part)] { return findIn(needle, first, end); }));
    }
    std::vector<int> found = findIn(needle, 0, partEnd(0));
    for (QFuture<std::vector<int>> &other : others) {
        const std::vector<int> more = other.takeResult();
        found.insert(found.end(), more.begin(), more.end());
    }
    return found;
}

std::vector<int> SearchIndex::findIn(const std::string &needle, std::size_t firstWord, std::size_t endWord) const
{
    std::vector<int> records;
    for (std::size_t word = firstWord; word < endWord; ++word) {
        // The records of these 64 that hold every byte of the needle.
        std::uint64_t holding = ~std::uint64_t(0);
        for (const char byte : needle) {
            holding &= m_holding[std::size_t(std::uint8_t(byte)) * m_words + word];
        }
        for (; holding != 0; holding &= holding - 1) {
            const std::size_t record = word * 64 + std::size_t(std::countr_zero(holding));
            // A byte of the form is a whole character, so one byte held is the
            // character found; a longer needle is looked for in the record.
            const std::size_t end = m_starts[record + 1] - 1; // the separator
            if (needle.size() == 1 || (end - m_starts[record] >= needle.size() &&
                                       firstMatch(needle, m_starts[record], end - needle.size()) != kNone)) {
                records.push_back(int(record));
            }
        }
    }
    return records;
}

void StoredDescriptions::append(const QByteArrayView *description)
{
    if (!description) {
        m_ends.push_back(kNull);
        return;
    }
    m_bytes.append(description->data(), std::size_t(description->size()));
    m_ends.push_back(m_bytes.size());
}

SearchIndex StoredDescriptions::fold() const
{
    SearchIndex index;
    std::size_t begin = 0;
    for (const std::size_t end : m_ends) {
        if (end == kNull) {
            index.appendUtf8(nullptr);
            continue;
        }
        const QByteArrayView description(m_bytes.data() + begin, qsizetype(end - begin));
        index.appendUtf8(&description);
        begin = end;
    }
    index.finish();
    return index;
}

} // namespace tevrolan
