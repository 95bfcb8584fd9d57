#pragma once

#include <string>

#include "application/entity_instances/get_entity_instances.hpp"

// The request and response of the declared export route. No handler answers
// them yet.
namespace quorvex::application::entity_instance::queries::export_master_datas {

struct ExportMasterDatasQuery : GetEntityInstancesQueryBase {
  friend bool operator==(const ExportMasterDatasQuery&,
                         const ExportMasterDatasQuery&) = default;
};

struct ExportMasterDatasResponse {
  std::string data{};

  friend bool operator==(const ExportMasterDatasResponse&,
                         const ExportMasterDatasResponse&) = default;
};

}  // namespace
   // quorvex::application::entity_instance::queries::export_master_datas
