#include "platform/json/writer.hpp"

#include <array>
#include <cstdint>

namespace quorvex::json {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Bytes that cannot be copied through as they are: control characters, the
// quotation mark, the reverse solidus and every byte of a multi-byte
// sequence (so that supplementary characters can be escaped).
constexpr std::array<bool, 256> MakeSpecialTable() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  for (int c = 0x80; c < 0x100; ++c) table[c] = true;
  return table;
}
constexpr std::array<bool, 256> kSpecial = MakeSpecialTable();

void AppendUnicodeEscape(std::string& out, std::uint32_t unit) {
  char escape[6] = {'\\',
                    'u',
                    kHex[(unit >> 12) & 0xF],
                    kHex[(unit >> 8) & 0xF],
                    kHex[(unit >> 4) & 0xF],
                    kHex[unit & 0xF]};
  out.append(escape, sizeof escape);
}

// Length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i,
                               std::uint32_t& code_point) {
  const auto byte = [&](std::size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  const unsigned char lead = byte(i);
  std::size_t length;
  std::uint32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  const bool overlong = (length == 3 && cp < 0x800) ||
                        (length == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  code_point = cp;
  return length;
}

class Writer {
 public:
  Writer(std::string& out, std::size_t max_depth)
      : out_(out), max_depth_(max_depth) {}

  void WriteValue(const Value& value, std::size_t depth) {
    switch (value.kind()) {
      case Kind::kUndefined:
        out_.append("{}");
        return;
      case Kind::kNull:
        out_.append("null");
        return;
      case Kind::kBoolean:
        out_.append(value.as_bool() ? "true" : "false");
        return;
      case Kind::kNumber:
        out_.append(value.as_number().text());
        return;
      case Kind::kString:
        WriteString(out_, value.as_string());
        return;
      case Kind::kArray: {
        CheckDepth(depth);
        out_.push_back('[');
        bool first = true;
        for (const Value& item : value.as_array()) {
          if (!first) out_.push_back(',');
          first = false;
          WriteValue(item, depth + 1);
        }
        out_.push_back(']');
        return;
      }
      case Kind::kObject: {
        CheckDepth(depth);
        out_.push_back('{');
        bool first = true;
        for (const Member& member : value.as_object()) {
          if (!first) out_.push_back(',');
          first = false;
          WriteString(out_, member.name);
          out_.push_back(':');
          WriteValue(member.value, depth + 1);
        }
        out_.push_back('}');
        return;
      }
    }
  }

 private:
  void CheckDepth(std::size_t depth) {
    if (depth >= max_depth_) {
      throw WriteError("JSON value nested deeper than " +
                       std::to_string(max_depth_) + " levels.");
    }
  }

  std::string& out_;
  const std::size_t max_depth_;
};

}  // namespace

void WriteString(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!kSpecial[c]) {
      ++i;
      continue;
    }
    out.append(text.data() + run, i - run);
    if (c >= 0x80) {
      std::uint32_t cp = 0;
      const std::size_t length = Utf8SequenceLength(text, i, cp);
      if (length == 0) {
        AppendUnicodeEscape(out, 0xFFFD);  // not UTF-8: never pass it on
        ++i;
      } else if (cp >= 0x10000) {
        cp -= 0x10000;
        AppendUnicodeEscape(out, 0xD800 + (cp >> 10));
        AppendUnicodeEscape(out, 0xDC00 + (cp & 0x3FF));
        i += length;
      } else {
        out.append(text.data() + i, length);
        i += length;
      }
      run = i;
      continue;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: AppendUnicodeEscape(out, c); break;
    }
    run = ++i;
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void WriteTo(std::string& out, const Value& value, std::size_t max_depth) {
  Writer(out, max_depth).WriteValue(value, 0);
}

std::string Write(const Value& value, std::size_t max_depth) {
  std::string out;
  // Most texts written are request-sized; skipping the first doublings of
  // the buffer is cheaper than measuring the value first.
  out.reserve(512);
  WriteTo(out, value, max_depth);
  return out;
}

}  // namespace quorvex::json
