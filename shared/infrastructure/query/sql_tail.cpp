#include "shared/infrastructure/query/sql_tail.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/uuid/uuid.hpp"
#include "shared/infrastructure/db/sql_text.hpp"
#include "shared/infrastructure/errors/failures.hpp"
#include "shared/infrastructure/query/filter_parameter.hpp"

namespace quorvex::shared::infrastructure::extensions {
namespace {

using database::Parameter;
using domain::ComparationOperator;

// A plain name, or two joined by one "." (an alias and its column).
bool IsColumnName(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return database::IsPlainIdentifier(name);
  return database::IsPlainIdentifier(name.substr(0, dot)) &&
         database::IsPlainIdentifier(name.substr(dot + 1));
}

// The column of a bound item as written, or the field-not-found failure.
std::string BoundColumn(const std::optional<domain::FieldType>& field_type,
                        std::string_view field, std::string_view alias) {
  if (!field_type) domain::ThrowFieldNotFound(field);
  std::string column = GetColumnName(field_type->column, alias);
  if (!IsColumnName(column)) domain::ThrowFieldNotFound(field);
  return column;
}

constexpr std::string_view kCrLf = "\r\n";

class TailBuilder {
 public:
  TailBuilder(std::string_view alias, int number)
      : alias_(alias), number_(number) {}

  void Condition(const domain::Filter& filter) {
    ++number_;
    if (!database::IsPlainIdentifier(filter.field) || !filter.field_type)
      domain::ThrowFieldNotFound(filter.field);
    std::string placeholder = GetParameterName(filter.field, number_);
    // A column is checked before the value is looked at. A field bound
    // without one (a definition filter on no key path, typed None) has its
    // parameter built first, which fails naming the placeholder; only a
    // type that passes meets the guard.
    std::string column;
    if (!filter.field_type->column.empty()) {
      column = BoundColumn(filter.field_type, filter.field, alias_);
    }
    Parameter parameter =
        GetParameter(placeholder, filter.field_type->property_type,
                     filter.value, filter.operator_);
    if (column.empty()) domain::ThrowFieldNotFound(filter.field);
    condition_written_ = true;
    const bool is_array = filter.field_type->is_array;
    const std::string& p = placeholder;
    switch (filter.operator_) {
      case ComparationOperator::kEq:
        text_ +=
            is_array ? column + " @> ARRAY[" + p + "]" : column + " = " + p;
        break;
      case ComparationOperator::kNe:
        text_ += is_array ? " NOT (" + column + " @> ARRAY[" + p + "])"
                          : column + " != " + p;
        break;
      case ComparationOperator::kContains:
        text_ +=
            is_array ? ArrayMatch(column, "LIKE", p) : column + " LIKE " + p;
        break;
      case ComparationOperator::kIContains:
        text_ +=
            is_array ? ArrayMatch(column, "ILIKE", p) : column + " ILIKE " + p;
        break;
      default:
        throw exceptions::NotSupportedError(
            "Operator " + std::string(domain::Name(filter.operator_)) +
            " is not supported for field " + filter.field + ".");
    }
    parameters_.push_back(std::move(parameter));
  }

  void Group(const std::vector<domain::Query>& queries,
             domain::LogicalOperator op) {
    text_ += '(';
    bool first = true;
    for (const domain::Query& query : queries) {
      if (!first)
        text_ += op == domain::LogicalOperator::kAnd ? " AND " : " OR ";
      first = false;
      Node(query);
    }
    text_ += ')';
  }

  // A node's condition, then its And group, then its Or group, each only
  // when present, one directly after the other.
  void Node(const domain::Query& query) {
    if (query.filter) Condition(*query.filter);
    if (!query.and_.empty()) Group(query.and_, domain::LogicalOperator::kAnd);
    if (!query.or_.empty()) Group(query.or_, domain::LogicalOperator::kOr);
  }

