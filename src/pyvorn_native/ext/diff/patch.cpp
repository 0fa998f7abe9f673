// The patch classes: FilePatch, Patch, parse_patch, Annotation, TemplateLinks,
// PatchView and KeepFiles, and the parse error helper of the test reports.
#include <fmt/format.h>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/diagnostic/classes.h"
#include "pyvorn_native/ext/diagnostic/stacktrace.h"
#include "pyvorn_native/ext/diff/classes.h"
#include "pyvorn_native/ext/diff/streamed.h"
#include "pyvorn_native/renderable/object.h"
#include "vorn_ext/diff/links.h"
#include "vorn_ext/diff/transform.h"
#include "vorn_ext/sanitize.h"

namespace pyvorn_native::ext::diff {

using py::Borrowed;
using py::Ref;

namespace {

// PatchParseError "line {}: {}" with the attribute `line`.
py::Error patch_error(const model::UnifiedParseError& e) {
  py::Error error = errors::PatchParseError::new_err(fmt::format("line {}: {}", e.line, e.message));
  Ref instance = error.instance();
  // If the object or its attribute can't be made, the Python error raised by that attempt is
  // returned in place of the parse error.
  if (!instance) return py::Error::fetch();
  Ref line = Ref::steal(PyLong_FromSize_t(e.line));
  if (!line || PyObject_SetAttrString(instance.get(), "line", line.get()) < 0) return py::Error::fetch();
  // Wraps the same instance that received the attribute; building a new error from the message
  // would lose `line`.
  return py::Error::of_instance(instance);
}

// The single point where engine parse failures become Python errors, so text from `patch_arg` and
// from `parse_patch` fails in the same way.
py::Result<model::Patch> parse(std::string_view text) {
  vorn::Result<model::Patch, model::UnifiedParseError> r = model::parse_unified(text);
  if (!r) return py::err(patch_error(r.error()));
  return std::move(*r);
}

// A str read as a patch, or a copy of a Patch's files. A str read from bytes
// with errors="surrogateescape" (the output of git for a repository holding
// other encodings) is read with its lone bytes as U+FFFD.
py::Result<model::Patch> patch_arg(Borrowed obj) {
  // Text is recognised first and parsed afresh on each call; a caller that uses one patch several
  // times saves work by passing a Patch.
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::string> text = common::lossy_str(obj);
    if (!text) return py::err(std::move(text).error());
    return parse(*text);
  }
  const PyPatch* p = py::instance_value<PyPatch>(obj);
  // The type is settled before the borrow is taken, so a wrong argument gets a type error and not
  // a borrow error.
  if (!p) return py::err(py::not_an_instance(obj, "Patch"));
  // The borrow must last until the copy in the return statement has been made. An object that is
  // mutably borrowed at this moment is refused instead of being copied halfway through a change.
  py::SharedBorrow hold(obj.get());
  if (!hold.ok()) return py::err(py::already_mutably_borrowed());
  return p->core;
}

// Keeps a missing value apart from an empty one: no path becomes None, while an empty string stays
// a str.
py::Result<Ref> optional_str(const std::optional<std::string>& s) {
  if (!s) return Ref::none();
  return py::new_str(*s);
}

py::Result<Ref> optional_int(const std::optional<uint64_t>& n) {
  if (!n) return Ref::none();
  return py::checked(PyLong_FromUnsignedLongLong(*n));
}

// ---- FilePatch

std::string file_path(const PyFilePatch& f) { return f.core.display_path(); }
// The two paths are given as the patch holds them, each possibly None, whereas `path` picks one to
// display.
py::Result<Ref> file_old_path(const PyFilePatch& f) { return optional_str(f.core.old_path); }
py::Result<Ref> file_new_path(const PyFilePatch& f) { return optional_str(f.core.new_path); }
std::string_view file_status(const PyFilePatch& f) { return model::status_name(f.core.status); }
bool file_binary(const PyFilePatch& f) { return f.core.binary; }
py::Result<Ref> file_old_mode(const PyFilePatch& f) { return optional_str(f.core.old_mode); }
py::Result<Ref> file_new_mode(const PyFilePatch& f) { return optional_str(f.core.new_mode); }
bool file_mode_changed(const PyFilePatch& f) {
  // True only when both modes are known and differ, as in 100644 to 100755. A file with just one
  // of them, such as a new file, reports False.
  return f.core.old_mode && f.core.new_mode && *f.core.old_mode != *f.core.new_mode;
}
std::optional<unsigned> file_similarity(const PyFilePatch& f) {
  // No recorded similarity stays apart from a similarity of 0.
  if (!f.core.similarity) return std::nullopt;
  return unsigned(*f.core.similarity);
}
uint64_t file_additions(const PyFilePatch& f) { return f.core.additions; }
uint64_t file_deletions(const PyFilePatch& f) { return f.core.deletions; }

py::Result<Ref> file_hunks(const PyFilePatch& f) {
  // Builds the whole nested result anew on each access, so changing the returned lists does not
  // touch the patch. For a large file it is worth reading the attribute once and keeping it.
  py::Result<Ref> hunks = py::checked(PyList_New(0));
  if (!hunks) return hunks;
  for (const model::PatchHunk& h : f.core.hunks) {
    py::Result<Ref> lines = py::checked(PyList_New(0));
    if (!lines) return lines;
    for (const model::PatchLine& l : h.lines) {
      py::Result<Ref> kind = py::new_str(model::line_kind_name(l.kind));
      if (!kind) return kind;
      py::Result<Ref> text = py::new_str(l.text);
      if (!text) return text;
      // A line that has no number on one side gives None there, so the tuple has four items for
      // each kind of line.
      py::Result<Ref> old_line = optional_int(l.old_line);
      if (!old_line) return old_line;
      py::Result<Ref> new_line = optional_int(l.new_line);
      if (!new_line) return new_line;
      py::Result<Ref> item = py::tuple_of({*kind, *text, *old_line, *new_line});
      if (!item) return item;
      if (PyList_Append(lines->get(), item->get()) < 0) return py::err(py::Error::fetch());
    }
    // The header is made after the lines but comes first in the pair; both must exist before the
    // hunk is appended.
    py::Result<Ref> header = py::new_str(h.header());
    if (!header) return header;
    py::Result<Ref> pair = py::tuple_of({*header, *lines});
    if (!pair) return pair;
    if (PyList_Append(hunks->get(), pair->get()) < 0) return py::err(py::Error::fetch());
  }
  return hunks;
}

// The path made safe for one line: a repr is printed as it is (a REPL's echo
// of a list of files), and a path may hold any character but "/" and NUL.
std::string file_repr(const PyFilePatch& f) {
  // Only the path goes through the sanitizer, as the other parts are a fixed status name and
  // numbers.
  return fmt::format("<FilePatch {} {} +{} -{}>", model::status_name(f.core.status),
                     vorn_ext::sanitize::sanitize_single_line(f.core.display_path()), f.core.additions,
                     f.core.deletions);
}

// ---- Patch

py::Result<Ref> new_patch(model::Patch p) { return py::checked(py::to_python(PyPatch{std::move(p)})); }

py::Result<Ref> patch_files(const PyPatch& p) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const model::FilePatch& f : p.core.files) {
    // Each FilePatch holds its own copy of the file, hunks included, so it stays usable after the
    // Patch is gone. Reading `files` twice gives separate objects.
    Ref item = Ref::steal(py::to_python(PyFilePatch{f}));
    if (!item || PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<Ref> patch_stats(const PyPatch& p) {
  const auto [adds, dels] = p.core.stats();
  // The casts match the `K` codes, which read unsigned long long from the variadic arguments.
  return py::checked(Py_BuildValue("(KK)", (unsigned long long)adds, (unsigned long long)dels));
}

std::size_t patch_len(const PyPatch& p) { return p.core.files.size(); }

// Passes a parse error through untouched and wraps a success, so both branches of `parse_patch`
// end alike.
py::Result<Ref> parsed_patch(py::Result<model::Patch> p) {
  if (!p) return py::err(std::move(p).error());
  return new_patch(std::move(*p));
}

py::Result<Ref> parse_patch(Borrowed text) {
  // A str takes the route through `patch_arg` for its handling of lone surrogates, which the
  // strict conversion below would not give.
  if (PyUnicode_Check(text.get())) return parsed_patch(patch_arg(text));
  // Anything that is not a str goes through the strict text conversion, which supplies the error
  // for a wrong type. A Patch is not sent to `patch_arg` here, so `parse_patch` doesn't hand back
  // a copy of one the way PatchView and KeepFiles accept it.
  py::Result<std::string_view> checked = py::from_python<std::string_view>(text);
  if (!checked) return py::err(std::move(checked).error());
  return parsed_patch(parse(*checked));
}

// ---- Annotation

py::Result<PyAnnotation> annotation_new(std::string path, uint64_t line, std::string message,
                                        std::string_view level_name) {
  // The level name is the only argument that can still be wrong at this point, so it is resolved
  // before the strings are moved into the annotation. The path and line are not compared with any
  // patch, since none is known yet.
  py::Result<vorn_ext::diagnostic::Level> level = diagnostic::level(level_name);
  if (!level) return py::err(std::move(level).error());
  return PyAnnotation{model::Annotation{std::move(path), line, std::move(message), *level}};
}

// ---- TemplateLinks

py::Result<PyTemplateLinks> links_new(std::string line_template, std::optional<std::string> file_template,
                                      Borrowed vars) {
  PyTemplateLinks out;
  out.core.line_template = std::move(line_template);
  out.core.file_template = std::move(file_template);
  // Extra keyword arguments arrive as a dict, or as null or None when there are none; then the map
  // of variables stays empty.
  if (vars && !vars.is_none()) {
    // PyDict_Next needs the position to start at 0 and lends the key and value, so both are
    // converted to native strings before the next step.
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(vars.get(), &pos, &key, &value)) {
      py::Result<std::string> k = py::from_python<std::string>(Borrowed(key));
      if (!k) return py::err(std::move(k).error());
      // Names must be strings, but values go through `str_of`, so a value need not be a str to be
      // used in a template.
      py::Result<std::string> v = py::str_of(Borrowed(value));
      if (!v) return py::err(std::move(v).error());
      out.core.vars[std::move(*k)] = std::move(*v);
    }
  }
  return out;
}

std::optional<std::string> links_file_url(const PyTemplateLinks& l, std::string_view path) {
  // The file template is optional, so this can give no URL, while the line template is required
  // and `links_line_url` fills it directly.
  return l.core.file_url(path);
}
std::string links_line_url(const PyTemplateLinks& l, std::string_view path, uint64_t line) {
  return l.core.fill(l.core.line_template, path, line);
}

// ---- PatchView

py::Result<PyPatchView> view_new(Borrowed patch, Borrowed annotations, Borrowed links, std::string_view layout_text,
                                 bool line_numbers, bool wrap, bool highlight, bool tree, bool emphasis) {
  // Arguments are checked in the order annotations, links, patch, layout, and the first bad one
  // decides the error. Nothing is rendered here: the parts are stored, and `patch_view_renderable`
  // puts them together later.
  PyPatchView v;
  if (annotations && !annotations.is_none()) {
    py::Result<py::Unit> r = py::for_each(annotations, [&v](Borrowed item) -> py::Result<py::Unit> {
      const PyAnnotation* a = py::instance_value<PyAnnotation>(item);
      if (!a) return py::err(py::not_an_instance(item, "Annotation"));
      // Copies the annotation, so the view does not depend on the Python object or on the iterable
      // it came from.
      v.annotations.push_back(a->core);
      return py::Unit{};
    });
    if (!r) {
      py::Error e = std::move(r).error();
      e.while_processing("annotations");
      return py::err(std::move(e));
    }
  }
  if (links && !links.is_none()) {
    // TemplateLinks is tried first because `hyperlinker_arg` reads the other accepted values and
    // reports whatever it can't use. Its error is the one a caller sees for a wrong `links`.
    if (const PyTemplateLinks* t = py::instance_value<PyTemplateLinks>(links)) {
      v.links = t->core;
    } else {
      py::Result<std::optional<vorn_ext::diagnostic::hyperlink::Hyperlinker>> h = diagnostic::hyperlinker_arg(links);
      if (!h) {
        py::Error e = std::move(h).error();
        e.while_processing("links");
        return py::err(std::move(e));
      }
      // A successful read may still hold no hyperlinker; the variant then keeps its monostate,
      // which means no links. The two stars open first the result and then the optional.
      if (*h) v.links = std::move(**h);
    }
  }
  py::Result<model::Patch> p = patch_arg(patch);
  if (!p) {
    py::Error e = std::move(p).error();
    // A parse failure already says which line of the patch is wrong and is left as it is; the
    // argument name is added only for other errors, such as a wrong type.
    if (!e.matches(errors::PatchParseError::type())) e.while_processing("patch");
    return py::err(std::move(e));
  }
  v.patch = std::move(*p);
  py::Result<model::DiffLayout> l = layout(layout_text);
  // No argument name is added, because the message already starts with "invalid layout".
  if (!l) return py::err(std::move(l).error());
  v.layout = *l;
  v.line_numbers = line_numbers;
  v.wrap = wrap;
  v.highlight = highlight;
  v.tree = tree;
  v.emphasis = emphasis;
  return v;
}

// Returns a new Patch made from a copy, so the view's own patch can't be reached through it.
py::Result<Ref> view_patch(const PyPatchView& v) { return new_patch(v.patch); }

// ---- KeepFiles

py::Result<PyKeepFiles> keep_new(Borrowed patterns) {
  // Reads all patterns into native strings up front; `keep_apply` then needs no Python object
  // except the patch.
  py::Result<std::vector<std::string>> list = common::strings(patterns);
  if (!list) return py::err(std::move(list).error());
  return PyKeepFiles{model::KeepFiles(std::move(*list))};
}

py::Result<Ref> keep_apply(const PyKeepFiles& k, Borrowed patch) {
  // `patch` may be text or a Patch, as for PatchView. Either way `p` is this call's own value, so
  // it can be moved into the transform and the caller's Patch keeps all its files.
  py::Result<model::Patch> p = patch_arg(patch);
  if (!p) return py::err(std::move(p).error());
  vorn::Result<model::Patch, vorn_ext::transform::TransformError> kept = k.core.apply(std::move(*p));
  // Only the transform's own failures become TransformError; text that doesn't parse has already
  // returned as PatchParseError above.
  if (!kept) return py::err(errors::TransformError::new_err(kept.error().message));
  return new_patch(std::move(*kept));
}

// Lets a KeepFiles object be used as a plain function of a patch, with the same result and errors
// as `apply`.
py::Result<Ref> keep_call(const PyKeepFiles& k, Borrowed patch) { return keep_apply(k, patch); }

}  // namespace

