#pragma once

#include <string>

namespace quorvex::application::cache {

// Raises the BusinessException (code 1000) a cache gives for a key its
// loader answered with nothing; `detail` is its single detail.
[[noreturn]] void ThrowNotFound(std::string detail);

}  // namespace quorvex::application::cache
