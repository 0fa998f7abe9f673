/*
 * Runs a shell command for one item in the background and shows its output as a pane. The first
 * render spawns `sh` and returns a placeholder; two reader threads fill one buffer for each output
 * stream, and a watcher thread waits for the child, builds the final text and stores it for later
 * renders. The pane and the watcher hold the shared state jointly, so the detached watcher can
 * outlive the pane. Whoever takes the pid out of that state, be it watcher, destructor or failed
 * start, is the one that reaps the child.
 */
#include "vorn_cli/command_preview.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "vorn/ansi.h"
#include "vorn/measure.h"
#include "vorn/text.h"
#include "vorn/spawn_signals.h"
#include "vorn/text_render.h"
#include "vorn/threads.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/controls.h"

extern char** environ;

namespace vorn_cli::interactive {

namespace {

using Clock = std::chrono::steady_clock;

// Counted from the start of the watcher thread; a child still running after it is killed with its
// group.
constexpr auto TIMEOUT = std::chrono::seconds(5);
constexpr auto POLL = std::chrono::milliseconds(20);
// How long the watcher waits, once the child has ended, for the readers to reach the end of their
// pipes.
constexpr auto GRACE = std::chrono::milliseconds(200);
constexpr auto GRACE_POLL = std::chrono::milliseconds(10);
constexpr std::size_t READ_SIZE = 8192;
// One byte more than is shown, so that a full buffer can be told from output of exactly 1 MiB:
// 1048577 bytes read exceed SHOWN_CAP and set the cut note, 1048576 do not.
constexpr std::size_t STREAM_CAP = (1u << 20) + 1;
constexpr std::size_t SHOWN_CAP = 1u << 20;
constexpr std::size_t MAX_LINES = 1000;

// Filled by one reader and copied by the watcher. Shared ownership lets a reader that is still
// blocked go on after the watcher has stopped waiting for it.
struct Buffer {
  std::mutex mutex;
  std::string bytes;
  std::atomic<bool> done{false};
};

// Takes ownership of `fd` and closes it on every way out. At the cap it stops reading, so a child
// that writes on meets a closed pipe.
void read_stream(int fd, std::shared_ptr<Buffer> buffer) {
  char chunk[READ_SIZE];
  try {
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard<std::mutex> lock(buffer->mutex);
      const std::size_t room = STREAM_CAP - buffer->bytes.size();
      buffer->bytes.append(chunk, std::min(room, static_cast<std::size_t>(n)));
      if (buffer->bytes.size() >= STREAM_CAP) break;
    }
  } catch (const std::bad_alloc&) {
    // What was read so far is shown.
  }
  ::close(fd);
  // Set on errors and at the cap too, because the watcher's grace loop looks at nothing else.
  buffer->done = true;
}

// The negative pid addresses the process group, which the child leads because start() spawns it
// with process group 0. The wait then reaps the child; call this only with a pid taken out of
// `Shared::child`, so that nobody else waits for it.
void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// `state` moves from NotStarted to Running to Done and, with `text`, is guarded by `state_mutex`;
// the pid has a lock of its own, so rendering does not contend with the watcher's polling.
struct CommandPreview::Shared {
  enum class State { NotStarted, Running, Done };
  std::mutex state_mutex;
  State state = State::NotStarted;
  vorn::Text text;
  // The running child; none when none runs (taken by the watcher or the drop).
  std::mutex child_mutex;
  std::optional<pid_t> child;

