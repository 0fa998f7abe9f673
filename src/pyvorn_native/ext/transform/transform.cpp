/*
 * Exposes the engine's line filter and match highlighter as Python classes, with a third class
 * that chains named stages over any Python value. The two text transforms build their engine
 * object once, in the constructor, and send each use through apply_text, which turns an engine
 * failure into TransformError. The pipeline's run function watches for that type and rewraps it as
 * a PipelineError naming the stage. A run holds a shared borrow and adding a stage needs an
 * exclusive one, so the stage list stays fixed while stages execute. Only register_ is visible
 * outside; it adds the classes to the module.
 */
#include "pyvorn_native/ext/transform/transform.h"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/convert.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/style/convert.h"
#include "vorn_ext/transform.h"

namespace pyvorn_native::ext::transform {

using py::Borrowed;
using py::Ref;
namespace engine = vorn_ext::transform;

namespace {

// The engine object is held by value beside the pattern text it was made from. The invert flag
// lives in core alone, so there is no second copy to keep in step.
struct PyKeepLines {
  std::string pattern;
  engine::KeepLines core;
};
// Both members are set together in highlight_new and only read afterwards.
struct PyHighlightMatches {
  std::string pattern;
  engine::HighlightMatches core;
};
// Owns a reference to each stage, and a stage may refer back to the pipeline: p.then("again", p)
// is accepted and makes a cycle. Reference counts alone cannot free that, hence traverse and clear
// for Python's collector.
struct PyPipeline {
  std::vector<std::pair<std::string, Ref>> stages;

