/*
 * Hands text to a child pager process over a pipe, or to direct output when the session is not
 * interactive, TERM rules a pager out or the child cannot start. SystemPager::show and open make
 * the same checks and build the same command; show then goes through run_pager, which starts,
 * feeds and finishes a PagerStream. The stream owns the pipe's write end and the child's pid, and
 * -1 in either means it is already given up, so finish can run again from the destructor.
 */
#include "vorn/pager.h"

#include "vorn/spawn_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

extern char** environ;

namespace vorn {

namespace {

// Takes the number as an argument because the posix_spawn calls return their error instead of
// setting errno.
Err<PagerError> os_error(int err) { return vorn::err(PagerError{err, std::strerror(err)}); }

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes one scalar value at `i`, advancing it; none for invalid UTF-8.
std::optional<char32_t> decode(std::string_view s, std::size_t& i) {
  // Needs `i` inside `s`, and leaves it unmoved on failure. Lead bytes 0x80 to 0xC1 and above 0xF4
  // never start a valid sequence. E2 82 AC gives 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 =
  // 8364, which is U+20AC.
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past U+10FFFF: E0 80 AF would come out as 0x2F,
  // which belongs in one byte. Overlong two-byte forms already fail at the lead byte.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    return std::nullopt;
  }
  i += len;
  return cp;
}

std::optional<std::string> process_getenv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  // Copied because a later change to the environment may invalidate the pointer getenv returned.
  return std::string(v);
}

// Writes everything into `fd` with SIGPIPE blocked for this thread; a SIGPIPE
// raised by these writes is consumed before the mask is restored. Stops at the
// first error (a reader that went away), and then tells whether it met one.
bool write_ignoring_pipe(int fd, std::string_view text) {
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t old_mask;
  const bool masked = pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask) == 0;
  // A SIGPIPE that was already pending before we started is not ours to take.
  bool pending_before = false;
  sigset_t pending;
  if (masked && sigpending(&pending) == 0) pending_before = sigismember(&pending, SIGPIPE) == 1;
  bool broken = false;
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      broken = errno == EPIPE;
      break;
    }
    // A pipe may take only part of the text: if 4 of 10 bytes went out, the next round offers the
    // other 6.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (masked) {
    if (broken && !pending_before && sigpending(&pending) == 0 &&
        sigismember(&pending, SIGPIPE) == 1) {
      // The zero timeout takes the pending signal without ever waiting for one. It has to go
      // before the old mask returns, or unblocking would deliver it.
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  }
  return !text.empty();
}

}  // namespace

PagerEnvironment PagerEnvironment::process() {
  PagerEnvironment env;
  env.getenv = process_getenv;
  env.is_interactive = [] { return isatty(0) == 1 && isatty(1) == 1; };
  env.plain = pager::plain;
  return env;
}

