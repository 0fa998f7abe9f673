// The native values of the documentation toolkit's Python classes, shared by
// the files that define them (each class is defined in one file; others use
// its value type and class getter).
#pragma once

#include <string>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "vorn_ext/cli_doc/completion.h"
#include "vorn_ext/cli_doc/config.h"
#include "vorn_ext/cli_doc/error.h"
#include "vorn_ext/cli_doc/help.h"
#include "vorn_ext/cli_doc/precedence.h"
#include "vorn_ext/cli_doc/spec.h"

namespace pyvorn_native::ext::cli_doc {

namespace model = vorn_ext::cli_doc;

struct PyArgSpec {
  model::ArgSpec core;
};
struct PyCommandSpec {
  model::CommandSpec core;
};
struct PyHelpView {
  model::help::HelpView core;
};
struct PyMarkdownReference {
  model::CommandSpec core;
};
struct PyCompletionCatalog {
  model::completion::CompletionCatalog core;
};
struct PyCliError {
  model::error::CliError core;
};
struct PyConfigEntry {
  model::config::ConfigEntry core;
};
struct PyConfigReference {
  model::config::ConfigReference core;
};
struct PyConfigLayer {
  model::precedence::Layer core;
};
struct PyPrecedence {
  model::precedence::Precedence core;
};
struct PyPrecedenceExplanation {
  model::precedence::Explanation core;
};

const py::Class<PyArgSpec>& arg_spec_class();
const py::Class<PyCommandSpec>& command_spec_class();
const py::Class<PyHelpView>& help_view_class();
const py::Class<PyMarkdownReference>& markdown_reference_class();
const py::Class<PyCompletionCatalog>& completion_catalog_class();
const py::Class<PyCliError>& cli_error_class();
const py::Class<PyConfigEntry>& config_entry_class();
const py::Class<PyConfigReference>& config_reference_class();
const py::Class<PyConfigLayer>& config_layer_class();
const py::Class<PyPrecedence>& precedence_class();
const py::Class<PyPrecedenceExplanation>& precedence_explanation_class();

// The module function suggest.
const py::Functions& suggest_functions();

// The renderables the console prints for the printable classes.
std::unique_ptr<vorn::Renderable> help_view_renderable(const PyHelpView& v);
std::unique_ptr<vorn::Renderable> markdown_reference_renderable(const PyMarkdownReference& v);
std::unique_ptr<vorn::Renderable> completion_catalog_renderable(const PyCompletionCatalog& v);
py::Result<std::unique_ptr<vorn::Renderable>> cli_error_renderable(const PyCliError& v);
std::unique_ptr<vorn::Renderable> config_reference_renderable(const PyConfigReference& v);
std::unique_ptr<vorn::Renderable> precedence_renderable(const PyPrecedence& v);
std::unique_ptr<vorn::Renderable> precedence_explanation_renderable(const PyPrecedenceExplanation& v);

// CommandSpec.config_reference and CommandSpec.unknown, defined with their
// result classes.
PyConfigReference config_reference_of(const PyCommandSpec& spec);
PyCliError unknown_of(const PyCommandSpec& spec, std::string argument);

namespace detail {

// A sequence of str: a single str is refused with TypeError, any other
// iterable must yield str items.
py::Result<std::vector<std::string>> string_sequence(py::Borrowed obj);
// A tuple's item as a str.
py::Result<std::string> tuple_str(py::Borrowed tuple, Py_ssize_t index);

}  // namespace detail

}  // namespace pyvorn_native::ext::cli_doc
