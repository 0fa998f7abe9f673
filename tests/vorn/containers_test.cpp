#include "vorn/containers.h"

#include <gtest/gtest.h>

#include "vorn/console.h"
#include "vorn/constrain.h"
#include "vorn/layout_support.h"
#include "vorn/styled.h"
#include "vorn/text_render.h"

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
  Renderables two({shared_text("a"), std::make_shared<Nothing>(), shared_text("b")});
  const auto segs = two.vorn_render(console, options_at(console, 10));
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[1], Segment::line());
  EXPECT_EQ(testing::plain(segs), "a\nb");
  Renderables m({shared_text("ab cdef"), shared_text("xyz")});
  EXPECT_EQ(m.measure(console, options_at(console, 5)), (Measurement{4, 5}));
  EXPECT_TRUE(two.vorn_render(console, options_at(console, 0)).empty());
}

TEST(Constrain, RendersAndMeasures) {
  const Console console = make_console();
  Constrain c(std::make_unique<TextRenderable>(Text(std::string(30, 'x'))), 20);
  EXPECT_EQ(c.measure(console, options_at(console, 80)), (Measurement{20, 20}));
  const Lines lines = Segment::split_lines(c.vorn_render(console, options_at(console, 80)));
  EXPECT_EQ(line_cell_length(lines[0]), 20u);
  Constrain wide(std::make_unique<TextRenderable>(Text(std::string(90, 'x'))), 100);
  EXPECT_EQ(wide.measure(console, options_at(console, 80)).maximum, 90u);
  EXPECT_EQ(line_cell_length(Segment::split_lines(wide.vorn_render(console, options_at(console, 80)))[0]), 80u);
  Constrain none(std::make_unique<TextRenderable>(Text("abc")), std::nullopt);
  EXPECT_EQ(none.measure(console, options_at(console, 2)), (Measurement{2, 2}));
}

TEST(Styled, LaysStyleUnderneath) {
  const Console console = make_console();
  const Style bg = Style::parse("on red").value();
  Styled s(std::make_unique<TextRenderable>(Text("a\nb")), bg);
  const auto segs = s.vorn_render(console, options_at(console, 10));
  for (const Segment& seg : segs) {
    if (seg.text == "\n") EXPECT_FALSE(seg.style.has_value());
    else EXPECT_EQ(seg.style, std::optional<Style>(bg));
  }
  EXPECT_EQ(s.measure(console, options_at(console, 10)), (Measurement{1, 1}));
}

}  // namespace
}  // namespace vorn
