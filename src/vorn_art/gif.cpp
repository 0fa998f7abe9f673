/*
 * Decodes a GIF into shared images with delays and draws them as character art, either as a still
 * or as an in-place animation. Before decoding, the header and a walk over the blocks give an
 * estimate of the pixel bytes, so an oversized file can be refused early; a running total guards
 * the decoding itself. Render settings stay on the animation and are copied into a new drawing for
 * each frame requested, so changing one needs no second decode. Playback uses those same drawings
 * and applies the frame delays between them.
 */
#include "vorn_art/gif.h"

#include <cmath>
#include <thread>

#include "vorn/interrupt.h"
#include "vorn/console.h"
#include "vorn/control.h"
#include "vorn/live_render.h"

namespace vorn_art::gif {
namespace {

std::string failure_of(const PlaybackWriter& writer) {
  return writer.error.empty() ? std::string("write failed") : writer.error;
}

// Each sub-block is a length byte and that many data bytes; a zero length ends the chain. From
// position 10, the bytes 2, x, y, 0 return 14. Running out gives size + 1, since size itself is a
// valid result for a chain that closes on the last byte.
std::size_t skip_sub_blocks(std::span<const std::uint8_t> bytes, std::size_t pos) {
  while (pos < bytes.size()) {
    const std::size_t length = bytes[pos];
    ++pos;
    if (length == 0) return pos;
    pos += length;
  }
  return bytes.size() + 1;  // ran past the end
}

}  // namespace

std::size_t count_frames(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 11) return 0;
  // The header takes 6 bytes and the screen descriptor 7. When the flag bit is set a colour table
  // follows: size bits of 7 mean 2 << 7 = 256 entries, 768 bytes.
  std::size_t pos = 13;
  if (bytes[10] & 0x80) pos += 3u * (2u << (bytes[10] & 7));
  std::size_t frames = 0;
  while (pos < bytes.size()) {
    const std::uint8_t kind = bytes[pos];
    if (kind == 0x21) {
      pos += 2;
    } else if (kind == 0x2C) {
      // Counted before the bounds check, so a frame cut short still enters the estimate.
      ++frames;
      if (pos + 9 >= bytes.size()) break;
      const std::uint8_t packed = bytes[pos + 9];
      // Covers the 10-byte image descriptor and the code-size byte before the data. The local
      // colour table lies between the two, but only the sum matters here.
      pos += 11;
      if (packed & 0x80) pos += 3u * (2u << (packed & 7));
    } else {
      break;
    }
    pos = skip_sub_blocks(bytes, pos);
    if (pos > bytes.size()) break;
  }
  return frames;
}

// The same sequence play() writes at its end.
std::string show_cursor_sequence() { return vorn::Control::show_cursor(true).segment.text; }

std::uint64_t decoded_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t frames, std::uint32_t factor) {
  // A factor of 0 counts as 1, which keeps the divisions below defined. Sides round up: 101 pixels
  // at factor 2 give 51.
  const std::uint64_t f = std::max<std::uint32_t>(factor, 1);
  const unsigned __int128 need =
      static_cast<unsigned __int128>(frames) * ((width + f - 1) / f) * ((height + f - 1) / f) * 4;
  // Clamped rather than truncated, so a huge need cannot wrap to a small number and pass the limit
  // check.
  return need > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(need);
}

codec::CodecResult<AnimatedArt> AnimatedArt::from_bytes(std::span<const std::uint8_t> bytes) {
  return from_bytes(bytes, DecodeOptions{});
}

codec::CodecResult<AnimatedArt> AnimatedArt::from_bytes(std::span<const std::uint8_t> bytes,
                                                        const DecodeOptions& options) {
  const std::uint32_t factor = std::max<std::uint32_t>(options.factor, 1);
  // Bytes 6 to 9 hold the width and height, low byte first. Input too short or without the leading
  // G skips the estimate and goes to the decoder.
  if (bytes.size() >= 10 && bytes[0] == 'G') {
    const std::uint64_t w = bytes[6] | (bytes[7] << 8), h = bytes[8] | (bytes[9] << 8);
    std::uint64_t count = count_frames(bytes);
    if (options.max_frames > 0) count = std::min<std::uint64_t>(count, options.max_frames);
    if (decoded_bytes(w, h, count, factor) > MAX_DECODED_BYTES) return vorn::err(codec::CodecError::limits());
  }
  AnimatedArt art;
  std::uint64_t total = 0;
  bool over = false;
  // The callback returns false both when the limit is passed and when enough frames are held;
  // `over` tells the two apart afterwards.
  auto done = codec::gif_frames(bytes, [&](codec::RawFrame&& raw) {
    const std::uint64_t size = raw.image.pixels.size();
    if (total + size > MAX_DECODED_BYTES) {
      over = true;
      return false;
    }
    total += size;
    // The fraction is in milliseconds. Less than 1 ms, or a zero denominator, keeps the default:
    // 1/2 does, while 100/1 gives 100 ms. The cap of 2^40 ms is about 1.1e18 ns, which fits a
    // signed 64-bit count.
    Duration delay = DEFAULT_FRAME_DELAY;
    if (raw.delay_denominator >= 1 && raw.delay_numerator >= raw.delay_denominator) {
      delay = std::chrono::milliseconds(std::min<std::uint64_t>(raw.delay_numerator / raw.delay_denominator, 1ull << 40));
    }
    art.frames.push_back({std::make_shared<const DecodedImage>(std::move(raw.image)), delay});
    return options.max_frames == 0 || art.frames.size() < options.max_frames;
  }, MAX_DECODED_BYTES, factor);
  if (!done.ok()) return vorn::err(std::move(done.error()));
  if (over) return vorn::err(codec::CodecError::limits());
  return art;
}

