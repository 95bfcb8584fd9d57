#pragma once

#include <string>
#include <vector>

#include "jsonschema/schema.hpp"
#include "platform/json/value.hpp"
#include "platform/uuid/uuid.hpp"
#include "shared/infrastructure/errors/error.hpp"

namespace quorvex::application::services {

// One text per error that explains why `node` failed, depth first (a node's
// own errors before those of its invalid children): "Path: <evaluation
// path>, Location: <instance location> : Key: <keyword>, Error: <message>".
// Empty for a valid node.
std::vector<std::string> GetErrorsDetail(const jsonschema::ResultNode& node);

// Appends the details of one refused instance: "EntityId: <id>, ErrorDetail:
// <text>" per text, then "EntityId: <id>, EntityMasterData: <payload as
// evaluated>" and "EntityId: <id>, SchemaDefinition: <schema document>".
// The last two are written even when `texts` is empty, so a refused
// instance always shows.
void AppendInstanceErrors(
    const Uuid& id, const std::vector<std::string>& texts,
    const json::Value& evaluated_payload, const json::Value& schema_document,
    std::vector<shared::infrastructure::exceptions::ErrorDetail>& details);

}  // namespace quorvex::application::services
