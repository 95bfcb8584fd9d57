#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace quorvex::jsonschema::internal {

// A block of a result's memory; blocks are chained newest first.
struct ArenaBlock {
  ArenaBlock* previous;
  std::size_t size;
};

// Frees a chain of blocks, newest first.
void FreeArenaBlocks(ArenaBlock* newest);

// Memory for one result tree: its nodes, errors and texts come from a few
// blocks that are freed together, so a small tree costs one allocation
// instead of one per node and text. Nothing is allocated until something
// is stored. Texts fill a block from the front, unaligned; nodes and errors
// fill it from the back.
class ResultArena {
 public:
  ResultArena() = default;
  ResultArena(const ResultArena&) = delete;
  ResultArena& operator=(const ResultArena&) = delete;
  ~ResultArena() { FreeArenaBlocks(newest_); }

  // Room for `count` objects of the trivially destructible type T.
  template <typename T>
  T* Allocate(std::size_t count) {
    static_assert(std::is_trivially_destructible_v<T>);
    const std::size_t bytes = sizeof(T) * count + alignof(T);
    if (static_cast<std::size_t>(back_ - next_) < bytes) NewBlock(bytes);
    auto at = reinterpret_cast<std::uintptr_t>(back_) - sizeof(T) * count;
    at &= ~(static_cast<std::uintptr_t>(alignof(T)) - 1);
    back_ = reinterpret_cast<char*>(at);
    return reinterpret_cast<T*>(back_);
  }

  // Where a text of at most `bytes` bytes may be written; CommitText ends
  // it.
  char* ReserveText(std::size_t bytes) {
    if (static_cast<std::size_t>(back_ - next_) < bytes) NewBlock(bytes);
    return next_;
  }
  // The text written from ReserveText's pointer up to `end`.
  std::string_view CommitText(char* end) {
    std::string_view out(next_, static_cast<std::size_t>(end - next_));
    next_ = end;
    return out;
  }

  // A copy of `text` that lives as long as the arena.
  std::string_view Copy(std::string_view text) {
    if (text.empty()) return {};
    char* out = ReserveText(text.size());
    std::memcpy(out, text.data(), text.size());
    return CommitText(out + text.size());
  }

  // Hands the blocks over to the caller, who frees them with
  // FreeArenaBlocks.
  ArenaBlock* Release() {
    ArenaBlock* out = newest_;
    newest_ = nullptr;
    next_ = back_ = nullptr;
    return out;
  }

 private:
  // The first block fits the allocator's small-size caches.
  static constexpr std::size_t kFirstBlock = 1024 - 16;
  static constexpr std::size_t kLargestBlock = 64 * 1024;

  // A new block with room for at least `bytes`.
  void NewBlock(std::size_t bytes);

  ArenaBlock* newest_ = nullptr;
  char* next_ = nullptr;  // the free room runs from next_ up to back_
  char* back_ = nullptr;
  std::size_t next_size_ = kFirstBlock;
};

}  // namespace quorvex::jsonschema::internal
