// The accessibility-policy converters of the terminal group, shared with the
// other classes that take a `policy`, a symbol set or a status name.
#pragma once

#include <optional>
#include <string_view>

#include "pyvorn_native/py/error.h"
#include "vorn_ext/a11y/policy.h"

namespace vorn {
class Theme;
}  // namespace vorn

namespace pyvorn_native::ext::terminal {

// Absent or None: no policy; an AccessibilityPolicy: a copy of its value;
// anything else TypeError.
py::Result<std::optional<vorn_ext::a11y::policy::AccessibilityPolicy>> policy_arg(py::Borrowed obj);
// "unicode", "ascii", "words" (ASCII capitals lowered, "-" read as "_"); else
// ValueError "invalid symbols {quoted}; expected unicode, ascii, words".
py::Result<vorn_ext::a11y::policy::SymbolSet> symbol_set(std::string_view text);
// "ok", "warning", "error", "info", "pending", "skipped", normalised the same
// way; else ValueError "invalid status {quoted}; expected ok, warning, error,
// info, pending, skipped".
py::Result<vorn_ext::a11y::policy::StatusKind> status(std::string_view text);

// A theme argument: absent or None gives the default theme, a Python Theme a
// copy of its styles; anything else TypeError.
py::Result<vorn::Theme> engine_theme(py::Borrowed obj);
// A new Python Theme (pyvorn.theme.Theme) of the engine theme's styles, names
// sorted, built without inheriting the default styles.
py::Result<py::Ref> py_theme(const vorn::Theme& theme);

}  // namespace pyvorn_native::ext::terminal
