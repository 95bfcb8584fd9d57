#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::config {

// Separator of the levels of a configuration key ("Logging:MinimumLevel").
inline constexpr char kKeyDelimiter = ':';

// Orders configuration key segments: integers first, by value ("2" before
// "10"), then the others ordinally without regard to ASCII case.
int CompareKeySegments(std::string_view a, std::string_view b);

// One flat configuration state: ":"-separated keys, matched without regard to
// ASCII case, each holding either a text or null. Null is kept apart from the
// empty text: a key set to JSON null is present but has no value.
class Data {
 public:
  // Sets `key`, replacing what an earlier source set for it.
  void Set(std::string_view key, std::optional<std::string> value);
  // Copies every key of `other` over this one.
  void Merge(const Data& other);

  // nullptr when the key is absent; otherwise its value, nullopt for null.
  const std::optional<std::string>* Find(std::string_view key) const;
  // True when some key lies below `path` (path + ":" + ...).
  bool HasChildren(std::string_view path) const;
  // The distinct next segments below `path` ("" for the root) in the
  // spelling first seen, ordered by CompareKeySegments.
  std::vector<std::string> ChildKeys(std::string_view path) const;

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string key;
    std::optional<std::string> value;
  };
  // Indexed by the ASCII-lower-cased key, so that keys sharing a prefix are
  // neighbours.
  std::map<std::string, Entry, std::less<>> entries_;
};

// A read-only view of one configuration state at one path. A Section shares
// its state with the store that made it and stays valid and unchanged after
// the store reloads or is destroyed: it is a snapshot. Cheap to copy.
class Section {
 public:
  // The empty configuration.
  Section();
  // The root of `data`.
  explicit Section(std::shared_ptr<const Data> data);

  // Last segment of the path as it was asked for ("" for the root).
  const std::string& key() const { return key_; }
  // Full ":"-separated path from the root ("" for the root).
  const std::string& path() const { return path_; }

  // This section's own value; nullopt when the key is absent or null.
  std::optional<std::string> value() const;
  // The value at `key` relative to this section; nullopt when absent or null.
  std::optional<std::string> Get(std::string_view key) const;
  // The section at `key` relative to this section; it may not exist.
  Section GetSection(std::string_view key) const;
  // The sections directly below this one, arrays in index order.
  std::vector<Section> GetChildren() const;
  // True when this section has a non-null value or any child.
  bool Exists() const;

 private:
  Section(std::shared_ptr<const Data> data, std::string path, std::string key);
  std::string ChildPath(std::string_view key) const;

  std::shared_ptr<const Data> data_;
  std::string path_;
  std::string key_;
};

}  // namespace quorvex::config
