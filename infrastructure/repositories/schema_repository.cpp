/*
 * Stores and reads schema rows in PostgreSQL through the shared Sql command builder. Both write
 * methods go through WriteSchemas. It queues a lock on the batch's definition ids, then a check
 * that no other stored schema holds one of them, then the bulk insert or update. One ExecuteAsync
 * runs all of these together. The rows the write returns stamp created_at or updated_at back onto
 * the caller's schemas. GetAsync appends the request's filter, order and page tail to a fixed
 * select, maps each row back into a Schema, and reverses the result when the tail asks for it.
 */
#include "infrastructure/repositories/schema_repository.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "jsonschema/uri.hpp"
#include "platform/json/writer.hpp"
#include "shared/infrastructure/db/sql.hpp"
#include "shared/infrastructure/errors/error.hpp"
#include "shared/infrastructure/errors/exceptions.hpp"
#include "shared/infrastructure/query/sql_tail.hpp"

namespace quorvex::infrastructure::repositories {
namespace {

namespace database = shared::infrastructure::database;
using database::DataReader;
using database::Parameter;
using database::ParameterType;
using domains::entities::Schema;
using domains::repositories::Database;

// The RETURNING list puts the schema id in column 0 and created_at in column 2; CreateSchemasAsync
// stamps created_at from column 2.
constexpr char kInsertSchemas[] =
    "INSERT INTO schema(schema_id, definition_id, definition_version, "
    "is_active, definition, created_at) VALUES (@schema_id, @definition_id, "
    "@definition_version, @is_active, @definition, now()) RETURNING "
    "schema_id, definition_version, created_at";

// "@defintion1" is the placeholder's established name.
constexpr char kUpdateSchemas[] =
    "UPDATE \"schema\" AS s SET definition_id = v.definition_id, "
    "definition_version = v.definition_version, definition = v.definition, "
    "is_active = v.is_active, updated_at = now() FROM (VALUES (@schema_id1, "
    "@definition_id1, @definition_version1, @is_active1, @defintion1)) AS "
    "v(schema_id, definition_id, definition_version, is_active, definition) "
    "WHERE s.schema_id = v.schema_id RETURNING s.schema_id, s.updated_at";

// The transaction-scoped locks on the batch's definition ids, taken in the
// order of their keys (volatile functions of the select list run after the
// sort), so two batches sharing ids never wait on each other in a circle.
constexpr char kLockDefinitionIds[] =
    "SELECT pg_advisory_xact_lock(k) FROM (SELECT DISTINCT "
    "hashtextextended(u, 0) AS k FROM unnest(@definition_ids) AS u) AS keys "
    "ORDER BY k";

// Run under those locks, in the writing transaction: a later statement
// sees every write that held a lock before.
constexpr char kSelectTakenDefinitionIds[] =
    "SELECT definition_id FROM schema WHERE definition_id = "
    "ANY(@definition_ids) AND schema_id <> ALL(@schema_ids)";

// GetAsync's reader indexes 0 to 6 follow this column order. The request's tail text is appended
// directly after "FROM schema".
constexpr char kSelectSchemas[] =
    "SELECT schema_id, definition_id, definition_version, definition, "
    "is_active, created_at, updated_at FROM schema";

// The parameters of one schema row, names suffixed as the statement needs.
std::vector<Parameter> SchemaRow(const Schema& schema, std::string_view suffix,
                                 std::string_view definition_name) {
  // The definition's placeholder name comes in separately rather than as "@definition" plus the
  // suffix, because the update statement spells it "@defintion1". With suffix "1", the other four
  // names become "@schema_id1", "@definition_id1", "@definition_version1" and "@is_active1".
  const std::string s(suffix);
  std::vector<Parameter> row;
  row.reserve(5);
  row.emplace_back("@schema_id" + s, schema.id);
  // Bound in canonical form, so stored ids and the uniqueness check compare the same spelling.
  row.emplace_back("@definition_id" + s,
                   jsonschema::CanonicalUri(schema.definition_id),
                   ParameterType::kText);
  row.emplace_back("@definition_version" + s, schema.definition_version,
                   ParameterType::kText);
  row.emplace_back("@is_active" + s, schema.is_active);
  // Serialized with json::Write and bound as jsonb.
  row.emplace_back(std::string(definition_name), json::Write(schema.definition),
                   ParameterType::kJsonb);
  return row;
}

// Locks the batch's definition ids and refuses the batch, before its
// transaction ends, when another stored schema has one of them.
void AddUniquenessCheck(database::Sql& sql, std::span<const Schema> schemas) {
  // Each id is canonicalized while the commands are only being queued. A text that is no absolute
  // URI throws std::invalid_argument here, before any statement runs.
  std::vector<std::string> definition_ids;
  std::vector<Uuid> schema_ids;
  for (const Schema& schema : schemas) {
    definition_ids.push_back(jsonschema::CanonicalUri(schema.definition_id));
    schema_ids.push_back(schema.id);
  }
  const auto text_array = ParameterType::kText | ParameterType::kArray;
  // The first command gets a copy of the ids so that the second can take them by move.
  sql.Command(kLockDefinitionIds)
      .AddParameter(Parameter("@definition_ids", definition_ids, text_array));
  // The batch's own schema ids are excluded. An update that keeps a schema's definition id
  // therefore does not clash with its own stored row.
  sql.Command(kSelectTakenDefinitionIds)
      .AddParameter(
          Parameter("@definition_ids", std::move(definition_ids), text_array))
      .AddParameter(Parameter("@schema_ids", std::move(schema_ids),
                              ParameterType::kUuid | ParameterType::kArray))
      .FetchCollection([schemas](DataReader& reader) {
        std::unordered_set<std::string> taken;
        while (reader.Read()) taken.insert(reader.GetString(0));
        // With no clash, the callback returns and the queued write goes ahead.
        if (taken.empty()) return;
        std::vector<shared::infrastructure::exceptions::ErrorDetail> details;
        // One detail is added per batch schema whose canonical id is taken. For example, a batch
        // of three with one clashing id yields one detail. The lambda holds a copy of the span, a
        // view over the caller's schemas, which stay alive until ExecuteAsync in WriteSchemas
        // completes.
        for (const Schema& schema : schemas) {
          if (taken.contains(jsonschema::CanonicalUri(schema.definition_id))) {
            details.emplace_back(domains::repositories::kSchemaSameUriMessage);
          }
        }
        // Throwing from the callback is what refuses the batch, with code kInvalidRequest and the
        // collected details.
        throw shared::infrastructure::exceptions::BusinessException(
            shared::infrastructure::exceptions::Error(
                shared::infrastructure::exceptions::ErrorCode::kInvalidRequest,
                std::move(details)));
      });
}

// Runs the bulk write `text`, one row per schema, in one transaction on the
// main database, behind the uniqueness check. Each returned row names a
// schema by its id (first column) and gives it, through `stamp`, the time
// in column `time_column`.
template <class Stamp>
boost::asio::awaitable<void> WriteSchemas(
    database::MasterDbContext& master, const logging::Logger& logger,
    const char* text, std::span<Schema> schemas, std::string_view suffix,
    std::string_view definition_name, int time_column, Stamp stamp) {
  // An empty batch returns at once, opening no transaction and sending no statement.
  if (schemas.empty()) co_return;
  database::Sql sql = database::Sql::ForWrite(master, logger);
  // Queued before the write, so the lock and the check run first, in the same transaction.
  AddUniquenessCheck(sql, schemas);
  sql.Command(text)
      .AddParameterCollectionInsertBulk([&] {
        // One parameter row per schema, in the span's order.
        std::vector<std::vector<Parameter>> rows;
        rows.reserve(schemas.size());
        for (const Schema& schema : schemas) {
          rows.push_back(SchemaRow(schema, suffix, definition_name));
        }
        return rows;
      })
      .FetchCollection([&](DataReader& reader) {
        // Each returned row is matched to the batch by schema id, which costs batch size times
        // returned rows. A schema that gets no row back, such as an update of an id not stored,
        // keeps its timestamp unset. Schemas that share an id are all stamped.
        while (reader.Read()) {
          const Uuid id = reader.GetUuid(0);
          for (Schema& schema : schemas) {
            if (schema.id == id)
              stamp(schema, reader.GetTimestamp(time_column));
          }
        }
      });
  // Everything queued above runs here. The lambdas capture schemas, suffix and definition_name by
  // reference; these stay valid because this coroutine frame lives until the call finishes.
  co_await sql.ExecuteAsync();
}

}  // namespace

SchemaRepository::SchemaRepository(database::MasterDbContext& master,
                                   database::ReplicaDbContext& replica,
                                   logging::Logger logger)
    : master_(master), replica_(replica), logger_(std::move(logger)) {}

boost::asio::awaitable<void> SchemaRepository::CreateSchemasAsync(
    std::span<Schema> schemas) {
  // Inserts use the unsuffixed names, and column 2 of the returned row is created_at.
  co_await WriteSchemas(
      master_, logger_, kInsertSchemas, schemas, "", "@definition", 2,
      [](Schema& schema, database::TimestampTz at) { schema.created_at = at; });
}

boost::asio::awaitable<void> SchemaRepository::UpdateSchemasAsync(
    std::span<Schema> schemas) {
  // The update joins the table to a VALUES list on schema_id and returns s.schema_id and
  // s.updated_at, hence column 1. Schemas with no stored row match nothing and are left unchanged
  // and unstamped.
  co_await WriteSchemas(
      master_, logger_, kUpdateSchemas, schemas, "1", "@defintion1", 1,
      [](Schema& schema, database::TimestampTz at) { schema.updated_at = at; });
}

boost::asio::awaitable<std::vector<Schema>> SchemaRepository::GetAsync(
    const shared::domains::entities::Get& get, Database from) {
  // The tail carries the filter, ordering and paging text, its parameters, and whether the rows
  // come back reversed.
  shared::infrastructure::extensions::FilterQuery tail =
      shared::infrastructure::extensions::GetFilterQuery(get, "schema_id", "",
                                                         1);
  // The cast gives the conditional operator a common type, since the two contexts are different
  // types sharing the DbContext base.
  database::DbContext& context =
      from == Database::kMain ? static_cast<database::DbContext&>(master_)
                              : replica_;
  std::vector<Schema> schemas;
  database::Sql sql = database::Sql::ForRead(context, logger_);
  sql.Command(kSelectSchemas + tail.text)
      .AddParameters(std::move(tail.parameters))
      .FetchCollection([&](DataReader& reader) {
        while (reader.Read()) {
          Schema& schema = schemas.emplace_back();
          schema.id = reader.GetUuid(0);
          // The stored id is canonicalized on the way out too. A non-absolute one throws
          // std::invalid_argument and fails the whole read.
          schema.definition_id = jsonschema::CanonicalUri(reader.GetText(1));
          schema.definition_version = reader.GetString(2);
          schema.definition = reader.GetJson(3);
          schema.is_active = reader.GetBool(4);
          schema.created_at = reader.GetTimestamp(5);
          // updated_at stays unset where the column is null, that is, for rows never updated.
          if (!reader.IsNull(6)) schema.updated_at = reader.GetTimestamp(6);
        }
      });
  co_await sql.ExecuteAsync();
  // reverse_rows is set for a previous-page query, whose rows arrive turned round. In the tests, a
  // page of 2 before the fifth of five ids comes back as the third and fourth ids, in ascending
  // order.
  if (tail.reverse_rows) std::reverse(schemas.begin(), schemas.end());
  co_return schemas;
}

}  // namespace quorvex::infrastructure::repositories
