/*
 * Tests how a request becomes SQL and back. The request models are mapped to a domain Get, and
 * SetFiltersType binds its fields to kFields. GetFilterQuery then builds the WHERE / ORDER BY /
 * LIMIT tail with numbered placeholders and matching parameters. GetParameter is checked for how
 * it parses each property type and how it fails, and ToMetaResponse for the paging it returns.
 * Every GetFilterQuery case binds fields first, since an unbound field fails as not found.
 * Placeholders are numbered from start + 1 in the order the filter tree and then the cursor are
 * visited.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/json/reader.hpp"
#include "shared/infrastructure/errors/failures.hpp"
#include "shared/infrastructure/query/filter_parameter.hpp"
#include "shared/infrastructure/query/meta_response.hpp"
#include "shared/infrastructure/query/request_mapping.hpp"
#include "shared/infrastructure/query/sql_tail.hpp"

namespace quorvex::shared::infrastructure::extensions {
namespace {

using database::Parameter;
using database::ParameterType;
using domain::ComparationOperator;
using domain::FieldType;
using domain::Get;
using domain::PropertyType;

// The key used as the cursor in most cases. It is also the expected value when the same key is
// given braced, upper-case or without dashes.
const Uuid kCursor = *Uuid::ParseStrict("0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6");
// Differs from kCursor only in the last group. It serves as a second distinct key (first versus
// last item) and as a filter value that is already a Uuid.
const Uuid kOther = *Uuid::ParseStrict("0190a6e2-7c4b-7d3e-9f10-000000000001");

// Field bindings: request name, column, property type and a flag. The flag is set only on tags and
// qty, which the cases show produce array SQL. The last three entries have a name or column that
// is not a plain identifier, and GetFilterQuery rejects each of them with the same not-found
// message as an unknown field.
const std::vector<FieldType> kFields = {
    {"id", "schema_id", PropertyType::kGuid, false},
    {"definitionId", "definition_id", PropertyType::kString, false},
    {"name", "name", PropertyType::kString, false},
    {"a", "a", PropertyType::kString, false},
    {"b", "b", PropertyType::kString, false},
    {"c", "c", PropertyType::kString, false},
    {"tags", "key_tags_tags", PropertyType::kString, true},
    {"qty", "key_line_qty", PropertyType::kIntegerArray, true},
    {"day", "key_day_day", PropertyType::kDate, false},
    {"bad-name", "name", PropertyType::kString, false},
    {"badColumn", "name;drop", PropertyType::kString, false},
    {"deepColumn", "a.b.c", PropertyType::kString, false},
};

// Builds a query holding one filter whose value is always a JSON string, so numeric property types
// are exercised through text parsing.
domain::Query Leaf(std::string field, std::string value,
                   ComparationOperator op = ComparationOperator::kEq) {
  return domain::Query{.filter = domain::Filter{.field = std::move(field),
                                                .value = json::Value(value),
                                                .operator_ = op}};
}

// Builds meta with pagination only. With no ordering of its own, the tail orders by the key column
// (and version column).
domain::Meta Paging(std::optional<Uuid> cursor,
                    domain::PaginationDirection direction, int limit) {
  return domain::Meta{.pagination =
                          domain::Pagination{limit, direction, cursor}};
}

// Shorthand for a text-typed parameter, the type every string-property filter produces.
Parameter Text(std::string name, std::string value) {
  return Parameter(std::move(name), std::move(value), ParameterType::kText);
}

const std::string kNext = "@schema_id2";

// Traces a request end to end. The contains filter on definitionId becomes LIKE with the value
// wrapped in %. The next cursor becomes a > test on the key. Ordering by id maps through kFields
// to schema_id DESC, and the limit 20 is appended.
TEST(GetFilterQueryTest, WorkedExampleFromARequest) {
  models::GetRequestBase request;
  request.query =
      models::Query{.filter = models::Filter{
                        "definitionId", models::ComparationOperator::kContains,
                        json::Value("person")}};
  request.meta = models::MetaRequest{
      .pagination =
          models::PaginationRequest{kCursor, 20,
                                    models::PaginationDirection::kNext},
      .order_bies = std::vector<models::OrderBy>{
          {"id", models::OrderByDirection::kDesc}}};
  Get get = ToGetMapper(request);
  get.SetFiltersType(kFields);
  // Start 1 gives the first placeholder the number 2. The cursor placeholder follows as 3, because
  // the filter is visited before the cursor.
  const FilterQuery tail = GetFilterQuery(get, "schema_id", "", 1);
  EXPECT_EQ(
      tail.text,
      " WHERE definition_id LIKE @definitionId2 AND schema_id>@schema_id3 "
      "ORDER BY schema_id DESC LIMIT 20");
  EXPECT_EQ(tail.parameters,
            (std::vector<Parameter>{Text("@definitionId2", "%person%"),
                                    Parameter("@schema_id3", kCursor)}));
  // A next page reads in the requested order, so the caller need not flip the rows.
  EXPECT_FALSE(tail.reverse_rows);
}

// One GetFilterQuery case. The defaults are key column schema_id, no alias, start 1 and no version
// column; a case sets only what it changes.
struct TailCase {
  std::string name{};
  Get get{};
  std::string key_column = "schema_id";
  std::string alias{};
  int start = 1;
  std::string version_column{};
  std::string text{};
  std::vector<Parameter> parameters{};
  bool reverse_rows = false;
};

// Table of tails, each compared on exact text, parameters in order, and the reverse flag.
TEST(GetFilterQueryTest, Tails) {
  // The EXISTS text for array CONTAINS, with the CRLF line breaks, indentation and two trailing
  // blanks it is emitted with. The comparison is byte for byte, so any change to that layout
  // breaks these cases.
  const std::string exists_like =
      "\r\n                EXISTS (\r\n                    SELECT 1\r\n"
      "                    FROM unnest(key_tags_tags) AS ____array_item\r\n"
      "                    WHERE ____array_item LIKE @tags2  \r\n"
      "                )";
  const std::string exists_ilike =
      "\r\n                EXISTS (\r\n                    SELECT 1\r\n"
      "                    FROM unnest(key_tags_tags) AS ____array_item\r\n"
      "                    WHERE ____array_item ILIKE @tags2  \r\n"
      "                )";
  std::vector<TailCase> cases;
  // With no filter and no meta there is no WHERE and no LIMIT, only an ascending key ordering.
  cases.push_back({.name = "nothing: ordered by key",
                   .get = Get(),
                   .text = " ORDER BY schema_id ASC"});
  cases.push_back(
      {.name = "cursor only, next",
       .get = Get({}, Paging(kCursor, domain::PaginationDirection::kNext, 50)),
       .text = " WHERE schema_id>@schema_id2 ORDER BY schema_id ASC LIMIT 50",
       .parameters = {Parameter("@schema_id2", kCursor)}});
  // prev flips both the comparison (<) and the ordering (DESC) so the nearest rows come first.
  // reverse_rows tells the caller to turn them back into ascending order.
  cases.push_back(
      {.name = "cursor only, prev reads backwards",
       .get = Get({}, Paging(kCursor, domain::PaginationDirection::kPrev, 50)),
       .text = " WHERE schema_id<@schema_id2 ORDER BY schema_id DESC LIMIT 50",
       .parameters = {Parameter("@schema_id2", kCursor)},
       .reverse_rows = true});
  // The version column is ordered in the same direction as the key. The cursor placeholder takes
  // the whole key column name including its e. prefix.
  cases.push_back(
      {.name = "instances order by key then version",
       .get = Get({}, Paging(kCursor, domain::PaginationDirection::kPrev, 5)),
       .key_column = "e.entity_id",
       .version_column = "e.version",
       .text = " WHERE e.entity_id<@e.entity_id2 ORDER BY e.entity_id DESC, "
               "e.version DESC LIMIT 5",
       .parameters = {Parameter("@e.entity_id2", kCursor)},
       .reverse_rows = true});
  // Without a cursor there is no WHERE, yet the limit still applies.
  cases.push_back(
      {.name = "instances without cursor",
       .get =
           Get({}, Paging(std::nullopt, domain::PaginationDirection::kNext, 5)),
       .key_column = "e.entity_id",
       .version_column = "e.version",
       .text = " ORDER BY e.entity_id ASC, e.version ASC LIMIT 5"});
  // The alias is prefixed to both the filter column and the key, but placeholders use the bare
  // names. Start 10 numbers them 11 and 12, and a limit of 0 adds no LIMIT clause.
  cases.push_back(
      {.name = "alias on key and columns, limit 0 gives no LIMIT",
       .get = Get(Leaf("name", "n"),
                  Paging(kCursor, domain::PaginationDirection::kNext, 0)),
       .key_column = "entity_definition_id",
       .alias = "ed",
       .start = 10,
       .text = " WHERE ed.name = @name11 AND "
               "ed.entity_definition_id>@entity_definition_id12 "
               "ORDER BY ed.entity_definition_id ASC",
       .parameters = {Text("@name11", "n"),
                      Parameter("@entity_definition_id12", kCursor)}});
  // Any limit not above zero is left out, here -1.
  cases.push_back(
      {.name = "negative limit gives no LIMIT",
       .get = Get({},
                  Paging(std::nullopt, domain::PaginationDirection::kNext, -1)),
       .text = " ORDER BY schema_id ASC"});
  // Field Name binds to the name entry, so lookup ignores case, while the placeholder keeps the
  // spelling from the request (@Name2).
  cases.push_back({.name = "single EQ",
                   .get = Get(Leaf("Name", "x"), std::nullopt),
                   .text = " WHERE name = @Name2 ORDER BY schema_id ASC",
                   .parameters = {Text("@Name2", "x")}});
  // NE on a scalar column renders as != with the value passed unchanged.
  cases.push_back(
      {.name = "single NE",
       .get = Get(Leaf("name", "x", ComparationOperator::kNe), std::nullopt),
       .text = " WHERE name != @name2 ORDER BY schema_id ASC",
       .parameters = {Text("@name2", "x")}});
  // Only the outer % are added. The % and _ inside the value are not escaped, so they still act as
  // LIKE wildcards.
  cases.push_back(
      {.name = "single ICONTAINS wraps the value, LIKE signs kept",
       .get = Get(Leaf("name", "5%_x", ComparationOperator::kIContains),
                  std::nullopt),
       .text = " WHERE name ILIKE @name2 ORDER BY schema_id ASC",
       .parameters = {Text("@name2", "%5%_x%")}});
  // EQ on an array column tests containment of a one-item array built from the placeholder.
  cases.push_back({.name = "array EQ",
                   .get = Get(Leaf("tags", "t"), std::nullopt),
                   .text = " WHERE key_tags_tags @> ARRAY[@tags2] ORDER BY "
                           "schema_id ASC",
                   .parameters = {Text("@tags2", "t")}});
  // The NOT form starts with its own blank, which leaves two blanks after WHERE.
  cases.push_back(
      {.name = "array NE begins with a blank",
       .get = Get(Leaf("tags", "t", ComparationOperator::kNe), std::nullopt),
       .text = " WHERE  NOT (key_tags_tags @> ARRAY[@tags2]) ORDER BY "
               "schema_id ASC",
       .parameters = {Text("@tags2", "t")}});
  // CONTAINS on an array matches any item by LIKE inside the EXISTS subquery; the value is still
  // wrapped in %.
  cases.push_back({.name = "array CONTAINS",
                   .get = Get(Leaf("tags", "t", ComparationOperator::kContains),
                              std::nullopt),
                   .text = " WHERE " + exists_like + " ORDER BY schema_id ASC",
                   .parameters = {Text("@tags2", "%t%")}});
  cases.push_back(
      {.name = "array ICONTAINS",
       .get = Get(Leaf("tags", "t", ComparationOperator::kIContains),
                  std::nullopt),
       .text = " WHERE " + exists_ilike + " ORDER BY schema_id ASC",
       .parameters = {Text("@tags2", "%t%")}});
  // A JSON number on an integer-array field yields an integer parameter, not text.
  cases.push_back(
      {.name = "integer array EQ",
       .get = Get(
           domain::Query{.filter = domain::Filter{.field = "qty",
                                                  .value = json::Parse("3")}},
           std::nullopt),
       .text = " WHERE key_line_qty @> ARRAY[@qty2] ORDER BY schema_id ASC",
       .parameters = {Parameter("@qty2", 3)}});
  // A group is wrapped in parentheses and its placeholders are numbered left to right: 2 then 3.
  cases.push_back(
      {.name = "And group numbers its placeholders in order",
       .get = Get(domain::Query{.and_ = {Leaf("name", "x"), Leaf("name", "y")}},
                  std::nullopt),
       .text =
           " WHERE (name = @name2 AND name = @name3) ORDER BY schema_id ASC",
       .parameters = {Text("@name2", "x"), Text("@name3", "y")}});
  // Numbering follows the tree depth-first: a gets 2, then the nested group takes 3 and 4.
  cases.push_back(
      {.name = "nested group",
       .get =
           Get(domain::Query{.or_ = {Leaf("a", "1"),
                                     domain::Query{.and_ = {Leaf("b", "2"),
                                                            Leaf("c", "3")}}}},
               std::nullopt),
       .text =
           " WHERE (a = @a2 OR (b = @b3 AND c = @c4)) ORDER BY schema_id ASC",
       .parameters = {Text("@a2", "1"), Text("@b3", "2"), Text("@c4", "3")}});
  // The cursor test is joined after the filter group with AND and takes the next number, 4.
  cases.push_back(
      {.name = "group and cursor",
       .get = Get(domain::Query{.or_ = {Leaf("a", "1"), Leaf("b", "2")}},
                  Paging(kCursor, domain::PaginationDirection::kNext, 7)),
       .text = " WHERE (a = @a2 OR b = @b3) AND schema_id>@schema_id4 ORDER BY "
               "schema_id ASC LIMIT 7",
       .parameters = {Text("@a2", "1"), Text("@b3", "2"),
                      Parameter("@schema_id4", kCursor)}});
  {
    // One meta shared by the next two cases: prev paging plus an explicit ordering.
    domain::Meta meta = Paging(kCursor, domain::PaginationDirection::kPrev, 3);
    meta.order_bies = std::vector<domain::OrderBy>{
        {"definitionId", domain::OrderByDirection::kDesc},
        {"name", domain::OrderByDirection::kAsc}};
    // With an ordering of its own, prev still flips the cursor test to <. The requested directions
    // are not inverted, and reverse_rows stays false.
    cases.push_back(
        {.name = "an ordering of its own is kept as asked, also for prev",
         .get = Get({}, meta),
         .text = " WHERE schema_id<@schema_id2 ORDER BY definition_id DESC, "
                 "name ASC LIMIT 3",
         .parameters = {Parameter("@schema_id2", kCursor)}});
    // The alias reaches the cursor column and every ordering column.
    cases.push_back(
        {.name = "ordering with alias",
         .get = Get({}, meta),
         .alias = "s",
         .text =
             " WHERE s.schema_id<@schema_id2 ORDER BY s.definition_id DESC, "
             "s.name ASC LIMIT 3",
         .parameters = {Parameter("@schema_id2", kCursor)}});
  }
  // Binding happens on each copy just before the call, since a case's Get is built unbound.
  for (TailCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.get.SetFiltersType(kFields);
    const FilterQuery tail =
        GetFilterQuery(c.get, c.key_column, c.alias, c.start, c.version_column);
    EXPECT_EQ(tail.text, c.text);
    EXPECT_EQ(tail.parameters, c.parameters);
    EXPECT_EQ(tail.reverse_rows, c.reverse_rows);
  }
}

// Runs GetFilterQuery on a copy and reports the message of an E. Any other exception is marked as
// the wrong failure, and a call that succeeds yields "no failure". bind=false skips SetFiltersType
// so unbound or hand-set field types can be tested.
template <typename E>
std::string FailureOf(Get get, bool bind = true) {
  try {
    if (bind) get.SetFiltersType(kFields);
    GetFilterQuery(get, "schema_id", "", 1);
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("wrong failure: ") + e.what();
  }
  return "no failure";
}

// Scalar string fields accept only the operators shown in Tails. Each rejected operator is named
// in upper case in the message, together with the field as requested.
TEST(GetFilterQueryTest, UnsupportedOperatorsAndTypes) {
  struct Case {
    ComparationOperator op;
    std::string message;
  };
  for (const Case& c : {Case{ComparationOperator::kLt, "LT"},
                        Case{ComparationOperator::kGt, "GT"},
                        Case{ComparationOperator::kStartsWith, "STARTSWITH"},
                        Case{ComparationOperator::kIStartWith, "ISTARTWITH"},
                        Case{ComparationOperator::kNot, "NOT"}}) {
    // The field in the message keeps the request spelling Name, not the column.
    EXPECT_EQ(FailureOf<exceptions::NotSupportedError>(
                  Get(Leaf("Name", "x", c.op), std::nullopt)),
              "Operator " + c.message + " is not supported for field Name.");
  }
  // The parameter is built first: an unsupported type wins over the operator.
  EXPECT_EQ(
      FailureOf<exceptions::NotSupportedError>(Get(
          Leaf("day", "2024-01-01", ComparationOperator::kLt), std::nullopt)),
      "Type Date is not supported for field @day2.");
}

// Names or columns that are not plain identifiers are rejected before any text is built. The
// message is the same one an unknown field gets.
TEST(GetFilterQueryTest, OnlyPlainNamesReachTheText) {
  EXPECT_EQ(FailureOf<std::invalid_argument>(
                Get(Leaf("bad-name", "x"), std::nullopt)),
            "Field 'bad-name' not found in provided filters type");
  EXPECT_EQ(FailureOf<std::invalid_argument>(
                Get(Leaf("badColumn", "x"), std::nullopt)),
            "Field 'badColumn' not found in provided filters type");
  EXPECT_EQ(FailureOf<std::invalid_argument>(
                Get(Leaf("deepColumn", "x"), std::nullopt)),
            "Field 'deepColumn' not found in provided filters type");
  // Without binding, even a valid field counts as not found.
  EXPECT_EQ(
      FailureOf<std::invalid_argument>(Get(Leaf("name", "x"), std::nullopt),
                                       /*bind=*/false),
      "Field 'name' not found in provided filters type");
  // A field bound without a column is typed None: its parameter fails
  // first, naming the placeholder; a type that builds meets the guard.
  Get unkeyed(Leaf("name", "x"), std::nullopt);
  unkeyed.query.filter->field_type = FieldType{"name", "", PropertyType::kNone};
  EXPECT_EQ(FailureOf<exceptions::NotSupportedError>(unkeyed, false),
            "Type None is not supported for field @name2.");
  unkeyed.query.filter->field_type->property_type = PropertyType::kString;
  EXPECT_EQ(FailureOf<std::invalid_argument>(unkeyed, false),
            "Field 'name' not found in provided filters type");
  // The same rule applies to ordering fields, which are resolved through the bound fields.
  Get ordering;
  ordering.meta = domain::Meta{
      .order_bies = std::vector<domain::OrderBy>{{.field = "badColumn"}}};
  EXPECT_EQ(FailureOf<std::invalid_argument>(ordering),
            "Field 'badColumn' not found in provided filters type");
  // A column with an alias of its own may not get a second one.
  Get aliased(Leaf("name", "x"), std::nullopt);
  aliased.query.filter->field_type =
      FieldType{"name", "e.name", PropertyType::kString};
  // e.name carries one prefix and no alias is given, so it is accepted as it stands.
  EXPECT_NO_THROW(GetFilterQuery(aliased, "schema_id", "", 1));
  EXPECT_THROW(GetFilterQuery(aliased, "schema_id", "x", 1),
               std::invalid_argument);
  // The key column must be non-empty and plain, allowing at most one prefix such as e.entity_id.
  // Empty, ;, two dots and blanks each throw.
  for (const char* key : {"", "id;", "a.b.c", "id 1"}) {
    EXPECT_THROW(GetFilterQuery(Get(), key, "", 1), std::invalid_argument)
        << key;
  }
  // The alias itself must be plain; a dotted alias throws.
  EXPECT_THROW(GetFilterQuery(Get(), "id", "a.b", 1), std::invalid_argument);
}

