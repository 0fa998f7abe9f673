#include "pyvorn_native/code/json.h"

#include <memory>

#include "pyvorn_native/code/highlighter.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/text/text.h"
#include "vorn/text_render.h"

namespace pyvorn_native::code::json {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;

struct PyJson {
  vorn::Text text;
};

Borrowed flag(bool b) { return b ? Py_True : Py_False; }

Result<Ref> default_indent(Borrowed indent) {
  if (indent) return Ref::borrow(indent);
  return py::checked(PyLong_FromLong(2));
}

Result<PyJson> make(Borrowed json, Borrowed indent, bool highlight, bool skip_keys, bool ensure_ascii,
                    bool check_circular, bool allow_nan, Borrowed default_, bool sort_keys) {
  Result<Ref> loads = py::import_attr("json", "loads");
  if (!loads) return py::err(std::move(loads).error());
  Result<Ref> data = py::call(*loads, json);
  if (!data) return py::err(std::move(data).error());
  Result<Ref> ind = default_indent(indent);
  if (!ind) return py::err(std::move(ind).error());
  Result<vorn::Text> t =
      encode(*data, *ind, highlight, skip_keys, ensure_ascii, check_circular, allow_nan, default_, sort_keys);
  if (!t) return py::err(std::move(t).error());
  return PyJson{std::move(*t)};
}

Result<PyJson> from_data(py::TypeArg, Borrowed data, Borrowed indent, bool highlight, bool skip_keys,
                         bool ensure_ascii, bool check_circular, bool allow_nan, Borrowed default_, bool sort_keys) {
  Result<Ref> ind = default_indent(indent);
  if (!ind) return py::err(std::move(ind).error());
  Result<vorn::Text> t =
      encode(data, *ind, highlight, skip_keys, ensure_ascii, check_circular, allow_nan, default_, sort_keys);
  if (!t) return py::err(std::move(t).error());
  return PyJson{std::move(*t)};
}

Result<Ref> text_of(const PyJson& j) { return highlighter::new_text(j.text); }

std::unique_ptr<vorn::Renderable> to_renderable(const PyJson& j) {
  return std::make_unique<vorn::TextRenderable>(j.text);
}

constexpr const char* OPTIONS =
    "indent=..., highlight=True, skip_keys=False, ensure_ascii=False, check_circular=True, allow_nan=True, "
    "default=None, sort_keys=False)";

const py::Class<PyJson>& json_class() {
  static const std::string init_sig = std::string("JSON(json, ") + OPTIONS;
  static const std::string from_sig = std::string("from_data($cls, data, ") + OPTIONS;
  static const py::Class<PyJson> cls(
      "pyvorn.json.JSON", "`pyvorn.json.JSON`: pretty-printed, highlighted JSON.",
      {
          py::init<&make>(init_sig),
          py::classmethod<&from_data>("from_data", from_sig, "Encode any Json-able `data`."),
          py::getter<&text_of>("text", "The highlighted text (a copy)."),
          py::method<&text_of>("__vorn__", "__vorn__($self)", "The highlighted text (a copy)."),
      },
      py::ClassOptions{.subclassable = true});
  return cls;
}

}  // namespace

Result<vorn::Text> encode(Borrowed data, Borrowed indent, bool highlight, bool skip_keys, bool ensure_ascii,
                          bool check_circular, bool allow_nan, Borrowed default_, bool sort_keys) {
  Result<Ref> dumps = py::import_attr("json", "dumps");
  if (!dumps) return py::err(std::move(dumps).error());
  Result<Ref> dumped = py::call_kw(*dumps, {data},
                                   {{"indent", indent ? indent : Borrowed(Py_None)},
                                    {"skipkeys", flag(skip_keys)},
                                    {"ensure_ascii", flag(ensure_ascii)},
                                    {"check_circular", flag(check_circular)},
                                    {"allow_nan", flag(allow_nan)},
                                    {"default", default_ ? default_ : Borrowed(Py_None)},
                                    {"sort_keys", flag(sort_keys)}});
  if (!dumped) return py::err(std::move(dumped).error());
  if (!PyUnicode_Check(dumped->get())) return py::err(py::not_an_instance(*dumped, "str"));
  // Without ensure_ascii a lone surrogate is written as itself, which has no
  // UTF-8 form: it becomes its \uXXXX escape, the same JSON.
  Result<Ref> encoded = py::checked(PyUnicode_AsEncodedString(dumped->get(), "utf-8", "backslashreplace"));
  if (!encoded) return py::err(std::move(encoded).error());
  char* bytes = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(encoded->get(), &bytes, &size) < 0) return py::err(py::Error::fetch());
  vorn::Text t{std::string_view(bytes, static_cast<std::size_t>(size))};
  if (highlight) {
    // The indent as json.dumps uses it: none, a string, or that many spaces.
    std::optional<std::string> written_indent;
    bool known_indent = true;
    if (indent && indent.get() != Py_None) {
      if (PyUnicode_Check(indent.get())) {
        Result<std::string> s = py::from_python<std::string>(indent);
        if (s) written_indent = std::move(*s);
        else known_indent = false;
      } else if (PyLong_Check(indent.get())) {
        const long long n = PyLong_AsLongLong(indent.get());
        if (n == -1 && PyErr_Occurred()) {
          PyErr_Clear();
          known_indent = false;
        } else {
          written_indent = std::string(n > 0 && n < 4096 ? static_cast<std::size_t>(n) : 0, ' ');
          known_indent = n < 4096;
        }
      } else {
        known_indent = false;
      }
    }
    auto r = known_indent ? highlighter::json_dumped(t, written_indent, ensure_ascii) : highlighter::json(t);
    if (!r) return py::err(std::move(r).error());
  }
  t.set_no_wrap(true);
  return t;
}

Result<py::Unit> register_(PyObject* module) {
  return renderable::add_renderable_class<&to_renderable>(module, json_class());
}

}  // namespace pyvorn_native::code::json
