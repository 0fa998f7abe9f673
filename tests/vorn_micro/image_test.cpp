/*
 * Builds GIF, PNG and WebP files byte by byte and checks what sniff reports for them: size, frame
 * count and format, or the exact error. The GIF and WebP builders share the little-endian put
 * helpers, while PNG numbers go through put32be. The builders write headers and block structure
 * with dummy or absent pixel data, so their output suits a reader that walks headers and decodes
 * nothing. One test compares a table of whole and damaged files; the other feeds in all prefixes
 * of valid ones.
 */
#include "vorn_micro/image.h"

#include <gtest/gtest.h>

#include "vorn_micro/micro_support.h"

namespace vorn_micro::image_test {

using test::Bytes;
using image::sniff;
using image::Sniffed;

// Low byte first, and bits above the low 16 are dropped: 300 is written as 0x2C, 0x01.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void put24(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  b.push_back((v >> 16) & 0xFF);
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// The counter must be signed: it runs 24, 16, 8, 0 and the loop ends when it reaches -8.
void put32be(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back((v >> s) & 0xFF);
}

// A GIF of `images` frames of w x h on a w x h screen; no trailer when asked.
Bytes gif_bytes(std::size_t images, std::uint32_t w = 4, std::uint32_t h = 3, bool trailer = true) {
  Bytes b = test::bytes_of("GIF89a");
  put16(b, w);
  put16(b, h);
  // Packed flags, background index and aspect ratio. The zero flags declare no global colour
  // table, so the blocks start right here, at byte 13.
  b.insert(b.end(), {0, 0, 0});
  b.insert(b.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0});  // graphic control extension
  for (std::size_t i = 0; i < images; ++i) {
    b.push_back(0x2C);
    put16(b, 0);
    put16(b, 0);
    put16(b, w);
    put16(b, h);
    b.push_back(0);
    // LZW code size 2, a sub-block of 2 data bytes, then the zero-length block that ends the
    // image. A reader has to step over these by their lengths to find the next block.
    b.insert(b.end(), {2, 2, 0x4C, 0x01, 0});
  }
  if (trailer) b.push_back(0x3B);
  return b;
}

// A PNG signature and IHDR, then `chunks` (type, data) and IEND.
Bytes png_bytes(std::uint32_t w, std::uint32_t h, const std::vector<std::pair<std::string, Bytes>>& chunks) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Writes length, type, data and a zero where the CRC belongs, so these files work only with a
  // reader that does not verify chunk checksums.
  const auto chunk = [&](std::string_view type, const Bytes& data) {
    put32be(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), type.begin(), type.end());
    b.insert(b.end(), data.begin(), data.end());
    put32be(b, 0);
  };
  Bytes ihdr;
  put32be(ihdr, w);
  put32be(ihdr, h);
  // 8-bit RGBA, not interlaced. This brings IHDR to 13 data bytes, so the signature and the whole
  // chunk end at 8 + 8 + 13 + 4 = 33, the length one case below cuts to.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  for (const auto& [type, data] : chunks) chunk(type, data);
  chunk("IEND", {});
  return b;
}

Bytes actl(std::uint32_t frames) {
  Bytes d;
  put32be(d, frames);
  put32be(d, 0);
  return d;
}