py::Error parse_error(std::string_view label, std::string_view message) {
  return errors::TestParseError::new_err(fmt::format("{}: {}", label, message));
}

std::unique_ptr<vorn::Renderable> patch_view_renderable(const PyPatchView& v) {
  // Everything is copied out of `v`, so the renderable owns its data and may outlive the Python
  // object. A new option of PyPatchView also has to be copied here, or it would be accepted and
  // have no effect.
  auto view = std::make_unique<model::PatchView>(v.patch);
  view->annotations = v.annotations;
  // `get_if` gives null for a kind the variant does not hold. With monostate both tests fail and
  // `links` keeps the engine view's default.
  if (const auto* t = std::get_if<model::TemplateLinks>(&v.links)) {
    view->links = std::make_shared<model::TemplateLinks>(*t);
  } else if (const auto* h = std::get_if<vorn_ext::diagnostic::hyperlink::Hyperlinker>(&v.links)) {
    // A hyperlinker does not fit the view's link interface by itself, so it is wrapped in an
    // adapter; template links are shared directly.
    view->links = std::make_shared<model::HyperlinkerLinks>(*h);
  }
  view->layout = v.layout;
  view->line_numbers = v.line_numbers;
  view->wrap = v.wrap;
  view->highlight = v.highlight;
  view->tree = v.tree;
  view->emphasis = v.emphasis;
  return view;
}

