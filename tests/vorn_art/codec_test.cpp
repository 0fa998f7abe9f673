#include "vorn_art/codec.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <optional>

#include "vorn/interrupt.h"
#include "vorn_art_support.h"

namespace vorn_art::codec_test {
using namespace vorn_art::codec;

constexpr std::uint8_t PNG_SIGNATURE_BYTES[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
using vorn_art::test::Pixel;

TEST(Codec, SniffsFormatsByTheirLeadingBytes) {
  struct Case {
    std::string bytes;
    ImageFormat format;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), ImageFormat::Png},
      {"\xFF\xD8\xFF\xE0", ImageFormat::Jpeg},
      {"GIF89a....", ImageFormat::Gif},
      {"GIF87a", ImageFormat::Gif},
      {"GIF8", ImageFormat::Unknown},
      {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), ImageFormat::WebP},
      {"BM", ImageFormat::Unknown},
      {"", ImageFormat::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sniff(test::bytes_of(c.bytes)), c.format) << c.bytes;
  }
}

TEST(Codec, PngKeepsEveryLayoutThroughEncodeAndDecode) {
  for (PixelLayout layout : {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8,
                             PixelLayout::L16, PixelLayout::La16, PixelLayout::Rgb16, PixelLayout::Rgba16}) {
    DecodedImage image = DecodedImage::blank(5, 3, layout);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
    auto png = encode_png(image);
    ASSERT_TRUE(png.ok()) << mode_name(layout);
    auto back = decode(png.value());
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back.value(), image) << mode_name(layout);
  }
}

TEST(Codec, ThePixelBudgetIsCheckedFromTheHeader) {
  const DecodedImage image = test::solid(16, 8, {1, 2, 3, 255});
  auto png = encode_png(image);
  ASSERT_TRUE(png.ok());
  // RGBA rows of 64 bytes, 8 of them: exactly 512 bytes.
  EXPECT_TRUE(decode(png.value(), 512).ok());
  auto refused = decode(png.value(), 511);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CodecError::limits());
  EXPECT_EQ(refused.error().message, "Memory limit exceeded");

  auto jpeg = encode_jpeg(test::solid(16, 8, {200, 10, 10, 255}));
  ASSERT_TRUE(jpeg.ok());
  EXPECT_TRUE(decode(jpeg.value(), 16 * 8 * 3).ok());
  auto big = decode(jpeg.value(), 16 * 8 * 3 - 1);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().kind, CodecErrorKind::Limits);
}

// The size is read from the header of each format the encoders write (a
// JPEG's frame header comes after its other segments), and none from a
// header cut short or another format.
TEST(Codec, HeaderSizeReadsEachFormat) {
  const DecodedImage image = test::solid(300, 7, {1, 2, 3, 255});
  const auto png = encode_png(image), jpeg = encode_jpeg(image);
  ASSERT_TRUE(png.ok() && jpeg.ok());
  const std::pair<std::uint32_t, std::uint32_t> size{300, 7};
  EXPECT_EQ(header_size(png.value()), size);
  EXPECT_EQ(header_size(jpeg.value()), size);
  EXPECT_EQ(header_size(test::bytes_of(std::string("GIF89a\x2c\x01\x07\x00", 10))), size);
  for (const auto& cut : {std::vector<std::uint8_t>(png.value().begin(), png.value().begin() + 20),
                          std::vector<std::uint8_t>(jpeg.value().begin(), jpeg.value().begin() + 6)})
    EXPECT_EQ(header_size(cut), std::nullopt);
  EXPECT_EQ(header_size(test::bytes_of("BM not an image")), std::nullopt);
}

TEST(Codec, JpegDecodesToGreyOrRgb) {
  DecodedImage grey = DecodedImage::blank(8, 8, PixelLayout::L8);
  std::fill(grey.pixels.begin(), grey.pixels.end(), 128);
  auto g = decode(encode_jpeg(grey).value());
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->layout, PixelLayout::L8);
  EXPECT_NEAR(g->pixels[0], 128, 2);

  auto c = decode(encode_jpeg(test::solid(9, 7, {250, 10, 10, 255})).value());
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->layout, PixelLayout::Rgb8);
  EXPECT_EQ(c->width, 9u);
  EXPECT_EQ(c->height, 7u);
  EXPECT_NEAR(c->pixels[0], 250, 6);
}

TEST(Codec, BadInputIsAnErrorValue) {
  struct Case {
    std::string bytes;
    CodecErrorKind kind;
  } cases[] = {
      {"hello", CodecErrorKind::Unsupported},
      {std::string("RIFF\0\0\0\0WEBP", 12), CodecErrorKind::Unsupported},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), CodecErrorKind::Decoding},
      {"\xFF\xD8\xFF\xE0garbage", CodecErrorKind::Decoding},
      {"GIF89a\x01", CodecErrorKind::Decoding},
  };
  for (const Case& c : cases) {
    auto r = decode(test::bytes_of(c.bytes));
    ASSERT_FALSE(r.ok()) << c.bytes;
    EXPECT_EQ(r.error().kind, c.kind) << c.bytes;
    EXPECT_FALSE(r.error().message.empty());
  }
  // A truncated PNG.
  auto png = encode_png(test::solid(20, 20, {1, 2, 3, 4})).value();
  png.resize(png.size() / 2);
  EXPECT_FALSE(decode(png).ok());
}

