#include "vorn_cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace vorn_art::stage {
// The lock of whole writes to standard output, shared with GIF playback.
std::mutex& stdout_mutex();
}  // namespace vorn_art::stage

namespace vorn_cli {

namespace {

using vorn_art::stage::stdout_mutex;

std::optional<WriteError> write_all(int fd, std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      return WriteError{e, os_error(e)};
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

}  // namespace

std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

bool WriteError::broken_pipe() const { return code == EPIPE; }

std::optional<WriteError> write_stdout_checked(std::string_view text) {
  std::lock_guard<std::mutex> lock(stdout_mutex());
  std::fflush(stdout);
  return write_all(1, text);
}

std::optional<std::string> write_stdout(std::string_view text) {
  std::optional<WriteError> e = write_stdout_checked(text);
  if (!e) return std::nullopt;
  return std::move(e->text);
}

void write_stderr(std::string_view text) {
  std::fflush(stderr);
  (void)write_all(2, text);
}

void out(std::string_view text) { (void)write_stdout(text); }

}  // namespace vorn_cli
