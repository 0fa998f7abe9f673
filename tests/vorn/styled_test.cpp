#include "vorn/styled.h"

#include <gtest/gtest.h>

#include "vorn/console.h"
#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn {
namespace {

using testing::make_console;
using testing::options_at;

TEST(Styled, LaysStyleUnderneath) {
  const Console console = make_console();
  const Style bg = Style::parse("on red").value();
  Styled s(std::make_unique<TextRenderable>(Text("a\nb")), bg);
  const auto segs = s.vorn_render(console, options_at(console, 10));
  for (const Segment& seg : segs) {
    if (seg.text == "\n") {
      EXPECT_FALSE(seg.style.has_value());
    }
    else EXPECT_EQ(seg.style, std::optional<Style>(bg));
  }
  EXPECT_EQ(s.measure(console, options_at(console, 10)), (Measurement{1, 1}));
}

}  // namespace
}  // namespace vorn
