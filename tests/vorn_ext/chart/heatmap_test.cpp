#include "vorn_ext/chart/heatmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support.h"
#include "vorn/cells.h"
#include "vorn/console.h"

namespace vorn_ext::chart::heatmap {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<std::string> rows_of(const Heatmap& h, std::size_t width, bool ascii = false) {
  vorn::ConsoleBuilder b;
  b.width = 80;
  b.ascii_only = ascii;
  const vorn::Console console = vorn::testing::detached_console(std::move(b));
  const std::string text = vorn::testing::plain(console.render(h, vorn::testing::options_at(console, width)));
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

std::vector<double> ramp(std::size_t n) {
  std::vector<double> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<double>(i));
  return v;
}

TEST(Heatmap, NoData) {
  Heatmap none;
  EXPECT_EQ(rows_of(none, 80), std::vector<std::string>{"no data"});
  Heatmap empty_rows;
  empty_rows.row("cpu", std::vector<double>{});
  EXPECT_EQ(rows_of(empty_rows, 80), std::vector<std::string>{"no data"});
}

TEST(Heatmap, ColumnsWithoutRows) {
  Heatmap h;
  h.columns({"a", "b"});
  EXPECT_EQ(rows_of(h, 80), (std::vector<std::string>{"a b", "0 [\u2591\u2592\u2593\u2588] 1"}));
}

TEST(Heatmap, ShadesAndMissing) {
  Heatmap h;
  h.row("a", std::vector<double>{0, 25, 50, 75, 100}).row("bb", std::vector<double>{100, kNaN});
  h.legend = true;
  const auto rows = rows_of(h, 80);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "a  \u2591\u2591\u2592\u2592\u2593\u2593\u2588\u2588\u2588\u2588");
  EXPECT_EQ(rows[1], "bb \u2588\u2588\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7");
  EXPECT_EQ(rows[2], "0 [\u2591\u2592\u2593\u2588] 100  \u00B7 no data");
  const auto ascii = rows_of(h, 80, true);
  EXPECT_EQ(ascii[1], "bb @@????????");
  EXPECT_EQ(ascii[2], "0 [.:-=+*#%@] 100  ? no data");
}

TEST(Heatmap, Layouts) {
  struct Case {
    const char* name;
    std::string label;
    std::size_t values;
    std::size_t width;
    std::string row;
  };
  const std::vector<Case> cases = {
      // Room for two cells a value (0 to 2 take the lowest shade, which is
      // drawn, never a blank).
      {"wide", "cpu", 10, 80, "cpu \u2591\u2591\u2591\u2591\u2591\u2591\u2592\u2592\u2592\u2592\u2593\u2593\u2593\u2593\u2588\u2588\u2588\u2588\u2588\u2588"},
      // Labels cut to 3 cells, one cell a value.
      {"cut labels", "requests", 8, 12, "re\u2026 \u2591\u2591\u2592\u2592\u2593\u2593\u2588\u2588"},
      // Merged cells: 0-1, 2-4, 5-6, 7-9 with the means 0.5, 3, 5.5 and 8.
      {"merged", "a", 10, 6, "a \u2591\u2592\u2593\u2588"},
  };
  for (const Case& c : cases) {
    Heatmap h;
    h.legend = false;
    h.row(c.label, ramp(c.values));
    EXPECT_EQ(rows_of(h, c.width)[0], c.row) << c.name;
  }
}

TEST(Heatmap, HeaderSkipsTouchingLabels) {
  Heatmap h;
  h.legend = false;
  h.columns({"Mon", "Tue", "Wed", "Thu"}).row("x", std::vector<double>{1, 2, 3, 4});
  EXPECT_EQ(rows_of(h, 10)[0], "  Mon Wed");
  // Control characters in labels are removed.
  Heatmap evil;
  evil.legend = false;
  evil.cell_width(4).columns({"\x1b]0;t\x07"}).row("r\x1b[2J", std::vector<double>{1});
  const auto rows = rows_of(evil, 40);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "     ]0;t");
  EXPECT_EQ(rows[1], "r[2J \u2593\u2593\u2593\u2593");  // 1 on the scale 0 .. 2
}

// A joined emoji (a family: three people and two joiners) measures two cells
// but its characters split into six cell units: it is placed only where all
// six fit, and never written past the end of the header row.
TEST(Heatmap, HeaderOfJoinedEmojiStaysInTheRow) {
  const std::string family = "\U0001F468\u200d\U0001F469\u200d\U0001F467";
  Heatmap h;
  h.legend = false;
  h.cell_width(1).columns({family, "y", "z"}).row("a", std::vector<double>{1, 2, 3});
  EXPECT_EQ(rows_of(h, 8)[0], "   y");
  Heatmap wide;
  wide.legend = false;
  wide.cell_width(2).columns({family, "y", "z", "w", "v"}).row("a", std::vector<double>{1, 2, 3, 4, 5});
  // The family's six units cover the cells of y and z; w would touch it.
  EXPECT_EQ(rows_of(wide, 12)[0], "  " + family + "  v");
}

TEST(Heatmap, ScaleCellWidthAndMeasure) {
  Heatmap h;
  h.row("a", std::vector<double>{0, 10});
  EXPECT_EQ(h.scale(), (std::pair<double, double>{0, 10}));
  h.range_min = 0;
  h.range_max = 100;
  EXPECT_EQ(h.scale(), (std::pair<double, double>{0, 100}));
  EXPECT_EQ(h.cell_width(0).cell_cells, 1u);

  vorn::ConsoleBuilder b;
  b.width = 200;
  const vorn::Console console = vorn::testing::detached_console(std::move(b));
  Heatmap m;
  m.legend = false;
  m.row("abc", ramp(10));
  EXPECT_EQ(m.measure(console, vorn::testing::options_at(console, 200)), (vorn::Measurement{10, 24}));
  EXPECT_EQ(m.measure(console, vorn::testing::options_at(console, 20)), (vorn::Measurement{10, 20}));
  Heatmap none;
  EXPECT_EQ(none.measure(console, vorn::testing::options_at(console, 5)), (vorn::Measurement{5, 5}));
}

TEST(Heatmap, HugeValuesAverageWithoutOverflow) {
  Heatmap h;
  h.legend = false;
  const double big = std::numeric_limits<double>::max();
  h.row("a", std::vector<double>{big, big, 0, 0});
  // Two cells a pair of values at width 3 (label "a" and a space leave 1... merged to 1 cell).
  const auto rows = rows_of(h, 4);
  EXPECT_EQ(rows[0].find("\u00B7"), std::string::npos);
}

}  // namespace
}  // namespace vorn_ext::chart::heatmap
