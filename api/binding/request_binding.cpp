/*
 * Turns the raw parts of an HTTP request into endpoint parameters: route values, query-string
 * UUIDs and body text ready for JSON reading. ParseQueryUuid chooses between the nested
 * hex-constant grammar parsed here and Uuid::ParseLenient. Body text passes three gates in
 * BodyText, in order: whether a body is announced, whether the content type is JSON, and whether
 * its charset decodes. Each failure is reported through the reporter and sets the response status
 * to 400 or 415. Decoding turns UTF-16, UTF-32 and Latin-1 into UTF-8 through AppendUtf8 and drops
 * a leading byte order mark.
 */
#include "api/binding/request_binding.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "platform/text/ascii.hpp"

namespace quorvex::api::binding {

namespace {

using text::AsciiLower;
using text::AsciiLowered;
using text::HexDigitValue;
using text::IsAsciiSpace;
using text::TrimAsciiSpace;

// One "0x" constant of at most `max_digits` hex digits at the front of
// `text`, which it consumes.
std::optional<std::uint32_t> HexConstant(std::string_view& text,
                                         std::size_t max_digits) {
  // Needs "0x" plus at least one more character; the x is compared lowered, so "0X" passes too.
  if (text.size() < 3 || text[0] != '0' || AsciiLower(text[1]) != 'x') {
    return std::nullopt;
  }
  text.remove_prefix(2);
  std::uint32_t value = 0;
  std::size_t digits = 0;
  while (!text.empty() && HexDigitValue(text.front()) >= 0) {
    // Counting before adding means one digit too many fails the whole constant instead of
    // stopping, so "0x10f8fad5b" is rejected; the limit of 8 digits also keeps `value` within 32
    // bits (8 × 4 bits).
    if (++digits > max_digits) return std::nullopt;
    value =
        value * 16 + static_cast<std::uint32_t>(HexDigitValue(text.front()));
    text.remove_prefix(1);
  }
  // Catches "0x" followed by a non-digit, such as "0x,".
  if (digits == 0) return std::nullopt;
  return value;
}

// Consumes `c` only when it is next; this is the parser's only punctuation step.
bool Take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// "{0xXXXXXXXX,0xXXXX,0xXXXX,{0xXX,0xXX,0xXX,0xXX,0xXX,0xXX,0xXX,0xXX}}",
// white space between the tokens allowed.
std::optional<Uuid> ParseHexConstants(std::string_view text) {
  // Every ASCII space is dropped first, so the grammar below sees only tokens and punctuation, and
  // "{0x0F8FAD5B, 0xD9CB, ..." parses like the compact form.
  std::string compact;
  for (char c : text) {
    if (!IsAsciiSpace(c)) compact += c;
  }
  std::string_view rest = compact;
  Uuid::Bytes bytes{};
  if (!Take(rest, '{')) return std::nullopt;
  const auto first = HexConstant(rest, 8);
  if (!first || !Take(rest, ',')) return std::nullopt;
  const auto second = HexConstant(rest, 4);
  if (!second || !Take(rest, ',')) return std::nullopt;
  const auto third = HexConstant(rest, 4);
  if (!third || !Take(rest, ',') || !Take(rest, '{')) return std::nullopt;
  // The first constant fills bytes 0 to 3, most significant first: 0x0f8fad5b gives 0f 8f ad 5b.
  // The two 16-bit constants fill bytes 4 to 7 the same way.
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(*first >> (24 - 8 * i));
  }
  bytes[4] = static_cast<std::uint8_t>(*second >> 8);
  bytes[5] = static_cast<std::uint8_t>(*second);
  bytes[6] = static_cast<std::uint8_t>(*third >> 8);
  bytes[7] = static_cast<std::uint8_t>(*third);
  // Each of the eight inner bytes is followed by ',', except the last, which is followed by the
  // inner closing brace; a seven-byte list fails at the eighth HexConstant.
  for (std::size_t i = 8; i < 16; ++i) {
    const auto byte = HexConstant(rest, 2);
    if (!byte) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(*byte);
    if (!Take(rest, i == 15 ? '}' : ',')) return std::nullopt;
  }
  // The outer brace must be the very last character.
  if (!Take(rest, '}') || !rest.empty()) return std::nullopt;
  return Uuid(bytes);
}

// Encodes one code point as 1 to 4 UTF-8 bytes chosen by range; e.g. U+00E9 gives
// 0xC0|(0xE9>>6)=C3 and 0x80|(0xE9&0x3F)=A9.
void AppendUtf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The contracts::ReadError thrown here is what BodyText turns into a 400 invalid-JSON report.
[[noreturn]] void NotText(std::string_view encoding) {
  throw contracts::ReadError("The request body is not valid " +
                             std::string(encoding) + " text.");
}

enum class Encoding { kUtf8, kAscii, kLatin1, kUtf16, kUtf32 };

// One accepted charset name, in lowercase to match what CharsetOf returns, with its decoder and
// byte order; big_endian is read only for UTF-16 and UTF-32.
struct KnownCharset {
  std::string_view name;
  Encoding encoding;
  bool big_endian;
};

// Entry 0 is the decoder used when no charset is given; "utf-16", "unicode" and "utf-32" default
// to little-endian.
constexpr std::array<KnownCharset, 13> kCharsets{{
    {"utf-8", Encoding::kUtf8, false},
    {"utf8", Encoding::kUtf8, false},
    {"us-ascii", Encoding::kAscii, false},
    {"ascii", Encoding::kAscii, false},
    {"iso-8859-1", Encoding::kLatin1, false},
    {"latin1", Encoding::kLatin1, false},
    {"utf-16", Encoding::kUtf16, false},
    {"utf-16le", Encoding::kUtf16, false},
    {"utf-16be", Encoding::kUtf16, true},
    {"unicode", Encoding::kUtf16, false},
    {"utf-32", Encoding::kUtf32, false},
    {"utf-32le", Encoding::kUtf32, false},
    {"utf-32be", Encoding::kUtf32, true},
}};

// The charset parameter of a content type, unquoted, or "" without one.
std::string CharsetOf(std::string_view content_type) {
  // Walks the ';'-separated parameters after the media type; the first one named charset, compared
  // without case, wins, and parameters without '=' are skipped.
  std::size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    // Dropping everything through the semicolon leaves the next parameter at the front; substr
    // with npos takes the rest when it is the last one.
    content_type.remove_prefix(semicolon + 1);
    semicolon = content_type.find(';');
    const std::string_view parameter =
        TrimAsciiSpace(content_type.substr(0, semicolon));
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (AsciiLowered(TrimAsciiSpace(parameter.substr(0, equals))) != "charset")
      continue;
    std::string_view value = TrimAsciiSpace(parameter.substr(equals + 1));
    // Quotes are stripped only when both ends have one, so charset="UTF-8" yields utf-8.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return AsciiLowered(value);
  }
  return {};
}

