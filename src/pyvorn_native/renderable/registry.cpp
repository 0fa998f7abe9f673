#include "pyvorn_native/renderable/registry.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "pyvorn_native/color/emoji.h"
#include "pyvorn_native/text/text.h"

namespace pyvorn_native::renderable {

namespace {

struct Entry {
  PyTypeObject* type;  // one strong reference, kept for the process; or null, and
  PyTypeObject* const* slot;  // where the type is kept once made (a class's own reference)
  Converter convert;
  PyTypeObject* resolved() const { return type ? type : *slot; }
};

struct Registry {
  std::shared_mutex lock;
  std::vector<Entry> entries;
};

// Never destroyed: entries hold Python references for the life of the process.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

}  // namespace

void enter(PyTypeObject* type, Converter convert) {
  if (!type || !convert) return;
  py::Ref held = py::Ref::borrow(reinterpret_cast<PyObject*>(type));
  Registry& r = registry();
  {
    std::unique_lock<std::shared_mutex> write(r.lock);
    for (const Entry& e : r.entries) {
      if (e.resolved() == type) return;  // `held` is released after the lock
    }
    r.entries.push_back(Entry{type, nullptr, convert});
  }
  held.release();  // now owned by the entry
}

void enter(PyTypeObject* const* slot, Converter convert) {
  if (!slot || !convert) return;
  if (*slot) return enter(*slot, convert);
  Registry& r = registry();
  std::unique_lock<std::shared_mutex> write(r.lock);
  for (const Entry& e : r.entries) {
    if (e.slot == slot) return;
  }
  r.entries.push_back(Entry{nullptr, slot, convert});
}

Converter lookup(py::Borrowed obj) {
  if (!obj) return nullptr;
  Registry& r = registry();
  std::vector<Entry> entries;
  {
    std::shared_lock<std::shared_mutex> read(r.lock);
    PyTypeObject* type = Py_TYPE(obj.get());
    for (const Entry& e : r.entries) {
      if (e.resolved() == type) return e.convert;
    }
    entries = r.entries;  // the types stay alive: entries are never removed
  }
  // Objects whose __class__ names a registered class (test doubles): the
  // converter then refuses them by their real type. isinstance may run the
  // object's own code, so the lock is not held for it.
  // For a class whose metaclass is `type` itself, isinstance is a subtype
  // test of the object's type, then of its __class__ when that names another
  // class: the same test here, with __class__ read once rather than once a
  // class. A failed read leaves the rest to isinstance itself.
  PyTypeObject* own = Py_TYPE(obj.get());
  bool class_read = false;
  bool class_failed = false;
  py::Ref claimed;  // __class__ when it names a class other than the type
  for (const Entry& e : entries) {
    PyTypeObject* type = e.resolved();
    if (!type) continue;  // not made yet, so nothing is an instance of it
    PyObject* cls = reinterpret_cast<PyObject*>(type);
    if (!PyType_CheckExact(cls) || class_failed) {
      int is = PyObject_IsInstance(obj.get(), cls);
      if (is > 0) return e.convert;
      if (is < 0) PyErr_Clear();
      continue;
    }
    if (PyType_IsSubtype(own, type)) return e.convert;
    if (!class_read) {
      class_read = true;
      py::Result<py::Ref> c = py::optional_attr(obj, "__class__");
      if (!c) {
        class_failed = true;
        PyErr_Clear();
        int is = PyObject_IsInstance(obj.get(), cls);
        if (is > 0) return e.convert;
        if (is < 0) PyErr_Clear();
        continue;
      }
      if (*c && c->get() != reinterpret_cast<PyObject*>(own) && PyType_Check(c->get())) claimed = std::move(*c);
    }
    if (claimed && PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(claimed.get()), type)) return e.convert;
  }
  return nullptr;
}

bool registry_busy() {
  Registry& r = registry();
  std::unique_lock<std::shared_mutex> write(r.lock, std::try_to_lock);
  return !write.owns_lock();
}

std::size_t registered_count() {
  Registry& r = registry();
  std::shared_lock<std::shared_mutex> read(r.lock);
  return r.entries.size();
}

namespace {

std::unique_ptr<vorn::Renderable> text_to_renderable(const text::Text& t) { return text::to_renderable(t); }

}  // namespace

py::Result<py::Unit> register_text(PyObject*) {
  enter(&py::ClassInfo<text::Text>::type, converter_of<&text_to_renderable>());
  return py::Unit{};
}

py::Result<py::Unit> register_emoji(PyObject*) {
  PyTypeObject* t = color::emoji::emoji_type();
  if (!t) {
    PyErr_Clear();
    return py::err(py::internal_failure("failed to create type object for `Emoji`"));
  }
  enter(t, &color::emoji::to_renderable);
  return py::Unit{};
}

}  // namespace pyvorn_native::renderable
