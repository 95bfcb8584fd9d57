/*
 * Tests the builder and store on real files in a temporary directory: source precedence, the
 * environment key mapping, case-insensitive keys, values kept as text, child order, build error
 * messages and reloads by the watcher. Env supplies an environ-style array, and ReloadLog lets a
 * test block until the watcher thread has reported a matching reload.
 */
#include "platform/config/configuration.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace quorvex::config {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    // The pid and a random number keep directories of test processes running side by side apart.
    path_ =
        fs::temp_directory_path() / ("config_test_" + std::to_string(getpid()) +
                                     "_" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path Write(const std::string& name, const std::string& text) const {
    const fs::path file = path_ / name;
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // Write returns.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return file;
  }
  // Replaces the file the way editors and deployment tools do: a new file
  // renamed over the old one.
  void Replace(const std::string& name, const std::string& text) const {
    Write(name + ".tmp", text);
    // Renaming over the existing file lets the watcher see a rename into place rather than an
    // in-place rewrite.
    fs::rename(path_ / (name + ".tmp"), path_ / name);
  }

 private:
  fs::path path_;
};

// Null-terminated "NAME=value" array like `environ`.
class Env {
 public:
  explicit Env(std::vector<std::string> entries)
      : entries_(std::move(entries)) {
    // The pointers point into entries_, which is never changed afterwards, so they stay valid
    // while the Env lives.
    for (auto& e : entries_) pointers_.push_back(e.c_str());
    pointers_.push_back(nullptr);
  }
  const char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<const char*> pointers_;
};

// Records reload outcomes so a test can wait for the watcher.
class ReloadLog {
 public:
  explicit ReloadLog(Configuration& config) {
    config.Subscribe([this](std::string_view error) {
      std::lock_guard lock(mutex_);
      // Every reload is recorded, a successful one as an empty string.
      outcomes_.emplace_back(error);
      cv_.notify_all();
    });
  }
  // Waits until a reload satisfies `done`; false when none did in time.
  template <typename Pred>
  bool WaitFor(Pred done) {
    std::unique_lock lock(mutex_);
    // The predicate is tried on every outcome so far at each wake-up, for up to 20 seconds;
    // callers may ignore the outcome and read the store instead.
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const auto& o : outcomes_) {
        if (done(o)) return true;
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> outcomes_;
};

std::optional<std::string> Value(const char* text) { return std::string(text); }

TEST(ConfigurationTest, LaterSourcesWinAndEnvironmentUsesDoubleUnderscore) {
  TempDir dir;
  dir.Write("appsettings.json", R"({
    // settings files may carry comments
    "ConnectionStrings": { "MainConnection": "file-main", },
    "Shared": "base",
  })");
  dir.Write("appsettings.Staging.json", R"({ "Shared": "staging" })");
  Env env({"ConnectionStrings__MainConnection=env-main",
           "ConnectionStrings__Replica=env-replica", "Shared=env",
           "Odd___Name=x", "NoEquals"});
  // Precedence rises down the list: environment, base file, staging file; the optional file with
  // the empty middle name is missing and adds nothing.
  auto config =
      ConfigurationBuilder()
          .AddEnvironmentVariables(env.get())
          .AddJsonFile(dir.path() / "appsettings.json", false, false)
          .AddJsonFile(dir.path() / "appsettings.Staging.json", true, false)
          .AddJsonFile(dir.path() / "appsettings..json", true, false)
          .Build();
  // The base file overrides the environment here, while Replica exists only in the environment and
  // so still comes through.
  EXPECT_EQ(config->Get("ConnectionStrings:MainConnection"),
            Value("file-main"));
  EXPECT_EQ(config->Get("ConnectionStrings:Replica"), Value("env-replica"));
  EXPECT_EQ(config->Get("Shared"), Value("staging"));
  // Three underscores become one separator followed by one underscore; the entry without "=" gives
  // no key at all.
  EXPECT_EQ(config->Get("Odd:_Name"), Value("x"));
  EXPECT_EQ(config->Get("NoEquals"), std::nullopt);
}

