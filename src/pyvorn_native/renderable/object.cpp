/*
 * Joins Python objects to the core renderer in both directions. render_object and measure_object
 * cast an object and then try a registered converter, the Python protocol methods or the str path;
 * to_renderable wraps an object for use inside core renderables. When the core later draws a
 * PyRenderable, it comes back into render_object or measure_object. Core calls have no error
 * result, so a Python error met there is reported as pending and taken up after the core call
 * returns. Whole objects are rendered with a closing line break, which is stripped again where the
 * core expects none.
 */
#include "pyvorn_native/renderable/object.h"

#include <algorithm>

#include <fmt/format.h>

#include "pyvorn_native/code/pretty/pretty.h"
#include "pyvorn_native/color/emoji.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/protocol/measurement.h"
#include "pyvorn_native/protocol/options.h"
#include "pyvorn_native/renderable/cast.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderable/state.h"
#include "pyvorn_native/renderable/str.h"
#include "pyvorn_native/renderables/common.h"
#include "pyvorn_native/renderables/rule.h"
#include "pyvorn_native/segment/segment.h"
#include "pyvorn_native/text/text.h"
#include "vorn/markup.h"
#include "vorn/text_render.h"

namespace pyvorn_native::renderable {

namespace {

bool is_class(py::Borrowed obj) { return PyType_Check(obj.get()); }

py::Result<std::string_view> str_view(py::Borrowed obj) { return py::From<std::string_view>::convert(obj); }

// Calls `method(console, options)` with the ambient console and a Python
// ConsoleOptions built from `options`.
py::Result<py::Ref> call_protocol(py::Borrowed method, const vorn::ConsoleOptions& options) {
  py::Result<AmbientRef> amb = ambient();
  if (!amb) return py::err(std::move(amb).error());
  py::Result<py::Ref> opts = protocol::options_to_python(options, **amb);
  if (!opts) return opts;
  // Without an ambient console the method receives None.
  PyObject* console = (*amb)->console ? (*amb)->console.get() : Py_None;
  return py::checked(PyObject_CallFunctionObjArgs(method.get(), console, opts->get(), nullptr));
}

// Stops at the first control segment or non-empty text from the end: "a", "", "" becomes "a".
void drop_trailing_empty(Segments& segments) {
  while (!segments.empty() && !segments.back().control && segments.back().text.empty()) segments.pop_back();
}

// A shortcut for one class: `render` stands in for its `__vorn_console__` as long as the class
// still has the `method` recorded at entry.
struct Direct {
  PyTypeObject* type = nullptr;
  PyObject* method = nullptr;
  DirectRender render = nullptr;
};
// Few classes take this road; the table is written at start-up only.
Direct directs[4];

// Made once and kept. It may be null if that failed; enter_direct checks this before filling an
// entry, so direct_of can use the name unchecked once it meets a filled entry.
PyObject* vorn_console_name() {
  static PyObject* const name = PyUnicode_InternFromString("__vorn_console__");
  return name;
}

// Finds the shortcut for the object's exact type; an instance of a subclass takes the ordinary
// protocol road. Entries fill from the front, so the first empty one ends the search. If the
// class's method has been replaced since entry, the shortcut is passed over and the replacement
// runs.
const Direct* direct_of(py::Borrowed obj) {
  PyTypeObject* t = Py_TYPE(obj.get());
  for (const Direct& d : directs) {
    if (!d.type) return nullptr;
    if (d.type != t) continue;
    // The class's __vorn_console__ now (the descriptor itself, read on the class).
    PyObject* now = PyObject_GetAttr(reinterpret_cast<PyObject*>(t), vorn_console_name());
    if (!now) {
      PyErr_Clear();
      return nullptr;
    }
    Py_DECREF(now);
    // Compares addresses only. The table holds its own reference to `d.method`, so no other object
    // can have that address even after the release above.
    return now == d.method ? &d : nullptr;
  }
  return nullptr;
}

}  // namespace

// Failures are swallowed, because a class without an entry still renders through
// `__vorn_console__`. The first entry for a type stays, and a type that finds the table full is
// left out.
void enter_direct(PyTypeObject* type, DirectRender render) {
  if (!type || !vorn_console_name()) {
    PyErr_Clear();
    return;
  }
  PyObject* method = PyObject_GetAttr(reinterpret_cast<PyObject*>(type), vorn_console_name());
  if (!method) {
    PyErr_Clear();
    return;
  }
  for (Direct& d : directs) {
    if (d.type == type) {
      Py_DECREF(method);
      return;
    }
    if (!d.type) {
      // The table keeps a reference to the type and takes over the one to `method`, so the
      // addresses direct_of compares stay valid.
      Py_INCREF(reinterpret_cast<PyObject*>(type));
      d = Direct{type, method, render};
      return;
    }
  }
  Py_DECREF(method);
}

py::Error not_renderable(py::Borrowed obj) {
  // If the object's own repr raises, that error is returned in place of NotRenderableError.
  py::Result<std::string> r = repr_of(obj);
  if (!r) return std::move(r).error();
  return errors::NotRenderableError::new_err(fmt::format(
      "Unable to render {}; A str, Segment or object with __vorn_console__ method is required", *r));
}

py::Result<Segments> render_object(py::Borrowed obj, const vorn::Console& console,
                                   const vorn::ConsoleOptions& options) {
  // With no width there is no output, and no Python code of the object is run.
  if (options.max_width == 0) return Segments{};
  // Stays in scope through the recursion for nested items below. A refused level ends the render
  // before `__vorn__` is followed.
  py::Result<Nesting> level = Nesting::enter();
  if (!level) return py::err(std::move(level).error());
  py::Result<py::Ref> cast = vorn_cast(obj);
  if (!cast) return py::err(std::move(cast).error());
  py::Ref target = std::move(cast).value();

  // Registered classes come before the Python protocol, so a converter wins over a
  // `__vorn_console__` on the same object.
  if (Converter convert = lookup(target)) {
    RenderableResult r = convert(target);
    if (!r) return py::err(std::move(r).error());
    Segments segments = (*r)->vorn_render(console, options);
    // The renderable is destroyed before the pending error is taken, so an error reported up to
    // that point replaces the segments.
    r->reset();
    if (std::optional<py::Error> e = take_pending()) return py::err(std::move(*e));
    // Output that goes on in the same line gets no line break, and empty segments at its end are
    // dropped.
    if (ends_inline(target)) {
      drop_trailing_empty(segments);
      return segments;
    }
    return terminated(std::move(segments));
  }

  // On a class the method would be unbound, so a class that no converter took falls through to the
  // error at the end.
  if (!is_class(target)) {
    if (const Direct* d = direct_of(target)) {
      const Ambient* amb = current_ambient();
      if (amb && amb->console) {
        py::Result<std::optional<Segments>> direct = d->render(target, amb->console, options);
        if (!direct) return py::err(std::move(direct).error());
        // An empty optional means the shortcut declined; the Python method is then called as
        // usual.
        if (*direct) return std::move(**direct);
      }
    }
    py::Result<py::Ref> method = py::optional_attr_named<"__vorn_console__">(target);
    if (!method) return py::err(std::move(method).error());
    if (*method) {
      py::Result<py::Ref> produced = call_protocol(*method, options);
      if (!produced) return py::err(std::move(produced).error());
      py::Ref iter = py::Ref::steal(PyObject_GetIter(produced->get()));
      if (!iter) {
        // Whatever iter() raised is replaced by NotRenderableError naming the returned object; if
        // its repr fails too, the name is left empty.
        PyErr_Clear();
        py::Result<std::string> rep = repr_of(*produced);
        return py::err(errors::NotRenderableError::new_err(
            fmt::format("object {} is not renderable", rep ? *rep : std::string())));
      }
      Segments out;
      for (;;) {
        py::Ref item = py::Ref::steal(PyIter_Next(iter.get()));
        if (!item) {
          // PyIter_Next returns null both at the end and on an error, so the indicator tells them
          // apart.
          if (PyErr_Occurred()) return py::err(py::Error::fetch());
          break;
        }
        // A Segment is taken as it is. Other items are rendered in full and bring their own line
        // breaks, so yielding "a" and then "b" gives two lines and the joined list needs no
        // further break.
        if (const segment::PySegment* seg = segment::as_segment(item)) {
          out.push_back(seg->to_core());
          continue;
        }
        vorn::ConsoleOptions copy = options;
        py::Result<Segments> sub = render_object(item, console, copy);
        if (!sub) return sub;
        if (out.empty()) {
          out = std::move(*sub);  // the usual single item: its list as it is
          continue;
        }
        out.insert(out.end(), std::make_move_iterator(sub->begin()), std::make_move_iterator(sub->end()));
      }
      return out;
    }
  }

  // Reached by a plain str, by the repr of a mock and by a str returned from `__vorn__`. A str
  // subclass with its own `__vorn_console__` was dealt with above.
  if (PyUnicode_Check(target.get())) {
    py::Result<AmbientRef> amb = ambient();
    if (!amb) return py::err(std::move(amb).error());
    py::Result<std::string_view> s = str_view(target);
    if (!s) return py::err(std::move(s).error());
    const Ambient& a = **amb;
    py::Result<vorn::Text> t = render_str_with(*s, a.emoji, a.effective_markup(), a.effective_highlight(), {},
                                               a.highlighter, a.emoji_variant);
    if (!t) return py::err(std::move(t).error());
    vorn::TextRenderable r(std::move(t).value());
    return terminated(r.vorn_render(console, options));
  }

  return py::err(not_renderable(target));
}

py::Result<std::unique_ptr<vorn::Renderable>> to_renderable(py::Borrowed obj, std::optional<bool> highlight) {
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::string_view> s = str_view(obj);
    if (!s) return py::err(std::move(s).error());
    const Ambient* amb = current_ambient();
    // Markup is on when there is no ambient state.
    bool markup = !(amb && !amb->effective_markup());
    // Parsed here just to find errors: bad markup fails now, where an error can be returned,
    // rather than later inside the core. Text without a "[" skips the parse.
    if (markup && s->find('[') != std::string_view::npos) {
      vorn::VornResult<vorn::Text> parsed = vorn::markup::render(*s);
      if (!parsed) {
        const vorn::VornError& e = parsed.error();
        return py::err(errors::MarkupError::new_err(e.kind() == vorn::VornError::Kind::Markup ? e.message()
                                                                                             : e.to_string()));
      }
    }
    return std::unique_ptr<vorn::Renderable>(new MarkupStr(std::string(*s), markup, highlight));
  }
  py::Result<py::Ref> cast = vorn_cast(obj);
  if (!cast) return py::err(std::move(cast).error());
  py::Ref target = std::move(cast).value();
  if (Converter convert = lookup(target)) {
    // A Text enters no level of its own (it holds no children), nor does a
    // Pretty (the pretty printer enters its own levels).
    if (text::core_of(target) || code::pretty::is_pretty(target)) return convert(target);
    // Held while the converter runs, since it may convert children that enter levels of their own.
    py::Result<Nesting> level = Nesting::enter();
    if (!level) return py::err(std::move(level).error());
    return convert(target);
  }
  // The cast may have ended in a str, which has no `__vorn_console__` but can be rendered.
  bool protocol = PyUnicode_Check(target.get());
  if (!protocol && !is_class(target)) {
    py::Result<bool> has = has_attr(target, "__vorn_console__");
    if (!has) return py::err(std::move(has).error());
    protocol = *has;
  }
  // Wraps the original object, not the cast result, so `__vorn__` is followed anew at each render
  // and measure.
  if (protocol) return std::unique_ptr<vorn::Renderable>(new PyRenderable(obj, highlight));
  return py::err(not_renderable(target));
}

