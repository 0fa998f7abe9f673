#pragma once
// vorn_interact::paint: frames of lines turned into terminal output.
//
// The Painter draws an inline region (or the alternate screen) row by row and,
// from the second frame on, writes only the cells that changed since the last
// one; an unchanged frame with an unchanged cursor writes nothing. It keeps
// the terminal cursor's row relative to the region's first row and how many
// rows the region has grown to, and draws image placements when a placement
// source is installed. sanitize_line makes painted text safe (controls become
// pictures) and sanitized_column moves a cursor column to match.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/color.h"
#include "vorn/segment.h"
#include "vorn_ext/frame.h"

namespace vorn_ext::frame::graphics {
class PlacementSource;
}

namespace vorn_interact::paint {

using Cursor = std::optional<std::pair<std::size_t, std::size_t>>;

class Painter {
 public:
  // Frames are encoded with `color_system` (none: no styling) and `no_color`.
  Painter(std::optional<vorn::ColorSystem> color_system = vorn::ColorSystem::Truecolor, bool no_color = false);

  // The output that turns the last frame into `lines` (already sanitised and
  // cropped) with the cursor shown at `cursor`, at most `height` rows.
  std::string paint(const Cursor& cursor, const vorn::Lines& lines, std::size_t height);
  // The output that ends painting: the region erased when `transient`, else
  // the cursor below the last frame; the cursor shown. Resets the painter.
  std::string finish(bool transient);
  // Forgets the previous frame, the rows used, the frame height, the row and
  // the cursor's visibility (after a suspension or a hand-off).
  void reset();
  // Forgets the previous frame only, so that the next paint is complete.
  void forget_frame() { previous_.reset(); }
  // The terminal got shorter: the rows below the cursor may be gone (a
  // terminal drops those first) and the rows above it scrolled up. The
  // region keeps only its rows down to the cursor's, whose line stays where
  // it is, so the next (complete) paint starts from the cursor's line, never
  // above the region, and makes every further row with a line feed.
  void shrunk() {
    previous_.reset();
    used_ = std::min(used_, row_ + 1);
  }
  // The alternate screen was resized: the terminal may have moved the cursor
  // (xterm keeps it on its text), so the next paint homes it, clears the
  // screen and draws every row, as after a start.
  void rehome() {
    previous_.reset();
    home_ = true;
  }

  void go(std::size_t row, std::size_t column, std::string& out);
  void up_to(std::size_t row, std::string& out);

  void set_graphics(std::shared_ptr<vorn_ext::frame::graphics::PlacementSource> source) {
    graphics_ = std::move(source);
  }
  const std::shared_ptr<vorn_ext::frame::graphics::PlacementSource>& graphics() const { return graphics_; }

  std::size_t used() const { return used_; }
  std::size_t height() const { return height_; }
  std::size_t row() const { return row_; }
  bool cursor_visible() const { return cursor_visible_; }

 private:
  struct Request {
    bool shown = false;
    std::size_t row = 0;
    std::size_t column = 0;
  };
  void encode(const vorn_ext::frame::Frame& frame, std::size_t row, std::size_t start, std::size_t end,
              std::string& out) const;

  Request cursor_;
  std::optional<vorn_ext::frame::Frame> previous_;
  std::size_t used_ = 0;
  std::size_t height_ = 0;
  std::size_t row_ = 0;
  std::shared_ptr<vorn_ext::frame::graphics::PlacementSource> graphics_;
  bool no_color_ = false;
  bool cursor_visible_ = false;
  bool home_ = false;
  std::optional<vorn::ColorSystem> color_system_;
};

// `line` with the text of every non-control segment that holds a tab, C0, DEL
// or C1 control rewritten: tab as a space, C0 and DEL as Control Pictures, C1
// as U+FFFD. Other segments are kept as they are.
vorn::Line sanitize_line(const vorn::Line& line);
// Where a cursor at `column` of `line` stands once the line is sanitised.
std::size_t sanitized_column(const vorn::Line& line, std::size_t column);

// Whether terminals may count `c` (or a character of `text`) in another
// number of cells than this painter: a character whose width differs between
// the Unicode versions of the width tables, or one that joins, modifies or
// selects the presentation of a cluster (joiners, variation selectors, skin
// tones, regional indicators, tags, the keycap). The painter writes rows that
// hold one whole.
bool unsettled_width(char32_t c);
bool unsettled_width(std::string_view text);

}  // namespace vorn_interact::paint
