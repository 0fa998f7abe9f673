// The native values of the diagnostics group's Python classes and the
// argument converters they share (each class is defined in one file; the
// others use its value type and class getter).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "vorn_ext/diagnostic/diagnostic.h"
#include "vorn_ext/diagnostic/hyperlink.h"

namespace pyvorn_native::ext::diagnostic {

namespace model = vorn_ext::diagnostic;
using model::hyperlink::Hyperlinker;

struct PyHyperlinker {
  Hyperlinker core;
};
// One link found by Hyperlinker.find, with character offsets.
struct PyFoundLink {
  std::string url;
  std::size_t start = 0;
  std::size_t end = 0;
};
struct PyNumberHighlighter {};
struct PyLocation {
  model::Location core;
};
// Character indices of one source turned into byte offsets without walking
// the source from its start for each one: the byte offset of every 64th
// character is kept (nothing for ASCII text, whose offsets are its indices).
class SourceOffsets {
 public:
  explicit SourceOffsets(std::string_view text);
  // common::byte_offset of `text`, the text this was made from: a negative
  // index counts from the end, and the result is clamped to the text.
  std::size_t byte_of(std::string_view text, std::int64_t index) const;

 private:
  static constexpr std::size_t STEP = 64;
  std::size_t chars_ = 0;
  bool ascii_ = true;
  std::vector<std::size_t> every_;  // the byte offsets of characters 0, STEP, 2 * STEP, ...
};

struct PySourceSnippet {
  model::SourceSnippet core;
  // Made when a span is added after construction, so that many spans over a
  // long source cost time linear in the source and the spans.
  std::optional<SourceOffsets> offsets;
};
struct PySuggestion {
  model::Suggestion core;
};
// The engine diagnostic, and the hyperlinker, view and overflow policy as
// last set from Python (always equal to those inside the engine value).
struct PyDiagnostic {
  model::Diagnostic core;
  std::optional<Hyperlinker> hyperlinker;
  model::View view = model::View::Compact;
  model::OverflowPolicy overflow = model::OverflowPolicy::Fold;
};

const py::Class<PyHyperlinker>& hyperlinker_class();
const py::Class<PyFoundLink>& found_link_class();
const py::Class<PyNumberHighlighter>& number_highlighter_class();
const py::Class<PyLocation>& location_class();
const py::Class<PySourceSnippet>& source_snippet_class();
const py::Class<PySuggestion>& suggestion_class();
const py::Class<PyDiagnostic>& diagnostic_class();

// The renderable the console prints for a Diagnostic: a copy of its engine value.
std::unique_ptr<vorn::Renderable> diagnostic_renderable(const PyDiagnostic& d);

// ---- converters

// Enumerated names, matched after ASCII lower-casing and reading '-' as '_';
// an unknown name raises ValueError "invalid {word} {quoted}; expected {names}".
py::Result<model::Level> level(std::string_view name);
py::Result<model::View> view(std::string_view name);
py::Result<model::OverflowPolicy> overflow_policy(std::string_view name);
std::string_view view_name(model::View view);

// A Location, a str path, or a tuple (path, line) or (path, line, column).
py::Result<model::Location> location_arg(py::Borrowed obj);
// A str (a message without an edit) or a Suggestion (copied).
py::Result<model::Suggestion> suggestion_arg(py::Borrowed obj);
// A copy of a Diagnostic's engine value, under a shared borrow.
py::Result<model::Diagnostic> diagnostic_arg(py::Borrowed obj);
// None or absent: none; a bool: the default hyperlinker with `enabled` set to
// it; a Hyperlinker: a copy of it; else TypeError "'{}' object is not an
// instance of 'Hyperlinker'".
py::Result<std::optional<Hyperlinker>> hyperlinker_arg(py::Borrowed obj);
// DiagnosticSpanError "source span is outside UTF-8 boundaries".
py::Error span_error();
// `cls(message, **kwargs, level=level_name)` for Diagnostic.error and
// Diagnostic.warning; ValueError when the keywords already hold a level. The
// caller's mapping is not changed.
py::Result<py::Ref> with_level(py::TypeArg cls, std::string_view level_name, std::string message,
                               py::Borrowed kwargs);

}  // namespace pyvorn_native::ext::diagnostic