py::Result<vorn::Measurement> measure_object(py::Borrowed obj, const vorn::Console& console,
                                             const vorn::ConsoleOptions& options) {
  if (options.max_width == 0) return vorn::Measurement{0, 0};
  py::Result<Nesting> level = Nesting::enter();
  if (!level) return py::err(std::move(level).error());
  const std::size_t max_width = options.max_width;

  if (PyUnicode_Check(obj.get())) {
    py::Result<AmbientRef> amb = ambient();
    if (!amb) return py::err(std::move(amb).error());
    py::Result<std::string_view> s = str_view(obj);
    if (!s) return py::err(std::move(s).error());
    // Highlighting is switched off, as only the width of the text is used here.
    py::Result<vorn::Text> t =
        render_str_with(*s, (*amb)->emoji, (*amb)->effective_markup(), false, {}, py::Borrowed(), std::nullopt);
    if (!t) return py::err(std::move(t).error());
    vorn::TextRenderable r(std::move(t).value());
    return vorn::protocol::get_measurement(console, options, r);
  }

  py::Result<py::Ref> cast = vorn_cast(obj);
  if (!cast) return py::err(std::move(cast).error());
  py::Ref target = std::move(cast).value();

  if (Converter convert = lookup(target)) {
    RenderableResult r = convert(target);
    if (!r) return py::err(std::move(r).error());
    vorn::Measurement m = vorn::protocol::get_measurement(console, options, **r);
    r->reset();
    if (std::optional<py::Error> e = take_pending()) return py::err(std::move(*e));
    return m;
  }

  bool renderable = PyUnicode_Check(target.get());
  if (!renderable) {
    // The cast can stop at an object that still has `__vorn__`, namely when a type repeats; it is
    // accepted here.
    py::Result<bool> a = has_attr(target, "__vorn__");
    if (!a) return py::err(std::move(a).error());
    renderable = *a;
  }
  if (!renderable) {
    py::Result<bool> a = has_attr(target, "__vorn_console__");
    if (!a) return py::err(std::move(a).error());
    renderable = *a;
  }
  if (!renderable) {
    py::Result<std::string> rep = repr_of(target);
    if (!rep) return py::err(std::move(rep).error());
    return py::err(errors::NotRenderableError::new_err(fmt::format(
        "Unable to get render width for {}; a str, Segment, or object with __vorn_console__ method is required",
        *rep)));
  }
  // A class has no instance to bind `__vorn_measure__` to, so it gets the full range, as does an
  // object without that method.
  if (is_class(target)) return vorn::Measurement{0, max_width};
  py::Result<py::Ref> method = py::optional_attr_named<"__vorn_measure__">(target);
  if (!method) return py::err(std::move(method).error());
  if (!*method) return vorn::Measurement{0, max_width};
  py::Result<py::Ref> value = call_protocol(*method, options);
  if (!value) return py::err(std::move(value).error());
  py::Result<protocol::Measurement> m = protocol::Measurement::extract_any(*value);
  if (!m) return py::err(std::move(m).error());
  // Brings what Python returned into 0 <= lo <= hi <= max_width. With a max_width of 80, (-5, 100)
  // becomes (0, 80), (50, 30) becomes (30, 30) and (90, 120) becomes (80, 80).
  int64_t lo = std::max<int64_t>(m->minimum, 0), hi = std::max<int64_t>(m->maximum, 0);
  lo = std::min(lo, hi);
  // Limited to INT64_MAX first, so a huge unsigned width cannot turn negative in the cast.
  const auto cap = static_cast<int64_t>(std::min<std::size_t>(max_width, INT64_MAX));
  lo = std::min(lo, cap);
  hi = std::min(hi, cap);
  lo = std::min(lo, hi);
  return vorn::Measurement{static_cast<std::size_t>(lo), static_cast<std::size_t>(hi)};
}

