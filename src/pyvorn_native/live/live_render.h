// The Python class LiveRender ("pyvorn.live_render"): the region of the
// terminal that a live display redraws in place. Printed, it renders its
// renderable at the console's options, cuts what does not fit the height by
// its vertical-overflow rule ("crop", "ellipsis", else visible) and remembers
// the size of what it drew; from that height it builds the codes that move the
// cursor back to the start of the region (position) or erase it (restore).
#pragma once

#include <cstddef>
#include <string>

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::live::live_render {

// A new LiveRender of `renderable` with the overflow text, style "".
py::Result<py::Ref> create(py::Borrowed renderable, std::string overflow);
// Operations on a LiveRender object (`region`); each takes the region's lock
// only for its own reads and writes.
void set(py::Borrowed region, py::Borrowed renderable);
void set_overflow(py::Borrowed region, std::string overflow);
// "\r", ESC[2K, then (height - 1) times ESC[1A ESC[2K; "" before a render.
// With `reflows` and a `width` narrower than the last render, the height is
// the rows its lines take rewrapped at `width`.
std::string position_codes(py::Borrowed region, std::size_t width, bool reflows);
// The next render returns to the region's start itself (the console's
// `width`, whether its terminal `reflows`, as for position_codes): when the
// region keeps its height and the console its size, it moves to and rewrites
// only the lines that changed since the last render, leaving the cursor on the
// last line as a whole redraw would; otherwise it starts with position_codes.
void redraw_changed(py::Borrowed region, std::size_t width, bool reflows);
// "\r", then height times ESC[1A ESC[2K; "" before a render.
std::string restore_codes(py::Borrowed region, std::size_t width, bool reflows);
// Whether the terminal rewraps its lines when it gets narrower (tmux, VTE,
// kitty), read once from the environment.
bool terminal_reflows();
// The height of the last render, 0 before the first.
std::size_t height(py::Borrowed region);
// The region erased from the screen by position_codes: the next render draws
// it anew where the cursor is, as a first one does.
void forget(py::Borrowed region);

py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::live::live_render
