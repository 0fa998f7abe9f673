/*
 * Checks a timeline that places spans in rows and lanes, maps time to columns and draws bars,
 * milestones and an axis. Some tests call the steps directly: the data extent gives the bounds,
 * and the bounds and plot width give a mapping, which may cut long idle gaps into separate pieces.
 * The others render whole charts and look at single rows. In those charts the axis line is the
 * second to last row and its labels are the last, so tests index from the end.
 */
#include "vorn_ext/chart/timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support.h"
#include "vorn/cells.h"
#include "vorn/console.h"

namespace vorn_ext::chart::timeline {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Renders and splits the text into rows without trailing spaces, so expected rows need no padding.
// The width comes from the render options; the console itself stays 200 wide.
std::vector<std::string> rows_of(const Timeline& t, std::size_t width, bool ascii = false) {
  vorn::ConsoleBuilder b;
  b.width = 200;
  b.ascii_only = ascii;
  const vorn::Console console = vorn::testing::detached_console(std::move(b));
  const std::string text = vorn::testing::plain(console.render(t, vorn::testing::options_at(console, width)));
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    std::string row = text.substr(start, nl - start);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out.push_back(row);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// Builds spans without a label of their own, in the given order, which also decides the order of
// rows.
Timeline of(std::vector<std::tuple<std::string, double, double>> spans) {
  Timeline t;
  for (auto& [row, a, b] : spans) t.push({row, std::nullopt, a, b});
  return t;
}

// Takes a string because the bar glyphs are several bytes long in UTF-8, which the fill
// constructor of std::string cannot repeat.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Timeline, RowsAndLanes) {
  const Timeline t = of({{"a", 0, 5}, {"a", 5, 10}, {"a", 3, 8}});
  const auto lanes = t.lanes("a");
  // Touching spans share a lane: 0 to 5 and 5 to 10 fit in the first, while 3 to 8 overlaps both
  // and opens a second.
  ASSERT_EQ(lanes.size(), 2u);
  EXPECT_EQ(lanes[0].size(), 2u);
  EXPECT_EQ(lanes[0][1].start, 5);
  EXPECT_EQ(lanes[1][0].start, 3);
  const Timeline r = of({{"b", 0, 1}, {"a", kNaN, 1}, {"b", 2, 3}});
  // Rows keep the order of first appearance. A span with a NaN end still creates its row, with one
  // empty lane.
  EXPECT_EQ(r.rows(), (std::vector<std::string>{"b", "a"}));
  ASSERT_EQ(r.lanes("a").size(), 1u);
  EXPECT_TRUE(r.lanes("a")[0].empty());
}

TEST(Timeline, ExtentAndBounds) {
  struct Case {
    Timeline t;
    std::pair<double, double> bounds;
  };
  Timeline milestone_neg, milestone_zero;
  milestone_neg.milestones = {{"m", -3}};
  milestone_zero.milestones = {{"m", 0}};
  std::vector<Case> cases;
  cases.push_back({of({{"a", 2, 2}}), {0, 4}});
  cases.push_back({milestone_neg, {-6, 0}});
  cases.push_back({milestone_zero, {0, 1}});
  // Dereferencing data() is valid here since each case has a finite point. A range of zero length
  // widens to take in zero, so 2 gives 0 to 4.
  for (const Case& c : cases) EXPECT_EQ(c.t.bounds(*c.t.data()), c.bounds);
  // One bad end discards the whole span; the finite 3 does not count as data.
  EXPECT_EQ(of({{"a", kNaN, 3}}).data(), std::nullopt);
}

TEST(Timeline, Compression) {
  const Timeline t = of({{"a", 0, 1}, {"a", 1000, 1001}});
  // The break takes 3 of the 60 columns. The other 57 are split between two equal spans as 29 and
  // 28, so the second piece starts at 29 + 3 = 32.
  const auto c = t.compressed(60, {0, 1001});
  ASSERT_TRUE(c);
  const auto& pieces = c->first.pieces;
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].column, 0u);
  EXPECT_EQ(pieces[0].width, 29u);
  EXPECT_EQ(pieces[1].column, 32u);
  EXPECT_EQ(pieces[1].width, 28u);
  // Each piece has a tick at both ends. The end tick of the first sits on its last column, 28, and
  // is anchored at its end.
  ASSERT_EQ(c->second.size(), 4u);
  EXPECT_EQ(c->second[0].anchor, Anchor::Start);
  EXPECT_EQ(c->second[1].column, 28u);
  EXPECT_EQ(c->second[1].anchor, Anchor::End);
  // Not compressed: compression off, a range, a narrow plot, spans wider than a column.
  Timeline off = t;
  off.compress = false;
  // When compression does not apply, mapping falls back to a single piece over the whole plot.
  EXPECT_EQ(off.mapping(60, {0, 1001}).first.pieces.size(), 1u);
  Timeline ranged = t;
  ranged.range_low = 0, ranged.range_high = 1001;
  EXPECT_EQ(ranged.mapping(60, {0, 1001}).first.pieces.size(), 1u);
  EXPECT_FALSE(t.compressed(9, {0, 1001}));
  EXPECT_FALSE(of({{"a", 0, 10}, {"a", 11, 20}}).compressed(60, {0, 20}));
  // Three clusters share the columns by the largest remainders and fill the plot.
  const Timeline three = of({{"a", 0, 1}, {"a", 500, 503}, {"a", 1000, 1002}});
  const auto m = three.compressed(40, {0, 1002});
  ASSERT_TRUE(m);
  std::size_t total = 0;
  for (const Piece& p : m->first.pieces) total += p.width;
  // Pieces and breaks must add up to the plot exactly; with three pieces the two breaks take 6
  // columns and leave 34.
  EXPECT_EQ(total + 3 * (m->first.pieces.size() - 1), 40u);
}

