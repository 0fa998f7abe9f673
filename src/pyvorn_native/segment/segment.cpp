// The Python class Segment: text, an optional style and a control object.
#include "pyvorn_native/segment/segment.h"

#include <fmt/format.h>

#include "pyvorn_native/color/convert.h"
#include "pyvorn_native/convert.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/style/convert.h"
#include "vorn/cells.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::segment {

// The text of a new Segment and, when it is not all ASCII, its cells. A
// short str is also read as code points, onto the stack, and measured from
// those: that needs no UTF-8 decoding, whose next character's length in mixed
// scripts cannot be foreseen. The UTF-8 is the interpreter's, which a str
// keeps once made.
struct NewText {
  std::string text;
  std::optional<std::size_t> cells;  // none: measured when asked
};

}  // namespace pyvorn_native::segment

namespace pyvorn_native::py {

template <>
struct From<segment::NewText> {
  // Counted in code points, so the buffer takes 256 * 4 = 1024 bytes of stack. Longer text that is
  // not all ASCII is left to be measured when asked.
  static constexpr Py_ssize_t STACK_LENGTH = 256;

  // Compares characters with UTF-8 bytes to find the text worth measuring now. "abc" has 3 of each
  // and returns without cells; "é" has 1 character in 2 bytes, so its cells are counted from the
  // code points.
  static Result<segment::NewText> convert(Borrowed o) {
    Result<std::string_view> utf8 = From<std::string_view>::convert(o);
    if (!utf8) return err(std::move(utf8).error());
    // Copied, because the view points into memory owned by the Python str, which the segment may
    // outlive.
    segment::NewText t{std::string(*utf8), std::nullopt};
    const Py_ssize_t length = PyUnicode_GetLength(o.get());
    // The failure value -1 must be ruled out before the cast to an unsigned type below.
    if (length < 0) return err(Error::fetch());
    // All ASCII (a byte a character) measures fast as it is.
    if (static_cast<std::size_t>(length) == t.text.size() || length > STACK_LENGTH) return t;
    static_assert(sizeof(Py_UCS4) == sizeof(char32_t));
    Py_UCS4 code_points[STACK_LENGTH];
    // The last argument 0 asks for no terminating null, so a text of exactly 256 characters still
    // fits. The view below therefore needs the explicit length.
    if (!PyUnicode_AsUCS4(o.get(), code_points, STACK_LENGTH, 0)) return err(Error::fetch());
    t.cells = vorn::cells::cell_len(
        std::u32string_view(reinterpret_cast<const char32_t*>(code_points), static_cast<std::size_t>(length)));
    return t;
  }
};

}  // namespace pyvorn_native::py

