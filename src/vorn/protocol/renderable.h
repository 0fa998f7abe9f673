// vorn::protocol, renderables: the interface of everything printable, the
// placements content asks for, and measuring under a console's options.
//
// The operations take a `Console` and `ConsoleOptions` (vorn/console.h), which
// are only declared here, as is `Text` (vorn/text.h).
#pragma once

#include <optional>
#include <vector>

#include "vorn/measure.h"
#include "vorn/segment.h"

namespace vorn {

class Console;
struct ConsoleOptions;
class Text;

// Where content sits across a width.
enum class HorizontalAlign { Left, Center, Right };
// Where content sits within a taller space.
enum class VerticalAlign { Top, Middle, Bottom };

// Everything that can be displayed. Only vorn_render has no default.
class Renderable {
 public:
  virtual ~Renderable() = default;

  // 1. The output, with line breaks as segments holding "\n".
  virtual std::vector<Segment> vorn_render(const Console& console,
                                           const ConsoleOptions& options) const = 0;
  // 2. Minimum and maximum width in cells. Default: both the options' max_width.
  virtual Measurement measure(const Console& console, const ConsoleOptions& options) const;
  // 3. Print at the measured width rather than the full width. Default: false.
  virtual bool fit_to_measurement() const { return false; }
  // 4. The text this renderable is, when it is one. Default: none.
  virtual std::optional<Text> printed_text() const;
  // 5. The vertical placement it asks for inside a taller space. Default: none.
  virtual std::optional<VerticalAlign> vertical() const { return std::nullopt; }
  // 6. The output of vorn_render handed to `sink` in pieces, in order, so that
  // long output need not be held whole. Default: vorn_render's list at once.
  virtual void vorn_render_stream(const Console& console, const ConsoleOptions& options,
                                  SegmentSink& sink) const;
  // 7. What the measurement is of: two renderables of the same identity,
  // measured with the same console and options while one render lasts,
  // measure the same, so a container may keep the first result (a stand-in
  // for an object made anew for each call gives that object). Default: this
  // renderable.
  virtual const void* identity() const { return this; }
};

namespace protocol {

using vorn::HorizontalAlign;
using vorn::Renderable;
using vorn::VerticalAlign;

// The renderable's measurement under the options: (0, 0) when max_width is 0
// (the renderable is not asked) or when its maximum is 0; otherwise the maximum
// lowered to max_width and the minimum lowered to that maximum.
Measurement get_measurement(const Console& console, const ConsoleOptions& options,
                            const Renderable& renderable);

}  // namespace protocol

}  // namespace vorn
