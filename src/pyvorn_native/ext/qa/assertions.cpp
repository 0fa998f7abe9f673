// assert_str_eq, assert_json_eq, assert_render_eq, render_snapshot and
// accessible_text.
#include <algorithm>
#include <optional>
#include <string>

#include "pyvorn_native/ext/diagnostic/classes.h"
#include "pyvorn_native/ext/qa/functions.h"
#include "pyvorn_native/ext/qa/shared.h"
#include "pyvorn_native/ext/tables/tables.h"
#include "pyvorn_native/ext/terminal/target.h"
#include "pyvorn_native/ext/widgets/group.h"
#include "pyvorn_native/text/text.h"
#include "vorn_ext/a11y/semantic.h"
#include "vorn_ext/diff/assert.h"
#include "vorn_ext/diff/view.h"
#include "vorn_ext/qa/helpers.h"
#include "vorn_ext/qa/snapshot.h"
#include "vorn_ext/target.h"
#include "vorn/json.h"

namespace pyvorn_native::ext::qa {

using py::Borrowed;
using py::Ref;

namespace {

// Raises the assertion of two differing texts, `old_text` as the old side.
py::Error difference(std::string_view expression, std::string_view old_text, std::string_view new_text,
                     std::string old_title, std::string new_title, const std::optional<std::string>& message) {
  // Equal texts are not expected here: the callers in this file compare first and return early, so
  // the diff is built only for a failed assertion.
  vorn_ext::diff::DiffView view = vorn_ext::qa::inert_diff(old_text, new_text);
  view.titles(std::move(old_title), std::move(new_title));
  return assertion(expression, view, message);
}

py::Result<py::Unit> assert_str_eq(std::string_view left, std::string_view right, std::optional<std::string> message) {
  // The two strings are compared as they stand, with no normalisation, so a trailing space or a
  // final newline alone is enough to fail.
  if (left == right) return py::Unit{};
  return py::err(difference("left == right", left, right, "left", "right", message));
}

// Compares the serialised texts, not the Python objects: two values count as equal when
// `pretty_json` writes them identically. A value that cannot be serialised gives its own error
// instead of an assertion, the left one being tried first.
py::Result<py::Unit> assert_json_eq(Borrowed left, Borrowed right, std::optional<std::string> message) {
  py::Result<std::string> a = pretty_json(left);
  if (!a) return py::err(std::move(a).error());
  py::Result<std::string> b = pretty_json(right);
  if (!b) return py::err(std::move(b).error());
  if (*a == *b) return py::Unit{};
  return py::err(difference("left == right", *a, *b, "left", "right", message));
}

py::Result<py::Unit> assert_render_eq(Borrowed obj, std::string_view expected, std::size_t width,
                                      std::optional<std::string> message) {
  // The same `width` goes to the console scope and to the plain render. An error raised while
  // rendering is passed on unchanged, so it is not mistaken for a mismatch.
  py::Result<std::string> rendered =
      with_renderable<std::string>(obj, width, [&](const vorn::Renderable& r) -> py::Result<std::string> {
        return vorn_ext::diff::render_plain(r, width);
      });
  if (!rendered) return py::err(std::move(rendered).error());
  // Only the expected text is normalised here; the other side is compared as `render_plain`
  // returned it. An expected literal may therefore differ from the render in whatever `normalize`
  // evens out.
  const std::string want = vorn_ext::diff::normalize(expected);
  if (want == *rendered) return py::Unit{};
  // Expected is the old side and rendered the new one, so added lines in the diff are what the
  // render produced beyond the expectation.
  return py::err(difference("rendered == expected", want, *rendered, "expected", "rendered", message));
}

// The largest width a render target takes.
constexpr std::size_t MAX_SNAPSHOT_WIDTH = 65536;

// A given target decides the width and `width` is then ignored; without one, a default target is
// made and takes its width from the argument.
py::Result<Ref> render_snapshot(Borrowed obj, Borrowed target, std::size_t width) {
  vorn_ext::target::RenderTarget t;
  if (target && !target.is_none()) {
    const vorn_ext::target::RenderTarget* given = terminal::as_render_target(target);
    if (!given) {
      py::Error e = py::not_an_instance(target, "RenderTarget");
      e.while_processing("target");
      return py::err(std::move(e));
    }
    // The target is copied, so the capture below reads this local value and not the Python
    // object's own.
    t = *given;
  } else {
    // Keeps the width in range instead of raising: 0 becomes 1, 80 stays 80 and 70000 becomes
    // 65536.
    t.width = std::clamp<std::size_t>(width, 1, MAX_SNAPSHOT_WIDTH);
  }
  // `t.width` is used here rather than `width`, so the object is prepared at the width the capture
  // renders at, also when the caller gave a target.
  py::Result<vorn_ext::qa::RenderSnapshot> snapshot = with_renderable<vorn_ext::qa::RenderSnapshot>(
      obj, t.width, [&](const vorn::Renderable& r) -> py::Result<vorn_ext::qa::RenderSnapshot> {
        return vorn_ext::qa::RenderSnapshot::capture(t, r);
      });
  if (!snapshot) return py::err(std::move(snapshot).error());
  return from_json(snapshot->to_json());
}

// Tries the specific kinds in turn and returns from the first that matches; the plain semantic
// render at the end takes what is left. The specific branches must stay before it, or tables and
// diagnostics would lose their own wording.
py::Result<std::string> accessible_text(Borrowed obj, std::size_t width) {
  namespace semantic = vorn_ext::a11y::semantic;
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::string_view> markup = py::from_python<std::string_view>(obj);
    if (!markup) return py::err(std::move(markup).error());
    return semantic::accessible_text(*markup);
  }
  // `peek` has three outcomes: an error, a null pointer for an object that is not a text, and a
  // pointer to the text. Null is no failure, so the search goes on.
  py::Result<const text::Text*> t = text::peek(obj);
  if (!t) return py::err(std::move(t).error());
  if (*t) return semantic::accessible_text((*t)->core());
  if (const tables::PyTableData* table = py::instance_value<tables::PyTableData>(obj)) {
    // The shared borrow lasts until the return, so the table cannot be borrowed for mutation while
    // its text is built. If a mutable borrow is already active, the call fails before `core` is
    // read.
    py::SharedBorrow hold(obj.get());
    if (!hold.ok()) return py::err(py::already_mutably_borrowed());
    return table->core.accessible_text(width);
  }
  if (py::instance_value<tables::PyStreamingTable>(obj)) return tables::streaming_accessible_text(obj, width);
  // An empty optional means that the object is not of this kind, and the next check follows.
  if (std::optional<std::string> badge = widgets::accessible_text(obj, width)) return std::move(*badge);
  if (const diagnostic::PyDiagnostic* d = py::instance_value<diagnostic::PyDiagnostic>(obj)) {
    py::SharedBorrow hold(obj.get());
    if (!hold.ok()) return py::err(py::already_mutably_borrowed());
    return d->core.accessible_text(width);
  }
  return with_renderable<std::string>(obj, width, [&](const vorn::Renderable& r) -> py::Result<std::string> {
    return semantic::semantic_text(r, width);
  });
}

}  // namespace

