// libFuzzer target for the JSON contract reader of the request bodies. The
// first byte picks the body's type, the rest is the body. Any input may be
// refused with ReadError (or, for a malformed optional UUID, the UUID
// parser's format failure), but nothing else may go wrong, and what is
// accepted must come back unchanged: the written text of the record, read
// again and written again, is the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/contracts/entity_definition_contracts.hpp"
#include "api/contracts/entity_instance_contracts.hpp"
#include "api/contracts/frame.hpp"
#include "api/contracts/schema_contracts.hpp"
#include "platform/json/writer.hpp"
#include "platform/uuid/uuid.hpp"

namespace {

namespace contracts = quorvex::api::contracts;
namespace app = quorvex::application;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "contract_reader_fuzz: %s\n%s\n", what, detail.c_str());
  std::abort();
}

template <class T>
void Check(std::string_view body) {
  std::optional<T> read;
  try {
    read = contracts::ReadBody<T>(body);
  } catch (const contracts::ReadError&) {
    return;
  } catch (const quorvex::UuidFormatError&) {
    return;
  }
  if (!read) return;
  std::string first;
  try {
    contracts::WriteTo(first, *read);
  } catch (const quorvex::json::WriteError&) {
    // Nesting the reader allows may pass the writer's bound once inside
    // the record's own levels.
    return;
  }
  std::optional<T> again;
  try {
    again = contracts::ReadBody<T>(first);
  } catch (const std::exception& e) {
    Fail("a written record does not read back", first + "\n" + e.what());
  }
  if (!again) Fail("a written record reads back as null", first);
  std::string second;
  contracts::WriteTo(second, *again);
  if (first != second)
    Fail("the round trip changed the text", first + "\n" + second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1,
                              size - 1);
  switch (data[0] % 10) {
    case 0:
      Check<app::schema::commands::create_schemas::CreateSchemasCommand>(body);
      break;
    case 1:
      Check<app::schema::commands::update_schemas::UpdateSchemasCommand>(body);
      break;
    case 2:
      Check<app::schema::queries::get_schemas::GetSchemasQuery>(body);
      break;
    case 3:
      Check<app::entity_definition::commands::create_entity_definitions::
                CreateEntityDefinitionsCommand>(body);
      break;
    case 4:
      Check<app::entity_definition::commands::update_entity_definitions::
                UpdateEntityDefinitionsCommand>(body);
      break;
    case 5:
      Check<app::entity_definition::queries::get_entity_definitions::
                GetEntityDefinitionsQuery>(body);
      break;
    case 6:
      Check<app::entity_instance::commands::create_entity_instances::
                CreateEntityInstancesCommand>(body);
      break;
    case 7:
      Check<app::entity_instance::commands::update_entity_instances::
                UpdateEntityInstancesCommand>(body);
      break;
    case 8:
      Check<app::entity_instance::queries::get_entity_instances::
                GetEntityInstancesQuery>(body);
      break;
    default:
      Check<app::entity_instance::queries::export_master_datas::
                ExportMasterDatasQuery>(body);
  }
  return 0;
}
