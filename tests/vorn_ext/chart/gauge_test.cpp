/*
 * Tests gauges, bullet charts and KPI cards by their rendered rows. A gauge puts a label, a bar, a
 * value and the current band side by side, and fit_columns shares the width among them; full-width
 * gauges add a scale row and, where needed, a legend. A bullet chart stacks gauges on common
 * columns. A card stacks a label with its status, a value, a delta, a caption or a trend, and
 * draws a border if there is room. Both halves split the plain text into rows, but just the gauge
 * half strips trailing spaces.
 */
#include "vorn_ext/chart/gauge.h"
#include "vorn_ext/chart/kpi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support.h"
#include "vorn/cells.h"
#include "vorn/console.h"

namespace vorn_ext::chart::gauge {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Colour also makes the console a terminal. The width here is a default, since the tests pass
// theirs through options_at.
vorn::Console gauge_console(bool color, std::size_t width = 80) {
  vorn::ConsoleBuilder b;
  b.width = width;
  if (color) b.color_system = vorn::ColorSystem::Truecolor;
  b.is_terminal = color;
  return vorn::testing::detached_console(std::move(b));
}

// Removes the spaces that pad a row, so the expected strings can end at the last visible
// character. Tests of right-hand padding cannot use it.
std::vector<std::string> rows_of(const vorn::Renderable& r, std::size_t width) {
  const vorn::Console console = gauge_console(false);
  const std::string text = vorn::testing::plain(console.render(r, vorn::testing::options_at(console, width)));
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    // On the last row nl is npos; npos - start is still larger than the rest of the text, and
    // substr stops at the end.
    std::string row = text.substr(start, nl - start);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out.push_back(row);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The bands end at 50 and 80 on a scale to 100, which leaves the last fifth without a band.
Gauge banded(double value) {
  Gauge g("CPU", value);
  g.min = 0;
  g.max = 100;
  g.band({"ok", "green", 50}).band({"warning", "yellow", 80});
  return g;
}

TEST(Gauge, BandOrderAndCurrentBand) {
  Gauge g("x", 0);
  // The two bands at 80 must keep the order in which they were added, since the lookup returns the
  // first match.
  g.band({"first", std::nullopt, 80}).band({"low", std::nullopt, 50}).band({"second", std::nullopt, 80});
  std::vector<std::string> order;
  for (const Band& b : g.bands) order.push_back(b.label);
  EXPECT_EQ(order, (std::vector<std::string>{"low", "first", "second"}));
  struct Case {
    double value;
    const char* band;
  };
  // A band includes its limit, so 50 is still low, and 50.5 falls in the first of the two bands at
  // 80. Beyond the last limit, and for NaN, there is no band.
  for (const Case& c : {Case{50, "low"}, Case{50.5, "first"}, Case{81, nullptr}, Case{kNaN, nullptr}}) {
    g.value = c.value;
    const Band* b = g.current_band();
    // Both sides become optional strings because building a string from a null pointer is
    // undefined and comparing the pointers would compare addresses.
    EXPECT_EQ(b ? std::optional<std::string>(b->label) : std::nullopt,
              c.band ? std::optional<std::string>(c.band) : std::nullopt);
  }
  // Total order: -NaN, -inf, -1, -0, +0, 1, +inf, +NaN, whatever order they come in.
  Gauge t("t", 0);
  const double inf = std::numeric_limits<double>::infinity();
  for (double v : {kNaN, 1.0, 0.0, -inf, -0.0, inf, -1.0, -kNaN}) t.band({"", std::nullopt, v});
  std::vector<std::string> shown;
  // The sign is added in front of the number's own sign, so -1 shows as "--1.000000". The prefix
  // makes the sign bit explicit for NaN and zero.
  for (const Band& b : t.bands) shown.push_back((std::signbit(b.upto) ? "-" : "+") + std::to_string(b.upto));
  EXPECT_EQ(shown, (std::vector<std::string>{"--nan", "--inf", "--1.000000", "--0.000000", "+0.000000",
                                             "+1.000000", "+inf", "+nan"}));
  // Sorting a whole list once orders it as adding its bands one by one does,
  // equal limits in the order given.
  std::vector<Band> given;
  Gauge one_by_one("o", 0);
  for (double v : {3.0, kNaN, 1.0, 3.0, -0.0, 1.0, 0.0, -kNaN, 3.0}) {
    // The label is the position in the input, so the final order reveals how ties were resolved:
    // 1.0 was given at positions 2 and 5, and 3.0 at 0, 3 and 8.
    given.push_back({std::to_string(given.size()), std::nullopt, v});
    one_by_one.band(given.back());
  }
  sort_bands(given);
  std::vector<std::string> sorted_once, added;
  for (const Band& b : given) sorted_once.push_back(b.label);
  for (const Band& b : one_by_one.bands) added.push_back(b.label);
  EXPECT_EQ(sorted_once, added);
  EXPECT_EQ(added, (std::vector<std::string>{"7", "4", "6", "2", "5", "0", "3", "8", "1"}));
}

TEST(Gauge, Lines) {
  // Without limits the single value sets the scale, and 42 fills the default 20 cells.
  EXPECT_EQ(rows_of(Gauge("CPU", 42), 80), std::vector<std::string>{"CPU " + repeat("\u2588", 20) + " 42"});
  Gauge quarter("CPU", 25);
  quarter.min = 0, quarter.max = 100;
  EXPECT_EQ(rows_of(quarter, 80)[0], "CPU " + repeat("\u2588", 5) + repeat("\u2591", 15) + " 25");
  // On a scale of 100 over 20 cells a cell is worth 5. The value 10 fills 2 cells, the first band
  // runs on to cell 10, the second takes 6 cells up to 80, and the rest has the plain track.
  EXPECT_EQ(rows_of(banded(10), 80)[0], "CPU \u2588\u2588" + repeat("\u2591", 8) + repeat("\u2592", 6) +
                                             repeat("\u2591", 4) + " 10 ok");
  Gauge target = quarter;
  target.target = 75;
  // The offset is in bytes: 4 for "CPU " and 3 for each of the 15 glyphs before the marker at 75.
  EXPECT_EQ(rows_of(target, 80)[0].substr(4 + 15 * 3, 3), "\u2502");
  // A target at the upper limit would fall on cell 20, just past the bar, so it is drawn in the
  // last cell.
  target.target = 100;
  EXPECT_EQ(rows_of(target, 80)[0], "CPU " + repeat("\u2588", 5) + repeat("\u2591", 14) + "\u2502 25");
  Gauge below = quarter, above = quarter, nan = banded(kNaN);
  // The bar is clamped to its ends, but the printed number keeps the real value.
  below.value = -5, above.value = 500;
  EXPECT_EQ(rows_of(below, 80)[0], "CPU " + repeat("\u2591", 20) + " -5");
  EXPECT_EQ(rows_of(above, 80)[0], "CPU " + repeat("\u2588", 20) + " 500");
  EXPECT_EQ(rows_of(nan, 80)[0], "CPU " + repeat("\u2591", 10) + repeat("\u2592", 6) + repeat("\u2591", 4) + " -");
  // ASCII: look-alikes for the label and the ASCII track.
  Gauge ascii = banded(10);
  ascii.label = "\u2192CPU";
  ascii.charset = Charset::Ascii;
  EXPECT_EQ(rows_of(ascii, 80)[0], ">CPU ##" + repeat(".", 8) + repeat(":", 6) + repeat(".", 4) + " 10 ok");
}

TEST(Gauge, ColumnFitting) {
  struct Case {
    std::size_t width;
    GaugeColumns want;
  };
  const GaugeColumns natural{5, 20, 2, 0};
  // The columns are label, bar, value and band, with one gap between those in use. At 13 the bar
  // is down to 4 cells: 5 + 1 + 4 + 1 + 2. At 12 the value goes and its cells return to the bar,
  // at 9 the label is cut, and at 5 it is dropped. The bar keeps at least one cell even at width
  // 0.
  for (const Case& c : {Case{80, {5, 20, 2, 0}}, Case{13, {5, 4, 2, 0}}, Case{12, {5, 6, 0, 0}},
                        Case{9, {4, 4, 0, 0}}, Case{5, {0, 5, 0, 0}}, Case{0, {0, 1, 0, 0}}}) {
    EXPECT_EQ(fit_columns(natural, false, c.width), c.want) << c.width;
  }
  // Full width gives the bar what is left: 60 less 3, 2 and two gaps is 53.
  EXPECT_EQ(fit_columns({3, 20, 2, 0}, true, 60), (GaugeColumns{3, 53, 2, 0}));
  EXPECT_EQ(fit_columns({3, 20, 2, 4}, false, 32), (GaugeColumns{3, 20, 2, 4}));
  EXPECT_EQ(fit_columns({3, 20, 2, 4}, false, 30), (GaugeColumns{3, 18, 2, 4}));
  // The band is the first column to go: 3 + 1 + 5 + 1 + 2 fills the 12 cells without it.
  EXPECT_EQ(fit_columns({3, 20, 2, 4}, false, 12), (GaugeColumns{3, 5, 2, 0}));
  const auto cut = rows_of(Gauge("Label", 42), 9);
  EXPECT_EQ(cut[0], "Lab\u2026 " + repeat("\u2588", 4));
}

TEST(Gauge, ScaleRowAndLegend) {
  Gauge g("CPU", 42);
  g.min = 0, g.max = 100, g.full_width = true;
  // Label column 4, value column 3: a 20-cell bar at width 27.
  auto scale_row = [](const Gauge& gauge, std::size_t width) { return rows_of(gauge, width).at(1); };
  EXPECT_EQ(scale_row(g, 27), "    0                100");
  EXPECT_EQ(rows_of(g, 27).size(), 2u);  // no legend
  Gauge t = g;
  t.target = 50;
  EXPECT_EQ(scale_row(t, 27), "    0        50      100");
  // A target of 2 falls in the bar's first cell, where the 0 already stands, so its label is left
  // out.
  t.target = 2;
  EXPECT_EQ(scale_row(t, 27), "    0                100");
  Gauge b = g;
  b.band({"low", std::nullopt, 30}).band({"mid", std::nullopt, 70}).band({"top", std::nullopt, 100});
  // Band column "low" added: bar 20 at width 31.
  EXPECT_EQ(scale_row(b, 31), "    0    30      70  100");
  // Two entries of 14 cells and a gap of 2 fit in 31, and the third wraps. The two track shades
  // alternate, so the first and third bands look the same.
  EXPECT_EQ(rows_of(b, 31).at(2), "\u2591 low up to 30  \u2592 mid up to 70");
  EXPECT_EQ(rows_of(b, 31).at(3), "\u2591 top up to 100");
  Gauge u("CPU", 42);
  u.min = 0, u.max = 100, u.full_width = true, u.unit = "%", u.target = 75;
  // The unit makes the value column one cell wider, so the bar is 20 cells at width 28.
  const auto rows = rows_of(u, 28);
  EXPECT_EQ(rows[1].substr(0, 6), "    0%");
  EXPECT_EQ(rows[1].substr(rows[1].size() - 4), "100%");
  EXPECT_EQ(rows.back(), "\u2502 target 75%");
  Gauge nan_target = g;
  nan_target.target = kNaN;
  EXPECT_EQ(rows_of(nan_target, 27).back(), "\u2502 target -");
}

TEST(Gauge, Measure) {
  const vorn::Console console = gauge_console(false);
  const auto at = [&](std::size_t w) { return vorn::testing::options_at(console, w); };
  // The maximum is 3 + 1 + 20 + 1 + 2, the label, bar and value with their gaps; the minimum is
  // the shortest bar.
  EXPECT_EQ(Gauge("CPU", 42).measure(console, at(80)), (vorn::Measurement{4, 27}));
  Gauge full("CPU", 42);
  full.full_width = true;
  EXPECT_EQ(full.measure(console, at(60)), (vorn::Measurement{4, 60}));
  BulletChart empty;
  EXPECT_EQ(empty.measure(console, at(80)), (vorn::Measurement{7, 7}));
  EXPECT_EQ(rows_of(empty, 80), std::vector<std::string>{"no data"});
}

TEST(BulletChart, AlignsColumns) {
  BulletChart c;
  c.gauge(Gauge("a", 5)).gauge(Gauge("longer", 123));
  const auto rows = rows_of(c, 80);
  ASSERT_EQ(rows.size(), 2u);
  // Short labels are padded on the right to the longest one, and values are aligned on the right,
  // so the bars start and end in the same columns.
  EXPECT_EQ(rows[0].substr(0, 7), "a      ");
  EXPECT_EQ(rows[1].substr(0, 7), "longer ");
  EXPECT_EQ(rows[0].substr(rows[0].size() - 4), "   5");
  EXPECT_EQ(rows[1].substr(rows[1].size() - 4), " 123");
  EXPECT_EQ(vorn::cells::cell_len(rows[0]), vorn::cells::cell_len(rows[1]));
}

TEST(Gauge, Styles) {
  const vorn::Console low = gauge_console(false);
  for (const auto& seg : low.render(banded(10), vorn::testing::options_at(low, 80))) EXPECT_FALSE(seg.style);
  const vorn::Console high = gauge_console(true);
  bool green_fill = false;
  // The fill takes the style of the band the value lies in: 10 is in the green one. If several
  // segments held the fill, the last would decide.
  for (const auto& seg : high.render(banded(10), vorn::testing::options_at(high, 80))) {
    if (seg.text.find("\u2588") != std::string::npos) green_fill = seg.style == vorn::Style::parse("green").value();
  }
  EXPECT_TRUE(green_fill);
  // Control characters in labels, units and band labels never reach the output.
  Gauge evil("\x1b[2Jcpu", 10);
  evil.unit = "\x07%";
  evil.band({"o\x1b]8;;k", std::nullopt, 50});
  // Full width adds the scale and the legend, so the unit and the band label are checked there as
  // well as in the bar row.
  evil.full_width = true;
  for (const auto& seg : high.render(evil, vorn::testing::options_at(high, 60))) {
    for (char ch : seg.text) EXPECT_FALSE(ch == '\x1b' || ch == '\x07');
  }
}

}  // namespace
}  // namespace vorn_ext::chart::gauge

