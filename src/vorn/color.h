// vorn::Color: a terminal colour value, its parsing from definition text, its
// lowering to what an output can show, and the SGR parameters that select it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/errors.h"

namespace vorn {

// The kind of a colour.
enum class ColorType : std::uint8_t { Default, Standard, EightBit, Truecolor, Windows };

// What an output can show. "No colour" is not a member: it is an empty optional.
enum class ColorSystem : std::uint8_t { Standard, EightBit, Truecolor, Windows };

struct ColorTriplet {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  // "#rrggbb", two lower-case zero-padded hexadecimal digits per channel.
  std::string hex() const;

  bool operator==(const ColorTriplet&) const = default;
};

// The target of downgrades to `Standard`.
extern const std::array<ColorTriplet, 16> STANDARD_PALETTE;
// The target of downgrades to `Windows`, and the RGB of `Windows` colours.
extern const std::array<ColorTriplet, 16> WINDOWS_PALETTE;
// The RGB of every 8-bit palette number (16 basic, 6x6x6 cube, 24 greys).
extern const std::array<ColorTriplet, 256> EIGHT_BIT_PALETTE;

struct Color {
  // For parsed colours the definition as written, trimmed and ASCII-lower-cased;
  // "#rrggbb" for from_rgb; "color(N)" for from_ansi. Kept by downgrades.
  std::string name;
  ColorType kind = ColorType::Default;
  std::optional<std::uint8_t> number;
  std::optional<ColorTriplet> triplet;

  // Parses "default", a colour name, "#rrggbb", "rgb(r,g,b)" or "color(N)"
  // (surrounding white space and ASCII letter case ignored). Fails with a
  // ColorParse error carrying the exact message for the form that was tried.
  static VornResult<Color> parse(std::string_view color);

  // Name "default", kind Default, no number, no triplet.
  static Color default_color();
  // Name "color(N)", kind Standard below 16 else EightBit, that number.
  static Color from_ansi(std::uint8_t number);
  // Name "#rrggbb", kind Truecolor, that triplet.
  static Color from_rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

  // The colour as `system` can show it. Unconverted colours come back as an
  // identical copy; converted ones keep the name and have no triplet.
  Color downgrade(ColorSystem system) const;

  // SGR parameters selecting this colour as foreground or background,
  // e.g. {"31"}, {"38", "5", "208"}, {"48", "2", "1", "2", "3"}.
  std::vector<std::string> ansi_codes(bool foreground) const;
  // The same parameters appended to `out`, each preceded by ';' unless `out`
  // is empty. Allocation-free apart from growing `out`.
  void append_ansi_codes(std::string& out, bool foreground) const;

  // All four fields compared: "red" and "color(1)" are different values.
  bool operator==(const Color&) const = default;

  std::size_t hash() const;
};

namespace detail {

// The weighted ("red mean") distance that downgrades use to pick the nearest
// palette entry: integer arithmetic, 0 for equal colours.
std::int64_t palette_distance(ColorTriplet a, ColorTriplet b);

// Byte length of the Unicode White_Space character starting at text[pos] (UTF-8),
// or 0 when there is none there.
std::size_t white_space_at(std::string_view text, std::size_t pos);
// `text` as a double-quoted literal for messages: backslash and double quote
// escaped, \t \r \n \0 for those controls, \u{hex} for other non-printable
// characters.
std::string quote_literal(std::string_view text);

}  // namespace detail

}  // namespace vorn

template <>
struct std::hash<vorn::Color> {
  std::size_t operator()(const vorn::Color& c) const noexcept { return c.hash(); }
};
