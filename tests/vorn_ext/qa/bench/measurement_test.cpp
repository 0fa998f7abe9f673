/*
 * Turns fixed sample lists into statistics whose results are known exactly, then checks how a
 * Bench corrects its limits and times. Only the last two tests measure real renders. They check
 * counts and the width, and of the timing only that it is above zero, so they do not depend on the
 * machine's speed.
 */
#include "vorn_ext/qa/bench/measurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/segment.h"
#include "vorn_ext/qa/common_text.h"

namespace vorn_ext::qa::bench {
namespace measurement_test {

// Counts renders and records the width it was asked for.
struct Counted final : vorn::Renderable {
  // Mutable because vorn_render is const. The count covers warm-up renders as well as timed ones.
  mutable std::size_t renders = 0;
  mutable std::size_t width = 0;
  std::vector<vorn::Segment> vorn_render(const vorn::Console&,
                                         const vorn::ConsoleOptions& options) const override {
    ++renders;
    width = options.max_width;
    return {vorn::Segment("cell", vorn::Style::parse("bold").value()), vorn::Segment::line()};
  }
};

TEST(QaBenchMeasurement, Statistics) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> samples;
    std::uint64_t n;
    double mean, median, stddev, p95, min, max;
  };
  // The deviation divides by n - 1: for 1 to 4 the squares add up to 5, over 3. An even count
  // takes the mean of the two middle values as its median, here 2.5. Non-finite samples are
  // dropped before counting, so the fourth case has one sample. One sample has a deviation of 0,
  // and none gives zeros throughout.
  const Case cases[] = {
      {{3, 1, 2}, 3, 2, 2, 1, 3, 1, 3},
      {{1, 2, 3, 4}, 4, 2.5, 2.5, std::sqrt(5.0 / 3.0), 4, 1, 4},
      {{5}, 1, 5, 5, 0, 5, 5, 5},
      {{nan, 1, inf, -inf}, 1, 1, 1, 0, 1, 1, 1},
      {{}, 0, 0, 0, 0, 0, 0, 0},
      {{-2, 2}, 2, 0, 0, std::sqrt(8.0), 2, -2, 2},
  };
  for (const Case& c : cases) {
    const Measurement m = Measurement::from_samples("b", c.samples);
    EXPECT_EQ(m.name, "b");
    EXPECT_EQ(m.samples, c.n);
    EXPECT_DOUBLE_EQ(m.mean, c.mean);
    EXPECT_DOUBLE_EQ(m.median, c.median);
    EXPECT_DOUBLE_EQ(m.stddev, c.stddev);
    EXPECT_EQ(m.p95, c.p95);
    EXPECT_EQ(m.min, c.min);
    EXPECT_EQ(m.max, c.max);
    EXPECT_EQ(m.unit, "ns");
  }
}

TEST(QaBenchMeasurement, NearestRankPercentileAndSignedZeroOrder) {
  std::vector<double> twenty(20);
  std::iota(twenty.begin(), twenty.end(), 1.0);
  // Rank 0.95 x 20 = 19 picks the 19th value itself; interpolating between neighbours would give
  // 19.05.
  EXPECT_EQ(Measurement::from_samples("", twenty).p95, 19);
  std::vector<double> hundred(100);
  // Filled from the back, so the values run from 100 down to 1 and the result is right only if the
  // samples get sorted.
  std::iota(hundred.rbegin(), hundred.rend(), 1.0);  // descending input
  EXPECT_EQ(Measurement::from_samples("", hundred).p95, 95);
  const Measurement zeros = Measurement::from_samples("", std::vector<double>{0.0, -0.0});
  // The two zeros compare as equal, so an ordinary sort could leave them in input order and
  // EXPECT_EQ could not tell them apart. The sign bit shows that -0.0 is placed first.
  EXPECT_TRUE(std::signbit(zeros.min));
  EXPECT_FALSE(std::signbit(zeros.max));
}

