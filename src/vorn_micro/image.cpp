/*
 * Tells the four supported image formats apart by their leading bytes and reads size and frame
 * count by hopping from block to block. sniff matches the signature and hands the whole buffer to
 * one walker, so each walker starts at a fixed offset behind bytes already checked. The walkers
 * test the remaining length before they read a field, and turn a bad structure into an
 * InvalidImage error through invalid. PNG integers are big-endian, GIF and WebP ones
 * little-endian, hence the two families of readers.
 */
#include "vorn_micro/image.h"

#include <cstring>
#include <string>

namespace vorn_micro::image {

namespace {

using Bytes = std::span<const std::uint8_t>;

// None of the integer readers checks bounds; the caller must have made sure that the bytes from
// `at` on exist.
std::uint32_t be32(Bytes b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
         (std::uint32_t(b[at + 2]) << 8) | std::uint32_t(b[at + 3]);
}
std::uint32_t le16(Bytes b, std::size_t at) { return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8); }
std::uint32_t le24(Bytes b, std::size_t at) { return le16(b, at) | (std::uint32_t(b[at + 2]) << 16); }
std::uint32_t le32(Bytes b, std::size_t at) { return le24(b, at) | (std::uint32_t(b[at + 3]) << 24); }

// The size test comes first, so memcmp never reads past the end and a short buffer simply does not
// match.
bool starts(Bytes b, std::size_t at, const char* text, std::size_t n) {
  return b.size() >= at + n && std::memcmp(b.data() + at, text, n) == 0;
}

vorn::Err<MicroError> invalid(const char* message) {
  return vorn::err(MicroError(MicroErrorKind::InvalidImage, message));
}

constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

MicroResult<Sniffed> sniff_png(Bytes b) {
  constexpr const char* truncated = "truncated or malformed PNG header";
  // The first chunk follows the 8-byte signature: length at 8, type at 12, width at 16, height at
  // 20, so 24 bytes cover both dimensions.
  if (b.size() < 16 || !starts(b, 12, "IHDR", 4)) return invalid(truncated);
  if (b.size() < 24) return invalid(truncated);
  Sniffed out;
  out.width = be32(b, 16);
  out.height = be32(b, 20);
  out.format = SniffedFormat::Png;
  if (out.width == 0 || out.height == 0) return invalid("PNG with a zero dimension");
  std::size_t at = 8;
  while (true) {
    // `at` never exceeds the size, so the subtraction cannot wrap. Up to 3 leftover bytes end the
    // walk normally, while 4 to 7 are an incomplete chunk header.
    if (b.size() - at < 4) return out;  // ends at a chunk boundary: a still PNG
    if (b.size() - at < 8) return invalid(truncated);
    const std::uint64_t length = be32(b, at);
    const std::size_t type = at + 4;
    // An acTL chunk marks an APNG only ahead of the image data, so the first IDAT settles that the
    // file is still and `frames` keeps its default of 1.
    if (starts(b, type, "IDAT", 4) || starts(b, type, "IEND", 4)) return out;
    if (starts(b, type, "acTL", 4)) {
      if (length < 4 || b.size() - (at + 8) < 4) return invalid(truncated);
      const std::uint32_t frames = be32(b, at + 8);
      if (frames == 0) return invalid("APNG with no frames");
      out.format = SniffedFormat::Apng;
      out.frames = frames;
      return out;
    }
    // The 12 covers length, type and CRC: an IHDR at 8 with 13 data bytes leads to 8 + 13 + 12 =
    // 33. The sum is 64-bit so that a huge length cannot wrap and send the walk backwards.
    const std::uint64_t next = std::uint64_t(at) + length + 12;
    if (next > b.size()) return invalid(truncated);
    at = static_cast<std::size_t>(next);
  }
}

MicroResult<Sniffed> sniff_gif(Bytes b, std::uint32_t frame_bound) {
  constexpr const char* truncated = "truncated or malformed GIF header";
  if (b.size() <= 10) return invalid(truncated);
  std::uint32_t width = le16(b, 6);
  std::uint32_t height = le16(b, 8);
  std::uint64_t at = 13;
  // A colour table has 2^(n+1) entries of 3 bytes, n being the low three bits: n = 0 skips 6
  // bytes, n = 7 skips 768. The result may lie past the end; the loop tests that before reading.
  if (b[10] & 0x80) at += 3u * (2u << (b[10] & 7));
  std::uint32_t frames = 0;
  // Skips data sub-blocks from `at` up to and past the zero-length one.
  auto skip_sub_blocks = [&](std::uint64_t& pos) {
    while (true) {
      if (pos >= b.size()) return false;
      const std::uint8_t n = b[pos];
      pos += 1;
      if (n == 0) return true;
      // May step beyond the buffer; the test at the top of the next round then reports the
      // truncation.
      pos += n;
    }
  };
  bool stopped = false;
  while (!stopped) {
    if (at >= b.size()) return invalid(truncated);
    const std::uint8_t block = b[at];
    if (block == 0x21) {
      at += 2;  // introducer and label
      if (!skip_sub_blocks(at)) return invalid(truncated);
    } else if (block == 0x2C) {
      if (at + 10 > b.size()) return invalid(truncated);
      // The largest frame wins over the logical screen, so the reported size is never smaller than
      // a frame that was walked.
      width = std::max(width, le16(b, at + 5));
      height = std::max(height, le16(b, at + 7));
      const std::uint8_t packed = b[at + 9];
      at += 10;
      if (packed & 0x80) at += 3u * (2u << (packed & 7));
      at += 1;  // code size
      if (!skip_sub_blocks(at)) return invalid(truncated);
      ++frames;
      // Stopping one past the bound lets the caller see that it was exceeded: with a bound of 10
      // the result says 11, whatever follows in the file. Later frames no longer count towards the
      // size.
      if (frames > frame_bound) stopped = true;
    } else if (block == 0x3B) {
      if (frames == 0) return invalid("GIF with no frames");
      stopped = true;
    } else {
      return invalid(truncated);
    }
  }
  if (width == 0 || height == 0) return invalid("GIF with a zero dimension");
  return Sniffed{width, height, frames, SniffedFormat::Gif};
}

MicroResult<Sniffed> sniff_webp(Bytes b, std::uint32_t frame_bound) {
  constexpr const char* truncated = "truncated or malformed WebP header";
  if (b.size() < 20) return invalid(truncated);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool sized = false;
  bool animated = false;
  std::uint32_t frames = 0;
  std::uint32_t frame_width = 0;
  std::uint32_t frame_height = 0;
  // Chunks begin after "RIFF", the 4-byte file size and "WEBP". The file size field itself is not
  // consulted.
  std::uint64_t at = 12;
  while (at + 8 <= b.size()) {
    const std::size_t type = static_cast<std::size_t>(at);
    const std::uint64_t size = le32(b, type + 4);
    const std::uint64_t data = at + 8;
    const std::uint64_t available = b.size() - data;
    // A field must lie within both the chunk's declared size and the bytes really present; either
    // one alone could allow a read outside the chunk or the buffer.
    auto has = [&](std::uint64_t n) { return n <= size && n <= available; };
    if (starts(b, type, "VP8X", 4)) {
      if (!has(10)) return invalid(truncated);
      animated = (b[data] & 0x02) != 0;
      // The canvas is stored as size minus one in 24 bits, so stored 99 means 100 pixels and zero
      // cannot occur.
      width = le24(b, data + 4) + 1;
      height = le24(b, data + 7) + 1;
      sized = true;
    } else if (starts(b, type, "VP8 ", 4)) {
      // A size taken from VP8X, or from an earlier bitstream chunk, stands; this header is then
      // not examined.
      if (!sized) {
        if (!has(10)) return invalid(truncated);
        if (b[data + 3] != 0x9D || b[data + 4] != 0x01 || b[data + 5] != 0x2A) return invalid(truncated);
        // The upper two bits of each field hold a scaling hint, so only 14 bits are size. Unlike
        // the other WebP sizes this one can be zero, which the check after the loop catches.
        width = le16(b, data + 6) & 0x3FFF;
        height = le16(b, data + 8) & 0x3FFF;
        sized = true;
      }
    } else if (starts(b, type, "VP8L", 4)) {
      if (!sized) {
        if (!has(5)) return invalid(truncated);
        if (b[data] != 0x2F) return invalid(truncated);
        const std::uint32_t bits = le32(b, data + 1);
        // Width and height minus one are packed into 14 bits each, width lowest.
        width = (bits & 0x3FFF) + 1;
        height = ((bits >> 14) & 0x3FFF) + 1;
        sized = true;
      }
    } else if (starts(b, type, "ANMF", 4)) {
      if (!has(12)) return invalid(truncated);
      ++frames;
      frame_width = std::max(frame_width, le24(b, data + 6) + 1);
      frame_height = std::max(frame_height, le24(b, data + 9) + 1);
      if (frames > frame_bound) break;
    }
    // Chunks are padded to an even length: a size of 5 advances by 6 after the 8-byte header.
    at = data + size + (size & 1);
  }
  if (!sized) return invalid(truncated);
  if (animated && frames == 0) return invalid("animated WebP with no frames");
  width = std::max(width, frame_width);
  height = std::max(height, frame_height);
  if (width == 0 || height == 0) return invalid("WebP with a zero dimension");
  // A still image has no ANMF chunk and counts as one frame.
  return Sniffed{width, height, std::max<std::uint32_t>(frames, 1), SniffedFormat::Webp};
}

}  // namespace

MicroResult<Sniffed> sniff(std::span<const std::uint8_t> bytes, std::uint32_t frame_bound) {
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), PNG_SIGNATURE, 8) == 0) return sniff_png(bytes);
  if (starts(bytes, 0, "GIF87a", 6) || starts(bytes, 0, "GIF89a", 6)) return sniff_gif(bytes, frame_bound);
  if (starts(bytes, 0, "RIFF", 4) && starts(bytes, 8, "WEBP", 4)) return sniff_webp(bytes, frame_bound);
  return invalid("not a PNG, APNG, GIF or WebP image");
}

}  // namespace vorn_micro::image
