/*
 * Keeps the state of downloads and uploads and draws them as one-line rows. Progress enters
 * through the Transfer operations, called directly or by Meter::count under the shared lock; each
 * checks for a terminal state, sets the new one and feeds or resets the RateMeter. Drawing runs
 * the other way: cells turns a Transfer into texts, the two vorn_render methods measure those
 * texts into column widths, and render_line pads, styles and crops them. The symbol set must be
 * resolved by render_symbols before measuring, and the same set passed on to drawing, or the
 * widths no longer fit the texts.
 */
#include "vorn_ext/transfer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/filesize.h"
#include "vorn/markup.h"
#include "vorn/progress.h"
#include "vorn/progress_bar.h"
#include "vorn/style.h"
#include "vorn_ext/detail/themed.h"
#include "vorn_ext/layout/overflow.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::transfer {

namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Compares seconds first and nanos only on a tie, which orders correctly as long as nanos stays
// below one second.
bool before(Duration a, Duration b) { return a.seconds < b.seconds || (a.seconds == b.seconds && a.nanos < b.nanos); }

double to_seconds(Duration d) { return static_cast<double>(d.seconds) + static_cast<double>(d.nanos) / 1e9; }

// Subtraction that stops at zero, since the fields are unsigned and would wrap. When the nanos of
// b are larger, one second is borrowed: 5 s 200,000,000 ns minus 3 s 500,000,000 ns gives 1 s
// 700,000,000 ns.
Duration minus_or_zero(Duration a, Duration b) {
  if (before(a, b)) return {};
  if (a.nanos >= b.nanos) return {a.seconds - b.seconds, a.nanos - b.nanos};
  return {a.seconds - b.seconds - 1, a.nanos + 1'000'000'000 - b.nanos};
}

// Tests against the headroom left above a, because a + b itself could already have wrapped.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) { return b > U64_MAX - a ? U64_MAX : a + b; }

// The seconds left, rounded up, when they can be told.
std::optional<std::uint64_t> seconds_left(const Transfer& t) {
  if (!t.total) return std::nullopt;
  const std::optional<double> r = t.meter.rate();
  // Written as a negation so that a NaN rate is refused together with zero; it also keeps the
  // division below from dividing by zero.
  if (!r || !(*r > 0)) return std::nullopt;
  // The count may run past the total; nothing is left then, and the unsigned subtraction must not
  // wrap.
  const std::uint64_t remaining = t.completed > *t.total ? 0 : *t.total - t.completed;
  // 1000 bytes left at 300 bytes per second is 3.33 seconds, reported as 4, so a transfer with
  // bytes left doesn't show zero.
  const double left = std::ceil(static_cast<double>(remaining) / *r);
  // The constant is 2^64, the first double too large for the result type. Converting such a value
  // would be undefined, so it becomes the maximum instead.
  if (!(left < 18446744073709551616.0)) return U64_MAX;
  return static_cast<std::uint64_t>(left);
}

std::size_t cell_len(std::string_view s) { return vorn::cells::cell_len(s); }

// Pads by display cells, not bytes, so names with wide or multibyte characters still line up. Text
// already wider than the column is returned whole; cropping is left to finish_line.
std::string pad_right(std::string_view s, std::size_t width) {
  std::string out(s);
  const std::size_t w = cell_len(s);
  if (w < width) out.append(width - w, ' ');
  return out;
}

std::string pad_left(std::string_view s, std::size_t width) {
  const std::size_t w = cell_len(s);
  std::string out = w < width ? std::string(width - w, ' ') : std::string();
  out += s;
  return out;
}

void push_styled(std::vector<vorn::Segment>& out, std::string text, const vorn::Style& s) {
  if (s.is_null()) {
    out.emplace_back(std::move(text));
  } else {
    out.emplace_back(std::move(text), s);
  }
}

}  // namespace

std::string_view direction_name(Direction direction) {
  return direction == Direction::Download ? "download" : "upload";
}

std::string_view state_name(TransferState state) {
  switch (state) {
    case TransferState::Active: return "active";
    case TransferState::Paused: return "paused";
    case TransferState::Retrying: return "retrying";
    case TransferState::Done: return "done";
    case TransferState::Failed: return "failed";
    case TransferState::Cancelled: return "cancelled";
  }
  return "active";
}

