/*
 * Instantiates the generic writer for the health check answer once, in this translation unit.
 */
#include "api/contracts/health_contracts.hpp"

namespace quorvex::api::contracts {

template void WriteTo<models::HealthCheckResponse>(
    std::string& out, const models::HealthCheckResponse& value);

}  // namespace quorvex::api::contracts
