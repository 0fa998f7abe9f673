// The demo tour's art section: a FIGlet banner, then the image viewer's
// modes, colour reductions, dithering, fitting, the image diff and GIF
// frames, on pictures drawn here pixel by pixel.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_art/codec.h"
#include "vorn_art/figlet/banner.h"
#include "vorn_art/gif.h"
#include "vorn_art/image.h"
#include "vorn_cli/demo_steps.h"
#include "vorn_cli/missing.h"
#include "vorn_cli/mode.h"

namespace vorn_cli::demo {

namespace {

using vorn_art::DecodedImage;
using Rgba = std::array<std::uint8_t, 4>;
using Words = std::vector<std::string>;

// Used both in the displayed commands and in the words that are run. The displayed form puts it in
// quotes because an unquoted # at the start of a word begins a comment in a shell.
constexpr std::string_view BACKGROUND = "#142032";

// Calls pixel once for each position, row by row, and stores the four bytes it returns. Being a
// plain function pointer, pixel sees nothing but the coordinates.
DecodedImage draw(std::uint32_t width, std::uint32_t height, Rgba (*pixel)(std::uint32_t, std::uint32_t)) {
  DecodedImage image = DecodedImage::blank(width, height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgba p = pixel(x, y);
      // Pixels lie row after row, four bytes each: in an image 120 wide, (5, 2) starts at (2 * 120
      // + 5) * 4 = 980. Widening y first keeps the product from wrapping at 32 bits.
      std::copy(p.begin(), p.end(), image.pixels.begin() + (std::size_t{y} * width + x) * 4);
    }
  return image;
}

// A pink disc of radius 24 around (38, 30), a translucent light-blue band at
// the right edge, transparent elsewhere.
Rgba art_pixel(std::uint32_t x, std::uint32_t y) {
  // Signed on purpose: left of or above the centre the difference is negative, as in 10 - 38 =
  // -28, and would wrap in the unsigned type of the coordinates.
  const long dx = static_cast<long>(x) - 38, dy = static_cast<long>(y) - 30;
  // 576 is 24 squared, which avoids a square root. The comparison is strict, so a pixel exactly 24
  // away, such as (62, 30), is outside.
  if (dx * dx + dy * dy < 576) return {255, 110, 190, 255};
  if (y >= 13 && y < 48 && x >= 79) return {70, 220, 255, 210};
  return {0, 0, 0, 0};
}

// A yellow sun around (12, 8) in a dark-blue sky over two rows of green.
Rgba sprite_pixel(std::uint32_t x, std::uint32_t y) {
  const long dx = static_cast<long>(x) - 12, dy = static_cast<long>(y) - 8;
  // The limit of 48 is just under 7 squared, so a pixel 7 to the side of the centre is already
  // sky.
  if (dx * dx + dy * dy <= 48) return {255, 196, 0, 255};
  if (y < 14) return {40, 60, 120, 255};
  return {60, 170, 90, 255};
}

// art.png with a deep-blue 50 x 44 square at (12, 8), over the disc and the
// clear canvas: a change large and strong enough for the diff's defaults
// (blur, threshold and smallest region) to report it.
DecodedImage after_image(const DecodedImage& art) {
  // Works on a copy, because the unchanged picture is needed as the other side of the diff and as
  // the first GIF frame.
  DecodedImage after = art;
  constexpr Rgba BLUE = {20, 40, 160, 255};
  // The bounds are fixed, so the picture must be at least 62 wide and 52 high; the 120 by 60 one
  // drawn in art is.
  for (std::uint32_t y = 8; y < 52; ++y)
    for (std::uint32_t x = 12; x < 62; ++x)
      std::copy(BLUE.begin(), BLUE.end(), after.pixels.begin() + (std::size_t{y} * after.width + x) * 4);
  return after;
}

template <typename T>
T or_fail(vorn_art::codec::CodecResult<T> result) {
  // Relies on fail not returning, since the next statement takes the value without another check.
  if (!result) fail(result.error().message);
  return std::move(result).value();
}

void save_png(const Tour& tour, std::string_view name, const DecodedImage& image) {
  const std::vector<std::uint8_t> png = or_fail(vorn_art::codec::encode_png(image));
  // The bytes are passed as a view into png, which stays alive for the duration of the call.
  tour.write_sample(name, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

// The step width of the image examples: the console's width within 1 to 48.
std::string step_width(const vorn::Console& console) {
  // A width of 120 gives "48", 30 gives "30" and 0 gives "1". It is a string because it goes
  // straight into the command words.
  return std::to_string(std::clamp<std::size_t>(console.width(), 1, 48));
}

}  // namespace

// Each command is given twice: as a display text with bare file names, and as the list of words
// with the sample's full path. The text may be shorter than the list, so a changed option has to
// be looked up in both. A picture is saved before the first command that names it.
void art(Tour& tour) {
  const std::string w = step_width(tour.console());
  const std::string art_png = tour.sample("art.png");
  // 1. The banner.
  tour.section("FIGlet banners");
  tour.print(vorn_art::figlet::Figlet("VORN"));
  // 2-3. The three character modes.
  const DecodedImage picture = draw(120, 60, art_pixel);
  save_png(tour, "art.png", picture);
  // Only the first entry spells out its type; the plain braces after it have none to deduce from
  // and are converted to it.
  for (const auto& [title, mode] : {std::pair<std::string_view, std::string_view>{"Braille", "braille"},
                                    {"Half-block", "blocks"},
                                    {"ASCII", "ascii"}}) {
    tour.section(title);
    tour.command(
        fmt::format("--image art.png --image-mode {} --width {} --height 12 --image-background '{}'", mode, w,
                    BACKGROUND),
        {"--image", art_png, "--image-mode", std::string(mode), "--width", w, "--height", "12",
         "--image-background", std::string(BACKGROUND)});
  }
  // 4.
  tour.section("Rotation, grayscale and Bayer dithering");
  tour.command("--image art.png --image-rotate 90 --image-grayscale --image-color ansi256 --image-dither bayer4x4",
               {"--image", art_png, "--image-mode", "blocks", "--width", w, "--image-rotate", "90",
                "--image-grayscale", "--image-color", "ansi256", "--image-dither", "bayer4x4"});
  // 5.
  tour.section("Quadrant blocks, ANSI16 and tone adjustments");
  // Each entry pairs the displayed options with the extra words. The mode is in the text only, as
  // the loop already puts it in the common words. The first entry adds nothing and serves as the
  // plain picture to compare with.
  const std::pair<std::string_view, Words> tones[] = {
      {"--image-mode quadrants", {}},
      {"--image-mode quadrants --image-color ansi16 --image-dither floyd-steinberg",
       {"--image-color", "ansi16", "--image-dither", "floyd-steinberg"}},
      {"--image-mode quadrants --image-brightness 1.3 --image-contrast 1.6 --image-gamma 0.7",
       {"--image-brightness", "1.3", "--image-contrast", "1.6", "--image-gamma", "0.7"}},
  };
  for (const auto& [text, extra] : tones) {
    Words words{"--image", art_png, "--image-mode", "quadrants", "--width", w, "--height", "12",
                "--image-background", std::string(BACKGROUND)};
    words.insert(words.end(), extra.begin(), extra.end());
    tour.command(fmt::format("--image art.png {} --width {} --height 12", text, w), std::move(words));
  }
  // 6.
  tour.section("Atkinson dithering, OKLab colours and alpha backgrounds");
  // Here the displayed text is joined from the words themselves, so the two cannot drift apart.
  const Words variants[] = {
      {"--image-color", "ansi16", "--image-dither", "atkinson", "--image-color-distance", "oklab"},
      {"--image-background", "checkerboard"},
      {"--image-background", "default"},
  };
  for (const Words& extra : variants) {
    std::string text;
    for (const std::string& word : extra) text += (text.empty() ? "" : " ") + word;
    // The common words leave out the background, because two of the variants set their own.
    Words words{"--image", art_png, "--image-mode", "quadrants", "--width", w, "--height", "12"};
    words.insert(words.end(), extra.begin(), extra.end());
    tour.command(fmt::format("--image art.png --image-mode quadrants {} --width {} --height 12", text, w),
                 std::move(words));
  }
  // 7.
  tour.section("Crop anchors and transparent backgrounds");
  // The picture is twice as wide as high, while 20 columns by 12 rows is narrower than that.
  // Covering it therefore cuts off the sides, and the anchor decides which part stays.
  for (std::string_view anchor : {"left", "center", "right"})
    tour.command(fmt::format("--image art.png --image-fit cover --image-anchor {} --width 20 --height 12", anchor),
                 {"--image", art_png, "--image-mode", "ascii", "--image-fit", "cover", "--image-anchor",
                  std::string(anchor), "--width", "20", "--height", "12", "--image-background",
                  std::string(BACKGROUND)});
  tour.command("--image art.png --image-mode blocks --image-fit contain --width 40 --height 10",
               {"--image", art_png, "--image-mode", "blocks", "--image-fit", "contain", "--width", "40", "--height",
                "10"});
  // 8.
  tour.section("Native image size");
  save_png(tour, "sprite.png", draw(24, 16, sprite_pixel));
  // No width or height is passed, so the size comes from the small 24 by 16 picture itself.
  tour.command("--image sprite.png --image-fit native --image-mode quadrants",
               {"--image", tour.sample("sprite.png"), "--image-fit", "native", "--image-mode", "quadrants"});
  // 9.
  tour.section("Image diff");
  const DecodedImage after = after_image(picture);
  save_png(tour, "after.png", after);
  tour.command("--diff art.png after.png --image-mode ascii --width 40",
               {"--diff", art_png, tour.sample("after.png"), "--image-mode", "ascii", "--width", "40"});
  // 10.
  tour.section("GIF animation");
  // The frames hold pointers, so picture and after must outlive the encoding.
  const vorn_art::codec::GifFrameIn frames[] = {{&picture, 50}, {&after, 50}};
  const std::vector<std::uint8_t> gif = or_fail(vorn_art::codec::encode_gif(frames));
  // Decoded from the encoded bytes, so the still frames printed below have gone through the GIF
  // format and are not the pictures drawn above.
  vorn_art::gif::AnimatedArt animation = or_fail(vorn_art::gif::AnimatedArt::from_bytes(gif));
  animation.width = 40;
  animation.height = 10;
  // A terminal gets the playing animation through the ordinary command; a pipe or file gets the
  // frames one below the other.
  if (::isatty(1)) {
    tour.write_sample("demo.gif", std::string_view(reinterpret_cast<const char*>(gif.data()), gif.size()));
    // A value here says what the mode lacks. The tour then shows the command with that reason
    // instead of running it.
    if (std::optional<std::string> lack = missing::for_mode(RenderMode::Gif))
      tour.lacking("--gif demo.gif --loop 1 --width 40", *lack);
    else
      tour.command("--gif demo.gif --loop 1 --width 40",
                   {"--gif", tour.sample("demo.gif"), "--loop", "1", "--width", "40"});
  } else {
    tour.plain("GIF frames (animation plays in a terminal):");
    // A frame that yields no art is skipped and the rest are still printed.
    for (std::size_t i = 0; i < animation.frames.size(); ++i)
      if (std::optional<vorn_art::ascii::AsciiArt> frame = animation.frame(i)) tour.print(*frame);
  }
  // 11.
  tour.plain("Sixel is available on compatible terminals; this tour uses portable image modes.");
}

}  // namespace vorn_cli::demo
