// `vorn micro preview` and the pipeline options it shares with create: every
// option value and message, the order in which bad values are found, the
// film strip's shapes, the bounded source reader, and previews of a built-in
// asset, a package and an image file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run_support.h"
#include "test_support.h"
#include "tmux_support.h"
#include "vorn/json.h"
#include "vorn/table.h"
#include "vorn_art/graphics.h"
#include "vorn_cli/interrupt.h"
#include "vorn_cli/micro/micro.h"
#include "vorn_cli/micro/preview.h"
#include "vorn_micro/micro_support.h"
#include "vorn_micro/pipeline.h"

namespace vorn_cli::micro {
namespace micro_preview_test {

namespace art = vorn_art::graphics;
namespace color = vorn_art::image_color;
using vorn_micro::pipeline::Pipeline;
using vorn_micro::pipeline::Transparency;
using Options = std::map<std::string, std::string>;

// Builds the Request by hand instead of parsing a command line, so a value such as the empty
// string or one with a control character reaches pipeline() exactly as the test wrote it. The args
// list stays empty, because pipeline() is tested here for its options and flags alone.
Request request_of(Options options, std::vector<std::string> flags = {}) {
  Request request;
  request.command = "preview";
  request.options = std::move(options);
  request.flags = std::move(flags);
  return request;
}

// ------------------------------------------------------------ pipeline options

TEST(MicroPipelineOptions, NoOptionGivesTheDefaults) {
  // An empty option map is valid input: a missing option leaves its default in place. ASSERT_TRUE
  // has to come first, since the checks below reach into the result through p->.
  const vorn::Result<Pipeline, Failure> p = pipeline(request_of({}));
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_EQ(p->size, (vorn_micro::CellSize{2, 1}));
  EXPECT_EQ(p->cell.width, 8u);
  EXPECT_EQ(p->cell.height, 16u);
  // The canvas is the size in cells times the pixels of one cell: 2 columns of 8 pixels give a
  // width of 16, and 1 row of 16 pixels gives a height of 16.
  EXPECT_EQ(p->canvas(), (std::pair<std::uint32_t, std::uint32_t>{16, 16}));
  EXPECT_EQ(p->fit, art::Fit::Contain);
  EXPECT_EQ(p->anchor, art::Anchor::Center);
  EXPECT_EQ(p->adjust.brightness, 1.0f);
  EXPECT_EQ(p->adjust.contrast, 1.0f);
  EXPECT_EQ(p->adjust.gamma, 1.0f);
  EXPECT_FALSE(p->adjust.grayscale);
  // Sharpening is off when the optional is empty. A radius of 0 does not serve as "off", since
  // `--sharpen 0` is refused in the test of bad values.
  EXPECT_FALSE(p->sharpen.has_value());
  EXPECT_EQ(p->transparency, Transparency::threshold(128));
  EXPECT_EQ(p->colors, color::ColorMode::Truecolor);
  EXPECT_EQ(p->dither, color::Dither::None);
  // 268435456 bytes is 256 MiB. This limits decoding and is separate from the 32 MiB that
  // read_source accepts for the file itself.
  EXPECT_EQ(p->limits.decode.max_bytes, 268435456u);
  EXPECT_EQ(p->limits.decode.max_frames, 240u);
  EXPECT_EQ(p->limits.min_delay, std::chrono::milliseconds(40));
}

// Every accepted form, and what it sets.
TEST(MicroPipelineOptions, AcceptedValuesSetTheirSetting) {
  // The predicate gets the finished pipeline and not one field, so a case can check a derived
  // value such as the canvas, or two settings that must not affect each other.
  struct Case {
    Options options;
    std::vector<std::string> flags;
    std::function<bool(const Pipeline&)> holds;
  };
  // Some entries mark an edge. "1e-50" is too small for a float and becomes 0, which is accepted,
  // while "1e50" is refused in the next test. A 10x20 cell with size 3x1 gives a canvas of 3 * 10
  // by 1 * 20, so 30x20. Numbers may carry one plus sign. The flag "--Grayscale" differs in case,
  // so it sets nothing, yet it causes no failure here either.
  const std::vector<Case> cases = {
      {{{"--size", "1x1"}}, {}, [](const Pipeline& p) { return p.size == vorn_micro::CellSize{1, 1}; }},
      {{{"--size", "4X1"}}, {}, [](const Pipeline& p) { return p.size == vorn_micro::CellSize{4, 1}; }},
      {{{"--cell", "8X16"}}, {}, [](const Pipeline& p) { return p.cell.width == 8 && p.cell.height == 16; }},
      {{{"--cell", "+8x+16"}}, {}, [](const Pipeline& p) { return p.cell.width == 8 && p.cell.height == 16; }},
      {{{"--cell", "512x512"}}, {}, [](const Pipeline& p) { return p.cell.width == 512 && p.cell.height == 512; }},
      {{{"--cell", "1x1"}}, {}, [](const Pipeline& p) { return p.cell.width == 1 && p.cell.height == 1; }},
      {{{"--cell", "10x20"}, {"--size", "3x1"}}, {},
       [](const Pipeline& p) { return p.canvas() == std::pair<std::uint32_t, std::uint32_t>{30, 20}; }},
      {{{"--fit", "cover"}}, {}, [](const Pipeline& p) { return p.fit == art::Fit::Cover; }},
      {{{"--fit", "stretch"}}, {}, [](const Pipeline& p) { return p.fit == art::Fit::Stretch; }},
      {{{"--fit", "contain"}}, {}, [](const Pipeline& p) { return p.fit == art::Fit::Contain; }},
      {{{"--anchor", "top_left"}}, {}, [](const Pipeline& p) { return p.anchor == art::Anchor::TopLeft; }},
      {{{"--anchor", "centre"}}, {}, [](const Pipeline& p) { return p.anchor == art::Anchor::Center; }},
      {{{"--anchor", "bottom-right"}}, {}, [](const Pipeline& p) { return p.anchor == art::Anchor::BottomRight; }},
      {{{"--anchor", "right"}}, {}, [](const Pipeline& p) { return p.anchor == art::Anchor::Right; }},
      {{{"--brightness", "0"}}, {}, [](const Pipeline& p) { return p.adjust.brightness == 0.0f; }},
      {{{"--brightness", "+1.5"}}, {}, [](const Pipeline& p) { return p.adjust.brightness == 1.5f; }},
      {{{"--brightness", ".5"}}, {}, [](const Pipeline& p) { return p.adjust.brightness == 0.5f; }},
      {{{"--brightness", "2."}}, {}, [](const Pipeline& p) { return p.adjust.brightness == 2.0f; }},
      {{{"--brightness", "1e-50"}}, {}, [](const Pipeline& p) { return p.adjust.brightness == 0.0f; }},
      {{{"--contrast", "0"}}, {}, [](const Pipeline& p) { return p.adjust.contrast == 0.0f; }},
      {{{"--contrast", "2.5E0"}}, {}, [](const Pipeline& p) { return p.adjust.contrast == 2.5f; }},
      {{{"--gamma", "2.2"}}, {}, [](const Pipeline& p) { return p.adjust.gamma == 2.2f; }},
      {{{"--sharpen", "10"}}, {}, [](const Pipeline& p) { return p.sharpen == 10.0f; }},
      {{{"--sharpen", "0.8"}}, {}, [](const Pipeline& p) { return p.sharpen == 0.8f; }},
      {{{"--transparency", "threshold"}}, {}, [](const Pipeline& p) { return p.transparency == Transparency::threshold(128); }},
      {{{"--transparency", "keep"}}, {}, [](const Pipeline& p) { return p.transparency == Transparency::keep(); }},
      {{{"--transparency", "flatten:00ff00"}}, {},
       [](const Pipeline& p) { return p.transparency == Transparency::flatten({0, 255, 0}); }},
      {{{"--colors", "256"}}, {}, [](const Pipeline& p) { return p.colors == color::ColorMode::Ansi256; }},
      {{{"--colors", "16"}}, {}, [](const Pipeline& p) { return p.colors == color::ColorMode::Ansi16; }},
      {{{"--colors", "truecolor"}}, {}, [](const Pipeline& p) { return p.colors == color::ColorMode::Truecolor; }},
      {{{"--dither", "floyd"}}, {}, [](const Pipeline& p) { return p.dither == color::Dither::FloydSteinberg; }},
      {{{"--dither", "floyd-steinberg"}}, {},
       [](const Pipeline& p) { return p.dither == color::Dither::FloydSteinberg; }},
      {{{"--dither", "bayer"}}, {}, [](const Pipeline& p) { return p.dither == color::Dither::Bayer4x4; }},
      {{{"--dither", "atkinson"}}, {}, [](const Pipeline& p) { return p.dither == color::Dither::Atkinson; }},
      {{{"--dither", "none"}}, {}, [](const Pipeline& p) { return p.dither == color::Dither::None; }},
      // The two grayscale settings are separate.
      {{{"--colors", "truecolor"}}, {"--grayscale"},
       [](const Pipeline& p) { return p.adjust.grayscale && p.colors == color::ColorMode::Truecolor; }},
      {{{"--colors", "grayscale"}}, {},
       [](const Pipeline& p) { return !p.adjust.grayscale && p.colors == color::ColorMode::Grayscale; }},
      {{}, {"--add", "--grayscale", "--grayscale"}, [](const Pipeline& p) { return p.adjust.grayscale; }},
      {{}, {"--Grayscale"}, [](const Pipeline& p) { return !p.adjust.grayscale; }},
  };
  for (const Case& c : cases) {
    const std::string label = ::testing::PrintToString(c.options) + " " + ::testing::PrintToString(c.flags);
    const vorn::Result<Pipeline, Failure> p = pipeline(request_of(c.options, c.flags));
    // ASSERT and not EXPECT, because the next line dereferences the result and a failed one holds
    // no pipeline. The label names the options and flags, as the loop would otherwise not show
    // which case broke.
    ASSERT_TRUE(p.ok()) << label << ": " << p.error().message;
    EXPECT_TRUE(c.holds(*p)) << label;
  }
}

// Every refusal, with its exact message; all are usage failures.
TEST(MicroPipelineOptions, RefusedValuesGiveTheirMessage) {
  // These tails follow the option name and the quoted value. The range message stands alone and
  // names no option, as one check covers brightness, contrast and gamma together.
  const std::string CELL = " is not WxH pixels, like 8x16 (1 to 512 each)";
  const std::string TRANSPARENCY = " is not keep, threshold[:0-255], flatten:#rrggbb or key:#rrggbb";
  const std::string RANGE = "brightness and contrast must be finite and not negative, gamma finite and positive";
  const std::vector<std::pair<Options, std::string>> cases = {
      {{{"--size", "9x1"}}, "--size: micro asset size 9x1: at most 4 columns"},
      {{{"--size", "2x2"}}, "--size: " + vorn_micro::CellSize::from_str("2x2").error().message()},
      {{{"--size", "big"}}, "--size: " + vorn_micro::CellSize::from_str("big").error().message()},
      {{{"--cell", "513x16"}}, "--cell: \"513x16\"" + CELL},
      {{{"--cell", "0x16"}}, "--cell: \"0x16\"" + CELL},
      {{{"--cell", "8x16x2"}}, "--cell: \"8x16x2\"" + CELL},
      {{{"--cell", "8x"}}, "--cell: \"8x\"" + CELL},
      {{{"--cell", "x16"}}, "--cell: \"x16\"" + CELL},
      {{{"--cell", "8,16"}}, "--cell: \"8,16\"" + CELL},
      {{{"--cell", "-8x16"}}, "--cell: \"-8x16\"" + CELL},
      {{{"--cell", "8 x16"}}, "--cell: \"8 x16\"" + CELL},
      {{{"--cell", "++8x16"}}, "--cell: \"++8x16\"" + CELL},
      {{{"--cell", "4294967304x16"}}, "--cell: \"4294967304x16\"" + CELL},
      {{{"--cell", "8x16\x1b[2J"}}, "--cell: \"8x16\\u{1b}[2J\"" + CELL},
      {{{"--fit", "Cover"}}, "--fit: \"Cover\" is not contain, cover or stretch"},
      {{{"--anchor", "middle_top"}}, "--anchor: \"middle-top\" is not an anchor"},
      {{{"--anchor", "Top"}}, "--anchor: \"Top\" is not an anchor"},
      {{{"--brightness", "inf"}}, "--brightness: \"inf\" is not a number"},
      {{{"--brightness", "-Infinity"}}, "--brightness: \"-Infinity\" is not a number"},
      {{{"--brightness", "1e50"}}, "--brightness: \"1e50\" is not a number"},
      {{{"--brightness", "+-1"}}, "--brightness: \"+-1\" is not a number"},
      {{{"--brightness", " 1"}}, "--brightness: \" 1\" is not a number"},
      {{{"--brightness", "0x10"}}, "--brightness: \"0x10\" is not a number"},
      {{{"--brightness", "1e"}}, "--brightness: \"1e\" is not a number"},
      {{{"--brightness", ""}}, "--brightness: \"\" is not a number"},
      {{{"--contrast", "NaN"}}, "--contrast: \"NaN\" is not a number"},
      {{{"--gamma", "nan"}}, "--gamma: \"nan\" is not a number"},
      {{{"--sharpen", "INF"}}, "--sharpen: \"INF\" is not a number"},
      {{{"--sharpen", "a\tb"}}, "--sharpen: \"a\\tb\" is not a number"},
      {{{"--brightness", "-1"}}, RANGE},
      {{{"--contrast", "-0.5"}}, RANGE},
      {{{"--gamma", "0"}}, RANGE},
      {{{"--gamma", "-0"}}, RANGE},
      {{{"--sharpen", "0"}}, "sharpen radius 0 is not between 0 and 10 pixels"},
      {{{"--sharpen", "10.5"}}, "sharpen radius 10.5 is not between 0 and 10 pixels"},
      {{{"--sharpen", "-1"}}, "sharpen radius -1 is not between 0 and 10 pixels"},
      {{{"--transparency", "threshold:256"}}, "--transparency: \"threshold:256\"" + TRANSPARENCY},
      {{{"--colors", "true"}}, "--colors: \"true\" is not truecolor, 256, 16 or grayscale"},
      {{{"--colors", "Grayscale"}}, "--colors: \"Grayscale\" is not truecolor, 256, 16 or grayscale"},
      {{{"--dither", "floyd_steinberg"}}, "--dither: \"floyd_steinberg\" is not a dither"},
      {{{"--dither", "Bayer"}}, "--dither: \"Bayer\" is not a dither"},
      {{{"--dither", "a\"b\\"}}, "--dither: \"a\\\"b\\\\\" is not a dither"},
      // Only the first bad value in the fixed order is reported.
      {{{"--fit", "bad"}, {"--cell", "bad"}}, "--cell: \"bad\"" + CELL},
      {{{"--size", "9x1"}, {"--cell", "bad"}}, "--size: micro asset size 9x1: at most 4 columns"},
      {{{"--anchor", "bad"}, {"--fit", "bad"}}, "--fit: \"bad\" is not contain, cover or stretch"},
      {{{"--brightness", "x"}, {"--anchor", "bad"}}, "--anchor: \"bad\" is not an anchor"},
      {{{"--gamma", "x"}, {"--brightness", "y"}}, "--brightness: \"y\" is not a number"},
      {{{"--gamma", "x"}, {"--contrast", "y"}}, "--contrast: \"y\" is not a number"},
      {{{"--sharpen", "x"}, {"--gamma", "y"}}, "--gamma: \"y\" is not a number"},
      {{{"--transparency", "x"}, {"--sharpen", "y"}}, "--sharpen: \"y\" is not a number"},
      {{{"--colors", "x"}, {"--transparency", "y"}}, "--transparency: \"y\"" + TRANSPARENCY},
      {{{"--dither", "x"}, {"--colors", "y"}}, "--colors: \"y\" is not truecolor, 256, 16 or grayscale"},
      // The range check runs last.
      {{{"--brightness", "-1"}, {"--dither", "x"}}, "--dither: \"x\" is not a dither"},
      {{{"--sharpen", "0"}, {"--gamma", "0"}}, RANGE},
  };
  // The options sit in a sorted map, so walking the map could not give the expected order:
  // "--anchor" sorts before "--fit", yet the bad fit is reported. The pairs hold pipeline() to
  // asking for size, cell, fit and anchor, then the numbers, transparency, colors and dither, with
  // the ranges after that.
  for (const auto& [options, message] : cases) {
    const vorn::Result<Pipeline, Failure> p = pipeline(request_of(options));
    ASSERT_FALSE(p.ok()) << ::testing::PrintToString(options);
    EXPECT_EQ(p.error().cls, ExitClass::Usage) << ::testing::PrintToString(options);
    EXPECT_EQ(p.error().message, message) << ::testing::PrintToString(options);
  }
}

// Calls parse_transparency directly, where a refusal is an empty optional. The message with the
// option name is added by pipeline() and is checked in the test above.
TEST(MicroPipelineOptions, TransparencyForms) {
  // The word before the colon decides whether a value may follow: "keep" takes none, so even a
  // bare colon is refused, "threshold" may have one and falls back to 128, and "key" and "flatten"
  // need one. The threshold must fit 0 to 255, so 256 fails, and the long run of nines must fail
  // instead of wrapping into range. Leading zeros are fine: 007 is 7.
  const std::vector<std::pair<std::string, std::optional<Transparency>>> cases = {
      {"keep", Transparency::keep()},
      {"threshold", Transparency::threshold(128)},
      {"threshold:0", Transparency::threshold(0)},
      {"threshold:255", Transparency::threshold(255)},
      {"threshold:+7", Transparency::threshold(7)},
      {"threshold:007", Transparency::threshold(7)},
      {"flatten:00ff00", Transparency::flatten({0, 255, 0})},
      {"flatten:#102030", Transparency::flatten({16, 32, 48})},
      {"key:#00FF00", Transparency::key({0, 255, 0})},
      {"key:aBcDeF", Transparency::key({0xab, 0xcd, 0xef})},
      {"threshold:256", std::nullopt},
      {"threshold:", std::nullopt},
      {"threshold:+", std::nullopt},
      {"threshold:-1", std::nullopt},
      {"threshold:1x", std::nullopt},
      {"threshold:99999999999999999999999", std::nullopt},
      {"keep:x", std::nullopt},
      {"keep:", std::nullopt},
      {"key", std::nullopt},
      {"key:", std::nullopt},
      {"flatten", std::nullopt},
      {"flatten:fff", std::nullopt},
      {"flatten:#00ff00:1", std::nullopt},
      {"Key:#00ff00", std::nullopt},
      {"THRESHOLD", std::nullopt},
      {"", std::nullopt},
      {":", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_transparency(text), expected) << text;
}

TEST(MicroPipelineOptions, HexColours) {
  using Rgb = std::array<std::uint8_t, 3>;
  // A colour is six hex digits in either case with at most one leading "#". Each pair is one
  // channel, so ff, 80 and 00 give 255, 128 and 0. "+f8000" has the right length but holds a sign,
  // which general number parsers often accept. The three-digit short form is refused.
  const std::vector<std::pair<std::string, std::optional<Rgb>>> cases = {
      {"#ff8000", Rgb{255, 128, 0}}, {"ff8000", Rgb{255, 128, 0}}, {"#FF8000", Rgb{255, 128, 0}},
      {"000000", Rgb{0, 0, 0}},      {"#fff", std::nullopt},       {"fff", std::nullopt},
      {" #ff8000", std::nullopt},    {"#ff8000 ", std::nullopt},   {"##ff8000", std::nullopt},
      {"#ff80000", std::nullopt},    {"#gg8000", std::nullopt},    {"", std::nullopt},
      {"#", std::nullopt},           {"+f8000", std::nullopt},
  };
  // Comparing whole optionals covers both outcomes at once: a refused text equals nullopt and
  // nothing else, and black is a value, distinct from a refusal.
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_hex(text), expected) << text;
}

// ------------------------------------------------------------------ film strip

std::vector<art::AnimationFrame> frames_of(std::size_t count, std::uint32_t width = 16, std::uint32_t height = 16) {
  // Each frame differs in its red channel and in its delay, so a test can tell from the drawn text
  // which frames were shown. The extra 999 microseconds check that delays are cut to whole
  // milliseconds: 40.999 ms must read "40 ms", not 41. The red value 20 * i fits a byte up to i =
  // 12, enough for the 12 frames used at most.
  std::vector<art::AnimationFrame> frames;
  for (std::size_t i = 0; i < count; ++i)
    frames.push_back({vorn_micro::test::solid(width, height, static_cast<std::uint8_t>(20 * i), 90, 200),
                      std::chrono::milliseconds(40 + i) + std::chrono::microseconds(999)});
  return frames;
}

// Renders on a console of a given width that is not tied to the terminal running the tests, so the
// text depends on the table and the width.
std::string drawn(const vorn::Table& table, std::size_t width) {
  return vorn::testing::detached_console(width).render_to_string(table);
}

TEST(MicroFilmstrip, ShowsAsManyFramesAsFitUpToEight) {
  struct Case {
    std::size_t frames;
    std::size_t width;
    std::size_t shown;
  };
  // The pitch of a 16-pixel frame is 18 cells: 82 / 18 gives 4 on 80 columns.
  const std::vector<Case> cases = {{1, 80, 1}, {3, 80, 3}, {8, 80, 4}, {12, 80, 4},
                                   {8, 200, 8}, {12, 200, 8}, {12, 5, 1}, {3, 16, 1}, {3, 34, 2}};
  // The last frame needs no gap after it, which is why 2 is added to the width before dividing by
  // 18. Width 34 gives 36 / 18 = 2, width 200 gives 202 / 18 = 11, cut to 8, and width 5 gives 7 /
  // 18 = 0, raised to 1. The number of frames caps the result as well, as with 3 frames on 80
  // columns.
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.frames) + " frames, width " + std::to_string(c.width);
    const std::vector<art::AnimationFrame> frames = frames_of(c.frames);
    const vorn::Table strip = filmstrip(frames, frames.size(), c.width);
    EXPECT_EQ(strip.columns.size(), c.shown) << label;
    // One row holds the pictures and a second the delays. A single frame is a still and gets no
    // delay row, hence the count of 1 for it.
    ASSERT_EQ(strip.rows.size(), c.frames >= 2 ? 2u : 1u) << label;
    EXPECT_FALSE(strip.show_header) << label;
    // The two cells of padding are the gap that makes the pitch 18 for a 16-pixel frame. Changing
    // them changes how many frames fit, so the widths in the table above depend on them.
    EXPECT_EQ(strip.padding, (vorn::PaddingSizes{0, 2, 0, 0})) << label;
    const std::string text = drawn(strip, std::max<std::size_t>(c.width, 1));
    // Eight text rows of half blocks for 16 pixel rows, then the delays.
    for (std::size_t i = 0; i < c.shown && c.frames >= 2; ++i)
      EXPECT_NE(text.find(std::to_string(40 + i) + " ms"), std::string::npos) << label << "\n" << text;
    // The first delay past the shown frames must be absent. With 12 frames on 80 columns, 4 are
    // shown with 40 to 43 ms, so "44 ms" would mean that a fifth got in.
    EXPECT_EQ(text.find(std::to_string(40 + c.shown) + " ms"), std::string::npos) << label << "\n" << text;
  }
}

