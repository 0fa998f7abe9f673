// RecordField, Record, RecordsTable and records_table.
#include <fmt/format.h>

#include "pyvorn_native/convert.h"
#include "pyvorn_native/ext/inspect/inspect.h"
#include "pyvorn_native/style/convert.h"

namespace pyvorn_native::ext::inspect {

using py::Borrowed;
using py::Ref;
namespace derive = vorn_ext::derive;

namespace {

// A str as it is, anything else as its str().
py::Result<std::string> value_text(Borrowed value) {
  // PyUnicode_Check also accepts subclasses of str, so those take the direct conversion too. Any
  // other object, such as 5, goes through str() and gives "5".
  if (PyUnicode_Check(value.get())) return py::from_python<std::string>(value);
  return py::str_of(value);
}

// Sets only the label and the text and leaves the other members at the defaults of Field. Dict
// entries and tuples stop here; field_new goes on to fill in style, justify and highlight.
py::Result<derive::Field> plain_field(std::string label, Borrowed value) {
  py::Result<std::string> text = value_text(value);
  if (!text) return py::err(std::move(text).error());
  derive::Field f;
  f.label = std::move(label);
  f.value = std::move(*text);
  return f;
}

// The comparison is exact, so "Panel" is refused with a ValueError that quotes the given text.
py::Result<derive::Presentation> presentation_arg(std::string_view text) {
  if (text == "fields") return derive::Presentation::Fields;
  if (text == "panel") return derive::Presentation::Panel;
  if (text == "table") return derive::Presentation::Table;
  return py::err(py::value_error(
      fmt::format("invalid presentation {}; expected fields, panel or table", convert::quoted(text))));
}

py::Result<PyRecordField> field_new(std::string label, Borrowed value, Borrowed style, std::string justify,
                                    bool highlight) {
  // The value becomes text at construction, so a later change to the object does not show in the
  // field. Errors surface in the order value, style, justify.
  py::Result<derive::Field> f = plain_field(std::move(label), value);
  if (!f) return py::err(std::move(f).error());
  py::Result<std::optional<vorn::Style>> s = pyvorn_native::style::resolved_style(style);
  if (!s) return py::err(std::move(s).error());
  f->style = std::move(*s);
  py::Result<vorn::Justify> j = convert::justify(justify);
  if (!j) return py::err(std::move(j).error());
  f->justify = *j;
  f->highlight = highlight;
  return PyRecordField{std::move(*f)};
}

std::string field_label(const PyRecordField& f) { return f.core.label; }
std::string field_value(const PyRecordField& f) { return f.core.value; }

// The fields of a dict, or of an iterable of RecordFields and (label, value)
// tuples.
py::Result<std::vector<derive::Field>> fields_arg(Borrowed obj) {
  std::vector<derive::Field> out;
  // Iterating a dict would yield only its keys, so it needs a branch of its own. Subclasses of
  // dict come here too.
  if (PyDict_Check(obj.get())) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(obj.get(), &pos, &key, &value)) {
      // PyDict_Next lends its references, and the str() calls below can run Python code. Owning
      // both objects keeps them alive for the whole pass.
      Ref k = Ref::borrow(key), v = Ref::borrow(value);
      // Keys need not be str: {1: "a"} gives a field labelled "1".
      py::Result<std::string> label = py::str_of(k);
      if (!label) return py::err(std::move(label).error());
      py::Result<derive::Field> f = plain_field(std::move(*label), v);
      if (!f) return py::err(std::move(f).error());
      out.push_back(std::move(*f));
    }
    return out;
  }
  py::Result<py::Unit> r = py::for_each(obj, [&](Borrowed item) -> py::Result<py::Unit> {
    if (const PyRecordField* rf = py::instance_value<PyRecordField>(item)) {
      // Copies the whole field, so its style, justify and highlight are kept. Equal labels are not
      // merged; the fields stay in the order in which they come.
      out.push_back(rf->core);
      return py::Unit{};
    }
    // Comes before the size check, since PyTuple_Size needs a tuple. A two-item list such as ["a",
    // 1] is refused here.
    if (!PyTuple_Check(item.get())) return py::err(py::not_an_instance(item, "PyTuple"));
    const Py_ssize_t n = PyTuple_Size(item.get());
    // ("a", 1, 2) ends with "expected tuple of length 2, but got tuple of length 3". Past this
    // point indexes 0 and 1 exist, so the PyTuple_GetItem calls below cannot fail.
    if (n != 2) {
      return py::err(py::value_error(fmt::format("expected tuple of length 2, but got tuple of length {}", n)));
    }
    py::Result<std::string> label = py::from_python<std::string>(PyTuple_GetItem(item.get(), 0));
    if (!label) return py::err(std::move(label).error());
    py::Result<derive::Field> f = plain_field(std::move(*label), PyTuple_GetItem(item.get(), 1));
    if (!f) return py::err(std::move(f).error());
    out.push_back(std::move(*f));
    return py::Unit{};
  });
  // Adds the name of the argument to an error met while iterating. Errors from the dict branch
  // have already returned without it.
  if (!r) return py::err(std::move(std::move(r).error().while_processing("fields")));
  return out;
}

