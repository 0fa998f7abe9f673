// vorn::TerminalTheme: the colours of one terminal (16 ANSI colours, background,
// foreground), used to turn any Color into RGB for exports and checks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "vorn/color.h"

namespace vorn {

struct TerminalTheme {
  // The 8 normal colours followed by the 8 bright ones.
  std::array<ColorTriplet, 16> ansi_colors{};
  ColorTriplet background_color;
  ColorTriplet foreground_color;

  // The RGB this terminal shows for `color` in the foreground or background role:
  // Default -> foreground/background colour; Standard -> ansi_colors[n % 16];
  // EightBit -> EIGHT_BIT_PALETTE[n]; Truecolor -> its triplet; Windows ->
  // WINDOWS_PALETTE[n % 16]. A missing number or triplet falls back to
  // ansi_colors[0] for Standard and to foreground_color otherwise.
  ColorTriplet resolve(const Color& color, bool foreground) const;

  bool operator==(const TerminalTheme&) const = default;
};

// `from` moved toward `to` by `amount` (0 keeps `from`, 1 gives `to`), per
// channel, clamped to 0-255 and truncated.
ColorTriplet blend_rgb(ColorTriplet from, ColorTriplet to, double amount);

// ---- WCAG 2 contrast of RGB colours ----

// A channel of 0 to 1 as 0-255: rounded half away from zero, clamped.
std::uint8_t to_channel(double v);
// An sRGB channel as linear light, 0 to 1.
double srgb_to_linear(std::uint8_t channel);
// The relative luminance: 0 for black, 1 for white.
double relative_luminance(ColorTriplet color);
// (Y1 + 0.05) / (Y2 + 0.05) of the relative luminances, larger first: 1 to 21.
double contrast_ratio(ColorTriplet a, ColorTriplet b);
// The first colour of the foreground's hue and saturation, stepping its HSL
// lightness away from its own one 8-bit step at a time (darker first at equal
// distance), whose ratio against `background` reaches `min_ratio`; none.
std::optional<ColorTriplet> suggest_color(ColorTriplet foreground, ColorTriplet background, double min_ratio);

namespace terminal_theme {

// The default colours of the HTML export, and the theme used when none is given.
extern const TerminalTheme DEFAULT_TERMINAL_THEME;
// The default colours of the SVG export.
extern const TerminalTheme SVG_EXPORT_THEME;
extern const TerminalTheme MONOKAI;
extern const TerminalTheme DIMMED_MONOKAI;
extern const TerminalTheme NIGHT_OWLISH;

}  // namespace terminal_theme

}  // namespace vorn
