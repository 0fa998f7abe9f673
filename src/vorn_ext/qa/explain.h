#pragma once
// vorn_ext::qa::explain: why a renderable looks as it does on a target.
//
// `explain` renders the renderable the way the target shows it and again
// under relaxed conditions (wider, with Unicode, with hyperlinks), compares
// the renders and reports each adaptation as an Event: the fidelity level the
// target allows, one event per detected capability (with a capability
// report), lines wrapped, content truncated with an ellipsis or cropped,
// colours downgraded or removed, glyphs replaced by ASCII or left as they
// are, hyperlinks dropped. `ExplanationView` draws the events as a table and
// a summary line. The cost is two renders and one measurement (three renders
// on a target without Unicode); lists in summaries are capped, so a large
// renderable gives a short report. A failure of the renderable passes through.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"

namespace vorn {
class Console;
struct Color;
struct ConsoleOptions;
}  // namespace vorn

namespace vorn::json {
class Node;
}  // namespace vorn::json

namespace vorn_ext::capabilities {
struct Report;
}  // namespace vorn_ext::capabilities

namespace vorn_ext::target {
class RenderTarget;
}  // namespace vorn_ext::target

namespace vorn_ext::qa::explain {

// The order indexes kind_name and kind_label.
enum class EventKind : std::uint8_t {
  Wrapped,
  Truncated,
  Cropped,
  ColorDowngraded,
  ColorRemoved,
  Fidelity,
  Capability,
  UnicodeFallback,
  HyperlinksDropped,
};

// "wrapped", "truncated", "cropped", "color_downgraded", "color_removed",
// "fidelity", "capability", "unicode_fallback", "hyperlinks_dropped".
std::string_view kind_name(EventKind kind);
// The view's words: "colour downgraded", "unicode fallback", ...
std::string_view kind_label(EventKind kind);

struct Event {
  EventKind kind = EventKind::Fidelity;
  // 1-based numbers of the affected lines of the target render; empty when
  // the event is not tied to lines.
  std::vector<std::size_t> lines;
  std::string summary;
  std::string reason;

  bool operator==(const Event&) const = default;
};

struct Explanation {
  std::vector<Event> events;
  // The target's width in cells.
  std::size_t width = 0;
  // The renderable's maximum width measured at 1000 cells.
  std::size_t natural_width = 0;

  // {"width", "natural_width", "events": [{"kind", "lines", "summary",
  // "reason"}]}.
  vorn::json::Node to_json() const;
};

// explain_with_report without a report.
Explanation explain(const vorn::Renderable& renderable, const target::RenderTarget& target);

// The events, in this order: fidelity; capabilities (with `report`, one per
// row); wrapping (when the target is narrower than the natural width);
// truncation or cropping; colours; Unicode fallback (targets without
// Unicode); hyperlinks (targets without them). The wide render is
// max(target width, min(natural width, 1000)) cells wide, so a target wider
// than 1000 cells is rendered wide at its own width.
Explanation explain_with_report(const vorn::Renderable& renderable, const target::RenderTarget& target,
                                const capabilities::Report* report);

// How `color` is lowered for a colour level (0 none, 1 standard, 2 256
// colours, 3 truecolor): its hex form or name, then for a truecolor colour
// the 256-colour palette number, then on a standard level the standard
// colour's name, joined by " → ". None when nothing is lowered: level 0, a
// default, standard or Windows colour, an 8-bit colour at 256 colours or
// more, a truecolor colour at truecolor.
std::optional<std::string> downgrade_chain(const vorn::Color& color, std::uint8_t level);

// A table "Event", "Lines", "What", "Why" (when there are events) and the line
// "width {}, natural width {}, {n} events". Lines read "3", "2–5" (first and
// last) or nothing. Cells are shown with control characters made visible.
// The explanation is borrowed.
class ExplanationView final : public vorn::Renderable {
 public:
  explicit ExplanationView(const Explanation& explanation) : explanation_(&explanation) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

 private:
  const Explanation* explanation_;
};

}  // namespace vorn_ext::qa::explain
