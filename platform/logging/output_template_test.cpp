/*
 * Checks OutputTemplate against one fixed sample event: a table of templates covering timestamp
 * formats, level forms, alignment, direct property holes, {Properties} and escaped braces, then
 * the default template with an attached failure, then a ConsoleSink writing into a temporary file.
 * Each case builds its own template and compares the whole rendered string.
 */
#include "platform/logging/output_template.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "platform/logging/console_sink.hpp"

namespace quorvex::logging {
namespace {

LogEvent SampleEvent() {
  using namespace std::chrono;
  LogEvent e;
  // 123456700 ns gives the seven fraction digits 1234567: "o" prints all seven, ffffff cuts them
  // to 123456 and FFFF to 1234, so fractions are truncated, not rounded.
  e.timestamp = sys_days(year(2024) / March / 5) + hours(7) + minutes(8) +
                seconds(9) + nanoseconds(123456700);
  e.level = Level::kInformation;
  e.category = "Quorvex.Api.Middlewares.LoggingMiddleware";
  e.message_template = "Hello {Name}";
  e.message = "Hello world";
  // Name is named by the message template, so {Properties} leaves it out; CorrelationId holds a
  // quote, rendered raw in its own hole but escaped as \" inside {Properties}.
  e.properties = {{"Name", "world"},
                  {"CorrelationId", "a\"b"},
                  {"Count", 3},
                  {"LineNumber", 42}};
  return e;
}

TEST(OutputTemplateTest, RendersTokens) {
  struct Case {
    const char* output_template;
    const char* expected;
  };
  // Unlike a message template, an unknown hole here ({Missing}) renders as nothing, and a property
  // the output template names itself ({LineNumber}) also drops out of {Properties}.
  const Case cases[] = {
      {"[{Timestamp:HH:mm:ss} {Level:u3}] {Message:lj}{NewLine}{Exception}",
       "[07:08:09 INF] Hello world\n"},
      {"{Timestamp}", "2024-03-05 07:08:09.123 +00:00"},
      {"{Timestamp:o}", "2024-03-05T07:08:09.1234567+00:00"},
      {"{Timestamp:yyyy-MM-ddTHH:mm:ss.ffffff}", "2024-03-05T07:08:09.123456"},
      {"{Timestamp:dddd, dd MMMM yyyy hh:mm tt}",
       "Tuesday, 05 March 2024 07:08 AM"},
      {"{Timestamp:ddd d MMM yy}", "Tue 5 Mar 24"},
      {"{Timestamp:yyyy'T'HH}", "2024T07"},
      {"{Timestamp:HH:mm:ss.FFFF}", "07:08:09.1234"},
      {"{Level} {Level:w3} {Level:u} {Level:w}",
       "Information inf INFORMATION information"},
      {"[{Level,-12}]", "[Information ]"},
      {"[{Level,5:u3}]", "[  INF]"},
      {"{SourceContext}: {Message}",
       "Quorvex.Api.Middlewares.LoggingMiddleware: Hello world"},
      {"{CorrelationId}|{LineNumber,5}|{Missing}|", "a\"b|   42||"},
      {"{Properties}", "{CorrelationId=\"a\\\"b\", Count=3, LineNumber=42}"},
      {"{LineNumber} {Properties}", "42 {CorrelationId=\"a\\\"b\", Count=3}"},
      {"{{{Message}}}", "{Hello world}"},
  };
  const LogEvent e = SampleEvent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output_template);
    EXPECT_EQ(OutputTemplate(c.output_template).Render(e), c.expected);
  }
}

TEST(OutputTemplateTest, ExceptionAndWholeSeconds) {
  LogEvent e = SampleEvent();
  e.failure = Failure{"std::runtime_error", "boom"};
  e.level = Level::kFatal;
  EXPECT_EQ(OutputTemplate().Render(e),
            "07:08:09.123 FTL | Hello world\nstd::runtime_error: boom\n");
  // A midnight timestamp has no fraction, so FFF drops every digit and the dot with them.
  e.timestamp = std::chrono::sys_days(std::chrono::year(1999) /
                                      std::chrono::December / 31);
  EXPECT_EQ(OutputTemplate("{Timestamp:yyyy-MM-dd HH:mm:ss.FFF}").Render(e),
            "1999-12-31 00:00:00");
}

TEST(OutputTemplateTest, ConsoleSinkWritesRenderedLines) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    ConsoleSink sink("{Level:u3} {SourceContext} {Message}{NewLine}", file);
    sink.Emit(SampleEvent());
    sink.Flush();
  }
  std::rewind(file);
  char buf[256] = {};
  // Reads at most 255 bytes so buf stays zero-terminated; the comparison uses the count n rather
  // than the terminator.
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, file);
  std::fclose(file);
  EXPECT_EQ(std::string(buf, n),
            "INF Quorvex.Api.Middlewares.LoggingMiddleware Hello world\n");
}

}  // namespace
}  // namespace quorvex::logging
