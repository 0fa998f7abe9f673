// vorn::styled: lays a style under everything a renderable draws.
#pragma once

#include <memory>
#include <vector>

#include "vorn/measure.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"

namespace vorn {

class Styled final : public Renderable {
 public:
  Styled(std::unique_ptr<Renderable> renderable, Style style)
      : style(std::move(style)), renderable(std::move(renderable)) {}

  // The content's segments with `style` under their own (control and newline
  // segments unchanged).
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  // The same segments handed to `sink` as the content draws them.
  void vorn_render_stream(const Console& console, const ConsoleOptions& options, SegmentSink& sink) const override;
  // The content's measurement capped at max_width.
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;

  Style style;
  std::unique_ptr<Renderable> renderable;
};

namespace styled {
using vorn::Styled;
}  // namespace styled

}  // namespace vorn