AnimatedArt& AnimatedArt::max_fps(double fps) {
  // Written as a negation so that NaN is turned away along with zero and negatives.
  if (!(fps > 0)) return *this;
  const double ns = 1e9 / fps;
  if (!(ns < 9.2e18)) return *this;  // a delay that does not fit changes nothing
  // 25 frames per second give 40,000,000 ns, a minimum of 40 ms.
  min_delay = Duration(static_cast<std::int64_t>(ns));
  return *this;
}

Duration AnimatedArt::delay_of(const Frame& frame) const {
  // The minimum only lengthens: with 40 ms set, a 20 ms frame waits 40 and a 100 ms frame stays at
  // 100.
  return min_delay && *min_delay > frame.delay ? *min_delay : frame.delay;
}

std::optional<Duration> AnimatedArt::frame_delay(std::size_t index) const {
  if (index >= frames.size()) return std::nullopt;
  return delay_of(frames[index]);
}

Duration AnimatedArt::duration() const {
  Duration total{0};
  for (const Frame& f : frames) total += delay_of(f);
  return total;
}

std::optional<ascii::AsciiArt> AnimatedArt::frame(std::size_t index) const {
  if (index >= frames.size()) return std::nullopt;
  ascii::AsciiArt art = ascii::AsciiArt::from_shared(frames[index].image);
  art.width = width;
  art.height = height;
  art.invert = invert;
  art.color = color;
  art.color_mode = color_mode;
  art.color_distance = color_distance;
  if (ramp) art.ramp(*ramp);
  return art;
}

std::optional<GifFrame> AnimatedArt::render_frame(std::size_t index) const {
  auto ascii = frame(index);
  if (!ascii) return std::nullopt;
  // Both forms are prepared, because only GifFrame::vorn_render sees the console that decides
  // between them.
  std::optional<block::BlockArt> half;
  if (blocks) {
    half.emplace(frames[index].image);
    half->width = width;
    half->height = height;
    half->color_distance = color_distance;
    half->color_mode = color_mode;
    half->dither = dither;
  }
  return GifFrame(std::move(*ascii), std::move(half), color);
}

std::vector<vorn::Segment> GifFrame::vorn_render(const vorn::Console& console,
                                                 const vorn::ConsoleOptions& options) const {
  if (color && block && console.is_terminal() && console.color_system() && !console.no_color() &&
      !console.ascii_only()) {
    return block->vorn_render(console, options);
  }
  return ascii.vorn_render(console, options);
}

std::vector<vorn::Segment> AnimatedArt::vorn_render(const vorn::Console& console,
                                                    const vorn::ConsoleOptions& options) const {
  auto first = render_frame(0);
  if (!first) return {};
  return first->vorn_render(console, options);
}

vorn::Result<vorn::Unit, std::string> AnimatedArt::play(const vorn::Console& console, PlaybackWriter& writer) const {
  if (frames.empty()) return vorn::Unit{};
  if (!console.is_terminal()) {
    // The empty case has returned above, so frame 0 exists and the optional may be dereferenced.
    const std::string text = console.render_to_string(*render_frame(0)) + "\n";
    if (!writer.write(text) || !writer.flush()) return vorn::err(failure_of(writer));
    return vorn::Unit{};
  }
  // The in-place display: each drawing moves back over the previous one and
  // is written in one piece; the first failed write ends playback.
  vorn::LiveRender live(std::make_unique<GifFrame>(*render_frame(0)));
  // The move back over the previous drawing is taken before the new one is
  // rendered (rendering records the new shape).
  auto draw = [&] {
    std::string out = live.position_cursor().text;
    out += console.render_to_string(live);
    return out;
  };
  if (!writer.write(vorn::Control::show_cursor(false).segment.text + draw())) return vorn::err(failure_of(writer));
  std::uint64_t passes = 0;
  for (;;) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // The first frame was drawn before the loop; from the second pass on, it is drawn again like
      // the others.
      if (passes > 0 || i > 0) {
        live.set_renderable(std::make_unique<GifFrame>(*render_frame(i)));
        if (!writer.write(draw())) return vorn::err(failure_of(writer));
      }
      std::this_thread::sleep_for(delay_of(frames[i]));
      // The host may stop the show here (Ctrl+C in the command line).
      vorn::interrupt::poll();
    }
    // Passes are counted once complete, so Times with 3 stops after the third, and with 0 still
    // plays one.
    ++passes;
    if (repeat.kind == Repeat::Kind::Once) break;
    if (repeat.kind == Repeat::Kind::Times && passes >= repeat.times) break;
  }
  live.vertical_overflow = vorn::VerticalOverflow::Visible;
  // Draws the last frame again with the new overflow setting. This must precede the height test,
  // since rendering records the height.
  std::string last = draw();
  if (live.last_render_height() > 0) last += "\n";
  last += vorn::Control::show_cursor(true).segment.text;
  if (!writer.write(last) || !writer.flush()) return vorn::err(failure_of(writer));
  return vorn::Unit{};
}

}  // namespace vorn_art::gif
