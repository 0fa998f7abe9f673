/*
 * Maps workflow states to names, markers and style names through one table indexed by the enum's
 * value, and renders lists of texts as a single block under an optional height limit. A status
 * style is only a name until style() resolves it against a console. Both clocks work in 64-bit
 * nanosecond counts and split them into seconds and nanoseconds when read. Conversions and
 * additions for the manual clock clamp at the largest count, so advancing it cannot wrap back to
 * an early time.
 */
#include "vorn_ext/workflow/workflow.h"

#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/spinner.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_ext/detail/themed.h"
#include "vorn_ext/event.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::workflow {

namespace {

struct StateRow {
  std::string_view name;
  std::string_view label;
  std::array<std::string_view, 3> markers;  // unicode, ascii, words
  std::string_view style;
};

// In declaration order of State.
constexpr StateRow STATE_ROWS[] = {
    {"failed", "failed", {"\u2716 error", "[ERROR]", "error:"}, "workflow.status.error"},
    {"cancelled", "cancelled", {"\u2298 cancelled", "[CANCEL]", "cancelled:"}, "workflow.status.cancelled"},
    {"warning", "warnings", {"\u26A0 warning", "[WARN]", "warning:"}, "workflow.status.warning"},
    {"running", "running", {"\u25B6 running", "[RUN]", "running:"}, "workflow.status.running"},
    {"pending", "pending", {"\u2026 pending", "[PENDING]", "pending:"}, "workflow.status.pending"},
    {"succeeded", "succeeded", {"\u2714 ok", "[OK]", "ok:"}, "workflow.status.ok"},
    {"skipped", "skipped", {"\u21B7 skipped", "[SKIP]", "skipped:"}, "workflow.status.skipped"},
};

// The enum value is the index, unchecked, so a state added or moved in State needs the same change
// in STATE_ROWS; otherwise rows get mismatched or the read runs past the end.
const StateRow& row_of(State state) { return STATE_ROWS[static_cast<std::size_t>(state)]; }

constexpr std::uint64_t NANOS_PER_SECOND = 1'000'000'000;
constexpr std::uint64_t MAX_NANOS = std::numeric_limits<std::uint64_t>::max();

// The duration in nanoseconds, the largest count when it does not fit.
std::uint64_t to_nanos(Duration d) {
  // Compares by division because the product itself could wrap. With 0 nanos, 18446744073 seconds
  // still fit, while 18446744074 give MAX_NANOS.
  if (d.seconds > (MAX_NANOS - d.nanos) / NANOS_PER_SECOND) return MAX_NANOS;
  return d.seconds * NANOS_PER_SECOND + d.nanos;
}

Duration from_nanos(std::uint64_t n) {
  return {n / NANOS_PER_SECOND, static_cast<std::uint32_t>(n % NANOS_PER_SECOND)};
}

}  // namespace

std::string_view state_name(State state) { return row_of(state).name; }

std::string count_label(State state, std::size_t count) {
  std::string_view label = row_of(state).label;
  if (state == State::Warning && count == 1) label = "warning";
  return fmt::format("{} {}", count, label);
}

std::string_view marker(State state, SymbolSet symbols) {
  // Relies on SymbolSet declaring its values in the order of the marker columns.
  return row_of(state).markers[static_cast<std::size_t>(symbols)];
}

std::string_view status_style(State state) { return row_of(state).style; }

std::string Look::marker(State state, Duration elapsed) const {
  if (state == State::Running && animate && symbols == SymbolSet::Unicode) {
    // The spinner is made anew on each call, so no state carries over between draws and the frame
    // follows from `elapsed` alone.
    vorn::Spinner spinner = vorn::Spinner::create("dots");
    (void)spinner.render(0.0);
    const double seconds = static_cast<double>(elapsed.seconds) + static_cast<double>(elapsed.nanos) / 1e9;
    return spinner.render(seconds).plain() + " running";
  }
  return std::string(workflow::marker(state, symbols));
}

vorn::Style style(const vorn::Console& console, std::string_view name) {
  std::string_view definition = "none";
  for (const auto& [style_name, default_definition] : WORKFLOW_STYLES) {
    if (style_name == name) {
      definition = default_definition;
      break;
    }
  }
  return detail::themed_style(console, name, definition);
}

std::vector<vorn::Segment> render_texts(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                        std::span<const vorn::Text> texts) {
  // An absent height does not compare equal to 0, so unlimited output passes this check.
  if (options.max_width == 0 || options.height == std::size_t{0}) return {};
  vorn::ConsoleOptions unbounded = options;
  // The height limits the whole block, not each text, so it is lifted here and applied to the
  // collected lines below.
  unbounded.height.reset();
  std::vector<std::vector<vorn::Segment>> lines;
  for (const vorn::Text& text : texts) {
    for (auto& line : console.render_lines(vorn::TextRenderable(text), unbounded, false)) {
      lines.push_back(std::move(line));
    }
    // Stops rendering once enough lines exist; the last text may overshoot. With height 5 and
    // texts of 3 and 4 lines, the loop ends at 7 and the resize drops 2.
    if (options.height && lines.size() >= *options.height) break;
  }
  if (options.height && lines.size() > *options.height) lines.resize(*options.height);
  return event::flatten(std::move(lines));
}

Look drawn_look(const Look& look, const vorn::ConsoleOptions& options) {
  if (look.symbols == SymbolSet::Unicode && options.encoding == "ascii") return Look{SymbolSet::Ascii, look.animate};
  return look;
}

std::string inert_line(std::string_view text) {
  // Stripping must come first, or the controls meant to vanish would reach the sanitizer and be
  // made visible.
  return sanitize::sanitize_single_line(vorn::text::strip_control_codes(text));
}

SystemClock::SystemClock()
    : start_(std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count()) {}

Duration SystemClock::now() const {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  // The comparison keeps a negative difference from becoming a huge unsigned count.
  return from_nanos(now > start_ ? static_cast<std::uint64_t>(now - start_) : 0);
}

void ManualClock::set(Duration time) const { nanos_->exchange(to_nanos(time)); }

void ManualClock::advance(Duration step) const {
  const std::uint64_t add = to_nanos(step);
  std::uint64_t current = nanos_->load();
  // A failed exchange reloads `current`, so the clamped sum is recomputed from the newest count
  // and concurrent advances are not lost.
  while (!nanos_->compare_exchange_weak(current, add > MAX_NANOS - current ? MAX_NANOS : current + add)) {
  }
}

Duration ManualClock::now() const { return from_nanos(nanos_->load()); }

}  // namespace vorn_ext::workflow