// Request operators are translated by name. kNone and kIStartsWith find no domain operator of the
// same name, so mapping them throws with that name quoted.
TEST(MappingTest, OperatorsMapByName) {
  struct Case {
    models::ComparationOperator request;
    std::optional<ComparationOperator> domain;
  };
  const Case cases[] = {
      {models::ComparationOperator::kNone, std::nullopt},
      {models::ComparationOperator::kLt, ComparationOperator::kLt},
      {models::ComparationOperator::kLe, ComparationOperator::kLe},
      {models::ComparationOperator::kEq, ComparationOperator::kEq},
      {models::ComparationOperator::kNe, ComparationOperator::kNe},
      {models::ComparationOperator::kGe, ComparationOperator::kGe},
      {models::ComparationOperator::kGt, ComparationOperator::kGt},
      {models::ComparationOperator::kNot, ComparationOperator::kNot},
      {models::ComparationOperator::kContains, ComparationOperator::kContains},
      {models::ComparationOperator::kIContains,
       ComparationOperator::kIContains},
      {models::ComparationOperator::kStartsWith,
       ComparationOperator::kStartsWith},
      {models::ComparationOperator::kIStartsWith, std::nullopt},
      {models::ComparationOperator::kEndsWith, ComparationOperator::kEndsWith},
      {models::ComparationOperator::kIEndsWith,
       ComparationOperator::kIEndsWith},
  };
  for (const Case& c : cases) {
    // The case is traced by the request operator's name, the same name that is looked up in the
    // domain enum.
    SCOPED_TRACE(std::string(models::Name(c.request)));
    const models::Query query{
        .filter = models::Filter{"f", c.request, json::Value(1)}};
    if (c.domain) {
      const domain::Query mapped = MapperQuery(query);
      EXPECT_EQ(mapped.filter->operator_, *c.domain);
      EXPECT_EQ(mapped.filter->field, "f");
      // The filter value is carried over unchanged as the JSON value.
      EXPECT_EQ(std::get<json::Value>(mapped.filter->value), json::Value(1));
    } else {
      try {
        MapperQuery(query);
        ADD_FAILURE() << "no failure";
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()),
                  "'" + std::string(models::Name(c.request)) +
                      "' is not a known value.");
      }
    }
  }
}

