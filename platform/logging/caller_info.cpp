/*
 * Splits a compiler function signature into its qualifier and unqualified name in two passes. The
 * first pass drops a trailing " [with ...]", the return type and keywords like "virtual", and cuts
 * at the parameter list. The second pass splits what is left at its last top-level "::". Operator
 * names are skipped whole, so their '<' or '(' is not taken for a template or a parameter list.
 */
#include "platform/logging/caller_info.hpp"

namespace quorvex::logging {
namespace {

// True only for a whole word at i: preceded by the start, a space or ':', and not followed by an
// identifier character, so "operatorX" or "my_operator" do not match.
bool StartsWordAt(std::string_view s, std::size_t i, std::string_view word) {
  if (s.substr(i, word.size()) != word) return false;
  if (i > 0 && s[i - 1] != ' ' && s[i - 1] != ':') return false;
  const std::size_t end = i + word.size();
  if (end >= s.size()) return true;
  const char c = s[end];
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '_');
}

// Skips an operator name such as "operator()" or "operator<<" that starts
// at `i`; returns the index after it.
std::size_t SkipOperator(std::string_view s, std::size_t i) {
  i += 8;  // "operator"
  if (s.substr(i, 2) == "()" || s.substr(i, 2) == "[]") return i + 2;
  while (i < s.size() && std::string_view("<>=!+-*/%^&|~,").find(s[i]) !=
                             std::string_view::npos) {
    ++i;
  }
  return i;
}

}  // namespace

CallerName SplitFunctionName(std::string_view f) {
  // Template functions end in " [with T = ...]".
  if (!f.empty() && f.back() == ']') {
    const std::size_t with = f.rfind(" [with ");
    if (with != std::string_view::npos) f = f.substr(0, with);
  }
  std::size_t start = 0;
  std::size_t end = f.size();
  int depth = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (depth == 0 && c == 'o' && StartsWordAt(f, i, "operator")) {
      // Minus one because the loop's increment then lands just past the operator name.
      i = SkipOperator(f, i) - 1;
      continue;
    }
    if (c == '(' && depth == 0) {
      end = i;
      break;
    }
    if (c == '<' || c == '(' || c == '[') {
      ++depth;
    } else if ((c == '>' || c == ')' || c == ']') && depth > 0) {
      --depth;
    } else if (c == ' ' && depth == 0) {
      // Each top-level space ends a return type or keyword, so the name starts after the last one
      // before '('; spaces inside "<...>" or "(...)", as in "std::function<void(int)>", are
      // ignored by depth.
      start = i + 1;
    }
  }
  const std::string_view qualified = f.substr(start, end - start);
  std::size_t split = std::string_view::npos;
  depth = 0;
  for (std::size_t i = 0; i + 1 < qualified.size(); ++i) {
    const char c = qualified[i];
    if (c == '<') {
      ++depth;
    } else if (c == '>' && depth > 0) {
      --depth;
    } else if (c == ':' && qualified[i + 1] == ':' && depth == 0) {
      // Every top-level "::" overwrites split, so the last one wins: "quorvex::T<A, B>::M" gives
      // "quorvex::T<A, B>" and "M", while "::" inside angle brackets is at depth above zero.
      split = i;
      ++i;
    }
  }
  if (split == std::string_view::npos) return CallerName{{}, qualified};
  return CallerName{qualified.substr(0, split), qualified.substr(split + 2)};
}

}  // namespace quorvex::logging
