#include "platform/json/reader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <string>
#include <vector>

namespace quorvex::json {
namespace {

namespace bj = boost::json;

// Builds values in place: scalars go straight into the innermost open
// container, and a container moves into its parent once, when it closes.
class Builder {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  Builder() { open_.reserve(16); }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_array_begin(bj::error_code&) {
    open_.push_back(Open{Value::MakeArray(), std::move(key_)});
    return true;
  }
  bool on_array_end(std::size_t, bj::error_code&) { return Close(); }
  bool on_object_begin(bj::error_code&) {
    open_.push_back(Open{Value::MakeObject(), std::move(key_)});
    return true;
  }
  bool on_object_end(std::size_t, bj::error_code&) { return Close(); }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    return Emit(Value(TakePart(s)));
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    key_ = TakePart(s);
    return true;
  }
  bool on_number_part(bj::string_view s, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, bj::string_view s, bj::error_code&) {
    return Emit(Value(Number(TakePart(s))));
  }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code&) {
    return Emit(Value(Number(TakePart(s))));
  }
  bool on_double(double, bj::string_view s, bj::error_code&) {
    return Emit(Value(Number(TakePart(s))));
  }
  bool on_bool(bool b, bj::error_code&) { return Emit(Value(b)); }
  bool on_null(bj::error_code&) { return Emit(Value(nullptr)); }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

  Value TakeResult() { return std::move(result_); }

 private:
  struct Open {
    Value value;
    std::string key;  // the member name this container is the value of
  };

  bool Emit(Value value) {
    if (open_.empty()) {
      result_ = std::move(value);
    } else if (Value& parent = open_.back().value; parent.is_array()) {
      parent.as_array().push_back(std::move(value));
    } else {
      parent.as_object().push_back(Member{std::move(key_), std::move(value)});
    }
    return true;
  }

  bool Close() {
    Open done = std::move(open_.back());
    open_.pop_back();
    key_ = std::move(done.key);
    return Emit(std::move(done.value));
  }

  std::string TakePart(bj::string_view last) {
    if (part_.empty()) return std::string(last.data(), last.size());
    part_.append(last.data(), last.size());
    std::string result = std::move(part_);
    part_.clear();
    return result;
  }

  std::vector<Open> open_;
  std::string key_;
  std::string part_;
  Value result_;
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
    throw ParseError("Invalid JSON at offset " + std::to_string(consumed) +
                         ": " + ec.message() + ".",
                     consumed);
  }
  return parser.handler().TakeResult();
}

}  // namespace quorvex::json
