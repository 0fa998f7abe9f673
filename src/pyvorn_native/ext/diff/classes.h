// The native values of the diff module's Python classes ("pyvorn.ext.diff")
// and the argument routines its classes share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "vorn_ext/diagnostic/hyperlink.h"
#include "vorn_ext/diff/engine.h"
#include "vorn_ext/diff/links.h"
#include "vorn_ext/diff/patch_view.h"
#include "vorn_ext/diff/transform.h"
#include "vorn_ext/diff/source.h"
#include "vorn_ext/diff/test_report/model.h"
#include "vorn_ext/diff/view.h"

namespace pyvorn_native::ext::diff {

namespace model = vorn_ext::diff;

struct PyHunk {
  model::Hunk core;
};
// A str argument read in place: the text and the object that holds it.
struct HeldStr {
  py::Ref object;
  std::string_view text;
};

}  // namespace pyvorn_native::ext::diff

namespace pyvorn_native::py {

// A str read as From<std::string_view> reads it (the same checks and
// errors), held with its text.
template <>
struct From<ext::diff::HeldStr> {
  static Result<ext::diff::HeldStr> convert(Borrowed o) {
    Result<std::string_view> text = From<std::string_view>::convert(o);
    if (!text) return err(std::move(text).error());
    return ext::diff::HeldStr{Ref::borrow(o), *text};
  }
};

}  // namespace pyvorn_native::py

namespace pyvorn_native::ext::diff {

struct PyTextDiff {
  // Over the two strs as they are: it holds them, and a str does not change.
  model::TextDiff core;
  py::Ref old_str, new_str;
};

struct PyDiffView {
  model::DiffView core;
};

struct PySourceDiff {
  model::SourceDiff core;
};

struct PyPatch {
  model::Patch core;
};
struct PyFilePatch {
  model::FilePatch core;
};
struct PyAnnotation {
  model::Annotation core;
};
struct PyTemplateLinks {
  model::TemplateLinks core;
};
// The parts of an engine PatchView, which is built afresh for every render.
struct PyPatchView {
  model::Patch patch;
  std::vector<model::Annotation> annotations;
  std::variant<std::monostate, model::TemplateLinks, vorn_ext::diagnostic::hyperlink::Hyperlinker> links;
  model::DiffLayout layout = model::DiffLayout::Unified;
  bool line_numbers = true, wrap = true, highlight = true, tree = true, emphasis = true;
};
struct PyKeepFiles {
  model::KeepFiles core;
};

const py::Class<PyHunk>& hunk_class();
const py::Class<PySourceDiff>& source_diff_class();
std::unique_ptr<vorn::Renderable> source_diff_renderable(const PySourceDiff& s);
const py::Class<PyDiffView>& diff_view_class();
// The renderable printed for a DiffView: a copy of its engine view.
std::unique_ptr<vorn::Renderable> diff_view_renderable(const PyDiffView& v);
const py::Class<PyTextDiff>& text_diff_class();
// diff_sequences, diff_lines, diff_words, diff_chars, tokenize, hunk_header,
// group_hunks, in that order.
const py::Functions& diff_functions();

const py::Class<PyFilePatch>& file_patch_class();
const py::Class<PyPatch>& patch_class();
// parse_patch.
const py::Functions& patch_functions();
const py::Class<PyAnnotation>& annotation_class();
const py::Class<PyTemplateLinks>& template_links_class();
const py::Class<PyPatchView>& patch_view_class();
// A fresh engine PatchView from copies of the view's parts.
std::unique_ptr<vorn::Renderable> patch_view_renderable(const PyPatchView& v);
const py::Class<PyKeepFiles>& keep_files_class();

struct PyTestCase {
  model::test_report::Case core;
};
struct PyTestSuite {
  model::test_report::Suite core;
};
struct PyTestRun {
  model::test_report::TestRun core;
};
// The parts of an engine TestReport, built afresh for every render.
struct PyTestReport {
  model::test_report::TestRun run;
  bool show_passed = false;
  bool show_output = true;
  std::size_t diff_context = 3;
};

const py::Class<PyTestCase>& test_case_class();
const py::Class<PyTestSuite>& test_suite_class();
const py::Class<PyTestRun>& test_run_class();
const py::Class<PyTestReport>& test_report_class();
std::unique_ptr<vorn::Renderable> test_report_renderable(const PyTestReport& r);

// The error of a test report that could not be read: TestParseError
// "{label}: {message}".
py::Error parse_error(std::string_view label, std::string_view message);

// ---- shared conversions

// (tag name, (old start, old end), (new start, new end)).
py::Result<py::Ref> op_tuple(const model::Op& op);
// A list of op tuples.
py::Result<py::Ref> op_list(std::span<const model::Op> ops);
// An op tuple read back: TypeError for a non-tuple (or a range that is not a
// tuple), ValueError for a wrong length or "invalid op tag {}; expected
// equal, delete or insert"; the ranges are taken as they are.
py::Result<model::Op> op_arg(py::Borrowed obj);
// "unified" or "side_by_side", ASCII capitals lowered and "-" read as "_";
// else ValueError "invalid layout {quoted}; expected unified, side_by_side".
py::Result<model::DiffLayout> layout(std::string_view text);
// None, or a tuple of two str (old title, new title).
py::Result<std::optional<std::pair<std::string, std::string>>> titles_arg(py::Borrowed obj);
// Applies the options the view classes share; the layout is parsed first and
// its error leaves the view unchanged.
py::Result<py::Unit> configure(model::DiffView& view, std::string_view layout_text, bool line_numbers, bool wrap,
                               std::size_t context, std::optional<std::pair<std::string, std::string>> titles,
                               bool emphasis);
// A tuple of two non-negative ints.
py::Result<model::Range> range_arg(py::Borrowed obj);

}  // namespace pyvorn_native::ext::diff
