/*
 * Checks how an axis is laid out over a limited number of cells. A request carries the range, the
 * cell counts that may be used and the wanted number of ticks; fit() turns it into a cell count, a
 * start value, a value per cell and labels at cell offsets. The fit then maps values back to cells
 * through position(). The helpers that judge whether a label reads back as its value are tested on
 * their own.
 */
#include "vorn_ext/chart/axis.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorn_ext::chart::axis {
namespace {

using Labels = std::vector<std::pair<std::size_t, std::string>>;

AxisRequest request(double low, double high, std::vector<std::size_t> cells, std::size_t ticks = 5,
                    ValueFormat format = ValueFormat::compact()) {
  AxisRequest r;
  r.format = format;
  r.cells = std::move(cells);
  r.low = low;
  r.high = high;
  r.ticks = ticks;
  return r;
}

TEST(AxisFit, NoCells) {
  // A first candidate of zero gives the same empty fit as no candidates, even though 10 follows
  // it.
  for (const auto& cells : {std::vector<std::size_t>{}, std::vector<std::size_t>{0, 10}}) {
    const AxisFit f = fit(request(0, 10, cells));
    EXPECT_TRUE(f.labels.empty());
    EXPECT_EQ(f.cells, 0u);
    EXPECT_EQ(f.start, 0.0);
    EXPECT_EQ(f.unit, 0.0);
  }
}

TEST(AxisFit, Layouts) {
  struct Case {
    const char* name;
    AxisRequest request;
    std::size_t cells;
    double start, unit;
    Labels labels;
  };
  AxisRequest fitted = request(0, 100, {50});
  fitted.fit_labels = true;
  AxisRequest infinite = request(0, std::numeric_limits<double>::infinity(), {20});
  AxisRequest exact_span = request(0, 10, {10}, 3);
  exact_span.exact_span = true;
  // In the finite cases a label must equal start + offset * unit: with unit 2, the label at cell
  // 10 reads 20. For the range 0 to 1, 8 cells win over the first-listed 7 because a cell is then
  // worth 0.125 and the labels fall on exact quarters. An infinite limit gives an infinite unit
  // and an end label of "-".
  const std::vector<Case> cases = {
      {"hundred over fifty", request(0, 100, {50}), 50, 0, 2,
       {{0, "0"}, {10, "20"}, {20, "40"}, {30, "60"}, {40, "80"}, {50, "100"}}},
      {"fitted labels", fitted, 50, 0, 2,
       {{0, "0"}, {10, "20"}, {20, "40"}, {30, "60"}, {40, "80"}, {50, "100"}}},
      {"preferred length given up", request(0, 1, {7, 6, 8, 5, 9}), 8, 0, 0.125,
       {{0, "0"}, {2, "0.25"}, {4, "0.5"}, {6, "0.75"}, {8, "1"}}},
      {"infinite span", infinite, 20, 0, std::numeric_limits<double>::infinity(),
       {{0, "0"}, {20, "-"}}},
      {"exact span", exact_span, 10, 0, 1, {{0, "0"}, {5, "5"}, {10, "10"}}},
  };
  for (const Case& c : cases) {
    const AxisFit f = fit(c.request);
    EXPECT_EQ(f.cells, c.cells) << c.name;
    EXPECT_EQ(f.start, c.start) << c.name;
    EXPECT_EQ(f.unit, c.unit) << c.name;
    EXPECT_EQ(f.labels, c.labels) << c.name;
  }
}

TEST(AxisFit, InexactLabels) {
  // Steps of 1250 write as 1.2k in compact form: never taken as such.
  const AxisFit compact = fit(request(0, 5000, {40}, 5));
  for (const auto& [offset, label] : compact.labels) {
    EXPECT_NE(label, "1.2k") << offset;
    EXPECT_NE(label, "3.7k") << offset;
  }
  // With decimals, inexact labels make the layout unusable: 0.125 steps with
  // one decimal fall back to the two-label axis or to exact steps.
  const AxisFit decimals = fit(request(0, 1, {8}, 5, ValueFormat::with_decimals(1)));
  for (const auto& [offset, label] : decimals.labels) {
    // The value is rebuilt from the cell the label sits on, so a label that is right for the
    // wanted tick but drawn in the wrong cell fails too.
    EXPECT_TRUE(exact(label, decimals.start + static_cast<double>(offset) * decimals.unit))
        << label;
  }
  // Labels of two cells need spacings of at least four.
  AxisRequest tight = request(0, 99, {12}, 12);
  tight.fit_labels = true;
  const AxisFit f = fit(tight);
  for (std::size_t i = 1; i < f.labels.size(); ++i) {
    EXPECT_GE(f.labels[i].first - f.labels[i - 1].first, f.labels[i].second.size() + 2);
  }
}

TEST(AxisFit, Position) {
  const AxisFit f = fit(request(0, 100, {50}));
  struct Case {
    double value, want;
  };
  // Values outside the range clamp to the nearer end, but NaN and infinity both map to 0, so
  // infinity does not land on the far end as 1000 does.
  const std::vector<Case> cases = {{0, 0},     {100, 50}, {50, 25},  {-10, 0},
                                   {1000, 50}, {std::numeric_limits<double>::quiet_NaN(), 0},
                                   {std::numeric_limits<double>::infinity(), 0}};
  for (const Case& c : cases) EXPECT_EQ(f.position(c.value), c.want) << c.value;
  EXPECT_EQ(AxisFit{}.position(3), 0.0);
  // An axis of zero span is widened around its value.
  const AxisFit flat{{}, 10, 5, 0};
  EXPECT_EQ(flat.position(5), 5.0);
}

TEST(AxisLabels, Exactness) {
  struct Case {
    std::string label;
    double value;
    bool want;
  };
  // The text is read back, suffix or exponent included, and compared with the value. The sum 0.1 +
  // 0.2 is not the double 0.3, so the comparison has to allow for rounding error, while 1.2k for
  // 1234 is still refused. Texts without a number are inexact even for 0.
  const std::vector<Case> cases = {
      {"1.2k", 1200, true}, {"1.2k", 1234, false}, {"", 0, false},    {"-", 0, false},
      {"0", 0, true},       {"0.5", 0.5, true},    {"1.0e15", 1e15, true},
      {"2.0M", 2e6, true},  {"k", 0, false},       {"0.3", 0.1 + 0.2, true},
  };
  for (const Case& c : cases) EXPECT_EQ(exact(c.label, c.value), c.want) << c.label;

  const auto plain = exact_labels(ValueFormat::compact(), {0, 1000, 2000});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->first, (std::vector<std::string>{"0", "1.0k", "2.0k"}));
  EXPECT_FALSE(plain->second);
  // The flag in second tells that the compact form was given up, here because 1250 would shorten
  // to 1.2k.
  const auto fallback = exact_labels(ValueFormat::compact(), {0, 1250, 2.5e-5, 2e15});
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->first, (std::vector<std::string>{"0", "1250", "2.5e-5", "2e15"}));
  EXPECT_TRUE(fallback->second);
  // A fixed number of decimals has no longer form to fall back on, so 0.25 at one decimal yields
  // no labels.
  EXPECT_FALSE(exact_labels(ValueFormat::with_decimals(1), {0.25}));
  EXPECT_FALSE(exact_labels(ValueFormat::compact(), {1, std::numeric_limits<double>::quiet_NaN()}));
  EXPECT_EQ(exact_label(ValueFormat::compact(), 1250), "1250");
  EXPECT_EQ(exact_label(ValueFormat::compact(), 1000), "1.0k");
}

}  // namespace
}  // namespace vorn_ext::chart::axis
