#include "platform/json/writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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
  const bool overlong =
      (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  code_point = cp;
  return length;
}

// The word scan reads the first special byte off the low end of the word.
constexpr bool kWordScan = std::endian::native == std::endian::little;

// A nonzero byte for each byte of `word` that must not be copied through
// (the lowest one is always exact, which is all the callers read).
std::uint64_t SpecialBytes(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const auto zero_byte = [](std::uint64_t v) {
    return (v - kOnes) & ~v & kHigh;
  };
  const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;
  return control | zero_byte(word ^ (kOnes * '"')) |
         zero_byte(word ^ (kOnes * '\\')) | (word & kHigh);
}

// How many bytes at the start of [in, last) are clean; with kCopy, also
// copies them to `out`. Words are stored before they are looked at (bytes
// past the clean ones are overwritten later); the end of the text is read
// as a word that overlaps what was already found clean, and texts under a
// word as two overlapping half words.
template <bool kCopy>
std::size_t CleanRun(const char* in, const char* last, char* out) {
  const std::size_t size = static_cast<std::size_t>(last - in);
  if constexpr (kWordScan) {
    if (size >= 8) {
      std::size_t done = 0;
      while (true) {
        if (size - done < 8) done = size - 8;
        std::uint64_t word;
        std::memcpy(&word, in + done, 8);
        if constexpr (kCopy) std::memcpy(out + done, &word, 8);
        const std::uint64_t special = SpecialBytes(word);
        if (special != 0) return done + std::countr_zero(special) / 8;
        done += 8;
        if (done == size) return size;
      }
    }
    if (size >= 4) {
      std::uint32_t low;
      std::uint32_t high;
      std::memcpy(&low, in, 4);
      std::memcpy(&high, last - 4, 4);
      if constexpr (kCopy) {
        std::memcpy(out, &low, 4);
        std::memcpy(out + size - 4, &high, 4);
      }
      const std::uint64_t special =
          SpecialBytes(low | (std::uint64_t{high} << 32));
      if (special == 0) return size;
      const std::size_t at = std::countr_zero(special) / 8;
      return at < 4 ? at : size - 8 + at;
    }
  }
  std::size_t done = 0;
  while (done != size && !kSpecial[static_cast<unsigned char>(in[done])]) {
    if constexpr (kCopy) out[done] = in[done];
    ++done;
  }
  return done;
}

