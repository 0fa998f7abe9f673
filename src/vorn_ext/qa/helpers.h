#pragma once
// vorn_ext::qa helpers shared by several QA checks: a renderable that lifts
// the height limit of the options it is handed, and the console a Probe
// renders on, for checks that measure what the probe rendered.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/diff/view.h"
#include "vorn_ext/qa/probe.h"

namespace vorn {
class Console;
class Text;
struct ConsoleOptions;
struct Measurement;
struct Segment;
}  // namespace vorn

namespace vorn_ext::qa {

struct Probe;

// Renders a borrowed renderable with the options' height removed, so that
// output sized to the height (a console 25 rows high) comes out at its natural
// length. The wrapped renderable must outlive the NoHeight.
class NoHeight final : public vorn::Renderable {
 public:
  explicit NoHeight(const vorn::Renderable& inner) : inner_(inner) {}

  // The wrapped renderable's segments on the same console, with a copy of the
  // options whose height is absent; everything else unchanged.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The wrapped renderable's measurement under the same console and options.
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;
  // fit_to_measurement, printed_text and vertical keep the interface's
  // defaults (false, none, none): they are not forwarded.

 private:
  const vorn::Renderable& inner_;
};

// A line diff of two plain texts for a failure message: lines are compared as
// DiffView::make compares them, and shown with every control character (ESC
// included) and bidirectional formatting character made visible, so that what
// a test compared never drives the terminal the message is printed on.
diff::DiffView inert_diff(std::string_view old_text, std::string_view new_text);

// A rendered line in a message: without its trailing white space, as a
// double-quoted literal with backslash escapes.
std::string quoted_line(std::string_view line);

}  // namespace vorn_ext::qa