TEST(Timeline, MappingPointAndSpan) {
  Mapping m;
  // The first piece starts at value 0 in column 0, the second at 100 in column 13; both are 10
  // columns wide with one unit to a column, so columns 10 to 12 are the break.
  m.pieces = {Piece{0, 1, 0, 10}, Piece{100, 1, 13, 10}};
  EXPECT_EQ(m.point(4.4), 4u);
  EXPECT_EQ(m.point(50), 9u);  // in the break, nearer the left piece's edge... on a tie the left wins
  // 95 lies in the gap and snaps forward to the first column of the right piece.
  EXPECT_EQ(m.point(95), 13u);
  // Both columns of a span are inclusive, so a span shorter than a column still covers one cell,
  // as 2.2 to 2.4 does.
  EXPECT_EQ(m.span(2, 4), (std::pair<std::size_t, std::size_t>{2, 4}));
  EXPECT_EQ(m.span(5, 103), (std::pair<std::size_t, std::size_t>{5, 16}));  // covers the break
  // Beyond the last piece both ends stop at its final column, 13 + 10 - 1 = 22.
  EXPECT_EQ(m.span(500, 600), (std::pair<std::size_t, std::size_t>{22, 22}));
  EXPECT_EQ(m.span(2.2, 2.4), (std::pair<std::size_t, std::size_t>{2, 2}));
}

TEST(Timeline, Drawing) {
  // Touching spans alternate glyphs; durations only where there is room.
  const auto rows = rows_of(of({{"r", 0, 10}, {"r", 10, 20}}), 40);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].find(' ', 2), std::string::npos);  // no duration fits
  EXPECT_NE(rows[0].find("\u2588\u2593"), std::string::npos);
  const auto three = rows_of(of({{"r", 0, 10}, {"r", 10, 20}, {"r", 20, 30}, {"r", 40, 45}}), 40, true);
  const std::string bars = three[0].substr(2);
  EXPECT_EQ(bars.find_first_not_of("#"), bars.find('='));
  EXPECT_NE(bars.find("=#"), std::string::npos);
  // The third bar's duration goes into the idle stretch from 30 to 40. The fourth bar touches
  // nothing, so it starts again with the plain glyph instead of alternating.
  EXPECT_NE(bars.find("# 10    #"), std::string::npos);  // a duration, then the bar glyph after a gap
  const auto ascii_axis = three[three.size() - 2];
  EXPECT_EQ(ascii_axis.substr(2, 1), "+");
  // Durations with the unit appended directly.
  Timeline unit = of({{"job", 0, 2}, {"job", 50, 100}});
  unit.unit = "s";
  // Keeps the idle time from 2 to 50 at full scale, which leaves room for the duration after the
  // first bar.
  unit.compress = false;
  EXPECT_NE(rows_of(unit, 60)[0].find(" 2s"), std::string::npos);
}