TEST(MicroFilmstrip, AStillFrameHasNoDelayRowAndTheCountNeverOverrunsTheFrames) {
  const std::vector<art::AnimationFrame> one = frames_of(1);
  const vorn::Table still = filmstrip(one, 1, 80);
  ASSERT_EQ(still.rows.size(), 1u);
  EXPECT_EQ(drawn(still, 80).find(" ms"), std::string::npos);
  // The strip of a still must match the same image drawn alone as Magnified, byte for byte. That
  // also pins down that the table adds no border, header or trailing gap of its own to the text.
  const std::string picture = drawn(still, 80);
  EXPECT_EQ(vorn::testing::detached_console(80).render_to_string(vorn_micro::pipeline::Magnified(one[0].image)),
            picture);
  // A count above the frames given shows only the frames there are.
  const std::vector<art::AnimationFrame> two = frames_of(2);
  // The count and the list of frames are separate arguments and may disagree. The strip has to go
  // by the smaller one, or it would index past the end of the vector; the empty lists below are
  // the extreme case of this.
  EXPECT_EQ(filmstrip(two, 12, 200).columns.size(), 2u);
  EXPECT_EQ(filmstrip({}, 0, 80).columns.size(), 0u);
  EXPECT_EQ(filmstrip({}, 3, 80).columns.size(), 0u);
  // Frames wider than the console still show one.
  EXPECT_EQ(filmstrip(frames_of(3, 64, 8), 3, 20).columns.size(), 1u);
}

