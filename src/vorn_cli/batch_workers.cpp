// The execution engine of a batch: worker processes, publishing of their
// exports and the replay of their standard output in input order.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/threads.h"
#include "vorn_cli/args.h"
#include "vorn_cli/batch.h"
#include "vorn_cli/batch_inputs.h"
#include "vorn_cli/batch_output.h"
#include "vorn_cli/batch_paths.h"
#include "vorn_cli/batch_support.h"
#include "vorn_cli/interrupt.h"
#include "vorn_cli/options.h"
#include "vorn_cli/output.h"
#include "vorn_cli/worker.h"

// Runs each batch input in a child process of its own and publishes the exports from the parent
// once that child has exited with 0. execute builds an Engine whose loop reaps finished workers,
// replays their captured standard output in input order, starts further workers, then sleeps for
// one short pass. A worker's output travels from an unlinked temporary file into queue_, and from
// there through a replay thread to standard output. The three counters next_start_, next_replay_
// and finished_ tie these steps together, and the interruption flag is looked at between them.
extern char** environ;

namespace vorn_cli::batch {

namespace {

using batch_output::Destination;
using batch_output::Fd;

// Bounds how long a finished child or a completed replay can go unnoticed, since both are found by
// polling.
constexpr int PASS_MS = 5;
constexpr std::size_t DIAGNOSTICS_LIMIT = 65536;

bool stopped_by_user() { return interrupted().load(std::memory_order_relaxed); }

// An unnamed temporary file, open for reading and writing.
vorn::Result<Fd, std::string> anonymous_file() {
  // mkostemp writes the chosen name over the X's in place, so the string must be a writable local.
  std::string name = temp_dir() + "/vorn-batch-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return vorn::err(os_error(errno));
  ::unlink(name.c_str());
  return Fd(fd);
}

// A fresh private directory; removed with its content on release.
class TempDir {
 public:
  TempDir() = default;
  // The source is left with an empty path, which remove() takes as nothing to delete; otherwise
  // two objects would delete the same directory.
  TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, std::string())) {}
  TempDir& operator=(TempDir&& other) noexcept {
    if (this != &other) {
      remove();
      path_ = std::exchange(other.path_, std::string());
    }
    return *this;
  }
  ~TempDir() { remove(); }
  static vorn::Result<TempDir, std::string> make() {
    std::string name = temp_dir() + "/vorn-batch-XXXXXX";
    if (!::mkdtemp(name.data())) return vorn::err(os_error(errno));
    TempDir d;
    d.path_ = std::move(name);
    return d;
  }
  const std::string& path() const { return path_; }

 private:
  // Errors go into ec and are dropped, because this runs from the destructor, where an exception
  // would end the program.
  void remove() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    path_.clear();
  }
  std::string path_;
};

// One running child. Releasing it kills and reaps a child not yet reaped,
// closes its files and handles and removes its directory.
struct Worker {
  std::vector<std::pair<Destination, std::string>> destinations;
  pid_t pid = -1;
  TempDir directory;
  std::size_t index = 0;
  Fd output;
  Fd diagnostics;

  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // The body runs before the members are destroyed, so the child is dead and reaped by the time
  // its directory and files go away. A pid of -1 means that there is no child to kill: not yet
  // spawned, or already reaped by poll_workers.
  ~Worker() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
};

// Maps a worker's exit code back to the class it stands for, so that the batch reports the failure
// as a single run would. Other codes, such as 1 or 127, count as input failures.
ExitClass class_of_exit(int code) {
  switch (code) {
    case 2: return ExitClass::Usage;
    case 3: return ExitClass::Input;
    case 4: return ExitClass::Data;
    case 5: return ExitClass::Gate;
    default: return ExitClass::Input;
  }
}

// On Linux a raw status of 256 gives "exit status: 1" and a raw status of 9 gives "signal: 9".
std::string status_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
  return fmt::format("wait status: {}", status);
}

