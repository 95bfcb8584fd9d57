#pragma once

#include <cstddef>
#include <cstring>
#include <new>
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
// is stored. Texts may be written piecewise (BeginText, Append, EndText);
// nothing else may be allocated while a text is open.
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
    static_assert(alignof(T) <= kAlign);
    const std::size_t bytes = RoundUp(sizeof(T) * count);
    if (static_cast<std::size_t>(end_ - next_) < bytes) NewBlock(bytes, 0);
    T* out = reinterpret_cast<T*>(next_);
    next_ += bytes;
    return out;
  }

  // A copy of `text` that lives as long as the arena.
  std::string_view Copy(std::string_view text) {
    if (text.empty()) return {};
    BeginText();
    Append(text);
    return EndText();
  }

  void BeginText() { text_ = next_; }
  void Append(std::string_view piece) {
    if (static_cast<std::size_t>(end_ - next_) < piece.size())
      GrowText(piece.size());
    std::memcpy(next_, piece.data(), piece.size());
    next_ += piece.size();
  }
  void Append(char c) {
    if (end_ == next_) GrowText(1);
    *next_++ = c;
  }
  std::string_view EndText() {
    std::string_view out(text_, static_cast<std::size_t>(next_ - text_));
    next_ += RoundUp(out.size()) - out.size();
    if (next_ > end_) next_ = end_;
    return out;
  }

  // Hands the blocks over to the caller, who frees them with
  // FreeArenaBlocks.
  ArenaBlock* Release() {
    ArenaBlock* out = newest_;
    newest_ = nullptr;
    next_ = end_ = nullptr;
    return out;
  }

 private:
  static constexpr std::size_t kAlign = alignof(std::max_align_t);
  static constexpr std::size_t kFirstBlock = 1024 - 16;
  static constexpr std::size_t kLargestBlock = 64 * 1024;

  static std::size_t RoundUp(std::size_t n) {
    return (n + kAlign - 1) & ~(kAlign - 1);
  }
  // A new block with room for `bytes` more and the `keep` bytes of the
  // open text, which move along.
  void NewBlock(std::size_t bytes, std::size_t keep);
  void GrowText(std::size_t bytes) {
    NewBlock(bytes, static_cast<std::size_t>(next_ - text_));
  }

  ArenaBlock* newest_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  char* text_ = nullptr;
  std::size_t next_size_ = kFirstBlock;
};

}  // namespace quorvex::jsonschema::internal