// Reads a `width`-byte unit at `at` in the given order; for the little-endian bytes "{\0" the loop
// reads byte 1 and then byte 0, giving 0x007B. Callers keep at+width within `bytes`.
std::uint32_t Unit(std::string_view bytes, std::size_t at, std::size_t width,
                   bool big_endian) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const auto byte =
        static_cast<std::uint8_t>(bytes[at + (big_endian ? i : width - 1 - i)]);
    value = (value << 8) | byte;
  }
  return value;
}

std::string DecodeUtf16(std::string_view bytes, bool big_endian) {
  // An odd length cannot hold whole 16-bit units, and this check keeps the two-byte reads below in
  // range.
  if (bytes.size() % 2 != 0) NotText("UTF-16");
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t unit = Unit(bytes, i, 2, big_endian);
    // A high surrogate must be followed by a low one; e.g. 0xD83D then 0xDE00 give 0x10000 +
    // (0x3D<<10) + 0x200 = 0x1F600, written as F0 9F 98 80.
    if (unit >= 0xD800 && unit < 0xDC00) {
      if (i + 4 > bytes.size()) NotText("UTF-16");
      const std::uint32_t low = Unit(bytes, i + 2, 2, big_endian);
      if (low < 0xDC00 || low >= 0xE000) NotText("UTF-16");
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      // Skips the low surrogate; the loop step skips the high one.
      i += 2;
    } else if (unit >= 0xDC00 && unit < 0xE000) {
      NotText("UTF-16");
    }
    AppendUtf8(out, unit);
  }
  return out;
}