const py::Class<PyFilePatch>& file_patch_class() {
  // The getters take the native value by const reference and there is no constructor in the table,
  // so FilePatch objects come from a Patch and are read-only to Python.
  static const py::Class<PyFilePatch> cls(
      "pyvorn.ext.diff.FilePatch", "One file of a parsed patch.",
      {
          py::getter<&file_path>("path", "The new path, or the old one for a deleted file."),
          py::getter<&file_old_path>("old_path", ""),
          py::getter<&file_new_path>("new_path", ""),
          py::getter<&file_status>("status", ""),
          py::getter<&file_binary>("binary", ""),
          py::getter<&file_old_mode>("old_mode", ""),
          py::getter<&file_new_mode>("new_mode", ""),
          py::getter<&file_mode_changed>("mode_changed", ""),
          py::getter<&file_similarity>("similarity", ""),
          py::getter<&file_additions>("additions", ""),
          py::getter<&file_deletions>("deletions", ""),
          py::getter<&file_hunks>("hunks",
                                  "The hunks as `(header, [(kind, text, old_line, new_line), ...])`,\n`kind` one of "
                                  "`context`, `added`, `removed`."),
          py::repr<&file_repr>(),
      });
  return cls;
}

const py::Class<PyPatch>& patch_class() {
  // Has no constructor entry either: a Patch is made through `new_patch`, from parsed text, a
  // filter's result or a view's patch.
  static const py::Class<PyPatch> cls("pyvorn.ext.diff.Patch", "A parsed `git diff`: `parse_patch(text)`.",
                                      {
                                          py::getter<&patch_files>("files", ""),
                                          py::method<&patch_stats>("stats", "stats($self)", "Total `(additions, deletions)`."),
                                          py::len<&patch_len>(),
                                      });
  return cls;
}

