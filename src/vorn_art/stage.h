// vorn_art::stage: several animated arts played side by side in one live
// display, each on its own clock (its own frame delays and repeat setting);
// the row is redrawn whenever any of them moves to its next frame, and an
// optional time limit ends the show.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn_art/gif.h"

namespace vorn_art::stage {

using Clock = std::chrono::steady_clock;
using gif::Duration;

// How long the loop sleeps when only the time limit is pending.
inline constexpr Duration IDLE_STEP = std::chrono::milliseconds(20);
// The delay of a frame that does not exist (an art without frames).
inline constexpr Duration MISSING_FRAME_DELAY = std::chrono::milliseconds(100);

// The playing state of one animation, made when playback starts.
struct Track {
  gif::AnimatedArt art;
  Clock::time_point deadline;
  std::size_t position = 0;
  std::uint64_t passes = 0;
  bool done = false;

  Track(gif::AnimatedArt art, Clock::time_point start);
  // Moves to the next frame once the deadline has come; true when the frame
  // shown changed. A finished track keeps showing its last frame.
  bool tick(Clock::time_point now);
  std::optional<gif::GifFrame> current() const;
};

// One composed picture: the frames side by side, `gap` blank columns between
// neighbours, shorter frames padded with spaces of their own width.
class Row final : public vorn::Renderable {
 public:
  std::vector<gif::GifFrame> frames;
  std::size_t gap = 0;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

class Stage {
 public:
  std::vector<gif::AnimatedArt> arts;  // left to right
  std::optional<Duration> until;
  std::size_t gap = 2;

  // Appends the art on the right.
  Stage& with(gif::AnimatedArt art);
  Row compose(const std::vector<Track>& tracks) const;

  // Plays every art at once: off a terminal the composed first frames once
  // and a line feed; on a terminal in place until every track is done (or,
  // with `until`, until that much time has passed). Stops at the first failed
  // write or flush and returns its reason.
  vorn::Result<vorn::Unit, std::string> play(const vorn::Console& console, gif::PlaybackWriter& writer) const;
  // The same on the process's standard output, holding `stdout_mutex` for the
  // whole show.
  vorn::Result<vorn::Unit, std::string> play_stdout(const vorn::Console& console) const;
};

// The lock of whole shows written to standard output by this process.
std::mutex& stdout_mutex();

}  // namespace vorn_art::stage
