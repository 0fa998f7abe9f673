#include "vorn_ext/workflow/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "vorn/ansi.h"
#include "vorn/console.h"
#include "vorn/program_path.h"
#include "vorn/spawn_signals.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/threads.h"
#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_ext/diagnostic/diagnostic.h"
#include "vorn_ext/sanitize.h"
#include "vorn/unique_fd.h"

extern char** environ;

namespace vorn_ext::workflow::command {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string os_error_text(int code) {
  char buffer[256];
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, code);
}

Duration to_duration(SteadyClock::duration d) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  if (nanos <= 0) return {};
  return {static_cast<std::uint64_t>(nanos / 1'000'000'000), static_cast<std::uint32_t>(nanos % 1'000'000'000)};
}

std::chrono::nanoseconds to_chrono(Duration d) { return std::chrono::nanoseconds(format::wait_nanos(d)); }

bool is_shell_safe(std::string_view word) {
  if (word.empty()) return false;
  for (std::size_t i = 0; i < word.size();) {
    char32_t c;
    const std::size_t n = vorn::utf8::scan(word, i, c);
    if (n == 0) return false;
    i += n;
    if (c < 0x80) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
      if (std::string_view("_-./=:,+@%^").find(static_cast<char>(c)) != std::string_view::npos) continue;
      return false;
    }
    const auto u = static_cast<UChar32>(c);
    const auto category = u_charType(u);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || category == U_DECIMAL_DIGIT_NUMBER ||
        category == U_LETTER_NUMBER || category == U_OTHER_NUMBER) {
      continue;
    }
    return false;
  }
  return true;
}

using Fd = vorn::UniqueFd;

// 0, or the errno of the failure.
int make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return 0;
}

// The lines the pump threads send to the running loop. Unbounded; knows when
// both senders are gone, when the receiver has stopped listening, and when a
// sender saw the child end (so that the loop need not wait out its tick).
class LineQueue {
 public:
  enum class Got { Line, TimedOut, Closed, Exited };

  // False once the receiver has stopped: the sender should end.
  bool send(Stream stream, std::string bytes) {
    {
      std::lock_guard lock(mutex_);
      if (receiver_gone_) return false;
      messages_.emplace_back(stream, std::move(bytes));
    }
    ready_.notify_one();
    return true;
  }
  // `send` of each line in order, under one lock and with one wake-up (the
  // lines of one read); `lines` is left empty.
  bool send_all(Stream stream, std::vector<std::string>& lines) {
    if (lines.empty()) return true;
    {
      std::lock_guard lock(mutex_);
      if (receiver_gone_) return false;
      for (std::string& l : lines) messages_.emplace_back(stream, std::move(l));
    }
    lines.clear();
    ready_.notify_one();
    return true;
  }
  void sender_done() {
    {
      std::lock_guard lock(mutex_);
      --senders_;
    }
    ready_.notify_one();
  }
  void receiver_done() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    messages_.clear();
  }
  void child_exited() {
    {
      std::lock_guard lock(mutex_);
      exited_ = true;
    }
    ready_.notify_one();
  }
  void set_senders(int n) {
    std::lock_guard lock(mutex_);
    senders_ = n;
  }
  // A sender that failed (out of memory) keeps the first failure here.
  void failed(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
  }
  std::exception_ptr failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  // Waits up to `wait` for a line, the end of both senders or, when
  // `until_exit`, a sender's notice of the child's end (given out once).
  Got receive(std::chrono::nanoseconds wait, std::pair<Stream, std::string>& out, bool until_exit) {
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return !messages_.empty() || senders_ == 0 || (until_exit && exited_); };
    // Reading the clock for a wait costs more than a line: not when one is there.
    if (!ready()) ready_.wait_for(lock, wait, ready);
    if (!messages_.empty()) {
      out = std::move(messages_.front());
      messages_.pop_front();
      return Got::Line;
    }
    if (senders_ == 0) return Got::Closed;
    if (until_exit && exited_) {
      exited_ = false;
      return Got::Exited;
    }
    return Got::TimedOut;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<Stream, std::string>> messages_;
  int senders_ = 0;
  bool receiver_gone_ = false;
  bool exited_ = false;
  std::exception_ptr failure_;
};

