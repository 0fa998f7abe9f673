/*
 * Draws each frame from two calls on the live render: the cursor sequence that erases the old
 * frame, then the rendering, which records the new frame's shape. The started flag makes a second
 * start or a stop without a start do nothing, while refresh looks only at whether the console is a
 * terminal.
 */
#include "vorn/live.h"

#include <cerrno>
#include <unistd.h>

#include "vorn/control.h"

namespace vorn {

bool FdWriter::write_text(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void Live::write(std::string_view text) {
  if (writer) (void)writer->write_text(text);
}

void Live::start() {
  if (started) return;
  started = true;
  if (console.is_terminal()) write(Control::show_cursor(false).segment.text);
  refresh();
}

void Live::refresh() {
  if (!console.is_terminal()) return;
  // Taken before the rendering, which overwrites the shape this sequence is built from.
  std::string out = live_render.position_cursor().text;
  out += console.render_to_string(live_render);
  write(out);
}

void Live::stop() {
  if (!started) return;
  live_render.vertical_overflow = VerticalOverflow::Visible;
  if (console.is_terminal()) {
    std::string out = live_render.position_cursor().text;
    out += console.render_to_string(live_render);
    // Puts the cursor on the line below the frame, where restore_cursor begins.
    if (live_render.last_render_height() > 0) out += "\n";
    out += Control::show_cursor(true).segment.text;
    write(out);
    if (transient) write(live_render.restore_cursor().text);
  } else if (!transient) {
    write(console.render_to_string(live_render));
  }
  started = false;
}

}  // namespace vorn
