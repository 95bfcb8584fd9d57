/*
 * Installs handlers for SIGINT and SIGTERM that write the signal number as one byte into a
 * process-wide pipe. Wait blocks reading one byte, while Requested polls the read end without
 * consuming it. The pipe ends and the saved previous actions live at file scope, so they are
 * shared by whichever instance exists.
 */
#include "api/host/stop_signal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorvex::api {
namespace {

int pipe_fds[2] = {-1, -1};
struct sigaction previous_int;
struct sigaction previous_term;

void OnSignal(int signal_number) {
  // write() may change errno, and the interrupted code must see it unchanged.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  // A full pipe already holds a wake-up; nothing more to do.
  [[maybe_unused]] const auto written = write(pipe_fds[1], &byte, 1);
  errno = saved;
}

}  // namespace

StopSignal::StopSignal() {
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  // A non-blocking write end keeps a handler from blocking when the pipe is full.
  fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // With SA_RESTART, system calls interrupted by these signals in other code resume instead of
  // failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previous_int);
  sigaction(SIGTERM, &action, &previous_term);
}

StopSignal::~StopSignal() {
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  pipe_fds[0] = pipe_fds[1] = -1;
}

int StopSignal::Wait() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t n = read(pipe_fds[0], &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    throw std::system_error(errno, std::generic_category(), "read");
  }
}

bool StopSignal::Requested() const {
  pollfd readable{pipe_fds[0], POLLIN, 0};
  return poll(&readable, 1, 0) == 1;
}

}  // namespace quorvex::api
