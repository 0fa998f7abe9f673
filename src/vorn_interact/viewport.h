#pragma once
// vorn_interact::viewport: the state and keymap of a scrollable region.

#include <cstddef>
#include <optional>

#include "vorn/segment.h"
#include "vorn_interact/keymap.h"
#include "vorn_interact/kit.h"

namespace vorn_interact::viewport {

// Context "viewport": done "enter", quit "q escape", then the scroll bindings.
keymap::Keymap viewport_keymap();

// A scrollable region: its content lines, keymap and scroll position. The
// default has no number, no lines, the viewport keymap and both counts at 0.
struct Viewport {
  std::optional<std::size_t> number;
  vorn::Lines lines;
  keymap::Keymap keymap = viewport_keymap();
  kit::ScrollState scroll;
};

}  // namespace vorn_interact::viewport
