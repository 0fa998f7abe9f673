// The Python class Lines: a mutable list of Text objects that renders one per line.
#include "pyvorn_native/convert.h"
#include "pyvorn_native/text/internal.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::text {

namespace {

// Backs a Python list-like class whose items are owned references to Text objects. Everything that
// enters through Python passes extract_text, so indexing, popping and justifying can rely on each
// item being a Text. Reads that Python's own list already knows how to do (slices, iteration,
// repr, rendering) go through as_list, which builds a fresh list sharing the same Text objects.
// Engine code enters through make_lines instead, which wraps finished engine texts. Failures
// travel as Result values holding a Python error, and each step returns at the first one.
py::Error holds_texts() { return py::type_error("Lines holds Text instances"); }

// Returns a new reference to the same object, not a copy of the text, so a later in-place change
// to it shows up in every list that holds it.
Result<Ref> extract_text(Borrowed obj) {
  if (!py::instance_value<Text>(obj)) return err(holds_texts());
  return Ref::borrow(obj);
}

Result<Ref> as_list(const Lines& self) {
  Result<Ref> list = checked(PyList_New(static_cast<Py_ssize_t>(self.items.size())));
  if (!list) return list;
  // PyList_SetItem takes over the reference it is given. The temporary Ref adds one and release()
  // hands it on, so self.items keeps its own.
  for (std::size_t i = 0; i < self.items.size(); ++i)
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), Ref(self.items[i]).release());
  return list;
}

// A position made non-negative by adding the length; null when out of range.
std::optional<std::size_t> position(int64_t index, std::size_t length) {
  // The length is made signed before the addition so that negative indexes work. With length 3,
  // index -1 becomes 2, while -4 becomes -1 and 3 stays 3, and both of those give null.
  const auto n = static_cast<int64_t>(length);
  if (index < 0) index += n;
  if (index < 0 || index >= n) return std::nullopt;
  return static_cast<std::size_t>(index);
}

// A missing argument and None both give an empty list. If an item is refused, the partly filled
// local is dropped and no object is made.
Result<Lines> make(Borrowed lines) {
  Lines out;
  if (!lines || lines.is_none()) return out;
  Result<Unit> iterated = py::for_each(lines, [&](Borrowed item) -> Result<Unit> {
    Result<Ref> t = extract_text(item);
    if (!t) return err(std::move(t).error());
    out.items.push_back(std::move(*t));
    return Unit{};
  });
  if (!iterated) return err(std::move(iterated).error());
  return out;
}

std::size_t length(const Lines& self) { return self.items.size(); }

Result<Ref> getitem(const Lines& self, Borrowed key) {
  // Integers are answered straight from items, without building a list.
  if (PyLong_Check(key.get())) {
    Result<long long> i = py::index_as_long_long(key);
    if (!i) return err(std::move(i).error());
    std::optional<std::size_t> at = position(*i, self.items.size());
    if (!at) return err(py::index_error("list index out of range"));
    return self.items[*at];
  }
  // Any other key, such as a slice, is left to a temporary Python list, so a slice follows list
  // rules and yields a plain list, not a Lines. A key that a list refuses raises the list's own
  // error.
  Result<Ref> list = as_list(self);
  if (!list) return list;
  return checked(PyObject_GetItem(list->get(), key.get()));
}

// The index is resolved before the value is checked, so a bad index is the error reported when
// both are wrong. The slot is written last, and a failed call leaves the list as it was.
Result<Unit> setitem(Lines& self, Borrowed key, Borrowed value) {
  Result<long long> i = py::index_as_long_long(key);
  if (!i) return err(std::move(i).error());
  std::optional<std::size_t> at = position(*i, self.items.size());
  if (!at) return err(py::index_error("list index out of range"));
  Result<Ref> t = extract_text(value);
  if (!t) return err(std::move(t).error());
  self.items[*at] = std::move(*t);
  return Unit{};
}

// The iterator runs over a snapshot: appending to or popping from the Lines during a loop does not
// change which texts the loop visits.
Result<Ref> iter(const Lines& self) {
  Result<Ref> list = as_list(self);
  if (!list) return list;
  return checked(PyObject_GetIter(list->get()));
}

Result<std::string> repr(const Lines& self) {
  Result<Ref> list = as_list(self);
  if (!list) return err(std::move(list).error());
  Ref r = Ref::steal(PyObject_Repr(list->get()));
  if (!r) return err(py::Error::fetch());
  Result<std::string> s = py::from_python<std::string>(r);
  if (!s) return s;
  return "Lines(" + *s + ")";
}

Result<Unit> append(Lines& self, Borrowed line) {
  Result<Ref> t = extract_text(line);
  if (!t) return err(std::move(t).error());
  self.items.push_back(std::move(*t));
  return Unit{};
}

// Items are appended as they arrive, so those accepted before a failing one stay in the list.
Result<Unit> extend(Lines& self, Borrowed lines) {
  Result<Unit> iterated = py::for_each(lines, [&](Borrowed item) -> Result<Unit> {
    Result<Ref> t = extract_text(item);
    if (!t) return err(std::move(t).error());
    self.items.push_back(std::move(*t));
    return Unit{};
  });
  if (!iterated) return err(std::move(iterated).error());
  return Unit{};
}