// A header libpng refuses says what is wrong with it: every such refusal
// read "PNG: Invalid IHDR data", alike for a width past the million pixels
// libpng reads and for a colour type that does not exist.
TEST(Codec, ARefusedPngHeaderSaysWhy) {
  struct Case {
    std::uint32_t width;
    std::uint8_t depth, colour, interlace;
    const char* message;
  } cases[] = {
      {2000000, 8, 2, 0, "PNG: Image width exceeds user limit in IHDR"},
      {4, 8, 5, 0, "PNG: Invalid color type in IHDR"},
      {4, 7, 2, 0, "PNG: Invalid bit depth in IHDR"},
      {4, 8, 2, 2, "PNG: Unknown interlace method in IHDR"},
  };
  for (const Case& c : cases) {
    std::uint8_t header[13] = {0, 0, 0, 0, 0, 0, 0, 4, c.depth, c.colour, 0, 0, c.interlace};
    for (int k = 0; k < 4; ++k) header[k] = static_cast<std::uint8_t>(c.width >> (24 - 8 * k));
    std::vector<std::uint8_t> bytes(std::begin(PNG_SIGNATURE_BYTES), std::end(PNG_SIGNATURE_BYTES));
    const auto put = [&](const char* type, std::span<const std::uint8_t> data) {
      for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(data.size() >> (24 - 8 * k)));
      const std::size_t start = bytes.size();
      bytes.insert(bytes.end(), type, type + 4);
      bytes.insert(bytes.end(), data.begin(), data.end());
      const uLong crc = crc32(0L, bytes.data() + start, static_cast<uInt>(bytes.size() - start));
      for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * k)));
    };
    put("IHDR", header);
    put("IEND", {});
    for (std::uint32_t factor : {1u, 3u}) {
      auto r = decode_reduced(bytes, factor);
      ASSERT_FALSE(r.ok()) << c.message;
      EXPECT_EQ(r.error().message, c.message) << factor;
    }
  }
}

TEST(Codec, GifFramesAreComposedWithOffsetsAndDisposal) {
  using test::GifRect;
  // Frame 1 fills the 4x2 screen red; frame 2 paints (1,0) green and is
  // cleared to the background afterwards; frame 3 covers (2,1)-(3,1) with its
  // transparent index only.
  const auto bytes = test::gif(4, 2, {{0, 0, 4, 2, 1, 5, 1, -1}, {1, 0, 1, 1, 2, 0, 2, -1}, {2, 1, 2, 1, 0, 3, 1, 0}});
  std::vector<RawFrame> frames;
  ASSERT_TRUE(gif_frames(bytes, [&](RawFrame&& f) {
    frames.push_back(std::move(f));
    return true;
  }).ok());
  ASSERT_EQ(frames.size(), 3u);
  const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, clear{0, 0, 0, 0};
  EXPECT_EQ(test::at(frames[0].image, 1, 0), red);
  EXPECT_EQ(test::at(frames[1].image, 1, 0), green);
  EXPECT_EQ(test::at(frames[2].image, 1, 0), clear);  // disposed to the background
  EXPECT_EQ(test::at(frames[2].image, 2, 1), red);    // transparent index kept what was there
  EXPECT_EQ(frames[0].delay_numerator, 50u);
  EXPECT_EQ(frames[1].delay_numerator, 0u);

  // The first frame alone is what decode gives.
  auto still = decode(bytes);
  ASSERT_TRUE(still.ok());
  EXPECT_EQ(still.value(), frames[0].image);

  // A logical screen over the budget is refused before decoding.
  auto refused = gif_frames(bytes, [](RawFrame&&) { return true; }, 4 * 2 * 4 - 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CodecError::limits());
}

// Data that stops where the trailer would be still holds every frame whole;
// data that stops inside a frame is damaged.
TEST(Codec, GifWithoutItsTrailerKeepsEveryFrame) {
  const auto whole = test::gif(4, 2, {{0, 0, 4, 2, 1, 5, 1, -1}, {1, 0, 1, 1, 2, 0, 2, -1}, {2, 1, 2, 1, 0, 3, 1, 0}});
  ASSERT_EQ(whole.back(), 0x3B);
  const auto collect = [](std::span<const std::uint8_t> bytes, std::vector<RawFrame>& frames) {
    return gif_frames(bytes, [&](RawFrame&& f) {
      frames.push_back(std::move(f));
      return true;
    });
  };
  std::vector<RawFrame> expected, got;
  ASSERT_TRUE(collect(whole, expected).ok());
  const std::vector<std::uint8_t> untrailed(whole.begin(), whole.end() - 1);
  auto done = collect(untrailed, got);
  ASSERT_TRUE(done.ok()) << done.error().message;
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].image, expected[i].image) << i;
    EXPECT_EQ(got[i].delay_numerator, expected[i].delay_numerator) << i;
  }
  // A screen with no record at all has no image.
  const std::vector<std::uint8_t> bare(whole.begin(), whole.begin() + 13 + 3 * (2 << (whole[10] & 7)));
  auto none = decode(bare);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind, CodecErrorKind::Decoding);
  // Cut inside the last frame: an error, not a shorter animation.
  const std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 4);
  std::vector<RawFrame> partial;
  EXPECT_FALSE(collect(cut, partial).ok());
}