// The "error" → "message" string of the worker's JSON report, read through
// the 64 KiB cap.
std::optional<std::string> worker_message(int diagnostics) {
  // The child wrote through a duplicate of this descriptor, which shares its file offset, so
  // reading has to start with a rewind.
  if (::lseek(diagnostics, 0, SEEK_SET) < 0) return std::nullopt;
  std::string text(DIAGNOSTICS_LIMIT, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(diagnostics, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A longer report is cut at 65536 bytes and then normally fails to parse; the caller falls back
  // to its generic message, which names the limit.
  text.resize(got);
  vorn::VornResult<vorn::json::Node> parsed = vorn::json::Parser::parse(text);
  if (!parsed || parsed->kind() != vorn::json::Node::Kind::Object) return std::nullopt;
  for (const auto& [key, error] : parsed->members()) {
    if (key != "error" || error.kind() != vorn::json::Node::Kind::Object) continue;
    for (const auto& [k, message] : error.members())
      if (k == "message" && message.kind() == vorn::json::Node::Kind::String) return message.text();
  }
  return std::nullopt;
}

// The replay channel: one result, sent once by the replay thread.
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  bool sent = false;
  std::optional<std::string> error;
  // Standard output's reader went away (EPIPE): no failure, nothing more to show.
  bool reader_gone = false;
};

// Runs on the replay thread and owns both descriptors. It touches nothing of the Engine, because
// after an interruption it may still be running when the Engine is gone.
void replay_output(Fd file, Fd out, std::shared_ptr<Channel> channel) {
  std::optional<std::string> error;
  bool reader_gone = false;
  if (::lseek(file.get(), 0, SEEK_SET) < 0) {
    error = os_error(errno);
  } else {
    char buffer[65536];
    while (true) {
      const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = os_error(errno);
        break;
      }
      if (n == 0) break;
      std::size_t done = 0;
      // write may take fewer bytes than asked, on a pipe for example, so the rest of the buffer is
      // offered again from where it stopped.
      while (done < static_cast<std::size_t>(n)) {
        const ssize_t w = ::write(out.get(), buffer + done, static_cast<std::size_t>(n) - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) break;
        done += static_cast<std::size_t>(w);
      }
      if (done < static_cast<std::size_t>(n)) {
        // errno still belongs to the failed write, since no call lies between the two.
        if (errno == EPIPE) {
          reader_gone = true;
        } else {
          error = os_error(errno);
        }
        break;
      }
    }
  }
  // Both descriptors are closed before the result is sent, so a waiter that sees it knows they are
  // released.
  file = Fd();
  out = Fd();
  std::lock_guard<std::mutex> lock(channel->mutex);
  channel->reader_gone = reader_gone;
  channel->error = std::move(error);
  channel->sent = true;
  channel->ready.notify_all();
}

// The parent's environment with the worker's two variables set.
std::vector<std::string> worker_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    // Inherited entries are dropped first, since with two entries of one name it would be unclear
    // which of them the child reads.
    if (entry.starts_with("PYVORN_BATCH_TERMINAL=") || entry.starts_with("COLUMNS=")) continue;
    env.emplace_back(entry);
  }
  env.push_back(fmt::format("PYVORN_BATCH_TERMINAL={}", ::isatty(1) ? "1" : "0"));
  env.push_back(fmt::format("COLUMNS={}", vorn::ConsoleBuilder().build().width()));
  return env;
}

