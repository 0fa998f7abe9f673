#include "pyvorn_native/live/live_render.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "pyvorn_native/console/console.h"
#include "pyvorn_native/live/util.h"
#include "pyvorn_native/protocol/options.h"
#include "pyvorn_native/renderable/state.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/segment/segment.h"
#include "vorn/cells.h"
#include "vorn/control.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::live::live_render {

namespace {

struct Fields {
  std::optional<std::pair<std::size_t, std::size_t>> shape;
  // The cells of each line last drawn, as the profile `widths_profile` measures them.
  std::vector<std::size_t> widths;
  vorn::cells::WidthProfile widths_profile{};
  // The lines last drawn and the (width, height) they were drawn for.
  vorn::Lines drawn;
  std::pair<std::size_t, std::size_t> drawn_for{0, 0};
  // Set by a refresh that leaves the return to the region's start to the
  // next render: the console's width and whether its terminal reflows.
  std::optional<std::pair<std::size_t, bool>> redraw;
  std::string overflow = "ellipsis";
  py::Ref renderable;
  py::Ref style;
};

struct Region {
  std::unique_ptr<std::mutex> mutex = std::make_unique<std::mutex>();
  std::unique_ptr<Fields> f = std::make_unique<Fields>();

  int traverse(visitproc visit, void* arg) const {
    std::unique_lock<std::mutex> lock(*mutex, std::try_to_lock);
    if (!lock.owns_lock()) return 0;
    if (int e = f->renderable.visit(visit, arg)) return e;
    return f->style.visit(visit, arg);
  }
  void clear() {
    py::Ref r, s;
    {
      std::unique_lock<std::mutex> lock(*mutex, std::try_to_lock);
      if (!lock.owns_lock()) return;
      r = std::move(f->renderable);
      s = std::move(f->style);
    }
  }
};

py::Result<std::string> overflow_arg(py::Borrowed value) {
  if (!PyUnicode_Check(value.get())) return py::err(py::not_an_instance(value, "str"));
  return py::from_python<std::string>(value);
}

py::Result<Region> make(py::Borrowed renderable, py::Borrowed style, py::Borrowed vertical_overflow) {
  Region r;
  r.f->renderable = py::Ref::borrow(renderable);
  if (!style || style.is_none()) {
    py::Result<py::Ref> empty = py::new_str("");
    if (!empty) return py::err(std::move(empty).error());
    r.f->style = std::move(*empty);
  } else {
    r.f->style = py::Ref::borrow(style);
  }
  if (vertical_overflow) {
    py::Result<std::string> o = overflow_arg(vertical_overflow);
    if (!o) return py::err(std::move(o).error().while_processing("vertical_overflow"));
    r.f->overflow = std::move(*o);
  }
  return r;
}

Region& region_of(py::Borrowed self) { return *py::instance_value<Region>(self); }

py::Ref get_renderable(const Region& self) {
  std::lock_guard<std::mutex> lock(*self.mutex);
  return self.f->renderable;
}
void set_renderable_prop(const Region& self, py::Borrowed value) {
  py::Ref old;
  std::lock_guard<std::mutex> lock(*self.mutex);
  old = std::exchange(self.f->renderable, py::Ref::borrow(value));
}
py::Ref get_style(const Region& self) {
  std::lock_guard<std::mutex> lock(*self.mutex);
  return self.f->style;
}
void set_style(const Region& self, py::Borrowed value) {
  py::Ref old;
  std::lock_guard<std::mutex> lock(*self.mutex);
  old = std::exchange(self.f->style, py::Ref::borrow(value));
}
std::string get_overflow(const Region& self) {
  std::lock_guard<std::mutex> lock(*self.mutex);
  return self.f->overflow;
}
py::Result<py::Unit> set_overflow_prop(const Region& self, py::Borrowed value) {
  py::Result<std::string> o = overflow_arg(value);
  if (!o) return py::err(std::move(o).error());
  std::lock_guard<std::mutex> lock(*self.mutex);
  self.f->overflow = std::move(*o);
  return py::Unit{};
}
std::size_t last_height(const Region& self) {
  std::lock_guard<std::mutex> lock(*self.mutex);
  return self.f->shape ? self.f->shape->second : 0;
}

// The rows the last frame covers at `width` (the region's lock held).
std::optional<std::size_t> rows_drawn(const Fields& f, std::size_t width, bool reflows) {
  if (!f.shape) return std::nullopt;
  std::size_t h = f.shape->second;
  // A terminal that rewraps its lines when it narrows holds each line drawn
  // wider than it now is on as many rows as it takes at the new width.
  if (reflows && width > 0 && f.shape->first > width) {
    h = 0;
    for (std::size_t w : f.widths) h += w > width ? (w + width - 1) / width : 1;
  }
  return h;
}

std::string codes_for_rows(std::size_t h, bool restore) {
  using K = vorn::ControlType::Kind;
  std::vector<vorn::ControlType> codes{vorn::ControlType(K::CarriageReturn)};
  if (restore) {
    for (std::size_t i = 0; i < h; ++i) {
      codes.emplace_back(K::CursorUp, 1);
      codes.emplace_back(K::EraseInLine, 2);
    }
  } else {
    codes.emplace_back(K::EraseInLine, 2);
    for (std::size_t i = 1; i < h; ++i) {
      codes.emplace_back(K::CursorUp, 1);
      codes.emplace_back(K::EraseInLine, 2);
    }
  }
  return vorn::Control(codes).segment.text;
}

std::string codes_for(const Region& self, bool restore, std::size_t width, bool reflows) {
  std::optional<std::size_t> h;
  {
    std::lock_guard<std::mutex> lock(*self.mutex);
    h = rows_drawn(*self.f, width, reflows);
  }
  return h ? codes_for_rows(*h, restore) : "";
}

// The codes and lines that turn the frame `old` on the terminal into `lines`
// of the same height, the cursor on the last row of `old`: each changed line
// is erased and rewritten, the others are left alone; the cursor ends on the
// last row again. Nothing when no line changed.
// `known_same`, when given, holds for each line whether it was found equal to
// its old line already.
vorn::Line changed_lines(const vorn::Lines& old, vorn::Lines& lines, const std::vector<bool>* known_same = nullptr) {
  using K = vorn::ControlType::Kind;
  vorn::Line out;
  const std::size_t h = lines.size();
  std::size_t row = h - 1;
  auto move_to = [&](std::size_t to) {
    std::vector<vorn::ControlType> codes;
    if (to < row) codes.emplace_back(K::CursorUp, static_cast<std::uint32_t>(row - to));
    if (to > row) codes.emplace_back(K::CursorDown, static_cast<std::uint32_t>(to - row));
    row = to;
    return codes;
  };
  for (std::size_t i = 0; i < h; ++i) {
    if (known_same ? (*known_same)[i] : lines[i] == old[i]) continue;
    std::vector<vorn::ControlType> codes = move_to(i);
    codes.emplace_back(K::CarriageReturn);
    codes.emplace_back(K::EraseInLine, 2);
    out.push_back(vorn::Control(codes).segment);
    for (const vorn::Segment& s : lines[i]) out.push_back(s);
  }
  if (!out.empty() && row != h - 1) out.push_back(vorn::Control(move_to(h - 1)).segment);
  return out;
}

py::Result<py::Ref> position_cursor(const Region& self) { return new_control(codes_for(self, false, 0, false)); }
py::Result<py::Ref> restore_cursor(const Region& self) { return new_control(codes_for(self, true, 0, false)); }

// The centred "..." line that stands for the lines cut off.
py::Result<vorn::Line> ellipsis_line(py::Borrowed console) {
  vorn::Text dots = vorn::Text::styled("...", vorn::StyleType("live.ellipsis"));
  dots.set_overflow(vorn::Overflow::Crop);
  dots.set_justify(vorn::Justify::Center);
  py::Result<py::Ref> t = new_text(std::move(dots));
  if (!t) return py::err(std::move(t).error());
  py::Result<py::Ref> rendered = py::call_method<"render">(console, *t);
  if (!rendered) return py::err(std::move(rendered).error());
  py::Result<vorn::Line> segs = core_segments(*rendered);
  if (!segs) return segs;
  vorn::Line out;
  for (vorn::Segment& s : renderable::unterminated(std::move(*segs)))
    if (s.text != "\n") out.push_back(std::move(s));
  return out;
}

// What the region renders: its renderable, style and overflow rule, read
// under its lock.
struct Shown {
  py::Ref renderable, style;
  std::string overflow;
};

Shown shown_of(Region& region) {
  std::lock_guard<std::mutex> lock(*region.mutex);
  return {region.f->renderable, region.f->style, region.f->overflow};
}

// The style the region's lines are rendered in: None for "", else the
// console's resolution of it.
py::Result<py::Ref> resolved_style(py::Borrowed console, const py::Ref& style) {
  bool empty_style = !style || style.is_none() || (PyUnicode_Check(style.get()) && PyUnicode_GetLength(style.get()) == 0);
  if (empty_style) return py::Ref::borrow(Py_None);
  return py::call_method<"get_style">(console, style);
}

// The segments of the region for `lines` (the renderable's lines unpadded) at
// the console's `width` and `available` height; records what was drawn.
py::Result<vorn::Line> frame(Region& region, py::Borrowed console, const std::string& overflow, vorn::Lines lines,
                             std::size_t width, std::size_t available) {
  // No line is wider than the region: it is printed uncropped. Each line's
  // width is measured once and kept for the shape and the region's record.
  //
  // When no line is cut off (nothing to ask the console for), the region's
  // lock is held from here to the record, so that a refresh that rewrites
  // only the changed lines compares each line with the one drawn once: an
  // unchanged line keeps the width recorded for it, when the same profile
  // measured it.
  std::unique_lock<std::mutex> held(*region.mutex, std::defer_lock);
  std::vector<bool> unchanged;
  const vorn::cells::WidthProfile profile = vorn::cells::current_profile();
  if (lines.size() <= available) {
    held.lock();
    const Fields& f = *region.f;
    if (f.redraw && !lines.empty() && f.drawn.size() == lines.size() && f.widths.size() == lines.size() &&
        f.widths_profile == profile) {
      unchanged.resize(lines.size());
      for (std::size_t i = 0; i < lines.size(); ++i) unchanged[i] = lines[i] == f.drawn[i];
    }
  }
  std::vector<std::size_t> widths;
  widths.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    vorn::Line& line = lines[i];
    std::size_t w = !unchanged.empty() && unchanged[i] ? region.f->widths[i] : vorn::line_cell_length(line);
    if (w > width) {
      line = vorn::Segment::crop_line(line, width);
      w = vorn::line_cell_length(line);
      if (!unchanged.empty()) unchanged[i] = line == region.f->drawn[i];
    }
    widths.push_back(w);
  }
  auto shape_of = [&] {
    std::size_t widest = 0;
    for (std::size_t w : widths) widest = std::max(widest, w);
    return std::pair<std::size_t, std::size_t>(widest, lines.size());
  };
  auto shape = shape_of();
  if (lines.size() > available) {
    if (overflow == "crop") {
      lines.resize(available);
      widths.resize(available);
      shape = shape_of();
    } else if (overflow == "ellipsis") {
      std::size_t keep = available == 0 ? lines.size() - 1 : available - 1;
      lines.resize(keep);
      widths.resize(keep);
      py::Result<vorn::Line> dots = ellipsis_line(console);
      if (!dots) return py::err(std::move(dots).error());
      widths.push_back(vorn::line_cell_length(*dots));
      lines.push_back(std::move(*dots));
      shape = shape_of();
    }
  }
  const std::pair<std::size_t, std::size_t> drawn_for{width, available};
  // A refresh asked this render to return to the region's start itself: when
  // the terminal, the region's size and place are as they were, only the lines
  // that changed are rewritten; otherwise the region is erased and drawn whole.
  std::optional<vorn::Line> changes;
  std::string reset;
  {
    if (!held.owns_lock()) held.lock();
    Fields& f = *region.f;
    if (std::optional<std::pair<std::size_t, bool>> redraw = std::exchange(f.redraw, std::nullopt)) {
      const bool same = f.shape && !lines.empty() && f.drawn.size() == lines.size() && f.drawn_for == drawn_for &&
                        redraw->first == drawn_for.first && lines.size() <= available;
      if (same) {
        changes = changed_lines(f.drawn, lines, unchanged.empty() ? nullptr : &unchanged);
      } else if (std::optional<std::size_t> h = rows_drawn(f, redraw->first, redraw->second)) {
        reset = codes_for_rows(*h, false);
      }
    }
    f.shape = shape;
    f.widths = std::move(widths);
    f.widths_profile = profile;
    f.drawn_for = drawn_for;
    // Only the changed lines go out: the frame itself is kept as it is.
    if (changes) {
      f.drawn = std::move(lines);
      return std::move(*changes);
    }
    f.drawn = lines;
    held.unlock();
  }
  vorn::Line out;
  if (!reset.empty()) out.push_back(vorn::Segment::make_control(std::move(reset)));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (vorn::Segment& s : lines[i]) out.push_back(std::move(s));
    if (i + 1 < lines.size()) out.push_back(vorn::Segment::line());
  }
  return out;
}

