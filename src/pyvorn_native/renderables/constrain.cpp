// Constrain and Styled: thin wrappers that limit the width of their content or
// lay a style under it.
#include <memory>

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

// Passes its content narrower options. It owns the content, which is converted afresh for each
// ConstrainRender; without a width the options go through as they are.
class ConstrainRender final : public vorn::Renderable {
 public:
  ConstrainRender(std::unique_ptr<vorn::Renderable> content, std::optional<uint64_t> width)
      : content_(std::move(content)), width_(width) {}

  Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    if (width_) {
      // The limit can narrow the space but not widen it: width 100 in 80 columns gives 80, width
      // 30 gives 30. The comparison is made in 64 bits, before the result is stored as a size.
      const std::size_t w = std::min<uint64_t>(*width_, options.max_width);
      if (w == 0) return {};
      return content_->vorn_render(console, options.update_width(w));
    }
    if (options.max_width == 0) return {};
    return content_->vorn_render(console, options);
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    if (width_) return vorn::protocol::get_measurement(console, options.update_width(*width_), *content_);
    return vorn::protocol::get_measurement(console, options, *content_);
  }

 private:
  std::unique_ptr<vorn::Renderable> content_;
  std::optional<uint64_t> width_;
};

// Lays a style under whatever the content renders. The style may be a name, which is resolved
// against the rendering console, so the same object can look different on consoles with different
// themes.
class StyledRender final : public vorn::Renderable {
 public:
  StyledRender(std::shared_ptr<const vorn::Renderable> content, vorn::StyleType style)
      : content_(std::move(content)), style_(std::move(style)) {}

  Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    const vorn::Style style = resolve_style(console, style_);
    if (options.max_width == 0) return {};
    Segments segments = content_->vorn_render(console, options);
    // A null style, which also stands for a name the console could not resolve, returns the
    // segments as they are and saves a pass over them.
    if (style.is_null()) return segments;
    return vorn::Segment::apply_style(segments, style);
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    // A style does not change how many cells the text takes, so the content's measurement is
    // passed on.
    return vorn::protocol::get_measurement(console, options, *content_);
  }

 private:
  std::shared_ptr<const vorn::Renderable> content_;
  vorn::StyleType style_;
};

// The Python side of Constrain. An empty width means no limit, which differs from the default of
// 80 set in make_constrain. The content is a Python object and must be reported in traverse so
// that the collector can find cycles through it.
struct PyConstrain {
  std::optional<uint64_t> width;
  Ref renderable;

  int traverse(visitproc visit, void* arg) const { return renderable.visit(visit, arg); }
  void clear() { renderable.reset(); }
};

// The Python side of Styled. A null style stands for None; otherwise it is the str or Style the
// caller passed, already checked by style_object. Both references take part in traverse and clear,
// so a new Python field has to be added to both.
struct PyStyled {
  Ref renderable;
  Ref style;

  int traverse(visitproc visit, void* arg) const { return visit_all(visit, arg, renderable, style); }
  void clear() {
    renderable.reset();
    style.reset();
  }
};

// A reference can be null after clear or when nothing was given. Python must receive None in that
// case, so getters and conversions go through here.
Ref or_none(const Ref& r) { return r ? r : Ref::none(); }

Result<PyConstrain> make_constrain(Borrowed renderable, Borrowed width) {
  PyConstrain c;
  c.renderable = Ref::borrow(renderable);
  // An absent argument and None mean different things: Constrain(x) limits to 80 cells, while
  // Constrain(x, None) converts to an empty width and sets no limit.
  if (!width) {
    c.width = 80;
  } else {
    Result<std::optional<uint64_t>> w = py::From<std::optional<uint64_t>>::convert(width);
    if (!w) return py::err(std::move(std::move(w).error().while_processing("width")));
    c.width = *w;
  }
  return c;
}
Ref c_get_renderable(const PyConstrain& c) { return or_none(c.renderable); }
void c_set_renderable(PyConstrain& c, Borrowed v) { c.renderable = Ref::borrow(v); }
std::optional<uint64_t> c_get_width(const PyConstrain& c) { return c.width; }
void c_set_width(PyConstrain& c, std::optional<uint64_t> v) { c.width = v; }