std::string DecodeUtf32(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 4 != 0) NotText("UTF-32");
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t code_point = Unit(bytes, i, 4, big_endian);
    // Values past U+10FFFF and surrogate values are not code points.
    if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point < 0xE000))
      NotText("UTF-32");
    AppendUtf8(out, code_point);
  }
  return out;
}

}  // namespace

// A leading brace together with a comma selects the hex-constant grammar; everything else,
// including several comma-joined ids, goes to Uuid::ParseLenient.
std::optional<Uuid> ParseQueryUuid(std::string_view text) {
  const std::string_view trimmed = TrimAsciiSpace(text);
  if (trimmed.starts_with('{') && trimmed.find(',') != std::string_view::npos)
    return ParseHexConstants(trimmed);
  return Uuid::ParseLenient(trimmed);
}

std::optional<std::string> BindRouteValue(
    const http::Context& context, const LogOrThrowExceptionHelper& reporter,
    std::string_view name) {
  // Absence is reported with type "string" and source "route"; a found value is returned as a
  // copy.
  const std::string* value = context.route_values.Find(name);
  if (value == nullptr) {
    reporter.RequiredParameterNotProvided(context, "string", name, "route");
    return std::nullopt;
  }
  return *value;
}

namespace {

std::optional<std::string> QueryText(const http::Context& context,
                                     std::string_view name) {
  // Repeated keys are joined with ',', so ?id=a&id=b gives "a,b", which no UUID form accepts.
  std::vector<std::string> values = context.request.QueryValues(name);
  if (values.empty()) return std::nullopt;
  std::string joined = std::move(values.front());
  for (std::size_t i = 1; i < values.size(); ++i) {
    joined += ',';
    joined += values[i];
  }
  return joined;
}

}  // namespace

std::optional<Uuid> BindRequiredQueryUuid(
    const http::Context& context, const LogOrThrowExceptionHelper& reporter,
    std::string_view name) {
  const std::optional<std::string> text = QueryText(context, name);
  // Absent and empty are both reported as not provided; only non-empty text reaches the parser.
  if (!text || text->empty()) {
    reporter.RequiredParameterNotProvided(context, "Guid", name,
                                          "query string");
    return std::nullopt;
  }
  std::optional<Uuid> value = ParseQueryUuid(*text);
  // A parse failure is reported with the raw text, and nullopt is still returned.
  if (!value) reporter.ParameterBindingFailed(context, "Guid", name, *text);
  return value;
}

OptionalUuid BindOptionalQueryUuid(const http::Context& context,
                                   std::string_view name) {
  OptionalUuid result;
  const std::optional<std::string> text = QueryText(context, name);
  // No reporter is used here; `failed` lets the caller tell bad text apart from an absent key.
  if (!text || text->empty()) return result;
  result.value = ParseQueryUuid(*text);
  result.failed = !result.value;
  return result;
}

bool IsJsonContentType(std::string_view content_type) {
  // Only the media type before any ';' counts, trimmed and lowered.
  const std::string media = AsciiLowered(
      TrimAsciiSpace(content_type.substr(0, content_type.find(';'))));
  if (media == "application/json") return true;
  const std::size_t slash = media.find('/');
  // No slash, or a slash at the start, is not a type/subtype pair.
  if (slash == std::string::npos || slash == 0) return false;
  const std::string_view subtype = std::string_view(media).substr(slash + 1);
  // The subtype needs a name before "+json", so "application/+json" fails.
  return subtype.size() > 5 && subtype.ends_with("+json");
}

