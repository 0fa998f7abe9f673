/*
 * Checks the frame text, the remembered shape and the cursor control codes of LiveRender. Each
 * render records the width and height of what it drew, and position_cursor and restore_cursor
 * build their codes from that record. Order therefore matters: before a first render both give
 * empty controls.
 */
#include "vorn/live_render.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vorn/console.h"
#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn {
namespace live_render_test {

Console make_console(std::size_t height) {
  ConsoleBuilder b;
  b.width = 20;
  b.height = height;
  b.is_terminal = true;
  return testing::detached_console(std::move(b));
}

std::unique_ptr<Renderable> text(std::string_view s) {
  return std::make_unique<TextRenderable>(Text(s));
}

std::string frame(const LiveRender& r, const Console& c) {
  return Console::segments_to_plain(r.vorn_render(c, c.options()));
}

TEST(LiveRender, CursorControlFollowsTheLastShape) {
  const Console c = make_console(25);
  LiveRender r(text("one\ntwo\nthree"));
  // Nothing has been drawn yet, so there are no lines to go back over.
  EXPECT_EQ(r.position_cursor(), Segment::make_control(""));
  EXPECT_EQ(r.restore_cursor(), Segment::make_control(""));
  EXPECT_EQ(r.last_render_height(), 0u);
  EXPECT_EQ(frame(r, c), "one\ntwo\nthree");
  EXPECT_EQ(r.shape(), std::make_optional(std::make_pair(std::size_t{5}, std::size_t{3})));
  // Assumes the cursor is still on the last line of the frame: three lines need three erases but
  // only two moves up.
  EXPECT_EQ(r.position_cursor(),
            Segment::make_control("\r\x1b[2K\x1b[1A\x1b[2K\x1b[1A\x1b[2K"));
  // Assumes the cursor is on the line below the frame, so it takes three moves up, each followed
  // by an erase.
  EXPECT_EQ(r.restore_cursor(),
            Segment::make_control("\r\x1b[1A\x1b[2K\x1b[1A\x1b[2K\x1b[1A\x1b[2K"));
  r.set_renderable(text("x"));
  // The new content is one line high, but the old height stays until the next render, because the
  // old frame is what has to be erased.
  EXPECT_EQ(r.last_render_height(), 3u);
}

TEST(LiveRender, EmptyFrame) {
  const Console c = make_console(25);
  LiveRender none(nullptr);
  EXPECT_EQ(frame(none, c), "");
  // An empty frame still counts as rendered: the shape is 0 by 0 rather than absent, so the
  // controls are no longer empty.
  EXPECT_EQ(none.shape(), std::make_optional(std::make_pair(std::size_t{0}, std::size_t{0})));
  EXPECT_EQ(none.restore_cursor(), Segment::make_control("\r"));
  EXPECT_EQ(none.position_cursor(), Segment::make_control("\r\x1b[2K"));
}

TEST(LiveRender, VerticalOverflow) {
  struct Case {
    std::size_t height;
    VerticalOverflow overflow;
    const char* want;
  };
  // With height 3, Ellipsis gives its last row to the dots, centred in 20 columns, while Crop
  // keeps three lines of content. Five lines at height 5 fit exactly and are left alone.
  const Case cases[] = {
      {3, VerticalOverflow::Ellipsis, "1\n2\n        ...         "},
      {3, VerticalOverflow::Crop, "1\n2\n3"},
      {3, VerticalOverflow::Visible, "1\n2\n3\n4\n5"},
      {0, VerticalOverflow::Crop, ""},
      {0, VerticalOverflow::Ellipsis, "1\n2\n3\n4\n        ...         "},
      {5, VerticalOverflow::Ellipsis, "1\n2\n3\n4\n5"},
  };
  for (const Case& k : cases) {
    const Console c = make_console(k.height);
    LiveRender r(text("1\n2\n3\n4\n5"), std::nullopt, k.overflow);
    EXPECT_EQ(frame(r, c), k.want) << k.height << " " << vertical_overflow_name(k.overflow);
  }
}

TEST(LiveRender, StyleLaidUnderEveryLine) {
  const Console c = make_console(25);
  Style red = Style::parse("red").value();
  LiveRender r(text("a\nb"), red);
  for (const Segment& s : r.vorn_render(c, c.options())) {
    // Line breaks between rows are exempt from the style check.
    if (s.text == "\n") continue;
    ASSERT_TRUE(s.style) << s.text;
    EXPECT_NE(s.style->color(), nullptr);
  }
}

}  // namespace live_render_test
}  // namespace vorn
