#include "jsonschema/result_arena.hpp"

#include <new>
#include <utility>

namespace quorvex::jsonschema::internal {
namespace {

constexpr std::size_t kHeader =
    (sizeof(ArenaBlock) + alignof(std::max_align_t) - 1) &
    ~(alignof(std::max_align_t) - 1);

// One first-size block kept by each thread, so that a small result tree
// of a thread that evaluates one after the other costs no allocation. A
// tree freed while the thread ends, after its spare is gone, frees its
// blocks outright.
struct SpareBlock {
  ArenaBlock* block = nullptr;
  bool closed = false;
  ~SpareBlock() {
    ::operator delete(block);
    block = nullptr;
    closed = true;
  }
};
thread_local SpareBlock spare;

}  // namespace

void FreeArenaBlocks(ArenaBlock* newest) {
  while (newest != nullptr) {
    ArenaBlock* previous = newest->previous;
    if (newest->size == ResultArena::kFirstBlock && spare.block == nullptr &&
        !spare.closed) {
      spare.block = newest;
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
  if (size == kFirstBlock && spare.block != nullptr) {
    block = std::exchange(spare.block, nullptr);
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
