// The conversions the table classes share.
#include <limits>

#include "pyvorn_native/box/box.h"
#include "pyvorn_native/ext/tables/tables.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/text/text.h"

namespace pyvorn_native::ext::tables {

// The order of the tests matters: bool is a subclass of int, so it must be caught before
// PyLong_Check, or True would become the integer 1 instead of the string "True". An object that
// matches none of the tests ends up as whatever py::str_of gives for it, so an unfamiliar type is
// not an error in itself.
py::Result<model::Value> value(py::Borrowed obj) {
  PyObject* o = obj.get();
  if (o == Py_None) return model::Value::empty();
  if (Py_IS_TYPE(o, &PyBool_Type)) return model::Value::str(o == Py_True ? "True" : "False");
  if (PyLong_Check(o)) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    // -1 is both a legal value and the failure mark, so a pending exception is what tells them
    // apart. An int too large for long long sets overflow without raising: 2**63 gives v == -1
    // with overflow == 1 and is kept as its digits in a string value.
    if (v == -1 && PyErr_Occurred()) return py::err(py::Error::fetch());
    if (overflow == 0) return model::Value::integer(v);
    py::Result<std::string> digits = py::str_of(obj);
    if (!digits) return py::err(std::move(digits).error());
    return model::Value::str(std::move(*digits));
  }
  if (PyFloat_Check(o)) {
    double d = PyFloat_AsDouble(o);
    if (d == -1.0 && PyErr_Occurred()) return py::err(py::Error::fetch());
    return model::Value::floating(d);
  }
  if (PyUnicode_Check(o)) {
    py::Result<std::string> s = py::from_python<std::string>(obj);
    if (!s) return py::err(std::move(s).error());
    return model::Value::str(std::move(*s));
  }
  // There are three outcomes: an error, a Text, or an empty optional for an object that is not
  // text-like, which goes on to the string fallback.
  py::Result<std::optional<vorn::Text>> t = text::as_text(obj);
  if (!t) return py::err(std::move(t).error());
  if (*t) return model::Value::text(std::move(**t));
  py::Result<std::string> s = py::str_of(obj);
  if (!s) return py::err(std::move(s).error());
  return model::Value::str(std::move(*s));
}

// Not an exact inverse of value(): a bool or an oversized int was stored as a string, so it comes
// back as a str.
py::Result<py::Ref> value_to_py(const model::Value& v) {
  switch (v.kind()) {
    case model::Value::Kind::Empty: return py::Ref::none();
    case model::Value::Kind::Int: return py::checked(PyLong_FromLongLong(*v.as_int()));
    case model::Value::Kind::Float: return py::checked(PyFloat_FromDouble(*v.as_float()));
    case model::Value::Kind::Str: return py::new_str(*v.as_str());
    case model::Value::Kind::Text: return text::from_core(*v.as_text());
  }
  return py::Ref::none();
}

