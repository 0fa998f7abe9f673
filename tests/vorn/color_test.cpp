/*
 * Checks how a Color is read from text, built from numbers, reduced to a smaller colour system and
 * turned into ANSI parameters. Tables of cases drive the larger tests: parsed and rgb build
 * ordinary inputs, with_kind builds ones that parsing does not give, such as an EightBit colour
 * with no number, and a loop compares the results. A Color carries a name, a kind and an optional
 * number or triplet; the downgrade tests hold that the name survives while the kind decides which
 * value is present. The tests share no state and can run in any order.
 */
#include "vorn/color.h"
#include "vorn/color_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vorn {
namespace {

using Codes = std::vector<std::string>;

// Used inside case tables, where a fatal assertion could not be placed. A text that fails to parse
// is recorded as a test failure, and a default Color is returned so that the rest of the table
// still gets built and checked.
Color parsed(std::string_view text) {
  auto c = Color::parse(text);
  EXPECT_TRUE(c.ok()) << text;
  return c.ok() ? c.value() : Color{};
}

Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color::from_rgb(r, g, b); }

// A colour named "x" of any kind, however (in)consistent its parts.
Color with_kind(ColorType kind, std::optional<std::uint8_t> number,
                std::optional<ColorTriplet> triplet = std::nullopt) {
  return Color{"x", kind, number, triplet};
}

TEST(ColorParse, AcceptedForms) {
  struct Case {
    const char* input;
    const char* name;
    ColorType kind;
    std::optional<std::uint8_t> number;
    std::optional<ColorTriplet> triplet;
  };
  // The expected name is the input trimmed, Unicode blanks included, and lower-cased, while blanks
  // inside the parentheses stay. A number below 16 gives Standard and one from 16 up gives
  // EightBit, so color(7) and color(16) differ in kind. Hex pairs are read as bytes: 88 in #FF8800
  // becomes 136.
  const Case cases[] = {
      {" Bright_Red ", "bright_red", ColorType::Standard, 9, std::nullopt},
      {"GREY0", "grey0", ColorType::EightBit, 16, std::nullopt},
      {"gray0", "gray0", ColorType::EightBit, 16, std::nullopt},
      {"DEFAULT", "default", ColorType::Default, std::nullopt, std::nullopt},
      {"#FF8800", "#ff8800", ColorType::Truecolor, std::nullopt, ColorTriplet{255, 136, 0}},
      {"red ", "red", ColorType::Standard, 1, std::nullopt},
      {"red\t", "red", ColorType::Standard, 1, std::nullopt},
      {"\u00a0red\u3000", "red", ColorType::Standard, 1, std::nullopt},
      {"rgb(255,0,0)", "rgb(255,0,0)", ColorType::Truecolor, std::nullopt, ColorTriplet{255, 0, 0}},
      {"rgb( 255 , 0 , +0 )", "rgb( 255 , 0 , +0 )", ColorType::Truecolor, std::nullopt,
       ColorTriplet{255, 0, 0}},
      {"rgb(255,000,0)", "rgb(255,000,0)", ColorType::Truecolor, std::nullopt, ColorTriplet{255, 0, 0}},
      {"RGB(1, 2, 3)", "rgb(1, 2, 3)", ColorType::Truecolor, std::nullopt, ColorTriplet{1, 2, 3}},
      {"color(7)", "color(7)", ColorType::Standard, 7, std::nullopt},
      {"color(16)", "color(16)", ColorType::EightBit, 16, std::nullopt},
      {"color(255)", "color(255)", ColorType::EightBit, 255, std::nullopt},
      {"color( 007 )", "color( 007 )", ColorType::Standard, 7, std::nullopt},
      {"color(+5)", "color(+5)", ColorType::Standard, 5, std::nullopt},
      {"light_slate_grey", "light_slate_grey", ColorType::EightBit, 103, std::nullopt},
      {"light_slate_gray", "light_slate_gray", ColorType::EightBit, 103, std::nullopt},
      {"dark_slate_gray1", "dark_slate_gray1", ColorType::EightBit, 123, std::nullopt},
      {"medium_spring_green", "medium_spring_green", ColorType::EightBit, 49, std::nullopt},
      {"grey100", "grey100", ColorType::EightBit, 231, std::nullopt},
      {"gray93", "gray93", ColorType::EightBit, 255, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto result = Color::parse(c.input);
    // The fatal form is needed, as the lines below read through result. The streamed error message
    // is evaluated only when the assertion fails, so error() is not called on a successful result.
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result->name, c.name);
    EXPECT_EQ(result->kind, c.kind);
    EXPECT_EQ(result->number, c.number);
    EXPECT_EQ(result->triplet, c.triplet);
  }
}

