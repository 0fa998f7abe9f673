// vorn::align: placing rendered content across a width (left, center, right)
// and, optionally, within a height (top, middle, bottom).
//
// AlignSpec holds the settings and does the work for any renderable; Align
// pairs an owned renderable with settings and is itself a renderable.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "vorn/measure.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"

namespace vorn {

struct AlignSpec {
  // Upper bound for the width the content is rendered at; also the width of
  // blank lines.
  std::optional<std::size_t> width;
  // Height to align within; none: the options' height.
  std::optional<std::size_t> height;
  // Style of the blank cells and lines, and laid under the whole result.
  std::optional<Style> style;
  // Blank cells on the right (left and center) and blank lines of spaces.
  bool pad = true;
  HorizontalAlign align = HorizontalAlign::Left;
  // None: no vertical alignment.
  std::optional<VerticalAlign> vertical;

  // The content rendered at min(width, measured maximum, max_width), every
  // line brought to the widest line's width, placed within max_width, with
  // blank lines for the vertical alignment; lines joined by "\n" segments
  // (none after the last). Never fails.
  std::vector<Segment> render(const Renderable& renderable, const Console& console,
                              const ConsoleOptions& options) const;
};

class Align final : public Renderable {
 public:
  Align(std::shared_ptr<const Renderable> renderable, AlignSpec spec)
      : renderable_(std::move(renderable)), spec_(std::move(spec)) {}

  const AlignSpec& spec() const { return spec_; }
  AlignSpec& spec() { return spec_; }
  const std::shared_ptr<const Renderable>& renderable() const { return renderable_; }

  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  // The content's measurement capped at max_width ((0, 0) when max_width or
  // the measured maximum is 0).
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;
  std::optional<VerticalAlign> vertical() const override { return spec_.vertical; }

 private:
  std::shared_ptr<const Renderable> renderable_;
  AlignSpec spec_;
};

namespace align {
using vorn::Align;
using vorn::AlignSpec;
using vorn::HorizontalAlign;
using vorn::VerticalAlign;
}  // namespace align

}  // namespace vorn
