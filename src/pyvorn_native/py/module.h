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

#include <optional>
#include <string_view>
#include <vector>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::py {

Result<Unit> add(PyObject* module, const char* name, Ref value);
// Lists `name` in the module's __all__ without setting it (an attribute the
// module's __getattr__ makes on first use).
Result<Unit> declare(PyObject* module, const char* name);
Result<Unit> add_string(PyObject* module, const char* name, std::string_view value);

// Marks `module` as one whose __getattr__ answers with `made_on_first_use`, so
// that `add_class` may leave its classes to be made on first use.
void serve_first_use(PyObject* module);
bool serves_first_use(PyObject* module);
// Lists `name` in the module's __all__ and leaves its type to be made by
// `make` when the name is first looked up (see `made_on_first_use`).
using TypeMaker = PyTypeObject* (*)();
Result<Unit> add_on_first_use(PyObject* module, const char* name, TypeMaker make);
// The value of a name added with `add_on_first_use`, made now if needed;
// nothing for another name.
std::optional<Result<Ref>> made_on_first_use(std::string_view name);
// Sets the module attribute `name` where an addition at registration would
// have put it: before the attributes whose names come after it in __all__.
Result<Unit> add_in_place(PyObject* module, const char* name, Borrowed value);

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
