/*
 * Renders and measures a wrapped renderable under an optional width limit, passing it adjusted
 * options and leaving the layout to it; a null child yields nothing.
 */
#include "vorn/constrain.h"

#include <algorithm>

#include "vorn/console.h"

namespace vorn {

std::vector<Segment> Constrain::vorn_render(const Console& console,
                                            const ConsoleOptions& options) const {
  if (!renderable) return {};
  // A width of 80 where 40 columns are available renders at 40.
  const std::size_t w = width ? std::min(*width, options.max_width) : options.max_width;
  return renderable->vorn_render(console, options.update_width(w));
}

void Constrain::vorn_render_stream(const Console& console, const ConsoleOptions& options,
                                   SegmentSink& sink) const {
  if (!renderable) return;
  const std::size_t w = width ? std::min(*width, options.max_width) : options.max_width;
  renderable->vorn_render_stream(console, options.update_width(w), sink);
}

Measurement Constrain::measure(const Console& console, const ConsoleOptions& options) const {
  const ConsoleOptions o = width ? options.update_width(*width) : options;
  const std::size_t max_width = width.value_or(options.max_width);
  if (max_width == 0 || !renderable) return {0, 0};
  const Measurement m = renderable->measure(console, o);
  if (m.maximum == 0) return {0, 0};
  // The minimum is capped by the already capped maximum, so it cannot exceed it: a child's {12,
  // 30} under width 10 becomes {10, 10}.
  const std::size_t mx = std::min(m.maximum, max_width);
  return {std::min(m.minimum, mx), mx};
}

}  // namespace vorn
