#pragma once
// vorn_ext::workflow: the vocabulary every workflow renderable shares: the
// seven workflow states with their count labels, markers and status styles;
// the Look a view draws markers with; the default workflow styles and their
// resolution against the console's theme; rendering a list of texts as one
// block of lines; and the clocks workflow objects read time through. Nothing
// here fails.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/segment.h"
#include "vorn_ext/a11y/policy.h"
#include "vorn_ext/format.h"

namespace vorn {
class Console;
struct ConsoleOptions;
class Style;
class Text;
}  // namespace vorn

namespace vorn_ext::workflow {

using Duration = format::Duration;
using SymbolSet = a11y::policy::SymbolSet;

// Declared from worst to best: an earlier state compares as smaller and
// counts as worse.
enum class State { Failed, Cancelled, Warning, Running, Pending, Succeeded, Skipped };

inline constexpr std::array<State, 7> STATES = {State::Failed,  State::Cancelled, State::Warning,
                                                State::Running, State::Pending,   State::Succeeded,
                                                State::Skipped};

// "failed", "cancelled", "warning", "running", "pending", "succeeded" or
// "skipped".
std::string_view state_name(State state);

// The count, a space and the state's count label: "2 failed", "1 warning",
// "0 warnings" (only "warning" takes a plural).
std::string count_label(State state, std::size_t count);

// The state's marker: "✖ error", "[ERROR]" or "error:" for a failure, "✔ ok",
// "[OK]" or "ok:" for a success, "⊘ cancelled", "⚠ warning", "▶ running",
// "… pending", "↷ skipped" and their ascii and words forms.
std::string_view marker(State state, SymbolSet symbols);

// The name in WORKFLOW_STYLES of the state's marker and label style
// ("workflow.status.error" for a failure, "workflow.status.ok" for a success).
std::string_view status_style(State state);

// What a view needs to draw markers.
struct Look {
  SymbolSet symbols = SymbolSet::Unicode;
  // A running state drawn with unicode symbols shows a spinner frame that
  // moves with the elapsed time.
  bool animate = false;

  // With `animate` and unicode symbols, a running state is the "dots"
  // spinner's frame at `elapsed`, a space and "running"; any other case is
  // marker(state, symbols).
  std::string marker(State state, Duration elapsed) const;
  bool operator==(const Look&) const = default;
};

// The look a view draws with at `options`: unicode symbols become ascii on a
// console whose output encoding is ASCII.
Look drawn_look(const Look& look, const vorn::ConsoleOptions& options);

// (style name, default definition) of the 23 workflow styles.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 23> WORKFLOW_STYLES = {{
    {"workflow.prompt", "dim"},
    {"workflow.command", "bold"},
    {"workflow.cwd", "dim"},
    {"workflow.stdout", "none"},
    {"workflow.stderr", "yellow"},
    {"workflow.gutter", "dim"},
    {"workflow.hidden", "dim italic"},
    {"workflow.duration", "dim"},
    {"workflow.guide", "dim"},
    {"workflow.status.pending", "dim"},
    {"workflow.status.running", "bold cyan"},
    {"workflow.status.ok", "bold green"},
    {"workflow.status.warning", "bold yellow"},
    {"workflow.status.error", "bold red"},
    {"workflow.status.skipped", "dim"},
    {"workflow.status.cancelled", "bold magenta"},
    {"workflow.task.label", "none"},
    {"workflow.task.running", "bold"},
    {"workflow.task.progress", "cyan"},
    {"workflow.task.note", "italic"},
    {"workflow.summary.title", "bold"},
    {"workflow.summary.counts", "none"},
    {"workflow.summary.next", "bold"},
}};

// The style a view uses for `name`: the console theme's style of that name
// when it has one, else the name's default in WORKFLOW_STYLES (exact,
// case-sensitive), else the null style.
vorn::Style style(const vorn::Console& console, std::string_view name);

// The texts rendered one after another as one block: each at the options
// without the height and without padding, the lines cut to the options'
// height when there is one, joined by newline segments (none after the
// last). Nothing for a maximum width of 0 or a height of 0.
std::vector<vorn::Segment> render_texts(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                        std::span<const vorn::Text> texts);

// Outside text (labels, notes, command lines, paths) made inert for one line
// of a view: BEL, BS, VT, FF and CR removed, as Text::append does; every other
// control character, line feed and tab included, made visible and the
// bidirectional controls escaped (sanitize_single_line).
std::string inert_line(std::string_view text);

// How workflow objects read time; shared between objects and threads.
class Clock {
 public:
  virtual ~Clock() = default;
  // The time since the clock's origin.
  virtual Duration now() const = 0;
};

// The monotonic system clock from the moment it was made.
class SystemClock final : public Clock {
 public:
  SystemClock();
  Duration now() const override;

 private:
  // The monotonic clock's reading when made, in its own nanoseconds.
  std::int64_t start_;
};

// A clock that moves only when told: a count of nanoseconds (0 when made)
// shared by every copy, so moving one copy moves them all. It covers up to
// 2^64-1 nanoseconds (about 584 years); setting or advancing past that stops
// there. Every access is one atomic operation, from any thread.
class ManualClock final : public Clock {
 public:
  ManualClock() : nanos_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

  // Replaces the time by `time` (stops at the largest count).
  void set(Duration time) const;
  // Moves the time forward by `step` (stops at the largest count).
  void advance(Duration step) const;
  // The count as whole seconds and nanoseconds.
  Duration now() const override;
  // Whether the two share one count.
  bool shares_with(const ManualClock& other) const { return nanos_ == other.nanos_; }

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> nanos_;
};

}  // namespace vorn_ext::workflow
