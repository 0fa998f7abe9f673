// vorn::constrain: renders a renderable at no more than a given width.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "vorn/measure.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"

namespace vorn {

class Constrain final : public Renderable {
 public:
  Constrain(std::unique_ptr<Renderable> renderable, std::optional<std::size_t> width)
      : width(width), renderable(std::move(renderable)) {}

  // The content at min(width, max_width) (both min and max width set to it).
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  void vorn_render_stream(const Console& console, const ConsoleOptions& options,
                          SegmentSink& sink) const override;
  // The content measured at `width` when set (even above max_width), capped
  // there; otherwise at the options, capped at max_width.
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;

  // None: no limit.
  std::optional<std::size_t> width;
  std::unique_ptr<Renderable> renderable;
};

namespace constrain {
using vorn::Constrain;
}  // namespace constrain

}  // namespace vorn