// The message depends on how far the text was recognised: an unknown word, a bad hex form, a bad
// rgb form, an unreadable color number or a number out of range each read differently.
TEST(ColorParse, FailuresCarryExactMessages) {
  struct Case {
    const char* input;
    const char* message;
  };
  // Quoted text is trimmed but keeps its case, so three blanks show as an empty pair of quotes and
  // Foo stays Foo. The range message prints the parsed number instead, which is why 0300 shows as
  // 300. It covers values up to at least 65535, while 70000 is already reported as an invalid
  // number.
  const Case cases[] = {
      {"", "\"\" is not a valid color"},
      {"   ", "\"\" is not a valid color"},
      {"re d", "\"re d\" is not a valid color"},
      {"bright red", "\"bright red\" is not a valid color"},
      {"none", "\"none\" is not a valid color"},
      {"Foo", "\"Foo\" is not a valid color"},
      {"abc", "\"abc\" is not a valid color"},
      {"rgb(", "\"rgb(\" is not a valid color"},
      {"color(", "\"color(\" is not a valid color"},
      {"#f80", "invalid hex color \"#f80\""},
      {"#", "invalid hex color \"#\""},
      {"#GG0000", "invalid hex color \"#GG0000\""},
      {"#ff00000", "invalid hex color \"#ff00000\""},
      {"rgb(256,0,0)", "invalid rgb color \"rgb(256,0,0)\""},
      {"rgb(1,2)", "invalid rgb color \"rgb(1,2)\""},
      {"rgb(1,2,3,4)", "invalid rgb color \"rgb(1,2,3,4)\""},
      {"rgb(,1,2)", "invalid rgb color \"rgb(,1,2)\""},
      {"rgb()", "invalid rgb color \"rgb()\""},
      {"rgb(+,1,2)", "invalid rgb color \"rgb(+,1,2)\""},
      {"rgb(-1,1,2)", "invalid rgb color \"rgb(-1,1,2)\""},
      {"RGB(1,2,X)", "invalid rgb color \"RGB(1,2,X)\""},
      {"color(300)", "color number must be <= 255, not 300"},
      {"color(0300)", "color number must be <= 255, not 300"},
      {"color(65535)", "color number must be <= 255, not 65535"},
      {"color(70000)", "invalid color number \"color(70000)\""},
      {"color(-1)", "invalid color number \"color(-1)\""},
      {"color()", "invalid color number \"color()\""},
      {"color(x)", "invalid color number \"color(x)\""},
      {"color(+)", "invalid color number \"color(+)\""},
      {"99999999999999999999", "\"99999999999999999999\" is not a valid color"},
      // The shown text is escaped like a string literal.
      {"a\"b\\c", "\"a\\\"b\\\\c\" is not a valid color"},
      {"x\ny\rz\x01", "\"x\\ny\\rz\\u{1}\" is not a valid color"},
      {"caf\u00e9\u200b", "\"caf\u00e9\\u{200b}\" is not a valid color"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto result = Color::parse(c.input);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), VornError::Kind::ColorParse);
    EXPECT_EQ(result.error().message(), c.message);
  }
  // The length is given because a string_view made from the bare literal would stop at the NUL and
  // hold only two characters.
  auto nul = Color::parse(std::string_view("ab\0", 3));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().message(), "\"ab\\0\" is not a valid color");
}

TEST(ColorNames, TableLookupIsExact) {
  EXPECT_EQ(color_names::ansi_color_number("black"), 0);
  EXPECT_EQ(color_names::ansi_color_number("bright_white"), 15);
  EXPECT_EQ(color_names::ansi_color_number("navy_blue"), 17);
  EXPECT_EQ(color_names::ansi_color_number("cornsilk1"), 230);
  EXPECT_EQ(color_names::ansi_color_number("grey93"), 255);
  // The table does no trimming or case folding of its own, so a caller has to normalise first.
  // Color::parse accepts " Bright_Red " only because it does that before the name is matched.
  // Spelling is exact too: dark_slate_gray1 is a known name but dark_slate_grey1 is not.
  EXPECT_EQ(color_names::ansi_color_number("Red"), std::nullopt);
  EXPECT_EQ(color_names::ansi_color_number("dark_slate_grey1"), std::nullopt);
  EXPECT_EQ(color_names::ansi_color_number("red "), std::nullopt);
  EXPECT_EQ(color_names::ansi_color_number(""), std::nullopt);
}

