// The Python class SourceDiff.
#include "pyvorn_native/ext/diagnostic/classes.h"
#include "pyvorn_native/ext/diff/classes.h"

namespace pyvorn_native::ext::diff {

using py::Borrowed;

namespace {

// Builds a configured source diff from Python arguments and publishes it as a Python class.
// source_new converts the arguments that can fail, sets the rest on an engine model::SourceDiff
// and moves that into the wrapper's core. From there source_view asks the core for its view, while
// source_diff_renderable gives the caller a copy of its own. A failed conversion returns an error,
// so Python never receives a half-configured object.
py::Result<PySourceDiff> source_new(std::string old_text, std::string new_text, std::optional<std::string> language,
                                    std::optional<std::string> path, Borrowed paths, std::string_view layout_text,
                                    bool line_numbers, bool wrap, std::size_t context, bool titles,
                                    std::optional<std::string> link_template, Borrowed hyperlinker) {
  py::Result<std::optional<std::pair<std::string, std::string>>> pair = titles_arg(paths);
  if (!pair) {
    py::Error e = std::move(pair).error();
    e.while_processing("paths");
    return py::err(std::move(e));
  }
  py::Result<model::DiffLayout> l = layout(layout_text);
  if (!l) return py::err(std::move(l).error());
  model::SourceDiff d(std::move(old_text), std::move(new_text));
  if (language) d.language(std::move(*language));
  // A single path stands for both sides: "a.py" is passed as old and new path alike. The explicit
  // pair is applied after it, so when both are given the pair is the last one set.
  if (path) d.paths(*path, *path);
  if (*pair) d.paths(std::move((*pair)->first), std::move((*pair)->second));
  if (link_template) {
    d.hyperlinker(vorn_ext::diagnostic::hyperlink::Hyperlinker(true, true, true, std::nullopt, std::move(*link_template)));
  }
  d.layout = *l;
  d.line_numbers = line_numbers;
  d.wrap = wrap;
  d.context = context;
  d.titles = titles;
  // Converted after link_template has been applied, so an explicit hyperlinker is the last one
  // set; when it is absent, the one made from the template stays.
  py::Result<std::optional<vorn_ext::diagnostic::hyperlink::Hyperlinker>> h = diagnostic::hyperlinker_arg(hyperlinker);
  if (!h) {
    py::Error e = std::move(h).error();
    e.while_processing("hyperlinker");
    return py::err(std::move(e));
  }
  if (*h) d.hyperlinker(std::move(**h));
  return PySourceDiff{std::move(d)};
}

PyDiffView source_view(const PySourceDiff& s) { return PyDiffView{s.core.view()}; }

}  // namespace

std::unique_ptr<vorn::Renderable> source_diff_renderable(const PySourceDiff& s) {
  // The caller owns this copy, so s keeps its core and can be drawn or viewed again.
  return std::make_unique<model::SourceDiff>(s.core);
}

const py::Class<PySourceDiff>& source_diff_class() {
  static const py::Class<PySourceDiff> cls(
      "pyvorn.ext.diff.SourceDiff",
      "`SourceDiff(old, new, *, language=None, path=None, paths=None, ...)`: a\nsyntax-highlighted source diff, with "
      "optional line links.",
      {
          py::init<&source_new>("SourceDiff(old, new, *, language=None, path=None, paths=None, layout=\"unified\", "
                                "line_numbers=True, wrap=True, context=3, titles=True, link_template=None, "
                                "hyperlinker=None)"),
          py::method<&source_view>("view", "view($self)", "The highlighted diff as a `DiffView`."),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::diff
