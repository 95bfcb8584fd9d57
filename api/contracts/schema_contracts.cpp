/*
 * Defines, once, the read and write code of each schema body pair.
 */
#include "api/contracts/schema_contracts.hpp"

namespace quorvex::api::contracts {

VELMORA_SCHEMA_BODIES(VELMORA_INSTANTIATE_BODIES)

}  // namespace quorvex::api::contracts
