/*
 * Stacks the output of several renderables vertically and merges their measurements into one range
 * wide enough for the most demanding part, skipping null parts in both.
 */
#include "vorn/containers.h"

#include <algorithm>

#include "vorn/console.h"

namespace vorn {

std::vector<Segment> Renderables::vorn_render(const Console& console,
                                              const ConsoleOptions& options) const {
  std::vector<Segment> out;
  if (options.max_width == 0) return out;
  ConsoleOptions o = options;
  // A height set for the whole stack must not be applied to each part.
  o.height.reset();
  bool any = false;
  for (const auto& part : renderables) {
    if (!part) continue;
    std::vector<Segment> segments = part->vorn_render(console, o);
    if (segments.empty()) continue;
    // The newline goes before a part, not after, so none trails and empty parts leave no blank
    // line.
    if (any) out.push_back(Segment::line());
    any = true;
    for (Segment& s : segments) out.push_back(std::move(s));
  }
  return out;
}

Measurement Renderables::measure(const Console& console, const ConsoleOptions& options) const {
  if (renderables.empty()) return {1, 1};
  // Stays {0, 0} if every part is null.
  Measurement result{0, 0};
  for (const auto& part : renderables) {
    if (!part) continue;
    const Measurement m = protocol::get_measurement(console, options, *part);
    result.minimum = std::max(result.minimum, m.minimum);
    result.maximum = std::max(result.maximum, m.maximum);
  }
  return result;
}

}  // namespace vorn