const py::Functions& accessible_text_function() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const py::Functions fns{{
      py::function<&accessible_text>(
          "accessible_text", "accessible_text(renderable, width=80)",
          "`accessible_text(renderable, width=80)`: linear text for a screen\nreader. Tables become `header: value` "
          "records, badges and diagnostics\nkeep their words; anything else is rendered plainly with decoration\n"
          "dropped (`semantic_text`)."),
  }};
  return fns;
}

const py::Functions& comparison_functions() {
  static const py::Functions fns{{
      py::function<&render_snapshot>(
          "render_snapshot", "render_snapshot(renderable, *, target=None, width=80)",
          "`render_snapshot(renderable, *, target=None, width=80)`: vorn-ext's\n`RenderSnapshot` of a render (schema "
          "version, size, plain and ANSI text,\nand every segment's text, colours, attributes and link) as a dict."),
      py::function<&assert_render_eq>(
          "assert_render_eq", "assert_render_eq(renderable, expected, width=80, message=None)",
          "`assert_render_eq(renderable, expected, width=80, message=None)`: render\nplainly at `width` (trailing "
          "spaces and blank lines dropped) and compare\nwith `expected` (`assert_render_eq!`)."),
      py::function<&assert_str_eq>(
          "assert_str_eq", "assert_str_eq(left, right, message=None)",
          "`assert_str_eq(left, right, message=None)`: raise `AssertionError` with\na rendered line diff when the "
          "strings differ (`assert_vorn_eq!`)."),
      py::function<&assert_json_eq>(
          "assert_json_eq", "assert_json_eq(left, right, message=None)",
          "`assert_json_eq(left, right, message=None)`: compare two JSON-able\nvalues as pretty JSON "
          "(`assert_vorn_json_eq!`)."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::qa
