#pragma once

#include <boost/asio/awaitable.hpp>
#include <span>
#include <stop_token>
#include <string>

#include "application/entity_instances/export_master_datas.hpp"
#include "application/services/entity_instance_service.hpp"
#include "platform/logging/logger.hpp"
#include "shared/infrastructure/handlers.hpp"

namespace quorvex::application::entity_instance::queries::export_master_datas {

// The instances `instances` as JSON Lines: one {"id","version","payload"}
// object per instance, in order, each line ended by "\n" (the empty text
// for none). An undefined payload is written as {}.
std::string ToJsonLines(
    std::span<const domains::entities::EntityInstance> instances);

// Exports the instances the query selects exactly as the get query selects
// them (filters, ordering, paging, reference expansion) as JSON Lines in
// page order. Borrows the service of its request scope, which must outlive
// it; logs one line and catches nothing.
class ExportMasterDatasQueryHandler final
    : public shared::infrastructure::cqrs::IQueryHandler<
          ExportMasterDatasQuery, ExportMasterDatasResponse> {
 public:
  ExportMasterDatasQueryHandler(services::IEntityInstanceService& service,
                                logging::Logger logger)
      : service_(service), logger_(std::move(logger)) {}

  boost::asio::awaitable<ExportMasterDatasResponse> HandleAsync(
      ExportMasterDatasQuery query, std::stop_token token) override;

 private:
  services::IEntityInstanceService& service_;
  const logging::Logger logger_;
};

}  // namespace
   // quorvex::application::entity_instance::queries::export_master_datas