// ----------------------------------------------------------------- read_source

class MicroSource : public ::testing::Test {
 protected:
  // Sets the length with ftruncate instead of writing, so a file of 32 MiB or more costs hardly
  // any time or disk space and reads back as zeros. O_TRUNC lets a test use the same name again
  // with another size. It checks with EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  std::string sparse(const std::string& name, off_t size) {
    const std::string path = dir_ / name;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return path;
  }
  vorn_micro::test::TempDir dir_;
};

TEST_F(MicroSource, ReadsUpTo32MiBAndRefusesMore) {
  // 33554432 is 32 * 1024 * 1024. The limit is inclusive: a file of exactly this size is read in
  // full, and one more byte is refused below.
  const std::string exact = sparse("exact.png", 33554432);
  const vorn::Result<std::vector<std::uint8_t>, Failure> read = read_source(exact);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->size(), 33554432u);

  // One byte over the limit tests the boundary itself, and 40 MiB a file well past it. Both give
  // the same message, which names the limit and not the actual size.
  for (const off_t size : {off_t(33554433), off_t(40) << 20}) {
    const std::string big = sparse("big.png", size);
    const vorn::Result<std::vector<std::uint8_t>, Failure> refused = read_source(big);
    ASSERT_FALSE(refused.ok()) << size;
    EXPECT_EQ(refused.error().cls, ExitClass::Data);
    EXPECT_EQ(refused.error().message, big + " is larger than 33554432 bytes");
  }

  // A file that cannot be read is an Input failure, unlike one that is too large, which is a Data
  // failure. The class matters to callers because the exit status depends on it.
  const vorn::Result<std::vector<std::uint8_t>, Failure> missing = read_source(dir_ / "gone.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().cls, ExitClass::Input);
  EXPECT_EQ(missing.error().message, "cannot read " + (dir_ / "gone.png") + ": No such file or directory (os error 2)");

  // On Linux a directory can be opened for reading and fails with EISDIR, error 21, at the read.
  // An error at that later step must therefore be reported in the same form as a failed open.
  const vorn::Result<std::vector<std::uint8_t>, Failure> folder = read_source(dir_.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().cls, ExitClass::Input);
  EXPECT_EQ(folder.error().message, "cannot read " + dir_.path() + ": Is a directory (os error 21)");

  // A name that could drive the terminal is shown inert.
  const vorn::Result<std::vector<std::uint8_t>, Failure> evil = read_source(dir_ / "e\x1b[2Jx");
  ASSERT_FALSE(evil.ok());
  EXPECT_EQ(evil.error().message.find('\x1b'), std::string::npos) << evil.error().message;
}