// The pointers lead into the strings of `words`, which must stay alive and unchanged until the
// spawn call has returned. The closing null pointer ends the list as exec expects.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  out.reserve(words.size() + 1);
  for (std::string& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// Starts `argv[0]` (searched in PATH when it has no slash) with standard
// input from the null device and the two files as output and error.
vorn::Result<pid_t, std::string> spawn(std::vector<std::string> argv, std::vector<std::string>& env, int out,
                                       int err) {
  posix_spawn_file_actions_t actions;
  if (const int e = ::posix_spawn_file_actions_init(&actions)) return vorn::err(os_error(e));
  int e = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The files are opened close-on-exec, and the duplicates at 1 and 2 lose that flag, so the child
  // keeps these and not the originals.
  if (!e) e = ::posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (!e) e = ::posix_spawn_file_actions_adddup2(&actions, err, 2);
  pid_t pid = -1;
  if (!e) {
    std::vector<char*> args = pointers(argv), envp = pointers(env);
    // The posix_spawn functions return the error number instead of setting errno, which is why e
    // is what gets reported.
    e = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  }
  ::posix_spawn_file_actions_destroy(&actions);
  if (e) return vorn::err(os_error(e));
  return pid;
}

class Engine {
 public:
  // The references and spans are kept, not copied, so the caller's objects must outlive the
  // engine. Input keys and the environment are gathered once here and serve all workers.
  Engine(const Cli& cli, std::span<const std::string> inputs, std::span<const Outputs> plan,
         const batch_output::OutputRoots& roots, const interrupt::Route& route)
      : cli_(cli), inputs_(inputs), plan_(plan), roots_(roots), route_(route), guard_(inputs) {
    overwrite_ = cli.collision == Collision::Overwrite || cli.overwrite;
    show_progress_ = progress_shown(cli);
    // The check against the output roots matters when a destination is derived from the input
    // under a root, which takes a name template or kept directories together with an export
    // option.
    root_checks_ = (cli.batch_paths.batch_name_template || cli.batch_paths.batch_preserve_dirs) &&
                   (cli.export_html || cli.export_svg);
    env_ = worker_environment();
  }

  Executed run() {
    Executed out;
    if (stopped_by_user()) return out;
    while (true) {
      const std::size_t finished_before = finished_;
      // Reaping comes first, so that a worker finished since the last pass can be replayed and its
      // place refilled within the same pass.
      poll_workers();
      if (finished_ != finished_before) progress_line();
      replay();
      start_workers();
      // After a stop the inputs not yet started are given up, but running workers and queued
      // output are still seen through to the end.
      if (workers_.empty() && queue_.empty() && (next_start_ == inputs_.size() || stop_)) break;
      if (!workers_.empty()) wait_a_pass();
      if (stopped_by_user()) break;
    }
    // After an interruption this kills and reaps the children still running, through ~Worker;
    // after a normal end the list is already empty.
    workers_.clear();
    queue_.clear();
    // Failures are recorded in the order they were noticed, which varies with timing. Sorting by
    // input name makes the report repeatable, and the stable sort keeps the recorded order for
    // equal names.
    std::stable_sort(failures_.begin(), failures_.end(),
                     [](const Failure& a, const Failure& b) { return a.resource < b.resource; });
    // Inputs are started in order, so the next index is also the number attempted. After an
    // interruption it can be larger than `finished`.
    out.attempted = next_start_;
    out.finished = finished_;
    out.failures = std::move(failures_);
    return out;
  }

 private:
  // Without continue_on_error the first failure sets stop_, which keeps start_workers from taking
  // further inputs but leaves running workers alone.
  void record(std::size_t index, ExitClass cls, std::string message) {
    failures_.push_back(Failure{inputs_[index], cls, std::move(message)});
    if (!cli_.continue_on_error) stop_ = true;
  }

  void progress_line() const {
    if (show_progress_) write_progress(finished_ - failures_.size(), failures_.size(), inputs_.size());
  }

  void wait_a_pass() const {
    pollfd p{route_.fd(), POLLIN, 0};
    if (p.fd >= 0) {
      // An interruption wakes the poll before its time is up. Draining the descriptor keeps the
      // next poll from returning at once for the same event.
      if (::poll(&p, 1, PASS_MS) > 0) route_.drain();
    } else {
      ::usleep(PASS_MS * 1000);
    }
  }

  void publish(Worker& w) {
    for (auto& [destination, file] : w.destinations) {
      // A worker that exited with 0 but left no export file is caught here and counted as a
      // failure.
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        record(w.index, ExitClass::Input, fmt::format("cannot publish batch export: {}", os_error(errno)));
        return;
      }
      Fd source(fd);
      if (std::optional<std::string> e = destination.publish_checked(source.get(), overwrite_)) {
        record(w.index, ExitClass::Input, fmt::format("cannot publish batch export: {}", *e));
        // Returning at the first error gives the input one failure record, even when it has both
        // an HTML and an SVG export.
        return;
      }
    }
  }

  void poll_workers() {
    for (std::size_t i = 0; i < workers_.size();) {
      Worker& w = *workers_[i];
      int status = 0;
      pid_t got;
      while ((got = ::waitpid(w.pid, &status, WNOHANG)) < 0 && errno == EINTR) {
      }
      // Zero means the child is still running. The index moves on here and not after an erase,
      // where the next worker slides into position i.
      if (got == 0) {
        ++i;
        continue;
      }
      if (got < 0) {
        record(w.index, ExitClass::Input, fmt::format("cannot wait for worker: {}", os_error(errno)));
      } else {
        // The system may now give this number to another process, so the destructor must not
        // signal it any more.
        w.pid = -1;  // reaped
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
          if (!stopped_by_user()) publish(w);
        } else {
          const ExitClass cls = WIFEXITED(status) ? class_of_exit(WEXITSTATUS(status)) : ExitClass::Input;
          std::string message = worker_message(w.diagnostics.get())
                                    .value_or(fmt::format("worker failed ({}); diagnostics unavailable or "
                                                          "exceeded 64 KiB",
                                                          status_text(status)));
          record(w.index, cls, std::move(message));
        }
      }
      // Queued for failed workers as well: what they printed is still shown, and replay() needs an
      // entry for each index to get past it.
      queue_[w.index] = std::move(w.output);
      ++finished_;
      workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  // Keeps a replay error from adding a second record to an input whose worker had already failed.
  bool has_failure(std::size_t index) const {
    for (const Failure& f : failures_)
      if (f.resource == inputs_[index]) return true;
    return false;
  }

  void replay() {
    while (!stopped_by_user()) {
      // Output leaves strictly by index. If input 1 finishes before input 0, its file waits here
      // until 0 has been replayed.
      auto it = queue_.find(next_replay_);
      if (it == queue_.end()) return;
      Fd file = std::move(it->second);
      queue_.erase(it);
      // Once the reader of standard output has gone, the workers' exports go
      // on and their output is dropped, as a single run's would be.
      if (file && !reader_gone_) {
        std::optional<std::string> error;
        if (!replay_one(std::move(file), error)) return;  // interrupted
        if (error && !has_failure(next_replay_))
          record(next_replay_, ExitClass::Input, fmt::format("cannot replay worker output: {}", *error));
      }
      ++next_replay_;
    }
  }

  // Copies the file to standard output on a thread of its own; false when
  // the interruption flag was seen while waiting (the thread goes on alone).
  bool replay_one(Fd file, std::optional<std::string>& error) {
    // The thread gets a duplicate of standard output because its Fd closes what it holds, and
    // descriptor 1 must stay open. Close-on-exec keeps the duplicate out of workers.
    const int dup = ::fcntl(1, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) {
      error = os_error(errno);
      return true;
    }
    auto channel = std::make_shared<Channel>();
    std::thread thread;
    try {
      // A thread is used because a write to a stalled reader can block without limit, while the
      // engine must still react to an interruption.
      thread = vorn::start_thread([file = std::move(file), out = Fd(dup), channel]() mutable {
        ::pthread_setname_np(::pthread_self(), "batch-replay");
        try {
          replay_output(std::move(file), std::move(out), channel);
        } catch (const std::bad_alloc&) {
          // The replay stopped early: told to the waiting run, which would
          // otherwise wait for it forever.
          std::lock_guard<std::mutex> lock(channel->mutex);
          channel->error = "out of memory";
          channel->sent = true;
          channel->ready.notify_all();
        }
      });
    } catch (const std::exception& e) {
      error = e.what();
      return true;
    }
    std::unique_lock<std::mutex> lock(channel->mutex);
    while (!channel->sent) {
      if (stopped_by_user()) {
        lock.unlock();
        // The thread may be stuck in a write, so joining could hang. It owns its files and a share
        // of the channel, so it can be left behind.
        thread.detach();
        return false;
      }
      // The wait is timed because the interruption flag does not signal this condition variable;
      // it is looked at again after each timeout.
      channel->ready.wait_for(lock, std::chrono::milliseconds(PASS_MS));
    }
    error = channel->error;
    reader_gone_ = reader_gone_ || channel->reader_gone;
    lock.unlock();
    thread.join();
    return true;
  }

  void start_workers() {
    // The window counts from the oldest input not yet replayed, not from the running workers. With
    // jobs = 2, inputs 0 and 1 start; if 1 finishes first, 2 - 0 is not below 2, so input 2 waits
    // until 0 is replayed. This also bounds the temporary files held open.
    while (next_start_ < inputs_.size() && !stopped_by_user() && !stop_ && next_start_ - next_replay_ < cli_.jobs) {
      const std::size_t index = next_start_;
      if (std::optional<std::string> e = start(index)) {
        failures_.push_back(Failure{inputs_[index], ExitClass::Input, fmt::format("cannot start worker: {}", *e)});
        if (!cli_.continue_on_error) stop_ = true;
        ++finished_;
        progress_line();
        // The empty Fd stands for an input without output; replay() steps over it, whereas a
        // missing entry would hold up all later inputs.
        queue_[index] = Fd();
      }
      ++next_start_;
    }
  }

  // Runs right before a worker starts, so it judges the file system as it is then. Returns the
  // reason for a refusal, or nothing when the destination may be used.
  std::optional<std::string> check_destination(const std::string& destination) const {
    if (guard_.overwrites_input(destination)) return std::string("batch output would overwrite a batch input");
    if (!root_checks_) return std::nullopt;
    for (const std::optional<std::string>* root : {&cli_.export_html, &cli_.export_svg}) {
      if (!*root) continue;
      // A path that lies below the root as written must still do so once links are resolved. With
      // root /out and /out/link pointing to /tmp, the destination /out/link/a.html resolves to
      // /tmp/a.html and is refused.
      const std::string bytes = fs_path(**root), path = fs_path(destination);
      if (batch_paths::starts_with_components(path, bytes) &&
          !batch_paths::starts_with_components(batch_paths::destination_key(destination),
                                               batch_paths::destination_key(**root)))
        return std::string("destination is outside output root");
    }
    return std::nullopt;
  }

  // Returns the error text, or nothing once the worker is in workers_. Until then locals own the
  // files and the directory, so an early return releases them.
  std::optional<std::string> start(std::size_t index) {
    const Outputs& outputs = plan_[index];
    for (const std::optional<std::string>* d : {&outputs.html, &outputs.svg})
      if (*d)
        if (std::optional<std::string> e = check_destination(**d)) return e;
    vorn::Result<Fd, std::string> out = anonymous_file();
    if (!out) return out.error();
    vorn::Result<Fd, std::string> diagnostics = anonymous_file();
    if (!diagnostics) return diagnostics.error();
    vorn::Result<ProcessCommand, std::string> command = self_command();
    if (!command) return command.error();
    vorn::Result<TempDir, std::string> directory = TempDir::make();
    if (!directory) return directory.error();
    auto destinations = roots_.prepare(outputs.html, outputs.svg, false);
    if (!destinations) return destinations.error();

    std::vector<std::string> argv{command->executable};
    argv.insert(argv.end(), command->args.begin(), command->args.end());
    argv.insert(argv.end(), cli_.worker_args.begin(), cli_.worker_args.end());
    // Makes the worker put its error in the JSON form that worker_message reads from the
    // diagnostics file.
    argv.insert(argv.end(), {"--report", "json"});
    auto w = std::make_unique<Worker>();
    for (auto& [kind, destination] : *destinations) {
      // The worker writes to its private directory, not to the destination; publish() opens the
      // file under this same name later.
      std::string file = fmt::format("{}/export.{}", directory->path(), kind);
      argv.push_back("--export-" + kind);
      argv.push_back(file);
      w->destinations.emplace_back(std::move(destination), std::move(file));
    }
    // Ends the options, so an input whose name begins with "-" is still taken as a file.
    argv.push_back("--");
    argv.push_back(fs_path(inputs_[index]));
    vorn::Result<pid_t, std::string> pid = spawn(std::move(argv), env_, out->get(), diagnostics->get());
    if (!pid) return pid.error();
    // Set at once after the spawn, so that from here on ~Worker cleans up the child if a later
    // step throws.
    w->pid = *pid;
    w->directory = std::move(directory).value();
    w->index = index;
    w->output = std::move(out).value();
    w->diagnostics = std::move(diagnostics).value();
    workers_.push_back(std::move(w));
    return std::nullopt;
  }

  const Cli& cli_;
  std::span<const std::string> inputs_;
  std::span<const Outputs> plan_;
  const batch_output::OutputRoots& roots_;
  const interrupt::Route& route_;
  InputGuard guard_;
  bool overwrite_ = false;
  bool show_progress_ = false;
  bool root_checks_ = false;
  std::vector<std::string> env_;

  std::vector<std::unique_ptr<Worker>> workers_;
  // Captured output by input index, waiting for its turn; it holds indexes from next_replay_ up to
  // below next_start_.
  std::map<std::size_t, Fd> queue_;
  std::vector<Failure> failures_;
  std::size_t next_start_ = 0;
  std::size_t next_replay_ = 0;
  // Counts reaped workers and inputs whose worker could not be started, so it includes failures.
  std::size_t finished_ = 0;
  bool stop_ = false;
  bool reader_gone_ = false;
};

}  // namespace

// The engine lives for this call alone; a replay thread detached after an interruption can outlast
// it.
Executed execute(const Cli& cli, std::span<const std::string> inputs, std::span<const Outputs> plan,
                 const batch_output::OutputRoots& roots, const interrupt::Route& route) {
  return Engine(cli, inputs, plan, roots, route).run();
}

}  // namespace vorn_cli::batch
