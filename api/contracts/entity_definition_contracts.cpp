/*
 * Instantiates reading and writing of each entity-definition route body once.
 */
#include "api/contracts/entity_definition_contracts.hpp"

namespace quorvex::api::contracts {

VELMORA_ENTITY_DEFINITION_BODIES(VELMORA_INSTANTIATE_BODIES)

}  // namespace quorvex::api::contracts
