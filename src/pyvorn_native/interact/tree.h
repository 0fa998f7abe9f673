// The composition walk: a Python composition (containers, labels, maps,
// built-in and Python-written components) turned into deferred builders of
// one engine component whose answers are Python objects. Shared by the
// container classes, the component files (their leaves) and the run frame's
// dispatch. Not a public header.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "pyvorn_native/interact/frame.h"
#include "pyvorn_native/renderable/state.h"
#include "vorn_interact/compose.h"

namespace pyvorn_native::interact {

// One node of a composition, not built yet: called once, it builds the node's
// engine component (the interpreter lock need not be held).
using Node = Builder<PyValue>;
// A leaf rule's answer: none when the object is not of its kinds.
using Leaf = std::optional<py::Result<Node>>;

// The deepest nesting a walk accepts (its root counts as depth 0).
inline constexpr std::size_t MAX_DEPTH = 100;

// The deferred builder of `obj` at nesting `depth`: RecursionError past
// MAX_DEPTH, TypeError for an object that is no interactive component.
py::Result<Node> node(py::Borrowed obj, std::size_t depth);
// `node` at depth 0 for a composition (a container, Label, Map or Component
// instance); none for anything else, which runs as a single component.
std::optional<py::Result<Node>> tree(py::Borrowed obj);
// Whether `obj` can be composed (its walk from depth 0): the object itself
// (a new reference) or the walk's error.
py::Result<py::Ref> check(py::Borrowed obj);

// The leaf of a built-in component: its engine component with each answer
// turned into a Python value by `convert` (the interpreter lock held); a
// conversion error is reported to the run and cancels.
template <typename T, typename Convert>
Node leaf(Builder<T> build, Convert convert) {
  return [build = std::move(build), convert = std::move(convert)]() -> std::unique_ptr<comp::Component<PyValue>> {
    return std::make_unique<vorn_interact::compose::Map<T, PyValue>>(
        build(), [convert](T answer) -> comp::Flow<PyValue> {
          py::Gil gil;
          py::Result<py::Ref> value = convert(std::move(answer));
          if (!value) {
            renderable::report_error(std::move(value).error());
            return comp::Cancel{};
          }
          return comp::Done<PyValue>{PyValue(std::move(*value))};
        });
  };
}

// The leaf rules of each component file, in the walk's order.
Leaf select_leaf(py::Borrowed obj);  // Select, MultiSelect
Leaf input_leaf(py::Borrowed obj);
Leaf dialog_leaf(py::Borrowed obj, bool confirm);  // Confirm (true) or Pager (false)
Leaf form_leaf(py::Borrowed obj);
Leaf picker_leaf(py::Borrowed obj);  // TextArea, FilePicker, ColorPicker, AssetPicker
// A Component instance, or an object with handle() and render().
Leaf python_leaf(py::Borrowed obj);

// A Python result read as a flow: None carries on, Done finishes, Cancel
// (class or instance) cancels, Ignored (class or instance) is ignored; else
// TypeError "{name} must return None, Done(value), Cancel() or Ignored(),
// got {repr}".
py::Result<comp::Flow<PyValue>> flow_of(py::Borrowed result, std::string_view name);

// A new Map around `component` (Component.map and the containers' map).
py::Result<py::Ref> new_map(py::Borrowed component, py::Borrowed done, py::Borrowed cancel);

// The run and keymap of the pickers and of compositions, for the dispatch.
Driven drive_picker(py::Borrowed obj, Mode& mode);
Driven drive_composition(py::Borrowed obj, Mode& mode);
std::optional<py::Result<KeymapOf>> picker_keymap(py::Borrowed obj);
std::optional<py::Result<KeymapOf>> composition_keymap(py::Borrowed obj);

}  // namespace pyvorn_native::interact
