/*
 * Checks how a Bar maps a begin/end range on a scale of the given size to block characters, and
 * what widths it reports. Table rows are rendered and compared as text and style; a second test
 * measures the bar with and without a fixed width.
 */
#include "vorn/bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vorn/console.h"

#include "test_support.h"

namespace vorn {
namespace {

using testing::make_console;

TEST(Bar, Renders) {
  const Console console = make_console();
  struct Case {
    double size, begin, end;
    std::size_t width;
    std::string want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Edges resolve to half cells: with size 100 and width 10, begin 25 falls at cell 2.5 and end 75
  // at 7.5, giving two blanks, a right half, four full blocks, a left half and two blanks.
  const Case cases[] = {
      {100, 0, 50, 10, "█████     "},
      {100, 25, 75, 10, "  ▐████▌  "},
      {100, 50, 50, 4, "    "},
      {100, 60, 50, 4, "    "},
      {100, 0, 50, 0, ""},
      // Never past the width, however far the end lies beyond the size.
      {10, 0, 15, 10, "██████████"},
      {1e-300, 0, 1e300, 3, "███"},
      {10, 0, inf, 3, "███"},
      // A size of 0 or below draws an empty bar.
      {0, 0, 5, 4, "    "},
      {-5, 0, 5, 4, "    "},
      {std::nan(""), 0, 5, 2, "  "},
      {100, -20, 50, 10, "█████     "},
  };
  for (const Case& c : cases) {
    Bar b(c.size, c.begin, c.end);
    b.width = c.width;
    const auto segs = b.vorn_render(console, testing::options_at(console, 80));
    // Width 0 must still yield one segment, with empty text.
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].text, c.want) << c.size << " " << c.begin << " " << c.end;
    EXPECT_EQ(segs[0].style, std::optional<Style>(b.style));
  }
}

TEST(Bar, MeasureAndStyle) {
  const Console console = make_console();
  Bar b(100, 0, 100);
  // Without a fixed width the minimum is 4 and the maximum comes from the options.
  EXPECT_EQ(b.measure(console, testing::options_at(console, 33)), (Measurement{4, 33}));
  b.width = 7;
  EXPECT_EQ(b.measure(console, testing::options_at(console, 33)), (Measurement{7, 7}));
  ASSERT_NE(b.style.color(), nullptr);
  EXPECT_EQ(b.style.color()->name, "default");
  ASSERT_NE(b.style.bgcolor(), nullptr);
}

}  // namespace
}  // namespace vorn
