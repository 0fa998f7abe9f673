/*
 * Computes retry delays, runs a wait in small steps and renders its state as one-line status
 * output. Backoff turns a retry number into a duration, CountdownWait counts a duration down and
 * reports what is left at each step, and the renderers draw a remaining time handed to them. These
 * three stages do not call one another, so the caller carries the durations between them.
 */
#include "vorn_ext/countdown.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn_ext/sanitize.h"
#include "vorn_ext/transfer.h"
#include "vorn_ext/workflow/workflow.h"

namespace vorn_ext::countdown {

namespace {

constexpr std::uint64_t NANOS = 1'000'000'000;

double to_seconds(Duration d) { return static_cast<double>(d.seconds) + static_cast<double>(d.nanos) / 1e9; }

bool before(Duration a, Duration b) { return a.seconds < b.seconds || (a.seconds == b.seconds && a.nanos < b.nanos); }

// Saturates at zero. When the nanoseconds need a borrow, a is known to have more whole seconds
// than b, so the subtraction cannot wrap: 5 s 100 ns minus 2 s 300 ns is 2 s 999999800 ns.
Duration minus(Duration a, Duration b) {
  if (before(a, b)) return {};
  if (a.nanos >= b.nanos) return {a.seconds - b.seconds, a.nanos - b.nanos};
  return {a.seconds - b.seconds - 1, static_cast<std::uint32_t>(a.nanos + NANOS - b.nanos)};
}

// Seconds as a duration rounded to the nearest nanosecond; none when not
// representable.
std::optional<Duration> from_seconds(double d) {
  if (!std::isfinite(d) || d < 0 || d >= 18446744073709551616.0) return std::nullopt;
  const double whole = std::floor(d);
  double nanos = std::round((d - whole) * 1e9);
  auto seconds = static_cast<std::uint64_t>(whole);
  // Rounding can reach a full second: 1.9999999999 gives whole 1 and nanos 1e9, which carries to 2
  // s 0 ns.
  if (nanos >= 1e9) {
    if (seconds == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    ++seconds;
    nanos -= 1e9;
  }
  return Duration{seconds, static_cast<std::uint32_t>(nanos)};
}

vorn::Style countdown_style(const vorn::Console& console, std::string_view name) {
  return transfer::keyed_style(console, COUNTDOWN_STYLES, name);
}

void push_styled(std::vector<vorn::Segment>& out, std::string text, const vorn::Style& s) {
  if (s.is_null()) {
    out.emplace_back(std::move(text));
  } else {
    out.emplace_back(std::move(text), s);
  }
}

bool ascii_mode(const vorn::ConsoleOptions& options) { return options.encoding == "ascii"; }

}  // namespace

// Deterministic bit mixing with wrapping unsigned arithmetic. The final shift leaves 53 bits,
// which a double holds exactly, so dividing by 2^53 gives a value from 0 up to but not including
// 1.
double splitmix_unit(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) / 9007199254740992.0;
}

Backoff& Backoff::factor(double factor) {
  factor_ = (std::isfinite(factor) && factor > 1) ? factor : 1.0;
  return *this;
}

Backoff& Backoff::attempts(std::uint32_t n) {
  attempts_ = n == 0 ? 1 : n;
  return *this;
}

Backoff& Backoff::jitter(double fraction, std::uint64_t seed) {
  jitter_ = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  seed_ = seed;
  return *this;
}

// With an initial delay of 1 s, factor 2, jitter 0.5 and a large enough maximum, n = 3 gives 1 *
// 2^2 = 4 s, and a mixed value u of 0.5 cuts it to 4 * (1 - 0.25) = 3 s. Jitter only shortens, and
// the same seed and n repeat the same delay. With attempts set to 3, only n = 1 and n = 2 have a
// delay.
std::optional<Duration> Backoff::delay(std::uint32_t n) const {
  if (n == 0) n = 1;
  if (attempts_ && n >= *attempts_) return std::nullopt;
  double base = 0;
  // A zero initial delay is kept out of the product because pow can overflow to infinity, and 0 *
  // infinity is NaN.
  if (initial_ != Duration{}) {
    const int exponent = static_cast<int>(std::min<std::uint32_t>(n - 1, 2147483647u));
    base = to_seconds(initial_) * std::pow(factor_, exponent);
  }
  const double max_seconds = to_seconds(max_);
  const double capped = std::isinf(base) ? max_seconds : std::min(base, max_seconds);
  const double u = splitmix_unit(static_cast<std::uint64_t>(n) ^ seed_);
  const double d = capped * (1 - jitter_ * u);
  const Duration got = from_seconds(d).value_or(max_);
  // Converting max_ to double and back can round upward, so this exact comparison restores the
  // cap.
  return before(max_, got) ? max_ : got;
}

std::vector<Duration> Backoff::delays(std::size_t limit) const {
  std::vector<Duration> out;
  for (std::uint32_t n = 1; out.size() < limit; ++n) {
    const std::optional<Duration> d = delay(n);
    if (!d) break;
    out.push_back(*d);
    // Stops before ++n would wrap to 0, which delay() treats as 1.
    if (n == std::numeric_limits<std::uint32_t>::max()) break;
  }
  return out;
}

CountdownWait::CountdownWait(Duration total) : total_(total) {
  sleeper_ = [](Duration step, bool) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(format::wait_nanos(step)));
    return true;
  };
}

