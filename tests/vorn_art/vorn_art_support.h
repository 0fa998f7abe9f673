// Helpers of the art tests: images made in code, an animated PNG and a GIF
// written chunk by chunk, and consoles with colours and a terminal flag.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <zlib.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn_art/image.h"

namespace vorn_art::test {

using Pixel = std::array<std::uint8_t, 4>;

// Builds the inputs of the art tests in memory: RGBA images from a per-pixel function, and APNG
// and GIF files assembled from lists of frames. The image helpers share one layout, four bytes per
// pixel in row order with no padding, and the PNG writer reads that same layout back. For an APNG,
// apng() emits its chunks through chunk(), which frames bytes prepared by be32() and idat_of().
// The GIF path hands frames to giflib instead and collects the encoder's output in a vector.
inline DecodedImage generated(std::uint32_t w, std::uint32_t h, const std::function<Pixel(std::uint32_t, std::uint32_t)>& f) {
  DecodedImage image = DecodedImage::blank(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const Pixel p = f(x, y);
      // The index is widened to size_t before multiplying, so large images don't wrap at 32 bits.
      // In an image 5 wide, pixel (2, 1) starts at byte (1 * 5 + 2) * 4 = 28.
      std::copy(p.begin(), p.end(), &image.pixels[(std::size_t{y} * w + x) * 4]);
    }
  return image;
}

inline DecodedImage solid(std::uint32_t w, std::uint32_t h, Pixel p) {
  return generated(w, h, [p](std::uint32_t, std::uint32_t) { return p; });
}

// Reads with the same index formula that generated() writes with. Coordinates aren't checked, so x
// must be below width and y below height; an x that is too large but still inside the buffer reads
// a pixel of a later row.
inline Pixel at(const DecodedImage& rgba, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &rgba.pixels[(std::size_t{y} * rgba.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

inline std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// ---- PNG chunks ----

inline void be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Most significant byte first, as PNG stores integers: 0x00000102 becomes 00 00 01 02. The cast
  // keeps the low eight bits of each shift.
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Appends one chunk: length, type, data, checksum. The type must have at least four characters,
// since exactly four are copied.
inline void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  // The length counts the data alone, without type or checksum, so an empty IEND stores 0.
  be32(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written, because the checksum covers type and data but not the
  // length.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// zlib data of the RGBA image's scanlines (filter 0).
inline std::vector<std::uint8_t> idat_of(const DecodedImage& rgba) {
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < rgba.height; ++y) {
    // Each scanline is preceded by its filter byte. An image 2 wide and 3 high gives 3 * (1 + 8) =
    // 27 raw bytes.
    raw.push_back(0);
    raw.insert(raw.end(), &rgba.pixels[std::size_t{y} * rgba.width * 4],
               &rgba.pixels[std::size_t{y} * rgba.width * 4] + rgba.width * 4);
  }
  // The buffer starts at zlib's worst case; compress() then changes size to the length really
  // used, and the resize drops the unused tail.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> out(size);
  compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

// One frame with its place on the canvas. The delay is a fraction of a second, 1/10 by default;
// dispose and blend go into the fcTL chunk as they are, unchecked.
struct ApngFrame {
  DecodedImage image;  // RGBA
  std::uint32_t x = 0, y = 0;
  std::uint16_t delay_num = 1, delay_den = 10;
  std::uint8_t dispose = 0, blend = 0;
};

// An APNG of RGBA frames on a width x height canvas; the first frame is the
// default image.
inline std::vector<std::uint8_t> apng(std::uint32_t width, std::uint32_t height, const std::vector<ApngFrame>& frames) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  be32(ihdr, width);
  be32(ihdr, height);
  // Eight bits per channel, colour type 6 (RGBA), then the default compression and filter methods
  // and no interlacing. This has to agree with the scanlines idat_of() makes.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  std::vector<std::uint8_t> actl;
  be32(actl, static_cast<std::uint32_t>(frames.size()));
  // A play count of 0 means the animation loops without end.
  be32(actl, 0);
  chunk(out, "acTL", actl);
  // Frame control and fdAT chunks share this one counter, while IDAT takes no number. Three frames
  // give fcTL 0, IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
  std::uint32_t seq = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const ApngFrame& f = frames[i];
    std::vector<std::uint8_t> fctl;
    be32(fctl, seq++);
    be32(fctl, f.image.width);
    be32(fctl, f.image.height);
    be32(fctl, f.x);
    be32(fctl, f.y);
    // The 16-bit delays are split by hand, high byte first: 300 becomes 1, 44.
    fctl.insert(fctl.end(), {std::uint8_t(f.delay_num >> 8), std::uint8_t(f.delay_num), std::uint8_t(f.delay_den >> 8),
                             std::uint8_t(f.delay_den), f.dispose, f.blend});
    chunk(out, "fcTL", fctl);
    if (i == 0) {
      chunk(out, "IDAT", idat_of(f.image));
    } else {
      std::vector<std::uint8_t> fdat;
      // An fdAT chunk is a sequence number followed by the same zlib data an IDAT would hold.
      be32(fdat, seq++);
      const auto data = idat_of(f.image);
      fdat.insert(fdat.end(), data.begin(), data.end());
      chunk(out, "fdAT", fdat);
    }
  }
  chunk(out, "IEND", {});
  return out;
}

// ---- GIF frames at offsets, written with giflib ----

struct GifRect {
  // A rectangle filled with one colour. The colour has to be 0 to 3, as gif() writes a palette of
  // four entries.
  int left = 0, top = 0, width = 1, height = 1;
  int color = 1;          // palette index filling the rectangle
  int delay = 0;          // hundredths of a second
  int disposal = 0;       // 0-3
  int transparent = -1;   // palette index, or -1
};

// Palette: 0 black, 1 red, 2 green, 3 blue.
inline std::vector<std::uint8_t> gif(int width, int height, const std::vector<GifRect>& frames) {
  std::vector<std::uint8_t> out;
  int error = 0;
  // The vector's address travels as giflib's user data, and the callback appends to it. Returning
  // n reports the whole block as written; a smaller count would make giflib fail.
  GifFileType* g = EGifOpen(&out, [](GifFileType* f, const GifByteType* d, int n) {
    auto* o = static_cast<std::vector<std::uint8_t>*>(f->UserData);
    o->insert(o->end(), d, d + n);
    return n;
  }, &error);
  GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, width, height, 2, 0, map);
  for (const GifRect& r : frames) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = r.disposal;
    gcb.DelayTime = r.delay;
    gcb.TransparentColor = r.transparent;
    GifByteType ext[4];
    // The control block goes out before the image descriptor because it applies to the image that
    // follows it.
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(g, r.left, r.top, r.width, r.height, false, nullptr);
    // The rows of a rectangle are identical, so one line buffer serves for all of them. A null
    // colour map above makes the frame use the global palette.
    std::vector<GifPixelType> line(r.width, static_cast<GifPixelType>(r.color));
    for (int y = 0; y < r.height; ++y) EGifPutLine(g, line.data(), r.width);
  }
  // Closing writes the GIF trailer, so the bytes are complete only after this call.
  EGifCloseFile(g, &error);
  GifFreeMapObject(map);
  return out;
}

// ---- Consoles ----

inline vorn::Console console(std::optional<vorn::ColorSystem> colors, bool terminal, std::size_t width = 80) {
  // Passing no colour system and setting the terminal flag are independent, so tests can combine
  // them freely.
  vorn::ConsoleBuilder b;
  b.width = width;
  b.color_system = colors;
  b.is_terminal = terminal;
  return vorn::testing::detached_console(std::move(b));
}

inline std::string photo_png() { return vorn::testing::read_file(vorn::testing::fixture_path("vorn_art/photo.png")); }

}  // namespace vorn_art::test
