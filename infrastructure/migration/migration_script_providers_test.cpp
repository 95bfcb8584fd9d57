/*
 * Checks the script providers against small in-memory modules. The tests cover ScriptsSort moving
 * pattern matches forward with "*" taken literally, and each provider filtering, deduplicating,
 * renaming, ordering and assigning run groups. They also check that an empty filter is refused and
 * that the migration's module list holds only the built-in module.
 */
#include "infrastructure/migration/migration_script_providers.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "infrastructure/migration/migration.hpp"

namespace quorvex::infrastructure::migrations {
namespace {

using quorvex::migrations::EmbeddedScript;
using quorvex::migrations::ScriptModule;

std::vector<std::string> Names(const std::vector<SqlScript>& scripts) {
  std::vector<std::string> names;
  for (const auto& s : scripts) names.push_back(s.name);
  return names;
}

// Case-sensitive, unlike ByName, so the test filters match the fixture names exactly as written.
bool Contains(std::string_view n, std::string_view part) {
  return n.find(part) != n.npos;
}

TEST(MigrationScriptProvidersTest,
     ScriptsSortMovesMatchesToTheFrontPatternByPattern) {
  std::vector<std::string> names = {"a.sql", "X.b.sql", "c.sql", "y.d.sql",
                                    "x.e.sql"};
  // y.d.sql leaves first; X.b.sql and x.e.sql follow in their listed order because matching
  // ignores case; a.sql and c.sql stay behind in their original order.
  ScriptsProviderBase::ScriptsSort(names, {"y.", "x."});
  EXPECT_EQ(names, (std::vector<std::string>{"y.d.sql", "X.b.sql", "x.e.sql",
                                             "a.sql", "c.sql"}));

  // The migration's own pattern holds "*" literally, so it changes nothing.
  names = {"Quorvex.Migrations.b.sql", "Quorvex.Migrations.a.sql"};
  ScriptsProviderBase::ScriptsSort(names, {"Quorvex.Migrations.*"});
  EXPECT_EQ(names, (std::vector<std::string>{"Quorvex.Migrations.b.sql",
                                             "Quorvex.Migrations.a.sql"}));
  EXPECT_TRUE(
      ScriptsProviderBase::ByName("migrations.")("Quorvex.MIGRATIONS.x"));
}

TEST(MigrationScriptProvidersTest, ProvidersFilterOrderAndGroupTheirScripts) {
  // The first entry starts with a UTF-8 byte-order mark, and the doubled Historic prefix tests
  // that every occurrence is stripped.
  const EmbeddedScript resources[] = {
      {"M.20_b.sql", "\xEF\xBB\xBFSELECT 2;"},
      {"M.10_a.sql", "SELECT 1;"},
      {"M.Tables.t.sql", "SELECT 't';"},
      {"M.Historic.z.sql", "SELECT 'z';"},
      {"M.Historic.Historic.a.sql", "SELECT 'a';"},
      {"M.StoredProcedures.s.sql", "SELECT 's';"},
      {"M.Functions.f.sql", "SELECT 'f';"},
  };
  const ScriptModule first("M", resources);
  // A second module repeats M.10_a.sql with other text, so the test can see which copy Collect
  // keeps.
  const EmbeddedScript shadow[] = {{"M.10_a.sql", "SELECT 'shadowed';"}};
  const ScriptModule second("M2", shadow);
  const ScriptModules modules = {&first, &second};

  // The given run group 0 is replaced by position, and the pattern matches none of the M. names,
  // so only the ordinal sort decides the order.
  const EmbeddedScriptsProvider current(
      modules,
      [](std::string_view n) {
        return !Contains(n, "Historic") && !Contains(n, "StoredProcedures") &&
               !Contains(n, "Tables") && !Contains(n, "Functions");
      },
      {ScriptType::kRunOnce, 0}, {"Quorvex.Migrations.*"});
  const auto scripts = current.GetScripts();
  ASSERT_EQ(Names(scripts),
            (std::vector<std::string>{"M.10_a.sql", "M.20_b.sql"}));
  EXPECT_EQ(scripts[0].contents, "SELECT 1;");  // the first module wins
  EXPECT_EQ(scripts[0].options.run_group, 1);
  EXPECT_EQ(scripts[1].options.run_group, 2);
  EXPECT_EQ(scripts[1].contents, "SELECT 2;");  // byte-order mark dropped

  const HistoricEmbeddedScriptsProvider historic(
      modules, [](std::string_view n) { return Contains(n, "Historic"); },
      {ScriptType::kRunOnce, 100});
  const auto old = historic.GetScripts();
  // Both Historic names lose the prefix and are then sorted by the new name, so the doubled one
  // comes first.
  EXPECT_EQ(Names(old), (std::vector<std::string>{"M.a.sql", "M.z.sql"}));
  // Historic scripts keep the given group, 100, rather than a position.
  EXPECT_EQ(old[0].options.run_group, 100);

  const StandardEmbeddedScriptsProvider always(
      modules,
      [](std::string_view n) {
        return Contains(n, "Functions") || Contains(n, "StoredProcedures");
      },
      {ScriptType::kRunAlways, 999999});
  const auto procs = always.GetScripts();
  EXPECT_EQ(Names(procs),
            (std::vector<std::string>{"M.Functions.f.sql",
                                      "M.StoredProcedures.s.sql"}));
  EXPECT_EQ(procs[0].options.type, ScriptType::kRunAlways);

  // A null filter converts to an empty std::function, which the constructor refuses.
  EXPECT_THROW(StandardEmbeddedScriptsProvider(modules, nullptr, {}),
               std::invalid_argument);
}

TEST(MigrationScriptProvidersTest, MigrationModuleIsTheBuiltInOne) {
  const ScriptModules modules = Migration::GetModules();
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0]->name(), "Quorvex.Migrations");
  // The test expects an empty first argument to be refused.
  EXPECT_THROW(Migration("", logging::Logger()), std::invalid_argument);
}

}  // namespace
}  // namespace quorvex::infrastructure::migrations
