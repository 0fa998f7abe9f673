#pragma once
// What the command line's output can show: the capabilities observed of its
// console, and the render target attached to that console before rendering.

#include "vorn_ext/target.h"

namespace vorn {
class Console;
}

namespace vorn_cli::render_target {

// The console's facts (size, terminal flag, colour system unless no-colour,
// Unicode unless ASCII-only, hyperlinks on a terminal) resolved with the
// overrides; the width (height) counts as a default when no override gives it,
// COLUMNS (LINES) holds no positive number and the terminal size is unknown.
vorn_ext::target::DetectedCapabilities observe(const vorn::Console& console,
                                               const vorn_ext::target::TargetOverrides& overrides);

// The target of the observed capabilities (no overrides): a terminal when
// interactive, else a capture, with the console's current theme.
vorn_ext::target::RenderTarget observed_target(const vorn::Console& console);

// Makes a target of the observed capabilities (a terminal when interactive,
// else a capture) with the console's current theme the console's render
// environment.
void attach(vorn::Console& console);

}  // namespace vorn_cli::render_target
