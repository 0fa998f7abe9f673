// Rendering without printing: Console.render, render_lines, measure,
// render_str, get_style and the options property.
#include <mutex>
#include <optional>
#include <string>

#include "pyvorn_native/console/console.h"
#include "pyvorn_native/console/print.h"
#include "pyvorn_native/convert.h"
#include "pyvorn_native/protocol/measurement.h"
#include "pyvorn_native/protocol/options.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/str.h"
#include "pyvorn_native/segment/segment.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/text/text.h"

namespace pyvorn_native::console {

namespace {

// What a render without printing runs with: the engine console built once
// from the snapshot, the ambient state and the render options.
struct Prepared {
  // Built from the same snapshot as the ambient state, so styles, options and ambient fields agree
  // even if the Python console is changed while the render runs.
  vorn::Console engine;
  // Callers move this into `renderable::scope`, so it is spent after one render, while `engine`
  // and `options` are still read from the struct inside the scope.
  renderable::Ambient ambient;
  vorn::ConsoleOptions options;
};

// With `o` null, the console's own options.
py::Result<Prepared> prepare_with(py::Borrowed self, const protocol::ConsoleOptions* o) {
  Snapshot snap = snapshot(self_of(self));
  Prepared p{snap.core(), {}, {}};
  if (o) {
    // Converted first, so options that cannot be converted fail before any ambient state is built.
    auto core = o->to_core();
    if (!core) return py::err(std::move(core).error());
    // This assigns the whole ambient state, so the field overrides below must come after it; set
    // earlier, they would be lost.
    p.ambient = base_ambient(self, snap, o->encoding);
    p.ambient.size = {o->width, o->size_height};
    p.ambient.max_height = o->max_height;
    p.ambient.legacy_windows = o->legacy_windows;
    p.ambient.is_terminal = o->is_terminal;
    p.ambient.highlight_override = o->highlight;
    p.ambient.markup_override = o->markup;
    p.options = std::move(*core);
  } else {
    auto enc = snap.encoding();
    if (!enc) return py::err(std::move(enc).error());
    p.ambient = base_ambient(self, snap, std::move(*enc));
    p.options = p.engine.options();
  }
  return p;
}

// A null or None `options` selects the console's own options; anything else must be a
// ConsoleOptions, or the call fails with an error naming the argument before a snapshot is taken.
py::Result<Prepared> prepare_render(py::Borrowed self, py::Borrowed options) {
  if (options && !options.is_none()) {
    const protocol::ConsoleOptions* o = protocol::as_options(options);
    if (!o) return py::err(py::not_an_instance(options, "ConsoleOptions").while_processing("options"));
    return prepare_with(self, o);
  }
  return prepare_with(self, nullptr);
}

// Takes the preparation as a result, so `render_lines` and `lines_of` can pass theirs straight in
// and a failed one is handed back here. The style is resolved before the scope is entered, so a
// bad style fails without rendering the object.
py::Result<vorn::Lines> lines_with(py::Result<Prepared> prep, py::Borrowed obj, py::Borrowed style, bool pad) {
  if (!prep) return py::err(std::move(prep).error());
  const vorn::Console& engine = prep->engine;
  auto given = style::style_type(style);
  if (!given) return py::err(std::move(given).error());
  auto st = resolve_style(engine, *given);
  if (!st) return py::err(std::move(st).error());
  // Only the ambient part of `prep` is moved away; the lambda uses the engine and the options by
  // reference, and both live in `prep` until this function returns.
  return renderable::scope(std::move(prep->ambient), [&]() -> py::Result<vorn::Lines> {
    renderable::PyRenderable wrapped(obj, std::nullopt);
    return engine.render_lines_styled(wrapped, prep->options, *st, pad);
  });
}

// `failed_resolving` is set only when a string was read but did not resolve to a style. A name
// that is no string also fails but leaves the flag alone, which lets `get_style` tell the two
// apart.
py::Result<py::Ref> get_style_once(py::Borrowed self, py::Borrowed name, bool* failed_resolving) {
  // A ready style needs no lookup, so the console's state is not read at all.
  if (const style::PyStyle* s = style::as_style(name)) return style::to_python(*s);
  auto text = py::from_python<std::string>(name);
  if (!text) return py::err(std::move(text).error().while_processing("name"));
  Snapshot snap = snapshot(self_of(self));
  vorn::Console engine = snap.core();
  auto r = resolve_style(engine, vorn::StyleType(std::move(*text)));
  if (!r) {
    *failed_resolving = true;
    return py::err(std::move(r).error());
  }
  return style::to_python(*r);
}

}  // namespace

namespace rendering {

py::Result<py::Ref> render(py::Borrowed self, py::Borrowed obj, py::Borrowed options) {
  // Declared before the preparation so that it stays in force through the whole render and is
  // destroyed last.
  const vorn::cells::ProfileScope widths(widths_of(self));
  auto prep = prepare_render(self, options);
  if (!prep) return py::err(std::move(prep).error());
  const vorn::Console& engine = prep->engine;
  auto segs = renderable::scope(std::move(prep->ambient),
                                [&] { return renderable::render_object(obj, engine, prep->options); });
  if (!segs) return py::err(std::move(segs).error());
  return segment::to_python(*segs);
}

py::Result<py::Ref> render_lines(py::Borrowed self, py::Borrowed obj, py::Borrowed options, py::Borrowed style,
                                 bool pad, bool new_lines) {
  const vorn::cells::ProfileScope widths(widths_of(self));
  auto lines = lines_with(prepare_render(self, options), obj, style, pad);
  if (!lines) return py::err(std::move(lines).error());
  py::Ref list = py::Ref::steal(PyList_New(0));
  if (!list) return py::err(py::Error::fetch());
  for (vorn::Line& l : *lines) {
    // Added after the lines were padded, so the newline takes no part in their width. Every line
    // gets one, the last included: two lines give two newlines.
    if (new_lines) l.push_back(vorn::Segment::line());
    auto pl = segment::to_python(l);
    if (!pl) return pl;
    // PyList_Append takes its own reference, so `pl` still releases its own at the end of each
    // pass.
    if (PyList_Append(list.get(), pl->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<py::Ref> measure(py::Borrowed self, py::Borrowed obj, py::Borrowed options) {
  const vorn::cells::ProfileScope widths(widths_of(self));
  auto prep = prepare_render(self, options);
  if (!prep) return py::err(std::move(prep).error());
  const vorn::Console& engine = prep->engine;
  auto m = renderable::scope(std::move(prep->ambient),
                             [&] { return renderable::measure_object(obj, engine, prep->options); });
  if (!m) return py::err(std::move(m).error());
  return protocol::measurement_to_python(*m);
}

// Style, justify and overflow are applied whether or not the text was
// highlighted.
py::Result<py::Ref> render_str(py::Borrowed self, std::string text, py::Borrowed style,
                               std::optional<std::string> justify, std::optional<std::string> overflow,
                               std::optional<bool> emoji, std::optional<bool> markup, std::optional<bool> highlight) {
  Snapshot snap = snapshot(self_of(self));
  const Settings& s = snap.settings;
  // The highlighters extensions installed run first, as on a print.
  std::vector<const vorn::Highlighter*> installed;
  if (snap.installed) {
    // These are borrowed pointers, so the highlighters must stay alive until `render_str_with`
    // below has returned.
    for (const auto& h : snap.engine().highlighters()) installed.push_back(h.get());
  }
  // An argument that was given wins even when it is false; only an absent one falls back to the
  // setting. With the markup setting on, `markup=false` still turns markup off for this text.
  auto t = renderable::render_str_with(text, emoji.value_or(s.emoji), markup.value_or(s.markup),
                                       highlight.value_or(s.highlight), installed, snap.highlighter,
                                       s.emoji_variant);
  if (!t) return py::err(std::move(t).error());
  auto st = style::style_type(style);
  if (!st) return py::err(std::move(st).error());
  if (*st) t->set_base_style(std::move(**st));
  if (justify) {
    auto j = convert::justify(std::string_view(*justify));
    if (!j) return py::err(std::move(j).error());
    // The default justify is stored as no justify at all, so the text carries no choice of its
    // own, just as when the argument is absent.
    t->set_justify(*j == vorn::Justify::Default ? std::optional<vorn::Justify>() : *j);
  }
  if (overflow) {
    auto o = convert::overflow(*overflow);
    if (!o) return py::err(std::move(o).error());
    t->set_overflow(*o);
  }
  return text::from_core(std::move(*t));
}

// The default is tried only when `name` was a string that did not resolve. A name of the wrong
// type reports its own error even if a default was given.
py::Result<py::Ref> get_style(py::Borrowed self, py::Borrowed name, py::Borrowed default_) {
  bool failed = false;
  auto r = get_style_once(self, name, &failed);
  if (r || !failed || !default_ || default_.is_none()) return r;
  bool ignored = false;
  // If the default fails too, the caller sees the default's error and not the one for `name`.
  return get_style_once(self, default_, &ignored);
}

py::Result<py::Ref> get_options(py::Borrowed self) {
  Snapshot snap = snapshot(self_of(self));
  auto enc = snap.encoding();
  if (!enc) return py::err(std::move(enc).error());
  renderable::Ambient amb = base_ambient(self, snap, std::move(*enc));
  vorn::ConsoleOptions o = snap.core().options();
  // Read from `amb` because the string in `enc` was moved there; this keeps the encoding in the
  // options equal to the one in the ambient state.
  o.encoding = amb.encoding;
  return protocol::options_to_python(o, amb);
}

}  // namespace rendering

// The options arrive already unwrapped, so the console's own options are never used here, unlike
// in `render_lines`, where None selects them.
py::Result<vorn::Lines> lines_of(py::Borrowed console, py::Borrowed obj, const protocol::ConsoleOptions& options,
                                 py::Borrowed style, bool pad) {
  const vorn::cells::ProfileScope widths(widths_of(console));
  return lines_with(prepare_with(console, &options), obj, style, pad);
}

}  // namespace pyvorn_native::console
