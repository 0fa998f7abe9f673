#pragma once
// vorn_ext::countdown: what a program needs while it waits before trying
// again: retry delays (exponential, capped, with seeded jitter and an
// optional attempts limit), a wait in ticks that can be cancelled, a bar that
// empties as time runs out, and one-line retry and rate-limit rows ("⚠ warning
// attempt 2/5 failed: timeout — retrying in 4s"). Durations are unsigned.
// Nothing here fails: out-of-range settings are clamped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/a11y/policy.h"
#include "vorn_ext/format.h"
#include "vorn_ext/workflow/cancel.h"

namespace vorn_ext::countdown {

using Duration = format::Duration;
using SymbolSet = a11y::policy::SymbolSet;

// (style name, default definition) of the countdown styles.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 8> COUNTDOWN_STYLES = {{
    {"countdown.remaining", "bold cyan"},
    {"countdown.bar", "cyan"},
    {"countdown.attempt", "bold"},
    {"countdown.reason", "none"},
    {"countdown.retry", "yellow"},
    {"countdown.failed", "bold red"},
    {"countdown.limited", "yellow"},
    {"countdown.quota", "dim"},
}};

class Backoff {
 public:
  explicit Backoff(Duration initial) : initial_(initial) {}

  // Not finite or not above 1 is 1.
  Backoff& factor(double factor);
  Backoff& max(Duration max) {
    max_ = max;
    return *this;
  }
  // 0 is 1.
  Backoff& attempts(std::uint32_t n);
  // The fraction clamped to [0, 1] (not finite is 0) and the jitter's seed.
  Backoff& jitter(double fraction, std::uint64_t seed);

  // The delay before retry n (1-based, 0 read as 1): initial × factor^(n-1),
  // capped at max, shortened by up to the jitter fraction (SplitMix64 of
  // n XOR seed); none once n reaches the attempts limit.
  std::optional<Duration> delay(std::uint32_t n) const;
  // The delays for retries 1, 2, ... up to the first none (at most `limit`
  // of them, so an unbounded backoff stays finite here).
  std::vector<Duration> delays(std::size_t limit) const;

  Duration initial() const { return initial_; }
  double factor() const { return factor_; }
  Duration max() const { return max_; }
  std::optional<std::uint32_t> attempts() const { return attempts_; }
  double jitter() const { return jitter_; }
  std::uint64_t seed() const { return seed_; }

 private:
  Duration initial_;
  double factor_ = 2.0;
  Duration max_{60, 0};
  std::optional<std::uint32_t> attempts_;
  double jitter_ = 0;
  std::uint64_t seed_ = 0;
};

// One SplitMix64 step on `x`, as a number in [0, 1).
double splitmix_unit(std::uint64_t x);

// A wait of `total` in ticks, which a cancel token can end.
class CountdownWait {
 public:
  enum class Outcome { Elapsed, Cancelled, Stopped };
  // Sleeps one step; `shorter` tells a last step shorter than the tick.
  // Returns false to stop the wait (a pending error of the caller).
  using Sleeper = std::function<bool(Duration step, bool shorter)>;
  // Called with the seconds left before each step and once with 0 at the
  // end; returns false to stop the wait.
  using OnTick = std::function<bool(double seconds_left)>;

  // A tick of 250 ms, no token, and a real sleep of the calling thread.
  explicit CountdownWait(Duration total);

  // At least 1 ms.
  CountdownWait& tick(Duration tick);
  CountdownWait& cancel(workflow::cancel::CancelToken token);
  CountdownWait& sleeper(Sleeper sleeper);

  // Until cancelled (noticed before each step), no time is left (after the
  // last tick call) or a callback stops it.
  Outcome run(const OnTick& on_tick);

  Duration tick() const { return tick_; }

 private:
  Duration total_;
  Duration tick_{0, 250'000'000};
  std::optional<workflow::cancel::CancelToken> cancel_;
  Sleeper sleeper_;
};

// "0s" to "59s" (seconds rounded up), then "1m 00s", "1h 00m 00s", "2d 03h".
std::string remaining_label(Duration d);

// A bar that empties as time runs out, followed by the time left.
class CountdownBar final : public vorn::Renderable {
 public:
  // `remaining` clamped to `total`; width 20.
  CountdownBar(Duration total, Duration remaining);
  // At least 3.
  CountdownBar& width(std::size_t cells);

  Duration total() const { return total_; }
  Duration remaining() const { return remaining_; }
  std::size_t width() const { return width_; }

  // The bar (at most the options' width), two spaces and remaining_label.
  std::vector<vorn::Segment> segments(const vorn::Console& console, const vorn::ConsoleOptions& options) const;
  // Only the bar.
  std::vector<vorn::Segment> bar(const vorn::Console& console, const vorn::ConsoleOptions& options) const;
  // segments as one line cut at the width.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

 private:
  Duration total_;
  Duration remaining_;
  std::size_t width_ = 20;
};

// Appends two spaces and a bar at most `bar_width` wide to `line` when at
// least 5 cells are left after them; nothing otherwise.
void append_bar(std::vector<vorn::Segment>& line, const vorn::Console& console, const vorn::ConsoleOptions& options,
                Duration total, Duration remaining, std::size_t bar_width);

class RetryStatus final : public vorn::Renderable {
 public:
  std::uint32_t attempt = 1;
  std::optional<std::uint32_t> max_attempts;
  std::optional<std::string> reason;
  // None: giving up.
  std::optional<Duration> retrying_in;
  std::optional<Duration> bar;
  std::size_t bar_width = 20;
  SymbolSet symbols = SymbolSet::Unicode;

  RetryStatus at(Duration retrying) const {
    RetryStatus copy = *this;
    copy.retrying_in = retrying;
    return copy;
  }
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

class RateLimit final : public vorn::Renderable {
 public:
  Duration resets_in;
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> remaining;
  std::optional<std::string> scope;
  std::optional<Duration> bar;
  std::size_t bar_width = 20;
  SymbolSet symbols = SymbolSet::Unicode;

  RateLimit at(Duration resets) const {
    RateLimit copy = *this;
    copy.resets_in = resets;
    return copy;
  }
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

}  // namespace vorn_ext::countdown
