#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace tevrolan {

// A working plane of a large picture is asked for in huge pages where the system gives them only on request (Linux's
// transparent huge pages set to "madvise"): a 4000 × 4000 plane then takes 32 page faults rather than 16 000, and
// the flood's and the filters' reads across it miss the address cache far less (grainMap4000, with the grain map's
// and the filters' planes so: 1330 → 1120 ms).
inline void adviseHugePages([[maybe_unused]] void *data, [[maybe_unused]] std::size_t bytes)
{
#ifdef __linux__
    constexpr std::uintptr_t kHuge = std::uintptr_t(1) << 21;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
}

// Room for n elements in `values`, fresh and in huge pages where that pays, not yet written.
template <typename T> void reserveLarge(std::vector<T> &values, std::size_t n)
{
    std::vector<T>().swap(values);
    values.reserve(n);
    if (n * sizeof(T) >= (std::size_t(1) << 22)) {
        adviseHugePages(values.data(), n * sizeof(T));
    }
}

} // namespace tevrolan