CountdownWait& CountdownWait::tick(Duration tick) {
  // A step is at least one millisecond; with a zero tick, run() would subtract nothing and never
  // reach zero.
  tick_ = before(tick, Duration{0, 1'000'000}) ? Duration{0, 1'000'000} : tick;
  return *this;
}

CountdownWait& CountdownWait::cancel(workflow::cancel::CancelToken token) {
  cancel_ = std::move(token);
  return *this;
}

CountdownWait& CountdownWait::sleeper(Sleeper sleeper) {
  sleeper_ = std::move(sleeper);
  return *this;
}

CountdownWait::Outcome CountdownWait::run(const OnTick& on_tick) {
  Duration left = total_;
  // Cancellation is checked before the callback, and the callback before the zero test, so even an
  // empty wait reports 0 once. A total of 2.5 s with a 1 s tick reports 2.5, 1.5, 0.5 and 0, and
  // sleeps 1, 1 and 0.5 s, the last flagged as shorter.
  while (true) {
    if (cancel_ && cancel_->is_cancelled()) return Outcome::Cancelled;
    if (on_tick && !on_tick(to_seconds(left))) return Outcome::Stopped;
    if (left == Duration{}) return Outcome::Elapsed;
    const bool shorter = before(left, tick_);
    const Duration step = shorter ? left : tick_;
    if (sleeper_ && !sleeper_(step, shorter)) return Outcome::Stopped;
    left = minus(left, step);
  }
}

std::string remaining_label(Duration d) {
  std::uint64_t s = d.seconds;
  // Rounds up, so 4.2 s reads "5s" and "0s" appears only at exactly zero; the maximum is left
  // alone because adding one would wrap.
  if (d.nanos != 0 && s != std::numeric_limits<std::uint64_t>::max()) ++s;
  if (s < 60) return fmt::format("{}s", s);
  return format::duration_with({s, 0}, false);
}

CountdownBar::CountdownBar(Duration total, Duration remaining)
    : total_(total), remaining_(before(total, remaining) ? total : remaining) {}

CountdownBar& CountdownBar::width(std::size_t cells) {
  width_ = std::max<std::size_t>(cells, 3);
  return *this;
}

std::vector<vorn::Segment> CountdownBar::bar(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  // The fraction is what is left, falling from 1 to 0 as time passes; a zero total is handled
  // apart to avoid 0 / 0.
  const double fraction = total_ == Duration{} ? 0.0 : to_seconds(remaining_) / to_seconds(total_);
  return transfer::bar_segments(console, options, std::min(options.max_width, width_), true,
                                countdown_style(console, "countdown.bar"), fraction, 0.0);
}

std::vector<vorn::Segment> CountdownBar::segments(const vorn::Console& console,
                                                  const vorn::ConsoleOptions& options) const {
  std::vector<vorn::Segment> out = bar(console, options);
  out.emplace_back("  ");
  push_styled(out, remaining_label(remaining_), countdown_style(console, "countdown.remaining"));
  return out;
}

