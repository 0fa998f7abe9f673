// Spinner: the frame of a named animation for a point in time, and SPINNERS.
//
// A spinner's changing state (start time, speed, frame offset) lives in one
// State shared by the Python object and every renderer made from it, so each
// print continues the same animation.
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderable/state.h"
#include "pyvorn_native/renderable/str.h"
#include "pyvorn_native/renderables/classes.h"
#include "pyvorn_native/renderables/common.h"
#include "pyvorn_native/text/text.h"
#include "vorn/console.h"
#include "vorn/markup.h"
#include "vorn/spinner_data.h"
#include "vorn/table.h"
#include "vorn/text_render.h"
#include "vorn_ext/sanitize.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::renderables {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;

// `mutex` guards every other field here. Python objects are copied or swapped out under the lock
// and then used or released after it, because running Python code with the lock held could lead
// back to the same state and block on it.
struct State {
  std::mutex mutex;
  // Empty until the first call of `frame_at`, which stores its own time here; that first call
  // therefore shows the frame at `frame_no_offset`, normally frame 0.
  std::optional<double> start_time;
  std::vector<std::string> frames;
  Ref text;
  // Milliseconds, while all times are in seconds; `frame_at` divides by 1000 to match them.
  double interval = 0;
  Ref style;
  double speed = 1.0;
  // Frames already counted when `start_time` was last moved by a speed change, kept with its
  // fraction so that the animation does not jump.
  double frame_no_offset = 0.0;
  // A speed waiting to be applied by the next `frame_at`; 0 means none is waiting.
  double update_speed = 0.0;
};

struct PySpinner {
  std::string name;
  std::shared_ptr<State> state;

  int traverse(visitproc visit, void* arg) const {
    // The collector can run while the lock is held, so waiting here could block forever. Returning
    // 0 without visiting is allowed: the unreported references make their objects look used from
    // outside, and they are kept until a later collection.
    if (!state || !state->mutex.try_lock()) return 0;
    std::lock_guard<std::mutex> lock(state->mutex, std::adopt_lock);
    return visit_all(visit, arg, state->text, state->style);
  }
  void clear() {
    if (!state) return;
    // The references are swapped into locals declared outside the locked block, so the objects are
    // released after the unlock. Their finalizers may run Python code that reads this spinner.
    Ref text, style;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      text.swap(state->text);
      style.swap(state->style);
    }
  }
};

// Holds one finished frame beside a renderable. It has no link to the `State`, so it needs no lock
// and does not advance with the animation.
struct PySpinnerGrid {
  vorn::Text frame;
  Ref text;

  int traverse(visitproc visit, void* arg) const { return text.visit(visit, arg); }
  void clear() { text.reset(); }
};

// `py::Error` is given the address of this function, so the exception type is read when the
// function is called.
PyObject* zero_division_type() { return PyExc_ZeroDivisionError; }

// A str text becomes a Text of its markup (emoji codes replaced); anything
// else is kept as it is. The text beside a spinner names files, hosts and
// the like: its controls are shown as visible symbols, never sent.
Result<Ref> text_arg(Borrowed text) {
  if (!PyUnicode_Check(text.get())) return Ref::borrow(text);
  Result<std::string_view> s = py::From<std::string_view>::convert(text);
  if (!s) return py::err(std::move(s).error());
  // `source` may end up pointing into `clean`, so `clean` is declared outside the `if` and lives
  // until the markup has been parsed.
  std::string clean;
  std::string_view source = *s;
  if (vorn_ext::sanitize::has_terminal_controls(source)) {
    clean = vorn_ext::sanitize::sanitize_terminal_controls(source);
    source = clean;
  }
  vorn::VornResult<vorn::Text> t = vorn::markup::render_emoji(source);
  if (!t) return py::err(renderable::markup_error(t.error()));
  return text::from_core(std::move(*t));
}

