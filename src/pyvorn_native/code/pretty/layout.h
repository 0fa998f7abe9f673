// A walked tree with the options that shape its text, and the renderables
// that carry one: `NativePretty` (built-in highlighting or none) and the
// Python-side `PrettyLayout` (a Python highlighter, rendered through the
// render protocol so that its exception reaches the printing caller).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pyvorn_native/code/pretty/node.h"
#include "pyvorn_native/py/error.h"
#include "vorn/justify.h"
#include "vorn/measure.h"
#include "vorn/protocol.h"
#include "vorn/text.h"

namespace pyvorn_native::code::pretty {

// The highlighter a pretty view applies: the engine's repr highlighter, none,
// or a Python callable that takes a Text and returns one.
class Highlight {
 public:
  enum class Kind { Repr, Null, Python };

  static Highlight repr() { return Highlight(Kind::Repr, {}); }
  static Highlight none() { return Highlight(Kind::Null, {}); }
  static Highlight python(py::Ref callable) { return Highlight(Kind::Python, std::move(callable)); }

  // None or absent: Repr; an exact NullHighlighter: Null; an exact
  // ReprHighlighter with the built-in patterns and base style: Repr; another
  // callable: Python; else TypeError "highlighter must be callable, not {}".
  static py::Result<Highlight> from_arg(py::Borrowed arg);

  // The highlighted text; a Python highlighter's exception, or TypeError
  // "highlighter must return a Text, not {}", is returned. Needs the
  // interpreter lock for a Python highlighter.
  py::Result<vorn::Text> apply(vorn::Text text) const;

  Kind kind() const { return kind_; }
  const py::Ref& callable() const { return callable_; }

 private:
  Highlight(Kind kind, py::Ref callable) : kind_(kind), callable_(std::move(callable)) {}
  Kind kind_;
  py::Ref callable_;
};

// Each control character left in a text (a lone ESC, NUL, DEL, the C1 range,
// the bidirectional formatting characters; line feeds and tabs stay) becomes
// U+FFFD, so that text taken from an object writes no control sequence of its
// own to the terminal and cannot reorder what follows it. Spans keep their
// characters.
void replace_control_characters(vorn::Text& t);

struct Layout {
  Node node;
  std::string type_label;  // repr of the walked object's type (the empty-repr message)
  std::size_t indent_size = 4;
  std::size_t margin = 0;
  bool indent_guides = false;
  bool expand_all = false;
  bool insert_line = false;
  std::optional<bool> no_wrap;
  std::optional<vorn::Justify> justify;
  std::optional<vorn::Overflow> overflow;

  struct Output {
    bool blank_line = false;  // print an empty line before the text
    vorn::Text text;
  };
  // The laid-out, highlighted text at the options' width less the margin;
  // with `ascii_only`, its characters outside ASCII written as escapes.
  py::Result<Output> text(const Highlight& highlight, const vorn::ConsoleOptions& options, bool ascii_only) const;
  // The widest line of the layout at `max_width` (the margin is not taken
  // off) as it is shown, as both minimum and maximum.
  vorn::Measurement measure(std::size_t max_width, bool ascii_only) const;
};

// The engine renderable of a laid-out tree with built-in highlighting or
// none. It takes the interpreter lock while it builds the text (a Python
// error cannot occur: it never holds a Python highlighter).
class NativePretty final : public vorn::Renderable {
 public:
  NativePretty(Highlight highlight, Layout layout) : highlight_(std::move(highlight)), layout_(std::move(layout)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The render handed to `sink` a line at a time, without the segments of
  // the whole text held at once.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  Highlight highlight_;
  Layout layout_;
};

// A new PrettyLayout (Python class "pyvorn.pretty.PrettyLayout") holding a
// Python highlighter and the layout.
py::Result<py::Ref> new_pretty_layout(Highlight highlight, Layout layout);

// Creates the PrettyLayout class (it is not added to the module).
py::Result<py::Unit> make_pretty_layout_class();

}  // namespace pyvorn_native::code::pretty
