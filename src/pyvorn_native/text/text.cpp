// The Python class Text: construction, properties, protocols, styling,
// appending and copying, and the class table of every Text member (the layout
// methods are written in layout.cpp, the output methods in output.cpp).
#include "pyvorn_native/text/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "pyvorn_native/color/convert.h"
#include "pyvorn_native/convert.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/limits.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/text/internal.h"
#include "vorn/ansi.h"
#include "vorn/emoji.h"
#include "vorn/markup.h"
#include "vorn/text_render.h"

namespace pyvorn_native::text {

// Backs the Python Text with a core vorn::Text, an `end` string and a cached character count.
// Arguments are turned into core values before the core is changed, through edit when the
// characters change, edit_spans when only styles or settings do, and append_with when text is
// added at the end. Python counts offsets in characters while core spans hold bytes, so the ops
// helpers convert between them. Methods that return the object itself take an exclusive hold on it
// first. The table in text_class ties the functions to their Python names, and register_ adds the
// class to the module.
std::size_t Text::chars() const {
  if (chars_ == NOT_COUNTED) chars_ = ops::char_count(core_.plain());
  return chars_;
}

// Keeps the cached count right after an append by counting just the new bytes. This holds only if
// chars_ was already the count of the first `before` bytes: with "abc" counted as 3 and "dé"
// added, `before` is 3, the tail has 3 bytes but 2 characters, and chars_ becomes 5.
void Text::count_added(std::size_t before) const {
  const std::string_view plain = core_.plain();
  // A text shorter than `before` did not simply grow, so the cache is dropped and chars() counts
  // afresh on its next call.
  if (before > plain.size()) {
    chars_ = NOT_COUNTED;
    return;
  }
  chars_ += ops::char_count(plain.substr(before));
}

// ---- helpers

PyObject* assertion_error_type() { return PyExc_AssertionError; }
PyObject* zero_division_error_type() { return PyExc_ZeroDivisionError; }

// Has three outcomes: a Text to read, a null pointer for an object of another type, and an error
// for a Text that is held exclusively. Callers therefore test the Result first and the pointer
// second; contains turns null into False, compare into NotImplemented, and copy_styles into a
// TypeError.
Result<const Text*> peek(Borrowed obj) {
  const Text* t = py::instance_value<Text>(obj);
  if (!t) return static_cast<const Text*>(nullptr);
  if (reinterpret_cast<py::InstanceHeader*>(obj.get())->borrow < 0) return err(py::already_mutably_borrowed());
  return t;
}

// Returns a copy of the core, so the caller can go on to change another text without keeping a
// pointer into this object.
Result<std::optional<vorn::Text>> as_text(Borrowed obj) {
  Result<const Text*> t = peek(obj);
  if (!t) return err(std::move(t).error());
  if (!*t) return std::optional<vorn::Text>();
  return std::optional<vorn::Text>((*t)->core());
}

const vorn::Text* core_of(Borrowed obj) {
  const Text* t = py::instance_value<Text>(obj);
  return t ? &t->core() : nullptr;
}

// Only the core is passed on, so the `end` of the text it was cut from is not carried over.
Result<Ref> from_core(vorn::Text text) { return checked(py::to_python(Text(std::move(text)))); }

Result<Ref> lines_from_core(std::vector<vorn::Text> texts) { return make_lines(std::move(texts)); }

std::unique_ptr<vorn::Renderable> to_renderable(const Text& text) {
  return std::make_unique<vorn::TextRenderable>(text.core());
}

// A missing argument, None and an empty string all mean no base style and give the same null
// StyleType, which base_style_object later shows to Python as an empty string. A Style is taken by
// its core, and an object that is neither a Style nor a str is refused with the shared style type
// error.
Result<vorn::StyleType> base_style(Borrowed obj) {
  if (!obj || obj.is_none()) return vorn::StyleType();
  if (const style::PyStyle* s = style::as_style(obj)) return vorn::StyleType(s->core);
  if (PyUnicode_Check(obj.get())) {
    Result<std::string_view> v = py::from_python<std::string_view>(obj);
    if (!v) return err(std::move(v).error());
    if (v->empty()) return vorn::StyleType();
    return vorn::StyleType(std::string(*v));
  }
  return err(style::style_type_error());
}

// Stricter than base_style: null and None are errors, and an empty string is passed on as a string
// and not turned into the null style. Callers that accept a missing style test for it first, as
// append_value does with has_style and truth.
Result<vorn::StyleType> span_style(Borrowed obj) {
  if (obj) {
    if (const style::PyStyle* s = style::as_style(obj)) return vorn::StyleType(s->core);
    if (PyUnicode_Check(obj.get())) {
      Result<std::string_view> v = py::from_python<std::string_view>(obj);
      if (!v) return err(std::move(v).error());
      return vorn::StyleType(std::string(*v));
    }
  }
  return err(style::style_type_error());
}

// None and a missing argument both give an empty optional, so callers that want another default
// for a missing one, as from_ansi and assemble do with 8, test for null before they call. Zero and
// negative values raise ValueError, and the size is checked against MAX_DIMENSION before it is
// returned.
Result<std::optional<std::size_t>> tab_size_arg(Borrowed obj) {
  if (!obj || obj.is_none()) return std::optional<std::size_t>();
  Result<int64_t> v = convert::index(obj);
  if (!v) return err(std::move(v).error().while_processing("tab_size"));
  // Has to come before the cast to uint64_t below, which would turn -1 into a huge number.
  if (*v <= 0) return err(py::value_error(fmt::format("tab_size must be a positive int or None, got {}", *v)));
  auto ok = limits::check_alloc("tab_size", static_cast<uint64_t>(*v), limits::MAX_DIMENSION);
  if (!ok) return err(std::move(ok).error());
  return std::optional<std::size_t>(static_cast<std::size_t>(*v));
}

// The meta is converted to the core form only to check it, and that result is dropped. The Style
// itself is made by calling the Python classmethod from_meta, so the caller gets a Style object
// whose truth it can test before adding a span.
Result<Ref> meta_style(Borrowed obj) {
  Result<vorn::Meta> check = style::core_meta(obj);
  if (!check) return err(std::move(check).error());
  PyTypeObject* cls = py::class_type<style::PyStyle>();
  if (!cls) return PyErr_Occurred() ? err(py::Error::fetch()) : err(py::internal_failure("the Style class is not registered"));
  Result<Ref> from_meta = py::getattr(reinterpret_cast<PyObject*>(cls), "from_meta");
  if (!from_meta) return from_meta;
  return checked(PyObject_CallFunctionObjArgs(from_meta->get(), obj.get(), nullptr));
}

// The way back from span_style: a Style goes out as a Style object and a name as a str. Names are
// handed over unresolved, so that console_style can let the console look them up.
Result<Ref> style_object(const vorn::StyleType& style) {
  if (const vorn::Style* s = style.as_style()) return style::to_python(*s);
  return checked(py::str_from_utf8(*style.as_name()));
}

// Resolves a style by calling the Python method get_style on the console, so whatever lookup that
// object has is the one used. The answer must be a Style object, and its core is copied out before
// the references are released. Without default_value the keyword is not passed at all, and an
// exception from the lookup comes back as an error.
Result<vorn::Style> console_style(Borrowed console, const vorn::StyleType& style, Borrowed default_value) {
  Result<Ref> arg = style_object(style);
  if (!arg) return err(std::move(arg).error());
  Result<Ref> method = py::getattr(console, "get_style");
  if (!method) return err(std::move(method).error());
  Result<Ref> args = checked(PyTuple_Pack(1, arg->get()));
  if (!args) return err(std::move(args).error());
  Ref kwargs;
  if (default_value) {
    Result<Ref> kw = checked(PyDict_New());
    if (!kw) return err(std::move(kw).error());
    if (PyDict_SetItemString(kw->get(), "default", default_value.get()) < 0) return err(py::Error::fetch());
    kwargs = std::move(*kw);
  }
  Result<Ref> got = checked(PyObject_Call(method->get(), args->get(), kwargs.get()));
  if (!got) return err(std::move(got).error());
  const style::PyStyle* s = style::as_style(*got);
  if (!s) return err(py::not_an_instance(*got, "Style"));
  return s->core;
}

// The offset counts characters, and a negative one counts from the end: in a text of 5, -1 becomes
// 4. A span covers the offset when start <= offset < end, so a span from 1 to 4 styles the
// characters 1, 2 and 3. An offset that is still negative after the shift matches no span and
// gives the base style alone.
Result<vorn::Style> style_at_offset(Borrowed console, const vorn::Text& t, int64_t offset) {
  const auto n = static_cast<int64_t>(ops::char_count(t.plain()));
  if (offset < 0) offset += n;
  // The base style is looked up without a default, so an exception for it reaches the caller; the
  // spans below pass an empty string as their default.
  Result<vorn::Style> style = console_style(console, t.style(), Borrowed());
  if (!style) return style;
  if (t.spans().empty()) return style;
  Result<Ref> empty = checked(py::str_from_utf8(""));
  if (!empty) return err(std::move(empty).error());
  vorn::Style running = std::move(*style);
  for (const ops::CharSpan& s : ops::char_spans(t)) {
    if (static_cast<int64_t>(s.start) <= offset && static_cast<int64_t>(s.end) > offset) {
      Result<vorn::Style> over = console_style(console, s.style, *empty);
      if (!over) return over;
      // Spans are combined in list order, as render combines them, so the two agree on which span
      // lies on top.
      running = vorn::Style::combine(running, *over);
    }
  }
  return running;
}

namespace {

// An exclusive hold on a Text reached through its object.
struct Held {
  // A plain pointer into the Python object that does not keep it alive, so the caller's reference
  // to the object has to outlast the Held.
  Text* text = nullptr;
  // The borrow lasts as long as this value, so a method keeps its Held in a local until it
  // returns. It is optional because the borrow is taken only after the type test.
  std::optional<py::ExclusiveBorrow> hold;
};

// For methods that receive the object itself because they return it. It fails at once when the
// object is already borrowed, for example when a token iterator run by append_tokens calls append
// on the very text being extended.
Result<Held> hold_exclusive(Borrowed self) {
  Held h;
  h.text = py::instance_value<Text>(self);
  if (!h.text) return err(py::internal_failure("not a Text"));
  h.hold.emplace(self.get());
  if (!h.hold->ok()) return err(py::already_borrowed());
  return h;
}

// An empty optional leaves the setting alone and does not clear it, which is why set_justify_prop
// handles None itself. The name is converted before t is touched, so a bad one leaves the old
// setting in place.
Result<Unit> set_justify(vorn::Text& t, std::optional<std::string_view> justify) {
  if (!justify) return Unit{};
  Result<vorn::Justify> j = convert::justify(justify);
  if (!j) return err(std::move(j).error());
  t.set_justify(*j);
  return Unit{};
}

// Same contract as set_justify: no value means no change, and a bad name fails before the text is
// altered.
Result<Unit> set_overflow(vorn::Text& t, std::optional<std::string_view> overflow) {
  if (!overflow) return Unit{};
  Result<vorn::Overflow> o = convert::overflow(*overflow);
  if (!o) return err(std::move(o).error());
  t.set_overflow(*o);
  return Unit{};
}

// Reads `spans` (any iterable of 3-tuples) as character spans.
Result<std::vector<ops::CharSpan>> spans_from(Borrowed obj) {
  std::vector<ops::CharSpan> out;
  Result<Unit> iterated = py::for_each(obj, [&](Borrowed item) -> Result<Unit> {
    if (!PyTuple_Check(item.get())) return err(py::not_an_instance(item, "tuple"));
    Py_ssize_t size = PyTuple_Size(item.get());
    if (size != 3)
      return err(py::value_error(fmt::format("expected a span of 3 items (start, end, style), got {}", size)));
    Result<int64_t> start = convert::index(PyTuple_GetItem(item.get(), 0));
    if (!start) return err(std::move(start).error());
    Result<int64_t> end = convert::index(PyTuple_GetItem(item.get(), 1));
    if (!end) return err(std::move(end).error());
    Result<vorn::StyleType> style = span_style(PyTuple_GetItem(item.get(), 2));
    if (!style) return err(std::move(style).error());
    // Negative offsets are clamped to 0 and not counted from the end as in stylize: (-3, 5,
    // "bold") is read as 0 to 5. The clamp also keeps the cast to size_t from turning a small
    // negative number into a huge one.
    out.push_back({static_cast<std::size_t>(std::max<int64_t>(*start, 0)),
                   static_cast<std::size_t>(std::max<int64_t>(*end, 0)), std::move(*style)});
    return Unit{};
  });
  if (!iterated) return err(std::move(iterated).error());
  return out;
}

// ---- construction

Result<Text> make(std::string_view text, Borrowed style, std::optional<std::string_view> justify,
                  std::optional<std::string_view> overflow, std::optional<bool> no_wrap, std::string end,
                  Borrowed tab_size, Borrowed spans) {
  // Arguments are checked in the order style, tab_size, justify, overflow, spans, and the first
  // bad one is the one reported. The text is a local until the final return, so an early exit
  // leaves no half-made object behind.
  Result<vorn::StyleType> base = base_style(style);
  if (!base) return err(std::move(base).error());
  vorn::Text t = vorn::Text::styled(text, std::move(*base));
  Result<std::optional<std::size_t>> tabs = tab_size_arg(tab_size);
  if (!tabs) return err(std::move(tabs).error());
  t.set_tab_size(*tabs);
  if (auto r = set_justify(t, justify); !r) return err(std::move(r).error());
  if (auto r = set_overflow(t, overflow); !r) return err(std::move(r).error());
  t.set_no_wrap(no_wrap);
  // Spans come last because rebuild takes the text itself as input, with its base style and
  // settings already in place.
  if (spans && !spans.is_none()) {
    Result<std::vector<ops::CharSpan>> list = spans_from(spans);
    if (!list) return err(std::move(list).error().while_processing("spans"));
    t = ops::rebuild(t, t.plain(), *list);
  }
  return Text(std::move(t), std::move(end));
}

// ---- properties

std::string_view get_plain(const Text& self) { return self.core().plain(); }
// Goes through edit and not edit_spans because the characters change, and the character count with
// them.
void set_plain_prop(Text& self, std::string_view plain) { ops::set_plain(self.edit(), plain); }

// Builds fresh Python objects on each call, with the offsets converted from bytes to characters:
// in "héllo" a core span over bytes 3 to 6 comes out as 2 to 5. Changing the returned list does
// not change the text; the list has to be assigned back to the property.
Result<Ref> spans_list(const vorn::Text& t) {
  std::vector<ops::CharSpan> spans = ops::char_spans(t);
  Result<Ref> list = checked(PyList_New(static_cast<Py_ssize_t>(spans.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    Result<Ref> style = style_object(spans[i].style);
    if (!style) return style;
    Result<Ref> span = color::py_span(static_cast<int64_t>(spans[i].start), static_cast<int64_t>(spans[i].end), *style);
    if (!span) return span;
    // PyList_SetItem takes over the reference, hence release(); if the Ref kept it as well, it
    // would be dropped twice.
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), span->release());
  }
  return list;
}

Result<Ref> get_spans(const Text& self) { return spans_list(self.core()); }

// The whole list is read before replace runs, so one bad item leaves the old spans as they were.
// The text is rebuilt from its own characters and the new list, since the character offsets have
// to become byte offsets.
Result<Unit> set_spans(Text& self, Borrowed value) {
  Result<std::vector<ops::CharSpan>> list = spans_from(value);
  if (!list) return err(std::move(list).error());
  self.replace(ops::rebuild(self.core(), self.core().plain(), *list));
  return Unit{};
}

// A null base style is shown as an empty string, and base_style reads an empty string as the null
// style, so a text without a style stays that way when the property is read and assigned back.
Result<Ref> base_style_object(const vorn::StyleType& style) {
  if (style.is_null_style()) return checked(py::str_from_utf8(""));
  return style_object(style);
}

Result<Ref> get_style(const Text& self) { return base_style_object(self.core().style()); }

Result<Unit> set_style(Text& self, Borrowed value) {
  Result<vorn::StyleType> base = base_style(value);
  if (!base) return err(std::move(base).error());
  self.edit_spans().set_base_style(std::move(*base));
  return Unit{};
}

std::optional<std::string> get_justify(const Text& self) {
  if (!self.core().justify()) return std::nullopt;
  return std::string(convert::justify_name(*self.core().justify()));
}

Result<Unit> set_justify_prop(Text& self, Borrowed value) {
  // None clears the setting. It cannot be left to set_justify, which takes a missing value as no
  // change.
  if (value.is_none()) {
    self.edit_spans().set_justify(std::nullopt);
    return Unit{};
  }
  Result<std::string_view> s = py::from_python<std::string_view>(value);
  if (!s) return err(std::move(s).error().while_processing("justify"));
  return set_justify(self.edit_spans(), *s);
}

std::optional<std::string> get_overflow(const Text& self) {
  if (!self.core().overflow()) return std::nullopt;
  return std::string(convert::overflow_name(*self.core().overflow()));
}

Result<Unit> set_overflow_prop(Text& self, Borrowed value) {
  // As in set_justify_prop, None has to be handled here to clear the value; set_overflow would
  // ignore it.
  if (value.is_none()) {
    self.edit_spans().set_overflow(std::nullopt);
    return Unit{};
  }
  Result<std::string_view> s = py::from_python<std::string_view>(value);
  if (!s) return err(std::move(s).error().while_processing("overflow"));
  return set_overflow(self.edit_spans(), *s);
}

std::optional<bool> get_no_wrap(const Text& self) { return self.core().no_wrap(); }
void set_no_wrap(Text& self, std::optional<bool> value) { self.edit_spans().set_no_wrap(value); }

std::string_view get_end(const Text& self) { return self.end; }
// `end` lives beside the core text and not in it, so neither edit nor the cached count is
// involved.
void set_end(Text& self, std::string end) { self.end = std::move(end); }

std::optional<std::size_t> get_tab_size(const Text& self) { return self.core().tab_size(); }

Result<Unit> set_tab_size(Text& self, Borrowed value) {
  // The type is tested here as well, so an assigned value has to be None or an int (a bool passes,
  // being a subclass). The constructor goes straight to tab_size_arg, which takes whatever
  // convert::index takes.
  if (!value.is_none() && !PyLong_Check(value.get()))
    return err(py::not_an_instance(value, "int").while_processing("tab_size"));
  Result<std::optional<std::size_t>> tabs = tab_size_arg(value);
  if (!tabs) return err(std::move(tabs).error());
  self.edit_spans().set_tab_size(*tabs);
  return Unit{};
}

std::size_t get_cell_len(const Text& self) { return self.core().cell_len(); }

// ---- protocols

std::size_t length(const Text& self) { return self.chars(); }
// Looks at the bytes and not at chars(), so no count is needed; the answer is the same, since a
// text has no characters exactly when it has no bytes.
bool truth_value(const Text& self) { return !self.core().plain().empty(); }
std::string_view to_str(const Text& self) { return self.core().plain(); }

// A slice keeps its styles by dividing the text, while a single index goes through char_at; both
// give a new Text. With 5 characters, t[1:-1] is adjusted to 1 and 4, divide cuts the pieces 0 to
// 1, 1 to 4 and 4 to 5, and the middle one is the answer.
Result<Ref> getitem(const Text& self, Borrowed key) {
  const auto n = static_cast<Py_ssize_t>(self.chars());
  if (PySlice_Check(key.get())) {
    Py_ssize_t start = 0, stop = 0, step = 0;
    if (PySlice_Unpack(key.get(), &start, &stop, &step) < 0) return err(py::Error::fetch());
    PySlice_AdjustIndices(n, &start, &stop, step);
    // Another step cannot be expressed as one piece between two cuts. The indices are already
    // clamped to the text here, so t[2:99] with 5 characters asks divide for 2 and 5.
    if (step != 1) return err(py::type_error("slices with step!=1 are not supported"));
    std::vector<vorn::Text> parts = ops::divide(self.core(), {start, stop});
    return checked(py::to_python(Text(std::move(parts[1]))));
  }
  Result<long long> index = py::index_as_long_long(key);
  if (!index) return err(std::move(index).error());
  long long i = *index;
  // With 5 characters, -1 becomes 4, and -6 becomes -1, which the range test below refuses; the
  // test has to come after the shift.
  if (i < 0) i += n;
  if (i < 0 || i >= n) return err(py::index_error("string index out of range"));
  // A single character gets an empty `end`, unlike a slice, which takes the default of the
  // constructor.
  return checked(py::to_python(Text(ops::char_at(self.core(), static_cast<std::size_t>(i)), "")));
}

// Searches bytes, which is enough in UTF-8 because the encoding of one character cannot begin
// inside that of another. An empty string is found in every text. Objects that are neither str nor
// Text give False and not a TypeError, and styles play no part.
Result<bool> contains(const Text& self, Borrowed item) {
  if (PyUnicode_Check(item.get())) {
    Result<std::string_view> s = py::from_python<std::string_view>(item);
    if (!s) return err(std::move(s).error());
    return self.core().plain().find(*s) != std::string::npos;
  }
  Result<const Text*> other = peek(item);
  if (!other) return err(std::move(other).error());
  if (!*other) return false;
  return self.core().plain().find((*other)->core().plain()) != std::string::npos;
}

// Two texts are equal when their characters and spans match; the base style, justify, `end` and
// the other settings are not compared. Ordering operators and other types give NotImplemented, so
// Python tries the other operand and then falls back on its own rule.
Result<Ref> compare(const Text& self, Borrowed other, int op) {
  if (op != Py_EQ && op != Py_NE) return py::not_implemented();
  Result<const Text*> o = peek(other);
  if (!o) return err(std::move(o).error());
  if (!*o) return py::not_implemented();
  const vorn::Text& a = self.core();
  const vorn::Text& b = (*o)->core();
  const bool equal = a.plain() == b.plain() && a.spans() == b.spans();
  return Ref::borrow((equal == (op == Py_EQ)) ? Py_True : Py_False);
}

// ---- appending

// Step N: a str (with an optional style) or a Text appended to `self`.
// `self_obj` identifies the object itself (a text appended to itself).
Result<Unit> append_value(Text& self, Borrowed self_obj, Borrowed text, Borrowed style) {
  const bool has_style = style && !style.is_none();
  std::optional<vorn::Text> other;
  // The caller may hold self exclusively, and as_text would then report it as borrowed, so the
  // object is recognized by identity and copied directly. The copy is needed in any case, because
  // appending a text to itself would read what it is extending. add and assemble pass a null
  // self_obj, since their target is not a Python object yet.
  if (text.get() == self_obj.get() && self_obj) {
    other = self.core();
  } else {
    Result<std::optional<vorn::Text>> t = as_text(text);
    if (!t) return err(std::move(t).error());
    other = std::move(*t);
  }
  if (other) {
    if (has_style) return err(py::value_error("style must not be set when appending Text instance"));
    if (other->plain().empty()) return Unit{};
    self.append_with([&](vorn::Text& t) { t.append_text(*other); });
    return Unit{};
  }
  if (!PyUnicode_Check(text.get())) return err(py::type_error("Only str or Text can be appended to Text"));
  Result<std::string_view> s = py::from_python<std::string_view>(text);
  if (!s) return err(std::move(s).error());
  // An empty string returns before the style is looked at, so nothing is added and a style of the
  // wrong type is not reported.
  if (s->empty()) return Unit{};
  if (has_style) {
    // A falsy style, such as an empty string, counts as no style, and the string is then added
    // through the unstyled append below.
    Result<bool> t = truth(style);
    if (!t) return err(std::move(t).error());
    if (*t) {
      Result<vorn::StyleType> st = span_style(style);
      if (!st) return err(std::move(st).error());
      self.append_with([&](vorn::Text& t) { t.append(*s, *st); });
      return Unit{};
    }
  }
  self.append_with([&](vorn::Text& t) { t.append(*s); });
  return Unit{};
}

// The hold is kept until the return, so code run by the truth test of the style gets the borrow
// error if it calls append on the same text. The result is a new reference to self, which lets
// calls be chained.
Result<Ref> append(Borrowed self, Borrowed text, Borrowed style) {
  Result<Held> h = hold_exclusive(self);
  if (!h) return err(std::move(h).error());
  Result<Unit> r = append_value(*h->text, self, text, style);
  if (!r) return err(std::move(r).error());
  return Ref::borrow(self);
}

Result<Ref> append_text(Borrowed self, Borrowed text) {
  Result<Held> h = hold_exclusive(self);
  if (!h) return err(std::move(h).error());
  Text& me = *h->text;
  if (text.get() == self.get()) {
    // The copy comes first because append_text would otherwise read from the text it is growing,
    // and as_text cannot supply it since this method already holds the object exclusively.
    const vorn::Text copy = me.core();
    me.append_with([&](vorn::Text& t) { t.append_text(copy); });
    return Ref::borrow(self);
  }
  Result<std::optional<vorn::Text>> other = as_text(text);
  if (!other) return err(std::move(other).error());
  if (!*other) return err(py::type_error("append_text takes a Text"));
  me.append_with([&](vorn::Text& t) { t.append_text(**other); });
  return Ref::borrow(self);
}

// Tokens are added as the iterator yields them, so when the third of five is bad, the first two
// stay appended and the error is raised. The hold lasts through the whole iteration; a generator
// that appends to the same text gets the borrow error.
Result<Ref> append_tokens(Borrowed self, Borrowed tokens) {
  Result<Held> h = hold_exclusive(self);
  if (!h) return err(std::move(h).error());
  Text& me = *h->text;
  Result<Unit> iterated = py::for_each(tokens, [&](Borrowed token) -> Result<Unit> {
    if (!PyTuple_Check(token.get())) return err(py::not_an_instance(token, "tuple"));
    Py_ssize_t size = PyTuple_Size(token.get());
    if (size != 2) return err(py::value_error(fmt::format("expected a token of 2 items (text, style), got {}", size)));
    Result<std::string_view> content = py::from_python<std::string_view>(PyTuple_GetItem(token.get(), 0));
    if (!content) return err(std::move(content).error());
    Borrowed style = PyTuple_GetItem(token.get(), 1);
    std::optional<vorn::StyleType> st;
    // None and falsy styles both leave st empty, and the content is then added without a style, as
    // in append_value.
    if (!style.is_none()) {
      Result<bool> t = truth(style);
      if (!t) return err(std::move(t).error());
      if (*t) {
        Result<vorn::StyleType> s = span_style(style);
        if (!s) return err(std::move(s).error());
        st = std::move(*s);
      }
    }
    me.append_with([&](vorn::Text& t) {
      if (st)
        t.append(*content, *st);
      else
        t.append(*content);
    });
    return Unit{};
  });
  if (!iterated) return err(std::move(iterated).error());
  return Ref::borrow(self);
}

// `end` is passed next to the core because it is not part of it; left out, the copy would fall
// back to the default.
Text copy(const Text& self) { return Text(self.core(), self.end); }
// `copy.copy` and `copy.deepcopy`: the text holds no Python objects, so both
// are `copy`.
Text copy_module_copy(const Text& self) { return copy(self); }
Text deep_copy(const Text& self, py::Borrowed) { return copy(self); }
// Pickling goes back through the constructor: the first list names the attributes for its
// positional parameters, in order, and the second those given by keyword. Each name has to be a
// property in text_class and to match a parameter of the constructor (plain fills text). A new
// setting that is missing here would be lost when a text is pickled.
py::Result<py::Ref> text_reduce(py::Borrowed self) {
  return py::reduce_from_attributes(self, {"plain", "style"},
                                     {"justify", "overflow", "no_wrap", "end", "tab_size", "spans"});
}

// The core blank_copy carries the settings over without the characters and spans, plain is then
// appended unstyled, and `end` is passed separately.
Text blank_copy(const Text& self, std::string_view plain) {
  vorn::Text t = self.core().blank_copy();
  t.append(plain);
  return Text(std::move(t), self.end);
}

// ---- class methods

// The markup renderer: tags applied, emoji codes replaced as asked.
Result<vorn::Text> render_markup(std::string_view markup, bool emoji, std::optional<std::string_view> variant) {
  // The variant is checked even when emoji is false or the text has no emoji code, so a wrong name
  // raises ValueError in those cases too.
  std::optional<vorn::emoji::EmojiVariant> v;
  if (variant) {
    if (*variant == "emoji")
      v = vorn::emoji::EmojiVariant::Emoji;
    else if (*variant == "text")
      v = vorn::emoji::EmojiVariant::Text;
    else
      return err(py::value_error(
          fmt::format("invalid emoji variant {}; expected 'emoji' or 'text'", convert::quoted(*variant))));
  }
  // A tag needs an opening bracket, so a string without one skips the markup parser and goes to
  // emoji replacement alone, or is taken as it is.
  if (markup.find('[') != std::string_view::npos) {
    vorn::VornResult<vorn::Text> r = emoji ? vorn::markup::render_emoji(markup) : vorn::markup::render(markup);
    if (!r) {
      const vorn::VornError& e = r.error();
      return err(errors::MarkupError::new_err(e.kind() == vorn::VornError::Kind::Markup ? e.message()
                                                                                           : e.to_string()));
    }
    return std::move(r).value();
  }
  if (emoji) return vorn::Text(vorn::emoji::replace_with_variant(markup, v));
  return vorn::Text(markup);
}

Result<Text> from_markup(py::TypeArg, std::string_view text, Borrowed style, bool emoji,
                         std::optional<std::string_view> emoji_variant, std::optional<std::string_view> justify,
                         std::optional<std::string_view> overflow, std::string end) {
  Result<vorn::Text> t = render_markup(text, emoji, emoji_variant);
  if (!t) return err(std::move(t).error());
  Result<vorn::StyleType> base = base_style(style);
  if (!base) return err(std::move(base).error());
  // The base style is set once the tags have become spans, so it lies under them and does not
  // replace their styles.
  t->set_base_style(std::move(*base));
  if (auto r = set_justify(*t, justify); !r) return err(std::move(r).error());
  if (auto r = set_overflow(*t, overflow); !r) return err(std::move(r).error());
  return Text(std::move(*t), std::move(end));
}

Result<Text> from_ansi(py::TypeArg, std::string_view text, Borrowed style, std::optional<std::string_view> justify,
                       std::optional<std::string_view> overflow, std::optional<bool> no_wrap, std::string end,
                       Borrowed tab_size) {
  Result<vorn::StyleType> base = base_style(style);
  if (!base) return err(std::move(base).error());
  vorn::Text t = vorn::from_ansi(text, *base);
  t.set_base_style(std::move(*base));
  if (auto r = set_justify(t, justify); !r) return err(std::move(r).error());
  if (auto r = set_overflow(t, overflow); !r) return err(std::move(r).error());
  t.set_no_wrap(no_wrap);
  // A null tab_size means that the argument was left out and gives 8; an explicit None goes
  // through tab_size_arg and leaves the size to the console.
  if (!tab_size) {
    t.set_tab_size(8);
  } else {
    Result<std::optional<std::size_t>> tabs = tab_size_arg(tab_size);
    if (!tabs) return err(std::move(tabs).error());
    t.set_tab_size(*tabs);
  }
  return Text(std::move(t), std::move(end));
}

// Leaves the base style empty and puts the style in a span over all the characters. Text appended
// later is therefore not covered by it, as it would be by a style given to the constructor.
Result<Text> styled(py::TypeArg, std::string_view text, Borrowed style, std::optional<std::string_view> justify,
                    std::optional<std::string_view> overflow) {
  Text out{vorn::Text(text)};
  if (auto r = set_justify(out.edit_spans(), justify); !r) return err(std::move(r).error());
  if (auto r = set_overflow(out.edit_spans(), overflow); !r) return err(std::move(r).error());
  if (style && !style.is_none()) {
    int t = PyObject_IsTrue(style.get());
    if (t < 0) PyErr_Clear();  // a failing truth test counts as false
    if (t == 1) {
      Result<vorn::StyleType> st = span_style(style);
      if (!st) return err(std::move(st).error());
      ops::stylize(out.edit_spans(), out.chars(), *st, 0, std::nullopt);
    }
  }
  return out;
}

// Turns the metadata into a Style and lays it on the text like any other span; apply_meta, on and
// assemble all end up here. A Style that tests false adds no span, and an error on the way leaves
// the text unchanged.
Result<Unit> stylize_meta(Text& self, Borrowed meta, int64_t start, std::optional<int64_t> end) {
  Result<Ref> style = meta_style(meta);
  if (!style) return err(std::move(style).error());
  Result<bool> t = truth(*style);
  if (!t) return err(std::move(t).error());
  if (!*t) return Unit{};
  Result<vorn::StyleType> st = span_style(*style);
  if (!st) return err(std::move(st).error());
  ops::stylize(self.edit_spans(), self.chars(), *st, start, end);
  return Unit{};
}

// Receives `*parts` as one tuple and appends them in order to a text that is not yet a Python
// object; a bad part fails the call, and what was already added is discarded with it. The base
// style covers everything, while the style of a pair covers just its own string.
Result<Text> assemble(py::TypeArg, Borrowed parts, Borrowed style, std::optional<std::string_view> justify,
                      std::optional<std::string_view> overflow, std::optional<bool> no_wrap, std::string end,
                      Borrowed tab_size, Borrowed meta) {
  Result<vorn::StyleType> base = base_style(style);
  if (!base) return err(std::move(base).error());
  vorn::Text t = vorn::Text::styled("", std::move(*base));
  if (auto r = set_justify(t, justify); !r) return err(std::move(r).error());
  if (auto r = set_overflow(t, overflow); !r) return err(std::move(r).error());
  t.set_no_wrap(no_wrap);
  // As in from_ansi, left out means 8 and None means no size of its own.
  if (!tab_size) {
    t.set_tab_size(8);
  } else {
    Result<std::optional<std::size_t>> tabs = tab_size_arg(tab_size);
    if (!tabs) return err(std::move(tabs).error());
    t.set_tab_size(*tabs);
  }
  Text out(std::move(t), std::move(end));
  const Py_ssize_t count = PyTuple_Size(parts.get());
  for (Py_ssize_t i = 0; i < count; ++i) {
    Borrowed part = PyTuple_GetItem(parts.get(), i);
    Result<Unit> r = Unit{};
    if (PyUnicode_Check(part.get()) || py::instance_value<Text>(part)) {
      r = append_value(out, Borrowed(), part, Borrowed());
    } else if (PyTuple_Check(part.get())) {
      const Py_ssize_t size = PyTuple_Size(part.get());
      // An empty tuple has no text to append, and item 0 would be a null pointer, so it is refused
      // with the message Python itself gives for such an index. A tuple of one item is appended
      // unstyled, and items after the second are ignored.
      if (size == 0) return err(py::index_error("tuple index out of range"));
      r = append_value(out, Borrowed(), PyTuple_GetItem(part.get(), 0),
                       size > 1 ? Borrowed(PyTuple_GetItem(part.get(), 1)) : Borrowed());
    } else {
      return err(py::not_an_instance(part, "tuple"));
    }
    if (!r) return err(std::move(r).error());
  }
  // Runs after the loop because the metadata covers 0 to the end as it stands at that moment;
  // applied earlier, it would miss the parts that follow.
  if (meta && !meta.is_none()) {
    Result<bool> t2 = truth(meta);
    if (!t2) return err(std::move(t2).error());
    if (*t2) {
      Result<Unit> r = stylize_meta(out, meta, 0, std::nullopt);
      if (!r) return err(std::move(r).error());
    }
  }
  return out;
}

// ---- styling

Result<int64_t> start_arg(Borrowed start) {
  // A null start means that the argument was left out and counts as 0. A negative value is
  // returned as it is, since ops::stylize still has to count it from the end.
  if (!start) return int64_t{0};
  Result<int64_t> v = convert::index(start);
  if (!v) return err(std::move(v).error().while_processing("start"));
  return v;
}

// Offsets and style are read before the text is touched. A falsy style adds no span, yet a start
// that is not an integer is reported even then, because it is parsed first. With 5 characters, a
// start of -2 and no end styles the characters from 3 up to 5.
Result<Unit> stylize(Text& self, Borrowed style, Borrowed start, std::optional<convert::Index> end) {
  Result<int64_t> s = start_arg(start);
  if (!s) return err(std::move(s).error());
  Result<bool> t = truth(style);
  if (!t) return err(std::move(t).error());
  if (!*t) return Unit{};
  Result<vorn::StyleType> st = span_style(style);
  if (!st) return err(std::move(st).error());
  ops::stylize(self.edit_spans(), self.chars(), *st, *s, end ? std::optional<int64_t>(end->value) : std::nullopt);
  return Unit{};
}

Result<Unit> stylize_before(Text& self, Borrowed style, Borrowed start, std::optional<convert::Index> end) {
  Result<int64_t> s = start_arg(start);
  if (!s) return err(std::move(s).error());
  Result<bool> t = truth(style);
  if (!t) return err(std::move(t).error());
  if (!*t) return Unit{};
  Result<vorn::StyleType> st = span_style(style);
  if (!st) return err(std::move(st).error());
  // The scratch text has the same characters and no spans, and serves to let ops::stylize work out
  // the range: negative offsets, clamping and the change to bytes. In "héllo" a start of -3 is
  // character 2 and byte 3, so the scratch span runs from 3 to 6, and those bytes go to the core's
  // own stylize_before.
  vorn::Text scratch = self.core().blank_copy();
  scratch.append(self.core().plain());
  ops::stylize(scratch, self.chars(), *st, *s, end ? std::optional<int64_t>(end->value) : std::nullopt);
  // No span means that the range was empty and there is nothing to put beneath the others. front()
  // is valid only behind this test.
  if (!scratch.spans().empty()) {
    const vorn::Span& span = scratch.spans().front();
    self.edit_spans().stylize_before(span.style, span.start, span.end);
  }
  return Unit{};
}

Result<Unit> apply_meta(Text& self, Borrowed meta, Borrowed start, std::optional<convert::Index> end) {
  Result<int64_t> s = start_arg(start);
  if (!s) return err(std::move(s).error());
  return stylize_meta(self, meta, *s, end ? std::optional<int64_t>(end->value) : std::nullopt);
}

// Stores each handler under its name with an @ in front, so on(click=f) gives the key "@click",
// and lays the resulting dict over the whole text as metadata. With neither meta nor handlers the
// dict is empty.
Result<Ref> on(Borrowed self, Borrowed meta, Borrowed handlers) {
  Result<Held> h = hold_exclusive(self);
  if (!h) return err(std::move(h).error());
  Ref dict;
  if (!meta || meta.is_none()) {
    Result<Ref> d = checked(PyDict_New());
    if (!d) return err(std::move(d).error());
    dict = std::move(*d);
  } else if (PyDict_Check(meta.get())) {
    dict = Ref::borrow(meta);
  } else {
    return err(py::not_an_instance(meta, "dict").while_processing("meta"));
  }
  if (handlers) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(handlers.get(), &pos, &key, &value)) {
      Result<std::string_view> name = py::from_python<std::string_view>(key);
      if (!name) return err(std::move(name).error());
      const std::string at = fmt::format("@{}", *name);
      if (PyDict_SetItemString(dict.get(), at.c_str(), value) < 0) return err(py::Error::fetch());
    }
  }
  Result<Unit> r = stylize_meta(*h->text, dict, 0, std::nullopt);
  if (!r) return err(std::move(r).error());
  return Ref::borrow(self);
}