// Absent inputs map to an empty query or to no meta, pagination or sort.
TEST(MappingTest, TreesPagingAndOrdering) {
  EXPECT_EQ(MapperQuery(std::nullopt), domain::Query{});
  EXPECT_FALSE(MapperMeta(std::nullopt).has_value());
  EXPECT_FALSE(MapperPagination(std::nullopt).has_value());
  EXPECT_FALSE(MapperSort(std::nullopt).has_value());

  // An empty sub-query is kept as an empty domain query, and a present but empty or_ maps to an
  // empty list.
  models::Query query;
  query.and_ = std::vector<models::Query>{
      models::Query{.filter =
                        models::Filter{"a", models::ComparationOperator::kEq,
                                       json::Value("1")}},
      models::Query{}};
  query.or_ = std::vector<models::Query>{};
  const domain::Query mapped = MapperQuery(query);
  ASSERT_EQ(mapped.and_.size(), 2u);
  EXPECT_EQ(mapped.and_[0].filter->field, "a");
  EXPECT_EQ(mapped.and_[1], domain::Query{});
  EXPECT_TRUE(mapped.or_.empty());
  EXPECT_FALSE(mapped.filter.has_value());

  // Limit 0 passes through mapping unchanged; it is only dropped later when the SQL is built.
  const auto pagination = MapperPagination(models::PaginationRequest{
      kCursor, 0, models::PaginationDirection::kPrev});
  EXPECT_EQ(pagination, (domain::Pagination{
                            0, domain::PaginationDirection::kPrev, kCursor}));
  // A pagination without a direction is rejected instead of defaulting.
  EXPECT_THROW(
      MapperPagination(models::PaginationRequest{kCursor, 5, std::nullopt}),
      std::invalid_argument);

  const auto sort = MapperSort(
      std::vector<models::OrderBy>{{"x", models::OrderByDirection::kDesc},
                                   {"y", models::OrderByDirection::kAsc}});
  ASSERT_TRUE(sort.has_value());
  // Mapped orderings leave their third member absent.
  EXPECT_EQ(*sort, (std::vector<domain::OrderBy>{
                       {"x", domain::OrderByDirection::kDesc, std::nullopt},
                       {"y", domain::OrderByDirection::kAsc, std::nullopt}}));

  models::GetRequestBase request;
  request.meta = models::MetaRequest{};
  // A present but empty meta still yields meta, with both parts absent.
  const Get get = ToGetMapper(request);
  ASSERT_TRUE(get.meta.has_value());
  EXPECT_FALSE(get.meta->pagination.has_value());
  EXPECT_FALSE(get.meta->order_bies.has_value());
}

