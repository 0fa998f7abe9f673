/*
 * Turns colours into RGB triplets under a theme, blends them, measures their contrast and finds a
 * readable variant of a colour. The contrast chain runs from linearised channels through luminance
 * to a ratio, and suggest_color tests its candidates against that ratio. The constant themes at
 * the end supply the values that resolve looks up.
 */
#include "vorn/terminal_theme.h"

#include <algorithm>
#include <cmath>

#include "vorn/numeric.h"

namespace vorn {

// `foreground` matters only for the Default kind. Standard and Windows numbers wrap at 16, so 17
// picks entry 1.
ColorTriplet TerminalTheme::resolve(const Color& color, bool foreground) const {
  switch (color.kind) {
    case ColorType::Default:
      return foreground ? foreground_color : background_color;
    case ColorType::Standard:
      return color.number ? ansi_colors[*color.number % 16] : ansi_colors[0];
    case ColorType::EightBit:
      return color.number ? EIGHT_BIT_PALETTE[*color.number] : foreground_color;
    case ColorType::Truecolor:
      return color.triplet ? *color.triplet : foreground_color;
    case ColorType::Windows:
      return color.number ? WINDOWS_PALETTE[*color.number % 16] : foreground_color;
  }
  return foreground_color;
}

// Works per channel: 0 gives `from`, 1 gives `to`. Amounts outside that range extrapolate, as 100
// to 200 by 2 gives 300, hence the limits handed to the cast.
ColorTriplet blend_rgb(ColorTriplet from, ColorTriplet to, double amount) {
  auto channel = [amount](std::uint8_t a, std::uint8_t b) {
    const double v = a + (static_cast<double>(b) - a) * amount;
    return saturating_cast_clamped<std::uint8_t>(v, 0, 255);
  };
  return {channel(from.red, to.red), channel(from.green, to.green), channel(from.blue, to.blue)};
}

// ---- WCAG 2 contrast ----

std::uint8_t to_channel(double v) {
  double r = std::round(v * 255.0);  // half away from zero
  // Clamped before the cast, since converting an out-of-range double to an integer is undefined.
  r = std::clamp(r, 0.0, 255.0);
  return static_cast<std::uint8_t>(r);
}

namespace {

// Rises from p to q over the first sixth of the hue circle, holds q up to a half, falls back by
// two thirds and then stays at p. One wrap each way is enough because callers pass a hue within 0
// to 1, shifted by at most a third.
double hsl_channel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 1.0 / 2) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

}  // namespace

// Dark channels take the straight part of the curve: 10 (0.0392) is divided, 11 (0.0431) goes
// through the power.
double srgb_to_linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relative_luminance(ColorTriplet c) {
  return 0.2126 * srgb_to_linear(c.red) + 0.7152 * srgb_to_linear(c.green) + 0.0722 * srgb_to_linear(c.blue);
}

// The order of the arguments doesn't matter. Equal colours give 1, black with white gives 1.05 /
// 0.05 = 21, and the added 0.05 keeps the divisor above zero.
double contrast_ratio(ColorTriplet a, ColorTriplet b) {
  const double ya = relative_luminance(a), yb = relative_luminance(b);
  const double hi = std::max(ya, yb), lo = std::min(ya, yb);
  return (hi + 0.05) / (lo + 0.05);
}

// Keeps the hue and saturation of `fg` and moves only its lightness. `fg` itself is not tested, so
// a caller that would accept it unchanged must check it first.
std::optional<ColorTriplet> suggest_color(ColorTriplet fg, ColorTriplet bg, double min_ratio) {
  const double r = fg.red / 255.0, g = fg.green / 255.0, b = fg.blue / 255.0;
  const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
  const double light = (hi + lo) / 2;
  double h = 0, s = 0;
  // Greys skip this, as d would be 0 and divide by zero; they keep s = 0.
  if (hi != lo) {
    const double d = hi - lo;
    s = light > 0.5 ? d / (2 - hi - lo) : d / (hi + lo);
    if (hi == r) {
      // The 6 keeps the hue from going negative: red 1, green 0, blue 0.5 gives -0.5 + 6 = 5.5,
      // then 0.917 after the division.
      h = (g - b) / d + (g < b ? 6 : 0);
    } else if (hi == g) {
      h = (b - r) / d + 2;
    } else {
      h = (r - g) / d + 4;
    }
    h /= 6;
  }
  const auto candidate = [&](double x) {
    if (s == 0) {
      const std::uint8_t v = to_channel(x);
      return ColorTriplet{v, v, v};
    }
    const double q = x < 0.5 ? x * (1 + s) : x + s - x * s;
    const double p = 2 * x - q;
    return ColorTriplet{to_channel(hsl_channel(p, q, h + 1.0 / 3)), to_channel(hsl_channel(p, q, h)),
                        to_channel(hsl_channel(p, q, h - 1.0 / 3))};
  };
  // Searches outward in steps of 1/255, so the first hit is the smallest change that passes, and
  // the darker one wins at equal distance. From lightness 0.9 the lighter side ends after 25 steps
  // while the darker goes on.
  for (int i = 1; i <= 255; ++i) {
    for (const double x : {light - i / 255.0, light + i / 255.0}) {
      if (x < 0 || x > 1) continue;
      const ColorTriplet c = candidate(x);
      if (contrast_ratio(c, bg) >= min_ratio) return c;
    }
  }
  // Reached when no lightness passes, as with any min_ratio above 21.
  return std::nullopt;
}

