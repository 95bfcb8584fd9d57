/*
 * Renders a log event through an output template parsed once: text tokens are copied as they are,
 * and each hole is resolved by name to the timestamp, level, message, newline, exception, leftover
 * properties or category, or otherwise to an event property. AppendTimestamp expands .NET-style
 * format letters by counting runs of one letter, with offsets always written as zero. AppendLevel
 * picks the full name, a three-letter code or a prefix, then applies the casing given by the
 * hole's format.
 */
#include "platform/logging/output_template.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/logging/level.hpp"
#include "platform/text/ascii.hpp"

namespace quorvex::logging {
namespace {

constexpr std::string_view kDefaultTimestampFormat =
    "yyyy-MM-dd HH:mm:ss.fff zzz";

constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kDays = {
    "Sunday",   "Monday", "Tuesday", "Wednesday",
    "Thursday", "Friday", "Saturday"};

// Left-pads with zeros to `width` digits: value 7 with width 2 gives "07"; a value already at
// least `width` digits long is written whole.
void AppendPadded(std::string& out, long long value, int width) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  const int n = static_cast<int>(r.ptr - buf);
  if (n < width) out.append(static_cast<std::size_t>(width - n), '0');
  out.append(buf, r.ptr);
}

using text::AsciiLower;
using text::AsciiUpper;

// Format "u3" on Warning gives the three-letter code upper-cased ("WRN"), and "t4" on Information
// gives "Info". A first letter other than u, w or t prints the plain name, and a width that fails
// to parse counts as 0, meaning the full name in the chosen casing.
void AppendLevel(std::string& out, Level level, std::string_view format) {
  if (format.empty()) {
    out += LevelName(level);
    return;
  }
  const char mode = format[0];
  if (mode != 'u' && mode != 'w' && mode != 't') {
    out += LevelName(level);
    return;
  }
  std::size_t width = 0;
  if (format.size() > 1) {
    const auto r = std::from_chars(format.data() + 1,
                                   format.data() + format.size(), width);
    if (r.ec != std::errc() || r.ptr != format.data() + format.size())
      width = 0;
  }
  std::string_view text = LevelName(level);
  if (width == 3) {
    text = LevelCode(level);
  } else if (width > 0 && width < text.size()) {
    text = text.substr(0, width);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (mode == 'u') c = AsciiUpper(c);
    if (mode == 'w') c = AsciiLower(c);
    if (mode == 't') c = i == 0 ? AsciiUpper(c) : AsciiLower(c);
    out += c;
  }
}

// Wraps string property values in double quotes, escaping any quote or backslash inside with a
// backslash.
void AppendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

bool Named(const std::vector<TemplateToken>& tokens, std::string_view name) {
  return std::any_of(tokens.begin(), tokens.end(), [&](const TemplateToken& t) {
    return t.kind == TemplateToken::Kind::kHole && t.name == name;
  });
}

// Lists only the properties that no hole of the message template or the output template names, so
// values already shown are not repeated: for example {Thread=2, Slug="customer"}. The message
// template is parsed again on every call.
void AppendProperties(std::string& out, const LogEvent& event,
                      const std::vector<TemplateToken>& output_tokens) {
  const std::vector<TemplateToken> message_tokens =
      ParseTemplate(event.message_template);
  out += '{';
  bool first = true;
  for (const Property& p : event.properties) {
    if (Named(message_tokens, p.name) || Named(output_tokens, p.name)) continue;
    if (!first) out += ", ";
    first = false;
    out += p.name;
    out += '=';
    if (const std::string* s = p.value.if_string()) {
      AppendQuoted(out, *s);
    } else {
      p.value.AppendTo(out);
    }
  }
  out += '}';
}

}  // namespace