// Placeholder names are "@" + field + index, and columns are "alias.column" when an alias is
// given.
TEST(GetParameterTest, NamesAndColumns) {
  EXPECT_EQ(GetParameterName("definitionId", 2), "@definitionId2");
  EXPECT_EQ(GetParameterName("x", 11), "@x11");
  EXPECT_EQ(GetColumnName("col", ""), "col");
  EXPECT_EQ(GetColumnName("col", "ed"), "ed.col");
  domain::Filter filter{.field = "f"};
  // A filter with no field type gives an empty column, so the alias alone leaves "ed.".
  EXPECT_EQ(GetColumnName(filter, "ed"), "ed.");
  filter.field_type = FieldType{"f", "c"};
  EXPECT_EQ(GetColumnName(filter, ""), "c");
}

// One GetParameter case: the input type, value and optional operator, plus the expected value and
// parameter type.
struct ParameterCase {
  std::string name;
  PropertyType type;
  domain::FilterValue value;
  std::optional<ComparationOperator> op;
  database::ParameterValue expected;
  ParameterType expected_type;
};

// Parsing ignores locale. Blanks are trimmed and a leading + is allowed. Doubles accept a , group
// separator and exponents, and 1e-400 underflows to 0. Booleans ignore case. GUIDs accept braces,
// upper case or no dashes. For strings, only contains wraps the value; other JSON is rendered as
// its text, null and absent give empty text, and a Uuid prints lower-case and dashed. Date-times
// are moved to UTC: 07:08:09+02:00 becomes 05:08:09, 07:08-0530 becomes 12:38, and the seven-digit
// fraction .1234567 keeps 123456us.
TEST(GetParameterTest, ParsesCultureInvariantly) {
  using namespace std::chrono;
  const std::vector<ParameterCase> cases = {
      {"int with blanks",
       PropertyType::kInteger,
       json::Value(" 42 "),
       {},
       42,
       ParameterType::kInteger},
      {"int plus",
       PropertyType::kIntegerArray,
       json::Value("+7"),
       {},
       7,
       ParameterType::kInteger},
      {"int min",
       PropertyType::kInteger,
       json::Value("-2147483648"),
       {},
       std::numeric_limits<std::int32_t>::min(),
       ParameterType::kInteger},
      {"int from number",
       PropertyType::kInteger,
       json::Parse("12"),
       {},
       12,
       ParameterType::kInteger},
      {"double group separator",
       PropertyType::kNumber,
       json::Value("1,000.5"),
       {},
       1000.5,
       ParameterType::kDouble},
      {"double exponent",
       PropertyType::kNumberArray,
       json::Value(" -2.5e3 "),
       {},
       -2500.0,
       ParameterType::kDouble},
      {"double tiny",
       PropertyType::kNumber,
       json::Value("1e-400"),
       {},
       0.0,
       ParameterType::kDouble},
      {"double literal",
       PropertyType::kNumber,
       json::Parse("0.25"),
       {},
       0.25,
       ParameterType::kDouble},
      {"double .5",
       PropertyType::kNumber,
       json::Value(".5"),
       {},
       0.5,
       ParameterType::kDouble},
      {"bool upper with blank",
       PropertyType::kBoolean,
       json::Value("TRUE "),
       {},
       true,
       ParameterType::kBoolean},
      {"bool from JSON",
       PropertyType::kBoolean,
       json::Value(false),
       {},
       false,
       ParameterType::kBoolean},
      {"guid braces",
       PropertyType::kGuid,
       json::Value("{0190A6E2-7C4B-7D3E-9F10-A1B2C3D4E5F6}"),
       {},
       kCursor,
       ParameterType::kUuid},
      {"guid 32 digits",
       PropertyType::kGuid,
       json::Value(" 0190a6e27c4b7d3e9f10a1b2c3d4e5f6 "),
       {},
       kCursor,
       ParameterType::kUuid},
      {"guid value",
       PropertyType::kGuid,
       kOther,
       {},
       kOther,
       ParameterType::kUuid},
      {"string contains", PropertyType::kString, std::string("per"),
       ComparationOperator::kContains, std::string("%per%"),
       ParameterType::kText},
      {"string eq unchanged", PropertyType::kString, json::Value(" per "),
       ComparationOperator::kEq, std::string(" per "), ParameterType::kText},
      {"string without operator",
       PropertyType::kString,
       json::Value("x"),
       {},
       std::string("x"),
       ParameterType::kText},
      {"number literal as text",
       PropertyType::kString,
       json::Parse("1.10"),
       {},
       std::string("1.10"),
       ParameterType::kText},
      {"object as JSON text",
       PropertyType::kString,
       json::Parse(R"({"a":[1]})"),
       {},
       std::string(R"({"a":[1]})"),
       ParameterType::kText},
      {"null as empty text",
       PropertyType::kString,
       json::Value(nullptr),
       {},
       std::string(""),
       ParameterType::kText},
      {"absent as empty text", PropertyType::kString, json::Value(),
       ComparationOperator::kContains, std::string("%%"), ParameterType::kText},
      {"bool text as True",
       PropertyType::kString,
       json::Value(true),
       {},
       std::string("True"),
       ParameterType::kText},
      {"uuid text",
       PropertyType::kString,
       kCursor,
       {},
       std::string("0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6"),
       ParameterType::kText},
      {"date-time Z",
       PropertyType::kDateTime,
       json::Value("2024-05-06T07:08:09Z"),
       {},
       database::TimestampTz(sys_days(2024y / 5 / 6) + 7h + 8min + 9s),
       ParameterType::kTimestampTz},
      {"date-time offset and fraction",
       PropertyType::kDateTime,
       json::Value("2024-05-06T07:08:09.1234567+02:00"),
       {},
       database::TimestampTz(sys_days(2024y / 5 / 6) + 5h + 8min + 9s +
                             123456us),
       ParameterType::kTimestampTz},
      {"date-time blank and short offset",
       PropertyType::kDateTime,
       json::Value(" 2024-05-06 07:08-0530 "),
       {},
       database::TimestampTz(sys_days(2024y / 5 / 6) + 12h + 38min),
       ParameterType::kTimestampTz},
  };
  // Every case uses @p2 and expects that name back unchanged.
  for (const ParameterCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Parameter parameter = GetParameter("@p2", c.type, c.value, c.op);
    EXPECT_EQ(parameter.name, "@p2");
    EXPECT_EQ(parameter.type, c.expected_type);
    EXPECT_EQ(parameter.value, c.expected);
  }
}