TEST(QaBenchMeasurement, JsonKeysAndSummary) {
  Measurement m = Measurement::from_samples("table/render", std::vector<double>{1000.4, 2000.6, 3000.5});
  EXPECT_EQ(compact_json(m.to_json()),
            R"({"name":"table/render","samples":3,"mean":2000.5,"median":2000.6,"stddev":1000.0500037498125,)"
            R"("p95":3000.5,"min":1000.4,"max":3000.5,"unit":"ns"})");
  // Halves round to the even number: 2000.5 gives 2000 and 3000.5 gives 3000, while 2000.6 gives
  // 2001. The JSON form keeps the fractions.
  EXPECT_EQ(m.summary(), "table/render: mean 2000 ns, median 2001 ns, p95 3000 ns (3 samples)");
  m.mean = std::numeric_limits<double>::infinity();
  // JSON has no number for infinity, so null is written.
  EXPECT_NE(compact_json(m.to_json()).find(R"("mean":null)"), std::string::npos);
}

TEST(QaBenchMeasurement, SampleBounds) {
  struct Case {
    std::size_t min, max, want_min, want_max;
  };
  // The minimum is raised to at least 1, then the maximum to at least the minimum: 50 and 10
  // become 50 and 50.
  const Case cases[] = {{0, 0, 1, 1}, {50, 10, 50, 50}, {10, 10000, 10, 10000}, {3, 0, 3, 3}};
  for (const Case& c : cases) {
    const Bench b = Bench{}.samples(c.min, c.max);
    EXPECT_EQ(b.min_samples, c.want_min);
    EXPECT_EQ(b.max_samples, c.want_max);
  }
}

TEST(QaBenchMeasurement, TimesInSeconds) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double warmup, target;
    std::uint64_t want_warmup, want_target;
    const char* error;
  };
  // Seconds become nanoseconds. A finite negative time counts as 0, but negative infinity is
  // refused like the other non-finite values, and the message names the argument. A huge value
  // such as 1e300 stops at the largest signed 64-bit number.
  const Case cases[] = {
      {0.1, 1.0, 100'000'000, 1'000'000'000, nullptr},
      {-1, 0, 0, 0, nullptr},
      {std::nan(""), 1, 0, 0, "warmup must be a finite number of seconds, got nan"},
      {0, inf, 0, 0, "target_time must be a finite number of seconds, got inf"},
      {-inf, 0, 0, 0, "warmup must be a finite number of seconds, got -inf"},
      {1e300, 1, std::uint64_t(std::numeric_limits<std::int64_t>::max()), 1'000'000'000, nullptr},
  };
  for (const Case& c : cases) {
    auto b = Bench::from_seconds("n", c.warmup, c.target);
    if (c.error) {
      ASSERT_FALSE(b);
      EXPECT_EQ(b.error(), c.error);
      continue;
    }
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->name, "n");
    EXPECT_EQ(b->warmup_nanos, c.want_warmup);
    EXPECT_EQ(b->target_nanos, c.want_target);
    EXPECT_EQ(b->min_samples, 10u);
    EXPECT_EQ(b->max_samples, 10000u);
  }
}

TEST(QaBenchMeasurement, ZeroTimesStillRenderAndSample) {
  Counted r;
  // Both times become 0 and both sample limits 1, the least work a Bench can ask for.
  const Bench b = Bench::from_seconds("quick", -1, 0).value().samples(0, 0);
  const Measurement m = bench_renderable_with(b, r, 33);
  EXPECT_EQ(m.name, "quick");
  EXPECT_EQ(m.samples, 1u);  // min_samples 0 still takes one
  EXPECT_EQ(r.width, 33u);
  // One warm-up render and one batch of at least one render.
  EXPECT_GE(r.renders, 2u);
  EXPECT_GT(m.mean, 0);
}

TEST(QaBenchMeasurement, StopsAtMaxSamples) {
  Counted r;
  // The target of 60 seconds would keep the test running, so it is the limit of 5 samples that has
  // to end it.
  const Bench b = Bench::from_seconds("capped", 0, 60).value().samples(1, 5);
  const Measurement m = bench_renderable_with(b, r, 80);
  EXPECT_EQ(m.samples, 5u);
}

}  // namespace measurement_test
}  // namespace vorn_ext::qa::bench
