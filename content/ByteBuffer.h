#pragma once

#include <cstddef>

namespace tevrolan {

// A byte buffer that grows by appending, for buffers of tens of megabytes
// built once. It grows with realloc, and once large it is a block the
// allocator maps on its own: growing or shrinking it then remaps its pages
// instead of copying them, and pages never written cost no memory.
class ByteBuffer final
{
public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer &&other) noexcept;
    ByteBuffer &operator=(ByteBuffer &&other) noexcept;
    ByteBuffer(const ByteBuffer &) = delete;
    ByteBuffer &operator=(const ByteBuffer &) = delete;
    ~ByteBuffer();

    const char *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    // Room for `count` more bytes, at the returned address; commit() what was written there.
    char *reserveMore(std::size_t count);
    void commit(std::size_t count) { m_size += count; }
    void append(const char *bytes, std::size_t count);
    void push_back(char c)
    {
        *reserveMore(1) = c;
        ++m_size;
    }
    void shrinkToFit();
    void clear();

private:
    char *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace tevrolan
