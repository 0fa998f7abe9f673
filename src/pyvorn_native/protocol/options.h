// The Python class ConsoleOptions ("pyvorn.console.ConsoleOptions") and the
// named tuple type ConsoleDimensions, with their conversions from and to the
// engine's render options.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pyvorn_native/py/py.h"
#include "pyvorn_native/renderable/state.h"
#include "vorn/console.h"

namespace pyvorn_native::protocol {

// The native value of a Python ConsoleOptions. Justify and overflow are kept
// as the texts that were given (already checked).
struct ConsoleOptions {
  std::optional<std::size_t> height;
  std::string encoding = "utf-8";
  std::optional<std::string> justify;
  std::optional<std::string> overflow;
  std::size_t width = 0;        // size: the console's width
  std::size_t size_height = 0;  // size: the console's height
  std::size_t min_width = 1;
  std::size_t max_width = 0;
  std::size_t max_height = 0;
  bool legacy_windows = false;
  bool is_terminal = false;
  std::optional<bool> no_wrap;
  std::optional<bool> highlight;
  std::optional<bool> markup;

  // From the engine's render options and the ambient settings of the current
  // render (size, encoding, terminal and legacy flags, highlight and markup
  // overrides come from `ambient`; max_height is the options' height when set,
  // else the ambient max_height).
  static ConsoleOptions from_core(const vorn::ConsoleOptions& options, const renderable::Ambient& ambient);
  // Engine render options for a render: MemoryError when a size exceeds 65536
  // (checked as min_width, max_width, width, height, max_height, console
  // height); ValueError for a bad justify or overflow text.
  py::Result<vorn::ConsoleOptions> to_core() const;
};

// The native value of `obj` when it is a ConsoleOptions, else null.
const ConsoleOptions* as_options(py::Borrowed obj);
// A new Python ConsoleOptions.
py::Result<py::Ref> to_python(ConsoleOptions options);
// from_core, then a new Python object.
py::Result<py::Ref> options_to_python(const vorn::ConsoleOptions& options, const renderable::Ambient& ambient);

// The ConsoleDimensions type (created on first use, once per process).
py::Result<py::Borrowed> console_dimensions_type();
// A new ConsoleDimensions(width, height).
py::Result<py::Ref> console_dimensions(std::size_t width, std::size_t height);

// "None" or the text in single quotes, without escaping.
std::string py_str(const std::optional<std::string>& text);

// The protocol registration step: ConsoleOptions, Measurement,
// ConsoleDimensions, in that order. ConsoleDimensions is a named tuple, made
// on first use (it needs the collections module): the step lists it in
// `__all__` and the module's __getattr__ makes it through lazy_attr.
py::Result<py::Unit> register_(PyObject* module);
// The attribute `name` when it is one this step makes on first use, else
// nothing.
std::optional<py::Result<py::Ref>> lazy_attr(std::string_view name);

}  // namespace pyvorn_native::protocol
