/*
 * Reads and builds PostgreSQL text without running it: it checks and quotes identifiers, fills
 * statement templates with plain names, cuts text into lexical spans and finds statements.
 * SqlScanner::Next looks at the one or two characters at its position and hands the rest of the
 * span to QuotedEnd, CommentEnd, DollarTagEnd or CodeEnd. CodeEnd stops exactly where another kind
 * of span would open, so the next call picks that span up. FindSqlStatements drives the scanner
 * and searches only code spans for semicolons.
 */
#include "shared/infrastructure/db/sql_text.hpp"

#include <stdexcept>

#include "platform/text/ascii.hpp"

namespace quorvex::shared::infrastructure::database {
namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Cast to unsigned char because plain char may be signed; every byte from 0x80 up counts, so the
// bytes of a non-ASCII character never split a word.
bool IsHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// The server's identifier characters: letters, digits, "_", "$" and every
// byte of a non-ASCII character.
bool IsWordChar(char c) {
  return IsAsciiLetter(c) || IsDigit(c) || c == '_' || c == '$' || IsHigh(c);
}
bool IsTagStart(char c) { return IsAsciiLetter(c) || c == '_' || IsHigh(c); }
bool IsTagChar(char c) { return IsTagStart(c) || IsDigit(c); }

}  // namespace

bool IsPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!IsAsciiLetter(c) && !IsDigit(c) && c != '_') return false;
  }
  return true;
}

