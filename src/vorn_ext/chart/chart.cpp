/*
 * Measures, cuts and lays out styled text by terminal cells for the charts. Text is decoded one
 * character at a time and widths are summed per character, so pushing, cropping, truncating and
 * splitting into units agree on the same count. Lines grow through push, may be gathered by
 * wrap_entries, and end in lines_to_segments, which crops and pads them into a block. The rest
 * picks the character set, cleans caller text, writes units and durations, and resolves styles
 * with fallbacks instead of errors.
 */
#include "vorn_ext/chart/chart.h"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/theme.h"
#include "vorn/utf8.h"
#include "vorn_ext/fidelity.h"
#include "vorn_ext/sanitize.h"
#include "vorn_ext/theme.h"

namespace vorn_ext::chart {

namespace {

std::size_t chart_cells(std::string_view text) {
  std::size_t width = 0;
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    i += vorn::utf8::decode(text, i, c);
    width += vorn::cells::char_cell_width(c);
  }
  return width;
}

bool has_non_ascii(std::string_view text) {
  for (unsigned char b : text) {
    if (b >= 0x80) return true;
  }
  return false;
}

}  // namespace

void Line::push(std::string_view text, const std::optional<vorn::Style>& style) {
  if (text.empty()) return;
  // Counted before the merge below, so width stays right whichever branch stores the text. Two
  // absent styles compare equal, so unstyled runs merge too.
  width += chart_cells(text);
  if (!pieces.empty() && pieces.back().second == style) {
    pieces.back().first.append(text);
    return;
  }
  pieces.emplace_back(std::string(text), style);
}

void Line::append(std::vector<Piece> more) {
  for (auto& piece : more) push(piece.first, piece.second);
}

void Line::crop(std::size_t limit) {
  if (width <= limit) return;
  std::size_t used = 0;
  std::size_t kept = 0;
  // Compacts in place: kept never passes the piece being read, so a write only lands on pieces
  // already consumed.
  for (auto& piece : pieces) {
    if (used >= limit) break;
    const std::string& text = piece.first;
    std::string out;
    char32_t c;
    std::size_t i = 0;
    while (i < text.size()) {
      const std::size_t n = vorn::utf8::decode(text, i, c);
      const std::size_t w = vorn::cells::char_cell_width(c);
      // Cropping "ab漢" to 3 cells stops at the wide character with 2 used and fills the third with
      // a space. A zero-width character at the limit still passes, so a combining mark in the same
      // piece stays with its base.
      if (used + w > limit) {
        if (used < limit) {
          out.push_back(' ');
          ++used;
        }
        break;
      }
      out.append(text, i, n);
      used += w;
      i += n;
    }
    if (!out.empty()) {
      pieces[kept].first = std::move(out);
      if (kept != static_cast<std::size_t>(&piece - pieces.data())) {
        pieces[kept].second = std::move(piece.second);
      }
      ++kept;
    }
  }
  pieces.resize(kept);
  width = used;
}

std::string_view charset_name(Charset charset) {
  switch (charset) {
    case Charset::Auto: return "auto";
    case Charset::Blocks: return "blocks";
    case Charset::Braille: return "braille";
    case Charset::Ascii: return "ascii";
  }
  return "auto";
}

std::optional<Charset> charset_from_name(std::string_view name) {
  for (Charset c : {Charset::Auto, Charset::Blocks, Charset::Braille, Charset::Ascii}) {
    if (charset_name(c) == name) return c;
  }
  return std::nullopt;
}

Charset resolve_charset(const vorn::Console& console, const vorn::ConsoleOptions& options,
                        Charset charset) {
  // ASCII output overrides even an explicit Braille or Blocks choice; the result is never Auto.
  if (options.ascii_only() || console.ascii_only() ||
      fidelity::for_console(console, fidelity::FidelityLimits{}) == fidelity::Fidelity::Ascii) {
    return Charset::Ascii;
  }
  return charset == Charset::Auto ? Charset::Blocks : charset;
}

bool styled(const vorn::Console& console) {
  return fidelity::for_console(console, fidelity::FidelityLimits{}) >= fidelity::Fidelity::Vorn;
}

std::vector<std::string> cell_units(std::string_view text) {
  std::vector<std::string> units;
  // Index of the unit of the last character of non-zero width.
  std::optional<std::size_t> last;
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = vorn::utf8::decode(text, i, c);
    const std::size_t w = vorn::cells::char_cell_width(c);
    if (w == 0) {
      // last points at the lead unit, so a mark after a wide character joins that character and
      // not the empty unit behind it.
      if (last) units[*last].append(text, i, n);
    } else {
      last = units.size();
      units.emplace_back(text.substr(i, n));
      if (w == 2) units.emplace_back();
    }
    i += n;
  }
  return units;
}

std::string truncate(std::string_view text, std::size_t width, bool ascii) {
  std::string rewritten;
  // Rewritten before measuring, since look-alikes may differ in width; the local string has to
  // outlive the view that now points at it.
  if (ascii && has_non_ascii(text)) {
    rewritten = fidelity::ascii_text(text);
    text = rewritten;
  }
  if (chart_cells(text) <= width) return std::string(text);
  if (width == 0) return {};
  std::string out;
  std::size_t used = 0;
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = vorn::utf8::decode(text, i, c);
    const std::size_t w = vorn::cells::char_cell_width(c);
    // One cell is held back for the ellipsis: "Temperature" at width 6 becomes "Tempe…".
    if (used + w > width - 1) break;
    out.append(text, i, n);
    used += w;
    i += n;
  }
  // A wide character that did not fit leaves a hole: three of them at width 4 keep one, then a
  // space and the ellipsis, so a cut text still fills width cells.
  out.append(width - 1 - used, ' ');
  out += ascii ? "." : "\u2026";
  return out;
}

