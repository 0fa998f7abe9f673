// select_fidelity, Degrade ("pyvorn.ext.fidelity") and degrade_segments.
#include "pyvorn_native/ext/terminal/classes.h"
#include "pyvorn_native/ext/terminal/policy.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/segment/segment.h"
#include "vorn/protocol.h"

namespace pyvorn_native::ext::terminal {

using py::Borrowed;
using py::Ref;
namespace fid = vorn_ext::fidelity;

namespace {

// A level name: ASCII capitals lowered, "-" read as "_".
py::Result<fid::Fidelity> fidelity_level(std::string_view text) {
  // Compares the normalised name with each level and uses the index of the match as the enum
  // value: a name found at index 1 becomes the Fidelity with value 1. The order of FIDELITY_LEVELS
  // must therefore follow the enum.
  std::string n = normal_name(text);
  for (std::size_t i = 0; i < fid::FIDELITY_LEVELS.size(); ++i)
    if (n == fid::FIDELITY_LEVELS[i]) return static_cast<fid::Fidelity>(i);
  // Quotes the text as the caller wrote it, not the normalised form it was compared in.
  return py::err(py::value_error("invalid fidelity " + vorn::protocol::quote_literal(text) +
                                 "; expected ascii, plain, styled, vorn, animated"));
}

// Keeps "not given" apart from "wrong": an absent name succeeds with an empty optional, while an
// unknown name is an error.
py::Result<std::optional<fid::Fidelity>> optional_level(std::optional<std::string_view> text) {
  if (!text) return std::optional<fid::Fidelity>();
  py::Result<fid::Fidelity> level = fidelity_level(*text);
  if (!level) return py::err(std::move(level).error());
  return std::optional<fid::Fidelity>(*level);
}

// Answers from the passed facts alone and makes no query of a terminal. The ceiling is parsed
// before the floor, so if both names are wrong the error is about the ceiling.
py::Result<std::string_view> select_fidelity(bool unicode, bool color, bool interactive, bool animation,
                                             std::optional<std::string_view> ceiling,
                                             std::optional<std::string_view> floor, bool allow_animation) {
  fid::FidelityLimits limits;
  limits.allow_animation = allow_animation;
  auto c = optional_level(ceiling);
  if (!c) return py::err(std::move(c).error());
  auto f = optional_level(floor);
  if (!f) return py::err(std::move(f).error());
  limits.ceiling = *c;
  limits.floor = *f;
  return fid::fidelity_name(fid::select(fid::FidelityFacts(unicode, color, interactive, animation), limits));
}

// Stores the wrapped object and the limits; nothing is rendered or converted here. The policy is
// read first because it decides which of the other arguments are looked at.
py::Result<PyDegrade> degrade_new(Borrowed renderable, std::optional<std::string_view> level,
                                  std::optional<std::string_view> ceiling, std::optional<std::string_view> floor,
                                  bool allow_animation, Borrowed policy) {
  auto p = policy_arg(policy);
  if (!p) {
    py::Error e = std::move(p).error();
    e.while_processing("policy");
    return py::err(std::move(e));
  }
  PyDegrade d;
  if (*p) {
    // A policy decides the limits alone.
    d.limits.ceiling = fidelity_ceiling(**p);
    // Either policy setting is enough to stop animation. On this path ceiling, floor and
    // allow_animation are not even parsed, so an invalid ceiling name raises nothing when a policy
    // is given, and the floor keeps its default.
    d.limits.allow_animation = !(*p)->no_animation && !(*p)->reduced_motion;
  } else {
    auto c = optional_level(ceiling);
    if (!c) return py::err(std::move(c).error());
    auto f = optional_level(floor);
    if (!f) return py::err(std::move(f).error());
    d.limits.ceiling = *c;
    d.limits.floor = *f;
    d.limits.allow_animation = allow_animation;
  }
  // The level is read with or without a policy, so a bad name here is always an error.
  auto l = optional_level(level);
  if (!l) return py::err(std::move(l).error());
  d.level = *l;
  // Takes a reference of its own, since the argument is only borrowed for the call. An object that
  // cannot be rendered is accepted here and fails later, in degrade_renderable.
  d.wrapped = Ref::borrow(renderable);
  return d;
}

// Reads the whole iterable before looking at the level, so a generator is used up even when the
// level name turns out to be invalid.
py::Result<Ref> degrade_segments(Borrowed segments, std::string_view level) {
  auto list = segments_arg(segments);
  if (!list) return py::err(std::move(list).error());
  auto l = fidelity_level(level);
  if (!l) return py::err(std::move(l).error());
  return segment::to_python(fid::degrade_segments(std::move(*list), *l));
}

}  // namespace

// Copies the items into engine segments in order. The first item that is not a Segment ends the
// loop with an error, and the ones gathered so far are dropped.
py::Result<std::vector<vorn::Segment>> segments_arg(Borrowed obj) {
  std::vector<vorn::Segment> out;
  py::Result<py::Unit> done = py::for_each(obj, [&](Borrowed item) -> py::Result<py::Unit> {
    const segment::PySegment* s = segment::as_segment(item);
    if (!s) return py::err(py::not_an_instance(item, "Segment"));
    out.push_back(s->to_core());
    return py::Unit{};
  });
  if (!done) return py::err(std::move(done).error());
  return out;
}

// Converts the wrapped object on each call, not once in the constructor, so a change made to it in
// between can show in the next rendering.
py::Result<std::unique_ptr<vorn::Renderable>> degrade_renderable(const PyDegrade& d) {
  if (!d.wrapped) return py::err(py::not_initialised());
  auto inner = renderable::to_renderable(d.wrapped);
  if (!inner) return py::err(std::move(inner).error());
  // The engine's Degrade is given shared ownership, so the sole owner returned by the conversion
  // is moved into a shared pointer first.
  std::shared_ptr<const vorn::Renderable> shared(std::move(*inner));
  return std::unique_ptr<vorn::Renderable>(std::make_unique<fid::Degrade>(std::move(shared), d.level, d.limits));
}

const py::Functions& select_fidelity_function() {
  static const py::Functions fns{{
      py::function<&select_fidelity>(
          "select_fidelity",
          "select_fidelity(*, unicode=True, color=True, interactive=True, animation=True, ceiling=None, "
          "floor=None, allow_animation=True)",
          "`select_fidelity(*, unicode=True, color=True, interactive=True,\nanimation=True, ceiling=None, "
          "floor=None, allow_animation=True)`: the\nfullest fidelity level these facts and limits allow."),
  }};
  return fns;
}

const py::Class<PyDegrade>& degrade_class() {
  // Only a constructor is exposed: the stored level and limits cannot be read back from Python.
  static const py::Class<PyDegrade> cls(
      "pyvorn.ext.fidelity.Degrade",
      "`Degrade(renderable, *, level=None, ceiling=None, floor=None,\nallow_animation=True, policy=None)`: render "
      "anything at a lower\nfidelity: `styled` drops colour, `plain` all styles, `ascii` non-ASCII\ncharacters "
      "too. Without `level`, the console's capabilities decide.",
      {
          py::init<&degrade_new>("Degrade(renderable, *, level=None, ceiling=None, floor=None, "
                                 "allow_animation=True, policy=None)"),
      });
  return cls;
}

const py::Functions& degrade_segments_function() {
  static const py::Functions fns{{
      py::function<&degrade_segments>("degrade_segments", "degrade_segments(segments, level)",
                                      "`degrade_segments(segments, level)`: `Segment`s at a fidelity level."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::terminal