// Reads `pipe` to its end (or a read error, or `stop` becoming readable or
// closed) and sends every line, its line feed kept; the last piece of the
// stream may have none. While it reads it also watches `child` (a process
// descriptor, or -1), and tells the queue once when the child has ended: a
// background process may keep the pipe open long after that.
void pump_lines(Fd& pipe, int stop, int child, Stream stream, LineQueue& queue) {
  char buffer[8192];
  std::string line;
  std::vector<std::string> complete;  // the lines ended by one read
  bool open = true;
  while (open) {
    pollfd fds[3] = {{pipe.get(), POLLIN, 0}, {stop, POLLIN, 0}, {child, POLLIN, 0}};
    const int ready = ::poll(fds, child >= 0 ? 3 : 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if (child >= 0 && fds[2].revents != 0) {
      queue.child_exited();
      child = -1;
    }
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const std::size_t feed = chunk.find('\n');
      if (feed == std::string_view::npos) {
        line.append(chunk);
        break;
      }
      line.append(chunk.substr(0, feed + 1));
      chunk.remove_prefix(feed + 1);
      complete.push_back(std::exchange(line, std::string()));
    }
    open = queue.send_all(stream, complete);
  }
  if (open && !line.empty()) queue.send(stream, std::move(line));
}

// `pump_lines`, then the sender's end; a failure on the way ends the pump and
// is kept for the run, which would otherwise report lines left out as none.
void pump(Fd pipe, int stop, int child, Stream stream, LineQueue& queue) {
  try {
    pump_lines(pipe, stop, child, stream, queue);
  } catch (...) {
    queue.failed(std::current_exception());
  }
  pipe.reset();
  queue.sender_done();
}

