// The Python classes Hunk and TextDiff.
#include <fmt/format.h>

#include "pyvorn_native/ext/diff/classes.h"

namespace pyvorn_native::ext::diff {

using py::Ref;

namespace {

// Computes line diffs for Python and hands out their hunks, counts and lines. text_diff_new
// chooses between a diff that copies its texts and one that reads the Python strings in place, and
// the wrapper's core then answers the other calls. Results are converted into new Python objects
// on each call, so changing a returned list does not touch the diff. Hunks come out wrapped in
// objects of their own, with ranges given as two-item tuples.
py::Result<Ref> pair_of(model::Range r) {
  // "K" reads an unsigned long long from a variable argument list, where nothing converts the
  // type, so the casts must stay. A null result becomes an error through py::checked.
  return py::checked(Py_BuildValue("(KK)", (unsigned long long)r.first, (unsigned long long)r.second));
}

py::Result<Ref> hunk_ops(const PyHunk& h) { return op_list(h.core.ops); }
std::string hunk_header_attr(const PyHunk& h) { return h.core.header(); }
py::Result<Ref> hunk_old_range(const PyHunk& h) { return pair_of(h.core.old_range()); }
py::Result<Ref> hunk_new_range(const PyHunk& h) { return pair_of(h.core.new_range()); }
std::string hunk_repr(const PyHunk& h) { return fmt::format("<Hunk {}>", h.core.header()); }

// Texts this large together are read in place: copying them costs more
// than reading copies that are still in the cache saves (smaller ones are
// copied, each piece read back while it is there).
constexpr std::size_t READ_IN_PLACE = std::size_t(4) << 20;

PyTextDiff text_diff_new(HeldStr old_text, HeldStr new_text, std::size_t context) {
  // The limit applies to the sum of both sizes and is exclusive: two texts of 2097152 each add up
  // to exactly 4194304 and are read in place.
  if (old_text.text.size() + new_text.text.size() < READ_IN_PLACE) {
    // The two object slots stay empty because a diff over copies does not need the Python strings.
    PyTextDiff d{model::TextDiff::make(old_text.text, new_text.text), {}, {}};
    d.core.context = context;
    return d;
  }
  // The diff refers to the characters of the Python strings, so the wrapper must hold both objects
  // as long as core lives; without them the views would dangle once the caller drops the strings.
  // Braces evaluate left to right, so the diff is made before the objects are moved.
  PyTextDiff d{model::TextDiff::over(old_text.text, new_text.text), std::move(old_text.object),
               std::move(new_text.object)};
  d.core.context = context;
  return d;
}

py::Result<Ref> text_diff_hunks(const PyTextDiff& d) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  // Each hunk is moved into its own Python object, and d is const, so the method can be called
  // repeatedly.
  for (model::Hunk& h : d.core.hunks()) {
    Ref item = Ref::steal(py::to_python(PyHunk{std::move(h)}));
    if (!item || PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<Ref> text_diff_stats(const PyTextDiff& d) {
  // Added comes first, then removed. model::Range serves here only as a pair of numbers: 3 added
  // and 1 removed lines give (3, 1).
  const auto [added, removed] = d.core.stats();
  return pair_of({added, removed});
}

std::string text_diff_unified(const PyTextDiff& d, std::string_view old_name, std::string_view new_name) {
  return d.core.unified(old_name, new_name);
}

py::Result<Ref> text_diff_ops(const PyTextDiff& d) { return op_list(d.core.ops); }
std::size_t text_diff_context(const PyTextDiff& d) { return d.core.context; }
bool text_diff_is_equal(const PyTextDiff& d) { return d.core.is_equal(); }
py::Result<Ref> text_diff_old_lines(const PyTextDiff& d) {
  // The vector needs a name because the span only points into it and must not outlast it.
  const std::vector<std::string_view> lines = d.core.old_lines();
  return py::new_str_list(std::span<const std::string_view>(lines));
}
py::Result<Ref> text_diff_new_lines(const PyTextDiff& d) {
  const std::vector<std::string_view> lines = d.core.new_lines();
  return py::new_str_list(std::span<const std::string_view>(lines));
}

}  // namespace

const py::Class<PyHunk>& hunk_class() {
  static const py::Class<PyHunk> cls("pyvorn.ext.diff.Hunk", "A group of changes with context, as `diff -u` prints them.",
                                     {
                                         py::getter<&hunk_ops>("ops", ""),
                                         py::getter<&hunk_header_attr>("header", ""),
                                         py::getter<&hunk_old_range>("old_range", ""),
                                         py::getter<&hunk_new_range>("new_range", ""),
                                         py::repr<&hunk_repr>(),
                                     });
  return cls;
}

const py::Class<PyTextDiff>& text_diff_class() {
  // Created once, on first use; each later call returns a reference to the same class object.
  static const py::Class<PyTextDiff> cls(
      "pyvorn.ext.diff.TextDiff",
      "`TextDiff(old, new, *, context=3)`: a line diff of two strings, with\nhunks, stats and `diff -u` output.",
      {
          py::init<&text_diff_new>("TextDiff(old, new, *, context=3)"),
          py::method<&text_diff_hunks>("hunks", "hunks($self)", "The changes grouped into hunks, each with its context lines."),
          py::method<&text_diff_stats>("stats", "stats($self)", "`(added, removed)` line counts."),
          py::method<&text_diff_unified>("unified", "unified($self, old_name=\"a\", new_name=\"b\")",
                                         "The diff as `diff -u` prints it (without timestamps)."),
          py::getter<&text_diff_ops>("ops", ""),
          py::getter<&text_diff_context>("context", ""),
          py::getter<&text_diff_is_equal>("is_equal", ""),
          py::getter<&text_diff_old_lines>("old_lines", ""),
          py::getter<&text_diff_new_lines>("new_lines", ""),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::diff
