/*
 * Turns styled lines into the escape sequences that bring a terminal region up to date. paint()
 * sanitises each line, builds a Frame from the segments and either draws it in full or writes its
 * difference from previous_, then draws images and places the cursor last. Cursor moves between
 * rows are relative: go() and up_to() compute them from row_ and used_, which are updated as
 * though each returned string had already reached the terminal, so the strings must be written
 * whole and in order. finish() closes the region and resets the state. The width helpers pick out
 * rows whose counted columns cannot be relied on.
 */
#include "vorn_interact/paint.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "vorn/cell_widths.h"
#include "vorn/cells.h"
#include "vorn/utf8.h"
#include "vorn_ext/frame/graphics.h"
#include "vorn_interact/kit.h"

namespace vorn_interact::paint {
namespace {

using vorn_ext::frame::Frame;

// Whether `text` holds a character sanitize_line replaces.
bool needs_sanitizing(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7f) return true;
    // The C1 controls U+0080 to U+009F take two bytes in UTF-8, C2 followed by 80 to 9F, so U+0085
    // is found as C2 85. Other characters led by C2, such as U+00A9 (C2 A9), pass.
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto n = static_cast<unsigned char>(text[i + 1]);
      if (n >= 0x80 && n <= 0x9f) return true;
    }
  }
  return false;
}

// Cell width of the picture a replaced character becomes.
std::size_t picture_width(char32_t c) {
  std::string picture;
  kit::append_shown(picture, c, false);
  return vorn::cells::cell_len(picture);
}

// Width of `c` in one of the generated tables.
unsigned table_width(vorn::cell_widths::CellTable table, char32_t c) {
  // Finds the first range that starts after `c`; the one before it is the only range that can hold
  // `c`. This needs each table sorted by start and without overlaps. A code point in no range
  // counts as one cell.
  auto it = std::upper_bound(table.begin(), table.end(), static_cast<std::uint32_t>(c),
                             [](std::uint32_t v, const vorn::cell_widths::CellRange& r) { return v < r.start; });
  if (it == table.begin()) return 1;
  --it;
  return c <= it->end ? it->width : 1;
}

// The code point ranges whose cell width differs between the Unicode versions
// of the width tables: a terminal built on another version counts them
// otherwise. Built once from the tables.
const std::vector<std::pair<char32_t, char32_t>>& unsettled_ranges() {
  static const std::vector<std::pair<char32_t, char32_t>> ranges = [] {
    // Cuts are the points where some table may change its width, so between two neighbouring cuts
    // each table gives one width and testing the first code point settles the whole piece. Ranges
    // 10-20 in one table and 10-25 in another give the cuts 0, 10, 21 and 26, hence a piece 21-25
    // that can be compared on its own.
    std::vector<std::uint32_t> cuts{0};
    for (const vorn::cell_widths::CellTable& table : vorn::cell_widths::TABLES) {
      for (const vorn::cell_widths::CellRange& r : table) {
        cuts.push_back(r.start);
        cuts.push_back(r.end + 1);
      }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<std::pair<char32_t, char32_t>> out;
    for (std::size_t i = 0; i < cuts.size() && cuts[i] < 0x110000; ++i) {
      const char32_t first = cuts[i];
      // A piece ends just before the next cut, capped at U+10FFFF; the piece after the last cut
      // runs to that limit.
      const char32_t last = i + 1 < cuts.size() ? std::min<std::uint32_t>(cuts[i + 1], 0x110000) - 1 : 0x10FFFF;
      const unsigned width = table_width(vorn::cell_widths::TABLES[0], first);
      bool differs = false;
      for (const vorn::cell_widths::CellTable& table : vorn::cell_widths::TABLES) differs |= table_width(table, first) != width;
      if (!differs) continue;
      // Neighbouring pieces that both differ are joined. The list stays ascending and disjoint,
      // which the binary search in unsettled_width needs.
      if (!out.empty() && out.back().second + 1 == first) {
        out.back().second = last;
      } else {
        out.emplace_back(first, last);
      }
    }
    return out;
  }();
  return ranges;
}

// Whether row `r` of `frame` holds a character of unsettled width.
bool unsettled_row(const Frame& frame, std::size_t r) {
  // The caller asks the old and the new frame about the same row, and the shorter of the two may
  // not have it.
  if (r >= frame.height()) return false;
  for (const vorn_ext::frame::Run& run : frame.row(r))
    if (unsettled_width(frame.run_text(run))) return true;
  return false;
}

}  // namespace

