// Pipeline: named stages run in order over any Python value.
#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext/transform/classes.h"
#include "pyvorn_native/py/messages.h"
#include "vorn/protocol.h"

namespace pyvorn_native::ext::transform {

using py::Borrowed;
using py::Ref;

namespace {

// An absent argument and None both give an empty pipeline. Otherwise each item must be a tuple of
// exactly two, name first; a list such as ["a", f] is refused. The stage object is stored as
// given, without the test pipeline_then makes.
py::Result<PyPipeline> pipeline_new(Borrowed stages) {
  PyPipeline p;
  if (!stages || stages.is_none()) return p;
  py::Result<py::Unit> r = py::for_each(stages, [&](Borrowed item) -> py::Result<py::Unit> {
    if (!PyTuple_Check(item.get())) return py::err(py::not_an_instance(item, "tuple"));
    const Py_ssize_t n = PyTuple_Size(item.get());
    if (n != 2) return py::err(py::tuple_length(2, static_cast<std::size_t>(n)));
    py::Result<std::string> name = py::from_python<std::string>(Borrowed(PyTuple_GetItem(item.get(), 0)));
    if (!name) return py::err(std::move(name).error());
    // PyTuple_GetItem only lends its result, so the stage becomes a Ref of the pipeline's own,
    // which outlives the tuple.
    p.stages.emplace_back(std::move(*name), Ref::borrow(Borrowed(PyTuple_GetItem(item.get(), 1))));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return p;
}

py::Result<Ref> pipeline_then(Borrowed self, Borrowed name, Borrowed stage) {
  // Taken before the value is looked up and held to the return, because the attribute lookup below
  // can run Python code that reaches this same pipeline.
  py::ExclusiveBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  PyPipeline* p = py::instance_value<PyPipeline>(self);
  if (!p) return py::err(py::not_initialised());
  py::Result<std::string> text = py::from_python<std::string>(name);
  if (!text) {
    py::Error e = std::move(text).error();
    e.while_processing("name");
    return py::err(std::move(e));
  }
  // Three outcomes: an error from the lookup, an empty Ref when there is no such attribute, or the
  // attribute. It is only tested for presence here; pipeline_apply looks it up again on each run.
  py::Result<Ref> apply = py::optional_attr(stage, "apply");
  if (!apply) return py::err(std::move(apply).error());
  if (!*apply && !PyCallable_Check(stage.get()))
    return py::err(py::type_error("a stage must be a transform (with .apply) or a callable"));
  // Reached only once both arguments have passed, so a failed call leaves the stages as they were.
  p->stages.emplace_back(std::move(*text), Ref::borrow(stage));
  return Ref::borrow(self);
}

// There is no None case: the text goes to py::new_str as it is, even when empty.
py::Result<Ref> new_str_or_none(const std::string& s) { return py::new_str(s); }

// The PipelineError of a stage that raised TransformError `cause`.
py::Error stage_error(const std::string& stage, py::Error cause) {
  // The instance is needed for both the reason text and the cause. If it, or a later step, cannot
  // be made, that newer error is returned in place of the PipelineError.
  Ref inner = cause.instance();
  if (!inner) return py::Error::fetch();
  py::Result<std::string> reason = py::str_of(inner);
  if (!reason) return std::move(reason).error();
  // Stage "trim" failing with "bad input" gives the message "trim: bad input".
  py::Error outer = errors::PipelineError::new_err(stage + ": " + *reason);
  Ref exc = outer.instance();
  if (!exc) return py::Error::fetch();
  py::Result<Ref> s = new_str_or_none(stage);
  if (!s) return std::move(s).error();
  py::Result<Ref> r = py::new_str(*reason);
  if (!r) return std::move(r).error();
  if (PyObject_SetAttrString(exc.get(), "stage", s->get()) < 0 ||
      PyObject_SetAttrString(exc.get(), "reason", r->get()) < 0)
    return py::Error::fetch();
  // PyException_SetCause steals a reference, hence release(). It comes last because inner is empty
  // afterwards.
  PyException_SetCause(exc.get(), inner.release());
  return py::Error::of_instance(exc);
}

// Feeds each result to the next stage, so stages a and b give b(a(value)). With no stages the
// caller gets back the very object it passed in.
py::Result<Ref> pipeline_apply(const PyPipeline& p, Borrowed value) {
  Ref current = Ref::borrow(value);
  for (std::size_t i = 0; i < p.stages.size(); ++i) {
    // Name and stage are copied out of the vector because the call below can run any Python code.
    // The local Ref keeps the stage alive through its own call, and the name is still there for
    // the error.
    const std::string name = p.stages[i].first;
    const Ref stage = p.stages[i].second;
    py::Result<Ref> apply = py::optional_attr(stage, "apply");
    if (!apply) return py::err(std::move(apply).error());
    // A stage that has an apply attribute is run through it even if the object is callable too.
    py::Result<Ref> next = py::call(*apply ? Borrowed(*apply) : Borrowed(stage), current);
    if (!next) {
      py::Error e = std::move(next).error();
      // Only a TransformError is rewrapped with the stage name; other exceptions reach the caller
      // unchanged.
      if (e.matches(errors::TransformError::type())) return py::err(stage_error(name, std::move(e)));
      return py::err(std::move(e));
    }
    current = std::move(*next);
  }
  return current;
}

py::Result<Ref> pipeline_call(const PyPipeline& p, Borrowed value) { return pipeline_apply(p, value); }

// Names need not be unique, so a repeated one is listed as often as it was added.
py::Result<Ref> pipeline_names(const PyPipeline& p) {
  std::vector<std::string> names;
  for (const auto& [name, stage] : p.stages) names.push_back(name);
  return py::new_str_list(names);
}

// Having a length and no truth method of its own, an empty pipeline counts as false in Python.
std::size_t pipeline_len(const PyPipeline& p) { return p.stages.size(); }

// Shows the names only, so no repr of a stage object is run. An empty pipeline gives
// "Pipeline([])".
std::string pipeline_repr(const PyPipeline& p) {
  std::string out = "Pipeline([";
  for (std::size_t i = 0; i < p.stages.size(); ++i) {
    if (i > 0) out += ", ";
    out += vorn::protocol::quote_literal(p.stages[i].first);
  }
  return out + "])";
}

}  // namespace

// The class object is a function-local static, built on the first call and shared by later ones.
const py::Class<PyPipeline>& pipeline_class() {
  static const py::Class<PyPipeline> cls(
      "pyvorn.ext.transform.Pipeline",
      "`Pipeline(stages=())`: named stages run in order, each given the one\nbefore's output; `then(name, stage)` "
      "adds one and returns the pipeline.",
      {
          py::init<&pipeline_new>("Pipeline(stages=None)"),
          py::method<&pipeline_then>("then", "then($self, name, stage)", "Add a stage. Returns the pipeline."),
          py::method<&pipeline_names>("names", "names($self)", "The stage names, in order."),
          py::method<&pipeline_apply>("apply", "apply($self, value)",
                                      "Run every stage on `value`. A stage raising `TransformError` stops\nthe "
                                      "pipeline with a `PipelineError` naming it (`stage` attribute)."),
          py::call<&pipeline_call>("__call__($self, value)"),
          py::len<&pipeline_len>(),
          py::repr<&pipeline_repr>(),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::transform