TEST(Codec, ApngFramesAreBlendedAndDisposed) {
  using test::ApngFrame;
  const DecodedImage base = test::solid(3, 2, {10, 20, 30, 255});
  const DecodedImage dot = test::solid(1, 1, {200, 0, 0, 128});
  const DecodedImage patch = test::solid(1, 1, {0, 0, 0, 0});
  const auto bytes = test::apng(3, 2, {ApngFrame{base, 0, 0, 1, 10, 0, 0}, ApngFrame{dot, 2, 1, 250, 1000, 2, 1},
                                       ApngFrame{patch, 0, 0, 0, 0, 0, 0}});
  EXPECT_TRUE(png_is_animated(bytes));
  std::vector<RawFrame> frames;
  auto done = apng_frames(bytes, [&](RawFrame&& f) {
    frames.push_back(std::move(f));
    return true;
  });
  ASSERT_TRUE(done.ok()) << done.error().message;
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(test::at(frames[0].image, 2, 1), (Pixel{10, 20, 30, 255}));
  const Pixel blended = test::at(frames[1].image, 2, 1);  // "over" a solid pixel
  EXPECT_NEAR(blended[0], 105, 1);
  EXPECT_EQ(blended[3], 255);
  // Dispose "previous" restored the dot's pixel; blend "source" cleared (0, 0).
  EXPECT_EQ(test::at(frames[2].image, 2, 1), (Pixel{10, 20, 30, 255}));
  EXPECT_EQ(test::at(frames[2].image, 0, 0), (Pixel{0, 0, 0, 0}));
  // Delays as fractions of milliseconds; a zero denominator reads as 100.
  EXPECT_EQ(frames[0].delay_numerator / frames[0].delay_denominator, 100u);
  EXPECT_EQ(frames[1].delay_numerator / frames[1].delay_denominator, 250u);
  EXPECT_EQ(frames[2].delay_numerator, 0u);

  // The default image of the APNG is its first frame.
  auto still = decode(bytes);
  ASSERT_TRUE(still.ok());
  EXPECT_EQ(pixels::to_rgba(still.value()), base);

  // A frame reaching outside the canvas is an error.
  const auto outside = test::apng(3, 2, {ApngFrame{base}, ApngFrame{dot, 3, 0}});
  EXPECT_FALSE(apng_frames(outside, [](RawFrame&&) { return true; }).ok());
}

// The image data a GIF holds is weighed against the frame it announces
// before anything is allocated: one colour over 2000 x 2000 pixels, over
// 800 pixels a byte, decodes whole; the same file cut short is refused,
// early by that weight, or by the decoder when enough data is left.
TEST(Codec, GifDataIsWeighedAgainstTheFrameItClaims) {
  const DecodedImage plain = test::solid(2000, 2000, {9, 8, 7, 255});
  const GifFrameIn one[] = {{&plain, 0}};
  const std::vector<std::uint8_t> bytes = encode_gif(one).value();
  EXPECT_GT(2000u * 2000u / bytes.size(), 800u);
  auto whole = decode(bytes);
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  EXPECT_EQ(whole.value(), plain);
  const struct {
    std::size_t keep;
    std::string message;
  } cases[] = {
      {bytes.size() / 4, "GIF: the file ends before the image data it announces"},
      {bytes.size() * 3 / 4, "GIF: the file is cut short"},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.keep));
    auto r = decode(cut);
    ASSERT_FALSE(r.ok()) << c.keep;
    EXPECT_EQ(r.error().kind, CodecErrorKind::Decoding);
    EXPECT_EQ(r.error().message, c.message) << c.keep;
  }
}

TEST(Codec, GifEncodingKeepsColoursTransparencyAndDelays) {
  const DecodedImage a = test::generated(6, 4, [](std::uint32_t x, std::uint32_t) -> Pixel {
    return x < 3 ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 0, 0};
  });
  const DecodedImage b = test::solid(6, 4, {0, 0, 255, 255});
  const GifFrameIn frames[] = {{&a, 7}, {&b, 0}};
  auto bytes = encode_gif(frames);
  ASSERT_TRUE(bytes.ok());
  std::vector<RawFrame> back;
  ASSERT_TRUE(gif_frames(bytes.value(), [&](RawFrame&& f) {
    back.push_back(std::move(f));
    return true;
  }).ok());
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].image, a);
  EXPECT_EQ(back[1].image, b);
  EXPECT_EQ(back[0].delay_numerator, 70u);

  const GifFrameIn mismatched[] = {{&a, 1}, {nullptr, 1}};
  EXPECT_FALSE(encode_gif(mismatched).ok());
  EXPECT_FALSE(encode_gif({}).ok());
}

