#pragma once
// What this build of the program lacks: render modes, first-word commands and
// options whose machinery is not part of the build yet. Choosing one is a
// usage failure whose message names what is missing. All of it is one table
// (missing.cpp); a row goes when its feature is built.

#include <optional>
#include <string>
#include <string_view>

#include "vorn_cli/mode.h"

namespace vorn_cli::missing {

// "this build lacks {feature}" for a render mode without a renderer.
std::optional<std::string> for_mode(RenderMode mode);
// The message for a first-word command (doctor, plugins, config, ...), an
// option word (--plugin, --demo, ...) or a named feature of the
// table ("image-diff", "view-binary", ...); a key without a row still gives
// "this build lacks {key}".
std::string for_command(std::string_view word);
std::string for_option(std::string_view word);
std::string for_feature(std::string_view key);

}  // namespace vorn_cli::missing
