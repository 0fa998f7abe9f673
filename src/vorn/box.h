// vorn::box: the box-drawing sets that tables and panels draw their borders
// and inner rules with.
//
// A Box is 29 characters in eight lines as they appear in a drawn table: top,
// head, head row, mid, row, foot row, foot, bottom. "fill" characters repeat
// across a column, "join" characters stand between two columns, "left" and
// "right" are the outer edges. Sets are plain values compared by value; every
// set in use is one of the named constants in vorn::box.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace vorn {

// The inner line drawn by Box::get_row.
enum class BoxRowKind { Head, Row, Foot, Mid };

struct Box {
  char32_t top_left, top_fill, top_join, top_right;
  char32_t head_left, head_join, head_right;
  char32_t head_row_left, head_row_fill, head_row_join, head_row_right;
  char32_t mid_left, mid_join, mid_right;
  char32_t row_left, row_fill, row_join, row_right;
  char32_t foot_row_left, foot_row_fill, foot_row_join, foot_row_right;
  char32_t foot_left, foot_join, foot_right;
  char32_t bottom_left, bottom_fill, bottom_join, bottom_right;

  // The top border over the column widths; the corners only with `edge`.
  std::string get_top(std::span<const std::size_t> widths, bool edge = true) const;
  // One inner line of the given kind (Mid: spaces between mid_join characters).
  std::string get_row(std::span<const std::size_t> widths, BoxRowKind kind,
                      bool edge = true) const;
  // The bottom border.
  std::string get_bottom(std::span<const std::size_t> widths, bool edge = true) const;

  // The set to draw with: on a legacy terminal with `safe`, ROUNDED, HEAVY and
  // HEAVY_HEAD become SQUARE; then, with `ascii_only`, any set holding a
  // character above U+007F becomes ASCII.
  Box substitute(bool legacy_terminal, bool safe, bool ascii_only) const;
  // The set for a table that shows no header (heavy or double heads dropped).
  Box get_plain_headed_box() const;
  // True when every character is at most U+007F.
  bool is_ascii() const;

  bool operator==(const Box&) const = default;
};

namespace box {

using vorn::Box;
using vorn::BoxRowKind;

namespace detail {
// A set from its 29 characters in field order.
constexpr Box make(const char32_t (&c)[30]) {
  return Box{c[0],  c[1],  c[2],  c[3],  c[4],  c[5],  c[6],  c[7],  c[8],  c[9],
             c[10], c[11], c[12], c[13], c[14], c[15], c[16], c[17], c[18], c[19],
             c[20], c[21], c[22], c[23], c[24], c[25], c[26], c[27], c[28]};
}
}  // namespace detail

// Lines: top(4) head(3) head row(4) mid(3) row(4) foot row(4) foot(3) bottom(4).
inline constexpr Box ASCII = detail::make(U"+--+" U"|||" U"|-+|" U"|||" U"|-+|" U"|-+|" U"|||" U"+--+");
inline constexpr Box ASCII2 = detail::make(U"+-++" U"|||" U"+-++" U"|||" U"+-++" U"+-++" U"|||" U"+-++");
inline constexpr Box ASCII_DOUBLE_HEAD =
    detail::make(U"+-++" U"|||" U"+=++" U"|||" U"+-++" U"+-++" U"|||" U"+-++");
inline constexpr Box SQUARE = detail::make(U"┌─┬┐" U"│││" U"├─┼┤" U"│││" U"├─┼┤" U"├─┼┤" U"│││" U"└─┴┘");
inline constexpr Box SQUARE_DOUBLE_HEAD =
    detail::make(U"┌─┬┐" U"│││" U"╞═╪╡" U"│││" U"├─┼┤" U"├─┼┤" U"│││" U"└─┴┘");
inline constexpr Box MINIMAL = detail::make(U"  ╷ " U" │ " U"╶─┼╴" U" │ " U"╶─┼╴" U"╶─┼╴" U" │ " U"  ╵ ");
inline constexpr Box MINIMAL_HEAVY_HEAD =
    detail::make(U"  ╷ " U" │ " U"╺━┿╸" U" │ " U"╶─┼╴" U"╶─┼╴" U" │ " U"  ╵ ");
inline constexpr Box MINIMAL_DOUBLE_HEAD =
    detail::make(U"  ╷ " U" │ " U" ═╪ " U" │ " U" ─┼ " U" ─┼ " U" │ " U"  ╵ ");
inline constexpr Box SIMPLE = detail::make(U"    " U"   " U" ── " U"   " U"    " U" ── " U"   " U"    ");
inline constexpr Box SIMPLE_HEAD = detail::make(U"    " U"   " U" ── " U"   " U"    " U"    " U"   " U"    ");
inline constexpr Box SIMPLE_HEAVY = detail::make(U"    " U"   " U" ━━ " U"   " U"    " U" ━━ " U"   " U"    ");
inline constexpr Box HORIZONTALS = detail::make(U" ── " U"   " U" ── " U"   " U" ── " U" ── " U"   " U" ── ");
inline constexpr Box ROUNDED = detail::make(U"╭─┬╮" U"│││" U"├─┼┤" U"│││" U"├─┼┤" U"├─┼┤" U"│││" U"╰─┴╯");
inline constexpr Box HEAVY = detail::make(U"┏━┳┓" U"┃┃┃" U"┣━╋┫" U"┃┃┃" U"┣━╋┫" U"┣━╋┫" U"┃┃┃" U"┗━┻┛");
inline constexpr Box HEAVY_EDGE = detail::make(U"┏━┯┓" U"┃│┃" U"┠─┼┨" U"┃│┃" U"┠─┼┨" U"┠─┼┨" U"┃│┃" U"┗━┷┛");
inline constexpr Box HEAVY_HEAD = detail::make(U"┏━┳┓" U"┃┃┃" U"┡━╇┩" U"│││" U"├─┼┤" U"├─┼┤" U"│││" U"└─┴┘");
inline constexpr Box DOUBLE = detail::make(U"╔═╦╗" U"║║║" U"╠═╬╣" U"║║║" U"╠═╬╣" U"╠═╬╣" U"║║║" U"╚═╩╝");
inline constexpr Box DOUBLE_EDGE = detail::make(U"╔═╤╗" U"║│║" U"╟─┼╢" U"║│║" U"╟─┼╢" U"╟─┼╢" U"║│║" U"╚═╧╝");
inline constexpr Box MARKDOWN = detail::make(U"    " U"|||" U"|-||" U"|||" U"|-||" U"|-||" U"|||" U"    ");

}  // namespace box

}  // namespace vorn
