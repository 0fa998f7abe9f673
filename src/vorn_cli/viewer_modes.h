#pragma once
// The driver's hex, unicode, env, capture, schema, chart and deps modes:
// reading their input, building the viewer and printing it.

#include <cstdint>
#include <optional>

#include "vorn_cli/mode.h"

namespace vorn {
class Console;
}

namespace vorn_cli {

struct Cli;
struct OutputSettings;

// The exit status of a run in one of these modes; none for any other mode.
std::optional<std::uint8_t> run_viewer_mode(const Cli& cli, RenderMode mode, const vorn::Console& console,
                                            const OutputSettings& output);

}  // namespace vorn_cli