// A source whose size says nothing (a pipe reports 0 bytes) is still cut off
// one byte past the limit.
TEST_F(MicroSource, StopsOneBytePastTheLimitWhateverTheSizeSays) {
  const std::string fifo = dir_ / "stream.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::size_t written = 0;
  // Opening a named pipe for writing blocks until a reader opens it, so the writer needs its own
  // thread while read_source runs in this one.
  std::thread writer([&] {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    // Once the reader closes its end, a further write raises SIGPIPE, which by default kills the
    // whole test process. With the signal blocked in this thread, write returns -1 instead and the
    // loop ends.
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    const std::vector<char> chunk(1 << 20, 'x');
    // 40 chunks of 1 MiB are more than the 32 MiB limit, so the reader must give up before the
    // writer runs out.
    for (int i = 0; i < 40; ++i) {
      const ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  const vorn::Result<std::vector<std::uint8_t>, Failure> read = read_source(fifo);
  // Joining comes before the checks for two reasons. The plain counter may be read here once the
  // thread has ended, and a failed ASSERT returns from the test, where destroying a thread that is
  // still joinable ends the process.
  writer.join();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().cls, ExitClass::Data);
  EXPECT_EQ(read.error().message, fifo + " is larger than 33554432 bytes");
  // The bound is loose because the pipe's buffer accepts bytes that the reader has not taken yet.
  // Less than 40 MiB proves that reading stopped early and the stream was not drained.
  EXPECT_LT(written, std::size_t(40) << 20);
}

// A named pipe that no one writes to: the open does not block, and Ctrl+C
// ends the wait for its first byte.
TEST_F(MicroSource, CtrlCEndsTheWaitForAPipeWithoutAWriter) {
  const std::string fifo = dir_ / "waiting.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> returned{false};
  // The main thread is busy inside the run, so the interrupt has to come from another one. The
  // pause of 200 ms gives the run time to reach its wait for data. The loop then allows up to 200
  // * 10 ms, about two seconds, for it to return.
  std::thread presser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    interrupt::deliver();
    // Should the run still wait, a writer that comes and goes lets it end.
    for (int i = 0; i < 200 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!returned) ::close(::open(fifo.c_str(), O_WRONLY));
  });
  const testing::RunResult r =
      testing::run_words({"micro", "create", fifo, "--name", "team/wait", "--alt", "x", "--output", dir_ / "out"});
  // Must be set before the join. Otherwise the presser would wait out its two seconds and then
  // open the pipe for writing, which blocks when no reader is left, and the join would not return.
  returned = true;
  presser.join();
  // 130 is the usual shell status for a program ended by Ctrl+C: 128 plus 2, the number of SIGINT.
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.err, "vorn: interrupted\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
}

