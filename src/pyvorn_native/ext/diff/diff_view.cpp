// The Python class DiffView and the view options the view classes share.
#include <fmt/format.h>

#include "pyvorn_native/ext/diff/classes.h"
#include "vorn/protocol.h"

namespace pyvorn_native::ext::diff {

using py::Borrowed;
using py::Ref;

namespace {

// Titles are checked before any view exists and the layout only after it, so when both arguments
// are bad the caller sees the titles error. A failed `configure` drops the half-built view with
// the function's return.
py::Result<PyDiffView> view_new(std::string_view old_text, std::string_view new_text, bool ansi,
                                std::string_view layout_text, bool line_numbers, bool wrap, std::size_t context,
                                Borrowed titles, bool emphasis) {
  py::Result<std::optional<std::pair<std::string, std::string>>> t = titles_arg(titles);
  if (!t) {
    py::Error e = std::move(t).error();
    // Adds the argument's name to the error, since `titles_arg` itself doesn't know which argument
    // it is reading.
    e.while_processing("titles");
    return py::err(std::move(e));
  }
  // `ansi` only chooses which factory reads the two texts; the options applied afterwards are the
  // same for both.
  PyDiffView v{ansi ? model::DiffView::ansi(old_text, new_text) : model::DiffView::make(old_text, new_text)};
  py::Result<py::Unit> ok = configure(v.core, layout_text, line_numbers, wrap, context, std::move(*t), emphasis);
  if (!ok) return py::err(std::move(ok).error());
  return v;
}

// The class passed by Python goes unused: the result is a plain PyDiffView value whatever class
// the call came through.
py::Result<PyDiffView> view_from_diff(py::TypeArg, const PyTextDiff& diff, std::string_view layout_text,
                                      bool line_numbers, bool wrap, Borrowed titles, bool emphasis) {
  py::Result<std::optional<std::pair<std::string, std::string>>> t = titles_arg(titles);
  if (!t) {
    py::Error e = std::move(t).error();
    e.while_processing("titles");
    return py::err(std::move(e));
  }
  PyDiffView v{model::DiffView::from_diff(diff.core)};
  // `configure` overwrites the view's context on each call, so the diff's own value is handed back
  // in. A diff made with context 5 therefore gives a view with context 5, and `from_diff` takes no
  // context argument.
  py::Result<py::Unit> ok =
      configure(v.core, layout_text, line_numbers, wrap, diff.core.context, std::move(*t), emphasis);
  if (!ok) return py::err(std::move(ok).error());
  return v;
}

py::Result<Ref> view_stats(const PyDiffView& v) {
  const auto [added, removed, restyled] = v.core.stats();
  // Py_BuildValue is variadic and reads each `K` as an unsigned long long, so the counts need
  // these casts to match the format.
  return py::checked(Py_BuildValue("(KKK)", (unsigned long long)added, (unsigned long long)removed,
                                   (unsigned long long)restyled));
}

py::Result<Ref> view_style_changed_lines(const PyDiffView& v) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (std::size_t n : v.core.style_changed_lines()) {
    // PyList_Append takes its own reference, so `item` still releases the one it holds at the end
    // of each turn. A null `item` is tested first, because both failures leave a Python error for
    // `fetch` to pick up.
    Ref item = Ref::steal(PyLong_FromSize_t(n));
    if (!item || PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

bool view_is_equal(const PyDiffView& v) { return v.core.is_equal(); }

}  // namespace

py::Result<model::DiffLayout> layout(std::string_view text) {
  // Works on a copy because the error below quotes the text as the caller wrote it. For example
  // "Side-By-Side" becomes "side_by_side" and matches, while "Split-View" is refused and quoted
  // with its capitals and hyphen.
  std::string normal(text);
  for (char& c : normal) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  if (normal == "unified") return model::DiffLayout::Unified;
  if (normal == "side_by_side") return model::DiffLayout::SideBySide;
  return py::err(
      py::value_error("invalid layout " + vorn::protocol::quote_literal(text) + "; expected unified, side_by_side"));
}

py::Result<std::optional<std::pair<std::string, std::string>>> titles_arg(Borrowed obj) {
  using Titles = std::optional<std::pair<std::string, std::string>>;
  // A null reference and None both mean that no titles were given, which is a success with an
  // empty optional and not an error.
  if (!obj || obj.is_none()) return Titles();
  // Only a real tuple passes; a list of two strings is refused here with a type error.
  if (!PyTuple_Check(obj.get())) return py::err(py::not_an_instance(obj, "tuple"));
  if (PyTuple_Size(obj.get()) != 2) {
    return py::err(py::value_error(
        fmt::format("expected tuple of length 2, but got tuple of length {}", PyTuple_Size(obj.get()))));
  }
  // Both strings are converted before the pair is built, so a bad second title never yields a pair
  // with only the first one set.
  std::string parts[2];
  for (Py_ssize_t i = 0; i < 2; ++i) {
    PyObject* item = PyTuple_GetItem(obj.get(), i);
    if (!item) return py::err(py::Error::fetch());
    py::Result<std::string> s = py::from_python<std::string>(Borrowed(item));
    if (!s) return py::err(std::move(s).error());
    parts[i] = std::move(*s);
  }
  return Titles(std::pair(std::move(parts[0]), std::move(parts[1])));
}

py::Result<py::Unit> configure(model::DiffView& view, std::string_view layout_text, bool line_numbers, bool wrap,
                               std::size_t context, std::optional<std::pair<std::string, std::string>> titles,
                               bool emphasis) {
  // Nothing in `view` may be assigned above this check, or a bad layout name would leave the view
  // partly changed.
  py::Result<model::DiffLayout> l = layout(layout_text);
  if (!l) return py::err(std::move(l).error());
  view.context = context;
  view.layout = *l;
  view.line_numbers = line_numbers;
  view.wrap = wrap;
  view.emphasis = emphasis;
  // Without titles, the view keeps whatever title pair its factory gave it; passing none does not
  // clear it.
  if (titles) view.title_pair = std::move(titles);
  return py::Unit{};
}

std::unique_ptr<vorn::Renderable> diff_view_renderable(const PyDiffView& v) {
  return std::make_unique<model::DiffView>(v.core);
}

const py::Class<PyDiffView>& diff_view_class() {
  // Built on the first call and kept for the life of the process, so each caller gets a reference
  // to the same class description.
  static const py::Class<PyDiffView> cls(
      "pyvorn.ext.diff.DiffView",
      "`DiffView(old, new, *, ansi=False, layout=\"unified\", line_numbers=True, wrap=True, context=3, "
      "titles=None, emphasis=True)`:\na line diff as a renderable; `ansi=True` reads both sides as ANSI text and "
      "also\nreports lines whose styling alone changed, marked \"~\".",
      {
          py::init<&view_new>("DiffView(old, new, *, ansi=False, layout=\"unified\", line_numbers=True, wrap=True, "
                              "context=3, titles=None, emphasis=True)"),
          py::classmethod<&view_from_diff>(
              "from_diff",
              "from_diff($cls, diff, *, layout=\"unified\", line_numbers=True, wrap=True, titles=None, "
              "emphasis=True)",
              "A view of a `TextDiff` (keeping its context)."),
          py::method<&view_stats>("stats", "stats($self)", "`(added, removed, restyled)` line counts."),
          py::method<&view_style_changed_lines>("style_changed_lines", "style_changed_lines($self)",
                                                "The 1-based new-side lines whose text matches but styling differs."),
          py::getter<&view_is_equal>("is_equal", ""),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::diff
