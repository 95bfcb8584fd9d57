/*
 * Checks that the built-in module holds exactly the expected scripts under their resource names,
 * and that ReadText strips the byte-order mark.
 */
#include "migrations/embedded_scripts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvex::migrations {
namespace {

// The names are sorted before comparing, so the test does not depend on the order of the generated
// array.
TEST(EmbeddedScriptsTest, ModuleHoldsTheSevenScriptsUnderTheirResourceNames) {
  const ScriptModule& module = BuiltInModule();
  EXPECT_EQ(module.name(), "Quorvex.Migrations");
  std::vector<std::string> names;
  for (const EmbeddedScript& script : module.scripts())
    names.emplace_back(script.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(
      names,
      (std::vector<std::string>{
          "Quorvex.Migrations.00001_mdm_InitSchema.sql",
          "Quorvex.Migrations.00002_mdm_create_masterdatatable.sql",
          "Quorvex.Migrations.99999_data_TEST.sql",
          "Quorvex.Migrations.StoredProcedures.MasterDataCreate.sql",
          "Quorvex.Migrations.StoredProcedures.SchemaCreate.sql",
          "Quorvex.Migrations.StoredProcedures.SchemaDefinitionCreate.sql",
          "Quorvex.Migrations.StoredProcedures.schema_get.sql",
      }));
}

TEST(EmbeddedScriptsTest, ReadTextDropsTheByteOrderMark) {
  const ScriptModule& module = BuiltInModule();
  // This script's only bytes are the mark, so its text is empty.
  const EmbeddedScript* empty =
      module.Find("Quorvex.Migrations.00002_mdm_create_masterdatatable.sql");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->bytes, "\xEF\xBB\xBF");
  EXPECT_EQ(ReadText(*empty), "");

  const EmbeddedScript* init =
      module.Find("Quorvex.Migrations.00001_mdm_InitSchema.sql");
  ASSERT_NE(init, nullptr);
  const std::string text = ReadText(*init);
  EXPECT_TRUE(text.starts_with("CREATE TABLE IF NOT EXISTS \"schema\""))
      << text;
  // A script built by hand without the mark passes through unchanged, and an unknown name gives
  // nullptr.
  EXPECT_EQ(ReadText(EmbeddedScript{"x", "SELECT 1;"}), "SELECT 1;");
  EXPECT_EQ(module.Find("Quorvex.Migrations.Missing.sql"), nullptr);
}

}  // namespace
}  // namespace quorvex::migrations
