/*
 * Passes a renderable's segments through Segment::apply_style, either as one finished list or
 * piece by piece through a wrapping sink; in both forms missing content draws nothing.
 */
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

namespace {

// Lays a style under each piece of a drawing as it passes.
class StyledSink final : public SegmentSink {
 public:
  StyledSink(const Style& style, SegmentSink& out) : style_(style), out_(out) {}
  void write(std::span<Segment> segments) override {
    std::vector<Segment> styled = Segment::apply_style(segments, style_);
    out_.write(styled);
  }

 private:
  // Held by reference: the sink is a local of vorn_render_stream, so the Styled's style and the
  // caller's sink both outlive it.
  const Style& style_;
  SegmentSink& out_;
};

}  // namespace

void Styled::vorn_render_stream(const Console& console, const ConsoleOptions& options, SegmentSink& sink) const {
  if (!renderable) return;
  StyledSink styled(style, sink);
  renderable->vorn_render_stream(console, options, styled);
}

Measurement Styled::measure(const Console& console, const ConsoleOptions& options) const {
  // The null check must come first, as the call below dereferences the pointer; missing content
  // measures as zero cells wide.
  if (!renderable) return {0, 0};
  return protocol::get_measurement(console, options, *renderable);
}

}  // namespace vorn
