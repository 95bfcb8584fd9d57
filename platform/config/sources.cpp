/*
 * Builds Data from a JSON settings text or from an environment-style array. ParseSettings parses
 * with comments and trailing commas allowed and requires an object at the root. It then hands the
 * tree to Flattener, which walks it depth-first, joins member names and array indices with the
 * delimiter, and stores leaves through Put. FromEnvironment splits each entry at its first "=" and
 * turns "__" into the delimiter.
 */
#include "platform/config/sources.hpp"

#include <string>

#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"

namespace quorvex::config {
namespace {

class Flattener {
 public:
  Flattener(Data& data, std::string_view name) : data_(data), name_(name) {}

  void Visit(const json::Value& value, const std::string& path) {
    switch (value.kind()) {
      case json::Kind::kObject:
        // An empty object below the root becomes a null key; the root's own empty object is
        // dropped by Put.
        if (value.as_object().empty()) return Put(path, std::nullopt);
        for (const auto& member : value.as_object())
          Visit(member.value, Join(path, member.name));
        return;
      case json::Kind::kArray:
        if (value.as_array().empty()) return Put(path, std::nullopt);
        for (std::size_t i = 0; i < value.as_array().size(); ++i) {
          // Items are keyed by position from 0: ["a","b"] under "Sinks" gives "Sinks:0" and
          // "Sinks:1".
          Visit(value.as_array()[i], Join(path, std::to_string(i)));
        }
        return;
      case json::Kind::kString:
        return Put(path, value.as_string());
      case json::Kind::kNumber:
        return Put(path, value.as_number().text());
      case json::Kind::kBoolean:
        return Put(path, value.as_bool() ? "true" : "false");
      case json::Kind::kNull:
      case json::Kind::kUndefined:
        return Put(path, std::nullopt);
    }
  }

 private:
  static std::string Join(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key)
                        : path + kKeyDelimiter + std::string(key);
  }

  void Put(const std::string& path, std::optional<std::string> value) {
    // The root's own empty object adds nothing.
    if (path.empty()) return;
    // Find folds case and sees keys built from either nesting or a literal delimiter, so both
    // {"Port":1,"port":2} and {"A:B":1,"a":{"b":2}} throw here.
    if (data_.Find(path) != nullptr) {
      throw ConfigurationError("The configuration file '" + std::string(name_) +
                               "' names the key '" + path +
                               "' more than once.");
    }
    data_.Set(path, std::move(value));
  }

  // Borrowed: the Flattener must not outlive the Data it fills or the name it reports.
  Data& data_;
  std::string_view name_;
};

}  // namespace

Data ParseSettings(std::string_view text, std::string_view name) {
  json::Value root;
  try {
    root = json::Parse(text,
                       {.allow_comments = true, .allow_trailing_commas = true});
  } catch (const json::ParseError& e) {
    throw ConfigurationError("Could not parse the JSON file '" +
                             std::string(name) + "': " + e.what());
  }
  if (!root.is_object()) {
    throw ConfigurationError("The configuration file '" + std::string(name) +
                             "' must hold a JSON object at its top level.");
  }
  Data data;
  Flattener(data, name).Visit(root, "");
  return data;
}

Data FromEnvironment(const char* const* envp) {
  Data data;
  // A null array is treated as empty.
  for (; envp != nullptr && *envp != nullptr; ++envp) {
    const std::string_view entry(*envp);
    // Only the first "=" splits, so "A=b=c" sets A to "b=c".
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key;
    const std::string_view name = entry.substr(0, eq);
    for (std::size_t i = 0; i < name.size(); ++i) {
      // Pairs are taken from the left: "A___B" becomes "A:_B", and a lone "_" stays as it is.
      if (name[i] == '_' && i + 1 < name.size() && name[i + 1] == '_') {
        key += kKeyDelimiter;
        ++i;
      } else {
        key += name[i];
      }
    }
    // Set keeps the first spelling but takes the later value, so of "Port" and "PORT" the later
    // entry's value wins.
    data.Set(key, std::string(entry.substr(eq + 1)));
  }
  return data;
}

}  // namespace quorvex::config
