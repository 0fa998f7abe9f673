// vorn_art::codec: decoding and encoding of image files through the system's
// codec libraries (libpng, libjpeg, giflib), with the format sniffed from the
// content, the animated PNG chunks walked here, GIF frames composed here, and a
// byte budget checked from each header before any pixel buffer is allocated.
//
// Nothing here ends the process; every failure is a `CodecError`. Decoding
// asks the stop check installed on its thread (vorn/interrupt.h) every 256
// rows and throws `vorn::interrupt::Interrupted` when it says stop; without a
// check installed nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vorn/result.h"
#include "vorn_art/image.h"

namespace vorn_art::codec {

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, WebP, Unknown };

// The format named by the leading bytes (PNG and GIF signatures, the JPEG SOI
// marker, a RIFF/WEBP header); anything else is Unknown.
ImageFormat sniff(std::span<const std::uint8_t> bytes);

// The width and height a file's header gives (a PNG's IHDR, a GIF's logical
// screen, a JPEG's first frame header), read before anything is decoded;
// none for another format or a header cut short.
std::optional<std::pair<std::uint32_t, std::uint32_t>> header_size(std::span<const std::uint8_t> bytes);

enum class CodecErrorKind : std::uint8_t {
  Unsupported,  // a format that is not decoded here
  Decoding,     // damaged or malformed data
  Limits,       // the byte budget ("Memory limit exceeded")
  Encoding,     // the encoder refused
};

struct CodecError {
  CodecErrorKind kind = CodecErrorKind::Decoding;
  std::string message;

  static CodecError limits() { return {CodecErrorKind::Limits, "Memory limit exceeded"}; }
  bool operator==(const CodecError&) const = default;
};

template <typename T>
using CodecResult = vorn::Result<T, CodecError>;

// The decoders' default allocation limit: 512 MiB.
inline constexpr std::uint64_t DEFAULT_ALLOCATION_LIMIT = 536870912;

// One image of the file: a PNG's default image, a JPEG, a GIF's first frame
// (composed on its logical screen), in the decoder's own layout (grey, grey and
// alpha, RGB or RGBA; 8 or 16 bits for PNG; RGBA for GIF). The decoded size
// (width x height x channels x bytes) is checked against `limit` from the
// header, before decoding.
CodecResult<DecodedImage> decode(std::span<const std::uint8_t> bytes,
                                 std::uint64_t limit = DEFAULT_ALLOCATION_LIMIT);

// The image reduced as it is decoded: each `factor` x `factor` block of the
// file's pixels (those of the last column and row of blocks may be narrower or
// shorter) becomes one pixel, the rounded mean of its samples, in the decoder's
// own layout. Rows are summed as they are decoded, so only one row of the full
// width is held (an interlaced PNG or GIF also holds a sum per reduced pixel);
// a GIF gives its first frame on its blank screen. `limit` bounds the file's full
// decoded size as for `decode` (it also bounds the decoding time); factor 1 is
// `decode`.
CodecResult<DecodedImage> decode_reduced(std::span<const std::uint8_t> bytes, std::uint32_t factor,
                                         std::uint64_t limit = DEFAULT_ALLOCATION_LIMIT);

// PNG only, in the decoder's own layout (the default image of an APNG).
CodecResult<DecodedImage> decode_png(std::span<const std::uint8_t> bytes,
                                     std::uint64_t limit = DEFAULT_ALLOCATION_LIMIT);

// One frame of an animation: the whole canvas (RGBA) at that moment and its
// delay as a fraction of milliseconds.
struct RawFrame {
  DecodedImage image;
  std::uint64_t delay_numerator = 0;
  std::uint64_t delay_denominator = 1;
};

// Receives the frames in order; returning false stops decoding (later frames
// are never decoded).
using FrameSink = std::function<bool(RawFrame&&)>;

// The frames of a GIF, each composed on the logical screen (frame offsets and
// disposal applied). A canvas or frame over `limit` bytes fails with the
// limits error before it is allocated. With a `factor` over 1 each composed
// screen is handed on reduced as `decode_reduced` reduces a picture (each
// `factor` x `factor` block one pixel, the rounded mean of its samples); the
// composing itself keeps one screen of the full size.
CodecResult<vorn::Unit> gif_frames(std::span<const std::uint8_t> bytes, const FrameSink& sink,
                                   std::uint64_t limit = DEFAULT_ALLOCATION_LIMIT, std::uint32_t factor = 1);

// Whether a PNG carries an animation control chunk (acTL) before its image data.
bool png_is_animated(std::span<const std::uint8_t> bytes);

// The frames of an animated PNG, each composed on the canvas (offsets,
// blending and disposal applied), every frame decoded through libpng.
CodecResult<vorn::Unit> apng_frames(std::span<const std::uint8_t> bytes, const FrameSink& sink,
                                    std::uint64_t limit = DEFAULT_ALLOCATION_LIMIT);

// PNG bytes of the image in its own layout (8- or 16-bit grey, grey and alpha,
// RGB or RGBA; float layouts are written as 8-bit RGB or RGBA).
CodecResult<std::vector<std::uint8_t>> encode_png(const DecodedImage& image);

// JPEG bytes (quality 90) of the image as 8-bit grey or RGB (alpha dropped).
CodecResult<std::vector<std::uint8_t>> encode_jpeg(const DecodedImage& image);

// One frame to encode: the full canvas (any layout, converted to RGBA) and its
// delay in hundredths of a second.
struct GifFrameIn {
  const DecodedImage* image = nullptr;
  std::uint16_t delay_centiseconds = 0;
};

// An animated GIF that loops forever: each frame at (0, 0) with its own
// palette of at most 255 colours (chosen by Wu's quantiser) and one transparent
// entry for pixels with alpha below 128. Frames must share the first frame's
// size and be at most 65535 pixels on each side.
CodecResult<std::vector<std::uint8_t>> encode_gif(std::span<const GifFrameIn> frames);

}  // namespace vorn_art::codec