// A falling count or time empties the meter before the sample is added, so the samples stay in
// order and the unsigned subtraction in rate cannot wrap. Equal times or counts are kept.
void RateMeter::record(Duration now, std::uint64_t count) {
  if (!samples_.empty() && (count < samples_.back().second || before(now, samples_.back().first))) samples_.clear();
  samples_.emplace_back(now, count);
  // The second-oldest sample decides, so one sample at or before the cutoff stays as the baseline
  // for the whole window. With a 5 s window and samples at 0, 2, 4 and 8 s, the cutoff is 3 s: the
  // sample at 0 goes, and the one at 2 stays because 4 is later than 3.
  const Duration cutoff = minus_or_zero(now, window_);
  while (samples_.size() > 2 && !before(cutoff, samples_[1].first)) samples_.pop_front();
}

std::optional<double> RateMeter::rate() const {
  if (samples_.empty()) return std::nullopt;
  const double elapsed = to_seconds(samples_.back().first) - to_seconds(samples_.front().first);
  // Also covers a single sample, where front and back are the same element and the elapsed time is
  // zero.
  if (!(elapsed > 0)) return std::nullopt;
  return static_cast<double>(samples_.back().second - samples_.front().second) / elapsed;
}

void RateMeter::set_window(Duration window) {
  samples_.clear();
  // The floor keeps a zero window from reducing the measurement to the newest two samples at every
  // record.
  window_ = (window.seconds == 0 && window.nanos < 1'000'000) ? Duration{0, 1'000'000} : window;
}

Transfer& Transfer::rate_window(Duration window) {
  meter.set_window(window);
  return *this;
}

Transfer& Transfer::with_max_attempts(std::uint32_t n) {
  max_attempts = n == 0 ? 1 : n;
  return *this;
}

// Records the present count as a baseline, so the first advance after it already yields a rate. It
// also resumes a paused or retrying transfer, keeping the bytes counted so far.
void Transfer::start(Duration now) {
  if (is_terminal(state)) return;
  state = TransferState::Active;
  updated = now;
  meter.record(now, completed);
}

// Progress implies activity: a paused or retrying transfer becomes active again without a call to
// start. After a meter reset the first sample gives no rate; a second, later one is needed.
void Transfer::advance(std::uint64_t n, Duration now) {
  if (is_terminal(state)) return;
  state = TransferState::Active;
  completed = add_saturating(completed, n);
  updated = now;
  meter.record(now, completed);
}

// An absolute count may go down, for example when an attempt begins again from zero; the meter
// then starts afresh. It is not limited to the total, so seconds_left and render_line cap it
// themselves.
void Transfer::set_completed(std::uint64_t n, Duration now) {
  if (is_terminal(state)) return;
  state = TransferState::Active;
  completed = n;
  updated = now;
  meter.record(now, n);
}

void Transfer::pause(Duration now) {
  if (is_terminal(state)) return;
  state = TransferState::Paused;
  updated = now;
  // Dropping the samples keeps the idle time out of the speed measured after resuming.
  meter.reset();
}

void Transfer::finish(Duration now) {
  if (total) {
    if (is_terminal(state)) return;
    state = TransferState::Done;
    completed = *total;
    updated = now;
    meter.record(now, *total);
    return;
  }
  // With no total to jump to, the count so far stands as the final one and no sample is added.
  if (!is_terminal(state)) state = TransferState::Done;
  updated = now;
}

// Leaves the count and the samples as they are. The row stops showing a speed because rate answers
// only while active.
void Transfer::fail(std::string reason) {
  if (is_terminal(state)) return;
  state = TransferState::Failed;
  error = std::move(reason);
}

bool Transfer::retry(std::string reason) {
  if (is_terminal(state)) return false;
  // Stored before the limit is checked, so the reason is kept whether the transfer retries or
  // fails for good.
  error = std::move(reason);
  meter.reset();
  // The attempt number is that of the attempt that just ended. With a maximum of 3, the calls
  // during attempts 1 and 2 move on to 2 and 3, and the call during attempt 3 fails with the
  // number still at 3.
  if (max_attempts && attempt >= *max_attempts) {
    state = TransferState::Failed;
    return false;
  }
  state = TransferState::Retrying;
  // Stays at the largest value instead of wrapping to 0.
  if (attempt < std::numeric_limits<std::uint32_t>::max()) ++attempt;
  return true;
}

