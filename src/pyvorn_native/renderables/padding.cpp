// Padding: blank lines above and below and blank cells beside a renderable.
#include "pyvorn_native/renderables/padding.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "pyvorn_native/convert.h"
#include "pyvorn_native/limits.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/py/assign.h"
#include "pyvorn_native/renderables/classes.h"
#include "pyvorn_native/renderables/common.h"
#include "vorn/console.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::renderables {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;

// Turns Python padding arguments into side sizes and draws blank space around other content with
// them. Constructor arguments pass through build and unpack into a PyPadding, which Python code
// can still change through its properties. When the object is to be drawn, to_renderable checks
// the sizes, converts the content and style, and hands them to a PaddingRender that no longer
// refers to the PyPadding. PaddingRender then measures and renders the content in what room the
// blanks leave. Sizes keep the order top, right, bottom, left throughout.
constexpr uint64_t MAX_SIDE = limits::MAX_DIMENSION;

// Reads one side. A non-empty shown doubles as the mark of an int too large or too small for long
// long, so the range test must look at it before trusting v. For 70000, shown stays empty, the
// range test fails and the message ends in "got 70000".
Result<uint64_t> side(Borrowed value) {
  std::string shown;
  long long v = 0;
  if (PyLong_Check(value.get())) {
    int overflow = 0;
    v = PyLong_AsLongLongAndOverflow(value.get(), &overflow);
    // On overflow the call also returns -1 but sets no exception, and a real -1 does the same, so
    // only PyErr_Occurred tells a failure apart.
    if (v == -1 && PyErr_Occurred()) return py::err(py::Error::fetch());
    // Beyond 64 bits the value counts as the largest (or smallest) 128-bit one.
    if (overflow > 0) shown = "170141183460469231731687303715884105727";
    if (overflow < 0) shown = "-170141183460469231731687303715884105728";
  } else {
    Result<int64_t> i = convert::index(value);
    if (!i) return py::err(std::move(i).error());
    v = *i;
  }
  if (shown.empty() && v >= 0 && static_cast<uint64_t>(v) <= MAX_SIDE) return static_cast<uint64_t>(v);
  if (shown.empty()) shown = std::to_string(v);
  return py::err(py::value_error(fmt::format("padding must be between 0 and {}, got {}", MAX_SIDE, shown)));
}

// State behind the Python object. The sizes are plain integers without a bound of their own, and
// the two references may be null after clear, which the getters and to_renderable allow for.
struct PyPadding {
  Ref renderable;
  Ref style;
  uint64_t top = 0, right = 0, bottom = 0, left = 0;
  bool expand = true;

  // Both owned references must be visited, or the garbage collector cannot find cycles that run
  // through the content or style. A new Ref field belongs here and in clear.
  int traverse(visitproc visit, void* arg) const { return visit_all(visit, arg, renderable, style); }
  void clear() {
    renderable.reset();
    style.reset();
  }
};

// Owns its converted content and copies of the sizes, so setting a size on the Python object later
// does not alter one already built.
class PaddingRender final : public vorn::Renderable {
 public:
  PaddingRender(std::unique_ptr<vorn::Renderable> content, std::optional<vorn::StyleType> style,
                vorn::PaddingSizes sizes, bool expand)
      : content_(std::move(content)), style_(std::move(style)), sizes_(sizes), expand_(expand) {}

