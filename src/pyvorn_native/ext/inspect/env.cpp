// EnvView, PathView and the environment rules behind them.
#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/inspect/inspect.h"
#include "pyvorn_native/plugins/held.h"
#include "pyvorn_native/py/gil.h"
#include "vorn/utf8.h"

namespace pyvorn_native::ext::inspect {

using py::Borrowed;
using py::Ref;
namespace env = vorn_ext::env_inspect;

namespace {

// Used when Python gives no separator. The ":" that group.cpp exports as OS_PATH_SEPARATOR and the
// default in PyPathView are separate literals, so a change here has to be made there as well.
constexpr char32_t OS_SEPARATOR = ':';

// None: the platform's separator; a str of one character: that character;
// anything else: ValueError "separator must be one character".
py::Result<char32_t> separator_arg(Borrowed obj) {
  // A null Borrowed counts as None, so both end in the default.
  if (!obj || obj.is_none()) return OS_SEPARATOR;
  // The type test must come first, because PyUnicode_GetLength raises on a non-str. The length
  // counts code points, so one character outside ASCII passes, while "" and "::" fall through to
  // the ValueError.
  if (PyUnicode_Check(obj.get()) && PyUnicode_GetLength(obj.get()) == 1) {
    return static_cast<char32_t>(PyUnicode_ReadChar(obj.get(), 0));
  }
  return py::err(py::value_error("separator must be one character"));
}

// ---- EnvView

py::Result<PyEnvView> env_new(Borrowed vars, std::optional<std::string> filter, bool redact, Borrowed separator) {
  // Filled from one of two sources, then given the options that apply to both. Pairs from Python
  // are stored as text, so a later change to the caller's mapping does not reach the view.
  env::EnvView view;
  if (!vars || vars.is_none()) {
    view = env::EnvView::from_process();
  } else {
    py::Result<std::vector<std::pair<std::string, Ref>>> pairs = common::pairs(vars);
    if (!pairs) return py::err(std::move(pairs).error());
    for (auto& [name, value] : *pairs) {
      // Values need not be str: a port given as 8080 is stored as "8080". A value whose conversion
      // raises ends the construction with that error.
      py::Result<std::string> text = py::str_of(value);
      if (!text) return py::err(std::move(text).error());
      view.pairs.emplace_back(std::move(name), std::move(*text));
    }
    // Makes the order of the rows independent of the order in which the caller's mapping yields
    // its items.
    std::sort(view.pairs.begin(), view.pairs.end());
  }
  view.filter = std::move(filter);
  view.redact = redact;
  // Checked after the variables, so when both a value and the separator are bad, the error about
  // the value is the one reported.
  py::Result<char32_t> sep = separator_arg(separator);
  if (!sep) return py::err(std::move(sep).error());
  view.separator = *sep;
  return PyEnvView{std::move(view)};
}

// Builds a new list on each call, so the caller may change it without touching the view. The pairs
// come from the core as pointers, and their text is copied into new Python strings here.
py::Result<Ref> env_vars(const PyEnvView& v) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const env::EnvView::Pair* p : v.core.vars()) {
    py::Result<Ref> name = py::new_str(p->first);
    if (!name) return name;
    py::Result<Ref> value = py::new_str(p->second);
    if (!value) return value;
    py::Result<Ref> pair = py::tuple_of({*name, *value});
    if (!pair) return pair;
    // PyList_Append takes a reference of its own, so `pair` still releases its own at the end of
    // the pass. On failure Python has an exception set, which fetch() turns into the returned
    // error.
    if (PyList_Append(list->get(), pair->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

std::size_t env_len(const PyEnvView& v) { return v.core.len(); }
bool env_is_redacted(const PyEnvView& v, std::string_view name) { return v.core.is_redacted(name); }

// ---- PathView

// The file-system probe that asks a Python callable.
class PythonProbe final : public env::FsProbe {
 public:
  // Shares the callable with the PyPathView it was built from, so a renderable that outlives the
  // Python view can still call it.
  explicit PythonProbe(std::shared_ptr<const plugins::Held> probe) : probe_(std::move(probe)) {}

  env::FsKind kind(std::string_view path) const override {
    // The core calls this through FsProbe, which says nothing about the GIL, while everything
    // below touches Python objects. Being declared first, the guard is destroyed last, after `r`
    // and any error it holds.
    py::Gil gil;
    // The lambda gathers every failure of the call and the conversions into one Result, so that
    // the reporting is written once, below.
    py::Result<env::FsKind> r = [&]() -> py::Result<env::FsKind> {
      // With "replace", bytes that are not valid UTF-8 become U+FFFD, so the callable is still
      // asked about such an entry, though with altered text.
      py::Result<Ref> arg = py::checked(PyUnicode_DecodeUTF8(path.data(), static_cast<Py_ssize_t>(path.size()),
                                                             "replace"));
      if (!arg) return py::err(std::move(arg).error());
      py::Result<Ref> out = py::call(probe_->get(), *arg);
      if (!out) return py::err(std::move(out).error());
      if (!PyUnicode_Check(out->get())) {
        return py::err(py::not_an_instance(*out, "str"));
      }
      py::Result<std::string> answer = py::from_python<std::string>(*out);
      if (!answer) return py::err(std::move(answer).error());
      // The match is exact: "file" and "not_a_directory" both give File, and any other string,
      // even "Directory", gives Missing. An answer that is not a str has already become an error
      // above.
      if (*answer == "directory") return env::FsKind::Directory;
      if (*answer == "file" || *answer == "not_a_directory") return env::FsKind::File;
      return env::FsKind::Missing;
    }();
    if (!r) {
      // kind() can only return an FsKind, so the exception cannot travel to the caller.
      // PyErr_WriteUnraisable reports the current exception, which is why the error is restored
      // first; the entry then counts as missing.
      std::move(r).error().restore();
      PyErr_WriteUnraisable(probe_->get().get());
      return env::FsKind::Missing;
    }
    return *r;
  }

 private:
  std::shared_ptr<const plugins::Held> probe_;
};

env::PathView build(const PyPathView& v) {
  // A null probe selects the real file system. Both arms are converted to the base pointer by hand
  // because `?:` finds no common type for two shared_ptrs of different classes.
  std::shared_ptr<const env::FsProbe> probe =
      v.probe ? std::shared_ptr<const env::FsProbe>(std::make_shared<PythonProbe>(v.probe))
              : std::shared_ptr<const env::FsProbe>(std::make_shared<env::RealFs>());
  // An unset case_insensitive becomes false here. Each caller gets a new PathView, so entries(),
  // problems() and a drawing share no results through this layer.
  return env::PathView(v.name, v.value, v.separator, v.case_insensitive.value_or(false), std::move(probe));
}

py::Result<PyPathView> path_new(std::string name, std::optional<std::string> value, Borrowed separator,
                                std::optional<bool> case_insensitive, Borrowed probe) {
  PyPathView v;
  // A given value wins even when it is empty: PathView("PATH", "") describes an empty list and
  // does not read the environment.
  if (value) {
    v.value = std::move(*value);
  } else if (const char* found = std::getenv(name.c_str()); found && vorn::utf8::is_valid(found)) {
    v.value = found;
  }
  // Moved only now, because the lookup above still reads `name`.
  v.name = std::move(name);
  py::Result<char32_t> sep = separator_arg(separator);
  if (!sep) return py::err(std::move(sep).error());
  v.separator = *sep;
  v.case_insensitive = case_insensitive;
  // Leaving out the probe and passing None both keep the pointer null, which build() reads as the
  // real file system.
  if (probe && !probe.is_none()) v.probe = std::make_shared<const plugins::Held>(Ref::borrow(probe));
  return v;
}

std::string path_name(const PyPathView& v) { return v.name; }

// Serves both entries() and problems(), which differ only in whether entries with status Ok are
// skipped.
py::Result<Ref> entry_list(const PyPathView& v, bool problems_only) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const env::PathEntry& e : build(v).entries()) {
    if (problems_only && e.status.kind == env::PathStatus::Kind::Ok) continue;
    // The index is the entry's own, not a count of the items returned, so problems() gives an
    // entry the same number as entries() does.
    py::Result<Ref> index = py::checked(PyLong_FromSize_t(e.index));
    if (!index) return index;
    py::Result<Ref> entry = py::new_str(e.entry);
    if (!entry) return entry;
    py::Result<Ref> label = py::new_str(e.status.label());
    if (!label) return label;
    py::Result<Ref> item = py::tuple_of({*index, *entry, *label});
    if (!item) return item;
    if (PyList_Append(list->get(), item->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<Ref> path_entries(const PyPathView& v) { return entry_list(v, false); }
py::Result<Ref> path_problems(const PyPathView& v) { return entry_list(v, true); }

// ---- functions

bool is_secret_name_fn(std::string_view name) { return env::is_secret_name(name); }
std::string redact_value_fn(std::string_view value) { return env::redact_value(value); }
bool name_matches_fn(std::string_view pattern, std::string_view name) { return env::name_matches(pattern, name); }
py::Result<bool> is_path_like_fn(std::string_view name, std::string_view value, Borrowed separator) {
  // The separator is the one argument here that can be refused, hence a Result where the
  // neighbouring wrappers return plain values.
  py::Result<char32_t> sep = separator_arg(separator);
  if (!sep) return py::err(std::move(sep).error());
  return env::is_path_like(name, value, *sep);
}

}  // namespace

// A PythonProbe made by build() shares the same Held. Reporting the callable to the collector
// while such a sharer exists could make it look like garbage although a drawing still needs it.
int PyPathView::traverse(visitproc visit, void* arg) const { return plugins::visit_owned(probe, visit, arg); }

// Hands out a copy, so the renderable does not depend on the lifetime of the Python object.
std::unique_ptr<vorn::Renderable> env_view_renderable(const PyEnvView& v) {
  return std::make_unique<env::EnvView>(v.core);
}

std::unique_ptr<vorn::Renderable> path_view_renderable(const PyPathView& v) {
  return std::make_unique<env::PathView>(build(v));
}

// A function-local static: the class description is built on the first call, and later calls
// return the same object. The other class accessors work the same way.
const py::Class<PyEnvView>& env_view_class() {
  static const py::Class<PyEnvView> cls(
      "pyvorn.ext.env_inspect.EnvView",
      "`EnvView(vars=None, *, filter=None, redact=True, separator=None)`: environment\nvariables as a table "
      "(the process's when `vars` is None), secret-looking values\nmasked and path lists one entry per line; "
      "`filter` is a substring or glob.",
      {
          py::init<&env_new>("EnvView(vars=None, *, filter=None, redact=True, separator=None)"),
          py::method<&env_vars>("vars", "vars($self)", "The `(name, value)` pairs that pass the filter, unmasked."),
          py::method<&env_is_redacted>("is_redacted", "is_redacted($self, name)",
                                       "Whether `name`'s value is masked when drawn."),
          py::len<&env_len>(),
      });
  return cls;
}

const py::Class<PyPathView>& path_view_class() {
  static const py::Class<PyPathView> cls(
      "pyvorn.ext.env_inspect.PathView",
      "`PathView(name, value=None, *, separator=None, case_insensitive=None,\nprobe=None)`: every entry of a "
      "path list checked (ok, missing, not a\ndirectory, duplicate, empty); `probe(entry)` may answer "
      "\"directory\", \"file\"\nor anything else (missing) instead of the file system.",
      {
          py::init<&path_new>("PathView(name, value=None, *, separator=None, case_insensitive=None, probe=None)"),
          py::getter<&path_name>("name", ""),
          py::method<&path_entries>("entries", "entries($self)", "`(index, entry, status)` for every entry."),
          py::method<&path_problems>("problems", "problems($self)", "The entries whose status is not ok."),
      });
  return cls;
}

const py::Functions& env_functions() {
  static const py::Functions fns{{
      py::function<&is_secret_name_fn>("is_secret_name", "is_secret_name(name)",
                                       "Whether a variable's name looks like it holds a secret."),
      py::function<&redact_value_fn>("redact_value", "redact_value(value)",
                                     "The value with every secret the built-in detectors find masked."),
      py::function<&name_matches_fn>("name_matches", "name_matches(pattern, name)",
                                     "A substring, or a glob with `*` and `?`, matched ignoring case."),
      py::function<&is_path_like_fn>("is_path_like", "is_path_like(name, value, separator=None)",
                                     "Whether a variable holds a list of paths."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::inspect
