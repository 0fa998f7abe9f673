/*
 * Turns the bytes of a source image into frames sized for a block of terminal cells, and draws a
 * finished image enlarged on a checkerboard. Control narrows step by step: a path is read into
 * memory, the bytes are checked and decoded, and every kept frame then runs through the same
 * sequence of adjusting, scaling, alpha handling and colour reduction. The settings are members
 * that the processing only reads. Bad settings, unreadable files and undecodable images come back
 * as a MicroError, while the per-frame stage has no error path and relies on the checks made
 * before it.
 */
#include "vorn_micro/pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/measure.h"
#include "vorn/segment.h"
#include "vorn_art/block.h"
#include "vorn_art/codec.h"

namespace vorn_micro::pipeline {

namespace {

namespace graphics = vorn_art::graphics;
namespace codec = vorn_art::codec;
using vorn_art::DecodedImage;

vorn::Err<MicroError> image_error(std::string message) {
  return vorn::err(MicroError(MicroErrorKind::InvalidImage, std::move(message)));
}

// The shortest decimal text that reads back as the same 32-bit float.
std::string float_text(float value) { return fmt::format("{}", value); }

// Width and height from the header of a PNG, GIF or JPEG, without decoding.
std::optional<std::pair<std::uint32_t, std::uint32_t>> header_size(std::span<const std::uint8_t> b,
                                                                    codec::ImageFormat format) {
  // Callers check the length first, since this reads two bytes with no bounds check of its own.
  const auto be16 = [&](std::size_t at) { return std::uint32_t(b[at]) << 8 | b[at + 1]; };
  switch (format) {
    case codec::ImageFormat::Png:
      if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return std::nullopt;
      return std::pair{be16(16) << 16 | be16(18), be16(20) << 16 | be16(22)};
    case codec::ImageFormat::Gif:
      if (b.size() < 10) return std::nullopt;
      // GIF stores its sizes low byte first, unlike PNG and JPEG, so be16 cannot be used here:
      // bytes 0x40 0x01 mean 320.
      return std::pair{std::uint32_t(b[6]) | std::uint32_t(b[7]) << 8, std::uint32_t(b[8]) | std::uint32_t(b[9]) << 8};
    case codec::ImageFormat::Jpeg: {
      // Walks the segments from just after the two-byte start marker until a frame header gives
      // the size. Running out of bytes first yields nullopt, which the caller reports as a damaged
      // header.
      std::size_t at = 2;
      while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) return std::nullopt;
        const std::uint8_t marker = b[at + 1];
        // Extra 0xFF bytes may pad a marker, so step one byte and look again.
        if (marker == 0xFF) {
          ++at;
          continue;
        }
        // These markers stand alone with no length field; reading one would take the following
        // bytes for a length and lose the segment chain.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
          at += 2;
          continue;
        }
        const std::size_t length = be16(at + 2);
        // 0xC4, 0xC8 and 0xCC lie inside the frame header range but carry no dimensions.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
          if (at + 9 > b.size()) return std::nullopt;
          // Height comes before width in the segment, hence the swapped offsets.
          return std::pair{be16(at + 7), be16(at + 5)};
        }
        if (length < 2) return std::nullopt;
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
        // followed by one at 20.
        at += 2 + length;
      }
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// True when at least one option would change the picture, which lets frame() skip the adjustment
// pass. A rotate value outside 1 to 3 counts as no rotation.
bool adjusts(const vorn_art::transform::TransformOptions& o) {
  return (o.rotate >= 1 && o.rotate <= 3) || o.flip_horizontal || o.flip_vertical || o.grayscale ||
         o.brightness != 1.0f || o.contrast != 1.0f || o.gamma != 1.0f;
}

}  // namespace

// Both process_file and process_bytes call this before doing any work. The isfinite tests refuse
// NaN, which would slip past a plain "less than zero" comparison. A sharpen radius of 10 is
// accepted, 0 is refused.
MicroStatus Pipeline::validate() const {
  const auto& a = adjust;
  const bool tones_ok = std::isfinite(a.brightness) && !(a.brightness < 0) && std::isfinite(a.contrast) &&
                        !(a.contrast < 0) && std::isfinite(a.gamma) && a.gamma > 0;
  if (!tones_ok) return image_error("brightness and contrast must be finite and not negative, gamma finite and positive");
  if (sharpen && !(std::isfinite(*sharpen) && *sharpen > 0 && *sharpen <= 10))
    return image_error(fmt::format("sharpen radius {} is not between 0 and 10 pixels", float_text(*sharpen)));
  return vorn::Unit{};
}

