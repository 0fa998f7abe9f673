/*
 * Flattens an error and its chain of sources into plain strings, then draws them as styled text in
 * a bordered panel. Because creation copies the messages, rendering no longer needs the error
 * object; text and panel are built afresh on each render.
 */
#include "vorn/traceback.h"

#include <memory>
#include <utility>

#include "vorn/box.h"
#include "vorn/console.h"
#include "vorn/panel.h"
#include "vorn/style.h"
#include "vorn/text_render.h"

namespace vorn::traceback {

namespace {

struct Styles {
  Style message = Style::parse_or_null("bold red");
  Style caused_by = Style::parse_or_null("dim");
  Style cause = Style::parse_or_null("red");
  Style border = Style::parse_or_null("red");
};

const Styles& styles() {
  // Parsed once, on the first call, and shared by all tracebacks; the language makes this
  // initialization thread-safe.
  static const Styles s;
  return s;
}

}  // namespace

Traceback Traceback::create(const ErrorSource& error) {
  std::vector<std::string> causes;
  for (const ErrorSource* source = error.source(); source != nullptr; source = source->source()) {
    causes.push_back(source->message());
  }
  return Traceback(error.message(), std::move(causes));
}

Traceback Traceback::create(const VornError& error) { return Traceback(error.to_string(), {}); }

Text Traceback::content() const {
  const Styles& s = styles();
  Text text;
  text.append(message, s.message);
  if (!causes.empty()) {
    // The first line break ends the message, the second leaves the blank line.
    text.append("\n\nCaused by:", s.caused_by);
    std::size_t number = 1;
    for (const std::string& cause : causes) {
      // Numbers start at 1 and stay unstyled; only the message takes the cause style.
      text.append("\n  " + std::to_string(number++) + ": ");
      text.append(cause, s.cause);
    }
  }
  return text;
}

std::vector<Segment> Traceback::vorn_render(const Console& console,
                                            const ConsoleOptions& options) const {
  Panel panel(std::make_unique<TextRenderable>(content()));
  panel.box = box::HEAVY;
  panel.border_style = StyleType(styles().border);
  panel.title = "Traceback (most recent call last)";
  return panel.vorn_render(console, options);
}

}  // namespace vorn::traceback
