#pragma once

#include <string>
#include <vector>

#include "platform/uuid/uuid.hpp"

namespace quorvex::api::models {

// One checked component of the health report. Plain value; the report is
// only ever written, never read back.
struct ReportCheck {
  std::string name;
  // "Healthy", "Degraded" or "Unhealthy".
  std::string status;
  // The empty text when the check gave none.
  std::string description;
  // How long the check ran, in the constant time-span form.
  std::string duration;

  friend bool operator==(const ReportCheck&, const ReportCheck&) = default;
};

// The whole health report: the service's identity, the overall status and
// one entry per registered check in registration order.
struct HealthCheckResponse {
  Uuid application_id;
  std::string application_name;
  std::string company_name;
  std::string company_url;
  std::string version;
  // The worst entry status; "Healthy" when there are no entries.
  std::string status;
  // How long the whole evaluation took, in the constant time-span form.
  std::string total_duration;
  std::vector<ReportCheck> reports;
  // UTC time when the body was built, in the round-trip form.
  std::string timestamp;

  friend bool operator==(const HealthCheckResponse&,
                         const HealthCheckResponse&) = default;
};

}  // namespace quorvex::api::models
