/*
 * Pins down where AlignSpec puts rendered content inside a given width and height, and what Align
 * and TextRenderable report about themselves. The alignment tests feed a stub of fixed lines
 * through AlignSpec::render and compare the resulting segments by text, so an expectation also
 * fixes how the padding is cut into segments. Vertical results are first split into lines, because
 * there the row count matters more than the segment boundaries. The consoles are detached ones
 * without colours, so the results do not depend on the terminal running the tests.
 */
#include "vorn/align.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/console.h"
#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn {
namespace align_test {

// Inside namespace vorn the name testing finds vorn::testing before GoogleTest's global namespace,
// which is why the helper needs no further qualification.
Console make_console() { return testing::detached_console(80); }

// Renders fixed lines; measures as told.
struct Lines_ : Renderable {
  std::vector<std::string> lines;
  Measurement m;
  Lines_(std::vector<std::string> l, Measurement m) : lines(std::move(l)), m(m) {}
  // Breaks go between lines and not after the last one, so a trailing newline in an aligned result
  // could not have come from this content.
  std::vector<Segment> vorn_render(const Console&, const ConsoleOptions& o) const override {
    std::vector<Segment> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out.push_back(Segment::line());
      // Cuts by bytes, which equals cells for the ASCII lines used here: "abcd" at a maximum width
      // of 2 becomes "ab".
      out.emplace_back(lines[i].substr(0, o.max_width));
    }
    return out;
  }
  // Returns the constructor's value whatever the options say, so a narrower result in a test comes
  // from the code that wraps this content.
  Measurement measure(const Console&, const ConsoleOptions&) const override { return m; }
};

std::vector<std::string> texts(const std::vector<Segment>& segs) {
  std::vector<std::string> out;
  for (const Segment& s : segs) out.push_back(s.text);
  return out;
}

TEST(Align, Horizontal) {
  const Console console = make_console();
  const ConsoleOptions o = console.options().update_width(10);
  const Lines_ abc({"abc"}, {3, 3});
  struct Case {
    HorizontalAlign align;
    bool pad;
    std::vector<std::string> expected;
  };
  // Content of 3 cells in a width of 10 leaves 7 spare. Centring puts 7 / 2 = 3 on the left and
  // the odd cell on the right, 4 in all. Switching pad off removes just the blanks after the
  // content, so right alignment looks the same either way.
  const Case cases[] = {
      {HorizontalAlign::Right, true, {"       ", "abc"}},
      {HorizontalAlign::Right, false, {"       ", "abc"}},
      {HorizontalAlign::Center, true, {"   ", "abc", "    "}},
      {HorizontalAlign::Center, false, {"   ", "abc"}},
      {HorizontalAlign::Left, true, {"abc", "       "}},
      {HorizontalAlign::Left, false, {"abc"}},
  };
  for (const Case& c : cases) {
    AlignSpec spec;
    spec.align = c.align;
    spec.pad = c.pad;
    const std::vector<Segment> out = spec.render(abc, console, o);
    EXPECT_EQ(texts(out), c.expected);
    // No style given: the padding carries the empty style.
    for (const Segment& s : out) {
      // Picks out the padding: a segment with nothing but blanks has no other character to find,
      // while "abc" does and is passed over.
      if (s.text.find_first_not_of(' ') == std::string::npos) {
        EXPECT_EQ(s.style, std::optional<Style>(Style()));
      }
    }
  }
}

TEST(Align, ShapeAndWidth) {
  const Console console = make_console();
  AlignSpec centre;
  centre.align = HorizontalAlign::Center;
  const Lines_ two({"a", "abc"}, {3, 3});
  // The lines move as one block of the measured width 3. "a" is first filled to 3 cells, then both
  // lines get (9 - 3) / 2 = 3 blanks on each side, so "a" is not centred by itself.
  EXPECT_EQ(texts(centre.render(two, console, console.options().update_width(9))),
            (std::vector<std::string>{"   ", "a", "  ", "   ", "\n", "   ", "abc", "   "}));

  AlignSpec narrow;
  // The width limits the content, not the room it is aligned in: "abcd" is rendered at 2 cells as
  // "ab", and the remaining 10 - 2 = 8 cells go to its left.
  narrow.width = 2;
  narrow.align = HorizontalAlign::Right;
  const Lines_ abcd({"abcd"}, {4, 4});
  EXPECT_EQ(texts(narrow.render(abcd, console, console.options().update_width(10))),
            (std::vector<std::string>{"        ", "ab"}));
}

