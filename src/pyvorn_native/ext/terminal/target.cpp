// RenderTarget ("pyvorn.ext.target"), resolve_target_capabilities and the
// colour-system, Sixel-support and capabilities-dict converters.
#include "pyvorn_native/ext/terminal/target.h"

#include <fmt/format.h>

#include <algorithm>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/terminal/classes.h"
#include "pyvorn_native/ext/terminal/policy.h"
#include "pyvorn_native/ext/frame/frame.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/segment/segment.h"
#include "vorn/protocol.h"
#include "vorn_ext/frame.h"

namespace pyvorn_native::ext::terminal {

using py::Borrowed;
using py::Ref;
namespace tgt = vorn_ext::target;

namespace {

// Upper bound for the width of a target made from Python: 100000 becomes 65536 without an error.
// The height has no such bound.
constexpr std::size_t MAX_TARGET_WIDTH = 65536;

// Attaches an argument name to an error and hands it back, so that a failing conversion can be
// tagged and returned in one expression.
py::Error noted(py::Error e, const char* name) {
  e.while_processing(name);
  return e;
}

// Compares with the names that kind_name prints, so whatever the kind attribute returns is
// accepted again. "Plain-Stream" is normalised to "plain_stream" and matches. A new kind has to be
// added to KINDS and to the message.
py::Result<tgt::TargetKind> target_kind(std::string_view text) {
  static constexpr tgt::TargetKind KINDS[] = {tgt::TargetKind::Terminal, tgt::TargetKind::PlainStream,
                                              tgt::TargetKind::Capture,  tgt::TargetKind::Html,
                                              tgt::TargetKind::Svg,      tgt::TargetKind::Custom};
  std::string n = normal_name(text);
  for (tgt::TargetKind k : KINDS)
    if (n == tgt::kind_name(k)) return k;
  return py::err(py::value_error("invalid target kind " + vorn::protocol::quote_literal(text) +
                                 "; expected terminal, plain_stream, capture, html, svg, custom"));
}

std::string_view origin_text(tgt::CapabilityOrigin origin) {
  switch (origin) {
    case tgt::CapabilityOrigin::Configured: return "configured";
    case tgt::CapabilityOrigin::Detected: return "detected";
    case tgt::CapabilityOrigin::Inferred: return "inferred";
    // Falls out to the shared return below, so the function has a result for any value. With no
    // default label, a compiler can warn when a new origin is not handled.
    case tgt::CapabilityOrigin::Default: break;
  }
  return "default";
}

}  // namespace

// The pointer leads into the Python object and is valid only while that object lives. Null means
// that obj gave no RenderTarget value.
const tgt::RenderTarget* as_render_target(Borrowed obj) {
  const PyRenderTarget* t = py::instance_value<PyRenderTarget>(obj);
  return t ? &t->core : nullptr;
}

// An absent argument, None and the text "none" all give an empty optional, which means no colour.
// The names are matched exactly, so "Truecolor" is refused, unlike the names of kinds and Sixel
// support, which are normalised first.
py::Result<std::optional<vorn::ColorSystem>> color_system(Borrowed obj) {
  using Opt = std::optional<vorn::ColorSystem>;
  if (!obj || obj.is_none()) return Opt();
  auto text = py::from_python<std::string_view>(obj);
  if (!text) return py::err(std::move(text).error());
  if (*text == "none") return Opt();
  if (*text == "standard") return Opt(vorn::ColorSystem::Standard);
  if (*text == "256") return Opt(vorn::ColorSystem::EightBit);
  if (*text == "truecolor") return Opt(vorn::ColorSystem::Truecolor);
  if (*text == "windows") return Opt(vorn::ColorSystem::Windows);
  return py::err(py::value_error("invalid color_system " + vorn::protocol::quote_literal(*text) +
                                 "; expected truecolor, 256, standard, windows or None"));
}

// The reverse of color_system for a system that is set: EightBit gives "256", which that function
// reads back as EightBit. No colour has no name here; capabilities_dict writes None for it.
std::string_view color_system_name(vorn::ColorSystem system) {
  switch (system) {
    case vorn::ColorSystem::Standard: return "standard";
    case vorn::ColorSystem::EightBit: return "256";
    case vorn::ColorSystem::Windows: return "windows";
    case vorn::ColorSystem::Truecolor: break;
  }
  return "truecolor";
}

// Tries each value against its printed name, so "Confirmed" passes after normalising.
py::Result<vorn::SixelSupport> support(std::string_view text) {
  std::string n = normal_name(text);
  for (vorn::SixelSupport s : {vorn::SixelSupport::Unsupported, vorn::SixelSupport::Inferred,
                               vorn::SixelSupport::Confirmed})
    if (n == tgt::sixel_name(s)) return s;
  return py::err(py::value_error("invalid support " + vorn::protocol::quote_literal(text) +
                                 "; expected unsupported, inferred, confirmed"));
}

// Gives the same seven keys for a RenderTarget and for resolve, in the order they are put in
// below.
py::Result<Ref> capabilities_dict(const vorn::TargetCapabilities& caps) {
  py::Result<Ref> dict = py::checked(PyDict_New());
  if (!dict) return dict;
  // Takes over the reference in value. A null value means that making the object failed, and it is
  // reported as false like a failed insert. The dict keeps its own reference, so v can release
  // this one.
  auto put = [&](const char* key, PyObject* value) -> bool {
    Ref v = Ref::steal(value);
    return v && PyDict_SetItemString(dict->get(), key, v.get()) == 0;
  };
  // None needs a reference of its own here, because put gives one back for each value.
  PyObject* colour = caps.color_system ? py::to_python(color_system_name(*caps.color_system)) : Ref::none().release();
  // The chain stops at the first failure, and the values after it are not created, so the pending
  // Python exception is still the one that caused it.
  if (!put("width", PyLong_FromSize_t(caps.width)) || !put("height", PyLong_FromSize_t(caps.height)) ||
      !put("color_system", colour) || !put("interactive", PyBool_FromLong(caps.interactive)) ||
      !put("unicode", PyBool_FromLong(caps.unicode)) || !put("hyperlinks", PyBool_FromLong(caps.hyperlinks)) ||
      !put("sixel", py::to_python(tgt::sixel_name(caps.sixel))))
    return py::err(py::Error::fetch());
  return dict;
}

namespace {

py::Result<PyRenderTarget> target_new(std::string_view kind, std::size_t width, std::size_t height,
                                      Borrowed colour, bool interactive, bool unicode, bool hyperlinks,
                                      std::string_view sixel, Borrowed theme) {
  // An argument that was not passed keeps truecolor, while an explicit None goes through
  // color_system and means no colour. The two cases must stay apart.
  std::optional<vorn::ColorSystem> system = vorn::ColorSystem::Truecolor;
  if (colour) {
    auto c = color_system(colour);
    if (!c) return py::err(noted(std::move(c).error(), "color_system"));
    system = *c;
  }
  auto s = support(sixel);
  if (!s) return py::err(std::move(s).error());
  // Arguments are checked in the order color_system, sixel, kind, theme, and the first bad one
  // decides the error. The target is filled only after all four have passed.
  auto k = target_kind(kind);
  if (!k) return py::err(std::move(k).error());
  auto styles = engine_theme(theme);
  if (!styles) return py::err(noted(std::move(styles).error(), "theme"));

  PyRenderTarget t;
  tgt::RenderTarget& core = t.core;
  core.kind = *k;
  // Wider requests are cut down to the limit instead of being refused.
  core.width = std::min(width, MAX_TARGET_WIDTH);
  core.height = height;
  core.color_system = system;
  core.hyperlinks = hyperlinks;
  // A plain stream has neither colour nor links, whatever was asked for. This must come after the
  // assignments above, which would otherwise put the requested values back.
  if (*k == tgt::TargetKind::PlainStream) {
    core.color_system.reset();
    core.hyperlinks = false;
  }
  // Only terminal and custom targets can be interactive: kind "html" with interactive=True ends up
  // as False, with no error.
  core.interactive = interactive && (*k == tgt::TargetKind::Terminal || *k == tgt::TargetKind::Custom);
  // Reads the interactive value settled one line above, so the order matters. A capture target
  // asked for "confirmed" reports "unsupported", and so does a terminal target that is not
  // interactive.
  core.sixel = core.interactive ? *s : vorn::SixelSupport::Unsupported;
  core.unicode = unicode;
  core.theme = std::move(*styles);
  return t;
}

std::string_view target_kind_name(const PyRenderTarget& t) { return tgt::kind_name(t.core.kind); }
py::Result<Ref> target_capabilities(const PyRenderTarget& t) { return capabilities_dict(t.core.capabilities()); }

// Runs `use` on the target's rendering of `obj` inside a render scope on a
// scratch console of the target's size.
template <typename R, typename Use>
py::Result<R> rendered(const PyRenderTarget& t, Borrowed obj, Use&& use) {
  // Both the conversion and use run inside the scope. The renderable is destroyed when the lambda
  // returns, so use must return a value that owns its data, as the text, segments and frame
  // callers do.
  return common::scoped(t.core.width, t.core.height, t.core.interactive, [&]() -> py::Result<R> {
    auto r = renderable::to_renderable(obj);
    if (!r) return py::err(std::move(r).error());
    return use(**r);
  });
}

// A failure to convert the object or to enter the scope comes back as the Python error; the
// engine's text is returned as it is.
py::Result<std::string> target_text(const PyRenderTarget& t, Borrowed obj) {
  return rendered<std::string>(t, obj, [&](const vorn::Renderable& r) -> py::Result<std::string> {
    return t.core.text(r);
  });
}

py::Result<Ref> target_segments(const PyRenderTarget& t, Borrowed obj) {
  auto segments = rendered<std::vector<vorn::Segment>>(
      t, obj, [&](const vorn::Renderable& r) -> py::Result<std::vector<vorn::Segment>> { return t.core.segments(r); });
  if (!segments) return py::err(std::move(segments).error());
  // The Python objects are made after the scope has ended; only engine segments are produced
  // inside it.
  return segment::to_python(*segments);
}

py::Result<Ref> target_frame(const PyRenderTarget& t, Borrowed obj) {
  auto frame = rendered<vorn_ext::frame::Frame>(
      t, obj, [&](const vorn::Renderable& r) -> py::Result<vorn_ext::frame::Frame> { return t.core.frame(r); });
  if (!frame) return py::err(std::move(frame).error());
  // The frame is handed over by move, since nothing here needs it afterwards.
  return frame::to_python(std::move(*frame));
}

// One configured value of the overrides dict.
py::Result<py::Unit> read_override(tgt::TargetOverrides& o, Borrowed key, Borrowed value) {
  // Keys must be str. A key of another type fails in this conversion, before any name is compared.
  auto name = py::from_python<std::string_view>(key);
  if (!name) return py::err(std::move(name).error());
  // Writes the slot only when the conversion succeeded, so a bad value leaves that override as it
  // was. Both parameters are generic because the slots have different types.
  auto take = [](auto& slot, auto r) -> py::Result<py::Unit> {
    if (!r) return py::err(std::move(r).error());
    slot = std::move(*r);
    return py::Unit{};
  };
  if (*name == "width") return take(o.width, py::from_python<std::size_t>(value));
  if (*name == "height") return take(o.height, py::from_python<std::size_t>(value));
  if (*name == "unicode") return take(o.unicode, py::from_python<bool>(value));
  if (*name == "hyperlinks") return take(o.hyperlinks, py::from_python<bool>(value));
  if (*name == "interactive") return take(o.interactive, py::from_python<bool>(value));
  // The same converter as for the facts, so None is a valid value here and not an error.
  if (*name == "color_system") return take(o.color_system, color_system(value));
  if (*name == "sixel") {
    auto text = py::from_python<std::string_view>(value);
    if (!text) return py::err(std::move(text).error());
    return take(o.sixel, support(*text));
  }
  // A misspelt key such as "colour" is an error instead of being ignored, so a mistaken override
  // cannot go unnoticed.
  return py::err(py::type_error("unknown override " + vorn::protocol::quote_literal(*name)));
}

// Combines what was observed (facts) with what was configured (overrides) and returns the
// capabilities along with where each came from. It looks at no real terminal: the observed values
// are the arguments.
py::Result<Ref> resolve(std::optional<std::size_t> width, std::optional<std::size_t> height, bool is_terminal,
                        Borrowed colour, bool unicode, bool hyperlinks, std::string_view sixel, Borrowed overrides) {
  // The type is checked before the other arguments are converted. After this, overrides is absent,
  // None or a dict, which the PyDict_Items call below relies on.
  if (overrides && !overrides.is_none() && !PyDict_Check(overrides.get()))
    return py::err(noted(py::not_an_instance(overrides, "dict"), "overrides"));
  tgt::TargetFacts facts;
  facts.width = width;
  facts.height = height;
  facts.is_terminal = is_terminal;
  facts.unicode = unicode;
  facts.hyperlinks = hyperlinks;
  // An argument that was not passed means no colour here, in contrast to target_new, where it
  // means truecolor.
  auto c = color_system(colour);
  if (!c) return py::err(noted(std::move(c).error(), "color_system"));
  facts.color_system = *c;
  auto s = support(sixel);
  if (!s) return py::err(std::move(s).error());
  facts.sixel = *s;

  tgt::TargetOverrides o;
  if (overrides && !overrides.is_none()) {
    // A snapshot of the items: conversion hooks that change the dict do not
    // change what is read.
    py::Result<Ref> items = py::checked(PyDict_Items(overrides.get()));
    if (!items) return py::err(std::move(items).error());
    Py_ssize_t n = PyList_Size(items->get());
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* pair = PyList_GetItem(items->get(), i);
      if (!pair) return py::err(py::Error::fetch());
      // The key and value are borrowed from the pair, and items keeps the pair alive during the
      // call. Overrides are read in the order of the dict, and the first bad one stops the whole
      // call.
      py::Result<py::Unit> r = read_override(o, Borrowed(PyTuple_GetItem(pair, 0)), Borrowed(PyTuple_GetItem(pair, 1)));
      if (!r) return py::err(std::move(r).error());
    }
  }

