/*
 * Switches terminal modes on and off and keeps process-wide atomics that say what has to be
 * undone, so that code with no Session at hand can still put the terminal back. Session::start
 * claims OWNED, installs the hooks, the watcher thread and the handlers, then enter() sets ACTIVE
 * bits as it switches modes on. leave(), the fatal hooks and the watcher each take those bits with
 * an exchange, so one of them does the undoing. Signal handlers only write a byte; the watcher
 * thread does the real work, and read() learns of a resume through RESUMED and of a resize through
 * a pipe.
 */
#include "vorn_interact/session.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "vorn/interrupt.h"
#include "vorn/once.h"
#include "vorn/threads.h"
#include "vorn_interact/clipboard.h"
#include "vorn_interact/fatal.h"
#include "vorn_interact/signal_chain.h"

extern char** environ;

namespace vorn_interact::session {

// Claimed by Session::start and released by the destructor. It stays set during handoff(), so no
// second session can start while a child program has the terminal.
std::atomic<bool> OWNED{false};
std::atomic<std::uint8_t> ACTIVE{0};
// Kept apart from ACTIVE because the hidden line reader switches on raw mode alone, with no screen
// modes to undo.
std::atomic<bool> RAW_LINE{false};
// Set by the watcher after a SIGTSTP stop and cleared by take_resumed(). Until it is cleared, each
// read() answers with a resize event instead of input.
std::atomic<bool> RESUMED{false};
// A copy of the session's to_stderr option for the free functions, which have no Session to ask.
std::atomic<bool> ON_STDERR{false};

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view MOUSE_ON = "\x1b[?1000h\x1b[?1002h\x1b[?1015h\x1b[?1006h";
constexpr std::string_view ALTERNATE_ON = "\x1b[?1049h\x1b[H";
// Longest single poll in read(). The watcher sets RESUMED without waking the poll, so this also
// bounds how long a resume can go unnoticed.
constexpr std::chrono::milliseconds SLICE{250};
constexpr std::chrono::milliseconds CURSOR_WAIT{200};

// Held for the whole of a suspension and while a session restores the terminal. Without it,
// leave() could find ACTIVE already emptied by suspend() and return, and suspend() would then
// switch the modes on again after the session had ended.
std::mutex& suspending() {
  static std::mutex lock;
  return lock;
}

// ---- Signals ----

constexpr std::array<int, 4> CAUGHT = {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// Both descriptors stay -1 until watch_signals() has set them up; the handlers write nothing while
// they are -1.
std::atomic<int> signal_fd{-1};  // write end of the socket pair
std::atomic<int> winch_fd{-1};   // write end of the resize pipe
int winch_read_fd = -1;

struct Handlers {
  std::mutex lock;
  bool installed = false;
  // Indexed by signal number, so 65 entries cover Linux's 1 to 64; SIGTERM (15) is kept in
  // previous[15]. The entries are meaningful only while `installed` is true.
  std::array<struct sigaction, 65> previous{};
};

Handlers& handlers() {
  static Handlers h;
  return h;
}

// The handler that was there before ours, read by the SIGWINCH handler
// without a lock: written only while our handler is not installed.
struct sigaction previous_winch{};

void on_signal(int sig) {
  // A handler can run between a failed call and the caller's look at errno, so the value is put
  // back before returning.
  const int saved = errno;
  const int fd = signal_fd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    // Each caught number fits in one byte: SIGTERM arrives at the watcher as the byte 15.
    const unsigned char b = static_cast<unsigned char>(sig);
    (void)!::write(fd, &b, 1);
  }
  errno = saved;
}

void on_winch(int sig, siginfo_t* info, void* context) {
  const int saved = errno;
  const int fd = winch_fd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char b = 1;
    (void)!::write(fd, &b, 1);
  }
  errno = saved;
  // Runs after errno is restored, so the earlier handler sees the value the interrupted code had.
  chain_signal(previous_winch, sig, info, context);
}

bool is_ours(const struct sigaction& action, int sig) {
  // The flag is tested before the pointer because sa_handler and sa_sigaction may share storage;
  // SA_SIGINFO tells which one is valid.
  if (sig == SIGWINCH) return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == &on_winch;
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == &on_signal;
}

