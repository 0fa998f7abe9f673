// The command documentation toolkit's Python classes (module
// "pyvorn.ext.cli_doc"): ArgSpec, CommandSpec, HelpView, MarkdownReference,
// CompletionCatalog, CliError, suggest, ConfigEntry, ConfigReference,
// ConfigLayer, Precedence, PrecedenceExplanation and the constants
// HELP_STYLES, HELP_STACK_BELOW and COMPLETION_SHELLS.
#pragma once

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::ext::cli_doc {

// Adds the classes, the function and the constants in their fixed order,
// stopping at the first failure.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::ext::cli_doc
