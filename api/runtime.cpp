#include "api/runtime.hpp"

namespace quorvex::api {

namespace {

unsigned ThreadCount(unsigned requested) {
  if (requested != 0) return requested;
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : hardware;
}

}  // namespace

Runtime::Runtime(unsigned threads)
    : io_(static_cast<int>(ThreadCount(threads))),
      work_(boost::asio::make_work_guard(io_)),
      thread_count_(ThreadCount(threads)) {}

Runtime::~Runtime() {
  Stop();
  // Whatever is still queued is destroyed here, with the io_context, after
  // the threads are gone.
}

void Runtime::Start() {
  if (!threads_.empty()) return;
  threads_.reserve(thread_count_);
  for (unsigned i = 0; i < thread_count_; ++i) {
    threads_.emplace_back([this] { io_.run(); });
  }
}

void Runtime::Stop() {
  work_.reset();
  io_.stop();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace quorvex::api
