#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace quorvex::jsonschema::internal {

// Writes `text` at `out` and returns its end. Most texts of a result are a
// few bytes long, which a library call per copy would dominate.
inline char* PutText(char* out, std::string_view text) {
  const std::size_t n = text.size();
  const char* in = text.data();
  if (n > 16 && n <= 64) {
    // Messages: two overlapping runs of 16 or 32 bytes.
    if (n <= 32) {
      std::memcpy(out, in, 16);
      std::memcpy(out + n - 16, in + n - 16, 16);
    } else {
      std::memcpy(out, in, 32);
      std::memcpy(out + n - 32, in + n - 32, 32);
    }
  } else if (n >= 8 && n <= 16) {
    std::memcpy(out, in, 8);
    std::memcpy(out + n - 8, in + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(out, in, 4);
    std::memcpy(out + n - 4, in + n - 4, 4);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
  } else {
    std::memcpy(out, in, n);
  }
  return out + n;
}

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
    return CommitText(PutText(out, text));
  }

  // `base` followed by what `put` writes at the pointer it is given (at
  // most `bound` bytes), returning the end. When `base` is the newest text
  // of the arena it is extended in place, so a path that continues its
  // parent's costs only its own step.
  template <typename Put>
  std::string_view Extend(std::string_view base, std::size_t bound, Put put) {
    char* out = ReserveText(base.size() + bound);
    const char* start = out;
    if (!base.empty() && base.data() + base.size() == out) {
      start = base.data();
    } else {
      out = PutText(out, base);
    }
    out = put(out);
    next_ = out;
    return {start, static_cast<std::size_t>(out - start)};
  }

  // Hands the blocks over to the caller, who frees them with
  // FreeArenaBlocks.
  ArenaBlock* Release() {
    ArenaBlock* out = newest_;
    newest_ = nullptr;
    next_ = back_ = nullptr;
    return out;
  }

  // The first block holds the tree of most invalid instances; each thread
  // keeps one for its next tree (see FreeArenaBlocks).
  static constexpr std::size_t kFirstBlock = 4096 - 16;

 private:
  static constexpr std::size_t kLargestBlock = 64 * 1024;

  // A new block with room for at least `bytes`.
  void NewBlock(std::size_t bytes);

  ArenaBlock* newest_ = nullptr;
  char* next_ = nullptr;  // the free room runs from next_ up to back_
  char* back_ = nullptr;
  std::size_t next_size_ = kFirstBlock;
};

}  // namespace quorvex::jsonschema::internal
