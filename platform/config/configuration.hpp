#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config/section.hpp"
#include "platform/config/sources.hpp"

namespace quorvex::config {

class FileWatcher;

// The root configuration: the merge of its sources, later sources winning
// key by key. Readers take a Section snapshot, which never changes; a reload
// of a settings file publishes a new state for later snapshots. Settings
// files marked for reloading are watched (close after writing, rename into
// place, removal) on a thread of the store's own. A reload that fails keeps
// that file's previous values and writes one line to standard error; a
// removed optional file drops its values. Thread-safe. Destruction stops the
// watching; snapshots taken earlier stay valid.
class Configuration {
 public:
  // Called on the watching thread after each reload: `error` is empty when
  // the new values were published, else the line written to standard error.
  using ReloadListener = std::function<void(std::string_view error)>;

  Configuration(const Configuration&) = delete;
  Configuration& operator=(const Configuration&) = delete;
  ~Configuration();

  // The current state.
  Section Snapshot() const;
  // Shorthands on a fresh snapshot.
  std::optional<std::string> Get(std::string_view key) const {
    return Snapshot().Get(key);
  }
  Section GetSection(std::string_view key) const {
    return Snapshot().GetSection(key);
  }

  void Subscribe(ReloadListener listener);

 private:
  friend class ConfigurationBuilder;
  struct Source {
    std::optional<std::filesystem::path> file;  // nullopt: fixed data
    bool optional = false;
    bool reload = false;
    Data data;
  };

  explicit Configuration(std::vector<Source> sources);
  void Publish();
  void Reload();

  std::vector<Source>
      sources_;  // touched only at build and on the watcher thread
  mutable std::mutex mutex_;
  std::shared_ptr<const Data> current_;
  std::vector<ReloadListener> listeners_;
  std::unique_ptr<FileWatcher> watcher_;
};

// Collects sources in order of rising precedence and builds the store.
class ConfigurationBuilder {
 public:
  // The entries of a null-terminated "NAME=value" array, such as `environ`,
  // read once now.
  ConfigurationBuilder& AddEnvironmentVariables(const char* const* envp);
  // A settings file. A missing required file fails Build with "The
  // configuration file '{name}' was not found and is not optional."; a
  // missing optional file adds nothing until it appears.
  ConfigurationBuilder& AddJsonFile(std::filesystem::path path, bool optional,
                                    bool reload_on_change);

  // Reads every source. Throws ConfigurationError.
  std::unique_ptr<Configuration> Build() const;

 private:
  std::vector<Configuration::Source> sources_;
};

}  // namespace quorvex::config
