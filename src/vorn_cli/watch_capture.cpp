/*
 * Keeps at most one frame per thread; while a frame is there, output and errors handed over on
 * that thread go into it, and a false return tells the caller that nothing was taken.
 */
#include "vorn_cli/watch_capture.h"

namespace vorn_cli::watch {

namespace {

thread_local std::optional<Frame> CAPTURE;

}  // namespace

namespace detail {

void begin_capture(std::size_t width) {
  CAPTURE.emplace();
  CAPTURE->width = width;
}

Frame end_capture() {
  // Moving out of the optional leaves it engaged, so the reset below is what ends the capture.
  Frame frame = CAPTURE ? std::move(*CAPTURE) : Frame{};
  CAPTURE.reset();
  return frame;
}

}  // namespace detail

bool capturing() { return CAPTURE.has_value(); }

std::optional<std::size_t> capture_width() {
  if (!CAPTURE) return std::nullopt;
  return CAPTURE->width;
}

bool capture_error(std::string_view message) {
  if (!CAPTURE) return false;
  if (!CAPTURE->error) CAPTURE->error = std::string(message);
  return true;
}

bool capture_segments(std::vector<vorn::Segment> segments) {
  if (!CAPTURE) return false;
  CAPTURE->segments.insert(CAPTURE->segments.end(), std::make_move_iterator(segments.begin()),
                           std::make_move_iterator(segments.end()));
  return true;
}

}  // namespace vorn_cli::watch
