/*
 * Checks how a stack of renderables joins its parts' output and merges their widths, with a part
 * that renders no segments as the edge case.
 */
#include "vorn/containers.h"

#include <gtest/gtest.h>

#include "vorn/console.h"
#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn {
namespace {

using testing::make_console;
using testing::options_at;

std::shared_ptr<const Renderable> shared_text(std::string s) {
  return std::make_shared<TextRenderable>(Text(std::move(s)));
}

// Renders nothing at all.
struct Nothing final : Renderable {
  std::vector<Segment> vorn_render(const Console&, const ConsoleOptions&) const override {
    return {};
  }
};

TEST(Renderables, StacksParts) {
  const Console console = make_console();
  Renderables none;
  EXPECT_TRUE(none.vorn_render(console, options_at(console, 10)).empty());
  EXPECT_EQ(none.measure(console, options_at(console, 10)), (Measurement{1, 1}));
  // The empty middle part must not leave a line break behind: a, one break and b make three
  // segments, not four.
  Renderables two({shared_text("a"), std::make_shared<Nothing>(), shared_text("b")});
  const auto segs = two.vorn_render(console, options_at(console, 10));
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[1], Segment::line());
  EXPECT_EQ(testing::plain(segs), "a\nb");
  Renderables m({shared_text("ab cdef"), shared_text("xyz")});
  // The minimum is the longest word, the 4 cells of cdef; the maximum would be 7 for the whole
  // text but is held to the 5 available.
  EXPECT_EQ(m.measure(console, options_at(console, 5)), (Measurement{4, 5}));
  EXPECT_TRUE(two.vorn_render(console, options_at(console, 0)).empty());
}

}  // namespace
}  // namespace vorn
