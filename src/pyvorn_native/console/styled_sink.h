// A segment sink that lays the console style on what a streamed print writes.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vorn/segment.h"
#include "vorn/style.h"

namespace pyvorn_native::console {

// Lays `style` on each piece written, as the general print road lays it on an
// item's segments; without a style the pieces pass through unchanged (runs
// included, so they keep their streamed form).
class StyledSink final : public vorn::SegmentSink {
 public:
  StyledSink(const std::optional<vorn::Style>& style, vorn::SegmentSink& out) : style_(style), out_(out) {}
  void write(std::span<vorn::Segment> segments) override {
    if (!style_) {
      out_.write(segments);
      return;
    }
    std::vector<vorn::Segment> styled = vorn::Segment::apply_style(segments, *style_);
    out_.write(styled);
  }
  void write_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                  std::size_t cells) override {
    if (!style_) {
      out_.write_runs(newline, text, runs, cells);
      return;
    }
    vorn::SegmentSink::write_runs(newline, text, runs, cells);
  }

 private:
  const std::optional<vorn::Style>& style_;
  vorn::SegmentSink& out_;
};

}  // namespace pyvorn_native::console