// The frame (and text) at `time`: a text, or a text and a renderable object.
struct Frame {
  vorn::Text text;
  Ref other;  // set when the text is a renderable other than a Text
};

// Picks the frame under the lock, then builds the text after it from copies. Calling this changes
// the state: it may set `start_time` and it uses up a waiting speed, whether the caller is
// drawing, measuring or calling `render` from Python.
Result<Frame> frame_at(State& state, double time) {
  std::string frame;
  Ref text, style;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.start_time) state.start_time = time;
    // The modulo below needs at least one frame. `set_frames` refuses an empty list for the same
    // reason.
    if (state.frames.empty()) return py::err(py::Error(&zero_division_type, "integer modulo by zero"));
    // With start 5.0, time 5.5, speed 1, interval 80 and offset 0 this is 0.5 / 0.08 = 6.25, so
    // frame 6 is shown.
    const double frame_no =
        ((time - *state.start_time) * state.speed) / (state.interval / 1000.0) + state.frame_no_offset;
    const double n = static_cast<double>(state.frames.size());
    // A zero interval can make the division infinite or not a number. Such values select frame 0,
    // since converting them to an integer would be undefined.
    double whole = std::isfinite(frame_no) ? std::trunc(frame_no) : 0.0;
    double index = std::fmod(whole, n);
    // `fmod` keeps the sign of its first argument, and a time before `start_time` gives a negative
    // count. With 10 frames, -3.5 truncates to -3 and then wraps to 7.
    if (index < 0) index += n;
    std::size_t i = static_cast<std::size_t>(index);
    if (i >= state.frames.size()) i = 0;
    // The current count becomes the new offset and the clock restarts here, so the new speed
    // applies only from now on. Continuing the example, a waiting speed of 2 stores offset 6.25
    // and start 5.5; at 5.58 the count is 0.16 / 0.08 + 6.25 = 8.25. This call still shows frame
    // 6.
    if (state.update_speed != 0.0) {
      state.frame_no_offset = frame_no;
      state.start_time = time;
      state.speed = state.update_speed;
      state.update_speed = 0.0;
    }
    frame = state.frames[i];
    text = state.text;
    style = state.style;
  }
  Frame out;
  if (!style || style.is_none()) {
    out.text = vorn::Text(frame);
  } else {
    Result<std::optional<vorn::StyleType>> s = style_value(style);
    if (!s) return py::err(std::move(s).error());
    out.text = vorn::Text::styled(vorn::text::strip_control_codes(frame), s->value_or(vorn::StyleType(vorn::Style())));
  }
  // The truth test may run Python code, so it comes after the unlock. A missing or false text
  // leaves the frame alone, with no space after it.
  Result<bool> truth = py::truth(text ? Borrowed(text) : Borrowed(Py_None));
  if (!truth) return py::err(std::move(truth).error());
  if (!*truth) return out;
  Result<std::optional<vorn::Text>> t = text::as_text(text);
  if (!t) return py::err(std::move(t).error());
  if (*t) {
    // The frame and the text are appended as separate pieces to a fresh Text, so the frame's style
    // is not made the base style of the whole line.
    vorn::Text joined;
    joined.append_text(out.text);
    joined.append(" ");
    joined.append_text(**t);
    out.text = std::move(joined);
    return out;
  }
  out.other = std::move(text);
  return out;
}

// One row of two left-justified columns. Drawing and measuring both go through this function, so a
// measured width refers to the same layout that is drawn.
vorn::Table grid_of(vorn::Text frame, const Ref& other) {
  vorn::Table grid = vorn::Table::grid();
  grid.padding = vorn::PaddingSizes{1, 1, 1, 1};
  grid.add_column_justify("", vorn::Justify::Left);
  grid.add_column_justify("", vorn::Justify::Left);
  std::vector<vorn::Cell> cells;
  cells.emplace_back(std::move(frame));
  cells.emplace_back(renderable::PyRenderable::shared(other, std::nullopt));
  grid.add_row_cells(std::move(cells));
  return grid;
}

