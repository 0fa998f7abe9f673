#pragma once
// vorn_ext::graphics: what image drawing needs to know about the terminal.
//
// The image protocol, Sixel support and animation come from the capability
// report with their origins and reasons; the size of one character cell in
// pixels comes from VORN_CELL_PIXELS, else the terminal's window size in
// pixels, else (for an interactive terminal with a graphics protocol) from
// asking the terminal on /dev/tty with "\x1b[16t\x1b[c".
//
// The query never fails (it answers none), waits at most its time-out, runs
// only in the terminal's foreground process group, and restores the terminal
// attributes, the thread's signal mask and the descriptor on every path. Keys
// typed while it runs are put back into the terminal's input where the system
// allows it (TIOCSTI), except a reply cut short by the time-out; keys typed
// before it make it skip the query.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vorn_ext/capabilities.h"

namespace vorn_ext::graphics {

using capabilities::ColorDepth;
using capabilities::Field;

// The size of one character cell in pixels; both sides at least 1.
struct CellPixels {
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  // "WxH" (or "WXH"), white space allowed around the text and each number;
  // each number an optional "+" and decimal digits up to 65535, not 0.
  static std::optional<CellPixels> parse(std::string_view text);
  // "{width}x{height}", as "8x16".
  std::string text() const;

  bool operator==(const CellPixels&) const = default;
};

struct GraphicsEnvironment {
  Field<capabilities::Graphics> graphics;
  Field<bool> sixel;
  Field<std::optional<CellPixels>> cell_pixels;
  Field<bool> animation;
  bool interactive = false;
  bool unicode = true;
  ColorDepth color = ColorDepth::None;
  // For kitty graphics: the terminal's answer to XTVERSION, and whether it
  // confirms Unicode placeholder cells (kitty 0.28 or later); both none when
  // the terminal was not asked.
  std::optional<std::string> terminal_version;
  std::optional<bool> kitty_placeholders;

  // From a report and the environment it was detected from: the cell size from
  // VORN_CELL_PIXELS, else the environment's pixel size when the report is
  // interactive; the other answers copied from the report.
  static GraphicsEnvironment from_report(const capabilities::Report& report,
                                         const capabilities::Environment& environment);
  // The running process, asking the terminal (0.5 seconds at most) when the
  // cell size is still unknown, the report is interactive, standard input is a
  // terminal and a graphics protocol is in use; with kitty graphics, asking
  // its version too.
  static GraphicsEnvironment system();
};

// With kitty graphics on an interactive terminal whose standard input is a
// terminal too: asks its version (once a process) and records whether it
// draws Unicode placeholder cells, as every drawer of kitty images decides.
// Elsewhere leaves both unasked.
void ask_terminal_version(GraphicsEnvironment& g, const capabilities::Report& report);

// Asks the controlling terminal for its name and version ("\x1b[>0q", with
// "\x1b[c" after it to know when to stop waiting); none on any problem or
// without an answer. Same safeguards as query_cell_pixels.
std::optional<std::string> query_terminal_version(std::chrono::milliseconds timeout);

// The text of an XTVERSION reply "\x1bP>|{text}\x1b\\" in `bytes`, when it
// is printable ASCII; none otherwise.
std::optional<std::string> parse_version_reply(std::string_view bytes);

// Whether an XTVERSION text names a kitty that draws Unicode placeholder
// cells: "kitty(X.Y...)" with X.Y at least 0.28.
bool draws_kitty_placeholders(std::string_view version);

// Asks the controlling terminal for its cell size; none on any problem.
std::optional<CellPixels> query_cell_pixels(std::chrono::milliseconds timeout);

// True when input is waiting on `fd` (or the test fails).
bool input_waiting(int fd);

// Writes the query to `fd` and reads until the device attributes reply or the
// time-out: the first usable cell-size reply, and every other byte read.
std::pair<std::optional<CellPixels>, std::string> exchange(int fd,
                                                           std::chrono::milliseconds timeout);

// The cell size in a reply "\x1b[6;{height};{width}t"; none when there is no
// such valid reply or a side is 0.
std::optional<CellPixels> parse_cell_pixels_reply(std::string_view bytes);

}  // namespace vorn_ext::graphics
