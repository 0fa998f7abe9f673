// The pieces the confirm dialog, pager, text input and form files share: the
// one-character rule, argument conversion naming the argument, the run
// methods, and the text input's snapshot (the form builds its text fields
// from it). Not a public header.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pyvorn_native/interact/frame.h"
#include "pyvorn_native/py/value.h"

namespace vorn_interact::components::input {
class Input;
}

namespace pyvorn_native::interact {

// The one character of `text`; ValueError "{role} must be one character, got
// {quoted text}" unless it is exactly one Unicode scalar value.
py::Result<char32_t> one_char(std::string_view text, std::string_view role);
// A character in single quotes, escaped like `quoted`.
std::string quoted_char(char32_t c);

// `obj` converted to T; a failure names the argument.
template <typename T>
py::Result<T> arg_as(py::Borrowed obj, std::string_view name) {
  py::Result<T> v = py::From<T>::convert(obj);
  if (!v) {
    py::Error e = std::move(v).error();
    e.while_processing(name);
    return py::err(std::move(e));
  }
  return v;
}

// ---- the text input

struct InputBuild {
  std::string prompt;
  std::string value;
  std::optional<std::string> placeholder, default_, help;
  std::optional<char32_t> mask;
  PyValue validate;  // empty: none
  std::vector<std::string> history;
  std::vector<std::pair<std::string, std::optional<std::string>>> suggestions;
  bool has_suggestions = false;
  std::size_t limit = 5;

  // The engine input (the interpreter lock need not be held).
  std::unique_ptr<vorn_interact::components::input::Input> input() const;
};

// Whether `obj` is an Input.
bool is_input(py::Borrowed obj);
// The snapshot of an Input object.
py::Result<InputBuild> input_prepare(py::Borrowed obj);
// A new Input object from checked arguments, as the form's text and masked
// fields make them.
py::Result<py::Ref> new_input(std::string prompt, std::string value, std::optional<std::string> placeholder,
                              std::optional<std::string> default_, std::optional<std::string> help, bool password,
                              py::Borrowed validate);

}  // namespace pyvorn_native::interact
