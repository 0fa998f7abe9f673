// The diff module's functions and the op conversions its classes share.
#include <fmt/format.h>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/diff/classes.h"
#include "vorn/protocol.h"

namespace pyvorn_native::ext::diff {

using py::Borrowed;
using py::Ref;

namespace {

py::Result<Ref> size_pair(std::size_t a, std::size_t b) {
  // Used for token offsets, which are positions inside an existing Python string and so fit a
  // Py_ssize_t. The casts match the two `n` codes of the variadic call.
  return py::checked(Py_BuildValue("(nn)", Py_ssize_t(a), Py_ssize_t(b)));
}

// Sizes above PY_SSIZE_T_MAX cannot come from Python; ranges read back from
// Python ops may still hold any non-negative int, written as unsigned.
py::Result<Ref> range_tuple(model::Range r) {
  return py::checked(Py_BuildValue("(KK)", (unsigned long long)r.first, (unsigned long long)r.second));
}

// Takes the error by value and returns it, so that a caller can name the failing argument and
// return the error in one expression.
py::Error noted(py::Error e, std::string_view name) {
  e.while_processing(name);
  return e;
}

// ---- diff_sequences

py::Result<Ref> diff_sequences(Borrowed old_items, Borrowed new_items) {
  // Maps each distinct item to a small integer so that the engine can compare numbers instead of
  // calling Python. One dict serves both sequences, which is what makes equal items on the two
  // sides get the same id. With old ["a", "b", "a"] and new ["b", "c"] the ids are 0, 1, 0 and 1,
  // 2.
  py::Result<Ref> ids = py::checked(PyDict_New());
  if (!ids) return ids;
  auto intern = [&](Borrowed seq, std::vector<uint32_t>& out, const char* name) -> py::Result<py::Unit> {
    py::Result<py::Unit> r = py::for_each(seq, [&](Borrowed item) -> py::Result<py::Unit> {
      // Lookup follows Python's hashing and equality, so 1, 1.0 and True count as the same item.
      // The result is a borrowed reference, read at once and not kept.
      PyObject* known = PyDict_GetItemWithError(ids->get(), item.get());
      if (known) {
        out.push_back(uint32_t(PyLong_AsUnsignedLong(known)));
        return py::Unit{};
      }
      // A null result means either a new item or a failed lookup, as with an unhashable list. Only
      // the pending Python error tells them apart, so this test has to come before the item is
      // added.
      if (PyErr_Occurred()) return py::err(py::Error::fetch());
      // The dict's size before the insertion is the next free id, which keeps ids dense and
      // starting at 0.
      const Py_ssize_t next = PyDict_Size(ids->get());
      // Ids are stored as uint32_t; stopping here keeps two different items from wrapping round to
      // the same id.
      if (next >= Py_ssize_t(UINT32_MAX)) return py::err(py::overflow_error("too many distinct items to diff"));
      Ref id = Ref::steal(PyLong_FromSsize_t(next));
      if (!id || PyDict_SetItem(ids->get(), item.get(), id.get()) < 0) return py::err(py::Error::fetch());
      out.push_back(uint32_t(next));
      return py::Unit{};
    });
    if (!r) return py::err(noted(std::move(r).error(), name));
    return r;
  };
  std::vector<uint32_t> a, b;
  // The old side is numbered first, so ids grow in order of first appearance across old and then
  // new.
  if (auto r = intern(old_items, a, "old"); !r) return py::err(std::move(r).error());
  if (auto r = intern(new_items, b, "new"); !r) return py::err(std::move(r).error());
  return op_list(model::diff_ids(a, b));
}

// ---- diff_lines

py::Result<std::vector<std::string>> line_list(Borrowed obj, const char* name) {
  // Accepts lists and tuples only. A str is iterable too, but would be read as one line per
  // character, so it is refused along with generators and other iterables.
  if (!obj || PyUnicode_Check(obj.get()) || !(PyList_Check(obj.get()) || PyTuple_Check(obj.get()))) {
    return py::err(noted(py::not_an_instance(obj, "list"), name));
  }
  std::vector<std::string> out;
  py::Result<py::Unit> r = py::for_each(obj, [&](Borrowed item) -> py::Result<py::Unit> {
    py::Result<std::string> s = py::from_python<std::string>(item);
    if (!s) return py::err(std::move(s).error());
    out.push_back(std::move(*s));
    return py::Unit{};
  });
  // Covers a bad element as well as a failed iteration, so both are reported under the argument's
  // name.
  if (!r) return py::err(noted(std::move(r).error(), name));
  return out;
}

py::Result<Ref> diff_lines(Borrowed old_lines, Borrowed new_lines) {
  py::Result<std::vector<std::string>> a = line_list(old_lines, "old");
  if (!a) return py::err(std::move(a).error());
  py::Result<std::vector<std::string>> b = line_list(new_lines, "new");
  if (!b) return py::err(std::move(b).error());
  // These views point into the strings owned by `a` and `b`, which must stay alive and unmoved
  // until the diff is done.
  const std::vector<std::string_view> av(a->begin(), a->end()), bv(b->begin(), b->end());
  return op_list(model::diff_lines(av, bv));
}

// ---- word and character diffs

py::Result<Ref> text_ops(std::string_view old_text, std::string_view new_text, const std::vector<model::Op>& ops) {
  // The engine's offsets index the UTF-8 bytes, while Python counts characters, so each side needs
  // an index over its own text. For "éa" against "éb" the changed letter sits at bytes 2 to 3,
  // because "é" takes two bytes, and is reported as 1 to 2.
  const common::CharIndex a(old_text), b(new_text);
  std::vector<model::Op> converted;
  converted.reserve(ops.size());
  for (const model::Op& op : ops) {
    // Old offsets go through `a` and new offsets through `b`. Mixing them would shift the ranges
    // whenever the two texts differ in their multi-byte characters.
    converted.push_back({op.tag, a.char_of(op.old_start), a.char_of(op.old_end), b.char_of(op.new_start),
                         b.char_of(op.new_end)});
  }
  return op_list(converted);
}

py::Result<Ref> diff_words(std::string_view old_text, std::string_view new_text) {
  // The `model::` qualifier matters: without it the name would find this function itself and not
  // the engine's.
  return text_ops(old_text, new_text, model::diff_words(old_text, new_text));
}

py::Result<Ref> diff_chars(std::string_view old_text, std::string_view new_text) {
  return text_ops(old_text, new_text, model::diff_chars(old_text, new_text));
}

py::Result<Ref> tokenize(std::string_view text) {
  // Tokens are found as byte ranges and turned into character offsets the same way as in
  // `text_ops`.
  const common::CharIndex index(text);
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const model::Range& t : model::tokenize(text)) {
    py::Result<Ref> item = size_pair(index.char_of(t.first), index.char_of(t.second));
    if (!item) return item;
    if (PyList_Append(list->get(), item->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// ---- hunks

py::Result<std::string> hunk_header_fn(Borrowed old_range, Borrowed new_range) {
  // The old range is fully read before the new one, so if both are bad the error names "old".
  py::Result<model::Range> o = range_arg(old_range);
  if (!o) return py::err(noted(std::move(o).error(), "old"));
  py::Result<model::Range> n = range_arg(new_range);
  if (!n) return py::err(noted(std::move(n).error(), "new"));
  return model::hunk_header(o->first, o->second, n->first, n->second);
}

py::Result<Ref> group_hunks_fn(Borrowed ops, std::size_t context) {
  // All ops are read before any grouping starts, so one bad op fails the call without building a
  // hunk.
  std::vector<model::Op> read;
  py::Result<py::Unit> r = py::for_each(ops, [&](Borrowed item) -> py::Result<py::Unit> {
    py::Result<model::Op> op = op_arg(item);
    if (!op) return py::err(std::move(op).error());
    read.push_back(*op);
    return py::Unit{};
  });
  if (!r) return py::err(noted(std::move(r).error(), "ops"));
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  // The loop keeps the returned container alive until it ends, so each hunk can be moved into its
  // Python object without copying its contents.
  for (model::Hunk& h : model::group_hunks(read, context)) {
    Ref item = Ref::steal(py::to_python(PyHunk{std::move(h)}));
    if (!item || PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<Ref> tuple_item(Borrowed tuple, Py_ssize_t index, Py_ssize_t want) {
  (void)want;
  PyObject* item = PyTuple_GetItem(tuple.get(), index);
  if (!item) return py::err(py::Error::fetch());
  // PyTuple_GetItem lends its reference; taking an own one keeps the item alive while the caller
  // converts it, even if that outlasts the tuple.
  return Ref::borrow(Borrowed(item));
}

// Separates a wrong type (TypeError) from a wrong length (ValueError), and must succeed before
// `tuple_item` is used, which does not check the type itself.
py::Result<py::Unit> expect_tuple(Borrowed obj, Py_ssize_t len) {
  if (!PyTuple_Check(obj.get())) return py::err(py::not_an_instance(obj, "tuple"));
  const Py_ssize_t have = PyTuple_Size(obj.get());
  if (have != len) {
    return py::err(py::value_error(fmt::format("expected tuple of length {}, but got tuple of length {}", len, have)));
  }
  return py::Unit{};
}

}  // namespace

py::Result<Ref> op_tuple(const model::Op& op) {
  // The tag and both ranges are made in turn, and a failure in one returns at once; the parts
  // already made are released by their Refs.
  py::Result<Ref> tag = py::new_str(model::tag_name(op.tag));
  if (!tag) return tag;
  py::Result<Ref> o = range_tuple(op.old());
  if (!o) return o;
  py::Result<Ref> n = range_tuple(op.new_range());
  if (!n) return n;
  return py::tuple_of({*tag, *o, *n});
}

py::Result<Ref> op_list(std::span<const model::Op> ops) {
  // The list starts with its full length and empty slots, so each index must be filled before it
  // is handed out. If an op fails midway the list is dropped here, which Python allows with slots
  // still empty.
  py::Result<Ref> list = py::checked(PyList_New(Py_ssize_t(ops.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    py::Result<Ref> t = op_tuple(ops[i]);
    if (!t) return t;
    PyList_SetItem(list->get(), Py_ssize_t(i), t->release());  // steals the reference
  }
  return list;
}

py::Result<model::Range> range_arg(Borrowed obj) {
  if (auto t = expect_tuple(obj, 2); !t) return py::err(std::move(t).error());
  std::size_t v[2] = {0, 0};
  for (Py_ssize_t i = 0; i < 2; ++i) {
    py::Result<Ref> item = tuple_item(obj, i, 2);
    if (!item) return py::err(std::move(item).error());
    // Both bounds go through the unsigned conversion, which is why a negative number is an error
    // and not a huge offset.
    py::Result<std::size_t> n = py::from_python<std::size_t>(*item);
    if (!n) return py::err(std::move(n).error());
    v[i] = *n;
  }
  return model::Range{v[0], v[1]};
}

py::Result<model::Op> op_arg(Borrowed obj) {
  if (auto t = expect_tuple(obj, 3); !t) return py::err(std::move(t).error());
  py::Result<Ref> tag_obj = tuple_item(obj, 0, 3);
  if (!tag_obj) return py::err(std::move(tag_obj).error());
  py::Result<std::string> tag = py::from_python<std::string>(*tag_obj);
  if (!tag) return py::err(std::move(tag).error());
  model::Op op;
  // Tags are matched exactly, with no change of case, unlike layout names: "Equal" is refused.
  if (*tag == "equal") {
    op.tag = model::OpTag::Equal;
  } else if (*tag == "delete") {
    op.tag = model::OpTag::Delete;
  } else if (*tag == "insert") {
    op.tag = model::OpTag::Insert;
  } else {
    return py::err(py::value_error("invalid op tag " + vorn::protocol::quote_literal(*tag) +
                                   "; expected equal, delete or insert"));
  }
  model::Range ranges[2];
  for (Py_ssize_t i = 1; i < 3; ++i) {
    py::Result<Ref> r = tuple_item(obj, i, 3);
    if (!r) return py::err(std::move(r).error());
    py::Result<model::Range> range = range_arg(*r);
    if (!range) return py::err(std::move(range).error());
    // Tuple items 1 and 2 land in slots 0 and 1. So ("delete", (2, 4), (2, 2)) gives old 2 to 4
    // and new 2 to 2, an empty new side.
    ranges[i - 1] = *range;
  }
  op.old_start = ranges[0].first;
  op.old_end = ranges[0].second;
  op.new_start = ranges[1].first;
  op.new_end = ranges[1].second;
  return op;
}

const py::Functions& diff_functions() {
  // Built once on the first call; registration receives this same table each time.
  static const py::Functions fns{{
      py::function<&diff_sequences>("diff_sequences", "diff_sequences(old, new)",
                                    "`diff_sequences(old, new)`: Myers' diff of two sequences of hashable\nPython "
                                    "values, as `(tag, old_range, new_range)` runs."),
      py::function<&diff_lines>("diff_lines", "diff_lines(old, new)",
                                "`diff_lines(old, new)`: a line diff of two lists of lines."),
      py::function<&diff_words>("diff_words", "diff_words(old, new)",
                                "`diff_words(old, new)`: a word diff; ranges are character offsets."),
      py::function<&diff_chars>("diff_chars", "diff_chars(old, new)",
                                "`diff_chars(old, new)`: a character diff; ranges are character offsets."),
      py::function<&tokenize>("tokenize", "tokenize(text)",
                              "`tokenize(text)`: word, whitespace and punctuation tokens as\n`(start, end)` "
                              "character offsets."),
      py::function<&hunk_header_fn>("hunk_header", "hunk_header(old, new)",
                                    "`hunk_header(old_range, new_range)`: `@@ -a,b +c,d @@` for 0-based ranges."),
      py::function<&group_hunks_fn>("group_hunks", "group_hunks(ops, context=3)",
                                    "`group_hunks(ops, context=3)`: runs grouped into hunks."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::diff
