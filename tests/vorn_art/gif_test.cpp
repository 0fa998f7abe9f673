#include "vorn_art/gif.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn_art_support.h"

namespace vorn_art::gif_test {
using namespace vorn_art::gif;
using std::chrono::milliseconds;

AnimatedArt decoded(const std::vector<std::uint8_t>& bytes) {
  auto art = AnimatedArt::from_bytes(bytes);
  EXPECT_TRUE(art.ok()) << (art.ok() ? "" : art.error().message);
  return art.ok() ? std::move(art.value()) : AnimatedArt{};
}

std::vector<std::uint8_t> frames_gif(int count, int delay) {
  std::vector<test::GifRect> rects;
  for (int i = 0; i < count; ++i) rects.push_back({0, 0, 4, 2, 1 + i % 3, delay, 1, -1});
  return test::gif(4, 2, rects);
}

// A GIF header of a width x height screen and `frames` empty 1x1 descriptors.
std::vector<std::uint8_t> descriptors_only(std::uint16_t width, std::uint16_t height, int frames) {
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a', std::uint8_t(width), std::uint8_t(width >> 8),
                                   std::uint8_t(height), std::uint8_t(height >> 8), 0, 0, 0};
  for (int i = 0; i < frames; ++i) out.insert(out.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0});
  out.push_back(0x3B);
  return out;
}

class Recorder final : public PlaybackWriter {
 public:
  explicit Recorder(int fail_after = -1) : fail_after_(fail_after) {}
  bool write(std::string_view text) override {
    if (fail_after_ >= 0 && writes >= fail_after_) {
      error = "Broken pipe (os error 32)";
      return false;
    }
    ++writes;
    data += text;
    return true;
  }
  bool flush() override {
    ++flushes;
    return true;
  }
  std::string data;
  int writes = 0, flushes = 0;

 private:
  int fail_after_;
};

TEST(AnimatedArt, DelaysAndFrameRateCap) {
  AnimatedArt zero = decoded(frames_gif(3, 0));
  ASSERT_EQ(zero.frames.size(), 3u);
  EXPECT_EQ(zero.frame_delay(0), milliseconds(100));
  EXPECT_EQ(zero.frame_delay(3), std::nullopt);

  AnimatedArt fast = decoded(frames_gif(4, 2));
  EXPECT_EQ(fast.frame_delay(1), milliseconds(20));
  for (double fps : {0.0, -5.0, std::nan(""), 1e-30}) {
    fast.max_fps(fps);
    EXPECT_EQ(fast.duration(), milliseconds(80)) << fps;
  }
  fast.max_fps(10);
  EXPECT_EQ(fast.frame_delay(0), milliseconds(100));
  EXPECT_EQ(fast.duration(), milliseconds(400));
}

TEST(AnimatedArt, DecodingIsBoundedBeforeItStarts) {
  EXPECT_EQ(count_frames(descriptors_only(1000, 1000, 134)), 134u);
  auto refused = AnimatedArt::from_bytes(descriptors_only(1000, 1000, 135));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Memory limit exceeded");
  EXPECT_EQ(count_frames(test::bytes_of("GIF89a")), 0u);
  auto bad = AnimatedArt::from_bytes(test::bytes_of("not a gif at all"));
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(bad.error().message.empty());
}

// A file cut short says so, wherever it is cut, where giflib's words were
// "Failed to read from given file" (the bytes are read from memory, whole),
// "No screen descriptor detected", or none at all ("GIF error 0", cut inside
// an image descriptor). Cut where a block would begin, it keeps the frames
// before the cut.
TEST(AnimatedArt, AFileCutShortSaysSo) {
  const std::vector<std::uint8_t> whole = frames_gif(3, 5);
  EXPECT_EQ(AnimatedArt::from_bytes({}).error().message, "GIF: the data is empty");
  int refused = 0;
  for (std::size_t keep = 1; keep < whole.size(); ++keep) {
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
    auto art = AnimatedArt::from_bytes(cut);
    if (art.ok()) continue;
    ++refused;
    const std::string& message = art.error().message;
    EXPECT_TRUE(message == "GIF: the file is cut short" ||
                message == "GIF: the file ends before the image data it announces")
        << keep << ": " << message;
  }
  EXPECT_GT(refused, 30);
}