namespace pager {

PagerResult plain(std::string_view text) {
  std::FILE* out = stdout;
  // The lock spans text, newline and flush, so no other thread's stdio output lands between them.
  // The unlocked calls rely on it being held.
  flockfile(out);
  int err = 0;
  if (!text.empty() && fwrite_unlocked(text.data(), 1, text.size(), out) != text.size()) {
    // EIO stands in when errno is 0, because an `err` of 0 means success below.
    err = errno != 0 ? errno : EIO;
  }
  if (err == 0 && (text.empty() || text.back() != '\n')) {
    if (fputc_unlocked('\n', out) == EOF) err = errno != 0 ? errno : EIO;
  }
  if (fflush_unlocked(out) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  funlockfile(out);
  if (err != 0) return os_error(err);
  return Unit{};
}

std::optional<std::vector<std::string>> command_words(std::string_view value) {
  std::vector<std::string> words;
  std::string current;
  std::size_t i = 0;
  while (i < value.size()) {
    const std::size_t start = i;
    std::optional<char32_t> cp = decode(value, i);
    if (!cp) return std::nullopt;
    if (is_unicode_space(*cp)) {
      // An empty `current` means leading or repeated white space, which makes no empty word: "
      // less   -R " gives "less" and "-R".
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.append(value.substr(start, i - start));
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  if (words.empty()) return std::nullopt;
  return words;
}

std::vector<std::string> pager_command(const std::optional<std::string>& manpager,
                                       const std::optional<std::string>& pager) {
  // A variable that is set but yields no words falls through to the next choice: MANPAGER of two
  // blanks with PAGER "more" runs "more".
  if (manpager) {
    if (auto words = command_words(*manpager)) return std::move(*words);
  }
  if (pager) {
    if (auto words = command_words(*pager)) return std::move(*words);
  }
  return {"less", "-R"};
}

Result<Unit, PagerError> run_pager(const std::vector<std::string>& argv, std::string_view text,
                                   bool* started) {
  if (started != nullptr) *started = false;
  Result<PagerStream, PagerError> stream = PagerStream::start(argv);
  if (!stream) return err(std::move(stream).error());
  // From here the child may have read some of the text, so show must not print it again; it falls
  // back to direct output only while this is false.
  if (started != nullptr) *started = true;
  stream->write(text);
  return stream->finish();
}

}  // namespace pager

Result<PagerStream, PagerError> PagerStream::start(const std::vector<std::string>& argv) {
  // Also guarantees that args[0] below is a real program name and not the closing null.
  if (argv.empty()) return os_error(ENOENT);
  int fds[2];
  // Without close-on-exec the pager would inherit the write end of its own input and never see it
  // end.
  if (pipe2(fds, O_CLOEXEC) != 0) return os_error(errno);
  posix_spawn_file_actions_t actions;
  int rc = posix_spawn_file_actions_init(&actions);
  if (rc != 0) {
    close(fds[0]);
    close(fds[1]);
    return os_error(rc);
  }
  // dup2 clears close-on-exec on descriptor 0; both pipe ends close at exec.
  rc = posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  // The pager starts as a shell would start it: with the signals a host
  // ignores for its own writes (a closed pipe, a full file) back at their
  // defaults and none blocked, so that the commands it runs in turn (a shell
  // escape, a filter) end quietly on a closed pipe.
  posix_spawnattr_t attr;
  // Kept apart from `rc` so that the attributes are destroyed only if they were initialised; `rc`
  // holds the first error and makes the later steps skip.
  const int attr_rc = posix_spawnattr_init(&attr);
  if (rc == 0) rc = attr_rc;
  if (rc == 0) rc = set_shell_signals(attr);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow from `argv`, which outlives the spawn call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (rc == 0) rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  if (attr_rc == 0) posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copy. If this one stayed open, writing after the pager quit would fill
  // the pipe and block instead of failing with EPIPE.
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    return os_error(rc);
  }
  PagerStream stream;
  stream.fd_ = fds[1];
  stream.pid_ = pid;
  return stream;
}

// The source is left with -1 in both, so its destructor neither closes the pipe nor waits for the
// child.
PagerStream::PagerStream(PagerStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(std::exchange(other.pid_, -1)), quit_(other.quit_) {}

PagerStream& PagerStream::operator=(PagerStream&& other) noexcept {
  // The stream's current pager is finished first, which may block until the user leaves it;
  // assigning to itself must not do that.
  if (this != &other) {
    (void)finish();
    fd_ = std::exchange(other.fd_, -1);
    pid_ = std::exchange(other.pid_, -1);
    quit_ = other.quit_;
  }
  return *this;
}

PagerStream::~PagerStream() { (void)finish(); }

void PagerStream::write(std::string_view text) {
  if (fd_ < 0 || quit_ || text.empty()) return;
  if (write_ignoring_pipe(fd_, text)) quit_ = true;
}

PagerResult PagerStream::finish() {
  // Closing comes before waiting: a pager that reads to the end of its input would otherwise wait
  // for more while this process waits for it.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (pid_ < 0) return Unit{};
  // Cleared before the wait, so a second call returns success at once and never waits on a pid
  // that may have been reused.
  const pid_t pid = std::exchange(pid_, -1);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return os_error(errno);
  }
  // The exit status is not examined, so a pager that exits with an error still counts as success.
  return Unit{};
}

std::optional<PagerStream> SystemPager::open() const {
  const PagerEnvironment env = env_ ? *env_ : PagerEnvironment::process();
  if (!env.is_interactive()) return std::nullopt;
  if (std::optional<std::string> term = env.getenv("TERM")) {
    if (*term == "emacs" || *term == "dumb") return std::nullopt;
  }
  Result<PagerStream, PagerError> stream =
      PagerStream::start(pager::pager_command(env.getenv("MANPAGER"), env.getenv("PAGER")));
  if (!stream) return std::nullopt;
  return std::move(stream).value();
}

PagerResult SystemPager::show(std::string_view text) const {
  const PagerEnvironment env = env_ ? *env_ : PagerEnvironment::process();
  if (!env.is_interactive()) return env.plain(text);
  if (std::optional<std::string> term = env.getenv("TERM")) {
    if (*term == "emacs" || *term == "dumb") return env.plain(text);
  }
  const std::vector<std::string> argv =
      pager::pager_command(env.getenv("MANPAGER"), env.getenv("PAGER"));
  bool started = false;
  PagerResult result = pager::run_pager(argv, text, &started);
  if (!started) return env.plain(text);
  return result;
}

}  // namespace vorn