// Writes into the string's own buffer through a cursor: the string is grown
// ahead of each piece (room is checked once per piece, not per byte) and cut
// back to what was written when the writer ends, also when it throws.
class Writer {
 public:
  Writer(std::string& out, std::size_t max_depth)
      : out_(out), max_depth_(max_depth), begin_(out.size()) {
    next_ = out_.data() + begin_;
    end_ = next_;
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { out_.resize(static_cast<std::size_t>(next_ - out_.data())); }

  void WriteValue(const Value& value, std::size_t depth) {
    switch (value.kind()) {
      case Kind::kUndefined:
        Put("{}");
        return;
      case Kind::kNull:
        Put("null");
        return;
      case Kind::kBoolean:
        if (value.as_bool()) {
          Put("true");
        } else {
          Put("false");
        }
        return;
      case Kind::kNumber:
        PutText(value.as_number().text());
        return;
      case Kind::kString:
        PutString(value.as_string());
        return;
      case Kind::kArray: {
        CheckDepth(depth);
        const Array& array = value.as_array();
        Room(2);
        *next_++ = '[';
        for (std::size_t i = 0; i < array.size(); ++i) {
          if (i != 0) {
            Room(1);
            *next_++ = ',';
          }
          WriteValue(array[i], depth + 1);
        }
        Room(1);
        *next_++ = ']';
        return;
      }
      case Kind::kObject: {
        CheckDepth(depth);
        const Object& object = value.as_object();
        Room(2);
        *next_++ = '{';
        for (std::size_t i = 0; i < object.size(); ++i) {
          if (i != 0) {
            Room(1);
            *next_++ = ',';
          }
          PutString(object[i].name);
          Room(1);
          *next_++ = ':';
          WriteValue(object[i].value, depth + 1);
        }
        Room(1);
        *next_++ = '}';
        return;
      }
    }
  }

  // Quoted and escaped. Clean runs are copied a word at a time (see
  // CleanRun); room is checked once for the whole text and again only
  // before each escape, for the rest of the text and the widest escape.
  void PutString(std::string_view text) {
    const char* in = text.data();
    const char* const last = in + text.size();
    Room(text.size() + kSlack);
    *next_++ = '"';
    while (true) {
      const std::size_t clean = CleanRun<true>(in, last, next_);
      in += clean;
      next_ += clean;
      if (in == last) break;
      Room(static_cast<std::size_t>(last - in) + kSlack + kWidestEscape);
      in = PutSpecial(in, last);
    }
    *next_++ = '"';
  }

 private:
  static constexpr std::size_t kGrowth = 64;
  // The quotes.
  static constexpr std::size_t kSlack = 2;
  // A supplementary character: two \uXXXX escapes.
  static constexpr std::size_t kWidestEscape = 12;

  // Writes the escape or the checked UTF-8 sequence at `in`; returns what
  // follows it.
  const char* PutSpecial(const char* in, const char* last) {
    const unsigned char c = static_cast<unsigned char>(*in);
    if (c >= 0x80) {
      std::uint32_t cp = 0;
      const std::size_t length = Utf8SequenceLength(
          std::string_view(in, static_cast<std::size_t>(last - in)), 0, cp);
      if (length == 0) {
        PutUnicodeEscape(0xFFFD);  // not UTF-8: never pass it on
        return in + 1;
      }
      if (cp >= 0x10000) {
        cp -= 0x10000;
        PutUnicodeEscape(0xD800 + (cp >> 10));
        PutUnicodeEscape(0xDC00 + (cp & 0x3FF));
      } else {
        std::memcpy(next_, in, length);
        next_ += length;
      }
      return in + length;
    }
    char short_form = 0;
    switch (c) {
      case '"':
        short_form = '"';
        break;
      case '\\':
        short_form = '\\';
        break;
      case '\b':
        short_form = 'b';
        break;
      case '\f':
        short_form = 'f';
        break;
      case '\n':
        short_form = 'n';
        break;
      case '\r':
        short_form = 'r';
        break;
      case '\t':
        short_form = 't';
        break;
      default:
        PutUnicodeEscape(c);
        return in + 1;
    }
    next_[0] = '\\';
    next_[1] = short_form;
    next_ += 2;
    return in + 1;
  }

  void PutUnicodeEscape(std::uint32_t unit) {
    next_[0] = '\\';
    next_[1] = 'u';
    next_[2] = kHex[(unit >> 12) & 0xF];
    next_[3] = kHex[(unit >> 8) & 0xF];
    next_[4] = kHex[(unit >> 4) & 0xF];
    next_[5] = kHex[unit & 0xF];
    next_ += 6;
  }

  template <std::size_t N>
  void Put(const char (&text)[N]) {
    Room(N - 1);
    std::memcpy(next_, text, N - 1);
    next_ += N - 1;
  }

  void PutText(std::string_view text) {
    Room(text.size());
    std::memcpy(next_, text.data(), text.size());
    next_ += text.size();
  }

  void Room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - next_) < n) Grow(n);
  }

  // Room grows with what this writer wrote, not with the string: appending
  // a little to a long text must not fill its whole spare capacity. Nor is
  // a block allocated for room beyond what is needed while the capacity
  // still holds that (a short quoted name stays in the inline buffer).
  void Grow(std::size_t n) {
    const std::size_t used = static_cast<std::size_t>(next_ - out_.data());
    const std::size_t spare = out_.capacity() - used;
    std::size_t room = std::max(n, used - begin_ + kGrowth);
    if (n <= spare) room = std::min(room, spare);
    out_.resize(used + room);
    next_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  void CheckDepth(std::size_t depth) {
    if (depth >= max_depth_) {
      throw WriteError("JSON value nested deeper than " +
                       std::to_string(max_depth_) + " levels.");
    }
  }

  std::string& out_;
  const std::size_t max_depth_;
  const std::size_t begin_;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace

void WriteString(std::string& out, std::string_view text) {
  // Most texts need no escape: they are appended whole, without a writer.
  const char* const last = text.data() + text.size();
  if (CleanRun<false>(text.data(), last, nullptr) == text.size()) {
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return;
  }
  Writer(out, kMaxWriteDepth).PutString(text);
}

void WriteTo(std::string& out, const Value& value, std::size_t max_depth) {
  Writer(out, max_depth).WriteValue(value, 0);
}

std::string Write(const Value& value, std::size_t max_depth) {
  // Written into a buffer kept per thread, then copied once into a string of
  // exactly that size: no regrowth on the way, no spare capacity handed out.
  static constexpr std::size_t kKeptBuffer = 64 * 1024;
  thread_local std::string buffer;
  struct Release {
    ~Release() {
      if (buffer.capacity() > kKeptBuffer) std::string().swap(buffer);
    }
  } release;
  buffer.clear();
  Writer(buffer, max_depth).WriteValue(value, 0);
  return buffer;
}

}  // namespace quorvex::json
