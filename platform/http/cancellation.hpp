#pragma once

#include <exception>

namespace quorvex::http {

// Whether `failure` is the failure of a cancelled operation: an Asio
// operation ended by operation_aborted, or a std::system_error carrying
// ECANCELED.
bool IsCancellation(const std::exception_ptr& failure);

}  // namespace quorvex::http