void Transfer::cancel() {
  if (!is_terminal(state)) state = TransferState::Cancelled;
}

std::optional<double> Transfer::rate() const {
  if (state != TransferState::Active) return std::nullopt;
  return meter.rate();
}

std::optional<Duration> Transfer::eta() const {
  if (state != TransferState::Active) return std::nullopt;
  const std::optional<std::uint64_t> left = seconds_left(*this);
  if (!left) return std::nullopt;
  return Duration{*left, 0};
}

std::string Transfer::attempt_label() const {
  if (max_attempts) return fmt::format("{}/{}", attempt, *max_attempts);
  return fmt::format("{}", attempt);
}

std::string Transfer::sizes() const {
  if (!total) return vorn::filesize::decimal(completed);
  // The unit comes from the total alone, so both numbers share it and the text keeps its unit
  // while the count grows.
  const auto [unit, suffix] = vorn::filesize::pick_unit_and_suffix(*total, format::DECIMAL_UNITS, 1000);
  if (unit == 1) {
    // The count is not bounded by the total and may exceed the signed 64-bit range; the clamp
    // keeps the cast from turning it negative.
    const auto clamp = [](std::uint64_t v) {
      return static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
    };
    return fmt::format("{}/{} {}", format::number(clamp(completed)), format::number(clamp(*total)), suffix);
  }
  const double u = static_cast<double>(unit);
  return fmt::format("{:.1f}/{:.1f} {}", static_cast<double>(completed) / u, static_cast<double>(*total) / u, suffix);
}

vorn::TaskUpdate Transfer::task_update() const {
  vorn::TaskUpdate update;
  if (total) update.total = static_cast<double>(*total);
  update.completed = static_cast<double>(completed);
  // The display draws the description as markup: the name is escaped for
  // it and made inert, like every name a row shows.
  const std::string shown = sanitize::sanitize_single_line(name);
  std::string description;
  switch (state) {
    case TransferState::Active: description = shown; break;
    case TransferState::Retrying: description = fmt::format("{} (retry {})", shown, attempt_label()); break;
    default: description = fmt::format("{} ({})", shown, state_name(state)); break;
  }
  // Escaping comes last, over the composed text, so the state suffix is covered as well as the
  // name.
  update.description = vorn::markup::escape(description);
  return update;
}

std::vector<vorn::Segment> Transfer::vorn_render(const vorn::Console& console,
                                                 const vorn::ConsoleOptions& options) const {
  const SymbolSet symbols_used = render_symbols(options, symbols);
  const Cells c = cells(*this, symbols_used);
  // The order must match ColumnWidths, since render_line reads the widths by position. Measured
  // from this row alone, they add no padding.
  const ColumnWidths widths = {cell_len(c.arrow), cell_len(sanitize::sanitize_single_line(name)), cell_len(c.sizes),
                               cell_len(c.rate), cell_len(c.status)};
  return render_line(*this, console, options, widths, symbols_used);
}

IoError cancelled_error() { return IoError{IoError::Kind::Other, "transfer cancelled", true}; }

