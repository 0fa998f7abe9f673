#include "vorn_diagram/graphviz.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <future>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "vorn/threads.h"
#include "vorn/utf8.h"
#include "vorn/unique_fd.h"

extern char** environ;

namespace vorn_diagram::graphviz {

GraphvizError GraphvizError::not_found(std::string program) {
  return GraphvizError(Kind::NotFound, fmt::format("`{}` is not installed", program));
}
GraphvizError GraphvizError::too_large(std::size_t size, std::size_t limit) {
  return GraphvizError(Kind::TooLarge, fmt::format("the graph is {} bytes, more than Graphviz's {}", size, limit));
}
GraphvizError GraphvizError::output_too_large(std::size_t limit) {
  return GraphvizError(Kind::OutputTooLarge, fmt::format("Graphviz wrote more than {} bytes", limit));
}
GraphvizError GraphvizError::timed_out(std::chrono::nanoseconds timeout) {
  // Seconds as a 32-bit float in its shortest form (20, 2.5).
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const float value = static_cast<float>(secs.count()) + static_cast<float>((timeout - secs).count()) / 1e9f;
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string shown = ec == std::errc() ? std::string(buffer, end) : fmt::format("{}", value);
  return GraphvizError(Kind::Timeout, fmt::format("Graphviz did not finish within {} s", shown));
}
GraphvizError GraphvizError::failed(std::string detail) {
  return GraphvizError(Kind::Failed, fmt::format("Graphviz failed: {}", detail));
}
GraphvizError GraphvizError::io(std::string detail) {
  return GraphvizError(Kind::Io, fmt::format("Graphviz could not run: {}", detail));
}

namespace {

std::string os_text(int errnum) {
  char buffer[256];
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, errnum);
}

using Fd = vorn::UniqueFd;

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

struct Drained {
  std::string data;
  // The error of a failed read (0 when every read succeeded).
  int error = 0;
};

// Reads the stream to its end, keeping at most `keep` bytes; an error stops
// the keeping (and is remembered), and the draining goes on to the end or the
// next error.
Drained drain(Fd fd, std::size_t keep) {
  Drained out;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (out.error != 0) break;
      out.error = errno;
      continue;
    }
    if (n == 0) break;
    if (out.error == 0 && out.data.size() < keep) {
      out.data.append(buffer, std::min(static_cast<std::size_t>(n), keep - out.data.size()));
    }
  }
  return out;
}

// Writes all of `text`, retrying interrupted writes, with SIGPIPE blocked on
// this thread; stops silently at the first other error.
void feed(Fd fd, std::string text) {
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  fd.reset();
  // A SIGPIPE raised by the writes is taken here, while it is still blocked.
  timespec zero{};
  siginfo_t info;
  while (sigtimedwait(&pipe_signal, &info, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

std::string signal_name(int sig) {
  switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    default: return "unknown signal";
  }
}

std::string exit_wording(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    return fmt::format("signal: {} ({}){}", sig, signal_name(sig), WCOREDUMP(status) ? " (core dumped)" : "");
  }
  return fmt::format("wait status: {}", status);
}

// The first line of `text` that is not blank, without controls, at most 200
// characters; "no output" when there is none.
std::string first_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!vorn::utf8::trim_unicode_space(line).empty()) {
      const std::string_view trimmed = vorn::utf8::trim_unicode_space(line);
      std::string out;
      std::size_t count = 0;
      char32_t c;
      for (std::size_t i = 0; i < trimmed.size() && count < 200;) {
        const std::size_t n = vorn::utf8::decode(trimmed, i, c);
        if (!(c < 0x20 || (c >= 0x7f && c <= 0x9f))) {
          vorn::utf8::append(out, c);
          ++count;
        }
        i += n;
      }
      return out;
    }
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return "no output";
}

// The environment of this process with Graphviz's file access restricted.
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("SERVER_NAME=") || entry.starts_with("GV_FILE_PATH=")) continue;
    env.emplace_back(entry);
  }
  env.emplace_back("SERVER_NAME=vorn");
  return env;
}

}  // namespace

vorn::Result<std::string, GraphvizError> render_svg(std::string_view dot_text, const GraphvizOptions& options) {
  if (dot_text.size() > options.max_input) {
    return vorn::err(GraphvizError::too_large(dot_text.size(), options.max_input));
  }
  Fd in_read, in_write, out_read, out_write, err_read, err_write;
  if (!make_pipe(in_read, in_write) || !make_pipe(out_read, out_write) || !make_pipe(err_read, err_write)) {
    return vorn::err(GraphvizError::io(os_text(errno)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  std::vector<std::string> env = child_environment();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = options.program, format = "-Tsvg";
  char* argv[] = {program.data(), format.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  in_read.reset();
  out_write.reset();
  err_write.reset();
  if (spawned == ENOENT) return vorn::err(GraphvizError::not_found(options.program));
  if (spawned != 0) return vorn::err(GraphvizError::io(os_text(spawned)));

  std::future<void> writer;
  std::future<Drained> output, errors;
  try {
    writer = std::async(std::launch::async, feed, std::move(in_write), std::string(dot_text));
    output = std::async(std::launch::async, drain, std::move(out_read), options.max_output + 1);
    errors = std::async(std::launch::async, drain, std::move(err_read), std::size_t{4096});
  } catch (const std::exception& e) {
    // A thread could not start: stop the child and report it.
    ::kill(pid, SIGKILL);
    int ignored;
    ::waitpid(pid, &ignored, 0);
    return vorn::err(GraphvizError::io(fmt::format("cannot start a pipe thread: {}", e.what())));
  }
  // Futures from std::async join in their destructors; after a time-out they
  // are moved to threads of their own that wait for them, so this call returns
  // at once and they finish when the killed child's pipes close.
  auto let_go = [&] {
    vorn::start_thread([w = std::move(writer), o = std::move(output), e = std::move(errors)]() mutable {
      if (w.valid()) w.wait();
      if (o.valid()) o.wait();
      if (e.valid()) e.wait();
    }).detach();
  };

  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      const int e = errno;
      ::kill(pid, SIGKILL);
      int ignored;
      ::waitpid(pid, &ignored, 0);
      let_go();
      return vorn::err(GraphvizError::io(os_text(e)));
    }
    if (std::chrono::steady_clock::now() - start >= options.timeout) {
      ::kill(pid, SIGKILL);
      int ignored;
      ::waitpid(pid, &ignored, 0);
      let_go();
      return vorn::err(GraphvizError::timed_out(options.timeout));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  writer.wait();
  // A reader that ended abnormally counts as having read nothing.
  Drained svg, error_text;
  try {
    svg = output.get();
  } catch (...) {
    svg = Drained{};
  }
  try {
    error_text = errors.get();
  } catch (...) {
    error_text = Drained{};
  }
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    return vorn::err(
        GraphvizError::failed(fmt::format("{} ({})", first_line(error_text.data), exit_wording(status))));
  }
  // A failed read leaves the SVG cut short: never a success.
  if (svg.error != 0) return vorn::err(GraphvizError::io(fmt::format("reading its output failed: {}", os_text(svg.error))));
  if (svg.data.size() > options.max_output) return vorn::err(GraphvizError::output_too_large(options.max_output));
  if (!vorn::utf8::is_valid(svg.data)) return vorn::err(GraphvizError::io("the SVG is not UTF-8"));
  return std::move(svg.data);
}

}  // namespace vorn_diagram::graphviz
