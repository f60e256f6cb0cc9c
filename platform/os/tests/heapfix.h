// The bytes the allocator holds for live objects of the process: under the address sanitizer its
// own count, in which freed memory waiting in the quarantine no longer counts; elsewhere malloc's.
// Unlike the peak size of the process, neither moves with the machine's load.
#pragma once
#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_HEAP_ASAN 1
#endif
#endif
#ifndef ZEL_HEAP_ASAN
#define ZEL_HEAP_ASAN 0
#endif
#if ZEL_HEAP_ASAN
// The sanitizer's runtime has it; not every compiler ships the header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace heapfix {

inline size_t liveheap() {
#if ZEL_HEAP_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

}  // namespace heapfix