// The engine's render and measure calls return plain values and cannot carry a Python error. It is
// reported through Python's unraisable hook instead, which also clears it, and the caller then
// returns an empty result. The GIL must be held.
void report_unraisable(py::Error e) {
  std::move(e).restore();
  PyErr_WriteUnraisable(nullptr);
}

// The frame is chosen in `vorn_render`, not when the object is made, so one renderer drawn
// repeatedly moves on and picks up changes made through the Python object. Sharing ownership of
// the `State` lets it outlive that object.
class SpinnerRender final : public vorn::Renderable {
 public:
  explicit SpinnerRender(std::shared_ptr<State> state) : state_(std::move(state)) {}

  Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    // Declared first so that it is destroyed last: `f` below can own a Python reference, and
    // releasing that needs the GIL.
    py::Gil gil;
    Result<double> time = now(console);
    if (!time) {
      report_unraisable(std::move(time).error());
      return {};
    }
    Result<Frame> f = frame_at(*state_, *time);
    if (!f) {
      report_unraisable(std::move(f).error());
      return {};
    }
    if (!f->other) return vorn::text_render::render(f->text, console, options);
    return grid_of(std::move(f->text), f->other).vorn_render(console, options);
  }

  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    py::Gil gil;
    Result<Frame> f = frame_at(*state_, 0.0);
    if (!f) {
      report_unraisable(std::move(f).error());
      return {0, 0};
    }
    if (!f->other) return vorn::text_render::measure(f->text, options);
    return grid_of(std::move(f->text), f->other).measure(console, options);
  }

 private:
  // The time of the print's console when it has `get_time`, else the engine
  // console's clock.
  static Result<double> now(const vorn::Console& console) {
    const renderable::Ambient* amb = renderable::current_ambient();
    if (amb && amb->console) {
      Result<Ref> get_time = py::optional_attr(amb->console, "get_time");
      if (!get_time) return py::err(std::move(get_time).error());
      if (*get_time) {
        Result<Ref> t = py::call(*get_time);
        if (!t) return py::err(std::move(t).error());
        return py::From<double>::convert(*t);
      }
    }
    return console.get_time();
  }

  std::shared_ptr<State> state_;
};

// Everything that can fail with a Python error runs before the `State` is created, so a failure
// leaves nothing half built. An unknown name is a KeyError that quotes the name with Python's
// repr.
Result<PySpinner> make(std::string name, Borrowed text, Borrowed style, double speed) {
  std::optional<vorn::spinner_data::SpinnerEntry> entry = vorn::spinner_data::spinner_frames(name);
  if (!entry) {
    Result<Ref> n = py::new_str(name);
    if (!n) return py::err(std::move(n).error());
    Result<std::string> r = py::repr_of(*n);
    if (!r) return py::err(std::move(r).error());
    return py::err(py::key_error(fmt::format("no spinner called {}", *r)));
  }
  Result<Ref> kept_style = style_object(style);
  if (!kept_style) return py::err(std::move(kept_style).error());
  Result<Ref> empty = py::new_str("");
  if (!empty) return py::err(std::move(empty).error());
  // An absent text and None both become an empty str, which `text_arg` then turns into a Text.
  Result<Ref> kept_text = text_arg(text && !text.is_none() ? text : Borrowed(*empty));
  if (!kept_text) return py::err(std::move(kept_text).error());
  auto state = std::make_shared<State>();
  // The frames are copied into owned strings, so `set_frames` can replace them for one spinner
  // without touching the built-in table.
  for (std::string_view f : entry->frames) state->frames.emplace_back(f);
  state->interval = entry->interval;
  state->text = std::move(kept_text).value();
  state->style = std::move(kept_style).value();
  state->speed = speed;
  return PySpinner{std::move(name), std::move(state)};
}