  void store(vorn::Text t) {
    std::lock_guard<std::mutex> lock(state_mutex);
    text = std::move(t);
    state = State::Done;
  }
};

namespace {

using Shared = CommandPreview::Shared;

vorn::Text styled(const std::string& text) { return vorn::from_ansi(controls::keep_colors(text)); }

void watch_child(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Buffer>& out,
                 const std::shared_ptr<Buffer>& err) {
  const Clock::time_point start = Clock::now();
  bool timed_out = false;
  std::optional<int> status;
  for (;;) {
    // Sleeps before taking the lock, which leaves the destructor room to take the child between
    // polls.
    std::this_thread::sleep_for(POLL);
    // Held across both the wait and the reset: once reaped, a pid may be reused by the system, so
    // the destructor must not find it here any more.
    std::lock_guard<std::mutex> lock(shared->child_mutex);
    if (!shared->child) return;  // the pane was dropped
    const pid_t pid = *shared->child;
    int st = 0;
    pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      status = st;
      shared->child.reset();
      break;
    }
    if (r == 0 && Clock::now() - start < TIMEOUT) continue;
    if (r < 0 && errno == EINTR) continue;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while ((r = ::waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
    }
    if (r == pid) status = st;
    timed_out = true;
    shared->child.reset();
    break;
  }
  // A background process started by the command can keep the pipes open after the shell has
  // exited. The output is therefore taken as it stands after at most 200 ms.
  const Clock::time_point grace = Clock::now() + GRACE;
  while (!(out->done && err->done) && Clock::now() < grace) std::this_thread::sleep_for(GRACE_POLL);
  std::string stdout_bytes, stderr_bytes;
  {
    std::lock_guard<std::mutex> lock(out->mutex);
    stdout_bytes = out->bytes;
  }
  {
    std::lock_guard<std::mutex> lock(err->mutex);
    stderr_bytes = err->bytes;
  }
  // An exit by signal counts as failure, just like a non-zero code; stderr is shown only in those
  // cases or after a timeout.
  const bool success = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0 && !timed_out;
  shared->store(styled(CommandPreview::shown_output(std::move(stdout_bytes), stderr_bytes, success, timed_out)));
}

// Waits for the child and shows what it wrote; a failure on the way (out of
// memory) is shown in its place rather than leaving the pane waiting.
void watch(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Buffer>& out,
           const std::shared_ptr<Buffer>& err) {
  try {
    watch_child(shared, out, err);
  } catch (const std::bad_alloc&) {
    shared->store(vorn::Text("preview failed: out of memory"));
  }
}

// The environment with COLUMNS set to `width`.
std::vector<std::string> child_environment(std::size_t width) {
  // An inherited COLUMNS is left out, so the child gets a single setting.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "COLUMNS=", 8) != 0) env.emplace_back(*e);
  env.push_back(fmt::format("COLUMNS={}", width));
  return env;
}

std::string start_failure(int code) { return fmt::format("preview failed: {}", std::strerror(code)); }

// Starts the child and its threads; the failure text when it cannot start.
std::optional<std::string> start(const std::shared_ptr<Shared>& shared, const std::string& line,
                                 const std::string* item, std::size_t width) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these descriptors out of other programs started meanwhile; a stray copy of
  // a write end would keep the reader from seeing end of file. The child's copies on 1 and 2, made
  // by dup2, stay open.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return start_failure(errno);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    // Saved first, as close() may overwrite errno.
    const int code = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return start_failure(code);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawnattr_init(&attr);
  // Group 0 makes the child the leader of a new group, which the kills by negative pid depend on.
  // The attribute takes effect only with the POSIX_SPAWN_SETPGROUP flag passed below.
  posix_spawnattr_setpgroup(&attr, 0);
  vorn::set_shell_signals(attr, {SIGINT, SIGQUIT}, POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> env = child_environment(width);
  std::vector<char*> envp;
  // These pointers lead into the strings of `env`, which must stay unchanged until the spawn.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // sh -c LINE sh ITEM: the item is the shell's first positional parameter.
  std::string sh = "sh", dash_c = "-c", command = line, name = "sh", parameter = item ? *item : "";
  // Without "{}" in the command the item is not passed at all.
  char* argv[] = {sh.data(), dash_c.data(), command.data(), name.data(), parameter.data(), nullptr};
  if (!item) argv[3] = nullptr;
  pid_t pid = 0;
  // Returns the error code itself rather than setting errno.
  const int spawned = ::posix_spawnp(&pid, "sh", &actions, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return start_failure(spawned);
  }
  auto out = std::make_shared<Buffer>();
  auto err = std::make_shared<Buffer>();
  {
    // The pid must be in place before the watcher starts, since the watcher takes an empty `child`
    // to mean that the pane is gone.
    std::lock_guard<std::mutex> lock(shared->child_mutex);
    shared->child = pid;
  }
  // Read ends that no thread owns yet. An entry becomes -1 once its reader has started, so the
  // handler below does not close a descriptor that the reader will close.
  int pending[2] = {out_pipe[0], err_pipe[0]};
  try {
    vorn::start_thread([fd = pending[0], out] { read_stream(fd, out); }).detach();
    pending[0] = -1;
    vorn::start_thread([fd = pending[1], err] { read_stream(fd, err); }).detach();
    pending[1] = -1;
    vorn::start_thread([shared, out, err] { watch(shared, out, err); }).detach();
  } catch (const std::exception& e) {
    // No thread to read or to wait: stop the child here and show why.
    for (int fd : pending)
      if (fd >= 0) ::close(fd);
    std::optional<pid_t> child;
    {
      std::lock_guard<std::mutex> lock(shared->child_mutex);
      // Swapping leaves `child` empty, so the destructor does not kill and wait a second time.
      child.swap(shared->child);
    }
    if (child) kill_group(*child);
    return fmt::format("preview failed: {}", e.what());
  }
  return std::nullopt;
}

}  // namespace

CommandPreview::CommandPreview(std::string command, std::string item)
    : command_(std::move(command)), item_(std::move(item)), shared_(std::make_shared<Shared>()) {}

// Kills a running child and blocks until it is reaped. The watcher then finds no pid and ends
// without storing a text.
CommandPreview::~CommandPreview() {
  std::optional<pid_t> child;
  {
    std::lock_guard<std::mutex> lock(shared_->child_mutex);
    child.swap(shared_->child);
  }
  if (child) kill_group(*child);
}

std::string CommandPreview::command_line(std::string_view command) {
  // The item reaches the shell as "$1", never as text of the command line, so
  // no quoting inside the template can make the shell read it as code. The
  // reference is written to suit the quotes around each "{}": "$1" outside
  // quotes, $1 inside the template's double quotes, and '"$1"' (closing and
  // reopening them) inside its single quotes.
  enum class Quote { None, Single, Double } quote = Quote::None;
  std::string out;
  // Follows the shell's quoting one character at a time. For example, `grep '{}' f` becomes `grep
  // ''"$1"'' f`, and `echo "a {}"` becomes `echo "a $1"`.
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '{' && i + 1 < command.size() && command[i + 1] == '}') {
      out += quote == Quote::None ? "\"$1\"" : quote == Quote::Double ? "$1" : "'\"$1\"'";
      ++i;
      continue;
    }
    out += c;
    // Within single quotes a backslash is an ordinary character, so this test comes before the
    // escape case.
    if (quote == Quote::Single) {
      if (c == '\'') quote = Quote::None;
    } else if (c == '\\' && i + 1 < command.size()) {
      // The escaped character is copied unexamined: `\"` does not change the quote state, and
      // `\{}` stays as written.
      out += command[++i];
    } else if (c == '\'' && quote == Quote::None) {
      quote = Quote::Single;
    } else if (c == '"') {
      quote = quote == Quote::Double ? Quote::None : Quote::Double;
    }
  }
  return out;
}

