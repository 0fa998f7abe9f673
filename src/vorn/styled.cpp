#include "vorn/styled.h"

#include <algorithm>

#include "vorn/console.h"

namespace vorn {

std::vector<Segment> Styled::vorn_render(const Console& console,
                                         const ConsoleOptions& options) const {
  if (!renderable) return {};
  const std::vector<Segment> segments = renderable->vorn_render(console, options);
  return Segment::apply_style(segments, style);
}

Measurement Styled::measure(const Console& console, const ConsoleOptions& options) const {
  if (!renderable) return {0, 0};
  return protocol::get_measurement(console, options, *renderable);
}

}  // namespace vorn