// -------------------------------------------------------------------- preview

// One preview call in a scratch working and home directory, with standard
// output and error caught.
class MicroPreview : public ::testing::Test {
 protected:
  // The working directory and the environment belong to the whole process, so both are saved here
  // and put back in TearDown. The fixed values keep the results independent of the machine: a
  // console 80 columns wide, text as the drawing mode, and an empty home and cache.
  void SetUp() override {
    work_ = dir_ / "work";
    home_ = dir_ / "home";
    std::filesystem::create_directories(work_);
    std::filesystem::create_directories(home_);
    saved_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(work_);
    // Every variable that SetUp or a test of this fixture changes has to be in this list, or the
    // change leaks into later tests. The value is copied into a string because a later setenv may
    // invalidate the pointer from getenv. An empty optional means the variable was not set, which
    // differs from set to the empty string.
    for (const char* name : {"HOME", "VORN_MICRO", "VORN_CELL_PIXELS", "NO_COLOR", "COLUMNS", "VORN_CACHE_DIR"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("VORN_MICRO", "text", 1);
    ::setenv("COLUMNS", "80", 1);
    ::setenv("VORN_CACHE_DIR", (dir_ / "cache").c_str(), 1);
    ::unsetenv("VORN_CELL_PIXELS");
    ::unsetenv("NO_COLOR");
  }
  // Runs before the members of the fixture are destroyed, so the process has left the scratch
  // directory by the time dir_ goes away. A variable that was unset before is removed again and
  // not set to an empty string.
  void TearDown() override {
    std::filesystem::current_path(saved_dir_);
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

  // The result of one call: failure is empty when preview() succeeded, and out and err hold what
  // was written to the two descriptors either way.
  struct Run {
    std::optional<Failure> failure;
    std::string out;
    std::string err;
  };

  // Calls preview() in this process and catches its output by swapping descriptors 1 and 2. That
  // also catches output written past the C streams. The json setting goes into both the request
  // and the context, and colour is turned off so that plain text can be compared.
  Run run(std::vector<std::string> args, bool json = false, Options options = {}) {
    Request request;
    request.command = "preview";
    request.args = std::move(args);
    request.options = std::move(options);
    request.json = json;
    Context context;
    context.cwd = work_;
    context.home = home_;
    context.no_color = true;
    context.json = json;
    // Text that is still buffered from before the call has to leave now, or it would be flushed
    // into the caught output after the swap.
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved[2] = {::dup(1), ::dup(2)};
    const int out = testing::temp_fd(), err = testing::temp_fd();
    ::dup2(out, 1);
    ::dup2(err, 2);
    const Outcome outcome = preview(context, request);
    // The same in the other direction: what preview() left in the buffers must reach the temporary
    // files before the real descriptors return, or it would show up in the test log and be missing
    // from the result.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved[0], 1);
    ::dup2(saved[1], 2);
    ::close(saved[0]);
    ::close(saved[1]);
    Run r;
    if (!outcome.ok()) r.failure = outcome.error();
    r.out = testing::slurp(out);
    r.err = testing::slurp(err);
    ::close(out);
    ::close(err);
    return r;
  }

  vorn_micro::test::TempDir dir_;
  std::string work_;
  std::string home_;
  std::filesystem::path saved_dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The member names of a JSON object, in order, and the value of one.
std::vector<std::string> keys_of(const vorn::json::Node& node) {
  // Keeps the order of the document, so comparing the list checks the order of the members as well
  // as which ones there are.
  std::vector<std::string> keys;
  for (const auto& [key, value] : node.members()) keys.push_back(key);
  return keys;
}
// The pointer leads into the node passed in, so the document must outlive it. A key that is not
// there gives null.
const vorn::json::Node* member(const vorn::json::Node& node, std::string_view key) {
  for (const auto& [k, value] : node.members())
    if (k == key) return &value;
  return nullptr;
}
// Reports bad JSON with the text that caused it and then returns an empty node, since ASSERT
// cannot be used in a function that returns a value.
vorn::json::Node parsed(const std::string& text) {
  vorn::VornResult<vorn::json::Node> node = vorn::json::Parser::parse(text);
  EXPECT_TRUE(node.ok()) << text;
  return node.ok() ? std::move(node).value() : vorn::json::Node();
}

TEST_F(MicroPreview, WordCountFailures) {
  const Run none = run({});
  ASSERT_TRUE(none.failure);
  EXPECT_EQ(none.failure->cls, ExitClass::Usage);
  EXPECT_EQ(none.failure->message, "micro preview requires a NAME, PACKAGE or IMAGE");
  const Run two = run({"status/loading", "status/success"});
  ASSERT_TRUE(two.failure);
  EXPECT_EQ(two.failure->cls, ExitClass::Usage);
  EXPECT_EQ(two.failure->message, "micro preview takes one NAME, PACKAGE or IMAGE");
  // A wrong number of words has to be found before anything is drawn, so both calls leave standard
  // output empty.
  EXPECT_EQ(none.out + two.out, "");
}

TEST_F(MicroPreview, BuiltInAnimationAsJson) {
  const Run r = run({"status/loading"}, true);
  ASSERT_FALSE(r.failure) << r.failure->message;
  const vorn::json::Node doc = parsed(r.out);
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"asset", "mode", "reason", "cell_pixels", "cell_known", "frames",
                                                    "duration_ms"}));
  EXPECT_EQ(member(*member(doc, "asset"), "name")->text(), "status/loading");
  EXPECT_EQ(member(doc, "mode")->text(), "text");
  EXPECT_EQ(member(doc, "cell_pixels")->text(), "8x16");
  // SetUp removed VORN_CELL_PIXELS and the output does not go to a terminal, so nothing tells the
  // real cell size. 8x16 is then the fallback, and this flag marks it as a guess.
  EXPECT_FALSE(member(doc, "cell_known")->as_bool());
  // text() gives the digits of a number as well as the characters of a string, so the kind is
  // checked separately to tell 12 from "12".
  ASSERT_EQ(member(doc, "frames")->kind(), vorn::json::Node::Kind::Number);
  EXPECT_GE(std::stoi(member(doc, "frames")->text()), 2);
  EXPECT_GT(std::stoi(member(doc, "duration_ms")->text()), 0);
  EXPECT_TRUE(r.out.ends_with("}\n"));
  EXPECT_NE(r.out.find("\n  \"mode\": \"text\""), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");

  // --cell gives the cell size, the selection still says it guessed.
  const Run cell = run({"status/loading"}, true, {{"--cell", "10x20"}});
  ASSERT_FALSE(cell.failure) << cell.failure->message;
  // The parsed document is a temporary, which lives until the end of this whole statement. Keeping
  // the pointer from member() for a later line would leave it dangling.
  EXPECT_EQ(member(parsed(cell.out), "cell_pixels")->text(), "10x20");
}

TEST_F(MicroPreview, BuiltInAnimationDrawnWhenPiped) {
  const Run r = run({"status/loading"});
  ASSERT_FALSE(r.failure) << r.failure->message;
  const std::vector<std::string> lines = vorn::testing::pane_rows(r.out);
  // The size is asserted before lines[0] is read. Only the start and end of that line are compared
  // here; the fallback between them is checked in the test of whole runs.
  ASSERT_GE(lines.size(), 3u) << r.out;
  EXPECT_TRUE(lines[0].starts_with("Inline: Deploying ")) << r.out;
  EXPECT_TRUE(lines[0].ends_with(" done")) << r.out;
  EXPECT_NE(r.out.find("Name      status/loading"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Kind      animated"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Drawn as  text ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cells of 8x16 pixels (a guess)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Magnified (one pixel per half cell):"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" ms"), std::string::npos) << r.out;
  // With colour off and text as the mode, the output must hold no escape byte at all, as it may
  // land in a file or another program.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
}

TEST_F(MicroPreview, PipelineOptionsOfAnAssetCountOnlyWithCell) {
  // The same bad --fit passes here and fails below. For a finished asset the pipeline options are
  // read only when --cell is given, so without it even an invalid value goes unnoticed.
  const Run ignored = run({"status/success"}, true, {{"--fit", "bad"}});
  EXPECT_FALSE(ignored.failure) << ignored.failure->message;
  const Run checked = run({"status/success"}, true, {{"--fit", "bad"}, {"--cell", "10x20"}});
  ASSERT_TRUE(checked.failure);
  EXPECT_EQ(checked.failure->cls, ExitClass::Usage);
  EXPECT_EQ(checked.failure->message, "--fit: \"bad\" is not contain, cover or stretch");
  EXPECT_EQ(checked.out, "");
}

// A well-formed name that no asset has and a malformed name give different messages, but both are
// usage failures. For the malformed one just the start is compared, which leaves the explanation
// after it free to change.
TEST_F(MicroPreview, NamesThatResolveToNothing) {
  const Run unknown = run({"nope/x"});
  ASSERT_TRUE(unknown.failure);
  EXPECT_EQ(unknown.failure->cls, ExitClass::Usage);
  EXPECT_EQ(unknown.failure->message, "unknown micro asset \"nope/x\"");
  const Run invalid = run({"Not A Name"});
  ASSERT_TRUE(invalid.failure);
  EXPECT_EQ(invalid.failure->cls, ExitClass::Usage);
  EXPECT_TRUE(invalid.failure->message.starts_with("invalid micro asset name \"Not A Name\"")) << invalid.failure->message;
}

TEST_F(MicroPreview, AStillImageFileIsMadeFor8By16Cells) {
  vorn_micro::test::write_file(work_ + "/logo.png", vorn_micro::test::png(40, 30));
  ::setenv("VORN_CELL_PIXELS", "10x20", 1);
  // The environment says 10x20, yet the summary below reads 16x16 pixels: 2 columns of 8 by 1 row
  // of 16. An image file follows the pipeline's default cell and not the cell size of the
  // terminal. TearDown undoes the variable, since its name is in the saved list.
  const Run r = run({"logo.png"});
  ASSERT_FALSE(r.failure) << r.failure->message;
  const std::vector<std::string> lines = vorn::testing::pane_rows(r.out);
  ASSERT_EQ(lines.size(), 9u) << r.out;  // the summary, then 16 pixel rows as 8 text rows
  EXPECT_EQ(lines[0], "logo.png \u2192 2x1 cells, 16\u00d716 pixels, 1 frame(s)");
  EXPECT_EQ(r.out.find(" ms"), std::string::npos) << r.out;

  // With --cell given, the canvas follows it: 1 * 10 by 1 * 20 pixels. The whole document is
  // compared, so the order, the indent and the final newline are fixed too.
  const Run json = run({"logo.png"}, true, {{"--size", "1x1"}, {"--cell", "10x20"}});
  ASSERT_FALSE(json.failure) << json.failure->message;
  EXPECT_EQ(json.out, "{\n  \"source\": \"logo.png\",\n  \"size\": \"1x1\",\n  \"canvas\": \"10x20\",\n"
                      "  \"frames\": 1,\n  \"animated\": false\n}\n");
}

TEST_F(MicroPreview, AnAnimatedImageFileShowsItsFrames) {
  vorn_micro::test::write_file(work_ + "/spin.gif", vorn_micro::test::gif(3));
  const Run json = run({"spin.gif"}, true);
  ASSERT_FALSE(json.failure) << json.failure->message;
  const vorn::json::Node doc = parsed(json.out);
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"source", "size", "canvas", "frames", "animated"}));
  EXPECT_EQ(member(doc, "frames")->text(), "3");
  EXPECT_TRUE(member(doc, "animated")->as_bool());

  const Run drawn_run = run({"spin.gif"});
  ASSERT_FALSE(drawn_run.failure) << drawn_run.failure->message;
  EXPECT_NE(drawn_run.out.find("3 frame(s)"), std::string::npos) << drawn_run.out;
  // An animated file gets the film strip with its delay row, which a still does not have.
  EXPECT_NE(drawn_run.out.find("100 ms"), std::string::npos) << drawn_run.out;
}