std::string CommandPreview::shown_output(std::string bytes, const std::string& err, bool success, bool timed_out) {
  if (!success) bytes += err;
  // Measured after stderr is appended: 700 KiB from each stream of a failed command make 1400 KiB
  // and are cut to 1024.
  const bool cut = bytes.size() > SHOWN_CAP;
  if (cut) bytes.resize(SHOWN_CAP);
  // Converted after the cut, which can fall inside a multi-byte character. The views in `lines`
  // point into this string.
  const std::string text = vorn::utf8::lossy(bytes);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size() && lines.size() < MAX_LINES) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out.append(lines[i]);
  }
  // The timeout note wins when the output was also cut.
  if (timed_out) {
    out += fmt::format("\n(preview timed out after {} s)", std::chrono::seconds(TIMEOUT).count());
  } else if (cut) {
    out += "\n(preview cut at 1 MiB)";
  }
  // Both notes begin with a line break. With no output before it, that break is dropped here,
  // along with leading empty lines of the command's own output.
  std::size_t lead = 0;
  while (lead < out.size() && out[lead] == '\n') ++lead;
  return out.substr(lead);
}

std::vector<vorn::Segment> CommandPreview::vorn_render(const vorn::Console& console,
                                                       const vorn::ConsoleOptions& options) const {
  bool starting = false;
  vorn::Text text = vorn::Text("\u2026");
  {
    std::lock_guard<std::mutex> lock(shared_->state_mutex);
    if (shared_->state == Shared::State::Done) {
      text = shared_->text;
    } else if (shared_->state == Shared::State::NotStarted) {
      // Changed under the lock, so only one render starts the command. Later renders, even at
      // another width, do not run it again.
      shared_->state = Shared::State::Running;
      starting = true;
    }
  }
  // Runs after the state lock is released, because store() takes the same non-recursive mutex.
  if (starting) {
    std::optional<std::string> failure;
    const bool passes_item = command_.find("{}") != std::string::npos;
    // Arguments reach a program as C strings, which end at the first NUL. The check matters only
    // when the template uses the item.
    if (passes_item && item_.find('\0') != std::string::npos) {
      failure = "preview failed: the item holds a NUL character, which a command cannot be given";
    } else {
      failure = start(shared_, command_line(command_), passes_item ? &item_ : nullptr, options.max_width);
    }
    if (failure) {
      text = styled(*failure);
      shared_->store(text);
    }
  }
  return vorn::TextRenderable(std::move(text)).vorn_render(console, options);
}

// Minimum and maximum are both the full width, so the pane's measure does not change when the
// output arrives.
vorn::Measurement CommandPreview::measure(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  return vorn::Measurement{options.max_width, options.max_width};
}

}  // namespace vorn_cli::interactive
