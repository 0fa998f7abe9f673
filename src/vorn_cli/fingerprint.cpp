/*
 * Reduces a URL or file to a short string: a hash of its content in hexadecimal, or a word or
 * message for its state. Failures come back as strings too, so a resource that vanishes or becomes
 * unreadable also gets a different value.
 */
#include "vorn_cli/fingerprint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>
#include <fmt/format.h>

#include "vorn/siphash.h"
#include "vorn_cli/args.h"
#include "vorn_cli/output.h"

namespace vorn_cli {

std::string url_fingerprint(const vorn::Result<Fetched, std::string>& fetched) {
  if (!fetched) return "url-error:" + fetched.error();
  vorn::siphash::Hasher13 hasher;
  // The marker keeps body and content type apart, so that moving bytes from one to the other
  // changes the hash input.
  hasher.write(fetched->body).write(std::string_view("\xFF", 1));
  hasher.write_u64_le(fetched->content_type ? 1 : 0);
  if (fetched->content_type) hasher.write(*fetched->content_type).write(std::string_view("\xFF", 1));
  return fmt::format("url:{:x}", hasher.finish());
}

std::string watch_fingerprint(std::string_view resource, bool fetch, EncodingChoice encoding) {
  if (is_url(resource)) {
    // A constant: without fetching, a URL never appears changed.
    if (!fetch) return "url";
    return url_fingerprint(fetch_url(resource, encoding));
  }
  const std::string path = fs_path(resource);
  struct stat st {};
  // c_str() ends at the first NUL, so a path containing one would name another file.
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return "missing";
  // Tested before open, which could block on a FIFO.
  if (!S_ISREG(st.st_mode)) return "not-file";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "file-error:" + os_error(errno);
  vorn::siphash::Hasher13 hasher;
  // On the heap: a thread-local array this size would be part of every
  // thread's storage block, allocated and cleared by each process that loads
  // the engine and touches any thread-local variable.
  std::vector<char> buffer(65536);
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int e = errno;
      ::close(fd);
      return "file-error:" + os_error(e);
    }
    if (n == 0) break;
    hasher.write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return fmt::format("file:{:x}", hasher.finish());
}

}  // namespace vorn_cli
