/*
 * Binds the field names of a domain query to allowed field descriptions. Every condition in the
 * filter tree, and then every ordering item, is matched by name with ASCII case ignored, and the
 * matching FieldType is copied into it. A name without a description throws an invalid-argument
 * failure at once, and whatever was bound before stays bound.
 */
#include "shared/domain/get.hpp"

#include <stdexcept>

#include "platform/text/ascii.hpp"
#include "shared/infrastructure/errors/failures.hpp"

namespace quorvex::shared::domains::entities {
namespace {

void BindTree(Query& root, std::span<const FieldType> fields) {
  // Depth first with an explicit stack; children are pushed in reverse so
  // that they bind in order.
  std::vector<Query*> pending{&root};
  while (!pending.empty()) {
    Query* node = pending.back();
    pending.pop_back();
    if (node->filter) {
      const FieldType* field = FindFieldType(fields, node->filter->field);
      // ThrowFieldNotFound never returns, so the dereference below only runs with a found field.
      if (field == nullptr) ThrowFieldNotFound(node->filter->field);
      node->filter->field_type = *field;
    }
    // Or children are pushed before And children so the And children come off the stack first:
    // with and_ {A,B} and or_ {C} the stack becomes C,B,A and binds A, B, then C.
    for (auto it = node->or_.rbegin(); it != node->or_.rend(); ++it) {
      pending.push_back(&*it);
    }
    for (auto it = node->and_.rbegin(); it != node->and_.rend(); ++it) {
      pending.push_back(&*it);
    }
  }
}

}  // namespace

const FieldType* FindFieldType(std::span<const FieldType> fields,
                               std::string_view name) {
  for (const FieldType& field : fields) {
    if (text::EqualsIgnoringAsciiCase(field.name, name)) return &field;
  }
  return nullptr;
}

void ThrowFieldNotFound(std::string_view name) {
  throw infrastructure::exceptions::EchoingArgumentError(
      "Field '" + std::string(name) + "' not found in provided filters type");
}

void Get::SetFiltersType(std::span<const FieldType> fields) {
  BindTree(query, fields);
  // Ordering is bound only after the whole tree, so a bad ordering name fails with every condition
  // already bound.
  if (meta && meta->order_bies) SetSortType(fields);
}

void Get::SetSortType(std::span<const FieldType> fields) {
  if (!meta || !meta->order_bies) return;
  for (OrderBy& item : *meta->order_bies) {
    const FieldType* field = FindFieldType(fields, item.field);
    if (field == nullptr) ThrowFieldNotFound(item.field);
    item.field_type = *field;
  }
}

}  // namespace quorvex::shared::domains::entities