py::Result<py::Ref> render(py::Borrowed self, py::Borrowed console, py::Borrowed options) {
  Region& region = region_of(self);
  Shown shown = shown_of(region);
  py::Ref kwargs = py::Ref::steal(PyDict_New());
  if (!kwargs) return py::err(py::Error::fetch());
  py::Result<py::Ref> style = resolved_style(console, shown.style);
  if (!style) return style;
  if (!style->is_none() && PyDict_SetItemString(kwargs.get(), "style", style->get()) < 0)
    return py::err(py::Error::fetch());
  if (PyDict_SetItemString(kwargs.get(), "pad", Py_False) < 0) return py::err(py::Error::fetch());
  py::Result<py::Ref> fn = py::getattr_named<"render_lines">(console);
  if (!fn) return fn;
  py::Borrowed renderable = shown.renderable ? py::Borrowed(shown.renderable) : py::Borrowed(Py_None);
  py::Result<py::Ref> args = py::tuple_of({renderable, options});
  if (!args) return args;
  py::Result<py::Ref> rendered = py::call_tuple(*fn, *args, kwargs);
  if (!rendered) return rendered;
  py::Result<vorn::Lines> lines = core_lines(*rendered);
  if (!lines) return py::err(std::move(lines).error());
  py::Result<py::Ref> size = py::getattr_named<"size">(options);
  if (!size) return size;
  py::Result<py::Ref> w_obj = py::checked(PySequence_GetItem(size->get(), 0));
  if (!w_obj) return w_obj;
  py::Result<std::size_t> width = py::from_python<std::size_t>(*w_obj);
  if (!width) return py::err(std::move(width).error());
  py::Result<py::Ref> h_obj = py::checked(PySequence_GetItem(size->get(), 1));
  if (!h_obj) return h_obj;
  py::Result<std::size_t> available = py::from_python<std::size_t>(*h_obj);
  if (!available) return py::err(std::move(available).error());
  py::Result<vorn::Line> segs = frame(region, console, shown.overflow, std::move(*lines), *width, *available);
  if (!segs) return py::err(std::move(segs).error());
  py::Ref list = py::Ref::steal(PyList_New(0));
  if (!list) return py::err(py::Error::fetch());
  for (const vorn::Segment& s : *segs) {
    py::Result<py::Ref> seg = segment::to_python(s);
    if (!seg) return seg;
    if (PyList_Append(list.get(), seg->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// The region printed by a console of the module's own class: its lines come
// straight from the console, as a call of its render_lines would give them,
// with no Python segments on the way; any other console takes the call.
py::Result<std::optional<std::vector<vorn::Segment>>> render_direct(py::Borrowed self, py::Borrowed console,
                                                                    const vorn::ConsoleOptions& options) {
  if (!console::own_render_lines(console)) return std::optional<std::vector<vorn::Segment>>();
  const renderable::Ambient* amb = renderable::current_ambient();
  if (!amb) return std::optional<std::vector<vorn::Segment>>();
  const protocol::ConsoleOptions opts = protocol::ConsoleOptions::from_core(options, *amb);
  Region& region = region_of(self);
  Shown shown = shown_of(region);
  py::Result<py::Ref> style = resolved_style(console, shown.style);
  if (!style) return py::err(std::move(style).error());
  py::Borrowed renderable = shown.renderable ? py::Borrowed(shown.renderable) : py::Borrowed(Py_None);
  py::Result<vorn::Lines> lines = console::lines_of(console, renderable, opts, *style, false);
  if (!lines) return py::err(std::move(lines).error());
  py::Result<vorn::Line> segs = frame(region, console, shown.overflow, std::move(*lines), opts.width, opts.size_height);
  if (!segs) return py::err(std::move(segs).error());
  return std::optional<std::vector<vorn::Segment>>(std::move(*segs));
}

py::Result<py::Unit> enter_road(PyTypeObject* type) {
  renderable::enter_direct(type, &render_direct);
  return py::Unit{};
}

void set_renderable_method(const Region& self, py::Borrowed renderable) { set_renderable_prop(self, renderable); }

const py::Class<Region>& region_class() {
  static const py::Class<Region> cls(
      "pyvorn.live_render.LiveRender", "The region of the terminal that a live display redraws in place."
      "\n"
      "\n"
      "Arguments:\n"
      "  renderable              what is rendered.\n"
      "  style=None              the style of the whole region.\n"
      "  vertical_overflow=\"ellipsis\"\n"
      "                          \"crop\", \"ellipsis\" or \"visible\".",
      {
          py::init<&make>("LiveRender(renderable, style=None, vertical_overflow=\"ellipsis\")"),
          py::property<&get_renderable, &set_renderable_prop>("renderable", "What is rendered."),
          py::property<&get_style, &set_style>("style", "The style of the whole region."),
          py::property<&get_overflow, &set_overflow_prop>("vertical_overflow",
                                                          "\"crop\", \"ellipsis\" or \"visible\"."),
          py::getter<&last_height>("last_render_height", "The height of the last render (0 before it)."),
          py::method<&set_renderable_method>("set_renderable", "set_renderable($self, renderable)",
                                             "Replace the renderable."),
          py::method<&position_cursor>("position_cursor", "position_cursor($self)",
                                       "The codes that move back to the start of the region, erasing it."),
          py::method<&restore_cursor>("restore_cursor", "restore_cursor($self)",
                                      "The codes that erase the region and return to where it began."),
          py::method<&render>("__vorn_console__", "__vorn_console__($self, console, options)",
                              "The region as segments."),
      },
      {.subclassable = false, .finish = &enter_road});
  return cls;
}

}  // namespace

py::Result<py::Ref> create(py::Borrowed renderable, std::string overflow) {
  Region r;
  r.f->renderable = py::Ref::borrow(renderable);
  py::Result<py::Ref> empty = py::new_str("");
  if (!empty) return empty;
  r.f->style = std::move(*empty);
  r.f->overflow = std::move(overflow);
  region_class().type();
  return py::checked(py::to_python(std::move(r)));
}

void set(py::Borrowed region, py::Borrowed renderable) { set_renderable_prop(region_of(region), renderable); }

void set_overflow(py::Borrowed region, std::string overflow) {
  Region& r = region_of(region);
  std::lock_guard<std::mutex> lock(*r.mutex);
  r.f->overflow = std::move(overflow);
}

std::string position_codes(py::Borrowed region, std::size_t width, bool reflows) {
  return codes_for(region_of(region), false, width, reflows);
}
void redraw_changed(py::Borrowed region, std::size_t width, bool reflows) {
  Region& r = region_of(region);
  std::lock_guard<std::mutex> lock(*r.mutex);
  r.f->redraw = std::make_pair(width, reflows);
}
std::string restore_codes(py::Borrowed region, std::size_t width, bool reflows) {
  return codes_for(region_of(region), true, width, reflows);
}

bool terminal_reflows() {
  // tmux, VTE terminals and kitty rewrap lines on a resize; xterm and
  // rxvt-unicode cut them.
  static const bool reflows = [] {
    const char* term = std::getenv("TERM");
    return std::getenv("TMUX") != nullptr || std::getenv("VTE_VERSION") != nullptr ||
           std::getenv("KITTY_WINDOW_ID") != nullptr || (term != nullptr && std::strcmp(term, "xterm-kitty") == 0);
  }();
  return reflows;
}
std::size_t height(py::Borrowed region) { return last_height(region_of(region)); }
void forget(py::Borrowed region) {
  Region& r = region_of(region);
  std::lock_guard<std::mutex> lock(*r.mutex);
  r.f->shape.reset();
  r.f->widths.clear();
  r.f->drawn.clear();
  r.f->drawn_for = {0, 0};
  r.f->redraw.reset();
}

py::Result<py::Unit> register_(PyObject* module) { return py::add_class_later<&region_class>(module, "LiveRender"); }

}  // namespace pyvorn_native::live::live_render
