/*
 * Renders horizontal rules at given widths and compares the plain text, then looks at the segments
 * themselves for style, end text and region tags. Expected lines are built with line(), which
 * repeats a unit, while the test support helpers supply a console and its options. The last test
 * attaches a recording sink before rendering, so that the region opened by the rule can be
 * inspected.
 */
#include "vorn/rule.h"

#include <gtest/gtest.h>

#include "vorn/console.h"

#include "test_support.h"

namespace vorn {
namespace {

using testing::make_console;
using testing::options_at;
using testing::render_plain;

// n counts units, not bytes: the default unit is one cell wide but three bytes long in UTF-8.
std::string line(std::size_t n, const char* unit = "─") {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(Rule, PlainAndTitled) {
  const Console console = make_console();
  struct Case {
    Rule rule;
    std::size_t width;
    std::string want;
  };
  Rule left("Hi");
  left.align = HorizontalAlign::Left;
  Rule right("Hi");
  right.align = HorizontalAlign::Right;
  Rule narrow_left("Hi");
  narrow_left.align = HorizontalAlign::Left;
  Rule pattern = Rule().with_characters("=-");
  Rule pattern_right("Hi");
  pattern_right.with_characters("=-").align = HorizontalAlign::Right;
  std::vector<Case> cases;
  cases.push_back({Rule(), 10, line(10)});
  cases.push_back({Rule("Hi"), 20, line(8) + " Hi " + line(8)});
  // Of 21 cells the title and its two spaces take 4, leaving 17; the odd cell goes to the right.
  cases.push_back({Rule("Hi"), 21, line(8) + " Hi " + line(9)});
  cases.push_back({std::move(left), 20, "Hi " + line(17)});
  cases.push_back({std::move(right), 20, line(17) + " Hi"});
  // The 4 cells are used up by " Hi ", so no line would remain and the title is dropped.
  cases.push_back({Rule("Hi"), 4, line(4)});
  cases.push_back({std::move(narrow_left), 2, line(2)});
  // Two line cells and two spaces leave 8 of the 12 cells, which "Hello w…" fills exactly.
  cases.push_back({Rule("Hello world"), 12, "─ Hello w… ─"});
  cases.push_back({std::move(pattern), 7, "=-=-=-="});
  cases.push_back({std::move(pattern_right), 10, "=-=-=-= Hi"});
  cases.push_back({Rule("[bold][/bold]"), 10, line(4) + "  " + line(4)});
  for (const Case& c : cases) EXPECT_EQ(render_plain(c.rule, console, c.width), c.want);
}

TEST(Rule, StylesEndAsciiAndMeasure) {
  const Console console = make_console();
  const auto segs = Rule().vorn_render(console, options_at(console, 10));
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_EQ(segs[0].style, std::optional<Style>(console.theme().get_style_or_null(StyleType("rule.line"))));

  Rule with_end("Hi");
  with_end.end = "x\n";
  const auto e = with_end.vorn_render(console, options_at(console, 10));
  EXPECT_EQ(e.back(), Segment("x"));
  Rule untitled;
  untitled.end = "x\n";
  // Without a title the end text is not written at all.
  EXPECT_EQ(testing::plain(untitled.vorn_render(console, options_at(console, 3))), line(3));

  const Console ascii = make_console(80, 25, true);
  EXPECT_EQ(render_plain(Rule("Hi"), ascii, 10), "--- Hi ---");
  EXPECT_EQ(render_plain(Rule(), ascii, 3), line(3));
  EXPECT_EQ(Rule("x").measure(console, options_at(console, 50)), (Measurement{1, 1}));
  EXPECT_EQ(rule::fill("ab", 0), "");
}

TEST(Rule, GoldenAndRegion) {
  Console console = make_console();
  Rule r = Rule::with_title_text(Text("a\nb"));
  testing::expect_golden("rule_title", render_plain(r, console, 16));
  auto sink = std::make_shared<testing::RecordingSink>();
  console.set_region_sink(sink);
  const auto segs = Rule(" T ").vorn_render(console, options_at(console, 9));
  ASSERT_EQ(sink->infos.size(), 1u);
  EXPECT_EQ(sink->infos[0].role, RegionRole::rule());
  EXPECT_EQ(sink->infos[0].label, std::optional<std::string>("T"));
  for (const Segment& s : segs) EXPECT_EQ(protocol::region_of(*s.style), std::optional<RegionId>(1));
}

}  // namespace
}  // namespace vorn
