#include "infrastructure/migration/migration_sql_splitter.hpp"

namespace quorvex::infrastructure::migrations {
namespace {

bool IsIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsIdentifierChar(char c) {
  return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

class Splitter {
 public:
  explicit Splitter(std::string_view text) : text_(text) {}

  std::vector<std::string> Run() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ';') {
        EndStatement();
        ++pos_;
        start_ = pos_;
      } else if (c == '-' && Next() == '-') {
        SkipLineComment();
      } else if (c == '/' && Next() == '*') {
        SkipBlockComment();
      } else if (c == '\'') {
        has_code_ = true;
        SkipQuoted('\'', EscapeStringPrefix());
      } else if (c == '"') {
        has_code_ = true;
        SkipQuoted('"', false);
      } else if (c == '$' && TryDollarQuote()) {
        has_code_ = true;
      } else if (IsIdentifierStart(c)) {
        // Whole words, so that "a$b$" and "x'..." stay inside identifiers
        // and string prefixes are recognised.
        has_code_ = true;
        while (pos_ < text_.size() &&
               (IsIdentifierChar(text_[pos_]) || text_[pos_] == '$'))
          ++pos_;
      } else {
        if (!IsBlank(c)) has_code_ = true;
        ++pos_;
      }
    }
    EndStatement();
    return std::move(statements_);
  }

 private:
  char Next() const { return pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0'; }

  // True when the quote at pos_ opens an E'...' string: the word before it
  // is exactly "E" or "e".
  bool EscapeStringPrefix() const {
    if (pos_ == 0) return false;
    const char p = text_[pos_ - 1];
    if (p != 'E' && p != 'e') return false;
    return pos_ < 2 || !IsIdentifierChar(text_[pos_ - 2]);
  }

  void EndStatement() {
    if (has_code_) {
      std::string_view statement = text_.substr(start_, pos_ - start_);
      while (!statement.empty() && IsBlank(statement.front()))
        statement.remove_prefix(1);
      while (!statement.empty() && IsBlank(statement.back()))
        statement.remove_suffix(1);
      statements_.emplace_back(statement);
    }
    has_code_ = false;
  }

  void SkipLineComment() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
  }

  void SkipBlockComment() {
    int depth = 0;
    while (pos_ < text_.size()) {
      if (text_[pos_] == '/' && Next() == '*') {
        ++depth;
        pos_ += 2;
      } else if (text_[pos_] == '*' && Next() == '/') {
        pos_ += 2;
        if (--depth == 0) return;
      } else {
        ++pos_;
      }
    }
  }

  // A doubled quote stands for itself; with backslash escapes a backslash
  // takes the next character.
  void SkipQuoted(char quote, bool backslash_escapes) {
    ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (backslash_escapes && c == '\\') {
        pos_ += 2;
      } else if (c == quote) {
        if (Next() == quote) {
          pos_ += 2;
        } else {
          ++pos_;
          return;
        }
      } else {
        ++pos_;
      }
    }
  }

  // At a "$": a dollar quote is "$" + optional tag (an identifier not
  // starting with a digit) + "$". Anything else ($1 parameters) is no quote.
  bool TryDollarQuote() {
    std::size_t end = pos_ + 1;
    if (end < text_.size() && IsIdentifierStart(text_[end])) {
      while (end < text_.size() && IsIdentifierChar(text_[end])) ++end;
    }
    if (end >= text_.size() || text_[end] != '$') return false;
    const std::string_view delimiter = text_.substr(pos_, end + 1 - pos_);
    const std::size_t close = text_.find(delimiter, end + 1);
    pos_ = close == std::string_view::npos ? text_.size()
                                           : close + delimiter.size();
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
  bool has_code_ = false;
  std::vector<std::string> statements_;
};

}  // namespace

std::vector<std::string> SplitSqlStatements(std::string_view script) {
  return Splitter(script).Run();
}

}  // namespace quorvex::infrastructure::migrations
