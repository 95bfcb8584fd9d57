#include "shared/infrastructure/validation/query_validators.hpp"

#include <algorithm>
#include <utility>

#include "platform/uuid/uuid.hpp"

namespace quorvex::shared::infrastructure::validators {
namespace {

std::string_view TypeName(AllowedValueType type) {
  switch (type) {
    case AllowedValueType::kUuid:
      return "System.Guid";
    case AllowedValueType::kString:
      return "System.String";
  }
  return "";
}

const AllowedField* FindAllowed(const AllowedFields& fields,
                                std::string_view name) {
  auto it = std::ranges::find(fields, name, &AllowedField::name);
  return it == fields.end() ? nullptr : &*it;
}

bool ValueFits(const AllowedFields& fields, const models::Filter& filter) {
  if (!filter.field || filter.field->empty()) return false;
  const AllowedField* allowed = FindAllowed(fields, *filter.field);
  if (allowed == nullptr) return false;
  const json::Value& value = filter.value;
  if (!value.is_string()) return false;
  switch (allowed->type) {
    case AllowedValueType::kString:
      return !value.as_string().empty();
    case AllowedValueType::kUuid:
      return Uuid::ParseLenient(value.as_string()).has_value();
  }
  return false;
}

}  // namespace

FilterValidator::FilterValidator(AllowedFields fields) {
  std::string field_message = "Field must be one of: ";
  std::string type_list;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      field_message += ", ";
      type_list += ",";
    }
    field_message += fields[i].name;
    type_list += "[" + fields[i].name + ", " +
                 std::string(TypeName(fields[i].type)) + "]";
  }
  auto shared = std::make_shared<const AllowedFields>(std::move(fields));

  Check("Field", &models::Filter::field)
      .Satisfies([shared](const std::optional<std::string>& field) {
        return field && FindAllowed(*shared, *field) != nullptr;
      })
      .Otherwise(std::move(field_message));
  Check("", Self{})
      .Satisfies([shared](const models::Filter& filter) {
        return ValueFits(*shared, filter);
      })
      .Otherwise(
          [type_list](const models::Filter& filter, const models::Filter&) {
            return "Value for '" + filter.field.value_or("") +
                   "' must be of type " + type_list + ".";
          });
}

}  // namespace quorvex::shared::infrastructure::validators