const py::Functions& patch_functions() {
  static const py::Functions fns{{
      py::function<&parse_patch>("parse_patch", "parse_patch(text)",
                                 "`parse_patch(text)`: parse unified `git diff` output."),
  }};
  return fns;
}

const py::Class<PyAnnotation>& annotation_class() {
  static const py::Class<PyAnnotation> cls(
      "pyvorn.ext.diff.Annotation",
      "`Annotation(path, line, message, *, level=\"warning\")`: a note under a\nnew-side line of a `PatchView`.",
      {py::init<&annotation_new>("Annotation(path, line, message, *, level=\"warning\")")});
  return cls;
}

const py::Class<PyTemplateLinks>& template_links_class() {
  static const py::Class<PyTemplateLinks> cls(
      "pyvorn.ext.diff.TemplateLinks",
      "`TemplateLinks(line_template, *, file_template=None, **vars)`: file and\nline links from URL templates with "
      "`{path}`, `{line}` and your `{name}`s.",
      {
          py::init<&links_new>("TemplateLinks(line_template, *, file_template=None, **vars)"),
          py::method<&links_file_url>("file_url", "file_url($self, path)", "The URL of the file at `path`, or None."),
          py::method<&links_line_url>("line_url", "line_url($self, path, line)", "The URL of `line` of the file at `path`, or None."),
      });
  return cls;
}

