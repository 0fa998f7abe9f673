/*
 * Checks the picture files compiled into the library: that they match their generator, that each
 * one decodes or parses, and that the animations keep their timing. The tests read the embedded
 * table through builtin_files and hand its bytes to the PNG, GIF or JSON reader by file extension.
 * The first test instead runs the generator script from the source tree, so it needs that tree and
 * a Python interpreter at run time.
 */
#include "vorn_micro/builtin_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "vorn/json.h"
#include "vorn_art/codec.h"
#include "vorn_art/graphics.h"

namespace vorn_micro::builtin_data_test {

// The fixtures folder lies two levels below the root, hence the two steps up.
std::string source_root() { return std::string(VORN_FIXTURES) + "/../.."; }

// The committed table is what tools/gen_micro_packs.py writes from tools/micro_art.
TEST(MicroBuiltinData, GeneratedTableIsUpToDate) {
  // The shell's own lookup sets the exit status, so a machine without the interpreter skips the
  // test and does not fail it.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  // Single quotes keep a source path with spaces together as one argument.
  const std::string command = "python3 '" + source_root() + "/tools/gen_micro_packs.py' --check";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// This is a view, not a copy: the span points into the embedded file's own bytes and is valid only
// as long as they are.
std::span<const std::uint8_t> bytes_of(const builtin::EmbeddedFile& file) {
  return {reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size()};
}

TEST(MicroBuiltinData, ThirtyTwoFilesOfSixteenPixelPictures) {
  const auto files = builtin::builtin_files();
  ASSERT_EQ(files.size(), 32u);
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end(),
                             [](const auto& a, const auto& b) { return a.path < b.path; }));
  // Counting by kind pins the mix: 13 PNG and 3 GIF files out of 32 leave 16, which all go to the
  // last branch and must parse as JSON.
  std::size_t pngs = 0;
  std::size_t gifs = 0;
  for (const auto& file : files) {
    const std::string path(file.path);
    if (path.ends_with(".png")) {
      ++pngs;
      auto image = vorn_art::codec::decode_png(bytes_of(file));
      ASSERT_TRUE(image) << path;
      EXPECT_EQ(image.value().width, 16u) << path;
      EXPECT_EQ(image.value().height, 16u) << path;
      EXPECT_EQ(image.value().layout, vorn_art::PixelLayout::Rgba8) << path;
    } else if (path.ends_with(".gif")) {
      ++gifs;
      vorn_art::graphics::DecodeLimits limits;
      // Only the frame limit is set here; the other limits keep their defaults.
      limits.max_frames = 240;
      auto frames = vorn_art::graphics::decode_animation(bytes_of(file), limits);
      ASSERT_TRUE(frames) << path;
      EXPECT_GE(frames.value().size(), 3u) << path;
      EXPECT_EQ(frames.value()[0].image.width, 16u) << path;
      const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
      EXPECT_NE(text.find("NETSCAPE2.0\x03\x01\x00\x00"), std::string_view::npos) << path;
    } else {
      EXPECT_TRUE(vorn::json::Parser::parse(std::string_view(reinterpret_cast<const char*>(file.bytes.data()),
                                                     file.bytes.size())))
          << path;
    }
  }
  EXPECT_EQ(pngs, 13u);
  EXPECT_EQ(gifs, 3u);
}

TEST(MicroBuiltinData, AnimationTimings) {
  struct Case {
    const char* path;
    std::vector<int> delays_ms;
  };
  // The expected delays in playing order add up to 800, 1000 and 750 ms per round. GIF stores
  // delays in hundredths of a second, so a value here must be a multiple of 10.
  const Case cases[] = {
      {"status/loading/animation.gif", {100, 100, 100, 100, 100, 100, 100, 100}},
      {"fun/heart/animation.gif", {500, 180, 160, 160}},
      {"fun/coffee/animation.gif", {250, 250, 250}},
  };
  for (const Case& c : cases) {
    const auto files = builtin::builtin_files();
    auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.path == c.path; });
    // The iterator is dereferenced below, so a missing path has to end the test at this point.
    ASSERT_NE(it, files.end()) << c.path;
    vorn_art::graphics::DecodeLimits limits;
    limits.max_frames = 240;
    auto frames = vorn_art::graphics::decode_animation(bytes_of(*it), limits);
    ASSERT_TRUE(frames) << c.path;
    // The delays are converted to whole milliseconds and compared as one list, which checks the
    // number of frames along with their values.
    std::vector<int> delays;
    for (const auto& frame : frames.value())
      delays.push_back(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(frame.delay).count()));
    EXPECT_EQ(delays, c.delays_ms) << c.path;
    // Frames are whole: every one differs from the one before.
    for (std::size_t i = 1; i < frames.value().size(); ++i)
      EXPECT_NE(frames.value()[i].image.pixels, frames.value()[i - 1].image.pixels) << c.path << " " << i;
  }
}

}  // namespace vorn_micro::builtin_data_test
