/*
 * Tests the logger end to end: level resolution by category prefix, the no-work path for disabled
 * levels, how holes, scope properties, event ids, caller information and failures become
 * properties of an event, argument conversion, closing, concurrent writers and the process-wide
 * logger. A replaced global operator new counts allocations, so one test can show that a disabled
 * call allocates nothing. Most tests build a Fixture whose logger writes only to its MemorySink,
 * make some calls, then read back the captured events.
 */
#include "platform/logging/logger.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/logging/console_sink.hpp"
#include "platform/logging/memory_sink.hpp"
#include "platform/logging/output_template.hpp"

// Counts every allocation of the test binary, to show that a disabled level
// costs none.
std::atomic<long> g_allocations{0};

// Replaces the global allocator for the whole test binary, so every allocation through new,
// including those inside the standard library, bumps the counter.
void* operator new(std::size_t size) {
  ++g_allocations;
  // A zero-byte request still gets a distinct non-null block, as operator new must return one;
  // failure throws like the default allocator.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Both delete forms are replaced so that blocks from the malloc-based new above are released with
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quorvex::logging {
namespace {

// One logger wired to one MemorySink; `level` is the global minimum, and `caller_info` false keeps
// events free of the call-site properties.
struct Fixture {
  std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>();
  Logger logger;

  explicit Fixture(Level level = Level::kVerbose, bool caller_info = true) {
    LoggerOptions options;
    options.minimum_level = level;
    options.caller_info = caller_info;
    options.sinks.push_back(sink);
    logger = Logger::Create(std::move(options));
  }
  // Expects exactly one captured event; on failure it returns an empty LogEvent so the test keeps
  // running instead of indexing an empty vector.
  LogEvent Only() const {
    const std::vector<LogEvent> events = sink->events();
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? LogEvent{} : events.front();
  }
};

// Counts how often the logger turns it into text.
struct Costly {
  std::atomic<int>* conversions;
  std::string ToString() const {
    ++*conversions;
    return "costly";
  }
};

// Traces several categories: "Quorvex.Infrastructure.Migrations.MigrationX" does not match the
// Migration override because the next character is 'X' rather than '.', so the longest match is
// "Quorvex.Infrastructure" and the minimum is Debug.
TEST(LoggerTest, MinimumLevelsByLongestCategoryPrefix) {
  LoggerOptions options;
  options.minimum_level = Level::kInformation;
  options.overrides = {
      {"Quorvex.Infrastructure.Migrations.Migration", Level::kError},
      {"Quorvex", Level::kWarning},
      {"Quorvex.Infrastructure", Level::kDebug},
      {"GeneralLogger", Level::kVerbose},
  };
  options.sinks.push_back(std::make_shared<MemorySink>());
  const Logger root = Logger::Create(std::move(options));
  struct Case {
    const char* category;
    Level minimum;
  };
  const Case cases[] = {
      {"", Level::kInformation},
      {"Other", Level::kInformation},
      {"Quorvex", Level::kWarning},
      {"quorvex.api.Middlewares", Level::kWarning},  // ASCII case ignored
      {"QuorvexTools", Level::kInformation},         // prefix ends at a dot
      {"Quorvex.Infrastructure", Level::kDebug},
      {"Quorvex.Infrastructure.Repositories.SchemaRepository", Level::kDebug},
      {"Quorvex.Infrastructure.Migrations.Migration", Level::kError},
      {"Quorvex.Infrastructure.Migrations.MigrationX", Level::kDebug},
      {"GeneralLogger", Level::kVerbose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    const Logger logger = root.ForCategory(c.category);
    // Walks every level as consecutive integers from 0 through kFatal and expects a level to be on
    // exactly when it is at or above the resolved minimum.
    for (int l = 0; l <= static_cast<int>(Level::kFatal); ++l) {
      EXPECT_EQ(logger.IsEnabled(static_cast<Level>(l)),
                l >= static_cast<int>(c.minimum))
          << LevelName(static_cast<Level>(l));
    }
  }
}

// A default-built logger and one created with no sinks must both report even Fatal as off, and
// writing to them must be a no-op.
TEST(LoggerTest, SilentWithoutSinks) {
  const Logger silent;
  EXPECT_FALSE(silent.IsEnabled(Level::kFatal));
  LoggerOptions options;
  options.minimum_level = Level::kVerbose;
  const Logger no_sinks = Logger::Create(std::move(options));
  EXPECT_FALSE(no_sinks.ForCategory("X").IsEnabled(Level::kFatal));
  no_sinks.Fatal("dropped");  // must not crash
}

// With Information as the minimum, Debug must neither call ToString on the argument nor run the
// deferred lambda; the later Information calls do each exactly once.
TEST(LoggerTest, DisabledLevelsDoNoWork) {
  Fixture f(Level::kInformation);
  std::atomic<int> conversions = 0;
  int calls = 0;
  f.logger.Debug("value {V}", Costly{&conversions});
  f.logger.WriteDeferred(Level::kDebug, [&] {
    ++calls;
    return std::string("never");
  });
  EXPECT_EQ(conversions, 0);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(f.sink->events().empty());

  f.logger.Information("value {V}", Costly{&conversions});
  f.logger.WriteDeferred(Level::kInformation, [&] {
    ++calls;
    return std::string("UpdateSchemas: a, b");
  });
  EXPECT_EQ(conversions, 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(f.sink->messages(),
            (std::vector<std::string>{"value costly", "UpdateSchemas: a, b"}));
}

// The counter is read after the logger, its category and scope, and the path string are built, so
// only the four disabled calls below are measured.
TEST(LoggerTest, DisabledLevelAllocatesNothing) {
  Fixture f(Level::kWarning);
  const Logger logger =
      f.logger.ForCategory("Quorvex.Api.Middlewares").WithProperty("A", 1);
  const std::string path = "/api/v1/customer/create";
  const long before = g_allocations;
  // The braces in "{}" are argument text, not a hole, and must not be parsed or copied while Debug
  // is off.
  logger.Debug("Request Begin: {method} {path} | Body: {body}", "POST", path,
               std::string_view("{}"));
  logger.Information("value {V}", 1.5);
  logger.WriteDeferred(Level::kDebug, [&] { return path + "!"; });
  logger.WriteText(Level::kVerbose, "text");
  EXPECT_EQ(g_allocations - before, 0);
  EXPECT_TRUE(f.sink->events().empty());
}

// Caller info is off, so the three properties come only from the three holes, in template order.
TEST(LoggerTest, EventCarriesTemplatePropertiesAndCategory) {
  Fixture f(Level::kVerbose, false);
  const Logger logger = f.logger.ForCategory("Quorvex.Api.Middlewares");
  logger.Debug("Request Completed: {method} {path} | Duration: {duration} ms",
               "POST", std::string("/api/v1/x/create"), 12.5);
  const LogEvent e = f.Only();
  EXPECT_EQ(e.level, Level::kDebug);
  EXPECT_EQ(e.category, "Quorvex.Api.Middlewares");
  EXPECT_EQ(e.message_template,
            "Request Completed: {method} {path} | Duration: {duration} ms");
  EXPECT_EQ(e.message,
            "Request Completed: POST /api/v1/x/create | Duration: 12.5 ms");
  ASSERT_EQ(e.properties.size(), 3u);
  EXPECT_EQ(e.Find("method")->as_string(), "POST");
  EXPECT_EQ(e.Find("duration")->as_double(), 12.5);
  EXPECT_FALSE(e.failure.has_value());
  EXPECT_NE(e.timestamp.time_since_epoch().count(), 0);
}

// The four properties are ordered as holes, then the event id pair, then scope: Name at index 0,
// EventId at 1, EventName at 2, CorrelationId last.
TEST(LoggerTest, EventIdTravelsAsPropertiesTheOutputTemplateShows) {
  Fixture f(Level::kVerbose, false);
  f.logger.WithProperty("CorrelationId", "abc")
      .Write(Level::kDebug, EventId{4, "RequiredParameterNotProvided"},
             "Required {Name}", "slug");
  const LogEvent e = f.Only();
  ASSERT_EQ(e.properties.size(), 4u);
  EXPECT_EQ(e.properties[1].name, "EventId");
  EXPECT_EQ(e.Find("EventId")->as_int(), 4);
  EXPECT_EQ(e.Find("EventName")->as_string(), "RequiredParameterNotProvided");
  EXPECT_EQ(OutputTemplate("{EventId} {EventName}: {Message}").Render(e),
            "4 RequiredParameterNotProvided: Required slug");
}

// Both the single-braced hole lookalike and the doubled brace must pass through unchanged, since
// WriteText does no template parsing.
TEST(LoggerTest, WriteTextKeepsBracesVerbatim) {
  Fixture f(Level::kVerbose, false);
  f.logger.WriteText(Level::kDebug, "Executing Command: SELECT '{a}' {{");
  const LogEvent e = f.Only();
  EXPECT_EQ(e.message, "Executing Command: SELECT '{a}' {{");
  EXPECT_EQ(e.message_template, e.message);
  EXPECT_TRUE(e.properties.empty());
}

// Covers scope inheritance, a child hiding a parent's value, template values overriding scope
// values, and holes with no argument being filled from scope.
TEST(LoggerTest, ScopePropertiesReachEveryEvent) {
  Fixture f(Level::kVerbose, false);
  const LogScope request = LogScope().With("CorrelationId", "abc");
  const Logger logger = f.logger.WithScope(request).ForCategory("Repo");
  logger.Information("BEGIN GetAsync");
  // A child scope inherits and may hide a parent's property.
  const LogScope child =
      request.With({{"Loader", "SchemaCache"}, {"CorrelationId", "inner"}});
  f.logger.WithScope(child).Information("child");
  // The template's own values win over the scope's.
  logger.Information("{CorrelationId} {Extra}", "own", 1);
  // Holes may name scope properties.
  logger.WithProperty("Slug", "customer")
      .Information("slug {Slug} {CorrelationId}");

  const std::vector<LogEvent> events = f.sink->events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].Find("CorrelationId")->as_string(), "abc");
  EXPECT_EQ(events[1].Find("CorrelationId")->as_string(), "inner");
  EXPECT_EQ(events[1].Find("Loader")->as_string(), "SchemaCache");
  EXPECT_EQ(events[2].message, "own 1");
  // Only two properties: the template's CorrelationId replaces the scope's instead of being added
  // beside it.
  EXPECT_EQ(events[2].properties.size(), 2u);
  EXPECT_EQ(events[3].message, "slug customer abc");
  // With returns a new scope, so neither the parent scope nor the fixture's logger picks up
  // properties added later.
  EXPECT_EQ(request.Find("Loader"), nullptr);
  EXPECT_EQ(f.logger.scope().Find("CorrelationId"), nullptr);
}

TEST(LoggerTest, CallerInformationOfTheCallSite) {
  Fixture f;
  // Taken from the line above the Debug call so the expected value points at that call.
  const int line = __LINE__ + 1;
  // The template has a hole but no argument, so it is filled from the Method property that caller
  // information adds.
  f.logger.Debug("BEGIN {Method}");
  [&] { f.logger.WriteText(Level::kDebug, "in lambda"); }();
  const std::vector<LogEvent> events = f.sink->events();
  ASSERT_EQ(events.size(), 2u);
  const LogEvent& e = events[0];
  EXPECT_EQ(e.message, "BEGIN TestBody");
  EXPECT_EQ(e.Find("Method")->as_string(), "TestBody");
  EXPECT_NE(e.Find("Namespace")
                ->as_string()
                .find("LoggerTest_CallerInformationOfTheCallSite_Test"),
            std::string::npos);
  EXPECT_TRUE(e.Find("SourceFile")
                  ->as_string()
                  .ends_with("platform/logging/logger_test.cpp"));
  EXPECT_EQ(e.Find("LineNumber")->as_int(), line);
  EXPECT_GT(e.Find("ColumnNumber")->as_int(), 0);
  // A call from inside a lambda is still expected to report the test's method name, with the
  // lambda's own line.
  EXPECT_EQ(events[1].Find("Method")->as_string(), "TestBody");
  EXPECT_EQ(events[1].Find("LineNumber")->as_int(), line + 1);

  Fixture plain(Level::kVerbose, false);
  plain.logger.Debug("x");
  EXPECT_TRUE(plain.Only().properties.empty());
}

// Covers the three FailureArg sources: a caught std::exception, an exception_ptr to a non-standard
// exception, and a temporary exception object.
TEST(LoggerTest, AttachesFailures) {
  Fixture f(Level::kVerbose, false);
  try {
    throw std::runtime_error("connection refused");
  } catch (const std::exception& e) {
    f.logger.Error(e, "Exception");
  }
  try {
    throw 42;
  } catch (...) {
    f.logger.Fatal(std::current_exception(), "Host terminated unexpectedly.");
  }
  // The temporary binds to FailureArg's const reference and lives until the end of the full
  // expression, so the borrowed pointer stays valid for the whole Write.
  f.logger.Write(Level::kError, std::invalid_argument("bad"),
                 "Database migration failed. {ErrorMessage} {ErrorScript}",
                 "syntax error", "Quorvex.Migrations.Script0001.sql");
  const std::vector<LogEvent> events = f.sink->events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].message, "Exception");
  EXPECT_EQ(events[0].failure,
            (Failure{"std::runtime_error", "connection refused"}));
  EXPECT_EQ(events[1].level, Level::kFatal);
  // A thrown int carries no type name or message, so the expected failure is the generic "unknown
  // exception" with an empty message.
  EXPECT_EQ(events[1].failure, (Failure{"unknown exception", ""}));
  EXPECT_EQ(events[2].message,
            "Database migration failed. syntax error "
            "Quorvex.Migrations.Script0001.sql");
  EXPECT_EQ(events[2].failure->type, "std::invalid_argument");
}

// Expects a type with ToString to use it, an enum to print its underlying value (3), an empty
// optional to print "null", a char as a character, and a uint16_t to be stored as an unsigned
// value.
TEST(LoggerTest, ConvertsArgumentTypes) {
  Fixture f(Level::kVerbose, false);
  enum class Color { kRed = 3 };
  struct Id {
    std::string ToString() const {
      return "0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6";
    }
  };
  const std::optional<int> none;
  f.logger.Information("{A} {B} {C} {D} {E} {F}", Id{}, Color::kRed, none,
                       std::optional<double>(0.25), 'x', std::uint16_t{7});
  const LogEvent e = f.Only();
  EXPECT_EQ(e.message, "0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6 3 null 0.25 x 7");
  EXPECT_EQ(e.Find("F")->as_uint(), 7u);
}

// Flush through the second handle reaches the shared sink, and Close through either handle closes
// it only once, giving two flushes in total: the explicit one and the one done by Close.
TEST(LoggerTest, CloseFlushesOnceAndDropsLaterEvents) {
  Fixture f;
  const Logger other = f.logger.ForCategory("Other");
  f.logger.Information("before");
  other.Flush();
  EXPECT_EQ(f.sink->flush_count(), 1u);
  f.logger.Close();
  other.Close();
  // Written after the pipeline is closed, so it must be dropped rather than reach the closed sink.
  other.Information("after");
  EXPECT_TRUE(f.sink->closed());
  EXPECT_EQ(f.sink->flush_count(), 2u);
  EXPECT_EQ(f.sink->messages(), std::vector<std::string>{"before"});
}

// Four threads write 500 events each to a memory sink and to a console sink backed by a temporary
// file; every event must arrive and every file line must be whole.
TEST(LoggerTest, ConcurrentWritersLoseNothing) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  auto memory = std::make_shared<MemorySink>();
  LoggerOptions options;
  options.minimum_level = Level::kDebug;
  options.sinks = {memory, std::make_shared<ConsoleSink>(
                               "{Level:u3} {Message}{NewLine}", file)};
  const Logger root = Logger::Create(std::move(options));
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Logger logger = root.WithProperty("Thread", t);
      for (int i = 0; i < kEach; ++i) logger.Debug("event {T} {I}", t, i);
    });
  }
  for (std::thread& t : threads) t.join();
  // Closing flushes the console sink, so the file holds every line before it is rewound and read.
  root.Close();
  EXPECT_EQ(memory->events().size(),
            static_cast<std::size_t>(kThreads * kEach));

  std::rewind(file);
  int lines = 0;
  char buf[128];
  while (std::fgets(buf, sizeof buf, file) != nullptr) {
    const std::string line(buf);
    // A line broken or interleaved with another thread's output would fail the prefix or newline
    // check; 128 bytes is enough for any line written here.
    EXPECT_TRUE(line.starts_with("DBG event ") && line.ends_with("\n")) << line;
    ++lines;
  }
  std::fclose(file);
  EXPECT_EQ(lines, kThreads * kEach);
}