// Frames reduced as they are decoded are the full frames reduced: each 3x3
// block one pixel (the last column and row of blocks narrower), disposal and
// offsets applied on the full screen first; the budget counts what is kept.
TEST(AnimatedArt, FramesDecodedReducedAreTheFullFramesReduced) {
  const std::vector<std::uint8_t> bytes = test::gif(
      10, 7, {{0, 0, 10, 7, 1, 5, 1, -1}, {2, 1, 5, 4, 2, 5, 2, -1}, {4, 3, 6, 4, 3, 5, 3, -1}, {1, 1, 3, 3, 0, 5, 0, 2}});
  AnimatedArt full = decoded(bytes);
  auto reduced = AnimatedArt::from_bytes(bytes, DecodeOptions{3, 0});
  ASSERT_TRUE(reduced.ok());
  ASSERT_EQ(reduced->frames.size(), full.frames.size());
  for (std::size_t i = 0; i < full.frames.size(); ++i) {
    const DecodedImage& big = *full.frames[i].image;
    const DecodedImage& small = *reduced->frames[i].image;
    ASSERT_EQ(std::make_pair(small.width, small.height), std::make_pair(4u, 3u));
    EXPECT_EQ(reduced->frames[i].delay, full.frames[i].delay);
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < 4; ++x)
        for (std::uint32_t c = 0; c < 4; ++c) {
          std::uint64_t sum = 0, count = 0;
          for (std::uint32_t v = y * 3; v < std::min(y * 3 + 3, 7u); ++v)
            for (std::uint32_t u = x * 3; u < std::min(x * 3 + 3, 10u); ++u, ++count)
              sum += big.pixels[(std::size_t{v} * 10 + u) * 4 + c];
          EXPECT_EQ(small.pixels[(std::size_t{y} * 4 + x) * 4 + c], (sum + count / 2) / count)
              << "frame " << i << " at " << x << "," << y << " channel " << c;
        }
  }
  auto first = AnimatedArt::from_bytes(bytes, DecodeOptions{1, 1});
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first->frames.size(), 1u);
  EXPECT_EQ(first->frames[0].image->pixels, full.frames[0].image->pixels);
  // 135 frames of 1000x1000 pass the budget whole, not kept at half the size
  // (the 1x1 frames of no data then fail as the decoder's own error), nor
  // when only the first is kept.
  for (const DecodeOptions& options : {DecodeOptions{2, 0}, DecodeOptions{1, 1}}) {
    auto kept = AnimatedArt::from_bytes(descriptors_only(1000, 1000, 135), options);
    EXPECT_TRUE(kept.ok() || kept.error().message != "Memory limit exceeded") << options.factor;
  }
  EXPECT_EQ(decoded_bytes(1000, 1000, 135, 2), 135u * 500 * 500 * 4);
  EXPECT_EQ(decoded_bytes(65535, 65535, SIZE_MAX, 1), UINT64_MAX);
}

// A GIF of a width x height screen and `frames` frames at (0, 0), each
// frame_width x frame_height of colour index 0, its image data written as
// tightly as LZW allows (one 12-bit code for up to 3839 pixels once the code
// table is full), so that a file of a few kilobytes announces frames of
// hundreds of millions of pixels.
std::vector<std::uint8_t> dense_gif(std::uint16_t width, std::uint16_t height, std::uint16_t frame_width,
                                    std::uint16_t frame_height, int frames) {
  std::vector<std::uint8_t> data;
  std::uint32_t bits = 0, nbits = 0, size = 3;
  auto put = [&](std::uint32_t code) {
    bits |= code << nbits;
    for (nbits += size; nbits >= 8; nbits -= 8, bits >>= 8) data.push_back(static_cast<std::uint8_t>(bits));
  };
  // Minimum code size 2: clear 4, end 5, new codes from 6; code 6 + k - 2
  // stands for k zeros.
  put(4);
  std::uint64_t left = std::uint64_t{frame_width} * frame_height;
  for (std::uint32_t run = 1, next = 6; left > 0;) {
    const std::uint64_t take = std::min<std::uint64_t>(run, left);
    put(take == 1 ? 0 : static_cast<std::uint32_t>(6 + take - 2));
    left -= take;
    if (next < 4096) {
      ++next;
      ++run;
      if (next == (1u << size) + 1 && size < 12) ++size;
    }
  }
  put(5);
  if (nbits > 0) data.push_back(static_cast<std::uint8_t>(bits));
  std::vector<std::uint8_t> frame = {0x21, 0xF9, 4, 0, 10, 0, 0, 0, 0x2C, 0, 0, 0, 0,
                                     std::uint8_t(frame_width), std::uint8_t(frame_width >> 8),
                                     std::uint8_t(frame_height), std::uint8_t(frame_height >> 8), 0, 2};
  for (std::size_t i = 0; i < data.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - i);
    frame.push_back(static_cast<std::uint8_t>(n));
    frame.insert(frame.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                 data.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  frame.push_back(0);
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a', std::uint8_t(width), std::uint8_t(width >> 8),
                                   std::uint8_t(height), std::uint8_t(height >> 8), 0x81, 0, 0, 9, 8, 7, 1, 2, 3,
                                   4, 5, 6, 7, 8, 9};
  for (int i = 0; i < frames; ++i) out.insert(out.end(), frame.begin(), frame.end());
  out.push_back(0x3B);
  return out;
}