// Reduced decoding: the mean of each block of the fully decoded image, the
// blocks at the right and bottom edges narrower or shorter.
DecodedImage block_means(const DecodedImage& image, std::uint32_t factor) {
  const std::size_t channels = channel_count(image.layout), bytes = channel_bytes(image.layout);
  const std::uint32_t w = (image.width + factor - 1) / factor, h = (image.height + factor - 1) / factor;
  DecodedImage out = DecodedImage::blank(w, h, image.layout);
  const auto sample = [&](const DecodedImage& im, std::size_t i) -> std::uint64_t {
    if (bytes == 1) return im.pixels[i];
    std::uint16_t v;
    std::memcpy(&v, &im.pixels[i * 2], 2);
    return v;
  };
  for (std::uint32_t by = 0; by < h; ++by)
    for (std::uint32_t bx = 0; bx < w; ++bx)
      for (std::size_t c = 0; c < channels; ++c) {
        std::uint64_t sum = 0, count = 0;
        for (std::uint32_t y = by * factor; y < std::min(image.height, (by + 1) * factor); ++y)
          for (std::uint32_t x = bx * factor; x < std::min(image.width, (bx + 1) * factor); ++x, ++count)
            sum += sample(image, (std::size_t{y} * image.width + x) * channels + c);
        const std::uint64_t mean = (sum + count / 2) / count;
        const std::size_t i = (std::size_t{by} * w + bx) * channels + c;
        if (bytes == 1) {
          out.pixels[i] = static_cast<std::uint8_t>(mean);
        } else {
          const auto v = static_cast<std::uint16_t>(mean);
          std::memcpy(&out.pixels[i * 2], &v, 2);
        }
      }
  return out;
}

DecodedImage noise(std::uint32_t w, std::uint32_t h, PixelLayout layout) {
  DecodedImage image = DecodedImage::blank(w, h, layout);
  std::uint32_t state = 12345;
  for (std::uint8_t& b : image.pixels) {
    state = state * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

// An Adam7-interlaced PNG of an image in its own layout (8-bit grey to RGBA).
std::vector<std::uint8_t> interlaced_png(const DecodedImage& image) {
  struct Out {
    std::vector<std::uint8_t> bytes;
  } out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, [](png_structp p, png_bytep data, png_size_t n) {
    auto* o = static_cast<Out*>(png_get_io_ptr(p));
    o->bytes.insert(o->bytes.end(), data, data + n);
  }, [](png_structp) {});
  static constexpr int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                  PNG_COLOR_TYPE_RGB_ALPHA};
  const std::size_t channels = channel_count(image.layout);
  png_set_IHDR(png, info, image.width, image.height, 8, types[channels - 1], PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_interlace_handling(png);
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y)
    rows[y] = const_cast<png_bytep>(image.pixels.data() + std::size_t{y} * image.width * channels);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.bytes;
}

// A GIF of hand-placed frames on a screen of `width` x `height`: each frame
// at its offset (which may reach past the screen), interlaced or not, with
// colour index 1 transparent; the indexes cycle through a map of 8 colours.
struct HandFrame {
  int left, top, width, height;
  bool interlaced;
};

std::vector<std::uint8_t> handmade_gif(int width, int height, std::initializer_list<HandFrame> frames) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* data, int n) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(g->UserData);
    bytes->insert(bytes->end(), data, data + n);
    return n;
  }, &error);
  GifColorType colours[8];
  for (int i = 0; i < 8; ++i)
    colours[i] = {static_cast<GifByteType>(i * 31), static_cast<GifByteType>(255 - i * 29),
                  static_cast<GifByteType>(i * 67 % 256)};
  ColorMapObject* map = GifMakeMapObject(8, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  int seed = 3;
  for (const HandFrame& f : frames) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = 1;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&gcb, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr);
    // An interlaced frame's rows are written in pass order.
    std::vector<int> order;
    if (f.interlaced) {
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < f.height; y += step) order.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (int y : order) {
      std::vector<GifPixelType> line(static_cast<std::size_t>(f.width));
      for (int x = 0; x < f.width; ++x) line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>((x * 5 + y * 3 + seed) % 8);
      EGifPutLine(gif, line.data(), f.width);
    }
    seed += 2;
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return out;
}

