/*
 * Adds the allocator's in-use arena bytes to those in separately mapped blocks.
 */
#include "heap_usage.hpp"

#include <malloc.h>  // mallinfo2

namespace bench {

std::size_t HeapBytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace bench
