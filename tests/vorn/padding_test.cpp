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

// Under overflow "ignore" (soft wrapping) a content line wider than the room
// is left whole between the blanks, drawn or streamed, with a height too;
// shorter lines and the blank rows still fill the width. Otherwise it is cut.
TEST(Padding, OverflowIgnoreKeepsLongLinesWhole) {
  const Console console = make_console();
  const std::string long_line(30, 'x');
  for (const bool height : {false, true}) {
    Padding p(std::make_unique<TextRenderable>(Text("ab\n" + long_line)), PaddingSizes{1, 2, 1, 3});
    ConsoleOptions soft = options_at(console, 12);
    soft.no_wrap = true;
    soft.overflow = Overflow::Ignore;
    if (height) soft.height = 5;
    const std::string blank(12, ' ');
    const std::string expected = blank + "\n   ab     " + "  \n   " + long_line + "  \n" +
                                 (height ? "   " + std::string(7, ' ') + "  \n" : "") + blank;
    EXPECT_EQ(testing::plain(p.vorn_render(console, soft)), expected) << height;
    SegmentCollector streamed;
    p.vorn_render_stream(console, soft, streamed);
    EXPECT_EQ(testing::plain(streamed.take()), expected) << height;
    ConsoleOptions cut = soft;
    cut.overflow = Overflow::Crop;
    EXPECT_EQ(testing::plain(p.vorn_render(console, cut)).find(long_line), std::string::npos) << height;
  }
}

// Streamed, a padding hands over the rows it draws whole, its content cut
// into lines as the whole content is: line breaks inside segments, empty and
// control segments, content that draws nothing or only empty text, lines
// wider than the room, no room at all, a style laid under the content.
TEST(Padding, StreamedRowsAreTheWholeRows) {
  const Console console = make_console();
  const Style bg = Style::parse("on blue").value();
  const std::vector<std::vector<Segment>> contents = testing::line_cut_contents();
  const PaddingSizes sizes[] = {{0, 0, 0, 0}, {1, 2, 1, 2}, {0, 3, 2, 0}, {2, 9, 0, 9}};
  for (std::size_t c = 0; c < contents.size(); ++c) {
    for (const PaddingSizes& size : sizes) {
      for (bool styled : {false, true}) {
        for (bool expand : {true, false}) {
          for (std::size_t width : {0, 3, 12}) {
            for (bool soft : {false, true}) {
              Padding p(std::make_unique<testing::GivenSegments>(contents[c]), size);
              if (styled) p.style = bg;
              p.expand = expand;
              ConsoleOptions options = options_at(console, width);
              if (soft) options.overflow = Overflow::Ignore;
              SegmentCollector streamed;
              p.vorn_render_stream(console, options, streamed);
              EXPECT_EQ(streamed.take(), p.vorn_render(console, options))
                  << "content " << c << ", sizes " << size.top << "/" << size.right << "/" << size.bottom << "/"
                  << size.left << ", styled " << styled << ", expand " << expand << ", width " << width << ", soft "
                  << soft;
            }
          }
        }
      }
    }
  }
  Padding none(nullptr, PaddingSizes{1, 1, 1, 1});
  SegmentCollector streamed;
  none.vorn_render_stream(console, options_at(console, 5), streamed);
  EXPECT_EQ(streamed.take(), none.vorn_render(console, options_at(console, 5)));
}

}  // namespace
}  // namespace vorn
