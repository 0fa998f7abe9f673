// vorn::TerminalTheme: the colours of one terminal (16 ANSI colours, background,
// foreground), used to turn any Color into RGB for exports and checks.
#pragma once

#include <array>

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
