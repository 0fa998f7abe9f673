/*
 * Checks how a theme turns a colour into an RGB triplet, and samples entries of the built-in
 * themes. A table of colours, some with a kind that disagrees with their stored number, is
 * resolved against one synthetic theme. A second group of checks compares constants with literal
 * triplets, so changing a sampled palette entry means changing it here too.
 */
#include "vorn/terminal_theme.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

// Entry i is {i, 100 + i, 7}, so a result shows which index was read: {2, 102, 7} can come from
// entry 2 alone. Background and foreground equal none of the sixteen entries.
TerminalTheme sample_theme() {
  TerminalTheme t;
  for (std::uint8_t i = 0; i < 16; ++i) t.ansi_colors[i] = {i, static_cast<std::uint8_t>(100 + i), 7};
  t.background_color = {1, 2, 3};
  t.foreground_color = {250, 251, 252};
  return t;
}

// A colour named "x" of any kind, however (in)consistent its parts.
Color make(ColorType kind, std::optional<std::uint8_t> number,
           std::optional<ColorTriplet> triplet = std::nullopt) {
  return Color{"x", kind, number, triplet};
}

TEST(TerminalThemeResolve, ByKind) {
  const TerminalTheme t = sample_theme();
  struct Case {
    Color color;
    bool foreground;
    ColorTriplet rgb;
  };
  // Numbers past 15 wrap round the sixteen entries: Standard 18 reads theme entry 2, and Windows
  // 17 gives the same triplet as Windows 1.
  const Case cases[] = {
      {Color::default_color(), true, {250, 251, 252}},
      {Color::default_color(), false, {1, 2, 3}},
      // Standard colours come from the theme; 8-bit ones below 16 do not.
      {Color::from_ansi(1), true, {1, 101, 7}},
      {Color::from_ansi(1), false, {1, 101, 7}},
      {make(ColorType::EightBit, 1), true, {128, 0, 0}},
      {make(ColorType::EightBit, 196), false, {255, 0, 0}},
      {Color::from_rgb(9, 8, 7), false, {9, 8, 7}},
      {make(ColorType::Windows, 1), true, {197, 15, 31}},
      {make(ColorType::Windows, 17), true, {197, 15, 31}},
      {make(ColorType::Standard, 18), true, {2, 102, 7}},
      // Missing values: Standard falls back to entry 0, the rest to the foreground.
      {make(ColorType::Standard, std::nullopt), false, {0, 100, 7}},
      {make(ColorType::EightBit, std::nullopt), false, {250, 251, 252}},
      {make(ColorType::Truecolor, std::nullopt), false, {250, 251, 252}},
      {make(ColorType::Windows, std::nullopt), false, {250, 251, 252}},
  };
  for (const auto& c : cases) {
    // The trace prints the kind as a number; cases of the same kind are told apart by the triplets
    // in the failure message.
    SCOPED_TRACE(static_cast<int>(c.color.kind));
    EXPECT_EQ(t.resolve(c.color, c.foreground), c.rgb);
  }
}

TEST(TerminalThemeConstants, Colours) {
  using namespace terminal_theme;
  // The parentheses round the triplet are needed: the preprocessor would otherwise split the
  // macro's arguments at the commas inside the braces.
  EXPECT_EQ(DEFAULT_TERMINAL_THEME.background_color, (ColorTriplet{255, 255, 255}));
  EXPECT_EQ(DEFAULT_TERMINAL_THEME.foreground_color, (ColorTriplet{0, 0, 0}));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(DEFAULT_TERMINAL_THEME.ansi_colors[i], EIGHT_BIT_PALETTE[i]);
  EXPECT_EQ(SVG_EXPORT_THEME.background_color, (ColorTriplet{41, 41, 41}));
  EXPECT_EQ(SVG_EXPORT_THEME.foreground_color, (ColorTriplet{197, 200, 198}));
  EXPECT_EQ(SVG_EXPORT_THEME.ansi_colors[15], (ColorTriplet{253, 253, 197}));
  EXPECT_EQ(MONOKAI.background_color, (ColorTriplet{12, 12, 12}));
  EXPECT_EQ(MONOKAI.foreground_color, (ColorTriplet{217, 217, 217}));
  EXPECT_EQ(DIMMED_MONOKAI.ansi_colors[9], (ColorTriplet{0xfb, 0x00, 0x1f}));
  EXPECT_EQ(NIGHT_OWLISH.ansi_colors[7], (ColorTriplet{122, 129, 129}));
  EXPECT_EQ(NIGHT_OWLISH.ansi_colors[8], (ColorTriplet{122, 129, 129}));
  EXPECT_EQ(NIGHT_OWLISH.foreground_color, (ColorTriplet{0x40, 0x3f, 0x53}));
}

}  // namespace
}  // namespace vorn