// ---- PyRenderable

PyRenderable::PyRenderable(py::Borrowed obj, std::optional<bool> highlight)
    : object_(py::Ref::borrow(obj)), highlight_(highlight) {}

// The core may drop this object on a thread without the interpreter lock. The reference is reset
// in the body because members are destroyed after `gil` has gone.
PyRenderable::~PyRenderable() {
  py::Gil gil;
  object_.reset();
}

std::shared_ptr<vorn::Renderable> PyRenderable::shared(py::Borrowed obj, std::optional<bool> highlight) {
  return std::make_shared<PyRenderable>(obj, highlight);
}

std::vector<vorn::Segment> PyRenderable::vorn_render(const vorn::Console& console,
                                                     const vorn::ConsoleOptions& options) const {
  py::Gil gil;
  // After an error has been reported the result will be discarded, so no more Python code is run
  // for it.
  if (has_pending()) return {};
  // The lambda bounds the life of the highlight override: it ends before an error is reported
  // below.
  py::Result<Segments> r = [&]() -> py::Result<Segments> {
    if (!highlight_) return render_object(object_, console, options);
    py::Result<HighlightOverride> over = HighlightOverride::push(*highlight_);
    if (!over) return py::err(std::move(over).error());
    return render_object(object_, console, options);
  }();
  if (!r) {
    // The core's interface has no error result, so the error is left pending and an empty list
    // stands in.
    report_error(std::move(r).error());
    return {};
  }
  // render_object closes its output with a line break where one is due; the core gets it without.
  return unterminated(std::move(r).value());
}

