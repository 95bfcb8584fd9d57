/*
 * Describes the health report and each of its checks for JSON, each row pairing a wire name with a
 * member and its wire kind. The golden test shows members written in row order. Each record also
 * names its constructor's arguments by wire name, so a read builds the record in one call and
 * leaves any absent member at its default.
 */
#pragma once

// Contracts of the health report. Both records are built by their
// member-wise constructors; the report is only ever written.

#include "api/contracts/frame.hpp"
#include "api/models/health_records.hpp"

namespace quorvex::api::contracts {

template <>
struct Contract<models::ReportCheck> {
  static constexpr auto kMembers = Rows(
      CreationField("name", &models::ReportCheck::name, kText),
      CreationField("status", &models::ReportCheck::status, kText),
      CreationField("description", &models::ReportCheck::description, kText),
      CreationField("duration", &models::ReportCheck::duration, kText));
  // The four names follow the order of ReportCheck's constructor: name, status, description,
  // duration.
  static constexpr auto kCreation =
      ConstructWith("name", "status", "description", "duration");
};

template <>
struct Contract<models::HealthCheckResponse> {
  using R = models::HealthCheckResponse;
  // Only the id is a UUID; durations and the timestamp are plain text and go out exactly as held,
  // such as the seven fraction digits in the test.
  static constexpr auto kMembers =
      Rows(CreationField("applicationId", &R::application_id, kUuid),
           CreationField("applicationName", &R::application_name, kText),
           CreationField("companyName", &R::company_name, kText),
           CreationField("companyUrl", &R::company_url, kText),
           CreationField("version", &R::version, kText),
           CreationField("status", &R::status, kText),
           CreationField("totalDuration", &R::total_duration, kText),
           CreationField("reports", &R::reports,
                         ListOf(kObject<models::ReportCheck>)),
           CreationField("timestamp", &R::timestamp, kText));
  static constexpr auto kCreation = ConstructWith(
      "applicationId", "applicationName", "companyName", "companyUrl",
      "version", "status", "totalDuration", "reports", "timestamp");
};

// Instantiated once, in health_contracts.cpp, for the bodies the HTTP layer
// reads and writes.
extern template void WriteTo<models::HealthCheckResponse>(
    std::string& out, const models::HealthCheckResponse& value);

}  // namespace quorvex::api::contracts
