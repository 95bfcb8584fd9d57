/*
 * Cuts a script into statement strings by copying each span that FindSqlStatements reports, as an
 * offset and a length, out of the script.
 */
#include "infrastructure/migration/migration_sql_splitter.hpp"

#include "shared/infrastructure/db/sql_text.hpp"

namespace quorvex::infrastructure::migrations {

std::vector<std::string> SplitSqlStatements(std::string_view script) {
  std::vector<std::string> statements;
  for (const auto& statement :
       shared::infrastructure::database::FindSqlStatements(script)) {
    statements.emplace_back(script.substr(statement.offset, statement.length));
  }
  return statements;
}

}  // namespace quorvex::infrastructure::migrations