// A JPEG of the image (RGB, no subsampling) written through libjpeg:
// progressive, or with arithmetic coding in place of Huffman codes.
std::vector<std::uint8_t> libjpeg_written(const DecodedImage& image, bool progressive, bool arithmetic) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;  // 4:4:4
  if (progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + std::size_t{cinfo.next_scanline} * image.width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

std::vector<std::uint8_t> progressive_jpeg(const DecodedImage& image) { return libjpeg_written(image, true, false); }

// A JPEG cut short is an error, not a picture whose missing rows are grey,
// whether it is read whole or reduced, Huffman or arithmetic coded (whose
// decoder takes zeros past the end without a warning), nor the coarser
// picture of a progressive file's first scans when it is cut before its last
// one; a cut inside the tables ahead of the picture says the same. One that
// lacks only its end marker holds the whole picture and reads as the whole
// file does.
TEST(Codec, TruncatedJpegIsAnError) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> jpeg;
  };
  const DecodedImage image = noise(64, 48, PixelLayout::Rgb8);
  const Case cases[] = {
      {"huffman", encode_jpeg(image).value()},
      {"progressive", progressive_jpeg(image)},
      {"arithmetic", libjpeg_written(image, false, true)},
      {"progressive arithmetic", libjpeg_written(image, true, true)},
  };
  for (const Case& c : cases) {
    const auto& jpeg = c.jpeg;
    ASSERT_EQ(jpeg[jpeg.size() - 2], 0xFF) << c.name;
    ASSERT_EQ(jpeg.back(), 0xD9) << c.name;
    const std::vector<std::uint8_t> unended(jpeg.begin(), jpeg.end() - 2);
    for (std::uint32_t factor : {1u, 4u}) {
      const auto whole = decode_reduced(jpeg, factor), read = decode_reduced(unended, factor);
      ASSERT_TRUE(whole.ok() && read.ok()) << c.name << " / " << factor;
      EXPECT_EQ(read.value(), whole.value()) << c.name << " / " << factor;
    }
    std::size_t last_scan = 0;  // where its last start-of-scan marker begins
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
      if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last_scan = i;
    std::vector<std::size_t> keeps = {jpeg.size() * 3 / 4, jpeg.size() / 2, 200, last_scan};
    if (std::string(c.name) == "huffman") keeps.push_back(jpeg.size() - 8);
    for (std::size_t keep : keeps) {
      const std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(keep));
      for (std::uint32_t factor : {1u, 4u}) {
        auto r = decode_reduced(cut, factor);
        ASSERT_FALSE(r.ok()) << c.name << " / " << keep << " / " << factor;
        EXPECT_EQ(r.error().kind, CodecErrorKind::Decoding);
        EXPECT_EQ(r.error().message, "JPEG: Premature end of JPEG file") << c.name << " / " << keep;
      }
    }
  }
}

// A JPEG whose scans end (at its end marker) before the rows its frame
// announces is damaged, not a picture whose missing rows are grey: a
// 64 x 48 picture whose header says 480 rows read as a grey picture ten
// times its height, and 12288 x 12288 took 450 MB to show 200 x 120 pixels.
TEST(Codec, JpegWithFewerRowsThanItsHeaderSaysIsAnError) {
  const DecodedImage image = noise(64, 48, PixelLayout::Rgb8);
  for (auto [name, jpeg] : {std::pair{"baseline", encode_jpeg(image).value()},
                            std::pair{"progressive", progressive_jpeg(image)}}) {
    ASSERT_TRUE(decode(jpeg).ok()) << name;
    std::size_t sof = 0;
    for (std::size_t i = 2; i + 1 < jpeg.size() && sof == 0; ++i)
      if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) sof = i;
    ASSERT_NE(sof, 0u) << name;
    ASSERT_EQ(jpeg[sof + 5] * 256 + jpeg[sof + 6], 48) << name;
    jpeg[sof + 5] = 480 >> 8;
    jpeg[sof + 6] = 480 & 0xFF;
    for (std::uint32_t factor : {1u, 4u}) {
      auto r = decode_reduced(jpeg, factor);
      ASSERT_FALSE(r.ok()) << name << " / " << factor;
      EXPECT_EQ(r.error().message, "JPEG: Corrupt JPEG data: premature end of data segment") << name;
    }
  }
}

// A progressive JPEG keeps every coefficient while it decodes, more than the
// picture itself; when that passes the budget the refusal is the limits
// error, not libjpeg's word for a backing store it lacks.
TEST(Codec, ProgressiveJpegOverTheBudgetIsTheLimitsError) {
  const auto jpeg = progressive_jpeg(noise(64, 64, PixelLayout::Rgb8));
  ASSERT_TRUE(decode(jpeg).ok());
  for (std::uint32_t factor : {1u, 4u}) {
    auto refused = decode_reduced(jpeg, factor, 64 * 64 * 3);
    ASSERT_FALSE(refused.ok()) << factor;
    EXPECT_EQ(refused.error(), CodecError::limits()) << refused.error().message;
  }
}

// Each format is summed block by block as its rows are decoded: the result
// is the block means of the whole decode, in the decoder's own layout, for
// sizes the factor does not divide, 16-bit samples, a JPEG and GIFs.
TEST(Codec, ReducedDecodingGivesTheMeanOfEachBlock) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  for (PixelLayout layout : {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8,
                             PixelLayout::L16, PixelLayout::Rgba16})
    cases.push_back({std::string(mode_name(layout)), encode_png(noise(37, 23, layout)).value()});
  cases.push_back({"interlaced RGBA", interlaced_png(noise(37, 23, PixelLayout::Rgba8))});
  cases.push_back({"interlaced 1x1", interlaced_png(noise(1, 1, PixelLayout::L8))});
  cases.push_back({"JPEG", encode_jpeg(noise(37, 23, PixelLayout::Rgb8)).value()});
  const DecodedImage gif_source = noise(37, 23, PixelLayout::Rgba8);
  const GifFrameIn frame[] = {{&gif_source, 0}};
  cases.push_back({"GIF", encode_gif(frame).value()});
  // GIFs read row by row onto a blank screen: frames smaller than the screen,
  // at an offset, reaching past it, interlaced, with transparent pixels; only
  // the first frame counts.
  cases.push_back({"GIF frame at an offset", handmade_gif(41, 29, {{5, 3, 20, 17, false}})});
  cases.push_back({"GIF interlaced frame", handmade_gif(41, 29, {{0, 2, 41, 27, true}, {0, 0, 41, 29, false}})});
  cases.push_back({"GIF frame past the screen", handmade_gif(23, 19, {{15, 11, 20, 20, true}})});
  cases.push_back({"GIF empty frame", handmade_gif(9, 9, {{2, 2, 0, 0, false}})});
  for (const Case& c : cases) {
    const auto whole = decode(c.bytes);
    ASSERT_TRUE(whole.ok()) << c.name << ": " << whole.error().message;
    for (std::uint32_t factor : {1u, 2u, 5u, 40u}) {
      const auto reduced = decode_reduced(c.bytes, factor);
      ASSERT_TRUE(reduced.ok()) << c.name << ": " << reduced.error().message;
      EXPECT_EQ(reduced.value(), block_means(whole.value(), factor)) << c.name << " / " << factor;
    }
  }
}

