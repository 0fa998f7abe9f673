/*
 * Checks the segments a ProgressBar renders: which characters, in what number and in which style.
 * The tests build a bar, render it through render_at at a chosen width on a console from
 * make_console, and compare the result segment by segment. The console matters as much as the bar,
 * because the colour system, no_color and ascii_only all change the output. For pulsing bars the
 * frame depends on time, so the tests set animation_time by hand before rendering.
 */
#include "vorn/progress_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vorn/console.h"

#include "test_support.h"

namespace vorn {
namespace progress_bar_test {

// An empty system is passed on as it is and gives a console without a colour system, which is a
// separate case from no_color with a system set.
Console make_console(std::optional<ColorSystem> system, bool no_color = false,
                     bool ascii = false) {
  ConsoleBuilder b;
  b.color_system = system;
  b.no_color = no_color;
  b.ascii_only = ascii;
  return testing::detached_console(std::move(b));
}

// The style is a name, so the expected table can be written before any Style is looked up;
// style_of resolves it later.
struct StyledRun {
  std::string text;
  std::string style;  // "complete", "finished", "back"
};

// Replaces just the width in the console's own options, so a bar with no width of its own fills
// exactly this many cells.
std::vector<Segment> render_at(const ProgressBar& bar, const Console& c, std::size_t width) {
  return bar.vorn_render(c, c.options().update_width(width));
}

TEST(ProgressBar, ProgressCells) {
  const Console c = make_console(ColorSystem::Truecolor);
  const Style complete = ProgressBar::style_or(c, StyleType("bar.complete"), "none");
  const Style finished = ProgressBar::style_or(c, StyleType("bar.finished"), "none");
  const Style back = ProgressBar::style_or(c, StyleType("bar.back"), "none");
  // If both names resolved to one style, the comparisons below could not tell a filled cell from
  // an empty one.
  ASSERT_NE(complete, back);
  auto style_of = [&](const std::string& name) {
    return name == "complete" ? complete : name == "finished" ? finished : back;
  };
  struct Case {
    double total;
    double completed;
    bool ascii;
    std::vector<StyledRun> want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Console ascii_console = make_console(ColorSystem::Truecolor, false, true);
  // Ten cells are twenty halves. 50 of 100 fills ten halves, so five whole cells, and the next
  // cell is a half in the back style that leaves a gap at the joint. 55 fills eleven, so the odd
  // half is drawn in the complete style. Values outside 0 to total are clamped, a total of 0
  // counts as finished, and NaN draws as an empty bar. In ASCII the half cell becomes a space but
  // keeps its style.
  const std::vector<Case> cases = {
      {100, 50, false, {{"━━━━━", "complete"}, {"╺", "back"}, {"━━━━", "back"}}},
      {100, 55, false, {{"━━━━━", "complete"}, {"╸", "complete"}, {"━━━━", "back"}}},
      {100, 0, false, {{"━━━━━━━━━━", "back"}}},
      {100, 100, false, {{"━━━━━━━━━━", "finished"}}},
      {100, 250, false, {{"━━━━━━━━━━", "finished"}}},
      {0, 0, false, {{"━━━━━━━━━━", "finished"}}},
      {100, -5, false, {{"━━━━━━━━━━", "back"}}},
      {100, nan, false, {{"━━━━━━━━━━", "back"}}},
      {100, 55, true, {{"-----", "complete"}, {" ", "complete"}, {"----", "back"}}},
  };
  for (const Case& k : cases) {
    ProgressBar bar = ProgressBar::create(k.total, k.completed);
    const std::vector<Segment> got = render_at(bar, k.ascii ? ascii_console : c, 10);
    // Has to stop the test on a mismatch, since the loop below indexes want with positions taken
    // from got.
    ASSERT_EQ(got.size(), k.want.size()) << k.total << " " << k.completed;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, k.want[i].text) << k.completed << " #" << i;
      EXPECT_EQ(got[i].style, style_of(k.want[i].style)) << k.completed << " #" << i;
    }
  }
}

// Each run is its character exactly as many times as the bar's halves ask,
// on both sides of the longest run copied out at once (128) and past it.
TEST(ProgressBar, RunsOfEveryLength) {
  const Console heavy = make_console(ColorSystem::Truecolor);
  const Console ascii = make_console(ColorSystem::Truecolor, false, true);
  // Builds by appending because the heavy bar character takes three bytes in UTF-8, so the
  // std::string fill constructor cannot repeat it.
  auto times = [](std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  for (const Console* c : {&heavy, &ascii}) {
    const std::string_view bar = c == &ascii ? "-" : "━";
    for (std::size_t width : {1u, 2u, 127u, 128u, 129u, 130u, 257u, 300u}) {
      // The total equals the width, so one step is one whole cell and no odd filled half arises.
      // For width 1 some of these values repeat, but none exceeds the width.
      for (std::size_t filled : {std::size_t{0}, std::size_t{1}, width / 2, width - 1, width}) {
        const std::vector<Segment> got =
            render_at(ProgressBar::create(static_cast<double>(width), static_cast<double>(filled)), *c, width);
        ASSERT_FALSE(got.empty());
        // Counts the segments matched so far; comparing it with got.size() at the end catches an
        // extra segment.
        std::size_t at = 0;
        if (filled > 0) {
          EXPECT_EQ(got[at++].text, times(bar, filled)) << width << " " << filled;
        }
        if (filled > 0 && filled < width) {
          EXPECT_EQ(got[at++].text, c == &ascii ? " " : "╺") << width;
        }
        // The joint takes one cell. Width 128 with 64 filled leaves 128 - 64 - 1 = 63 back cells,
        // and width - 1 filled leaves none, so no third segment is expected.
        const std::size_t rest = filled == 0 ? width : filled < width ? width - filled - 1 : 0;
        if (rest > 0) {
          EXPECT_EQ(got[at++].text, times(bar, rest)) << width << " " << filled;
        }
        EXPECT_EQ(at, got.size()) << width << " " << filled;
      }
    }
  }
}

TEST(ProgressBar, WithoutColourOnlyTheFilledPart) {
  const Console no_color = make_console(ColorSystem::Truecolor, true);
  const Console no_system = make_console(std::nullopt);
  // Both ways of having no colour must agree: the other five cells are left out altogether, not
  // padded with spaces.
  for (const Console* c : {&no_color, &no_system}) {
    const std::vector<Segment> got = render_at(ProgressBar::create(100, 50), *c, 10);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "━━━━━");
  }
}

TEST(ProgressBar, WidthAndMeasure) {
  const Console c = make_console(ColorSystem::Truecolor);
  ProgressBar zero = ProgressBar::create(100, 0);
  // A width of 0 renders as if unset and fills the 20 cells, yet measure reports it as 0. The
  // plain text is counted in bytes, three for each bar character.
  zero.width = 0;
  EXPECT_EQ(Console::segments_to_plain(render_at(zero, c, 20)).size(), 20u * 3);
  EXPECT_EQ(zero.measure(c, c.options().update_width(20)), (Measurement{0, 0}));
  ProgressBar wide = ProgressBar::create(100, 0);
  // Rendering stops at the 20 cells available, while measure returns the wished 30 without capping
  // it.
  wide.width = 30;
  EXPECT_EQ(Console::segments_to_plain(render_at(wide, c, 20)).size(), 20u * 3);
  EXPECT_EQ(wide.measure(c, c.options().update_width(20)), (Measurement{30, 30}));
  ProgressBar free = ProgressBar::create(100, 0);
  // With no width set, the bar asks for at least 4 cells and takes up to what is available.
  EXPECT_EQ(free.measure(c, c.options().update_width(20)), (Measurement{4, 20}));
  EXPECT_TRUE(render_at(ProgressBar::create(100, 50), c, 0).empty());
  EXPECT_TRUE(render_at(ProgressBar::indeterminate(), c, 0).empty());
}

TEST(ProgressBar, PulseOffsetFollowsTime) {
  const Console c = make_console(ColorSystem::Truecolor);
  ProgressBar at0 = ProgressBar::indeterminate();
  EXPECT_FALSE(at0.total);
  at0.animation_time = 0.0;
  const std::vector<Segment> base = render_at(at0, c, 40);
  ASSERT_EQ(base.size(), 40u);
  // Cell 0 is the back colour (grey23), cell 10 the pulse colour.
  ASSERT_TRUE(base[0].style && base[0].style->color());
  EXPECT_EQ(base[0].style->color()->triplet, (ColorTriplet{58, 58, 58}));
  EXPECT_EQ(base[10].style->color()->triplet, (ColorTriplet{249, 38, 114}));
  EXPECT_EQ(base[0].style->color()->name, "#3a3a3a");
  // The pulse pattern repeats after 20 cells.
  EXPECT_EQ(base[0], base[20]);

  ProgressBar later = ProgressBar::indeterminate();
  // A fifteenth of a second moves the pattern one cell to the right, so cell 0 now shows what cell
  // 19 showed at time 0.
  later.animation_time = 1.0 / 15.0;
  const std::vector<Segment> shifted = render_at(later, c, 40);
  EXPECT_EQ(shifted[0], base[19]);
  EXPECT_EQ(shifted[1], base[0]);

  ProgressBar odd = ProgressBar::indeterminate();
  // NaN gives the same frame as time 0. For infinity just the cell count is checked.
  odd.animation_time = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(render_at(odd, c, 40), base);
  odd.animation_time = std::numeric_limits<double>::infinity();
  EXPECT_EQ(render_at(odd, c, 40).size(), 40u);
}

TEST(ProgressBar, PlainPulseWithoutBlending) {
  const Console eight = make_console(ColorSystem::EightBit);
  ProgressBar bar = ProgressBar::indeterminate();
  bar.animation_time = 0.0;
  const std::vector<Segment> got = render_at(bar, eight, 20);
  ASSERT_EQ(got.size(), 20u);
  const Style fore = ProgressBar::style_or(eight, StyleType("bar.pulse"), "white");
  const Style back = ProgressBar::style_or(eight, StyleType("bar.back"), "black");
  // Eight-bit colour gets no gradient: the 20-cell pattern is ten cells of pulse style, then ten
  // of back style.
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(got[i].text, "━");
    EXPECT_EQ(got[i].style, i < 10 ? fore : back) << i;
  }
  const Console none = make_console(ColorSystem::Truecolor, true);
  const std::vector<Segment> bare = render_at(bar, none, 20);
  // Without colour the back half turns into spaces, so the pulse can still be seen.
  EXPECT_EQ(bare[9].text, "━");
  EXPECT_EQ(bare[10].text, " ");
}

TEST(ProgressBar, StyleFallsBackToDefinition) {
  const Console c = make_console(ColorSystem::Truecolor);
  // The name cannot be resolved to a style, so the fallback text is parsed as a definition
  // instead.
  EXPECT_EQ(ProgressBar::style_or(c, StyleType("no such style!"), "white"),
            Style::parse("white").value());
}

}  // namespace progress_bar_test
}  // namespace vorn
