// Console.print_json: JSON text (or data to encode) printed with highlighting.
//
// JSON text is printed on the streamed road where it writes what the general
// road writes: read by the engine's reader and written by its writer (the
// layout of json.dumps), then drawn a line at a time as runs of the written
// text straight into the output text, with no segments and no Python
// objects between. The general road (json.loads and json.dumps in Python,
// the highlighter over the dumped text, a render of the whole text) is kept
// for everything the streamed road does not mirror byte for byte.
#include <fmt/format.h>

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "pyvorn_native/code/json.h"
#include "pyvorn_native/console/internal.h"
#include "pyvorn_native/console/piece_sink.h"
#include "pyvorn_native/console/print.h"
#include "pyvorn_native/console/styled_sink.h"
#include "pyvorn_native/py/gil.h"
#include "vorn/json_render.h"
#include "vorn/threads.h"

namespace pyvorn_native::console {

namespace json {

namespace {

std::atomic<uint64_t> STREAMED_JSON{0};

// The written document as the general road draws its text item: every line
// whole (soft wrapping), the console style over it, then the end.
void draw(const vorn::json::Json& json, const vorn::Console& engine, const std::optional<vorn::Style>& console_style,
          vorn::SegmentSink& out) {
  vorn::ConsoleOptions options = engine.options();
  if (options.max_width == 0) return;
  options.overflow = vorn::Overflow::Ignore;
  options.no_wrap = true;
  StyledSink styled(console_style, out);
  json.vorn_render_stream(engine, options, styled);
  vorn::Segment end = vorn::Segment::line();
  styled.write(std::span<vorn::Segment>(&end, 1));
}

// print_json of JSON text on the streamed road; false, with nothing done, leaves
// the call to the general road.
py::Result<bool> print_streamed(py::Borrowed self, py::Borrowed json, py::Borrowed indent, bool highlight,
                                bool ensure_ascii, bool allow_nan, bool sort_keys) {
  auto nesting = renderable::PrintNesting::enter();
  if (!nesting) return py::err(std::move(nesting).error());
  PyConsole& c = self_of(self);
  Snapshot snap = snapshot(c);
  // Render hooks see the text item; a hold-back buffer keeps segments.
  if (!snap.render_hooks.empty() || snap.settings.quiet || holds_back(c)) return false;
  auto made = code::json::streamed_document(json, indent, highlight, ensure_ascii, allow_nan, sort_keys);
  if (!made) return py::err(std::move(made).error());
  if (!*made) return false;
  const vorn::json::Json& document = **made;
  std::optional<vorn::json::Node> tree = (*made)->release_root();
  // The tree is needed no more: it is freed beside the drawing.
  std::thread disposal;
  if (tree) {
    try {
      disposal = vorn::start_thread([gone = std::move(*tree)] {});
    } catch (...) {
      // The tree went with the lambda.
    }
    tree.reset();
  }
  struct Joined {
    std::thread& t;
    ~Joined() {
      if (t.joinable()) {
        py::AllowThreads nogil;
        t.join();
      }
    }
  } joined{disposal};

  const vorn::Console& engine = snap.engine();
  auto encoding = snap.encoding();
  if (!encoding) return py::err(std::move(encoding).error());
  auto console_style = resolve_style(engine, snap.settings.style);
  if (!console_style) return py::err(std::move(console_style).error());
  drain_orphans();
  auto done = write_drawn(c, snap, engine,
                          [&](vorn::SegmentSink& sink) { draw(document, engine, *console_style, sink); });
  if (!done) return py::err(std::move(done).error());
  STREAMED_JSON.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

uint64_t streamed_count() { return STREAMED_JSON.load(std::memory_order_relaxed); }

py::Result<py::Unit> print_json(py::Borrowed self, py::Borrowed json, py::Borrowed data, py::Borrowed indent,
                                bool highlight, bool skip_keys, bool ensure_ascii, bool check_circular,
                                bool allow_nan, py::Borrowed default_, bool sort_keys) {
  const vorn::cells::ProfileScope widths(widths_of(self));
  py::Ref ind = indent ? py::Ref::borrow(indent) : py::Ref::steal(PyLong_FromLong(2));
  if (!ind) return py::err(py::Error::fetch());
  if (json && !json.is_none()) {
    auto streamed = print_streamed(self, json, ind, highlight, ensure_ascii, allow_nan, sort_keys);
    if (!streamed) return py::err(std::move(streamed).error());
    if (*streamed) return py::Unit{};
  }
  auto module = py::import("json");
  if (!module) return py::err(std::move(module).error());
  py::Ref value;
  if (json && !json.is_none()) {
    if (!PyUnicode_Check(json.get())) {
      auto r = py::checked(PyObject_Repr(json.get()));
      if (!r) return py::err(std::move(r).error());
      auto s = py::from_python<std::string>(*r);
      if (!s) return py::err(std::move(s).error());
      return py::err(py::type_error(fmt::format("json must be str. Did you mean print_json(data={}) ?", *s)));
    }
    auto v = py::checked(PyObject_CallMethod(module->get(), "loads", "O", json.get()));
    if (!v) return py::err(std::move(v).error());
    value = std::move(*v);
  } else {
    value = data ? py::Ref::borrow(data) : py::Ref::none();
  }
  auto t = code::json::encode(value, ind, highlight, skip_keys, ensure_ascii, check_circular, allow_nan, default_,
                              sort_keys);
  if (!t) return py::err(std::move(t).error());
  Item it;
  it.kind = Item::Kind::TextRun;
  it.text = std::move(*t);
  it.end = "\n";
  PrintArgs a;
  a.soft_wrap = true;
  return print_item(self, std::move(it), std::move(a));
}

}  // namespace json

}  // namespace pyvorn_native::console
