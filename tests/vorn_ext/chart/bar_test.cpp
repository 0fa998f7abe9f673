/*
 * Pins the drawn text, styles and measured widths of bar charts and histograms. Small builders
 * make a chart, a detached console renders it at a chosen width, and the plain text is compared
 * with a literal drawing, padding included. Styles are checked separately on a console with
 * colour, by looking up the segments that hold a given glyph. Histograms are tested first through
 * their edges and counts and then through the bar chart they are drawn with.
 */
#include "vorn_ext/chart/bar.h"
#include "vorn_ext/theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support.h"
#include "vorn/console.h"

namespace vorn_ext::chart::bar {
namespace {

// Marks a missing value: a bar chart prints "-" and draws no bar for it, and a histogram leaves it
// out of its counts.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Without colour the color system is left empty, so segments carry no style. The width of 80
// matters only where a test does not pass its own width through options_at.
vorn::Console bar_console(bool color, bool ascii = false) {
  vorn::ConsoleBuilder b;
  b.width = 80;
  b.color_system = color ? std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor)
                         : std::optional<vorn::ColorSystem>();
  b.ascii_only = ascii;
  return vorn::testing::detached_console(std::move(b));
}

// The bars get no style of their own, which leaves the choice to the chart's style or the theme.
BarChart chart_of(std::vector<std::pair<std::string, double>> bars) {
  BarChart c;
  for (auto& [label, value] : bars) c.push(Bar{label, value, std::nullopt});
  return c;
}

std::string drawn(const vorn::Renderable& r, std::size_t width, bool ascii = false) {
  const vorn::Console console = bar_console(false, ascii);
  return vorn::testing::plain(console.render(r, vorn::testing::options_at(console, width)));
}

// Takes a string rather than a char because the block glyphs are several bytes long in UTF-8.
std::string rep(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Reads the expected style from the style table, so tests follow a changed default. An unknown
// name gives an empty style instead of a failure.
vorn::Style default_style(std::string_view name) {
  for (const auto& [n, d] : chart_styles()) {
    if (n == name) return vorn::Style::parse(d).value();
  }
  return {};
}

// The style of the segment holding the first cell of `glyph` in each line.
std::vector<std::optional<vorn::Style>> glyph_styles(const BarChart& chart, std::string_view glyph) {
  const vorn::Console console = bar_console(true);
  std::vector<std::optional<vorn::Style>> out;
  // Adds one entry for each matching segment, so indexes match bars only as long as a bar's glyphs
  // stay in one segment.
  for (const auto& seg : console.render(chart, vorn::testing::options_at(console, 40))) {
    if (seg.text.find(glyph) != std::string::npos) out.push_back(seg.style);
  }
  return out;
}

TEST(BarGlyphs, LengthsToCharacters) {
  struct Case {
    double length;
    Charset charset;
    bool min_visible;
    std::string want;
  };
  // Lengths round to the finest step of the charset. Blocks have eighths: 2.94 * 8 = 23.5 rounds
  // to 24, three full cells, while 2.93 * 8 = 23.4 rounds to 23, two cells and seven eighths.
  // Braille has halves and ASCII whole cells. With min_visible a positive length that rounds to
  // nothing still gets the smallest glyph, as 0.05 does. Negative and NaN lengths give no glyphs.
  const std::vector<Case> cases = {
      {2.94, Charset::Blocks, true, "███"},  {2.93, Charset::Blocks, true, "██▉"},
      {0.05, Charset::Blocks, true, "▏"},    {0.0, Charset::Blocks, false, ""},
      {0.5, Charset::Blocks, false, "▌"},    {1.0, Charset::Blocks, false, "█"},
      {1.5, Charset::Braille, false, "⣿⡇"},  {0.1, Charset::Braille, true, "⡇"},
      {0.2, Charset::Ascii, true, "="},      {0.2, Charset::Ascii, false, ""},
      {0.8, Charset::Ascii, false, "#"},     {2.0, Charset::Ascii, false, "##"},
      {-1.0, Charset::Ascii, false, ""},     {kNaN, Charset::Blocks, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BarChart::glyphs(c.length, c.charset, c.min_visible), c.want)
        << c.length << " " << charset_name(c.charset);
  }
}

TEST(BarChartHorizontal, Layouts) {
  struct Case {
    const char* name;
    BarChart chart;
    std::size_t width;
    std::string want;
  };
  BarChart signs = chart_of({{"n", -2}, {"p", 2}});
  signs.set_bar_width(10);
  BarChart negatives = chart_of({{"a", -2}, {"b", -1}});
  negatives.set_bar_width(10);
  BarChart narrow = chart_of({{"abc", 10}, {"d", 5}});
  BarChart hidden = chart_of({{"a", 1}, {"b", 2}});
  hidden.show_values = false;
  hidden.set_bar_width(4);
  BarChart tiny = chart_of({{"a", 0.05}, {"b", 0}, {"c", 10}});
  tiny.set_bar_width(10);
  BarChart gap = chart_of({{"a", 1}, {"b", kNaN}});
  gap.set_bar_width(4);
  BarChart lone = chart_of({{"a", 5}});
  lone.set_bar_width(10);
  BarChart equal = chart_of({{"a", 3}, {"b", 3}});
  equal.set_bar_width(10);
  BarChart lone_negative = chart_of({{"a", -5}});
  lone_negative.set_bar_width(10);
  // Bars grow from a shared zero. For -2 and 2 over 10 cells, zero lies at cell 5 and both bars
  // take 5 cells; when all values are negative, zero lies at the right edge. As the width shrinks,
  // values go first, then labels are cut to keep 4 bar cells, and at width 5 the labels vanish and
  // the bar takes the whole row, where 5 out of 10 is 2.5 cells.
  const std::vector<Case> cases = {
      {"no bars", BarChart(), 80, "no data"},
      {"no bars narrow", BarChart(), 4, "no …"},
      {"two bars", chart_of({{"a", 1}, {"b", 2}}), 80,
       "a " + rep("█", 20) + rep(" ", 20) + " 1\nb " + rep("█", 40) + " 2"},
      {"negative and positive", signs, 80, "n █████      -2\np      █████  2"},
      {"all negative", negatives, 80, "a ██████████ -2\nb      █████ -1"},
      {"minimum glyph, no bar for zero", tiny, 80, "a ▏          0.05\nb               0\nc ██████████   10"},
      {"gap", gap, 80, "a ████ 1\nb      -"},
      {"values dropped first", narrow, 10, "abc ██████\nd   ███   "},
      {"labels cut", narrow, 7, "a… ████\nd  ██  "},
      {"labels vanish", narrow, 5, "█████\n██▌  "},
      {"values off", hidden, 80, "a ██  \nb ████"},
      // Bars of one sign run from zero to the largest: a lone bar, or equal
      // bars, fill the bar area.
      {"lone bar", lone, 80, "a ██████████ 5"},
      {"equal bars", equal, 80, "a ██████████ 3\nb ██████████ 3"},
      {"lone negative bar", lone_negative, 80, "a ██████████ -5"},
  };
  for (const Case& c : cases) EXPECT_EQ(drawn(c.chart, c.width), c.want) << c.name;
  // An ASCII console replaces the accented letter by a question mark, which keeps the label one
  // cell wide and the columns aligned.
  EXPECT_EQ(drawn(chart_of({{"é", 2}, {"b", 1}}), 12, true), "? ######## 2\nb ####     1");
}

TEST(BarChartHorizontal, Styles) {
  BarChart chart = chart_of({{"a", 2}, {"b", -1}});
  chart.bars.push_back(Bar{"c", 1, "bold yellow"});
  chart.style = "green";
  // A bar's own style wins over the others. The negative bar keeps the theme's negative style even
  // though the chart style is set, so green reaches just the first bar.
  const auto styles = glyph_styles(chart, "█");
  ASSERT_EQ(styles.size(), 3u);
  EXPECT_EQ(styles[0], vorn::Style::parse("green").value());
  EXPECT_EQ(styles[1], default_style("chart.negative"));
  EXPECT_EQ(styles[2], vorn::Style::parse("bold yellow").value());
  chart.style.reset();
  EXPECT_EQ(glyph_styles(chart, "█")[0], default_style("chart.bar"));
  const vorn::Console plain_console = bar_console(false);
  for (const auto& seg : plain_console.render(chart, plain_console.options())) {
    EXPECT_FALSE(seg.style) << seg.text;
  }
}

TEST(BarChartHorizontal, LabelsLoseControls) {
  BarChart chart = chart_of({{"a\x1b[2Jb\tc", 1}});
  // The escape byte is removed but the printable rest of the sequence stays, and the tab becomes a
  // space. The label is then 7 cells, which leaves 10 for the bar at width 20.
  EXPECT_EQ(drawn(chart, 20), "a[2Jb c " + rep("█", 10) + " 1");
}

TEST(BarChartVertical, Layouts) {
  struct Case {
    const char* name;
    BarChart chart;
    std::size_t width;
    std::string want;
  };
  auto vertical = [](std::vector<std::pair<std::string, double>> bars) {
    BarChart c = chart_of(std::move(bars));
    c.orientation = Orientation::Vertical;
    return c;
  };
  BarChart three = vertical({{"a", 1}, {"b", 2}, {"c", 4}});
  BarChart quiet = three;
  quiet.show_values = false;
  BarChart signs = vertical({{"n", -3}, {"p", 3}});
  // For vertical charts the bar width is the height of the bar area in rows: here 4, two above
  // zero and two below.
  signs.set_bar_width(4);
  BarChart ten = vertical({});
  for (int i = 0; i < 10; ++i) ten.push(Bar{"x", static_cast<double>(i + 1), std::nullopt});
  ten.set_bar_width(2);
  BarChart wide_labels = vertical({{"one", 1}, {"two", 2}, {"six", 3}, {"ten", 4}});
  wide_labels.set_bar_width(2);
  BarChart tiny = vertical({{"a", 0.01}, {"b", 0}, {"c", 8}});
  // By default the largest bar is 8 rows high, so 1, 2 and 4 take 2, 4 and 8 rows. Values stand
  // above positive bars and below negative ones. Ten bars in 9 columns lose gaps, values and
  // labels, and the first nine are drawn; a value of 3 is 3 / 10 * 2 rows, or 4.8 eighths, and
  // rounds to five. The value 0.01 still shows the lowest block, while 0 shows none.
  const std::vector<Case> cases = {
      {"three bars", three, 80,
       "    4\n    █\n    █\n    █\n  2 █\n  █ █\n1 █ █\n█ █ █\n█ █ █\na b c"},
      {"values off", quiet, 80, "    █\n    █\n    █\n    █\n  █ █\n  █ █\n█ █ █\n█ █ █\na b c"},
      {"negative and positive", signs, 80, "   3 \n   ██\n   ██\n██   \n██   \n-3   \nn  p "},
      {"no room for gaps", ten, 9, "     ▂▃▅▆\n▂▃▅▆█████"},
      {"labels cut", wide_labels, 12, "      ▄▄ ██\n▄▄ ██ ██ ██\no… t… s… t…"},
      {"tiny and zero", tiny, 80,
       "           8  \n" + rep("          ███ \n", 6) + "0.01      ███ \n▁▁▁   0   ███ \n a    b    c  "},
  };
  for (const Case& c : cases) EXPECT_EQ(drawn(c.chart, c.width), c.want) << c.name;
}

TEST(BarChartVertical, TallAreaIsCapped) {
  BarChart chart = chart_of({{"a", 1}});
  chart.orientation = Orientation::Vertical;
  chart.show_values = false;
  chart.set_bar_width(70000);
  const vorn::Console console = bar_console(false);
  const auto segments = console.render(chart, vorn::testing::options_at(console, 10));
  // Newlines separate the lines and do not end the last one, so the count starts at 1.
  std::size_t lines = 1;
  for (const auto& s : segments) lines += s.text == "\n";
  // The extra line is the label row; values are switched off and add none.
  EXPECT_EQ(lines, MAX_BAR_ROWS + 1);
}

TEST(BarChart, Measure) {
  const vorn::Console console = bar_console(false);
  struct Case {
    const char* name;
    BarChart chart;
    std::size_t width;
    std::size_t minimum, maximum;
  };
  BarChart vertical = chart_of({{"abc", 1}, {"d", 20}});
  vertical.orientation = Orientation::Vertical;
  BarChart huge = chart_of({{"a", 1}});
  // Adding the label and gaps to this width would wrap around to a small number; the sum must
  // saturate and then be held to the 80 cells on offer.
  huge.bar_width = std::numeric_limits<std::size_t>::max();
  // The minimum of 4 is the shortest bar kept beside a label. The horizontal maximum adds label,
  // gap, value, gap and the default 40 bar cells. Vertically, two bars need one cell each at
  // least, and at most two columns of 3 cells with a gap.
  const std::vector<Case> cases = {
      {"no bars", BarChart(), 80, 7, 7},
      {"no bars narrow", BarChart(), 5, 5, 5},
      {"horizontal", chart_of({{"abc", 1}, {"d", 20}}), 80, 4, 3 + 1 + 2 + 1 + 40},
      {"vertical", vertical, 80, 2, 2 * 3 + 1},
      {"saturating", huge, 80, 4, 80},
  };
  for (const Case& c : cases) {
    const auto m = c.chart.measure(console, vorn::testing::options_at(console, c.width));
    EXPECT_EQ(m.minimum, c.minimum) << c.name;
    EXPECT_EQ(m.maximum, c.maximum) << c.name;
  }
}

Histogram histogram_of(std::vector<double> values, std::size_t bins) {
  Histogram h;
  h.values = std::move(values);
  h.set_bins(bins);
  return h;
}

TEST(Histogram, EdgesAndCounts) {
  struct Case {
    const char* name;
    Histogram histogram;
    std::vector<double> edges;
    std::vector<std::size_t> counts;
  };
  // With limits set, -1 and 101 are left out, while 100 lies on the upper limit and counts in the
  // last bin.
  Histogram ranged = histogram_of({-1, 0, 30, 100, 101}, 4);
  ranged.min = 0;
  ranged.max = 100;
  // Bins include their lower edge, and the last one its upper edge too, so 5 joins 4 in the last
  // of four bins. Edges sit on round steps: 0.5 to 10.5 in two bins would suggest steps of 5, but
  // 0, 5, 10 does not reach 10.5, so the step becomes 10. Asking for 0 bins gives one. The huge
  // span of 3.4e308 is beyond a double, so the edges cannot come from a plain high minus low.
  const std::vector<Case> cases = {
      {"one to five", histogram_of({1, 2, 3, 4, 5}, 4), {1, 2, 3, 4, 5}, {1, 1, 1, 2}},
      {"interior edge goes up", histogram_of({0, 10}, 3), {0, 5, 10, 15}, {1, 0, 1}},
      {"step grows", histogram_of({0.5, 10.5}, 2), {0, 10, 20}, {1, 1}},
      {"one value", histogram_of({3, 3, 3}, 2), {0, 5, 10}, {3, 0}},
      {"range", ranged, {0, 25, 50, 75, 100}, {1, 1, 0, 1}},
      {"no finite values", histogram_of({kNaN}, 2), {0, 0.5, 1}, {0, 0}},
      {"one bin", histogram_of({1, 2, 9}, 0), {0, 10}, {3}},
      {"huge span", histogram_of({-1.7e308, 1.7e308}, 2), {-1.7e308, 0, 1.7e308}, {1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.histogram.edges(), c.edges) << c.name;
    EXPECT_EQ(c.histogram.counts(), c.counts) << c.name;
  }
}

TEST(Histogram, Drawing) {
  Histogram h = histogram_of({1, 2, 3, 4, 5}, 4);
  h.set_bar_width(4);
  EXPECT_EQ(drawn(h, 80), "[1, 2) ██   1\n[2, 3) ██   1\n[3, 4) ██   1\n[4, 5] ████ 2");
  EXPECT_EQ(drawn(histogram_of({}, 3), 80), "no data");
  h.chart.orientation = Orientation::Vertical;
  h.chart.show_values = false;
  // Looks at the last row alone, the labels: four of two cells with three gaps fill the 11 cells.
  EXPECT_EQ(drawn(h, 11).substr(drawn(h, 11).rfind('\n') + 1), "[… [… [… […");
  // Bin counts too large to hold print "no data" and raise from the methods.
  Histogram big = histogram_of({1, 2}, std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(drawn(big, 80), "no data");
  EXPECT_THROW(big.edges(), std::bad_alloc);
}

}  // namespace
}  // namespace vorn_ext::chart::bar
