/*
 * Checks how content that is too wide is made to fit, first on bare segments and then through a
 * wrapper around any renderable. The first tests cover line breaking by policy, the styles kept
 * across breaks, and the removal of trailing padding. The wrapper tests then compare its output
 * with the inner renderable's own, and check that padding lost in folding is redrawn in the right
 * background.
 */
#include "vorn_ext/layout/overflow.h"

#include <gtest/gtest.h>

#include "vorn/console.h"
#include "vorn/text_render.h"
#include "vorn_ext/layout/overflowing.h"

#include "test_support.h"

namespace vorn_ext::layout {
namespace {

using overflow::fit_segments;
using overflow::OverflowPolicy;
using overflow::trim_padding;
using vorn::Segment;
using vorn::Style;

std::vector<std::string> texts(const vorn::Lines& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(testing::plain(line));
  return out;
}

Style parse(std::string_view s) { return Style::parse(s).value(); }

TEST(FitSegments, PoliciesOnALongWord) {
  const std::vector<Segment> word = {Segment("abcdefghijkl")};
  using V = std::vector<std::string>;
  // At width 5 the 12 letters fold into 5, 5 and 2. Wrap does not break inside a word, so the rest
  // of a long one is cut off. The ellipsis takes one of the 5 cells, which leaves room for 4
  // letters.
  EXPECT_EQ(texts(fit_segments(word, 5, OverflowPolicy::Fold)), (V{"abcde", "fghij", "kl"}));
  EXPECT_EQ(texts(fit_segments(word, 5, OverflowPolicy::Crop)), (V{"abcde"}));
  EXPECT_EQ(texts(fit_segments(word, 5, OverflowPolicy::Visible)), (V{"abcdefghijkl"}));
  EXPECT_EQ(texts(fit_segments(word, 5, OverflowPolicy::Ellipsis)), (V{"abcd…"}));
  EXPECT_EQ(texts(fit_segments(word, 5, OverflowPolicy::Wrap)), (V{"abcde"}));
  // No line can hold anything at width 0, so the result is empty.
  EXPECT_TRUE(fit_segments(word, 0, OverflowPolicy::Fold).empty());
  // The tab starts at column 5 and runs to the stop at column 8, so it becomes three spaces.
  EXPECT_EQ(texts(fit_segments({Segment("ab cd\tx\nyz")}, 20, OverflowPolicy::Fold)),
            (V{"ab cd   x", "yz"}));
}

TEST(FitSegments, StylesSurviveBreaksAndControlsAreDropped) {
  const Style bold = parse("bold"), red = parse("red");
  // The word "bbb" is spread over two segments with a control between them. It must still be moved
  // as one word, in two pieces that keep their own styles.
  const std::vector<Segment> in = {Segment("aaa bb", bold), Segment::make_control("\x1b[2J"),
                                   Segment("b cc", red)};
  const vorn::Lines lines = fit_segments(in, 4, OverflowPolicy::Fold);
  ASSERT_EQ(texts(lines), (std::vector<std::string>{"aaa ", "bbb ", "cc"}));
  for (const auto& line : lines) {
    for (const Segment& s : line) EXPECT_FALSE(s.control);
  }
  EXPECT_EQ(lines[1][0].style, bold);
  EXPECT_EQ(lines[1][1].style, red);
  EXPECT_EQ(lines[2][0].style, red);
}

TEST(TrimPadding, StopsAtTextOrControl) {
  const Style a = parse("red"), b = parse("on blue");
  // Trimming passes over the last segment and into the end of the one before. The style returned
  // is that of the outermost padding, here `b`, not `a`.
  auto [line, padding] = trim_padding({Segment("x", a), Segment("ab  ", a), Segment("   ", b)});
  ASSERT_EQ(line.size(), 2u);
  EXPECT_EQ(line[1].text, "ab");
  EXPECT_EQ(padding, std::optional<std::optional<Style>>(b));

  // The spaces stand before a control, so they do not count as trailing and both segments stay.
  auto [kept, none] = trim_padding({Segment("ab  "), Segment::make_control("\x1b[K")});
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_FALSE(none.has_value());

  // The result is optional twice over: the outer level says whether padding was removed, the inner
  // one whether that padding had a style. Here spaces were removed and had none.
  auto [unstyled, bare] = trim_padding({Segment("ab  ")});
  EXPECT_EQ(unstyled[0].text, "ab");
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE(bare->has_value());
}

std::shared_ptr<vorn::TextRenderable> text(std::string_view s) {
  return std::make_shared<vorn::TextRenderable>(vorn::Text(s));
}

TEST(Overflowing, OutputThatFitsIsTheInnerRenderUnchanged) {
  auto console = testing::make_console(40);
  auto inner = text("short line\nanother");
  overflowing::Overflowing wrapped(inner, OverflowPolicy::Fold);
  auto options = testing::options_at(console, 20);
  auto expect_options = options;
  // The wrapper does the fitting itself, so the inner renderable is drawn with its own wrapping
  // and overflow handling turned off.
  expect_options.no_wrap = true;
  expect_options.overflow = vorn::Overflow::Ignore;
  EXPECT_EQ(wrapped.vorn_render(console, options), inner->vorn_render(console, expect_options));

  auto wide = text("a line that is much wider than ten cells");
  overflowing::Overflowing visible(wide, OverflowPolicy::Visible);
  auto opt10 = testing::options_at(console, 10);
  auto natural = wide->vorn_render(console, [&] {
    // The text is exactly 40 cells wide, and Visible draws it at that natural width although only
    // 10 are offered.
    auto o = console.options().update_width(40);
    o.no_wrap = true;
    o.overflow = vorn::Overflow::Ignore;
    return o;
  }());
  EXPECT_EQ(visible.vorn_render(console, opt10), natural);
  EXPECT_TRUE(visible.vorn_render(console, testing::options_at(console, 0)).empty());
}

// A renderable drawing fixed segments, whatever the options.
struct Fixed final : vorn::Renderable {
  std::vector<Segment> segments;
  // The reported width is set by hand, so a test must keep it in step with the segments.
  std::size_t width = 0;
  std::vector<Segment> vorn_render(const vorn::Console&, const vorn::ConsoleOptions&) const override {
    return segments;
  }
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions&) const override {
    return {width, width};
  }
};

// Rows padded in a background colour (as a panel or table row draws them)
// keep that background out to the edge after folding; unstyled padding takes
// the first background met in the text.
TEST(Overflowing, FoldedLinesKeepTheirBackgroundToTheEdge) {
  auto console = testing::make_console(80);
  const Style blue = parse("on blue"), bold_red = parse("bold on red");
  struct Case {
    std::vector<Segment> segments;
    Style fill;
  };
  const std::vector<Case> cases = {
      {{Segment("folded content here", blue), Segment("\n"), Segment("short", blue),
        Segment("              ", blue)},
       blue},
      {{Segment("folded content here", bold_red), Segment("\n"), Segment("short"),
        Segment("              ")},
       Style().with_bgcolor(*bold_red.bgcolor())},
  };
  for (const Case& c : cases) {
    auto inner = std::make_shared<Fixed>();
    inner->segments = c.segments;
    // Both rows are 19 cells: the long text, and "short" with 14 spaces.
    inner->width = 19;
    overflowing::Overflowing wrapped(inner, OverflowPolicy::Fold);
    const vorn::Lines lines =
        Segment::split_lines(wrapped.vorn_render(console, testing::options_at(console, 12)));
    // At 12 cells the first row folds after "folded". "content here" fills the width exactly, so
    // the second line has no padding and only the first and last are checked for the fill.
    ASSERT_EQ(texts(lines), (std::vector<std::string>{"folded      ", "content here", "short       "}));
    EXPECT_EQ(lines[0].back().style, c.fill);
    EXPECT_EQ(lines[2].back().style, c.fill);
  }
}

}  // namespace
}  // namespace vorn_ext::layout
