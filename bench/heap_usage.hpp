#ifndef STOPWELL_BENCH_HEAP_USAGE_HPP
#define STOPWELL_BENCH_HEAP_USAGE_HPP

#include <cstddef>

namespace bench {

// Bytes of the heap in use right now, as the C library's allocator counts them: every block
// handed out by malloc (and so by operator new), with its bookkeeping, whether it came from the
// arena or from its own mapping. The difference of two readings is what a tree holds, whatever
// allocator its library uses on top of malloc.
std::size_t HeapBytesInUse();

}  // namespace bench

#endif  // STOPWELL_BENCH_HEAP_USAGE_HPP