// Only the rows of a frame that land on the screen are decoded and kept;
// the rest of its data is skipped. Frames reaching past the screen, or
// wholly off it, compose as before, and those after them decode in step.
TEST(AnimatedArt, FramesPastTheScreenCostOnlyTheRowsThatShow) {
  const AnimatedArt art = decoded(test::gif(
      6, 4, {{2, 1, 10, 30, 1, 5, 1, -1}, {7, 0, 3, 3, 2, 5, 1, -1}, {0, 5, 3, 3, 3, 5, 1, -1}, {0, 0, 1, 1, 2, 5, 1, -1}}));
  ASSERT_EQ(art.frames.size(), 4u);
  const test::Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, clear{0, 0, 0, 0};
  for (std::size_t i = 0; i < 4; ++i)
    for (std::uint32_t y = 0; y < 4; ++y)
      for (std::uint32_t x = 0; x < 6; ++x) {
        const test::Pixel want = i == 3 && x == 0 && y == 0 ? green : x >= 2 && y >= 1 ? red : clear;
        EXPECT_EQ(test::at(*art.frames[i].image, x, y), want) << "frame " << i << " at " << x << "," << y;
      }

  // Twenty frames of 20000 x 20000 pixels on a 10 x 10 screen: 8 billion
  // pixels announced in 3 MB. Decoding every row took 15 s and 400 MB.
  const std::vector<std::uint8_t> dense = dense_gif(10, 10, 20000, 20000, 20);
  ASSERT_LT(dense.size(), 4000000u);
  const AnimatedArt small = decoded(dense);
  ASSERT_EQ(small.frames.size(), 20u);
  EXPECT_EQ(test::at(*small.frames[19].image, 9, 9), (test::Pixel{9, 8, 7, 255}));
}

TEST(AnimatedArt, FramesDrawAsRampOrBlocks) {
  AnimatedArt art = decoded(frames_gif(2, 5));
  art.blocks = true;
  const auto colour_terminal = test::console(vorn::ColorSystem::Truecolor, true, 4);
  auto frame = art.render_frame(0);
  ASSERT_TRUE(frame && frame->block);
  const std::string ramp = colour_terminal.render_to_string(*frame);
  EXPECT_EQ(ramp.find("\u2580"), std::string::npos);  // colour off: the ramp
  art.color = true;
  EXPECT_NE(colour_terminal.render_to_string(*art.render_frame(0)).find("\u2580"), std::string::npos);
  const auto file = test::console(vorn::ColorSystem::Truecolor, false, 4);
  EXPECT_EQ(file.render_to_string(*art.render_frame(0)).find("\u2580"), std::string::npos);
  EXPECT_FALSE(art.render_frame(2));
  art.ramp = "#";
  EXPECT_EQ(art.frame(0)->to_text(4), "####");
}

TEST(AnimatedArt, PlayOffATerminalWritesTheFirstFrameOnce) {
  const AnimatedArt art = decoded(frames_gif(3, 500));
  Recorder out;
  const auto file = test::console(std::nullopt, false, 4);
  ASSERT_TRUE(art.play(file, out).ok());
  EXPECT_EQ(out.data, file.render_to_string(*art.render_frame(0)) + "\n");
  EXPECT_EQ(out.flushes, 1);
  Recorder broken(0);
  auto failed = art.play(file, broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Broken pipe (os error 32)");
}

TEST(AnimatedArt, PlayInPlaceStopsAtTheFirstFailedWrite) {
  AnimatedArt art = decoded(frames_gif(3, 1));
  art.repeat = {Repeat::Kind::Times, 2};
  const auto terminal = test::console(std::nullopt, true, 4);
  Recorder out;
  ASSERT_TRUE(art.play(terminal, out).ok());
  EXPECT_EQ(out.data.rfind("\x1b[?25l", 0), 0u);
  // The first drawing goes where the cursor is: nothing above it is erased.
  EXPECT_EQ(out.data.rfind("\x1b[?25l" + terminal.render_to_string(*art.render_frame(0)), 0), 0u);
  EXPECT_NE(out.data.find(show_cursor_sequence()), std::string::npos);
  EXPECT_GE(out.writes, 6);  // start, five refreshes, stop

  art.repeat = {Repeat::Kind::Forever, 0};
  Recorder broken(3);
  auto failed = art.play(terminal, broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Broken pipe (os error 32)");
  EXPECT_EQ(broken.writes, 3);
}

}  // namespace vorn_art::gif_test
