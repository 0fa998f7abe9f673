/*
 * Turns source images into small frames sized for terminal cells and checks limits, timing and
 * pixel values, then draws an image enlarged with half blocks. The tests set fields on a Pipeline
 * and run it on encoded bytes, on a file or on a single decoded image. Settings are checked first,
 * then the size of the source, and only then is it decoded. The last test renders through a
 * detached console, so it needs no terminal.
 */
#include "vorn_micro/pipeline.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/segment.h"
#include "vorn_art/codec.h"
#include "vorn_micro/micro_support.h"

namespace vorn_micro::pipeline_test {

using namespace vorn_micro::pipeline;
using test::Bytes;
namespace graphics = vorn_art::graphics;

TEST(Pipeline, Validate) {
  // Brightness and contrast may be zero, and -0.0 passes as not negative, but gamma has to be
  // above zero. The sharpen radius excludes 0 and includes 10; leaving it unset is valid and
  // differs from setting it to 0.
  const struct {
    float brightness, contrast, gamma;
    std::optional<float> sharpen;
    std::string message;  // empty: valid
  } cases[] = {
      {1, 1, 1, std::nullopt, ""},
      {0, -0.0f, 2, 10.0f, ""},
      {1, 1, 0, std::nullopt, "brightness and contrast must be finite and not negative, gamma finite and positive"},
      {-1, 1, 1, std::nullopt, "brightness and contrast must be finite and not negative, gamma finite and positive"},
      {1, NAN, 1, std::nullopt, "brightness and contrast must be finite and not negative, gamma finite and positive"},
      {1, 1, 1, 0.0f, "sharpen radius 0 is not between 0 and 10 pixels"},
      {1, 1, 1, 10.5f, "sharpen radius 10.5 is not between 0 and 10 pixels"},
      {1, 1, 1, 0.1f, ""},
  };
  for (const auto& c : cases) {
    Pipeline p;
    p.adjust.brightness = c.brightness;
    p.adjust.contrast = c.contrast;
    p.adjust.gamma = c.gamma;
    p.sharpen = c.sharpen;
    MicroStatus valid = p.validate();
    if (c.message.empty()) {
      EXPECT_TRUE(valid.ok()) << valid.error().message();
    } else {
      ASSERT_FALSE(valid.ok());
      EXPECT_EQ(valid.error(), MicroError(MicroErrorKind::InvalidImage, c.message));
    }
  }
}

TEST(Pipeline, SourcesAndLimits) {
  Pipeline p;
  auto still = p.process_bytes(test::png(64, 64));
  ASSERT_TRUE(still.ok()) << still.error().message();
  ASSERT_EQ(still->frames.size(), 1u);
  // The default target is 2 x 1 cells, and 16 x 16 pixels over that area make a cell 8 pixels wide
  // and 16 high. The 64 x 64 source is scaled down to it.
  EXPECT_EQ(still->frames[0].image.width, 16u);
  EXPECT_EQ(still->frames[0].image.height, 16u);
  EXPECT_EQ(still->frames[0].delay, graphics::STILL_FRAME_DELAY);
  EXPECT_EQ(still->size, (CellSize{2, 1}));

  // JPEG is accepted as a source here, whereas the package reader refuses it as a stored image.
  auto jpeg = vorn_art::codec::encode_jpeg(test::solid(32, 32));
  ASSERT_TRUE(jpeg.ok());
  auto from_jpeg = p.process_bytes(*jpeg);
  ASSERT_TRUE(from_jpeg.ok()) << from_jpeg.error().message();
  EXPECT_EQ(from_jpeg->frames.size(), 1u);

  // One byte over 32 MiB. The zeros are no image, so TooLarge shows that the length is checked
  // before decoding.
  EXPECT_EQ(p.process_bytes(Bytes(33554433, 0)).error(),
            MicroError(MicroErrorKind::TooLarge, "the source image is larger than 33554432 bytes"));
  EXPECT_EQ(p.process_bytes(test::png(9000, 10)).error(),
            MicroError(MicroErrorKind::TooLarge, "the source image is 9000x10 pixels; the limit is 8192 on each side"));
  EXPECT_EQ(p.process_bytes(test::bytes_of("hello")).error().kind, MicroErrorKind::InvalidImage);
  // This input breaks two rules at once. InvalidImage instead of TooLarge shows that validate()
  // runs before the source is measured.
  Pipeline bad;
  bad.adjust.gamma = 0;
  EXPECT_EQ(bad.process_bytes(Bytes(33554433, 0)).error().kind, MicroErrorKind::InvalidImage);

  // 300 frames of 20 ms: at most 240 kept, none shorter than 40 ms but the last.
  std::vector<graphics::AnimationFrame> frames;
  // Red wraps after 255, but green keeps growing with i / 2, so no two frames share a colour:
  // frame 0 has red 0 and green 0, frame 256 has red 0 and green 128.
  for (int i = 0; i < 300; ++i)
    frames.push_back({test::solid(8, 8, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 2), 7),
                      std::chrono::milliseconds(20)});
  auto animated = p.process_bytes(*graphics::encode_gif(frames));
  ASSERT_TRUE(animated.ok()) << animated.error().message();
  // With a single frame left the loop below would check nothing, so at least two are required.
  ASSERT_GE(animated->frames.size(), 2u);
  EXPECT_LE(animated->frames.size(), 240u);
  for (std::size_t i = 0; i + 1 < animated->frames.size(); ++i)
    EXPECT_GE(animated->frames[i].delay, std::chrono::milliseconds(40)) << i;
}