TEST_F(MicroPreview, ImageFileFailures) {
  vorn_micro::test::write_file(work_ + "/logo.png", vorn_micro::test::png());
  const Run bad = run({"logo.png"}, false, {{"--gamma", "nan"}});
  ASSERT_TRUE(bad.failure);
  EXPECT_EQ(bad.failure->cls, ExitClass::Usage);
  EXPECT_EQ(bad.failure->message, "--gamma: \"nan\" is not a number");

  vorn_micro::test::write_file(work_ + "/notes.txt", std::string_view("not a picture"));
  // A path to an existing file that is no package is treated as an image, whatever its extension.
  // What fails is the decoding, so this is a Data failure and not a usage one.
  const Run text = run({"notes.txt"});
  ASSERT_TRUE(text.failure);
  EXPECT_EQ(text.failure->cls, ExitClass::Data);
  EXPECT_EQ(text.failure->message, "cannot read the image: The image format could not be determined");

  // Too large: refused before any decoding.
  const int fd = ::open((work_ + "/huge.png").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t(40) << 20), 0);
  ::close(fd);
  const Run huge = run({"huge.png"});
  ASSERT_TRUE(huge.failure);
  EXPECT_EQ(huge.failure->cls, ExitClass::Data);
  EXPECT_EQ(huge.failure->message, "huge.png is larger than 33554432 bytes");
  EXPECT_EQ(huge.out, "");
  // The options are read before the file.
  const Run first = run({"huge.png"}, false, {{"--cell", "0x0"}});
  ASSERT_TRUE(first.failure);
  EXPECT_EQ(first.failure->cls, ExitClass::Usage);
  EXPECT_EQ(first.failure->message, "--cell: \"0x0\" is not WxH pixels, like 8x16 (1 to 512 each)");
}

