#pragma once

namespace quorvex::memory {

// Tunes the C library's allocator for a long-running server: memory freed
// after a request stays with the process for the next one instead of going
// back to the kernel at once. Without this, every large request pays again
// for the page faults of its first touches, which on virtual machines costs
// more than the parsing itself. Call once at start, before threads start.
void TuneAllocatorForServer();

}  // namespace quorvex::memory
