// The pieces of the interactive step that its files share: the native values
// of the small classes and each file's registration rows.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "pyvorn_native/py/error.h"
#include "vorn_interact/event.h"
#include "vorn_interact/keymap.h"

namespace pyvorn_native::py {
class Functions;
}

namespace pyvorn_native::interact {

// ---- events and contexts (event.cpp)
struct PyEvent {
  vorn_interact::event::Event event;
};
struct PyContext {
  std::size_t width = 0;
  std::size_t height = 0;
};
py::Result<py::Ref> new_event(const vorn_interact::event::Event& event);
py::Result<py::Ref> new_context(std::size_t width, std::size_t height);
py::Result<py::Unit> add_event_class(PyObject* module);
py::Result<py::Unit> add_context_class(PyObject* module);

// ---- keymaps (keymap.cpp)
struct PyKeymap {
  vorn_interact::keymap::Keymap map;
};
// A key list argument: a str of names (spaces or commas), or an iterable of
// such str; ValueError "unknown key name {}" for the first offending text.
py::Result<std::vector<vorn_interact::event::Key>> keys_arg(py::Borrowed obj);
// None: an empty keymap; a Keymap: a copy of it; else TypeError
// "{what} must return a Keymap or None, got {type}".
py::Result<vorn_interact::keymap::Keymap> keymap_of(py::Borrowed obj, std::string_view what);
// ValueError "unknown key name {}".
py::Error unknown_key(std::string_view name);
py::Result<py::Unit> register_keymap(PyObject* module);

// ---- fuzzy matching (fuzzy.cpp)
py::Result<py::Unit> add_match_class(PyObject* module);
const py::Functions& fuzzy_functions();

// ---- runs (run.cpp)
py::Result<py::Unit> add_run_classes(PyObject* module);  // Script, Outcome, Record
const py::Functions& run_functions();

// ---- components (items.cpp, select.cpp, component.cpp)
py::Result<py::Unit> add_item_classes(PyObject* module);       // Item, Action
py::Result<py::Unit> add_select_classes(PyObject* module);     // Select, MultiSelect
py::Result<py::Unit> add_flow_classes(PyObject* module);       // Done, Cancel, Ignored
py::Result<py::Unit> add_component_class(PyObject* module);    // Component
py::Result<py::Unit> add_dialog_classes(PyObject* module);     // Choice, Confirm, Pager (dialogs.cpp)
py::Result<py::Unit> add_input_class(PyObject* module);        // Input (input.cpp)
py::Result<py::Unit> add_form_class(PyObject* module);         // Form (form.cpp)
// TextArea, FilePicker, ColorPicker, AssetPicker (pickers.cpp)
py::Result<py::Unit> add_picker_classes(PyObject* module);
// Label, Map, Container, Stack, Column, Row, Split, Tabs, Layer, Layers (composition.cpp)
py::Result<py::Unit> add_composition_classes(PyObject* module);

}  // namespace pyvorn_native::interact