TEST(ConfigurationTest, KeysIgnoreCaseAndValuesKeepTheirText) {
  TempDir dir;
  dir.Write("appsettings.json", R"({
    "Logging": { "MinimumLevel": { "Default": "Debug" },
                 "Sinks": [ { "Name": "Console" }, { "Name": "Memory" } ] },
    "Number": 1.50, "Flag": true, "Empty": "", "Nothing": null,
    "EmptyObject": {}, "EmptyArray": []
  })");
  Env env({"logging__minimumlevel__default=Error"});
  // The lower-case environment key names the same setting as the file; the file is added later and
  // wins, so the value stays Debug.
  auto config = ConfigurationBuilder()
                    .AddEnvironmentVariables(env.get())
                    .AddJsonFile(dir.path() / "appsettings.json", false, false)
                    .Build();
  const Section root = config->Snapshot();
  EXPECT_EQ(root.Get("LOGGING:minimumlevel:DEFAULT"), Value("Debug"));
  EXPECT_EQ(root.GetSection("logging").GetSection("SINKS:1").Get("name"),
            Value("Memory"));
  // Numbers and booleans come back as their source text, so 1.50 keeps its trailing zero.
  EXPECT_EQ(root.Get("Number"), Value("1.50"));
  EXPECT_EQ(root.Get("Flag"), Value("true"));

  // Null is not the empty text: "" is a value and exists, null exists only
  // as a key.
  EXPECT_EQ(root.Get("Empty"), Value(""));
  EXPECT_TRUE(root.GetSection("Empty").Exists());
  EXPECT_EQ(root.Get("Nothing"), std::nullopt);
  EXPECT_FALSE(root.GetSection("Nothing").Exists());
  EXPECT_FALSE(root.GetSection("EmptyObject").Exists());
  EXPECT_FALSE(root.GetSection("EmptyArray").Exists());
  EXPECT_FALSE(root.GetSection("Missing").Exists());

  // A section with children but no value exists.
  const Section logging = root.GetSection("Logging");
  EXPECT_TRUE(logging.Exists());
  EXPECT_EQ(logging.value(), std::nullopt);
  EXPECT_EQ(logging.key(), "Logging");
  EXPECT_EQ(logging.GetSection("MinimumLevel").path(), "Logging:MinimumLevel");
}

TEST(ConfigurationTest, ChildrenComeInKeyOrderWithNumericIndexes) {
  std::string items;
  // Twelve items reach two-digit indexes, so a text sort would put 10 and 11 right after 1; the
  // expected list shows numeric order.
  for (int i = 0; i < 12; ++i)
    items += std::string(i ? "," : "") + "{\"N\":" + std::to_string(i) + "}";
  TempDir dir;
  dir.Write("appsettings.json",
            "{\"Sinks\":[" + items + "],\"b\":1,\"A\":2,\"c\":{\"x\":1}}");
  auto config = ConfigurationBuilder()
                    .AddJsonFile(dir.path() / "appsettings.json", false, false)
                    .Build();

  std::vector<std::string> sinks;
  for (const Section& s : config->GetSection("Sinks").GetChildren())
    sinks.push_back(*s.Get("N"));
  EXPECT_EQ(sinks, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6",
                                             "7", "8", "9", "10", "11"}));
  std::vector<std::string> top;
  for (const Section& s : config->Snapshot().GetChildren())
    top.push_back(s.key());
  // A plain byte order would give A, Sinks, b, c; this order shows keys are compared without
  // regard to case.
  EXPECT_EQ(top, (std::vector<std::string>{"A", "b", "c", "Sinks"}));
}

