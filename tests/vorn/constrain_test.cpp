/*
 * Checks that a width limit wrapped around a text caps both its measurement and its rendered
 * lines, and that rendering also stays within the console's width.
 */
#include "vorn/constrain.h"

#include <gtest/gtest.h>

#include "vorn/console.h"
#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn {
namespace {

using testing::make_console;
using testing::options_at;

TEST(Constrain, RendersAndMeasures) {
  const Console console = make_console();
  Constrain c(std::make_unique<TextRenderable>(Text(std::string(30, 'x'))), 20);
  EXPECT_EQ(c.measure(console, options_at(console, 80)), (Measurement{20, 20}));
  const Lines lines = Segment::split_lines(c.vorn_render(console, options_at(console, 80)));
  EXPECT_EQ(line_cell_length(lines[0]), 20u);
  // A limit of 100 lets the measurement reach the text's own 90 cells although the options allow
  // 80; rendering still stops at 80.
  Constrain wide(std::make_unique<TextRenderable>(Text(std::string(90, 'x'))), 100);
  EXPECT_EQ(wide.measure(console, options_at(console, 80)).maximum, 90u);
  EXPECT_EQ(line_cell_length(Segment::split_lines(wide.vorn_render(console, options_at(console, 80)))[0]), 80u);
  // Without a limit the options' width bounds the measurement.
  Constrain none(std::make_unique<TextRenderable>(Text("abc")), std::nullopt);
  EXPECT_EQ(none.measure(console, options_at(console, 2)), (Measurement{2, 2}));
}

}  // namespace
}  // namespace vorn
