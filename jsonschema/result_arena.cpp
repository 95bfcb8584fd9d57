#include "jsonschema/result_arena.hpp"

#include <new>

namespace quorvex::jsonschema::internal {
namespace {

constexpr std::size_t kHeader =
    (sizeof(ArenaBlock) + alignof(std::max_align_t) - 1) &
    ~(alignof(std::max_align_t) - 1);

}  // namespace

void FreeArenaBlocks(ArenaBlock* newest) {
  while (newest != nullptr) {
    ArenaBlock* previous = newest->previous;
    ::operator delete(newest);
    newest = previous;
  }
}

void ResultArena::NewBlock(std::size_t bytes) {
  std::size_t size = next_size_;
  while (size < bytes) size *= 2;
  if (next_size_ < kLargestBlock) next_size_ *= 2;
  auto* block = static_cast<ArenaBlock*>(::operator new(kHeader + size));
  block->previous = newest_;
  block->size = size;
  newest_ = block;
  next_ = reinterpret_cast<char*>(block) + kHeader;
  back_ = next_ + size;
}

}  // namespace quorvex::jsonschema::internal
