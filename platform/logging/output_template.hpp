#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/logging/log_event.hpp"
#include "platform/logging/template_parser.hpp"

namespace quorvex::logging {

inline constexpr std::string_view kDefaultOutputTemplate =
    "{Timestamp:HH:mm:ss.fff} {Level:u3} | {Message}{NewLine}{Exception}";

// Renders events as text through an output template. Tokens:
//   {Timestamp:format}  UTC time; format letters yyyy yy MM dd HH hh mm ss
//                       f..fffffff (F alike) zzz zz tt, 'quoted' literals;
//                       default "yyyy-MM-dd HH:mm:ss.fff zzz"
//   {Level}             "Information"; :u3 "INF", :w3 "inf", :u / :w the
//                       full name in upper / lower case
//   {Message}           the rendered message (":l", ":j", ":lj" alike)
//   {NewLine}           "\n"
//   {Exception}         "<type>: <message>\n" when a failure is attached
//   {Properties}        {Name="text", Count=3} of the properties that
//                       neither the message template nor this template name
//   {SourceContext}     the category
//   {AnyName}           that property's value, or nothing
// Every token takes an alignment ({Level,-11}). Immutable, cheap to copy,
// safe to use from many threads.
class OutputTemplate {
 public:
  explicit OutputTemplate(std::string_view text = kDefaultOutputTemplate);

  void Render(const LogEvent& event, std::string& out) const;
  std::string Render(const LogEvent& event) const;

 private:
  struct Parsed {
    std::string text;
    std::vector<TemplateToken> tokens;  // views into text
  };
  std::shared_ptr<const Parsed> parsed_;
};

// Appends `time` (UTC) in the format language of {Timestamp:format}.
void AppendTimestamp(std::string& out,
                     std::chrono::system_clock::time_point time,
                     std::string_view format);

}  // namespace quorvex::logging