TEST_F(MicroPreview, APackagePathPreviewsItsAsset) {
  // The path has no extension and is found relative to the working directory. That it is a
  // directory with a manifest is what makes it a package.
  vorn_micro::test::package_dir(work_ + "/pkg", "team/logo");
  const Run json = run({"pkg"}, true);
  ASSERT_FALSE(json.failure) << json.failure->message;
  const vorn::json::Node doc = parsed(json.out);
  EXPECT_EQ(member(*member(doc, "asset"), "name")->text(), "team/logo");
  EXPECT_EQ(member(doc, "frames")->text(), "1");

  const Run drawn_run = run({"pkg"});
  ASSERT_FALSE(drawn_run.failure) << drawn_run.failure->message;
  EXPECT_NE(drawn_run.out.find("Name      team/logo"), std::string::npos) << drawn_run.out;
  EXPECT_NE(drawn_run.out.find("Origin    inline"), std::string::npos) << drawn_run.out;
  EXPECT_NE(drawn_run.out.find("Magnified"), std::string::npos) << drawn_run.out;
  // Nothing is written.
  EXPECT_FALSE(std::filesystem::exists(home_ + "/.config/vorn/micro"));

  // An archive of the package works the same.
  vorn_micro::test::write_file(work_ + "/logo.vornmicro",
                               vorn_micro::test::zip_of({{"manifest.json", vorn_micro::test::bytes_of(
                                                                              vorn_micro::test::manifest("team/zip"))},
                                                         {"static.png", vorn_micro::test::png()}}));
  // The name comes from the manifest in the archive, "team/zip", and not from the file name
  // "logo.vornmicro".
  const Run archive = run({"logo.vornmicro"}, true);
  ASSERT_FALSE(archive.failure) << archive.failure->message;
  EXPECT_EQ(member(*member(parsed(archive.out), "asset"), "name")->text(), "team/zip");
}

