/*
 * Serves the export query by fetching instances through the instance service, using the same Get
 * mapping the get query uses, and then writing them as JSON Lines. Each line is assembled by hand
 * from the id and version strings, and only the payload goes through the JSON converter.
 */
#include "application/entity_instances/export_master_datas_handler.hpp"

#include <vector>

#include "application/services/entity_references.hpp"
#include "shared/infrastructure/json/json_converters.hpp"
#include "shared/infrastructure/query/request_mapping.hpp"

namespace quorvex::application::entity_instance::queries::export_master_datas {

using boost::asio::awaitable;
using domains::entities::EntityInstance;

std::string ToJsonLines(std::span<const EntityInstance> instances) {
  std::string lines;
  for (const EntityInstance& instance : instances) {
    lines += "{\"id\":\"";
    lines += instance.id.ToString();
    lines += "\",\"version\":\"";
    lines += instance.version.ToString();
    lines += "\",\"payload\":";
    // Expanded references may nest the payload past the request limit.
    shared::infrastructure::converters::JsonElementDefaultConverter::WriteTo(
        lines, instance.payload,
        services::ExpansionChain::kMaxExpandedDepth + 1);
    lines += "}\n";
  }
  return lines;
}

awaitable<ExportMasterDatasResponse> ExportMasterDatasQueryHandler::HandleAsync(
    ExportMasterDatasQuery query, std::stop_token) {
  logger_.Debug("Export entities from schema slug: {slug}", query.slug);
  shared::domains::entities::Get get =
      shared::infrastructure::extensions::ToGetMapper(query);
  const std::vector<EntityInstance> instances =
      co_await service_.GetAsync(get, query.slug);
  ExportMasterDatasResponse response;
  response.data = ToJsonLines(instances);
  co_return response;
}

}  // namespace
   // quorvex::application::entity_instance::queries::export_master_datas