// A time without an offset is read in the server's local zone. Converting the result back with
// localtime_r must therefore give the same wall clock: tm_year 124 is 2024 and tm_mon 4 is May.
TEST(GetParameterTest, LocalTimesUseTheServersOffset) {
  const Parameter parameter = GetParameter(
      "@at2", PropertyType::kDateTime, json::Value("2024-05-06T07:08:09.5"));
  const auto instant = std::get<database::TimestampTz>(parameter.value);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(instant));
  std::tm local{};
  ASSERT_NE(localtime_r(&seconds, &local), nullptr);
  EXPECT_EQ(local.tm_year, 124);
  EXPECT_EQ(local.tm_mon, 4);
  EXPECT_EQ(local.tm_mday, 6);
  EXPECT_EQ(local.tm_hour, 7);
  EXPECT_EQ(local.tm_min, 8);
  EXPECT_EQ(local.tm_sec, 9);
  // The .5 second survives as 500000 in the sub-second part of the count.
  EXPECT_EQ(instant.time_since_epoch().count() % 1000000, 500000);
}

// Each bad text must raise its own kind. Integers beyond 32 bits overflow, while a , separator, a
// decimal point or an inner blank is a format error. Doubles beyond range overflow, and NaN, inf
// and hex are rejected. Booleans take only true or false. GUIDs throw UuidFormatError. Date-times
// reject an impossible day, hour 24, a +15:00 offset, a blank before Z and day/month forms.
TEST(GetParameterTest, FailuresByKind) {
  struct Case {
    PropertyType type;
    const char* text;
    const char* kind;  // "format", "overflow", "uuid"
  };
  const Case cases[] = {
      {PropertyType::kInteger, "2147483648", "overflow"},
      {PropertyType::kInteger, "-2147483649", "overflow"},
      {PropertyType::kInteger, "99999999999999999999999", "overflow"},
      {PropertyType::kInteger, "1,000", "format"},
      {PropertyType::kInteger, "4.0", "format"},
      {PropertyType::kInteger, "", "format"},
      {PropertyType::kInteger, "+", "format"},
      {PropertyType::kInteger, "4 2", "format"},
      {PropertyType::kNumber, "1e400", "overflow"},
      {PropertyType::kNumber, "-1e400", "overflow"},
      {PropertyType::kNumber, ",5", "format"},
      {PropertyType::kNumber, "1.2.3", "format"},
      {PropertyType::kNumber, "1.000,5", "format"},
      {PropertyType::kNumber, "1e", "format"},
      {PropertyType::kNumber, "NaN", "format"},
      {PropertyType::kNumber, "inf", "format"},
      {PropertyType::kNumber, "0x10", "format"},
      {PropertyType::kNumber, "", "format"},
      {PropertyType::kBoolean, "yes", "format"},
      {PropertyType::kBoolean, "1", "format"},
      {PropertyType::kBoolean, "", "format"},
      {PropertyType::kGuid, "nope", "uuid"},
      {PropertyType::kGuid, "", "uuid"},
      {PropertyType::kDateTime, "2024-02-30T00:00:00Z", "format"},
      {PropertyType::kDateTime, "2024-05-06T24:00:00Z", "format"},
      {PropertyType::kDateTime, "2024-05-06T07:08:09+15:00", "format"},
      {PropertyType::kDateTime, "2024-05-06T07:08:09 Z", "format"},
      {PropertyType::kDateTime, "06/05/2024", "format"},
      {PropertyType::kDateTime, "", "format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(domain::Name(c.type)) + " '" + c.text + "'");
    // The value is always JSON text, so every type goes through string parsing here.
    const json::Value value(c.text);
    const std::string kind = c.kind;
    if (kind == "overflow") {
      EXPECT_THROW(GetParameter("@f2", c.type, value), std::overflow_error);
    } else if (kind == "uuid") {
      EXPECT_THROW(GetParameter("@f2", c.type, value), UuidFormatError);
    } else {
      // Format failures are checked by message, which must name the placeholder.
      try {
        GetParameter("@f2", c.type, value);
        ADD_FAILURE() << "no failure";
      } catch (const exceptions::FormatError& e) {
        // The message names the field and never repeats the text.
        EXPECT_NE(std::string(e.what()).find("field @f2"), std::string::npos);
      }
    }
  }
}

// Each listed type is refused for any value with NotSupportedError, whose message names the type
// and the placeholder given.
TEST(GetParameterTest, UnsupportedTypesNameTheirPlaceholder) {
  for (const PropertyType type :
       {PropertyType::kNone, PropertyType::kDate, PropertyType::kDateArray,
        PropertyType::kDateTimeArray, PropertyType::kUlid,
        PropertyType::kUlidArray, PropertyType::kGuidArray,
        PropertyType::kStringArray, PropertyType::kBooleanArray}) {
    try {
      GetParameter("@tags3", type, json::Value("x"));
      ADD_FAILURE() << "no failure";
    } catch (const exceptions::NotSupportedError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Type " + std::string(domain::Name(type)) +
                    " is not supported for field @tags3.");
    }
  }
}