vorn::Measurement PyRenderable::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  py::Gil gil;
  // Same course as vorn_render, with a zero width standing in for a failure.
  if (has_pending()) return {0, 0};
  py::Result<vorn::Measurement> r = [&]() -> py::Result<vorn::Measurement> {
    if (!highlight_) return measure_object(object_, console, options);
    py::Result<HighlightOverride> over = HighlightOverride::push(*highlight_);
    if (!over) return py::err(std::move(over).error());
    return measure_object(object_, console, options);
  }();
  if (!r) {
    report_error(std::move(r).error());
    return {0, 0};
  }
  return *r;
}

std::optional<vorn::VerticalAlign> PyRenderable::vertical() const {
  py::Gil gil;
  // An error reading the attribute is dropped with the result.
  py::Result<py::Ref> value = py::optional_attr_named<"vertical">(object_);
  // Read from the wrapped object itself, not from its cast. A missing attribute, another type or
  // an unknown word gives no alignment.
  if (!value || !*value || !PyUnicode_Check(value->get())) return std::nullopt;
  py::Result<std::string_view> s = py::From<std::string_view>::convert(*value);
  if (!s) return std::nullopt;  // the error was fetched with the result and is dropped
  if (*s == "top") return vorn::VerticalAlign::Top;
  if (*s == "middle") return vorn::VerticalAlign::Middle;
  if (*s == "bottom") return vorn::VerticalAlign::Bottom;
  return std::nullopt;
}

