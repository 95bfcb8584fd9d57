#include "shared/infrastructure/safe_connection_string.hpp"

#include "platform/pg/connection_string.hpp"
#include "platform/text/ascii.hpp"

namespace quorvex::shared::infrastructure::extensions {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text::EqualsIgnoringAsciiCase(text.substr(text.size() - suffix.size()),
                                       suffix);
}

// The letters that end right before `end`.
std::string_view LettersBefore(std::string_view text, std::size_t end) {
  std::size_t begin = end;
  while (begin > 0 && IsLetter(text[begin - 1])) --begin;
  return text.substr(begin, end - begin);
}

// True when the "=" at `equals` follows a password key.
bool FollowsPasswordKey(std::string_view text, std::size_t equals) {
  std::size_t end = equals;
  while (end > 0 && IsBlank(text[end - 1])) --end;
  const std::string_view key = LettersBefore(text, end);
  return EndsWithIgnoringCase(key, "password") ||
         EndsWithIgnoringCase(key, "pwd");
}

// The end of the value that starts at `begin`, as the connection string
// syntax reads it; the end of the text when the value has no end.
std::size_t ValueEnd(std::string_view text, std::size_t begin) {
  if (begin < text.size() && (text[begin] == '"' || text[begin] == '\'')) {
    const char quote = text[begin];
    std::size_t at = begin + 1;
    while (true) {
      at = text.find(quote, at);
      if (at == std::string_view::npos) return text.size();
      if (at + 1 < text.size() && text[at + 1] == quote) {
        at += 2;
        continue;
      }
      return at + 1;
    }
  }
  std::size_t end = text.find(';', begin);
  if (end == std::string_view::npos) end = text.size();
  while (end > begin && IsBlank(text[end - 1])) --end;
  return end;
}

// True when the "://" at `at` ends a PostgreSQL URI scheme.
bool EndsPostgresScheme(std::string_view text, std::size_t at) {
  const std::string_view scheme = LettersBefore(text, at);
  return EndsWithIgnoringCase(scheme, "postgres") ||
         EndsWithIgnoringCase(scheme, "postgresql");
}

}  // namespace

std::string GetSafeConnectionString(std::string_view connection_string) {
  if (connection_string.empty()) return "";
  return pg::ConnectionString::Parse(connection_string).ToSafeString();
}

std::string MaskConnectionStringSecrets(std::string_view text) {
  std::string out;
  std::size_t copied = 0;  // text before `copied` is in `out` already
  auto mask = [&](std::size_t begin, std::size_t end) {
    out.append(text.substr(copied, begin - copied));
    out.append(kSecretMask);
    copied = end;
  };
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '=' && FollowsPasswordKey(text, at)) {
      std::size_t begin = at + 1;
      while (begin < text.size() && IsBlank(text[begin])) ++begin;
      const std::size_t end = ValueEnd(text, begin);
      if (end > begin) mask(begin, end);
      at = end > at ? end : at + 1;
      continue;
    }
    if (text.substr(at, 3) == "://" && EndsPostgresScheme(text, at)) {
      // The user part ends at the first "@" or "/", as libpq reads it.
      const std::size_t user = at + 3;
      const std::size_t end = text.find_first_of("@/", user);
      if (end != std::string_view::npos && text[end] == '@') {
        const std::size_t colon = text.find(':', user);
        if (colon < end && colon + 1 < end) mask(colon + 1, end);
        at = end + 1;
        continue;
      }
      at = user;
      continue;
    }
    ++at;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace quorvex::shared::infrastructure::extensions
