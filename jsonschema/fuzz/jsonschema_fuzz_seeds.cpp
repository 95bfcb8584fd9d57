// Writes seed inputs for the fuzz targets from the official test suite:
//
//   jsonschema_fuzz_seeds SUITE_TESTS_DIR SCHEMA_SEEDS_DIR JSON_SEEDS_DIR
//
// For every test of the draft folders it writes [schema, instance, "$schema
// URI of the folder"] to SCHEMA_SEEDS_DIR, and every schema and instance on
// its own to JSON_SEEDS_DIR. Identical seeds are written once.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = quorvex::json;

// Pairs a subfolder of the suite's tests with the "$schema" URI that becomes the third element of
// every schema seed taken from it.
struct Folder {
  std::string_view name;
  std::string_view dialect_uri;
};

// main visits the folders in this order, and any folder missing from the suite is skipped, so this
// order fixes which file number each seed gets.
constexpr Folder kFolders[] = {
    {"draft6", "http://json-schema.org/draft-06/schema#"},
    {"draft7", "http://json-schema.org/draft-07/schema#"},
    {"draft2019-09", "https://json-schema.org/draft/2019-09/schema"},
    {"draft2020-12", "https://json-schema.org/draft/2020-12/schema"},
    {"draft-next", "https://json-schema.org/draft/next/schema"},
    {"v1", "https://json-schema.org/v1"},
};

class SeedWriter {
 public:
  explicit SeedWriter(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
  }

  // Deduplicates by exact text: a text already in seen_ returns before any file is opened. Because
  // the name uses seen_.size() after the insert, the first new text becomes seed-1.json, the next
  // seed-2.json, with no gaps. A failed write throws, and main turns that into exit code 1.
  void Write(const std::string& text) {
    if (!seen_.insert(text).second) return;
    std::ofstream out(
        folder_ / ("seed-" + std::to_string(seen_.size()) + ".json"),
        std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write into " + folder_.string());
  }
  std::size_t count() const { return seen_.size(); }

 private:
  fs::path folder_;
  std::set<std::string> seen_;
};

// Reads the whole file as raw bytes, with no newline conversion. A file that cannot be opened
// yields an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

void AddFile(const fs::path& file, std::string_view dialect_uri,
             SeedWriter& schema_seeds, SeedWriter& json_seeds) {
  // A file whose top level is not an array is skipped without notice. So is a case without
  // "schema" or with a non-array "tests", and so is a test without "data". A case's schema still
  // becomes a JSON seed even when none of its tests has data.
  json::Value cases = json::Parse(ReadFile(file));
  if (!cases.is_array()) return;
  for (const json::Value& test_case : cases.as_array()) {
    const json::Value* schema = test_case.Find("schema");
    const json::Value* tests = test_case.Find("tests");
    if (schema == nullptr || tests == nullptr || !tests->is_array()) continue;
    json_seeds.Write(json::Write(*schema));
    for (const json::Value& test : tests->as_array()) {
      const json::Value* data = test.Find("data");
      if (data == nullptr) continue;
      json_seeds.Write(json::Write(*data));
      json::Value seed = json::Value::MakeArray();
      seed.PushBack(*schema);
      seed.PushBack(*data);
      seed.PushBack(json::Value(dialect_uri));
      schema_seeds.Write(json::Write(seed));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count exits with 2, before any output folder exists, so it can be told apart
  // from a run that failed with 1.
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: jsonschema_fuzz_seeds SUITE_TESTS_DIR "
                 "SCHEMA_SEEDS_DIR JSON_SEEDS_DIR\n");
    return 2;
  }
  try {
    fs::path tests = argv[1];
    // Building the writers creates both output folders, even when none of the suite folders exist.
    SeedWriter schema_seeds(argv[2]);
    SeedWriter json_seeds(argv[3]);
    for (const Folder& folder : kFolders) {
      fs::path root = tests / folder.name;
      if (!fs::is_directory(root)) continue;
      std::vector<fs::path> files;
      for (const fs::directory_entry& entry :
           fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().extension() == ".json")
          files.push_back(entry.path());
      }
      // A recursive directory walk comes back in no fixed order. Sorting makes the seed numbering
      // the same on every run and every filesystem.
      std::sort(files.begin(), files.end());
      for (const fs::path& file : files)
        AddFile(file, folder.dialect_uri, schema_seeds, json_seeds);
    }
    // Both counts are of distinct texts, which is the number of files each folder received.
    std::printf("%zu schema seeds, %zu JSON seeds\n", schema_seeds.count(),
                json_seeds.count());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "jsonschema_fuzz_seeds: %s\n", e.what());
    return 1;
  }
}
