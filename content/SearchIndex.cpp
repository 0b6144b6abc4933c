#include "content/SearchIndex.h"

#include "content/SearchFolding.h"

#include <QStringDecoder>

#include <algorithm>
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
        const std::size_t most = kMaxFoldedBytesPerChar * std::size_t(description->size());
        if (const auto written = foldSearchBytesInto(*description, m_bytes.reserveMore(most))) {
            m_bytes.commit(*written);
        } else {
            std::string folded;
            appendSearchBytes(foldForSearch(*description), folded);
            std::memcpy(m_bytes.reserveMore(folded.size()), folded.data(), folded.size());
            m_bytes.commit(folded.size());
        }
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
    m_bytes.shrinkToFit();
    m_starts.shrink_to_fit();
    m_pairs.assign(std::size_t(1) << 16, 0);
    const auto *bytes = reinterpret_cast<const unsigned char *>(m_bytes.data());
    unsigned previous = kRecordSeparator;
    for (std::size_t i = 0, n = m_bytes.size(); i < n; ++i) {
        ++m_pairs[(previous << 8) | bytes[i]];
        previous = bytes[i];
    }
}

void SearchIndex::clear()
{
    m_bytes.clear();
    m_starts.clear();
    m_decoded.clear();
    m_pairs.clear();
}

int SearchIndex::recordAt(std::size_t offset, int from) const
{
    // Matches come in ascending order and, for a short needle, in nearly every
    // record: gallop from the last one before searching the bracket.
    const auto key = std::uint32_t(offset);
    std::size_t low = std::size_t(from);
    std::size_t step = 1;
    std::size_t high = low + step;
    while (high < m_starts.size() && m_starts[high] <= key) {
        low = high;
        step *= 2;
        high = low + step;
    }
    high = std::min(high, m_starts.size());
    const auto it = std::upper_bound(m_starts.begin() + std::ptrdiff_t(low), m_starts.begin() + std::ptrdiff_t(high), key);
    return int(it - m_starts.begin()) - 1;
}

SearchIndex::Needle SearchIndex::needleFor(const QString &text) const
{
    Needle needle;
    appendSearchBytes(foldForSearch(text), needle.bytes);
    const std::string &bytes = needle.bytes;
    if (bytes.empty() || bytes.size() > m_bytes.size() || m_pairs.empty()) {
        return needle;
    }
    // Anchor the scan on the needle's rarest pair of neighbouring bytes: a
    // candidate must hold that pair before the whole needle is compared. A
    // pair the descriptions never hold means nothing can match.
    auto pairCount = [&](std::size_t i) {
        return m_pairs[(unsigned(static_cast<unsigned char>(bytes[i])) << 8) | static_cast<unsigned char>(bytes[i + 1])];
    };
    if (bytes.size() == 1) {
        std::uint64_t total = 0;
        for (unsigned previous = 0; previous < 256; ++previous) {
            total += m_pairs[(previous << 8) | static_cast<unsigned char>(bytes[0])];
        }
        needle.possible = total > 0;
        return needle;
    }
    std::size_t rarest = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (pairCount(i) < pairCount(rarest)) {
            rarest = i;
        }
    }
    needle.anchor = rarest;
    needle.possible = pairCount(rarest) > 0;
    return needle;
}

