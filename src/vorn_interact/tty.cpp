#include "vorn_interact/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace vorn_interact::tty {
namespace {

struct State {
  std::mutex lock;
  int tty_fd = -1;  // "/dev/tty" when standard input is not a terminal
  bool raw = false;
  int raw_fd = -1;
  termios saved{};
};

State& state() {
  static State s;
  return s;
}

int input_fd_locked(State& s) {
  if (::isatty(0)) return 0;
  if (s.tty_fd < 0) s.tty_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return s.tty_fd;
}

}  // namespace

IoError IoError::from_errno(int error) {
  return {std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")", error};
}

int input_fd() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return input_fd_locked(s);
}

IoResult<vorn::Unit> raw_on() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.raw) return vorn::Unit{};
  const int fd = input_fd_locked(s);
  if (fd < 0) return vorn::err(IoError::with("there is no terminal to read keys from", ENOTTY));
  termios attributes{};
  if (::tcgetattr(fd, &attributes) != 0) return vorn::err(IoError::from_errno(errno));
  termios raw = attributes;
  ::cfmakeraw(&raw);
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) return vorn::err(IoError::from_errno(errno));
  s.saved = attributes;
  s.raw_fd = fd;
  s.raw = true;
  return vorn::Unit{};
}

IoResult<vorn::Unit> raw_off() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.raw) return vorn::Unit{};
  s.raw = false;
  if (::tcsetattr(s.raw_fd, TCSANOW, &s.saved) != 0) return vorn::err(IoError::from_errno(errno));
  return vorn::Unit{};
}

bool raw_enabled() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.raw;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> size() {
  const int tty_fd = input_fd();
  for (const int fd : {1, 2, 0, tty_fd}) {
    if (fd < 0) continue;
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      return std::make_pair(static_cast<std::uint16_t>(ws.ws_col), static_cast<std::uint16_t>(ws.ws_row));
    }
  }
  return std::nullopt;
}

IoResult<bool> wait_readable(int fd, std::optional<std::chrono::milliseconds> timeout) {
  pollfd p{fd, POLLIN, 0};
  const int ms = timeout ? static_cast<int>(std::max<std::int64_t>(0, timeout->count())) : -1;
  const int n = ::poll(&p, 1, ms);
  if (n < 0) {
    if (errno == EINTR) return false;
    return vorn::err(IoError::from_errno(errno));
  }
  if (n > 0 && (p.revents & POLLNVAL)) return vorn::err(IoError::from_errno(EBADF));
  return n > 0;
}

IoResult<std::string> read_some(int fd, std::size_t max) {
  std::string buffer(max, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return std::string();
    return vorn::err(IoError::from_errno(errno));
  }
}

IoResult<vorn::Unit> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return vorn::err(IoError::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return vorn::Unit{};
}

}  // namespace vorn_interact::tty