TEST(Pipeline, ReadsAFileWithinItsLimit) {
  test::TempDir dir;
  test::write_file(dir / "pic.png", test::png(20, 20));
  Pipeline p;
  auto processed = p.process_file(dir / "pic.png");
  ASSERT_TRUE(processed.ok()) << processed.error().message();
  EXPECT_EQ(processed->frames.size(), 1u);
  EXPECT_EQ(p.process_file(dir / "gone.png").error().message(), dir / "gone.png: No such file or directory (os error 2)");
  EXPECT_EQ(p.process_file(dir.path()).error().message(), dir.path() + " is not a file");
  test::write_file(dir / "big.png", Bytes(33554433, 0));
  // The size message has no path in it and matches the one from process_bytes, while a missing
  // file or a folder is reported by path.
  EXPECT_EQ(p.process_file(dir / "big.png").error().message(), "the source image is larger than 33554432 bytes");
}

TEST(Pipeline, KeyAndFlatten) {
  vorn_art::DecodedImage image = vorn_art::DecodedImage::blank(2, 1);
  // The first pixel is 15, 10 and 5 away from the key colour and is cleared, colour included. The
  // second is 25 away in red and stays opaque, so the match has a tolerance between those two.
  const std::uint8_t pixels[] = {240, 10, 250, 255, 230, 0, 255, 255};
  std::copy(std::begin(pixels), std::end(pixels), image.pixels.begin());
  Pipeline p;
  // With one pixel per cell and the default 2 x 1 cells the target equals the source, so scaling
  // does not alter the values compared below.
  p.cell = graphics::CellPixels{1, 1};
  p.fit = graphics::Fit::Stretch;
  p.transparency = Transparency::key({255, 0, 255});
  const vorn_art::DecodedImage keyed = p.frame(image);
  ASSERT_EQ(keyed.pixels.size(), 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(keyed.pixels.begin(), keyed.pixels.begin() + 4),
            (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(keyed.pixels[7], 255);
  vorn_art::DecodedImage half = test::solid(2, 1, 200, 100, 0, 128);
  p.transparency = Transparency::flatten({0, 0, 255});
  const vorn_art::DecodedImage flat = p.frame(half);
  // ((255 - 128) * bg + c * 128 + 127) / 255 per channel.
  EXPECT_EQ(std::vector<std::uint8_t>(flat.pixels.begin(), flat.pixels.begin() + 4),
            (std::vector<std::uint8_t>{100, 50, 127, 255}));
}

TEST(Magnified, CheckerboardAndWidth) {
  const Magnified magnified(vorn_art::DecodedImage::blank(4, 4));
  vorn::Console console = vorn::testing::detached_console(80, vorn::ColorSystem::Truecolor);
  const auto segments = magnified.vorn_render(console, console.options());
  std::vector<std::string> colours;
  std::string text;
  for (const vorn::Segment& s : segments) {
    text += s.text;
    // Line breaks and segments without an RGB colour are skipped. The indexes below stand for
    // columns only while each half block comes as its own segment.
    if (s.text != "\n" && s.style && s.style->color() && s.style->color()->triplet)
      colours.push_back(s.style->color()->triplet->hex());
  }
  // One half block covers two pixel rows, so 4 x 4 pixels become two lines of four, with no line
  // break after the last.
  EXPECT_EQ(text, "\xE2\x96\x80\xE2\x96\x80\xE2\x96\x80\xE2\x96\x80\n\xE2\x96\x80\xE2\x96\x80\xE2\x96\x80\xE2\x96\x80");
  ASSERT_GE(colours.size(), 3u);
  EXPECT_EQ(colours[0], "#343434");  // grey 52: the top-left 2 x 2 square
  EXPECT_EQ(colours[1], "#343434");
  EXPECT_EQ(colours[2], "#242424");  // grey 36: the square to its right
  vorn::Console narrow = vorn::testing::detached_console(3, vorn::ColorSystem::Truecolor);
  EXPECT_EQ(magnified.measure(narrow, narrow.options()).maximum, 3u);
  std::string narrow_text;
  for (const vorn::Segment& s : magnified.vorn_render(narrow, narrow.options())) narrow_text += s.text;
  EXPECT_EQ(narrow_text.find('\n'), 9u);  // three half blocks of three bytes
}

}  // namespace vorn_micro::pipeline_test