// An animation reduced as it is decoded hands on, for every frame, the block
// means of the screen composed at full size: frames at offsets and past the
// screen's edge, disposed to the background or to the screen before them,
// painted with their transparent index only, for factors that divide the
// screen's sides and factors that do not.
TEST(Codec, ReducedGifFramesAreTheBlockMeansOfEachScreen) {
  const auto bytes = test::gif(11, 7, {{0, 0, 11, 7, 1, 0, 0, -1},
                                       {2, 1, 5, 4, 2, 0, 2, -1},
                                       {6, 3, 9, 9, 3, 0, 3, -1},
                                       {1, 1, 4, 3, 0, 0, 0, 0},
                                       {3, 2, 4, 4, 2, 0, 1, -1},
                                       {0, 0, 11, 7, 3, 0, 2, -1},
                                       {9, 5, 2, 2, 2, 0, 3, -1},
                                       {0, 0, 1, 1, 1, 0, 0, -1}});
  const auto collect = [&](std::uint32_t factor) {
    std::vector<DecodedImage> frames;
    const auto done = gif_frames(bytes, [&](RawFrame&& f) {
      frames.push_back(std::move(f.image));
      return true;
    }, DEFAULT_ALLOCATION_LIMIT, factor);
    EXPECT_TRUE(done.ok()) << factor;
    return frames;
  };
  const std::vector<DecodedImage> whole = collect(1);
  ASSERT_EQ(whole.size(), 8u);
  for (std::uint32_t factor : {2u, 3u, 7u, 11u}) {
    const std::vector<DecodedImage> reduced = collect(factor);
    ASSERT_EQ(reduced.size(), whole.size()) << factor;
    for (std::size_t i = 0; i < whole.size(); ++i)
      EXPECT_EQ(reduced[i], block_means(whole[i], factor)) << "frame " << i << " / " << factor;
  }

  // A frame costs the pixels it covers, not the whole screen: four hundred
  // one-pixel frames on a 4000 x 4000 screen (9 KB of data) reduced every
  // screen whole, 16 million pixels a frame, and took seconds.
  std::vector<test::GifRect> dots;
  for (int i = 0; i < 400; ++i) dots.push_back({i * 9, i * 7, 1, 1, 1 + i % 3, 0, i % 4, -1});
  const auto many = test::gif(4000, 4000, dots);
  ASSERT_LT(many.size(), 10000u);
  std::size_t count = 0;
  DecodedImage last;
  ASSERT_TRUE(gif_frames(many, [&](RawFrame&& f) {
    last = std::move(f.image);
    return ++count > 0;
  }, DEFAULT_ALLOCATION_LIMIT, 8).ok());
  ASSERT_EQ(count, 400u);
  ASSERT_EQ(last.width, 500u);
  // The last dot (red, at 3591, 2793) is one pixel of its 8 x 8 block.
  EXPECT_EQ(test::at(last, 3591 / 8, 2793 / 8), (Pixel{4, 0, 0, 4}));
}

// A reduced decode is bounded as a whole one, and a damaged file fails as it
// does whole.
TEST(Codec, ReducedDecodingKeepsTheLimitsAndErrors) {
  const std::vector<std::uint8_t> png = encode_png(noise(64, 64, PixelLayout::Rgb8)).value();
  auto over = decode_reduced(png, 8, 64 * 64 * 3 - 1);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), CodecError::limits());
  const std::vector<std::uint8_t> cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
  auto whole = decode(cut), reduced = decode_reduced(cut, 4);
  ASSERT_FALSE(reduced.ok());
  EXPECT_EQ(reduced.error(), whole.error());
}

