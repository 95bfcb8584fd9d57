/*
 * Holds the one definition of the error envelope's writer that the header declares extern.
 */
#include "api/contracts/shared_contracts.hpp"

namespace quorvex::api::contracts {

template void WriteTo<shared::models::ErrorResponse>(
    std::string& out, const shared::models::ErrorResponse& value);

}  // namespace quorvex::api::contracts
