#include "pyvorn_native/renderable/registry.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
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

// The entries as one registration saw them. A lookup holds the one it read,
// so an entry added meanwhile neither moves the entries under it nor changes
// what it sees; entries are only ever added.
struct Snapshot {
  std::vector<Entry> entries;
  // Each made type's first entry.
  std::unordered_map<PyTypeObject*, std::size_t> index;
  // Entries whose type was not made when this was taken.
  std::vector<std::size_t> unmade;
  // Whether every made type is an instance of `type` itself, so that
  // isinstance against it runs no code of a metaclass.
  bool plain = true;
  // py::classes_made when the entries not made were last looked at: until it
  // moves, none of them can have been made.
  mutable std::atomic<std::uint64_t> made_seen{0};
};

struct Registry {
  std::shared_mutex lock;
  std::shared_ptr<const Snapshot> now = std::make_shared<const Snapshot>();
};

// Never destroyed: entries hold Python references for the life of the process.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

std::shared_ptr<const Snapshot> rebuilt(std::vector<Entry> entries) {
  auto s = std::make_shared<Snapshot>();
  // Read before the entries are: a type kept after this moves it again.
  s->made_seen.store(py::classes_made.load(std::memory_order_acquire), std::memory_order_relaxed);
  s->entries = std::move(entries);
  s->index.reserve(s->entries.size());
  for (std::size_t i = 0; i < s->entries.size(); ++i) {
    PyTypeObject* type = s->entries[i].resolved();
    if (!type) {
      s->unmade.push_back(i);
      continue;
    }
    s->index.emplace(type, i);
    if (!PyType_CheckExact(reinterpret_cast<PyObject*>(type))) s->plain = false;
  }
  return s;
}

// The entries now, taken again under the write lock when a type that was
// not made has been made since.
std::shared_ptr<const Snapshot> current() {
  Registry& r = registry();
  std::shared_ptr<const Snapshot> s;
  {
    std::shared_lock<std::shared_mutex> read(r.lock);
    s = r.now;
  }
  if (s->unmade.empty()) return s;
  const std::uint64_t made_now = py::classes_made.load(std::memory_order_acquire);
  if (made_now == s->made_seen.load(std::memory_order_relaxed)) return s;
  bool made = false;
  for (std::size_t i : s->unmade) made = made || *s->entries[i].slot;
  if (!made) {
    s->made_seen.store(made_now, std::memory_order_relaxed);
    return s;
  }
  std::unique_lock<std::shared_mutex> write(r.lock);
  r.now = rebuilt(r.now->entries);
  return r.now;
}

// isinstance against every entry from `from` on, in order: the test as it
// stands when `__class__` has been read (`claimed` the class it names when
// that is another class than the type) or when its read failed.
Converter scan(const std::vector<Entry>& entries, std::size_t from, py::Borrowed obj, bool class_read,
               bool class_failed, py::Ref claimed) {
  // Objects whose __class__ names a registered class (test doubles): the
  // converter then refuses them by their real type. isinstance may run the
  // object's own code, so the lock is not held for it.
  // For a class whose metaclass is `type` itself, isinstance is a subtype
  // test of the object's type, then of its __class__ when that names another
  // class: the same test here, with __class__ read once rather than once a
  // class. A failed read leaves the rest to isinstance itself.
  PyTypeObject* own = Py_TYPE(obj.get());
  for (std::size_t i = from; i < entries.size(); ++i) {
    const Entry& e = entries[i];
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
      py::Result<py::Ref> c = py::optional_attr_named<"__class__">(obj);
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

// The first entry whose type is on `own`'s method resolution order, which is
// the first `own` is a subtype of; `entries.size()` when there is none. False
// when the order cannot be read so (a metaclass of its own may answer
// `__mro__` as it likes), and then the entries are tested one by one.
bool first_base(const Snapshot& s, PyTypeObject* own, std::size_t& first) {
  if (!PyType_CheckExact(reinterpret_cast<PyObject*>(own))) return false;
  PyObject* name = py::name<"__mro__">();
  if (!name) return false;
  py::Ref mro = py::Ref::steal(PyObject_GetAttr(reinterpret_cast<PyObject*>(own), name));
  if (!mro || !PyTuple_Check(mro.get())) {
    PyErr_Clear();
    return false;
  }
  first = s.entries.size();
  const Py_ssize_t n = PyTuple_Size(mro.get());
  for (Py_ssize_t k = 0; k < n; ++k) {
    auto it = s.index.find(reinterpret_cast<PyTypeObject*>(PyTuple_GetItem(mro.get(), k)));
    if (it != s.index.end()) first = std::min(first, it->second);
  }
  return true;
}

}  // namespace

void enter(PyTypeObject* type, Converter convert) {
  if (!type || !convert) return;
  py::Ref held = py::Ref::borrow(reinterpret_cast<PyObject*>(type));
  Registry& r = registry();
  {
    std::unique_lock<std::shared_mutex> write(r.lock);
    for (const Entry& e : r.now->entries) {
      if (e.resolved() == type) return;  // `held` is released after the lock
    }
    std::vector<Entry> entries = r.now->entries;
    entries.push_back(Entry{type, nullptr, convert});
    r.now = rebuilt(std::move(entries));
  }
  held.release();  // now owned by the entry
}

void enter(PyTypeObject* const* slot, Converter convert) {
  if (!slot || !convert) return;
  if (*slot) return enter(*slot, convert);
  Registry& r = registry();
  std::unique_lock<std::shared_mutex> write(r.lock);
  for (const Entry& e : r.now->entries) {
    if (e.slot == slot) return;
  }
  std::vector<Entry> entries = r.now->entries;
  entries.push_back(Entry{nullptr, slot, convert});
  r.now = rebuilt(std::move(entries));
}

Converter lookup(py::Borrowed obj) {
  if (!obj) return nullptr;
  std::shared_ptr<const Snapshot> s = current();
  const std::vector<Entry>& entries = s->entries;
  PyTypeObject* own = Py_TYPE(obj.get());
  if (auto it = s->index.find(own); it != s->index.end()) return entries[it->second].convert;
  if (!s->plain) return scan(entries, 0, obj, false, false, py::Ref());
  // Every type here is a plain class: the tests run in order are subtype
  // tests of the object's type, with `__class__` read at the first entry that
  // fails one, and of the class it names from there on.
  std::size_t first;
  if (!first_base(*s, own, first)) return scan(entries, 0, obj, false, false, py::Ref());
  std::size_t at = 0;  // the first made entry: where `__class__` is read unless it matches
  while (at < entries.size() && !entries[at].resolved()) ++at;
  if (at == first || at == entries.size()) return first < entries.size() ? entries[first].convert : nullptr;
  py::Result<py::Ref> c = py::optional_attr_named<"__class__">(obj);
  if (!c) {
    PyErr_Clear();
    return scan(entries, at, obj, true, true, py::Ref()) ;
  }
  if (*c && c->get() != reinterpret_cast<PyObject*>(own) && PyType_Check(c->get()))
    return scan(entries, at, obj, true, false, std::move(*c));
  return first < entries.size() ? entries[first].convert : nullptr;
}

bool registry_busy() {
  Registry& r = registry();
  std::unique_lock<std::shared_mutex> write(r.lock, std::try_to_lock);
  return !write.owns_lock();
}

std::size_t registered_count() {
  Registry& r = registry();
  std::shared_lock<std::shared_mutex> read(r.lock);
  return r.now->entries.size();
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