// Decoding asks the thread's stop check every 256 rows (Ctrl+C during a long
// decode): every format, whole and reduced, stops by Interrupted once it says
// so, and decodes as before when it does not.
TEST(Codec, DecodingStopsWhenTheStopCheckSaysSo) {
  const DecodedImage picture = noise(300, 600, PixelLayout::Rgba8);
  const GifFrameIn frame[] = {{&picture, 0}};
  const std::vector<std::uint8_t> files[] = {encode_png(picture).value(), interlaced_png(picture),
                                             encode_jpeg(picture).value(), encode_gif(frame).value()};
  struct Asked {
    int calls = 0;
    int stop_at = 0;
  };
  const auto check = [](void* context) {
    auto* asked = static_cast<Asked*>(context);
    return ++asked->calls >= asked->stop_at;
  };
  for (const auto& bytes : files)
    for (std::uint32_t factor : {1u, 3u}) {
      Asked never{0, 1 << 30};
      {
        const vorn::interrupt::Scope scope(check, &never);
        EXPECT_TRUE(decode_reduced(bytes, factor).ok());
      }
      EXPECT_GE(never.calls, 2);  // 600 rows: asked at rows 0 and 256 at least
      Asked second{0, 2};
      const vorn::interrupt::Scope scope(check, &second);
      EXPECT_THROW((void)decode_reduced(bytes, factor), vorn::interrupt::Interrupted) << factor;
    }
}

// A PNG written by hand: 8-bit `image` (grey to RGBA), row y filtered with
// filters[y % size], its zlib stream cut into IDAT chunks of `split` bytes;
// `edit` may change the chunks (name, body) before their CRCs are set.
struct Chunk {
  std::string name;
  std::vector<std::uint8_t> body;
  bool damaged = false;  // its CRC off by one bit
};
std::vector<std::uint8_t> hand_png(const DecodedImage& image, const std::vector<int>& filters, std::size_t split,
                                   const std::function<void(std::vector<Chunk>&, std::vector<std::uint8_t>&)>& edit = {}) {
  const std::size_t bpp = channel_count(image.layout), size = image.width * bpp;
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = &image.pixels[y * size];
    const std::uint8_t* up = y > 0 ? row - size : nullptr;
    const int filter = filters[y % filters.size()];
    raw.push_back(static_cast<std::uint8_t>(filter));
    for (std::size_t i = 0; i < size; ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0, b = up ? up[i] : 0, c = up && i >= bpp ? up[i - bpp] : 0;
      const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
      const int predicted[] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
      raw.push_back(static_cast<std::uint8_t>(row[i] - predicted[filter]));
    }
  }
  std::vector<std::uint8_t> z(compressBound(raw.size()));
  uLongf z_size = z.size();
  compress(z.data(), &z_size, raw.data(), raw.size());
  z.resize(z_size);
  static constexpr std::uint8_t colour[] = {0, 4, 2, 6};
  std::vector<Chunk> chunks;
  std::vector<std::uint8_t> ihdr(13, 0);
  for (int k = 0; k < 4; ++k) {
    ihdr[k] = static_cast<std::uint8_t>(image.width >> (24 - 8 * k));
    ihdr[4 + k] = static_cast<std::uint8_t>(image.height >> (24 - 8 * k));
  }
  ihdr[8] = 8;
  ihdr[9] = colour[bpp - 1];
  chunks.push_back({"IHDR", ihdr});
  for (std::size_t at = 0; at < z.size(); at += split)
    chunks.push_back({"IDAT", {z.begin() + at, z.begin() + std::min(z.size(), at + split)}});
  chunks.push_back({"IEND", {}});
  std::vector<std::uint8_t> tail;
  if (edit) edit(chunks, tail);
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const Chunk& c : chunks) {
    const auto n = static_cast<std::uint32_t>(c.body.size());
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(n >> (24 - 8 * k)));
    std::vector<std::uint8_t> named(c.name.begin(), c.name.end());
    named.insert(named.end(), c.body.begin(), c.body.end());
    out.insert(out.end(), named.begin(), named.end());
    const auto crc = static_cast<std::uint32_t>(crc32(0, named.data(), static_cast<uInt>(named.size()))) ^ c.damaged;
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * k)));
  }
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Rows of every filter, alone and mixed, in every 8-bit layout and at widths
// of one pixel and more, come back as they were written, whatever the IDAT
// chunks' sizes; the tall pictures' data is inflated in several pieces.
TEST(Codec, PngRowsOfEveryFilterComeBackAsWritten) {
  for (PixelLayout layout : {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8})
    for (std::uint32_t width : {1u, 2u, 17u, 64u})
      for (std::uint32_t height : {9u, 4100u})
      for (const std::vector<int>& filters :
           {std::vector<int>{0}, {1}, {2}, {3}, {4}, {4, 0, 3, 1, 2, 4, 4}}) {
        const DecodedImage image = noise(width, height, layout);
        for (std::size_t split : {std::size_t{7}, std::size_t{1} << 20}) {
          auto back = decode(hand_png(image, filters, split));
          ASSERT_TRUE(back.ok()) << back.error().message;
          EXPECT_EQ(back.value(), image) << mode_name(layout) << " width " << width << " height " << height
                                         << " filter " << filters[0];
        }
      }
}

