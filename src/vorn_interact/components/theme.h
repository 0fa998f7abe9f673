#pragma once
// vorn_interact::components::Theme: the marks and styles every interactive
// component draws with. Each component keeps its own copy.

#include <string>

#include "vorn/style.h"

namespace vorn_interact::components {

struct Theme {
  std::string question;
  vorn::Style question_style;
  vorn::Style prompt_style;
  std::string pointer;
  vorn::Style pointer_style;
  vorn::Style focused_style;
  vorn::Style match_style;
  std::string marked;
  std::string unmarked;
  vorn::Style marked_style;
  vorn::Style muted_style;
  vorn::Style error_style;
  vorn::Style answer_style;
  vorn::Style border_style;

  // "?", "bold green", "bold", "❯", "bold magenta", "bold", "bold magenta",
  // "◉", "○", "green", "dim", "red", "cyan", "dim".
  static Theme default_theme();

  bool operator==(const Theme&) const = default;
};

}  // namespace vorn_interact::components
