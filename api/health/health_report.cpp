/*
 * Turns a HealthReport into the response contract and its JSON text. Durations are written as
 * day.hh:mm:ss with a seven-digit fraction of 100 ns ticks, and the timestamp as a UTC date and
 * time with the same fraction. Fixed application and company fields and the overall and per-check
 * statuses complete the response before contracts::Write serializes it.
 */
#include "api/health/health_report.hpp"

#include <charconv>
#include <cstdint>

#include "api/constants.hpp"
#include "api/contracts/health_contracts.hpp"

namespace quorvex::api::health {
namespace {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

// 100 ns ticks per second, matching the Ticks duration.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Identifies this application in the report; never changes between releases.
constexpr Uuid kApplicationId(Uuid::Bytes{0x5b, 0x0e, 0x6c, 0x2a, 0x91, 0x3d,
                                          0x4f, 0x47, 0x8a, 0x16, 0x2c, 0xd4,
                                          0x7e, 0x90, 0x31, 0xb8});
constexpr std::string_view kCompanyName = "Halvane";
constexpr std::string_view kCompanyUrl = "halvane.example";

// Appends `value` in decimal, zero-padded to at least `width` digits.
void AppendPadded(std::string& out, std::uint64_t value, std::size_t width) {
  // Twenty characters hold any std::uint64_t, whose maximum has 20 digits.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  if (length < width) out.append(width - length, '0');
  out.append(digits, length);
}

// "hh:mm:ss" of the seconds within a day.
void AppendTimeOfDay(std::string& out, std::uint64_t seconds) {
  AppendPadded(out, seconds / 3600, 2);
  out += ':';
  AppendPadded(out, seconds / 60 % 60, 2);
  out += ':';
  AppendPadded(out, seconds % 60, 2);
}

}  // namespace

std::string FormatTimeSpan(std::chrono::nanoseconds span) {
  // duration_cast truncates toward zero, so 1,234 ns becomes 12 ticks.
  const std::int64_t ticks = std::chrono::duration_cast<Ticks>(span).count();
  // Unsigned, so the most negative span has a magnitude too.
  const std::uint64_t magnitude = ticks < 0
                                      ? 0 - static_cast<std::uint64_t>(ticks)
                                      : static_cast<std::uint64_t>(ticks);
  // Example: 90,061.5 s is 900,615,000,000 ticks, giving fraction 5,000,000, seconds 90,061, days
  // 1 and in_day 3,661, written as 1.01:01:01.5000000.
  const std::uint64_t fraction = magnitude % kTicksPerSecond;
  const std::uint64_t seconds = magnitude / kTicksPerSecond;
  const std::uint64_t days = seconds / kSecondsPerDay;
  const std::uint64_t in_day = seconds % kSecondsPerDay;
  std::string out = ticks < 0 ? "-" : "";
  // The day part and its dot appear only for a day or more; shorter spans start at the hours.
  if (days > 0) {
    AppendPadded(out, days, 1);
    out += '.';
  }
  AppendTimeOfDay(out, in_day);
  // A whole number of seconds has no fraction: 3 s gives 00:00:03.
  if (fraction != 0) {
    out += '.';
    AppendPadded(out, fraction, 7);
  }
  return out;
}

std::string FormatRoundTripUtc(std::chrono::system_clock::time_point time) {
  // floor rather than truncation, so an instant before the epoch still falls in the right day and
  // tick.
  const auto ticks = std::chrono::floor<Ticks>(time.time_since_epoch());
  const auto day = std::chrono::floor<std::chrono::days>(ticks);
  const std::chrono::year_month_day date{std::chrono::sys_days(day)};
  // Ticks since midnight, never negative because day is floored; for 12:00:00.25 it is
  // 432,002,500,000.
  const auto in_day = static_cast<std::uint64_t>((ticks - day).count());
  std::string out;
  AppendPadded(out, static_cast<std::uint64_t>(static_cast<int>(date.year())),
               4);
  out += '-';
  AppendPadded(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  AppendPadded(out, static_cast<unsigned>(date.day()), 2);
  out += 'T';
  AppendTimeOfDay(out, in_day / kTicksPerSecond);
  out += '.';
  // Here the fraction always has seven digits, even when it is zero, unlike in FormatTimeSpan.
  AppendPadded(out, in_day % kTicksPerSecond, 7);
  out += 'Z';
  return out;
}

models::HealthCheckResponse BuildHealthCheckResponse(
    const HealthReport& report, std::chrono::system_clock::time_point now) {
  models::HealthCheckResponse response;
  response.application_id = kApplicationId;
  response.application_name = std::string(kServiceName);
  response.company_name = std::string(kCompanyName);
  response.company_url = std::string(kCompanyUrl);
  response.version = std::string(kVersion);
  // The worst entry status, as computed by EvaluateAsync.
  response.status = std::string(HealthStatusName(report.status));
  response.total_duration = FormatTimeSpan(report.total_duration);
  response.reports.reserve(report.entries.size());
  for (const auto& entry : report.entries) {
    // One report per entry, in the entries' order.
    response.reports.push_back(models::ReportCheck{
        entry.name, std::string(HealthStatusName(entry.status)),
        entry.description, FormatTimeSpan(entry.duration)});
  }
  response.timestamp = FormatRoundTripUtc(now);
  return response;
}

std::string WriteHealthCheckResponse(
    const models::HealthCheckResponse& response) {
  return contracts::Write(response);
}

}  // namespace quorvex::api::health
