#include "vorn_cli/watch_events.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "vorn/threads.h"
#include "vorn_cli/output.h"

namespace vorn_cli::watch {

namespace {

// How often a directory whose watch ended is looked for again.
constexpr int REWATCH_MS = 100;

constexpr std::uint32_t MASK = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

FileEvent::Kind kind_of(std::uint32_t mask) {
  if (mask & IN_CREATE) return FileEvent::Kind::Create;
  if (mask & IN_DELETE) return FileEvent::Kind::Remove;
  if (mask & (IN_MOVED_FROM | IN_MOVED_TO)) return FileEvent::Kind::Rename;
  if (mask & IN_MODIFY) return FileEvent::Kind::Modify;
  if (mask & IN_CLOSE_WRITE) return FileEvent::Kind::CloseWrite;
  if (mask & (IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE)) return FileEvent::Kind::Access;
  return FileEvent::Kind::Other;
}

}  // namespace

std::vector<FileReport> decode_events(std::string_view bytes,
                                      const std::function<std::optional<std::string>(int)>& directory,
                                      const std::function<void(int)>& gone) {
  std::vector<FileReport> reports;
  std::size_t at = 0;
  while (at + sizeof(inotify_event) <= bytes.size()) {
    inotify_event header;
    std::memcpy(&header, bytes.data() + at, sizeof header);
    const std::size_t name_at = at + sizeof(inotify_event);
    if (header.len > bytes.size() - name_at) break;
    const std::string_view name = bytes.substr(name_at, ::strnlen(bytes.data() + name_at, header.len));
    at = name_at + header.len;
    FileEvent event;
    if (header.mask & IN_Q_OVERFLOW) {
      // The kernel dropped events: every target may have changed.
      event.rescan = true;
      reports.push_back(FileReport{std::move(event), {}});
      continue;
    }
    const std::optional<std::string> dir = directory(header.wd);
    if (!dir) continue;
    if (header.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
      // The directory itself went away: whatever it held may have changed.
      if (gone) gone(header.wd);
      event.rescan = true;
      event.paths.push_back(*dir);
      reports.push_back(FileReport{std::move(event), {}});
      continue;
    }
    event.kind = kind_of(header.mask);
    std::string path = *dir;
    if (!name.empty()) {
      if (path.empty() || path.back() != '/') path += '/';
      path += name;
    }
    event.paths.push_back(std::move(path));
    reports.push_back(FileReport{std::move(event), {}});
  }
  return reports;
}

struct DirectoryWatcher::State {
  int fd = -1;
  int wake[2] = {-1, -1};
  FileCallback callback;
  std::mutex mutex;
  std::map<int, std::string> directories;
  // Directories whose watch ended (deleted, moved away, unmounted), watched
  // again as soon as they are back.
  std::vector<std::string> lost;
  std::thread reader;

  ~State() {
    for (int d : {fd, wake[0], wake[1]})
      if (d >= 0) ::close(d);
  }

  std::optional<std::string> directory(int wd) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = directories.find(wd);
    if (it == directories.end()) return std::nullopt;
    return it->second;
  }

  // Called by the decoder for a watch that ended: the descriptor is
  // dropped (a directory moved away would otherwise go on reporting under
  // its old path) and the path waits to be watched again.
  void forget(int wd) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = directories.find(wd);
    if (it == directories.end()) return;
    ::inotify_rm_watch(fd, wd);
    lost.push_back(std::move(it->second));
    directories.erase(it);
  }

  // Watches the lost directories that exist again; true when one does, for
  // what they hold may have changed while they were not watched.
  bool rewatch() {
    std::lock_guard<std::mutex> lock(mutex);
    bool back = false;
    for (auto it = lost.begin(); it != lost.end();) {
      const int wd = ::inotify_add_watch(fd, it->c_str(), MASK);
      if (wd < 0) {
        ++it;
        continue;
      }
      directories[wd] = std::move(*it);
      it = lost.erase(it);
      back = true;
    }
    return back;
  }

  bool any_lost() {
    std::lock_guard<std::mutex> lock(mutex);
    return !lost.empty();
  }

  void run() {
    // On the heap, not thread-local: a thread-local array this size would be
    // part of every thread's storage block in every process that loads the
    // engine. operator new's alignment is enough for inotify_event.
    std::vector<char> buffer(64 * 1024);
    while (true) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      const int ready = ::poll(fds, 2, any_lost() ? REWATCH_MS : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        callback(FileReport{std::nullopt, os_error(errno)});
        return;
      }
      if (fds[1].revents) return;
      if (rewatch()) {
        FileEvent event;
        event.rescan = true;
        callback(FileReport{std::move(event), {}});
      }
      if (ready == 0) continue;
      if (!(fds[0].revents & POLLIN)) {
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
          callback(FileReport{std::nullopt, "the file event source closed"});
          return;
        }
        continue;
      }
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        callback(FileReport{std::nullopt, os_error(errno)});
        return;
      }
      for (const FileReport& report : decode_events(
               std::string_view(buffer.data(), static_cast<std::size_t>(n)), [this](int wd) { return directory(wd); },
               [this](int wd) { forget(wd); }))
        callback(report);
    }
  }
};

DirectoryWatcher::DirectoryWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

vorn::Result<std::unique_ptr<DirectoryWatcher>, std::string> DirectoryWatcher::start(FileCallback callback) {
  auto state = std::make_unique<State>();
  state->callback = std::move(callback);
  state->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->fd < 0) return vorn::err(os_error(errno));
  if (::pipe2(state->wake, O_CLOEXEC) != 0) return vorn::err(os_error(errno));
  State* s = state.get();
  try {
    s->reader = vorn::start_thread([s] {
      try {
        s->run();
      } catch (const std::bad_alloc&) {
        s->callback(FileReport{std::nullopt, "out of memory"});
      }
    });
  } catch (const std::exception& e) {
    return vorn::err(std::string(e.what()));
  }
  return std::unique_ptr<DirectoryWatcher>(new DirectoryWatcher(std::move(state)));
}

DirectoryWatcher::~DirectoryWatcher() {
  const char byte = 0;
  while (::write(state_->wake[1], &byte, 1) < 0 && errno == EINTR) {
  }
  if (state_->reader.joinable()) state_->reader.join();
}

vorn::Result<vorn::Unit, std::string> DirectoryWatcher::add(const std::string& directory) {
  if (directory.find('\0') != std::string::npos) return vorn::err(std::string("the path holds a NUL character"));
  std::lock_guard<std::mutex> lock(state_->mutex);
  const int wd = ::inotify_add_watch(state_->fd, directory.c_str(), MASK);
  if (wd < 0) return vorn::err(fmt::format("{}: {}", directory, os_error(errno)));
  state_->directories[wd] = directory;
  return vorn::Unit{};
}

}  // namespace vorn_cli::watch