std::string get_name(const PySpinner& s) { return s.name; }

// Returns a copy made while the lock is still held, so the caller can use it freely afterwards.
// The accessors below pick their field through the member pointer.
template <typename T, T State::*Field>
T get_field(const PySpinner& s) {
  std::lock_guard<std::mutex> lock(s.state->mutex);
  return (*s.state).*Field;
}
template <typename T, T State::*Field>
void set_field(PySpinner& s, T v) {
  // The old value (which may hold a Python object) goes after the unlock.
  std::unique_lock<std::mutex> lock(s.state->mutex);
  // `old` is destroyed when the function returns, which is after `unlock`. Releasing it under the
  // lock could run a finalizer that reads this spinner and waits for a mutex its own thread holds.
  [[maybe_unused]] T old = std::exchange((*s.state).*Field, std::move(v));
  lock.unlock();
}

Ref get_text(const PySpinner& s) {
  Ref t = get_field<Ref, &State::text>(s);
  return t ? t : Ref::none();
}
void set_text(PySpinner& s, Borrowed v) { set_field<Ref, &State::text>(s, Ref::borrow(v)); }
Ref get_style(const PySpinner& s) {
  Ref t = get_field<Ref, &State::style>(s);
  return t ? t : Ref::none();
}
// The style is converted before the lock is taken, so a bad style leaves the old one in place.
Result<py::Unit> set_style(PySpinner& s, Borrowed v) {
  Result<Ref> kept = style_object(v);
  if (!kept) return py::err(std::move(kept).error());
  set_field<Ref, &State::style>(s, std::move(kept).value());
  return py::Unit{};
}

// The list is a fresh copy: changing it in Python does not affect the spinner until it is assigned
// back to `frames`.
Result<Ref> get_frames(const PySpinner& s) {
  return py::new_str_list(get_field<std::vector<std::string>, &State::frames>(s));
}
Result<py::Unit> set_frames(PySpinner& s, Borrowed v) {
  // A str is itself a sequence and would be split into characters, "abc" becoming three frames, so
  // it is refused explicitly.
  if (PyUnicode_Check(v.get()) || !PySequence_Check(v.get()))
    return py::err(std::move(py::not_an_instance(v, "Sequence").while_processing("frames")));
  Result<Ref> list = py::checked(PySequence_List(v.get()));
  if (!list) return py::err(std::move(list).error());
  std::vector<std::string> frames;
  // The new frames are collected in a local vector, and one bad item returns an error before the
  // stored frames are touched. `PyList_GetItem` lends its reference, which `list` keeps valid.
  for (Py_ssize_t i = 0; i < PyList_Size(list->get()); ++i) {
    Result<std::string> f = py::From<std::string>::convert(PyList_GetItem(list->get(), i));
    if (!f) return py::err(std::move(std::move(f).error().while_processing("frames")));
    frames.push_back(std::move(*f));
  }
  // Every render needs a frame to choose from.
  if (frames.empty()) return py::err(py::value_error("a spinner needs at least one frame"));
  set_field<std::vector<std::string>, &State::frames>(s, std::move(frames));
  return py::Unit{};
}

double get_interval(const PySpinner& s) { return get_field<double, &State::interval>(s); }
void set_interval(PySpinner& s, double v) { set_field<double, &State::interval>(s, v); }
std::optional<double> get_start_time(const PySpinner& s) { return get_field<std::optional<double>, &State::start_time>(s); }
void set_start_time(PySpinner& s, std::optional<double> v) { set_field<std::optional<double>, &State::start_time>(s, v); }
double get_speed(const PySpinner& s) { return get_field<double, &State::speed>(s); }
// Applies to the whole time since `start_time`, so the frame can jump. One second after the start
// with interval 100, going from speed 1 to 2 moves the count from 10 to 20. `update` goes through
// `update_speed` instead and continues from 10.
void set_speed(PySpinner& s, double v) { set_field<double, &State::speed>(s, v); }
double get_offset(const PySpinner& s) { return get_field<double, &State::frame_no_offset>(s); }
void set_offset(PySpinner& s, double v) { set_field<double, &State::frame_no_offset>(s, v); }
double get_update_speed(const PySpinner& s) { return get_field<double, &State::update_speed>(s); }
void set_update_speed(PySpinner& s, double v) { set_field<double, &State::update_speed>(s, v); }