Result<Unit> copy_styles(Text& self, Borrowed text) {
  std::vector<ops::CharSpan> spans;
  // Identity is tested first, as in append_value, so that the object is not put through peek while
  // it is itself the text being changed.
  if (py::instance_value<Text>(text) == &self) {
    spans = ops::char_spans(self.core());
  } else {
    Result<const Text*> other = peek(text);
    if (!other) return err(std::move(other).error());
    if (!*other) return err(py::type_error("copy_styles takes a Text"));
    spans = ops::char_spans((*other)->core());
  }
  // The spans were collected in a separate list of character offsets, so the two texts may differ
  // in their bytes, and adding to self does not disturb the list being read even when both are the
  // same text.
  ops::push_spans(self.edit_spans(), spans);
  return Unit{};
}

// There is no range check: an offset that no span covers gives the base style, where getitem would
// raise IndexError.
Result<Ref> get_style_at_offset(const Text& self, Borrowed console, convert::Index offset) {
  Result<vorn::Style> s = style_at_offset(console, self.core(), offset.value);
  if (!s) return err(std::move(s).error());
  return style::to_python(*s);
}

// ---- addition

Result<Ref> add(Borrowed left, Borrowed right) {
  // Python may call this with the Text on either side, so left is tested too: "a" + text arrives
  // with a str on the left and gives NotImplemented, which ends in a TypeError.
  Result<const Text*> me = peek(left);
  if (!me) return err(std::move(me).error());
  if (!*me) return py::not_implemented();
  if (!PyUnicode_Check(right.get()) && !py::instance_value<Text>(right)) return py::not_implemented();
  // The sum starts as a copy of left, so it has the base style, settings and `end` of left, and
  // neither operand is changed. text + text works without an identity test because nothing is held
  // exclusively here.
  Text out = copy(**me);
  Result<Unit> r = append_value(out, Borrowed(), right, Borrowed());
  if (!r) return err(std::move(r).error());
  return checked(py::to_python(std::move(out)));
}

}  // namespace

