// Plain strings as renderables: console markup, emoji codes, highlighting.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pyvorn_native/py/error.h"
#include "vorn/console.h"
#include "vorn/emoji.h"
#include "vorn/protocol.h"
#include "vorn/text.h"

namespace pyvorn_native::renderable {

// The engine text of a string. Markup is parsed only when `markup` is on and
// the text holds "[" (with emoji codes replaced when `emoji` is on; no variant
// on that path); a parse error is a MarkupError. Otherwise emoji codes are
// replaced with `variant` when `emoji` is on. With `highlight`, the plain text
// is styled by each extra highlighter, then by the Python `highlighter` (its
// error returned) or else the repr highlighter, and the markup spans are laid
// on top again.
py::Result<vorn::Text> render_str_with(std::string_view text, bool emoji, bool markup, bool highlight,
                                       std::span<const vorn::Highlighter* const> extra_highlighters,
                                       py::Borrowed highlighter,
                                       std::optional<vorn::emoji::EmojiVariant> variant);
// The same without extra or Python highlighters, handing out the thread's kept
// text of the string where there is one: the text pointed to stays as it is
// until the thread renders another string. A text that is not kept is made
// into `made`, and the result points there.
py::Result<const vorn::Text*> render_str_kept(std::string_view text, bool emoji, bool markup, bool highlight,
                                              std::optional<vorn::emoji::EmojiVariant> variant, vorn::Text& made);

// A string kept until it is rendered. Its markup was checked when it was made
// (to_renderable); it never fails: a Python highlighter's error becomes the
// scope's pending error and the string renders empty.
class MarkupStr final : public vorn::Renderable {
 public:
  MarkupStr(std::string text, bool markup, std::optional<bool> highlight)
      : text_(std::move(text)), markup_(markup), highlight_(highlight) {}

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;

  // The text it renders as under `console` (takes the interpreter lock when a
  // Python highlighter must run).
  vorn::Text build(const vorn::Console& console) const;

  const std::string& text() const { return text_; }
  bool markup() const { return markup_; }

 private:
  std::string text_;
  bool markup_;
  std::optional<bool> highlight_;
};

// The MarkupError of an engine markup error (its message alone).
py::Error markup_error(const vorn::VornError& e);

// A string that a native class stores as markup source: escaped so that it
// shows literally when the ambient markup switch is off (only while the
// console itself parses markup, as the engine then does); otherwise checked
// (MarkupError) and returned unchanged.
py::Result<std::string> render_str_markup(std::string text);

}  // namespace pyvorn_native::renderable
