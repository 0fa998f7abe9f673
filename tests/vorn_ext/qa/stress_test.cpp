#include "vorn_ext/qa/stress.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "vorn/console.h"
#include "vorn/interrupt.h"
#include "vorn/json.h"
#include "vorn/measure.h"
#include "vorn/segment.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_ext/qa/probe.h"

namespace vorn_ext::qa::stress {
namespace stress_test {

using vorn::Segment;

// Draws the lines its function gives for the width (and height) it is
// handed, measures as told, and records the widths it saw.
struct Drawn final : vorn::Renderable {
  std::function<std::vector<std::string>(std::size_t)> draw;
  vorn::Measurement measured{1, 1000};
  mutable std::vector<std::size_t> seen;
  std::vector<Segment> vorn_render(const vorn::Console&,
                                   const vorn::ConsoleOptions& options) const override {
    seen.push_back(options.max_width);
    std::vector<Segment> out;
    for (const std::string& line : draw(options.max_width)) {
      out.emplace_back(line);
      out.push_back(Segment::line());
    }
    return out;
  }
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions&) const override {
    return measured;
  }
};

struct Fails final : vorn::Renderable {
  std::vector<Segment> vorn_render(const vorn::Console&,
                                   const vorn::ConsoleOptions&) const override {
    throw std::runtime_error("no room");
  }
};

StressOptions unbounded(std::vector<std::size_t> widths) {
  StressOptions o;
  o.widths = std::move(widths);
  o.heights = {std::nullopt};
  return o;
}

std::vector<std::string> drawn(const StressReport& report) {
  Probe probe;
  probe.width = 100;
  return plain_lines(probe.segments(report));
}

std::string crop(std::string_view text, std::size_t width) {
  return std::string(text.substr(0, std::min(width, text.size())));
}

TEST(QaStress, PlainTextPassesWithTheDefaults) {
  const vorn::TextRenderable text{vorn::Text("hello world")};
  const StressReport report = stress(text, StressOptions{});
  EXPECT_TRUE(report.ok()) << report.issues[0].detail;
  EXPECT_EQ(report.renders, 30u);
  EXPECT_EQ(drawn(report), (std::vector<std::string>{"30 renders, 0 issues"}));
}

TEST(QaStress, WidthsAreSortedAndRenderedOnce) {
  Drawn r;
  r.draw = [](std::size_t) { return std::vector<std::string>{"x"}; };
  const StressReport report = stress(r, unbounded({40, 3, 40, 10, 3}));
  EXPECT_EQ(r.seen, (std::vector<std::size_t>{3, 10, 40}));
  EXPECT_EQ(report.renders, 3u);
}

TEST(QaStress, FailingRendersArePanicsOnly) {
  const Fails r;
  StressOptions options;
  options.widths = {5, 10};
  const StressReport report = stress(r, options);
  ASSERT_EQ(report.issues.size(), 6u);
  const std::optional<std::size_t> heights[] = {std::nullopt, 5, 24};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(report.issues[i],
              (Issue{heights[i / 2], i % 2 == 0 ? 5u : 10u, IssueKind::Panic, "no room"}));
  }
}

TEST(QaStress, OverflowNamesTheFirstWideLine) {
  Drawn r;
  r.draw = [](std::size_t) {
    return std::vector<std::string>{"ok", "far \"too\" wide  ", "also too wide"};
  };
  r.measured = {1, 2};
  const StressReport report = stress(r, unbounded({8, 20}));
  ASSERT_FALSE(report.issues.empty());
  EXPECT_EQ(report.issues[0],
            (Issue{std::nullopt, 8, IssueKind::Overflow,
                   "line 2 is 16 cells wide: \"far \\\"too\\\" wide\""}));
  for (const Issue& issue : report.issues) {
    if (issue.kind == IssueKind::Overflow) {
      EXPECT_EQ(issue.width, 8u);
    }
  }
}

TEST(QaStress, ClippingWithoutEllipsisOnlyWithoutHeight) {
  Drawn r;
  r.draw = [](std::size_t w) { return std::vector<std::string>{crop("abcdefghij", w)}; };
  StressOptions options;
  options.widths = {4, 20};
  const StressReport report = stress(r, options);
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0], (Issue{std::nullopt, 4, IssueKind::Clipping,
                                     "6 characters lost vs width 20: \"efghij\""}));

  Drawn marked;
  marked.draw = [](std::size_t w) {
    return std::vector<std::string>{w >= 10 ? "abcdefghij" : crop("abcdefghij", w - 1) + "\u2026"};
  };
  EXPECT_TRUE(stress(marked, options).ok());
}

TEST(QaStress, LongLostTextIsCutButCountedWhole) {
  const std::string wide(45, 'q');
  Drawn r;
  r.draw = [wide](std::size_t w) { return std::vector<std::string>{w >= 45 ? wide : ""}; };
  const StressReport report = stress(r, unbounded({1, 50}));
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0].detail,
            "45 characters lost vs width 50: \"" + std::string(40, 'q') + "\u2026\"");
}

TEST(QaStress, AsciiBordersAreNotContentWithoutUnicode) {
  Drawn r;
  r.draw = [](std::size_t w) {
    return std::vector<std::string>{w >= 20 ? "+--=--+ x |" : "x"};
  };
  StressOptions options = unbounded({4, 20});
  options.unicode = false;
  EXPECT_TRUE(stress(r, options).ok());
  options.unicode = true;
  const StressReport report = stress(r, options);
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0].detail, "8 characters lost vs width 20: \"++----=|\"");
}

