#pragma once

#include <optional>

#include "shared/models/meta.hpp"
#include "shared/models/query.hpp"

namespace quorvex::shared::models {

// The common part of every query request. Both members stay absent when the
// request leaves them out: no defaults are filled in here.
struct GetRequestBase {
  std::optional<Query> query{};
  std::optional<MetaRequest> meta{};

  friend bool operator==(const GetRequestBase&,
                         const GetRequestBase&) = default;
};

// The common part of every query response; the derived responses set
// `success` when they are built.
struct GetResponseBase {
  bool success = false;
  std::optional<Query> query{};
  std::optional<MetaResponse> meta{};

  friend bool operator==(const GetResponseBase&,
                         const GetResponseBase&) = default;
};

}  // namespace quorvex::shared::models
