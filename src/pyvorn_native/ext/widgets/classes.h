// The native values of the widgets group's Python classes and the name
// readers they share.
#pragma once

#include <memory>
#include <string_view>

#include "pyvorn_native/py/py.h"
#include "vorn_ext/badge.h"
#include "vorn_ext/redact.h"
#include "vorn_ext/size_bar.h"

namespace pyvorn_native::ext::widgets {

// ---- redaction ("pyvorn.ext.redact")

struct PyRedactor {
  vorn_ext::redact::Redactor core;
};
struct PyRedactMatch {
  std::string kind;
  std::size_t start = 0;
  std::size_t end = 0;
};
struct PyRedacted {
  vorn_ext::redact::Redactor redactor;
  py::Ref inner;

  int traverse(visitproc visit, void* arg) const { return inner.visit(visit, arg); }
  void clear() { inner.reset(); }
};

const py::Class<PyRedactor>& redactor_class();
const py::Class<PyRedactMatch>& redact_match_class();
const py::Class<PyRedacted>& redacted_class();
// The renderable printed for a Redacted: the wrapped object converted now,
// inside the engine's redacting wrapper with a copy of the rules.
py::Result<std::unique_ptr<vorn::Renderable>> redacted_renderable(py::Borrowed obj);
// is_secret_key.
const py::Functions& secret_key_functions();
// REDACT_DETECTORS: the detector names in engine order.
py::Result<py::Ref> redact_detectors();

// ---- badges and size bars ("pyvorn.ext.badge", "pyvorn.ext.size_bar")

struct PyBadge {
  vorn_ext::badge::Badge core;
};
struct PyBadges {
  vorn_ext::badge::Badges core;
};
struct PySizeBar {
  vorn_ext::size_bar::SizeBar core;
};

const py::Class<PyBadge>& badge_class();
const py::Class<PyBadges>& badges_class();
const py::Class<PySizeBar>& size_bar_class();
std::unique_ptr<vorn::Renderable> badge_renderable(const PyBadge& b);
std::unique_ptr<vorn::Renderable> badges_renderable(const PyBadges& b);
std::unique_ptr<vorn::Renderable> size_bar_renderable(const PySizeBar& b);

// "decimal" or "binary" (ASCII capitals lowered, "-" read as "_"); else
// ValueError "invalid units {quoted}; expected decimal, binary".
py::Result<vorn_ext::size_bar::Units> units(std::string_view name);

// ---- formats

// format_size, format_rate, format_duration, format_clock, format_relative,
// format_timestamp, format_percent, format_number, format_compact.
const py::Functions& format_functions();

// A list of (name, definition) tuples.
template <typename Pairs>
py::Result<py::Ref> style_pairs(const Pairs& pairs) {
  py::Result<py::Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const auto& [name, definition] : pairs) {
    py::Result<py::Ref> n = py::new_str(name);
    if (!n) return n;
    py::Result<py::Ref> d = py::new_str(definition);
    if (!d) return d;
    py::Result<py::Ref> pair = py::tuple_of({*n, *d});
    if (!pair) return pair;
    if (PyList_Append(list->get(), pair->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

}  // namespace pyvorn_native::ext::widgets
