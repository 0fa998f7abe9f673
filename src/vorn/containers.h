// vorn::containers: renderables stacked one below the other.
#pragma once

#include <memory>
#include <vector>

#include "vorn/measure.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"

namespace vorn {

class Renderables final : public Renderable {
 public:
  Renderables() = default;
  explicit Renderables(std::vector<std::shared_ptr<const Renderable>> renderables)
      : renderables(std::move(renderables)) {}

  // Each part in order (no height), a newline segment between parts that
  // produced output; nothing at max_width 0.
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  // (largest minimum, largest maximum) of the parts, each capped at
  // max_width; (1, 1) without parts.
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;

  std::vector<std::shared_ptr<const Renderable>> renderables;
};

namespace containers {
using vorn::Renderables;
}  // namespace containers

}  // namespace vorn
