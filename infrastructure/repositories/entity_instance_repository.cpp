#include "infrastructure/repositories/entity_instance_repository.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "infrastructure/repositories/entity_key_values.hpp"
#include "infrastructure/repositories/entity_tables_ddl.hpp"
#include "platform/json/writer.hpp"
#include "shared/infrastructure/db/sql.hpp"
#include "shared/infrastructure/db/sql_text.hpp"
#include "shared/infrastructure/deferred_logging.hpp"
#include "shared/infrastructure/errors/failures.hpp"
#include "shared/infrastructure/query/sql_tail.hpp"

namespace quorvex::infrastructure::repositories {
namespace {

namespace database = shared::infrastructure::database;
using database::DataReader;
using database::Parameter;
using database::ParameterType;
using domains::entities::EntityDefinition;
using domains::entities::EntityInstance;

// The statements, filled by database::FillSqlTemplate: "{table}" is the
// payload table of the definition, "{index_table}" its index table, and the
// key slots list its key columns in their order.

// One payload row per instance of the batch, each the latest version.
constexpr char kInsertVersions[] =
    "INSERT INTO {table}(entity_id, version, entity_definition_id, schema_id, "
    "is_latest, payload, created_at) VALUES (@entity_id, @version, "
    "@entity_definition_id, @schema_id, true, @payload, now()) "
    "RETURNING entity_id, version, created_at";
// The columns of its RETURNING list.
constexpr int kInsertedId = 0;
constexpr int kInsertedVersion = 1;
constexpr int kInsertedCreatedAt = 2;

// One index row per instance: "{key_columns}" and "{key_values}" each add
// ", " and the comma-joined list when the definition has keys.
constexpr char kInsertIndexRows[] =
    "INSERT INTO {table}_index(entity_id, version, created_at{key_columns}) "
    "VALUES (@entity_id, @version, now(){key_values})";

// Clears is_latest on every other version of the entities named.
constexpr char kClearOtherLatest[] =
    "UPDATE {table} AS e SET is_latest = false, updated_at = now() FROM "
    "(VALUES (@entity_id1, @version1)) AS v(entity_id, version) WHERE "
    "e.entity_id = v.entity_id AND e.version <> v.version";

// Rewrites the payload of the (id, version) rows named.
constexpr char kUpdatePayloads[] =
    "UPDATE {table} AS e SET payload = v.payload, updated_at = now() FROM "
    "(VALUES (@entity_id1, @version1, @payload1)) AS v(entity_id, version, "
    "payload) WHERE e.entity_id = v.entity_id AND e.version = v.version "
    "RETURNING e.entity_id, e.version, e.created_at, e.updated_at";
// The columns of its RETURNING list.
constexpr int kUpdatedId = 0;
constexpr int kUpdatedVersion = 1;
constexpr int kUpdatedCreatedAt = 2;
constexpr int kUpdatedUpdatedAt = 3;

// Rewrites the key values of the (id, version) rows named; only for a
// definition with keys.
constexpr char kUpdateIndexRows[] =
    "UPDATE {table}_index AS e SET {key_assignments} FROM (VALUES "
    "(@entity_id2, @version2, {key_values})) AS v(entity_id, version, "
    "{key_columns}) WHERE e.entity_id = v.entity_id AND e.version = v.version";

// The versions with their index rows; a query's tail follows.
constexpr char kSelectVersions[] =
    "SELECT e.entity_id, e.version, e.entity_definition_id, e.schema_id, "
    "e.payload, e.created_at, e.updated_at FROM {table} e JOIN {index_table} "
    "ei ON ei.entity_id = e.entity_id AND ei.version = e.version";
// The columns of its select list that a read takes.
constexpr int kSelectedId = 0;
constexpr int kSelectedVersion = 1;
constexpr int kSelectedPayload = 4;
constexpr int kSelectedCreatedAt = 5;
constexpr int kSelectedUpdatedAt = 6;

// The cursor's bound on the index table, by direction.
constexpr char kIndexAfterCursor[] = " AND ei.entity_id>@ei_cursor";
constexpr char kIndexBeforeCursor[] = " AND ei.entity_id<@ei_cursor";

// A stored version: (entity id, version).
struct VersionKey {
  Uuid id;
  Uuid version;
  friend bool operator==(const VersionKey&, const VersionKey&) = default;
};

struct VersionKeyHash {
  std::size_t operator()(const VersionKey& key) const noexcept {
    const std::hash<Uuid> hash;
    return hash(key.id) * 31 + hash(key.version);
  }
};

// The first instance of the batch for each (id, version).
using BatchIndex =
    std::unordered_map<VersionKey, const EntityInstance*, VersionKeyHash>;

BatchIndex IndexBatch(std::span<const EntityInstance> instances) {
  BatchIndex index;
  index.reserve(instances.size());
  for (const EntityInstance& instance : instances) {
    index.emplace(VersionKey{instance.id, instance.version}, &instance);
  }
  return index;
}

const EntityInstance& Matched(const BatchIndex& index, const VersionKey& key) {
  const auto found = index.find(key);
  if (found == index.end()) {
    throw std::runtime_error(
        "A stored entity instance matches no instance of the batch.");
  }
  return *found->second;
}

// The batch's definition: the first instance's, with its full schema.
const EntityDefinition& BatchDefinition(
    std::span<const EntityInstance> instances) {
  if (instances.empty()) {
    throw shared::infrastructure::exceptions::InvalidOperationError(
        "The batch holds no entity instances.");
  }
  const EntityInstance& first = instances.front();
  if (first.entity_definition == nullptr) {
    throw std::invalid_argument("The entity instance carries no definition.");
  }
  return *first.entity_definition;
}

// A copy of the batch's `input` as a write gives it back, before the times
// the database returns are set on it.
EntityInstance Returned(const EntityInstance& input) {
  EntityInstance instance;
  instance.id = input.id;
  instance.version = input.version;
  instance.entity_definition = input.entity_definition;
  instance.payload = input.payload;
  instance.updated_at = input.updated_at;
  return instance;
}

// The head of an instance's bulk row: its entity id and version under the
// tuple's names for them.
std::vector<Parameter> VersionRow(const EntityInstance& instance,
                                  std::string_view id_name,
                                  std::string_view version_name,
                                  std::size_t more) {
  std::vector<Parameter> row;
  row.reserve(2 + more);
  row.emplace_back(std::string(id_name), instance.id);
  row.emplace_back(std::string(version_name), instance.version);
  return row;
}

// The bulk rows of an index write: per instance its id and version, then
// its key values.
std::vector<std::vector<Parameter>> KeyRows(
    std::span<const EntityInstance> instances, const KeyParameters& keys,
    std::string_view id_name, std::string_view version_name) {
  std::vector<std::vector<Parameter>> rows;
  rows.reserve(instances.size());
  for (const EntityInstance& instance : instances) {
    std::vector<Parameter> row =
        VersionRow(instance, id_name, version_name, keys.columns().size());
    keys.Append(row, instance.payload);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The names of the key columns, in their order.
std::vector<std::string_view> KeyNames(const std::vector<KeyColumn>& columns) {
  std::vector<std::string_view> names;
  names.reserve(columns.size());
  for (const KeyColumn& column : columns) names.push_back(column.name);
  return names;
}

// The query's conditions narrowed to the versions of one entity, without
// paging: ascending by version.
shared::domains::entities::Get OneEntity(
    const shared::domains::entities::Query& query, const Uuid& entity_id) {
  namespace entities = shared::domains::entities;
  entities::Query only;
  only.filter = entities::Filter{
      "id", entity_id, entities::ComparationOperator::kEq,
      entities::FieldType{"id", "e.entity_id", entities::PropertyType::kGuid,
                          false}};
  entities::Get get;
  if (!query.filter && query.and_.empty() && query.or_.empty()) {
    get.query = std::move(only);
  } else {
    get.query.and_ = {query, std::move(only)};
  }
  return get;
}

}  // namespace

EntityInstanceRepository::EntityInstanceRepository(
    database::MasterDbContext& master, database::ReplicaDbContext& replica,
    logging::Logger logger)
    : master_(master), replica_(replica), logger_(std::move(logger)) {}

void EntityInstanceRepository::AddParameterFilters(
    std::vector<Parameter>& parameters, const EntityInstance& instance) {
  if (instance.entity_definition == nullptr) {
    throw std::invalid_argument("The entity instance carries no definition.");
  }
  KeyParameters(*instance.entity_definition)
      .Append(parameters, instance.payload);
}

boost::asio::awaitable<std::vector<EntityInstance>>
EntityInstanceRepository::CreateEntityInstancesAsync(
    std::span<const EntityInstance> instances) {
  logger_.Debug("BEGIN CreateEntityInstancesAsync");
  const EntityDefinition& definition = BatchDefinition(instances);
  const std::shared_ptr<const domains::entities::Schema> schema =
      definition.schema();
  if (schema == nullptr) {
    throw std::invalid_argument("The entity definition carries no schema.");
  }
  const KeyParameters keys(definition);
  const std::string table = EntityTableName(definition.id);
  const std::vector<std::string_view> key_names = KeyNames(keys.columns());
  const BatchIndex batch = IndexBatch(instances);
  std::vector<EntityInstance> created;
  created.reserve(instances.size());

  database::Sql sql = database::Sql::ForWrite(master_, logger_);
  sql.Command(database::FillSqlTemplate(kInsertVersions,
                                        {{.name = "table", .values = {table}}}))
      .AddParameterCollectionInsertBulk([&] {
        std::vector<std::vector<Parameter>> rows;
        rows.reserve(instances.size());
        for (const EntityInstance& instance : instances) {
          std::vector<Parameter> row =
              VersionRow(instance, "@entity_id", "@version", 3);
          row.emplace_back("@entity_definition_id", definition.id);
          row.emplace_back("@schema_id", schema->id);
          row.emplace_back("@payload", json::Write(instance.payload),
                           ParameterType::kJson);
          rows.push_back(std::move(row));
        }
        return rows;
      })
      .FetchCollection([&](DataReader& reader) {
        while (reader.Read()) {
          EntityInstance& instance = created.emplace_back(
              Returned(Matched(batch, {reader.GetUuid(kInsertedId),
                                       reader.GetUuid(kInsertedVersion)})));
          instance.created_at = reader.GetTimestamp(kInsertedCreatedAt);
        }
      });

  sql.Command(database::FillSqlTemplate(
                  kInsertIndexRows,
                  {{.name = "table", .values = {table}},
                   {.name = "key_columns", .values = key_names, .lead = ", "},
                   {.name = "key_values",
                    .values = key_names,
                    .item = "@{}",
                    .lead = ", "}}))
      .AddParameterCollectionInsertBulk(
          [&] { return KeyRows(instances, keys, "@entity_id", "@version"); });

  // Only the last version of each entity in the batch names the one that
  // stays latest: with every version listed, two versions of one entity
  // would clear each other.
  sql.Command(database::FillSqlTemplate(kClearOtherLatest,
                                        {{.name = "table", .values = {table}}}))
      .AddParameterCollectionInsertBulk([&] {
        std::vector<std::vector<Parameter>> rows;
        std::unordered_set<Uuid> seen;
        for (auto it = instances.rbegin(); it != instances.rend(); ++it) {
          if (!seen.insert(it->id).second) continue;
          rows.push_back(VersionRow(*it, "@entity_id1", "@version1", 0));
        }
        std::reverse(rows.begin(), rows.end());
        return rows;
      });

  co_await sql.ExecuteAsync();
  co_return created;
}

boost::asio::awaitable<std::vector<EntityInstance>>
EntityInstanceRepository::UpdateEntityInstancesAsync(
    std::span<const EntityInstance> instances) {
  logger_.Debug("BEGIN UpdateEntityInstancesAsync");
  const EntityDefinition& definition = BatchDefinition(instances);
  const KeyParameters keys(definition);
  const std::string table = EntityTableName(definition.id);
  const BatchIndex batch = IndexBatch(instances);
  std::vector<EntityInstance> updated;

  database::Sql sql = database::Sql::ForWrite(master_, logger_);
  sql.Command(database::FillSqlTemplate(kUpdatePayloads,
                                        {{.name = "table", .values = {table}}}))
      .AddParameterCollectionInsertBulk([&] {
        std::vector<std::vector<Parameter>> rows;
        rows.reserve(instances.size());
        for (const EntityInstance& instance : instances) {
          std::vector<Parameter> row =
              VersionRow(instance, "@entity_id1", "@version1", 1);
          row.emplace_back("@payload1", json::Write(instance.payload),
                           ParameterType::kJson);
          rows.push_back(std::move(row));
        }
        return rows;
      })
      .FetchCollection([&](DataReader& reader) {
        while (reader.Read()) {
          EntityInstance& instance = updated.emplace_back(
              Returned(Matched(batch, {reader.GetUuid(kUpdatedId),
                                       reader.GetUuid(kUpdatedVersion)})));
          instance.created_at = reader.GetTimestamp(kUpdatedCreatedAt);
          instance.updated_at = reader.GetTimestamp(kUpdatedUpdatedAt);
        }
      });

  if (!keys.columns().empty()) {
    const std::vector<std::string_view> key_names = KeyNames(keys.columns());
    sql.Command(database::FillSqlTemplate(
                    kUpdateIndexRows,
                    {{.name = "table", .values = {table}},
                     {.name = "key_assignments",
                      .values = key_names,
                      .item = "{}=v.{}"},
                     {.name = "key_values", .values = key_names, .item = "@{}"},
                     {.name = "key_columns", .values = key_names}}))
        .AddParameterCollectionInsertBulk([&] {
          return KeyRows(instances, keys, "@entity_id2", "@version2");
        });
  }

  co_await sql.ExecuteAsync();
  co_return updated;
}

boost::asio::awaitable<std::vector<EntityInstance>>
EntityInstanceRepository::GetAsync(
    const shared::domains::entities::Get& get,
    std::shared_ptr<const EntityDefinition> definition,
    domains::repositories::Database from) {
  logger_.Debug("GetAsync");
  if (definition == nullptr) {
    throw std::invalid_argument("No entity definition to read instances of.");
  }
  const std::string select = database::FillSqlTemplate(
      kSelectVersions,
      {{.name = "table", .values = {EntityTableName(definition->id)}},
       {.name = "index_table",
        .values = {EntityIndexTableName(definition->id)}}});
  database::DbContext& context =
      from == domains::repositories::Database::kMain
          ? static_cast<database::DbContext&>(master_)
          : replica_;

  // Without an ordering of its own a page holds whole entities: the cursor
  // is an entity id, so a page that ended inside an entity's versions would
  // lose the rest of them. Rows come in (entity id, version) order, which
  // both primary keys serve, so one row past the limit tells whether the
  // page's last entity goes on; if it does, that entity leaves the page,
  // unless it is the page's only one: an entity with more versions than the
  // limit fills a page alone and is read whole.
  const bool has_ordering =
      get.meta && get.meta->order_bies && !get.meta->order_bies->empty();
  const std::int32_t limit = get.meta && get.meta->pagination
                                 ? get.meta->pagination->limit
                                 : std::int32_t{0};
  const bool whole_entities = !has_ordering && limit > 0;
  shared::infrastructure::extensions::FilterQuery tail =
      shared::infrastructure::extensions::GetFilterQuery(
          get, "e.entity_id", "", 1, "e.version", whole_entities ? 1 : 0);
  // The cursor bounds the index table too: the planner carries equalities
  // across the join, not ranges, and a merge join would otherwise read the
  // index table from its start up to the cursor.
  std::string page_select = select;
  if (get.meta && get.meta->pagination && get.meta->pagination->cursor) {
    const bool next = get.meta->pagination->direction ==
                      shared::domains::entities::PaginationDirection::kNext;
    page_select += next ? kIndexAfterCursor : kIndexBeforeCursor;
    tail.parameters.emplace_back("@ei_cursor", *get.meta->pagination->cursor);
  }
  std::vector<EntityInstance> instances = co_await ReadInstances(
      context, page_select + tail.text, std::move(tail.parameters), definition);
  if (whole_entities && instances.size() > static_cast<std::size_t>(limit)) {
    const Uuid last = instances.back().id;
    auto end = instances.end();
    while (end != instances.begin() && std::prev(end)->id == last) --end;
    if (end != instances.begin()) {
      instances.erase(end, instances.end());
    } else {
      shared::infrastructure::extensions::FilterQuery whole =
          shared::infrastructure::extensions::GetFilterQuery(
              OneEntity(get.query, last), "e.entity_id", "", 1, "e.version");
      instances =
          co_await ReadInstances(context, select + whole.text,
                                 std::move(whole.parameters), definition);
      tail.reverse_rows = whole.reverse_rows;
    }
  }
  if (tail.reverse_rows) std::reverse(instances.begin(), instances.end());
  logger_.Debug("END GetAsync");
  co_return instances;
}

boost::asio::awaitable<std::vector<EntityInstance>>
EntityInstanceRepository::ReadInstances(
    database::DbContext& context, std::string text,
    std::vector<Parameter> parameters,
    const std::shared_ptr<const EntityDefinition>& definition) {
  std::vector<EntityInstance> instances;
  database::Sql sql = database::Sql::ForRead(context, logger_);
  sql.Command(std::move(text))
      .AddParameters(std::move(parameters))
      .FetchCollection([&](DataReader& reader) {
        while (reader.Read()) {
          EntityInstance& instance = instances.emplace_back();
          instance.id = reader.GetUuid(kSelectedId);
          instance.version = reader.GetUuid(kSelectedVersion);
          instance.payload = reader.GetJson(kSelectedPayload);
          instance.created_at = reader.GetTimestamp(kSelectedCreatedAt);
          if (!reader.IsNull(kSelectedUpdatedAt)) {
            instance.updated_at = reader.GetTimestamp(kSelectedUpdatedAt);
          }
          instance.entity_definition = definition;
        }
      });
  co_await sql.ExecuteAsync();
  co_return instances;
}

}  // namespace quorvex::infrastructure::repositories
