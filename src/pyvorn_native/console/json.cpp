// Console.print_json: JSON text (or data to encode) printed with highlighting.
#include <fmt/format.h>

#include "pyvorn_native/console/print.h"
#include "vorn/highlighter.h"
#include "vorn/json_render.h"
#include "vorn/regex.h"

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
  auto dumps = py::getattr(*module, "dumps");
  if (!dumps) return py::err(std::move(dumps).error());
  py::Ref args = py::Ref::steal(PyTuple_Pack(1, value.get()));
  py::Ref kwargs = py::Ref::steal(Py_BuildValue(
      "{sOsOsOsOsOsOsO}", "indent", ind.get(), "skipkeys", skip_keys ? Py_True : Py_False, "ensure_ascii",
      ensure_ascii ? Py_True : Py_False, "check_circular", check_circular ? Py_True : Py_False, "allow_nan",
      allow_nan ? Py_True : Py_False, "default", default_ ? default_.get() : Py_None, "sort_keys",
      sort_keys ? Py_True : Py_False));
  if (!args || !kwargs) return py::err(py::Error::fetch());
  auto dumped = py::checked(PyObject_Call(dumps->get(), args.get(), kwargs.get()));
  if (!dumped) return py::err(std::move(dumped).error());
  // Without ensure_ascii a lone surrogate is written as itself, which has no
  // UTF-8 form: it becomes its \uXXXX escape, the same JSON.
  py::Ref encoded = py::Ref::steal(PyUnicode_AsEncodedString(dumped->get(), "utf-8", "backslashreplace"));
  if (!encoded) return py::err(py::Error::fetch());
  char* bytes = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(encoded.get(), &bytes, &size) < 0) return py::err(py::Error::fetch());
  vorn::Text t{std::string_view(bytes, static_cast<std::size_t>(size))};
  t.set_no_wrap(true);
  if (highlight) {
    const vorn::json::JsonPatterns& patterns = vorn::json::json_patterns();
    vorn::highlighter::highlight_with_regex(t, patterns.highlighter, std::nullopt, "json.");
    // A string followed by a colon is a key.
    const std::string& plain = t.plain();
    vorn::MatchIter it(patterns.string, plain);
    while (it.next()) {
      vorn::ByteRange r = it.range();
      std::size_t k = r.end;
      while (k < plain.size() && (plain[k] == ' ' || plain[k] == '\t' || plain[k] == '\n' || plain[k] == '\r')) ++k;
      if (k < plain.size() && plain[k] == ':') t.stylize(vorn::StyleType("json.key"), r.start, r.end);
    }
  }
  Item it;
  it.kind = Item::Kind::TextRun;
  it.text = std::move(t);
  it.end = "\n";
  PrintArgs a;
  a.soft_wrap = true;
  return print_item(self, std::move(it), std::move(a));
}

}  // namespace json

}  // namespace pyvorn_native::console