TEST_F(MicroPreview, PathsThatAreNoPackage) {
  std::filesystem::create_directories(work_ + "/empty");
  // The directory exists, so the word is taken as a path and not looked up as an asset name. That
  // makes the failure Data, where an unknown name would be Usage.
  const Run folder = run({"empty"});
  ASSERT_TRUE(folder.failure);
  EXPECT_EQ(folder.failure->cls, ExitClass::Data);
  EXPECT_EQ(folder.failure->message, "empty: no manifest.json or pack.json");

  vorn_micro::test::write_file(
      work_ + "/pack.zip",
      vorn_micro::test::zip_of({{"pack.json", vorn_micro::test::bytes_of(R"({"schema_version": 1, "name": "p"})")}}));
  // An archive with a pack.json is recognised as a pack and refused with its own message, instead
  // of being reported as lacking a manifest.
  const Run pack = run({"pack.zip"});
  ASSERT_TRUE(pack.failure);
  EXPECT_EQ(pack.failure->cls, ExitClass::Data);
  EXPECT_EQ(pack.failure->message, "pack.zip is a pack, not a package");
}

// Whole runs through the command line: the exit status of every class of
// failure, " (try --help)" after usage failures only, and standard output
// holding nothing but the JSON document with --report json.
TEST_F(MicroPreview, WholeRunsThroughTheCommandLine) {
  // The files are named by relative paths in the words below, which works because SetUp made work_
  // the current directory of the process.
  vorn_micro::test::write_file(work_ + "/logo.png", vorn_micro::test::png());
  vorn_micro::test::write_file(work_ + "/notes.txt", std::string_view("not a picture"));
  std::filesystem::create_directories(work_ + "/empty");
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string err;
  };
  // Usage failures end with 2 and Data failures with 4. The messages are those preview() returns
  // in the tests above; the "vorn: " prefix and the help hint are added around them by the command
  // line. The case with --sharpen 11 needs --cell, since without it the options of a built-in
  // asset are not looked at.
  const std::vector<Case> cases = {
      {{"micro", "preview"}, 2, "vorn: micro preview requires a NAME, PACKAGE or IMAGE (try --help)\n"},
      {{"micro", "preview", "a", "b"}, 2, "vorn: micro preview takes one NAME, PACKAGE or IMAGE (try --help)\n"},
      {{"micro", "preview", "nope/x"}, 2, "vorn: unknown micro asset \"nope/x\" (try --help)\n"},
      {{"micro", "preview", "logo.png", "--dither", "x"}, 2, "vorn: --dither: \"x\" is not a dither (try --help)\n"},
      {{"micro", "preview", "logo.png", "--cell=8x16x2"}, 2,
       "vorn: --cell: \"8x16x2\" is not WxH pixels, like 8x16 (1 to 512 each) (try --help)\n"},
      {{"micro", "preview", "status/success", "--cell", "10x20", "--sharpen", "11"}, 2,
       "vorn: sharpen radius 11 is not between 0 and 10 pixels (try --help)\n"},
      {{"micro", "preview", "notes.txt"}, 4, "vorn: cannot read the image: The image format could not be determined\n"},
      {{"micro", "preview", "empty"}, 4, "vorn: empty: no manifest.json or pack.json\n"},
  };
  for (const Case& c : cases) {
    const testing::RunResult r = testing::run_words(c.words);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.words) << r.err;
    EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(c.words);
  }

  // JSON can be asked for in two ways, with --report json after the words or with --json before
  // the subcommand. Both must leave standard error empty and print one object.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"micro", "preview", "status/loading", "--report", "json"},
        std::vector<std::string>{"micro", "--json", "preview", "logo.png", "--grayscale", "--colors", "16"}}) {
    const testing::RunResult r = testing::run_words(words);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("{\n  \"")) << r.out;
    EXPECT_TRUE(parsed(r.out).kind() == vorn::json::Node::Kind::Object) << r.out;
  }

  // Piped, the inline line shows the emoji fallback where a terminal shows the picture.
  const testing::RunResult piped = testing::run_words({"micro", "preview", "status/loading", "--no-color"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out.starts_with("Inline: Deploying \u23f3 done\n")) << piped.out;
  EXPECT_NE(piped.out.find("\nDrawn as  text ("), std::string::npos) << piped.out;
}

}  // namespace micro_preview_test
}  // namespace vorn_cli::micro