  void Cursor(const Uuid& cursor, std::string_view key_column,
              domain::PaginationDirection direction) {
    ++number_;
    std::string placeholder = GetParameterName(key_column, number_);
    if (condition_written_) text_ += " AND ";
    text_ += GetColumnName(key_column, alias_);
    text_ += direction == domain::PaginationDirection::kNext ? ">" : "<";
    text_ += placeholder;
    parameters_.emplace_back(std::move(placeholder), cursor);
  }

  std::string& text() { return text_; }
  std::vector<Parameter>& parameters() { return parameters_; }

 private:
  static std::string ArrayMatch(const std::string& column,
                                std::string_view like,
                                const std::string& placeholder) {
    const std::string indent16(16, ' ');
    const std::string indent20(20, ' ');
    std::string text;
    text.append(kCrLf).append(indent16).append("EXISTS (");
    text.append(kCrLf).append(indent20).append("SELECT 1");
    text.append(kCrLf).append(indent20).append("FROM unnest(").append(column);
    text.append(") AS ____array_item");
    text.append(kCrLf).append(indent20).append("WHERE ____array_item ");
    text.append(like).append(" ").append(placeholder).append("  ");
    text.append(kCrLf).append(indent16).append(")");
    return text;
  }

  std::string_view alias_;
  int number_;
  bool condition_written_ = false;
  std::string text_;
  std::vector<Parameter> parameters_;
};

}  // namespace

FilterQuery GetFilterQuery(const domain::Get& get, std::string_view key_column,
                           std::string_view alias, int start_number,
                           std::string_view version_column, int extra_rows) {
  if (!IsColumnName(key_column) ||
      (!alias.empty() && !database::IsPlainIdentifier(alias)) ||
      (!version_column.empty() && !IsColumnName(version_column))) {
    throw std::invalid_argument(
        "The key column, version column and alias must be plain SQL names.");
  }
  TailBuilder builder(alias, start_number);
  builder.Node(get.query);

  const domain::Pagination* pagination =
      get.meta && get.meta->pagination ? &*get.meta->pagination : nullptr;
  if (pagination && pagination->cursor) {
    builder.Cursor(*pagination->cursor, key_column, pagination->direction);
  }

  FilterQuery result;
  if (!builder.text().empty()) result.text = " WHERE " + builder.text();

  const bool has_ordering =
      get.meta && get.meta->order_bies && !get.meta->order_bies->empty();
  if (has_ordering) {
    result.text += " ORDER BY ";
    bool first = true;
    for (const domain::OrderBy& item : *get.meta->order_bies) {
      if (!first) result.text += ", ";
      first = false;
      result.text += BoundColumn(item.field_type, item.field, alias);
      result.text += ' ';
      result.text += domain::Name(item.direction);
    }
  } else {
    // Keyset paging needs a stable order by key; a previous page reads
    // backwards from the cursor and is turned round by the caller.
    const bool backwards = pagination && pagination->direction ==
                                             domain::PaginationDirection::kPrev;
    const std::string_view direction = backwards ? " DESC" : " ASC";
    result.text += " ORDER BY ";
    result.text += GetColumnName(key_column, alias);
    result.text += direction;
    if (!version_column.empty()) {
      result.text += ", ";
      result.text += GetColumnName(version_column, alias);
      result.text += direction;
    }
    result.reverse_rows = backwards;
  }

  if (pagination && pagination->limit > 0) {
    result.text += " LIMIT " +
                   std::to_string(std::int64_t{pagination->limit} + extra_rows);
  }
  result.parameters = std::move(builder.parameters());
  return result;
}

std::string GetColumnName(const domain::Filter& filter,
                          std::string_view alias) {
  return GetColumnName(filter.field_type ? filter.field_type->column : "",
                       alias);
}

std::string GetColumnName(std::string_view column, std::string_view alias) {
  if (alias.empty()) return std::string(column);
  std::string name(alias);
  name += '.';
  name += column;
  return name;
}

std::string GetParameterName(std::string_view name, int number) {
  std::string placeholder = "@";
  placeholder += name;
  placeholder += std::to_string(number);
  return placeholder;
}

}  // namespace quorvex::shared::infrastructure::extensions