// Layout and output methods, defined in layout.cpp and output.cpp.

const py::Class<Text>& text_class() {
  // Built on the first call and then kept; C++ initializes a static local once, so later calls
  // return the same table.
  static const py::Class<Text> cls = [] {
    // The C++ functions above declare no default values: emoji=True or case_sensitive=True stand
    // only in these signature strings, so a changed parameter has to be changed in both places.
    // Members from layout and output are bound by address in the same way as the local ones.
    std::vector<py::Member> members{
        py::init<&make>(
            "Text(text=\"\", style=None, *, justify=None, overflow=None, no_wrap=None, end=\"\\n\", tab_size=None, "
            "spans=None)"),
        py::property<&get_plain, &set_plain_prop>("plain", "", "plain"),
        py::property<&get_spans, &set_spans>("spans", "The spans as a new list of Spans; assign to change them.",
                                             "spans"),
        py::property<&get_style, &set_style>(
            "style", "The base style: an empty string, a style name or definition, or a Style.", "style"),
        py::property<&get_justify, &set_justify_prop>("justify", "", "justify"),
        py::property<&get_overflow, &set_overflow_prop>("overflow", "", "overflow"),
        py::property<&get_no_wrap, &set_no_wrap>("no_wrap", "", "no_wrap"),
        py::property<&get_end, &set_end>("end", "What ends the text when it renders, a newline by default.", "end"),
        py::property<&get_tab_size, &set_tab_size>("tab_size", "Spaces per tab, or None for the console's.",
                                                   "tab_size"),
        py::getter<&get_cell_len>("cell_len", "The cells the text takes in a terminal."),
        py::len<&length>(),
        py::boolean<&truth_value>(),
        py::str<&to_str>(),
        py::getitem<&getitem>(),
        py::contains<&contains>(),
        py::richcompare<&compare>(),
        py::unhashable(),
        py::number<Py_nb_add, &add>(),
        py::classmethod<&from_markup>(
            "from_markup",
            "from_markup($cls, text, *, style=None, emoji=True, emoji_variant=None, justify=None, overflow=None, "
            "end=\"\\n\")",
            "A Text from console markup, e.g. Text.from_markup(\"[bold]Hello[/bold] world\")."
            "\n"
            "\n"
            "Arguments:\n"
            "  text                the console markup.\n"
            "  style=None          the base style.\n"
            "  emoji=True          replace emoji codes in strings.\n"
            "  emoji_variant=None  \"text\" or \"emoji\" presentation of emoji, or None.\n"
            "  justify=None        \"default\", \"left\", \"center\", \"right\" or \"full\"; None:\n"
            "                      the default.\n"
            "  overflow=None       \"fold\", \"crop\", \"ellipsis\" or \"ignore\"; None: the\n"
            "                      default.\n"
            "  end=\"\\n\"            what ends the text when it renders, a newline by\n"
            "                      default."),
        py::classmethod<&from_ansi>("from_ansi",
                                    "from_ansi($cls, text, *, style=None, justify=None, overflow=None, "
                                    "no_wrap=None, end=\"\\n\", tab_size=8)",
                                    "A Text from a string holding ANSI escape sequences."
                                    "\n"
                                    "\n"
                                    "Arguments:\n"
                                    "  text           text with ANSI escape sequences.\n"
                                    "  style=None     the base style.\n"
                                    "  justify=None   \"default\", \"left\", \"center\", \"right\" or \"full\"; None: the\n"
                                    "                 default.\n"
                                    "  overflow=None  \"fold\", \"crop\", \"ellipsis\" or \"ignore\"; None: the default.\n"
                                    "  no_wrap=None   True: do not wrap lines.\n"
                                    "  end=\"\\n\"       what ends the text when it renders, a newline by default.\n"
                                    "  tab_size=8     spaces per tab, or None for the console's."),
        py::classmethod<&styled>("styled", "styled($cls, text, style=None, *, justify=None, overflow=None)",
                                 "A Text with one style over the whole string."
                                 "\n"
                                 "\n"
                                 "Arguments:\n"
                                 "  text           the plain text.\n"
                                 "  style=None     the style of all of it.\n"
                                 "  justify=None   \"default\", \"left\", \"center\", \"right\" or \"full\"; None: the\n"
                                 "                 default.\n"
                                 "  overflow=None  \"fold\", \"crop\", \"ellipsis\" or \"ignore\"; None: the default."),
        py::classmethod<&assemble>("assemble",
                                   "assemble($cls, *parts, style=None, justify=None, overflow=None, no_wrap=None, "
                                   "end=\"\\n\", tab_size=8, meta=None)",
                                   "A Text from strs, Texts and (text, style) tuples."
                                   "\n"
                                   "\n"
                                   "Arguments:\n"
                                   "  *parts         strs, Texts, or (text, style) pairs.\n"
                                   "  style=None     the base style.\n"
                                   "  justify=None   \"default\", \"left\", \"center\", \"right\" or \"full\"; None: the\n"
                                   "                 default.\n"
                                   "  overflow=None  \"fold\", \"crop\", \"ellipsis\" or \"ignore\"; None: the default.\n"
                                   "  no_wrap=None   True: do not wrap lines.\n"
                                   "  end=\"\\n\"       what ends the text when it renders, a newline by default.\n"
                                   "  tab_size=8     spaces per tab, or None for the console's.\n"
                                   "  meta=None      metadata applied to all of it, or None."),
        py::method<&append>("append", "append($self, text, style=None)",
                            "Appends a str (with an optional style) or a Text; returns this Text."
                            "\n"
                            "\n"
                            "Arguments:\n"
                            "  text        a str or a Text.\n"
                            "  style=None  the style of a str, or None."),
        py::method<&append_text>("append_text", "append_text($self, text)",
                                 "Appends a Text with its base style and spans; returns this Text."
                                 "\n"
                                 "\n"
                                 "Arguments:\n"
                                 "  text  the Text."),
        py::method<&append_tokens>("append_tokens", "append_tokens($self, tokens)",
                                   "Appends (text, style) pairs; returns this Text."
                                   "\n"
                                   "\n"
                                   "Arguments:\n"
                                   "  tokens  (text, style) pairs."),
        py::method<&copy>("copy", "copy($self)", "A copy of the text: its characters, spans and settings."),
        py::method<&copy_module_copy>("__copy__", "__copy__($self)", "A copy of the text, as `copy` makes it."),
        py::method<&deep_copy>("__deepcopy__", "__deepcopy__($self, memo, /)",
                               "A copy of the text, as `copy` makes it: it holds no Python objects."),
        py::method<&text_reduce>("__reduce__", "__reduce__($self)",
                                  "The arguments that make this text again, for pickle."),
        py::method<&blank_copy>("blank_copy", "blank_copy($self, plain=\"\")",
                                "A new Text with this one's style and settings, holding plain."
                                "\n"
                                "\n"
                                "Arguments:\n"
                                "  plain=\"\"  the plain text of the copy."),
        py::method<&stylize>(
            "stylize", "stylize($self, style, start=0, end=None)",
            "Style characters from start to end, negative offsets from the end, offsets past the text clamped."
            "\n"
            "\n"
            "Arguments:\n"
            "  style     the style.\n"
            "  start=0   the first character offset (negative: from the end).\n"
            "  end=None  the offset after the last, or None for the end."),
        py::method<&stylize_before>("stylize_before", "stylize_before($self, style, start=0, end=None)",
                                    "As stylize, under the spans already there."
                                    "\n"
                                    "\n"
                                    "Arguments:\n"
                                    "  style     the style.\n"
                                    "  start=0   the first character offset (negative: from the end).\n"
                                    "  end=None  the offset after the last, or None for the end."),
        py::method<&apply_meta>("apply_meta", "apply_meta($self, meta, start=0, end=None)",
                                "Adds a span whose style carries the metadata."
                                "\n"
                                "\n"
                                "Arguments:\n"
                                "  meta      a dict of metadata.\n"
                                "  start=0   the first character offset.\n"
                                "  end=None  the offset after the last, or None for the end."),
        py::method<&on>("on", "on($self, meta=None, **handlers)",
                        "Adds metadata and @-named event handlers to the whole text; returns this Text."
                        "\n"
                        "\n"
                        "Arguments:\n"
                        "  meta=None   a dict of metadata, or None.\n"
                        "  **handlers  handlers by event name (`click=...` becomes \"@click\")."),
        py::method<&copy_styles>("copy_styles", "copy_styles($self, text)",
                                 "Adds another text's spans at the same offsets."),
        py::method<&get_style_at_offset>("get_style_at_offset", "get_style_at_offset($self, console, offset)",
                                         "The style of the character at offset as the console resolves it."),
        // ---- layout (layout.cpp)
        py::method<&layout::wrap>(
            "wrap", "wrap($self, console, width, *, justify=None, overflow=None, tab_size=8, no_wrap=None)",
            "Lines no wider than width cells, as a new Lines; the text is unchanged."
            "\n"
            "\n"
            "Arguments:\n"
            "  console        the console.\n"
            "  width          the width to wrap to.\n"
            "  justify=None   the justify of the lines, or None for the text's.\n"
            "  overflow=None  the overflow of the lines, or None for the text's.\n"
            "  tab_size=8     spaces per tab, or None for the console's.\n"
            "  no_wrap=None   do not wrap, or None for the text's."),
        py::method<&layout::split>("split",
                                   "split($self, separator=\"\\n\", *, include_separator=False, allow_blank=False)",
                                   "The pieces between occurrences of separator, as a new Lines."
                                   "\n"
                                   "\n"
                                   "Arguments:\n"
                                   "  separator=\"\\n\"          the text to split at.\n"
                                   "  include_separator=False\n"
                                   "                          keep the separator at the end of each line.\n"
                                   "  allow_blank=False       keep a blank last line."),
        py::method<&layout::divide>("divide", "divide($self, offsets)",
                                    "The pieces between character offsets, as a new Lines."),
        py::method<&layout::join>("join", "join($self, lines)", "The texts joined with this text between them."
        "\n"
        "\n"
        "Arguments:\n"
        "  lines  the Texts to join with this text (a str among them raises\n"
        "         TypeError: make it a Text first)."),
        py::method<&layout::pad>("pad", "pad($self, count, character=\" \")",
                                 "Adds count fill characters at both ends."
                                 "\n"
                                 "\n"
                                 "Arguments:\n"
                                 "  count          the number of characters on each side.\n"
                                 "  character=\" \"  the character to pad with."),
        py::method<&layout::pad_left>("pad_left", "pad_left($self, count, character=\" \")",
                                      "Adds count fill characters at the start."
                                      "\n"
                                      "\n"
                                      "Arguments:\n"
                                      "  count          the number of characters.\n"
                                      "  character=\" \"  the character to pad with."),
        py::method<&layout::pad_right>("pad_right", "pad_right($self, count, character=\" \")",
                                       "Adds count fill characters at the end."
                                       "\n"
                                       "\n"
                                       "Arguments:\n"
                                       "  count          the number of characters.\n"
                                       "  character=\" \"  the character to pad with."),
        py::method<&layout::align>("align", "align($self, align, width, character=\" \")",
                                   "Truncates to width cells, then pads to width by align."
                                   "\n"
                                   "\n"
                                   "Arguments:\n"
                                   "  align          \"left\", \"center\" or \"right\".\n"
                                   "  width          the width to fill.\n"
                                   "  character=\" \"  the character to pad with."),
        py::method<&layout::truncate>("truncate", "truncate($self, max_width, *, overflow=None, pad=False)",
                                      "Cuts the text to max_width cells by the overflow; optionally pads."
                                      "\n"
                                      "\n"
                                      "Arguments:\n"
                                      "  max_width      the most cells.\n"
                                      "  overflow=None  how to cut, or None for the text's overflow.\n"
                                      "  pad=False      pad with spaces up to `max_width`."),
        py::method<&layout::fit>("fit", "fit($self, width)",
                                 "Each line padded or cropped to width characters, as a new Lines."),
        py::method<&layout::set_length>("set_length", "set_length($self, new_length)",
                                        "Pads with spaces or crops to new_length characters."),
        py::method<&layout::right_crop>("right_crop", "right_crop($self, amount=1)",
                                        "Removes amount characters (default 1) from the end."
                                        "\n"
                                        "\n"
                                        "Arguments:\n"
                                        "  amount=1  the number of characters to remove."),
        py::method<&layout::rstrip>("rstrip", "rstrip($self)", "Removes trailing whitespace."),
        py::method<&layout::rstrip_end>("rstrip_end", "rstrip_end($self, size)",
                                        "Removes trailing whitespace beyond size."),
        py::method<&layout::remove_suffix>("remove_suffix", "remove_suffix($self, suffix)",
                                           "Removes suffix when the text ends with it."),
        py::method<&layout::extend_style>("extend_style", "extend_style($self, spaces)",
                                          "Appends spaces inside the spans that reach the end."),
        py::method<&layout::expand_tabs>("expand_tabs", "expand_tabs($self, tab_size=None)",
                                         "Replaces tabs with spaces."
                                         "\n"
                                         "\n"
                                         "Arguments:\n"
                                         "  tab_size=None  spaces per tab, or None for the console's."),
        py::method<&layout::highlight_regex>(
            "highlight_regex", "highlight_regex($self, re_highlight, style=None, *, style_prefix=\"\")",
            "Styles the matches of a pattern and its named groups; returns the match count."
            "\n"
            "\n"
            "Arguments:\n"
            "  re_highlight     a regular expression (str or compiled).\n"
            "  style=None       the style of each match, or None with `style_prefix`.\n"
            "  style_prefix=\"\"  the prefix of the style named after each group."),
        py::method<&layout::highlight_words>("highlight_words",
                                             "highlight_words($self, words, style, *, case_sensitive=True)",
                                             "Styles every occurrence of the words; returns the match count."
                                             "\n"
                                             "\n"
                                             "Arguments:\n"
                                             "  words                the words.\n"
                                             "  style                the style of each occurrence.\n"
                                             "  case_sensitive=True  match the case."),
        py::method<&layout::detect_indentation>("detect_indentation", "detect_indentation($self)",
                                                "The indentation step of the lines."),
        py::method<&layout::with_indent_guides>("with_indent_guides",
                                                "with_indent_guides($self, indent_size=None, *, character=\"\\u2502\", "
                                                "style=None)",
                                                "A copy with indentation guides drawn in."
                                                "\n"
                                                "\n"
                                                "Arguments:\n"
                                                "  indent_size=None  spaces per level, or None to guess.\n"
                                                "  character=\"│\"     the guide character.\n"
                                                "  style=None        the style of the guides."),
        // ---- output (output.cpp)
        py::method<&output::render>(
            "render", "render($self, console, end=\"\")",
            "A new list of Segments: the text without wrapping, its styles resolved by console, "
            "then end when it is not empty."
            "\n"
            "\n"
            "Arguments:\n"
            "  console  the console.\n"
            "  end=\"\"   the text after the last line."),
        py::method<&output::vorn_console>("__vorn_console__", "__vorn_console__($self, console, options)",
                                          "Renders through the console."),
        py::method<&output::vorn_measure>("__vorn_measure__", "__vorn_measure__($self, console, options)",
                                          "The Measurement (widest word, widest line) in cells."),
        py::getter<&output::markup>("markup", "The text as console markup."),
        py::repr<&output::text_repr>(),
    };
    return py::Class<Text>("pyvorn.text.Text", "A string with styled spans."
    "\n"
    "\n"
    "Arguments:\n"
    "  text=\"\"        the plain text.\n"
    "  style=None     the base style.\n"
    "  justify=None   \"default\", \"left\", \"center\", \"right\" or \"full\", or None.\n"
    "  overflow=None  \"fold\", \"crop\", \"ellipsis\" or \"ignore\", or None.\n"
    "  no_wrap=None   do not wrap; None: the console's setting.\n"
    "  end=\"\\n\"       what ends the text when it renders, a newline by default.\n"
    "  tab_size=None  spaces per tab, or None for the console's.\n"
    "  spans=None     a list of Spans, or None.", std::move(members));
  }();
  return cls;
}

// The function behind this sits in the unnamed namespace, which other source files cannot reach.
// text_repr calls this and base_style_of, so the repr shows the same values as the spans and style
// properties.
Result<Ref> spans_of(const vorn::Text& t) { return spans_list(t); }
Result<Ref> base_style_of(const vorn::Text& t) { return base_style_object(t.style()); }

Result<Unit> register_lines(PyObject* module);

// Text is added first and a failure stops there, so register_lines runs only when Text is already
// in the module.
Result<Unit> register_(PyObject* module) {
  Result<Unit> r = py::add_class(module, text_class());
  if (!r) return r;
  return register_lines(module);
}

}  // namespace pyvorn_native::text