namespace terminal_theme {

namespace {

// Splits 0xRRGGBB into channels: 0x98a84b gives 152, 168, 75.
constexpr ColorTriplet rgb(unsigned v) {
  return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8 & 0xff),
          static_cast<std::uint8_t>(v & 0xff)};
}

}  // namespace

// The sixteen entries stand in index order because resolve picks them by position: number 9 gives
// 0xff0000.
constexpr TerminalTheme DEFAULT_TERMINAL_THEME = {
    {rgb(0x000000), rgb(0x800000), rgb(0x008000), rgb(0x808000), rgb(0x000080), rgb(0x800080),
     rgb(0x008080), rgb(0xc0c0c0), rgb(0x808080), rgb(0xff0000), rgb(0x00ff00), rgb(0xffff00),
     rgb(0x0000ff), rgb(0xff00ff), rgb(0x00ffff), rgb(0xffffff)},
    rgb(0xffffff),
    rgb(0x000000),
};

constexpr TerminalTheme SVG_EXPORT_THEME = {
    {rgb(0x4b4e55), rgb(0xcc555a), rgb(0x98a84b), rgb(0xd0b344), rgb(0x608ab1), rgb(0x98729f),
     rgb(0x68a0b3), rgb(0xc5c8c6), rgb(0x9a9b99), rgb(0xff2627), rgb(0x00823d), rgb(0xd08442),
     rgb(0x1984e9), rgb(0xff2c7a), rgb(0x398280), rgb(0xfdfdc5)},
    rgb(0x292929),
    rgb(0xc5c8c6),
};

// Several numbers share a colour here (1, 5, 9 and 13 are all 0xf4005f), so a resolved triplet
// can't be traced back to one number.
constexpr TerminalTheme MONOKAI = {
    {rgb(0x1a1a1a), rgb(0xf4005f), rgb(0x98e024), rgb(0xfd971f), rgb(0x9d65ff), rgb(0xf4005f),
     rgb(0x58d1eb), rgb(0xc4c5b5), rgb(0x625e4c), rgb(0xf4005f), rgb(0x98e024), rgb(0xe0d561),
     rgb(0x9d65ff), rgb(0xf4005f), rgb(0x58d1eb), rgb(0xf6f6ef)},
    rgb(0x0c0c0c),
    rgb(0xd9d9d9),
};

constexpr TerminalTheme DIMMED_MONOKAI = {
    {rgb(0x3a3d43), rgb(0xbe3f48), rgb(0x879a3b), rgb(0xc5a635), rgb(0x4f76a1), rgb(0x855c8d),
     rgb(0x578fa4), rgb(0xb9bcba), rgb(0x888987), rgb(0xfb001f), rgb(0x0f722f), rgb(0xc47033),
     rgb(0x186de3), rgb(0xfb0067), rgb(0x2e706d), rgb(0xfdffb9)},
    rgb(0x191919),
    rgb(0xb9bcba),
};

constexpr TerminalTheme NIGHT_OWLISH = {
    {rgb(0x011627), rgb(0xd3423e), rgb(0x2aa298), rgb(0xdaaa01), rgb(0x4876d6), rgb(0x403f53),
     rgb(0x08916a), rgb(0x7a8181), rgb(0x7a8181), rgb(0xf76e6e), rgb(0x49d0c5), rgb(0xdac26b),
     rgb(0x5ca7e4), rgb(0x697098), rgb(0x00c990), rgb(0x989fb1)},
    rgb(0xffffff),
    rgb(0x403f53),
};

}  // namespace terminal_theme

}  // namespace vorn
