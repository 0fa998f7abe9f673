/*
 * Converts begin and end to whole eighths of a cell, both capped at the width. From those two
 * counts it builds one string: leading spaces, a partial block, full blocks, another partial block
 * and trailing spaces. Rendering changes no member, so the same Bar can be drawn at several
 * widths.
 */
#include "vorn/bar.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "vorn/color.h"
#include "vorn/console.h"
#include "vorn/numeric.h"

namespace vorn {
namespace {

// Indexed by the eighths of the first cell left blank; 1 and 2 round to a full block, 3 to 5 to
// the right half.
constexpr const char* BEGIN_GLYPHS[8] = {"", "█", "█", "▐", "▐", "▐", "▕", "▕"};
constexpr const char* END_GLYPHS[8] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};

}  // namespace

Bar::Bar(double size, double begin, double end) : size(size), begin(begin), end(end) {
  auto def = Color::parse("default");
  if (def.ok()) {
    style.set_color(def.value());
    style.set_bgcolor(def.value());
  }
}

Measurement Bar::measure(const Console&, const ConsoleOptions& options) const {
  if (width) return {*width, *width};
  return {4, options.max_width};
}

std::vector<Segment> Bar::vorn_render(const Console&, const ConsoleOptions& options) const {
  const std::size_t w = width ? std::min(options.max_width, *width) : options.max_width;
  // begin >= end (or NaN) and a size that is not positive draw an empty bar.
  if (!(begin < end) || !(size > 0.0)) return {Segment(std::string(w, ' '), style)};
  const double eighths = static_cast<double>(w) * 8.0;
  // Counts in eighths of a cell, bounded by the width so the bar never grows
  // past it.
  const std::uint64_t limit = static_cast<std::uint64_t>(w) * 8;
  const std::uint64_t prefix_count =
      std::min(saturating_cast<std::uint64_t>(begin * eighths / size), limit);
  const std::uint64_t body_count =
      std::min(saturating_cast<std::uint64_t>(eighths * end / size), limit);

  // With w 10, size 100, begin 25 and end 50, the counts are 20 and 40: two spaces, a half block,
  // two full blocks, five spaces.
  const std::size_t prefix_cells = static_cast<std::size_t>(prefix_count / 8);
  const std::size_t prefix_chars = prefix_cells + (prefix_count % 8 != 0 ? 1 : 0);
  const std::size_t body_cells = static_cast<std::size_t>(body_count / 8);
  const std::size_t body_chars = body_cells + (body_count % 8 != 0 ? 1 : 0);

  std::string text;
  text.reserve(w * 3);
  text.append(prefix_cells, ' ');
  if (prefix_count % 8 != 0) text += BEGIN_GLYPHS[prefix_count % 8];
  const std::size_t skip = std::min(prefix_chars, body_chars);
  for (std::size_t i = skip; i < body_cells; ++i) text += "█";
  // If both ends share a cell, skip exceeds body_cells and the begin glyph stands alone; a second
  // glyph would add a cell.
  if (body_count % 8 != 0 && skip <= body_cells) text += END_GLYPHS[body_count % 8];
  text.append(w > body_chars ? w - body_chars : 0, ' ');
  return {Segment(std::move(text), style)};
}

}  // namespace vorn