// Uses the same state as the printed spinner, so the first call fixes `start_time` and a waiting
// speed is applied here too. The result is a Text, or a `PySpinnerGrid` when the spinner's text is
// another kind of renderable.
Result<Ref> render(const PySpinner& s, double time) {
  std::shared_ptr<State> state = s.state;
  Result<Frame> f = frame_at(*state, time);
  if (!f) return py::err(std::move(f).error());
  if (!f->other) return text::from_core(std::move(f->text));
  return py::checked(py::to_python(PySpinnerGrid{std::move(f->text), std::move(f->other)}));
}

// False values mean "leave as it is": passing text="" or None keeps the current text, and the
// `text` property has to be used to empty it. Both conversions finish before anything is stored,
// so a bad style also leaves the text unchanged.
Result<py::Unit> update(const PySpinner& s, Borrowed text, Borrowed style, std::optional<double> speed) {
  Ref new_text, new_style;
  if (text) {
    Result<bool> t = py::truth(text);
    if (!t) return py::err(std::move(t).error());
    if (*t) {
      Result<Ref> converted = text_arg(text);
      if (!converted) return py::err(std::move(converted).error());
      new_text = std::move(converted).value();
    }
  }
  if (style) {
    Result<bool> t = py::truth(style);
    if (!t) return py::err(std::move(t).error());
    if (*t) {
      Result<Ref> kept = style_object(style);
      if (!kept) return py::err(std::move(kept).error());
      new_style = std::move(kept).value();
    }
  }
  // Declared before the lock so that the replaced objects are released only after it is unlocked.
  Ref old_text, old_style;
  {
    std::lock_guard<std::mutex> lock(s.state->mutex);
    if (new_text) {
      old_text = std::move(s.state->text);
      s.state->text = std::move(new_text);
    }
    if (new_style) {
      old_style = std::move(s.state->style);
      s.state->style = std::move(new_style);
    }
    // The speed is left for the next `frame_at`, which knows the time needed to carry the current
    // frame over. Zero is skipped because it is the mark for "nothing waiting".
    if (speed && *speed != 0.0) s.state->update_speed = *speed;
  }
  return py::Unit{};
}

std::unique_ptr<vorn::Renderable> spinner_to_renderable(const PySpinner& s) {
  return std::make_unique<SpinnerRender>(s.state);
}

// The frame was fixed when `render` made the grid, so printing the same grid later shows the same
// frame, unlike a `SpinnerRender`.
std::unique_ptr<vorn::Renderable> grid_to_renderable(const PySpinnerGrid& g) {
  return std::make_unique<vorn::Table>(grid_of(g.frame, g.text));
}

