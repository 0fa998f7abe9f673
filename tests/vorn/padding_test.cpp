#include "vorn/padding.h"

#include <gtest/gtest.h>

#include "vorn/console.h"
#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn {
namespace {

using testing::make_console;
using testing::options_at;
using testing::render_plain;

std::unique_ptr<Renderable> text(std::string s) {
  return std::make_unique<TextRenderable>(Text(std::move(s)));
}

TEST(Padding, Renders) {
  const Console console = make_console();
  Padding p(text("hello"), PaddingSizes{1, 2, 1, 2});
  EXPECT_EQ(render_plain(p, console, 20),
            std::string(20, ' ') + "\n  hello" + std::string(11, ' ') + "  \n" +
                std::string(20, ' '));
  Padding fit(text("hello"), PaddingSizes{0, 2, 0, 2});
  fit.expand = false;
  EXPECT_EQ(render_plain(fit, console, 20), "  hello  ");
  // The sides never make a line wider than the width.
  Padding wide(text("abc"), PaddingSizes{0, 4, 0, 4});
  const std::string out = render_plain(wide, console, 6);
  EXPECT_EQ(out, "      ");
  EXPECT_EQ(wide.measure(console, options_at(console, 6)), (Measurement{6, 6}));
  Padding lr(text("abc"), PaddingSizes{0, 3, 0, 2});
  EXPECT_EQ(render_plain(lr, console, 4), "    ");
}

TEST(Padding, HeightStyleAndMeasure) {
  const Console console = make_console();
  Padding p(text("a\nb\nc"), PaddingSizes{1, 0, 1, 0});
  ConsoleOptions o = options_at(console, 3);
  o.height = 4;
  EXPECT_EQ(testing::plain(p.vorn_render(console, o)), "   \na  \nb  \n   ");
  o.height = 1;
  EXPECT_EQ(testing::plain(p.vorn_render(console, o)), "   \n   ");

  const Style bg = Style::parse("on red").value();
  Padding styled = Padding(text("x"), PaddingSizes{0, 1, 0, 1}).with_style(bg);
  for (const Segment& s : styled.vorn_render(console, options_at(console, 5))) {
    ASSERT_TRUE(s.style.has_value());
    EXPECT_NE(s.style->bgcolor(), nullptr);
  }
  Padding m(text("ab cdef"), PaddingSizes{0, 1, 0, 2});
  EXPECT_EQ(m.measure(console, options_at(console, 80)), (Measurement{7, 10}));
  EXPECT_EQ(m.measure(console, options_at(console, 8)), (Measurement{7, 8}));
  EXPECT_TRUE(padding::join_rows(Lines{}).empty());
  EXPECT_EQ(padding::join_rows(Lines{{Segment("a")}, {Segment("b")}}),
            (std::vector<Segment>{Segment("a"), Segment::line(), Segment("b")}));
}

}  // namespace
}  // namespace vorn
