#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::shared::infrastructure::database {

// The one rule for names that reach SQL text unquoted (columns, aliases,
// key names, table names made from them): non-empty, only the ASCII letters
// A-Z and a-z, the digits 0-9 and "_". Everything else is refused by the
// caller, never escaped.
bool IsPlainIdentifier(std::string_view name);

// `name` as a quoted PostgreSQL identifier: in double quotes, each double
// quote inside doubled. The server keeps the case of a quoted name.
std::string QuoteIdentifier(std::string_view name);

// What fills one "{name}" slot of a statement template: the identifiers
// `values`, each written as `item` with every "{}" in it standing for the
// identifier, joined by `separator`, with `lead` before the first one. A
// slot without values writes nothing, not even its lead.
struct SqlSlot {
  std::string_view name;
  std::vector<std::string_view> values;
  std::string_view item = "{}";
  std::string_view separator = ",";
  std::string_view lead = "";
};

// `text` with each "{name}" replaced by the slot of that name; everything
// else is copied as it stands. Only names reach the text, and only plain
// ones: throws std::invalid_argument for a value that does not pass
// IsPlainIdentifier and for a slot the text names but `slots` lacks (both
// messages name the slot), and for a "{" without its "}".
std::string FillSqlTemplate(std::string_view text,
                            std::initializer_list<SqlSlot> slots);

// What a stretch of PostgreSQL text is, for the code that must not look
// inside literals, quoted names, bodies and comments.
enum class SqlPart {
  kCode,    // anything else: words, numbers, operators, blanks
  kString,  // '...' (a doubled quote inside), E'...' (backslash escapes)
  kQuotedIdentifier,  // "..." (a doubled quote inside)
  kDollarQuoted,      // $$...$$ or $tag$...$tag$
  kComment,           // -- to the end of the line, or /* */ nested
};

struct SqlSpan {
  SqlPart part;
  std::size_t offset;  // into the scanned text
  std::string_view text;
};

// Cuts PostgreSQL text into consecutive spans by the server's lexical rules
// (standard_conforming_strings on): a quote, "--", "/*" or a "$" that opens a
// dollar quote starts a span of its own only outside words, so "a$b$" and
// "x'" stay code; "E" or "e" as a whole word directly before a quote starts
// an escape string; a dollar-quote tag is an identifier without "$" and not
// starting with a digit ("$1" is a parameter, code). A span that is not
// closed runs to the end of the text. Code spans are maximal, so two code
// spans never follow each other. The scanner views the text, which must
// outlive it and its spans; it never fails.
class SqlScanner {
 public:
  explicit SqlScanner(std::string_view text) : text_(text) {}

  // The next span, false at the end of the text.
  bool Next(SqlSpan& span);

 private:
  std::size_t CodeEnd(std::size_t from) const;
  std::size_t QuotedEnd(std::size_t quote, bool backslash) const;
  std::size_t CommentEnd(std::size_t from) const;
  std::size_t DollarTagEnd(std::size_t from) const;

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Where one statement of a PostgreSQL text stands, without the semicolon
// that ends it and without the blanks around it.
struct SqlStatement {
  std::size_t offset;
  std::size_t length;
};

// The statements of `text`, cut at the semicolons in code (never at one in a
// literal, quoted name, body or comment). Pieces that hold nothing but
// blanks and comments are left out, so empty text has no statement.
std::vector<SqlStatement> FindSqlStatements(std::string_view text);

}  // namespace quorvex::shared::infrastructure::database