// Relies on no earlier code in this binary having installed a global logger.
TEST(LoggerTest, GlobalLoggerStartsSilentAndIsReplaced) {
  EXPECT_FALSE(GlobalLogger().IsEnabled(Level::kFatal));
  Fixture f(Level::kInformation);
  SetGlobalLogger(f.logger);
  // "{0}" is a positional hole, filled from the first argument.
  GlobalLogger().ForCategory("Program").Information("Starting {0} Service.",
                                                    "VelmoraApi");
  // Restores the silent logger so no later code writes through a global handle to this fixture's
  // sink after the fixture is gone.
  SetGlobalLogger(Logger());
  EXPECT_EQ(f.sink->messages(),
            std::vector<std::string>{"Starting VelmoraApi Service."});
}

TEST(LevelTest, NamesAndParsing) {
  EXPECT_EQ(LevelName(Level::kInformation), "Information");
  EXPECT_EQ(LevelCode(Level::kWarning), "WRN");
  EXPECT_EQ(ParseLevel("debug"), Level::kDebug);
  EXPECT_EQ(ParseLevel("FATAL"), Level::kFatal);
  EXPECT_EQ(ParseLevel("Verbose"), Level::kVerbose);
  // Only full level names are accepted, in any ASCII case; an abbreviation or empty text yields
  // nullopt.
  EXPECT_EQ(ParseLevel("Info"), std::nullopt);
  EXPECT_EQ(ParseLevel(""), std::nullopt);
}

}  // namespace
}  // namespace quorvex::logging
