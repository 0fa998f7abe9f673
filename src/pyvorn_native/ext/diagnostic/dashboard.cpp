// The Python class DiagnosticsDashboard.
#include <memory>

#include "pyvorn_native/ext/diagnostic/classes.h"
#include "pyvorn_native/ext/diagnostic/events.h"
#include "vorn_ext/diagnostic/dashboard.h"

namespace pyvorn_native::ext::diagnostic {

namespace {

using py::Borrowed;
using py::Ref;
using vorn_ext::dashboard::DiagnosticsDashboard;

// Appends a copy of each Diagnostic the iterable yields; the first failure
// ends it, keeping the copies made before.
py::Result<py::Unit> dashboard_append_all(std::vector<model::Diagnostic>& out, Borrowed items) {
  // Copies go straight into `out` as the items arrive, so a failure on the third item leaves the
  // first two there. For dashboard_extend that is the live dashboard; for dashboard_new it is a
  // local value that is dropped with the error.
  return py::for_each(items, [&](Borrowed item) -> py::Result<py::Unit> {
    auto d = diagnostic_arg(item);
    if (!d) return py::err(std::move(d).error());
    out.push_back(std::move(*d));
    return py::Unit{};
  });
}

// Builds an engine dashboard from the stored values. Counting and rendering both go through it, so
// they work from the same diagnostics and settings; each call copies all the diagnostics.
DiagnosticsDashboard dashboard_snapshot(const PyDiagnosticsDashboard& d) {
  DiagnosticsDashboard out(d.diagnostics, d.top_codes, d.min_level);
  // The hyperlinker step consumes the dashboard and returns a new one, hence the move out and
  // back. It is skipped when no hyperlinker was given.
  if (d.hyperlinker) out = std::move(out).with_hyperlinker(*d.hyperlinker);
  return out;
}

py::Result<PyDiagnosticsDashboard> dashboard_new(Borrowed diagnostics, std::optional<std::string> min_level,
                                                 std::size_t top_codes, Borrowed hyperlinker) {
  PyDiagnosticsDashboard d;
  d.top_codes = top_codes;
  // The level and the hyperlinker are checked before the diagnostics are read, so a bad option
  // raises without consuming a generator passed as `diagnostics`.
  if (min_level) {
    auto l = level(*min_level);
    if (!l) return py::err(std::move(l).error());
    d.min_level = *l;
  }
  auto linker = hyperlinker_arg(hyperlinker);
  if (!linker) return py::err(std::move(linker).error());
  // Set only here: the class has properties for min_level and top_codes, but none for the
  // hyperlinker.
  d.hyperlinker = std::move(*linker);
  if (diagnostics && !diagnostics.is_none()) {
    auto r = dashboard_append_all(d.diagnostics, diagnostics);
    if (!r) return py::err(std::move(r).error());
  }
  return d;
}

py::Result<py::Unit> dashboard_push(PyDiagnosticsDashboard& d, Borrowed diagnostic) {
  // The dashboard holds its own copy, so changing the Python Diagnostic after it was pushed does
  // not alter what the dashboard shows.
  auto copy = diagnostic_arg(diagnostic);
  if (!copy) return py::err(std::move(copy).error());
  d.diagnostics.push_back(std::move(*copy));
  return py::Unit{};
}

py::Result<py::Unit> dashboard_extend(PyDiagnosticsDashboard& d, Borrowed diagnostics) {
  return dashboard_append_all(d.diagnostics, diagnostics);
}

py::Result<Ref> dashboard_counts(const PyDiagnosticsDashboard& d) {
  auto dict = py::checked(PyDict_New());
  if (!dict) return dict;
  // The dict is filled in the order the engine returns the levels, and since Python dicts keep
  // insertion order, that is the order the caller sees.
  for (const auto& [lvl, n] : dashboard_snapshot(d).counts()) {
    // PyDict_SetItemString does not take over the reference, so the Ref releases this one at the
    // end of each pass.
    Ref count = Ref::steal(PyLong_FromSize_t(n));
    if (!count || PyDict_SetItemString(dict->get(), std::string(model::level_word(lvl)).c_str(), count.get()) < 0)
      return py::err(py::Error::fetch());
  }
  return dict;
}

// The number of diagnostics stored; min_level is not applied, so it can differ from the sum of
// counts().
std::size_t dashboard_len(const PyDiagnosticsDashboard& d) { return d.diagnostics.size(); }

std::optional<std::string> get_min_level(const PyDiagnosticsDashboard& d) {
  if (!d.min_level) return std::nullopt;
  return std::string(model::level_word(*d.min_level));
}
py::Result<py::Unit> set_min_level(PyDiagnosticsDashboard& d, std::optional<std::string> name) {
  // None removes the threshold.
  if (!name) {
    d.min_level.reset();
    return py::Unit{};
  }
  // The name is parsed before anything is assigned, so an unknown level leaves the old threshold
  // in place.
  auto l = level(*name);
  if (!l) return py::err(std::move(l).error());
  d.min_level = *l;
  return py::Unit{};
}

std::size_t get_top_codes(const PyDiagnosticsDashboard& d) { return d.top_codes; }
void set_top_codes(PyDiagnosticsDashboard& d, std::size_t n) { d.top_codes = n; }

}  // namespace

std::unique_ptr<vorn::Renderable> dashboard_renderable(const PyDiagnosticsDashboard& d) {
  // The renderable owns its snapshot, so a later push or property change does not affect one
  // already made.
  return std::make_unique<DiagnosticsDashboard>(dashboard_snapshot(d));
}

const py::Class<PyDiagnosticsDashboard>& dashboard_class() {
  // Built on the first call and kept for the life of the process; every later call returns the
  // same class object.
  static const py::Class<PyDiagnosticsDashboard> cls(
      "pyvorn.ext.dashboard.DiagnosticsDashboard",
      "`DiagnosticsDashboard(diagnostics=(), *, min_level=None, top_codes=5,\nhyperlinker=None)`: counts by level, "
      "the most frequent codes, then every\ndiagnostic grouped by file.",
      {
          py::init<&dashboard_new>(
              "DiagnosticsDashboard(diagnostics=None, *, min_level=None, top_codes=5, hyperlinker=None)"),
          py::method<&dashboard_push>("push", "push($self, diagnostic)", "Add one diagnostic."),
          py::method<&dashboard_extend>("extend", "extend($self, diagnostics)", "Add many diagnostics."),
          py::method<&dashboard_counts>("counts", "counts($self)",
                                        "Diagnostics shown per level, most serious first (`{\"error\": 2,\n...}`); "
                                        "ones without a level count as errors."),
          py::len<&dashboard_len>(),
          py::property<&get_min_level, &set_min_level>("min_level", ""),
          py::property<&get_top_codes, &set_top_codes>("top_codes", "", "top_codes"),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::diagnostic
