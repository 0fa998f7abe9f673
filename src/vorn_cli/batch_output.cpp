/*
 * Writes export files below an output root through directory handles instead of full paths.
 * OutputRoot::capture opens the deepest existing ancestor and notes the names missing below it;
 * OutputRoots::prepare then asks each root for a Destination, which holds an open directory and a
 * file name. Destination::publish_checked copies a source into a temporary in that directory and
 * lets give_name put it in place. Because the directory stays open between these steps, renaming a
 * parent directory meanwhile does not redirect the write.
 */
#include "vorn_cli/batch_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fmt/format.h>

#include "vorn_cli/args.h"
#include "vorn_cli/batch_inputs.h"
#include "vorn_cli/output.h"

namespace vorn_cli::batch_output {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t CHUNK = 65536;
constexpr int TEMPORARY_ATTEMPTS = 128;

// Relaxed order is enough, because no other data is read on the strength of this flag.
bool interrupted() { return batch::interrupted().load(std::memory_order_relaxed); }

// The path joined to the current directory when relative, "." components
// dropped; ".." and symbolic links are left alone.
vorn::Result<fs::path, std::string> lexically_absolute(const std::string& text) {
  fs::path p(text);
  if (!p.is_absolute()) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) return vorn::err(os_error(ec.value()));
    p = cwd / p;
  }
  // A trailing slash yields an empty last component, which is dropped too, so "out/" and "out"
  // have the same components when destination compares them.
  fs::path out;
  for (const fs::path& c : p)
    if (!c.empty() && c.native() != ".") out /= c;
  return out;
}

