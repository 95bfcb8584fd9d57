/*
 * Implements Headers as a vector of name/value pairs scanned in order, with names compared through
 * an ASCII-only case fold.
 */
#include "platform/http/headers.hpp"

#include <algorithm>

namespace quorvex::http {

namespace {

// Only A to Z are folded, so bytes outside that range must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

void Headers::Add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::Set(std::string name, std::string value) {
  // The new value goes to the end of the fields, not to the place the old values held.
  Remove(name);
  Add(std::move(name), std::move(value));
}

std::size_t Headers::Remove(std::string_view name) {
  // std::erase_if keeps the remaining fields in their order.
  const auto removed = std::erase_if(
      fields_, [&](const Field& f) { return EqualsIgnoreCase(f.first, name); });
  return static_cast<std::size_t>(removed);
}

bool Headers::Contains(std::string_view name) const {
  return Find(name) != nullptr;
}

const std::string* Headers::Find(std::string_view name) const {
  for (const Field& f : fields_) {
    if (EqualsIgnoreCase(f.first, name)) return &f.second;
  }
  return nullptr;
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const Field& f : fields_) {
    if (EqualsIgnoreCase(f.first, name)) values.push_back(f.second);
  }
  return values;
}

// Values are joined with a bare "," and no space: "a" and "b" give "a,b", while a single empty
// value gives "" rather than nullopt.
std::optional<std::string> Headers::Joined(std::string_view name) const {
  std::optional<std::string> joined;
  for (const Field& f : fields_) {
    if (!EqualsIgnoreCase(f.first, name)) continue;
    if (joined) {
      *joined += ',';
      *joined += f.second;
    } else {
      joined = f.second;
    }
  }
  return joined;
}

}  // namespace quorvex::http
