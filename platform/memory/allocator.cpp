#include "platform/memory/allocator.hpp"

#include <malloc.h>

namespace quorvex::memory {

void TuneAllocatorForServer() {
  // Blocks up to 64 MiB come from the heap rather than from fresh mappings,
  // and the heap keeps up to 512 MiB of free space before trimming.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
}

}  // namespace quorvex::memory