// Per-thread splitmix64, seeded once from the system's entropy (the clock and
// the state's address when that is unavailable).
std::uint64_t next_random() {
  thread_local std::uint64_t state = [] {
    std::uint64_t seed = 0;
    if (::getentropy(&seed, sizeof seed) != 0)
      seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return seed ^ reinterpret_cast<std::uintptr_t>(&seed);
  }();
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::string temporary_name() {
  return fmt::format(".vorn-export-{:016x}{:016x}", next_random(), next_random());
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // write may take only part of the data: if 4096 of 65536 bytes go out, the loop goes on with
    // the remaining 61440. On EINTR nothing was written, so the same range is tried again.
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is left as write set it, and copy_checked turns it into text right away.
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Gives the temporary its final name in one step: replacing whatever the
// name holds, or only when the name is free.
int give_name(int dir, const std::string& temporary, const std::string& name, bool replace) {
  if (replace) return ::renameat(dir, temporary.c_str(), dir, name.c_str()) == 0 ? 0 : errno;
#ifdef RENAME_NOREPLACE
  if (::renameat2(dir, temporary.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These three errors mean the flag is not supported here, so the link below is tried. Another
  // error, such as EEXIST, is the real answer and is returned.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  // An exclusive link fails on any existing entry, a symbolic link included.
  if (::linkat(dir, temporary.c_str(), dir, name.c_str(), 0) != 0) return errno;
  ::unlinkat(dir, temporary.c_str(), 0);
  return 0;
}

}  // namespace

std::optional<std::string> copy_checked(int source, int target) {
  std::string buffer(CHUNK, '\0');
  while (true) {
    if (interrupted()) return std::string(INTERRUPTED_TEXT);
    const ssize_t n = ::read(source, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    // Zero bytes mean the end of the source, so an empty source is a success and gives an empty
    // file.
    if (n == 0) return std::nullopt;
    if (!write_all(target, buffer.data(), static_cast<std::size_t>(n))) return os_error(errno);
  }
}

std::optional<std::string> Destination::publish_checked(int source, bool overwrite) const {
  if (interrupted()) return std::string(INTERRUPTED_TEXT);
  const int dir = directory.get();
  const mode_t mode = overwrite ? 0600 : 0666;
  std::string temporary;
  Fd file;
  // O_EXCL ensures that the name opened was created by this call. A name already in use leads to
  // another random one, while other errors end the search at once.
  for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS && !file; ++attempt) {
    std::string candidate = temporary_name();
    const int fd = ::openat(dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      file = Fd(fd);
      temporary = std::move(candidate);
    } else if (errno != EEXIST) {
      return os_error(errno);
    }
  }
  if (!file) return std::string("cannot reserve export temporary file");
  // The message is already text when it arrives, so closing and unlinking cannot disturb the error
  // being reported.
  auto discard = [&](std::string message) {
    file = Fd();
    ::unlinkat(dir, temporary.c_str(), 0);
    return std::optional<std::string>(std::move(message));
  };
  if (std::optional<std::string> e = copy_checked(source, file.get())) return discard(std::move(*e));
  // The last point at which an interruption still counts; once give_name has started, the publish
  // runs to its end.
  if (interrupted()) return discard(INTERRUPTED_TEXT);
  file = Fd();
  // The error number is held in e because the unlinkat that follows may change errno.
  if (const int e = give_name(dir, temporary, name, overwrite)) {
    ::unlinkat(dir, temporary.c_str(), 0);
    return os_error(e);
  }
  return std::nullopt;
}

vorn::Result<OutputRoot, std::string> OutputRoot::capture(const std::string& path) {
  vorn::Result<fs::path, std::string> absolute = lexically_absolute(path.empty() ? std::string(".") : path);
  if (!absolute) return vorn::err(std::move(absolute).error());
  OutputRoot out;
  out.root = absolute->native();
  fs::path p = *absolute;
  while (true) {
    struct stat st {};
    // lstat also sees a dangling link, so the walk stops there and the open below fails, instead
    // of the link being listed as a missing name.
    if (::lstat(p.c_str(), &st) == 0) break;
    if (errno != ENOENT) return vorn::err(os_error(errno));
    if (!p.has_relative_path()) return vorn::err(std::string("invalid output root"));
    // The walk goes upwards, so names are put in front. With only "/a" present, "/a/b/c" gives
    // base "/a" and missing "b", "c".
    out.missing.insert(out.missing.begin(), p.filename().native());
    p = p.parent_path();
  }
  // Links are followed here, so the root may itself be a link to a directory. The names below it
  // are opened with O_NOFOLLOW in destination.
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return vorn::err(os_error(errno));
  out.base = Fd(fd);
  return out;
}

vorn::Result<Destination, std::string> OutputRoot::destination(const std::string& path, bool create) const {
  if (path.empty()) return vorn::err(std::string("cannot make an empty path absolute"));
  vorn::Result<fs::path, std::string> absolute = lexically_absolute(path);
  if (!absolute) return vorn::err(std::move(absolute).error());
  const fs::path root_path(root);
  auto d = absolute->begin();
  // Compares whole components: "/output/x" is not below "/out", though its text begins the same
  // way.
  for (auto r = root_path.begin(); r != root_path.end(); ++r, ++d)
    if (d == absolute->end() || *d != *r) return vorn::err(std::string("destination is outside output root"));
  // The walk starts at base, not at the root, so the missing names come first. With base "/a",
  // missing "b", "c" and path "/a/b/c/d/x.svg", it passes b, c and d and keeps "x.svg" as the file
  // name.
  std::vector<std::string> names = missing;
  for (; d != absolute->end(); ++d) {
    const std::string& c = d->native();
    if (c.empty() || c == ".") continue;
    if (c == ".." || c == "/") return vorn::err(std::string("output path contains traversal"));
    names.push_back(c);
  }
  if (names.empty()) return vorn::err(std::string("missing output filename"));
  Destination out;
  out.name = names.back();
  names.pop_back();
  // Works on a copy of the handle, so base stays open for later destinations while current moves
  // down the tree.
  const int first = ::fcntl(base.get(), F_DUPFD_CLOEXEC, 0);
  if (first < 0) return vorn::err(os_error(errno));
  Fd current(first);
  for (const std::string& name : names) {
    // EEXIST is accepted because the openat below decides whether the entry is a real directory.
    if (create && ::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
      return vorn::err(os_error(errno));
    const int next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return vorn::err(os_error(errno));
    current = Fd(next);
  }
  out.directory = std::move(current);
  return out;
}

vorn::Result<std::vector<std::pair<std::string, Destination>>, std::string> OutputRoots::prepare(
    const std::optional<std::string>& html_destination, const std::optional<std::string>& svg_destination,
    bool create) const {
  std::vector<std::pair<std::string, Destination>> out;
  const std::pair<const std::optional<OutputRoot>*, const std::optional<std::string>*> kinds[] = {
      {&html, &html_destination}, {&svg, &svg_destination}};
  const char* names[] = {"html", "svg"};
  for (int i = 0; i < 2; ++i) {
    const auto& [root, planned] = kinds[i];
    // A kind without a root or without a planned path is left out, so the result may hold no
    // entries and still be a success.
    if (!*root || !*planned) continue;
    vorn::Result<Destination, std::string> d = (*root)->destination(fs_path(**planned), create);
    if (!d) return vorn::err(std::move(d).error());
    out.emplace_back(names[i], std::move(d).value());
  }
  return out;
}

}  // namespace vorn_cli::batch_output
