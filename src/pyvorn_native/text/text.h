// The Python classes Text and Lines ("pyvorn.text").
//
// A Python Text holds one engine text and its `end` string. Python sees
// character offsets; the engine keeps byte offsets; the conversion happens
// here, once per operation, and costs nothing for all-ASCII text (the
// character count is cached and equals the byte length).
//
// Other classes turn Python texts into engine texts and back with:
//   peek(obj)         the native Text (with `end`), refused while it changes
//   as_text(obj)      a copy of the engine text of a Text, or nothing
//   core_of(obj)      the engine text of a Text, borrowed (null otherwise)
//   from_core(text)   a new Python Text (end "\n")
//   to_renderable(t)  the engine renderable a Text prints as
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "pyvorn_native/py/py.h"
#include "vorn/protocol.h"
#include "vorn/text.h"

namespace pyvorn_native::text {

// The native value of a Python Text.
class Text {
 public:
  Text() = default;
  explicit Text(vorn::Text core, std::string end = "\n") : end(std::move(end)), core_(std::move(core)) {}

  const vorn::Text& core() const { return core_; }
  // For changes that may touch the plain string.
  vorn::Text& edit() {
    chars_ = NOT_COUNTED;
    return core_;
  }
  // For changes of spans and settings only (the plain string stays).
  vorn::Text& edit_spans() { return core_; }
  // Runs `change` on the engine text, which only adds text at the end of the
  // plain string: a counted number of characters stays counted (the added
  // part alone is counted), so a loop appending to a long text and asking
  // its length costs each step the size of the step, not of the text.
  template <class Change>
  void append_with(Change&& change) {
    const std::size_t before = core_.plain().size();
    change(core_);
    if (chars_ != NOT_COUNTED) count_added(before);
  }
  void replace(vorn::Text t) {
    core_ = std::move(t);
    chars_ = NOT_COUNTED;
  }
  // The number of characters of the plain string (cached).
  std::size_t chars() const;
  bool ascii() const { return chars() == core_.plain().size(); }

  std::string end = "\n";

 private:
  static constexpr std::size_t NOT_COUNTED = static_cast<std::size_t>(-1);
  void count_added(std::size_t before) const;
  vorn::Text core_;
  mutable std::size_t chars_ = NOT_COUNTED;
};

// The native value of a Python Lines: the very Text objects it was given.
struct Lines {
  std::vector<py::Ref> items;

  int traverse(visitproc visit, void* arg) const {
    for (const py::Ref& r : items) {
      if (int e = r.visit(visit, arg)) return e;
    }
    return 0;
  }
  void clear() { items.clear(); }
};

// The native value of `obj` when it is a Text (null when it is no Text), or
// RuntimeError "Already mutably borrowed" while a method is changing it. The
// renderable bridge converts a Text through this (or as_text), so a Text in
// the middle of a change is refused with that error instead of being printed
// through its str(). The pointer is valid until Python code runs again.
py::Result<const Text*> peek(py::Borrowed obj);
// A copy of the engine text of `obj` when it is a Text; nothing otherwise.
// Fails only when the Text is being changed ("Already mutably borrowed").
py::Result<std::optional<vorn::Text>> as_text(py::Borrowed obj);
// The engine text of `obj` when it is a Text, else null; no borrow is taken,
// so use it only while no Python code can run.
const vorn::Text* core_of(py::Borrowed obj);
// A new Python Text holding `text` with `end` "\n".
py::Result<py::Ref> from_core(vorn::Text text);
// A new Python Lines of new Texts (end "\n" each).
py::Result<py::Ref> lines_from_core(std::vector<vorn::Text> texts);

// The engine renderable a Text prints as: the engine text when `end` is
// exactly "\n". (A Text with another end is printed through the renderable
// bridge's text-with-end renderable; `end` is handed back for that.)
std::unique_ptr<vorn::Renderable> to_renderable(const Text& text);

// Adds Text, then Lines.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::text