// The program's path in the PATH of `env` when it has one; nullopt when the
// caller's PATH applies. `error` gets the errno when nothing fits.
std::optional<std::string> resolve_in(const std::vector<std::string>& env, const std::string& program, int& error) {
  if (program.find('/') != std::string::npos) return std::nullopt;
  const std::string* path = nullptr;
  for (const std::string& entry : env) {
    if (entry.starts_with("PATH=")) path = &entry;
  }
  if (path == nullptr) return std::nullopt;
  return vorn::find_on_path(std::string_view(*path).substr(5), program, error).value_or(std::string());
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The child started, or the errno of the failure.
struct Spawned {
  pid_t pid = -1;
  int error = 0;
  Fd out;
  Fd err;
};

Spawned spawn(const Command& command) {
  Spawned result;
  bool nul = has_nul(command.program) || (command.cwd && has_nul(*command.cwd));
  for (const auto& a : command.args) nul = nul || has_nul(a);
  if (command.env) {
    for (const auto& e : *command.env) nul = nul || has_nul(e);
  }
  if (nul) {
    result.error = EINVAL;
    return result;
  }
  Fd out_write, err_write;
  if (int e = make_pipe(result.out, out_write); e != 0) {
    result.error = e;
    return result;
  }
  if (int e = make_pipe(result.err, err_write); e != 0) {
    result.error = e;
    return result;
  }

  std::vector<std::string> argv_storage;
  argv_storage.reserve(command.args.size() + 1);
  argv_storage.push_back(command.program);
  for (const auto& a : command.args) argv_storage.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_storage;
  std::vector<char*> envp;
  if (command.env) {
    env_storage = *command.env;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  std::optional<std::string> resolved;
  if (command.env) {
    int error = 0;
    resolved = resolve_in(*command.env, command.program, error);
    if (resolved && resolved->empty()) {
      result.error = error;
      return result;
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (int e = ::posix_spawn_file_actions_init(&actions); e != 0) {
    result.error = e;
    return result;
  }
  if (int e = ::posix_spawnattr_init(&attributes); e != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    result.error = e;
    return result;
  }
  int e = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (e == 0) e = ::posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  if (e == 0) e = ::posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  if (e == 0 && command.cwd) e = ::posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());
  // A session of its own, and so a process group of its own, so that a
  // cancel reaches its children too; and no controlling terminal: a program
  // that asks the terminal for input (a password prompt) fails at once
  // instead of being stopped in the background for good, and none writes
  // to the terminal past the capture. No blocked signals, and the pipe
  // signals at their defaults whatever the caller ignores.
  if (e == 0) e = vorn::set_shell_signals(attributes, {}, POSIX_SPAWN_SETSID);
  if (e == 0) {
    char* const* env = command.env ? envp.data() : environ;
    pid_t pid = -1;
    if (resolved) {
      e = ::posix_spawn(&pid, resolved->c_str(), &actions, &attributes, argv.data(), env);
    } else {
      e = ::posix_spawnp(&pid, command.program.c_str(), &actions, &attributes, argv.data(), env);
    }
    if (e == 0) result.pid = pid;
  }
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  result.error = e;
  return result;
}

// A descriptor that becomes readable when the child ends; none where the
// system has no process descriptors (the run then sees the end at its ticks).
Fd process_fd(pid_t pid) { return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

// Waits up to `wait` for the process of `child` to end, or the whole `wait`
// without a descriptor. True when it has ended.
bool wait_for_end(const Fd& child, std::chrono::nanoseconds wait) {
  if (!child) {
    std::this_thread::sleep_for(wait);
    return false;
  }
  const auto until = SteadyClock::now() + wait;
  while (true) {
    const auto left = std::max(std::chrono::nanoseconds(0),
                               std::chrono::duration_cast<std::chrono::nanoseconds>(until - SteadyClock::now()));
    const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                           static_cast<long>(left.count() % 1'000'000'000)};
    pollfd fd{child.get(), POLLIN, 0};
    const int ready = ::ppoll(&fd, 1, &timeout, nullptr);
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) {
      if (ready < 0) std::this_thread::sleep_until(until);
      return false;
    }
  }
}

// Kills the child's process group (the child alone when the group is gone).
void kill_group(pid_t pid) {
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

void reap(pid_t pid) {
  int ignored = 0;
  while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
  }
}

std::string decode_line(std::string bytes) {
  if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  if (vorn::utf8::is_valid(bytes)) return bytes;
  return vorn::utf8::lossy(bytes);
}

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A line of output ready for the ANSI decoder: colours kept, every other
// control made visible or dropped, and the bidirectional controls escaped
// too, so that the line cannot reorder what follows it.
std::string decodable(std::string_view line) {
  std::string text = sanitize::sanitize_ansi_for_decoder(line);
  if (text.find('\xE2') == std::string::npos && text.find('\xD8') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    const std::size_t n = vorn::utf8::decode(text, i, c);
    if (sanitize::is_bidi_control(c)) {
      out += fmt::format("\\u{{{:04X}}}", static_cast<std::uint32_t>(c));
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

void append_styled(vorn::Text& text, std::string_view part, const vorn::Style& style) {
  if (style.is_null()) {
    text.append(part);
  } else {
    text.append(part, vorn::StyleType(style));
  }
}

void set_base(vorn::Text& text, const vorn::Style& style) {
  if (!style.is_null()) text.set_base_style(vorn::StyleType(style));
}

}  // namespace

std::string_view stream_name(Stream stream) { return stream == Stream::Stdout ? "stdout" : "stderr"; }

bool CommandStatus::failed() const {
  return (kind_ == Kind::Exited && code_ != 0) || kind_ == Kind::Signal || kind_ == Kind::FailedToStart;
}

std::string CommandStatus::detail() const {
  switch (kind_) {
    case Kind::Exited: return code_ == 0 ? std::string() : fmt::format("exit {}", code_);
    case Kind::Signal: return fmt::format("signal {}", code_);
    case Kind::FailedToStart: return "failed to start";
    case Kind::Running:
    case Kind::Cancelled: break;
  }
  return {};
}

State CommandStatus::state() const {
  switch (kind_) {
    case Kind::Running: return State::Running;
    case Kind::Exited: return code_ == 0 ? State::Succeeded : State::Failed;
    case Kind::Signal:
    case Kind::FailedToStart: return State::Failed;
    case Kind::Cancelled: return State::Cancelled;
  }
  return State::Failed;
}

std::string quote(std::string_view word) {
  if (is_shell_safe(word)) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

CommandRecord::CommandRecord(std::string program_, std::vector<std::string> args_)
    : program(std::move(program_)), args(std::move(args_)) {}

CommandRecord CommandRecord::from_command(const Command& command) {
  CommandRecord record;
  record.program = vorn::utf8::lossy(command.program);
  for (const auto& a : command.args) record.args.push_back(vorn::utf8::lossy(a));
  if (command.cwd) record.cwd = vorn::utf8::lossy(*command.cwd);
  return record;
}

void CommandRecord::push(Stream stream, std::string_view text) {
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    if (feed == std::string_view::npos) {
      lines.push_back({std::string(text), stream});
      return;
    }
    std::string_view piece = text.substr(0, feed);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    lines.push_back({std::string(piece), stream});
    text.remove_prefix(feed + 1);
  }
}

std::string CommandRecord::output(Stream stream) const {
  std::string out;
  bool first = true;
  for (const OutputLine& line : lines) {
    if (line.stream != stream) continue;
    if (!first) out += '\n';
    out += line.text;
    first = false;
  }
  return out;
}

std::string CommandRecord::command_line() const {
  std::string out = quote(program);
  for (const std::string& a : args) {
    out += ' ';
    out += quote(a);
  }
  return out;
}

std::optional<diagnostic::Diagnostic> CommandRecord::diagnostic() const {
  const std::string shown = "`" + inert_line(command_line()) + "`";
  std::string message;
  switch (status.kind()) {
    case CommandStatus::Kind::Exited:
      if (status.code() == 0) return std::nullopt;
      message = fmt::format("{} exited with code {}", shown, status.code());
      break;
    case CommandStatus::Kind::Signal:
      message = fmt::format("{} was terminated by signal {}", shown, status.code());
      break;
    case CommandStatus::Kind::FailedToStart:
      message = fmt::format("{} could not start: {}", shown,
                            sanitize::sanitize_terminal_and_bidi_controls(status.reason()));
      break;
    case CommandStatus::Kind::Running:
    case CommandStatus::Kind::Cancelled: return std::nullopt;
  }
  diagnostic::Diagnostic d = diagnostic::Diagnostic(std::move(message))
                                 .level(diagnostic::Level::Error)
                                 .view(diagnostic::View::Compact)
                                 .overflow(layout::overflow::OverflowPolicy::Fold);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->stream != Stream::Stderr) continue;
    vorn::AnsiDecoder decoder;
    const vorn::Text decoded = decoder.decode_line(sanitize::sanitize_ansi_for_decoder(it->text));
    const std::string_view cause = trim(decoded.plain());
    if (!cause.empty()) {
      d = std::move(d).cause(sanitize::sanitize_single_line(cause));
      break;
    }
  }
  return d;
}

std::vector<vorn::Segment> CommandRecord::vorn_render(const vorn::Console& console,
                                                      const vorn::ConsoleOptions& options) const {
  CommandView view(*this);
  view.tail = 10;
  return view.vorn_render(console, options);
}

CommandRunner& CommandRunner::tick(Duration tick) {
  if (tick.seconds == 0 && tick.nanos <= 1'000'000) tick = {0, 1'000'000};
  tick_ = tick;
  return *this;
}

CommandRunner& CommandRunner::cancel(CancelToken token) {
  cancel_ = std::move(token);
  return *this;
}

CommandRunner& CommandRunner::on_update(Callback callback) {
  on_update_ = std::move(callback);
  return *this;
}

CommandRecord CommandRunner::run(const Command& command) const {
  CommandRecord record = CommandRecord::from_command(command);
  const auto start = SteadyClock::now();
  Spawned child = spawn(command);
  if (child.pid < 0) {
    record.status = CommandStatus::failed_to_start(os_error_text(child.error));
    return record;
  }
  const pid_t pid = child.pid;
  const Fd ended = process_fd(pid);

  // The callback cannot stop the run: whatever it throws is dropped here.
  const auto update = [&] {
    if (!on_update_) return;
    try {
      on_update_(record);
    } catch (...) {
    }
  };

  LineQueue queue;
  Fd stop_read, stop_write;
  std::thread pumps[2];
  std::string thread_error;
  if (int e = make_pipe(stop_read, stop_write); e != 0) {
    thread_error = os_error_text(e);
  } else {
    queue.set_senders(2);
    try {
      const int stop = stop_read.get();
      const int watch = ended.get();
      pumps[0] = vorn::start_thread([pipe = std::move(child.out), stop, watch, &queue]() mutable {
        pump(std::move(pipe), stop, watch, Stream::Stdout, queue);
      });
      pumps[1] = vorn::start_thread([pipe = std::move(child.err), stop, watch, &queue]() mutable {
        pump(std::move(pipe), stop, watch, Stream::Stderr, queue);
      });
    } catch (const std::exception& error) {
      thread_error = error.what();
    }
  }
  // Ends the pumps (they see the stop pipe close) and waits for them. Lines
  // they had already queued were written before the end and are kept, even
  // when a slow callback left them waiting past the drain limit.
  std::pair<Stream, std::string> message;
  const auto stop_pumps = [&] {
    stop_write.reset();
    for (std::thread& t : pumps) {
      if (t.joinable()) t.join();
    }
    while (queue.receive(std::chrono::nanoseconds(0), message, false) == LineQueue::Got::Line) {
      record.lines.push_back({decode_line(std::move(message.second)), message.first});
    }
    queue.receiver_done();
  };
  if (!thread_error.empty()) {
    kill_group(pid);
    reap(pid);
    stop_pumps();
    record.status = CommandStatus::failed_to_start(fmt::format("cannot capture the output: {}", thread_error));
    return record;
  }

  const std::chrono::nanoseconds tick = to_chrono(tick_);
  bool queue_open = true;
  bool killed = false;
  bool exit_seen = false;
  int raw_status = 0;
  bool end_noticed = false;  // the descriptor told of the end once already
  SteadyClock::time_point drain_start;
  const auto drain = std::chrono::seconds(1);
  while (true) {
    if (queue_open) {
      // After the exit only what is left of the drain's second is waited for.
      std::chrono::nanoseconds wait = tick;
      if (exit_seen) {
        wait = std::min(wait, std::chrono::duration_cast<std::chrono::nanoseconds>(drain_start + drain -
                                                                                    SteadyClock::now()));
      }
      switch (queue.receive(std::max(wait, std::chrono::nanoseconds(0)), message, !exit_seen)) {
        case LineQueue::Got::Line:
          record.lines.push_back({decode_line(std::move(message.second)), message.first});
          if (!exit_seen) record.duration = to_duration(SteadyClock::now() - start);
          update();
          break;
        case LineQueue::Got::TimedOut:
          if (!exit_seen) {
            record.duration = to_duration(SteadyClock::now() - start);
            update();
          }
          break;
        case LineQueue::Got::Closed: queue_open = false; break;
        case LineQueue::Got::Exited: break;  // polled below
      }
    } else if (!exit_seen) {
      // Both pipes are closed: the child is ending, or goes on without them.
      // Its end cuts the tick short (once: should the poll below not see it,
      // the loop goes on sleeping whole ticks rather than spinning).
      if (!end_noticed && wait_for_end(ended, tick)) {
        end_noticed = true;
      } else {
        if (end_noticed) std::this_thread::sleep_for(tick);
        record.duration = to_duration(SteadyClock::now() - start);
        update();
      }
    }
    if (!exit_seen && !killed && cancel_ && cancel_->is_cancelled()) {
      kill_group(pid);
      killed = true;
    }
    if (!exit_seen) {
      int status = 0;
      pid_t done;
      while ((done = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
      }
      if (done == pid) {
        record.duration = to_duration(SteadyClock::now() - start);
        raw_status = status;
        exit_seen = true;
        drain_start = SteadyClock::now();
      } else if (done < 0) {
        const int error = errno;
        record.duration = to_duration(SteadyClock::now() - start);
        kill_group(pid);
        reap(pid);
        stop_pumps();
        record.status = killed ? CommandStatus::cancelled() : CommandStatus::failed_to_start(os_error_text(error));
        return record;
      }
    }
    if (exit_seen && (!queue_open || SteadyClock::now() - drain_start >= drain)) break;
  }
  stop_pumps();
  if (std::exception_ptr failure = queue.failure()) std::rethrow_exception(failure);
  if (killed) {
    record.status = CommandStatus::cancelled();
  } else if (WIFEXITED(raw_status)) {
    record.status = CommandStatus::exited(WEXITSTATUS(raw_status));
  } else if (WIFSIGNALED(raw_status)) {
    record.status = CommandStatus::signal(WTERMSIG(raw_status));
  } else {
    record.status = CommandStatus::exited(-1);
  }
  return record;
}

std::vector<vorn::Segment> CommandView::vorn_render(const vorn::Console& console,
                                                    const vorn::ConsoleOptions& options) const {
  const CommandRecord& r = *record;
  const State state = r.state();
  const vorn::Style status = style(console, status_style(state));
  const Look drawn = drawn_look(look, options);
  const bool unicode = drawn.symbols == SymbolSet::Unicode;
  std::vector<vorn::Text> texts;

  vorn::Text header;
  append_styled(header, drawn.marker(state, r.duration), status);
  header.append(" ");
  append_styled(header, "$ ", style(console, "workflow.prompt"));
  append_styled(header, inert_line(r.command_line()), style(console, "workflow.command"));
  if (const std::string detail = r.status.detail(); !detail.empty()) {
    header.append("  ");
    append_styled(header, detail, status);
  }
  if (r.status.kind() != CommandStatus::Kind::FailedToStart) {
    header.append("  ");
    append_styled(header, format::duration_with(r.duration, !unicode), style(console, "workflow.duration"));
  }
  texts.push_back(std::move(header));

  if (show_cwd && r.cwd) {
    vorn::Text cwd;
    cwd.append("  in " + inert_line(*r.cwd));
    set_base(cwd, style(console, "workflow.cwd"));
    texts.push_back(std::move(cwd));
  }

  std::size_t hidden = 0;
  if (!(full_on_failure && r.status.failed()) && tail && r.lines.size() > *tail) {
    hidden = r.lines.size() - *tail;
    vorn::Text line;
    line.append(fmt::format("  {} {} {} hidden", unicode ? "\u2026" : "...", hidden, hidden == 1 ? "line" : "lines"));
    set_base(line, style(console, "workflow.hidden"));
    texts.push_back(std::move(line));
  }

  vorn::AnsiDecoder out_decoder, err_decoder;
  const vorn::Style out_style = style(console, "workflow.stdout");
  const vorn::Style err_style = style(console, "workflow.stderr");
  const vorn::Style gutter_style = style(console, "workflow.gutter");
  for (std::size_t i = 0; i < r.lines.size(); ++i) {
    const OutputLine& line = r.lines[i];
    const bool is_err = line.stream == Stream::Stderr;
    vorn::AnsiDecoder& decoder = is_err ? err_decoder : out_decoder;
    if (i < hidden) {
      // A hidden line only passes its colours on; one without an escape has
      // none to pass (the sanitiser makes no escape of anything else).
      if (line.text.find('\x1b') != std::string::npos) (void)decoder.decode_line(decodable(line.text));
      continue;
    }
    vorn::Text decoded = decoder.decode_line(decodable(line.text));
    vorn::Text shown;
    shown.append("  ");
    if (is_err) {
      append_styled(shown, "!", err_style);
    } else {
      append_styled(shown, unicode ? "\u2502" : "|", gutter_style);
    }
    shown.append(" ");
    set_base(decoded, is_err ? err_style : out_style);
    shown.append_text(decoded);
    texts.push_back(std::move(shown));
  }

  std::vector<vorn::Segment> segments = render_texts(console, options, texts);
  if (show_diagnostic) {
    if (std::optional<diagnostic::Diagnostic> d = r.diagnostic()) {
      for (const std::string& h : help) *d = std::move(*d).help(sanitize::sanitize_terminal_and_bidi_controls(h));
      if (!help.empty()) *d = std::move(*d).view(diagnostic::View::Expanded);
      if (!segments.empty()) segments.push_back(vorn::Segment::line());
      vorn::ConsoleOptions unbounded = options;
      unbounded.height.reset();
      for (auto& s : d->vorn_render(console, unbounded)) segments.push_back(std::move(s));
    }
  }
  return segments;
}

std::vector<vorn::Segment> OwnedCommandView::vorn_render(const vorn::Console& console,
                                                         const vorn::ConsoleOptions& options) const {
  CommandView view(record);
  view.tail = tail;
  view.help = help;
  view.look = look;
  view.full_on_failure = full_on_failure;
  view.show_cwd = show_cwd;
  view.show_diagnostic = show_diagnostic;
  if (policy) {
    view.look.symbols = policy->status_symbols;
    view.look.animate = !(policy->screen_reader || policy->no_animation || policy->reduced_motion);
  }
  return view.vorn_render(console, options);
}

}  // namespace vorn_ext::workflow::command
