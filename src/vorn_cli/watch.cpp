/*
 * Keeps the drawing of local files, or of one URL, up to date until Ctrl+C. For files, a callback
 * on the watcher's thread turns changed paths into resource indices and sends them over a channel,
 * as a second thread does with Ctrl+C. The loop on the calling thread takes these signals,
 * debounces them per resource, compares content fingerprints and has the presenter redraw what
 * differs. When the directory watches cannot be set up, the same loop finds changes by polling.
 * The URL watch uses neither channel nor presenter: it fetches, draws and sleeps in one plain
 * loop.
 */
#include "vorn_cli/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "vorn/interrupt.h"
#include "vorn/threads.h"
#include "vorn_cli/args.h"
#include "vorn_cli/fingerprint.h"
#include "vorn_cli/interrupt.h"
#include "vorn_cli/options.h"
#include "vorn_cli/output.h"
#include "vorn_cli/pipeline.h"
#include "vorn_cli/report.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/watch_events.h"
#include "vorn_cli/watch_present.h"

namespace vorn_cli::watch {

namespace {

// The components of a path, "." and empty ones left out.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  // The root counts as a component of its own, so "/a" and "a" stay different, while "/a//./b/"
  // and "/a/b" both give "/", "a", "b". A ".." is kept as written.
  if (!path.empty() && path.front() == '/') out.push_back("/");
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != ".") out.push_back(part);
    at = end + 1;
  }
  return out;
}

// Compares text alone and resolves no symbolic links; callers pass directories that split has
// already resolved where it could.
bool same_directory(std::string_view a, std::string_view b) { return a == b || components(a) == components(b); }