void AppendTimestamp(std::string& out,
                     std::chrono::system_clock::time_point time,
                     std::string_view format) {
  using namespace std::chrono;
  // An empty format means the default pattern; a single letter o/O, s or u is expanded to its
  // standard pattern, and any other single letter is read as an ordinary run.
  if (format.empty()) format = kDefaultTimestampFormat;
  if (format.size() == 1) {
    switch (format[0]) {
      case 'o':
      case 'O':
        format = "yyyy-MM-ddTHH:mm:ss.fffffffzzz";
        break;
      case 's':
        format = "yyyy-MM-ddTHH:mm:ss";
        break;
      case 'u':
        format = "yyyy-MM-dd HH:mm:ssZ";
        break;
      default:
        break;
    }
  }
  // The date and time of day come from the UTC calendar day containing `time`; 'z' and 'K'
  // therefore never write a nonzero offset.
  const auto day = floor<days>(time);
  const year_month_day ymd(day);
  const hh_mm_ss<nanoseconds> tod(duration_cast<nanoseconds>(time - day));
  const long long year = static_cast<int>(ymd.year());
  const long long month = static_cast<unsigned>(ymd.month());
  const long long mday = static_cast<unsigned>(ymd.day());
  const long long hour = tod.hours().count();
  // Nanoseconds divided by 100 give ten-millionths, so the value fits in seven digits, the most
  // that 'f' or 'F' can show.
  const long long ticks = tod.subseconds().count() / 100;  // 7 digits

  std::size_t i = 0;
  // Walks the format by runs of one repeated letter; the run length selects the form, for example
  // "MMM" gives the short month name and "MMMM" the full name.
  while (i < format.size()) {
    const char c = format[i];
    std::size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    switch (c) {
      case 'y':
        if (run >= 3) {
          AppendPadded(out, year, static_cast<int>(run));
        } else {
          // One or two y's write the year modulo 100, so 2024 with "yy" gives "24".
          AppendPadded(out, year % 100, static_cast<int>(run));
        }
        break;
      case 'M':
        if (run >= 4) {
          out += kMonths[month - 1];
        } else if (run == 3) {
          out += kMonths[month - 1].substr(0, 3);
        } else {
          AppendPadded(out, month, static_cast<int>(run));
        }
        break;
      case 'd':
        if (run >= 3) {
          // c_encoding counts from 0 for Sunday, matching the order of kDays.
          const std::string_view name = kDays[weekday(day).c_encoding()];
          out += run == 3 ? name.substr(0, 3) : name;
        } else {
          AppendPadded(out, mday, static_cast<int>(run));
        }
        break;
      case 'H':
        AppendPadded(out, hour, std::min<int>(static_cast<int>(run), 2));
        break;
      case 'h':
        AppendPadded(out, hour % 12 == 0 ? 12 : hour % 12,
                     std::min<int>(static_cast<int>(run), 2));
        break;
      case 'm':
        AppendPadded(out, tod.minutes().count(),
                     std::min<int>(static_cast<int>(run), 2));
        break;
      case 's':
        AppendPadded(out, tod.seconds().count(),
                     std::min<int>(static_cast<int>(run), 2));
        break;
      case 'f':
      case 'F': {
        // With ticks 1200000 and "FFF" the seven digits "1200000" are cut to "120", and 'F' then
        // trims trailing zeros to "12"; 'f' would keep "120".
        const std::size_t digits = std::min<std::size_t>(run, 7);
        std::string fraction;
        AppendPadded(fraction, ticks, 7);
        fraction.resize(digits);
        if (c == 'F') {
          while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
          // "ss.FFF" drops the point too when nothing is left after it.
          if (fraction.empty() && !out.empty() && out.back() == '.')
            out.pop_back();
        }
        out += fraction;
        break;
      }
      case 't':
        out += run == 1 ? (hour < 12 ? "A" : "P") : (hour < 12 ? "AM" : "PM");
        break;
      case 'z':
        out += run == 1 ? "+0" : run == 2 ? "+00" : "+00:00";
        break;
      case 'K':
        out.append(run, 'Z');
        break;
      // Text between matching quotes is copied literally; an unclosed quote copies to the end of
      // the format.
      case '\'':
      case '"': {
        const std::size_t close = format.find(c, i + 1);
        const std::size_t end =
            close == std::string_view::npos ? format.size() : close;
        out += format.substr(i + 1, end - i - 1);
        i = end == format.size() ? end : end + 1;
        continue;
      }
      // A backslash copies the next character as it is; a trailing backslash writes nothing.
      case '\\':
        if (i + 1 < format.size()) out += format[i + 1];
        i += 2;
        continue;
      // A '%' produces no output.
      case '%':
        break;
      default:
        out.append(run, c);
        break;
    }
    i += run;
  }
}

// The owned copy of the text is parsed into a shared Parsed, so copies of an OutputTemplate share
// one parse.
OutputTemplate::OutputTemplate(std::string_view text) {
  auto parsed = std::make_shared<Parsed>();
  parsed->text = std::string(text);
  parsed->tokens = ParseTemplate(parsed->text);
  parsed_ = std::move(parsed);
}

void OutputTemplate::Render(const LogEvent& event, std::string& out) const {
  for (const TemplateToken& t : parsed_->tokens) {
    if (t.kind == TemplateToken::Kind::kText) {
      out += t.text;
      continue;
    }
    // Records where this hole's output begins, so ApplyAlignment handles only the text this hole
    // appended.
    const std::size_t start = out.size();
    if (t.name == "Timestamp") {
      AppendTimestamp(out, event.timestamp, t.format);
    } else if (t.name == "Level") {
      AppendLevel(out, event.level, t.format);
    } else if (t.name == "Message") {
      out += event.message;
    } else if (t.name == "NewLine") {
      out += '\n';
      // A newline skips the alignment step.
      continue;
    } else if (t.name == "Exception") {
      if (event.failure) {
        out += event.failure->type;
        out += ": ";
        out += event.failure->message;
        out += '\n';
      }
    } else if (t.name == "Properties") {
      AppendProperties(out, event, parsed_->tokens);
    } else if (t.name == "SourceContext") {
      out += event.category;
    } else if (const Value* v = event.Find(t.name)) {
      v->AppendTo(out, t.format);
    }
    ApplyAlignment(out, start, t.alignment);
  }
}

std::string OutputTemplate::Render(const LogEvent& event) const {
  std::string out;
  Render(event, out);
  return out;
}

}  // namespace quorvex::logging
