// vorn_art::gif: `AnimatedArt`, an animated GIF decoded into full RGBA frames
// with their delays, drawn frame by frame as character-ramp (or half-block)
// art and played in place on a terminal.
//
// Decoding is bounded: at most MAX_DECODED_BYTES of decoded pixels, checked
// from the file's own structure before decoding and again frame by frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn_art/ascii.h"
#include "vorn_art/block.h"
#include "vorn_art/codec.h"

namespace vorn_art::gif {

using Duration = std::chrono::nanoseconds;

inline constexpr std::uint64_t MAX_DECODED_BYTES = 536870912;
inline constexpr Duration DEFAULT_FRAME_DELAY = std::chrono::milliseconds(100);

struct Frame {
  SharedImage image;  // RGBA, the logical screen
  Duration delay{0};
};

struct Repeat {
  enum class Kind : std::uint8_t { Once, Times, Forever };
  Kind kind = Kind::Once;
  std::uint64_t times = 1;  // passes, for Times (0 and 1 both play one)
};

// One frame as it plays: the ramp art, the optional half-block art and the
// art's colour flag. Draws the blocks only on a colour terminal that is not
// ASCII-only, and only when the colour flag is on.
class GifFrame final : public vorn::Renderable {
 public:
  GifFrame(ascii::AsciiArt ascii, std::optional<block::BlockArt> block, bool color)
      : ascii(std::move(ascii)), block(std::move(block)), color(color) {}
  ascii::AsciiArt ascii;
  std::optional<block::BlockArt> block;
  bool color = false;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

// Where playback writes: each call false on failure, with the reason in `error`.
class PlaybackWriter {
 public:
  virtual ~PlaybackWriter() = default;
  virtual bool write(std::string_view text) = 0;
  virtual bool flush() = 0;
  std::string error;
};

// How an animation is decoded: each composed frame reduced by `factor` (each
// `factor` x `factor` block of the screen one pixel, see codec::gif_frames),
// and only the first `max_frames` frames kept (0: every frame).
struct DecodeOptions {
  std::uint32_t factor = 1;
  std::size_t max_frames = 0;
};

// The decoded bytes `frames` frames of a `width` x `height` screen take once
// reduced by `factor` (saturating; factor 0 counts as 1).
std::uint64_t decoded_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t frames, std::uint32_t factor);

class AnimatedArt final : public vorn::Renderable {
 public:
  std::optional<std::size_t> width;
  std::optional<std::size_t> height;
  Repeat repeat;
  std::vector<Frame> frames;
  std::optional<std::string> ramp;
  std::optional<Duration> min_delay;
  bool invert = false;
  bool color = false;
  bool blocks = false;
  image_color::ColorDistance color_distance = image_color::ColorDistance::Rgb;
  image_color::ColorMode color_mode = image_color::ColorMode::Truecolor;
  image_color::Dither dither = image_color::Dither::None;

  // Every option at its default, or the codec's error ("Memory limit exceeded"
  // for too many decoded bytes).
  static codec::CodecResult<AnimatedArt> from_bytes(std::span<const std::uint8_t> bytes);
  // The same with the frames reduced and counted as `options` says; the
  // budget counts the frames as they are kept.
  static codec::CodecResult<AnimatedArt> from_bytes(std::span<const std::uint8_t> bytes, const DecodeOptions& options);

  // min_delay = 1 / fps seconds when fps > 0; anything else (0, negative, NaN,
  // or a delay too long to hold) leaves the art unchanged.
  AnimatedArt& max_fps(double fps);
  Duration delay_of(const Frame& frame) const;
  std::optional<Duration> frame_delay(std::size_t index) const;
  Duration duration() const;
  std::optional<ascii::AsciiArt> frame(std::size_t index) const;
  std::optional<GifFrame> render_frame(std::size_t index) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

  // Plays the art on the writer: off a terminal the first frame once and a line
  // feed; on a terminal in place, pass after pass, sleeping each frame's delay.
  // Stops at the first failed write or flush and returns its reason.
  vorn::Result<vorn::Unit, std::string> play(const vorn::Console& console, PlaybackWriter& writer) const;
};

// The frames counted from the GIF's blocks without decoding (0 for data
// shorter than 11 bytes).
std::size_t count_frames(std::span<const std::uint8_t> bytes);

// "\x1b[?25h", for code that interrupts playback and must show the cursor again.
std::string show_cursor_sequence();

}  // namespace vorn_art::gif
