#pragma once
#include <cstdlib>

#include "Buffer.h"

namespace qm::test {

// Restarts the buffer pool as one 400 KB block that cannot grow, so that larger allocations
// fail. InitModule_Buffer gives the ordinary pool back.
inline void SmallBufferPool() {
  InitModule_Buffer();
  qm::SetBufferSystemAllocator(
      [](std::size_t size) -> void* {
        return size > 409600 ? nullptr : std::aligned_alloc(16, (size + 15) & ~std::size_t(15));
      },
      [](void* p, std::size_t) { std::free(p); });
  DefBufferHeap_Buffer = 400;
  DefBufferHeapMin_Buffer = 300;
}

} // namespace qm::test
