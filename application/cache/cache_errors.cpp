/*
 * Turns a cache miss into a BusinessException under the invalid-request code, carrying one detail.
 */
#include "application/cache/cache_errors.hpp"

#include <utility>
#include <vector>

#include "shared/infrastructure/errors/error.hpp"
#include "shared/infrastructure/errors/exceptions.hpp"

namespace quorvex::application::cache {

void ThrowNotFound(std::string detail) {
  namespace exceptions = shared::infrastructure::exceptions;
  std::vector<exceptions::ErrorDetail> details;
  // The given text becomes the only detail, which callers read back as details[0].
  details.emplace_back(std::move(detail));
  throw exceptions::BusinessException(exceptions::Error(
      exceptions::ErrorCode::kInvalidRequest, std::move(details)));
}

}  // namespace quorvex::application::cache