bool unsettled_width(char32_t c) {
  // Nothing below U+0300 is looked up, whatever the tables say. The string overload relies on the
  // same limit when it skips bytes.
  if (c < 0x300) return false;
  // Joiners, variation selectors, the keycap, regional indicators (flags),
  // skin tone modifiers and tags: what makes a cluster of several characters
  // that terminals lay out in one, two or more cells.
  if (c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x20E3 || (c >= 0x1F1E6 && c <= 0x1F1FF) ||
      (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF))
    return true;
  const auto& ranges = unsettled_ranges();
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
  return it != ranges.begin() && c <= std::prev(it)->second;
}

bool unsettled_width(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // U+0300 is encoded as CC 80, so a smaller lead byte starts a character that the overload
    // above rejects anyway. Continuation bytes (80 to BF) are smaller too, so single steps get
    // past such a character: C3 A9 is skipped in two rounds without decoding.
    if (static_cast<unsigned char>(text[i]) < 0xCC) {  // below U+0300
      ++i;
      continue;
    }
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    if (unsettled_width(c)) return true;
  }
  return false;
}

Painter::Painter(std::optional<vorn::ColorSystem> color_system, bool no_color)
    : no_color_(no_color), color_system_(color_system) {}

// Moves up only, and leaves the column alone. A target at or below the current row writes nothing,
// which also avoids a count of 0, since terminals take that as 1.
void Painter::up_to(std::size_t target, std::string& out) {
  if (target < row_) {
    fmt::format_to(std::back_inserter(out), "\x1b[{}A", row_ - target);
    row_ = target;
  }
}

// Rows the region already has are reached with cursor-down, new ones with line feeds, because
// cursor-down stops at the bottom of the screen while a line feed scrolls. With row_ 1, used_ 3
// and target 4, one step down reaches row 2, then two line feeds reach row 4 and used_ becomes 5.
void Painter::go(std::size_t target, std::size_t column, std::string& out) {
  if (target < row_) {
    up_to(target, out);
  } else if (target > row_) {
    // The test for zero comes first because `used_ - 1` would wrap around on an unsigned value.
    if (used_ > 0 && row_ < used_ - 1) {
      const std::size_t down = std::min(used_ - 1, target) - row_;
      fmt::format_to(std::back_inserter(out), "\x1b[{}B", down);
      row_ += down;
    }
    while (row_ < target) {
      out += "\r\n";
      ++row_;
      used_ = std::max(used_, row_ + 1);
    }
  }
  // The column is set from the left edge, so it does not matter where the last write left the
  // cursor. Column 0 needs no move right, and a count of 0 would move one cell.
  out += '\r';
  if (column != 0) fmt::format_to(std::back_inserter(out), "\x1b[{}C", column);
}

void Painter::encode(const Frame& frame, std::size_t row, std::size_t start, std::size_t end,
                     std::string& out) const {
  out += frame.encode_span(row, start, end, color_system_, no_color_);
}

