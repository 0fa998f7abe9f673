/*
 * Checks that a sparkline turns a list of values into one line of glyphs, optionally followed by a
 * summary of its extremes and threshold. The helpers build a detached console, render at a given
 * width and return either the plain text or one style per cell. Glyph tests use the console
 * without color, while mark tests look at the styles by cell position. The measure test ties the
 * reported widths to the same charset choice and summary width that rendering uses.
 */
#include "vorn_ext/chart/sparkline.h"
#include "vorn_ext/theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support.h"
#include "vorn/cells.h"
#include "vorn/console.h"

namespace vorn_ext::chart::sparkline {
namespace {

// Leaving the color system empty is what turns styling off; ascii limits the glyphs and is
// independent of color.
vorn::Console spark_console(bool color, bool ascii = false) {
  vorn::ConsoleBuilder b;
  b.width = 80;
  b.color_system = color ? std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor)
                         : std::optional<vorn::ColorSystem>();
  b.ascii_only = ascii;
  return vorn::testing::detached_console(std::move(b));
}

Sparkline spark(std::vector<double> values, Charset charset = Charset::Auto) {
  Sparkline s;
  s.values = std::move(values);
  s.charset = charset;
  return s;
}

std::string drawn(const Sparkline& s, std::size_t width, bool ascii = false) {
  const vorn::Console console = spark_console(false, ascii);
  return vorn::testing::plain(console.render(s, vorn::testing::options_at(console, width)));
}

// The style of each cell of a one-line render, by its cell.
std::vector<std::optional<vorn::Style>> cell_styles(const Sparkline& s, std::size_t width) {
  const vorn::Console console = spark_console(true);
  std::vector<std::optional<vorn::Style>> out;
  for (const auto& seg : console.render(s, vorn::testing::options_at(console, width))) {
    // A segment may span several cells, so its style is repeated for each one and an index into
    // the result is a cell column, not a segment number.
    for (std::size_t i = 0; i < vorn::cells::cell_len(seg.text); ++i) out.push_back(seg.style);
  }
  return out;
}

// Looks the name up in the extension's own style table and parses its definition, so the tests
// follow that table rather than repeat its colors. An unknown name gives a default style.
vorn::Style named(std::string_view name) {
  for (const auto& [n, d] : chart_styles()) {
    if (n == name) return vorn::Style::parse(d).value();
  }
  return {};
}

TEST(Sparkline, Glyphs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Sparkline spark;
    std::size_t width;
    bool ascii;
    std::string want;
  };
  // Values outside the limits are clamped, not dropped: -5 draws as 0 and 50 as 10. The 5 sits at
  // 3.5 of 7 steps and rounds up to the fifth glyph.
  Sparkline clamped = spark({-5, 5, 50});
  clamped.min = 0;
  clamped.max = 10;
  // Values near the largest double: a window's sum overflows, its mean does not.
  std::vector<double> huge(10, 1e308);
  // At width 3 the twelve values form windows of four. The last one holds two of each sign, so its
  // mean is 0, and it draws at mid height because the scale spans the raw values, not the window
  // means.
  huge.push_back(-1e308);
  huge.push_back(-1e308);
  std::vector<double> sixteen;
  // At width 4 the windows of four average to 0, 1, 2 and 7, which land exactly on levels 0, 1, 2
  // and 7.
  for (int i = 0; i < 16; ++i) sixteen.push_back(i < 4 ? 0 : i < 8 ? 1 : i < 12 ? 2 : 7);
  // Braille packs two values into a cell with four heights each, so eight values take four cells
  // and an odd last value fills only the left half. In ASCII mode it falls back to one glyph per
  // value. A NaN keeps its place as a blank, so later values do not shift.
  const std::vector<Case> cases = {
      {"one to eight", spark({1, 2, 3, 4, 5, 6, 7, 8}), 80, false, "▁▂▃▄▅▆▇█"},
      {"ascii levels", spark({1, 2, 3, 4, 5, 6, 7, 8}), 80, true, "_.-:=+*#"},
      {"braille pairs", spark({1, 2, 3, 4, 5, 6, 7, 8}, Charset::Braille), 80, false,
       "\u28c0\u28e4\u28f6\u28ff"},
      {"braille odd count", spark({1, 8, 1}, Charset::Braille), 80, false, "\u28f8\u2840"},
      {"braille falls back to ascii", spark({1, 8}, Charset::Braille), 80, true, "_#"},
      {"flat", spark({5, 5, 5}), 80, false, "▅▅▅"},
      {"averaged to the width", spark(sixteen), 4, false, "▁▂▃█"},
      {"gap", spark({1, nan, 3}), 80, false, "▁ █"},
      {"all gaps", spark({nan, nan}), 80, false, "  "},
      {"bounds clamp", clamped, 80, false, "▁▅█"},
      {"no values", spark({}), 80, false, ""},
      {"averaged sums past the largest double", spark(huge), 3, false, "██▅"},
      {"averaged past the largest double, mixed", spark({1e308, 1e308, -1e308, -1e308}), 2, false, "█▁"},
  };
  for (const Case& c : cases) EXPECT_EQ(drawn(c.spark, c.width, c.ascii), c.want) << c.name;
}

