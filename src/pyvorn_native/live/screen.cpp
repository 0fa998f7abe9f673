/*
 * Renders content as a block of exactly the requested width and height, and provides two `with`
 * blocks around a console: one holds the alternate screen, the other captures output and hands it
 * to a pager. The screen block owns one Screen object; each update changes that object and prints
 * it through the console, which comes back here for the lines. The pager block starts a capture on
 * entry; on exit it ends the capture, filters escape sequences and calls the pager's `show`. State
 * that changes after construction sits behind a mutex, and the methods let go of it before they
 * call Python.
 */
#include "pyvorn_native/live/screen.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pyvorn_native/live/util.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/segment/segment.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::live::screen {

namespace {

// ---- Screen

struct ScreenFields {
  py::Ref renderable;
  py::Ref style;  // null: none
  bool application_mode = false;
};

// The mutex and the fields are held through pointers because a std::mutex cannot be moved, while a
// Screen is returned by value and moved into its Python object. The pointers also let the
// accessors change the fields through a const Screen. A moved-from Screen has null pointers and
// must not be used.
struct Screen {
  std::unique_ptr<std::mutex> mutex = std::make_unique<std::mutex>();
  std::unique_ptr<ScreenFields> f = std::make_unique<ScreenFields>();
  int traverse(visitproc visit, void* arg) const {
    // The collector must not wait here: the lock may be held by the very thread it runs on. When
    // the lock is taken, no references are reported, so the collector sees the two objects as held
    // from outside and keeps them.
    std::unique_lock<std::mutex> l(*mutex, std::try_to_lock);
    if (!l.owns_lock()) return 0;
    if (int e = f->renderable.visit(visit, arg)) return e;
    return f->style.visit(visit, arg);
  }
  void clear() {
    // The references are moved into locals and the lock is released before these are destroyed.
    // Dropping the last reference can run Python code that comes back to an accessor of this
    // Screen, and the mutex is not recursive.
    py::Ref r, s;
    std::unique_lock<std::mutex> l(*mutex, std::try_to_lock);
    if (!l.owns_lock()) return;
    r = std::move(f->renderable);
    s = std::move(f->style);
    l.unlock();
  }
};

// Collects an owning reference to each item, so the objects outlive the argument tuple. An error
// during the iteration is passed on and the partial vector is dropped.
py::Result<std::vector<py::Ref>> objects_of(py::Borrowed tuple) {
  std::vector<py::Ref> out;
  py::Result<py::Unit> r = py::for_each(tuple, [&](py::Borrowed o) -> py::Result<py::Unit> {
    out.push_back(py::Ref::borrow(o));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

// The style is stored as given, not resolved: screen_render asks the console for it at each
// render, so a bad style name shows up there and not in the constructor. An omitted style and None
// both leave the field null.
py::Result<Screen> make_screen(py::Borrowed renderables, py::Borrowed style, bool application_mode) {
  py::Result<std::vector<py::Ref>> objects = objects_of(renderables);
  if (!objects) return py::err(std::move(objects).error());
  py::Result<py::Ref> g = group(std::move(*objects));
  if (!g) return py::err(std::move(g).error());
  Screen s;
  s.f->renderable = std::move(*g);
  if (style && !style.is_none()) s.f->style = py::Ref::borrow(style);
  s.f->application_mode = application_mode;
  return s;
}

py::Ref renderable_get(const Screen& s) {
  std::lock_guard<std::mutex> l(*s.mutex);
  return s.f->renderable;
}
void renderable_set(const Screen& s, py::Borrowed v) {
  // `old` is declared before the guard on purpose. Locals are destroyed in reverse order, so the
  // mutex is unlocked first and the previous object is released after that, when its finalizer may
  // use this Screen again.
  py::Ref old;
  std::lock_guard<std::mutex> l(*s.mutex);
  old = std::exchange(s.f->renderable, py::Ref::borrow(v));
}
py::Ref style_get(const Screen& s) {
  std::lock_guard<std::mutex> l(*s.mutex);
  return s.f->style ? s.f->style : py::Ref::none();
}
// None is stored as a null reference, the form that style_get turns back into None and that
// screen_render skips. The previous style is released after the unlock, as in renderable_set.
void style_set(const Screen& s, py::Borrowed v) {
  py::Ref old;
  std::lock_guard<std::mutex> l(*s.mutex);
  old = std::exchange(s.f->style, v.is_none() ? py::Ref() : py::Ref::borrow(v));
}
bool mode_get(const Screen& s) {
  std::lock_guard<std::mutex> l(*s.mutex);
  return s.f->application_mode;
}
void mode_set(const Screen& s, bool v) {
  std::lock_guard<std::mutex> l(*s.mutex);
  s.f->application_mode = v;
}

py::Result<py::Ref> screen_render(const Screen& self, py::Borrowed console, py::Borrowed options) {
  // Copies the three fields under the lock and works on the copies from there on. The Python calls
  // below may read or set this same Screen, which would deadlock with the lock held; a change made
  // meanwhile shows up in the next render.
  py::Ref renderable, style;
  bool app;
  {
    std::lock_guard<std::mutex> l(*self.mutex);
    renderable = self.f->renderable;
    style = self.f->style;
    app = self.f->application_mode;
  }
  py::Result<py::Ref> size = py::getattr(options, "size");
  if (!size) return size;
  std::size_t dims[2];
  // Item 0 of `size` is the width and item 1 the height. They are read through the sequence
  // protocol, so a plain tuple works as well as a richer size object.
  for (int i = 0; i < 2; ++i) {
    py::Result<py::Ref> item = py::checked(PySequence_GetItem(size->get(), i));
    if (!item) return item;
    py::Result<std::size_t> n = py::from_python<std::size_t>(*item);
    if (!n) return py::err(std::move(n).error());
    dims[i] = *n;
  }
  std::size_t width = dims[0], height = dims[1];
  py::Ref resolved = py::Ref::none();
  std::optional<vorn::Style> engine_style;
  if (style) {
    // A style that is falsy counts as no style: the console is not asked, `resolved` stays None
    // and `engine_style` stays empty.
    py::Result<bool> t = py::truth(style);
    if (!t) return py::err(std::move(t).error());
    if (*t) {
      py::Result<py::Ref> r = py::call_method(console, "get_style", style);
      if (!r) return r;
      // The style is needed in two forms: the Python object goes to `render_lines`, the engine's
      // copy styles the padding added below. `ps` points into the object held by `r`, so its core
      // is copied before `r` is moved away.
      const style::PyStyle* ps = style::as_style(*r);
      if (!ps) return py::err(py::not_an_instance(*r, "Style"));
      engine_style = ps->core;
      resolved = std::move(*r);
    }
  }
  py::Result<py::Ref> w = py::checked(PyLong_FromSize_t(width));
  py::Result<py::Ref> h = py::checked(PyLong_FromSize_t(height));
  if (!w || !h) return py::err(py::Error::fetch());
  py::Result<py::Ref> opts = py::call_method(options, "update_dimensions", *w, *h);
  if (!opts) return opts;
  py::Ref target = renderable ? renderable : py::Ref::none();
  // A renderable that is null, None or falsy by its own truth test is replaced by a string. That
  // includes a container whose length is 0. An exception raised by the test ends the render.
  py::Result<bool> truthy = py::truth(target);
  if (!truthy) return py::err(std::move(truthy).error());
  if (!*truthy) {
    py::Result<py::Ref> e = py::new_str("");
    if (!e) return e;
    target = std::move(*e);
  }
  py::Result<py::Ref> fn = py::getattr(console, "render_lines");
  if (!fn) return fn;
  py::Result<py::Ref> rendered =
      py::call_kw(*fn, {target, *opts}, {{"style", resolved}, {"pad", py::Borrowed(Py_True)}});
  if (!rendered) return rendered;
  py::Result<vorn::Lines> lines = core_lines(*rendered);
  if (!lines) return py::err(std::move(lines).error());
  // Makes the block exact: surplus lines are cut first so that none is adjusted in vain, then each
  // line is fitted to the width, then blank lines fill the rest. With width 4 and height 3, five
  // rendered lines become the first three, while a single line is followed by two lines of four
  // spaces. Height 0 gives an empty list.
  if (lines->size() > height) lines->resize(height);
  for (vorn::Line& line : *lines) line = vorn::Segment::adjust_line_length(line, width, engine_style);
  while (lines->size() < height) lines->push_back({vorn::Segment(std::string(width, ' '), engine_style)});
  vorn::Segment separator = app ? vorn::Segment("\n\r") : vorn::Segment::line();
  py::Ref list = py::Ref::steal(PyList_New(0));
  if (!list) return py::err(py::Error::fetch());
  for (std::size_t i = 0; i < lines->size(); ++i) {
    // The separator goes between lines and not after the last one, so 3 lines get 2 separators. A
    // line break after the last row of a full terminal would scroll the first row away.
    if (i > 0) {
      py::Result<py::Ref> sep = segment::to_python(separator);
      if (!sep) return sep;
      if (PyList_Append(list.get(), sep->get()) < 0) return py::err(py::Error::fetch());
    }
    for (const vorn::Segment& s : (*lines)[i]) {
      py::Result<py::Ref> seg = segment::to_python(s);
      if (!seg) return seg;
      if (PyList_Append(list.get(), seg->get()) < 0) return py::err(py::Error::fetch());
    }
  }
  return list;
}

// The function-local static is built on the first call and shared by later ones; C++ makes that
// first construction thread-safe. The other class functions here work the same way.
const py::Class<Screen>& screen_class() {
  static const py::Class<Screen> cls(
      "pyvorn.screen.Screen", "A renderable that fills the terminal."
      "\n"
      "\n"
      "Arguments:\n"
      "  *renderables            what fills the screen.\n"
      "  style=None              the style of the whole screen, or None.\n"
      "  application_mode=False  separate lines with a line feed and a carriage\n"
      "                          return.",
      {
          py::init<&make_screen>("Screen(*renderables, style=None, application_mode=False)"),
          py::property<&renderable_get, &renderable_set>("renderable", "What the screen shows."),
          py::property<&style_get, &style_set>("style", "The style of the whole screen, or None."),
          py::property<&mode_get, &mode_set>("application_mode", "Separate lines with a line feed and a carriage return."),
          py::method<&screen_render>("__vorn_console__", "__vorn_console__($self, console, options)",
                                     "The whole screen, exactly as high and as wide as the options."),
      });
  return cls;
}

// Makes a Screen object from C++ without going through make_screen. It takes over both references
// and stores them unchanged, so the caller decides between a null style, which reads back as None,
// and a real one. The application mode stays off.
py::Result<py::Ref> new_screen(py::Ref renderable, py::Ref style) {
  Screen s;
  s.f->renderable = std::move(renderable);
  s.f->style = std::move(style);
  screen_class().type();
  return py::checked(py::to_python(std::move(s)));
}

// ---- ScreenContext

// What one entering of a ScreenContext has to undo when it is left.
struct Entered {
  // Guards both `switched` and `last`. Enter and exit hold it just for the push, pop or read, and
  // not during calls to the console.
  std::mutex mutex;
  // One flag per block still open, innermost last: whether that entering
  // switched to the alternate screen. The last one left stays as the flag
  // of a context that is not entered.
  std::vector<bool> switched;
  bool last = false;
};

// The first three members do not change after construction, so the methods read them without a
// lock. What does change lives in `Entered`, kept behind a pointer so that the context can be
// moved and const methods can update it.
struct ScreenContext {
  py::Ref console;
  py::Ref screen;
  bool hide_cursor = true;
  std::unique_ptr<Entered> entered = std::make_unique<Entered>();
  int traverse(visitproc visit, void* arg) const {
    if (int e = console.visit(visit, arg)) return e;
    return screen.visit(visit, arg);
  }
  // Nothing is released here, which lets the methods use `console` and `screen` without a null
  // check. A reference cycle through a context has to be broken at another object in it.
  void clear() {}
};

// Starts with an empty group, which update replaces. A missing style becomes a string instead of a
// null reference, so the `style` of this screen does not read as None, unlike that of a Screen
// built without a style.
py::Result<ScreenContext> make_context(py::Borrowed console, bool hide_cursor, py::Borrowed style) {
  py::Result<py::Ref> g = group({});
  if (!g) return py::err(std::move(g).error());
  py::Ref st;
  if (!style || style.is_none()) {
    py::Result<py::Ref> e = py::new_str("");
    if (!e) return py::err(std::move(e).error());
    st = std::move(*e);
  } else {
    st = py::Ref::borrow(style);
  }
  py::Result<py::Ref> s = new_screen(std::move(*g), std::move(st));
  if (!s) return py::err(std::move(s).error());
  return ScreenContext{py::Ref::borrow(console), std::move(*s), hide_cursor};
}

py::Ref ctx_console(const ScreenContext& c) { return c.console; }
py::Ref ctx_screen(const ScreenContext& c) { return c.screen; }
bool ctx_hide(const ScreenContext& c) { return c.hide_cursor; }

// With no renderables the current content stays and is just printed again; one is stored as it is;
// several are put in a group. So `update(a)` makes `screen.renderable` be `a` itself. Content and
// style are set under separate locks, so a render on another thread can see the new content with
// the old style.
py::Result<py::Unit> ctx_update(const ScreenContext& c, py::Borrowed renderables, py::Borrowed style) {
  Screen& s = *py::instance_value<Screen>(c.screen);
  Py_ssize_t n = PyTuple_Size(renderables.get());
  if (n == 1) {
    // PyTuple_GetItem returns a borrowed reference; renderable_set takes its own, so the object
    // survives the argument tuple.
    renderable_set(s, PyTuple_GetItem(renderables.get(), 0));
  } else if (n > 1) {
    py::Result<std::vector<py::Ref>> objects = objects_of(renderables);
    if (!objects) return py::err(std::move(objects).error());
    py::Result<py::Ref> g = group(std::move(*objects));
    if (!g) return py::err(std::move(g).error());
    renderable_set(s, *g);
  }
  if (style && !style.is_none()) style_set(s, style);
  py::Result<py::Ref> fn = py::getattr(c.console, "print");
  if (!fn) return py::err(std::move(fn).error());
  py::Result<py::Ref> e = py::new_str("");
  if (!e) return py::err(std::move(e).error());
  py::Result<py::Ref> r = py::call_kw(*fn, {c.screen}, {{"end", *e}});
  if (!r) return py::err(std::move(r).error());
  return py::Unit{};
}

void push_switched(const ScreenContext& c, bool on) {
  std::lock_guard<std::mutex> l(c.entered->mutex);
  c.entered->switched.push_back(on);
}

// Takes the Python object instead of the C++ value because `with ... as` must receive that same
// object. Each successful return leaves exactly one new flag on the stack and each failure leaves
// none, which is what lets ctx_exit pop one per block.
py::Result<py::Ref> ctx_enter(py::Borrowed self) {
  const ScreenContext& c = *py::instance_value<ScreenContext>(self);
  // A block inside another screen block (of this context or another one on
  // the same console) is already on the alternate screen: it switches
  // nothing, so that leaving it leaves the outer block where it was.
  py::Result<py::Ref> already = py::optional_attr(c.console, "is_alt_screen");
  if (!already) return py::err(std::move(already).error());
  // Compared by identity: just the True object counts as already switched. A null result or
  // another truthy value goes on to `set_alt_screen`.
  if (*already && already->get() == Py_True) {
    push_switched(c, false);
    return py::Ref::borrow(self);
  }
  py::Result<py::Ref> r = py::call_method(c.console, "set_alt_screen", py::Borrowed(Py_True));
  if (!r) return r;
  // The console's answer decides whether this block switched. If it is falsy, the cursor is left
  // alone and leaving the block does nothing.
  py::Result<bool> on = py::truth(*r);
  if (!on) return py::err(std::move(on).error());
  push_switched(c, *on);
  if (*on && c.hide_cursor) {
    py::Result<py::Ref> h = py::call_method(c.console, "show_cursor", py::Borrowed(Py_False));
    if (!h) {
      // No block runs and no __exit__ follows: the switch is undone here, so
      // that the terminal is not left on the alternate screen.
      {
        std::lock_guard<std::mutex> l(c.entered->mutex);
        c.entered->switched.pop_back();
      }
      // The first error is taken out before the console is called again, so it is the one
      // returned; a failure of the undoing call is dropped.
      py::Error failure = std::move(h).error();
      (void)py::call_method(c.console, "set_alt_screen", py::Borrowed(Py_False));
      return py::err(std::move(failure));
    }
  }
  return py::Ref::borrow(self);
}

py::Result<py::Unit> ctx_exit(const ScreenContext& c, py::Borrowed) {
  bool switched;
  {
    std::lock_guard<std::mutex> l(c.entered->mutex);
    Entered& e = *c.entered;
    // Pops the innermost flag. Entering one context twice gives [true, false]: the inner exit pops
    // false and does nothing, the outer exit pops true and switches back. With an empty stack, an
    // extra exit acts on `last`, so it repeats what the previous exit did.
    if (!e.switched.empty()) {
      e.last = e.switched.back();
      e.switched.pop_back();
    }
    switched = e.last;
  }
  if (!switched) return py::Unit{};
  // The cursor is shown again even when leaving the alternate screen failed;
  // the first failure is the one raised.
  py::Result<py::Ref> r = py::call_method(c.console, "set_alt_screen", py::Borrowed(Py_False));
  if (c.hide_cursor) {
    py::Result<py::Ref> h = py::call_method(c.console, "show_cursor", py::Borrowed(Py_True));
    if (r && !h) return py::err(std::move(h).error());
  }
  if (!r) return py::err(std::move(r).error());
  return py::Unit{};
}

const py::Class<ScreenContext>& context_class() {
  static const py::Class<ScreenContext> cls(
      "pyvorn.console.ScreenContext", "A `with` block on the alternate screen."
      "\n"
      "\n"
      "Arguments:\n"
      "  console      the console.\n"
      "  hide_cursor  hide the cursor inside the block.\n"
      "  style=None   the style of the screen, or None.",
      {
          py::init<&make_context>("ScreenContext(console, hide_cursor, style=None)"),
          py::getter<&ctx_console>("console", "The console."),
          py::getter<&ctx_screen>("screen", "The Screen drawn by update."),
          py::getter<&ctx_hide>("hide_cursor", "Whether the cursor is hidden in the block."),
          py::method<&ctx_update>("update", "update($self, *renderables, style=None)",
                                  "Show new renderables (and style) on the screen."
                                  "\n"
                                  "\n"
                                  "Arguments:\n"
                                  "  *renderables  what to show.\n"
                                  "  style=None    the style of the screen, or None to keep it."),
          py::method<&ctx_enter>("__enter__", "__enter__($self)", "Switch to the alternate screen."),
          py::method<&ctx_exit>("__exit__", "__exit__($self, *_args)", "Switch back."),
      });
  return cls;
}

// ---- Pager and SystemPager

struct PagerBase {};
struct SystemPagerValue {};

// Arguments are accepted and ignored, so a subclass can be created with parameters of its own.
// Neither pager value holds any state.
PagerBase make_pager(py::Borrowed, py::Borrowed) { return {}; }
SystemPagerValue make_system_pager(py::Borrowed, py::Borrowed) { return {}; }

py::Result<py::Unit> pager_show(py::Borrowed, std::string_view) {
  return py::err(py::not_implemented_error("Pager.show is abstract: subclass Pager and implement show(content)"));
}

// Calls `_pager` by name on `self`, so a subclass can replace just that step and keep `show`.
// Whatever `_pager` returns is dropped.
py::Result<py::Unit> system_show(py::Borrowed self, py::Borrowed content) {
  if (!PyUnicode_Check(content.get())) return py::err(py::not_an_instance(content, "str").while_processing("content"));
  py::Result<py::Ref> r = py::call_method(self, "_pager", content);
  if (!r) return py::err(std::move(r).error());
  return py::Unit{};
}

py::Result<py::Ref> system_pager_call(py::Borrowed, py::Borrowed content) {
  // Checked here too, since `_pager` can be called directly from Python without passing through
  // `show`.
  if (!PyUnicode_Check(content.get())) return py::err(py::not_an_instance(content, "str").while_processing("content"));
  py::Result<py::Ref> fn = py::import_attr("pydoc", "pager");
  if (!fn) return fn;
  return py::call(*fn, content);
}

const py::Class<PagerBase>& pager_class() {
  static const py::Class<PagerBase> cls(
      "pyvorn.pager.Pager", "Shows text; subclasses implement `show`.",
      {
          py::init<&make_pager>("Pager(*_args, **_kwargs)"),
          py::method<&pager_show>("show", "show($self, _content)", "Show the content."
          "\n"
          "\n"
          "Arguments:\n"
          "  _content  the text to page."),
      },
      {.subclassable = true});
  return cls;
}

// Asking for the type of Pager as the base builds that class first if needed. Being derived from
// it, a SystemPager passes an isinstance check for Pager, and its own `show` takes the place of
// the abstract one.
const py::Class<SystemPagerValue>& system_pager_class() {
  static const py::Class<SystemPagerValue> cls(
      "pyvorn.pager.SystemPager", "Shows text through the interpreter's pager (`pydoc.pager`).",
      {
          py::init<&make_system_pager>("SystemPager(*_args, **_kwargs)"),
          py::method<&system_show>("show", "show($self, content)", "Show the content through `_pager`."),
          py::method<&system_pager_call>("_pager", "_pager($self, content)", "`pydoc.pager(content)`."),
      },
      {.subclassable = true, .base = pager_class().type()});
  return cls;
}

// ---- PagerContext

struct PagerContext {
  py::Ref console;
  py::Ref pager;
  bool styles = false;
  bool links = false;
  int traverse(visitproc visit, void* arg) const {
    if (int e = console.visit(visit, arg)) return e;
    return pager.visit(visit, arg);
  }
  void clear() {}
};

// Without a pager a SystemPager is created by calling its Python type. A given pager is not
// checked: an object without a `show` method is accepted here and fails in pc_exit.
py::Result<PagerContext> make_pager_context(py::Borrowed console, py::Borrowed pager, bool styles, bool links) {
  py::Ref p;
  if (!pager || pager.is_none()) {
    PyTypeObject* t = system_pager_class().type();
    if (!t) return py::err(py::Error::fetch());
    py::Result<py::Ref> made = py::call(py::Borrowed(reinterpret_cast<PyObject*>(t)));
    if (!made) return py::err(std::move(made).error());
    p = std::move(*made);
  } else {
    p = py::Ref::borrow(pager);
  }
  return PagerContext{py::Ref::borrow(console), std::move(p), styles, links};
}

py::Ref pc_pager(const PagerContext& c) { return c.pager; }
bool pc_styles(const PagerContext& c) { return c.styles; }
bool pc_links(const PagerContext& c) { return c.links; }

// The capture lives in the console, not in this object, so there is nothing to record. If
// `begin_capture` fails, the block does not run and no capture has to be ended.
py::Result<py::Ref> pc_enter(py::Borrowed self) {
  const PagerContext& c = *py::instance_value<PagerContext>(self);
  py::Result<py::Ref> r = py::call_method(c.console, "begin_capture");
  if (!r) return r;
  return py::Ref::borrow(self);
}

// Removes SGR sequences (unless `styles`) and OSC 8 hyperlinks (unless both
// `styles` and `links`); everything else is copied unchanged. Linear time.
std::string filter_escapes(std::string_view text, bool styles, bool links) {
  if (styles && links) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // The next string terminator at or after a place; it only moves forward.
  std::size_t term = text.find("\x1b\\");
  // Remembers the last hit so that the text is not searched again for each hyperlink. This relies
  // on `from` never getting smaller, which holds because `i` only grows. Once the result is npos
  // it stays so; otherwise many openings without a terminator would each scan to the end.
  auto terminator_after = [&](std::size_t from) {
    while (term != std::string_view::npos && term < from) term = text.find("\x1b\\", term + 1);
    return term;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '\x1b') {
      out += c;
      ++i;
      continue;
    }
    if (!styles && i + 1 < text.size() && text[i + 1] == '[') {
      // Skips the parameters up to the first byte from 0x40 to 0x7e, which ends the sequence. For
      // ESC[1;31mHi, `j` runs from 2 to the `m` at 6, and copying resumes at 7 with Hi. For ESC[2K
      // the final byte is K, so the ESC is copied below and the rest follows as ordinary
      // characters.
      std::size_t j = i + 2;
      while (j < text.size() && !(static_cast<unsigned char>(text[j]) >= 0x40 && static_cast<unsigned char>(text[j]) <= 0x7e)) ++j;
      if (j < text.size() && text[j] == 'm') {
        i = j + 1;
        continue;
      }
    }
    // `i + 1` is at most the text size, so substr cannot throw; near the end it gives a shorter
    // view that does not match. Opening and closing sequences are removed one by one and the link
    // text between them stays. If no terminator follows, the ESC is kept like any other character.
    if ((!styles || !links) && text.substr(i + 1, 3) == "]8;") {
      std::size_t t = terminator_after(i + 4);
      if (t != std::string_view::npos) {
        i = t + 2;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

py::Result<py::Unit> pc_exit(const PagerContext& c, py::Borrowed exc_type, py::Borrowed, py::Borrowed) {
  // The capture is ended before anything else is looked at, so that the console does not go on
  // capturing after a block that raised.
  py::Result<py::Ref> captured = py::call_method(c.console, "end_capture");
  if (!captured) return py::err(std::move(captured).error());
  if (!PyUnicode_Check(captured->get())) return py::err(py::not_an_instance(*captured, "str"));
  // After an exception the pager is not opened: the captured text goes straight to the console's
  // file, with its escape sequences unfiltered, so that what was printed before the failure is not
  // lost. An empty capture touches no file.
  if (exc_type && !exc_type.is_none()) {
    if (PyUnicode_GetLength(captured->get()) == 0) return py::Unit{};
    py::Result<py::Ref> file = py::getattr(c.console, "file");
    if (!file) return py::err(std::move(file).error());
    if (auto r = py::call_method(*file, "write", *captured); !r) return py::err(std::move(r).error());
    if (auto r = py::call_method(*file, "flush"); !r) return py::err(std::move(r).error());
    return py::Unit{};
  }
  // `text` is a view and owns nothing, so `captured` has to stay alive until filter_escapes has
  // returned its own string.
  py::Result<std::string_view> text = py::from_python<std::string_view>(*captured);
  if (!text) return py::err(std::move(text).error());
  py::Result<py::Ref> filtered = py::new_str(filter_escapes(*text, c.styles, c.links));
  if (!filtered) return py::err(std::move(filtered).error());
  py::Result<py::Ref> shown = py::call_method(c.pager, "show", *filtered);
  if (!shown) return py::err(std::move(shown).error());
  return py::Unit{};
}

const py::Class<PagerContext>& pager_context_class() {
  static const py::Class<PagerContext> cls(
      "pyvorn.console.PagerContext", "Captures what a `with` block prints and shows it through a pager."
      "\n"
      "\n"
      "Arguments:\n"
      "  console       the console.\n"
      "  pager=None    the pager.\n"
      "  styles=False  keep colours and styles.\n"
      "  links=False   keep hyperlinks (with styles).",
      {
          py::init<&make_pager_context>("PagerContext(console, pager=None, styles=False, links=False)"),
          py::getter<&pc_pager>("pager", "The pager."),
          py::getter<&pc_styles>("styles", "Keep colours and styles."),
          py::getter<&pc_links>("links", "Keep hyperlinks (with styles)."),
          py::method<&pc_enter>("__enter__", "__enter__($self)", "Begin capturing."),
          py::method<&pc_exit>("__exit__", "__exit__($self, exc_type=None, _exc_value=None, _traceback=None)",
                               "Show what was captured."),
      });
  return cls;
}

}  // namespace

// Puts a single renderable in a group of one and leaves the style null, so the resulting screen
// reports None as its style and is padded without one.
py::Result<py::Ref> wrap(py::Borrowed renderable) {
  py::Result<py::Ref> g = group({py::Ref::borrow(renderable)});
  if (!g) return g;
  return new_screen(std::move(*g), py::Ref());
}

// Stops at the first class that cannot be added and returns that error; names added before it are
// not taken back.
py::Result<py::Unit> register_(PyObject* module) {
  if (auto r = py::add_class_later<&screen_class>(module, "Screen"); !r) return r;
  if (auto r = py::add_class_later<&context_class>(module, "ScreenContext"); !r) return r;
  if (auto r = py::add_class_later<&pager_class>(module, "Pager"); !r) return r;
  if (auto r = py::add_class_later<&system_pager_class>(module, "SystemPager"); !r) return r;
  return py::add_class_later<&pager_context_class>(module, "PagerContext");
}

}  // namespace pyvorn_native::live::screen
