/*
 * Reads settings files and keeps their merge current. Build loads every file source once and
 * passes the list to the constructor, which publishes the merge and starts a FileWatcher over the
 * files marked for reloading. The watcher's callback runs Reload, which re-reads those files,
 * keeps a file's previous data when reading it fails, publishes again and passes the collected
 * error text to every listener. current_ points to a merge that is replaced, never changed, so
 * snapshots taken before a reload keep their values.
 */
#include "platform/config/configuration.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <utility>

#include "platform/config/file_watcher.hpp"

namespace quorvex::config {
namespace {

// The file's bytes, or nullopt when it does not exist.
std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // An ifstream is not required to set errno, so existence is checked as well; any other open
    // failure, such as missing permission, is an error.
    if (errno == ENOENT || !std::filesystem::exists(path)) return std::nullopt;
    throw ConfigurationError("The configuration file '" +
                             path.filename().string() +
                             "' cannot be read: " + std::strerror(errno));
  }
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

std::string NotFoundMessage(const std::filesystem::path& path) {
  return "The configuration file '" + path.filename().string() +
         "' was not found and is not optional.";
}

// Reads one settings file. A missing optional file gives no keys.
Data LoadFile(const std::filesystem::path& path, bool optional) {
  const auto text = ReadFile(path);
  if (!text) {
    if (optional) return {};
    throw ConfigurationError(NotFoundMessage(path));
  }
  return ParseSettings(*text, path.filename().string());
}

}  // namespace

Configuration::Configuration(std::vector<Source> sources)
    : sources_(std::move(sources)) {
  // Publishing before the watcher starts means current_ is set before any Reload can run.
  Publish();
  std::vector<std::filesystem::path> watched;
  for (const Source& source : sources_) {
    if (source.file && source.reload) watched.push_back(*source.file);
  }
  if (!watched.empty()) {
    // watcher_ is declared last, so it is destroyed first, before the members its Reload callback
    // uses.
    watcher_ = std::make_unique<FileWatcher>(watched, [this] { Reload(); });
  }
}

Configuration::~Configuration() = default;

Section Configuration::Snapshot() const {
  std::lock_guard lock(mutex_);
  return Section(current_);
}

void Configuration::Subscribe(ReloadListener listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

void Configuration::Publish() {
  // The merge runs outside the mutex; only the swap of current_ is locked, so snapshot readers
  // never wait on a merge.
  auto merged = std::make_shared<Data>();
  for (const Source& source : sources_) merged->Merge(source.data);
  std::lock_guard lock(mutex_);
  current_ = std::move(merged);
}

void Configuration::Reload() {
  std::string errors;
  for (Source& source : sources_) {
    if (!source.file || !source.reload) continue;
    try {
      // A required file that vanishes (an editor's delete-then-write) keeps
      // its values rather than dropping the settings it carried.
      source.data = LoadFile(*source.file, source.optional);
    } catch (const std::exception& e) {
      std::string line =
          "Configuration reload failed; keeping the previous values. ";
      line += e.what();
      std::cerr << line << std::endl;
      // Each failing file adds one line; when all succeed the listeners get an empty string.
      if (!errors.empty()) errors += '\n';
      errors += line;
    }
  }
  Publish();
  std::vector<ReloadListener> listeners;
  {
    std::lock_guard lock(mutex_);
    // Listeners are copied under the lock and called outside it, so a listener may call Subscribe
    // or Snapshot without deadlocking on the mutex.
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(errors);
}

ConfigurationBuilder& ConfigurationBuilder::AddEnvironmentVariables(
    const char* const* envp) {
  sources_.push_back({std::nullopt, false, false, FromEnvironment(envp)});
  return *this;
}

ConfigurationBuilder& ConfigurationBuilder::AddJsonFile(
    std::filesystem::path path, bool optional, bool reload_on_change) {
  sources_.push_back({std::move(path), optional, reload_on_change, {}});
  return *this;
}

std::unique_ptr<Configuration> ConfigurationBuilder::Build() const {
  // Build works on a copy, so it stays const and a failure leaves the builder as it was; a missing
  // required or unparsable file throws before any Configuration exists.
  std::vector<Configuration::Source> sources = sources_;
  for (auto& source : sources) {
    if (source.file) source.data = LoadFile(*source.file, source.optional);
  }
  return std::unique_ptr<Configuration>(new Configuration(std::move(sources)));
}

}  // namespace quorvex::config
