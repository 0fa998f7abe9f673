/*
 * Tests the building blocks that the charts share: lines of styled pieces, text measured and cut
 * in terminal cells, cleaning of labels, unit suffixes, theme lookups and the choice of glyph set.
 * Lines are built piece by piece, then cropped, centred or wrapped, and turned into segments at
 * the end. Widths are cell counts, not bytes, so wide characters and combining marks appear in
 * many of the cases.
 */
#include "vorn_ext/chart/chart.h"
#include "vorn_ext/theme.h"

#include <gtest/gtest.h>

#include <limits>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/theme.h"

namespace vorn_ext::chart {
namespace {

using vorn::Style;

// Fails loudly on a bad definition, unlike user_style, which falls back to an empty style.
Style style_of(std::string_view s) { return Style::parse(s).value(); }

// The no_color switch is separate from the color system: a console can have Truecolor and still
// refuse styling.
vorn::Console chart_console(bool color, bool ascii = false, bool no_color = false) {
  vorn::ConsoleBuilder b;
  b.width = 40;
  b.color_system = color ? std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor)
                         : std::optional<vorn::ColorSystem>();
  b.ascii_only = ascii;
  b.no_color = no_color;
  return vorn::testing::detached_console(std::move(b));
}

// Shows where the piece boundaries are, which the joined text would hide.
std::vector<std::string> texts(const Line& line) {
  std::vector<std::string> out;
  for (const auto& p : line.pieces) out.push_back(p.first);
  return out;
}

TEST(ChartLine, PushMergesEqualStylesAndCountsCells) {
  Line line;
  line.push("");
  EXPECT_TRUE(line.pieces.empty());
  EXPECT_EQ(line.width, 0u);
  line.push("ab", style_of("red"));
  line.push("c", style_of("red"));
  line.push("d");
  line.push("日本");
  // An empty push must leave no trace even with a new style; otherwise the unstyled text appended
  // below could not merge with the piece before it.
  line.push("", style_of("blue"));
  EXPECT_EQ(texts(line), (std::vector<std::string>{"abc", "d日本"}));
  // Three cells for "abc", one for "d" and two for each wide character.
  EXPECT_EQ(line.width, 8u);
  // Append merges across the boundary too.
  line.append({{"e", std::nullopt}, {"f", style_of("blue")}});
  EXPECT_EQ(texts(line), (std::vector<std::string>{"abc", "d日本e", "f"}));
}

TEST(ChartLine, Crop) {
  struct Case {
    std::size_t width;
    std::vector<std::string> want;
    std::size_t want_width;
  };
  // Cropping does not pad: at 9 the line keeps its 4 cells. At 3, half of the wide character would
  // fit, so a space takes that cell and the width is still exactly 3.
  const std::vector<Case> cases = {
      {3, {"a", "b", " "}, 3},  // the wide character would straddle the last cell
      {4, {"a", "b", "日"}, 4},
      {9, {"a", "b", "日"}, 4},
      {1, {"a"}, 1},
      {0, {}, 0},
  };
  for (const Case& c : cases) {
    Line line;
    line.push("a", style_of("red"));
    line.push("b", style_of("blue"));
    line.push("日", style_of("green"));
    line.crop(c.width);
    EXPECT_EQ(texts(line), c.want) << c.width;
    EXPECT_EQ(line.width, c.want_width) << c.width;
    if (c.width == 3) {
      // The filler space keeps the style of the character it replaces.
      EXPECT_EQ(line.pieces[2].second, style_of("green"));
    }
  }
}

TEST(ChartText, CellUnits) {
  EXPECT_EQ(cell_units("ab"), (std::vector<std::string>{"a", "b"}));
  // A wide character is followed by an empty entry, so an index into the result is also a cell
  // column.
  EXPECT_EQ(cell_units("日x"), (std::vector<std::string>{"日", "", "x"}));
  // A combining mark joins the character before it, past a wide character's
  // continuation; one with nothing before it is dropped.
  EXPECT_EQ(cell_units("\u0301e\u0301日\u0301"),
            (std::vector<std::string>{"e\u0301", "日\u0301", ""}));
  EXPECT_TRUE(cell_units("").empty());
}

TEST(ChartText, Truncate) {
  struct Case {
    std::string text;
    std::size_t width;
    bool ascii;
    std::string want;
  };
  // The ellipsis takes a cell of the width. For three wide characters in 4 cells, 3 cells remain:
  // one character takes 2, the next does not fit, and a space fills the gap so that the result is
  // 4 cells wide. Text that fits is not marked, and ASCII output uses a dot and replaces accented
  // letters.
  const std::vector<Case> cases = {
      {"abcdef", 4, false, "abc…"},
      {"abcdef", 4, true, "abc."},
      {"abc", 3, false, "abc"},
      {"abc", 0, false, ""},
      {"日本語", 4, false, "日 …"},
      {"日本語", 6, false, "日本語"},
      {"日本語", 1, false, "…"},
      {"café", 4, true, "caf?"},
      {"café au lait", 5, true, "caf?."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(truncate(c.text, c.width, c.ascii), c.want) << c.text << " " << c.width;
  }
}

TEST(ChartText, Centre) {
  struct Case {
    std::string text;
    std::size_t width;
    std::vector<std::string> want;
  };
  // An odd spare cell goes to the right: 2 cells in 5 leave 1 before and 2 after. The padding does
  // not take the bold style, which is why it shows as separate pieces, and a text that is too long
  // is truncated instead.
  const std::vector<Case> cases = {
      {"ab", 5, {" ", "ab", "  "}},
      {"ab", 2, {"ab"}},
      {"ab", 3, {"ab", " "}},
      {"abcdef", 4, {"abc…"}},
  };
  for (const Case& c : cases) {
    Line line;
    centre(line, c.text, c.width, style_of("bold"), false);
    EXPECT_EQ(texts(line), c.want) << c.text << " " << c.width;
    EXPECT_EQ(line.width, c.width);
  }
}

TEST(ChartText, WrapEntries) {
  auto entries = [] {
    return std::vector<std::vector<Piece>>{{{"■", style_of("red")}, {" aaa", std::nullopt}},
                                           {{"bbbbb", std::nullopt}},
                                           {{"ccccc", std::nullopt}}};
  };
  // The entries are 5 cells each with a gap of 2, so 12 holds exactly two of them and 19 exactly
  // three. An off-by-one in the gap would change the number of lines.
  const auto narrow = wrap_entries(entries(), 12);
  ASSERT_EQ(narrow.size(), 2u);
  EXPECT_EQ(narrow[0].width, 12u);
  // The gap is unstyled and so merges with the unstyled text on both sides.
  EXPECT_EQ(texts(narrow[0]), (std::vector<std::string>{"■", " aaa  bbbbb"}));
  EXPECT_EQ(narrow[1].width, 5u);
  const auto wide = wrap_entries(entries(), 19);
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].width, 19u);
  // An entry wider than the width stands alone, uncut.
  const auto tiny = wrap_entries(entries(), 3);
  ASSERT_EQ(tiny.size(), 3u);
  EXPECT_EQ(tiny[1].width, 5u);
  EXPECT_TRUE(wrap_entries({}, 10).empty());
}