// A missing title stays unset here, unlike in object_record, which falls back to the name of the
// type. The fields are converted before the presentation is checked.
py::Result<PyRecord> record_new(Borrowed fields, std::optional<std::string> title, std::string presentation) {
  py::Result<std::vector<derive::Field>> fs = fields_arg(fields);
  if (!fs) return py::err(std::move(fs).error());
  py::Result<derive::Presentation> p = presentation_arg(presentation);
  if (!p) return py::err(std::move(p).error());
  PyRecord r;
  r.core.fields = std::move(*fs);
  r.core.title = std::move(title);
  r.core.presentation = *p;
  return r;
}

// The record `from_object` makes: a dataclass's fields, else the public
// entries of `__dict__`, values as their repr, titled by the type's name.
py::Result<derive::CoreRecord> object_record(Borrowed obj, std::optional<std::string> title,
                                             std::string_view presentation) {
  derive::CoreRecord rec;
  py::Result<Ref> is_dataclass = py::import_attr("dataclasses", "is_dataclass");
  if (!is_dataclass) return py::err(std::move(is_dataclass).error());
  py::Result<Ref> test = py::call(*is_dataclass, obj);
  if (!test) return py::err(std::move(test).error());
  py::Result<bool> yes = py::truth(*test);
  if (!yes) return py::err(std::move(yes).error());
  // Used by both branches below. Since it takes the repr, the string a shows as 'a' with its
  // quotes, while plain_field would show it bare.
  auto add = [&](std::string name, Borrowed value) -> py::Result<py::Unit> {
    py::Result<std::string> repr = py::repr_of(value);
    if (!repr) return py::err(std::move(repr).error());
    derive::Field f;
    f.label = std::move(name);
    f.value = std::move(*repr);
    rec.fields.push_back(std::move(f));
    return py::Unit{};
  };
  if (*yes) {
    py::Result<Ref> fields = py::import_attr("dataclasses", "fields");
    if (!fields) return py::err(std::move(fields).error());
    py::Result<Ref> list = py::call(*fields, obj);
    if (!list) return py::err(std::move(list).error());
    // Each name is needed twice: as a Python str to read the attribute, and as a std::string for
    // the label. Names with a leading underscore are kept here, unlike in the `__dict__` branch.
    py::Result<py::Unit> r = py::for_each(*list, [&](Borrowed field) -> py::Result<py::Unit> {
      py::Result<Ref> name = py::getattr(field, "name");
      if (!name) return py::err(std::move(name).error());
      py::Result<std::string> n = py::from_python<std::string>(*name);
      if (!n) return py::err(std::move(n).error());
      // Reads through normal attribute access, so a field missing on the object ends the whole
      // record with the AttributeError.
      py::Result<Ref> value = py::checked(PyObject_GetAttr(obj.get(), name->get()));
      if (!value) return py::err(std::move(value).error());
      return add(std::move(*n), *value);
    });
    if (!r) return py::err(std::move(r).error());
  } else {
    py::Result<Ref> dict = py::optional_attr(obj, "__dict__");
    if (!dict) return py::err(std::move(dict).error());
    // An object without `__dict__`, such as an int, is not an error: it gives a record with a
    // title and no fields.
    if (*dict) {
      // The `__dict__` of a class is a mappingproxy and not a dict, so a class that is not a
      // dataclass is refused here.
      if (!PyDict_Check(dict->get())) return py::err(py::not_an_instance(*dict, "dict"));
      // A copy of the items, so that a repr changing the object cannot
      // change the dict under the walk.
      py::Result<Ref> items = py::checked(PyDict_Items(dict->get()));
      if (!items) return py::err(std::move(items).error());
      py::Result<py::Unit> r = py::for_each(*items, [&](Borrowed item) -> py::Result<py::Unit> {
        // PyDict_Items yields (key, value) tuples, so no length check is needed. Both references
        // are borrowed from the tuple, which the list keeps alive during the call.
        Borrowed key = PyTuple_GetItem(item.get(), 0);
        py::Result<std::string> k = py::from_python<std::string>(key);
        if (!k) return py::err(std::move(k).error());
        // Skips "_x" and "__y" alike. An empty key is kept, and testing for it first keeps the
        // index off an empty string.
        if (!k->empty() && (*k)[0] == '_') return py::Unit{};
        return add(std::move(*k), PyTuple_GetItem(item.get(), 1));
      });
      if (!r) return py::err(std::move(r).error());
    }
  }
  // Only a missing title falls back to the type's name; an explicit "" is kept.
  if (title) {
    rec.title = std::move(title);
  } else {
    py::Result<Ref> name = py::getattr(reinterpret_cast<PyObject*>(Py_TYPE(obj.get())), "__name__");
    if (!name) return py::err(std::move(name).error());
    py::Result<std::string> n = py::from_python<std::string>(*name);
    if (!n) return py::err(std::move(n).error());
    rec.title = std::move(*n);
  }
  // Checked last, so an unknown presentation is reported only after the reprs of the values have
  // run.
  py::Result<derive::Presentation> p = presentation_arg(presentation);
  if (!p) return py::err(std::move(p).error());
  rec.presentation = *p;
  return rec;
}

