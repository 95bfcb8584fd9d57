/*
 * Turns a failed schema evaluation into readable texts and appends them, with the evaluated
 * payload and the schema document, as error details prefixed by the instance id.
 */
#include "application/services/entity_instance_errors.hpp"

#include "application/services/entity_references.hpp"
#include "platform/json/writer.hpp"

namespace quorvex::application::services {

using shared::infrastructure::exceptions::ErrorDetail;

std::vector<std::string> GetErrorsDetail(const jsonschema::ResultNode& node) {
  std::vector<std::string> texts;
  for (const jsonschema::LocatedError& located :
       jsonschema::CollectErrors(node)) {
    std::string text = "Path: ";
    text += located.node->evaluation_path;
    text += ", Location: ";
    text += located.node->instance_location;
    text += " : Key: ";
    text += located.error->keyword;
    text += ", Error: ";
    text += located.error->message;
    texts.push_back(std::move(text));
  }
  return texts;
}

void AppendInstanceErrors(const Uuid& id, const std::vector<std::string>& texts,
                          const json::Value& evaluated_payload,
                          const json::Value& schema_document,
                          std::vector<ErrorDetail>& details) {
  // Built once and shared by every detail of this instance, so all its lines group under one id.
  const std::string prefix = "EntityId: " + id.ToString();
  for (const std::string& text : texts) {
    details.emplace_back(prefix + ", ErrorDetail: " + text);
  }
  // With its references replaced the payload may nest past the request
  // limit.
  details.emplace_back(
      prefix + ", EntityMasterData: " +
      json::Write(evaluated_payload, ExpansionChain::kMaxExpandedDepth));
  details.emplace_back(prefix +
                       ", SchemaDefinition: " + json::Write(schema_document));
}

}  // namespace quorvex::application::services