  // Lays out rows of top blanks, padded content and bottom blanks, then joins them. The style is
  // resolved against the console at this point, and a null style becomes nullopt so that the
  // blanks carry none.
  Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    const vorn::Style resolved = resolve_style(console, style_);
    const std::optional<vorn::Style> style = resolved.is_null() ? std::nullopt : std::optional(resolved);
    const std::size_t sides = sizes_.left + sizes_.right;
    std::size_t width = options.max_width;
    if (!expand_) {
      const vorn::Measurement m = vorn::protocol::get_measurement(console, options, *content_);
      // Without expand the box shrinks to the content. With a content maximum of 10, left 2, right
      // 3 and 80 cells available, the width is 15 and inner is 10.
      width = std::min(m.maximum + sides, options.max_width);
    }
    // The comparison keeps the unsigned subtraction from wrapping round: 4 cells of width with 5
    // cells of sides gives an inner width of 0.
    const std::size_t inner = width > sides ? width - sides : 0;
    vorn::ConsoleOptions child = options.update_width(inner);
    if (options.height) {
      const std::size_t vertical = sizes_.top + sizes_.bottom;
      // The content gets the height left after the blank lines, again without going below zero. A
      // height of 5 with top 1 and bottom 1 leaves 3.
      child.height = *options.height > vertical ? *options.height - vertical : 0;
    }
    // Under overflow "ignore" (soft wrapping) a line wider than the room is
    // left whole between the blanks, for the terminal to wrap.
    vorn::Lines content =
        render_lines(*content_, console, child, style, true, options.overflow == vorn::Overflow::Ignore);
    auto blank = [&](std::size_t n) { return vorn::Segment(std::string(n, ' '), style); };
    // A fixed height bounds the whole, blank lines included.
    std::size_t room = options.height ? *options.height : SIZE_MAX;
    vorn::Lines rows;
    // Top blanks use up room first, then content, then bottom blanks. With a height of 2 and a top
    // of 3, two blank rows are all that is drawn.
    for (std::size_t i = 0; i < sizes_.top && rows.size() < room; ++i) rows.push_back(vorn::Line{blank(width)});
    for (vorn::Line& line : content) {
      if (rows.size() >= room) break;
      vorn::Line row;
      row.reserve(line.size() + 2);
      // Zero-width sides add no segment, so a row holds at most two more segments than its line,
      // as reserved above.
      if (sizes_.left > 0) row.push_back(blank(sizes_.left));
      // Segments are moved out, which leaves the lines in content spent; nothing reads them
      // afterwards.
      for (vorn::Segment& s : line) row.push_back(std::move(s));
      if (sizes_.right > 0) row.push_back(blank(sizes_.right));
      rows.push_back(std::move(row));
    }
    for (std::size_t i = 0; i < sizes_.bottom && rows.size() < room; ++i) rows.push_back(vorn::Line{blank(width)});
    return join_lines(std::move(rows));
  }

  // Reports the content's range widened by the left and right cells. Content measuring 4 to 10
  // with 5 extra cells gives 9 to 15 before the limit is applied.
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    const std::size_t extra = sizes_.left + sizes_.right;
    const std::size_t max_width = options.max_width;
    // With no cell left for content, the whole width is reported as both minimum and maximum and
    // the content is not measured. For 5 extra cells this covers widths up to 5.
    if (max_width < extra + 1) return {max_width, max_width};
    const vorn::Measurement m = vorn::protocol::get_measurement(console, options, *content_);
    return vorn::Measurement{m.minimum + extra, m.maximum + extra}.with_maximum(max_width);
  }

 private:
  std::unique_ptr<vorn::Renderable> content_;
  std::optional<vorn::StyleType> style_;
  vorn::PaddingSizes sizes_;
  bool expand_;
};

Result<Ref> none_name() { return py::new_str("none"); }

// Shared by the constructor and indent. A null or None pad leaves the zero sizes of PyPadding in
// place, and a missing style is stored as the str "none", so the style property has a value to
// return.
Result<PyPadding> build(Borrowed renderable, Borrowed pad, Borrowed style, bool expand) {
  PyPadding p;
  p.renderable = Ref::borrow(renderable);
  p.expand = expand;
  if (pad && !pad.is_none()) {
    Result<vorn::PaddingSizes> sizes = unpack(pad);
    if (!sizes) return py::err(std::move(sizes).error());
    p.top = sizes->top;
    p.right = sizes->right;
    p.bottom = sizes->bottom;
    p.left = sizes->left;
  }
  if (style && !style.is_none()) {
    if (auto r = py::assign(p.style, style_object, style); !r) return py::err(std::move(r).error());
  } else {
    Result<Ref> name = none_name();
    if (!name) return py::err(std::move(name).error());
    p.style = std::move(name).value();
  }
  return p;
}

