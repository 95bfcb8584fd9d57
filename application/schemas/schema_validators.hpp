#pragma once

#include "application/schemas/create_schemas.hpp"
#include "application/schemas/get_schemas.hpp"
#include "application/schemas/update_schemas.hpp"
#include "shared/infrastructure/validation/query_validators.hpp"
#include "shared/infrastructure/validation/validator.hpp"

namespace quorvex::application::schema {

namespace commands {

// The common base of the schema command validators; it adds no rules.
template <typename TCommand>
class BaseSchemasValidator
    : public shared::infrastructure::validators::Validator<TCommand> {};

namespace create_schemas {
// Every create command passes: the service checks the documents.
class CreateSchemasCommandValidator final
    : public shared::infrastructure::validators::Validator<
          CreateSchemasCommand> {};
}  // namespace create_schemas

namespace update_schemas {
// Every update command passes: the service checks the documents.
class UpdateSchemasCommandValidator final
    : public BaseSchemasValidator<UpdateSchemasCommand> {};
}  // namespace update_schemas

}  // namespace commands

namespace queries::get_schemas {

// Conditions may name "id" (a UUID) and "definitionId" (a text).
class GetSchemasQueryValidator final
    : public shared::infrastructure::validators::GetQueryBaseValidator<
          GetSchemasQuery> {
 public:
  GetSchemasQueryValidator();
};

}  // namespace queries::get_schemas
}  // namespace quorvex::application::schema
