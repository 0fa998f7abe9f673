#pragma once
// vorn_interact::viewport: the keymap of a scrollable region.

#include "vorn_interact/keymap.h"

namespace vorn_interact::viewport {

// Context "viewport": done "enter", quit "q escape", then the scroll bindings.
keymap::Keymap viewport_keymap();

}  // namespace vorn_interact::viewport
