#pragma once
// File events for the watch: non-recursive directory watches on inotify, read
// by one thread per watcher that reports every event to a callback.
//
// The callback runs on the reader thread. It receives either an event (a
// kind, the affected paths, and the rescan flag when the kernel dropped
// events or a watched directory went away) or an error text.

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"

namespace vorn_cli::watch {

struct FileEvent {
  // Access covers opening, reading and closing a file not opened for writing;
  // CloseWrite is the close of a file that was open for writing.
  enum class Kind { Access, CloseWrite, Create, Modify, Remove, Rename, Other };
  Kind kind = Kind::Other;
  // Each path is the watched directory joined with the entry's name, or the
  // directory itself for an event about the directory.
  std::vector<std::string> paths;
  bool rescan = false;
};

// An event, or the text of an error the reader met.
struct FileReport {
  std::optional<FileEvent> event;
  std::string error;
};

using FileCallback = std::function<void(const FileReport&)>;

// The reports of one read of inotify events (whole events only); `directory`
// names the directory of a watch descriptor, none for one no longer watched.
// A queue overflow, and a watched directory deleted, moved or unmounted, are
// rescans; `gone` is told the descriptor of such a directory.
std::vector<FileReport> decode_events(std::string_view bytes,
                                      const std::function<std::optional<std::string>(int)>& directory,
                                      const std::function<void(int)>& gone = {});

class DirectoryWatcher {
 public:
  // The watcher with its reader thread running; the error text when inotify
  // cannot start.
  static vorn::Result<std::unique_ptr<DirectoryWatcher>, std::string> start(FileCallback callback);
  DirectoryWatcher(const DirectoryWatcher&) = delete;
  DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;
  // Stops and joins the reader; the callback is not called afterwards.
  ~DirectoryWatcher();

  // Watches the entries of one directory (not its subdirectories' entries).
  // A directory deleted or moved away is watched again once a directory of
  // that path is back, with a rescan report then.
  vorn::Result<vorn::Unit, std::string> add(const std::string& directory);

 private:
  struct State;
  explicit DirectoryWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vorn_cli::watch