// The target size in pixels. Scaling and resampling both take it from here, so they cannot
// disagree.
std::pair<std::uint32_t, std::uint32_t> Pipeline::canvas() const { return cell.span(size.cols, size.rows); }

MicroResult<Processed> Pipeline::process_file(const std::string& path) const {
  if (MicroStatus valid = validate(); !valid) return vorn::err(std::move(valid).error());
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the regular file check
  // below then refuses such a path.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return vorn::err(io_error(path, os_error_text(errno)));
  std::vector<std::uint8_t> bytes;
  // Every exit after a successful open goes through here, so the descriptor is closed exactly once
  // and before decoding starts. Callers build their error first, so errno is read before close can
  // change it.
  const auto finish = [&](std::optional<MicroError> error) -> MicroResult<Processed> {
    ::close(fd);
    if (error) return vorn::err(std::move(*error));
    return process_bytes(bytes);
  };
  struct stat st{};
  if (::fstat(fd, &st) != 0) return finish(io_error(path, os_error_text(errno)));
  if (!S_ISREG(st.st_mode)) return finish(MicroError(MicroErrorKind::Io, fmt::format("{} is not a file", shown(path))));
  const auto too_large = [] {
    return MicroError(MicroErrorKind::TooLarge, fmt::format("the source image is larger than {} bytes", MAX_SOURCE_BYTES));
  };
  if (static_cast<std::uint64_t>(st.st_size) > MAX_SOURCE_BYTES) return finish(too_large());
  // The file may grow after fstat: read one byte past the limit at most.
  const std::uint64_t cap = MAX_SOURCE_BYTES + 1;
  // The spare byte lets end of file show up without growing the buffer: a 1000-byte file gets 1001
  // bytes, the first full read leaves one free, and the next read returns 0.
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size) + 1, cap)));
  std::size_t filled = 0;
  while (filled < cap) {
    // Reached when the file has grown since fstat. Without more room, read would be asked for 0
    // bytes and its 0 result would look like end of file.
    if (filled == bytes.size()) bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, bytes.size() * 2 + 4096)));
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return finish(io_error(path, os_error_text(errno)));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  if (filled > MAX_SOURCE_BYTES) return finish(too_large());
  return finish(std::nullopt);
}

MicroResult<Processed> Pipeline::process_bytes(std::span<const std::uint8_t> bytes) const {
  if (MicroStatus valid = validate(); !valid) return vorn::err(std::move(valid).error());
  if (bytes.size() > MAX_SOURCE_BYTES)
    return vorn::err(MicroError(MicroErrorKind::TooLarge,
                                fmt::format("the source image is larger than {} bytes", MAX_SOURCE_BYTES)));
  const codec::ImageFormat format = codec::sniff(bytes);
  if (format == codec::ImageFormat::Unknown || format == codec::ImageFormat::WebP)
    return image_error("cannot read the image: The image format could not be determined");
  // The size is judged from the header alone, so an oversized image is refused before any
  // decoding. A format that header_size does not handle also ends here, as a damaged header.
  const auto dims = header_size(bytes, format);
  if (!dims) return image_error("cannot decode the image: the image header is damaged");
  if (dims->first > MAX_SOURCE_SIDE || dims->second > MAX_SOURCE_SIDE)
    return vorn::err(MicroError(MicroErrorKind::TooLarge,
                                fmt::format("the source image is {}x{} pixels; the limit is {} on each side",
                                            dims->first, dims->second, MAX_SOURCE_SIDE)));
  std::vector<graphics::AnimationFrame> frames;
  if (format == codec::ImageFormat::Gif || format == codec::ImageFormat::Png) {
    codec::CodecResult<std::vector<graphics::AnimationFrame>> decoded = graphics::decode_animation(bytes, limits.decode);
    if (!decoded) return image_error(fmt::format("cannot decode the image: {}", decoded.error().message));
    if (decoded->empty()) return image_error("the image has no frames");
    frames = std::move(decoded).value();
  } else {
    codec::CodecResult<DecodedImage> decoded = codec::decode(bytes, SOURCE_ALLOCATION_LIMIT);
    if (!decoded) return image_error(fmt::format("cannot decode the image: {}", decoded.error().message));
    // A JPEG becomes a single frame, so the rest of the pipeline sees one shape of input.
    frames.push_back(graphics::AnimationFrame{vorn_art::pixels::to_rgba(*decoded), graphics::STILL_FRAME_DELAY});
  }
  return process_frames(frames);
}

