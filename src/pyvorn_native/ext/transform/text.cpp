// The text transforms KeepLines and HighlightMatches.
#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/transform/classes.h"
#include "pyvorn_native/style/convert.h"

namespace pyvorn_native::ext::transform {

using py::Borrowed;
using py::Ref;

namespace {

// Runs an engine text transform on a str (plain text) or Text argument.
py::Result<Ref> apply_text(const vorn_plugin_api::TextTransform& t, Borrowed text) {
  // A bad argument keeps the error text_arg gave it. Only a failure of the engine itself becomes a
  // TransformError, the type that a pipeline turns into a PipelineError.
  py::Result<vorn::Text> in = common::text_arg(text);
  if (!in) return py::err(std::move(in).error());
  vorn_plugin_api::PluginResult<vorn::Text> out = t.transform(std::move(*in));
  if (!out) return py::err(transform_error(out.error().message()));
  return common::py_text(std::move(*out));
}

// The pattern is handed to make first and moved into the result last, so the getter can return the
// text as the caller wrote it. A pattern that make refuses raises TransformError with its message.
py::Result<PyKeepLines> keep_lines_new(std::string pattern, bool invert) {
  auto made = vorn_ext::transform::KeepLines::make(pattern);
  if (!made) return py::err(transform_error(made.error()));
  auto core = std::make_shared<vorn_ext::transform::KeepLines>(std::move(*made));
  // Must be set while core still points to a non-const object: PyKeepLines holds it as a pointer
  // to const, so the flag is fixed from then on.
  core->invert = invert;
  return PyKeepLines{std::move(pattern), std::move(core)};
}

// Calling the object and calling its apply method do the same work, so it serves in a pipeline as
// either kind of stage.
py::Result<Ref> keep_lines_apply(const PyKeepLines& k, Borrowed text) { return apply_text(*k.core, text); }
py::Result<Ref> keep_lines_call(const PyKeepLines& k, Borrowed text) { return apply_text(*k.core, text); }
std::string keep_lines_pattern(const PyKeepLines& k) { return k.pattern; }
// Read from the engine object, which holds the only copy of the flag.
bool keep_lines_invert(const PyKeepLines& k) { return k.core->invert; }

py::Result<PyHighlightMatches> highlight_matches_new(std::string pattern, Borrowed style_obj) {
  // The result has two layers: the outer one fails when the style cannot be resolved, the inner
  // optional is empty when the argument resolves to no style. The second case is refused here with
  // a TypeError, so the engine is given an actual style.
  py::Result<std::optional<vorn::Style>> s = style::resolved_style(style_obj);
  if (!s) return py::err(std::move(s).error());
  if (!*s) return py::err(py::type_error("a style is required"));
  // The first star opens the Result and the second the optional. Both were checked above, and s is
  // not used again after the move.
  auto made = vorn_ext::transform::HighlightMatches::make(pattern, std::move(**s));
  if (!made) return py::err(transform_error(made.error()));
  return PyHighlightMatches{std::move(pattern),
                            std::make_shared<vorn_ext::transform::HighlightMatches>(std::move(*made))};
}

py::Result<Ref> highlight_matches_apply(const PyHighlightMatches& h, Borrowed text) {
  return apply_text(*h.core, text);
}
py::Result<Ref> highlight_matches_call(const PyHighlightMatches& h, Borrowed text) {
  return apply_text(*h.core, text);
}
std::string highlight_matches_pattern(const PyHighlightMatches& h) { return h.pattern; }

}  // namespace

// Outside the unnamed namespace because classes.h declares it for use by other sources.
py::Error transform_error(std::string message) { return errors::TransformError::new_err(std::move(message)); }

// Built on the first call, then the same object is returned each time, so callers may keep the
// reference.
const py::Class<PyKeepLines>& keep_lines_class() {
  static const py::Class<PyKeepLines> cls(
      "pyvorn.ext.transform.KeepLines",
      "`KeepLines(pattern, *, invert=False)`: keep the lines a regular expression\nmatches (or, inverted, the "
      "others), with their styles.",
      {
          py::init<&keep_lines_new>("KeepLines(pattern, *, invert=False)"),
          py::getter<&keep_lines_pattern>("pattern", ""),
          py::getter<&keep_lines_invert>("invert", ""),
          py::method<&keep_lines_apply>("apply", "apply($self, text)", "The text with only the kept lines."),
          py::call<&keep_lines_call>("__call__($self, text)"),
      });
  return cls;
}

// No getter for the style is offered; only the pattern can be read back from Python.
const py::Class<PyHighlightMatches>& highlight_matches_class() {
  static const py::Class<PyHighlightMatches> cls(
      "pyvorn.ext.transform.HighlightMatches",
      "`HighlightMatches(pattern, style)`: style every match of a regular\nexpression.",
      {
          py::init<&highlight_matches_new>("HighlightMatches(pattern, style)"),
          py::getter<&highlight_matches_pattern>("pattern", ""),
          py::method<&highlight_matches_apply>("apply", "apply($self, text)", "The text with every match of the pattern highlighted."),
          py::call<&highlight_matches_call>("__call__($self, text)"),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::transform
