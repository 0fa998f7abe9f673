/*
 * Checks the dot canvas and its rasteriser by reading back bits, cells and points, then the line
 * chart by rendering it to text and inspecting the rows. Most chart tests go through rows_of,
 * which gets a console from line_console, renders at the given width and splits the text at
 * newlines. Plot rows are then counted from the top, and the axis, x labels and legend from the
 * bottom, so a change in the number of rows below the plot shifts many indices. Each test builds
 * its own charts and consoles, so the tests can run in any order.
 */
#include "vorn_ext/chart/line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "test_support.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/utf8.h"
#include "vorn_ext/chart/canvas.h"

namespace vorn_ext::chart::line {
namespace {

using canvas::DotCanvas;
using canvas::Point;

// Stands for a missing coordinate; in x or in y it makes the point a gap.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string utf8(char32_t c) {
  std::string s;
  vorn::utf8::append(s, c);
  return s;
}

// A cell is 2 dots wide and 4 high, so this 3 by 2 canvas takes dots x = 0 to 5 and y = 0 to 7.
// Dot (3, 5) falls in cell (1, 1), at column 1 and row 1 inside it, which is bit 0x10 and
// character U+2800 + 0x10.
TEST(DotCanvas, DotsOwnersAndBounds) {
  DotCanvas c(3, 2);
  c.set(3, 5, 7);
  EXPECT_EQ(c.bits(1, 1), 0x10);
  EXPECT_EQ(c.cell(1, 1).first, U'\u2810');
  EXPECT_EQ(c.cell(1, 1).second, std::optional<std::size_t>(7));
  // Outside on every side, negative included: nothing lit, nothing wraps.
  for (auto [x, y] : {std::pair{-1, 0}, {6, 0}, {0, -1}, {0, 8}, {7, 3}}) c.set(x, y, 1);
  for (std::size_t r = 0; r < 2; ++r) {
    for (std::size_t col = 0; col < 3; ++col) {
      if (r == 1 && col == 1) continue;
      // An unlit cell reads as a plain space without an owner, not as the blank Braille character
      // U+2800.
      EXPECT_EQ(c.cell(col, r), (std::pair<char32_t, std::optional<std::size_t>>{U' ', std::nullopt}));
    }
  }
  // Two owners in one cell: the bits accumulate, the last owner wins.
  c.set(2, 4, 9);
  // Dot (2, 4) is the top left of the same cell, bit 0x01, so 0x10 | 0x01 = 0x11.
  EXPECT_EQ(c.bits(1, 1), 0x11);
  EXPECT_EQ(c.cell(1, 1).second, std::optional<std::size_t>(9));
  // Every dot of a cell.
  for (int x = 0; x < 2; ++x) {
    for (int y = 0; y < 4; ++y) c.set(x, y, 0);
  }
  EXPECT_EQ(c.cell(0, 0).first, U'\u28FF');
  for (unsigned dy = 0; dy < 4; ++dy) {
    // Left and right bit of each dot row: 0x01 | 0x08, 0x02 | 0x10, 0x04 | 0x20, 0x40 | 0x80. The
    // last row breaks the pattern because Unicode gives the two lowest Braille dots the two
    // highest bits.
    const std::array<int, 4> rows = {0x09, 0x12, 0x24, 0xC0};
    EXPECT_EQ(canvas::dot_bit(0, dy) | canvas::dot_bit(1, dy), rows[dy]);
  }
}

TEST(DotCanvas, SizeLimits) {
  DotCanvas empty(0, 5);
  // With no columns there is no cell to write to, so set must do nothing.
  empty.set(0, 0, 1);
  EXPECT_EQ(empty.width(), 0u);
  DotCanvas wide(70000, 1);
  EXPECT_EQ(wide.width(), 65535u);
  // The last dot that exists after the width is cut to 65535 cells: x = 131069 is the right column
  // of cell 65534 and y = 3 its bottom row, hence bit 0x80.
  wide.set(2 * 65535 - 1, 3, 4);
  EXPECT_EQ(wide.cell(65534, 0).first, U'\u2880');
}

TEST(DotCanvas, Rasteriser) {
  struct Case {
    Point from, to;
    std::vector<Point> chain;
  };
  // The first two cases are one segment walked both ways. At x = 1 the exact y is 0.5, and the tie
  // goes towards the end point: 1 on the way out, 0 on the way back. Equal ends give one point,
  // and negative coordinates are kept, since set ignores dots outside the canvas.
  const std::vector<Case> cases = {
      {{0, 0}, {2, 1}, {{0, 0}, {1, 1}, {2, 1}}},
      {{2, 1}, {0, 0}, {{2, 1}, {1, 0}, {0, 0}}},
      {{4, 4}, {4, 4}, {{4, 4}}},
      {{0, 3}, {3, 3}, {{0, 3}, {1, 3}, {2, 3}, {3, 3}}},
      {{1, 2}, {1, -1}, {{1, 2}, {1, 1}, {1, 0}, {1, -1}}},
      {{0, 0}, {-2, -2}, {{0, 0}, {-1, -1}, {-2, -2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(canvas::line_points(c.from, c.to), c.chain);
  // Every chain holds max(dx, dy) + 1 touching points, ending at the end.
  for (Point to : {Point{7, 3}, Point{-5, 11}, Point{13, -13}, Point{-9, 0}}) {
    const auto chain = canvas::line_points({0, 0}, to);
    // The longer axis advances one step per point: (7, 3) gives 8 points, (-5, 11) gives 12.
    EXPECT_EQ(chain.size(), static_cast<std::size_t>(std::max(std::abs(to.x), std::abs(to.y)) + 1));
    EXPECT_EQ(chain.back(), to);
    for (std::size_t i = 1; i < chain.size(); ++i) {
      EXPECT_LE(std::abs(chain[i].x - chain[i - 1].x), 1);
      EXPECT_LE(std::abs(chain[i].y - chain[i - 1].y), 1);
    }
  }
}

// The color flag sets both the color system and the terminal flag. It matters beyond styles,
// because a chart with several series keeps Braille only on a styled console.
vorn::Console line_console(bool color, bool ascii = false) {
  vorn::ConsoleBuilder b;
  b.width = 80;
  if (color) b.color_system = vorn::ColorSystem::Truecolor;
  b.is_terminal = color;
  b.ascii_only = ascii;
  return vorn::testing::detached_console(std::move(b));
}

// Returns at least one row, even for empty text, so back() is valid on the result. Trailing blanks
// are kept, which lets tests check the full width of a row. The rows are UTF-8, so an index counts
// bytes: a box-drawing or Braille character takes three.
std::vector<std::string> rows_of(const vorn::Renderable& r, std::size_t width, bool color = false, bool ascii = false) {
  const vorn::Console console = line_console(color, ascii);
  const std::string text = vorn::testing::plain(console.render(r, vorn::testing::options_at(console, width)));
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    // On the last row nl is npos; the count is then far larger than the text and substr stops at
    // the end.
    out.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

Series series(std::string name, std::vector<std::pair<double, double>> points) {
  return Series::line(std::move(name), points);
}

// Pins both axes to 0 to 10, so (0, 0) and (10, 10) are the corners of the plot whatever the data.
LineChart ranged(Charset cs) {
  LineChart c;
  c.charset = cs;
  c.x_min = 0, c.x_max = 10, c.y_min = 0, c.y_max = 10;
  return c;
}

TEST(LineChart, NoData) {
  LineChart empty;
  EXPECT_EQ(rows_of(empty, 80), std::vector<std::string>{"no data"});
  LineChart gaps;
  // One point has no x and the other an infinite y, so no finite point is left. At 4 cells the
  // message is cut to three characters and an ellipsis.
  gaps.series(series("a", {{kNaN, 1}, {2, std::numeric_limits<double>::infinity()}}));
  EXPECT_EQ(rows_of(gaps, 4), std::vector<std::string>{"no …"});
}

TEST(LineChart, Heights) {
  std::vector<std::pair<double, double>> pts;
  for (int i = 0; i < 30; ++i) pts.emplace_back(i, (i * 7) % 23);
  struct Case {
    std::optional<std::size_t> height;
    std::size_t lo, hi;
  };
  for (const Case& c : {Case{std::nullopt, 6, 10}, Case{3, 3, 3}, Case{1, 1, 1}}) {
    LineChart chart;
    chart.legend = false;
    chart.series(series("", pts));
    if (c.height) chart.height(*c.height);
    // With the legend off, two rows lie under the plot: the axis line and the x labels.
    const std::size_t plot = rows_of(chart, 60).size() - 2;
    EXPECT_GE(plot, c.lo);
    EXPECT_LE(plot, c.hi);
  }
  LineChart c;
  // The setters clamp instead of failing: a height goes into 1 to 65535, and a width of 0 becomes
  // 1.
  EXPECT_EQ(c.height(0).height_rows, std::optional<std::size_t>(1));
  EXPECT_EQ(c.height(100000).height_rows, std::optional<std::size_t>(65535));
  EXPECT_EQ(c.width(0).fixed_width, std::optional<std::size_t>(1));
}

// Whatever the height, at least every other row of the y axis is labelled
// once the rows allow it (8 rows used to show only the two ends), and the
// labels keep their order.
TEST(LineChart, YLabelsAtLeastEveryOtherRow) {
  std::vector<std::pair<double, double>> pts;
  for (int i = 0; i < 30; ++i) pts.emplace_back(i, (i * 37) % 100);
  for (std::size_t height : {4, 5, 6, 7, 8, 9, 11, 13, 16}) {
    LineChart chart;
    chart.legend = false;
    chart.series(series("", pts));
    chart.height(height);
    const auto rows = rows_of(chart, 60);
    // Must stop the test on failure, as the loop below indexes rows up to height - 1.
    ASSERT_EQ(rows.size(), height + 2);
    std::vector<double> labels;
    for (std::size_t r = 0; r < height; ++r) {
      // 0xE2 is the first UTF-8 byte of the box-drawing and Braille characters, so this cuts the
      // row at the axis and leaves the label. A blank head is a row without a label.
      const std::string head = rows[r].substr(0, rows[r].find("\xe2"));
      if (head.find_first_not_of(' ') != std::string::npos) labels.push_back(std::stod(head));
    }
    // Rounded up: 5 rows need 3 labels, 8 rows need 4.
    EXPECT_GE(labels.size(), (height + 1) / 2) << height;
    // Read from the top the values fall, so the reversed list must be ascending.
    EXPECT_TRUE(std::is_sorted(labels.rbegin(), labels.rend())) << height;
  }
}

// A value that has a y label is drawn on the labelled row: on an axis whose
// span overflows a double (-1e308 to 1e308) and where the label lies half-way
// between two rows (50 on 0 to 100 over 8 rows).
TEST(LineChart, ValueDrawnOnItsLabelledRow) {
  struct Case {
    std::vector<std::pair<double, double>> frame;  // fixes the y range
    double value;
    std::string label;
  };
  // In the first two cases max - min is 2e308, above the largest double (about 1.8e308), so a
  // plain subtraction gives infinity. In the last, 50 is at 3.5 on rows 0 to 7, and in Braille at
  // 15.5 on dots 0 to 31, just between rows 3 and 4; label and line must break the tie alike.
  const std::vector<Case> cases = {
      {{{0, -1e308}, {2, 1e308}}, 0, "0"},
      {{{0, -1e308}, {2, 1e308}}, 5e307, "5.0e307"},
      {{{0, 0}, {2, 100}}, 50, "50"},
  };
  for (const Case& c : cases) {
    for (Charset cs : {Charset::Ascii, Charset::Braille}) {
      LineChart chart;
      chart.legend = false;
      chart.charset = cs;
      chart.height(8);
      Series frame = series("", c.frame);
      // Scatter, because a joined line between the two corners would cross the middle columns
      // examined below.
      frame.kind = SeriesKind::Scatter;
      chart.series(std::move(frame));
      Series flat = series("", {{0, c.value}, {2, c.value}});
      chart.series(std::move(flat));
      const auto rows = rows_of(chart, 40);
      ASSERT_EQ(rows.size(), 10u);
      std::optional<std::size_t> labelled, drawn;
      for (std::size_t r = 0; r < 8; ++r) {
        // In ASCII the flat series, being the second, is drawn with "+" as well, so the search can
        // stop at a marker on a row without a tick. The comparison of the whole head with the
        // label rules that out.
        const std::size_t axis = rows[r].find(cs == Charset::Ascii ? "+" : "\u2524");
        if (axis != std::string::npos) {
          std::string head = rows[r].substr(0, axis);
          head.erase(0, head.find_first_not_of(' '));
          if (head == c.label + " ") labelled = r;
        }
        // The flat series fills the middle of the plot; the frame only its corners.
        const std::string mid = rows[r].substr(rows[r].size() / 2 - 2, 3);
        // A byte slice may cut a Braille character in two, but its bytes are still not blanks.
        if (mid.find_first_not_of(' ') != std::string::npos) drawn = r;
      }
      // Needed before the comparison, since two empty optionals would be equal.
      ASSERT_TRUE(labelled.has_value()) << c.label;
      EXPECT_EQ(drawn, labelled) << c.label << " " << static_cast<int>(cs);
    }
  }
}

TEST(LineChart, GutterAndAxisColumn) {
  // Left part: labels up to 3 cells give 5 cells; labels 15 cells wide are
  // hidden but the ticks stay; a width of 1 has no axis at all.
  LineChart narrow;
  narrow.legend = false;
  narrow.series(series("", {{0, 0}, {10, 100}}));
  narrow.height(3);
  const auto rows = rows_of(narrow, 20);
  EXPECT_EQ(rows[0].substr(0, 3), "100");
  EXPECT_EQ(rows.back().size(), 20u);
  // The x label row is plain ASCII, so its bytes equal its cells; this row holds multi-byte
  // characters and has to be measured in cells.
  EXPECT_EQ(vorn::cells::cell_len(rows[0]), 20u);
  EXPECT_EQ(rows[0].substr(3, 1 + 3), " \u2524");

  LineChart wide;
  wide.legend = false;
  wide.y_format = ValueFormat::with_decimals(12);
  wide.series(series("", {{0, 0}, {10, 100}}));
  wide.height(3);
  const auto hidden = rows_of(wide, 20);
  // Without labels the blank before the axis goes too, and the tick is the first character of the
  // row.
  EXPECT_EQ(hidden[0].substr(0, 3), "\u2524");
  EXPECT_EQ(hidden[hidden.size() - 2].substr(0, 3), "\u2514");

  LineChart one;
  one.series(series("", {{0, 0}, {1, 1}}));
  one.height(2);
  const auto tiny = rows_of(one, 1);
  EXPECT_EQ(tiny.size(), 2u);  // two plot rows, no axis rows, no legend
}

TEST(LineChart, BrailleCorners) {
  LineChart c = ranged(Charset::Braille);
  c.legend = false;
  c.series(series("", {{10, 10}}));
  c.series(series("", {{0, 0}}));
  // Rendered with color because there are two series, which would turn to blocks on an unstyled
  // console.
  const auto rows = rows_of(c, 30, true);
  // The single dot 0x20: right column, third dot row. Both extremes light this same dot inside
  // their own cell rather than the outermost dot of the plot.
  const std::string dot = utf8(U'\u2820');
  const std::string top = rows[0], bottom = rows[rows.size() - 3];
  EXPECT_EQ(top.substr(top.size() - dot.size()), dot);
  // Skips the three bytes of the tick character to reach the first plot column.
  const std::size_t corner = bottom.find("\u2524") != std::string::npos ? bottom.find("\u2524") + 3 : 0;
  EXPECT_EQ(bottom.substr(corner, dot.size()), dot);
}

TEST(LineChart, GapsAndScatter) {
  for (SeriesKind kind : {SeriesKind::Line, SeriesKind::Scatter}) {
    LineChart c = ranged(Charset::Blocks);
    c.legend = false;
    Series s = series("", {{0, 0}, {kNaN, 1}, {10, 10}});
    s.kind = kind;
    c.series(s);
    std::size_t markers = 0;
    for (const std::string& r : rows_of(c, 30)) {
      for (std::size_t at = r.find("\u25CF"); at != std::string::npos; at = r.find("\u25CF", at + 1)) ++markers;
    }
    // The points on either side of the gap are not joined, so a line shows the same two markers as
    // a scatter.
    EXPECT_EQ(markers, 2u);
  }
  // A joined line lights a chain between its points.
  LineChart joined = ranged(Charset::Blocks);
  joined.legend = false;
  joined.series(series("", {{0, 0}, {10, 10}}));
  std::size_t markers = 0;
  for (const std::string& r : rows_of(joined, 30)) {
    for (std::size_t at = r.find("\u25CF"); at != std::string::npos; at = r.find("\u25CF", at + 1)) ++markers;
  }
  EXPECT_GT(markers, 10u);
}

TEST(LineChart, ModesAndMarkers) {
  auto two = [](Charset cs) {
    LineChart c;
    c.charset = cs;
    c.series(series("a", {{0, 0}, {1, 1}}));
    c.series(series("b", {{0, 1}, {1, 0}}));
    return c;
  };
  auto contains = [](const std::vector<std::string>& rows, std::string_view what) {
    for (const auto& r : rows) {
      if (r.find(what) != std::string::npos) return true;
    }
    return false;
  };
  // Unstyled with two series: Braille becomes blocks.
  for (Charset cs : {Charset::Auto, Charset::Braille}) {
    // Without color the two series can be told apart only by marker, which Braille dots cannot
    // show.
    const auto rows = rows_of(two(cs), 40);
    EXPECT_TRUE(contains(rows, "\u25CF") && contains(rows, "\u25C6"));
    EXPECT_FALSE(contains(rows, "\u2800") || contains(rows, "\u2880"));
  }
  // Styled, or one series: Braille stays.
  bool braille = false;
  for (const auto& r : rows_of(two(Charset::Auto), 40, true)) {
    // Starts at U+2801 because U+2800 has no dot lit.
    for (char32_t c = 0x2801; c <= 0x28FF; ++c) braille = braille || r.find(utf8(c)) != std::string::npos;
  }
  EXPECT_TRUE(braille);
  // ASCII: markers and axis.
  LineChart five;
  five.charset = Charset::Ascii;
  // Five flat lines at y = 0 to 4; the checks below read each marker next to its name in the
  // legend.
  for (int i = 0; i < 5; ++i) five.series(series(std::string(1, char('a' + i)), {{0.0, double(i)}, {4.0, double(i)}}));
  const auto rows = rows_of(five, 40);
  for (std::string_view m : {"* a", "+ b", "o c", "x d", ". e"}) EXPECT_TRUE(contains(rows, m)) << m;
  EXPECT_TRUE(contains(rows, "|") && contains(rows, "+-"));
  // Own markers: kept when one cell wide (ASCII only in ASCII mode).
  struct Case {
    char32_t marker;
    Charset cs;
    std::string_view shown;
  };
  // A marker that cannot be used gives way to the default of the charset. U+4E2D takes two cells,
  // the control character has no visible form, and U+2605 fits in blocks but is not ASCII.
  for (const Case& c : {Case{U'#', Charset::Blocks, "# s"}, Case{U'\u2605', Charset::Blocks, "\u2605 s"},
                        Case{U'\u2605', Charset::Ascii, "* s"}, Case{U'\u4E2D', Charset::Blocks, "\u25CF s"},
                        Case{U'\u4E2D', Charset::Ascii, "* s"}, Case{U'\x07', Charset::Blocks, "\u25CF s"}}) {
    LineChart m;
    m.charset = c.cs;
    Series s = series("s", {{0, 0}, {1, 1}});
    s.marker = c.marker;
    m.series(s);
    EXPECT_TRUE(contains(rows_of(m, 40), c.shown)) << c.shown;
  }
}

TEST(LineChart, Overdraw) {
  // Blocks: the later series' marker replaces the earlier one.
  LineChart b = ranged(Charset::Blocks);
  b.legend = false;
  b.series(series("", {{5, 5}}));
  b.series(series("", {{5, 5}}));
  bool first = false, second = false;
  for (const auto& r : rows_of(b, 30)) {
    first = first || r.find("\u25CF") != std::string::npos;
    second = second || r.find("\u25C6") != std::string::npos;
  }
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
  // Braille: both dots show and the cell takes the later series' style.
  LineChart d = ranged(Charset::Braille);
  d.legend = false;
  Series s1 = series("", {{5, 5}});
  s1.style = "red";
  Series s2 = series("", {{5.4, 5}});
  s2.style = "blue";
  d.series(s1).series(s2);
  // Color is needed twice here: to have styles to compare and to keep Braille with two series.
  const vorn::Console console = line_console(true);
  std::optional<vorn::Style> style;
  std::string cell;
  for (const auto& seg : console.render(d, vorn::testing::options_at(console, 30))) {
    char32_t first = 0;
    // Decoding reads the byte at offset 0, so empty segments are skipped and first stays 0. The
    // loop does not stop at a match: cell and style end up as those of the last segment that
    // begins with a lit Braille character.
    if (!seg.text.empty()) vorn::utf8::decode(seg.text, 0, first);
    if (first >= 0x2801 && first <= 0x28FF) {
      cell = seg.text;
      style = seg.style;
    }
  }
  EXPECT_EQ(style, vorn::Style::parse("blue").value());
  char32_t c;
  vorn::utf8::decode(cell, 0, c);
  EXPECT_GE(c, U'\u2801');
}

TEST(LineChart, OutsideRangeClampsToEdges) {
  LineChart c = ranged(Charset::Blocks);
  c.legend = false;
  c.series(series("", {{-50, 500}}));
  const auto rows = rows_of(c, 30);
  // Both coordinates lie outside the fixed range; the point is moved to the nearest edge, not
  // dropped.
  const std::size_t at = rows[0].find("\u25CF");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(rows[0].substr(at - 3, 3), "\u2524");  // first plot column, top row
}

TEST(LineChart, XLabels) {
  LineChart c;
  c.legend = false;
  c.charset = Charset::Ascii;
  c.series(series("", {{0, 1}, {1000, 2}}));
  // ASCII makes a byte index equal a cell column, so a position in the label row can be used
  // directly in the axis row.
  const auto rows = rows_of(c, 80);
  const std::string labels = rows.back(), axis = rows[rows.size() - 2];
  // Labels keep at least one blank between them, and each stands over its tick.
  std::size_t words = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // Passes over blanks and the inside of words, leaving the first character of each label.
    if (labels[i] == ' ' || (i > 0 && labels[i - 1] != ' ')) continue;
    ++words;
    // The last label may end at the row's end, where find returns npos; min brings that back to
    // the row length.
    const std::size_t end = std::min(labels.find(' ', i), labels.size());
    EXPECT_NE(axis.substr(i, end - i).find('+'), std::string::npos) << labels;
  }
  EXPECT_GE(words, 5u);
  // A plot too narrow for any label leaves the label row blank.
  LineChart n;
  n.legend = false;
  // Ten decimals make even 0 twelve characters long, wider than the whole 9-cell chart.
  n.x_format = ValueFormat::with_decimals(10);
  n.series(series("", {{0, 1}, {1000, 2}}));
  const auto tight = rows_of(n, 9);
  EXPECT_EQ(tight.back().find_first_not_of(' '), std::string::npos);
}

TEST(LineChart, Legend) {
  auto named = [](std::vector<std::string> names, bool legend = true) {
    LineChart c;
    c.legend = legend;
    c.charset = Charset::Ascii;
    for (std::size_t i = 0; i < names.size(); ++i) c.series(series(names[i], {{0.0, double(i)}, {1.0, 2.0}}));
    return c;
  };
  const auto rows = rows_of(named({"alpha", "beta", "gamma"}), 40);
  // Entries are two blanks apart: 7 + 2 + 6 + 2 + 7 = 24 cells, then padding.
  EXPECT_EQ(rows.back().substr(0, 25), "* alpha  + beta  o gamma ");
  // Wraps between entries, never inside one.
  const auto wrapped = rows_of(named({"alpha", "beta", "gamma"}), 16);
  // The first two entries take 15 of the 16 cells; the third would need 24, so it moves to a row
  // of its own.
  EXPECT_EQ(wrapped[wrapped.size() - 2].substr(0, 15), "* alpha  + beta");
  EXPECT_EQ(wrapped.back().substr(0, 7), "o gamma");
  // No names, or legend off: no legend.
  EXPECT_EQ(rows_of(named({"", ""}), 40).back().find_first_of("*+"), std::string::npos);
  // With the legend off, the last row is the x labels.
  EXPECT_EQ(rows_of(named({"a"}, false), 40).back().find("* a"), std::string::npos);
  // Control characters in a name never reach the output.
  const auto clean = rows_of(named({"ev\x1b[31mil\x07"}), 40);
  // The escape and bell bytes are dropped, while the printable rest of the sequence, "[31m", stays
  // as text.
  EXPECT_EQ(clean.back().substr(0, 10), "* ev[31mil");
}

TEST(LineChart, Measure) {
  const vorn::Console console = line_console(false);
  LineChart c;
  EXPECT_EQ(c.measure(console, vorn::testing::options_at(console, 80)), (vorn::Measurement{12, 80}));
  c.width(8);
  EXPECT_EQ(c.measure(console, vorn::testing::options_at(console, 80)), (vorn::Measurement{8, 8}));
  c.width(200);
  // A fixed width larger than the space available is not used, and the result is the same as with
  // no fixed width.
  EXPECT_EQ(c.measure(console, vorn::testing::options_at(console, 80)), (vorn::Measurement{12, 80}));
}

TEST(LineChart, TallestPlotRenders) {
  LineChart c;
  c.height(65535);
  c.legend = false;
  c.series(series("", {{0, 0}, {1, 1}}));
  // The largest height the setter accepts, plus the axis and label rows.
  EXPECT_EQ(rows_of(c, 12).size(), 65535u + 2);
}

}  // namespace
}  // namespace vorn_ext::chart::line

namespace vorn_ext::chart::line {
namespace {

TEST(LineChart, SubnormalRangeDrawsItsAxis) {
  // A range of subnormal numbers: the axis fit walks only the exponents a
  // double has, and the chart draws its two points.
  LineChart c;
  c.legend = false;
  c.charset = Charset::Ascii;
  // Doubles this small are about 4.9e-324 apart, so 5e-323 is some ten steps from zero and 1e-322
  // some twenty; tick steps and ratios have very few distinct values to land on.
  c.series(Series::line("", std::vector<std::pair<double, double>>{{0.0, 5e-323}, {1e-322, 0.0}}));
  const auto rows = rows_of(c, 40);
  EXPECT_GE(rows.size(), 3u);
  std::size_t marks = 0;
  // The series has no name and the legend is off, so the asterisks counted come from the plot.
  for (const auto& r : rows) marks += static_cast<std::size_t>(std::count(r.begin(), r.end(), '*'));
  EXPECT_GE(marks, 2u);
}

}  // namespace
}  // namespace vorn_ext::chart::line
