#include "platform/logging/log_event.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace quorvex::logging {
namespace {

// Falls back to the raw name when __cxa_demangle reports failure or returns null; the unique_ptr
// frees the buffer it allocates.
std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

}  // namespace

Failure Failure::From(const std::exception& e) {
  return Failure{Demangle(typeid(e).name()), e.what()};
}

Failure Failure::From(const std::exception_ptr& e) {
  if (!e) return Failure{"unknown exception", ""};
  try {
    // Rethrowing is the only way to see what the pointer holds; anything not derived from
    // std::exception lands in the catch-all.
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return From(ex);
  } catch (...) {
    return Failure{"unknown exception", ""};
  }
}

// Returns the first match, which agrees with first-wins names.
const Value* LogEvent::Find(std::string_view name) const {
  for (const Property& p : properties) {
    if (p.name == name) return &p.value;
  }
  return nullptr;
}

}  // namespace quorvex::logging
