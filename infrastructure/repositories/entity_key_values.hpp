#pragma once

#include <span>
#include <string>
#include <vector>

#include "domain/entity_definition.hpp"
#include "domain/entity_instance.hpp"
#include "infrastructure/repositories/entity_tables_ddl.hpp"
#include "platform/json/value.hpp"
#include "shared/domain/enums.hpp"
#include "shared/infrastructure/db/parameter.hpp"

namespace quorvex::infrastructure::repositories {

// The typed parameter of one key column, named `placeholder`, from the
// values found at its path (absent values already removed). Each value is
// converted by `type`:
//   Date      a "YYYY-MM-DD" text               -> timestamp
//   DateTime  an RFC 3339 date-time text        -> timestamptz (UTC,
//             rounded to microseconds, a leap second rolled into the next
//             minute)
//   Number    a number, a text, or a boolean (1, 0) -> double precision
//   Integer,  the same, rounded half to even,  -> integer
//   IntegerArray  within the 32-bit range
//   Guid      a UUID text                       -> uuid
//   String    a text; a number in its shortest round-trip form; True/False
//   Boolean   a boolean; a text "true"/"false" in any case; a number (true
//             when not zero)
// Every date, date-time and uuid text that the schema evaluator accepts
// converts. Every value is converted, so one that fails fails the
// parameter, first or not. An array column gets all converted values
// (possibly none) as an array parameter; any other the first, or the type's
// empty value when there is none (NULL text, 0, false, the nil UUID,
// 0001-01-01 00:00).
// Failures: any other type throws TechnicalException "Type not supported
// AddParameterByValueType: propertyType"; a text that does not parse
// FormatError; an integer out of range std::overflow_error; a value of
// a kind the type cannot take InvalidOperationError. Messages name the
// placeholder, never the value.
shared::infrastructure::database::Parameter MakeKeyParameter(
    std::string placeholder, shared::domains::entities::PropertyType type,
    bool is_array, std::span<const domains::entities::ElementValue> values);

// The key column list of one definition with each column's value type,
// resolved once so that a batch of instances pays for it once. Keeps a
// reference to nothing: the definition may go after construction.
class KeyParameters {
 public:
  // `definition` must carry its full schema. Throws the BusinessException
  // of CheckKeyIdentifiers when a key breaks the identifier rule, and the
  // failures of Schema::GetPropertyType.
  explicit KeyParameters(const domains::entities::EntityDefinition& definition);

  const std::vector<KeyColumn>& columns() const { return columns_; }

  // Appends one parameter per key column, "@" + the column name, with the
  // values of `payload` at the column's path. Throws the failures of
  // EntityInstance::GetEntityValues and MakeKeyParameter.
  void Append(std::vector<shared::infrastructure::database::Parameter>& out,
              const json::Value& payload) const;

 private:
  std::vector<KeyColumn> columns_;
  std::vector<std::string> paths_;
  std::vector<shared::domains::entities::PropertyType> types_;
};

}  // namespace quorvex::infrastructure::repositories
