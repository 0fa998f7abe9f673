#include "vorn_ext/capabilities.h"

#include <gtest/gtest.h>

namespace vorn_ext::capabilities {
namespace {

TEST(EscapeControls, MakesControlAndBidiCharactersVisible) {
  struct Case { std::string_view in, out; };
  const Case cases[] = {
      {"a\x1b" "b", "a\\u{1b}b"},
      {"\t", "\\u{9}"},
      {"\n\r", "\\u{a}\\u{d}"},
      {"\x7f", "\\u{7f}"},
      {"\xc2\x9b", "\\u{9b}"},
      {"\xe2\x80\xae", "\\u{202e}"},
      {"\xd8\x9c", "\\u{61c}"},
      {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u{2066}x\\u{2069}"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"", ""},
      {"plain", "plain"},
      {"\xff\x1b", "\xff\\u{1b}"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << c.in;
}

TEST(WordParsers, BooleansColourDepthsAndProtocols) {
  struct BoolCase { std::string_view in; std::optional<bool> out; };
  const BoolCase bools[] = {
      {" YES ", true}, {"\xe3\x80\x80on\xc2\xa0", true}, {"1", true}, {"True", true},
      {"off", false}, {"0", false}, {"No", false}, {"FALSE", false},
      {"y", std::nullopt}, {"2", std::nullopt}, {"enable", std::nullopt}, {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : bools) EXPECT_EQ(parse_bool(c.in), c.out) << c.in;

  struct DepthCase { std::string_view in; std::optional<ColorDepth> out; };
  const DepthCase depths[] = {
      {"TrueColor", ColorDepth::TrueColor}, {"16M", ColorDepth::TrueColor},
      {"24bit", ColorDepth::TrueColor}, {"OFF", ColorDepth::None}, {"none", ColorDepth::None},
      {" 256 ", ColorDepth::Ansi256}, {"EightBit", ColorDepth::Ansi256},
      {"ansi", ColorDepth::Ansi16}, {"standard", ColorDepth::Ansi16},
      {"true", std::nullopt}, {"1", std::nullopt}, {"8-bit", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : depths) EXPECT_EQ(parse_color_depth(c.in), c.out) << c.in;

  struct GraphicsCase { std::string_view in; std::optional<Graphics> out; };
  const GraphicsCase graphics[] = {
      {"ITerm2", Graphics::Iterm}, {"iterm", Graphics::Iterm}, {" Kitty", Graphics::Kitty},
      {"SIXEL", Graphics::Sixel}, {"no", Graphics::None}, {"false", Graphics::None},
      {"iterm3", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : graphics) EXPECT_EQ(parse_graphics(c.in), c.out) << c.in;
}

TEST(MapEnvironment, ExactLookupsAndLastValueWins) {
  MapEnvironment env;
  env.var("TERM", "xterm").var("TERM", "xterm-256color").var("EMPTY", "");
  EXPECT_EQ(env.var("TERM"), "xterm-256color");
  EXPECT_EQ(env.var("term"), std::nullopt);
  EXPECT_EQ(env.var("EMPTY"), "");
  EXPECT_FALSE(env.is_terminal());
  EXPECT_FALSE(env.is_windows());
  EXPECT_EQ(env.size(), std::nullopt);
  EXPECT_EQ(env.cell_pixels(), std::nullopt);

  // The interface's defaults for the last two operations.
  struct Minimal : Environment {
    std::optional<std::string> var(std::string_view) const override { return std::nullopt; }
    bool is_terminal() const override { return true; }
    std::optional<TerminalSize> size() const override { return std::nullopt; }
  } minimal;
  EXPECT_FALSE(minimal.is_windows());
  EXPECT_EQ(minimal.cell_pixels(), std::nullopt);
}

TEST(SystemEnvironment, CellPixelsFromWindowSize) {
  EXPECT_EQ(cell_pixels_from_window(24, 80, 800, 480), (PixelSize{10, 20}));
  EXPECT_EQ(cell_pixels_from_window(24, 80, 0, 0), std::nullopt);
  EXPECT_EQ(cell_pixels_from_window(0, 80, 800, 480), std::nullopt);
  EXPECT_EQ(cell_pixels_from_window(24, 0, 800, 480), std::nullopt);
  EXPECT_EQ(cell_pixels_from_window(24, 80, 79, 480), std::nullopt);
  EXPECT_EQ(cell_pixels_from_window(24, 80, 80, 24), (PixelSize{1, 1}));
}

TEST(Origin, DisplayTexts) {
  EXPECT_EQ(Origin::overridden().display(), "override");
  EXPECT_EQ(Origin::from_var("VORN_COLOR").display(), "environment (VORN_COLOR)");
  EXPECT_EQ(Origin::defaulted().display(), "default");
  EXPECT_EQ(Origin::inferred().display(), "inferred");
}

Report sample_report() {
  Report r;
  r.color = Field<ColorDepth>(ColorDepth::Ansi16, Origin::defaulted(), "terminal with no TERM");
  r.sixel = Field<bool>(true, Origin::from_var("TERM"), "TERM=foot");
  r.graphics = Field<Graphics>(Graphics::Sixel, Origin::from_var("TERM"), "TERM=foot");
  r.width = Field<std::size_t>(80, Origin::defaulted(), "default 80");
  r.terminal = "foot";
  r.warnings = {"w1"};
  return r;
}

TEST(ReportApply, OverridesReplaceWholeFields) {
  const Report base = sample_report();
  const Field<bool> overridden_false(false, Origin::overridden(), "override");
  {
    Report r = base;
    r.apply(CapabilityOverrides{});
    EXPECT_EQ(r, base);
  }
  {
    CapabilityOverrides o;
    o.graphics = Graphics::Kitty;
    Report r = base;
    r.apply(o);
    EXPECT_EQ(r.graphics, Field<Graphics>(Graphics::Kitty, Origin::overridden(), "override"));
    EXPECT_EQ(r.sixel, overridden_false);
  }
  {
    CapabilityOverrides o;
    o.graphics = Graphics::Sixel;
    o.sixel = false;
    Report r = base;
    r.apply(o);
    EXPECT_EQ(r.sixel, overridden_false);
  }
  {
    CapabilityOverrides o;
    o.width = 0;
    o.color = ColorDepth::TrueColor;
    Report r = base;
    r.apply(o);
    EXPECT_EQ(r.width, Field<std::size_t>(0, Origin::overridden(), "override"));
    EXPECT_EQ(r.color.value, ColorDepth::TrueColor);
    EXPECT_EQ(r.sixel, base.sixel);
    EXPECT_EQ(r.terminal, base.terminal);
    EXPECT_EQ(r.warnings, base.warnings);
  }
}

}  // namespace
}  // namespace vorn_ext::capabilities
