/*
 * Writes a whole file through a descriptor that is opened first, filled by any number of writes
 * and settled by one commit. Opening picks between a temporary file to be renamed and the existing
 * file itself, and an empty temporary_ carries that choice to the later steps. The first write
 * error stays in error_, blocks further writes and is what commit returns. An fd_ of -1 means
 * settled or moved from, so the destructor's discard then does nothing.
 */
#include "vorn/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <utility>

#include <fmt/format.h>

namespace vorn {

namespace {

// Only a name already taken uses up another attempt; any other failure ends the loop at once.
constexpr int TEMPORARY_ATTEMPTS = 64;

// When getentropy fails, the clock, process id and a counter are mixed instead. A repeated word
// costs just another attempt, since O_EXCL refuses an existing name.
std::uint64_t random_word() {
  std::uint64_t word = 0;
  if (::getentropy(&word, sizeof word) == 0) return word;
  static std::atomic<std::uint64_t> counter{0};
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return now ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
}

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

struct Temporary {
  std::string path;
  int fd = -1;
};

// A new file beside `path`, with `like`'s mode and group when given (else the
// mode a new file gets); the errno of the failure otherwise.
Result<Temporary, int> make_temporary(const std::string& path, const struct stat* like) {
  // "a/b.txt" gives the folder "a/" and "b.txt" gives an empty one, so the temporary file lands in
  // the target's own directory, where rename need not cross file systems.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  Temporary t;
  int failure = EEXIST;
  for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS && t.fd < 0; ++attempt) {
    std::string candidate = fmt::format("{}.vorn-{:016x}.tmp", folder, random_word());
    // With `like`, the file stays private to its owner until fchmod below; without it, the umask
    // trims 0666.
    const int fd = open_retrying(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, like ? 0600 : 0666);
    if (fd >= 0) {
      t.fd = fd;
      t.path = std::move(candidate);
    } else if ((failure = errno) != EEXIST) {
      return err(failure);
    }
  }
  if (t.fd < 0) return err(failure);
  if (like) {
    struct stat made {};
    int e = 0;
    if (::fchmod(t.fd, like->st_mode & 07777) != 0) e = errno;
    else if (::fstat(t.fd, &made) != 0) e = errno;
    else if (made.st_gid != like->st_gid && ::fchown(t.fd, static_cast<uid_t>(-1), like->st_gid) != 0) e = errno;
    if (e != 0) {
      ::close(t.fd);
      ::unlink(t.path.c_str());
      return err(e);
    }
  }
  return t;
}

}  // namespace

Result<FileReplacement, int> FileReplacement::open(const std::string& path) {
  if (path.empty()) return err(ENOENT);
  if (path.find('\0') != std::string::npos) return err(EINVAL);
  struct stat st {};
  // lstat looks at a symbolic link itself, so a link fails S_ISREG and is written through instead
  // of being replaced.
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return err(errno);
  const bool replaceable = !exists || (S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid());
  if (replaceable) {
    Result<Temporary, int> t = make_temporary(path, exists ? &st : nullptr);
    if (t) return FileReplacement(path, std::move(t->path), t->fd, true);
    // A folder that takes no new file, or a mode or group this user cannot
    // give one, leaves the file to be written into; any other failure (a full
    // disk) leaves it alone.
    const int e = t.error();
    if (!exists || (e != EACCES && e != EPERM && e != EROFS)) return err(e);
  }
  // Without O_TRUNC the old content is still there if nothing gets written; commit cuts off the
  // leftover tail.
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY, 0666);
  if (fd < 0) return err(errno);
  struct stat opened {};
  const bool regular = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  return FileReplacement(path, std::string(), fd, regular);
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      regular_(other.regular_),
      written_(other.written_),
      error_(other.error_) {}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() noexcept {
  if (fd_ < 0) return;
  // A file written into is emptied of what this wrote over it (untouched when
  // nothing was).
  if (temporary_.empty() && regular_ && (written_ > 0 || error_ != 0)) (void)::ftruncate(fd_, 0);
  ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool FileReplacement::write(std::string_view bytes) {
  if (fd_ < 0 || error_ != 0) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing sets no errno, so EIO stands in and keeps error_ nonzero.
      error_ = n < 0 ? errno : EIO;
      return false;
    }
    // A short write goes round again: if 4 of 10 bytes are taken, the other 6 are tried next.
    bytes.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

int FileReplacement::commit() {
  if (fd_ < 0) return error_ != 0 ? error_ : EBADF;
  if (error_ != 0) {
    discard();
    return error_;
  }
  // Writing 40 bytes over a file of 100 leaves 60 old ones, which the cut to written_ removes.
  if (temporary_.empty()) {
    // What the file held beyond the new text goes.
    if (regular_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
      error_ = errno;
      discard();
      return error_;
    }
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) return error_ = errno;
    return 0;
  }
  int e = 0;
  // Closing comes before the rename because close can still report a write error, and the old file
  // must then stay.
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) e = errno;
  if (e == 0 && ::rename(temporary_.c_str(), path_.c_str()) != 0) e = errno;
  if (e != 0) ::unlink(temporary_.c_str());
  temporary_.clear();
  return error_ = e;
}

int replace_file(const std::string& path, std::string_view bytes) {
  Result<FileReplacement, int> file = FileReplacement::open(path);
  if (!file) return file.error();
  // The result can be ignored, as commit returns the error that write recorded.
  file->write(bytes);
  return file->commit();
}

}  // namespace vorn
