/*
 * Plays several animations in one row by keeping a Track for each and redrawing when a frame
 * changes. Stage::play sleeps until the nearest deadline, polls for an interrupt, ticks the tracks
 * that are due, and has compose gather their current frames into a new Row. Row renders those
 * frames side by side, and LiveRender places each drawing over the previous one. Tracks are local
 * to play and hold copies of the arts, so a Stage is unchanged by a show and can be played again.
 * play_stdout runs the same loop on descriptor 1 under a process-wide lock.
 */
#include "vorn_art/stage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <unistd.h>

#include "vorn/interrupt.h"
#include "vorn/console.h"
#include "vorn/control.h"
#include "vorn/live_render.h"

namespace vorn_art::stage {
namespace {

std::string failure_of(const gif::PlaybackWriter& writer) {
  // Covers writers that report failure without giving a reason.
  return writer.error.empty() ? std::string("write failed") : writer.error;
}

// Whether the frame draws as half blocks on this console (the rule of GifFrame).
bool draws_blocks(const gif::GifFrame& frame, const vorn::Console& console) {
  return frame.color && frame.block && console.is_terminal() && console.color_system() && !console.no_color() &&
         !console.ascii_only();
}

// The result serves both as the render width of the frame and as the width of the blanks below it,
// so it has to follow the same choice between blocks and characters as the frame's own drawing.
std::size_t frame_width(const gif::GifFrame& frame, const vorn::Console& console, const vorn::ConsoleOptions& options) {
  if (draws_blocks(frame, console)) return frame.block->grid_within(options.max_width, options.height).first;
  return frame.ascii.columns(options.max_width);
}

// Standard output, written whole (partial writes and interruptions resumed).
class StdoutWriter final : public gif::PlaybackWriter {
 public:
  bool write(std::string_view text) override {
    while (!text.empty()) {
      const ssize_t n = ::write(1, text.data(), text.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        error = std::strerror(errno);
        return false;
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Nothing is held back: write goes straight to the descriptor.
  bool flush() override { return true; }
};

}  // namespace

Track::Track(gif::AnimatedArt art_, Clock::time_point start) : art(std::move(art_)) {
  // The first frame is on show from the start, so this is the moment it gives way to the second.
  deadline = start + (art.frames.empty() ? MISSING_FRAME_DELAY : art.delay_of(art.frames.front()));
}

bool Track::tick(Clock::time_point now) {
  if (done || now < deadline) return false;
  // An art without frames finishes at its first due tick, so it cannot keep the show running.
  if (art.frames.empty()) {
    done = true;
    return false;
  }
  ++position;
  if (position >= art.frames.size()) {
    position = 0;
    ++passes;
    const gif::Repeat& r = art.repeat;
    // The pass is counted at the wrap. With 3 frames and 2 times, the positions run 0 1 2 0 1 2;
    // the next tick makes passes 2 and ends the track. Position then goes back to 2, the frame
    // already on screen, hence no change is reported.
    if (r.kind == gif::Repeat::Kind::Once || (r.kind == gif::Repeat::Kind::Times && passes >= r.times)) {
      position = art.frames.size() - 1;
      done = true;
      return false;
    }
  }
  // Counted from now, not from the old deadline, so a late tick delays what follows instead of
  // skipping frames: due at 100 ms, ticked at 150 with a delay of 100, the next is due at 250.
  deadline = now + art.delay_of(art.frames[position]);
  return true;
}

std::optional<gif::GifFrame> Track::current() const { return art.render_frame(position); }

std::vector<vorn::Segment> Row::vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  std::vector<vorn::Segment> out;
  if (frames.empty()) return out;
  std::vector<std::size_t> widths;
  std::vector<vorn::Lines> drawn;
  std::size_t height = 0;
  for (const gif::GifFrame& frame : frames) {
    const std::size_t w = frame_width(frame, console, options);
    widths.push_back(w);
    drawn.push_back(console.render_lines(frame, options.update_width(w), true));
    height = std::max(height, drawn.back().size());
  }
  // Every line is cut at the width: a gap wider than that shows no more, and
  // is not made (a gap of 2^63 columns would not fit in memory).
  const std::size_t blank = std::min(gap, options.max_width);
  for (std::size_t i = 0; i < height; ++i) {
    for (std::size_t k = 0; k < frames.size(); ++k) {
      if (k > 0 && blank > 0) out.emplace_back(std::string(blank, ' '));
      if (i < drawn[k].size()) {
        out.insert(out.end(), drawn[k][i].begin(), drawn[k][i].end());
      } else if (widths[k] > 0) {
        // Frames are aligned at the top. Once a shorter one has run out of lines, blanks of its
        // width keep the frames to its right in their columns.
        out.emplace_back(std::string(widths[k], ' '));
      }
    }
    // No break after the last line; play adds the closing one itself.
    if (i + 1 < height) out.push_back(vorn::Segment::line());
  }
  return out;
}

Stage& Stage::with(gif::AnimatedArt art) {
  arts.push_back(std::move(art));
  return *this;
}

Row Stage::compose(const std::vector<Track>& tracks) const {
  Row row;
  row.gap = gap;
  // A track with no frame to show is left out, so it takes up no gap either.
  for (const Track& t : tracks)
    if (auto f = t.current()) row.frames.push_back(std::move(*f));
  return row;
}

vorn::Result<vorn::Unit, std::string> Stage::play(const vorn::Console& console, gif::PlaybackWriter& writer) const {
  if (arts.empty()) return vorn::Unit{};
  const Clock::time_point start = Clock::now();
  std::vector<Track> tracks;
  tracks.reserve(arts.size());
  for (const gif::AnimatedArt& art : arts) tracks.emplace_back(art, start);
  if (!console.is_terminal()) {
    const std::string text = console.render_to_string(compose(tracks)) + "\n";
    if (!writer.write(text) || !writer.flush()) return vorn::err(failure_of(writer));
    return vorn::Unit{};
  }
  // The in-place display, drawn as AnimatedArt::play draws: each drawing moves
  // back over the previous one and is written in one piece.
  vorn::LiveRender live(std::make_unique<Row>(compose(tracks)));
  // The move back over the previous drawing is taken before the new one is
  // rendered (rendering records the new shape).
  auto draw = [&] {
    std::string out = live.position_cursor().text;
    out += console.render_to_string(live);
    return out;
  };
  if (!writer.write(vorn::Control::show_cursor(false).segment.text + draw())) return vorn::err(failure_of(writer));
  for (;;) {
    Clock::time_point now = Clock::now();
    const Duration elapsed = now - start;
    // Without a limit the show ends when all tracks are done. With one, only the time counts:
    // finished tracks hold their last frame until it has passed.
    if (!until) {
      if (std::all_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.done; })) break;
    } else if (elapsed >= *until) {
      break;
    }
    std::optional<Duration> wait;
    for (const Track& t : tracks) {
      if (t.done) continue;
      const Duration left = t.deadline > now ? Duration(t.deadline - now) : Duration(0);
      wait = wait ? std::min(*wait, left) : left;
    }
    // Empty when every track is done and the limit alone is pending.
    Duration step = wait.value_or(IDLE_STEP);
    if (until) {
      const Duration remaining = *until - elapsed;
      if (remaining <= Duration(0)) break;
      // Keeps the sleep from overrunning the limit: with 30 ms left and the next frame due in 100,
      // it sleeps 30 and the next round ends the loop.
      step = std::min(step, remaining);
    }
    if (step > Duration(0)) std::this_thread::sleep_for(step);
    // The host may stop the show here (Ctrl+C in the command line).
    vorn::interrupt::poll();
    // Read again because the sleep has moved time on; the earlier value would find no track due.
    now = Clock::now();
    bool changed = false;
    for (Track& t : tracks)
      if (!t.done && t.deadline <= now) changed = t.tick(now) || changed;
    if (changed) {
      live.set_renderable(std::make_unique<Row>(compose(tracks)));
      if (!writer.write(draw())) return vorn::err(failure_of(writer));
    }
  }
  // Set after the loop, so it applies to the closing drawing alone.
  live.vertical_overflow = vorn::VerticalOverflow::Visible;
  std::string last = draw();
  // Leaves the cursor on the line below the picture; a drawing without lines needs no such step.
  if (live.last_render_height() > 0) last += "\n";
  last += vorn::Control::show_cursor(true).segment.text;
  if (!writer.write(last) || !writer.flush()) return vorn::err(failure_of(writer));
  return vorn::Unit{};
}

std::mutex& stdout_mutex() {
  static std::mutex m;
  return m;
}

vorn::Result<vorn::Unit, std::string> Stage::play_stdout(const vorn::Console& console) const {
  // A second show waits for the first to end, since their cursor movements would otherwise mix.
  // The mutex is not recursive, so a caller must not already hold it.
  std::lock_guard<std::mutex> hold(stdout_mutex());
  StdoutWriter writer;
  return play(console, writer);
}

}  // namespace vorn_art::stage
