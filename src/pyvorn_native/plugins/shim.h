// Object helpers of the binding layer that the plug-in bridge uses (imports,
// attributes, calls, the interpreter-lock guard). Kept here until the shared
// layer in py/ offers them.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::py {

// Holds the interpreter lock for the guard's lifetime, taking it when this
// thread does not hold it already.
class Gil {
 public:
  Gil() : state_(PyGILState_Ensure()) {}
  ~Gil() { PyGILState_Release(state_); }
  Gil(const Gil&) = delete;
  Gil& operator=(const Gil&) = delete;

 private:
  PyGILState_STATE state_;
};

Result<Ref> import(const char* module);
Result<Ref> getattr(Borrowed obj, const char* name);
// `obj.name`, or a null Ref when only AttributeError was raised.
Result<Ref> optional_attr(Borrowed obj, const char* name);

namespace detail {
inline PyObject* arg_or_none(Borrowed b) { return b ? b.get() : Py_None; }
}  // namespace detail

template <typename... A>
Result<Ref> call(Borrowed f, const A&... args) {
  if constexpr (sizeof...(A) == 0)
    return checked(PyObject_CallNoArgs(f.get()));
  else
    return checked(PyObject_CallFunctionObjArgs(f.get(), detail::arg_or_none(Borrowed(args))..., nullptr));
}

template <typename... A>
Result<Ref> call_method(Borrowed obj, const char* name, const A&... args) {
  Result<Ref> method = getattr(obj, name);
  if (!method) return method;
  return call(*method, args...);
}

Result<bool> truth(Borrowed obj);
Result<std::string> str_of(Borrowed obj);
Result<std::string> repr_of(Borrowed obj);
Result<Ref> new_str(std::string_view text);

}  // namespace pyvorn_native::py