void install_handlers() {
  Handlers& h = handlers();
  std::lock_guard<std::mutex> guard(h.lock);
  // A session and the hidden line reader may both ask. Installing twice would record our own
  // handlers as the previous ones, and pass_on() would then call on_signal again.
  if (h.installed) return;
  struct sigaction ours{};
  sigemptyset(&ours.sa_mask);
  // SA_RESTART keeps most blocking calls elsewhere in the process from failing with EINTR. poll is
  // not restarted, which is why read() accepts EINTR.
  ours.sa_flags = SA_RESTART;
  ours.sa_handler = &on_signal;
  for (const int sig : CAUGHT) ::sigaction(sig, &ours, &h.previous[sig]);
  // The old SIGWINCH action is queried into previous_winch before on_winch goes in. A single
  // exchanging call would let a resize run on_winch while previous_winch was still unset.
  struct sigaction winch{};
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART | SA_SIGINFO;
  winch.sa_sigaction = &on_winch;
  ::sigaction(SIGWINCH, nullptr, &previous_winch);
  h.previous[SIGWINCH] = previous_winch;
  ::sigaction(SIGWINCH, &winch, nullptr);
  h.installed = true;
}

// Puts the earlier handlers back where ours still stand (a handler set
// meanwhile by someone else is left alone).
void uninstall_handlers() {
  Handlers& h = handlers();
  std::lock_guard<std::mutex> guard(h.lock);
  if (!h.installed) return;
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH}) {
    struct sigaction current{};
    if (::sigaction(sig, nullptr, &current) == 0 && is_ours(current, sig)) {
      ::sigaction(sig, &h.previous[sig], nullptr);
    }
  }
  h.installed = false;
}

void uninstall_when_idle() {
  // The handlers serve both users, so they go only when neither is left. Callers must clear their
  // own flag first, or the handlers stay installed.
  if (!OWNED.load() && !RAW_LINE.load()) uninstall_handlers();
}

// Passes a terminating signal on: to the handler that was there before ours,
// or with the default action, which ends the process.
void pass_on(int sig) {
  // Copied out under the lock and called after it is released, so that the lock is not held while
  // a foreign handler runs.
  struct sigaction previous{};
  {
    Handlers& h = handlers();
    std::lock_guard<std::mutex> guard(h.lock);
    if (h.installed) {
      previous = h.previous[sig];
    } else {
      // The watcher may handle a byte after the handlers were taken out; the recorded actions no
      // longer count then.
      previous.sa_handler = SIG_DFL;
    }
  }
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr) {
      // This runs on the watcher thread, not in signal context, so the original siginfo is gone:
      // only the number is filled in and the context is null.
      siginfo_t info{};
      info.si_signo = sig;
      previous.sa_sigaction(sig, &info, nullptr);
    }
    return;
  }
  if (previous.sa_handler == SIG_IGN) return;
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != nullptr) {
    previous.sa_handler(sig);
    return;
  }
  // The default action: put it in place and raise the signal on this thread.
  struct sigaction standard{};
  sigemptyset(&standard.sa_mask);
  standard.sa_handler = SIG_DFL;
  struct sigaction mine{};
  ::sigaction(sig, &standard, &mine);
  // raise() aims at the calling thread. If the signal were blocked here it would stay pending, and
  // our handler would be back in place before it was delivered.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  // Still running (the default action of this signal does not end it): ours again.
  ::sigaction(sig, &mine, nullptr);
}

