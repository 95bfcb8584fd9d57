// "contentEncoding" and "contentMediaType". Draft 7 lets them assert, and
// this library does for the encodings and media types it knows (base64,
// application/json); from 2019-09 on they only annotate.
#include <optional>
#include <string>
#include <string_view>

#include "jsonschema/compiler.hpp"
#include "jsonschema/evaluator.hpp"
#include "jsonschema/instance.hpp"
#include "jsonschema/messages.hpp"
#include "platform/json/reader.hpp"

namespace quorvex::jsonschema::internal {
namespace {

// Maps one base64 alphabet character to its 6-bit value (A-Z give 0-25, a-z 26-51, digits 52-61,
// '+' 62, '/' 63) and returns -1 for anything else, '=' included.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// RFC 4648 base64 with padding; nothing when `text` is not that.
std::optional<std::string> DecodeBase64(std::string_view text) {
  // Each group of four characters yields up to three bytes, so any other length is rejected; an
  // empty string passes and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      bool last_group = i + 4 == text.size();
      // '=' is accepted only in the final group at position 2 or 3, and at position 2 only when
      // position 3 is also '='; "QQ==" and "QUI=" pass, while "Q===" and "QQ=A" fail.
      if (c == '=' && last_group && k >= 2 && (k == 3 || text[i + 3] == '=')) {
        v[k] = 0;
        ++padding;
        continue;
      }
      v[k] = Base64Value(c);
      if (v[k] < 0 || padding > 0) return std::nullopt;
    }
    // Packs the four 6-bit values into 24 bits; for example, "TWFu" gives 19, 22, 5, 46, which
    // pack to 0x4D616E and decode to "Man".
    unsigned bits = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>((bits >> 16) & 0xFF));
    // One '=' drops the last byte and two drop the last two, so "QQ==" yields only "A".
    if (padding < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(bits & 0xFF));
  }
  return out;
}

bool IsJson(const std::string& text) {
  try {
    // Only whether ParseError is thrown matters; the parsed value is discarded.
    json::Parse(text);
    return true;
  } catch (const json::ParseError&) {
    return false;
  }
}

class ContentKeyword final : public Keyword {
 public:
  ContentKeyword(bool base64, bool json_media)
      : base64_(base64), json_media_(json_media) {}
  bool Evaluate(Evaluator& ev, const json::Value& v,
                Annotations*) const override {
    // Non-string instances pass, because these keywords constrain only strings.
    if (!v.is_string()) return true;
    std::optional<std::string> decoded;
    if (base64_) {
      decoded = DecodeBase64(v.as_string());
      if (!decoded) {
        // The message is built only for detailed output; the result is false either way.
        if (ev.detailed())
          ev.Error("contentEncoding", Message::kContentEncoding,
                   {QuotedArg(v.as_string()), "base64"});
        return false;
      }
    }
    // When both keywords apply, the JSON check runs on the decoded bytes rather than on the raw
    // string.
    if (json_media_ && !IsJson(decoded ? *decoded : v.as_string())) {
      if (ev.detailed()) {
        ev.Error("contentMediaType", Message::kContentMediaType,
                 {QuotedArg(v.as_string()), "application/json"});
      }
      return false;
    }
    return true;
  }

 private:
  bool base64_;
  bool json_media_;
};

bool IsString(Compiler& c, std::string_view keyword, const json::Value* v,
              std::string_view expected) {
  // An absent keyword counts as no match, and a non-string value fails compilation; otherwise only
  // an exact match with the one known value enables the check.
  if (v == nullptr) return false;
  if (!v->is_string())
    c.Fail(keyword, "expected a string but found " + std::string(TypeOf(*v)));
  return v->as_string() == expected;
}

}  // namespace

void CompileContentKeywords(Compiler& c, Node& node) {
  // Only draft 7 compiles these keywords into assertions; every other dialect adds nothing here.
  if (c.dialect().dialect != Dialect::kDraft7) return;
  const json::Value& s = c.schema();
  bool base64 =
      IsString(c, "contentEncoding", s.Find("contentEncoding"), "base64");
  bool json_media = IsString(c, "contentMediaType", s.Find("contentMediaType"),
                             "application/json");
  // The keyword is added only when at least one value is recognized, so unknown encodings or media
  // types get no check.
  if (base64 || json_media)
    node.keywords.push_back(
        std::make_unique<ContentKeyword>(base64, json_media));
}

}  // namespace quorvex::jsonschema::internal
