// vorn_art::figlet, fonts: FIGlet fonts ("flf2a" FIGfonts) read from their
// text, and the standard font.
//
// Reading is lenient in the FIGlet tradition: only the header is checked; a
// font that ends early keeps the glyphs read so far, and the glyph section
// ends quietly at the first line that is no usable code tag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/result.h"

namespace vorn_art::figlet {

// Layout word bits (the horizontal ones; 256 and above are vertical and
// ignored).
inline constexpr std::int64_t SMUSH_EQUAL = 1;
inline constexpr std::int64_t SMUSH_UNDERSCORE = 2;
inline constexpr std::int64_t SMUSH_HIERARCHY = 4;
inline constexpr std::int64_t SMUSH_OPPOSITE_PAIR = 8;
inline constexpr std::int64_t SMUSH_BIG_X = 16;
inline constexpr std::int64_t SMUSH_HARDBLANK = 32;
inline constexpr std::int64_t LAYOUT_FITTING = 64;
inline constexpr std::int64_t LAYOUT_SMUSHING = 128;

// One character's drawing: `height` rows of code points, end marks removed,
// hardblanks kept. A row is stored as read; it counts as padded with spaces
// to `width` (the longest row), which `at` gives.
struct Glyph {
  std::vector<std::u32string> rows;
  std::size_t width = 0;

  // The character at column k of row r, padding included (k < width).
  char32_t at(std::size_t r, std::size_t k) const {
    const std::u32string& row = rows[r];
    return k < row.size() ? row[k] : U' ';
  }
  // Row r padded to the glyph's width, as UTF-8.
  std::string row_text(std::size_t r) const;
};

// Why a font text could not be read.
class FontError {
 public:
  enum class Kind { BadSignature, BadHeader, Truncated };

  static FontError bad_signature() { return FontError(Kind::BadSignature, {}); }
  static FontError bad_header(std::string detail) { return FontError(Kind::BadHeader, std::move(detail)); }
  static FontError truncated() { return FontError(Kind::Truncated, {}); }

  Kind kind() const { return kind_; }
  // BadHeader's detail ("no hardblank character", "missing height", ...).
  const std::string& detail() const { return detail_; }
  // "not a FIGfont (missing `flf2a` signature)", "malformed FIGfont header:
  // {detail}" or "FIGfont ended mid-character".
  std::string message() const;

 private:
  FontError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// A parsed FIGfont: a plain value. Every font that `parse` returns has a
// height of at least 1 and at least one glyph.
class FigletFont {
 public:
  // Reads a font from its text (UTF-8; a malformed byte reads as U+FFFD).
  // Header problems are errors; the glyph section is read as far as it goes.
  // Linear in the text; what is stored is linear in it too.
  static vorn::Result<FigletFont, FontError> parse(std::string_view text);
  // The standard font, parsed now.
  static FigletFont standard();

  // The glyph of `code`, or null when the font does not define it.
  const Glyph* glyph(std::uint32_t code) const;
  std::size_t glyph_count() const { return glyphs_.size(); }
  // Code points held in all glyph rows together: at most the characters of
  // the text the font was read from.
  std::size_t stored_size() const;
  // Rows per glyph (at least 1).
  std::int64_t height() const { return height_; }
  // The full layout word.
  std::int64_t layout() const { return layout_; }
  // The character that stands for a blank smushing treats as solid; output
  // as a space.
  char32_t hardblank() const { return hardblank_; }

 private:
  std::unordered_map<std::uint32_t, Glyph> glyphs_;
  std::int64_t height_ = 1;
  std::int64_t layout_ = 0;
  char32_t hardblank_ = U'$';
};

// The text of the standard font (standard.flf of the FIGlet distribution).
std::string_view standard_font_text();
// The standard font, parsed once per process and shared.
std::shared_ptr<const FigletFont> shared_standard_font();

}  // namespace vorn_art::figlet
