#include "infrastructure/migration/migration_sql_splitter.hpp"

#include "platform/text/ascii.hpp"
#include "shared/infrastructure/db/sql_text.hpp"

namespace quorvex::infrastructure::migrations {
namespace {

using shared::infrastructure::database::SqlPart;
using shared::infrastructure::database::SqlScanner;
using shared::infrastructure::database::SqlSpan;

using text::IsAsciiSpace;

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
        } else if (!IsAsciiSpace(c)) {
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
      statements_.emplace_back(
          text::TrimAsciiSpace(text_.substr(start_, end - start_)));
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