// The origin is captured by value, so copies of a meter count from the same zero, while separately
// built meters each have their own.
Meter::Meter(std::shared_ptr<SharedTransfer> transfer) : transfer_(std::move(transfer)) {
  const auto origin = std::chrono::steady_clock::now();
  clock_ = [origin] {
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin).count();
    // Keeps the casts to unsigned below from ever seeing a negative number.
    if (nanos <= 0) return Duration{};
    return Duration{static_cast<std::uint64_t>(nanos / 1'000'000'000),
                    static_cast<std::uint32_t>(nanos % 1'000'000'000)};
  };
}

// The lock is taken only once the token is cancelled. A transfer that has already ended keeps its
// state, yet the caller still gets the error and the wrapped read or write is not attempted.
std::optional<IoError> Meter::check() const {
  if (!cancel_ || !cancel_->is_cancelled()) return std::nullopt;
  {
    std::lock_guard guard(transfer_->lock);
    transfer_->transfer.cancel();
  }
  return cancelled_error();
}

IoResult Meter::count(IoResult result, bool finish) const {
  // The clock is read before locking, so a clock supplied by the user does not run with the mutex
  // held. An empty clock function counts as time zero.
  const Duration now = clock_ ? clock_() : Duration{};
  std::lock_guard guard(transfer_->lock);
  Transfer& t = transfer_->transfer;
  if (!result.ok()) {
    if (result.error().kind != IoError::Kind::Interrupted) t.fail(result.error().message);
  } else if (result.value() == 0 && finish) {
    t.finish(now);
  } else {
    // Zero bytes without `finish`, as from an empty buffer or a write, also land here: the count
    // stays, but the transfer becomes active and a sample is recorded.
    t.advance(result.value(), now);
  }
  return result;
}

std::size_t Transfers::push(Transfer transfer) {
  transfers.push_back(std::move(transfer));
  return transfers.size() - 1;
}

std::optional<double> Transfers::rate() const {
  // Stays empty until some transfer has a rate, so "no speed known" differs from a speed of zero.
  std::optional<double> sum;
  for (const Transfer& t : transfers) {
    if (const auto r = t.rate()) sum = sum.value_or(0) + *r;
  }
  return sum;
}

bool Transfers::finished() const {
  return std::all_of(transfers.begin(), transfers.end(), [](const Transfer& t) { return is_terminal(t.state); });
}

std::vector<vorn::Segment> Transfers::vorn_render(const vorn::Console& console,
                                                  const vorn::ConsoleOptions& options) const {
  if (transfers.empty()) return {};
  // The collection's symbol set applies to every row; the sets of the single transfers are not
  // consulted.
  const SymbolSet symbols_used = render_symbols(options, symbols);
  ColumnWidths widths{};
  // First pass: each column takes its widest cell over all transfers. Drawing has to wait for it,
  // since a later row can still widen a column.
  for (const Transfer& t : transfers) {
    const Cells c = cells(t, symbols_used);
    const std::size_t w[5] = {cell_len(c.arrow), cell_len(sanitize::sanitize_single_line(t.name)), cell_len(c.sizes),
                              cell_len(c.rate), cell_len(c.status)};
    for (std::size_t i = 0; i < 5; ++i) widths[i] = std::max(widths[i], w[i]);
  }
  std::vector<std::vector<vorn::Segment>> lines;
  for (const Transfer& t : transfers) lines.push_back(render_line(t, console, options, widths, symbols_used));
  if (summary) {
    std::size_t done = 0, retrying = 0, failed = 0, cancelled = 0;
    // A scratch transfer that exists so the summary can reuse sizes for its byte counts.
    Transfer combined;
    bool all_totals = true;
    std::uint64_t total = 0;
    for (const Transfer& t : transfers) {
      done += t.state == TransferState::Done;
      retrying += t.state == TransferState::Retrying;
      failed += t.state == TransferState::Failed;
      cancelled += t.state == TransferState::Cancelled;
      combined.completed = add_saturating(combined.completed, t.completed);
      if (t.total) {
        total = add_saturating(total, *t.total);
      } else {
        all_totals = false;
      }
    }
    // One unknown total makes the sum meaningless, so the summary then shows only the bytes
    // completed.
    if (all_totals) combined.total = total;
    std::string words = fmt::format("{} transfer{}", transfers.size(), transfers.size() == 1 ? "" : "s");
    const std::pair<std::size_t, std::string_view> counted[] = {
        {done, "done"}, {retrying, "retrying"}, {failed, "failed"}, {cancelled, "cancelled"}};
    // Zero counts are left out, and active or paused transfers are not named, so the words need
    // not add up to the number of transfers.
    for (const auto& [n, word] : counted) {
      if (n > 0) words += fmt::format(", {} {}", n, word);
    }
    std::vector<vorn::Segment> row;
    push_styled(row, std::move(words), style(console, "transfer.summary"));
    row.emplace_back("  ");
    push_styled(row, combined.sizes(), style(console, "transfer.size"));
    // This is the collection's own rate; the scratch transfer has no samples.
    if (const auto r = rate()) {
      row.emplace_back("  ");
      push_styled(row, format::rate(*r), style(console, "transfer.rate"));
    }
    lines.push_back(finish_line(row, options.max_width));
  }
  return join_lines(std::move(lines));
}

std::string_view state_label(TransferState state, SymbolSet symbols) {
  // Rows are indexed by the numeric value of TransferState and columns by that of SymbolSet, so
  // reordering either enum means reordering this table.
  static constexpr std::string_view LABELS[6][3] = {
      {"", "", ""},
      {"\u2016 paused", "[PAUSED]", "paused"},
      {"\u21BB retrying", "[RETRY]", "retrying"},
      {"\u2714 done", "[DONE]", "done"},
      {"\u2716 failed", "[FAILED]", "failed"},
      {"\u21B7 cancelled", "[CANCELLED]", "cancelled"},
  };
  return LABELS[static_cast<std::size_t>(state)][static_cast<std::size_t>(symbols)];
}

// The arrow and the style key are views of static text, so the result does not depend on the
// transfer staying alive; the other texts are owned copies.
Cells cells(const Transfer& t, SymbolSet symbols) {
  Cells c;
  const std::string_view label = state_label(t.state, symbols);
  switch (t.state) {
    case TransferState::Active: {
      const std::optional<std::uint64_t> left = seconds_left(t);
      c.status = "ETA " + (left ? format::clock(*left) : std::string("-:--:--"));
      // A first attempt goes unmentioned; the second of five adds " (attempt 2/5)".
      if (t.attempt >= 2) c.status += fmt::format(" (attempt {})", t.attempt_label());
      c.status_key = "transfer.eta";
      break;
    }
    case TransferState::Paused:
      c.status = label;
      c.status_key = "transfer.paused";
      break;
    case TransferState::Retrying:
      // retry has already raised the number, so this names the attempt about to start, not the one
      // that failed.
      c.status = fmt::format("{} {}", label, t.attempt_label());
      c.status_key = "transfer.retry";
      break;
    case TransferState::Done:
      c.status = label;
      c.status_key = "transfer.done";
      break;
    case TransferState::Failed:
      // The error text comes from outside and could hold line breaks or control characters, which
      // would break the single row.
      c.status = t.error ? fmt::format("{}: {}", label, sanitize::sanitize_single_line(*t.error)) : std::string(label);
      c.status_key = "transfer.failed";
      break;
    case TransferState::Cancelled:
      c.status = label;
      c.status_key = "transfer.cancelled";
      break;
  }
  static constexpr std::string_view ARROWS[2][3] = {{"\u2193", "v", "down"}, {"\u2191", "^", "up"}};
  c.arrow = ARROWS[static_cast<std::size_t>(t.direction)][static_cast<std::size_t>(symbols)];
  c.sizes = t.sizes();
  const std::optional<double> r = t.rate();
  c.rate = r ? format::rate(*r) : "-";
  return c;
}

std::vector<vorn::Segment> render_line(const Transfer& t, const vorn::Console& console,
                                       const vorn::ConsoleOptions& options, const ColumnWidths& widths,
                                       SymbolSet symbols) {
  const Cells c = cells(t, symbols);
  const std::string arrow = pad_right(c.arrow, widths[0]);
  const std::string name = pad_right(sanitize::sanitize_single_line(t.name), widths[1]);
  const std::string sizes = pad_left(c.sizes, widths[2]);
  const std::string rate = pad_left(c.rate, widths[3]);
  // The 9 is the gaps: 1 after the arrow and 2 each after name, bar, sizes and rate. Column widths
  // of 1, 10, 11, 8 and 11 make 50 in all; 80 cells then leave 30 and the bar takes its default
  // 24, 60 cells leave a bar of 10, and 55 leave 5, too few for a bar.
  const std::size_t used = cell_len(arrow) + cell_len(name) + cell_len(sizes) + cell_len(rate) +
                           std::max(widths[4], cell_len(c.status)) + 9;
  const std::size_t room = options.max_width > used ? options.max_width - used : 0;
  const std::size_t bar = std::min(room, t.bar_width);

  std::vector<vorn::Segment> out;
  push_styled(out, arrow, style(console, "transfer.direction"));
  out.emplace_back(" ");
  push_styled(out, name, style(console, "transfer.name"));
  out.emplace_back("  ");
  // Below 8 cells the bar is dropped together with its gap, giving the space to the texts.
  if (bar >= 8) {
    double fraction = 0;
    bool has_total = true;
    // Done comes first, so a finished transfer shows a full bar even when its total was never
    // known.
    if (t.state == TransferState::Done) {
      fraction = 1;
    } else if (!t.total) {
      has_total = false;
    } else if (*t.total == 0) {
      // An empty transfer counts as complete, which avoids dividing zero by zero.
      fraction = 1;
    } else {
      fraction = std::min(1.0, static_cast<double>(t.completed) / static_cast<double>(*t.total));
    }
    // Stays empty for active and done transfers, whose bars keep the engine's own styles.
    std::optional<vorn::Style> override_style;
    switch (t.state) {
      case TransferState::Paused:
      case TransferState::Cancelled: override_style = style(console, "transfer.paused"); break;
      case TransferState::Retrying: override_style = style(console, "transfer.retry"); break;
      case TransferState::Failed: override_style = style(console, "transfer.failed"); break;
      default: break;
    }
    // The time of the last update drives the animation, so drawing reads no clock and a pulsing
    // bar moves only when the transfer is updated.
    for (auto& s : bar_segments(console, options, bar, has_total, override_style, fraction, to_seconds(t.updated))) {
      out.push_back(std::move(s));
    }
    out.emplace_back("  ");
  }
  push_styled(out, sizes, style(console, "transfer.size"));
  out.emplace_back("  ");
  push_styled(out, rate, style(console, "transfer.rate"));
  out.emplace_back("  ");
  push_styled(out, c.status, style(console, c.status_key));
  // The status is rightmost, so it is the first text lost when the row is still too wide.
  return finish_line(out, options.max_width);
}

std::vector<vorn::Segment> finish_line(const std::vector<vorn::Segment>& segments, std::size_t width) {
  vorn::Lines lines =
      layout::overflow::fit_segments(segments, width == 0 ? 1 : width, layout::overflow::OverflowPolicy::Crop);
  if (lines.empty()) return {};
  return std::move(lines.front());
}

vorn::Style keyed_style(const vorn::Console& console,
                        std::span<const std::pair<std::string_view, std::string_view>> table, std::string_view name) {
  std::string_view definition = "none";
  for (const auto& [n, d] : table) {
    if (n == name) {
      definition = d;
      break;
    }
  }
  return detail::themed_style(console, name, definition);
}

vorn::Style style(const vorn::Console& console, std::string_view name) {
  return keyed_style(console, TRANSFER_STYLES, name);
}

std::vector<vorn::Segment> bar_segments(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                        std::size_t width, bool has_total,
                                        const std::optional<vorn::Style>& override_style, double fraction,
                                        double time) {
  // NaN is handled apart because std::clamp would pass it through, and converting it to an integer
  // below is undefined.
  const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  if (console.no_color() || !console.color_system()) {
    // Two cells go to the brackets: a width of 24 leaves 22, and a fraction of 0.5 fills 11 of
    // them.
    const std::size_t n = width >= 2 ? width - 2 : 0;
    std::string text = "[";
    if (has_total) {
      // Rounding down keeps the last cell open until the end: 0.99 of 22 cells is 21.78 and fills
      // 21.
      const auto f = std::min(n, static_cast<std::size_t>(std::floor(clamped * static_cast<double>(n))));
      text.append(f, '#');
      text.append(n - f, '.');
    } else {
      text.append(n, '-');
    }
    text += ']';
    return {vorn::Segment(std::move(text))};
  }
  // Progress is scaled to whole steps of 1000 and rounded down, so 0.9999 gives 999 and the bar
  // does not reach its total early.
  vorn::ProgressBar bar = has_total ? vorn::ProgressBar::create(1000, std::floor(clamped * 1000))
                                    : vorn::ProgressBar::indeterminate();
  bar.width = width;
  bar.animation_time = time;
  if (override_style) {
    bar.complete_style = vorn::StyleType(*override_style);
    bar.finished_style = vorn::StyleType(*override_style);
  }
  return bar.vorn_render(console, options.update_width(width));
}

std::vector<vorn::Segment> join_lines(std::vector<std::vector<vorn::Segment>> lines) {
  // Counts the newlines between lines; the check for an empty list keeps size() - 1 from wrapping
  // to a huge reservation.
  std::size_t count = lines.empty() ? 0 : lines.size() - 1;
  for (const auto& line : lines) count += line.size();
  std::vector<vorn::Segment> out;
  out.reserve(count);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back(vorn::Segment::line());
    for (auto& s : lines[i]) out.push_back(std::move(s));
  }
  return out;
}

// Only the Unicode set is replaced; a set chosen as ASCII or words holds on any console.
SymbolSet render_symbols(const vorn::ConsoleOptions& options, SymbolSet symbols) {
  if (symbols == SymbolSet::Unicode && options.encoding == "ascii") return SymbolSet::Ascii;
  return symbols;
}

}  // namespace vorn_ext::transfer