std::optional<std::string> canonical(const std::string& path) {
  // A C string ends at the first NUL, so realpath would otherwise resolve a shorter, different
  // path.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // With a null buffer realpath allocates the result, which must be freed here. It fails for a
  // path that does not exist.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::optional<std::string> working_directory() {
  std::string buffer(256, '\0');
  while (true) {
    if (::getcwd(buffer.data(), buffer.size())) {
      // Cuts the zero padding behind the path that getcwd wrote.
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    // ERANGE means the buffer is too small. It doubles from 256 bytes, the last attempt being made
    // with 2 MiB; another error ends the search at once.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

void sorted_unique(std::vector<std::size_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The poll interval as the fallback message writes it: 1 as "1", 0.5 as "0.5".
std::string plain_seconds(double value) { return fmt::format("{}", value); }

}  // namespace

Clock::duration seconds(double value) {
  // The cast truncates to whole clock ticks, so a positive value below one tick becomes zero.
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

// ---- Channel ----

void Channel::send(Signal signal) {
  {
    // The lock ends before the notification, so the woken waiter does not run straight into a held
    // mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(signal);
  }
  ready_.notify_one();
}

std::optional<Signal> Channel::wait(std::optional<Instant> deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (deadline) {
    // The predicate covers spurious wakeups and signals queued before the wait began. A queued
    // signal is returned even when the deadline has already passed.
    if (!ready_.wait_until(lock, *deadline, [&] { return !queue_.empty(); })) return std::nullopt;
  } else {
    ready_.wait(lock, [&] { return !queue_.empty(); });
  }
  Signal first = queue_.front();
  queue_.pop_front();
  return first;
}

std::vector<Signal> Channel::drain() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Signal> out(queue_.begin(), queue_.end());
  queue_.clear();
  return out;
}

// ---- Targets ----

std::optional<std::pair<std::string, std::string>> split(std::string_view path) {
  // The final component: trailing slashes and "." components after the first
  // do not count.
  std::size_t end = path.size();
  // Each pass strips trailing slashes and looks at the last component; a "." there is dropped and
  // the search goes on to its left. For "/a/b/./" the first pass finds ".", the second finds "b",
  // leaving "/a/" as the parent.
  std::size_t start = 0;
  while (true) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    const std::size_t slash = path.rfind('/', end - 1);
    start = slash == std::string_view::npos ? 0 : slash + 1;
    if (start == 0 || path.substr(start, end - start) != ".") break;
    end = start;
  }
  const std::string_view name = path.substr(start, end - start);
  // A "." gets here when nothing precedes it. Neither it nor ".." names an entry of its parent
  // directory, so there is nothing to match events against.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string_view parent = path.substr(0, start);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  const std::string parent_text = parent.empty() ? std::string(".") : std::string(parent);
  std::string directory;
  // The parent may not exist yet, so failing to resolve it is no error: an absolute parent is kept
  // as given and a relative one is joined to the working directory. With "/w" as working
  // directory, "new/x" gives "/w/new" and "x".
  if (std::optional<std::string> resolved = canonical(parent_text)) {
    directory = std::move(*resolved);
  } else if (!parent_text.empty() && parent_text.front() == '/') {
    directory = parent_text;
  } else if (std::optional<std::string> cwd = working_directory()) {
    directory = *cwd + (cwd->back() == '/' ? "" : "/") + parent_text;
  } else {
    directory = parent_text;
  }
  return std::pair<std::string, std::string>{std::move(directory), std::string(name)};
}

Targets Targets::of(const std::vector<std::string>& resources) {
  Targets targets;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const std::string path = fs_path(resources[i]);
    std::vector<std::string> candidates = {path};
    // A symbolic link has two places to watch: if /a/x points to /b/y, the resource gets the
    // entries (/a, x) and (/b, y), so replacing the link and writing to its target both match.
    if (std::optional<std::string> resolved = canonical(path)) candidates.push_back(std::move(*resolved));
    for (const std::string& candidate : candidates) {
      std::optional<std::pair<std::string, std::string>> parts = split(candidate);
      if (!parts) continue;
      targets.push(Target{i, std::move(parts->first), std::move(parts->second)});
    }
  }
  return targets;
}

void Targets::push(Target target) {
  // The index is part of the comparison, so a file given twice keeps an entry for each resource
  // and both get redrawn.
  for (const Target& t : entries_)
    if (t.index == target.index && t.name == target.name && same_directory(t.directory, target.directory)) return;
  entries_.push_back(std::move(target));
}

std::vector<std::size_t> Targets::matches(std::string_view path) const {
  std::vector<std::size_t> out;
  // Event paths go through the same split as the targets, so both sides are resolved by the same
  // rules before they are compared.
  std::optional<std::pair<std::string, std::string>> parts = split(path);
  if (!parts) return out;
  for (const Target& t : entries_) {
    if (t.name != parts->second || !same_directory(t.directory, parts->first)) continue;
    // Looking at the last index is enough to drop repeats because the entries of one resource are
    // pushed one after another.
    if (out.empty() || out.back() != t.index) out.push_back(t.index);
  }
  return out;
}

std::vector<std::string> Targets::directories() const {
  std::vector<std::string> out;
  for (const Target& t : entries_) {
    const bool seen = std::any_of(out.begin(), out.end(), [&](const std::string& d) { return same_directory(d, t.directory); });
    if (!seen) out.push_back(t.directory);
  }
  return out;
}

// ---- Debouncer ----

void Debouncer::record(std::size_t index, Instant now) {
  // The pair holds the first and the latest event. A new entry starts with both equal; later
  // events move the second alone, so the first still bounds the total wait.
  auto [it, fresh] = pending_.try_emplace(index, now, now);
  if (!fresh) it->second.second = now;
}

Instant Debouncer::deadline(const std::pair<Instant, Instant>& events) const {
  // With a delay of 100 ms, a single event at 0 is due at 100 ms. Events every 50 ms keep pushing
  // that back, but the cap of ten delays makes the resource due at 1000 ms at the latest.
  return std::min(events.second + delay_, events.first + max_wait_);
}

std::optional<Instant> Debouncer::next_deadline() const {
  // Stays empty when nothing is pending, which lets the loop wait without a time limit.
  std::optional<Instant> earliest;
  for (const auto& [index, events] : pending_) {
    const Instant d = deadline(events);
    if (!earliest || d < *earliest) earliest = d;
  }
  return earliest;
}

std::vector<std::size_t> Debouncer::take_due(Instant now) {
  std::vector<std::size_t> due;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (deadline(it->second) <= now) {
      due.push_back(it->first);
      // Erasing yields the next position, so the iterator advances in the other branch alone. The
      // next event for this index starts a new first time.
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  return due;
}

// ---- The loop ----

namespace {

// The end of a watch on a failed render: the presenter's final state, then
// the failure's message when it has one.
std::uint8_t end_on_failure(Presenter& presenter, const RenderFailure& failure) {
  // The presenter finishes before the message is written, so the message does not land in the
  // middle of its drawing.
  presenter.finish();
  if (!failure.message.empty()) write_stderr(human_report(failure.message));
  return failure.code;
}

}  // namespace

std::uint8_t run_loop(const Cli& cli, bool events, Channel& channel, Presenter& presenter) {
  const std::size_t count = cli.resources.size();
  const Clock::duration interval = seconds(cli.watch_interval);
  Debouncer debouncer(seconds(cli.watch_debounce));
  const bool polling = !events;
  std::vector<std::string> fingerprints(count);
  auto fingerprint = [&](std::size_t j) { return watch_fingerprint(cli.resources[j], false, cli.extensions.encoding); };
  for (std::size_t j = 0; j < count; ++j) {
    // The fingerprint is taken before the render. A change made while rendering then differs from
    // the stored value and leads to another redraw; taken afterwards, it would hide that change.
    fingerprints[j] = fingerprint(j);
    if (std::optional<RenderFailure> failure = presenter.render(cli, j); failure && cli.watch_exit_on_error)
      return end_on_failure(presenter, *failure);
  }
  Instant next_poll = Clock::now() + interval;
  while (true) {
    const Instant t0 = Clock::now();
    std::optional<Instant> deadline = debouncer.next_deadline();
    // Narrows the deadline to the soonest of debounce, poll and presenter tick; with none of them
    // the wait lasts until a signal comes.
    auto earliest = [&](Instant candidate) {
      if (!deadline || candidate < *deadline) deadline = candidate;
    };
    if (polling) earliest(next_poll);
    if (std::optional<Clock::duration> tick = presenter.tick_interval()) earliest(t0 + *tick);
    std::vector<Signal> signals;
    if (std::optional<Signal> first = channel.wait(deadline)) signals.push_back(*first);
    // Takes the rest of a burst in the same pass, so all its signals share one time and are
    // handled together.
    for (const Signal& s : channel.drain()) signals.push_back(s);
    const Instant now = Clock::now();
    for (const Signal& s : signals) {
      switch (s.kind) {
        case Signal::Kind::Changed:
          if (s.index < count) debouncer.record(s.index, now);
          break;
        case Signal::Kind::Rescan:
          // A rescan does not say what changed, so every resource becomes pending and the
          // fingerprints decide which are redrawn.
          for (std::size_t j = 0; j < count; ++j) debouncer.record(j, now);
          break;
        case Signal::Kind::Interrupt:
          presenter.finish();
          // Returns at once, leaving pending redraws undone. 130 is the shell convention for an
          // end by SIGINT, 128 + 2.
          return 130;
      }
    }
    std::vector<std::size_t> due;
    if (polling && now >= next_poll) {
      for (std::size_t j = 0; j < count; ++j) due.push_back(j);
      // Counted from now rather than from the missed time, so a slow render is not followed by a
      // run of catch-up polls.
      next_poll = now + interval;
    }
    for (std::size_t j : debouncer.take_due(now)) due.push_back(j);
    // The binary searches below need sorted input, and a resource may be due from both the poll
    // and the debouncer.
    sorted_unique(due);
    std::vector<std::size_t> forced = presenter.tick();
    sorted_unique(forced);
    for (std::size_t j = 0; j < count; ++j) {
      const bool force = std::binary_search(forced.begin(), forced.end(), j);
      if (!force && !std::binary_search(due.begin(), due.end(), j)) continue;
      std::string now_print = fingerprint(j);
      // Resources the presenter asks for are redrawn even with unchanged content; the others need
      // a new fingerprint.
      if (!force && now_print == fingerprints[j]) continue;
      fingerprints[j] = std::move(now_print);
      if (std::optional<RenderFailure> failure = presenter.render(cli, j); failure && cli.watch_exit_on_error)
        return end_on_failure(presenter, *failure);
    }
  }
}

// ---- Starting and ending a watch ----

namespace {

// The file events' callback: runs on the reader's thread, reads its own copy
// of the targets and only sends.
FileCallback event_callback(Targets targets, std::shared_ptr<Channel> channel) {
  return [targets = std::move(targets), channel = std::move(channel)](const FileReport& report) {
    // A report without an event cannot be tied to a path, so it is treated like a rescan.
    if (!report.event || report.event->rescan) {
      channel->send(Signal{Signal::Kind::Rescan, 0});
      return;
    }
    const FileEvent& event = *report.event;
    // Access leaves the content as it was, and the loop's own reading of a file could cause such
    // events.
    if (event.kind == FileEvent::Kind::Access) return;
    std::vector<std::size_t> touched;
    for (const std::string& path : event.paths)
      for (std::size_t i : targets.matches(path)) touched.push_back(i);
    // One event can carry several paths that belong to one resource, which still gets a single
    // signal.
    sorted_unique(touched);
    for (std::size_t i : touched) channel->send(Signal{Signal::Kind::Changed, i});
  };
}

// The watcher with every directory of the targets, or the reason there is none.
vorn::Result<std::unique_ptr<DirectoryWatcher>, std::string> start_backend(const Targets& targets,
                                                                         std::shared_ptr<Channel> channel) {
  auto started = DirectoryWatcher::start(event_callback(targets, std::move(channel)));
  if (!started) return started;
  // One directory that cannot be added fails the whole start and destroys the watcher, so a watch
  // either has events for all its directories or polls.
  for (const std::string& directory : targets.directories())
    if (auto added = (*started)->add(directory); !added) return vorn::err(std::move(added).error());
  return started;
}

// Forwards every Ctrl+C of the run's route to the channel, on its own thread,
// until the watch ends.
class InterruptForwarder {
 public:
  InterruptForwarder(const interrupt::Route& route, std::shared_ptr<Channel> channel) {
    // Without a usable route or pipe no thread starts, and the destructor just closes whatever was
    // opened.
    if (!route.ok() || ::pipe2(stop_, O_CLOEXEC) != 0) return;
    try {
      // The thread uses this object and the route by reference, so the object must not be copied
      // and the route must outlive it.
      thread_ = vorn::start_thread([this, &route, channel = std::move(channel)] {
        while (true) {
          pollfd fds[2] = {{route.fd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
          if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
          // The stop pipe is looked at before the route, so a pending Ctrl+C cannot delay the end.
          if (fds[1].revents) return;
          // Unread bytes would make the next poll return at once, again and again.
          route.drain();
          if (route.interrupted() && !sent_) {
            sent_ = true;
            channel->send(Signal{Signal::Kind::Interrupt, 0});
          }
        }
      });
    } catch (const std::system_error&) {
    }
  }
  ~InterruptForwarder() {
    if (thread_.joinable()) {
      const char byte = 0;
      // The byte wakes the thread from its unlimited poll. The join comes before the descriptors
      // are closed, so the thread never polls a closed one.
      while (::write(stop_[1], &byte, 1) < 0 && errno == EINTR) {
      }
      thread_.join();
    }
    for (int fd : stop_)
      if (fd >= 0) ::close(fd);
  }
  InterruptForwarder(const InterruptForwarder&) = delete;
  InterruptForwarder& operator=(const InterruptForwarder&) = delete;

 private:
  int stop_[2] = {-1, -1};
  bool sent_ = false;
  std::thread thread_;
};

}  // namespace

std::uint8_t watch_files(const Cli& cli) {
  const Targets targets = Targets::of(cli.resources);
  auto channel = std::make_shared<Channel>();
  std::unique_ptr<DirectoryWatcher> watcher;
  if (!cli.watch_poll) {
    auto started = start_backend(targets, channel);
    if (started) {
      watcher = std::move(started).value();
    } else {
      write_stderr(human_report(fmt::format("file events unavailable ({}); polling every {}s", started.error(),
                                            plain_seconds(cli.watch_interval))));
    }
  }
  // Ctrl+C reaches this watch alone, through the one process-wide route; the
  // host's own handler is back once the route closes.
  const interrupt::Route route;
  // Declared after the route, so it is destroyed first and its thread is gone before the route
  // closes.
  const InterruptForwarder forwarder(route, channel);
  std::unique_ptr<Presenter> presenter;
  if (cli.resources.size() == 1) presenter = std::make_unique<Viewport>();
  else presenter = Regions::for_terminal(cli);
  const std::uint8_t status = run_loop(cli, watcher != nullptr, *channel, *presenter);
  // Ends the file events before the presenter and the route are torn down. The callback shares
  // ownership of the channel, so the queue lives as long as the callback does.
  watcher.reset();
  return status;
}

namespace {

// Sleeps for `span`, or until Ctrl+C arrives on the route: true then.
bool sleep_interrupted(const interrupt::Route& route, Clock::duration span) {
  const Instant until = Clock::now() + span;
  while (!route.interrupted()) {
    const Instant now = Clock::now();
    if (now >= until) return false;
    // Rounds up: a remainder of 0.4 ms would otherwise become a timeout of 0 and spin until the
    // time is reached.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    // poll takes an int, so a longer span is slept in pieces of at most INT_MAX milliseconds,
    // about 24 days each.
    const int timeout = static_cast<int>(std::min<long long>(left, INT_MAX));
    if (route.ok()) {
      pollfd fd{route.fd(), POLLIN, 0};
      if (::poll(&fd, 1, timeout) > 0) route.drain();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
    }
  }
  return true;
}

bool route_stops(void* route) { return static_cast<const interrupt::Route*>(route)->interrupted(); }

}  // namespace

std::uint8_t watch_url(const Cli& cli) {
  interrupt::Route route;
  const Clock::duration interval = seconds(cli.watch_interval);
  const std::string url = cli.resources.empty() ? cli.resource.value_or("") : cli.resources.front();
  // Empty until the first fetch, so the first result is drawn whatever it is.
  std::optional<std::string> previous;
  // Ctrl+C also ends a fetch that waits on a silent server, and a render.
  const vorn::interrupt::Scope stop(&route_stops, &route);
  try {
    while (!route.interrupted()) {
      std::optional<Fetched> body;
      // With the cache option the body is fetched first and drawn if its fingerprint is new, then
      // handed on with the run. Otherwise the page is drawn anew at every interval with no body
      // passed.
      if (cli.watch_cache) {
        vorn::Result<Fetched, std::string> fetched = cli.mode == RenderMode::Ansi
                                                          ? fetch_as_written(url, cli.extensions.encoding)
                                                          : fetch_url(url, cli.extensions.encoding);
        // Failed fetches are fingerprinted too and go through the same comparison as successful
        // ones.
        std::string fingerprint = url_fingerprint(fetched);
        if (previous && *previous == fingerprint) {
          if (sleep_interrupted(route, interval)) break;
          continue;
        }
        previous = std::move(fingerprint);
        if (fetched) body = std::move(fetched).value();
      }
      if (route.interrupted()) break;
      clear_screen();
      Cli once = cli;
      // The copy is run once as an ordinary command, so its watch flag must be off.
      once.watch = false;
      if (run_once_with_fetch(std::move(once), std::move(body)) != 0)
        write_stderr("vorn: watch will retry after the next change\n");
      // The interval starts after the drawing, so the time between two fetches also includes the
      // work itself.
      if (sleep_interrupted(route, interval)) break;
    }
  } catch (const vorn::interrupt::Interrupted&) {
  }
  // Ctrl+C noticed between steps and an interrupt thrown out of a fetch or render both end here
  // with the same status.
  return 130;
}

}  // namespace vorn_cli::watch