void centre(Line& line, std::string_view text, std::size_t width,
            const std::optional<vorn::Style>& style, bool ascii) {
  const std::string cut = truncate(text, width, ascii);
  const std::size_t used = chart_cells(cut);
  const std::size_t gap = width > used ? width - used : 0;
  if (gap / 2 >= 1) line.push(std::string(gap / 2, ' '));
  line.push(cut, style);
  if (gap != 0) line.push(std::string(gap - gap / 2, ' '));
}

std::vector<Line> wrap_entries(std::vector<std::vector<Piece>> entries, std::size_t width) {
  std::vector<Line> result;
  Line current;
  for (auto& entry : entries) {
    std::size_t entry_width = 0;
    for (const auto& piece : entry) entry_width += vorn::cells::cell_len(piece.first);
    if (current.width != 0) {
      // The 2 is the separator: entries of 10 and 12 cells share a line at width 24 but not at 23.
      if (current.width + entry_width + 2 > width) {
        result.push_back(std::move(current));
        // A moved-from Line keeps its old width count, so a fresh one is needed.
        current = Line();
      } else {
        current.push("  ");
      }
    }
    current.append(std::move(entry));
  }
  if (current.width != 0) result.push_back(std::move(current));
  return result;
}

std::vector<vorn::Segment> lines_to_segments(std::vector<Line> lines, std::size_t width) {
  std::size_t block = 0;
  // The block is the widest line after cropping, worked out before any line is cropped; crop fills
  // a straddled cell, so a cut line reaches width exactly.
  for (const auto& line : lines) block = std::max(block, std::min(line.width, width));
  std::size_t pieces = lines.size();
  for (const auto& line : lines) pieces += line.pieces.size() + 1;
  std::vector<vorn::Segment> out;
  out.reserve(pieces);
  bool first = true;
  for (auto& line : lines) {
    if (!first) out.push_back(vorn::Segment::line());
    first = false;
    line.crop(width);
    if (line.width < block) line.push(std::string(block - line.width, ' '));
    for (auto& piece : line.pieces) out.emplace_back(std::move(piece.first), std::move(piece.second));
  }
  return out;
}

namespace {

// Whole seconds of at least a minute in their largest two units.
std::string duration(double seconds) {
  const bool negative = seconds < 0;
  const double whole = std::round(std::fabs(seconds));
  std::string out = negative ? "-" : "";
  // Guards the cast below, as a double too large for the integer type has no defined conversion.
  if (whole >= 9.2e18) return out + fmt::format("{}s", whole);
  const auto total = static_cast<std::uint64_t>(whole);
  const std::uint64_t d = total / 86400, h = total / 3600 % 24, m = total / 60 % 60, s = total % 60;
  auto two = [&](std::uint64_t big, const char* a, std::uint64_t small, const char* b) {
    out += fmt::format("{}{}", big, a);
    if (small > 0) out += fmt::format("{}{}", small, b);
  };
  // Smaller units are dropped, not rounded: 3661 seconds gives "1h1m" and 3600 gives "1h".
  if (d > 0) {
    two(d, "d", h, "h");
  } else if (h > 0) {
    two(h, "h", m, "m");
  } else {
    two(m, "m", s, "s");
  }
  return out;
}

}  // namespace

std::string with_unit(std::string text, double value, std::string_view unit, bool compact) {
  if (!std::isfinite(value)) return text;
  const std::string safe = chart_text(unit);
  if (safe.empty()) return text;
  // 59.5 is where rounding to whole seconds first gives 60, so duration() never gets less than a
  // minute.
  if (compact && safe == "s" && std::fabs(value) >= 59.5) return duration(value);
  const char last = text.empty() ? ' ' : text.back();
  if (last == 'k' || last == 'M' || last == 'B' || last == 'G' || last == 'T') text.push_back(' ');
  return text + safe;
}

std::string chart_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = vorn::utf8::decode(text, i, c);
    if (c == '\t') {
      out.push_back(' ');
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || sanitize::is_bidi_control(c)) {
      // dropped: a bidi override or isolate would reorder the rest of the
      // terminal line, bars and axes included
    } else if (c == vorn::utf8::REPLACEMENT && n == 1) {
      vorn::utf8::append(out, c);
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

std::span<const theme::StylePair> chart_styles() {
  for (const theme::StyleGroup& group : theme::extension_style_groups())
    if (group.name == "chart") return group.pairs;
  return {};
}

vorn::Style theme_style(const vorn::Console& console, std::string_view name) {
  // The console theme wins, so a theme can restyle charts; the built-in table is only a fallback.
  if (const vorn::Style* s = console.theme().get(name)) return *s;
  for (const auto& [style_name, definition] : chart_styles()) {
    if (style_name == name) return vorn::Style::parse_or_null(definition);
  }
  return vorn::Style();
}

vorn::Style user_style(const vorn::Console& console, std::string_view text) {
  if (const vorn::Style* s = console.theme().get(text)) return *s;
  return vorn::Style::parse_or_null(text);
}

}  // namespace vorn_ext::chart
