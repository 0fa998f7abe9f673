// Reading document text (parse_data, detect_format, format_for), the
// printable classes Document and DataJson, and the pair and style arguments
// the data classes share.
#include <fmt/format.h>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext/data/classes.h"
#include "pyvorn_native/ext/diagnostic/classes.h"
#include "pyvorn_native/py/messages.h"
#include "pyvorn_native/style/convert.h"
#include "vorn/errors.h"
#include "vorn/json_render.h"
#include "vorn/protocol.h"
#include "vorn_ext/data/format.h"
#include "vorn_ext/data/parse.h"
#include "vorn_ext/diagnostic/diagnostic.h"

namespace pyvorn_native::ext::data {

using py::Borrowed;
using py::Ref;
using vorn_ext::data::Format;

namespace {

// The values format_arg may return, tried in this order. The expected names in its error message
// are written out by hand, so a new entry here needs the same edit there.
constexpr Format::Kind FORMATS[] = {Format::Json, Format::Yaml, Format::Toml, Format::Xml, Format::Ini, Format::Dotenv};

// Compares the whole name after lowercasing, with no trimming or aliases of its own: "JSON"
// becomes "json" and can match, while " json" keeps its space and ends in a ValueError.
py::Result<Format> format_arg(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only ASCII capitals are shifted, so the outcome doesn't depend on the locale. 'J' is 74, and
    // 74 - 65 + 97 gives 106, which is 'j'. Other bytes, including those of UTF-8 sequences, pass
    // through unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (Format f : FORMATS) {
    if (f.name() == lower) return f;
  }
  // Quotes the text as the caller wrote it, not the lowercased copy.
  return py::err(py::value_error(fmt::format("invalid format {}; expected json, yaml, toml, xml, ini, dotenv",
                                             vorn::protocol::quote_literal(text))));
}

// Attributes are best effort: a value that could not be built is skipped and a failed assignment
// is cleared, so neither replaces the error that is being reported.
void set_attr(Borrowed exc, const char* name, py::Result<Ref> value) {
  if (!value) return;
  if (PyObject_SetAttrString(exc.get(), name, value->get()) < 0) PyErr_Clear();
}

// One helper serves both coordinates: `line` true reads the line, false the column. A reader error
// without a position gives None for both.
py::Result<Ref> optional_number(const std::optional<vorn_ext::data::Position>& p, bool line) {
  if (!p) return Ref::none();
  return py::checked(PyLong_FromSize_t(line ? p->line : p->column));
}

// The Python DataError of a reader's error, with its attributes.
py::Error data_error(const vorn_ext::data::DataError& e, std::string_view content, std::string_view name) {
  // Raising is left to the caller. The exception is instantiated here only so that attributes can
  // be set on the object, and if even that fails, the failure itself is returned instead.
  py::Error err = errors::DataError::new_err(e.fmt());
  Ref exc = err.instance();
  if (!exc) return py::Error::fetch();
  set_attr(exc, "format", py::new_str(e.format().name()));
  set_attr(exc, "reason", py::new_str(e.message()));
  set_attr(exc, "line", optional_number(e.position(), true));
  set_attr(exc, "column", optional_number(e.position(), false));
  {
    vorn_ext::diagnostic::Diagnostic d = e.to_diagnostic(content, name);
    // Both are read before `d` is moved into the PyDiagnostic below; reading them afterwards would
    // query a moved-from object.
    const auto view = d.view();
    const auto overflow = d.overflow();
    set_attr(exc, "diagnostic",
             py::checked(py::to_python(diagnostic::PyDiagnostic{std::move(d), std::nullopt, view, overflow})));
  }
  // Drops whatever error indicator the attribute steps may have left, so the DataError is the only
  // exception that goes back.
  PyErr_Clear();
  return py::Error::of_instance(exc);
}

// An explicit `format` wins and skips detection altogether. `name` then serves only as the label
// in the diagnostic, with "<input>" standing in when it is absent.
py::Result<Ref> parse_data(std::string_view content, std::optional<std::string_view> format,
                           std::optional<std::string_view> name) {
  std::optional<Format> f;
  if (format) {
    py::Result<Format> given = format_arg(*format);
    if (!given) return py::err(std::move(given).error());
    f = *given;
  } else {
    // Detection may find nothing. That is reported as a DataError, unlike an unknown `format`
    // argument, which is a ValueError from format_arg.
    f = Format::detect(content, name);
    if (!f) return py::err(errors::DataError::new_err("cannot detect the format; pass format="));
  }
  // The lambda limits the life of `unlocked` to the parse call. It is destroyed before the lines
  // below create Python objects, which need the interpreter lock; nothing inside the lambda may
  // touch Python.
  vorn_ext::data::DataResult<Node> doc = [&] {
    py::AllowThreads unlocked;
    return vorn_ext::data::parse(*f, content);
  }();
  if (!doc) return py::err(data_error(doc.error(), content, name.value_or("<input>")));
  // The parsed tree belongs to nobody else yet, so it is moved into a NodeRef that owns it.
  return data_node(NodeRef::own(std::move(*doc)));
}

// Uses the same detection as parse_data, so the name returned here is the format parse_data would
// pick for the same content and name. No match is None rather than an error.
std::optional<std::string> detect_format(std::string_view content, std::optional<std::string_view> name) {
  std::optional<Format> f = Format::detect(content, name);
  if (!f) return std::nullopt;
  return std::string(f->name());
}

// Looks at the file name alone, with no content to fall back on.
std::optional<std::string> format_for(std::string_view file_name) {
  std::optional<Format> f = Format::from_file_name(file_name);
  if (!f) return std::nullopt;
  return std::string(f->name());
}

// ---- Document

py::Result<PyDocument> document_new(Borrowed data, std::optional<std::string> label) {
  // Conversion of `data` comes first, so a value node_arg rejects leaves no half-made Document.
  // Highlights start empty, and the label stays unset unless given.
  py::Result<NodeRef> n = node_arg(data);
  if (!n) return py::err(std::move(n).error());
  return PyDocument{std::move(*n), {}, std::move(label)};
}

py::Result<Ref> document_node(const PyDocument& d) { return data_node(d.ref); }
std::optional<std::string> document_label(const PyDocument& d) { return d.label; }

// Builds a fresh list of text pairs at each read, in stored order, so changes a caller makes to
// the list don't reach the document.
py::Result<Ref> document_highlights(const PyDocument& d) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const auto& [p, style] : d.highlights) {
    py::Result<Ref> a = py::new_str(p.fmt());
    if (!a) return a;
    py::Result<Ref> b = py::new_str(style.definition());
    if (!b) return b;
    py::Result<Ref> pair = py::tuple_of({*a, *b});
    if (!pair) return pair;
    // PyList_Append takes its own reference, so `pair` still drops its one at the end of the
    // iteration. This differs from PyList_SetItem, which would need a release().
    if (PyList_Append(list->get(), pair->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// Carries over the tree reference, the highlights and the label, leaving the document itself
// unchanged. document_renderable applies the same three when the document is shown directly, so a
// new display setting belongs in both.
PyExplorer document_explorer(const PyDocument& d) {
  PyExplorer e;
  e.ref = d.ref;
  e.highlights = d.highlights;
  e.root_label = d.label;
  return e;
}

// ---- DataJson

py::Result<PyDataJson> data_json_new(Borrowed value) {
  py::Result<Node> n = python_node(value);
  if (!n) return py::err(std::move(n).error());
  return PyDataJson{node_json(*n, std::nullopt)};
}

}  // namespace

// Accepts a dict or an iterable of 2-tuples and keeps the order it is given. In the iterable form
// a repeated key stays as separate entries, and a two-item list such as ["a", 1] is refused
// because it is not a tuple.
py::Result<std::vector<std::pair<std::string, Ref>>> pair_items(Borrowed obj) {
  std::vector<std::pair<std::string, Ref>> out;
  if (PyDict_Check(obj.get())) {
    Py_ssize_t pos = 0;
    PyObject *k = nullptr, *v = nullptr;
    // PyDict_Next hands out borrowed references. The dict, and below each key and value, are held
    // for as long as the loop works with them, and the value's reference then moves into the
    // result.
    Ref keep = Ref::borrow(obj);
    while (PyDict_Next(obj.get(), &pos, &k, &v)) {
      Ref key = Ref::borrow(Borrowed(k));
      Ref value = Ref::borrow(Borrowed(v));
      py::Result<std::string> s = py::from_python<std::string>(key);
      if (!s) return py::err(std::move(s).error());
      out.emplace_back(std::move(*s), std::move(value));
    }
    return out;
  }
  // The lambda appends to `out` as it goes, but an error in `r` discards everything collected, so
  // callers never see a partial list.
  py::Result<py::Unit> r = py::for_each(obj, [&](Borrowed item) -> py::Result<py::Unit> {
    if (!PyTuple_Check(item.get())) return py::err(py::not_an_instance(item, "tuple"));
    const Py_ssize_t n = PyTuple_Size(item.get());
    if (n != 2) return py::err(py::tuple_length(2, static_cast<std::size_t>(n)));
    py::Result<std::string> s = py::from_python<std::string>(Borrowed(PyTuple_GetItem(item.get(), 0)));
    if (!s) return py::err(std::move(s).error());
    out.emplace_back(std::move(*s), Ref::borrow(Borrowed(PyTuple_GetItem(item.get(), 1))));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

// Separates three outcomes: a failed conversion passes on its own error, an empty optional becomes
// a TypeError, and a style is returned. The double dereference opens first the Result, then the
// optional.
py::Result<vorn::Style> required_style(Borrowed obj) {
  py::Result<std::optional<vorn::Style>> s = style::resolved_style(obj);
  if (!s) return py::err(std::move(s).error());
  if (!*s) return py::err(py::type_error("a style is required"));
  return std::move(**s);
}

py::Result<Highlights> highlight_pairs(Borrowed obj) {
  // All pairs are checked for shape before the first path is parsed. With a bad path in pair 1 and
  // a three-item tuple as pair 3, the tuple's error is the one reported.
  py::Result<std::vector<std::pair<std::string, Ref>>> items = pair_items(obj);
  if (!items) return py::err(std::move(items).error());
  Highlights out;
  for (auto& [text, style_obj] : *items) {
    py::Result<Path> p = path(text);
    if (!p) return py::err(std::move(p).error());
    py::Result<vorn::Style> s = required_style(style_obj);
    if (!s) return py::err(std::move(s).error());
    out.emplace_back(std::move(*p), std::move(*s));
  }
  return out;
}

std::unique_ptr<vorn::Renderable> document_renderable(const PyDocument& d) {
  // The Explorer is built from the node alone, so the view also receives the owner of the tree
  // that node belongs to.
  auto view = std::make_unique<SharedView<vorn_ext::data::explorer::Explorer>>(
      d.ref.owner, vorn_ext::data::explorer::Explorer(d.ref.node));
  if (d.label) view->view().root_label = d.label;
  // Highlights are applied in the order they were stored.
  for (const auto& [p, s] : d.highlights) view->view().highlight(p, s);
  return view;
}

py::Result<std::unique_ptr<vorn::Renderable>> data_json_renderable(const PyDataJson& j) {
  // The stored text goes through Json::create on each call. A refusal surfaces here, at display
  // time, as a DataError and not when the DataJson was constructed.
  vorn::VornResult<vorn::json::Json> r = vorn::json::Json::create(j.json);
  if (!r) return py::err(errors::DataError::new_err(std::string(r.error().message())));
  return std::unique_ptr<vorn::Renderable>(std::make_unique<vorn::json::Json>(std::move(*r)));
}

// The class description is a function-local static: it is built on the first call, and later calls
// return the same object. The other accessors here follow the same pattern.
const py::Class<PyDocument>& document_class() {
  static const py::Class<PyDocument> cls(
      "pyvorn.ext.data.Document",
      "`Document(data, *, label=None)`: a data tree on its way to being shown,\nwith the label and highlights "
      "transforms decided. Renders as its\nexplorer.",
      {
          py::init<&document_new>("Document(data, *, label=None)"),
          py::getter<&document_node>("node", ""),
          py::getter<&document_label>("label", ""),
          py::getter<&document_highlights>("highlights", "`(path, style)` for each highlighted line."),
          py::method<&document_explorer>("explorer", "explorer($self)",
                                         "An `Explorer` over the document, with its label and highlights."),
      });
  return cls;
}

// Lists a constructor and no getters, so the JSON text is not exposed as an attribute by this
// table.
const py::Class<PyDataJson>& data_json_class() {
  static const py::Class<PyDataJson> cls(
      "pyvorn.ext.data.DataJson", "`data_json(value)`: a Python value as highlighted JSON (core's `JSON`).",
      {
          py::init<&data_json_new>("DataJson(value)"),
      });
  return cls;
}

// The signature text and the C++ parameter list are separate but must agree: both give content,
// format, name in that order.
const py::Functions& parse_data_function() {
  static const py::Functions fns{{
      py::function<&parse_data>(
          "parse_data", "parse_data(content, format=None, *, name=None)",
          "`parse(content, format=None, *, name=None)`: parse JSON, YAML, TOML,\nXML, INI or dotenv into a "
          "`DataNode`. Without `format` it is detected\nfrom `name` (a file name) and the content."),
  }};
  return fns;
}

const py::Functions& detect_format_function() {
  static const py::Functions fns{{
      py::function<&detect_format>(
          "detect_format", "detect_format(content, name=None)",
          "`detect_format(content, name=None)`: the format of `content` (a file name\nhelps), or `None`."),
  }};
  return fns;
}

const py::Functions& format_for_function() {
  static const py::Functions fns{{
      py::function<&format_for>("format_for", "format_for(file_name)",
                                "`format_for(file_name)`: the format a file name implies, or `None`."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::data
