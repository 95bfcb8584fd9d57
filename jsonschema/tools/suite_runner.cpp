// Runs folders of the JSON Schema Test Suite against this library:
//   jsonschema_suite_runner SUITE_DIR [FOLDER...]
// A FOLDER is a draft ("draft7": its own files) or one of its subfolders
// ("draft7/optional", "draft7/optional/format", "v1/format"). Without
// FOLDER every supported folder runs. Prints each failing test, then one count
// line per folder and a total; exits with 1 when anything failed.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "jsonschema/schema.hpp"
#include "platform/json/reader.hpp"

namespace fs = std::filesystem;
using quorvex::jsonschema::CollectErrors;
using quorvex::jsonschema::CompileOptions;
using quorvex::jsonschema::Dialect;
using quorvex::jsonschema::Schema;
using quorvex::jsonschema::SchemaRegistry;
namespace json = quorvex::json;

namespace {

// One suite folder name and the dialect its schemas compile under when they declare none.
struct Draft {
  std::string_view folder;
  Dialect dialect;
};

// The order here is the order in which folders run and print when no FOLDER is given. draft3 and
// draft4 have no entry, so a folder under them is rejected as unsupported.
constexpr Draft kDrafts[] = {
    {"draft6", Dialect::kDraft6},
    {"draft7", Dialect::kDraft7},
    {"draft2019-09", Dialect::kDraft201909},
    {"draft2020-12", Dialect::kDraft202012},
    {"draft-next", Dialect::kDraftNext},
    {"v1", Dialect::kV1},
};

// The subfolders a draft may have beside its own files; v1 holds its format
// tests in "format", the others in "optional/format".
constexpr std::string_view kSubfolders[] = {"format", "optional",
                                            "optional/format"};

// Files whose tests expect format to be an annotation only; with format
// assertion always on, their expectation flips.
constexpr std::string_view kFlippedFiles[] = {"draft2020-12/format.json",
                                              "draft-next/format.json"};
// Only tests of a flipped file whose description contains this text have their expectation
// inverted; the file's other tests keep theirs.
constexpr std::string_view kFlippedMarker = "only an annotation by default";

// Files that test format as an annotation only, which this library never
// does.
constexpr std::string_view kSkippedFiles[] = {
    "v1/optional/format-annotation.json"};

// Exact match on a top-level folder name: "draft7" gives kDraft7, while "draft7/optional" or
// "draft4" gives nullopt, so callers strip the subfolder first.
std::optional<Dialect> DraftDialect(std::string_view folder) {
  for (const auto& d : kDrafts) {
    if (d.folder == folder) return d.dialect;
  }
  return std::nullopt;
}

// Reads the file as raw bytes and parses it with the nesting limit raised to 1024.
json::Value ReadJson(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  json::ReadOptions options;
  options.max_depth = 1024;
  return json::Parse(buffer.str(), options);
}

// Every remote under "http://localhost:1234/", each draft folder's remotes
// in that draft's dialect and the others in `dialect`.
SchemaRegistry LoadRemotes(const fs::path& remotes, Dialect dialect) {
  SchemaRegistry registry;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(remotes)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json")
      files.push_back(entry.path());
  }
  // Sorting fixes the registration order, and so the order of "not registered" lines, whatever
  // order the directory is listed in.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::string relative = fs::relative(file, remotes).generic_string();
    // First path segment; for a file directly under remotes, find gives npos and the whole name is
    // taken, e.g. "name.json", which matches no draft and falls back to `dialect`.
    std::string first = relative.substr(0, relative.find('/'));
    if (first == "draft3" || first == "draft4") continue;
    Dialect remote_dialect = DraftDialect(first).value_or(dialect);
    // A remote that fails to parse or register is reported and skipped, so the other remotes are
    // still registered.
    try {
      registry.Add("http://localhost:1234/" + relative, ReadJson(file),
                   remote_dialect);
    } catch (const std::exception& e) {
      std::cout << "remote " << relative << " not registered: " << e.what()
                << "\n";
    }
  }
  return registry;
}

struct Counts {
  int passed = 0;
  int failed = 0;
};

// Runs one test and answers whether the library agreed with `expected`, in
// flag mode and in detailed mode, with an explained failure.
bool RunTest(const Schema& schema, const json::Value& data, bool expected,
             std::string& problem) {
  bool flag = schema.Validate(data);
  auto tree = schema.Evaluate(data);
  // The two modes are compared before the expectation, so a disagreement is reported even when the
  // flag result matches `expected`.
  if (flag != tree.valid()) {
    problem = "flag and detailed modes disagree";
    return false;
  }
  // Invalid data must yield at least one collected error text.
  if (!tree.valid() && CollectErrors(tree).empty()) {
    problem = "invalid without an error text";
    return false;
  }
  if (flag != expected) {
    problem = std::string("expected ") + (expected ? "valid" : "invalid");
    return false;
  }
  return true;
}