std::vector<vorn::Segment> CountdownBar::vorn_render(const vorn::Console& console,
                                                     const vorn::ConsoleOptions& options) const {
  return transfer::finish_line(segments(console, options), options.max_width);
}

void append_bar(std::vector<vorn::Segment>& line, const vorn::Console& console, const vorn::ConsoleOptions& options,
                Duration total, Duration remaining, std::size_t bar_width) {
  // The 2 covers the gap before the bar. With max_width 40 and a line of 30 cells, 8 are left and
  // a wanted width of 20 becomes 8; at 34 cells only 4 are left and no bar is added.
  const std::size_t used = vorn::line_cell_length(line) + 2;
  const std::size_t room = options.max_width > used ? options.max_width - used : 0;
  const std::size_t w = std::min(bar_width, room);
  if (w < 5) return;
  line.emplace_back("  ");
  CountdownBar bar(total, remaining);
  bar.width(w);
  for (auto& s : bar.bar(console, options)) line.push_back(std::move(s));
}

std::vector<vorn::Segment> RetryStatus::vorn_render(const vorn::Console& console,
                                                    const vorn::ConsoleOptions& options) const {
  const SymbolSet used = transfer::render_symbols(options, symbols);
  // A missing retrying_in means no further attempt; this picks the marker, the style and the
  // ending, and only the retry branch dereferences it.
  const bool giving_up = !retrying_in;
  std::vector<vorn::Segment> line;
  push_styled(line, std::string(workflow::marker(giving_up ? workflow::State::Failed : workflow::State::Warning, used)),
              countdown_style(console, giving_up ? "countdown.failed" : "countdown.retry"));
  line.emplace_back(" ");
  push_styled(line, max_attempts ? fmt::format("attempt {}/{}", attempt, *max_attempts) : fmt::format("attempt {}", attempt),
              countdown_style(console, "countdown.attempt"));
  line.emplace_back(" failed");
  if (reason) {
    line.emplace_back(": ");
    push_styled(line, sanitize::sanitize_single_line(*reason), countdown_style(console, "countdown.reason"));
  }
  line.emplace_back(ascii_mode(options) ? " - " : " \u2014 ");
  if (giving_up) {
    push_styled(line, "giving up", countdown_style(console, "countdown.failed"));
  } else {
    line.emplace_back("retrying in ");
    push_styled(line, remaining_label(*retrying_in), countdown_style(console, "countdown.remaining"));
    if (bar) append_bar(line, console, options, *bar, *retrying_in, bar_width);
  }
  return transfer::finish_line(line, options.max_width);
}

std::vector<vorn::Segment> RateLimit::vorn_render(const vorn::Console& console,
                                                  const vorn::ConsoleOptions& options) const {
  const SymbolSet used = transfer::render_symbols(options, symbols);
  const vorn::Style limited = countdown_style(console, "countdown.limited");
  std::vector<vorn::Segment> line;
  push_styled(line, std::string(workflow::marker(workflow::State::Warning, used)), limited);
  line.emplace_back(" ");
  push_styled(line, "rate limited", limited);
  if (scope) line.emplace_back(fmt::format(" ({})", sanitize::sanitize_single_line(*scope)));
  line.emplace_back(ascii_mode(options) ? " - " : " \u2014 ");
  line.emplace_back("resets in ");
  push_styled(line, format::clock(resets_in.seconds), countdown_style(console, "countdown.remaining"));
  std::optional<std::string> quota;
  // Both numbers give a text such as "3/10 left"; one alone is shown as a limit or as what is
  // left, and with neither the parentheses are omitted.
  if (limit && remaining) {
    quota = fmt::format("{}/{} left", *remaining, *limit);
  } else if (limit) {
    quota = fmt::format("limit {}", *limit);
  } else if (remaining) {
    quota = fmt::format("{} left", *remaining);
  }
  if (quota) push_styled(line, fmt::format(" ({})", *quota), countdown_style(console, "countdown.quota"));
  if (bar) append_bar(line, console, options, *bar, resets_in, bar_width);
  return transfer::finish_line(line, options.max_width);
}

}  // namespace vorn_ext::countdown
