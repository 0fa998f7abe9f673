/*
 * Controls the terminal through two process-wide records, each behind its own mutex. One holds the
 * input descriptor and the attributes that `raw_on` saves for `raw_off`; the other counts the
 * nested `EchoKeptOff` guards. The outermost guard installs a SIGCONT handler, which cannot take a
 * lock and so shares its data through atomics and a handler record written only while it is not
 * installed. The remaining functions wrap poll, read, write and the size query and keep no state.
 */
#include "vorn_interact/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "vorn_interact/signal_chain.h"

namespace vorn_interact::tty {
namespace {

struct State {
  std::mutex lock;
  int tty_fd = -1;  // "/dev/tty" when standard input is not a terminal
  bool raw = false;
  // The descriptor `raw_on` changed, so that `raw_off` restores that one whatever standard input
  // is by then.
  int raw_fd = -1;
  termios saved{};
};

State& state() {
  static State s;
  return s;
}

// The caller must hold `s.lock`. `raw_on` already does, and going through `input_fd` there would
// lock the same mutex twice. A failed open leaves -1 and is tried again on the next call.
int input_fd_locked(State& s) {
  if (::isatty(0)) return 0;
  if (s.tty_fd < 0) s.tty_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return s.tty_fd;
}

// ---- Echo kept off across a stop and continue ----

struct EchoGuard {
  std::mutex lock;
  int depth = 0;
  termios before{};
};

EchoGuard& echo_guard() {
  static EchoGuard g;
  return g;
}

// Read by the SIGCONT handler; -1 while no guard acts. It is the terminal
// the keys are read from, which stays open: a handler still running as the
// guard ends never meets a closed descriptor.
std::atomic<int> echo_fd{-1};
std::atomic<bool> echo_changed{false};
// The handler that was there before ours, read without a lock by our handler:
// written only while ours is not installed.
struct sigaction previous_cont{};

void on_continue(int sig, siginfo_t* info, void* context) {
  // The signal can land between a failing call and the code that reads its errno, so the value is
  // put back before chaining.
  const int saved = errno;
  const int fd = echo_fd.load();
  termios attributes{};
  if (fd >= 0 && ::tcgetattr(fd, &attributes) == 0 && (attributes.c_lflag & ECHO)) {
    attributes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (::tcsetattr(fd, TCSANOW, &attributes) == 0) echo_changed.store(true);
  }
  errno = saved;
  chain_signal(previous_cont, sig, info, context);
}

}  // namespace

EchoKeptOff::EchoKeptOff() {
  EchoGuard& g = echo_guard();
  std::lock_guard<std::mutex> guard(g.lock);
  if (g.depth++ > 0) return;
  const int fd = input_fd();
  // The depth stays raised on this path; the destructor lowers it and then stops at `echo_fd` -1.
  if (fd < 0 || ::tcgetattr(fd, &g.before) != 0) return;
  echo_changed.store(false);
  struct sigaction ours{};
  sigemptyset(&ours.sa_mask);
  ours.sa_flags = SA_RESTART | SA_SIGINFO;
  ours.sa_sigaction = &on_continue;
  ::sigaction(SIGCONT, nullptr, &previous_cont);
  // Set after `previous_cont` is filled and before our handler goes in, so its first run finds
  // both ready.
  echo_fd.store(fd);
  ::sigaction(SIGCONT, &ours, nullptr);
}

EchoKeptOff::~EchoKeptOff() {
  EchoGuard& g = echo_guard();
  std::lock_guard<std::mutex> guard(g.lock);
  if (--g.depth > 0) return;
  const int fd = echo_fd.load();
  if (fd < 0) return;
  // The old handler is put back only if ours is still the current one; a handler installed later
  // by other code is left in place.
  struct sigaction current{};
  if (::sigaction(SIGCONT, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
      current.sa_sigaction == &on_continue) {
    ::sigaction(SIGCONT, &previous_cont, nullptr);
  }
  // If a later handler still calls ours, it now only passes the signal on.
  echo_fd.store(-1);
  // A continue after the reader gave echo back took it away again.
  if (echo_changed.exchange(false)) (void)::tcsetattr(fd, TCSANOW, &g.before);
}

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
  // Saving again here would record the raw attributes as the ones to restore.
  if (s.raw) return vorn::Unit{};
  const int fd = input_fd_locked(s);
  if (fd < 0) return vorn::err(IoError::with("there is no terminal to read keys from", ENOTTY));
  termios attributes{};
  if (::tcgetattr(fd, &attributes) != 0) return vorn::err(IoError::from_errno(errno));
  termios raw = attributes;
  ::cfmakeraw(&raw);
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) return vorn::err(IoError::from_errno(errno));
  // Recorded only once the switch has worked, so a failure leaves nothing for `raw_off` to undo.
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
  // Output comes first: with standard output piped, standard error or the input side can still
  // give the size.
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
  // A negative time-out becomes 0, because poll takes negative values as a wait without limit.
  const int ms = timeout ? static_cast<int>(std::max<std::int64_t>(0, timeout->count())) : -1;
  const int n = ::poll(&p, 1, ms);
  if (n < 0) {
    if (errno == EINTR) return false;
    return vorn::err(IoError::from_errno(errno));
  }
  // poll reports a descriptor that is not open through `revents`, not as a failure of the call.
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
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return vorn::Unit{};
}

}  // namespace vorn_interact::tty