std::string Painter::paint(const Cursor& cursor, const vorn::Lines& lines, std::size_t height) {
  std::string out;
  const std::size_t n = std::min(height, lines.size());
  std::vector<vorn::Segment> segments;
  for (std::size_t i = 0; i < n; ++i) {
    vorn::Line line = graphics_ ? graphics_->prepare(lines[i]) : lines[i];
    for (vorn::Segment& segment : sanitize_line(line)) segments.push_back(std::move(segment));
    segments.push_back(vorn::Segment::line());
  }
  Frame frame = Frame::from_segments(segments);
  const std::size_t rows = frame.height();
  if (graphics_) {
    std::vector<vorn_ext::frame::Placement> placements = graphics_->placements(frame);
    // A placement that reaches past the last row is dropped whole: in a frame of 5 rows, one at
    // row 3 with height 3 would need 6.
    std::erase_if(placements, [&](const vorn_ext::frame::Placement& p) { return p.row + p.height > rows; });
    frame.set_placements(std::move(placements));
  }
  std::optional<Frame> previous = std::move(previous_);
  // A moved-from optional still holds a value, so it is emptied explicitly. The old frame lives on
  // in `previous`, which the graphics plan below still reads.
  previous_.reset();
  std::vector<vorn_ext::frame::Change> changes;
  if (!previous) {
    // The very first paint starts on the row the cursor was left on, which
    // may still hold text (a line printed without its end, a live display):
    // what the frame does not cover of that row is cleared.
    const bool fresh = used_ == 0 && !home_;
    // Homing is absolute, so the old row_ and used_ no longer matter and both restart at zero. The
    // flag is cleared here, so it serves one paint.
    if (home_) {
      out += "\x1b[H\x1b[2J";
      row_ = 0;
      used_ = 0;
      home_ = false;
    } else if (used_ != 0) {
      // The frame was forgotten but the region is still on screen: go back to its first row and
      // erase downwards. used_ is kept, so go() steps through the existing rows instead of
      // scrolling new ones in.
      up_to(0, out);
      out += "\r\x1b[J";
    }
    for (std::size_t r = 0; r < rows; ++r) {
      go(r, 0, out);
      const std::size_t width = frame.row_width(r);
      encode(frame, r, 0, width, out);
      if (fresh && r == 0) out += "\x1b[K";
      // Each row is reported as written, an empty one as a single cell, so that the graphics plan
      // below knows about the full redraw.
      changes.push_back({r, 0, std::max<std::size_t>(1, width)});
    }
  } else {
    changes = frame.diff(*previous);
    // A row that holds (or held) a character whose width terminals disagree
    // on is written whole from its first column and cleared to its end: the
    // terminal may have laid it out wider or narrower than it is counted
    // here, so a span written at a counted column would land elsewhere.
    std::optional<std::size_t> rewritten;
    for (const vorn_ext::frame::Change& change : changes) {
      // Further spans of a row that was just written whole have nothing left to do.
      if (rewritten == change.row) continue;
      if (unsettled_row(frame, change.row) || unsettled_row(*previous, change.row)) {
        rewritten = change.row;
        go(change.row, 0, out);
        if (change.row < rows) encode(frame, change.row, 0, frame.row_width(change.row), out);
        out += "\x1b[K";
        continue;
      }
      go(change.row, change.start, out);
      if (change.row < rows) {
        const std::size_t cells = frame.row_width(change.row);
        // The span is cut at the new row's width. If a row shrinks from 10 cells to 6 and the
        // change is 4 to 10, cells 4 and 5 are written and the rest is erased by the code below; a
        // row that still covers the whole span skips the erase. Rows past the new frame are only
        // erased.
        const std::size_t stop = std::min(cells, change.end);
        if (change.start < stop) encode(frame, change.row, change.start, stop, out);
        if (cells >= change.end) continue;
      }
      out += "\x1b[K";
    }
  }
  // used_ does not shrink with a shorter frame, because the extra rows still belong to the region;
  // height_ holds the current frame's rows.
  used_ = std::max(used_, rows);
  if (graphics_) {
    // This span points into `previous`, which must stay alive and unmoved until the plan is made.
    // After a full draw there are no old placements.
    const std::span<const vorn_ext::frame::Placement> old =
        previous ? std::span<const vorn_ext::frame::Placement>(previous->placements())
                 : std::span<const vorn_ext::frame::Placement>();
    const vorn_ext::frame::graphics::GraphicsPlan plan =
        vorn_ext::frame::graphics::plan(old, frame.placements(), changes);
    // Cells to be cleared get the new frame's text again, clipped to the row's width. This comes
    // before the draws, so that text does not overwrite a new image.
    for (const auto& clear : plan.clears) {
      if (clear.row >= rows) continue;
      const std::size_t stop = std::min(frame.row_width(clear.row), clear.end);
      if (clear.start >= stop) continue;
      go(clear.row, clear.start, out);
      encode(frame, clear.row, clear.start, stop, out);
    }
    for (const auto& placement : plan.draws) {
      go(placement.row, placement.column, out);
      if (placement.graphic) out += placement.graphic->draw(placement.frame_index);
    }
  }
  // Row 0 is accepted even for a frame without rows; a cursor further out is hidden instead.
  if (cursor && cursor->first < std::max<std::size_t>(rows, 1)) {
    const bool same = cursor_.shown && cursor_.row == cursor->first && cursor_.column == cursor->second;
    // Any output above may have moved the terminal's cursor, so it is put back even when the
    // requested position is the same. With no output and no move, nothing is added.
    if (!same || !out.empty()) go(cursor->first, cursor->second, out);
    if (!cursor_visible_) {
      out += "\x1b[?25h";
      cursor_visible_ = true;
    }
    cursor_ = {true, cursor->first, cursor->second};
  } else {
    if (cursor_visible_) {
      out += "\x1b[?25l";
      cursor_visible_ = false;
    }
    cursor_ = {false, cursor ? cursor->first : 0, cursor ? cursor->second : 0};
  }
  height_ = rows;
  previous_ = std::move(frame);
  return out;
}

