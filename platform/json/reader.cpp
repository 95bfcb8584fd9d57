#include "platform/json/reader.hpp"

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <string>
#include <vector>

namespace quorvex::json {
namespace {

namespace bj = boost::json;

// Builds values bottom-up on a stack: a finished array or object takes the
// last n values (and keys) off the stack.
class Builder {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  Builder() {
    // Room for a typical payload's pending values, so small documents do
    // not regrow the stacks several times.
    values_.reserve(64);
    keys_.reserve(32);
  }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_array_begin(bj::error_code&) { return true; }
  bool on_array_end(std::size_t n, bj::error_code&) {
    Array array;
    array.reserve(n);
    auto first = values_.end() - static_cast<std::ptrdiff_t>(n);
    std::move(first, values_.end(), std::back_inserter(array));
    values_.erase(first, values_.end());
    values_.emplace_back(std::move(array));
    return true;
  }
  bool on_object_begin(bj::error_code&) { return true; }
  bool on_object_end(std::size_t n, bj::error_code&) {
    Object object;
    object.reserve(n);
    auto first_value = values_.end() - static_cast<std::ptrdiff_t>(n);
    auto first_key = keys_.end() - static_cast<std::ptrdiff_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
      object.emplace_back(std::move(first_key[i]), std::move(first_value[i]));
    }
    values_.erase(first_value, values_.end());
    keys_.erase(first_key, keys_.end());
    values_.emplace_back(std::move(object));
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    values_.emplace_back(TakePart(s));
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    keys_.push_back(TakePart(s));
    return true;
  }
  bool on_number_part(bj::string_view s, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, bj::string_view s, bj::error_code&) {
    return OnNumber(s);
  }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code&) {
    return OnNumber(s);
  }
  bool on_double(double, bj::string_view s, bj::error_code&) {
    return OnNumber(s);
  }
  bool on_bool(bool b, bj::error_code&) {
    values_.emplace_back(b);
    return true;
  }
  bool on_null(bj::error_code&) {
    values_.emplace_back(nullptr);
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

  Value TakeResult() { return std::move(values_.back()); }

 private:
  std::string TakePart(bj::string_view last) {
    if (part_.empty()) return std::string(last.data(), last.size());
    part_.append(last.data(), last.size());
    std::string result = std::move(part_);
    part_.clear();
    return result;
  }

  bool OnNumber(bj::string_view s) {
    values_.emplace_back(Number(TakePart(s)));
    return true;
  }

  std::vector<Value> values_;
  std::vector<std::string> keys_;
  std::string part_;
};

bj::parse_options ToParseOptions(const ReadOptions& options) {
  bj::parse_options result;
  result.allow_comments = options.allow_comments;
  result.allow_trailing_commas = options.allow_trailing_commas;
  result.allow_invalid_utf8 = false;
  result.max_depth = options.max_depth;
  return result;
}

}  // namespace

Value Parse(std::string_view text, const ReadOptions& options) {
  bj::basic_parser<Builder> parser(ToParseOptions(options));
  bj::error_code ec;
  const std::size_t consumed =
      parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && consumed < text.size()) ec = bj::error::extra_data;
  if (ec) {
    // On some failures inside comments the parser reports no meaningful
    // count; never name an offset past the end of the text.
    const std::size_t offset = std::min(consumed, text.size());
    throw ParseError("Invalid JSON at offset " + std::to_string(offset) +
                         ": " + ec.message() + ".",
                     offset);
  }
  return parser.handler().TakeResult();
}

}  // namespace quorvex::json