TEST(QaStress, UnstableWrappingRespectsTheTolerance) {
  Drawn r;
  r.draw = [](std::size_t w) {
    if (w >= 120) return std::vector<std::string>{"a", "b", "c", "d"};
    return std::vector<std::string>{"ab", "c", "d"};
  };
  StressOptions options = unbounded({80, 120});
  options.line_tolerance = 0;
  const StressReport report = stress(r, options);
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0], (Issue{std::nullopt, 120, IssueKind::UnstableWrapping,
                                     "3 lines at width 80, 4 lines at width 120"}));
  options.line_tolerance = 1;
  EXPECT_TRUE(stress(r, options).ok());
}

TEST(QaStress, MeasureMismatches) {
  Drawn r;
  r.draw = [](std::size_t) { return std::vector<std::string>{"short"}; };
  r.measured = {12, 20};
  StressOptions options = unbounded({10});
  EXPECT_TRUE(stress(r, options).ok());
  options.strict_minimum = true;
  StressReport report = stress(r, options);
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0], (Issue{std::nullopt, 10, IssueKind::MeasureMismatch,
                                     "fits in 10 cells but measure minimum is 12"}));

  r.measured = {9, 4};
  report = stress(r, unbounded({10}));
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0].detail, "measure minimum 9 > maximum 4");

  // A maximum below what the render needs, confirmed by a render at it.
  Drawn wraps;
  wraps.draw = [](std::size_t w) {
    return w >= 9 ? std::vector<std::string>{"abcd efgh"}
                  : std::vector<std::string>{"abcd", "efgh"};
  };
  wraps.measured = {4, 5};
  report = stress(wraps, unbounded({20}));
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0].kind, IssueKind::MeasureMismatch);
  EXPECT_EQ(report.issues[0].detail,
            "measure maximum is 5 but a render at that width takes 2 lines, not 1");
}

TEST(QaStress, WidthZeroRendersNothing) {
  Drawn r;
  r.draw = [](std::size_t) { return std::vector<std::string>{"abc"}; };
  r.measured = {0, 3};
  const StressReport report = stress(r, unbounded({0, 10}));
  EXPECT_EQ(report.renders, 2u);
  EXPECT_EQ(r.seen, (std::vector<std::size_t>{10}));
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0], (Issue{std::nullopt, 0, IssueKind::Clipping,
                                     "3 characters lost vs width 10: \"abc\""}));
}

TEST(QaStress, ReportViewAndJson) {
  StressReport report;
  report.renders = 1;
  report.issues = {{std::nullopt, 4, IssueKind::UnstableWrapping, "d1"},
                   {5, 7, IssueKind::MeasureMismatch, "d2"}};
  const std::vector<std::string> lines = drawn(report);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_NE(lines[1].find("Width"), std::string::npos);
  EXPECT_NE(lines[3].find("4     \u2502 -      \u2502 unstable wrapping"), std::string::npos)
      << lines[3];
  EXPECT_NE(lines[4].find("measure mismatch"), std::string::npos);
  EXPECT_EQ(lines.back(), "1 render, 2 issues");
  vorn::json::JsonOptions options;
  options.indent = std::nullopt;
  EXPECT_EQ(vorn::json::dumps(report.to_json(), options).text,
            "{\"renders\": 1, \"issues\": [{\"width\": 4, \"height\": null, \"kind\": "
            "\"unstable_wrapping\", \"detail\": \"d1\"}, {\"width\": 7, \"height\": 5, \"kind\": "
            "\"measure_mismatch\", \"detail\": \"d2\"}]}");
}

TEST(QaStress, LostCharsIsAMultisetDifference) {
  const std::vector<std::string> reference{"\u2502 b a a \u2502", "c"};
  const std::vector<std::string> other{"a b"};
  EXPECT_EQ(lost_chars(reference, other, false), "ac");
  EXPECT_EQ(lost_chars(other, reference, false), "");
  const std::vector<char32_t> chars{U'b', U'a', U'b'};
  const auto c = counts(chars);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c.begin()->first, U'a');
  EXPECT_EQ(c.at(U'b'), 2u);
}

// A stop asked for by the host (Ctrl+C) ends the run: it is neither a panic
// of the renderable nor lost between widths, whether the renderable looks for
// it while drawing or never does.
TEST(QaStress, AHostStopEndsTheRunInsteadOfBecomingAPanic) {
  struct Polls final : vorn::Renderable {
    std::vector<Segment> vorn_render(const vorn::Console&, const vorn::ConsoleOptions&) const override {
      vorn::interrupt::poll();
      return {Segment("x")};
    }
  };
  int asked = 0;
  const auto stop_at_second = [](void* count) { return ++*static_cast<int*>(count) >= 2; };
  for (const bool renderable_polls : {true, false}) {
    asked = 0;
    Polls polls;
    Drawn quiet;
    quiet.draw = [](std::size_t) { return std::vector<std::string>{"x"}; };
    const vorn::Renderable& r = renderable_polls ? static_cast<const vorn::Renderable&>(polls) : quiet;
    const vorn::interrupt::Scope scope(stop_at_second, &asked);
    EXPECT_THROW(stress(r, unbounded({1, 2, 3, 4, 5, 6})), vorn::interrupt::Interrupted) << renderable_polls;
    EXPECT_EQ(asked, 2) << renderable_polls;
  }
}

}  // namespace stress_test
}  // namespace vorn_ext::qa::stress
