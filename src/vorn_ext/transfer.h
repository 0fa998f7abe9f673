#pragma once
// vorn_ext::transfer: downloads and uploads that a program reports while they
// run, and their one-line rows: an arrow, the name, a bar when there is room,
// the byte counts, the speed and a status column ("ETA 0:00:08", "✔ done",
// "✖ failed: timeout").
//
// The model never reads a clock: every operation that records progress is
// given the caller's time (a duration from an origin of its choosing). Only a
// Meter, which counts the bytes of a wrapped reader or writer into a shared
// transfer, owns a clock, which its user may replace. Transitions on a
// finished transfer are ignored; nothing here fails. Names and error texts
// are drawn inert.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn_ext/a11y/policy.h"
#include "vorn_ext/format.h"
#include "vorn_ext/workflow/cancel.h"

namespace vorn {
class Style;
struct TaskUpdate;
}  // namespace vorn

namespace vorn_ext::transfer {

using Duration = format::Duration;
using SymbolSet = a11y::policy::SymbolSet;

// (style name, default definition) of the transfer styles.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 11> TRANSFER_STYLES = {{
    {"transfer.direction", "cyan"},
    {"transfer.name", "bold"},
    {"transfer.size", "green"},
    {"transfer.rate", "red"},
    {"transfer.eta", "cyan"},
    {"transfer.retry", "yellow"},
    {"transfer.paused", "dim"},
    {"transfer.done", "green"},
    {"transfer.failed", "bold red"},
    {"transfer.cancelled", "dim"},
    {"transfer.summary", "bold"},
}};

enum class Direction { Download, Upload };
// Declared live states first: Active, Paused, Retrying; then the terminal ones.
enum class TransferState { Active, Paused, Retrying, Done, Failed, Cancelled };

// "download", "upload".
std::string_view direction_name(Direction direction);
// "active", "paused", "retrying", "done", "failed", "cancelled".
std::string_view state_name(TransferState state);
inline bool is_terminal(TransferState s) { return s >= TransferState::Done; }

// The speed over a sliding window of time. Recording is O(1) amortised; the
// meter keeps the samples of the last window plus one.
class RateMeter {
 public:
  // Appends a sample; a count or time below the newest sample's first empties
  // the meter (the speed is measured afresh). Drops the oldest samples while
  // more than two are kept and the second-oldest lies at or before now minus
  // the window.
  void record(Duration now, std::uint64_t count);
  // Bytes per second between the oldest and newest samples; none with fewer
  // than two samples or none of them apart in time.
  std::optional<double> rate() const;
  void reset() { samples_.clear(); }
  // Empties the meter and sets the window (at least 1 ms).
  void set_window(Duration window);
  Duration window() const { return window_; }
  const std::deque<std::pair<Duration, std::uint64_t>>& samples() const { return samples_; }

 private:
  std::deque<std::pair<Duration, std::uint64_t>> samples_;
  Duration window_{5, 0};
};

class Transfer final : public vorn::Renderable {
 public:
  std::string name;
  Direction direction = Direction::Download;
  std::optional<std::uint64_t> total;
  std::uint64_t completed = 0;
  TransferState state = TransferState::Active;
  std::uint32_t attempt = 1;
  std::optional<std::uint32_t> max_attempts;
  std::optional<std::string> error;
  Duration updated;
  RateMeter meter;
  std::size_t bar_width = 24;
  SymbolSet symbols = SymbolSet::Unicode;

  Transfer() = default;
  explicit Transfer(std::string name_, std::optional<std::uint64_t> total_ = std::nullopt)
      : name(std::move(name_)), total(total_) {}

  // Empties the meter and sets its window (at least 1 ms).
  Transfer& rate_window(Duration window);
  // The last attempt retry may start; 0 counts as 1.
  Transfer& with_max_attempts(std::uint32_t n);

  // Each does nothing on a finished transfer, except finish without a total,
  // which still moves `updated`.
  void start(Duration now);
  void advance(std::uint64_t n, Duration now);
  void set_completed(std::uint64_t n, Duration now);
  void pause(Duration now);
  // Done; with a total, completed becomes the total.
  void finish(Duration now);
  void fail(std::string reason);
  // Retrying with the next attempt when one is left (true), else failed
  // (false); false on a finished transfer.
  bool retry(std::string reason);
  void cancel();

  // The meter's rate while active.
  std::optional<double> rate() const;
  // The time left while active with a known total and a rate above 0,
  // rounded up to whole seconds.
  std::optional<Duration> eta() const;
  // "2/5" with a maximum, else "2".
  std::string attempt_label() const;
  // "2.0 kB" without a total; "512/900 bytes", "1.5/10.0 MB" with one (both
  // in the total's unit).
  std::string sizes() const;
  // Total, completed and the markup-escaped description ("name (paused)",
  // "name (retry 2/5)") for a progress display's task.
  vorn::TaskUpdate task_update() const;

  // One row sized to itself.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

// The error a reader or writer reports.
struct IoError {
  enum class Kind { Interrupted, Other };
  Kind kind = Kind::Other;
  std::string message;
  // Set only on the error of a cancelled meter ("transfer cancelled").
  bool cancelled = false;
  bool operator==(const IoError&) const = default;
};
using IoResult = vorn::Result<std::size_t, IoError>;

// The error a cancelled meter reports: kind other, "transfer cancelled".
IoError cancelled_error();
// Whether the error is the one of a cancelled meter.
inline bool is_cancelled(const IoError& error) { return error.cancelled; }

// A transfer shared between its owner and the readers and writers counting
// into it; every update holds the lock for its whole length.
struct SharedTransfer {
  std::mutex lock;
  Transfer transfer;
};

class Meter {
 public:
  using ClockFn = std::function<Duration()>;