Result<Ref> pop(Lines& self, std::optional<int64_t> index) {
  // Tested before position() so that an empty list gets its own message; position() would refuse
  // every index of it anyway.
  if (self.items.empty()) return err(py::index_error("pop from empty list"));
  // A missing index counts as -1: with 3 items that resolves to 2, the last one.
  std::optional<std::size_t> at = position(index.value_or(-1), self.items.size());
  if (!at) return err(py::index_error("list index out of range"));
  // The reference is moved out before the slot is erased, so ownership passes to the caller.
  Ref item = std::move(self.items[*at]);
  self.items.erase(self.items.begin() + static_cast<std::ptrdiff_t>(*at));
  return item;
}

// Works in two phases: all texts are copied and aligned first, then written back. An unknown
// overflow name or a failure in justify_lines therefore returns before any item has changed. A
// Text that occurs twice is copied twice from its original content, so it is not aligned on top of
// an earlier result.
Result<Unit> justify(Lines& self, Borrowed console, std::size_t width, std::string_view justify,
                     std::string_view overflow) {
  Result<vorn::Overflow> o = convert::overflow(overflow);
  if (!o) return err(std::move(o).error());
  std::vector<vorn::Text> copies;
  copies.reserve(self.items.size());
  for (const Ref& item : self.items) {
    Result<std::optional<vorn::Text>> t = as_text(item);
    if (!t) return err(std::move(t).error());
    // The unchecked inner dereference relies on items holding nothing but Text instances.
    copies.push_back(std::move(**t));
  }
  Result<Unit> r = justify_lines(console, copies, width, justify, *o);
  if (!r) return r;
  const bool full = justify == "full";
  // Copies and items share one index, so this depends on justify_lines keeping the number and
  // order of the texts.
  for (std::size_t i = 0; i < copies.size(); ++i) {
    // With "full", each line but the last is replaced by a new Text object, and the last is
    // updated in place. With 3 texts, slots 0 and 1 get new objects and the Text in slot 2 keeps
    // its identity. References held elsewhere to a replaced Text still see the old content.
    // Writing i + 1 on the left avoids subtracting from a size of zero.
    if (full && i + 1 < copies.size()) {
      Result<Ref> made = checked(py::to_python(Text(std::move(copies[i]))));
      if (!made) return err(std::move(made).error());
      self.items[i] = std::move(*made);
      continue;
    }
    Text* target = py::instance_value<Text>(self.items[i]);
    // The exclusive hold must be gained before the content is replaced and lasts until the end of
    // this iteration. If the Text is already in use, the call fails here, with earlier items
    // already updated.
    py::ExclusiveBorrow hold(self.items[i].get());
    if (!hold.ok()) return err(py::already_borrowed());
    target->replace(std::move(copies[i]));
  }
  return Unit{};
}

// Rendering hands back the plain list of texts; console and options have no influence on it.
Result<Ref> vorn_console(const Lines& self, Borrowed, Borrowed) { return as_list(self); }

}  // namespace

const py::Class<Lines>& lines_class() {
  // A function-local static: the class is built on the first call, once, and later calls return
  // the same object.
  static const py::Class<Lines> cls("pyvorn.text.Lines", "A list of Texts that renders one per line."
  "\n"
  "\n"
  "Arguments:\n"
  "  lines=None  Texts, or None for none.",
                                    {
                                        py::init<&make>("Lines(lines=None)"),
                                        py::len<&length>(),
                                        py::getitem<&getitem>(),
                                        py::setitem<&setitem>(),
                                        py::iter<&iter>(),
                                        py::repr<&repr>(),
                                        py::method<&append>("append", "append($self, line)", "Appends one Text."
                                        "\n"
                                        "\n"
                                        "Arguments:\n"
                                        "  line  a Text."),
                                        py::method<&extend>("extend", "extend($self, lines)", "Appends each Text."
                                        "\n"
                                        "\n"
                                        "Arguments:\n"
                                        "  lines  Texts."),
                                        py::method<&pop>("pop", "pop($self, index=-1)",
                                                         "Removes and returns the Text at index (default -1)."
                                                         "\n"
                                                         "\n"
                                                         "Arguments:\n"
                                                         "  index=-1  the position (negative: from the end)."),
                                        py::method<&justify>(
                                            "justify",
                                            "justify($self, console, width, justify=\"left\", overflow=\"fold\")",
                                            "Aligns the texts to width cells in place."
                                            "\n"
                                            "\n"
                                            "Arguments:\n"
                                            "  console          the console.\n"
                                            "  width            the width of the lines.\n"
                                            "  justify=\"left\"   \"left\", \"center\", \"right\" or \"full\".\n"
                                            "  overflow=\"fold\"  \"fold\", \"crop\", \"ellipsis\" or \"ignore\"."),
                                        py::method<&vorn_console>("__vorn_console__",
                                                                  "__vorn_console__($self, console, options)",
                                                                  "The texts, one per line."),
                                    });
  return cls;
}

// Takes the texts by value so that each can be moved into its Python object, and gives each the
// same end string. If one cannot be made, the references gathered so far are released with the
// local.
Result<Ref> make_lines(std::vector<vorn::Text> texts, const std::string& end) {
  Lines lines;
  lines.items.reserve(texts.size());
  for (vorn::Text& t : texts) {
    Result<Ref> made = checked(py::to_python(Text(std::move(t), end)));
    if (!made) return made;
    lines.items.push_back(std::move(*made));
  }
  return checked(py::to_python(std::move(lines)));
}

Result<Unit> register_lines(PyObject* module) { return py::add_class_later<&lines_class>(module, "Lines"); }

}  // namespace pyvorn_native::text