// Each double quote is doubled, so a"b becomes "a""b", and an empty name gives two quotes; the
// reserve covers only the outer quotes.
std::string QuoteIdentifier(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '"';
  for (const char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string FillSqlTemplate(std::string_view text,
                            std::initializer_list<SqlSlot> slots) {
  std::string filled;
  filled.reserve(text.size());
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t open = text.find('{', from);
    if (open == std::string_view::npos) break;
    // The name is everything up to the first "}" after the "{", so braces do not nest.
    const std::size_t close = text.find('}', open);
    if (close == std::string_view::npos) {
      throw std::invalid_argument(
          "A statement template has a \"{\" without "
          "its \"}\".");
    }
    filled.append(text, from, open - from);
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const SqlSlot* slot = nullptr;
    // There is no break, so of two slots with one name the later one is used.
    for (const SqlSlot& candidate : slots) {
      if (candidate.name == name) slot = &candidate;
    }
    if (slot == nullptr) {
      throw std::invalid_argument("No value for the slot \"" +
                                  std::string(name) +
                                  "\" of a statement template.");
    }
    for (std::size_t i = 0; i < slot->values.size(); ++i) {
      const std::string_view value = slot->values[i];
      // Values are checked one by one; a later bad value throws after earlier ones were appended,
      // but only to this local string.
      if (!IsPlainIdentifier(value)) {
        throw std::invalid_argument("The slot \"" + std::string(name) +
                                    "\" of a statement template takes only "
                                    "plain identifiers.");
      }
      filled += i == 0 ? slot->lead : slot->separator;
      std::size_t start = 0;
      // Every "{}" in item takes the value: item "{}=v.{}" with key_a writes key_a=v.key_a; an
      // item without "{}" is written unchanged for each value.
      for (std::size_t mark = slot->item.find("{}");
           mark != std::string_view::npos;
           mark = slot->item.find("{}", start)) {
        filled.append(slot->item, start, mark - start);
        filled += value;
        start = mark + 2;
      }
      filled.append(slot->item, start);
    }
    from = close + 1;
  }
  filled.append(text, from);
  return filled;
}

bool SqlScanner::Next(SqlSpan& span) {
  if (pos_ >= text_.size()) return false;
  const std::size_t start = pos_;
  const char c = text_[pos_];
  const char after = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
  SqlPart part = SqlPart::kCode;
  std::size_t end = 0;
  if (c == '\'') {
    part = SqlPart::kString;
    end = QuotedEnd(pos_, false);
  } else if ((c == 'E' || c == 'e') && after == '\'') {
    // Only reached at the start of a word: CodeEnd stops before such an E.
    part = SqlPart::kString;
    end = QuotedEnd(pos_ + 1, true);
  } else if (c == '"') {
    part = SqlPart::kQuotedIdentifier;
    end = QuotedEnd(pos_, false);
  } else if ((c == '-' && after == '-') || (c == '/' && after == '*')) {
    part = SqlPart::kComment;
    end = CommentEnd(pos_);
  } else if (const std::size_t tag_end = c == '$' ? DollarTagEnd(pos_) : 0;
             tag_end != 0) {
    part = SqlPart::kDollarQuoted;
    const std::string_view tag = text_.substr(pos_, tag_end - pos_);
    const std::size_t close = text_.find(tag, tag_end);
    end = close == std::string_view::npos ? text_.size() : close + tag.size();
  } else {
    end = CodeEnd(pos_);
  }
  // Each branch ends past start, CodeEnd included since it is reached only when nothing else opens
  // here, so every call consumes at least one character.
  pos_ = end;
  span = SqlSpan{part, start, text_.substr(start, end - start)};
  return true;
}

// Code runs up to the next span of another kind that starts outside a word.
std::size_t SqlScanner::CodeEnd(std::size_t from) const {
  std::size_t i = from;
  while (i < text_.size()) {
    const char c = text_[i];
    const char after = i + 1 < text_.size() ? text_[i + 1] : '\0';
    if (c == '\'' || c == '"' || (c == '-' && after == '-') ||
        (c == '/' && after == '*') || (c == '$' && DollarTagEnd(i) != 0)) {
      return i;
    }
    // Words are skipped whole, so a "$" or "E" inside a word is never taken as an opener; a quote
    // right after a word still opens a string, as in xE'a'.
    if (IsWordChar(c)) {
      std::size_t word_end = i;
      while (word_end < text_.size() && IsWordChar(text_[word_end])) {
        ++word_end;
      }
      // Only a one-letter word E or e directly before a quote ends code here, leaving Next to read
      // an escape string; "1e'a'" is a two-letter word, so its quote opens a plain string.
      const bool escape_string = word_end - i == 1 && (c == 'E' || c == 'e') &&
                                 word_end < text_.size() &&
                                 text_[word_end] == '\'';
      if (escape_string) return i;
      i = word_end;
    } else {
      ++i;
    }
  }
  return i;
}

// End of a quoted run whose opening quote is at `quote`: a doubled quote
// stands for itself; with `backslash`, a backslash takes the next character.
std::size_t SqlScanner::QuotedEnd(std::size_t quote, bool backslash) const {
  const char mark = text_[quote];
  std::size_t i = quote + 1;
  while (i < text_.size()) {
    const char c = text_[i];
    if (backslash && c == '\\') {
      i += 2;
    } else if (c == mark) {
      if (i + 1 < text_.size() && text_[i + 1] == mark) {
        i += 2;
      } else {
        return i + 1;
      }
    } else {
      ++i;
    }
  }
  return text_.size();
}

std::size_t SqlScanner::CommentEnd(std::size_t from) const {
  if (text_[from] == '-') {
    const std::size_t newline = text_.find('\n', from);
    return newline == std::string_view::npos ? text_.size() : newline;
  }
  int depth = 0;
  std::size_t i = from;
  while (i + 1 < text_.size()) {
    if (text_[i] == '/' && text_[i + 1] == '*') {
      ++depth;
      i += 2;
    } else if (text_[i] == '*' && text_[i + 1] == '/') {
      i += 2;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return text_.size();
}

// The end of the opening "$tag$" at `from`, or 0 when none starts there.
std::size_t SqlScanner::DollarTagEnd(std::size_t from) const {
  std::size_t i = from + 1;
  if (i < text_.size() && text_[i] != '$') {
    if (!IsTagStart(text_[i])) return 0;
    while (i < text_.size() && IsTagChar(text_[i])) ++i;
  }
  // A tag that is not followed by "$", as in "$abc" at the end or "$ab c", opens nothing.
  if (i >= text_.size() || text_[i] != '$') return 0;
  return i + 1;
}

std::vector<SqlStatement> FindSqlStatements(std::string_view text) {
  std::vector<SqlStatement> statements;
  std::size_t start = 0;
  // Whether the current piece holds anything besides blanks and comments; a piece without it is
  // dropped.
  bool has_code = false;
  auto end_statement = [&](std::size_t end) {
    if (has_code) {
      // Only blanks are trimmed, so a comment before or inside a statement stays within its range.
      const std::string_view piece =
          quorvex::text::TrimAsciiSpace(text.substr(start, end - start));
      statements.push_back(
          {static_cast<std::size_t>(piece.data() - text.data()), piece.size()});
    }
    has_code = false;
  };
  SqlScanner scanner(text);
  SqlSpan span;
  while (scanner.Next(span)) {
    if (span.part == SqlPart::kComment) continue;
    // Literals, quoted names and bodies make the piece count, but they are never searched for ";".
    if (span.part != SqlPart::kCode) {
      has_code = true;
      continue;
    }
    for (std::size_t i = 0; i < span.text.size(); ++i) {
      const char c = span.text[i];
      if (c == ';') {
        end_statement(span.offset + i);
        start = span.offset + i + 1;
      } else if (!quorvex::text::IsAsciiSpace(c)) {
        has_code = true;
      }
    }
  }
  // The text after the last semicolon; for "a;" it is empty and dropped, which leaves one
  // statement.
  end_statement(text.size());
  return statements;
}

}  // namespace quorvex::shared::infrastructure::database
