#pragma once
// The capability demo: what `vorn` shows with nothing to render, a fixed
// tour of the engine's renderables in titled sections.

#include <optional>
#include <string>

#include "vorn_cli/output.h"

namespace vorn {
class Console;
}  // namespace vorn

namespace vorn_cli {

// A console like the demo's main one: colour (truecolor) and terminal only
// when standard output is a terminal and `no_color` is off.
vorn::Console build_demo_console(bool no_color);

// Prints the whole demo, pausing `delay_seconds` before each section heading
// (flushing first) when it is not zero. Output that cannot be written stops
// the demo with the failed write.
std::optional<WriteError> run_demo(bool no_color, double delay_seconds);

}  // namespace vorn_cli