py::Result<std::unique_ptr<vorn::Renderable>> streamed_renderable(py::Borrowed obj) {
  // Accepts just these three classes and tests the type only, without reading the value. For any
  // other object the result is a success holding a null pointer, so a caller must check for an
  // error first and then for null.
  if (!py::instance_value<PyPatchView>(obj) && !py::instance_value<PyTestReport>(obj) &&
      !py::instance_value<diagnostic::PyStackTrace>(obj))
    return std::unique_ptr<vorn::Renderable>();
  // From here the general conversion decides, and its errors reach the caller unchanged.
  return renderable::to_renderable(obj);
}

const py::Class<PyPatchView>& patch_view_class() {
  static const py::Class<PyPatchView> cls(
      "pyvorn.ext.diff.PatchView",
      "`PatchView(patch, *, annotations=(), links=None, layout=\"unified\", ...)`:\na review-style patch with a file "
      "tree, annotations and links.",
      {
          py::init<&view_new>("PatchView(patch, *, annotations=None, links=None, layout=\"unified\", "
                              "line_numbers=True, wrap=True, highlight=True, tree=True, emphasis=True)"),
          py::getter<&view_patch>("patch", ""),
      });
  return cls;
}

const py::Class<PyKeepFiles>& keep_files_class() {
  // The class offers the same filter twice, as the method `apply` and as a call on the object,
  // both ending in `keep_apply`.
  static const py::Class<PyKeepFiles> cls(
      "pyvorn.ext.diff.KeepFiles",
      "`KeepFiles(patterns)`: keep the files of a patch whose path matches a\npattern (a case-insensitive substring, "
      "or a glob with `*` and `?`).",
      {
          py::init<&keep_new>("KeepFiles(patterns)"),
          py::method<&keep_apply>("apply", "apply($self, patch)", "The patch keeping only the files whose path matches a pattern."),
          py::call<&keep_call>("__call__($self, patch)"),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::diff