std::string DecodeBodyText(std::string_view content_type,
                           std::string_view body) {
  const std::string charset = CharsetOf(content_type);
  const KnownCharset* known = nullptr;
  // No charset means UTF-8, the first table entry.
  if (charset.empty()) {
    known = &kCharsets[0];
  } else {
    for (const KnownCharset& candidate : kCharsets) {
      if (candidate.name == charset) known = &candidate;
    }
  }
  // Any name not in the table, such as "klingon", makes BodyText answer 415.
  if (known == nullptr) {
    throw UnknownCharsetError("The charset of the request body is unknown.");
  }
  std::string text;
  switch (known->encoding) {
    case Encoding::kUtf8:
      text.assign(body);
      // UTF-8 bytes are copied as they are; only the byte order mark is removed.
      if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
      return text;
    case Encoding::kAscii:
      for (char c : body) {
        if (static_cast<unsigned char>(c) >= 0x80) NotText("ASCII");
      }
      return std::string(body);
    case Encoding::kLatin1:
      // Each Latin-1 byte is its own code point, so 0xE9 becomes C3 A9.
      for (char c : body) AppendUtf8(text, static_cast<unsigned char>(c));
      return text;
    case Encoding::kUtf16: {
      bool big_endian = known->big_endian;
      // Only the plain "utf-16" name looks for the big-endian mark FE FF; a little-endian mark FF
      // FE already matches the default order.
      if (charset == "utf-16" && body.size() >= 2) {
        if (body.starts_with("\xFE\xFF")) big_endian = true;
      }
      text = DecodeUtf16(body, big_endian);
      break;
    }
    case Encoding::kUtf32:
      text = DecodeUtf32(body, known->big_endian);
      break;
  }
  // A decoded U+FEFF comes out as EF BB BF and is dropped here, so UTF-16 and UTF-32 marks vanish
  // after decoding.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

bool CanHaveBody(const http::Request& request) {
  // A Transfer-Encoding header of any value counts as a body.
  if (request.headers.Contains("Transfer-Encoding")) return true;
  const std::string* length = request.headers.Find("Content-Length");
  // Content-Length must be present, non-blank, and not the literal text "0" after trimming.
  return length != nullptr && TrimAsciiSpace(*length) != "0" &&
         !TrimAsciiSpace(*length).empty();
}

namespace detail {

std::optional<std::string> BodyText(http::Context& context,
                                    const LogOrThrowExceptionHelper& reporter,
                                    bool allow_empty,
                                    std::string_view type_word,
                                    std::string_view parameter_name) {
  // Without an announced body, allow_empty yields an empty text, which binds as no value;
  // otherwise the body is reported missing with status 400.
  if (!CanHaveBody(context.request)) {
    if (allow_empty) return std::string();
    ReportMissingBody(context, reporter, type_word, parameter_name);
    return std::nullopt;
  }
  const std::string* content_type =
      context.request.headers.Find("Content-Type");
  // A missing or non-JSON content type gives 415 and is reported as "(none)" when absent; this
  // check comes before decoding, so a charset is only read from a JSON type.
  if (content_type == nullptr || !IsJsonContentType(*content_type)) {
    reporter.UnexpectedJsonContentType(
        context, content_type ? std::string_view(*content_type) : "(none)");
    context.response.status = 415;
    return std::nullopt;
  }
  try {
    return DecodeBodyText(*content_type, context.request.body);
  } catch (const UnknownCharsetError&) {
    reporter.UnexpectedJsonContentType(context, *content_type);
    context.response.status = 415;
  } catch (const contracts::ReadError& error) {
    ReportInvalidJson(context, reporter, type_word, parameter_name, error);
  }
  return std::nullopt;
}

void ReportInvalidJson(http::Context& context,
                       const LogOrThrowExceptionHelper& reporter,
                       std::string_view type_word,
                       std::string_view parameter_name,
                       const std::exception& error) {
  reporter.InvalidJsonRequestBody(context, type_word, parameter_name, error);
  // Both decode failures and record-read failures end with status 400.
  context.response.status = 400;
}

void ReportMissingBody(http::Context& context,
                       const LogOrThrowExceptionHelper& reporter,
                       std::string_view type_word,
                       std::string_view parameter_name) {
  // Source "body" and status 400 mark a required body that is absent.
  reporter.RequiredParameterNotProvided(context, type_word, parameter_name,
                                        "body");
  context.response.status = 400;
}

}  // namespace detail

}  // namespace quorvex::api::binding