Result<PyPadding> make(Borrowed renderable, Borrowed pad, Borrowed style, bool expand) {
  return build(renderable, pad, style, expand);
}

// Sets only the left side and turns expand off, so a level of 4 gives sizes (0, 0, 0, 4). The
// level is checked first, before any object is built.
Result<PyPadding> indent(py::TypeArg, Borrowed renderable, Borrowed level) {
  Result<uint64_t> left = side(level);
  if (!left) return py::err(std::move(left).error());
  Result<PyPadding> p = build(renderable, Borrowed(), Borrowed(), false);
  if (p) p->left = *left;
  return p;
}

Result<Ref> unpack_method(Borrowed pad) {
  Result<vorn::PaddingSizes> s = unpack(pad);
  if (!s) return py::err(std::move(s).error());
  // Py_BuildValue is variadic and reads its arguments by the format alone, so each must be exactly
  // the unsigned long long that K expects.
  return py::checked(Py_BuildValue("(KKKK)", static_cast<unsigned long long>(s->top),
                                   static_cast<unsigned long long>(s->right),
                                   static_cast<unsigned long long>(s->bottom),
                                   static_cast<unsigned long long>(s->left)));
}

// The sizes are printed without spaces, as in (1,2,1,2), and a null content reference is shown as
// None.
Result<std::string> repr(const PyPadding& p) {
  Result<std::string> r = py::repr_of(p.renderable ? p.renderable : Ref::none());
  if (!r) return r;
  return fmt::format("Padding({}, ({},{},{},{}))", *r, p.top, p.right, p.bottom, p.left);
}

Ref get_renderable(const PyPadding& p) { return p.renderable ? p.renderable : Ref::none(); }
void set_renderable(PyPadding& p, Borrowed v) { p.renderable = Ref::borrow(v); }
Ref get_style(const PyPadding& p) { return p.style ? p.style : Ref::none(); }
Result<py::Unit> set_style(PyPadding& p, Borrowed v) { return py::assign(p.style, style_object, v); }
uint64_t get_top(const PyPadding& p) { return p.top; }
// The size setters store the value as given; the comparison with MAX_SIDE waits until
// to_renderable.
void set_top(PyPadding& p, uint64_t v) { p.top = v; }
uint64_t get_right(const PyPadding& p) { return p.right; }
void set_right(PyPadding& p, uint64_t v) { p.right = v; }
uint64_t get_bottom(const PyPadding& p) { return p.bottom; }
void set_bottom(PyPadding& p, uint64_t v) { p.bottom = v; }
uint64_t get_left(const PyPadding& p) { return p.left; }
void set_left(PyPadding& p, uint64_t v) { p.left = v; }
bool get_expand(const PyPadding& p) { return p.expand; }
void set_expand(PyPadding& p, bool v) { p.expand = v; }

// Runs the checks that the setters leave out, then converts content and style. The first failure
// is returned as the Python error, with sizes checked from top to left.
Result<std::unique_ptr<vorn::Renderable>> to_renderable(const PyPadding& p) {
  // Sizes set through the attributes have no bound of their own; the blank
  // space they ask for must still fit in memory.
  const std::pair<const char*, uint64_t> sizes[] = {
      {"top", p.top}, {"right", p.right}, {"bottom", p.bottom}, {"left", p.left}};
  for (const auto& [name, value] : sizes) {
    if (auto r = limits::check_size(name, value, MAX_SIDE); !r) return py::err(std::move(r).error());
  }
  auto content = renderable::to_renderable(p.renderable ? Borrowed(p.renderable) : Borrowed(Py_None));
  if (!content) return py::err(std::move(content).error());
  Result<std::optional<vorn::StyleType>> style = style_value(p.style);
  if (!style) return py::err(std::move(style).error());
  vorn::PaddingSizes s{p.top, p.right, p.bottom, p.left};
  return std::unique_ptr<vorn::Renderable>(
      new PaddingRender(std::move(content).value(), std::move(style).value(), s, p.expand));
}

