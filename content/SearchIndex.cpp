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
    const auto *bytes = reinterpret_cast<const unsigned char *>(m_bytes.data());
    for (std::size_t i = 0, n = m_bytes.size(); i < n; ++i) {
        ++m_frequency[bytes[i]];
    }
}

void SearchIndex::clear()
{
    m_bytes.clear();
    m_starts.clear();
    m_decoded.clear();
    m_frequency.fill(0);
}

int SearchIndex::recordAt(std::size_t offset, int from) const
{
    const auto it = std::upper_bound(m_starts.begin() + from, m_starts.end(), std::uint32_t(offset));
    return int(it - m_starts.begin()) - 1;
}

std::vector<int> SearchIndex::find(const QString &text) const
{
    std::vector<int> found;
    const std::size_t count = size();
    if (text.isEmpty()) {
        found.resize(count);
        std::iota(found.begin(), found.end(), 0);
        return found;
    }
    std::string needle;
    appendSearchBytes(foldForSearch(text), needle);
    const std::size_t n = needle.size();
    if (n == 0 || m_bytes.size() < n) {
        return found;
    }

    // Anchor the scan on the two rarest bytes of the needle: a candidate must
    // hold both at their offsets before the whole needle is compared.
    std::size_t a = 0;
    std::size_t b = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (m_frequency[static_cast<unsigned char>(needle[i])] < m_frequency[static_cast<unsigned char>(needle[a])]) {
            a = i;
        }
    }
    b = a == 0 ? n - 1 : 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i != a && m_frequency[static_cast<unsigned char>(needle[i])] <
                          m_frequency[static_cast<unsigned char>(needle[b])]) {
            b = i;
        }
    }

    const char *data = m_bytes.data();
    const std::size_t last = m_bytes.size() - n; // last possible start
    const char ca = needle[a];
    const char cb = needle[b];
    int record = 0;
    std::size_t pos = 0;

    auto accept = [&](std::size_t start) {
        if (std::memcmp(data + start, needle.data(), n) != 0) {
            return false;
        }
        record = recordAt(start, record);
        found.push_back(record);
        pos = m_starts[std::size_t(record) + 1];
        return true;
    };

    while (pos <= last) {
#if defined(__SSE2__)
        const __m128i va = _mm_set1_epi8(ca);
        const __m128i vb = _mm_set1_epi8(cb);
        bool advanced = false;
        while (pos + 16 <= last + 1) {
            const __m128i xa = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + pos + a));
            const __m128i xb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + pos + b));
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(xa, va), _mm_cmpeq_epi8(xb, vb))));
            const std::size_t block = pos;
            while (mask != 0) {
                const std::size_t start = block + std::size_t(__builtin_ctz(mask));
                mask &= mask - 1;
                if (start >= pos && accept(start)) {
                    advanced = true;
                    break;
                }
            }
            if (advanced) {
                break;
            }
            pos = block + 16;
        }
        if (advanced) {
            continue;
        }
#endif
        // The tail (or the whole buffer without SSE2), one position at a time.
        if (pos > last) {
            break;
        }
        if (data[pos + a] == ca && data[pos + b] == cb && accept(pos)) {
            continue;
        }
        ++pos;
    }
    return found;
}

} // namespace tevrolan
