#include "jsonschema/result_arena.hpp"

#include <new>
#include <utility>

namespace quorvex::jsonschema::internal {
namespace {

constexpr std::size_t kHeader =
    (sizeof(ArenaBlock) + alignof(std::max_align_t) - 1) &
    ~(alignof(std::max_align_t) - 1);

// One first-size block kept by each thread, so that a small result tree
// of a thread that evaluates one after the other costs no allocation. The
// block and its state are plain thread-local words, read without the
// guard that a thread-local object with a destructor costs on every use;
// the object that frees the block when the thread ends is made only once
// a block is kept. A tree freed while the thread ends, after that, frees
// its blocks outright.
enum class SpareState : unsigned char { kUnused, kKept, kClosed };
thread_local ArenaBlock* spare_block = nullptr;
thread_local SpareState spare_state = SpareState::kUnused;

struct SpareJanitor {
  ~SpareJanitor() {
    ::operator delete(spare_block);
    spare_block = nullptr;
    spare_state = SpareState::kClosed;
  }
};

// Keeps `block` as this thread's spare, or frees it.
void KeepOrFree(ArenaBlock* block) {
  if (spare_block == nullptr && spare_state != SpareState::kClosed) {
    if (spare_state == SpareState::kUnused) [[unlikely]] {
      thread_local SpareJanitor janitor;
      (void)janitor;
      spare_state = SpareState::kKept;
    }
    spare_block = block;
  } else {
    ::operator delete(block);
  }
}

}  // namespace

void FreeArenaBlocks(ArenaBlock* newest) {
  while (newest != nullptr) {
    ArenaBlock* previous = newest->previous;
    if (newest->size == ResultArena::kFirstBlock) {
      KeepOrFree(newest);
    } else {
      ::operator delete(newest);
    }
    newest = previous;
  }
}

void ResultArena::NewBlock(std::size_t bytes) {
  std::size_t size = next_size_;
  while (size < bytes) size *= 2;
  if (next_size_ < kLargestBlock) next_size_ *= 2;
  ArenaBlock* block;
  if (size == kFirstBlock && spare_block != nullptr) {
    block = std::exchange(spare_block, nullptr);
  } else {
    block = static_cast<ArenaBlock*>(::operator new(kHeader + size));
  }
  block->previous = newest_;
  block->size = size;
  newest_ = block;
  next_ = reinterpret_cast<char*>(block) + kHeader;
  back_ = next_ + size;
}

}  // namespace quorvex::jsonschema::internal
