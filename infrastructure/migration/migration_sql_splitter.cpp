#include "infrastructure/migration/migration_sql_splitter.hpp"

#include "shared/infrastructure/db/sql_text.hpp"

namespace quorvex::infrastructure::migrations {
namespace {

using shared::infrastructure::database::SqlPart;
using shared::infrastructure::database::SqlScanner;
using shared::infrastructure::database::SqlSpan;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

class Splitter {
 public:
  explicit Splitter(std::string_view text) : text_(text) {}

  std::vector<std::string> Run() {
    SqlScanner scanner(text_);
    SqlSpan span;
    while (scanner.Next(span)) {
      if (span.part == SqlPart::kComment) continue;
      if (span.part != SqlPart::kCode) {
        has_code_ = true;
        continue;
      }
      // Only a semicolon in code ends a statement.
      for (std::size_t i = 0; i < span.text.size(); ++i) {
        const char c = span.text[i];
        if (c == ';') {
          EndStatement(span.offset + i);
          start_ = span.offset + i + 1;
        } else if (!IsBlank(c)) {
          has_code_ = true;
        }
      }
    }
    EndStatement(text_.size());
    return std::move(statements_);
  }

 private:
  void EndStatement(std::size_t end) {
    if (has_code_) {
      std::string_view statement = text_.substr(start_, end - start_);
      while (!statement.empty() && IsBlank(statement.front()))
        statement.remove_prefix(1);
      while (!statement.empty() && IsBlank(statement.back()))
        statement.remove_suffix(1);
      statements_.emplace_back(statement);
    }
    has_code_ = false;
  }

  std::string_view text_;
  std::size_t start_ = 0;
  bool has_code_ = false;
  std::vector<std::string> statements_;
};

}  // namespace

std::vector<std::string> SplitSqlStatements(std::string_view script) {
  return Splitter(script).Run();
}

}  // namespace quorvex::infrastructure::migrations