  // The monotonic time since the meter was made as its clock; no token.
  explicit Meter(std::shared_ptr<SharedTransfer> transfer);

  void set_clock(ClockFn clock) { clock_ = std::move(clock); }
  void set_cancel(std::optional<workflow::cancel::CancelToken> token) { cancel_ = std::move(token); }
  const std::shared_ptr<SharedTransfer>& transfer() const { return transfer_; }

  // None while the meter may go on; once its token is cancelled, the live
  // transfer becomes cancelled and the cancelled error is returned.
  std::optional<IoError> check() const;
  // Records one read or write: an interrupted error changes nothing, another
  // error fails a live transfer with its message, 0 bytes with `finish` set
  // finishes it, n bytes advance it. Returns the result unchanged.
  IoResult count(IoResult result, bool finish) const;

 private:
  std::shared_ptr<SharedTransfer> transfer_;
  ClockFn clock_;
  std::optional<workflow::cancel::CancelToken> cancel_;
};

// A reader counted into a meter. `R` has `IoResult read(std::span<char>)`.
template <typename R>
class TransferReader {
 public:
  TransferReader(R inner, Meter meter) : inner_(std::move(inner)), meter_(std::move(meter)) {}
  // 0 bytes into a non-empty buffer finishes the transfer.
  IoResult read(std::span<char> buffer) {
    if (auto e = meter_.check()) return vorn::err(std::move(*e));
    return meter_.count(inner_.read(buffer), !buffer.empty());
  }
  R& inner() { return inner_; }
  Meter& meter() { return meter_; }

 private:
  R inner_;
  Meter meter_;
};

// A writer counted into a meter. `W` has `IoResult write(std::span<const
// char>)` and `vorn::Result<bool, IoError> flush()`.
template <typename W>
class TransferWriter {
 public:
  TransferWriter(W inner, Meter meter) : inner_(std::move(inner)), meter_(std::move(meter)) {}
  // Writing never finishes the transfer.
  IoResult write(std::span<const char> buffer) {
    if (auto e = meter_.check()) return vorn::err(std::move(*e));
    return meter_.count(inner_.write(buffer), false);
  }
  vorn::Result<bool, IoError> flush() {
    if (auto e = meter_.check()) return vorn::err(std::move(*e));
    return inner_.flush();
  }
  W& inner() { return inner_; }
  Meter& meter() { return meter_; }

 private:
  W inner_;
  Meter meter_;
};

// Transfers drawn together, columns aligned, with an optional summary row
// ("4 transfers, 2 done, 1 failed  1.5/10.0 MB  1.2 MB/s").
class Transfers final : public vorn::Renderable {
 public:
  std::vector<Transfer> transfers;
  bool summary = false;
  SymbolSet symbols = SymbolSet::Unicode;

  // The new transfer's index.
  std::size_t push(Transfer transfer);
  // The sum of the rates of the transfers that have one.
  std::optional<double> rate() const;
  // Every transfer finished (true when there is none).
  bool finished() const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

// The texts of one row.
struct Cells {
  std::string sizes;
  std::string rate;
  std::string status;
  std::string_view arrow;
  std::string_view status_key;
};

// Column widths in cells: arrow, name, sizes, rate, status.
using ColumnWidths = std::array<std::size_t, 5>;

Cells cells(const Transfer& transfer, SymbolSet symbols);
// The state's status word: "" while active, "✔ done", "[DONE]", "done", ...
std::string_view state_label(TransferState state, SymbolSet symbols);
std::vector<vorn::Segment> render_line(const Transfer& transfer, const vorn::Console& console,
                                       const vorn::ConsoleOptions& options, const ColumnWidths& widths,
                                       SymbolSet symbols);

// The first line of the segments laid out at `width` (1 for 0) with the
// overflow "crop": a row cut at the right edge, never wrapped.
std::vector<vorn::Segment> finish_line(const std::vector<vorn::Segment>& segments, std::size_t width);
// The theme's style of `name`, else the name's default in `table` parsed,
// else the null style.
vorn::Style keyed_style(const vorn::Console& console,
                        std::span<const std::pair<std::string_view, std::string_view>> table, std::string_view name);
// keyed_style over TRANSFER_STYLES.
vorn::Style style(const vorn::Console& console, std::string_view name);
// A bar `width` cells wide: "[####....]" / "[--------]" without colour,
// else the engine's progress bar (total 1000, or pulsing without a total),
// `override_style` replacing its complete and finished styles.
std::vector<vorn::Segment> bar_segments(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                        std::size_t width, bool has_total,
                                        const std::optional<vorn::Style>& override_style, double fraction,
                                        double time);
// The lines' segments with one newline segment between neighbours.
std::vector<vorn::Segment> join_lines(std::vector<std::vector<vorn::Segment>> lines);
// The symbol set a render uses: ascii for unicode on an ASCII console.
SymbolSet render_symbols(const vorn::ConsoleOptions& options, SymbolSet symbols);

}  // namespace vorn_ext::transfer
