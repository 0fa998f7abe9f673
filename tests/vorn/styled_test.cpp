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

// Drawn as it goes, the style lies under the same segments as drawn whole,
// whether the content hands over segments or styled runs: wrapped text with
// spans of its own, blank lines, a text that fits.
TEST(Styled, StreamsWhatItDrawsWhole) {
  const Console console = make_console();
  const Style under = Style::parse("italic on blue").value();
  Text spanned("a long line that wraps at the width\n\nshort");
  spanned.stylize(StyleType(Style::parse("bold red").value()), 2, 6);
  for (const Text& text : {spanned, Text("fits"), Text("")}) {
    for (const std::size_t width : {std::size_t(8), std::size_t(80)}) {
      Styled s(std::make_unique<TextRenderable>(text), under);
      const ConsoleOptions options = options_at(console, width);
      SegmentCollector streamed;
      s.vorn_render_stream(console, options, streamed);
      EXPECT_EQ(streamed.take(), s.vorn_render(console, options)) << text.plain() << " at " << width;
    }
  }
}

}  // namespace
}  // namespace vorn
