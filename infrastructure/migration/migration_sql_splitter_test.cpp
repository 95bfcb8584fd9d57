/*
 * A table-driven check of SplitSqlStatements. It covers empty and comment-only scripts, every
 * quoting form that must hide a semicolon, and positional parameters or dollar signs inside words,
 * which must not open a dollar quote.
 */
#include "infrastructure/migration/migration_sql_splitter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex::infrastructure::migrations {
namespace {

using Statements = std::vector<std::string>;

TEST(MigrationSqlSplitterTest, SplitsOnlyAtStatementEnds) {
  struct Case {
    const char* script;
    Statements expected;
  };
  // Expected pieces keep their inner comments and quotes exactly and lose only the terminating
  // semicolon; ";;" shows that empty pieces vanish.
  const Case cases[] = {
      {"", {}},
      {"  \n\t ", {}},
      {"-- only a comment;\n-- and another", {}},
      {"/* block; /* nested; */ still comment; */", {}},
      {";;", {}},
      {"SELECT 1; SELECT 2", {"SELECT 1", "SELECT 2"}},
      {"SELECT 'a;b'; SELECT 'it''s;'", {"SELECT 'a;b'", "SELECT 'it''s;'"}},
      {"SELECT E'x\\';y'; SELECT 2", {"SELECT E'x\\';y'", "SELECT 2"}},
      // Outside an E'' string the backslash is an ordinary character.
      {"SELECT 'x\\'; SELECT 2", {"SELECT 'x\\'", "SELECT 2"}},
      {"SELECT \"a;\"\"b\" FROM t; SELECT 2",
       {"SELECT \"a;\"\"b\" FROM t", "SELECT 2"}},
      {"DO $$ BEGIN PERFORM 1; END $$; SELECT 2",
       {"DO $$ BEGIN PERFORM 1; END $$", "SELECT 2"}},
      {"SELECT $tag$ a; $$ b; $tag$; SELECT 2",
       {"SELECT $tag$ a; $$ b; $tag$", "SELECT 2"}},
      {"PREPARE p AS SELECT $1; SELECT 2",
       {"PREPARE p AS SELECT $1", "SELECT 2"}},
      {"SELECT 1 -- trailing; comment\n; SELECT 2",
       {"SELECT 1 -- trailing; comment", "SELECT 2"}},
      {"SELECT a$b$c; SELECT 2", {"SELECT a$b$c", "SELECT 2"}},
      {"-- leading comment\nCREATE TABLE t (a int);\n/* tail */\n",
       {"-- leading comment\nCREATE TABLE t (a int)"}},
  };
  for (const Case& c : cases) {
    // Streaming the script names the failing case in the gtest output.
    EXPECT_EQ(SplitSqlStatements(c.script), c.expected) << c.script;
  }
}

}  // namespace
}  // namespace quorvex::infrastructure::migrations
