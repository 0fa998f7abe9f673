// Classes whose description is built on first use.
//
//   return py::add_class_later<&counter_class>(m, "Counter");
//
// does what `add_class(m, counter_class())` does, without calling the getter
// at registration: its rows (names, signatures, documentation) are built when
// the type is first needed, by the module's __getattr__, the first instance
// returned to Python or `class_type<T>()`. Start-up then costs one name in
// __all__ per class. `name` must be the class's Python name (the last part of
// its qualified name); a different one is an internal error when the type is
// made. In a module that does not serve names on first use the getter runs
// now, as with `add_class`.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/module.h"

namespace pyvorn_native::py {

namespace detail {

template <typename C>
struct ClassOf;
template <typename T>
struct ClassOf<Class<T>> {
  using type = T;
};

// The value type of the class a getter returns.
template <auto Get>
using LaterValue = typename ClassOf<std::remove_cvref_t<decltype(Get())>>::type;

template <auto Get>
struct LaterClass {
  static inline const char* name = nullptr;
  static PyTypeObject* make() {
    const auto& cls = Get();
    if (name && std::string_view(cls.short_name()) != name) {
      internal_failure(std::string("the class registered as ") + name + " is named " + cls.short_name()).restore();
      return nullptr;
    }
    return cls.type();
  }
};

}  // namespace detail

template <auto Get>
Result<Unit> add_class_later(PyObject* module, const char* name) {
  using T = detail::LaterValue<Get>;
  if (PyTypeObject* t = ClassInfo<T>::type) return add(module, name, Ref::borrow(reinterpret_cast<PyObject*>(t)));
  if (!serves_first_use(module)) return add_class(module, Get());
  ClassInfo<T>::name = name;
  detail::LaterClass<Get>::name = name;
  ClassInfo<T>::make = &detail::LaterClass<Get>::make;
  return add_on_first_use(module, name, &detail::LaterClass<Get>::make);
}

}  // namespace pyvorn_native::py
