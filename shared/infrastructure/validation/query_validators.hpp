#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "shared/infrastructure/validation/validator.hpp"
#include "shared/models/get_request_base.hpp"
#include "shared/models/query.hpp"

namespace quorvex::shared::infrastructure::validators {

// The value type a query field accepts.
enum class AllowedValueType {
  kUuid,    // a JSON string holding a UUID; shown as System.Guid
  kString,  // a non-empty JSON string; shown as System.String
};

struct AllowedField {
  std::string name{};
  AllowedValueType type{};
};

// The fields a query may filter on, in order; names compare with case
// respected.
using AllowedFields = std::vector<AllowedField>;

// Validates one request condition against the allowed fields:
//   "Field": the field is present and allowed, else
//     "Field must be one of: id, definitionId";
//   "" (the whole condition): the value fits the field's type, else
//     "Value for 'definitionId' must be of type
//      [id, System.Guid],[definitionId, System.String]."
class FilterValidator : public Validator<models::Filter> {
 public:
  explicit FilterValidator(AllowedFields fields);
};

// Validates the common part of a query request (TRequest derives from
// GetRequestBase):
//   "": at most one of a non-empty And, a non-empty Or and a Filter is set,
//     else "Exactly one of 'And', 'Or', or 'Filter' must be set.";
//   "Query.Filter": the top-level condition passes a FilterValidator over
//     the same fields (so its paths are Query.Filter.Field and
//     Query.Filter). Conditions inside And and Or are left to binding.
template <typename TRequest = models::GetRequestBase>
class GetQueryBaseValidator : public Validator<TRequest> {
  static_assert(std::is_base_of_v<models::GetRequestBase, TRequest>);

 public:
  explicit GetQueryBaseValidator(AllowedFields fields) {
    this->Check("", Self{})
        .Satisfies([](const TRequest& request) {
          return CountQueryParts(request) <= 1;
        })
        .Otherwise("Exactly one of 'And', 'Or', or 'Filter' must be set.");
    this->Check("Query.Filter",
                [](const TRequest& request) -> const models::Filter* {
                  if (!request.query || !request.query->filter) {
                    return nullptr;
                  }
                  return &*request.query->filter;
                })
        .ValidatedBy(std::make_shared<FilterValidator>(std::move(fields)));
  }

  // The parts of the request's query that are set: And and Or count when
  // present and not empty, Filter when present; no query counts 0.
  static int CountQueryParts(const models::GetRequestBase& request) {
    if (!request.query) return 0;
    const models::Query& query = *request.query;
    return (query.and_ && !query.and_->empty() ? 1 : 0) +
           (query.or_ && !query.or_->empty() ? 1 : 0) + (query.filter ? 1 : 0);
  }
};

}  // namespace quorvex::shared::infrastructure::validators
