// Copying, deleting and staging packages and packs in a layer directory.
//
// Directories are walked through descriptors opened with O_NOFOLLOW, so an
// entry swapped for a symbolic link while we work is never followed: a copy
// never reads from outside its source, and a deletion never removes anything
// outside its path.
#include "vorn_cli/micro/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "vorn/interrupt.h"
#include "vorn/utf8.h"
#include "vorn_micro/error.h"
#include "vorn_micro/package.h"
#include "vorn/utf8_text.h"

namespace vorn_cli::micro {

namespace {

namespace fs = std::filesystem;

// A descriptor closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now: 0, else the errno value.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

std::string join(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

vorn::Err<Failure> input(std::string_view path, std::string_view text) {
  return vorn::err(Failure{ExitClass::Input, vorn_micro::io_error(displayed(path), text).message()});
}

vorn::Err<Failure> input(std::string_view path, int code) { return input(path, vorn_micro::os_error_text(code)); }

// The names in an open directory, without "." and "..", in the order the
// directory yields them; the errno value on a failure. `fd` stays open.
int entries(int fd, std::vector<std::string>& names) {
  const int own = ::dup(fd);
  if (own < 0) return errno;
  DIR* dir = ::fdopendir(own);
  if (dir == nullptr) {
    const int code = errno;
    ::close(own);
    return code;
  }
  ::rewinddir(dir);
  int code = 0;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      code = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return code;
}

// Copies the open regular file `in` (its status `st`) to the new file `to`.
Outcome copy_file(int in, const struct stat& st, const std::string& from, const std::string& to) {
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return input(to, errno);
  std::vector<char> buffer(65536);
  while (true) {
    // Ctrl+C ends the copy between chunks; the caller's staging folder goes
    // with the unwinding.
    vorn::interrupt::poll();
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return input(from, errno);
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return input(to, errno);
      }
      done += w;
    }
  }
  if (::fchmod(out.get(), st.st_mode & 0777) != 0) return input(to, errno);
  if (const int code = out.close(); code != 0) return input(to, code);
  return vorn::Unit{};
}

// Opens `path` beneath `dir` (AT_FDCWD for a plain path) as a regular file
// without following a final link, and copies it.
Outcome copy_regular(int dir, const char* name, const std::string& from, const std::string& to) {
  Fd in(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.get() < 0) return input(from, errno);
  struct stat st{};
  if (::fstat(in.get(), &st) != 0) return input(from, errno);
  if (!S_ISREG(st.st_mode)) return input(from, "not a regular file");
  return copy_file(in.get(), st, from, to);
}

// The directory a copy writes into, which the copy never descends into
// (a source that holds its own destination).
struct Into {
  dev_t dev = 0;
  ino_t ino = 0;
};

// Copies the open directory `fd` (named `from`) into `to`, which is created.
Outcome copy_dir(int fd, const std::string& from, const std::string& to, const Into& into) {
  if (::mkdir(to.c_str(), 0777) != 0 && errno != EEXIST) return input(to, errno);
  std::vector<std::string> names;
  if (const int code = entries(fd, names); code != 0) return input(from, code);
  for (const std::string& name : names) {
    vorn::interrupt::poll();
    const std::string source = join(from, name);
    const std::string target = join(to, name);
    struct stat st{};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return input(source, errno);
    if (S_ISREG(st.st_mode)) {
      if (Outcome copied = copy_regular(fd, name.c_str(), source, target); !copied) return copied;
    } else if (S_ISDIR(st.st_mode) && !(st.st_dev == into.dev && st.st_ino == into.ino)) {
      Fd sub(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() < 0) return input(source, errno);
      if (Outcome copied = copy_dir(sub.get(), source, target, into); !copied) return copied;
    }
    // Symbolic links, pipes, sockets and devices are not copied.
  }
  return vorn::Unit{};
}

// Removes everything inside the open directory `fd`; the errno value of the
// first failure, else 0.
int clear_dir(int fd) {
  std::vector<std::string> names;
  if (const int code = entries(fd, names); code != 0) return code;
  for (const std::string& name : names) {
    struct stat st{};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return errno;
    }
    if (S_ISDIR(st.st_mode)) {
      Fd sub(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() < 0) {
        // Swapped for something that is not a directory: remove that instead.
        if ((errno == ELOOP || errno == ENOTDIR) && ::unlinkat(fd, name.c_str(), 0) == 0) continue;
        return errno;
      }
      if (const int code = clear_dir(sub.get()); code != 0) return code;
      if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
    } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      return errno;
    }
  }
  return 0;
}

// The errno value of removing `path` (see delete_path), else 0.
int remove_path(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 ? 0 : errno;
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return ::unlink(path.c_str()) == 0 ? 0 : errno;
    return errno;
  }
  if (const int code = clear_dir(fd.get()); code != 0) return code;
  return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::string displayed(std::string_view path) { return vorn::utf8::lossy(path); }