// With request pagination the response echoes its limit (even 0) and direction. The cursor holds
// the request cursor, then the last key, then the first key.
TEST(MetaExtensionsTest, ResponsePaging) {
  const models::OrderBy order{"name", models::OrderByDirection::kDesc};
  const models::MetaRequest request{
      .pagination =
          models::PaginationRequest{kCursor, 0,
                                    models::PaginationDirection::kPrev},
      .order_bies = std::vector<models::OrderBy>{order}};

  // The first key passed is kOther and the last is kCursor, which is why kOther ends the expected
  // cursor.
  const models::MetaResponse echoed =
      ToMetaResponse(request, kOther, kCursor, 100);
  EXPECT_EQ(echoed.pagination, (models::PaginationResponse{
                                   models::Cursor{kCursor, kCursor, kOther}, 0,
                                   models::PaginationDirection::kPrev}));
  EXPECT_EQ(echoed.order_bies, std::vector<models::OrderBy>{order});

  // Without a request the default limit 100 and next are shown, with no request cursor and no
  // ordering.
  const models::MetaResponse defaulted =
      ToMetaResponse(std::nullopt, kOther, kCursor, 100);
  EXPECT_EQ(
      defaulted.pagination,
      (models::PaginationResponse{models::Cursor{std::nullopt, kCursor, kOther},
                                  100, models::PaginationDirection::kNext}));
  EXPECT_FALSE(defaulted.order_bies.has_value());

  // One key missing counts as an empty page.
  const models::MetaResponse empty = ToMetaResponse(
      models::MetaRequest{.order_bies = std::vector<models::OrderBy>{}}, kOther,
      std::nullopt, 10);
  EXPECT_EQ(empty.pagination->cursor, (models::Cursor{}));
  EXPECT_EQ(empty.pagination->limit, 10);
  EXPECT_FALSE(empty.order_bies.has_value());

  // A request pagination without a direction is echoed as having none, and its limit 5 replaces
  // the default 10.
  const models::MetaResponse no_direction = ToMetaResponse(
      models::MetaRequest{
          .pagination =
              models::PaginationRequest{std::nullopt, 5, std::nullopt}},
      std::nullopt, std::nullopt, 10);
  EXPECT_FALSE(no_direction.pagination->direction.has_value());
  EXPECT_EQ(no_direction.pagination->limit, 5);
}

}  // namespace
}  // namespace quorvex::shared::infrastructure::extensions