std::size_t SearchIndex::firstMatch(const Needle &needle, std::size_t from, std::size_t last) const
{
    // Every start in [from, last] is a whole needle's length inside the buffer.
    const char *data = m_bytes.data();
    const std::size_t n = needle.bytes.size();
    // Three neighbouring bytes around the rarest pair, or as many as there are.
    const std::size_t a = n < 3 ? needle.anchor : std::min(needle.anchor, n - 3);
    const std::size_t b = std::min(a + 1, n - 1);
    const std::size_t c = std::min(a + 2, n - 1);
    const char ca = needle.bytes[a];
    const char cb = needle.bytes[b];
    const char cc = needle.bytes[c];
    std::size_t pos = from;
    if (from > last) {
        return kNone;
    }
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(ca);
    const __m128i vb = _mm_set1_epi8(cb);
    const __m128i vc = _mm_set1_epi8(cc);
    auto candidates = [&](std::size_t at) {
        const __m128i xa = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + a));
        const __m128i xb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + b));
        const __m128i xc = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + c));
        return _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(xa, va), _mm_cmpeq_epi8(xb, vb)), _mm_cmpeq_epi8(xc, vc));
    };
    auto block = [&](std::size_t at) {
        unsigned mask = unsigned(_mm_movemask_epi8(candidates(at)));
        while (mask != 0) {
            const std::size_t start = at + std::size_t(__builtin_ctz(mask));
            mask &= mask - 1;
            if (std::memcmp(data + start, needle.bytes.data(), n) == 0) {
                return start;
            }
        }
        return kNone;
    };
    if (last - from >= 15) {
        // Most blocks hold no candidate at all: test four at a time first.
        for (; pos + 63 <= last; pos += 64) {
            const __m128i any = _mm_or_si128(_mm_or_si128(candidates(pos), candidates(pos + 16)),
                                             _mm_or_si128(candidates(pos + 32), candidates(pos + 48)));
            if (_mm_movemask_epi8(any) == 0) {
                continue;
            }
            for (std::size_t at = pos; at < pos + 64; at += 16) {
                if (const std::size_t start = block(at); start != kNone) {
                    return start;
                }
            }
        }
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
        if (data[pos + a] == ca && data[pos + b] == cb && data[pos + c] == cc && std::memcmp(data + pos, needle.bytes.data(), n) == 0) {
            return pos;
        }
    }
    return kNone;
}

SearchIndex::Found SearchIndex::search(const QString &text) const
{
    Found found;
    if (text.isEmpty()) {
        found.records.resize(size());
        std::iota(found.records.begin(), found.records.end(), 0);
        found.firsts.assign(size(), 0);
        return found;
    }
    Needle needle = needleFor(text);
    if (needle.possible) {
        const std::size_t last = m_bytes.size() - needle.bytes.size(); // last possible start
        int record = 0;
        for (std::size_t pos = 0; pos <= last;) {
            const std::size_t start = firstMatch(needle, pos, last);
            if (start == kNone) {
                break;
            }
            record = recordAt(start, record);
            found.records.push_back(record);
            found.firsts.push_back(std::uint32_t(start - m_starts[std::size_t(record)]));
            pos = m_starts[std::size_t(record) + 1];
        }
    }
    found.needle = std::move(needle.bytes);
    return found;
}

SearchIndex::Found SearchIndex::searchAmong(const QString &text, const Found &earlier) const
{
    if (text.isEmpty()) {
        return search(text);
    }
    Found found;
    Needle needle = needleFor(text);
    // A match of the text holds the earlier text `shift` bytes in at the
    // latest, so it starts no sooner than that before the earlier text's first.
    const std::size_t place = needle.bytes.find(earlier.needle);
    const std::size_t shift = place == std::string::npos ? std::size_t(-1) : place;
    const std::size_t n = needle.bytes.size();
    if (needle.possible) {
        for (std::size_t i = 0; i < earlier.records.size(); ++i) {
            const int record = earlier.records[i];
            const std::size_t start = m_starts[std::size_t(record)];
            const std::size_t end = m_starts[std::size_t(record) + 1] - 1; // the separator
            const std::size_t first = earlier.firsts[i];
            const std::size_t from = start + (first > shift ? first - shift : 0);
            if (end - from < n) {
                continue;
            }
            // Typing on, the text is mostly just where the earlier one was.
            std::size_t at = kNone;
            if (std::memcmp(m_bytes.data() + from, needle.bytes.data(), n) == 0) {
                at = from;
            } else if (from + n < end) {
                at = firstMatch(needle, from + 1, end - n);
            }
            if (at != kNone) {
                found.records.push_back(record);
                found.firsts.push_back(std::uint32_t(at - start));
            }
        }
    }
    found.needle = std::move(needle.bytes);
    return found;
}

} // namespace tevrolan
