#include "vorn_interact/components/theme.h"

#include "vorn_interact/fatal.h"

namespace vorn_interact::components {
namespace {

vorn::Style builtin(std::string_view definition) {
  auto style = vorn::Style::parse(definition);
  if (style.ok()) return std::move(style).value();
  fatal::internal_error("a built-in style");
  return vorn::Style();
}

}  // namespace

Theme Theme::default_theme() {
  Theme t;
  t.question = "?";
  t.pointer = "\u276f";
  t.marked = "\u25c9";
  t.unmarked = "\u25cb";
  t.question_style = builtin("bold green");
  t.prompt_style = builtin("bold");
  t.pointer_style = builtin("bold magenta");
  t.focused_style = builtin("bold");
  t.match_style = builtin("bold magenta");
  t.marked_style = builtin("green");
  t.muted_style = builtin("dim");
  t.error_style = builtin("red");
  t.answer_style = builtin("cyan");
  t.border_style = builtin("dim");
  return t;
}

}  // namespace vorn_interact::components
