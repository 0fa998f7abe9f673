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
#include <optional>
#include <span>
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

// A content's stream cut into lines as Segment::split_lines cuts the whole of
// it, each line laid over `style` and fitted to `inner` cells as
// Console::render_lines_styled fits them, put between `pad_left` and
// `pad_right` blank cells and handed on as a row: the rows of padded content,
// one at a time. With a frame, each row is also fitted to the frame's width
// and put between its two sides.
class RowSink final : public SegmentSink {
 public:
  RowSink(SegmentSink& sink, const Style& style, std::size_t inner, std::size_t pad_left, std::size_t pad_right)
      : sink_(sink), style_(style), inner_(inner), pad_left_(pad_left), pad_right_(pad_right) {}

  // Every row from here on fitted to `width` cells over `fill` and put
  // between `left` and `right`.
  void frame(Segment left, Segment right, std::size_t width, Style fill);
  // Rows wider than the inner width left whole (overflow "ignore", soft
  // wrapping) instead of cut to it; narrower ones are still filled.
  void keep_long() { keep_long_ = true; }

  void write(std::span<Segment> segments) override;
  // The row of a line that is still open, or the one row of content that
  // drew no line.
  void finish();
  // A row of `width` blank cells in the style.
  void blank_row(std::size_t width);
  // A row as it is (no padding, no frame).
  void plain_row(Line row);

 private:
  void line_done(bool fitted);
  void write_row(std::span<Segment> row);

  SegmentSink& sink_;
  const Style& style_;
  const bool restyle_ = !style_.is_null();
  std::size_t inner_, pad_left_, pad_right_;
  bool keep_long_ = false;
  LineCutter cutter_;
  Line row_;
  std::vector<Segment> chunk_;
  bool first_ = true;
  struct Frame {
    Segment left, right;
    std::size_t width = 0;
    Style fill;
  };
  std::optional<Frame> frame_;
  Line framed_;
};

}  // namespace padding

}  // namespace vorn
