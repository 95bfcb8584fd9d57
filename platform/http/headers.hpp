#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::http {

// Compares two ASCII texts without regard to letter case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The header fields of a request or response in the order they were added.
// Names compare without regard to ASCII case; a name may occur several
// times, each occurrence one value. A plain value type; not thread-safe.
class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // Adds one more value of `name`, after any it already has.
  void Add(std::string name, std::string value);
  // Replaces every value of `name` with `value`.
  void Set(std::string name, std::string value);
  // Removes every value of `name`; answers how many were removed.
  std::size_t Remove(std::string_view name);

  bool Contains(std::string_view name) const;
  // The first value of `name`, or nullptr. Valid until the next change.
  const std::string* Find(std::string_view name) const;
  // Every value of `name`, in order.
  std::vector<std::string> Values(std::string_view name) const;
  // Every value of `name` joined with ","; nullopt when there is none.
  std::optional<std::string> Joined(std::string_view name) const;

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  void clear() { fields_.clear(); }

 private:
  std::vector<Field> fields_;
};

}  // namespace quorvex::http
