#pragma once
// vorn_interact::components: how the components spell the names C++ will not
// take as they stand, and the answer state every component's finished view
// shows.
//
// Every component (the selection lists, pickers, inputs, dialogs, the form,
// the explorer and the pager) follows these two rules, so a name is found by
// its plain word everywhere:
//
// 1. A field whose plain name is a C++ keyword or one of the Component
//    operations (handle, start, render, tick, mouse, keymap, focusable,
//    focus_step, focus_enter, default_value, prompt) takes a trailing
//    underscore: `default_` (the default choice), `prompt_` (the question),
//    `keymap_` (the component's bindings), `mouse_` (whether it wants the
//    mouse). The operation keeps the plain name: `prompt(io)` is the
//    line-based fallback, `keymap()` the bindings shown in the help.
// 2. A builder (an operation that takes the component and returns it changed)
//    whose plain name is a keyword, a Component operation or a field of the
//    same component is spelt `with_` and the name: `with_default(index)`,
//    `with_prompt(text)`, `with_height(rows)`, `with_mode(mode)`. Other
//    builders keep their plain names (`query(text)`, `marked(indices)`).
//
// Builders come in two forms: on a named component (`picker.query("x")`,
// changing it in place and returning it) and on a temporary
// (`Select(...).query("x")`, returning the moved component).

#include <string>
#include <variant>

namespace vorn_interact::components {

// Still running.
struct Pending {
  bool operator==(const Pending&) const = default;
};
// Ended by a cancel.
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
// Ended with an answer; `text` is what the finished view shows after the
// question.
struct Answered {
  std::string text;
  bool operator==(const Answered&) const = default;
};
using Answer = std::variant<Pending, Cancelled, Answered>;

}  // namespace vorn_interact::components
