#include "platform/json/reader.hpp"

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <iterator>
#include <string>
#include <vector>

namespace quorvex::json {

namespace bj = boost::json;

namespace detail {

// Pending values of a parse, kept per thread: small documents reuse the
// blocks of the last parse instead of allocating their own.
struct PendingStacks {
  std::vector<Value> items;
  std::vector<Member> members;
  std::vector<bool> in_member;
  std::string part;
};

// Builds values bottom-up on two stacks, each value constructed where it is
// kept: a member's name and value directly in the pending member, an array
// item directly in the pending item. A finished array or object takes the
// last n items (or members) off its stack, each moved once into a block of
// exactly that size.
class ValueBuilder {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  ValueBuilder()
      : items_(stacks_.items),
        members_(stacks_.members),
        in_member_(stacks_.in_member),
        part_(stacks_.part) {}
  ValueBuilder(const ValueBuilder&) = delete;
  ValueBuilder& operator=(const ValueBuilder&) = delete;
  // Empties the stacks (a failed parse leaves values on them) and gives
  // back the blocks a large document made them grow to.
  ~ValueBuilder() {
    items_.clear();
    members_.clear();
    in_member_.clear();
    part_.clear();
    if (items_.capacity() > kKeptEntries) std::vector<Value>().swap(items_);
    if (members_.capacity() > kKeptEntries) {
      std::vector<Member>().swap(members_);
    }
    if (part_.capacity() > kKeptEntries) std::string().swap(part_);
  }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_array_begin(bj::error_code&) { return Open(); }
  bool on_array_end(std::size_t n, bj::error_code&) {
    const auto first = items_.end() - static_cast<std::ptrdiff_t>(n);
    Array array(std::make_move_iterator(first),
                std::make_move_iterator(items_.end()));
    items_.erase(first, items_.end());
    Close().data_.emplace<Array>(std::move(array));
    return true;
  }
  bool on_object_begin(bj::error_code&) { return Open(); }
  bool on_object_end(std::size_t n, bj::error_code&) {
    const auto first = members_.end() - static_cast<std::ptrdiff_t>(n);
    Object object(std::make_move_iterator(first),
                  std::make_move_iterator(members_.end()));
    members_.erase(first, members_.end());
    Close().data_.emplace<Object>(std::move(object));
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    const std::string_view text = Whole(s);
    Slot().data_.emplace<std::string>(text);
    part_.clear();
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    members_.emplace_back(BuildKey(), Whole(s));
    part_.clear();
    key_pending_ = true;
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
    Slot().data_.emplace<bool>(b);
    return true;
  }
  bool on_null(bj::error_code&) {
    Slot().data_.emplace<Value::Null>();
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

  Value TakeResult() { return std::move(items_.back()); }

 private:
  // Where the value just read goes: the member whose name came last, or a
  // new item.
  Value& Slot() {
    if (key_pending_) {
      key_pending_ = false;
      return members_.back().value;
    }
    return items_.emplace_back();
  }

  // A container's place is known only once it closes; remember whether it
  // is a member's value.
  bool Open() {
    in_member_.push_back(key_pending_);
    key_pending_ = false;
    return true;
  }
  Value& Close() {
    key_pending_ = in_member_.back();
    in_member_.pop_back();
    return Slot();
  }

  // The text of a string, name or number whose last piece is `last`. The
  // caller clears part_ once it has copied the text.
  std::string_view Whole(bj::string_view last) {
    if (part_.empty()) return {last.data(), last.size()};
    part_.append(last.data(), last.size());
    return part_;
  }

  bool OnNumber(bj::string_view s) {
    Slot().data_.emplace<Number>(BuildKey(), Whole(s));
    part_.clear();
    return true;
  }

  static constexpr std::size_t kKeptEntries = 1024;
  static thread_local PendingStacks stacks_;

  std::vector<Value>& items_;
  std::vector<Member>& members_;
  std::vector<bool>& in_member_;
  std::string& part_;
  bool key_pending_ = false;
};

thread_local PendingStacks ValueBuilder::stacks_;

}  // namespace detail

namespace {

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
  bj::basic_parser<detail::ValueBuilder> parser(ToParseOptions(options));
  bj::error_code ec;
  const std::size_t consumed =
      parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && consumed < text.size()) ec = bj::error::extra_data;
  if (ec) {
    // On some failures inside comments the parser reports no meaningful
    // count; never name an offset past the end of the text.
    const std::size_t offset = std::min(consumed, text.size());
    throw ParseError("Invalid JSON at offset " + std::to_string(offset) + ": " +
                         ec.message() + ".",
                     offset);
  }
  return parser.handler().TakeResult();
}

}  // namespace quorvex::json
