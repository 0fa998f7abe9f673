// Argument binding from a text signature.
//
// A `Signature` is parsed once from the text signature that Python shows, for
// example
//   split($self, separator="\n", *, include_separator=False, allow_blank=False)
// It knows each parameter's name, whether it may be passed by position or by
// keyword (`/` and `*` markers), `*args`, `**kwargs`, and its default. Defaults
// that are plain literals (None, True, False, numbers, strings) become Python
// values and are converted like passed arguments; any other default text (such
// as `Style()`) marks the parameter optional, and the C++ parameter must then
// accept an omitted value (std::optional, Borrowed).
//
// `bind` matches one vectorcall (METH_FASTCALL | METH_KEYWORDS) to the
// parameters with the interpreter's own messages ("f() missing 1 required
// positional argument: 'x'", "got an unexpected keyword argument", ...).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::py {

struct Param {
  enum class Kind { Normal, VarArgs, VarKw };
  Kind kind = Kind::Normal;
  std::string name;
  Ref interned;        // the name as an interned str, for fast keyword lookup
  Ref default_value;   // a literal default, or null
  bool has_default = false;
  bool positional = true;   // may be passed by position
  bool keyword = true;      // may be passed by keyword
};

class Signature {
 public:
  // Parses `text`; on a malformed text the result's error() is set.
  static Signature parse(std::string_view text);

  const std::string& error() const { return error_; }
  const std::string& text() const { return text_; }
  const std::string& name() const { return name_; }
  // The name used in messages: "split" or, once known, "Text.split".
  const std::string& display_name() const { return display_; }
  void set_display_name(std::string n) { display_ = std::move(n); }

  // One entry per C++ parameter, in text order; *args and **kwargs are
  // entries of their own kind.
  const std::vector<Param>& params() const { return params_; }
  size_t slot_count() const { return params_.size(); }

  // Fills `out` (slot_count() entries) with borrowed objects: the passed
  // argument, the literal default, or null for an omitted one without a
  // literal default. The *args / **kwargs slots get new tuples / dicts kept
  // alive by `owned`. Returns false with a Python error set on a mismatch.
  bool bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out,
            std::vector<Ref>& owned) const;
  // The same for the tuple-and-dict calling convention (tp_new, tp_call).
  bool bind_tuple(PyObject* args, PyObject* kwargs, PyObject** out, std::vector<Ref>& owned) const;

 private:
  // Raises the TypeError naming the required arguments that `out` lacks; false.
  [[gnu::cold, gnu::noinline]] bool missing(PyObject* const* out) const;

  std::string text_, name_, display_, error_;
  std::vector<Param> params_;
  int varargs_index_ = -1;
  int varkw_index_ = -1;
  size_t positional_count_ = 0;  // leading parameters that may be positional
  size_t required_positional_ = 0;
};

}  // namespace pyvorn_native::py
