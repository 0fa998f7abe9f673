#include "vorn_cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "vorn/interrupt.h"

namespace vorn_art::stage {
// The lock of whole writes to standard output, shared with GIF playback.
std::mutex& stdout_mutex();
}  // namespace vorn_art::stage

namespace vorn_cli {

namespace {

using vorn_art::stage::stdout_mutex;

// After a write that Ctrl+C cut short on a terminal: what puts the terminal
// back in its plain state. Its escape character also ends a sequence the cut
// left open; a line feed follows unless the cut came right after one.
std::string plain_again(std::string_view text, std::size_t written) {
  std::string tail;
  if (text.find('\x1b') != std::string_view::npos) {
    if (text.find("\x1b]8;") != std::string_view::npos) tail += "\x1b]8;;\x1b\\";
    tail += "\x1b[0m";
    if (text.find("\x1b[?25l") != std::string_view::npos) tail += "\x1b[?25h";
  }
  if (written > 0 && text[written - 1] != '\n') tail += '\n';
  return tail;
}

// `interruptible`: a write cut short by a signal stops the writing when the
// thread's interrupt check asks to stop (vorn::interrupt::Interrupted).
std::optional<WriteError> write_all(int fd, std::string_view text, bool interruptible = false) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno != EINTR) {
      const int e = errno;
      return WriteError{e, os_error(e)};
    }
    if (n >= 0) {
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    if (interruptible && left > 0 && vorn::interrupt::requested()) {
      if (::isatty(fd) != 0) {
        const std::string tail = plain_again(text, text.size() - left);
        (void)write_all(fd, tail);
      }
      throw vorn::interrupt::Interrupted();
    }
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

std::optional<WriteError> write_stdout_interruptible(std::string_view text) {
  std::lock_guard<std::mutex> lock(stdout_mutex());
  std::fflush(stdout);
  return write_all(1, text, true);
}

void write_stderr(std::string_view text) {
  std::fflush(stderr);
  (void)write_all(2, text);
}

void out(std::string_view text) { (void)write_stdout(text); }

}  // namespace vorn_cli
