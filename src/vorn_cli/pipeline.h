#pragma once
// The render-once pipeline: one invocation from its options to its output.
//
// Chooses the mode, builds the console, reads the content, builds the mode's
// renderable and hands it to decoration and emission. Every failure is
// reported through `fail` and becomes the returned exit status.

#include <cstdint>
#include <optional>

#include "vorn_cli/options.h"
#include "vorn_cli/resource.h"

namespace vorn_cli {

// The prefetched content (a URL watch's body, the view mode's window)
// replaces reading the resource.
std::uint8_t run_once_with_fetch(Cli cli, std::optional<Fetched> prefetched);

// The format a text routes to with --format: JSON gives json; other data
// formats give syntax with their lexer; nothing for no data format.
struct Route {
  RenderMode mode = RenderMode::Auto;
  std::string lexer;
};
Route route_format(std::string_view format, std::string_view content, const std::optional<std::string>& resource);

}  // namespace vorn_cli
