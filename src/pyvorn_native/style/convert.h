// Style arguments and Style values across the Python boundary.
//
// Every Python class that takes a `style=` argument reads it with one of
// `style_type`, `resolved_style` or `parse_style`, and every engine style that
// goes back to Python becomes a `Style` object through `from_core`. The
// metadata conversions are shared with the `Text` operations that attach
// metadata to text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pyvorn_native/py/py.h"
#include "vorn/style.h"

namespace pyvorn_native::style {

// The native value of a Python `Style` (the class "pyvorn.style.Style").
struct PyStyle {
  std::string link_id;                    // decimal digits, or empty
  vorn::Style core;                       // the engine style
  std::optional<std::string> meta_bytes;  // marshal.dumps of the metadata given
  bool meta_truthy = false;               // the truth value of that metadata

  // True when `core` sets nothing and the metadata is falsy.
  bool is_null() const { return core.is_null() && !meta_truthy; }

  // Assembles a new value: the engine metadata is rebuilt from `meta_bytes`
  // when they decode to a convertible dictionary (else `core` keeps its own),
  // and a link id is drawn when the result has a link or metadata bytes.
  static PyStyle with_meta(vorn::Style core, std::optional<std::string> meta_bytes, bool meta_truthy);
  // An engine style as a Python-side value: its engine metadata is turned into
  // a dictionary and serialised; a new link id is drawn when it has a link or
  // metadata.
  static PyStyle from_core(const vorn::Style& core);
  // `right` laid over `left` (the `+` of two styles).
  static py::Result<PyStyle> add(const PyStyle& left, const PyStyle& right);
};

// The TypeError "style must be a str or a Style".
py::Error style_type_error();

// The native value of `obj` when it is a Style (or subclass) instance, else null.
const PyStyle* as_style(py::Borrowed obj);

// None or absent: nothing; a Style: its engine style; a str: the name, kept
// for later resolution; anything else: TypeError "style must be a str or a Style".
py::Result<std::optional<vorn::StyleType>> style_type(py::Borrowed obj);
// A definition parsed at once; StyleSyntaxError with the explaining message.
py::Result<vorn::Style> parse_style(std::string_view definition);
// As style_type, but a str is parsed at once with parse_style.
py::Result<std::optional<vorn::Style>> resolved_style(py::Borrowed obj);

// A new Python Style object for an engine style (PyStyle::from_core).
py::Result<py::Ref> to_python(const vorn::Style& style);
// A new Python Style object for a native value.
py::Result<py::Ref> to_python(PyStyle value);

// ---- metadata

// One Python value (exactly None, bool, int, float, str, list or tuple) as an
// engine metadata value; TypeError or OverflowError otherwise.
py::Result<vorn::MetaValue> meta_value(py::Borrowed obj);
// A new Python object for an engine metadata value (lists for lists).
py::Result<py::Ref> meta_value_to_py(const vorn::MetaValue& value);
// A dict with str keys and convertible values as engine metadata.
py::Result<vorn::Meta> core_meta(py::Borrowed obj);
// marshal.dumps(obj) as bytes.
py::Result<std::string> dump_meta(py::Borrowed obj);
// The object `dump_meta` gave the bytes of (marshal.loads).
py::Result<py::Ref> load_meta(const std::string& bytes);
// The metadata of a style as a new dictionary (empty when there is none).
py::Result<py::Ref> meta_dict(const PyStyle& style);

}  // namespace pyvorn_native::style