// The class argument is unnamed and unused: the result is a PyRecord whichever class the call came
// through.
py::Result<PyRecord> record_from_object(py::TypeArg, Borrowed obj, std::optional<std::string> title,
                                        std::string presentation) {
  py::Result<derive::CoreRecord> rec = object_record(obj, std::move(title), presentation);
  if (!rec) return py::err(std::move(rec).error());
  return PyRecord{std::move(*rec)};
}

std::optional<std::string> record_title(const PyRecord& r) { return r.core.title; }

py::Result<Ref> record_fields(const PyRecord& r) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const derive::Field& f : r.core.fields) {
    // to_python returns a new reference, which steal() takes over. Each item wraps a copy of the
    // field, so the list is independent of the record. A null item and a failed append both leave
    // an exception for fetch().
    Ref item = Ref::steal(py::to_python(PyRecordField{f}));
    if (!item || PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<PyRecordsTable> records_table_fn(Borrowed records) {
  PyRecordsTable t;
  py::Result<py::Unit> r = py::for_each(records, [&](Borrowed item) -> py::Result<py::Unit> {
    // Records are copied as they are, and other items are turned into records first, so both kinds
    // may be mixed in one call and keep their order.
    if (const PyRecord* rec = py::instance_value<PyRecord>(item)) {
      t.records.push_back(rec->core);
      return py::Unit{};
    }
    // "fields" is a valid presentation, so any error from here comes from reading the object.
    py::Result<derive::CoreRecord> rec = object_record(item, std::nullopt, "fields");
    if (!rec) return py::err(std::move(rec).error());
    // object_record titles the row with the type's name when none is given; that title is dropped
    // here, while a Record passed in keeps its own.
    rec->title.reset();
    t.records.push_back(std::move(*rec));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return t;
}

}  // namespace

std::unique_ptr<vorn::Renderable> record_renderable(const PyRecord& r) {
  return std::make_unique<derive::CoreRecord>(r.core);
}

std::unique_ptr<vorn::Renderable> records_table_renderable(const PyRecordsTable& r) {
  // Copies the rows into a new BuiltRecords, so one table object can be drawn more than once.
  auto built = std::make_unique<derive::BuiltRecords>();
  built->records = r.records;
  return built;
}

const py::Class<PyRecordField>& record_field_class() {
  static const py::Class<PyRecordField> cls(
      "pyvorn.ext.derive.RecordField",
      "`RecordField(label, value, *, style=None, justify=\"left\", highlight=True)`: one\nlabelled value of a "
      "`Record`; the value shows as its `str`, highlighted like a\nrepr.",
      {
          py::init<&field_new>("RecordField(label, value, *, style=None, justify=\"left\", highlight=True)"),
          py::getter<&field_label>("label", ""),
          py::getter<&field_value>("value", ""),
      });
  return cls;
}

const py::Class<PyRecord>& record_class() {
  static const py::Class<PyRecord> cls(
      "pyvorn.ext.derive.Record",
      "`Record(fields, *, title=None, presentation=\"fields\")`: labelled values shown as\na grid (`fields`), a "
      "titled panel (`panel`) or a one-row table (`table`);\n`fields` is a dict or `RecordField`s and "
      "`(label, value)` tuples.",
      {
          py::init<&record_new>("Record(fields, *, title=None, presentation=\"fields\")"),
          py::classmethod<&record_from_object>(
              "from_object", "from_object($cls, obj, *, title=None, presentation=\"fields\")",
              "A record of a dataclass's fields or an object's public `__dict__` entries,\ntitled with the class "
              "name, values shown as their `repr`."),
          py::getter<&record_title>("title", ""),
          py::getter<&record_fields>("fields", ""),
      });
  return cls;
}

// The member list is empty, with no py::init, so in the code here instances come from
// records_table().
const py::Class<PyRecordsTable>& records_table_class() {
  static const py::Class<PyRecordsTable> cls("pyvorn.ext.derive.RecordsTable",
                                             "Many records as one table, one column per field label.", {});
  return cls;
}

const py::Functions& record_functions() {
  static const py::Functions fns{{
      py::function<&records_table_fn>("records_table", "records_table(records)",
                                      "`Record`s or dataclass instances laid out as the rows of one table."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::inspect