TEST(ChartText, LinesToSegments) {
  auto lines = [] {
    Line a, b;
    a.push("abc");
    b.push("de", style_of("red"));
    b.push("fgh");
    return std::vector<Line>{a, b};
  };
  // Lines are padded to the widest line, 5 cells, and not to the 10 on offer; a narrower limit
  // crops them.
  const auto wide = lines_to_segments(lines(), 10);
  EXPECT_EQ(vorn::testing::plain(wide), "abc  \ndefgh");
  const auto narrow = lines_to_segments(lines(), 4);
  EXPECT_EQ(vorn::testing::plain(narrow), "abc \ndefg");
  // The padding merges with a trailing unstyled piece: one segment a line.
  ASSERT_EQ(narrow.size(), 4u);
  EXPECT_EQ(narrow[0].text, "abc ");
  EXPECT_FALSE(narrow[0].style);
  EXPECT_EQ(narrow[2].style, style_of("red"));
  EXPECT_TRUE(lines_to_segments({}, 10).empty());
}

// A compact suffix and the unit never run together, and seconds read as
// durations once they reach a minute.
TEST(ChartText, WithUnit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Durations come from the value and not from the rounded text: 1000 s is 16m40s although the
  // text says 1.0k. The two largest parts are kept, so 9990 s, which is 2h 46m 30s, becomes 2h46m.
  // This applies to compact text alone, and a value that is not a number gets no unit. The bell
  // literal is split because "\x07B" would be read as one hex escape.
  struct Case {
    const char* text;
    double value;
    const char* unit;
    bool compact;
    const char* want;
  } cases[] = {
      {"981.1k", 981100, "kB", true, "981.1k kB"},
      {"23.7M", 23.7e6, "kB", true, "23.7M kB"},
      {"1.2B", 1.2e9, "\x07" "B", true, "1.2B B"},
      {"12.5", 12.5, "%", true, "12.5%"},
      {"42", 42, "s", true, "42s"},
      {"1.0k", 1000, "s", true, "16m40s"},
      {"60", 60, "s", true, "1m"},
      {"9.9k", 9990, "s", true, "2h46m"},
      {"90.0k", 90061, "s", true, "1d1h"},
      {"-120", -120, "s", true, "-2m"},
      {"1000.00", 1000, "s", false, "1000.00s"},
      {"-", nan, "kB", true, "-"},
      {"5", 5, "", true, "5"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_unit(c.text, c.value, c.unit, c.compact), c.want) << c.text;
}

TEST(ChartText, ControlsAreRemoved) {
  struct Case {
    std::string text;
    std::string want;
  };
  // A tab turns into a space, while other control characters, the two-byte one in the third case
  // included, disappear. The zero-width joiner is kept because it shapes the text, and an invalid
  // byte becomes the replacement character instead of reaching the output raw.
  const std::vector<Case> cases = {
      {"a\tb", "a b"},
      {"x\x1b[31my", "x[31my"},
      {"a\x7f\xc2\x9b" "b\r\n", "ab"},
      {"日本\u200d", "日本\u200d"},
      {"bad\xff", "bad\xef\xbf\xbd"},
      // Bidi overrides, isolates and marks would reorder the drawn line.
      {"\u202eevil\u202c \u2066x\u2069\u200f\u061c", "evil x"},
  };
  for (const Case& c : cases) EXPECT_EQ(chart_text(c.text), c.want) << c.text;
}

TEST(ChartStyles, ThemeAndUserStyles) {
  vorn::Console plain_console = chart_console(true);
  EXPECT_EQ(theme_style(plain_console, "chart.bar"), style_of("cyan"));
  EXPECT_EQ(theme_style(plain_console, "chart.label"), Style());
  // Unknown names give an empty style, not an error.
  EXPECT_EQ(theme_style(plain_console, "chart.nothing"), Style());
  EXPECT_EQ(user_style(plain_console, "red on blue"), style_of("red on blue"));
  EXPECT_EQ(user_style(plain_console, "not a style at all"), Style());
  vorn::Theme theme;
  theme.insert("chart.bar", style_of("bold"));
  theme.insert("mine", style_of("italic"));
  // A theme in use wins over the built-in defaults, so chart.bar changes from cyan to bold, and it
  // adds names that a user style may refer to.
  auto scope = plain_console.use_theme(theme);
  EXPECT_EQ(theme_style(plain_console, "chart.bar"), style_of("bold"));
  EXPECT_EQ(user_style(plain_console, "mine"), style_of("italic"));
  // Adding a style, or moving the first or last one, means updating these checks.
  ASSERT_EQ(chart_styles().size(), 37u);
  EXPECT_EQ(chart_styles().front().name, "chart.axis");
  EXPECT_EQ(chart_styles().back().name, "chart.milestone");
  EXPECT_EQ(chart_styles().back().definition, "bold yellow");
  for (const auto& [name, definition] : chart_styles()) {
    EXPECT_TRUE(Style::parse(definition)) << name;
  }
}

TEST(ChartCharset, ResolutionAndStyling) {
  const vorn::Console colour = chart_console(true);
  const vorn::Console ascii = chart_console(true, true);
  const vorn::Console styled_only = chart_console(true, false, true);
  struct Case {
    const vorn::Console* console;
    Charset charset;
    Charset want;
  };
  // An ASCII-only console overrides even an explicit request for richer glyphs; otherwise the
  // request stands and Auto means blocks.
  const std::vector<Case> cases = {
      {&colour, Charset::Auto, Charset::Blocks},
      {&colour, Charset::Braille, Charset::Braille},
      {&colour, Charset::Ascii, Charset::Ascii},
      {&ascii, Charset::Blocks, Charset::Ascii},
      {&ascii, Charset::Braille, Charset::Ascii},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_charset(*c.console, c.console->options(), c.charset), c.want)
        << charset_name(c.charset);
  }
  vorn::ConsoleOptions latin = colour.options();
  // The encoding in the render options is enough to force ASCII, even though the console itself
  // allows more.
  latin.encoding = "latin-1";
  EXPECT_EQ(resolve_charset(colour, latin, Charset::Blocks), Charset::Ascii);
  EXPECT_TRUE(styled(colour));
  EXPECT_FALSE(styled(styled_only));
  EXPECT_FALSE(styled(chart_console(false)));
  EXPECT_EQ(charset_from_name("braille"), Charset::Braille);
  EXPECT_EQ(charset_from_name("Braille"), std::nullopt);
}

}  // namespace
}  // namespace vorn_ext::chart
