// The renderable classes (Rule, Padding, Align, VerticalCenter, Constrain,
// Styled, Group, Renderables, Columns, Tree, Layout, Bar, Spinner, with Table
// and Panel added by the module entry itself) and the routines they share.
//
// Each class keeps its arguments as given (or as checked native values) and
// builds a new engine renderable every time it is printed or measured.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "vorn/protocol.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"

namespace vorn {
class Console;
struct ConsoleOptions;
}  // namespace vorn

namespace pyvorn_native::renderables {

using Segments = std::vector<vorn::Segment>;

// Adds the classes and functions in their fixed order: Rule, Padding, Align,
// VerticalCenter, Constrain, Styled, Group, Renderables, group,
// measure_renderables, Columns, Tree, the layout group, Bar, the spinner group.
py::Result<py::Unit> register_(PyObject* module);
// An attribute the step makes on first use (the layout's named tuples,
// SPINNERS), or nothing for any other name.
std::optional<py::Result<py::Ref>> lazy_attr(std::string_view name);
// Table, then Panel (the module entry adds them before the text classes).
py::Result<py::Unit> register_table(PyObject* module);
py::Result<py::Unit> register_panel(PyObject* module);

// The object a wrapper or group ends with: a Styled's or Constrain's
// renderable, the last element of a Group; null for anything else.
py::Borrowed end_child(py::Borrowed obj);

// Console markup that gives back the text: its base style and spans as tags
// (names as names, styles as their definitions; "none" and empty ones left
// out), the plain text escaped; tags open at the end are left open.
std::string text_markup(const vorn::Text& text);

// The renderable's lines at the options' max_width (none at width 0), with
// `style` laid under every segment; every line fitted to the width with
// `pad`, else only the lines that are too wide cropped; with a height in the
// options, exactly that many lines. With `keep_long` (overflow "ignore", soft
// wrapping) a line wider than the width is left whole.
vorn::Lines render_lines(const vorn::Renderable& renderable, const vorn::Console& console,
                         const vorn::ConsoleOptions& options, const std::optional<vorn::Style>& style, bool pad,
                         bool keep_long = false);
// The lines joined by "\n" segments (none after the last).
Segments join_lines(vorn::Lines lines);
// The segments split into lines (a final line break gives no empty line).
vorn::Lines split_lines(Segments segments);

// The concrete style of a style argument: the null style when there is none
// or the console cannot resolve it.
vorn::Style resolve_style(const vorn::Console& console, const std::optional<vorn::StyleType>& style);

// A style argument kept as the object given: None (or absent) is kept as
// null; a Style or str is kept; anything else fails with TypeError "style
// must be a str or a Style".
py::Result<py::Ref> style_object(py::Borrowed value);
// The style value of a kept style object (none for null or None).
py::Result<std::optional<vorn::StyleType>> style_value(const py::Ref& style);

// A style argument checked by parsing it now (StyleSyntaxError, or TypeError
// "style must be a str or a Style") and kept as given: a name stays a name.
// None (or absent) gives none.
py::Result<std::optional<vorn::StyleType>> checked_style(py::Borrowed value);
// A kept style value for Python: the name as a str, or a new Style.
py::Result<py::Ref> style_type_to_py(const vorn::StyleType& style);
// The concrete style of a kept value: a name is parsed as a definition.
py::Result<vorn::Style> parsed_style(const vorn::StyleType& style);

// A title, caption or subtitle: unset, console markup source, or a copy of
// a Text.
using Label = std::variant<std::monostate, std::string, vorn::Text>;
// None (or absent): unset; a Text: a copy; a str: kept as markup source;
// anything else: TypeError with `message`.
py::Result<Label> label_arg(py::Borrowed value, const char* message);
// None, the str, or a new Text (end "\n").
py::Result<py::Ref> label_to_py(const Label& label);

// The height a renderer fills when the options fix none: the console height
// of the print in progress, else the rendering console's own.
std::size_t ambient_height(const vorn::Console& console, const vorn::ConsoleOptions& options);

// Each instance of the renderable classes reports its Python objects to the
// collector through these.
inline int visit_all(visitproc, void*) { return 0; }
template <typename... R>
int visit_all(visitproc visit, void* arg, const py::Ref& first, const R&... rest) {
  if (int e = first.visit(visit, arg)) return e;
  return visit_all(visit, arg, rest...);
}

}  // namespace pyvorn_native::renderables
