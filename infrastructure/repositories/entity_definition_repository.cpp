/*
 * Keeps entity definitions and their references in two tables and creates the payload and index
 * tables each definition owns. Create queues a bulk definition INSERT ... RETURNING on a write Sql
 * unit. Its row reader copies the matching input definition into `stored` with the database's
 * created_at. A reference insert follows, whose reader attaches each returned reference to the
 * right stored definition. GetAsync queues two selects built from the same Get, one for
 * definitions and one for references without a limit, then joins them in memory by parent id.
 * Commands only queue work: nothing reaches the database until ExecuteAsync, so every reader's
 * captured state must last until then.
 */
#include "infrastructure/repositories/entity_definition_repository.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <variant>

#include "infrastructure/repositories/entity_definition_json.hpp"
#include "infrastructure/repositories/entity_tables_ddl.hpp"
#include "shared/infrastructure/db/sql.hpp"
#include "shared/infrastructure/errors/failures.hpp"
#include "shared/infrastructure/query/sql_tail.hpp"

namespace quorvex::infrastructure::repositories {
namespace {

namespace database = shared::infrastructure::database;
using database::DataReader;
using database::Parameter;
using database::ParameterType;
using domains::entities::EntityDefinition;
using domains::entities::EntityReference;
using domains::entities::Schema;
using shared::infrastructure::extensions::FilterQuery;
using shared::infrastructure::extensions::GetFilterQuery;

// RETURNING gives back id and created_at, so the reader can match each row to its input by id.
constexpr char kInsertDefinitions[] =
    "INSERT INTO entity_definition(entity_definition_id, name, slug, "
    "is_active, keys, filters, schema_id, created_at) VALUES "
    "(@entity_definition_id, @name, @slug, @is_active, @keys, @filters, "
    "@schema_id, now()) RETURNING entity_definition_id, created_at";

// Each row returns both parent and child ids, so the reader can find which input reference the
// created_at belongs to.
constexpr char kInsertReferences[] =
    "INSERT INTO entity_definition_reference(parent_entity_definition_id, "
    "child_entity_definition_id, property_path, created_at) VALUES "
    "(@parent_entity_definition_id1, @child_entity_definition_id1, "
    "@property_path1, now()) RETURNING parent_entity_definition_id, "
    "child_entity_definition_id, created_at";

// Rows are joined on id through a VALUES list. A definition whose id has no stored row is updated
// nowhere and returns no row.
constexpr char kUpdateDefinitions[] =
    "UPDATE entity_definition AS ed SET name = v.name, slug = v.slug, "
    "is_active = v.is_active, keys = v.keys, filters = v.filters, schema_id = "
    "v.schema_id, updated_at = now() FROM (VALUES (@entity_definition_id, "
    "@name, @slug, @is_active, @keys, @filters, @schema_id)) AS "
    "v(entity_definition_id, name, slug, is_active, keys, filters, "
    "schema_id) WHERE ed.entity_definition_id = v.entity_definition_id "
    "RETURNING ed.entity_definition_id, ed.updated_at";

constexpr char kSelectDefinitions[] =
    "SELECT entity_definition_id, name, slug, is_active, keys, filters, "
    "schema_id, created_at, updated_at FROM entity_definition";

// The join aliases the parent as ed, so a filter tail built with alias "ed" restricts references
// by their parent definition's columns.
constexpr char kSelectReferences[] =
    "SELECT edr.parent_entity_definition_id, edr.child_entity_definition_id, "
    "edr.property_path, edr.created_at, edr.updated_at FROM "
    "entity_definition_reference edr JOIN entity_definition ed on "
    "ed.entity_definition_id = edr.parent_entity_definition_id";

// A text the request may have left out: nothing is sent as NULL, so the
// NOT NULL columns refuse it and the batch is rolled back.
database::ParameterValue TextOrNull(const std::optional<std::string>& text) {
  if (!text.has_value()) return std::monostate{};
  return *text;
}

// Throws before any row is built. An unset name is shown as '' in the message.
Uuid SchemaId(const EntityDefinition& definition) {
  const std::shared_ptr<const Schema> schema = definition.schema();
  if (schema == nullptr) {
    throw shared::infrastructure::exceptions::EchoingArgumentError(
        "The entity definition '" + definition.name.value_or("") +
        "' carries no schema.");
  }
  return schema->id;
}

// Holds one parameter per placeholder of kInsertDefinitions and kUpdateDefinitions, seven in all.
// Keys and filters go as JSON text, and the schema is stored only by id.
std::vector<Parameter> DefinitionRow(const EntityDefinition& definition) {
  std::vector<Parameter> row;
  row.reserve(7);
  row.emplace_back("@entity_definition_id", definition.id);
  row.emplace_back("@name", TextOrNull(definition.name), ParameterType::kText);
  row.emplace_back("@slug", TextOrNull(definition.slug), ParameterType::kText);
  row.emplace_back("@is_active", definition.is_active);
  row.emplace_back("@keys", WriteKeys(definition.keys), ParameterType::kJson);
  row.emplace_back("@filters", WriteFilters(definition.filters),
                   ParameterType::kJson);
  row.emplace_back("@schema_id", SchemaId(definition));
  return row;
}

// A copy of `definition` as a write returns it: no references yet.
EntityDefinition Returned(const EntityDefinition& definition) {
  // References are cleared here because the reference reader adds back only what the database
  // confirms, each with its created_at.
  EntityDefinition copy = definition;
  copy.entity_references.clear();
  return copy;
}

// The bulk rows of a definition write, one per definition.
std::vector<std::vector<Parameter>> DefinitionRows(
    std::span<const EntityDefinition> definitions) {
  std::vector<std::vector<Parameter>> rows;
  rows.reserve(definitions.size());
  for (const EntityDefinition& definition : definitions) {
    rows.push_back(DefinitionRow(definition));
  }
  return rows;
}

// The definitions of a batch by id, for matching the rows a write returns.
using BatchIndex = std::unordered_map<Uuid, const EntityDefinition*>;

// If two definitions share an id, emplace keeps the first. The pointers point into `definitions`,
// which must outlive the map.
BatchIndex ById(std::span<const EntityDefinition> definitions) {
  BatchIndex by_id;
  for (const EntityDefinition& definition : definitions) {
    by_id.emplace(definition.id, &definition);
  }
  return by_id;
}

// Throws std::runtime_error if the database returns an id that is not in the batch.
const EntityDefinition& Matched(const BatchIndex& batch, const Uuid& id) {
  const auto found = batch.find(id);
  if (found == batch.end()) {
    throw std::runtime_error(
        "A returned entity definition matches no definition of the batch.");
  }
  return *found->second;
}

}  // namespace

EntityDefinitionRepository::EntityDefinitionRepository(
    database::MasterDbContext& master, database::ReplicaDbContext& replica,
    logging::Logger logger)
    : master_(master), replica_(replica), logger_(std::move(logger)) {}

std::string EntityDefinitionRepository::GetDabaseType(
    shared::domains::entities::PropertyType type) {
  // Forwards to the free function in entity_tables_ddl.
  return repositories::GetDabaseType(type);
}

void EntityDefinitionRepository::AddCreateCommands(
    database::Sql& sql, std::span<const EntityDefinition> definitions,
    std::vector<EntityDefinition>& stored) {
  // Both maps sit behind shared_ptr because both reader lambdas copy them and run after this
  // method returns. The reference reader needs `positions` filled by the definition reader first.
  auto inputs = std::make_shared<BatchIndex>(ById(definitions));
  // Where each stored definition sits in `stored`, for the reference rows.
  auto positions = std::make_shared<std::unordered_map<Uuid, std::size_t>>();
  sql.Command(kInsertDefinitions)
      .AddParameterCollectionInsertBulk(
          [&] { return DefinitionRows(definitions); })
      .FetchCollection([inputs, positions, &stored](DataReader& reader) {
        while (reader.Read()) {
          const Uuid id = reader.GetUuid(0);
          EntityDefinition& definition =
              stored.emplace_back(Returned(Matched(*inputs, id)));
          definition.created_at = reader.GetTimestamp(1);
          (*positions)[id] = stored.size() - 1;
        }
      });

  // With no references anywhere in the batch, no reference insert is queued, so no bulk insert is
  // ever empty.
  const bool any_reference = std::any_of(
      definitions.begin(), definitions.end(),
      [](const EntityDefinition& d) { return !d.entity_references.empty(); });
  if (!any_reference) return;
  sql.Command(kInsertReferences)
      .AddParameterCollectionInsertBulk([&] {
        // Rows go in definition order and, within a definition, in reference order. The parent is
        // always the definition's own id.
        std::vector<std::vector<Parameter>> rows;
        for (const EntityDefinition& definition : definitions) {
          for (const EntityReference& reference :
               definition.entity_references) {
            std::vector<Parameter> row;
            row.emplace_back("@parent_entity_definition_id1", definition.id);
            row.emplace_back("@child_entity_definition_id1",
                             reference.entity_definition_id);
            row.emplace_back("@property_path1",
                             TextOrNull(reference.property_path),
                             ParameterType::kText);
            rows.push_back(std::move(row));
          }
        }
        return rows;
      })
      .FetchCollection([inputs, positions, &stored](DataReader& reader) {
        while (reader.Read()) {
          const Uuid parent = reader.GetUuid(0);
          const Uuid child = reader.GetUuid(1);
          // A returned parent that the definition reader never stored throws and fails the run.
          const auto position = positions->find(parent);
          if (position == positions->end()) {
            throw std::runtime_error(
                "A stored entity definition reference matches no stored "
                "definition.");
          }
          // The rows of one statement share their creation time, so the
          // first input reference to that child not yet given back is as
          // good as any other of the same child.
          EntityDefinition& definition = stored[position->second];
          // Walks the parent's input references in order and takes the first that has this child
          // and is not already given back with the same child and path. Example: Address refers to
          // Country at "$.country" and at "$.origin". The first returned Country row takes
          // "$.country", and the second finds that one taken and takes "$.origin".
          for (const EntityReference& reference :
               inputs->at(parent)->entity_references) {
            const bool taken =
                std::any_of(definition.entity_references.begin(),
                            definition.entity_references.end(),
                            [&](const EntityReference& r) {
                              return r.entity_definition_id ==
                                         reference.entity_definition_id &&
                                     r.property_path == reference.property_path;
                            });
            if (taken || reference.entity_definition_id != child) continue;
            EntityReference& added =
                definition.entity_references.emplace_back(reference);
            // Column 2 of the RETURNING list is created_at.
            added.created_at = reader.GetTimestamp(2);
            break;
          }
        }
      });
}

boost::asio::awaitable<std::vector<EntityDefinition>>
EntityDefinitionRepository::CreateEntityDefinitionsAsync(
    std::span<const EntityDefinition> definitions) {
  // Runs before the empty check and before any command is queued.
  CheckKeyIdentifiers(definitions);
  std::vector<EntityDefinition> stored;
  // An empty batch returns an empty result without opening a write unit.
  if (definitions.empty()) co_return stored;
  database::Sql sql = database::Sql::ForWrite(master_, logger_);
  AddCreateCommands(sql, definitions, stored);
  // Both inserts run here in one unit; the readers fill `stored` while it runs.
  co_await sql.ExecuteAsync();
  co_return stored;
}

boost::asio::awaitable<std::vector<EntityDefinition>>
EntityDefinitionRepository::UpdateEntityDefinitionsAsync(
    std::span<const EntityDefinition> definitions) {
  CheckKeyIdentifiers(definitions);
  std::vector<EntityDefinition> updated;
  if (definitions.empty()) co_return updated;
  // A plain local map is enough here, because the reader runs within this coroutine frame during
  // the await below.
  const auto inputs = ById(definitions);
  database::Sql sql = database::Sql::ForWrite(master_, logger_);
  sql.Command(kUpdateDefinitions)
      .AddParameterCollectionInsertBulk(
          [&] { return DefinitionRows(definitions); })
      .FetchCollection([&](DataReader& reader) {
        while (reader.Read()) {
          // Only rows that matched are returned, so `updated` can be shorter than the input.
          // created_at and the rest come from the input copy; only updated_at comes from the
          // database.
          EntityDefinition& definition = updated.emplace_back(
              Returned(Matched(inputs, reader.GetUuid(0))));
          definition.updated_at = reader.GetTimestamp(1);
        }
      });
  co_await sql.ExecuteAsync();
  co_return updated;
}

boost::asio::awaitable<std::vector<EntityDefinition>>
EntityDefinitionRepository::GetAsync(
    const shared::domains::entities::Get& get) {
  // The definitions tail has no table alias. The references tail qualifies the same conditions
  // with "ed", the parent in kSelectReferences.
  FilterQuery definitions_tail =
      GetFilterQuery(get, "entity_definition_id", "", 1);
  // The references of every definition the page may hold: same conditions
  // and cursor, no limit.
  shared::domains::entities::Get unlimited = get;
  if (unlimited.meta && unlimited.meta->pagination) {
    unlimited.meta->pagination->limit = 0;
  }
  FilterQuery references_tail =
      GetFilterQuery(unlimited, "entity_definition_id", "ed", 10);

  std::vector<EntityDefinition> definitions;
  std::vector<std::pair<Uuid, EntityReference>> references;
  database::Sql sql = database::Sql::ForRead(master_, logger_);
  sql.Command(kSelectDefinitions + definitions_tail.text)
      .AddParameters(std::move(definitions_tail.parameters))
      .FetchCollection([&](DataReader& reader) {
        while (reader.Read()) {
          EntityDefinition& definition = definitions.emplace_back();
          definition.id = reader.GetUuid(0);
          definition.name = reader.GetString(1);
          definition.slug = reader.GetString(2);
          definition.is_active = reader.GetBool(3);
          // A NULL keys or filters column leaves the vector empty. Malformed JSON throws
          // json::ParseError out of the run.
          if (!reader.IsNull(4)) definition.keys = ReadKeys(reader.GetJson(4));
          if (!reader.IsNull(5)) {
            definition.filters = ReadFilters(reader.GetJson(5));
          }
          // Only the schema id is read, so the definition carries a bare Schema with just that id.
          auto schema = std::make_shared<Schema>();
          schema->id = reader.GetUuid(6);
          definition.set_schema(std::move(schema));
          definition.created_at = reader.GetTimestamp(7);
          if (!reader.IsNull(8)) definition.updated_at = reader.GetTimestamp(8);
        }
      });
  sql.Command(kSelectReferences + references_tail.text)
      .AddParameters(std::move(references_tail.parameters))
      .FetchCollection([&](DataReader& reader) {
        while (reader.Read()) {
          auto& [parent, reference] = references.emplace_back();
          parent = reader.GetUuid(0);
          reference.entity_definition_id = reader.GetUuid(1);
          reference.property_path = reader.GetString(2);
          reference.created_at = reader.GetTimestamp(3);
          if (!reader.IsNull(4)) reference.updated_at = reader.GetTimestamp(4);
        }
      });
  co_await sql.ExecuteAsync();

  // Both lists are reversed after the run, when the tail marks its rows as fetched in the opposite
  // order, so they come back in ascending order.
  if (definitions_tail.reverse_rows) {
    std::reverse(definitions.begin(), definitions.end());
  }
  if (references_tail.reverse_rows) {
    std::reverse(references.begin(), references.end());
  }
  // Built after the reversals and after `definitions` stops growing, so the pointers stay valid.
  std::unordered_map<Uuid, EntityDefinition*> by_id;
  for (EntityDefinition& definition : definitions) {
    by_id.emplace(definition.id, &definition);
  }
  for (auto& [parent, reference] : references) {
    const auto found = by_id.find(parent);
    // References whose parent is not on this page are dropped. Because the reference query has no
    // limit, it can return rows for parents that lie beyond the page.
    if (found != by_id.end()) {
      found->second->entity_references.push_back(std::move(reference));
    }
  }
  co_return definitions;
}

boost::asio::awaitable<void>
EntityDefinitionRepository::CreateEntityTablesAsync(
    const EntityDefinition& definition) {
  // All statements are built before the write unit opens, so a build failure sends nothing.
  EntityTablesDdl ddl = BuildEntityTablesDdl(definition);
  database::Sql sql = database::Sql::ForWrite(master_, logger_);
  sql.Command(std::move(ddl.payload_table));
  sql.Command(std::move(ddl.index_table));
  // A definition without keys gets no key-index statement.
  if (!definition.keys.empty()) sql.Command(std::move(ddl.indexes));
  co_await sql.ExecuteAsync();
}

boost::asio::awaitable<std::vector<EntityDefinition>>
EntityDefinitionRepository::CreateEntityDefinitionsWithTablesAsync(
    std::span<const EntityDefinition> definitions) {
  CheckKeyIdentifiers(definitions);
  std::vector<EntityDefinition> stored;
  if (definitions.empty()) co_return stored;
  // Every statement is built before anything runs, so a key that cannot
  // be typed fails the call with nothing sent.
  std::vector<EntityTablesDdl> tables;
  tables.reserve(definitions.size());
  for (const EntityDefinition& definition : definitions) {
    tables.push_back(BuildEntityTablesDdl(definition));
  }
  database::Sql sql = database::Sql::ForWrite(master_, logger_);
  // The definition and reference inserts are queued before the table statements, so within the one
  // unit the rows come first, then each definition's payload table, index table and key indexes.
  AddCreateCommands(sql, definitions, stored);
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    sql.Command(std::move(tables[i].payload_table));
    sql.Command(std::move(tables[i].index_table));
    // Here too, the key-index statement is skipped for a definition without keys.
    if (!definitions[i].keys.empty()) sql.Command(std::move(tables[i].indexes));
  }
  co_await sql.ExecuteAsync();
  co_return stored;
}

}  // namespace quorvex::infrastructure::repositories
