// libFuzzer target for schema reading and evaluation. An input is a JSON
// array [schema, instance] or [schema, instance, "$schema URI"], the URI
// choosing the dialect of resources without "$schema"; other inputs are
// skipped. A schema may be refused with SchemaReadError; anything else that
// escapes, and any disagreement between the two evaluation modes, is a
// finding. With VELMORA_FUZZ_REMOTES set to a folder, every .json file in it
// is registered as "http://localhost:1234/<relative path>" first, the way
// the official test suite's harness registers its remotes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "jsonschema/dialect.hpp"
#include "jsonschema/schema.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"

namespace {

namespace fs = std::filesystem;
namespace js = quorvex::jsonschema;
namespace json = quorvex::json;

js::SchemaRegistry* registry = nullptr;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "jsonschema_fuzz: %s\n", what.c_str());
  std::abort();
}

// The dialect a remote without "$schema" is read in: the one its top folder
// names, as in the suite.
js::Dialect FolderDialect(const fs::path& relative) {
  std::string top = relative.begin()->string();
  if (top == "draft6") return js::Dialect::kDraft6;
  if (top == "draft7") return js::Dialect::kDraft7;
  if (top == "draft2019-09") return js::Dialect::kDraft201909;
  return js::Dialect::kDraft202012;
}

void RegisterRemotes(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json")
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    fs::path relative = file.lexically_relative(folder);
    try {
      registry->Add("http://localhost:1234/" + relative.generic_string(),
                    json::Parse(text.str()), FolderDialect(relative));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "jsonschema_fuzz: skipping remote %s: %s\n",
                   file.c_str(), e.what());
    }
  }
}

bool IsJsonPointer(std::string_view text) {
  if (!text.empty() && text.front() != '/') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '~' &&
        (i + 1 == text.size() || (text[i + 1] != '0' && text[i + 1] != '1')))
      return false;
  }
  return true;
}

// The promises of a detailed result tree.
void CheckTree(const js::ResultNode& node, bool is_root) {
  const std::string path(node.evaluation_path);
  if (!IsJsonPointer(node.evaluation_path))
    Fail("evaluation path is no JSON Pointer: " + path);
  if (!IsJsonPointer(node.instance_location))
    Fail("instance location is no JSON Pointer: " +
         std::string(node.instance_location));
  if (!is_root && node.valid) Fail("valid node below the root at " + path);
  bool explained = !node.errors.empty();
  for (const js::ResultNode& child : node.children) {
    CheckTree(child, false);
    explained = explained || !child.valid;
  }
  if (!node.valid && !explained) Fail("unexplained failure at " + path);
}

void Evaluate(const json::Value& document, const json::Value& instance,
              js::Dialect dialect) {
  js::CompileOptions options;
  options.default_dialect = dialect;
  std::optional<js::Schema> schema;
  try {
    schema = js::Schema::Compile(document, *registry, options);
  } catch (const js::SchemaReadError&) {
    return;
  }
  bool valid = schema->Validate(instance);
  js::ResultTree tree = schema->Evaluate(instance);
  const js::ResultNode& root = tree.root();
  if (root.valid != valid)
    Fail(valid ? "flag mode valid, detailed mode invalid"
               : "flag mode invalid, detailed mode valid");
  CheckTree(root, true);
  std::vector<js::LocatedError> errors = js::CollectErrors(root);
  if (errors.empty() != valid)
    Fail(valid ? "errors listed for a valid result"
               : "no error listed for an invalid result");
  for (const js::LocatedError& e : errors) {
    if (e.node == nullptr || e.error == nullptr)
      Fail("error without node or text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  registry = new js::SchemaRegistry();
  if (const char* remotes = std::getenv("VELMORA_FUZZ_REMOTES"))
    RegisterRemotes(remotes);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  json::Value input;
  try {
    input = json::Parse(
        std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const json::ParseError&) {
    return -1;
  }
  if (!input.is_array() || input.as_array().size() < 2 ||
      input.as_array().size() > 3)
    return -1;
  const json::Array& parts = input.as_array();
  js::Dialect dialect = js::Dialect::kDraft202012;
  if (parts.size() == 3) {
    if (!parts[2].is_string()) return -1;
    dialect = js::DialectFromUri(parts[2].as_string())
                  .value_or(js::Dialect::kDraft202012);
  }
  try {
    Evaluate(parts[0], parts[1], dialect);
  } catch (const std::exception& e) {
    Fail(std::string("unexpected ") + typeid(e).name() + ": " + e.what());
  }
  return 0;
}
