#pragma once

// Test support: runs a copy of the service executable in a folder of its own
// and collects what it writes. Used by the executable's tests only.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace quorvex::api::test_support {

namespace fs = std::filesystem;

// A fresh folder holding a copy of the executable (start-up reads its
// settings from the executable's own folder), removed on destruction.
class Installation {
 public:
  Installation() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() /
           ("velmora_api_test_" + std::to_string(getpid()) + "_" +
            std::to_string(rd()));
    fs::create_directories(dir_);
    fs::copy_file(VELMORA_API_EXECUTABLE, executable());
  }
  ~Installation() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  fs::path executable() const { return dir_ / "velmora-api"; }
  const fs::path& dir() const { return dir_; }

  void WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << text;
  }
  // The settings file the build places beside the executable.
  void WriteDefaultSettings() const {
    fs::copy_file(VELMORA_API_SETTINGS, dir_ / "appsettings.json");
  }

 private:
  fs::path dir_;
};

struct Exit {
  int code = -1;    // exit status, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it, if any
  std::string out;  // everything on standard output
  std::string err;  // everything on standard error
};

// A running child process with its standard output and error captured.
// Environment: the test's own, less the variables the service reads, plus
// `env`; unless `env` names "Urls" the service listens on a free loopback
// port, so tests never compete for a fixed one. Destruction kills a child
// still running.
class Child {
 public:
  Child(const fs::path& executable, const std::vector<std::string>& args,
        const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      if (entry.starts_with("VELMORA_ENVIRONMENT=") ||
          entry.starts_with("ConnectionStrings__") ||
          entry.starts_with("Logging__") || entry.starts_with("Urls=") ||
          entry.starts_with("Server__")) {
        continue;
      }
      environment.push_back(entry);
    }
    bool urls_given = false;
    for (const auto& [name, value] : env) urls_given |= name == "Urls";
    if (!urls_given) environment.push_back("Urls=http://127.0.0.1:0");
    for (const auto& [name, value] : env)
      environment.push_back(name + "=" + value);

    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe2 failed");
    }
    std::vector<std::string> argv_text = {executable.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(out_pipe[1], STDOUT_FILENO);
      dup2(err_pipe[1], STDERR_FILENO);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads until standard output holds `text`; false when the child closed
  // its output first or a minute passed.
  bool WaitForOutput(std::string_view text) {
    return WaitUntil([&](const std::string& out) {
      return out.find(text) != std::string::npos;
    });
  }
  // Reads until `done(standard output so far)` holds, with the same bounds.
  template <class Done>
  bool WaitUntil(Done done) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done(exit_.out)) {
      if (out_fd_ < 0 || std::chrono::steady_clock::now() > deadline)
        return false;
      Pump(1000);
    }
    return true;
  }
  const std::string& out() const { return exit_.out; }

  void Signal(int signal_number) const { kill(pid_, signal_number); }

  // Reads everything to the end and reaps the child.
  Exit Wait() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (out_fd_ >= 0 || err_fd_ >= 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        deadline_passed_ = true;
      }
      Pump(1000);
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (WIFEXITED(status)) exit_.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) exit_.signal = WTERMSIG(status);
    if (deadline_passed_) exit_.err += "\n[killed: the child ran too long]";
    return exit_;
  }

 private:
  void Pump(int timeout_ms) {
    pollfd fds[2];
    int n = 0;
    if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
    if (n == 0 || poll(fds, n, timeout_ms) <= 0) return;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      int& fd = fds[i].fd == out_fd_ ? out_fd_ : err_fd_;
      std::string& sink = fds[i].fd == out_fd_ ? exit_.out : exit_.err;
      char buffer[4096];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) {
        sink.append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fd);
        fd = -1;
      }
    }
  }

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool deadline_passed_ = false;
  Exit exit_;
};

// Runs the executable to its end.
inline Exit RunToEnd(
    const fs::path& executable, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env = {}) {
  return Child(executable, args, env).Wait();
}

// The line start-up prints for each address the server listens on.
inline constexpr std::string_view kListening = "Kestrel listening on: http://";

// Reads the child's output until its first listening line is whole and
// answers that line's port; nothing when the child never got there.
inline std::optional<std::uint16_t> ListeningPort(Child& child) {
  if (!child.WaitUntil([](const std::string& out) {
        const std::size_t at = out.find(kListening);
        return at != std::string::npos &&
               out.find('\n', at) != std::string::npos;
      })) {
    return std::nullopt;
  }
  const std::string& out = child.out();
  const std::size_t colon =
      out.find(':', out.find(kListening) + kListening.size());
  return static_cast<std::uint16_t>(std::stoi(out.substr(colon + 1)));
}

inline bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The start line as the default settings' console sink writes it.
inline constexpr std::string_view kStartLogLine =
    "INF | Starting VelmoraApi Service.";

inline std::size_t CountOf(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

}  // namespace quorvex::api::test_support
