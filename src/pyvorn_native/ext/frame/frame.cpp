// The Python class Frame ("pyvorn.ext.frame", module attribute RenderFrame).
#include "pyvorn_native/ext/frame/frame.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "pyvorn_native/segment/segment.h"
#include "pyvorn_native/style/convert.h"
#include "vorn/protocol.h"
#include "vorn/segment.h"

namespace pyvorn_native::ext::frame {

using py::Ref;

namespace {

using Segments = std::vector<vorn::Segment>;

// Every item of `iterable` as an engine segment; TypeError for an item that
// is not a Segment.
py::Result<Segments> read_segments(py::Borrowed iterable) {
  // Each segment is converted to an engine value inside the callback, so no pointer into a Python
  // item outlives its turn. The first item of another type stops the loop, and the segments read
  // so far are discarded.
  Segments out;
  py::Result<py::Unit> r = py::for_each(iterable, [&](py::Borrowed item) -> py::Result<py::Unit> {
    const segment::PySegment* s = segment::as_segment(item);
    if (!s) return py::err(py::not_an_instance(item, "Segment"));
    out.push_back(s->to_core());
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

py::Result<Frame> from_segments(py::Borrowed segments) {
  py::Result<Segments> s = read_segments(segments);
  if (!s) return py::err(std::move(s).error());
  return Frame{vorn_ext::frame::Frame::from_segments(*s)};
}

py::Result<Frame> from_console(py::Borrowed console, py::Borrowed renderable, py::Borrowed options) {
  // If render() returns a generator, its body runs only while from_segments() iterates it, so an
  // exception raised during rendering is returned from there and not from this call.
  py::Result<Ref> rendered = py::call_method(console, "render", renderable, options);
  if (!rendered) return py::err(std::move(rendered).error());
  return from_segments(*rendered);
}

// A style table entry as a new Style, or None for the absent style.
py::Result<Ref> style_object(const vorn_ext::frame::Frame& f, vorn_ext::frame::StyleId id) {
  // A style id is an index into this frame's own table, so it has to come from a run or cell of
  // the same frame.
  const vorn::Style* style = f.styles().get(id);
  if (!style) return Ref::none();
  return style::to_python(*style);
}

// Callers run this before they hand a row to the engine frame. The row is unsigned, so only the
// upper bound needs a test: a frame of 3 rows accepts 0 to 2, and a frame of no rows accepts none.
py::Result<py::Unit> check_row(const Frame& f, std::size_t row) {
  if (row >= f.core.height())
    return py::err(py::index_error(fmt::format("row {} out of range for a frame of {} rows", row, f.core.height())));
  return py::Unit{};
}

// A list built from `count` items made by `make(i)`.
template <typename Make>
py::Result<Ref> list_of(std::size_t count, Make&& make) {
  // The list grows by appending instead of being created at full size, so it never has unfilled
  // slots. When make(i) fails, the partial list is released and the error returned.
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (std::size_t i = 0; i < count; ++i) {
    py::Result<Ref> item = make(i);
    if (!item) return item;
    // PyList_Append takes a reference of its own; the one held by item is released at the end of
    // each round.
    if (PyList_Append(list->get(), item->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// Takes the style still wrapped in its Result, so that row() and cells() can pass the call to
// style_object() directly. Its error is looked at first, before any other object is made.
py::Result<Ref> triple(std::string_view text, std::size_t n, py::Result<Ref> style) {
  if (!style) return style;
  py::Result<Ref> t = py::new_str(text);
  if (!t) return t;
  Ref count = Ref::steal(PyLong_FromSize_t(n));
  if (!count) return py::err(py::Error::fetch());
  return py::tuple_of({*t, count, *style});
}

std::size_t width(const Frame& f) { return f.core.width(); }
std::size_t height(const Frame& f) { return f.core.height(); }
std::size_t run_count(const Frame& f) { return f.core.run_count(); }
std::size_t style_count(const Frame& f) { return f.core.style_count(); }
bool ends_with_newline(const Frame& f) { return f.core.ends_with_newline(); }

py::Result<std::size_t> row_width(const Frame& f, std::size_t row) {
  // The check comes first because an index past the last row must end as a Python IndexError and
  // not reach the engine.
  if (auto c = check_row(f, row); !c) return py::err(std::move(c).error());
  return f.core.row_width(row);
}

py::Result<Ref> row(const Frame& f, std::size_t r) {
  if (auto c = check_row(f, r); !c) return py::err(std::move(c).error());
  // The span is only a view, and the lambda reads it while list_of() runs, so f must stay alive
  // until this call returns. The resulting tuples hold Python objects of their own.
  std::span<const vorn_ext::frame::Run> runs = f.core.row(r);
  return list_of(runs.size(), [&](std::size_t i) {
    const vorn_ext::frame::Run& run = runs[i];
    return triple(f.core.run_text(run), run.cells, style_object(f.core, run.style));
  });
}

py::Result<Ref> cells(const Frame& f, std::size_t r) {
  if (auto c = check_row(f, r); !c) return py::err(std::move(c).error());
  // The cells are computed into a local vector that the lambda uses by reference; list_of()
  // finishes before the vector goes away.
  std::vector<vorn_ext::frame::Cell> cs = f.core.cells(r);
  return list_of(cs.size(), [&](std::size_t i) {
    return triple(cs[i].text, cs[i].width, style_object(f.core, cs[i].style));
  });
}

// The text without styles: rows joined by line breaks, no final one.
std::string plain(const Frame& f) {
  std::string out;
  for (std::size_t r = 0; r < f.core.height(); ++r) {
    // The break is written before every row but the first, so rows "a", "" and "b" give "a\n\nb",
    // and a frame without rows gives an empty string. This text is also what str(frame) returns.
    if (r != 0) out += '\n';
    for (const vorn_ext::frame::Run& run : f.core.row(r)) out += f.core.run_text(run);
  }
  return out;
}

py::Result<Ref> diff(const Frame& f, const Frame& previous) {
  // Compares with the frame given as previous and turns each change into a row number and a Python
  // range. The end is exclusive: start 3 and end 5 become range(3, 5), which covers columns 3 and
  // 4.
  std::vector<vorn_ext::frame::Change> changes = f.core.diff(previous.core);
  return list_of(changes.size(), [&](std::size_t i) -> py::Result<Ref> {
    const vorn_ext::frame::Change& c = changes[i];
    // The "n" format reads a Py_ssize_t from a variadic call, where no conversion takes place, so
    // both casts are needed.
    py::Result<Ref> columns = py::checked(PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyRange_Type), "nn",
                                                                static_cast<Py_ssize_t>(c.start),
                                                                static_cast<Py_ssize_t>(c.end)));
    if (!columns) return columns;
    Ref row_number = Ref::steal(PyLong_FromSize_t(c.row));
    if (!row_number) return py::err(py::Error::fetch());
    return py::tuple_of({row_number, *columns});
  });
}

// The colour-system argument as given: omitted is "truecolor", None no
// styles, a str a name read later; anything else TypeError.
struct ColorArg {
  // Takes precedence over name: when it is true, resolve() does not look at the name at all.
  bool none = false;
  std::string name = "truecolor";
};

py::Result<ColorArg> color_arg(py::Borrowed obj) {
  // A null handle means the argument was left out, which is not the same as None: omitted gives
  // truecolor, None gives no styles.
  if (!obj) return ColorArg{};
  if (obj.is_none()) return ColorArg{true, {}};
  // Only the type is settled here. Whether the name is a known one is decided by resolve(), after
  // the other arguments have been read.
  py::Result<std::string> s = py::from_python<std::string>(obj);
  if (!s) return py::err(std::move(s.error().while_processing("color_system")));
  return ColorArg{false, std::move(*s)};
}

// Omitted means false. None gets no special treatment here, unlike in color_arg(); it goes through
// the bool conversion like any other object.
py::Result<bool> no_color_arg(py::Borrowed obj) {
  if (!obj) return false;
  py::Result<bool> b = py::from_python<bool>(obj);
  if (!b) return py::err(std::move(b.error().while_processing("no_color")));
  return *b;
}

// There are two layers in the result: the outer one is an error for an unknown name, the inner
// optional is empty when no styles are wanted. Callers must test the outer layer before they pass
// the inner one on.
py::Result<std::optional<vorn::ColorSystem>> resolve(const ColorArg& arg) {
  if (arg.none) return std::optional<vorn::ColorSystem>();
  return color_system(arg.name);
}

py::Result<std::string> encode(const Frame& f, py::Borrowed color_system_obj, py::Borrowed no_color_obj) {
  py::Result<ColorArg> cs = color_arg(color_system_obj);
  if (!cs) return py::err(std::move(cs).error());
  // Both arguments are converted before the name is resolved, so a wrong type for no_color is
  // reported ahead of an unknown colour system.
  py::Result<bool> no_color = no_color_arg(no_color_obj);
  if (!no_color) return py::err(std::move(no_color).error());
  py::Result<std::optional<vorn::ColorSystem>> system = resolve(*cs);
  if (!system) return py::err(std::move(system).error());
  return f.core.encode(*system, *no_color);
}

py::Result<std::string> encode_span(const Frame& f, std::size_t r, std::size_t start, std::size_t end,
                                    py::Borrowed color_system_obj, py::Borrowed no_color_obj) {
  py::Result<ColorArg> cs = color_arg(color_system_obj);
  if (!cs) return py::err(std::move(cs).error());
  py::Result<bool> no_color = no_color_arg(no_color_obj);
  if (!no_color) return py::err(std::move(no_color).error());
  // The row is checked after the argument types but before the colour name. On a frame of 3 rows,
  // row 9 with an unknown name gives the IndexError, not the ValueError.
  if (auto c = check_row(f, r); !c) return py::err(std::move(c).error());
  py::Result<std::optional<vorn::ColorSystem>> system = resolve(*cs);
  if (!system) return py::err(std::move(system).error());
  // An end before the start is raised to the start, so start 7 and end 3 ask for the empty span 7
  // to 7 instead of a reversed one.
  return f.core.encode_span(r, start, std::max(start, end), *system, *no_color);
}

// Builds a new frame and leaves f as it was, which keeps the rule that a Python frame does not
// change once made.
Frame merged(const Frame& f) { return Frame{f.core.merged()}; }

// The colour system and no_color switch of a console-like object.
struct ConsoleColors {
  // Empty when the console's color_system is None, which encodes without styles.
  std::optional<vorn::ColorSystem> system;
  bool no_color = false;
};

// Works with any object that has the attributes color_system and no_color. Both are read anew on
// each call, so a later change on the console shows in the next encoding.
py::Result<ConsoleColors> console_colors(py::Borrowed console) {
  py::Result<Ref> cs = py::getattr(console, "color_system");
  if (!cs) return py::err(std::move(cs).error());
  // Starts as "no styles" and is replaced only if the attribute is something other than None.
  ColorArg arg{true, {}};
  if (!py::Borrowed(*cs).is_none()) {
    py::Result<std::string> name = py::from_python<std::string>(*cs);
    if (!name) return py::err(std::move(name).error());
    arg = ColorArg{false, std::move(*name)};
  }
  py::Result<Ref> nc = py::getattr(console, "no_color");
  if (!nc) return py::err(std::move(nc).error());
  // Taken by truth value, so the attribute does not have to be a real bool; an int or a similar
  // flag works as well.
  py::Result<bool> no_color = py::truth(*nc);
  if (!no_color) return py::err(std::move(no_color).error());
  // The name goes through the same table as the argument of encode(), so a console with another
  // name gets the same ValueError.
  py::Result<std::optional<vorn::ColorSystem>> system = resolve(arg);
  if (!system) return py::err(std::move(system).error());
  return ConsoleColors{*system, *no_color};
}

// Differs from encode() only in where the settings come from: the console supplies both, and there
// is no default to fall back on.
py::Result<std::string> to_ansi(const Frame& f, py::Borrowed console) {
  py::Result<ConsoleColors> c = console_colors(console);
  if (!c) return py::err(std::move(c).error());
  return f.core.encode(c->system, c->no_color);
}

py::Result<std::string> to_ansi_merged(const Frame& f, py::Borrowed console) {
  py::Result<ConsoleColors> c = console_colors(console);
  if (!c) return py::err(std::move(c).error());
  // The merge makes a temporary frame on every call. To encode one frame many times, call merged()
  // once and then to_ansi() on its result.
  return f.core.merged().encode(c->system, c->no_color);
}

// The length counts rows, and no separate truth test is registered, so Python treats a frame of no
// rows as false.
std::size_t len(const Frame& f) { return f.core.height(); }
std::string repr(const Frame& f) {
  // A frame 80 cells wide with 24 rows and 96 runs shows as <Frame 80x24 runs=96>.
  return fmt::format("<Frame {}x{} runs={}>", f.core.width(), f.core.height(), f.core.run_count());
}

const py::Class<Frame>& frame_class() {
  // Built on the first call and kept until the process ends. register_() stores the address of
  // this object, so it must not become a temporary or be rebuilt.
  static const py::Class<Frame> cls(
      "pyvorn.ext.frame.Frame",
      "`Frame`: rows of styled runs. Build one with `Frame.from_segments`,\n"
      "`Frame.from_console` or `RenderTarget.frame`.",
      {
          py::staticmethod<&from_segments>("from_segments", "from_segments(segments)",
                                           "A frame from `Segment`s; control segments are dropped."),
          py::staticmethod<&from_console>("from_console", "from_console(console, renderable, options=None)",
                                          "A frame of what `console.render(renderable, options)` yields."),
          py::getter<&width>("width", "The widest row, in cells."),
          py::getter<&height>("height", "The number of rows (a final line break starts none)."),
          py::getter<&run_count>("run_count", "The total number of runs."),
          py::getter<&style_count>("style_count", "The number of distinct styles (no style counts as one)."),
          py::getter<&ends_with_newline>("ends_with_newline", "Whether the rendered stream ended with a line break."),
          py::method<&row_width>("row_width", "row_width($self, row)", "The width of row `row` in cells."),
          py::method<&row>("row", "row($self, row)", "Row `row`'s runs as `(text, cells, style)`."),
          py::method<&cells>("cells", "cells($self, row)",
                             "Row `row` as one cell per column: `(text, width, style)`. The cell\n"
                             "after a wide character is a continuation, `(\"\", 0, style)`."),
          py::method<&plain>("plain", "plain($self)", "The text without styles, rows joined by line breaks."),
          py::method<&diff>("diff", "diff($self, previous)",
                            "The cells that differ from `previous`, as `(row, range(start, end))`\nin row order."),
          py::method<&encode>("encode", "encode($self, color_system=\"truecolor\", no_color=False)",
                              "Encode with a colour system (`\"truecolor\"`, `\"256\"`, `\"standard\"`,\n"
                              "`\"windows\"` or `None` for no styles)."),
          py::method<&encode_span>(
              "encode_span", "encode_span($self, row, start, end, color_system=\"truecolor\", no_color=False)",
              "Encode columns `start` to `end` of row `row`: what a cell-level\nrepaint writes for one change."),
          py::method<&merged>("merged", "merged($self)", "A copy with adjacent runs of one style merged."),
          py::method<&to_ansi>("to_ansi", "to_ansi($self, console)",
                               "The same bytes `console` writes for the segments the frame was built\n"
                               "from: its colour system and `no_color`."),
          py::method<&to_ansi_merged>("to_ansi_merged", "to_ansi_merged($self, console)",
                                      "`to_ansi` after merging adjacent runs of one style: fewer bytes, not\n"
                                      "Vorn's."),
          py::len<&len>(),
          py::str<&plain>(),
          py::repr<&repr>(),
      });
  return cls;
}

}  // namespace

py::Result<std::optional<vorn::ColorSystem>> color_system(std::string_view name) {
  using CS = vorn::ColorSystem;
  // The match is exact, including case, so "TrueColor" falls through to the error. The error
  // quotes the name as it was received.
  if (name == "truecolor") return std::optional<CS>(CS::Truecolor);
  if (name == "256") return std::optional<CS>(CS::EightBit);
  if (name == "standard") return std::optional<CS>(CS::Standard);
  if (name == "windows") return std::optional<CS>(CS::Windows);
  // A success holding an empty optional, not an error: the text "none" leads to the same result as
  // Python's None does through resolve().
  if (name == "none") return std::optional<CS>();
  return py::err(py::value_error(fmt::format("invalid color_system {}; expected truecolor, 256, standard, windows or None",
                                             vorn::protocol::quote_literal(name))));
}

py::Result<py::Ref> to_python(vorn_ext::frame::Frame frame) {
  // The engine frame is moved into the wrapper struct, which is the type the Python class is
  // registered for. A null object from the conversion becomes an error through checked().
  return py::checked(py::to_python(Frame{std::move(frame)}));
}

py::Result<py::Unit> register_(PyObject* module) {
  // The class keeps its own name, Frame, but the module offers it only as
  // RenderFrame (the console layer's names already hold other frames).
  const py::Class<Frame>& cls = frame_class();
  py::ClassInfo<Frame>::name = cls.short_name();
  // The type is created now only if it does not exist yet and the module cannot supply it on first
  // use. Otherwise its creation is left to the code below.
  if (!py::ClassInfo<Frame>::type && !py::serves_first_use(module)) {
    if (!cls.type()) return py::err(py::Error::fetch());
  }
  // Read again, since the branch above may just have created the type. One that already exists is
  // added as it is, so a repeated registration does not make a second class.
  if (PyTypeObject* t = py::ClassInfo<Frame>::type)
    return py::add(module, "RenderFrame", Ref::borrow(reinterpret_cast<PyObject*>(t)));
  // The class description and the maker are stored before the attribute is registered, so both are
  // in place when the first use asks for the type.
  py::detail::PendingClass<Frame>::cls = &cls;
  // The same maker is stored in the class info and registered for the module attribute, so both
  // ways to the class go through one function.
  py::ClassInfo<Frame>::make = &py::detail::PendingClass<Frame>::make;
  return py::add_on_first_use(module, "RenderFrame", &py::detail::PendingClass<Frame>::make);
}

}  // namespace pyvorn_native::ext::frame