namespace pyvorn_native::segment {

using py::checked;

// The engine segment carries only the control flag; the control object and the measured cells are
// left behind.
vorn::Segment PySegment::to_core() const {
  vorn::Segment s(text, style);
  s.control = is_control;
  return s;
}

// The original control object cannot be recovered from the engine, so True takes its place: a
// segment made with control `[1]` comes back from a round trip with True. `cells` stays empty and
// is measured on demand.
PySegment PySegment::from_core(const vorn::Segment& segment) {
  PySegment s;
  s.text = segment.text;
  s.style = segment.style;
  s.is_control = segment.control;
  if (segment.control) s.control = py::Ref::borrow(Py_True);
  return s;
}

namespace {

const py::Class<PySegment>& segment_class();

py::Result<PySegment> make(NewText text, py::Borrowed style, py::Borrowed control) {
  PySegment s;
  s.text = std::move(text.text);
  s.cells = text.cells;
  // The object and its truth are kept apart. With `control=0` the getter still returns 0, but
  // `is_control` is false and the segment counts as ordinary text. None is stored as null, the
  // same as leaving the argument out.
  if (control && !control.is_none()) {
    // Can run a Python `__bool__`, whose exception ends the construction.
    py::Result<bool> t = py::truth(control);
    if (!t) return py::err(std::move(t).error());
    s.control = py::Ref::borrow(control);
    s.is_control = *t;
  }
  py::Result<std::optional<vorn::Style>> st = style::resolved_style(style);
  if (!st) return py::err(std::move(st).error());
  s.style = std::move(st).value();
  return s;
}

PySegment line(py::TypeArg) { return PySegment::from_core(vorn::Segment::line()); }

std::string get_text(const PySegment& s) { return s.text; }
py::Result<py::Ref> get_style(const PySegment& s) {
  if (!s.style) return py::Ref::none();
  return style::to_python(*s.style);
}
py::Ref get_control(const PySegment& s) { return s.control ? s.control : py::Ref::none(); }
bool get_is_control(const PySegment& s) { return s.is_control; }
// Control text takes no room on screen, whatever it contains. A width measured here is not stored,
// so each call for a segment without `cells` measures again.
size_t cell_length(const PySegment& s) {
  if (s.is_control) return 0;
  return s.cells ? *s.cells : vorn::cells::cell_len(s.text);
}

// (text, style, control) as a new tuple.
py::Result<py::Ref> as_tuple(const PySegment& s) {
  // Iteration, indexing and comparison with other objects all go through this tuple, so its order
  // and size define how a segment behaves as a sequence.
  py::Result<py::Ref> text = py::new_str(s.text);
  if (!text) return text;
  py::Result<py::Ref> st = get_style(s);
  if (!st) return st;
  py::Ref control = get_control(s);
  return checked(PyTuple_Pack(3, text->get(), st->get(), control.get()));
}

// Must agree with the number of items in `as_tuple`.
size_t length(const PySegment&) { return 3; }

py::Result<py::Ref> iter(const PySegment& s) {
  py::Result<py::Ref> t = as_tuple(s);
  if (!t) return t;
  // The iterator keeps the tuple alive after the local reference is gone.
  return checked(PyObject_GetIter(t->get()));
}

// The tuple does the lookup, so negative and out-of-range indexes follow Python's rules: -1 gives
// the control object and 3 raises IndexError. A slice has no `__index__` and is refused by the
// check.
py::Result<py::Ref> getitem(const PySegment& s, py::Borrowed index) {
  if (!PyLong_Check(index.get()) && !PyIndex_Check(index.get()))
    return py::err(py::not_an_instance(index, "int").while_processing("index"));
  py::Result<py::Ref> t = as_tuple(s);
  if (!t) return t;
  return checked(PyObject_GetItem(t->get(), index.get()));
}

// Without this, Python would fall back on the length, which is 3 even for empty text, and every
// segment would be true.
bool truth(const PySegment& s) { return !s.text.empty(); }

py::Result<py::Ref> richcompare(py::Borrowed self_obj, py::Borrowed other, int op) {
  const PySegment* self = as_segment(self_obj);
  if (!self) return py::not_implemented();
  if (op == Py_NE) {
    // Asks Python for equality and inverts the answer, so != cannot disagree with ==. The inner
    // call arrives with Py_EQ and does not come back to this branch.
    int eq = PyObject_RichCompareBool(self_obj.get(), other.get(), Py_EQ);
    if (eq < 0) return py::err(py::Error::fetch());
    return py::Ref::borrow(eq ? Py_False : Py_True);
  }
  // Segments have no order; Python raises TypeError for < and the like unless the other operand
  // handles it.
  if (op != Py_EQ) return py::not_implemented();
  if (const PySegment* o = as_segment(other)) {
    // Compares the control flags, not the control objects: two segments with equal text and style,
    // one with control `[1]` and one with True, are equal.
    bool eq = self->text == o->text && self->style == o->style && self->is_control == o->is_control;
    return py::Ref::borrow(eq ? Py_True : Py_False);
  }
  // Any other object is compared with the tuple form, so a segment of text "a" alone equals `("a",
  // None, None)`. Here the control object itself takes part.
  py::Result<py::Ref> t = as_tuple(*self);
  if (!t) return t;
  int eq = PyObject_RichCompareBool(t->get(), other.get(), Py_EQ);
  if (eq < 0) return py::err(py::Error::fetch());
  return py::Ref::borrow(eq ? Py_True : Py_False);
}

py::Result<std::string> repr(const PySegment& s) {
  std::string out = "Segment(" + color::python_repr(s.text);
  // Trailing arguments are left out when both are missing. The arguments are positional, so a
  // control object without a style needs None written in the style's place.
  if (s.control || s.style) {
    std::string style_repr = "None";
    if (s.style) {
      py::Result<py::Ref> st = get_style(s);
      if (!st) return py::err(std::move(st).error());
      py::Result<std::string> r = py::repr_of(*st);
      if (!r) return r;
      style_repr = std::move(r).value();
    }
    out += ", " + style_repr;
    if (s.control) {
      py::Result<std::string> r = py::repr_of(s.control);
      if (!r) return r;
      out += ", " + *r;
    }
  }
  out += ")";
  return out;
}

py::Result<py::Ref> reduce_value(py::Borrowed self) {
  // The names stand in the order of the parameters of `make`. `cells` is left out because it is
  // derived from the text when the segment is made again.
  return py::reduce_from_attributes(self, {"text", "style", "control"}, {});
}

// Only getters are registered. Returning the same instance from `__copy__` and `__deepcopy__`
// depends on that, and so does `cells`, which is measured once and would go stale if the text
// could change.
const py::Class<PySegment>& segment_class() {
  static const py::Class<PySegment> cls(
      "pyvorn.segment.Segment",
      "A piece of rendered text with an optional style.\n\n"
      "`control` is stored exactly as passed; the engine knows only whether a\n"
      "segment is a control segment, so a segment that came from the engine\n"
      "reports `True`."
      "\n"
      "\n"
      "Arguments:\n"
      "  text=\"\"       the text.\n"
      "  style=None    the style, or None.\n"
      "  control=None  the control object as given, or None.",
      {
          py::init<&make>("Segment(text=\"\", style=None, control=None)"),
          py::classmethod<&line>("line", "line($cls)", "A segment holding a single newline."),
          py::getter<&get_text>("text", "The text."),
          py::getter<&get_style>("style", "The style, or None."),
          py::getter<&get_control>("control", "The control object as given, or None."),
          py::getter<&get_is_control>("is_control", "Whether this is a control segment."),
          py::getter<&cell_length>("cell_length",
                                   "0 for a control segment, otherwise the number of terminal cells of the text."),
          py::len<&length>(),
          py::iter<&iter>(),
          py::getitem<&getitem>(),
          py::boolean<&truth>(),
          py::richcompare<&richcompare>(),
          py::unhashable(),
          py::repr<&repr>(),
          py::method<&py::same_instance>("__copy__", "__copy__($self)", "This segment: it never changes."),
          py::method<&py::same_instance_for_memo>("__deepcopy__", "__deepcopy__($self, memo, /)",
                                                   "This segment: it never changes (its control object is shared)."),
          py::method<&reduce_value>("__reduce__", "__reduce__($self)",
                               "The arguments that make this segment again, for pickle."),
      });
  return cls;
}

}  // namespace

// The pointer refers to the value inside `obj` and is valid only while that object is alive.
const PySegment* as_segment(py::Borrowed obj) { return py::instance_value<PySegment>(obj); }

// The style stays in its native form here and becomes a Python object only when `get_style` is
// called.
py::Result<py::Ref> to_python(const vorn::Segment& segment) {
  PyTypeObject* t = segment_class().type();
  if (!t) return py::err(py::Error::fetch());
  return checked(py::new_instance(t, PySegment::from_core(segment)));
}

py::Result<py::Ref> to_python(const std::vector<vorn::Segment>& segments) {
  py::Result<py::Ref> list = checked(PyList_New(0));
  if (!list) return list;
  for (const vorn::Segment& s : segments) {
    py::Result<py::Ref> item = to_python(s);
    if (!item) return item;
    // The append takes a reference of its own, so `item` can release its one. On failure the
    // partly filled list is freed on return.
    if (PyList_Append(list->get(), item->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// The text "a\n\nb" becomes "a", newline, newline, "b", and "a\n" becomes "a", newline: empty
// pieces produce no segment.
std::vector<vorn::Segment> split_newlines(std::vector<vorn::Segment> segments) {
  auto needs_split = [](const vorn::Segment& s) {
    // Control text is left whole even when it holds a newline, and a segment that is just one
    // newline already has the wanted form.
    return !s.control && s.text != "\n" && s.text.find('\n') != std::string::npos;
  };
  bool any = false;
  for (const vorn::Segment& s : segments)
    if (needs_split(s)) {
      any = true;
      break;
    }
  // The usual case without embedded newlines hands the list back without building a second one.
  if (!any) return segments;
  std::vector<vorn::Segment> out;
  out.reserve(segments.size() + 4);
  for (vorn::Segment& s : segments) {
    if (!needs_split(s)) {
      out.push_back(std::move(s));
      continue;
    }
    // A view into `s.text`, so `s` must not be moved from while the loop runs. Its style is copied
    // for each piece because later pieces need it too.
    std::string_view text = s.text;
    bool first = true;
    for (;;) {
      size_t nl = text.find('\n');
      // At the last piece `nl` is npos and `substr` takes everything that is left.
      std::string_view piece = text.substr(0, nl);
      // Each newline is added at the start of the turn after it was found, so there are exactly as
      // many newline segments as newlines in the text. They come from `line()` and do not take the
      // style of `s`.
      if (!first) out.push_back(vorn::Segment::line());
      first = false;
      if (!piece.empty()) out.emplace_back(std::string(piece), s.style);
      if (nl == std::string_view::npos) break;
      text.remove_prefix(nl + 1);
    }
  }
  return out;
}

py::Result<py::Unit> register_(PyObject* module) { return py::add_class_later<&segment_class>(module, "Segment"); }

}  // namespace pyvorn_native::segment
