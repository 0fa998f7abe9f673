// SourceView: highlighted source with line numbers and search matches.
#include "pyvorn_native/ext/inspect/inspect.h"

namespace pyvorn_native::ext::inspect {

using py::Ref;

namespace {

// Builds the core view from code and language, then sets the options on it. The start line and the
// search go through setters, the rest are assigned directly.
PySourceView source_new(std::string code, std::string language, bool line_numbers, std::size_t start_line,
                        std::optional<std::string> search, std::optional<std::string> theme, std::size_t tab_size) {
  vorn_ext::diagnostic::SourceView view(std::move(code), std::move(language));
  view.line_numbers = line_numbers;
  view.set_start_line(start_line);
  view.tab_size = tab_size;
  // An empty search is treated like None, so set_search is not called with an empty string.
  if (search && !search->empty()) view.set_search(std::move(search));
  if (theme) view.theme = std::move(theme);
  return PySourceView{std::move(view)};
}

py::Result<Ref> source_matches(const PySourceView& v) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const auto& [line, count] : v.core.matches()) {
    py::Result<Ref> item = py::checked(Py_BuildValue("(nn)", (Py_ssize_t)line, (Py_ssize_t)count));
    if (!item) return item;
    if (PyList_Append(list->get(), item->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

}  // namespace

// The renderable gets its own copy of the view, so it stays valid after the Python object is gone.
std::unique_ptr<vorn::Renderable> source_view_renderable(const PySourceView& v) {
  return std::make_unique<vorn_ext::diagnostic::SourceView>(v.core);
}

// Built once, on the first call, and returned by reference afterwards.
const py::Class<PySourceView>& source_view_class() {
  static const py::Class<PySourceView> cls(
      "pyvorn.ext.source_view.SourceView",
      "`SourceView(code, language, *, line_numbers=True, start_line=1, search=None,\ntheme=None, tab_size=4)`: "
      "source code highlighted for its language, with line\nnumbers and the matches of a case-insensitive "
      "`search` marked.",
      {
          py::init<&source_new>("SourceView(code, language, *, line_numbers=True, start_line=1, search=None, "
                                "theme=None, tab_size=4)"),
          py::method<&source_matches>("matches", "matches($self)",
                                      "`(line_number, match_count)` for each line holding a match."),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::inspect