Processed Pipeline::process_frames(const std::vector<graphics::AnimationFrame>& frames) const {
  Processed out;
  out.cell = cell;
  out.size = size;
  // At least one frame is kept even when max_frames is 0. Frames past the limit are dropped from
  // the end.
  const std::size_t limit = std::max<std::size_t>(limits.decode.max_frames, 1);
  const std::size_t used = std::min(frames.size(), limit);
  out.frames.reserve(used);
  for (std::size_t i = 0; i < used; ++i) out.frames.push_back({frame(frames[i].image), frames[i].delay});
  if (out.frames.size() >= 2) {
    const auto [width, height] = canvas();
    out.frames = graphics::resample(out.frames, width, height, limits.min_delay);
  }
  return out;
}

// The order of steps matters: the key colour is compared after the adjustments but before scaling,
// which would blend it into its neighbours.
DecodedImage Pipeline::frame(const DecodedImage& source) const {
  DecodedImage image = adjusts(adjust) ? graphics::adjust(source, adjust) : source;
  if (transparency.mode == Transparency::Mode::Key) {
    image = vorn_art::pixels::to_rgba(image);
    const Rgb& key = transparency.color;
    // A pixel matches when each channel is within KEY_TOLERANCE of the key. Its colour is cleared
    // along with its alpha. The step of 4 relies on the to_rgba call above.
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
      bool close = true;
      for (int c = 0; c < 3; ++c) close = close && std::abs(int(image.pixels[i + c]) - int(key[c])) <= KEY_TOLERANCE;
      if (close) std::memset(image.pixels.data() + i, 0, 4);
    }
  }
  const auto [width, height] = canvas();
  image = graphics::fill_pixels(image, width, height, fit, anchor);
  if (sharpen) image = graphics::sharpen(image, 1, *sharpen);
  switch (transparency.mode) {
    case Transparency::Mode::Keep: break;
    case Transparency::Mode::Threshold: graphics::threshold_alpha(image, transparency.level); break;
    // Scaling can leave partial alpha along keyed edges, so this mode thresholds too, at a fixed
    // 128 instead of transparency.level.
    case Transparency::Mode::Key: graphics::threshold_alpha(image, 128); break;
    case Transparency::Mode::Flatten:
      for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const unsigned alpha = image.pixels[i + 3];
        // Adding 127 rounds the division to nearest: 200 at alpha 128 over 100 gives (12700 +
        // 25600 + 127) / 255 = 150.
        for (int c = 0; c < 3; ++c)
          image.pixels[i + c] = static_cast<std::uint8_t>(
              ((255 - alpha) * transparency.color[c] + image.pixels[i + c] * alpha + 127) / 255);
        image.pixels[i + 3] = 255;
      }
      break;
  }
  // Runs last because the blending and scaling above can create new colours, which would undo an
  // earlier reduction.
  graphics::reduce_colors(image, colors, dither, vorn_art::image_color::ColorDistance::Rgb);
  return image;
}

std::vector<vorn::Segment> Magnified::vorn_render(const vorn::Console& console,
                                                  const vorn::ConsoleOptions& options) const {
  // Works on a copy, so image_ keeps its transparency for later renders.
  DecodedImage board = vorn_art::pixels::to_rgba(image_);
  for (std::uint32_t y = 0; y < board.height; ++y)
    for (std::uint32_t x = 0; x < board.width; ++x) {
      std::uint8_t* px = board.pixels.data() + (std::size_t(y) * board.width + x) * 4;
      // Tiles are 2 by 2 pixels: (0,0) and (2,2) get 52, (2,0) gets 36. They show only where alpha
      // is below 255.
      const unsigned grey = ((x >> 1) & 1) == ((y >> 1) & 1) ? 52 : 36;
      const unsigned alpha = px[3];
      for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(((255 - alpha) * grey + px[c] * alpha + 127) / 255);
      px[3] = 255;
    }
  vorn_art::block::BlockArt art(std::move(board));
  // At most one column per image pixel. measure() computes the same width, and the two must stay
  // in step or the layout would reserve a different space than is drawn.
  art.width = std::min<std::size_t>(options.max_width, image_.width);
  return art.vorn_render(console, options);
}

vorn::Measurement Magnified::measure(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  const std::size_t width = std::min<std::size_t>(options.max_width, image_.width);
  return {width, width};
}

}  // namespace vorn_micro::pipeline
