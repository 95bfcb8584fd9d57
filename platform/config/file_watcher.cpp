/*
 * Turns inotify events on the parent directories of a fixed list of files into calls of one
 * callback, made from a thread of its own. The constructor opens an inotify descriptor and an
 * eventfd, adds one watch per distinct directory with the file names under it, and starts Run with
 * every signal blocked. Run polls both descriptors and lets Drain empty the inotify queue. The
 * callback fires only when Drain reports a watched name or lost events. The destructor writes to
 * the eventfd to end Run, then joins the thread and closes both descriptors.
 */
#include "platform/config/file_watcher.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace quorvex::config {
namespace {

constexpr std::uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

FileWatcher::FileWatcher(const std::vector<std::filesystem::path>& files,
                         std::function<void()> on_change)
    : on_change_(std::move(on_change)) {
  // Non-blocking, so that Drain's read loop ends on EAGAIN once the queue is empty instead of
  // blocking.
  inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd_ < 0) ThrowErrno("inotify_init1");
  stop_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stop_fd_ < 0) {
    close(inotify_fd_);
    ThrowErrno("eventfd");
  }
  for (const auto& file : files) {
    std::filesystem::path dir = file.parent_path();
    // A bare name such as "app.json" has an empty parent, so the current directory is watched.
    if (dir.empty()) dir = ".";
    const int wd =
        inotify_add_watch(inotify_fd_, dir.c_str(), kEvents | IN_ONLYDIR);
    // A directory that cannot be watched leaves its files as they were read.
    if (wd < 0) continue;
    // inotify_add_watch returns the existing descriptor for a directory already watched, so files
    // sharing a directory share one Watch entry.
    auto it = std::find_if(watches_.begin(), watches_.end(),
                           [wd](const Watch& w) { return w.descriptor == wd; });
    if (it == watches_.end())
      it = watches_.insert(watches_.end(), Watch{wd, {}});
    it->names.push_back(file.filename().string());
  }
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  // A new thread inherits its creator's signal mask, so the watcher starts with every signal
  // blocked while the caller's mask is restored right after.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  thread_ = std::thread([this] { Run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

FileWatcher::~FileWatcher() {
  const std::uint64_t one = 1;
  // The eventfd counter cannot overflow from one write; the result is moot.
  [[maybe_unused]] const auto written = write(stop_fd_, &one, sizeof one);
  // Joining must come before the descriptors are closed, since Run polls them until it sees the
  // eventfd.
  thread_.join();
  close(stop_fd_);
  close(inotify_fd_);
}

void FileWatcher::Run() {
  pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    // Waits without a timeout; any poll error other than EINTR ends the thread, after which no
    // callback is made.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A readable eventfd wins: events still queued are not reported once stop is signalled.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) != 0 && Drain()) on_change_();
  }
}

// Reads every queued event; true when one of them names a watched file.
bool FileWatcher::Drain() {
  alignas(inotify_event) char buffer[8192];
  bool relevant = false;
  for (;;) {
    const ssize_t n = read(inotify_fd_, buffer, sizeof buffer);
    // With IN_NONBLOCK an empty queue makes read fail with EAGAIN, ending the drain with what was
    // found so far.
    if (n <= 0) return relevant;
    for (ssize_t offset = 0; offset < n;) {
      const auto* event =
          reinterpret_cast<const inotify_event*>(buffer + offset);
      // Each record is a fixed header followed by len bytes of null-padded name, so the next
      // record starts after both.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // Lost events may have touched a watched file.
      if ((event->mask & IN_Q_OVERFLOW) != 0) relevant = true;
      // Events without a name, such as the overflow marker, cannot match a watched file.
      if (event->len == 0) continue;
      const std::string_view name(event->name);
      for (const Watch& watch : watches_) {
        if (watch.descriptor == event->wd &&
            std::find(watch.names.begin(), watch.names.end(), name) !=
                watch.names.end()) {
          relevant = true;
        }
      }
    }
  }
}

}  // namespace quorvex::config
