#pragma once

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace quorvex::config {

// Watches the directories of a set of files with inotify and calls back when
// one of the files is closed after writing, renamed into place or removed.
// Watching the directory, not the file, is what sees a file replaced by
// rename. Events read together give one call. The callback runs on the
// watcher's own thread, which blocks every signal so that signals reach the
// rest of the process. Destruction stops and joins the thread.
class FileWatcher {
 public:
  // Throws std::system_error when inotify cannot be set up.
  FileWatcher(const std::vector<std::filesystem::path>& files,
              std::function<void()> on_change);
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;
  ~FileWatcher();

 private:
  struct Watch {
    int descriptor;
    std::vector<std::string> names;
  };
  void Run();
  bool Drain();

  int inotify_fd_ = -1;
  int stop_fd_ = -1;
  std::vector<Watch> watches_;
  std::function<void()> on_change_;
  std::thread thread_;
};

}  // namespace quorvex::config