// The class description is built on the first call and shared by later ones. The functions are
// template arguments, so changing a signature in this file also changes what the binding must
// accept.
const py::Class<PyPadding>& padding_class() {
  static const py::Class<PyPadding> cls(
      "pyvorn.padding.Padding", "`pyvorn.padding.Padding`: space around content."
      "\n"
      "\n"
      "Arguments:\n"
      "  renderable   the content.\n"
      "  pad=None     (top, right, bottom, left), (vertical, horizontal) or one\n"
      "               number, or None for none.\n"
      "  style=None   the style of the blank space.\n"
      "  expand=True  stretch to the full width.",
      {
          py::init<&make>("Padding(renderable, pad=None, *, style=None, expand=True)"),
          py::classmethod<&indent>("indent", "indent($cls, renderable, level)",
                                   "`Padding.indent(renderable, level)`: indent by `level` cells, fitting\nthe "
                                   "content."),
          py::staticmethod<&unpack_method>("unpack", "unpack(pad)",
                                           "`Padding.unpack(pad)`: `(top, right, bottom, left)`."),
          py::property<&get_renderable, &set_renderable>("renderable", "The content.", "renderable"),
          py::property<&get_style, &set_style>("style", "The style of the blank space.", "style"),
          py::property<&get_top, &set_top>("top", "Blank lines above.", "top"),
          py::property<&get_right, &set_right>("right", "Blank cells to the right.", "right"),
          py::property<&get_bottom, &set_bottom>("bottom", "Blank lines below.", "bottom"),
          py::property<&get_left, &set_left>("left", "Blank cells to the left.", "left"),
          py::property<&get_expand, &set_expand>("expand", "Stretch to the full width.", "expand"),
          py::repr<&repr>(),
      });
  return cls;
}

}  // namespace

// An int, which includes bool and other subclasses, takes the short path; anything else must be
// iterable, or PySequence_List sets the exception.
Result<vorn::PaddingSizes> unpack(Borrowed pad) {
  if (PyLong_Check(pad.get())) {
    Result<uint64_t> v = side(pad);
    if (!v) return py::err(std::move(v).error());
    return vorn::PaddingSizes{*v, *v, *v, *v};
  }
  Result<Ref> seq = py::checked(PySequence_List(pad.get()));
  if (!seq) return py::err(std::move(seq).error());
  const Py_ssize_t n = PyList_Size(seq->get());
  if (n != 1 && n != 2 && n != 4)
    return py::err(py::value_error(fmt::format("1, 2 or 4 integers required for padding; {} given", n)));
  uint64_t v[4];
  for (Py_ssize_t i = 0; i < n; ++i) {
    // PyList_GetItem returns a borrowed reference, so seq has to stay alive while the element is
    // read. The length test above keeps i within v.
    Result<uint64_t> s = side(PyList_GetItem(seq->get(), i));
    if (!s) return py::err(std::move(s).error());
    v[i] = *s;
  }
  if (n == 1) return vorn::PaddingSizes{v[0], v[0], v[0], v[0]};
  // Two values are vertical then horizontal: (1, 2) becomes top 1, right 2, bottom 1, left 2.
  if (n == 2) return vorn::PaddingSizes{v[0], v[1], v[0], v[1]};
  return vorn::PaddingSizes{v[0], v[1], v[2], v[3]};
}

py::Result<py::Unit> register_padding(PyObject* module) {
  return renderable::add_renderable_class_later<&to_renderable, &padding_class>(module, "Padding");
}

}  // namespace pyvorn_native::renderables