TEST(Align, Vertical) {
  const Console console = make_console();
  const Lines_ one({"x"}, {1, 1});
  struct Case {
    std::optional<std::size_t> height;
    std::optional<VerticalAlign> vertical;
    bool pad;
    std::size_t before;
    std::size_t after;
  };
  // The content is one line, so height 4 leaves 3 spare rows: 3 / 2 = 1 above and 2 below. Without
  // a height or without a vertical setting no rows are added, and a height of 0 does not crop the
  // content.
  const Case cases[] = {
      {5, VerticalAlign::Middle, true, 2, 2},
      {4, VerticalAlign::Middle, true, 1, 2},
      {3, VerticalAlign::Top, true, 0, 2},
      {3, VerticalAlign::Bottom, false, 2, 0},
      {std::nullopt, VerticalAlign::Middle, true, 0, 0},
      {0, VerticalAlign::Middle, true, 0, 0},
      {5, std::nullopt, true, 0, 0},
  };
  for (const Case& c : cases) {
    AlignSpec spec;
    spec.height = c.height;
    spec.vertical = c.vertical;
    spec.pad = c.pad;
    const ConsoleOptions o = console.options().update_width(4);
    const Lines lines = Segment::split_lines(spec.render(one, console, o));
    // The 99 stands for an unset height in the failure message.
    ASSERT_EQ(lines.size(), 1 + c.before + c.after) << c.height.value_or(99);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool blank = i < c.before || i >= c.before + 1;
      if (!blank) continue;
      if (c.pad) {
        // A padded blank row is one segment as wide as the options, 4 cells; without padding the
        // row still exists but holds no segments.
        EXPECT_EQ(lines[i], (Line{Segment("    ", Style())}));
      } else {
        EXPECT_TRUE(lines[i].empty());
      }
    }
  }
  // The options' height serves when the settings have none.
  AlignSpec spec;
  // The spec's own height stays unset here, so the 3 rows can come from nowhere but the options.
  spec.vertical = VerticalAlign::Bottom;
  ConsoleOptions o = console.options().update_width(4);
  o.height = 3;
  EXPECT_EQ(Segment::split_lines(spec.render(one, console, o)).size(), 3u);
}

TEST(Align, NoTrailingNewlineAndStyle) {
  const Console console = make_console();
  AlignSpec spec;
  const std::vector<Segment> single = spec.render(Lines_({"x"}, {1, 1}), console,
                                                  console.options().update_width(3));
  // A single line needs no break at all, while two lines need one between them, so the second
  // check looks at the last segment alone.
  for (const Segment& s : single) EXPECT_NE(s.text, "\n");
  const std::vector<Segment> two =
      spec.render(Lines_({"x", "y"}, {1, 1}), console, console.options().update_width(3));
  EXPECT_NE(two.back().text, "\n");

  spec.style = Style::parse("on red").value();
  for (const Segment& s : spec.render(Lines_({"x"}, {1, 1}), console, console.options().update_width(3))) {
    ASSERT_TRUE(s.style.has_value());
    // The stub gives its segments no style, so a background on "x" as well as on the blanks shows
    // that the spec's style reaches both.
    EXPECT_NE(s.style->bgcolor(), nullptr);
  }
  spec.style = Style();
  for (const Segment& s : spec.render(Lines_({"x"}, {1, 1}), console, console.options().update_width(3))) {
    // An empty style must leave the content as it was: "x" keeps no style instead of gaining an
    // empty one. The padding is left out of this check.
    if (s.text == "x") {
      EXPECT_FALSE(s.style.has_value());
    }
  }
}

TEST(Align, Measure) {
  const Console console = make_console();
  const auto content = std::make_shared<Lines_>(std::vector<std::string>{"x"}, Measurement{4, 30});
  Align align(content, AlignSpec{});
  // The content asks for 4 to 30 cells; the maximum is cut to the 20 available and the minimum
  // already fits. With no room at all, both ends drop to 0.
  EXPECT_EQ(align.measure(console, console.options().update_width(20)), (Measurement{4, 20}));
  const auto empty = std::make_shared<Lines_>(std::vector<std::string>{}, Measurement{0, 0});
  EXPECT_EQ(Align(empty, AlignSpec{}).measure(console, console.options()), (Measurement{0, 0}));
  EXPECT_EQ(align.measure(console, console.options().update_width(0)), (Measurement{0, 0}));
  AlignSpec middle;
  middle.vertical = VerticalAlign::Middle;
  EXPECT_EQ(Align(content, middle).vertical(), std::optional<VerticalAlign>(VerticalAlign::Middle));
  EXPECT_FALSE(align.fit_to_measurement());
  EXPECT_FALSE(align.printed_text().has_value());
}

TEST(TextRenderable, Operations) {
  const Console console = make_console();
  Text t("hello world\nfoo");
  const TextRenderable r(t);
  // The minimum is the longest word, "hello" or "world" with 5 cells, and the maximum is the
  // longest line, "hello world" with 11. At width 4 both are capped to 4.
  EXPECT_EQ(r.measure(console, console.options()), (Measurement{5, 11}));
  EXPECT_EQ(r.measure(console, console.options().update_width(4)), (Measurement{4, 4}));
  ConsoleOptions left = console.options().update_width(3);
  left.justify = Justify::Left;
  // Justified empty text is filled to the full width of 3 blanks, while without a justification it
  // gives one empty segment, not an empty list.
  EXPECT_EQ(TextRenderable(Text()).vorn_render(console, left), (std::vector<Segment>{Segment("   ", Style())}));
  EXPECT_EQ(TextRenderable(Text()).vorn_render(console, console.options()),
            (std::vector<Segment>{Segment("")}));
  Text named = Text::styled("x", "bold");
  const std::optional<Text> printed = TextRenderable(named).printed_text();
  ASSERT_TRUE(printed.has_value());
  EXPECT_EQ(printed->spans().size(), 1u);
  // Names resolve through the console's theme.
  const std::vector<Segment> segs = TextRenderable(named).vorn_render(console, console.options());
  ASSERT_FALSE(segs.empty());
  EXPECT_TRUE(segs[0].style->is_on(Attr::Bold));
}

}  // namespace align_test
}  // namespace vorn
