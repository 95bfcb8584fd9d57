/*
 * Instantiates reading and writing of each entity-instance route body once.
 */
#include "api/contracts/entity_instance_contracts.hpp"

namespace quorvex::api::contracts {

VELMORA_ENTITY_INSTANCE_BODIES(VELMORA_INSTANTIATE_BODIES)

}  // namespace quorvex::api::contracts
