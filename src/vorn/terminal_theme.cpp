#include "vorn/terminal_theme.h"

namespace vorn {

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

namespace terminal_theme {

namespace {

constexpr ColorTriplet rgb(unsigned v) {
  return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8 & 0xff),
          static_cast<std::uint8_t>(v & 0xff)};
}

}  // namespace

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
