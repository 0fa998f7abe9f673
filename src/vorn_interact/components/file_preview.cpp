/*
 * Reads a short preview of a file or directory on a worker thread and draws it, and confines paths
 * to a root directory when a jail is given. Drawing calls current(), which starts one read per
 * preview, waits briefly, then polls the channel on later draws until an answer is stored. read()
 * checks the jail, sorts the path by type and opens it, and helpers turn the descriptor into code,
 * a listing or a message. Jail pairs contains(), which resolves a path, with open_beneath(), which
 * opens the resolved path without following links.
 */
#include "vorn_interact/components/file_preview.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "vorn/filesize.h"
#include "vorn/style.h"
#include "vorn/syntax.h"
#include "vorn/text.h"
#include "vorn/text_case.h"
#include "vorn/text_render.h"
#include "vorn/threads.h"
#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_interact/components/file_picker.h"
#include "vorn_interact/fatal.h"
#include "vorn_interact/kit.h"
#include "vorn_interact/tty.h"

namespace vorn_interact::components::file {

namespace {

constexpr std::size_t PREVIEW_BYTES = 65536;
constexpr std::size_t PREVIEW_LINES = 200;
// Up to 50000 names are read and sorted although 200 are shown, so the listing starts with the
// first names by order and not with whichever the system returned first.
constexpr std::size_t PREVIEW_SCAN = 50000;
constexpr std::size_t PREVIEW_NAMES = 200;
constexpr auto PREVIEW_WAIT = std::chrono::milliseconds(250);

std::string preview_os_text(int error) { return tty::IoError::from_errno(error).message; }

Message preview_cannot_read(int error) { return Message{"cannot read: " + preview_os_text(error)}; }

// Closes a descriptor when it goes out of scope.
struct PreviewFd {
  int fd = -1;
  explicit PreviewFd(int value) : fd(value) {}
  ~PreviewFd() {
    if (fd >= 0) ::close(fd);
  }
  // Not copyable, since two owners would close the same descriptor twice.
  PreviewFd(const PreviewFd&) = delete;
  PreviewFd& operator=(const PreviewFd&) = delete;
  int release() {
    const int out = fd;
    fd = -1;
    return out;
  }
};

// The components of `path` after `root` (which it starts with), none empty.
std::vector<std::string_view> components_after(std::string_view path, std::string_view root) {
  // With root "/srv" the path "/srv/a/b" gives {"a", "b"}; with root "/" the rest has no leading
  // slash and gives the same kind of list. The root itself gives none.
  std::string_view rest = path.substr(std::min(root.size(), path.size()));
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < rest.size()) {
    const std::size_t slash = rest.find('/', i);
    const std::size_t end = slash == std::string_view::npos ? rest.size() : slash;
    if (end > i) parts.push_back(rest.substr(i, end - i));
    i = end + 1;
  }
  return parts;
}

// `path` opened for reading without waiting: non-blocking, no controlling
// terminal; through the jail's handle when jailed. -errno on failure.
int open_preview_entry(const std::string& path, const std::string& resolved, const Jail* jail, int extra) {
  // Non-blocking matters if the path becomes a pipe between the caller's stat() and this open,
  // which could otherwise wait for a writer.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra;
  if (jail != nullptr) return jail->open_beneath(resolved, flags);
  const int fd = ::open(path.c_str(), flags);
  return fd >= 0 ? fd : -errno;
}

// Lines at "\n" without one "\r" before it and without an empty last line,
// the first `limit` of them joined with "\n".
std::string preview_lines(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size() && count < limit) {
    const std::size_t nl = text.find('\n', i);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::size_t cut = end;
    // Just one carriage return is dropped, and just before a line feed: "a\r\nb\r" becomes the
    // lines "a" and "b\r".
    if (nl != std::string_view::npos && cut > i && text[cut - 1] == '\r') --cut;
    if (count > 0) out += '\n';
    out.append(text.substr(i, cut - i));
    ++count;
    if (nl == std::string_view::npos) break;
    i = end + 1;
  }
  return out;
}