TEST(ConfigurationTest, BuildFailuresNameTheFile) {
  TempDir dir;
  struct Case {
    const char* text;  // nullptr: no file
    const char* message;
  };
  // The last case shows that two names differing only in case count as the same key.
  const Case cases[] = {
      {nullptr,
       "The configuration file 'appsettings.json' was not found and is not "
       "optional."},
      {"{ \"a\": ", "Could not parse the JSON file 'appsettings.json'"},
      {"[1, 2]", "must hold a JSON object"},
      {R"({"Key": 1, "key": 2})", "names the key 'key' more than once"},
  };
  for (const Case& c : cases) {
    fs::remove(dir.path() / "appsettings.json");
    if (c.text) dir.Write("appsettings.json", c.text);
    try {
      // Reloading is requested, but Build throws while reading, before a Configuration and its
      // watcher exist.
      ConfigurationBuilder()
          .AddJsonFile(dir.path() / "appsettings.json", false, true)
          .Build();
      ADD_FAILURE() << "no failure for " << (c.text ? c.text : "(missing)");
    } catch (const ConfigurationError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << e.what();
    }
  }
}

TEST(ConfigurationTest, ReloadPublishesChangedValuesAndSnapshotsStayFixed) {
  TempDir dir;
  dir.Write("appsettings.json", R"({"Value": "one"})");
  auto config =
      ConfigurationBuilder()
          .AddJsonFile(dir.path() / "appsettings.json", false, true)
          .AddJsonFile(dir.path() / "appsettings.Local.json", true, true)
          .Build();
  ReloadLog log(*config);
  // Taken before any change, this snapshot must keep showing "one" after every reload.
  const Section before = config->Snapshot();

  // Replace by rename.
  dir.Replace("appsettings.json", R"({"Value": "two"})");
  // Listeners run after Publish, so once a reload is logged the store already shows its values,
  // which is what the predicate checks.
  ASSERT_TRUE(log.WaitFor(
      [&](const std::string&) { return config->Get("Value") == "two"; }));
  EXPECT_EQ(before.Get("Value"), Value("one"));

  // Rewrite in place, then an optional file appearing and going away again.
  dir.Write("appsettings.json", R"({"Value": "three"})");
  ASSERT_TRUE(log.WaitFor(
      [&](const std::string&) { return config->Get("Value") == "three"; }));
  dir.Write("appsettings.Local.json", R"({"Value": "local"})");
  // The optional file is a later source, so while it exists its value wins; once it is removed its
  // values drop and the base file's value returns.
  ASSERT_TRUE(log.WaitFor(
      [&](const std::string&) { return config->Get("Value") == "local"; }));
  fs::remove(dir.path() / "appsettings.Local.json");
  ASSERT_TRUE(log.WaitFor(
      [&](const std::string&) { return config->Get("Value") == "three"; }));
}

TEST(ConfigurationTest, BrokenReloadKeepsThePreviousValues) {
  TempDir dir;
  dir.Write("appsettings.json", R"({"Value": "good", "Other": "kept"})");
  auto config = ConfigurationBuilder()
                    .AddJsonFile(dir.path() / "appsettings.json", false, true)
                    .Build();
  ReloadLog log(*config);

  // Capture starts before the broken replace so the reload's error line lands in the captured
  // text.
  testing::internal::CaptureStderr();
  dir.Replace("appsettings.json", R"({"Value": "bad",)");
  const bool reported =
      log.WaitFor([](const std::string& error) { return !error.empty(); });
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reported);
  EXPECT_NE(err.find("appsettings.json"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(config->Get("Value"), Value("good"));
  EXPECT_EQ(config->Get("Other"), Value("kept"));

  // A removed required file keeps its values too; a later good file wins.
  fs::remove(dir.path() / "appsettings.json");
  dir.Replace("appsettings.json", R"({"Value": "fixed"})");
  ASSERT_TRUE(log.WaitFor(
      [&](const std::string&) { return config->Get("Value") == "fixed"; }));
  // The good file replaces that file's previous data whole, so a key it no longer has is gone.
  EXPECT_EQ(config->Get("Other"), std::nullopt);
}

}  // namespace
}  // namespace quorvex::config