Counts RunFile(const fs::path& file, const std::string& label, Dialect dialect,
               const SchemaRegistry& registry) {
  Counts counts;
  // `label` is folder-relative, e.g. "draft2020-12/format.json", and must match a kFlippedFiles
  // entry exactly.
  bool flipped = std::find(std::begin(kFlippedFiles), std::end(kFlippedFiles),
                           label) != std::end(kFlippedFiles);
  json::Value cases = ReadJson(file);
  for (const auto& test_case : cases.as_array()) {
    std::string case_name = test_case.Find("description")->as_string();
    const auto& tests = test_case.Find("tests")->as_array();
    // Stays empty when compiling throws; each test of that case then counts as failed, with the
    // compile error as its reason.
    std::optional<Schema> schema;
    std::string compile_error;
    try {
      CompileOptions options;
      options.default_dialect = dialect;
      schema = Schema::Compile(*test_case.Find("schema"), registry, options);
    } catch (const std::exception& e) {
      compile_error = e.what();
    }
    for (const auto& test : tests) {
      std::string test_name = test.Find("description")->as_string();
      bool expected = test.Find("valid")->as_bool();
      if (flipped && test_name.find(kFlippedMarker) != std::string::npos)
        expected = !expected;
      // Starts as the compile error, so each test of an uncompiled case prints why; `ok` stays
      // false.
      std::string problem = compile_error;
      bool ok = false;
      if (schema) {
        try {
          ok = RunTest(*schema, *test.Find("data"), expected, problem);
        } catch (const std::exception& e) {
          problem = std::string("exception: ") + e.what();
        }
      }
      if (ok) {
        ++counts.passed;
      } else {
        ++counts.failed;
        std::cout << "FAIL " << label << ": " << case_name << " / " << test_name
                  << ": " << problem << "\n";
      }
    }
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 marks usage errors and unsupported folders, apart from 1 for failed tests.
  if (argc < 2) {
    std::cerr << "usage: jsonschema_suite_runner SUITE_DIR [FOLDER...]\n";
    return 2;
  }
  fs::path suite = argv[1];
  std::vector<std::string> folders;
  for (int i = 2; i < argc; ++i) folders.emplace_back(argv[i]);
  // By default each draft runs first, then whichever of its subfolders exist, in kSubfolders
  // order, e.g. "v1", then "v1/format".
  if (folders.empty()) {
    for (const auto& d : kDrafts) {
      folders.emplace_back(d.folder);
      for (std::string_view sub : kSubfolders) {
        std::string folder = std::string(d.folder) + "/" + std::string(sub);
        if (fs::is_directory(suite / "tests" / folder))
          folders.push_back(std::move(folder));
      }
    }
  }
  // One registry per draft, built when the first folder of that draft runs and reused for its
  // subfolders, because remotes outside draft folders take that draft's dialect.
  std::map<std::string, SchemaRegistry> registries;
  std::vector<std::pair<std::string, Counts>> results;
  Counts total;
  for (const auto& folder : folders) {
    // Takes the draft part, so "draft7/optional/format" gives "draft7".
    std::string draft = folder.substr(0, folder.find('/'));
    auto dialect = DraftDialect(draft);
    fs::path dir = suite / "tests" / folder;
    // Stops the whole run; failure lines already printed stay, but no counts are printed.
    if (!dialect || !fs::is_directory(dir)) {
      std::cerr << "unsupported folder: " << folder << "\n";
      return 2;
    }
    auto it = registries.find(draft);
    if (it == registries.end())
      it = registries.emplace(draft, LoadRemotes(suite / "remotes", *dialect))
               .first;
    std::vector<fs::path> files;
    // Not recursive: only files directly in the folder run, and subfolders run only as their own
    // FOLDER entries.
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file() && entry.path().extension() == ".json")
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    Counts counts;
    for (const auto& file : files) {
      std::string label = folder + "/" + file.filename().string();
      // Skipped files count as neither passed nor failed.
      if (std::find(std::begin(kSkippedFiles), std::end(kSkippedFiles),
                    label) != std::end(kSkippedFiles))
        continue;
      Counts c;
      try {
        c = RunFile(file, label, *dialect, it->second);
      } catch (const std::exception& e) {
        std::cout << "FAIL " << label << ": unreadable test file: " << e.what()
                  << "\n";
        // A file that cannot be read or walked counts as one failure, whatever number of tests it
        // holds.
        c.failed = 1;
      }
      counts.passed += c.passed;
      counts.failed += c.failed;
    }
    results.emplace_back(folder, counts);
    total.passed += counts.passed;
    total.failed += counts.failed;
  }
  // Count lines come after all failure lines, in the order the folders ran.
  for (const auto& [folder, counts] : results) {
    std::cout << folder << ": " << counts.passed << " passed, " << counts.failed
              << " failed\n";
  }
  std::cout << total.passed << " passed, " << total.failed << " failed\n";
  return total.failed == 0 ? 0 : 1;
}