TEST(ColorConstructors, NamesKindsAndHex) {
  EXPECT_EQ(Color::default_color(), parsed("default"));
  const Color a1 = Color::from_ansi(1);
  EXPECT_EQ(a1.name, "color(1)");
  EXPECT_EQ(a1.kind, ColorType::Standard);
  EXPECT_EQ(a1.number, 1);
  // from_ansi picks the kind by the same limit as parsing: 1 is Standard and 200 is EightBit. The
  // name takes the color(N) form in both cases.
  EXPECT_EQ(Color::from_ansi(200).kind, ColorType::EightBit);
  EXPECT_EQ(Color::from_ansi(0).name, "color(0)");
  const Color t = rgb(255, 8, 0);
  EXPECT_EQ(t.name, "#ff0800");
  EXPECT_EQ(t.kind, ColorType::Truecolor);
  EXPECT_EQ(t.number, std::nullopt);
  // Each component takes two hex digits with a leading zero, so 8 becomes 08 and the result has
  // seven characters for any triplet.
  EXPECT_EQ((ColorTriplet{255, 8, 0}).hex(), "#ff0800");
  EXPECT_EQ((ColorTriplet{0, 0, 0}).hex(), "#000000");
  // Equality and hashing look at every field.
  EXPECT_NE(parsed("grey0"), parsed("gray0"));
  // Both are Standard number 1 and differ only in name, which is enough to make them unequal.
  EXPECT_NE(parsed("red"), parsed("color(1)"));
  // Three values go in and two remain: the second "red" must both hash like the first and equal it
  // to be merged, while "color(1)" stays apart by its name.
  std::unordered_set<Color> set{parsed("red"), parsed("color(1)"), parsed("red")};
  EXPECT_EQ(set.size(), 2u);
}

TEST(ColorPalettes, Layout) {
  // Index 1 is a different red in each of the three palettes, so a downgrade has to measure
  // distances in the palette of its target.
  EXPECT_EQ(EIGHT_BIT_PALETTE[1], (ColorTriplet{128, 0, 0}));
  EXPECT_EQ(STANDARD_PALETTE[1], (ColorTriplet{170, 0, 0}));
  EXPECT_EQ(WINDOWS_PALETTE[1], (ColorTriplet{197, 15, 31}));
  EXPECT_EQ(EIGHT_BIT_PALETTE[16], (ColorTriplet{0, 0, 0}));
  // Cube entries sit at 16 + 36 * red + 6 * green + blue, with steps from 0 to 5. Steps 5, 2 and 1
  // give index 209, whose components are 255, 135 and 95.
  EXPECT_EQ(EIGHT_BIT_PALETTE[16 + 36 * 5 + 6 * 2 + 1], (ColorTriplet{255, 135, 95}));
  EXPECT_EQ(EIGHT_BIT_PALETTE[231], (ColorTriplet{255, 255, 255}));
  // The grey ramp takes the last 24 entries and rises by 10 each time, from 8 at index 232 to 8 +
  // 10 * 23 = 238 at index 255.
  EXPECT_EQ(EIGHT_BIT_PALETTE[232], (ColorTriplet{8, 8, 8}));
  EXPECT_EQ(EIGHT_BIT_PALETTE[255], (ColorTriplet{238, 238, 238}));
}

TEST(ColorDowngrade, ToEightBit) {
  struct Case {
    ColorTriplet rgb;
    std::uint8_t number;
  };
  // Saturated colours land in the cube: (255, 155, 0) has steps 5, 2 and 0, hence 16 + 180 + 12 =
  // 208. Near-greys go by lightness on a scale of 0 to 25, where 0 gives 16, 25 gives 231 and a
  // level between them gives 231 + level. (128, 128, 128) is about 12.55, rounds to 13 and gives
  // 244; (10, 10, 12) is about 1.08 and gives 232.
  const Case cases[] = {
      {{255, 0, 0}, 196},
      {{255, 155, 0}, 208},  // green 2.5 rounds to even
      {{130, 125, 125}, 243},  // grey, l*25 = 12.5 rounds to even
      {{128, 128, 128}, 244},
      {{0, 0, 0}, 16},
      {{255, 255, 255}, 231},
      {{0, 235, 0}, 16 + 6 * 4},  // 4.5 rounds to 4
      {{10, 10, 12}, 232},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rgb.hex());
    const Color d = rgb(c.rgb.red, c.rgb.green, c.rgb.blue).downgrade(ColorSystem::EightBit);
    EXPECT_EQ(d.kind, ColorType::EightBit);
    EXPECT_EQ(d.number, c.number);
    EXPECT_EQ(d.triplet, std::nullopt);
    // from_rgb names a colour by its hex form, and the downgrade keeps that name although the
    // triplet itself is dropped.
    EXPECT_EQ(d.name, c.rgb.hex());
  }
}

