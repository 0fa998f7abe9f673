// The Python class CliError and the function suggest.
#include "pyvorn_native/ext/cli_doc/classes.h"
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/diagnostic/classes.h"
#include "vorn/protocol.h"

namespace pyvorn_native::ext::cli_doc {

using model::error::CliError;
using model::error::CliErrorKind;
using py::Borrowed;
using py::Ref;

namespace {

// Reads an optional list argument: null and None both mean an empty list. An error from the
// conversion gets the argument's name attached before it is returned.
py::Result<std::vector<std::string>> optional_strings(Borrowed obj, const char* name) {
  if (!obj || obj.is_none()) return std::vector<std::string>();
  py::Result<std::vector<std::string>> r = common::strings(obj);
  if (!r) {
    py::Error e = std::move(r).error();
    e.while_processing(name);
    return py::err(std::move(e));
  }
  return r;
}

// Checks the kind before touching the iterables, so an unknown kind is reported even if
// suggestions or possible_values is bad too. Of those two, suggestions is read first and its error
// wins.
py::Result<PyCliError> error_new(std::string kind, std::string message, std::optional<std::string> argument,
                                 std::optional<std::string> value, Borrowed suggestions, Borrowed possible_values,
                                 std::optional<std::string> usage, std::optional<std::string> help_flag) {
  // Lookup works on a normalised copy, which makes case and hyphens irrelevant: "Missing-Value" is
  // looked up as "missing_value". The original kind is kept because the error message below quotes
  // what the caller typed.
  std::string normal = kind;
  for (char& c : normal) {
    // Only ASCII letters are folded, independent of the locale: 'M' is 77, and 77 - 65 + 97 gives
    // 109, 'm'. Other bytes, including those of multi-byte UTF-8 characters, pass through
    // unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  std::optional<CliErrorKind> k = model::error::kind_from_name(normal);
  if (!k) {
    std::string names;
    // The separator goes before each name except the first, when names is still empty, so the list
    // has no leading or trailing comma.
    for (std::string_view n : model::error::KIND_NAMES) names += (names.empty() ? "" : ", ") + std::string(n);
    return py::err(py::value_error("invalid error kind " + vorn::protocol::quote_literal(kind) + "; expected " + names));
  }
  CliError e;
  e.kind = *k;
  e.message = std::move(message);
  e.argument = std::move(argument);
  e.value = std::move(value);
  e.usage = std::move(usage);
  e.help_flag = std::move(help_flag);
  py::Result<std::vector<std::string>> s = optional_strings(suggestions, "suggestions");
  if (!s) return py::err(std::move(s).error());
  e.suggestions = std::move(*s);
  py::Result<std::vector<std::string>> p = optional_strings(possible_values, "possible_values");
  if (!p) return py::err(std::move(p).error());
  e.possible_values = std::move(*p);
  return PyCliError{std::move(e)};
}

// Reads a required list for the classmethods and suggest. Unlike optional_strings it gives None no
// special meaning. It goes through string_sequence, which refuses a bare str; otherwise "abc"
// would be taken as the three candidates "a", "b" and "c".
py::Result<std::vector<std::string>> sequence(Borrowed obj, const char* name) {
  py::Result<std::vector<std::string>> r = detail::string_sequence(obj);
  if (!r) {
    py::Error e = std::move(r).error();
    e.while_processing(name);
    return py::err(std::move(e));
  }
  return r;
}

// The candidates are converted before the model is called, so a bad item fails with an error that
// names "candidates" and no CliError is built.
py::Result<PyCliError> unknown_argument(py::TypeArg, std::string argument, Borrowed candidates) {
  auto c = sequence(candidates, "candidates");
  if (!c) return py::err(std::move(c).error());
  return PyCliError{CliError::unknown_argument(std::move(argument), *c)};
}
py::Result<PyCliError> unknown_subcommand(py::TypeArg, std::string name, Borrowed candidates) {
  auto c = sequence(candidates, "candidates");
  if (!c) return py::err(std::move(c).error());
  return PyCliError{CliError::unknown_subcommand(std::move(name), *c)};
}
// Here the list is moved into the error instead of being matched against, as it is the set of
// values to show.
py::Result<PyCliError> invalid_value(py::TypeArg, std::string argument, std::string value, Borrowed possible) {
  auto p = sequence(possible, "possible");
  if (!p) return py::err(std::move(p).error());
  return PyCliError{CliError::invalid_value(std::move(argument), std::move(value), std::move(*p))};
}
// Has no Python object to convert, so it returns a plain value instead of a Result. Only kind and
// argument are set; the message and the other fields keep the model's defaults.
PyCliError missing_value(py::TypeArg, std::string argument) {
  CliError e;
  e.kind = CliErrorKind::MissingValue;
  e.argument = std::move(argument);
  return PyCliError{std::move(e)};
}
py::Result<PyCliError> missing_required(py::TypeArg, Borrowed arguments) {
  auto a = sequence(arguments, "arguments");
  if (!a) return py::err(std::move(a).error());
  return PyCliError{CliError::missing_required(*a)};
}

// The name comes from the stored enum, not from the constructor's text, so an error made with
// "Missing-Value" reads back in the spelling kind_name uses.
std::string error_kind(const PyCliError& e) { return std::string(model::error::kind_name(e.core.kind)); }
std::optional<std::string> error_argument(const PyCliError& e) { return e.core.argument; }
// Makes a Python list from the stored strings on each access, so editing the returned list does
// not change the error.
py::Result<Ref> error_suggestions(const PyCliError& e) { return py::new_str_list(e.core.suggestions); }
// The code is a constant of the model and the same for every kind, which is why the instance is
// ignored.
int error_exit_code(const PyCliError&) { return CliError::EXIT_CODE; }
std::string error_headline(const PyCliError& e) { return e.core.headline(); }
// Wraps the model's diagnostic together with the display settings a PyDiagnostic needs: expanded
// view, folding on overflow, and no value for the optional second member.
diagnostic::PyDiagnostic error_to_diagnostic(const PyCliError& e) {
  return diagnostic::PyDiagnostic{e.core.to_diagnostic(), std::nullopt, diagnostic::model::View::Expanded,
                                  diagnostic::model::OverflowPolicy::Fold};
}

py::Result<Ref> suggest_fn(std::string input, Borrowed candidates) {
  auto c = sequence(candidates, "candidates");
  if (!c) return py::err(std::move(c).error());
  return py::new_str_list(model::error::suggest(input, *c));
}

}  // namespace

// Takes the whole command instead of a candidate list, leaving it to the model to find what the
// argument can be compared with.
PyCliError unknown_of(const PyCommandSpec& spec, std::string argument) {
  return PyCliError{CliError::unknown_in(spec.core, std::move(argument))};
}

// An error is printed as the diagnostic made from it, built afresh on each call. The cast to the
// base pointer is written out so that only the step into Result is left to implicit conversion.
// This body has no failing path of its own.
py::Result<std::unique_ptr<vorn::Renderable>> cli_error_renderable(const PyCliError& e) {
  return std::unique_ptr<vorn::Renderable>(std::make_unique<vorn_ext::diagnostic::Diagnostic>(e.core.to_diagnostic()));
}

const py::Class<PyCliError>& cli_error_class() {
  // The headline function serves both as the headline getter and as str(), so str(error) and
  // error.headline give the same text.
  static const py::Class<PyCliError> cls(
      "pyvorn.ext.cli_doc.CliError",
      "`CliError(kind, message=\"\", *, argument=None, value=None,\nsuggestions=(), possible_values=(), usage=None, "
      "help_flag=None)`: a\ncommand-line error that renders as a diagnostic with \"did you mean\"\nsuggestions. The "
      "constructors below build the usual ones.",
      {
          py::init<&error_new>("CliError(kind, message=\"\", *, argument=None, value=None, suggestions=None, "
                               "possible_values=None, usage=None, help_flag=None)"),
          py::classmethod<&unknown_argument>("unknown_argument", "unknown_argument($cls, argument, candidates)", "The error of an unknown `argument`, suggesting the nearest of\n" "`candidates`."),
          py::classmethod<&unknown_subcommand>("unknown_subcommand", "unknown_subcommand($cls, name, candidates)", "The error of an unknown subcommand `name`, suggesting the nearest of\n" "`candidates`."),
          py::classmethod<&invalid_value>("invalid_value", "invalid_value($cls, argument, value, possible)", "The error of a `value` that `argument` does not take, listing the\n" "`possible` ones."),
          py::classmethod<&missing_value>("missing_value", "missing_value($cls, argument)", "The error of `argument` given without its value."),
          py::classmethod<&missing_required>("missing_required", "missing_required($cls, arguments)", "The error of required `arguments` that were not given."),
          py::getter<&error_kind>("kind", ""),
          py::getter<&error_argument>("argument", ""),
          py::getter<&error_suggestions>("suggestions", ""),
          py::getter<&error_exit_code>("exit_code", "2, as argument parsers exit with on a usage error."),
          py::getter<&error_headline>("headline", "The one-line message."),
          py::str<&error_headline>(),
          py::method<&error_to_diagnostic>("to_diagnostic", "to_diagnostic($self)", "The error as a `Diagnostic`."),
      });
  return cls;
}

// Like the class getters, this keeps its table in a static, so the definitions live on after
// registration has finished.
const py::Functions& suggest_functions() {
  static const py::Functions fns{{
      py::function<&suggest_fn>("suggest", "suggest(input, candidates)",
                                "`suggest(input, candidates)`: the candidates close to `input`, best\nfirst "
                                "(Jaro-Winkler), for \"did you mean\"."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::cli_doc