TEST(Timeline, LabelShrinking) {
  const std::string name(30, 'n');
  // The count is in bytes: 26 letters, 3 for the ellipsis and 1 space. In cells the label column
  // takes 28, which leaves 8 for the plot.
  EXPECT_EQ(rows_of(of({{name, 0, 1}}), 36)[0].substr(0, 30), std::string(26, 'n') + "\u2026 ");
  const auto tiny = rows_of(of({{name, 0, 1}}), 5);
  // With 5 cells the label is dropped entirely and the bar fills the width.
  EXPECT_EQ(tiny[0], repeat("\u2588", 5));
}

TEST(Timeline, Milestones) {
  Timeline t;
  // A range of 0 to 39 over 40 columns puts each unit in its own column, and without rows there is
  // no label column to shift it.
  t.range_low = 0, t.range_high = 39;
  t.milestones = {{"first", 10}, {"later", 12}};
  const auto rows = rows_of(t, 40);
  ASSERT_EQ(rows.size(), 3u);
  // The markers stand in columns 10 and 12. The second one blocks the space to the right of the
  // first, so "first" is written on the left.
  EXPECT_EQ(rows[0], "    first \u25c6 \u25c6 later");
  Timeline ascii = t;
  ascii.charset = Charset::Ascii;
  EXPECT_EQ(rows_of(ascii, 40)[0], "    first * * later");
}

TEST(Timeline, CompressedAxis) {
  Timeline t = of({{"a", 0, 1}, {"a", 1000, 1001}});
  // The label and its space take 2 cells, which leaves the same 60 columns as in the compression
  // test. The break shows as a sign with a space on either side, between the ticks in columns 28
  // and 32.
  const auto rows = rows_of(t, 62);
  const std::string axis = rows[rows.size() - 2];
  EXPECT_NE(axis.find("\u252c \u2248 \u252c"), std::string::npos);
  EXPECT_EQ(rows.back().substr(0, 3), "  0");
  EXPECT_EQ(rows.back().substr(rows.back().size() - 4), "1001");
  const auto ascii = rows_of(t, 62, true);
  EXPECT_NE(ascii[ascii.size() - 2].find("+ ~ +"), std::string::npos);
}

TEST(Timeline, NoDataMeasureAndCleaning) {
  EXPECT_EQ(rows_of(Timeline(), 40), std::vector<std::string>{"no data"});
  // A row whose only span is unusable counts as no data, and the message is shortened to fit.
  EXPECT_EQ(rows_of(of({{"a", kNaN, 2}}), 5), std::vector<std::string>{"no d\u2026"});
  const vorn::Console console = vorn::testing::detached_console(80);
  Timeline t;
  t.width(30);
  // The fixed width of 30 is capped by the 20 cells available.
  EXPECT_EQ(t.measure(console, vorn::testing::options_at(console, 20)), (vorn::Measurement{12, 20}));
  EXPECT_EQ(Timeline().measure(console, vorn::testing::options_at(console, 8)), (vorn::Measurement{8, 8}));
  // A width of zero is raised to 1.
  EXPECT_EQ(Timeline().width(0).fixed_width, std::optional<std::size_t>(1));
  // Control characters are planted in the row name, the milestone label and the unit, since each
  // reaches the output by its own way.
  Timeline evil = of({{"r\x1b[2J", 0, 5}});
  evil.milestones = {{"m\x07\x1b]0;x", 2}};
  evil.unit = "\x1b[31m";
  for (const std::string& row : rows_of(evil, 60)) EXPECT_EQ(row.find_first_of("\x1b\x07"), std::string::npos);
}

}  // namespace
}  // namespace vorn_ext::chart::timeline