void watch(int fd) {
  for (;;) {
    unsigned char b = 0;
    const ssize_t n = ::read(fd, &b, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    const int sig = b;
    if (sig == SIGTSTP) {
      // Returns only once the process has been continued and its modes are on again, so RESUMED
      // never announces a terminal that is not ready to be painted.
      suspend();
      RESUMED.store(true);
    } else {
      // The terminal goes back first, because pass_on() may end the process.
      restore_for_signal();
      pass_on(sig);
    }
  }
}

// ---- Writing ----

std::mutex& stream_lock(bool to_stderr) {
  static std::mutex locks[2];
  return locks[to_stderr ? 1 : 0];
}

// The counterpart of undo() after a stop. RAW adds no bytes of its own but still hides the cursor:
// flags 9 (RAW and PASTE) give paste on, then cursor hidden. Zero gives an empty string, which
// write_direct() skips.
std::string reentry(std::uint8_t flags) {
  std::string out;
  if (flags & ALTERNATE) out += ALTERNATE_ON;
  if (flags & MOUSE) out += MOUSE_ON;
  if (flags & PASTE) out += "\x1b[?2004h";
  if (flags != 0) out += "\x1b[?25l";
  return out;
}

// ---- Running a program ----

IoResult<std::optional<std::int32_t>> run(const component::Command& command) {
  std::vector<std::string> args;
  args.push_back(command.program);
  args.insert(args.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& [key, value] : command.env) {
    const std::string& name = key;  // clang before 16 cannot capture a structured binding
    // Drops the inherited entry whether or not a new value follows, so a key without a value
    // unsets the variable. The '=' check makes the match exact: PATH removes "PATH=/bin" but not
    // "PATHX=1".
    std::erase_if(env, [&](const std::string& entry) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
    });
    if (value) env.push_back(name + "=" + *value);
  }
  // The pointer arrays are built before the fork, since the child of a threaded process must not
  // allocate before exec. They point into `args` and `env`, which must not change from here on.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* cwd = command.cwd ? command.cwd->c_str() : nullptr;

  // Tells a failed start from a program that itself exits with 127. A successful exec closes the
  // write end and the parent reads 0 bytes; a failed chdir or exec sends its errno first.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return vorn::err(IoError::from_errno(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return vorn::err(IoError::from_errno(error));
  }
  if (pid == 0) {
    ::close(report[0]);
    if (cwd == nullptr || ::chdir(cwd) == 0) ::execvpe(argv[0], argv.data(), envp.data());
    const int error = errno;
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int child_error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  int status = 0;
  // The child is reaped before the start error is looked at, so a failed start leaves no zombie.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return vorn::err(IoError::from_errno(errno));
  }
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    IoError error = IoError::from_errno(child_error);
    error.message = "cannot run " + command.program + ": " + error.message;
    return vorn::err(std::move(error));
  }
  if (WIFEXITED(status)) return std::optional<std::int32_t>(WEXITSTATUS(status));
  return std::optional<std::int32_t>();
}

void on_terminate();
std::terminate_handler previous_terminate = nullptr;

void on_terminate() {
  (void)restore();
  if (previous_terminate != nullptr) previous_terminate();
}

}  // namespace

// ---- Free functions ----

IoResult<vorn::Unit> output_write(bool to_stderr, std::string_view bytes) {
  std::lock_guard<std::mutex> guard(stream_lock(to_stderr));
  // Text still buffered by stdio goes out first; otherwise it would appear after bytes that were
  // written later.
  std::fflush(to_stderr ? stderr : stdout);
  return tty::write_all(to_stderr ? 2 : 1, bytes);
}

void write_direct(std::string_view bytes) {
  if (bytes.empty()) return;
  const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    const bool ok = tty::write_all(fd, bytes).ok();
    ::close(fd);
    if (ok) return;
  }
  (void)output_write(ON_STDERR.load(), bytes);
}

