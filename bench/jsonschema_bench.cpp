// Throughput of the JSON Schema evaluator on one schema and a file of
// instances: compiles once, then validates every instance N times in flag
// mode (Validate) or detailed mode (Evaluate), and prints the compile time,
// validations per second and the valid/invalid counts.
//
//   jsonschema_bench --schema FILE --instances FILE [--remotes DIR]
//                    [--mode flag|detailed] [--iterations N] [--expected FILE]
//
// --remotes registers every .json file under DIR as
// "http://localhost:1234/<path relative to DIR>", read without "$schema" in
// the dialect its top folder names (draft6, draft7, draft2019-09; otherwise
// 2020-12). A schema file inside DIR is compiled with that URI as its base,
// so its relative "$ref" values find their neighbours. --expected names a
// JSON array of booleans, one per instance; verdicts that differ from it are
// listed and fail the run. The defaults are flag mode and 10 iterations.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "jsonschema/schema.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"

namespace {

namespace fs = std::filesystem;
namespace js = quorvex::jsonschema;
namespace json = quorvex::json;

using Clock = std::chrono::steady_clock;

constexpr std::string_view kRemotesBase = "http://localhost:1234/";

constexpr std::string_view kUsage =
    "usage: jsonschema_bench --schema FILE --instances FILE [--remotes DIR]\n"
    "                        [--mode flag|detailed] [--iterations N]\n"
    "                        [--expected FILE]\n";

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Mode { kFlag, kDetailed };

struct Options {
  fs::path schema;
  fs::path instances;
  std::optional<fs::path> remotes;
  std::optional<fs::path> expected;
  Mode mode = Mode::kFlag;
  long iterations = 10;
};

long ParseCount(std::string_view text) {
  long value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1) {
    throw UsageError("--iterations wants a positive integer, got '" +
                     std::string(text) + "'");
  }
  return value;
}

Options ParseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (i + 1 >= argc)
      throw UsageError("missing value after " + std::string(flag));
    std::string_view value = argv[++i];
    if (flag == "--schema") {
      options.schema = value;
    } else if (flag == "--instances") {
      options.instances = value;
    } else if (flag == "--remotes") {
      options.remotes = fs::path(value);
    } else if (flag == "--expected") {
      options.expected = fs::path(value);
    } else if (flag == "--iterations") {
      options.iterations = ParseCount(value);
    } else if (flag == "--mode") {
      if (value == "flag") {
        options.mode = Mode::kFlag;
      } else if (value == "detailed") {
        options.mode = Mode::kDetailed;
      } else {
        throw UsageError("--mode wants flag or detailed, got '" +
                         std::string(value) + "'");
      }
    } else {
      throw UsageError("unknown option " + std::string(flag));
    }
  }
  if (options.schema.empty()) throw UsageError("--schema is required");
  if (options.instances.empty()) throw UsageError("--instances is required");
  return options;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return std::move(text).str();
}

json::Value ReadJsonFile(const fs::path& path) {
  try {
    return json::Parse(ReadFile(path));
  } catch (const json::ParseError& e) {
    throw std::runtime_error(path.string() + ": " + e.what() + " at byte " +
                             std::to_string(e.offset()));
  }
}

// The URI under which the schema file is registered when it lies in the
// remotes folder.
std::optional<std::string> RemoteUri(const fs::path& remotes,
                                     const fs::path& file) {
  fs::path relative = fs::weakly_canonical(file).lexically_relative(
      fs::weakly_canonical(remotes));
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return std::string(kRemotesBase) + relative.generic_string();
}

// The dialect of a remote without "$schema": the one its top folder names,
// as in the official test suite's remotes.
js::Dialect FolderDialect(const fs::path& relative) {
  const std::string top = relative.begin()->string();
  if (top == "draft6") return js::Dialect::kDraft6;
  if (top == "draft7") return js::Dialect::kDraft7;
  if (top == "draft2019-09") return js::Dialect::kDraft201909;
  return js::Dialect::kDraft202012;
}

// Registers every .json file under `remotes`, in path order so runs repeat.
std::size_t RegisterRemotes(const fs::path& remotes,
                            js::SchemaRegistry& registry) {
  if (!fs::is_directory(remotes))
    throw std::runtime_error(remotes.string() + " is not a folder");
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(remotes)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    try {
      const fs::path relative = file.lexically_relative(remotes);
      registry.Add(std::string(kRemotesBase) + relative.generic_string(),
                   ReadJsonFile(file), FolderDialect(relative));
    } catch (const js::SchemaReadError& e) {
      throw std::runtime_error(file.string() + ": " + e.what());
    }
  }
  return files.size();
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

struct Verdicts {
  std::vector<bool> valid;
  std::size_t errors = 0;  // error texts of the detailed trees
};

