// Console.print_json: JSON text (or data to encode) printed with highlighting.
#include <fmt/format.h>

#include "pyvorn_native/code/json.h"
#include "pyvorn_native/console/print.h"

namespace pyvorn_native::console {

namespace json {

py::Result<py::Unit> print_json(py::Borrowed self, py::Borrowed json, py::Borrowed data, py::Borrowed indent,
                                bool highlight, bool skip_keys, bool ensure_ascii, bool check_circular,
                                bool allow_nan, py::Borrowed default_, bool sort_keys) {
  auto module = py::import("json");
  if (!module) return py::err(std::move(module).error());
  py::Ref value;
  if (json && !json.is_none()) {
    if (!PyUnicode_Check(json.get())) {
      auto r = py::checked(PyObject_Repr(json.get()));
      if (!r) return py::err(std::move(r).error());
      auto s = py::from_python<std::string>(*r);
      if (!s) return py::err(std::move(s).error());
      return py::err(py::type_error(fmt::format("json must be str. Did you mean print_json(data={}) ?", *s)));
    }
    auto v = py::checked(PyObject_CallMethod(module->get(), "loads", "O", json.get()));
    if (!v) return py::err(std::move(v).error());
    value = std::move(*v);
  } else {
    value = data ? py::Ref::borrow(data) : py::Ref::none();
  }
  py::Ref ind = indent ? py::Ref::borrow(indent) : py::Ref::steal(PyLong_FromLong(2));
  if (!ind) return py::err(py::Error::fetch());
  auto t = code::json::encode(value, ind, highlight, skip_keys, ensure_ascii, check_circular, allow_nan, default_,
                              sort_keys);
  if (!t) return py::err(std::move(t).error());
  Item it;
  it.kind = Item::Kind::TextRun;
  it.text = std::move(*t);
  it.end = "\n";
  PrintArgs a;
  a.soft_wrap = true;
  return print_item(self, std::move(it), std::move(a));
}

}  // namespace json

}  // namespace pyvorn_native::console
