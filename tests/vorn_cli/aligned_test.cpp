#include <gtest/gtest.h>

#include <memory>

#include "test_support.h"
#include "vorn_cli/decorate.h"

namespace vorn_cli {
namespace {

using vorn::testing::make_console;
using vorn::testing::options_at;

// Streamed, aligned output is the whole of it: contents cut into lines in
// every way, each alignment, room narrower and wider than the content.
TEST(Aligned, StreamedLinesAreTheWholeLines) {
  const vorn::Console console = make_console();
  const std::vector<std::vector<vorn::Segment>> contents = vorn::testing::line_cut_contents();
  for (std::size_t c = 0; c < contents.size(); ++c) {
    for (int alignment : {1, 2, 3}) {
      for (std::size_t width : {0, 1, 4, 30}) {
        for (std::size_t room : {1, 7, 60}) {
          Aligned aligned(std::make_unique<vorn::testing::GivenSegments>(contents[c]), width, alignment);
          vorn::SegmentCollector streamed;
          aligned.vorn_render_stream(console, options_at(console, room), streamed);
          EXPECT_EQ(streamed.take(), aligned.vorn_render(console, options_at(console, room)))
              << "content " << c << ", alignment " << alignment << ", width " << width << ", room " << room;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn_cli