// One untimed pass: every verdict, checked for agreement between the two
// modes, so the timed passes measure a result already known to be sound.
Verdicts FirstPass(const js::Schema& schema, const json::Array& instances,
                   Mode mode) {
  Verdicts verdicts;
  std::size_t disagreements = 0;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    bool flag = schema.Validate(instances[i]);
    verdicts.valid.push_back(flag);
    if (mode == Mode::kDetailed) {
      js::ResultTree tree = schema.Evaluate(instances[i]);
      verdicts.errors += js::CollectErrors(tree).size();
      if (tree.valid() != flag) {
        std::fprintf(
            stderr, "instance %zu: flag mode says %s, detailed mode says %s\n",
            i, flag ? "valid" : "invalid", tree.valid() ? "valid" : "invalid");
        ++disagreements;
      }
    }
  }
  if (disagreements != 0) {
    throw std::runtime_error(std::to_string(disagreements) +
                             " instances judged differently by the two modes");
  }
  return verdicts;
}

std::size_t CheckExpected(const fs::path& path,
                          const std::vector<bool>& valid) {
  json::Value expected = ReadJsonFile(path);
  if (!expected.is_array() || expected.as_array().size() != valid.size()) {
    throw std::runtime_error(path.string() + " must be an array of " +
                             std::to_string(valid.size()) + " booleans");
  }
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const json::Value& want = expected.as_array()[i];
    if (!want.is_bool())
      throw std::runtime_error(path.string() + ": item " + std::to_string(i) +
                               " is not a boolean");
    if (want.as_bool() != valid[i]) {
      std::fprintf(stderr, "instance %zu: expected %s, judged %s\n", i,
                   want.as_bool() ? "valid" : "invalid",
                   valid[i] ? "valid" : "invalid");
      ++mismatches;
    }
  }
  return mismatches;
}

// Timed passes; the count of valid results keeps the work observable.
std::size_t TimedPasses(const js::Schema& schema, const json::Array& instances,
                        Mode mode, long iterations) {
  std::size_t valid = 0;
  for (long pass = 0; pass < iterations; ++pass) {
    for (const json::Value& instance : instances) {
      if (mode == Mode::kFlag) {
        valid += schema.Validate(instance) ? 1 : 0;
      } else {
        valid += schema.Evaluate(instance).valid() ? 1 : 0;
      }
    }
  }
  return valid;
}

int Run(const Options& options) {
  js::SchemaRegistry registry;
  std::size_t remote_count = 0;
  Clock::time_point start = Clock::now();
  if (options.remotes)
    remote_count = RegisterRemotes(*options.remotes, registry);
  Clock::duration register_time = Clock::now() - start;

  json::Value document = ReadJsonFile(options.schema);
  json::Value instances = ReadJsonFile(options.instances);
  if (!instances.is_array())
    throw std::runtime_error(options.instances.string() +
                             " is not a JSON array");
  const json::Array& items = instances.as_array();

  js::CompileOptions compile_options;
  if (options.remotes) {
    compile_options.base_uri =
        RemoteUri(*options.remotes, options.schema).value_or("");
  }
  start = Clock::now();
  js::Schema schema = js::Schema::Compile(document, registry, compile_options);
  Clock::duration compile_time = Clock::now() - start;

  Verdicts verdicts = FirstPass(schema, items, options.mode);
  std::size_t valid = static_cast<std::size_t>(
      std::count(verdicts.valid.begin(), verdicts.valid.end(), true));

  start = Clock::now();
  std::size_t timed_valid =
      TimedPasses(schema, items, options.mode, options.iterations);
  Clock::duration run_time = Clock::now() - start;
  if (timed_valid != valid * static_cast<std::size_t>(options.iterations)) {
    throw std::runtime_error("verdicts changed between passes");
  }

  double total = static_cast<double>(items.size()) *
                 static_cast<double>(options.iterations);
  double seconds = Seconds(run_time);
  std::printf("schema:         %s\n", options.schema.string().c_str());
  std::printf("instances:      %zu (%s)\n", items.size(),
              options.instances.string().c_str());
  if (options.remotes)
    std::printf("remotes:        %zu files, %.3f ms\n", remote_count,
                Seconds(register_time) * 1e3);
  std::printf("mode:           %s\n",
              options.mode == Mode::kFlag ? "flag" : "detailed");
  std::printf("compile:        %.3f ms\n", Seconds(compile_time) * 1e3);
  std::printf("valid:          %zu\n", valid);
  std::printf("invalid:        %zu\n", items.size() - valid);
  if (options.mode == Mode::kDetailed)
    std::printf("errors:         %zu\n", verdicts.errors);
  std::printf("iterations:     %ld\n", options.iterations);
  std::printf("validations:    %.0f in %.3f s\n", total, seconds);
  std::printf("validations/s:  %.0f\n", seconds > 0 ? total / seconds : 0.0);
  std::printf("per validation: %.3f us\n",
              total > 0 ? seconds * 1e6 / total : 0.0);

  if (options.expected) {
    std::size_t mismatches = CheckExpected(*options.expected, verdicts.valid);
    std::printf("expected:       %s\n",
                mismatches == 0 ? "all verdicts match" : "MISMATCH");
    if (mismatches != 0) {
      std::fprintf(stderr, "%zu verdicts differ from %s\n", mismatches,
                   options.expected->string().c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(ParseArguments(argc, argv));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s\n%.*s", e.what(), static_cast<int>(kUsage.size()),
                 kUsage.data());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "jsonschema_bench: %s\n", e.what());
    return 1;
  }
}
