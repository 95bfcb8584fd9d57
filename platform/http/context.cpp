/*
 * Implements the lookups of Request and RouteValues, both as linear scans that compare names
 * without regard to case.
 */
#include "platform/http/context.hpp"

#include "platform/http/uri.hpp"

namespace quorvex::http {

std::vector<std::string> Request::QueryValues(std::string_view name) const {
  std::vector<std::string> values;
  std::string_view rest = query;
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    // After the last pair no "&" remains and the loop ends; "a=1&&b" yields the pairs "a=1", ""
    // (skipped) and "b".
    rest = amp == std::string_view::npos ? std::string_view()
                                         : rest.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    // A key is decoded only when it holds an escape.
    const std::string_view key = pair.substr(0, eq);
    const bool matches = !NeedsDecoding(key, true)
                             ? EqualsIgnoreCase(key, name)
                             : EqualsIgnoreCase(PercentDecode(key, true), name);
    if (!matches) continue;
    // A key without "=" gives one empty value, so "?flag" is found with the value "".
    values.push_back(eq == std::string_view::npos
                         ? std::string()
                         : PercentDecode(pair.substr(eq + 1), true));
  }
  return values;
}

void RouteValues::Add(std::string name, std::string value) {
  values_.emplace_back(std::move(name), std::move(value));
}

const std::string* RouteValues::Find(std::string_view name) const {
  for (const auto& [key, value] : values_) {
    // The first match in the order of Add wins.
    if (EqualsIgnoreCase(key, name)) return &value;
  }
  return nullptr;
}

}  // namespace quorvex::http