// A WebP of the given chunks (type, data).
Bytes webp_bytes(const std::vector<std::pair<std::string, Bytes>>& chunks) {
  // The RIFF size counts everything after the size field, so the form type belongs to the body
  // that is measured.
  Bytes body = test::bytes_of("WEBP");
  for (const auto& [type, data] : chunks) {
    body.insert(body.end(), type.begin(), type.end());
    put32(body, static_cast<std::uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    // RIFF chunks start at even offsets. The pad byte is not counted in the chunk's own size: the
    // 5 bytes from vp8l are declared as 5 and take 6.
    if (data.size() & 1) body.push_back(0);
  }
  Bytes b = test::bytes_of("RIFF");
  put32(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes vp8l(std::uint32_t w, std::uint32_t h) {
  Bytes d = {0x2F};
  // Both sides are stored minus one in 14-bit fields, so 16 x 9 becomes 15 | (8 << 14) = 0x2000F.
  // A side of 0 would wrap and spill over the other bits.
  put32(d, (w - 1) | ((h - 1) << 14));
  return d;
}

Bytes anmf(std::uint32_t w, std::uint32_t h) {
  // The first six bytes are the frame's x and y offsets; the four at the end are its duration and
  // flags. No image data follows.
  Bytes d(6, 0);
  put24(d, w - 1);
  put24(d, h - 1);
  d.insert(d.end(), {0, 0, 0, 0});
  return d;
}

Bytes vp8x(bool animated, std::uint32_t w, std::uint32_t h) {
  // Bit 1 of the flags byte marks an animation; three reserved bytes follow it.
  Bytes d = {static_cast<std::uint8_t>(animated ? 2 : 0), 0, 0, 0};
  put24(d, w - 1);
  put24(d, h - 1);
  return d;
}

TEST(Sniff, Formats) {
  Bytes truncated_png = png_bytes(5, 6, {});
  // IHDR data starts at byte 16, so 20 bytes keep the width and lose the height.
  truncated_png.resize(20);
  // Counting stops one past the bound, so 300 GIF frames under a bound of 240 give 241, and the
  // missing trailer is never reached. An APNG states its count in acTL, so 5 comes back even under
  // a bound of 2. The animated WebP takes the largest width and height separately over canvas and
  // frames: 10x10, 12x4 and 3x3 give 12x10.
  const struct {
    const char* what;
    Bytes bytes;
    std::uint32_t bound;
    std::optional<Sniffed> expected;
    std::string message;
  } cases[] = {
      {"still png", test::png(16, 8), 240, Sniffed{16, 8, 1, SniffedFormat::Png}, ""},
      {"png ending at a chunk boundary", [] { Bytes b = png_bytes(3, 2, {}); b.resize(33); return b; }(), 240,
       Sniffed{3, 2, 1, SniffedFormat::Png}, ""},
      {"apng", png_bytes(8, 8, {{"acTL", actl(5)}}), 2, Sniffed{8, 8, 5, SniffedFormat::Apng}, ""},
      {"apng of no frames", png_bytes(8, 8, {{"acTL", actl(0)}}), 240, std::nullopt, "APNG with no frames"},
      {"png zero side", png_bytes(0, 8, {}), 240, std::nullopt, "PNG with a zero dimension"},
      {"png cut in IHDR", truncated_png, 240, std::nullopt, "truncated or malformed PNG header"},
      {"png chunk past the end", [] { Bytes b = png_bytes(3, 2, {{"tEXt", Bytes(40, 'x')}}); b.resize(50); return b; }(),
       240, std::nullopt, "truncated or malformed PNG header"},
      {"gif", gif_bytes(3), 240, Sniffed{4, 3, 3, SniffedFormat::Gif}, ""},
      {"gif of 300 frames, bound 240", gif_bytes(300), 240, Sniffed{4, 3, 241, SniffedFormat::Gif}, ""},
      {"gif of 300 frames without trailer past the bound", gif_bytes(300, 4, 3, false), 240,
       Sniffed{4, 3, 241, SniffedFormat::Gif}, ""},
      {"gif without trailer", gif_bytes(2, 4, 3, false), 240, std::nullopt, "truncated or malformed GIF header"},
      {"gif trailer without image", gif_bytes(0), 240, std::nullopt, "GIF with no frames"},
      {"gif zero side", gif_bytes(1, 0, 3), 240, std::nullopt, "GIF with a zero dimension"},
      {"gif of ten bytes", test::bytes_of("GIF89a\x04\0\x03\0"), 240, std::nullopt, "truncated or malformed GIF header"},
      {"webp lossless", webp_bytes({{"VP8L", vp8l(16, 9)}}), 240, Sniffed{16, 9, 1, SniffedFormat::Webp}, ""},
      {"webp animated", webp_bytes({{"VP8X", vp8x(true, 10, 10)}, {"ANMF", anmf(12, 4)}, {"ANMF", anmf(3, 3)}}), 240,
       Sniffed{12, 10, 2, SniffedFormat::Webp}, ""},
      {"webp animated of no frames", webp_bytes({{"VP8X", vp8x(true, 10, 10)}}), 240, std::nullopt,
       "animated WebP with no frames"},
      {"webp bad lossless signature", webp_bytes({{"VP8L", Bytes{0x2E, 0, 0, 0, 0}}}), 240, std::nullopt,
       "truncated or malformed WebP header"},
      {"jpeg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, 240, std::nullopt, "not a PNG, APNG, GIF or WebP image"},
      {"empty", Bytes{}, 240, std::nullopt, "not a PNG, APNG, GIF or WebP image"},
  };
  for (const auto& c : cases) {
    MicroResult<Sniffed> got = sniff(c.bytes, c.bound);
    if (c.expected) {
      ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().message();
      EXPECT_EQ(*got, *c.expected) << c.what;
    } else {
      ASSERT_FALSE(got.ok()) << c.what;
      EXPECT_EQ(got.error(), MicroError(MicroErrorKind::InvalidImage, c.message)) << c.what;
    }
  }
  // VP8L: a width field of 15 is 16 pixels.
  Bytes d = {0x2F};
  // Packed by hand, so that the expected width does not depend on the subtraction in vp8l.
  put32(d, 15 | (0u << 14));
  EXPECT_EQ(sniff(webp_bytes({{"VP8L", d}}), 240)->width, 16u);
}

// Every prefix of valid images sniffs without reading past the end (the
// sanitizer build checks the reads) and never reports more than it has.
TEST(Sniff, EveryPrefixOfValidImages) {
  for (const Bytes& full : {test::png(), test::gif(3), gif_bytes(5), webp_bytes({{"VP8X", vp8x(true, 9, 9)}, {"ANMF", anmf(9, 9)}})}) {
    for (std::size_t n = 0; n <= full.size(); ++n) {
      // A copy of exactly n bytes lets the sanitizer catch a read at n; a view into the full image
      // would hide it.
      const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      MicroResult<Sniffed> got = sniff(prefix, 240);
      if (got) {
        // 241 is the bound plus one. A refused prefix is fine too, since most cuts leave a broken
        // header.
        EXPECT_LE(got->frames, 241u);
      }
    }
  }
}

}  // namespace vorn_micro::image_test
