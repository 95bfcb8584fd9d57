#pragma once

#include <cstdint>
#include <optional>

#include "platform/uuid/uuid.hpp"
#include "shared/models/meta.hpp"

namespace quorvex::shared::infrastructure::extensions {

// The paging part of a query response. `first` and `last` are the keys of
// the page's first and last item (both treated as absent when either is).
// With a request pagination the response echoes its limit, direction and
// cursor; without, it shows `default_limit` and next. The ordering is
// copied when the request has a non-empty one.
models::MetaResponse ToMetaResponse(
    const std::optional<models::MetaRequest>& meta, std::optional<Uuid> first,
    std::optional<Uuid> last, std::int32_t default_limit);

}  // namespace quorvex::shared::infrastructure::extensions