const py::Class<PySpinner>& spinner_class() {
  // Built once, on the first call, and kept for the life of the process.
  static const py::Class<PySpinner> cls(
      "pyvorn.spinner.Spinner", "`pyvorn.spinner.Spinner`: an animation frame for a point in time."
      "\n"
      "\n"
      "Arguments:\n"
      "  name        the spinner's name.\n"
      "  text=None   what follows the frame.\n"
      "  style=None  the frame's style.\n"
      "  speed=1.0   how many times as fast the frames advance.",
      {
          py::init<&make>("Spinner(name, text=None, *, style=None, speed=1.0)"),
          py::method<&render>("render", "render($self, time)",
                              "The frame (and text) to show at `time` seconds: a `Text`, or a\nrenderable grid when "
                              "the text is another renderable."),
          py::method<&update>("update", "update($self, *, text=None, style=None, speed=None)",
                              "Change the text, style or speed of a running spinner."
                              "\n"
                              "\n"
                              "Arguments:\n"
                              "  text=None   what follows the frame.\n"
                              "  style=None  the frame's style.\n"
                              "  speed=None  how many times as fast the frames advance."),
          py::getter<&get_name>("name", "The spinner's name."),
          py::property<&get_text, &set_text>("text", "What follows the frame."),
          py::property<&get_frames, &set_frames>("frames", "The frames, in order."),
          py::property<&get_interval, &set_interval>("interval", "Milliseconds per frame at speed 1."),
          py::property<&get_start_time, &set_start_time>("start_time", "The time of the first frame drawn."),
          py::property<&get_style, &set_style>("style", "The frame's style."),
          py::property<&get_speed, &set_speed>("speed", "How many times as fast the frames advance."),
          py::property<&get_offset, &set_offset>("frame_no_offset", "The frame reached when the speed changed."),
          py::property<&get_update_speed, &set_update_speed>("_update_speed", "A pending new speed (0: none)."),
      });
  return cls;
}

const py::Class<PySpinnerGrid>& spinner_grid_class() {
  static const py::Class<PySpinnerGrid> cls("pyvorn.spinner._SpinnerGrid",
                                            "A spinner frame beside a renderable text.", {});
  return cls;
}

// Builds a new dict of the form name to {"interval", "frames"} on each call, stopping at the first
// Python error.
Result<Ref> spinners_dict() {
  Result<Ref> dict = py::checked(PyDict_New());
  if (!dict) return dict;
  for (const vorn::spinner_data::SpinnerEntry& e : vorn::spinner_data::table()) {
    Result<Ref> frames = py::new_str_list(e.frames);
    if (!frames) return frames;
    // Whole intervals become Python ints and others floats: 80.0 gives 80, while 12.5 stays 12.5.
    // The size limit keeps the cast within the range of `long long`.
    Result<Ref> interval = e.interval == std::floor(e.interval) && std::fabs(e.interval) < 1e15
                               ? py::checked(PyLong_FromLongLong(static_cast<long long>(e.interval)))
                               : py::checked(PyFloat_FromDouble(e.interval));
    if (!interval) return interval;
    Result<Ref> entry = py::checked(PyDict_New());
    if (!entry) return entry;
    // `PyDict_SetItemString` takes its own reference, so the local ones can still be released
    // normally.
    if (PyDict_SetItemString(entry->get(), "interval", interval->get()) < 0 ||
        PyDict_SetItemString(entry->get(), "frames", frames->get()) < 0)
      return py::err(py::Error::fetch());
    Result<Ref> name = py::new_str(e.name);
    if (!name) return name;
    if (PyDict_SetItem(dict->get(), name->get(), entry->get()) < 0) return py::err(py::Error::fetch());
  }
  return dict;
}

}  // namespace

py::Result<py::Unit> register_spinner(PyObject* module) {
  py::Result<py::Unit> r = renderable::add_renderable_class_later<&spinner_to_renderable, &spinner_class>(module, "Spinner");
  if (!r) return r;
  // The grid needs its own registration because `render` can return one to Python, where it may be
  // printed like any other renderable.
  r = renderable::add_renderable_class_later<&grid_to_renderable, &spinner_grid_class>(module, "_SpinnerGrid");
  if (!r) return r;
  // SPINNERS is made on first use (spinner_lazy_attr).
  return py::declare(module, "SPINNERS");
}

// An empty optional means the name is not handled here, which differs from a present result
// holding an error from building the dict.
std::optional<py::Result<py::Ref>> spinner_lazy_attr(std::string_view name) {
  if (name != "SPINNERS") return std::nullopt;
  return spinners_dict();
}

}  // namespace pyvorn_native::renderables
