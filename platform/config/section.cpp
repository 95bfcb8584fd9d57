/*
 * Stores flattened configuration keys in a map indexed by their ASCII-lower-cased form, keeping
 * each key's first spelling beside its value, and gives read-only views onto that state. Set and
 * Merge write entries. Find, HasChildren and ChildKeys read them, the latter two by scanning from
 * the lower_bound of a folded "path:" prefix. A Section holds a shared pointer to one Data
 * together with its full path and last segment. It builds child paths by appending the delimiter,
 * so every lookup goes back to Data::Find or ChildKeys.
 */
#include "platform/config/section.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>
#include <utility>

#include "platform/text/ascii.hpp"

namespace quorvex::config {
namespace {

using text::AsciiLower;

std::string Fold(std::string_view text) { return text::AsciiLowered(text); }

// Accepts only a whole decimal integer with an optional leading minus: "10" and "-3" parse, while
// "+1", " 1", "1a", "" and values outside int64 do not.
std::optional<std::int64_t> ParseIndex(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// Lower-cased prefix that every key below `path` starts with.
std::string ChildPrefix(std::string_view path) {
  // The root has no prefix, so every key lies below it.
  if (path.empty()) return {};
  std::string prefix = Fold(path);
  prefix += kKeyDelimiter;
  return prefix;
}

}  // namespace

// Examples: "2" against "10" compares as numbers and gives -1; "10" against "a" gives -1 because
// numbers come first; "Ab" against "aB" gives 0; "a" against "ab" gives -1 through the length
// check.
int CompareKeySegments(std::string_view a, std::string_view b) {
  const auto ia = ParseIndex(a);
  const auto ib = ParseIndex(b);
  if (ia && ib) return *ia < *ib ? -1 : (*ia > *ib ? 1 : 0);
  if (ia) return -1;
  if (ib) return 1;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto cb = static_cast<unsigned char>(AsciiLower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

void Data::Set(std::string_view key, std::optional<std::string> value) {
  // try_emplace leaves an existing entry alone, so the spelling first set survives later sets that
  // differ only in case.
  auto [it, inserted] = entries_.try_emplace(Fold(key));
  if (inserted) it->second.key = std::string(key);
  it->second.value = std::move(value);
}

void Data::Merge(const Data& other) {
  for (const auto& [folded, entry] : other.entries_) {
    // Keys new to this Data take the other's spelling; existing ones keep their own spelling and
    // take only the value.
    auto [it, inserted] = entries_.try_emplace(folded, entry);
    if (!inserted) it->second.value = entry.value;
  }
}

const std::optional<std::string>* Data::Find(std::string_view key) const {
  auto it = entries_.find(Fold(key));
  // The pointer addresses the map node's value and stays valid while this Data lives, since no
  // entry is ever erased.
  return it == entries_.end() ? nullptr : &it->second.value;
}

bool Data::HasChildren(std::string_view path) const {
  const std::string prefix = ChildPrefix(path);
  auto it = entries_.lower_bound(prefix);
  // For the root, any entry at all counts as a child.
  if (prefix.empty()) return it != entries_.end();
  // Keys are ordered by folded text, so the first key not less than the prefix is the only one
  // that needs checking.
  return it != entries_.end() && it->first.starts_with(prefix);
}

std::vector<std::string> Data::ChildKeys(std::string_view path) const {
  const std::string prefix = ChildPrefix(path);
  std::set<std::string> seen;
  std::vector<std::string> keys;
  for (auto it = entries_.lower_bound(prefix);
       it != entries_.end() && it->first.starts_with(prefix); ++it) {
    // Cuts the stored spelling at the prefix's length, which relies on the folded and stored keys
    // having the same length.
    const std::string_view rest =
        std::string_view(it->second.key).substr(prefix.size());
    const std::string_view segment = rest.substr(0, rest.find(kKeyDelimiter));
    // Duplicates are found by folded segment, so "Sinks:0" and "sinks:1" give one "Sinks"; the
    // spelling met first in folded order is kept.
    if (seen.insert(Fold(segment)).second) keys.emplace_back(segment);
  }
  // Map order compares bytes and puts "10" before "2"; sorting by CompareKeySegments restores
  // index order, and stable_sort keeps map order among segments that compare equal, such as "1"
  // and "01".
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::string& a, const std::string& b) {
                     return CompareKeySegments(a, b) < 0;
                   });
  return keys;
}

// A fresh empty Data, so data_ is not null for a default Section.
Section::Section() : data_(std::make_shared<const Data>()) {}

Section::Section(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

Section::Section(std::shared_ptr<const Data> data, std::string path,
                 std::string key)
    : data_(std::move(data)), path_(std::move(path)), key_(std::move(key)) {}

std::string Section::ChildPath(std::string_view key) const {
  // At the root the key is the whole path.
  if (path_.empty()) return std::string(key);
  std::string out = path_;
  out += kKeyDelimiter;
  out += key;
  return out;
}

std::optional<std::string> Section::value() const {
  // The root has no value of its own, even when an empty key is stored.
  if (path_.empty()) return std::nullopt;
  const auto* found = data_->Find(path_);
  // A present null key and a missing key both give nullopt here.
  return found ? *found : std::nullopt;
}

std::optional<std::string> Section::Get(std::string_view key) const {
  const auto* found = data_->Find(ChildPath(key));
  return found ? *found : std::nullopt;
}

Section Section::GetSection(std::string_view key) const {
  std::string path = ChildPath(key);
  // A multi-level key keeps only its final level: from path "X", key "A:B" gives path "X:A:B" and
  // key() "B".
  const auto last = path.rfind(kKeyDelimiter);
  std::string last_key =
      last == std::string::npos ? path : path.substr(last + 1);
  return Section(data_, std::move(path), std::move(last_key));
}

std::vector<Section> Section::GetChildren() const {
  std::vector<Section> children;
  // Each child keeps the spelling ChildKeys chose, while its path starts with this section's own
  // spelling of the path.
  for (std::string& key : data_->ChildKeys(path_)) {
    std::string path = ChildPath(key);
    children.push_back(Section(data_, std::move(path), std::move(key)));
  }
  return children;
}

bool Section::Exists() const {
  // A key set to null with nothing below it does not exist.
  return value().has_value() || data_->HasChildren(path_);
}

}  // namespace quorvex::config