// `bytes` read by libpng alone, 8-bit, transparency as alpha; nothing when
// it refuses them.
std::optional<DecodedImage> libpng_read(const std::vector<std::uint8_t>& bytes) {
  struct In {
    const std::vector<std::uint8_t>* bytes;
    std::size_t pos = 8;
  } in{&bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                           [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
                                           [](png_structp, png_const_charp) {});
  png_infop info = png_create_info_struct(png);
  DecodedImage* out = new DecodedImage;  // outlives the jump
  std::vector<png_bytep>* rows = new std::vector<png_bytep>;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    delete out;
    delete rows;
    return std::nullopt;
  }
  png_set_sig_bytes(png, 8);
  png_set_read_fn(png, &in, [](png_structp p, png_bytep data, png_size_t n) {
    auto* i = static_cast<In*>(png_get_io_ptr(p));
    if (n > i->bytes->size() - i->pos) png_error(p, "short");
    std::memcpy(data, i->bytes->data() + i->pos, n);
    i->pos += n;
  });
  png_read_info(png, info);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  png_read_update_info(png, info);
  static constexpr PixelLayout layouts[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8};
  *out = DecodedImage::blank(png_get_image_width(png, info), png_get_image_height(png, info),
                             layouts[png_get_channels(png, info) - 1]);
  const std::size_t size = png_get_rowbytes(png, info);
  for (std::uint32_t y = 0; y < out->height; ++y) rows->push_back(out->pixels.data() + y * size);
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  DecodedImage result = std::move(*out);
  delete out;
  delete rows;
  return result;
}

// Files that differ from the plain picture read as libpng reads them: what
// it accepts comes back as it gives it, what it refuses is an error.
TEST(Codec, PngFilesOffThePlainPathReadAsLibpngReadsThem) {
  const DecodedImage image = noise(13, 11, PixelLayout::Rgb8);
  using Edit = std::function<void(std::vector<Chunk>&, std::vector<std::uint8_t>&)>;
  auto insert = [](Chunk c) {
    return Edit([c](std::vector<Chunk>& chunks, std::vector<std::uint8_t>&) { chunks.insert(chunks.begin() + 1, c); });
  };
  const std::vector<std::uint8_t> raw_rows = [&] {
    std::vector<std::uint8_t> r;
    for (std::uint32_t y = 0; y < image.height; ++y) {
      r.push_back(0);
      r.insert(r.end(), image.pixels.begin() + y * 39, image.pixels.begin() + (y + 1) * 39);
    }
    return r;
  }();
  // The IDAT data replaced by `rows` compressed.
  auto data_of = [](std::vector<std::uint8_t> rows) {
    return Edit([rows](std::vector<Chunk>& chunks, std::vector<std::uint8_t>&) {
      std::vector<std::uint8_t> z(compressBound(rows.size()));
      uLongf n = z.size();
      compress(z.data(), &n, rows.data(), rows.size());
      z.resize(n);
      chunks.erase(chunks.begin() + 1, chunks.end() - 1);
      chunks.insert(chunks.end() - 1, Chunk{"IDAT", z});
    });
  };
  std::vector<std::uint8_t> short_rows(raw_rows.begin(), raw_rows.end() - 40), long_rows = raw_rows, bad_filter = raw_rows;
  long_rows.insert(long_rows.end(), 40, 0);
  bad_filter[40] = 5;
  struct Case {
    const char* what;
    Edit edit;
    bool read;
    std::size_t split = 1 << 20;
  };
  const Case cases[] = {
      {"bytes after IEND", [](auto&, auto& tail) { tail = {1, 2, 3}; }, true},
      {"a text chunk", insert({"tEXt", {'a', 0, 'b'}}), true},
      {"an empty IDAT", [](auto& chunks, auto&) { chunks.insert(chunks.end() - 1, Chunk{"IDAT", {}}); }, true},
      {"a chunk after the IDATs", [](auto& chunks, auto&) { chunks.insert(chunks.end() - 1, Chunk{"tEXt", {'a', 0}}); },
       true, 50},
      {"a chunk between IDATs", [](auto& chunks, auto&) { chunks.insert(chunks.begin() + 2, Chunk{"tEXt", {'a', 0}}); },
       false, 50},
      {"a damaged text chunk", [](auto& chunks, auto&) { chunks.insert(chunks.begin() + 1, Chunk{"tEXt", {'a', 0}, true}); },
       true},
      {"a damaged IDAT", [](auto& chunks, auto&) { chunks[1].damaged = true; }, false},
      {"a transparency chunk", insert({"tRNS", {0, 1, 0, 2, 0, 3}}), true},
      {"a damaged checksum of the data", [](auto& chunks, auto&) { chunks[1].body.back() ^= 1; }, false},
      {"a row short", data_of(short_rows), false},
      {"a row too many", data_of(long_rows), true},
      {"an unknown filter", data_of(bad_filter), false},
      {"an unknown critical chunk", insert({"QQQQ", {}}), false},
      {"no IEND", [](auto& chunks, auto&) { chunks.pop_back(); }, false},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> file = hand_png(image, {4}, c.split, c.edit);
    auto back = decode(file);
    const std::optional<DecodedImage> want = libpng_read(file);
    ASSERT_EQ(want.has_value(), c.read) << c.what;
    ASSERT_EQ(back.ok(), c.read) << c.what << (back.ok() ? "" : ": " + back.error().message);
    if (c.read) {
      EXPECT_EQ(back.value(), *want) << c.what;
    }
  }
}

}  // namespace vorn_art::codec_test
