/*
 * Renders content for a component: markup() parses its text and goes through lines() to
 * lines_at(), where the console produces the lines.
 */
#include "vorn_interact/component.h"

#include "vorn/console.h"
#include "vorn/markup.h"
#include "vorn/text.h"
#include "vorn/text_render.h"

namespace vorn_interact::component {

vorn::Lines Context::lines_at(const vorn::Renderable& renderable, std::size_t at) const {
  // A default-constructed Context has no console; it yields no lines instead of dereferencing
  // null.
  if (console == nullptr) return {};
  const vorn::ConsoleOptions options = console->options().update_width(at == 0 ? 1 : at);
  return console->render_lines(renderable, options, false);
}

vorn::Lines Context::markup(std::string_view text) const {
  auto parsed = vorn::markup::render(text);
  vorn::Text shown = parsed.ok() ? std::move(parsed).value() : vorn::Text(text);
  return lines(vorn::TextRenderable(std::move(shown)));
}

}  // namespace vorn_interact::component