// The row is built locally and returned once the whole iteration has succeeded, so a failing item
// discards what was collected before it.
py::Result<model::Row> row(py::Borrowed obj) {
  model::Row out;
  py::Result<py::Unit> r = py::for_each(obj, [&](py::Borrowed item) -> py::Result<py::Unit> {
    py::Result<model::Value> v = value(item);
    if (!v) return py::err(std::move(v).error());
    out.push_back(std::move(*v));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

py::Result<std::vector<model::Column>> columns(py::Borrowed obj) {
  std::vector<model::Column> out;
  py::Result<py::Unit> r = py::for_each(obj, [&](py::Borrowed item) -> py::Result<py::Unit> {
    if (PyUnicode_Check(item.get())) {
      py::Result<std::string> header = py::from_python<std::string>(item);
      if (!header) return py::err(std::move(header).error());
      // A plain string is shorthand for a column with this header and no options set.
      out.emplace_back(std::move(*header));
      return py::Unit{};
    }
    const PyDataColumn* c = py::instance_value<PyDataColumn>(item);
    if (!c) return py::err(py::not_an_instance(item, "DataColumn"));
    out.push_back(c->core);
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

namespace {

// A non-negative int as a column number; nothing for any other object
// (negative ints included).
py::Result<std::optional<std::size_t>> column_number(py::Borrowed obj) {
  // Bools pass this check as well, so True counts as column 1.
  if (!PyLong_Check(obj.get())) return std::optional<std::size_t>();
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(obj.get(), &overflow);
  if (v == -1 && PyErr_Occurred()) return py::err(py::Error::fetch());
  if (overflow < 0 || (overflow == 0 && v < 0)) return std::optional<std::size_t>();
  // An int above the long long range also gets here, with v unusable, so the object itself is
  // converted again and size_t decides whether it fits.
  py::Result<std::size_t> n = py::from_python<std::size_t>(obj);
  if (!n) return py::err(std::move(n).error());
  return std::optional<std::size_t>(*n);
}

}  // namespace

// Takes one column number, one SortKey, or an iterable mixing the two. 2 gives a single ascending,
// non-lexical key on column 2. Inside an iterable, -1 is not a column number and is therefore
// refused as not being a SortKey.
py::Result<std::vector<model::sort::SortKey>> sort_keys(py::Borrowed obj) {
  std::vector<model::sort::SortKey> out;
  py::Result<std::optional<std::size_t>> n = column_number(obj);
  if (!n) return py::err(std::move(n).error());
  if (*n) {
    out.push_back(model::sort::SortKey{**n, false, false});
    return out;
  }
  if (const PySortKey* k = py::instance_value<PySortKey>(obj)) {
    out.push_back(k->core);
    return out;
  }
  py::Result<py::Unit> r = py::for_each(obj, [&](py::Borrowed item) -> py::Result<py::Unit> {
    py::Result<std::optional<std::size_t>> c = column_number(item);
    if (!c) return py::err(std::move(c).error());
    if (*c) {
      out.push_back(model::sort::SortKey{**c, false, false});
      return py::Unit{};
    }
    const PySortKey* k = py::instance_value<PySortKey>(item);
    if (!k) return py::err(py::not_an_instance(item, "SortKey"));
    out.push_back(k->core);
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

// There is no shorthand here: an item must be an Aggregate. The copy shares a custom function with
// the original through its pointer.
py::Result<std::vector<model::group::Aggregate>> aggregates(py::Borrowed obj) {
  std::vector<model::group::Aggregate> out;
  py::Result<py::Unit> r = py::for_each(obj, [&](py::Borrowed item) -> py::Result<py::Unit> {
    const PyAggregate* a = py::instance_value<PyAggregate>(item);
    if (!a) return py::err(py::not_an_instance(item, "Aggregate"));
    out.push_back(a->core);
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

void FrameArgs::apply(model::Frame& frame) const {
  if (title) frame.title = title;
  if (caption) frame.caption = caption;
  // box is itself optional, so its being empty cannot say whether the caller passed it. The
  // separate flag lets an explicit "no box" replace the frame's default, while an omitted argument
  // leaves that default alone.
  if (box_given) frame.box = box;
  if (show_edge) frame.show_edge = *show_edge;
  if (expand) frame.expand = *expand;
  if (border_style) frame.border_style = *border_style;
}

py::Result<FrameArgs> frame_args(std::optional<std::string> title, std::optional<std::string> caption,
                                 py::Borrowed box, std::optional<bool> show_edge, std::optional<bool> expand,
                                 py::Borrowed border_style) {
  FrameArgs f;
  py::Result<std::optional<vorn::Style>> style = pyvorn_native::style::resolved_style(border_style);
  if (!style) return py::err(std::move(style).error());
  f.border_style = std::move(*style);
  f.title = std::move(title);
  f.caption = std::move(caption);
  // This tests for an omitted argument, not for None; a None that was passed goes to box_arg like
  // any other object.
  if (box) {
    py::Result<std::optional<vorn::Box>> b = boxes::box_arg(box);
    if (!b) return py::err(std::move(std::move(b).error().while_processing("box")));
    f.box_given = true;
    f.box = *b;
  }
  f.show_edge = show_edge;
  f.expand = expand;
  return f;
}

py::Result<model::data::TableData> data_arg(py::Borrowed obj) {
  const PyTableData* t = py::instance_value<PyTableData>(obj);
  if (!t) return py::err(py::not_an_instance(obj, "TableData"));
  // The borrow must last until the copy is made. The return value is constructed before hold is
  // destroyed, so no changing call can overlap the copy, and the caller owns the result.
  py::SharedBorrow hold(obj.get());
  if (!hold.ok()) return py::err(py::already_mutably_borrowed());
  return t->core;
}

}  // namespace pyvorn_native::ext::tables