bool keys_available() {
  if (::isatty(0) == 1) return true;
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Showing the cursor does not depend on a flag, because enter() hides it in every mode. The
// alternate screen is left last, and 1003 is switched off although MOUSE_ON does not set it.
std::string undo(std::uint8_t flags) {
  std::string out;
  if (flags & MOUSE) out += "\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
  if (flags & PASTE) out += "\x1b[?2004l";
  out += "\x1b[?25h";
  if (flags & ALTERNATE) out += "\x1b[?1049l";
  return out;
}

IoResult<vorn::Unit> restore() {
  // The exchange hands the bits to a single caller. A later or concurrent call gets 0 and reports
  // success without writing anything twice.
  const std::uint8_t old = ACTIVE.exchange(0);
  if (old == 0) return vorn::Unit{};
  IoResult<vorn::Unit> written = output_write(ON_STDERR.load(), undo(old));
  // Raw mode is switched off even when the write failed, so a broken output stream does not leave
  // the terminal raw.
  if (old & RAW) {
    IoResult<vorn::Unit> raw = tty::raw_off();
    if (!raw.ok()) return raw;
  }
  return written;
}

void restore_for_signal() {
  const std::uint8_t old = ACTIVE.exchange(0);
  if (old != 0) write_direct(undo(old));
  const bool raw_line = RAW_LINE.exchange(false);
  // Either source of raw mode is enough: the line reader sets RAW_LINE while ACTIVE may be 0.
  if (raw_line || (old & RAW)) (void)tty::raw_off();
}

void suspend() {
  std::lock_guard<std::mutex> guard(suspending());
  // Both states are saved first, because restore_for_signal() empties them.
  const std::uint8_t saved = ACTIVE.load();
  const bool saved_raw_line = RAW_LINE.load();
  restore_for_signal();
  // SIGSTOP takes the default action of a stop whatever handles SIGTSTP.
  (void)::kill(::getpid(), SIGSTOP);
  if ((saved & RAW) || saved_raw_line) (void)tty::raw_on();
  RAW_LINE.store(saved_raw_line);
  const std::string bytes = reentry(saved);
  // The bits are set before the bytes are written, so a restore from this point on undoes modes
  // that are just being switched on.
  ACTIVE.fetch_or(saved);
  write_direct(bytes);
}

void install_hook() {
  static vorn::OnceFlag once;
  vorn::call_once(once, [] {
    fatal::install_hook([](fatal::Hook previous) -> fatal::Hook {
      // Restoring before the earlier hook runs lets its message appear on the normal screen
      // instead of vanishing with the alternate one.
      return [previous](std::string_view message) {
        (void)restore();
        if (previous) previous(message);
      };
    });
    previous_terminate = std::set_terminate(&on_terminate);
  });
}

void watch_signals() {
  static vorn::OnceFlag once;
  vorn::call_once(once, [] {
    int pipe_fds[2];
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and the draining loop in
    // read() stops once the pipe is empty.
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      winch_read_fd = pipe_fds[0];
      winch_fd.store(pipe_fds[1]);
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    // Only the handler's end is made non-blocking; the watcher's end blocks, so that thread sleeps
    // in read().
    const int flags = ::fcntl(pair[1], F_GETFL);
    if (flags >= 0) ::fcntl(pair[1], F_SETFL, flags | O_NONBLOCK);
    try {
      std::thread watcher = vorn::start_thread([fd = pair[0]] {
        pthread_setname_np(pthread_self(), "vorn-signals");
        watch(fd);
      });
      watcher.detach();
    } catch (const std::exception&) {
      ::close(pair[0]);
      ::close(pair[1]);
      return;
    }
    // Published last, so the handler never writes to a pair whose watcher did not start.
    signal_fd.store(pair[1]);
  });
}

bool begin_raw_line() {
  watch_signals();
  // Set before raw mode is switched on, so a signal arriving in between still leads to raw_off().
  RAW_LINE.store(true);
  install_handlers();
  if (!tty::raw_on().ok()) {
    RAW_LINE.store(false);
    uninstall_when_idle();
    return false;
  }
  return true;
}

void end_raw_line() {
  RAW_LINE.store(false);
  (void)tty::raw_off();
  uninstall_when_idle();
}

// ---- Session ----

Session::Session(SessionOptions options) : options_(options) {}

IoResult<std::unique_ptr<Session>> Session::start(SessionOptions options) {
  bool expected = false;
  // Claims ownership atomically: of two threads starting at once, one gets EBUSY and touches
  // nothing.
  if (!OWNED.compare_exchange_strong(expected, true)) {
    return vorn::err(IoError::with("a terminal session is already running", EBUSY));
  }
  // Hooks, watcher and handlers come before enter(), so a failure or signal during entry already
  // finds the means to restore.
  install_hook();
  watch_signals();
  install_handlers();
  std::unique_ptr<Session> session(new Session(options));
  session->started_ = Clock::now();
  session->clipboard_ = vorn_ext::clipboard::detect(clipboard::SessionEnvironment());
  IoResult<vorn::Unit> entered = session->enter();
  if (!entered.ok()) {
    // enter() may fail after raw mode is on, for instance when the mode bytes cannot be written.
    // With entered_ cleared, the destructor's leave() does nothing, but it still releases OWNED
    // and the handlers.
    if (session->entered_) {
      session->entered_ = false;
      std::lock_guard<std::mutex> guard(suspending());
      (void)restore();
    }
    // The session is let go without leaving again.
    session->entered_ = false;
    session.reset();
    return vorn::err(std::move(entered).error());
  }
  return session;
}

// The order matters: the terminal is restored while the handlers still stand, and OWNED is cleared
// before uninstall_when_idle() looks at it.
Session::~Session() {
  (void)leave();
  OWNED.store(false);
  uninstall_when_idle();
}

IoResult<vorn::Unit> Session::enter() {
  ON_STDERR.exchange(options_.to_stderr);
  IoResult<vorn::Unit> raw = tty::raw_on();
  if (!raw.ok()) return raw;
  ACTIVE.fetch_or(RAW);
  // Set before the mode bytes are written, so leave() still undoes raw mode if that write fails.
  entered_ = true;
  std::string bytes;
  if (options_.alternate_screen) {
    bytes += ALTERNATE_ON;
    // Each bit is set before its sequence is sent, so even a partial write is undone in full.
    ACTIVE.fetch_or(ALTERNATE);
  }
  if (options_.mouse) {
    bytes += MOUSE_ON;
    ACTIVE.fetch_or(MOUSE);
  }
  if (options_.paste) {
    bytes += "\x1b[?2004h";
    ACTIVE.fetch_or(PASTE);
  }
  bytes += "\x1b[?25l";
  IoResult<vorn::Unit> written = output_write(options_.to_stderr, bytes);
  if (!written.ok()) return written;
  if (measures_origin()) origin_ = cursor_row().value_or(0);
  return vorn::Unit{};
}

IoResult<vorn::Unit> Session::leave() {
  const bool was = entered_;
  entered_ = false;
  if (!was) return vorn::Unit{};
  std::lock_guard<std::mutex> guard(suspending());
  return restore();
}

// Asks the terminal for the cursor position and waits up to CURSOR_WAIT. The reply comes in
// through the keyboard input, so it passes through the same decoder_ that read() uses. None means
// no terminal, no reply in time or an I/O error; callers take that as row 0.
std::optional<std::uint16_t> Session::cursor_row() {
  const int fd = tty::input_fd();
  if (fd < 0) return std::nullopt;
  if (!output_write(options_.to_stderr, "\x1b[6n").ok()) return std::nullopt;
  decoder_.expect_cursor_report(true);
  const Clock::time_point deadline = Clock::now() + CURSOR_WAIT;
  for (;;) {
    if (const auto report = decoder_.take_cursor_report()) return report->row;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    // The cast rounds down, so 1 ms is added: with 0.4 ms left the wait is 1 ms, not 0, which
    // would spin.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1);
    auto ready = tty::wait_readable(fd, left);
    if (!ready.ok()) break;
    if (!ready.value()) continue;
    auto bytes = tty::read_some(fd);
    if (!bytes.ok() || bytes.value().empty()) break;
    decoder_.feed(bytes.value(), Clock::now());
  }
  decoder_.expect_cursor_report(false);
  return std::nullopt;
}

event::Event Session::repaint() {
  if (measures_origin()) origin_ = cursor_row().value_or(0);
  const auto [columns, rows] = size();
  return event::Resize{columns, rows};
}

std::pair<std::uint16_t, std::uint16_t> Session::size() {
  // 80 by 24 stands in when the size cannot be had.
  return tty::size().value_or(std::make_pair<std::uint16_t, std::uint16_t>(80, 24));
}

// Answers the next event, or none when the time-out passes or a stop was requested. Without a
// time-out it loops in slices until something happens.
IoResult<std::optional<event::Event>> Session::read(std::optional<Duration> timeout) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  std::optional<Clock::time_point> deadline;
  if (timeout) deadline = Clock::now() + duration_cast<Clock::duration>(*timeout);
  if (RESUMED.load()) return std::optional<event::Event>(repaint());
  const int fd = tty::input_fd();
  if (fd < 0) return vorn::err(IoError::with("there is no terminal to read keys from", ENOTTY));
  for (;;) {
    // Events already decoded are delivered before polling, since one read can bring several keys.
    // Input that maps to no event is skipped.
    while (auto input = decoder_.next()) {
      if (auto event = event::from_terminal(*input)) return std::optional<event::Event>(std::move(*event));
    }
    const Clock::time_point now = Clock::now();
    // The shortest of three limits wins: with a 100 ms time-out and a sequence the decoder holds
    // for 30 ms more, the wait is 30 ms. A time-out already past gives 0, which still polls once.
    Clock::duration wait = SLICE;
    if (deadline) wait = std::min(wait, *deadline > now ? *deadline - now : Clock::duration::zero());
    if (const auto held = decoder_.time_left(now)) wait = std::min(wait, *held);
    // Rounded up, so that a wait never ends just before what it waits for.
    auto wait_ms = duration_cast<milliseconds>(wait);
    if (wait_ms < wait) wait_ms += milliseconds(1);
    std::array<pollfd, 2> fds{{{fd, POLLIN, 0}, {winch_read_fd, POLLIN, 0}}};
    // Without a resize pipe only the input is polled.
    const nfds_t count = winch_read_fd >= 0 ? 2 : 1;
    const int n = ::poll(fds.data(), count, static_cast<int>(wait_ms.count()));
    if (n < 0 && errno != EINTR) return vorn::err(IoError::from_errno(errno));
    // A stop asked from outside (an external SIGINT, through the stop check
    // of vorn/interrupt.h): no event, so that the loop asks its halt check
    // before waiting again.
    if (vorn::interrupt::requested()) return std::optional<event::Event>();
    bool got_input = false;
    // Looked at before the keys; input that is also ready stays unread for the next call. Draining
    // the pipe turns several resizes into one event.
    if (n > 0 && count == 2 && (fds[1].revents & POLLIN)) {
      char drain[64];
      while (::read(winch_read_fd, drain, sizeof drain) > 0) {
      }
      const auto [columns, rows] = size();
      return std::optional<event::Event>(event::Resize{columns, rows});
    }
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      auto bytes = tty::read_some(fd);
      if (!bytes.ok()) return vorn::err(std::move(bytes).error());
      // An empty read after poll reported the descriptor ready is treated as a hangup; going on
      // would poll it again without end.
      if (bytes.value().empty()) return vorn::err(IoError::with("the terminal closed its input", EIO));
      decoder_.feed(bytes.value(), Clock::now());
      got_input = true;
    } else {
      // With no new bytes, the decoder is told the time so that it can settle a sequence it was
      // holding.
      decoder_.expire(Clock::now());
    }
    if (decoder_.ready()) continue;
    // Not checked right after input, so bytes that end in the middle of a sequence get another
    // pass even when the deadline has gone by.
    if (!got_input && deadline && Clock::now() >= *deadline) return std::optional<event::Event>();
    if (RESUMED.load()) return std::optional<event::Event>(repaint());
  }
}

