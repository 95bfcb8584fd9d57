/*
 * Classifies a stored exception by rethrowing it and matching the error code of the Boost or
 * standard system_error it holds; a null pointer and every other exception answer false.
 */
#include "platform/http/cancellation.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <system_error>

namespace quorvex::http {

bool IsCancellation(const std::exception_ptr& failure) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    return e.code() == boost::asio::error::operation_aborted;
  } catch (const std::system_error& e) {
    return e.code() == std::errc::operation_canceled;
  } catch (...) {
    return false;
  }
}

}  // namespace quorvex::http
