#pragma once
// vorn_ext::layout::overflowing: a renderable that applies one overflow policy
// to every line of another renderable's output, leaving output that already
// fits unchanged and keeping background colours out to the right edge.

#include <memory>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/layout/overflow.h"

namespace vorn_ext::layout::overflowing {

using overflow::OverflowPolicy;

class Overflowing final : public vorn::Renderable {
 public:
  Overflowing(std::shared_ptr<const vorn::Renderable> inner, OverflowPolicy policy)
      : inner_(std::move(inner)), policy_(policy) {}

  // The inner output rendered at its natural width (at most 65535 cells, at
  // least the width), without wrapping or cropping; returned unchanged under
  // visible or when every line fits, else every line trimmed of its padding,
  // refitted to the width and padded back in the padding's background.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;
  bool fit_to_measurement() const override;

 private:
  std::shared_ptr<const vorn::Renderable> inner_;
  OverflowPolicy policy_;
};

}  // namespace vorn_ext::layout::overflowing
