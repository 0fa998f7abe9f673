/*
 * Runs a command with its output and error on one pipe, keeps what it printed as timed pieces, and
 * turns the record into a panel, a JSON report or a terminal recording. A reader thread moves
 * bytes from the pipe into a queue guarded by a mutex; the calling thread empties it, applies the
 * byte and line limits, polls for the child's exit and listens for Ctrl+C. A second pipe wakes the
 * thread when reading has to stop. Redaction and sanitising change the record in place, so they
 * have to run before the form that is to show their effect.
 */
#include "vorn_cli/capture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "vorn/ansi.h"
#include "vorn/interrupt.h"
#include "vorn/json.h"
#include "vorn/markup.h"
#include "vorn/panel.h"
#include "vorn/spawn_signals.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/output.h"
#include "vorn_cli/viewers.h"
#include "vorn_ext/redact.h"
#include "vorn_ext/sanitize.h"
#include "vorn/threads.h"
#include "vorn/unique_fd.h"

extern char** environ;

namespace vorn_cli::viewers {

namespace {

using Clock = std::chrono::steady_clock;
using vorn_ext::sanitize::sanitize_terminal_controls;

using OwnedFd = vorn::UniqueFd;

// The pieces the reader thread has read, whether it has finished, and why it
// stopped early when it failed (out of memory, say).
struct Channel {
  // Guards the fields below while the thread runs; after Reader::stop has joined it, they can be
  // read without the lock.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Captured::Chunk> pieces;
  bool finished = false;
  std::exception_ptr failure;
};

// Reads the pipe until its end, a read error or a word on `wake`, handing on
// each piece read.
void read_into(const OwnedFd& input, int wake, std::size_t read_size, Clock::time_point start, Channel& channel) {
  // A read of zero bytes returns 0, which the loop takes for the end of the output, so the buffer
  // holds at least one byte.
  std::string buffer(read_size == 0 ? 1 : read_size, '\0');
  for (;;) {
    pollfd fds[2] = {{input.get(), POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The wake pipe is looked at first, so a stop takes effect even while a busy command keeps its
    // output coming.
    if (fds[1].revents != 0) break;
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(input.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // The time is taken before the lock, so waiting for the other thread does not shift it.
    const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    std::lock_guard<std::mutex> lock(channel.mutex);
    channel.pieces.emplace_back(at, std::string(buffer.data(), static_cast<std::size_t>(n)));
    channel.ready.notify_one();
  }
}

// read_into, then the pipe closed and the end told, with the failure that
// ended the reading early, if one did.
void read_pieces(OwnedFd input, int wake, std::size_t read_size, Clock::time_point start, Channel& channel) {
  std::exception_ptr failure;
  // An exception leaving a thread's function would terminate the process, so it is stored here and
  // rethrown by capture_with_limits after the join.
  try {
    read_into(input, wake, read_size, start, channel);
  } catch (...) {
    failure = std::current_exception();
  }
  // The pipe is closed before the end is told, so a command that goes on writing after a failed
  // read gets a broken pipe and does not block on a full one.
  input.reset();
  std::lock_guard<std::mutex> lock(channel.mutex);
  channel.failure = failure;
  channel.finished = true;
  channel.ready.notify_one();
}

// The reader thread with its wake pipe; stopping wakes and joins it.
class Reader {
 public:
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() { stop(); }

  // Empty on success, else the system's message.
  std::optional<std::string> start(OwnedFd input, std::size_t read_size, Clock::time_point start_at) {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return os_error(errno);
    wake_read_ = OwnedFd(wake[0]);
    wake_write_ = OwnedFd(wake[1]);
    try {
      // The thread owns the output pipe's read end from here on, but borrows the wake descriptor
      // and the channel from this object, so it must be joined before either goes away.
      thread_ = vorn::start_thread([input = std::move(input), wake = wake_read_.get(), read_size, start_at,
                                    this]() mutable { read_pieces(std::move(input), wake, read_size, start_at, channel); });
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::nullopt;
  }

  // May be called twice: capture_with_limits calls it at its normal end and the destructor calls
  // it again. After an early return or an exception, the destructor's call is the one that ends
  // the thread. Without a thread it just closes the descriptors.
  void stop() {
    if (thread_.joinable()) {
      const char word = 1;
      while (::write(wake_write_.get(), &word, 1) < 0 && errno == EINTR) {
      }
      // The byte makes the thread's poll return; the join has to come before wake_read_ is closed,
      // as the thread polls that descriptor until then.
      thread_.join();
    }
    wake_read_.reset();
    wake_write_.reset();
  }

  Channel channel;

 private:
  OwnedFd wake_read_, wake_write_;
  std::thread thread_;
};

// Tells the entries that capture_with_limits drops or sets itself. The name has to be followed by
// an equals sign, so COLUMNS=80 matches and COLUMNS_MAX=80 does not.
bool replaced_by_capture(std::string_view entry) {
  for (std::string_view name : {"NO_COLOR", "FORCE_COLOR", "CLICOLOR_FORCE", "COLUMNS"})
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') return true;
  return entry == "NO_COLOR";
}

// Waits for the child, retrying when a signal interrupts the wait.
pid_t wait_child(pid_t pid, int& status, int flags) {
  // With WNOHANG a result of 0 means that the child is still running; -1 leaves the reason in
  // errno.
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, flags);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// Whether a Ctrl+C typed now reached the command as well: this process is in
// the foreground of the terminal it reads or writes, and the command, started
// in the same process group, got the terminal's SIGINT too.
bool terminal_interrupts_command() {
  const pid_t group = ::getpgrp();
  for (int fd = 0; fd <= 2; ++fd)
    if (::isatty(fd) && ::tcgetpgrp(fd) == group) return true;
  return false;
}

// Whether the bytes are the start of a UTF-8 sequence cut short.
bool incomplete_utf8(std::string_view tail) {
  // The tail has to begin at the lead byte. E2 82 is incomplete, as E2 calls for three bytes; E0
  // 80 is not, since no further byte could make it valid and waiting would gain nothing.
  if (tail.empty()) return false;
  const auto lead = static_cast<unsigned char>(tail[0]);
  std::size_t need = 0;
  if (lead >= 0xc2 && lead <= 0xdf) need = 2;
  else if (lead >= 0xe0 && lead <= 0xef) need = 3;
  else if (lead >= 0xf0 && lead <= 0xf4) need = 4;
  if (need == 0 || tail.size() >= need) return false;
  for (std::size_t i = 1; i < tail.size(); ++i) {
    const auto c = static_cast<unsigned char>(tail[i]);
    if ((c & 0xc0) != 0x80) return false;
    // The second byte's narrower ranges for E0, ED, F0 and F4.
    if (i == 1 && ((lead == 0xe0 && c < 0xa0) || (lead == 0xed && c > 0x9f) || (lead == 0xf0 && c < 0x90) ||
                   (lead == 0xf4 && c > 0x8f)))
      return false;
  }
  return true;
}

// Seconds in the shortest form that reads back to the same double, always
// with a fractional part.
std::string seconds_text(std::chrono::nanoseconds at) {
  // Whole seconds and the remainder are converted apart: 1500000000 ns gives 1 + 0.5 and the text
  // 1.5, while 2000000000 ns gives 2 and has .0 added.
  const double seconds = static_cast<double>(at.count() / 1000000000) + static_cast<double>(at.count() % 1000000000) / 1e9;
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  std::string text(buffer, r.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string json_text(std::string_view text) { return vorn::json::quote_py(text, false); }

std::string outcome(const Captured& record) {
  if (record.code) return fmt::format("exit {}", *record.code);
  if (record.signal) return fmt::format("killed by signal {}", *record.signal);
  return "killed by a signal";
}

std::string duration_text(std::chrono::nanoseconds elapsed) {
  const double d = static_cast<double>(elapsed.count()) / 1e9;
  if (d >= 1.0) return fmt::format("{:.2f}s", d);
  return fmt::format("{}ms", static_cast<long long>(std::llround(d * 1000.0)));
}

}  // namespace

std::string Captured::output() const {
  std::string out;
  for (const Chunk& c : chunks) out += c.second;
  return out;
}

void Captured::redact(const vorn_ext::redact::Redactor& redactor) {
  std::vector<std::string_view> views;
  views.reserve(chunks.size());
  for (const Chunk& c : chunks) views.emplace_back(c.second);
  // What was read past a limit goes with the rest and is left out again.
  if (!beyond.empty()) views.emplace_back(beyond);
  // The redactor is given the pieces together, so a secret split between two of them can be found.
  // The views point into chunks, which stay unchanged until the masked copies are complete.
  std::vector<std::string> masked = redactor.redact_byte_chunks(views);
  // Ending at chunks.size() drops the masked form of beyond, which was the last view.
  for (std::size_t i = 0; i < chunks.size() && i < masked.size(); ++i) chunks[i].second = std::move(masked[i]);
  command = redactor.redact_args(command);
}

// Holds text back until its line is complete, so that a character split between two reads is
// decoded whole. A completed line takes the time of the chunk that brought its line feed; what
// follows the last line feed goes out at the end with the last chunk's time.
void Captured::sanitize() {
  std::string pending;
  std::vector<Chunk> out;
  auto emit = [&](std::string_view bytes, std::chrono::nanoseconds at) {
    out.emplace_back(at, vorn_ext::sanitize::sanitize_ansi_for_decoder(vorn::utf8::lossy(bytes)));
  };
  for (const Chunk& c : chunks) {
    // Only the new bytes can hold a line feed: what was pending had none.
    const std::size_t last = c.second.rfind('\n');
    pending += c.second;
    if (last == std::string::npos) continue;
    // With "ab" pending and "c\nd" read, pending has 5 bytes, the new ones start at 2 and their
    // line feed is at 1, so end is 4: "abc\n" goes out and "d" stays.
    const std::size_t end = pending.size() - c.second.size() + last + 1;
    emit(std::string_view(pending).substr(0, end), c.first);
    pending.erase(0, end);
  }
  if (!pending.empty() && !chunks.empty()) emit(pending, chunks.back().first);
  chunks = std::move(out);
  for (std::string& word : command) word = sanitize_terminal_controls(word);
}

std::uint8_t Captured::exit_status() const {
  // The range check keeps a code such as 256 from being cut down to 0, which would read as
  // success. Signal 9 gives 137, and 127 gives 255, the most the byte holds.
  if (code) return *code >= 0 && *code <= 255 ? static_cast<std::uint8_t>(*code) : 1;
  if (signal) return *signal >= 1 && *signal <= 127 ? static_cast<std::uint8_t>(128 + *signal) : 1;
  return 1;
}

// Starts the child, then loops until it has been reaped and its output has ended, passed a limit
// or outlasted the grace period. A record cut short is still a success value with stopped set;
// errors are for failing to start or to wait, while an interrupt and a failure of the reader leave
// as exceptions.
vorn::Result<Captured, std::string> capture_with_limits(const std::vector<std::string>& command, std::size_t width,
                                                        const CaptureLimits& limits) {
  if (command.empty()) return vorn::err(std::string("capture needs a command after --"));
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return vorn::err(fmt::format("cannot capture: {}", os_error(errno)));
  OwnedFd read_end(fds[0]), write_end(fds[1]);
  OwnedFd write_again(::fcntl(write_end.get(), F_DUPFD_CLOEXEC, 0));
  if (write_again.get() < 0) return vorn::err(fmt::format("cannot capture: {}", os_error(errno)));

  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (!replaced_by_capture(*e)) env.emplace_back(*e);
  env.emplace_back("FORCE_COLOR=1");
  env.emplace_back("CLICOLOR_FORCE=1");
  env.emplace_back(fmt::format("COLUMNS={}", width));
  std::vector<char*> envp;
  // The pointers are taken once env is complete, since a later emplace_back could move the strings
  // they point into.
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // Chunk times and the elapsed time count from before the spawn, so starting the command is
  // included.
  const Clock::time_point start = Clock::now();
  posix_spawn_file_actions_t actions;
  if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0)
    return vorn::err(fmt::format("cannot capture: {}", os_error(rc)));
  // The child carries out these actions in order. Closing from 3 upwards has to come last, because
  // the pipe's own descriptors may be among those closed.
  int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, write_again.get(), 2);
  // Nothing else of this process reaches the command.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  if (rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return vorn::err(fmt::format("cannot capture: {}", os_error(rc)));
  }
  // The command gets the signals this process ignores for its own writes
  // (a closed pipe, a full file) back at their defaults, as a shell would
  // start it, and blocks none: `yes | head -1` inside it ends quietly.
  posix_spawnattr_t attr;
  if (rc = posix_spawnattr_init(&attr); rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return vorn::err(fmt::format("cannot capture: {}", os_error(rc)));
  }
  rc = vorn::set_shell_signals(attr);
  if (rc != 0) {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return vorn::err(fmt::format("cannot capture: {}", os_error(rc)));
  }
  // posix_spawnp returns its error number, so rc and not errno goes into the message.
  rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // This process must drop its own write ends, or the pipe would never report its end to the
  // reader.
  write_end.reset();
  write_again.reset();
  if (rc != 0) return vorn::err(fmt::format("cannot run {}: {}", command[0], os_error(rc)));

  Reader reader;
  // Without a reader the command could block on a full pipe, so it is killed, and then waited for
  // so that no zombie stays behind.
  if (std::optional<std::string> e = reader.start(std::move(read_end), limits.read_size, start)) {
    ::kill(pid, SIGKILL);
    int ignored = 0;
    wait_child(pid, ignored, 0);
    return vorn::err(fmt::format("cannot capture: {}", *e));
  }

  Captured record;
  record.command = command;
  std::optional<int> status;
  Clock::time_point exit_at = start;
  std::size_t kept_bytes = 0, kept_lines = 0;
  bool reader_done = false;
  std::optional<Clock::time_point> interrupted_at;
  const auto waiting_failed = [&](int code) {
    return vorn::err(fmt::format("waiting for {}: {}", command[0], os_error(code)));
  };
  // Once the output has ended, the command's exit is awaited in naps that
  // grow to one poll interval, so that Ctrl+C is still heard.
  std::chrono::microseconds nap{100};
  for (;;) {
    std::deque<Captured::Chunk> pieces;
    if (reader_done) {
      std::this_thread::sleep_for(nap);
      // With the default poll the naps are 100, 200, 400 and so on to 6400 microseconds, then 10
      // ms.
      nap = std::min<std::chrono::microseconds>(nap * 2, limits.poll);
    } else {
      std::unique_lock<std::mutex> lock(reader.channel.mutex);
      reader.channel.ready.wait_for(lock, limits.poll,
                                    [&] { return !reader.channel.pieces.empty() || reader.channel.finished; });
      pieces.swap(reader.channel.pieces);
      // The reader sets finished after its last piece, and both are taken under one lock, so
      // reader_done means that the queue has nothing more to give.
      reader_done = reader.channel.finished;
    }
    for (Captured::Chunk& piece : pieces) {
      if (record.stopped) {
        // The line a limit cut goes on into what masking may read (inside
        // this loop only a limit has stopped the record).
        if (record.beyond.size() < limits.read_size &&
            record.beyond.find('\n') == std::string::npos)
          record.beyond += std::string_view(piece.second).substr(0, limits.read_size - record.beyond.size());
        continue;
      }
      std::string_view kept = piece.second;
      std::optional<std::string> limit;
      // kept_bytes never exceeds max_bytes, so the subtraction cannot wrap. With a limit of 10 and
      // 8 bytes kept, a piece of 5 keeps 2; output of exactly 10 bytes does not stop the command.
      if (kept_bytes + kept.size() > limits.max_bytes) {
        kept = kept.substr(0, limits.max_bytes - kept_bytes);
        limit = controls::size(limits.max_bytes);
      }
      if (!kept.empty()) {
        // The last allowed line feed ended an earlier piece, so nothing of this one is kept. The
        // line limit replaces a byte limit found above, as it cuts earlier.
        if (kept_lines >= limits.max_lines) {
          kept = {};
          limit = fmt::format("{} lines", limits.max_lines);
        } else {
          std::size_t seen = kept_lines;
          for (std::size_t i = kept.find('\n'); i != std::string_view::npos; i = kept.find('\n', i + 1)) {
            // With a limit of 2 lines, "a\nb\nc" is cut after the second line feed and keeps 4
            // bytes, while "a\nb\n" is kept whole and stops nothing until more arrives.
            if (++seen == limits.max_lines) {
              if (i + 1 < kept.size()) {
                kept = kept.substr(0, i + 1);
                limit = fmt::format("{} lines", limits.max_lines);
              }
              break;
            }
          }
        }
      }
      kept_bytes += kept.size();
      for (char c : kept) kept_lines += c == '\n';
      if (!kept.empty()) record.chunks.emplace_back(piece.first, std::string(kept));
      if (limit) {
        // Starts with the byte right after the cut, so that redact sees the kept end and its
        // continuation as one run.
        record.beyond = std::string(std::string_view(piece.second).substr(kept.size(), limits.read_size));
        record.stopped = fmt::format("the output passed {}, the most vorn capture keeps; stopped the command", *limit);
        // Once the child has been reaped, its process number may belong to another process, so no
        // signal is sent after status is set.
        if (!status) ::kill(pid, SIGKILL);
      }
    }
    if (!status) {
      int s = 0;
      // Asked on each turn even while output arrives, because the command may exit while something
      // it started keeps the pipe open.
      const pid_t r = wait_child(pid, s, WNOHANG);
      if (r < 0) return waiting_failed(errno);
      if (r == pid) {
        status = s;
        exit_at = Clock::now();
      }
    }
    // Ctrl+C stops the command: it is passed on when the terminal did not
    // deliver it already, and a command still running a grace period later
    // is killed; the run then ends as interrupted, without the record.
    if (!interrupted_at && vorn::interrupt::requested()) {
      interrupted_at = Clock::now();
      if (!status && !terminal_interrupts_command()) ::kill(pid, SIGINT);
    }
    if (interrupted_at) {
      if (!status && Clock::now() - *interrupted_at >= limits.grace) {
        ::kill(pid, SIGKILL);
        int s = 0;
        if (wait_child(pid, s, 0) < 0) return waiting_failed(errno);
        status = s;
      }
      // The child has been reaped by now, and unwinding runs Reader's destructor, which ends the
      // thread and closes the pipe.
      if (status) throw vorn::interrupt::Interrupted();
    }
    if (status) {
      // A stopped record takes no more output and an ended reader has none, so the child's exit is
      // all that was awaited.
      if (record.stopped || reader_done) break;
      // Output that arrives within the grace period from a process left in the background is still
      // kept.
      if (Clock::now() - exit_at >= limits.grace) {
        record.stopped = fmt::format(
            "{} exited but something it started still holds its output open; stopped reading {}s later",
            sanitize_terminal_controls(command[0]),
            std::chrono::duration_cast<std::chrono::seconds>(limits.grace).count());
        break;
      }
    }
  }
  // Wakes a reader still waiting on a pipe that others hold open; the join also makes the unlocked
  // look at failure below well defined.
  reader.stop();
  // What the reader could not keep is not silently left out of the record.
  if (reader.channel.failure) std::rethrow_exception(reader.channel.failure);
  // The loop is left by break only where status is set, so it can be read here.
  if (WIFEXITED(*status)) record.code = WEXITSTATUS(*status);
  else if (WIFSIGNALED(*status)) record.signal = WTERMSIG(*status);
  record.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(exit_at - start);
  return record;
}

vorn::Result<Captured, std::string> capture(const std::vector<std::string>& command, std::size_t width) {
  return capture_with_limits(command, width, CaptureLimits{});
}

vorn::Result<std::optional<vorn_ext::redact::Redactor>, std::string> capture_redactor(const ViewerOptions& options,
                                                                                      bool redact) {
  using vorn_ext::redact::Redactor;
  if (!redact && options.redact_patterns.empty()) return std::optional<Redactor>();
  Redactor redactor = redact ? Redactor::secrets() : Redactor();
  for (const std::string& pattern : options.redact_patterns) {
    // pattern is called on an rvalue and hands the redactor back in its result, so it has to be
    // moved into place again before the next turn.
    auto added = std::move(redactor).pattern(pattern);
    if (!added) return vorn::err(fmt::format("--redact-pattern: {}", added.error().text()));
    redactor = std::move(added).value();
  }
  return std::optional<Redactor>(std::move(redactor));
}

// An empty word is not plain, as it would vanish from the line; it becomes two single quotes. A
// single quote inside a word closes the quotes, adds an escaped one and opens them again: it's
// becomes 'it'\''s'.
std::vector<std::string> shell_words(const std::vector<std::string>& command) {
  std::vector<std::string> out;
  for (const std::string& word : command) {
    bool plain = !word.empty();
    for (char c : word) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("-_./=:,+@%").find(c) != std::string_view::npos;
      plain = plain && ok;
    }
    if (plain) {
      out.push_back(word);
      continue;
    }
    std::string q = "'";
    for (char c : word) {
      if (c == '\'') q += "'\\''";
      else q += c;
    }
    q += '\'';
    out.push_back(std::move(q));
  }
  return out;
}

std::string shown_command(const std::vector<std::string>& command) {
  return sanitize_terminal_controls(fmt::format("{}", fmt::join(shell_words(command), " ")));
}

std::unique_ptr<vorn::Renderable> capture_view(const Captured& record) {
  std::string text = vorn::utf8::lossy(record.output());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  vorn::Text content = vorn::from_ansi(text);
  vorn::Panel panel(std::make_unique<vorn::TextRenderable>(std::move(content)));
  // A command ended by a signal has no code, so it is shown as failed.
  const bool ok = record.code && *record.code == 0;
  // Title and subtitle are read as markup, so brackets in the command have to be escaped to appear
  // as typed.
  return std::make_unique<vorn::Panel>(
      std::move(panel)
          .with_title(fmt::format("$ {}", vorn::markup::escape(shown_command(record.command))))
          .with_subtitle(vorn::markup::escape(fmt::format("{} · {}", outcome(record), duration_text(record.elapsed))))
          .with_border_style(ok ? "green" : "red"));
}

// Writes "ok" as false without looking at the record, so it is meant for runs that the caller has
// found to have failed. A code or signal that is not known becomes null.
std::string capture_report(const Captured& record) {
  const std::string message = record.code     ? fmt::format("command exited with status {}", *record.code)
                              : record.signal ? fmt::format("command was killed by signal {}", *record.signal)
                                              : std::string("command was killed by a signal");
  std::vector<std::string> words;
  for (const std::string& w : record.command) words.push_back(json_text(w));
  const auto number = [](const std::optional<std::int32_t>& n) { return n ? std::to_string(*n) : std::string("null"); };
  return fmt::format(
      R"({{"ok":false,"code":"command","exit_code":{},"message":{},"error":{{"message":{}}},"result":{{"command":[{}],"status":{},"signal":{}}}}})",
      record.exit_status(), json_text(message), json_text(message), fmt::join(words, ","), number(record.code),
      number(record.signal));
}

std::string asciicast(const Captured& record, std::size_t width, std::size_t height) {
  const std::string shown = json_text(shown_command(record.command));
  std::string out = fmt::format(
      R"({{"version":2,"width":{},"height":{},"command":{},"title":{},"env":{{"TERM":"xterm-256color"}}}})"
      "\n",
      width, height, shown, shown);
  // Writes a line feed as CR LF, since on a terminal playing the recording a line feed alone moves
  // down without going back to the first column. An existing CR LF stays one pair: its CR is
  // skipped, then written again with the line feed.
  auto event = [&](std::string_view bytes, std::chrono::nanoseconds at) {
    std::string text = vorn::utf8::lossy(bytes);
    std::string lines;
    lines.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      if (text[i] == '\n') lines += '\r';
      lines += text[i];
    }
    out += fmt::format("[{},\"o\",{}]\n", seconds_text(at), json_text(lines));
  };
  std::string pending;
  for (const Captured::Chunk& c : record.chunks) {
    pending += c.second;
    // Looks back at most three bytes, the longest start of a character that can be cut short. With
    // E2 82 at the end, 82 is passed over and E2 found at back 2, so two bytes wait for the next
    // piece.
    std::size_t held = 0;
    for (std::size_t back = 1; back <= 3 && back <= pending.size(); ++back) {
      const auto b = static_cast<unsigned char>(pending[pending.size() - back]);
      if ((b & 0xc0) == 0x80) continue;
      if (incomplete_utf8(std::string_view(pending).substr(pending.size() - back))) held = back;
      break;
    }
    if (pending.size() > held) event(std::string_view(pending).substr(0, pending.size() - held), c.first);
    pending.erase(0, pending.size() - held);
  }
  // Bytes still held now will not be completed and go out through the lossy decoding. They came
  // from a chunk, so back() has an element.
  if (!pending.empty()) event(pending, record.chunks.back().first);
  return out;
}

vorn::Result<CastFile, std::string> CastFile::create(const std::string& path) {
  vorn::Result<vorn::FileReplacement, int> file = vorn::FileReplacement::open(path);
  if (!file) return vorn::err(fmt::format("cannot write {}: {}", controls::name(path), os_error(file.error())));
  // The trial temporary file goes again at once.
  if (!file->in_place()) return CastFile(path, std::nullopt);
  return CastFile(path, std::move(file).value());
}

// file_ is already set when create kept the file open for writing in place. Otherwise the path is
// opened again here, which can fail now even though the trial succeeded.
std::optional<std::string> CastFile::commit(std::string_view text) {
  const auto failed = [&](int code) { return fmt::format("cannot write {}: {}", controls::name(path_), os_error(code)); };
  if (!file_) {
    vorn::Result<vorn::FileReplacement, int> opened = vorn::FileReplacement::open(path_);
    if (!opened) return failed(opened.error());
    file_.emplace(std::move(opened).value());
  }
  file_->write(text);
  if (const int e = file_->commit(); e != 0) return failed(e);
  return std::nullopt;
}

}  // namespace vorn_cli::viewers
