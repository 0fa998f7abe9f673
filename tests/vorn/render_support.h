// Shared helper of the renderable tests: a console that reads nothing from the
// process, so renders depend only on the width and colour system asked for.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "vorn/console.h"

namespace vorn::testing {

// A console `width` cells wide and 25 lines high, not a terminal, with no
// environment and no window size; colours only when `colors` names a system.
inline Console detached_console(std::size_t width, std::optional<ColorSystem> colors = std::nullopt) {
  ConsoleBuilder b;
  b.width = width;
  b.height = 25;
  b.color_system = colors;
  b.is_terminal = false;
  BuildEnvironment env;
  env.getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  env.stdout_is_terminal = [] { return false; };
  env.window_size = []() -> std::optional<ConsoleSize> { return std::nullopt; };
  return b.build_with(env);
}

}  // namespace vorn::testing