// Converts the content at the time of printing or measuring, so a change to the content object or
// the width made in between is picked up. A failed conversion is returned before a ConstrainRender
// is made.
Result<std::unique_ptr<vorn::Renderable>> constrain_to_renderable(const PyConstrain& c) {
  auto content = renderable::to_renderable(or_none(c.renderable));
  if (!content) return py::err(std::move(content).error());
  return std::unique_ptr<vorn::Renderable>(new ConstrainRender(std::move(content).value(), c.width));
}

const py::Class<PyConstrain>& constrain_class() {
  static const py::Class<PyConstrain> cls(
      "pyvorn.constrain.Constrain", "`pyvorn.constrain.Constrain`: render within at most `width` cells."
      "\n"
      "\n"
      "Arguments:\n"
      "  renderable  the content.\n"
      "  width=80    the most cells the content may use.",
      {
          py::init<&make_constrain>("Constrain(renderable, width=80)"),
          py::property<&c_get_renderable, &c_set_renderable>("renderable", "The content.", "renderable"),
          py::property<&c_get_width, &c_set_width>("width", "The most cells the content may use.", "width"),
      });
  return cls;
}

// The style is checked before the value is built, so a PyStyled does not come into being with a
// style of the wrong type.
Result<PyStyled> make_styled(Borrowed renderable, Borrowed style) {
  Result<Ref> kept = style_object(style);
  if (!kept) return py::err(std::move(kept).error());
  return PyStyled{Ref::borrow(renderable), std::move(kept).value()};
}
Ref s_get_renderable(const PyStyled& s) { return or_none(s.renderable); }
void s_set_renderable(PyStyled& s, Borrowed v) { s.renderable = Ref::borrow(v); }
Ref s_get_style(const PyStyled& s) { return or_none(s.style); }
// Goes through style_object as the constructor does, so a later assignment obeys the same rule:
// None, a str or a Style.
Result<py::Unit> s_set_style(PyStyled& s, Borrowed v) { return py::assign(s.style, style_object, v); }

Result<std::unique_ptr<vorn::Renderable>> styled_to_renderable(const PyStyled& s) {
  auto content = renderable::to_renderable(or_none(s.renderable));
  if (!content) return py::err(std::move(content).error());
  Result<std::optional<vorn::StyleType>> style = style_value(s.style);
  if (!style) return py::err(std::move(style).error());
  std::shared_ptr<const vorn::Renderable> shared(std::move(content).value());
  // With no style set, the null style is passed on, and StyledRender then returns the content's
  // segments unchanged.
  return styled_render(std::move(shared), style->value_or(vorn::StyleType(vorn::Style())));
}

const py::Class<PyStyled>& styled_class() {
  static const py::Class<PyStyled> cls(
      "pyvorn.styled.Styled", "`pyvorn.styled.Styled`: apply a style across a whole renderable.",
      {
          py::init<&make_styled>("Styled(renderable, style)"),
          py::property<&s_get_renderable, &s_set_renderable>("renderable", "The content.", "renderable"),
          py::property<&s_get_style, &s_set_style>("style", "The style laid under the content.", "style"),
      });
  return cls;
}

}  // namespace

// Lets other code build a StyledRender, whose class is private to these lines. The content is
// shared and const, so a caller may go on holding it.
std::unique_ptr<vorn::Renderable> styled_render(std::shared_ptr<const vorn::Renderable> content,
                                                vorn::StyleType style) {
  return std::make_unique<StyledRender>(std::move(content), std::move(style));
}

// Gives a borrowed reference, so it stays valid only as long as something, such as the Styled
// itself, holds the content. Assigning a new renderable to the Styled can end that.
py::Borrowed styled_child(py::Borrowed obj) {
  const PyStyled* s = py::instance_value<PyStyled>(obj);
  return s ? Borrowed(s->renderable) : Borrowed();
}

// The counterpart for Constrain, with the same rule on lifetime: a caller that may run Python code
// before using the result needs a reference of its own.
py::Borrowed constrain_child(py::Borrowed obj) {
  const PyConstrain* c = py::instance_value<PyConstrain>(obj);
  return c ? Borrowed(c->renderable) : Borrowed();
}

py::Result<py::Unit> register_constrain(PyObject* module) {
  return renderable::add_renderable_class_later<&constrain_to_renderable, &constrain_class>(module, "Constrain");
}

py::Result<py::Unit> register_styled(PyObject* module) {
  return renderable::add_renderable_class_later<&styled_to_renderable, &styled_class>(module, "Styled");
}

}  // namespace pyvorn_native::renderables
