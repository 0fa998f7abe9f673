/*
 * Turns a set's characters and a list of column widths into UTF-8 border lines, and swaps one set
 * for another where the terminal or a missing header calls for it. The three line getters only
 * choose four characters and leave the assembly to one shared helper. Substitution compares whole
 * sets by value, so a copy of a named set is treated like the constant itself.
 */
#include "vorn/box.h"
#include "vorn/utf8.h"

namespace vorn {
namespace {

void append_utf8(std::string& out, char32_t c) { utf8::append(out, c); }

// Widths {2, 3} with edges give left, two fills, join, three fills, right: eight characters. A
// column of width 0 still gets its join, and no columns leave just the edges.
std::string draw(std::span<const std::size_t> widths, bool edge, char32_t left, char32_t fill,
                 char32_t join, char32_t right) {
  std::string fill_utf8;
  append_utf8(fill_utf8, fill);
  std::size_t cells = 0;
  for (std::size_t w : widths) cells += w;
  std::string out;
  // Room for three bytes a character, which is what box-drawing characters take in UTF-8.
  out.reserve((cells + widths.size() + 2) * 3);
  if (edge) append_utf8(out, left);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    for (std::size_t k = 0; k < widths[i]; ++k) out += fill_utf8;
    if (i + 1 < widths.size()) append_utf8(out, join);
  }
  if (edge) append_utf8(out, right);
  return out;
}

}  // namespace

std::string Box::get_top(std::span<const std::size_t> widths, bool edge) const {
  return draw(widths, edge, top_left, top_fill, top_join, top_right);
}

std::string Box::get_row(std::span<const std::size_t> widths, BoxRowKind kind, bool edge) const {
  switch (kind) {
    case BoxRowKind::Head:
      return draw(widths, edge, head_row_left, head_row_fill, head_row_join, head_row_right);
    case BoxRowKind::Row:
      return draw(widths, edge, row_left, row_fill, row_join, row_right);
    case BoxRowKind::Foot:
      return draw(widths, edge, foot_row_left, foot_row_fill, foot_row_join, foot_row_right);
    case BoxRowKind::Mid:
      break;
  }
  // Box has no fill character for Mid, so the columns are blank.
  return draw(widths, edge, mid_left, U' ', mid_join, mid_right);
}

std::string Box::get_bottom(std::span<const std::size_t> widths, bool edge) const {
  return draw(widths, edge, bottom_left, bottom_fill, bottom_join, bottom_right);
}

bool Box::is_ascii() const {
  // Must list every field of Box: one left out could let a non-ASCII set pass.
  const char32_t chars[] = {top_left,       top_fill,      top_join,       top_right,
                            head_left,      head_join,     head_right,     head_row_left,
                            head_row_fill,  head_row_join, head_row_right, mid_left,
                            mid_join,       mid_right,     row_left,       row_fill,
                            row_join,       row_right,     foot_row_left,  foot_row_fill,
                            foot_row_join,  foot_row_right, foot_left,     foot_join,
                            foot_right,     bottom_left,   bottom_fill,    bottom_join,
                            bottom_right};
  for (char32_t c : chars) {
    if (c > 0x7F) return false;
  }
  return true;
}

Box Box::substitute(bool legacy_terminal, bool safe, bool ascii_only) const {
  Box result = *this;
  // Runs before the ASCII step, so ROUNDED can become SQUARE and then ASCII when both apply.
  if (legacy_terminal && safe &&
      (result == box::ROUNDED || result == box::HEAVY || result == box::HEAVY_HEAD)) {
    result = box::SQUARE;
  }
  if (ascii_only && !result.is_ascii()) result = box::ASCII;
  return result;
}

Box Box::get_plain_headed_box() const {
  // HEAVY_HEAD matches SQUARE from its mid line down, so only the heavy top and head lines change.
  if (*this == box::HEAVY_HEAD || *this == box::SQUARE_DOUBLE_HEAD) return box::SQUARE;
  if (*this == box::MINIMAL_DOUBLE_HEAD || *this == box::MINIMAL_HEAVY_HEAD) return box::MINIMAL;
  if (*this == box::ASCII_DOUBLE_HEAD) return box::ASCII2;
  return *this;
}

}  // namespace vorn
