#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/value.hpp"

namespace quorvex::jsonschema::internal {

// A fixed map from member names to values, built once when a schema is
// compiled and read for every member of every instance. A mask of the name
// lengths present turns most absent names away at once; the rest probe an
// open-addressing table keyed by the length and up to eight bytes from each
// end of the name, which for names of up to sixteen bytes is the whole name,
// so that those compare without a call. The names are views; their text
// must outlive the map.
template <typename T>
class NameMap {
 public:
  NameMap() = default;
  // A later entry with the same name replaces an earlier one.
  explicit NameMap(const std::vector<std::pair<std::string_view, T>>& entries) {
    std::size_t capacity = 4;
    while (capacity < entries.size() * 2) capacity *= 2;
    slots_.resize(capacity);
    mask_ = capacity - 1;
    for (const auto& [name, value] : entries) {
      Key key(name);
      Slot& slot = slots_[SlotOf(key, name)];
      if (!slot.used) ++size_;
      slot = {key, name, value, true};
      lengths_ |= LengthBit(name.size());
    }
  }

  const T* Find(std::string_view name) const {
    if ((lengths_ & LengthBit(name.size())) == 0) return nullptr;
    const Slot& slot = slots_[SlotOf(Key(name), name)];
    return slot.used ? &slot.value : nullptr;
  }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  // Calls `f` on each value, for values completed once the map is built.
  template <typename F>
  void ForEachValue(F f) {
    for (Slot& slot : slots_) {
      if (slot.used) f(slot.value);
    }
  }

 private:
  // The length and the first and last eight bytes (four for shorter names,
  // single bytes for the shortest).
  struct Key {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::size_t size = 0;

    Key() = default;
    explicit Key(std::string_view name) : size(name.size()) {
      const char* p = name.data();
      if (size >= 8) {
        head = Load<std::uint64_t>(p);
        tail = Load<std::uint64_t>(p + size - 8);
      } else if (size >= 4) {
        head = Load<std::uint32_t>(p);
        tail = Load<std::uint32_t>(p + size - 4);
      } else if (size > 0) {
        head = static_cast<unsigned char>(p[0]) |
               static_cast<unsigned>(static_cast<unsigned char>(p[size / 2]))
                   << 8;
        tail = static_cast<unsigned char>(p[size - 1]);
      }
    }
    bool operator==(const Key&) const = default;
    std::size_t Hash() const {
      std::uint64_t h = (head * 0x9E3779B97F4A7C15ULL) ^
                        (tail * 0xC2B2AE3D27D4EB4FULL) ^ size;
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  struct Slot {
    Key key;
    std::string_view name;
    T value{};
    bool used = false;
  };

  template <typename Word>
  static std::uint64_t Load(const char* p) {
    Word v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  // One bit per length below 63; the last bit stands for every longer one.
  static std::uint64_t LengthBit(std::size_t size) {
    return std::uint64_t{1} << (size < 63 ? size : 63);
  }
  // The slot of `name`, or the empty slot where it would go. The table is
  // never more than half full, so the probe ends.
  std::size_t SlotOf(const Key& key, std::string_view name) const {
    for (std::size_t i = key.Hash() & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (!slot.used) return i;
      if (slot.key == key && (key.size <= 16 || slot.name == name)) return i;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  std::uint64_t lengths_ = 0;
};

// Whether two names are equal, compared by machine words where they are
// long enough: member names are mostly short, and a call to compare them
// would cost more than the comparison.
inline bool SameName(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  auto load = [](const char* at, auto word) {
    std::memcpy(&word, at, sizeof word);
    return word;
  };
  if (n >= 8) {
    if (load(p, std::uint64_t{}) != load(q, std::uint64_t{}) ||
        load(p + n - 8, std::uint64_t{}) != load(q + n - 8, std::uint64_t{}))
      return false;
    return n <= 16 || std::memcmp(p + 8, q + 8, n - 16) == 0;
  }
  if (n >= 4) {
    return load(p, std::uint32_t{}) == load(q, std::uint32_t{}) &&
           load(p + n - 4, std::uint32_t{}) == load(q + n - 4, std::uint32_t{});
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

// The value of the last member named `name` (as json::Value::Find), or
// null; inline for the evaluator's lookups of single names.
inline const json::Value* FindMember(const json::Value& object,
                                     std::string_view name) {
  if (!object.is_object()) return nullptr;
  const json::Object& members = object.as_object();
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (SameName(it->name, name)) return &it->value;
  }
  return nullptr;
}

}  // namespace quorvex::jsonschema::internal