std::string layer_entry(std::string_view name, const std::string& source, std::string_view fallback) {
  std::string entry(name);
  std::replace(entry.begin(), entry.end(), '/', '.');
  struct stat st{};
  if (::stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return entry;
  const fs::path file = fs::path(source).filename();
  const std::string extension = file.has_extension() ? file.extension().string().substr(1) : std::string();
  // A layer's registry reads only the archives named .zip or .vornmicro.
  if (extension == "zip" || extension == "vornmicro") return entry + "." + extension;
  return entry + "." + std::string(fallback);
}

Outcome copy_into(const std::string& source, const std::string& destination) {
  struct stat st{};
  if (::stat(source.c_str(), &st) != 0) return input(source, errno);
  if (S_ISDIR(st.st_mode)) {
    std::error_code error;
    fs::create_directories(destination, error);
    if (error) return input(destination, error.value());
    struct stat made{};
    if (::stat(destination.c_str(), &made) != 0) return input(destination, errno);
    Fd fd(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return input(source, errno);
    return copy_dir(fd.get(), source, destination, Into{made.st_dev, made.st_ino});
  }
  const fs::path parent = fs::path(destination).parent_path();
  if (!parent.empty()) {
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return input(parent.string(), error.value());
  }
  Fd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.get() < 0) return input(source, errno);
  if (::fstat(in.get(), &st) != 0) return input(source, errno);
  if (!S_ISREG(st.st_mode)) return input(source, "not a regular file");
  return copy_file(in.get(), st, source, destination);
}

// Removes the directory `path` by first moving it, in one step, into a new
// hidden folder beside it, then removing that folder: a removal cut short (the
// process killed) leaves no half-emptied package or pack under its name. A
// removal that fails inside puts what is left back at `path`. -1 when the
// move cannot be made (the caller removes in place), else 0 or the errno value.
int remove_moved(const std::string& path) {
  const fs::path name = fs::path(path).filename();
  if (name.empty() || name == "." || name == "..") return -1;
  const fs::path parent = fs::path(path).parent_path();
  std::string folder = join(parent.empty() ? std::string(".") : parent.string(), ".vorn-staging-XXXXXX");
  if (::mkdtemp(folder.data()) == nullptr) return -1;
  const std::string moved = join(folder, "entry");
  if (::rename(path.c_str(), moved.c_str()) != 0) {
    ::rmdir(folder.c_str());
    return -1;
  }
  const int code = remove_path(folder);
  if (code != 0 && ::rename(moved.c_str(), path.c_str()) == 0) ::rmdir(folder.c_str());
  return code;
}

Outcome delete_path(const std::string& path) {
  struct stat st{};
  int code = -1;
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) code = remove_moved(path);
  if (code < 0) code = remove_path(path);
  if (code != 0)
    return vorn::err(Failure{ExitClass::Input, fmt::format("cannot remove {}: {}", vorn_micro::shown(displayed(path)),
                                                           vorn_micro::os_error_text(code))});
  return vorn::Unit{};
}

std::vector<std::pair<std::string, vorn_micro::package::Pack>> installed(vorn_micro::Layer layer,
                                                                         const std::string& directory) {
  std::vector<std::pair<std::string, vorn_micro::package::Pack>> packs;
  Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<std::string> names;
  if (fd.get() < 0 || entries(fd.get(), names) != 0) return packs;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = join(directory, name);
    vorn_micro::MicroResult<vorn_micro::package::Loaded> loaded =
        vorn_micro::package::load(path, layer, vorn_micro::package::PackageLimits{});
    if (!loaded) continue;
    if (auto* pack = std::get_if<vorn_micro::package::Pack>(&*loaded)) packs.emplace_back(path, std::move(*pack));
  }
  return packs;
}

vorn::Result<Staging, Failure> Staging::in(const std::string& directory) {
  std::error_code error;
  fs::create_directories(directory, error);
  if (error) return input(directory, error.value());
  std::string pattern = join(directory, ".vorn-staging-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) return input(directory, errno);
  return Staging(std::move(pattern));
}

Staging::~Staging() {
  if (!folder_.empty()) (void)remove_path(folder_);
}

std::string Staging::path(std::string_view name) const { return join(folder_, name); }

int Staging::commit(std::string_view name, const std::string& destination) const {
  const std::string from = path(name);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: test, then rename.
  struct stat st{};
  if (::lstat(destination.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), destination.c_str()) == 0 ? 0 : errno;
}

Outcome place(const std::string& source, const std::string& directory, std::string_view entry,
              const std::string& destination, const std::function<Outcome(const std::string& copy)>& check,
              const Failure& taken) {
  auto staging = Staging::in(directory);
  if (!staging) return vorn::err(std::move(staging).error());
  const std::string copy = staging->path(entry);
  // The staged copy is an implementation detail: messages name the destination.
  const auto renamed = [&](Failure failure) {
    const std::string from = vorn_micro::shown(displayed(copy));
    if (const std::size_t at = failure.message.find(from); at != std::string::npos)
      failure.message.replace(at, from.size(), vorn_micro::shown(displayed(destination)));
    return vorn::err(std::move(failure));
  };
  if (Outcome copied = copy_into(source, copy); !copied) return renamed(std::move(copied).error());
  if (Outcome checked = check(copy); !checked) return renamed(std::move(checked).error());
  // The last point where Ctrl+C stops the work: once moved, the copy is in place.
  vorn::interrupt::poll();
  if (const int code = staging->commit(entry, destination); code != 0) {
    if (code == EEXIST || code == ENOTEMPTY) return vorn::err(taken);
    return input(destination, code);
  }
  return vorn::Unit{};
}

}  // namespace vorn_cli::micro
