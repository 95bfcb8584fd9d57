/*
 * Pins the health report's exact output bytes and shows reads filling the records through their
 * constructors.
 */
#include "api/contracts/health_contracts.hpp"

#include <gtest/gtest.h>

namespace quorvex::api::contracts {
namespace {

TEST(HealthContractTest, ReportGoldenBytes) {
  const models::HealthCheckResponse report{
      *Uuid::ParseStrict("6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b"),
      "VelmoraApi",
      "Halvane",
      "example.invalid",
      "1.0.0",
      "Unhealthy",
      "00:00:05.0123456",
      {{"PostgresqlMain", "Unhealthy", "connection \"refused\"", "00:00:05"},
       {"PostgresqlReplica", "Healthy", "", "00:00:00.0012000"}},
      "2026-01-31T08:05:09.1234567Z"};
  // The quotes inside the first description are escaped, and the empty description is written as
  // "" rather than null.
  EXPECT_EQ(
      Write(report),
      R"({"applicationId":"6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b",)"
      R"("applicationName":"VelmoraApi","companyName":"Halvane",)"
      R"("companyUrl":"example.invalid","version":"1.0.0",)"
      R"("status":"Unhealthy","totalDuration":"00:00:05.0123456",)"
      R"("reports":[{"name":"PostgresqlMain","status":"Unhealthy",)"
      R"("description":"connection \"refused\"","duration":"00:00:05"},)"
      R"({"name":"PostgresqlReplica","status":"Healthy","description":"",)"
      R"("duration":"00:00:00.0012000"}],)"
      R"("timestamp":"2026-01-31T08:05:09.1234567Z"})");
}

TEST(HealthContractTest, ReadsThroughTheMemberwiseConstructor) {
  // "NAME" matches name despite its case and the later "name" replaces it; the unknown "extra"
  // array is skipped and the absent members stay empty.
  const auto check = Read<models::ReportCheck>(
      R"({"NAME":"a","status":"Healthy","name":"b","extra":[1]})");
  EXPECT_EQ(check, (models::ReportCheck{"b", "Healthy", "", ""}));
  const auto report = Read<models::HealthCheckResponse>(
      R"({"reports":[{"duration":"00:00:01"}],"status":"Healthy"})");
  // An absent applicationId leaves the nil UUID, and a check sent with only a duration still
  // becomes a list element.
  EXPECT_TRUE(report.application_id.is_nil());
  EXPECT_EQ(report.status, "Healthy");
  ASSERT_EQ(report.reports.size(), 1u);
  EXPECT_EQ(report.reports[0].duration, "00:00:01");
  // A number for a text member fails the read instead of being converted.
  EXPECT_THROW(Read<models::ReportCheck>(R"({"name":1})"), ReadError);
}

}  // namespace
}  // namespace quorvex::api::contracts
