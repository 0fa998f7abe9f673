#pragma once
// vorn_ext::diagnostic, the stack-trace view: a StackTrace and its causes as
// styled text, the deepest cause first and the head last, each trace as its
// frames (outermost first) and then its error line, with a sentence between
// two traces saying how they are related (none between two traces the
// runtime printed apart, such as panics of two threads). The members of a
// group and the exceptions suppressed by another are drawn under it, further
// in, each after its label ("Member 1:", "Suppressed:"). Runs of library
// frames collapse into one summary line unless the view shows them. At most
// MAX_TRACE_CAUSES + 1 traces are drawn, the rest counted in a note on top.
//
// Every text of the trace drawn directly (function names, elided-frame lines,
// source lines, kinds, messages) is made inert for a terminal first; paths go
// to the location drawer unchanged, which makes its own label inert.
//
// Styles are looked up in the console's theme, with fallbacks:
// "stacktrace.library" (dim), "stacktrace.function" (green),
// "stacktrace.location" (magenta), "stacktrace.error" (bold red) and
// "stacktrace.bridge" (italic dim).

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "vorn/measure.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"

namespace vorn_ext::diagnostic {

struct StackTrace;

// Draws a file location (path, optional line, optional column) in a style,
// as a Text that may link to it. The hyperlinker's `location` fits here.
using LocationDrawer = std::function<vorn::Text(std::string_view path, std::optional<std::uint64_t> line,
                                                std::optional<std::uint64_t> column, const vorn::Style& style)>;

// The location without a link: "path", "path:line" or "path:line:column" (a
// column without a line is not shown), made inert, with `style` as its base.
vorn::Text plain_location(std::string_view path, std::optional<std::uint64_t> line,
                          std::optional<std::uint64_t> column, const vorn::Style& style);

// The whole view as one Text for `console`'s theme: what vorn_render wraps.
// No final line feed. The diagnostic renderer draws an attached trace with it.
vorn::Text trace_text(const StackTrace& trace, const vorn::Console& console, bool show_library,
                      const LocationDrawer& locations);

class StackTraceView final : public vorn::Renderable {
 public:
  // The view borrows `trace`, which must outlive it.
  explicit StackTraceView(const StackTrace& trace) : trace_(&trace) {}

  // Draw library frames one by one instead of collapsing them.
  StackTraceView& show_library(bool show) {
    show_library_ = show;
    return *this;
  }
  // How locations are drawn: plain_location unless replaced (the place where
  // a hyperlinker's `location` goes).
  StackTraceView& locations(LocationDrawer drawer) {
    locations_ = std::move(drawer);
    return *this;
  }

  // trace_text rendered as a Text at the options (its wrapping and cropping).
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The same lines handed over one at a time.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  // The options' maximum width as both bounds.
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  const StackTrace* trace_;
  bool show_library_ = false;
  LocationDrawer locations_;
};

}  // namespace vorn_ext::diagnostic
