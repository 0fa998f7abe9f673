// vorn::padding: blank space around a renderable, and the joining of lines
// into one segment list.
//
// Padding puts `top` blank lines above and `bottom` below the content, and
// `left` and `right` blank cells beside every content line, all in one style
// that is also laid under the content. With `expand` it takes the full width
// offered; otherwise the content's natural width plus the side margins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/measure.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"

namespace vorn {

// Four blank amounts in the order top, right, bottom, left.
struct PaddingSizes {
  std::size_t top = 0;
  std::size_t right = 0;
  std::size_t bottom = 0;
  std::size_t left = 0;

  bool all_zero() const { return top == 0 && right == 0 && bottom == 0 && left == 0; }
  bool operator==(const PaddingSizes&) const = default;
};

class Padding final : public Renderable {
 public:
  // The four sizes (top, right, bottom, left); null style; expand on.
  Padding(std::unique_ptr<Renderable> renderable, PaddingSizes sizes)
      : renderable(std::move(renderable)),
        top(sizes.top),
        right(sizes.right),
        bottom(sizes.bottom),
        left(sizes.left) {}
  static Padding create(std::unique_ptr<Renderable> renderable, PaddingSizes sizes) {
    return Padding(std::move(renderable), sizes);
  }
  // Builder step: replaces the style.
  Padding&& with_style(Style s) && {
    style = std::move(s);
    return std::move(*this);
  }
  Padding& with_style(Style s) & {
    style = std::move(s);
    return *this;
  }

  // Lines never get wider than max_width: side blanks that leave no room for
  // content are narrowed to fit (left first keeps what it can).
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  // The same output a row at a time, the content streamed through it (drawn
  // whole when the options give a height).
  void vorn_render_stream(const Console& console, const ConsoleOptions& options,
                          SegmentSink& sink) const override;
  // (sides + content, clamped to max_width); max_width for both when even one
  // content cell does not fit beside the sides.
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;

  std::unique_ptr<Renderable> renderable;
  std::uint64_t top = 0;
  std::uint64_t right = 0;
  std::uint64_t bottom = 0;
  std::uint64_t left = 0;
  Style style;
  bool expand = true;
};

namespace padding {

using vorn::Padding;
using vorn::PaddingSizes;

// The lines as one list with an unstyled "\n" segment between neighbours and
// none after the last; no lines give an empty list.
std::vector<Segment> join_rows(const Lines& rows);
std::vector<Segment> join_rows(Lines&& rows);

}  // namespace padding

}  // namespace vorn