TEST(ColorDowngrade, ToStandardAndWindows) {
  struct Case {
    Color color;
    ColorSystem system;
    ColorType kind;
    std::uint8_t number;
  };
  // The direction matters for bright red: Standard 9 comes out as Windows 9, but Windows 9 comes
  // out as Standard 1, because the nearest entry in the other palette has another index. Pure
  // (255, 0, 0) also lands on 1, being closer to (170, 0, 0) than to the paler bright red.
  const Case cases[] = {
      {rgb(255, 0, 0), ColorSystem::Standard, ColorType::Standard, 1},
      {rgb(255, 0, 0), ColorSystem::Windows, ColorType::Windows, 1},
      {parsed("color(196)"), ColorSystem::Standard, ColorType::Standard, 1},
      {parsed("bright_red"), ColorSystem::Windows, ColorType::Windows, 9},
      {with_kind(ColorType::Windows, 9), ColorSystem::Standard, ColorType::Standard, 1},
      // An 8-bit number below 16 goes through EIGHT_BIT_PALETTE: (128, 0, 0) is
      // nearest to standard 1 (170, 0, 0).
      {with_kind(ColorType::EightBit, 1), ColorSystem::Standard, ColorType::Standard, 1},
      {with_kind(ColorType::EightBit, 12), ColorSystem::Windows, ColorType::Windows, 12},
      {parsed("color(231)"), ColorSystem::Windows, ColorType::Windows, 15},
      {rgb(255, 255, 255), ColorSystem::Standard, ColorType::Standard, 15},
      // Equal distances go to the lower index.
      {rgb(0, 0, 0), ColorSystem::Standard, ColorType::Standard, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.color.name);
    const Color d = c.color.downgrade(c.system);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.number, c.number);
    EXPECT_EQ(d.triplet, std::nullopt);
    EXPECT_EQ(d.name, c.color.name);
  }
}

TEST(ColorDowngrade, UnchangedCases) {
  struct Case {
    Color color;
    ColorSystem system;
  };
  // A colour stays as it is when the target system can already show it: a Standard or Windows
  // colour needs no change for EightBit, nor an EightBit one for Truecolor. The default colour has
  // no value to convert and passes through each system listed.
  const Case cases[] = {
      {parsed("red"), ColorSystem::EightBit},
      {with_kind(ColorType::Windows, 3), ColorSystem::EightBit},
      {parsed("color(200)"), ColorSystem::EightBit},
      {rgb(1, 2, 3), ColorSystem::Truecolor},
      {parsed("color(200)"), ColorSystem::Truecolor},
      {parsed("red"), ColorSystem::Standard},
      {with_kind(ColorType::Windows, 3), ColorSystem::Windows},
      {Color::default_color(), ColorSystem::Standard},
      {Color::default_color(), ColorSystem::Windows},
      {Color::default_color(), ColorSystem::EightBit},
      // Colours lacking the value a conversion needs stay as they are.
      {with_kind(ColorType::Truecolor, std::nullopt), ColorSystem::EightBit},
      {with_kind(ColorType::Truecolor, std::nullopt), ColorSystem::Standard},
      {with_kind(ColorType::EightBit, std::nullopt), ColorSystem::Standard},
      {with_kind(ColorType::EightBit, std::nullopt), ColorSystem::Windows},
      {with_kind(ColorType::Standard, std::nullopt), ColorSystem::Windows},
  };
  for (const auto& c : cases) {
    // Whole colours are compared, so a change to the name, kind, number or triplet would fail the
    // case.
    EXPECT_EQ(c.color.downgrade(c.system), c.color) << c.color.name;
  }
}

TEST(ColorAnsiCodes, ForegroundAndBackground) {
  struct Case {
    Color color;
    bool foreground;
    Codes codes;
  };
  // Numbers 0 to 7 are added to 30 for the foreground or 40 for the background, and 8 to 15
  // continue from 90 or 100: bright_red is 9, so its background is 101. Windows colours follow the
  // same rule. Larger palettes use 38 or 48 followed by 5 and the index, or by 2 and three
  // components. A missing number or triplet is written as zeros.
  const Case cases[] = {
      {parsed("red"), true, {"31"}},
      {parsed("red"), false, {"41"}},
      {parsed("bright_red"), false, {"101"}},
      {parsed("bright_white"), true, {"97"}},
      {parsed("color(208)"), true, {"38", "5", "208"}},
      {parsed("#010203"), false, {"48", "2", "1", "2", "3"}},
      {Color::default_color(), true, {"39"}},
      {Color::default_color(), false, {"49"}},
      {with_kind(ColorType::Windows, 7), true, {"37"}},
      {with_kind(ColorType::Windows, 8), false, {"100"}},
      {with_kind(ColorType::EightBit, std::nullopt), true, {"38", "5", "0"}},
      {with_kind(ColorType::Truecolor, std::nullopt), true, {"38", "2", "0", "0", "0"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.color.ansi_codes(c.foreground), c.codes) << c.color.name;
  }
}

}  // namespace
}  // namespace vorn