Shown read_regular_preview(int fd, std::uint64_t size) {
  // Takes over the descriptor, so every return below closes it.
  PreviewFd file(fd);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return preview_cannot_read(errno);
  // The type is checked again on the open descriptor, because the path may name something else by
  // now than when read() looked.
  if (!S_ISREG(info.st_mode)) return Message{"not a regular file"};
  std::string bytes(PREVIEW_BYTES, '\0');
  std::size_t got = 0;
  // read() may return fewer bytes than asked, so it repeats until the buffer is full or the file
  // ends; an interrupted call is tried again.
  while (got < PREVIEW_BYTES) {
    const ssize_t n = ::read(file.fd, bytes.data() + got, PREVIEW_BYTES - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return preview_cannot_read(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  // A zero byte within the bytes read marks the file as binary. The size shown is the caller's,
  // since at most 65536 bytes are read here.
  if (bytes.find('\0') != std::string::npos) return Message{"binary file, " + vorn::filesize::decimal(size)};
  // The byte limit can cut a character in half; the lossy conversion keeps the text valid. read()
  // fills in the empty language.
  return Code{preview_lines(vorn::utf8::lossy(bytes), PREVIEW_LINES), std::string()};
}

Shown read_directory_preview(int fd) {
  // On success the stream owns `fd` and closedir() releases it.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return Message{"cannot read the directory"};
  }
  std::vector<std::string> names;
  bool failed = false;
  while (names.size() < PREVIEW_SCAN) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      // A failed read would fail again at the same place: stop there.
      failed = errno != 0;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    bool is_dir = false;
    if (entry->d_type != DT_UNKNOWN) {
      // A link to a directory gets no slash here, as the entry's own type is used and links are
      // not followed.
      is_dir = entry->d_type == DT_DIR;
    } else {
      struct stat info {};
      is_dir = ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    std::string shown_name = display_name(name);
    if (is_dir) shown_name += '/';
    names.push_back(std::move(shown_name));
  }
  ::closedir(dir);
  // A read that fails after some names still shows those names; the failure is reported when there
  // are none.
  if (names.empty()) return Message{failed ? "cannot read the directory" : "empty directory"};
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(names.size());
  // Each name is folded once and paired with its index, so the sort moves keys and the original
  // spelling is looked up afterwards.
  for (std::size_t i = 0; i < names.size(); ++i) keys.emplace_back(lower_case(names[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Listing listing;
  for (std::size_t i = 0; i < keys.size() && i < PREVIEW_NAMES; ++i) listing.names.push_back(names[keys[i].second]);
  return listing;
}

const vorn::Style& preview_message_style() {
  static const vorn::Style style = [] {
    auto parsed = vorn::Style::parse("dim italic");
    if (parsed.ok()) return std::move(parsed).value();
    fatal::internal_error("a built-in style");
    return vorn::Style();
  }();
  return style;
}

void name_preview_thread() {
  // The kernel keeps 15 bytes of a thread name.
  ::pthread_setname_np(::pthread_self(), "vorn-file-previ");
}

}  // namespace

// ---- Jail ----

std::optional<std::string> canonical(std::string_view path) {
  // realpath() needs a terminated string, which a view does not promise. It resolves links and
  // "..", and fails for a path that does not exist; the buffer it allocates must be freed.
  const std::string owned(path);
  char* resolved = ::realpath(owned.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool starts_with_components(std::string_view path, std::string_view root) {
  // A plain prefix is not enough: "/srv/data2" begins with "/srv/data", but its character 9 is "2"
  // and not "/", so it is refused. A root ending in "/" already ends at a component.
  if (root.empty() || path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
  if (path.size() == root.size()) return true;
  return root.back() == '/' || path[root.size()] == '/';
}

std::shared_ptr<const Jail> Jail::open(std::string_view root) {
  const std::optional<std::string> resolved = canonical(root);
  if (resolved) {
    const int fd = ::open(resolved->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return std::shared_ptr<const Jail>(new Jail(*resolved, fd));
  }
  // The result is not null even on failure. The -1 handle makes contains() and open_beneath()
  // refuse every path.
  return std::shared_ptr<const Jail>(new Jail(std::string(1, '\0'), -1));
}

Jail::~Jail() {
  if (fd_ >= 0) ::close(fd_);
}

bool Jail::contains(std::string_view path, std::string* canonical_out) const {
  if (fd_ < 0) return false;
  // Both sides are canonical, so links and ".." are gone before the comparison. `canonical_out` is
  // written only on success.
  std::optional<std::string> resolved = canonical(path);
  if (!resolved || !starts_with_components(*resolved, root_)) return false;
  if (canonical_out != nullptr) *canonical_out = std::move(*resolved);
  return true;
}

int Jail::open_beneath(std::string_view resolved, int flags) const {
  // `resolved` should come from contains(): a link still in it is refused below and not followed.
  if (fd_ < 0 || !starts_with_components(resolved, root_)) return -EXDEV;
  const std::vector<std::string_view> parts = components_after(resolved, root_);
  if (parts.empty()) {
    // Opening "." gives the caller a descriptor of its own to close, leaving the jail's handle
    // open.
    const int fd = ::openat(fd_, ".", flags | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }
  int at = fd_;
  PreviewFd step(-1);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string part(parts[i]);
    if (part == "..") return -EXDEV;
    const bool last = i + 1 == parts.size();
    // Each directory on the way is opened merely as a place to look up the next name, and the
    // caller's flags apply to the last component. No step follows a link, so a directory replaced
    // by a link after contains() is not entered.
    const int mode = last ? flags | O_NOFOLLOW | O_CLOEXEC : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int fd = ::openat(at, part.c_str(), mode);
    if (fd < 0) {
      // Saved first, because fstatat() may overwrite errno.
      const int error = errno;
      // A link where a directory was checked reads as "not a directory".
      struct stat info {};
      if (error == ENOTDIR && ::fstatat(at, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        return -ELOOP;
      }
      return -error;
    }
    if (last) return fd;
    PreviewFd next(fd);
    // `step` takes the new directory, and `next` closes the previous one at the end of the pass.
    // The jail's own handle is not held by either, so it stays open.
    std::swap(step.fd, next.fd);
    at = step.fd;
  }
  return -ENOENT;
}

// ---- Reading ----

std::string lower_case(std::string_view text) {
  // Malformed bytes are replaced, so the result serves for comparing and sorting, not for opening
  // a file.
  return vorn::text_case::lower(vorn::utf8::lossy(text));
}

std::string language_of(std::string_view path) {
  // The directory part goes first, so the dot in "v1.2/README" does not count. "src/Main.CPP"
  // gives "cpp", "a.tar.gz" gives "gz", and ".bashrc", whose dot is at 0, gives "text".
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "text";
  const std::string_view extension = name.substr(dot + 1);
  if (!vorn::utf8::is_valid(extension)) return "text";
  return lower_case(extension);
}

Shown read(const std::string& path, const Jail* jail) {
  std::string resolved;
  if (jail != nullptr && !jail->contains(path, &resolved)) return Message{"outside the root"};
  struct stat info {};
  // The type is looked up before opening, so a device or pipe found here is reported without being
  // opened. Under a jail the resolved path is used.
  if (::stat(jail != nullptr ? resolved.c_str() : path.c_str(), &info) != 0) return preview_cannot_read(errno);
  if (S_ISREG(info.st_mode)) {
    const int fd = open_preview_entry(path, resolved, jail, 0);
    if (fd < 0) {
      if (jail != nullptr && (fd == -ELOOP || fd == -EXDEV)) return Message{"outside the root"};
      return preview_cannot_read(-fd);
    }
    Shown shown = read_regular_preview(fd, static_cast<std::uint64_t>(info.st_size));
    // Taken from the path as given, so a link's own name decides the language and not its
    // target's.
    if (auto* code = std::get_if<Code>(&shown)) code->language = language_of(path);
    return shown;
  }
  if (S_ISDIR(info.st_mode)) {
    const int fd = open_preview_entry(path, resolved, jail, O_DIRECTORY);
    if (fd < 0) {
      if (jail != nullptr && (fd == -ELOOP || fd == -EXDEV)) return Message{"outside the root"};
      return Message{"cannot read the directory"};
    }
    return read_directory_preview(fd);
  }
  return Message{"not a regular file"};
}

// ---- Drawing ----

std::optional<Shown> FilePreview::shown() const {
  // Reports what is stored without starting a read; none until current() has an answer.
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

Shown FilePreview::current() const {
  // Held through the start and the wait, so two callers cannot start two workers for one preview.
  std::lock_guard<std::mutex> lock(mutex_);
  if (shown_) return *shown_;
  std::optional<channel::Received<Shown>> received;
  if (!receiver_) {
    auto [sender, receiver] = channel::open<Shown>();
    // Raised before the thread exists, so the worker cannot lower it first.
    wake_->pending.fetch_add(1);
    try {
      // The worker is detached and may outlive this preview, so it captures its own path and
      // shared pointers and nothing of `this`.
      std::thread worker = vorn::start_thread([sender = std::move(sender), path = path_, jail = jail_,
                                               reader = reader_, wake = wake_]() mutable {
        name_preview_thread();
        try {
          sender.send(reader(path, jail.get()));
        } catch (...) {
          // The answer is lost; the closed channel tells the preview.
        }
        {
          // Destroys the sender, closing the channel before `ready` is set: a draw that follows
          // finds the answer or a closed channel.
          auto gone = std::move(sender);
        }
        // Set before `pending` falls, so tick() sees at least one of them until the result is
        // drawn.
        wake->ready.store(true);
        wake->pending.fetch_sub(1);
      });
      worker.detach();
    } catch (const std::exception& error) {
      // No worker started, so the count is lowered here; the message is stored and the read is not
      // tried again.
      wake_->pending.fetch_sub(1);
      shown_ = Message{std::string("preview unavailable: ") + error.what()};
      return *shown_;
    }
    receiver_ = std::move(receiver);
    // The first draw waits up to 250 ms, so a quick read appears at once. Later draws poll without
    // waiting.
    received = receiver_->receive_for(PREVIEW_WAIT);
  } else {
    received = receiver_->try_receive();
  }
  if (auto* answer = std::get_if<Shown>(&*received)) {
    shown_ = std::move(*answer);
    receiver_.reset();
    return *shown_;
  }
  // The channel closed without an answer, which happens when the reader threw. Storing a message
  // ends the polling.
  if (std::holds_alternative<channel::Disconnected>(*received)) {
    receiver_.reset();
    shown_ = Message{"cannot read"};
    return *shown_;
  }
  // Not stored, so the next draw asks the channel again.
  return Message{"preview unavailable: the read has not finished"};
}

std::vector<vorn::Segment> FilePreview::vorn_render(const vorn::Console& console,
                                                    const vorn::ConsoleOptions& options) const {
  // A copy, so the lock is not held while drawing.
  const Shown shown = current();
  if (const auto* code = std::get_if<Code>(&shown)) {
    return vorn::syntax::Syntax(code->text, code->language).vorn_render(console, options);
  }
  if (const auto* listing = std::get_if<Listing>(&shown)) {
    // One line a name, shown as the picker's own list shows it: a line feed
    // in a name is a picture, not a second, made-up entry.
    std::string joined;
    for (std::size_t i = 0; i < listing->names.size(); ++i) {
      if (i > 0) joined += '\n';
      joined += kit::shown(listing->names[i]);
    }
    return vorn::TextRenderable(vorn::Text(joined)).vorn_render(console, options);
  }
  const auto& message = std::get<Message>(shown);
  return vorn::TextRenderable(vorn::Text::styled(vorn::text::strip_control_codes(message.text), preview_message_style()))
      .vorn_render(console, options);
}

}  // namespace vorn_interact::components::file