  tgt::DetectedCapabilities d = tgt::resolve_capabilities(facts, o);
  py::Result<Ref> caps = capabilities_dict(d.capabilities);
  if (!caps) return caps;
  auto sorted = d.origins;
  // Python dicts keep insertion order, so sorting a copy first makes the names come out
  // alphabetically, "height" before "width" for example, whatever order the engine lists them in.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  py::Result<Ref> origins = py::checked(PyDict_New());
  if (!origins) return origins;
  for (const auto& [name, origin] : sorted) {
    Ref v = Ref::steal(py::to_python(origin_text(origin)));
    // The insert below takes a null-terminated C string, and the std::string copy provides one.
    std::string key(name);
    if (!v || PyDict_SetItemString(origins->get(), key.c_str(), v.get()) < 0) return py::err(py::Error::fetch());
  }
  return py::tuple_of({*caps, *origins});
}

}  // namespace

const py::Class<PyRenderTarget>& render_target_class() {
  // The init signature writes the colour default as "..." because leaving it out and passing None
  // differ; the class text names the effective default, truecolor.
  static const py::Class<PyRenderTarget> cls(
      "pyvorn.ext.target.RenderTarget",
      "`RenderTarget(kind=\"capture\", *, width=80, height=25,\ncolor_system=\"truecolor\", interactive=False, "
      "unicode=True, hyperlinks=True,\nsixel=\"unsupported\", theme=None)`: an explicit,\ndeterministic "
      "destination. `text(renderable)` renders anything for it.",
      {
          py::init<&target_new>("RenderTarget(kind=\"capture\", *, width=80, height=25, color_system=..., "
                                "interactive=False, unicode=True, hyperlinks=True, sixel=\"unsupported\", "
                                "theme=None)"),
          py::getter<&target_kind_name>("kind", ""),
          py::getter<&target_capabilities>("capabilities",
                                           "The capabilities after the kind's rules (a plain stream has no colour)."),
          py::method<&target_text>("text", "text($self, renderable)",
                                   "Render any renderable to a string for this target."),
          py::method<&target_segments>("segments", "segments($self, renderable)",
                                       "Render any renderable to `Segment`s for this target."),
          py::method<&target_frame>("frame", "frame($self, renderable)",
                                    "Render any renderable to a `Frame` for this target (control\nsegments dropped)."),
      });
  return cls;
}

const py::Functions& resolve_function() {
  // Arguments left out take the defaults of this signature: a width or height of None reaches the
  // facts as an empty optional, so the resolver can tell an unknown size from a given one.
  static const py::Functions fns{{
      py::function<&resolve>(
          "resolve_target_capabilities",
          "resolve_target_capabilities(*, width=None, height=None, is_terminal=False, color_system=None, "
          "unicode=True, hyperlinks=False, sixel=\"unsupported\", overrides=None)",
          "`resolve_capabilities(*, width=None, height=None, is_terminal=False,\ncolor_system=None, unicode=True, "
          "hyperlinks=False, sixel=\"unsupported\",\noverrides=None)`: observed facts plus configured overrides (a "
          "dict of\nthe same names) as `(capabilities, origins)`, each origin `configured`,\n`detected`, `inferred` "
          "or `default`."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::terminal