// ---- TextWithEnd

std::vector<vorn::Segment> TextWithEnd::vorn_render(const vorn::Console& console,
                                                    const vorn::ConsoleOptions& options) const {
  vorn::TextRenderable r(text_);
  Segments out = r.vorn_render(console, options);
  // The end is added as text and then at most one final line break is stripped, so an end of "\n"
  // disappears again while an end such as "!" stays.
  if (!end_.empty()) out.push_back(vorn::Segment(end_));
  return unterminated(std::move(out));
}

vorn::Measurement TextWithEnd::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  vorn::TextRenderable r(text_);
  // The width is that of the text alone; `end_` is not counted.
  return r.measure(console, options);
}

// ---- line breaks

Segments terminated(Segments segments) {
  // An empty list stays empty, so an object that draws nothing does not leave a blank line.
  if (!segments.empty()) segments.push_back(vorn::Segment::line());
  return segments;
}

// Removes at most one line break from the end, after the list has been split at line breaks. A
// list that ends in a control segment or in other text is returned without that step.
Segments unterminated(Segments segments) {
  segments = segment::split_newlines(std::move(segments));
  if (segments.empty()) return segments;
  vorn::Segment& last = segments.back();
  if (last.control || last.text.empty() || last.text.back() != '\n') return segments;
  last.text.pop_back();
  if (last.text.empty()) {
    if (segments.size() == 1) {
      // A lone "\n" becomes one empty segment instead of an empty list, which keeps a blank line
      // distinct from no output.
      segments[0] = vorn::Segment(std::string());
    } else {
      segments.pop_back();
    }
  }
  return segments;
}

// Follows the chain of last children until something decides: an emoji or an inline rule says yes,
// and a Text answers by whether its `end` lacks a final line break. A chain that runs out, or an
// error on the way, says no.
bool ends_inline(py::Borrowed obj) {
  PyTypeObject* emoji = color::emoji::emoji_type();
  // Without the emoji type the walk goes on and just skips that test.
  if (!emoji) PyErr_Clear();
  py::Borrowed current = obj;
  // The bound ends the walk when containers hold each other in a ring.
  for (int examined = 0; examined < 5000 && current; ++examined) {
    if (emoji && PyObject_TypeCheck(current.get(), emoji)) return true;
    py::Result<const text::Text*> t = text::peek(current);
    if (!t) return false;
    if (*t) return (*t)->end.empty() || (*t)->end.back() != '\n';
    if (renderables::rule_ends_inline(current)) return true;
    current = renderables::end_child(current);
  }
  return false;
}

}  // namespace pyvorn_native::renderable
