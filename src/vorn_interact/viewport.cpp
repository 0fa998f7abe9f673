/*
 * Builds the viewport keymap: its own bindings for finishing and quitting first, then those the
 * scroll state supplies.
 */
#include "vorn_interact/viewport.h"

#include "vorn_interact/kit.h"

namespace vorn_interact::viewport {

keymap::Keymap viewport_keymap() {
  keymap::Keymap map("viewport");
  map.bind("done", keymap::keys("enter"), "finish here")
      .bind("quit", keymap::keys("q escape"), "quit");
  map.extend(kit::ScrollState::keymap("viewport"));
  return map;
}

}  // namespace vorn_interact::viewport