// Consumes nothing and does not wait. A hangup without data does not count as input.
bool Session::input_waiting() {
  if (decoder_.ready()) return true;
  const int fd = tty::input_fd();
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

IoResult<vorn::Unit> Session::write(std::string_view bytes) { return output_write(options_.to_stderr, bytes); }

Duration Session::elapsed() { return std::chrono::duration_cast<Duration>(Clock::now() - started_); }

IoResult<std::optional<std::int32_t>> Session::handoff(const component::Command& command) {
  // The child needs the terminal in its ordinary state. If leaving fails, the command is not run;
  // if entering again fails, that error replaces the child's result.
  IoResult<vorn::Unit> left = leave();
  if (!left.ok()) return vorn::err(std::move(left).error());
  auto outcome = run(command);
  IoResult<vorn::Unit> again = enter();
  if (!again.ok()) return vorn::err(std::move(again).error());
  return outcome;
}

IoResult<vorn::Unit> Session::suspend() {
  // Runs on the caller's thread and leaves RESUMED alone; repaint() is called only to measure
  // origin_ again.
  session::suspend();
  (void)repaint();
  return vorn::Unit{};
}

std::optional<std::string> Session::clipboard() const {
  // None means the clipboard can be used; otherwise the answer is the reason why not.
  if (clipboard_.value) return std::nullopt;
  return clipboard_.reason;
}

// Success means the sequence was written, not that the terminal accepted it.
IoResult<vorn::Unit> Session::copy(std::string_view text) {
  auto sequence = vorn_ext::clipboard::osc52(text);
  if (!sequence.ok()) return vorn::err(IoError::with(sequence.error().message(), EINVAL));
  return output_write(options_.to_stderr, sequence.value());
}

}  // namespace vorn_interact::session