std::string Painter::finish(bool transient) {
  std::string out;
  if (graphics_) {
    if (transient || !previous_) {
      out += graphics_->release({});
    } else {
      out += graphics_->release(previous_->placements());
    }
  }
  if (used_ != 0) {
    if (transient || height_ == 0) {
      up_to(0, out);
      out += "\r\x1b[J";
    } else {
      // The cursor ends on the line after the last frame. With height_ 2 and used_ 5 it lands on
      // row 2, and the erase clears rows 2 to 4, left from a taller frame.
      go(height_ - 1, 0, out);
      out += "\r\n";
      if (height_ < used_) out += "\x1b[J";
    }
  }
  if (!cursor_visible_) out += "\x1b[?25h";
  // The order matters: reset() marks the cursor as hidden, while the output has just left it
  // shown, so the flag is set again afterwards.
  reset();
  cursor_visible_ = true;
  return out;
}

// Writes nothing to the terminal. With used_ at 0 and home_ off, the next paint takes the cursor's
// current line as row 0 of a new region.
void Painter::reset() {
  previous_.reset();
  home_ = false;
  cursor_visible_ = false;
  cursor_ = {};
  used_ = 0;
  height_ = 0;
  row_ = 0;
}

vorn::Line sanitize_line(const vorn::Line& line) {
  vorn::Line out;
  out.reserve(line.size());
  for (const vorn::Segment& segment : line) {
    if (segment.control || !needs_sanitizing(segment.text)) {
      out.push_back(segment);
      continue;
    }
    vorn::Segment copy = segment;
    copy.text = kit::shown(segment.text);
    out.push_back(std::move(copy));
  }
  return out;
}

// `before` counts cells of the original line, `result` those of the sanitised one. A column past
// the end of the line is shifted by all the replacements in it.
std::size_t sanitized_column(const vorn::Line& line, std::size_t column) {
  std::size_t result = column;
  std::size_t before = 0;
  for (const vorn::Segment& segment : line) {
    if (segment.control) continue;
    const std::string_view text = segment.text;
    for (std::size_t i = 0; i < text.size();) {
      char32_t c = 0;
      i += vorn::utf8::decode(text, i, c);
      const std::size_t width = vorn::cells::char_cell_width(c);
      // A replaced character shifts the cursor if it starts left of it, or right at it with no
      // width of its own. If a control counts 0 cells and its picture 1, then for "ab" plus that
      // control a cursor at column 2 moves to 3, behind the picture.
      if (kit::needs_picture(c) && (before < column || (before == column && width == 0))) {
        const std::size_t grown = picture_width(c);
        if (grown >= width) {
          const std::size_t add = grown - width;
          // Growth stops at SIZE_MAX, so a huge column does not wrap around to a small one.
          result = result > SIZE_MAX - add ? SIZE_MAX : result + add;
        } else {
          result -= std::min(result, width - grown);
        }
      }
      before += width;
    }
  }
  return result;
}

}  // namespace vorn_interact::paint
