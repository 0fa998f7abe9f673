#pragma once
// The per-thread frame capture of a watch of several files.
//
// While a frame is active on a thread, the render-once pipeline on that
// thread renders at the frame's width and hands its output segments and its
// first failure message to the frame instead of writing them; it writes no
// success report. Only the thread that filled its slot sees the frame.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/segment.h"

namespace vorn_cli::watch {

struct Frame {
  std::vector<vorn::Segment> segments;
  std::optional<std::string> error;
  std::size_t width = 0;
};

// Fills this thread's slot with a fresh frame of `width` (replacing any frame
// there), runs `action`, then takes the frame out again, leaving the slot
// empty also when `action` throws.
template <typename Action>
auto capture(std::size_t width, Action&& action) -> std::pair<decltype(action()), Frame>;

// Whether this thread's slot holds a frame.
bool capturing();
// The active frame's width, or none.
std::optional<std::size_t> capture_width();
// True when a frame is active; the message is kept as its error unless one is
// kept already (the first error of a run wins).
bool capture_error(std::string_view message);
// True when a frame is active, the segments being appended to it; false, the
// segments being dropped, otherwise.
bool capture_segments(std::vector<vorn::Segment> segments);

namespace detail {
void begin_capture(std::size_t width);
Frame end_capture();
}  // namespace detail

template <typename Action>
auto capture(std::size_t width, Action&& action) -> std::pair<decltype(action()), Frame> {
  struct Ender {
    bool done = false;
    ~Ender() {
      if (!done) (void)detail::end_capture();
    }
  } ender;
  detail::begin_capture(width);
  auto result = action();
  ender.done = true;
  return {std::move(result), detail::end_capture()};
}

}  // namespace vorn_cli::watch
