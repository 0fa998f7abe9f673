// Adding names to the extension module.
//
// Every registration step adds its names through `add`, which appends the name
// to the module's `__all__` (created on the first addition) before setting the
// attribute, so `__all__` lists the names in registration order. Module-level
// functions are table rows like class methods:
//
//   py::Result<py::Unit> register_(PyObject* m) {
//     static const py::Functions fns{
//         py::function<&escape>("escape", "escape(markup)", "Backslash-escape ..."),
//     };
//     return py::add_functions(m, fns);
//   }
#pragma once

#include <string_view>
#include <vector>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::py {

Result<Unit> add(PyObject* module, const char* name, Ref value);
// Lists `name` in the module's __all__ without setting it (an attribute the
// module's __getattr__ makes on first use).
Result<Unit> declare(PyObject* module, const char* name);
Result<Unit> add_string(PyObject* module, const char* name, std::string_view value);

struct Member;
// The functions of one registration step; the table must live for the whole
// process (a function-local static).
class Functions {
 public:
  Functions(std::vector<Member> rows);
  ~Functions();
  const std::vector<Member>& rows() const { return *rows_; }
  PyMethodDef* defs() const { return defs_; }

 private:
  std::vector<Member>* rows_;
  PyMethodDef* defs_;
};

// Adds each function in table order (stopping at the first failure).
Result<Unit> add_functions(PyObject* module, const Functions& fns);

}  // namespace pyvorn_native::py
