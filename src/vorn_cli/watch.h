#pragma once
// Watching: local files redrawn whenever their content changes, and a single
// URL polled at the watch interval.
//
// A watch of files learns of changes from directory watches on the files'
// directories (or, when those cannot be had or --watch-poll asks for it, by
// polling every interval), coalesces bursts of events per file, compares the
// file's content fingerprint and hands every redraw to a presenter
// (watch_present.h). Everything but the reader of file events and the Ctrl+C
// route runs on the calling thread; they only send signals on the channel.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn_cli {
struct Cli;
}  // namespace vorn_cli

namespace vorn_cli::watch {

class Presenter;

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// What reaches the loop.
struct Signal {
  enum class Kind { Changed, Rescan, Interrupt };
  Kind kind = Kind::Changed;
  // The resource index of Changed.
  std::size_t index = 0;
  bool operator==(const Signal&) const = default;
};

// A first-in-first-out queue of signals; sending never blocks.
class Channel {
 public:
  void send(Signal signal);
  // The first signal, waiting for one until `deadline` (without limit when
  // none); none when the deadline passed first.
  std::optional<Signal> wait(std::optional<Instant> deadline);
  // Every signal already queued, without waiting.
  std::vector<Signal> drain();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Signal> queue_;
};

// (directory, name) of a path: the directory made absolute with symbolic
// links resolved (else the working directory joined with the parent, else the
// parent), the name the final component's bytes; none for a path without a
// final name (a root, a path ending in "..").
std::optional<std::pair<std::string, std::string>> split(std::string_view path);

// One watched name of a resource.
struct Target {
  std::size_t index = 0;
  std::string directory;
  std::string name;
};

class Targets {
 public:
  // For each resource the path as given and, when it resolves, its canonical
  // path; entries repeating one of the same resource are left out.
  static Targets of(const std::vector<std::string>& resources);
  // The indices of the entries naming the path, in entry order, adjacent
  // repeats collapsed.
  std::vector<std::size_t> matches(std::string_view path) const;
  // Each directory once, in first-seen order.
  std::vector<std::string> directories() const;
  const std::vector<Target>& entries() const { return entries_; }
  void push(Target target);

 private:
  std::vector<Target> entries_;
};

// Events per resource gathered until a quiet period of `delay` passed, or at
// most ten delays after the first.
class Debouncer {
 public:
  explicit Debouncer(Clock::duration delay) : delay_(delay), max_wait_(delay * 10) {}
  void record(std::size_t index, Instant now);
  std::optional<Instant> next_deadline() const;
  // The pending indices due at `now`, ascending; they stop being pending.
  std::vector<std::size_t> take_due(Instant now);

 private:
  Instant deadline(const std::pair<Instant, Instant>& events) const;
  std::map<std::size_t, std::pair<Instant, Instant>> pending_;
  Clock::duration delay_;
  Clock::duration max_wait_;
};

// The whole watch of the record's local files; its exit status (130 after
// Ctrl+C, a render failure's status with --watch-exit-on-error).
std::uint8_t watch_files(const Cli& cli);
// The loop itself: `events` tells whether file events arrive (else it polls).
std::uint8_t run_loop(const Cli& cli, bool events, Channel& channel, Presenter& presenter);
// The polling watch of a single URL, until Ctrl+C (130).
std::uint8_t watch_url(const Cli& cli);

// A duration of the given seconds (the option parser has refused values that
// do not fit).
Clock::duration seconds(double value);

}  // namespace vorn_cli::watch
