/*
 * Creates, updates and reads stored JSON schemas. Create and update first derive each schema's
 * version and canonical definition id from its document, then validate the whole batch, then
 * require that every version was given, and only then hand the batch to the repository. Validation
 * collects one detail per taken definition id and per "$ref" that names no stored schema, then
 * throws them together. Every query runs through GetAsync, which binds filter names to the two
 * fields "id" and "definitionId".
 */
#include "application/services/schema_service.hpp"

#include <stdexcept>
#include <utility>

#include "jsonschema/uri.hpp"
#include "shared/infrastructure/errors/error.hpp"
#include "shared/infrastructure/errors/exceptions.hpp"
#include "shared/infrastructure/errors/failures.hpp"
#include "shared/infrastructure/json/json_navigation.hpp"

namespace quorvex::application::services {

namespace {

using domains::entities::Schema;
using domains::repositories::Database;
using shared::domains::entities::ComparationOperator;
using shared::domains::entities::FieldType;
using shared::domains::entities::Filter;
using shared::domains::entities::Get;
using shared::domains::entities::PropertyType;
using shared::domains::entities::Query;
namespace exceptions = shared::infrastructure::exceptions;

// Builds a query holding a single comparison; GetAsync binds the field's column and type
// afterwards.
Query Condition(std::string field, shared::domains::entities::FilterValue value,
                ComparationOperator op) {
  Query query;
  query.filter = Filter{std::move(field), std::move(value), op, std::nullopt};
  return query;
}

// A stored schema always has a version: a document whose "version" is null
// passes the checks but is not stored.
void RequireVersions(bool versions_given) {
  if (!versions_given) {
    throw std::invalid_argument("A schema's definition version is required.");
  }
}

}  // namespace

// The returned reference points into `document` and is valid only while the document lives.
const std::string& SchemaUriText(const json::Value& document) {
  const json::Value& uri =
      shared::infrastructure::extensions::GetProperty(document, "$id");
  if (!uri.is_string()) {
    throw exceptions::InvalidOperationError(
        "The schema's \"$id\" is not a string.");
  }
  return uri.as_string();
}

bool SetSchemaIdentity(Schema& schema) {
  const json::Value& document = schema.definition;
  if (!document.is_object()) {
    throw exceptions::InvalidOperationError(
        "A schema document must be a JSON object.");
  }
  // Without a "version" member the schema gets "1.0"; a JSON null clears the version and makes the
  // result false.
  std::string version = "1.0";
  bool null_version = false;
  if (const json::Value* given = document.Find("version")) {
    if (given->is_string()) {
      version = given->as_string();
    } else if (given->is_null()) {
      version.clear();
      null_version = true;
    } else {
      throw exceptions::InvalidOperationError(
          "The schema's \"version\" is neither a string nor null.");
    }
  }
  // Both values are computed into locals before either is assigned, so a throw from the "$id"
  // lookup or from canonicalisation leaves the schema untouched.
  std::string definition_id = jsonschema::CanonicalUri(SchemaUriText(document));
  schema.definition_version = std::move(version);
  schema.definition_id = std::move(definition_id);
  return !null_version;
}

// Queries may filter on "id" (column schema_id, a GUID) and on "definitionId" (column
// definition_id, a string).
SchemaService::SchemaService(
    domains::repositories::ISchemaRepository& repository,
    logging::Logger logger)
    : repository_(repository),
      logger_(std::move(logger)),
      fields_{FieldType{"id", "schema_id", PropertyType::kGuid, false},
              FieldType{"definitionId", "definition_id", PropertyType::kString,
                        false}} {}

boost::asio::awaitable<void> SchemaService::CreateSchemasAsync(
    std::span<Schema> schemas) {
  logger_.Debug("CreateSchemas");
  bool versions_given = true;
  for (Schema& schema : schemas) {
    // Only schemas without an id get a new version 7 id.
    if (schema.id.is_nil()) schema.id = Uuid::NewV7();
    // The call sits left of &&, so every schema gets its identity even after an earlier one had a
    // null version.
    versions_given = SetSchemaIdentity(schema) && versions_given;
  }
  // Validation runs before the version check, so a batch that has both a taken "$id" and a null
  // version fails with the BusinessException.
  co_await ValidateUpsertSchemaThrowExceptionAsync(schemas);
  RequireVersions(versions_given);
  co_await repository_.CreateSchemasAsync(schemas);
}

boost::asio::awaitable<void> SchemaService::UpdateSchemasAsync(
    std::span<Schema> schemas) {
  bool versions_given = true;
  // Update assigns no ids: each schema keeps the id it came with, and that id is what excludes it
  // from its own uniqueness check.
  for (Schema& schema : schemas) {
    versions_given = SetSchemaIdentity(schema) && versions_given;
  }
  co_await ValidateUpsertSchemaThrowExceptionAsync(schemas);
  RequireVersions(versions_given);
  co_await repository_.UpdateSchemasAsync(schemas);
}

boost::asio::awaitable<void>
SchemaService::ValidateUpsertSchemaThrowExceptionAsync(
    std::span<const Schema> schemas) {
  std::vector<exceptions::ErrorDetail> details;
  for (std::size_t i = 0; i < schemas.size(); ++i) {
    const Schema& schema = schemas[i];
    const std::string canonical =
        jsonschema::CanonicalUri(schema.definition_id);

    // Matches stored schemas with the same canonical definition id but a different id, so a schema
    // being updated never conflicts with itself.
    std::optional<Get> same_uri(std::in_place);
    same_uri->query.and_.push_back(
        Condition("definitionId", canonical, ComparationOperator::kEq));
    same_uri->query.and_.push_back(
        Condition("id", schema.id.ToString(), ComparationOperator::kNe));
    const std::vector<Schema> others =
        co_await GetAsync(std::move(same_uri), Database::kMain);
    // Definition ids are compared in their canonical form only, here, in
    // the batch and in the repository's check under its locks (which
    // decides between concurrent writes).
    bool taken = false;
    for (const Schema& other : others) {
      taken =
          taken || jsonschema::CanonicalUri(other.definition_id) == canonical;
    }
    // A batch naming one "$id" twice is refused like a stored duplicate:
    // storing it would leave two schemas under one identifier.
    for (std::size_t j = 0; j < i && !taken; ++j) {
      // Only earlier schemas are compared, so the first use of an "$id" passes and each repeat
      // gets its own detail. For example, in the batch [A, B, A'] where A and A' share an "$id",
      // only A' is flagged.
      taken = jsonschema::CanonicalUri(schemas[j].definition_id) == canonical;
    }
    if (taken)
      details.emplace_back(domains::repositories::kSchemaSameUriMessage);

    for (const json::Value& reference :
         shared::infrastructure::extensions::FindPropertiesByName(
             schema.definition, "$ref")) {
      // Null and empty "$ref" texts are skipped; every other text must name a stored schema.
      if (reference.is_null()) continue;
      if (!reference.is_string()) {
        throw exceptions::InvalidOperationError(
            "A \"$ref\" of the schema is neither a string nor null.");
      }
      const std::string& text = reference.as_string();
      if (text.empty()) continue;
      std::optional<Get> named(std::in_place);
      // The lookup uses the "$ref" text as written, with no canonicalisation, unlike the
      // uniqueness check above.
      named->query.or_.push_back(
          Condition("definitionId", text, ComparationOperator::kEq));
      const std::vector<Schema> found =
          co_await GetAsync(std::move(named), Database::kMain);
      if (found.empty()) {
        details.emplace_back("Referenced schema with urn '" + text +
                             "' does not exist.");
      }
    }
  }
  // Nothing is stored unless every schema of the batch passed every check.
  if (!details.empty()) {
    throw exceptions::BusinessException(exceptions::Error(
        exceptions::ErrorCode::kInvalidRequest, std::move(details)));
  }
}

boost::asio::awaitable<std::vector<Schema>> SchemaService::GetAsync(
    std::optional<Get> get, Database from) {
  logger_.Information("Retrieving schemas with filters");
  // An absent request becomes an empty Get, which selects every schema.
  Get query = get.has_value() ? std::move(*get) : Get();
  query.SetFiltersType(fields_);
  co_return co_await repository_.GetAsync(query, from);
}

boost::asio::awaitable<std::vector<Schema>> SchemaService::GetByIdsAsync(
    std::vector<Uuid> ids, Database from) {
  logger_.Information("Retrieving schema by id");
  // No id selects no schema; an empty filter tree would select them all.
  if (ids.empty()) co_return std::vector<Schema>{};
  std::optional<Get> get(std::in_place);
  // Each id adds one equality condition, and the conditions are joined by OR, so any one of the
  // ids matches.
  for (const Uuid& id : ids) {
    get->query.or_.push_back(Condition("id", id, ComparationOperator::kEq));
  }
  co_return co_await GetAsync(std::move(get), from);
}

}  // namespace quorvex::application::services
