// libFuzzer target for the JSON reader and writer. Any input may be refused
// with ParseError, but nothing else may go wrong, and what is accepted must
// survive a round trip:
// - the lenient reader (comments, trailing commas) accepts all the strict
//   reader accepts and reads the same value;
// - writing an accepted value and reading the text back gives the same
//   value, and writing that again gives the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

namespace {

namespace json = quorvex::json;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "json_reader_fuzz: %s\n", what);
  std::abort();
}

bool TryParse(std::string_view text, const json::ReadOptions& options,
              json::Value& out) {
  try {
    out = json::Parse(text, options);
    return true;
  } catch (const json::ParseError& e) {
    if (e.offset() > text.size()) Fail("parse error offset beyond the input");
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json::ReadOptions lenient;
  lenient.allow_comments = true;
  lenient.allow_trailing_commas = true;

  json::Value strict_value;
  bool strict_ok = TryParse(text, json::ReadOptions{}, strict_value);
  json::Value lenient_value;
  bool lenient_ok = TryParse(text, lenient, lenient_value);
  if (strict_ok && !lenient_ok)
    Fail("lenient reader refuses what the strict reader accepts");
  if (strict_ok && !(strict_value == lenient_value))
    Fail("strict and lenient readers disagree");
  if (!lenient_ok) return 0;

  std::string written;
  try {
    written = json::Write(lenient_value);
  } catch (const json::WriteError&) {
    Fail("writer refuses a value the reader accepted");
  }
  json::Value reread;
  if (!TryParse(written, json::ReadOptions{}, reread))
    Fail("written text does not read back");
  if (!(reread == lenient_value)) Fail("round trip changed the value");
  if (json::Write(reread) != written)
    Fail("second write differs from the first");
  return 0;
}