TEST(Sparkline, SummaryAndMarks) {
  Sparkline marked = spark({3, 1, 2});
  marked.min_max = true;
  EXPECT_EQ(drawn(marked, 80), "█▁▅ min 1 max 3");
  const auto styles = cell_styles(marked, 80);
  // Three glyphs plus the 12 cells of the summary, whose leading space is cell 3; cell 4 is
  // therefore the first letter of "min".
  ASSERT_EQ(styles.size(), 15u);
  EXPECT_EQ(styles[0], named("chart.max"));
  EXPECT_EQ(styles[1], named("chart.min"));
  EXPECT_EQ(styles[2], named("chart.spark"));
  EXPECT_EQ(styles[4], named("chart.min"));
  // Values fit but the summary does not: it is left out.
  EXPECT_EQ(drawn(marked, 5), "█▁▅");
  EXPECT_EQ(marked.summary_width(), 12u);

  Sparkline over = spark({1, 3, 5});
  over.threshold = 2;
  over.min_max = true;
  // The last part is the number of values above the threshold, then the threshold: 3 and 5 exceed
  // 2, hence "2 > 2".
  EXPECT_EQ(drawn(over, 80), "▁▅█ min 1 max 5 2 > 2");
  const auto over_styles = cell_styles(over, 80);
  EXPECT_EQ(over_styles[1], named("chart.over"));
  EXPECT_EQ(over_styles[2], named("chart.over"));  // over wins over the maximum
  EXPECT_EQ(over_styles[0], named("chart.min"));

  // Averaged samples mark the window holding the extreme value.
  Sparkline windows = spark({5, 0, 5, 5, 9, 5});
  windows.min_max = true;
  // The windows are {5, 0}, {5, 5} and {9, 5}. Width 3 leaves no room for the summary, so there
  // are exactly three cells.
  const auto window_styles = cell_styles(windows, 3);
  ASSERT_EQ(window_styles.size(), 3u);
  EXPECT_EQ(window_styles[0], named("chart.min"));
  EXPECT_EQ(window_styles[2], named("chart.max"));

  Sparkline own = spark({1, 2});
  own.style = "bold magenta";
  EXPECT_EQ(cell_styles(own, 80)[0], vorn::Style::parse("bold magenta").value());
  // Below the vorn level nothing is styled and the glyphs are the same.
  const vorn::Console plain_console = spark_console(false);
  for (const auto& seg : plain_console.render(marked, plain_console.options())) {
    EXPECT_FALSE(seg.style) << seg.text;
  }
}

TEST(Sparkline, Measure) {
  const vorn::Console console = spark_console(false);
  Sparkline ten = spark(std::vector<double>(10, 1.0), Charset::Braille);
  ten.min_max = true;
  const auto m = ten.measure(console, console.options());
  EXPECT_EQ(m.minimum, 4u);
  // Ten values need five Braille cells; the ASCII console below needs ten, as the fallback holds
  // one value per cell.
  EXPECT_EQ(m.maximum, 5u + ten.summary_width());
  const auto narrow = ten.measure(console, vorn::testing::options_at(console, 3));
  // Both ends are capped at the available width, so the minimum of 4 drops to 3.
  EXPECT_EQ(narrow.minimum, 3u);
  EXPECT_EQ(narrow.maximum, 3u);
  const vorn::Console ascii = spark_console(false, true);
  EXPECT_EQ(ten.measure(ascii, ascii.options()).maximum, 10u + ten.summary_width());
}

}  // namespace
}  // namespace vorn_ext::chart::sparkline
