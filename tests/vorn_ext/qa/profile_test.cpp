/*
 * Checks the profiler's timing statistics, its number formatting, the counts taken from a render,
 * and the JSON and text reports. A counting renderable goes through profile() with known settings,
 * and the tests compare its own tallies with the figures in the result. Durations vary between
 * runs, so statistics and reports are tested on timings built from fixed samples, while real runs
 * are checked for sample counts and sizes. Golden files hold the expected reports.
 */
#include "vorn_ext/qa/profile.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/segment.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_ext/qa/common_text.h"

namespace vorn_ext::qa::profile {
namespace profile_test {

// Counts the calls of each operation and draws one styled word per line.
struct Counted final : vorn::Renderable {
  std::size_t lines = 1;
  mutable std::size_t renders = 0;
  mutable std::size_t measures = 0;
  // One entry per render in call order, so back() is the width of the latest render.
  mutable std::vector<std::size_t> widths;
  std::vector<vorn::Segment> vorn_render(const vorn::Console&,
                                         const vorn::ConsoleOptions& options) const override {
    ++renders;
    widths.push_back(options.max_width);
    std::vector<vorn::Segment> out;
    // Emitted once per render so the tests can tell counts that skip control segments from counts
    // that include them.
    out.push_back(vorn::Segment::make_control("\x1b[?25l"));
    for (std::size_t i = 0; i < lines; ++i) {
      // Four cells but five bytes in UTF-8, which keeps the cell count and the byte count apart.
      out.emplace_back("wörd", vorn::Style::parse("bold").value());
      out.push_back(vorn::Segment::line());
    }
    return out;
  }
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions&) const override {
    ++measures;
    return {4, 4};
  }
};

// Truecolor on a terminal makes the bold style cost bytes, which the byte counts in the tests rely
// on.
vorn::Console console_of(std::size_t width, bool ascii = false) {
  vorn::ConsoleBuilder b;
  b.width = width;
  b.color_system = vorn::ColorSystem::Truecolor;
  b.is_terminal = true;
  b.ascii_only = ascii;
  return vorn::testing::detached_console(std::move(b));
}

TEST(QaProfile, TimingStatistics) {
  struct Case {
    std::vector<std::uint64_t> nanos;
    Timing want;
  };
  std::vector<std::uint64_t> twenty;
  // Pushed from 20 down to 1, so the expected minimum and percentile come out right only if the
  // samples are put in order first.
  for (std::uint64_t i = 20; i >= 1; --i) twenty.push_back(i);
  // The expected values are samples, mean, median, p95, min, max. For 1 to 20 the sum is 210, so
  // the mean 10.5 is cut to 10, and p95 is the 19th value. No samples give zeros. Two UINT64_MAX
  // samples would overflow a 64-bit sum, yet the mean must still be exact.
  const Case cases[] = {
      {{1, 2, 3, 10}, {4, 4, 2, 10, 1, 10}},  // median 2.5 truncated
      {twenty, {20, 10, 10, 19, 1, 20}},
      {{7}, {1, 7, 7, 7, 7, 7}},
      {{}, {}},
      {{UINT64_MAX, UINT64_MAX}, {2, UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX}},
  };
  for (const Case& c : cases) EXPECT_EQ(Timing::from_samples(c.nanos), c.want);
}

TEST(QaProfile, FormatNanos) {
  struct Case {
    double x;
    bool ascii;
    const char* text;
  };
  // The unit is picked before rounding: 999'999 is below a million, so it stays in microseconds
  // and prints as 1000.00. Below 1000 ns a fraction shows one decimal and a whole number none.
  // With the ascii flag, "µs" becomes "us".
  const Case cases[] = {
      {1e9, false, "1.00 s"},         {1'500'000, false, "1.50 ms"}, {999'999, false, "1000.00 µs"},
      {2'500, false, "2.50 µs"},      {2'500, true, "2.50 us"},      {999.5, false, "999.5 ns"},
      {42, false, "42 ns"},           {0, false, "0 ns"},            {std::nan(""), false, "NaN ns"},
      {1e6, true, "1.00 ms"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_nanos(c.x, c.ascii), c.text);
}

TEST(QaProfile, DefaultsCountTheLastRender) {
  Counted r;
  r.lines = 2;
  const vorn::Console console = console_of(80);
  const Profile p = profile(r, console, ProfileSettings{});
  EXPECT_EQ(p.width, 80u);
  EXPECT_EQ(p.iterations, 20u);
  EXPECT_EQ(p.measure_time.samples, 20u);
  EXPECT_EQ(p.render_time.samples, 20u);
  EXPECT_EQ(r.renders, 22u);  // two warm-up renders
  // The two warm-up rounds render without measuring, hence 20 here against 22 renders.
  EXPECT_EQ(r.measures, 20u);
  EXPECT_FALSE(p.frame);
  EXPECT_FALSE(p.allocations);
  EXPECT_EQ(p.segments, 4u);  // the control segment is not counted
  EXPECT_EQ(p.lines, 2u);
  EXPECT_EQ(p.cells, 8u);
  // Bold on and off around each word, the control sequence, two line feeds.
  EXPECT_EQ(p.bytes, console.segments_to_string(r.vorn_render(console, console.options())).size());
  EXPECT_GT(p.bytes, 2 * std::string("wörd\n").size());
}

TEST(QaProfile, ZeroIterationsAndWidth) {
  Counted r;
  ProfileSettings settings;
  // Zero iterations and zero width are each raised to one, whereas zero warm-up stays zero, which
  // leaves exactly one render.
  settings.iterations = 0;
  settings.warmup = 0;
  settings.width = 0;
  const Profile p = profile(r, console_of(50), settings);
  EXPECT_EQ(p.iterations, 1u);
  EXPECT_EQ(p.width, 1u);
  EXPECT_EQ(r.renders, 1u);
  EXPECT_EQ(r.widths.back(), 1u);
  for (const Timing& t : {p.measure_time, p.render_time}) {
    EXPECT_EQ(t.samples, 1u);
    // With a single sample every statistic is that sample.
    EXPECT_EQ(t.mean, t.min);
    EXPECT_EQ(t.median, t.max);
    EXPECT_EQ(t.p95, t.max);
  }
  // The console's width when none is given.
  EXPECT_EQ(profile(r, console_of(50), ProfileSettings{}).width, 50u);
}

TEST(QaProfile, FrameCost) {
  Counted r;
  r.lines = 5;  // more lines than the frame holds
  ProfileSettings settings;
  settings.iterations = 3;
  // Width first, then height: a frame 10 cells wide and 3 lines high.
  settings.frame = std::make_pair(std::size_t{10}, std::size_t{3});
  const Profile p = profile(r, console_of(80), settings);
  ASSERT_TRUE(p.frame);
  EXPECT_EQ(p.frame->width, 10u);
  EXPECT_EQ(p.frame->height, 3u);
  EXPECT_EQ(p.frame->time.samples, 3u);
  // Three lines of ten cells joined by two line feeds, plus the colour
  // sequences; the control segment of the render is kept.
  EXPECT_GE(p.frame->bytes, 32u);
  // The plain renders ran at 80, so a last width of 10 shows that the frame renders came after
  // them.
  EXPECT_EQ(r.widths.back(), 10u);
}

TEST(QaProfile, JsonKeys) {
  Profile p;
  p.width = 80;
  p.iterations = 2;
  // The sum is 1'000'000'004, so mean and median are 500'000'002 ns; the maximum splits into 1
  // second and 1 nanosecond.
  p.render_time = Timing::from_samples(std::vector<std::uint64_t>{1'000'000'001, 3});
  p.frame = FrameCost{10, 3, Timing{}, 40};
  // Key order is part of the comparison. An untouched Timing is written as zeros, while
  // allocations that were not counted are null.
  EXPECT_EQ(compact_json(p.to_json()),
            R"({"width":80,"iterations":2,)"
            R"("measure_time":{"samples":0,"mean":{"secs":0,"nanos":0},"median":{"secs":0,"nanos":0},)"
            R"("p95":{"secs":0,"nanos":0},"min":{"secs":0,"nanos":0},"max":{"secs":0,"nanos":0}},)"
            R"("render_time":{"samples":2,"mean":{"secs":0,"nanos":500000002},"median":{"secs":0,"nanos":500000002},)"
            R"("p95":{"secs":1,"nanos":1},"min":{"secs":0,"nanos":3},"max":{"secs":1,"nanos":1}},)"
            R"("segments":0,"lines":0,"cells":0,"bytes":0,)"
            R"("frame":{"width":10,"height":3,"time":{"samples":0,"mean":{"secs":0,"nanos":0},)"
            R"("median":{"secs":0,"nanos":0},"p95":{"secs":0,"nanos":0},"min":{"secs":0,"nanos":0},)"
            R"("max":{"secs":0,"nanos":0}},"bytes":40},"allocations":null})");
  p.frame.reset();
  // Live bytes are signed: more may be freed than allocated during the measured span.
  p.allocations = AllocStats{5, 4, 300, -20};
  const std::string text = compact_json(p.to_json());
  EXPECT_NE(text.find(R"("frame":null,"allocations":{"allocations":5,"deallocations":4,"bytes":300,"live_bytes":-20}})"),
            std::string::npos)
      << text;
}

TEST(QaProfile, ReportGolden) {
  Profile p;
  p.width = 80;
  p.iterations = 20;
  // The mean is 1269 / 3 = 423 ns and the median 150 ns.
  p.measure_time = Timing::from_samples(std::vector<std::uint64_t>{120, 150, 999});
  // The samples lie in three different units: 2.50 µs, 1.50 ms and 1.00 s.
  p.render_time = Timing::from_samples(std::vector<std::uint64_t>{2'500, 1'500'000, 1'000'000'000});
  p.segments = 3;
  p.lines = 1;
  p.cells = 11;
  p.bytes = 40;
  const vorn::Console plain = vorn::testing::make_console(120);
  vorn::testing::expect_golden_file("vorn_ext/qa/bench/profile_report.txt",
                                    vorn::testing::render_plain(ProfileReport(p), plain, 120));
  // The second report adds the two optional parts, a frame and allocations, which the first one
  // leaves unset.
  p.frame = FrameCost{10, 3, Timing::from_samples(std::vector<std::uint64_t>{4'000}), 52};
  p.allocations = AllocStats{7, 7, 512, 0};
  const vorn::Console ascii = vorn::testing::make_console(120, 25, true);
  vorn::testing::expect_golden_file("vorn_ext/qa/bench/profile_report_ascii.txt",
                                    vorn::testing::render_plain(ProfileReport(p), ascii, 120));
}

TEST(QaProfile, NoCountingAllocator) {
  // A precondition for the rest: were counting active in this process, the note looked for below
  // would not apply.
  EXPECT_FALSE(INSTALLED.load());
  Counted r;
  const Profile p = profile(r, console_of(40), ProfileSettings{});
  const vorn::Console plain = vorn::testing::make_console(120);
  const std::string out = vorn::testing::render_plain(ProfileReport(p), plain, 120);
  EXPECT_NE(out.find("; allocations not counted (no CountingAllocator)\n"), std::string::npos) << out;
}

}  // namespace profile_test
}  // namespace vorn_ext::qa::profile