  // Must report each Python reference the value owns, so a new Ref member has to be visited here
  // as well. A nonzero result from visit has to be returned at once, as the collector's protocol
  // asks.
  int traverse(visitproc visit, void* arg) const {
    for (const auto& [name, stage] : stages) {
      if (int e = stage.visit(visit, arg)) return e;
    }
    return 0;
  }
  void clear() {
    // The swap empties stages before any reference is dropped. Dropping one can run Python
    // finalizers that reach this pipeline again, and they then find an empty list instead of one
    // half destroyed. The old stages are released when this local goes out of scope.
    std::vector<std::pair<std::string, Ref>> dropped;
    dropped.swap(stages);
  }
};

py::Error transform_error(std::string message) { return errors::TransformError::new_err(std::move(message)); }

// Runs an engine text transform over a str (plain text) or a Text.
py::Result<Ref> apply_text(const vorn_plugin_api::TextTransform& t, Borrowed text) {
  // Errors about the argument are passed on untouched; TransformError is kept for failures of the
  // engine below.
  py::Result<vorn::Text> in = common::text_arg(text);
  if (!in) return py::err(std::move(in).error());
  vorn_plugin_api::PluginResult<vorn::Text> out = t.transform(std::move(*in));
  if (!out) return py::err(transform_error(out.error().message()));
  return common::py_text(std::move(out).value());
}

// ---- KeepLines

py::Result<PyKeepLines> keep_new(std::string pattern, bool invert) {
  vorn::Result<engine::KeepLines, std::string> made = engine::KeepLines::make(pattern);
  if (!made) return py::err(transform_error(made.error()));
  // The pattern may be moved only now, after make has read it.
  PyKeepLines k{std::move(pattern), std::move(made).value()};
  // The factory takes the pattern alone, so the flag is set on the finished object before it is
  // handed over.
  k.core.invert = invert;
  return k;
}
std::string keep_pattern(const PyKeepLines& k) { return k.pattern; }
bool keep_invert(const PyKeepLines& k) { return k.core.invert; }
py::Result<Ref> keep_apply(const PyKeepLines& k, Borrowed text) { return apply_text(k.core, text); }
// The same path as keep_apply, so obj(text) and obj.apply(text) agree.
py::Result<Ref> keep_call(const PyKeepLines& k, Borrowed text) { return apply_text(k.core, text); }

// ---- HighlightMatches

py::Result<PyHighlightMatches> highlight_new(std::string pattern, Borrowed style) {
  py::Result<std::optional<vorn::Style>> s = pyvorn_native::style::resolved_style(style);
  // Attaches the argument name to the error, so the caller can tell which argument was at fault.
  if (!s) return py::err(std::move(std::move(s).error().while_processing("style")));
  // A style argument that resolves without error can still yield no style; that is a TypeError
  // here.
  if (!*s) return py::err(py::type_error("a style is required"));
  vorn::Result<engine::HighlightMatches, std::string> made = engine::HighlightMatches::make(pattern, **s);
  if (!made) return py::err(transform_error(made.error()));
  return PyHighlightMatches{std::move(pattern), std::move(made).value()};
}
std::string highlight_pattern(const PyHighlightMatches& h) { return h.pattern; }
py::Result<Ref> highlight_apply(const PyHighlightMatches& h, Borrowed text) { return apply_text(h.core, text); }
py::Result<Ref> highlight_call(const PyHighlightMatches& h, Borrowed text) { return apply_text(h.core, text); }

// ---- Pipeline

py::Result<PyPipeline> pipeline_new(Borrowed stages) {
  PyPipeline p;
  // A null handle means the argument was left out; it and None both give a pipeline with no
  // stages.
  if (!stages || stages.is_none()) return p;
  py::Result<py::Unit> r = py::for_each(stages, [&](Borrowed item) -> py::Result<py::Unit> {
    // Tuple subclasses pass this test, while a two-item list does not.
    if (!PyTuple_Check(item.get())) return py::err(py::not_an_instance(item, "PyTuple"));
    const Py_ssize_t n = PyTuple_Size(item.get());
    if (n != 2) {
      // A three-item tuple gives "expected tuple of length 2, but got tuple of length 3".
      return py::err(py::value_error(fmt::format("expected tuple of length 2, but got tuple of length {}", n)));
    }
    py::Result<std::string> name = py::from_python<std::string>(PyTuple_GetItem(item.get(), 0));
    if (!name) return py::err(std::move(name).error());
    // The tuple only lends its items, so the pipeline takes a reference of its own. The stage is
    // not tested for apply or callability at this point.
    p.stages.emplace_back(std::move(*name), Ref::borrow(PyTuple_GetItem(item.get(), 1)));
    return py::Unit{};
  });
  // The stages gathered before the bad item go away with the local p, so no partly filled pipeline
  // is returned.
  if (!r) return py::err(std::move(std::move(r).error().while_processing("stages")));
  return p;
}

py::Result<Ref> pipeline_then(Borrowed self, std::string name, Borrowed stage) {
  PyPipeline* p = py::instance_value<PyPipeline>(self);
  if (!p) return py::err(py::not_initialised());
  // Refused while a run is in progress: a stage that calls then() on its own pipeline gets the
  // already-borrowed error, and the loop in run keeps valid references. The borrow also covers the
  // attribute lookup below, which can run Python code.
  py::ExclusiveBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  py::Result<bool> has_apply = py::has_attr(stage, "apply");
  if (!has_apply) return py::err(std::move(has_apply).error());
  // Either form will do: an object with an apply attribute, or a plain callable. The attribute's
  // own callability is not tested, so a wrong one shows up when the pipeline runs.
  if (!*has_apply && !PyCallable_Check(stage.get())) {
    return py::err(py::type_error("a stage must be a transform (with .apply) or a callable"));
  }
  p->stages.emplace_back(std::move(name), Ref::borrow(stage));
  // Returns the same pipeline, not a copy, so calls can be chained as p.then("a", f).then("b", g).
  return Ref::borrow(self);
}

py::Result<Ref> pipeline_names(const PyPipeline& p) {
  std::vector<std::string> names;
  names.reserve(p.stages.size());
  // Order and repeats are kept, since names are not required to be unique.
  for (const auto& [name, stage] : p.stages) names.push_back(name);
  return py::new_str_list(names);
}

// The PipelineError for a stage's TransformError: "{stage}: {reason}", with
// `stage`, `reason` and the cause set.
py::Error pipeline_error(const std::string& stage, py::Error raised) {
  // A null result means the exception object could not be created; the Python error left by that
  // attempt is returned instead. The later steps follow the same rule, so the caller may receive
  // another error than PipelineError.
  Ref cause = raised.instance();
  if (!cause) return py::Error::fetch();
  py::Result<std::string> reason = py::str_of(cause);
  if (!reason) return std::move(reason).error();
  Ref exc = errors::PipelineError::new_err(fmt::format("{}: {}", stage, *reason)).instance();
  if (!exc) return py::Error::fetch();
  py::Result<Ref> stage_text = py::new_str(stage);
  if (!stage_text) return std::move(stage_text).error();
  py::Result<Ref> reason_text = py::new_str(*reason);
  if (!reason_text) return std::move(reason_text).error();
  if (PyObject_SetAttrString(exc.get(), "stage", stage_text->get()) < 0) return py::Error::fetch();
  if (PyObject_SetAttrString(exc.get(), "reason", reason_text->get()) < 0) return py::Error::fetch();
  // The call steals the reference that release() gives up, so cause must not be used after it.
  // Python then shows the stage's own exception as the direct cause, as "raise ... from" does.
  PyException_SetCause(exc.get(), cause.release());
  return py::Error::of_instance(exc);
}

// Passes value through the stages in order, each result being the next stage's argument. With
// stages a and b the result is b(a(value)); with none it is the given object itself.
py::Result<Ref> run(Borrowed self, Borrowed value) {
  const PyPipeline* p = py::instance_value<PyPipeline>(self);
  if (!p) return py::err(py::not_initialised());
  // Held until the function returns, including while the stages run their Python code. If the
  // pipeline is being changed at that moment, the run is refused.
  py::SharedBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_mutably_borrowed());
  Ref current = Ref::borrow(value);
  // The stages may not change while the run holds its shared borrow.
  for (const auto& [name, stage] : p->stages) {
    // Looked up on each run and not stored by then(), so an apply attribute replaced in between
    // takes effect. An empty Ref means the stage has none and is called directly.
    py::Result<Ref> apply = py::optional_attr(stage, "apply");
    if (!apply) return apply;
    py::Result<Ref> out = *apply ? py::call(*apply, current) : py::call(stage, current);
    if (!out) {
      py::Error e = std::move(out).error();
      // The stage name is added only to a TransformError. A KeyError, for instance, leaves as the
      // same exception, with no sign of the stage in it. Either way the later stages do not run.
      if (e.matches(errors::TransformError::type())) return py::err(pipeline_error(name, std::move(e)));
      return py::err(std::move(e));
    }
    // Replacing current drops the run's reference to the previous value, so intermediate results
    // are not kept to the end.
    current = std::move(*out);
  }
  return current;
}

// Takes the Python object and not the PyPipeline, because run needs the object itself to place its
// borrow.
py::Result<Ref> pipeline_apply(Borrowed self, Borrowed value) { return run(self, value); }
py::Result<Ref> pipeline_call(Borrowed self, Borrowed value) { return run(self, value); }
// Also decides truth in Python: a pipeline without stages tests false.
std::size_t pipeline_len(const PyPipeline& p) { return p.stages.size(); }

// Lists the quoted names and leaves out the stage objects, so the text cannot be evaluated back
// into an equal pipeline.
std::string pipeline_repr(const PyPipeline& p) {
  std::string out = "Pipeline([";
  for (std::size_t i = 0; i < p.stages.size(); ++i) {
    if (i) out += ", ";
    out += convert::quoted(p.stages[i].first);
  }
  return out + "])";
}

// The local static is built on the first call, which register_ makes; later calls return the same
// class.
const py::Class<PyKeepLines>& keep_lines_class() {
  static const py::Class<PyKeepLines> cls(
      "pyvorn.ext.transform.KeepLines",
      "`KeepLines(pattern, *, invert=False)`: keep the lines a regular expression\nmatches (or, inverted, the "
      "others), with their styles.",
      {
          py::init<&keep_new>("KeepLines(pattern, *, invert=False)"),
          py::getter<&keep_pattern>("pattern", ""),
          py::getter<&keep_invert>("invert", ""),
          py::method<&keep_apply>("apply", "apply($self, text)", "The text with only the kept lines."),
          py::call<&keep_call>("($self, text)"),
      });
  return cls;
}

const py::Class<PyHighlightMatches>& highlight_matches_class() {
  static const py::Class<PyHighlightMatches> cls(
      "pyvorn.ext.transform.HighlightMatches",
      "`HighlightMatches(pattern, style)`: style every match of a regular expression.",
      {
          py::init<&highlight_new>("HighlightMatches(pattern, style)"),
          py::getter<&highlight_pattern>("pattern", ""),
          py::method<&highlight_apply>("apply", "apply($self, text)", ""),
          py::call<&highlight_call>("($self, text)"),
      });
  return cls;
}

// The init entry accepts a missing argument or None, which pipeline_new treats alike.
const py::Class<PyPipeline>& pipeline_class() {
  static const py::Class<PyPipeline> cls(
      "pyvorn.ext.transform.Pipeline",
      "`Pipeline(stages=())`: named stages run in order, each given the one\nbefore's output; "
      "`then(name, stage)` adds one and returns the pipeline.",
      {
          py::init<&pipeline_new>("Pipeline(stages=None)"),
          py::method<&pipeline_then>("then", "then($self, name, stage)", "Add a stage. Returns the pipeline."),
          py::method<&pipeline_names>("names", "names($self)", "The stage names, in order."),
          py::method<&pipeline_apply>("apply", "apply($self, value)",
                                      "Run every stage on `value`. A stage raising `TransformError` stops\nthe "
                                      "pipeline with a `PipelineError` naming it (`stage` attribute)."),
          py::call<&pipeline_call>("($self, value)"),
          py::len<&pipeline_len>(),
          py::repr<&pipeline_repr>(),
      });
  return cls;
}

}  // namespace

// Calls the three accessors and so builds the classes while the module is being set up. On a
// failure the error is returned at once, and classes already added are not taken out again here.
py::Result<py::Unit> register_(PyObject* module) {
  if (py::Result<py::Unit> r = py::add_class(module, keep_lines_class()); !r) return r;
  if (py::Result<py::Unit> r = py::add_class(module, highlight_matches_class()); !r) return r;
  return py::add_class(module, pipeline_class());
}

}  // namespace pyvorn_native::ext::transform