namespace vorn_ext::chart::kpi {
namespace {

// Trailing spaces are kept, because a card's padding and right border are part of what is
// compared.
std::vector<std::string> card_rows(const KpiCard& card, std::size_t width, bool ascii = false) {
  vorn::ConsoleBuilder b;
  b.width = 80;
  b.ascii_only = ascii;
  const vorn::Console console = vorn::testing::detached_console(std::move(b));
  const std::string text = vorn::testing::plain(console.render(card, vorn::testing::options_at(console, width)));
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// The base card of the tests below, with a unit, a positive delta and a status; each test copies
// it and changes what it needs.
KpiCard revenue() {
  KpiCard c("Revenue", 1234.5);
  c.unit = "\u20ac";
  c.delta = std::pair{DeltaKind::Percent, 12.5};
  c.status = KpiStatus::Ok;
  return c;
}

TEST(KpiCard, RevenueCard) {
  const KpiCard c = revenue();
  // The first row is the widest: "Revenue", a gap and the 4 cells of the status make 12, and the
  // border with its inner spaces adds 4.
  EXPECT_EQ(c.natural_width(false, std::nullopt), 16u);
  EXPECT_EQ(card_rows(c, 80), (std::vector<std::string>{"\u256d" + std::string() + "\u2500\u2500\u2500\u2500\u2500"
                                                            "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256e",
                                                        "\u2502 Revenue \u2713 ok \u2502",
                                                        "\u2502 1.2k \u20ac       \u2502",
                                                        "\u2502 \u25b2 +12.5%     \u2502",
                                                        "\u2570\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                                                        "\u2500\u2500\u2500\u2500\u2500\u2500\u256f"}));
  const auto ascii = card_rows(c, 80, true);
  EXPECT_EQ(ascii[0], "+--------------+");
  EXPECT_EQ(ascii[1], "| Revenue + ok |");
  EXPECT_EQ(ascii[3], "| ^ +12.5%     |");
}

TEST(KpiCard, DeltaTexts) {
  struct Case {
    DeltaKind kind;
    double x;
    std::optional<std::size_t> decimals;
    std::string text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The arrow follows the sign of the raw number, while the text shows the rounded one: 0.001
  // still points up but reads 0%, without a plus. Zero and NaN use the equals sign, and NaN gets
  // no percent sign.
  for (const Case& c : {Case{DeltaKind::Percent, 12.5, {}, "\u25b2 +12.5%"}, Case{DeltaKind::Percent, 0.001, {}, "\u25b2 0%"},
                        Case{DeltaKind::Absolute, -3, 2, "\u25bc -3.00"}, Case{DeltaKind::Absolute, 0, {}, "= 0"},
                        Case{DeltaKind::Percent, nan, {}, "= -"}, Case{DeltaKind::Absolute, 1500, {}, "\u25b2 +1.5k"}}) {
    KpiCard k("k", 1);
    // The delta shares the card's number format, so two decimals turn -3 into -3.00.
    if (c.decimals) k.format = ValueFormat::with_decimals(*c.decimals);
    k.delta = std::pair{c.kind, c.x};
    EXPECT_EQ(k.delta_text(false), c.text);
  }
  EXPECT_EQ(KpiCard("k", 1).delta_text(false), std::nullopt);
}

TEST(KpiCard, DeltaStyles) {
  vorn::ConsoleBuilder b;
  b.width = 80;
  b.color_system = vorn::ColorSystem::Truecolor;
  b.is_terminal = true;
  const vorn::Console console = vorn::testing::detached_console(std::move(b));
  // Finds the delta by its text, so it works just for the two deltas used here and gives no style
  // if the delta is not drawn.
  auto delta_style = [&](const KpiCard& card) {
    std::optional<vorn::Style> style;
    for (const auto& seg : console.render(card, vorn::testing::options_at(console, 80))) {
      if (seg.text.find("12.5%") != std::string::npos || seg.text.find("= 0") != std::string::npos) style = seg.style;
    }
    return style;
  };
  KpiCard good = revenue(), bad = revenue(), flat = revenue();
  // The same rise of 12.5% counts as bad once lower values are better; a zero delta is flat.
  bad.higher_is_better = false;
  flat.delta = std::pair{DeltaKind::Absolute, 0.0};
  EXPECT_EQ(delta_style(good), theme_style(console, "chart.delta.good"));
  EXPECT_EQ(delta_style(bad), theme_style(console, "chart.delta.bad"));
  EXPECT_EQ(delta_style(flat), theme_style(console, "chart.delta.flat"));
}

TEST(KpiCard, CaptionsWidthsAndBorders) {
  KpiCard caption_only("Users", 10);
  caption_only.caption = "daily";
  caption_only.border = false;
  // Without a border, rows are still padded to the widest one.
  EXPECT_EQ(card_rows(caption_only, 80), (std::vector<std::string>{"Users", "10   ", "daily"}));
  KpiCard crowded("Users", 10);
  crowded.delta = std::pair{DeltaKind::Absolute, 1234567.0};
  crowded.caption = "since the start";
  crowded.width(12);
  EXPECT_EQ(card_rows(crowded, 80)[3], "\u2502 \u25b2 +1.2M  \u2502");  // 8 cells inside: no room for the caption
  // The border and its inner spaces use 4 cells, so a card of 4 is drawn bare, while one of 5
  // keeps the border around a single cell.
  KpiCard four = revenue();
  four.width(4);
  // The status text takes the whole inner width, leaving no room for the label.
  EXPECT_EQ(card_rows(four, 80), (std::vector<std::string>{"\u2713 ok", "1.2\u2026", "\u25b2 +\u2026"}));
  KpiCard five = revenue();
  five.width(5);
  EXPECT_EQ(card_rows(five, 80)[1], "\u2502 \u2026 \u2502");
  KpiCard zero("z", 1);
  // A width of 0 is raised to 1.
  EXPECT_EQ(zero.width(0).fixed_width, std::optional<std::size_t>(1));
  // Expand takes the render width; its measurement keeps the border's minimum.
  KpiCard wide = revenue();
  wide.expand = true;
  EXPECT_EQ(vorn::cells::cell_len(card_rows(wide, 60)[0]), 60u);
  const vorn::Console console = vorn::testing::detached_console(80);
  EXPECT_EQ(wide.measure(console, vorn::testing::options_at(console, 60)), (vorn::Measurement{8, 60}));
  // Without expand the maximum is the natural width, 16, and not the 60 on offer.
  EXPECT_EQ(revenue().measure(console, vorn::testing::options_at(console, 60)), (vorn::Measurement{8, 16}));
}

TEST(KpiCard, TrendAndCleaning) {
  KpiCard c("Load", 3);
  c.trend({1, 2, 3, 4});
  c.border = false;
  // Points are spread from the lowest to the highest glyph: 1 takes the first of eight levels, 4
  // the last, and 2 and 3 round to the third and sixth. The ASCII form has its own glyphs.
  EXPECT_EQ(card_rows(c, 80).back(), "\u2581\u2583\u2586\u2588");
  EXPECT_EQ(card_rows(c, 80, true).back(), "_-+#");
  KpiCard evil("\x1b[31mred", 1);
  evil.caption = "cap\x07";
  evil.unit = "\x1b]0;x\x07";
  for (const std::string& row : card_rows(evil, 80)) EXPECT_EQ(row.find_first_of("\x1b\x07"), std::string::npos);
}

}  // namespace
}  // namespace vorn_ext::chart::kpi
