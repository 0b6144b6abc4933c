#include "content/ByteBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tevrolan {

namespace {

// A large buffer is written once from end to end: in pages of two megabytes
// that is a few dozen page faults instead of thousands, each of which costs
// far more than writing the page.
void adviseHugePages([[maybe_unused]] char *data, [[maybe_unused]] std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
}

} // namespace

ByteBuffer::ByteBuffer(ByteBuffer &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{}

ByteBuffer &ByteBuffer::operator=(ByteBuffer &&other) noexcept
{
    if (this != &other) {
        std::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer()
{
    std::free(m_data);
}

char *ByteBuffer::reserveMore(std::size_t count)
{
    if (m_capacity - m_size < count) {
        std::size_t capacity = std::max({m_capacity + m_capacity / 2, m_size + count, std::size_t(4096)});
        // Past a megabyte the block jumps to a size the allocator maps on its
        // own. Pages never written cost no memory, and growing or shrinking a
        // mapped block remaps it instead of copying it.
        constexpr std::size_t large = std::size_t(1) << 20;
        constexpr std::size_t mapped = std::size_t(64) << 20;
        if (capacity > large) {
            capacity = std::max(capacity, mapped);
        }
        auto *grown = static_cast<char *>(std::realloc(m_data, capacity));
        if (!grown) {
            throw std::bad_alloc();
        }
        m_data = grown;
        m_capacity = capacity;
        if (capacity >= mapped) {
            adviseHugePages(m_data, m_capacity);
        }
    }
    return m_data + m_size;
}

void ByteBuffer::append(const char *bytes, std::size_t count)
{
    if (count == 0) {
        return;
    }
    std::copy_n(bytes, count, reserveMore(count));
    m_size += count;
}

void ByteBuffer::shrinkToFit()
{
    if (m_size == m_capacity) {
        return;
    }
    if (m_size == 0) {
        clear();
        return;
    }
    if (auto *shrunk = static_cast<char *>(std::realloc(m_data, m_size))) {
        m_data = shrunk;
        m_capacity = m_size;
    }
}

void ByteBuffer::clear()
{
    std::free(std::exchange(m_data, nullptr));
    m_size = 0;
    m_capacity = 0;
}

} // namespace tevrolan
