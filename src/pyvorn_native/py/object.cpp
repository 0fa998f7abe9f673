#include "pyvorn_native/py/object.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pyvorn_native/py/value.h"

// Exported by every CPython 3 runtime; declared weak so that a runtime
// without it is taken not to hold the lock (nothing is released on a guess).
extern "C" int PyGILState_Check(void) __attribute__((weak));

namespace pyvorn_native::py {

std::atomic<bool> interpreter_ending{false};

// A thread the interpreter has no state for certainly lacks the lock (the
// check alone answers yes for every thread once a sub-interpreter exists).
bool holds_gil() {
  return PyGILState_GetThisThreadState() != nullptr && PyGILState_Check != nullptr && PyGILState_Check() != 0;
}

Result<Ref> import(const char* module) { return checked(PyImport_ImportModule(module)); }

Result<Ref> import_attr(const char* module, const char* name) {
  Result<Ref> m = import(module);
  if (!m) return m;
  return getattr(*m, name);
}

Result<Ref> kept_module(const char* module) {
  struct Kept {
    const char* pointer;
    std::string text;
    PyObject* module;  // a strong reference, never released
  };
  static std::mutex mutex;
  static std::vector<Kept>* kept = new std::vector<Kept>();  // kept for the process
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Kept& k : *kept)
      if (k.pointer == module && k.text == module) return Ref::borrow(k.module);
  }
  // Imported without the lock (an import runs Python, which may switch
  // threads); a module kept twice by two threads is the same module.
  Result<Ref> m = import(module);
  if (!m) return m;
  std::lock_guard<std::mutex> lock(mutex);
  if (kept->size() < 32) kept->push_back({module, module, Py_NewRef(m->get())});
  return m;
}

Result<Ref> kept_module_attr(const char* module, const char* name) {
  Result<Ref> m = kept_module(module);
  if (!m) return m;
  return getattr(*m, name);
}

Result<Ref> getattr(Borrowed obj, const char* name) {
  PyObject* key = interned_name(name);
  return checked(key ? PyObject_GetAttr(obj.get(), key) : PyObject_GetAttrString(obj.get(), name));
}

Result<Ref> call_method_no_args(Borrowed obj, const char* name) {
  PyObject* key = interned_name(name);
  if (!key) return checked(PyObject_CallMethod(obj.get(), name, nullptr));
  return checked(PyObject_CallMethodObjArgs(obj.get(), key, nullptr));
}

namespace {

// PyObject_GetOptionalAttr belongs to the stable ABI from 3.13 on, after the
// 3.11 headers this module is built with: on such an interpreter it is found
// at run time, and a missing attribute then costs no AttributeError. Before
// 3.13 the interpreter exports the same function (same arguments, same
// answers: 1 found, 0 missing with no error set, -1 failed) as
// _PyObject_LookupAttr, found the same way.
using GetOptionalAttr = int (*)(PyObject*, PyObject*, PyObject**);

GetOptionalAttr optional_attr_function() {
  static const GetOptionalAttr fn = []() -> GetOptionalAttr {
    const char* name = Py_Version >= 0x030D0000 ? "PyObject_GetOptionalAttr" : "_PyObject_LookupAttr";
    return reinterpret_cast<GetOptionalAttr>(dlsym(RTLD_DEFAULT, name));
  }();
  return fn;
}

}  // namespace

namespace {

// Types whose instances are known to find `name` nowhere but in their own
// __dict__: the type and every class of its MRO are immutable, the type looks
// attributes up the generic way and none of them has `name`. An instance of
// such a type then has the attribute exactly when its __dict__ holds it, which
// is read without raising. Without PyObject_GetOptionalAttr a miss would
// otherwise build an AttributeError each time (the print road asks files
// and strings for attributes they lack on every print).
struct KnownAbsent {
  Ref type;  // kept alive, so the address stays this type's
  std::string name;
  Ref key;  // the name as a str, for the __dict__ lookup
  bool has_dict = false;
};

class AbsentCache {
 public:
  // The entry for (type, name), or null.
  // Read without the lock: entries are only added, in place, each counted
  // once it is whole.
  const KnownAbsent* find(PyTypeObject* type, std::string_view name) const {
    const std::size_t count = count_.load(std::memory_order_acquire);
    const KnownAbsent* entries = entries_.data();
    for (std::size_t i = 0; i < count; ++i) {
      const KnownAbsent& k = entries[i];
      if (k.type.get() == reinterpret_cast<PyObject*>(type) && k.name == name) return &k;
    }
    return nullptr;
  }

  // Records (type, name) when the type qualifies; any error on the way just
  // leaves it out.
  void learn(PyTypeObject* type, const char* name) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (entries_.size() >= CAPACITY) return;
    }
    std::optional<bool> has_dict = qualifies(type, name);
    PyErr_Clear();
    if (!has_dict) return;
    Ref key = Ref::steal(PyUnicode_InternFromString(name));
    if (!key) {
      PyErr_Clear();
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.size() >= CAPACITY) return;
    for (const KnownAbsent& k : entries_)
      if (k.type.get() == reinterpret_cast<PyObject*>(type) && k.name == name) return;
    // The entries never move: the vector has its full capacity from the start.
    entries_.push_back({Ref::borrow(reinterpret_cast<PyObject*>(type)), name, std::move(key), *has_dict});
    count_.store(entries_.size(), std::memory_order_release);
  }

  AbsentCache() { entries_.reserve(CAPACITY); }

 private:
  static constexpr std::size_t CAPACITY = 64;

  static bool immutable(PyTypeObject* type) { return (PyType_GetFlags(type) & Py_TPFLAGS_IMMUTABLETYPE) != 0; }

  // Whether instances of `type` have a __dict__, when the type qualifies.
  static std::optional<bool> qualifies(PyTypeObject* type, const char* name) {
    if (!immutable(type)) return std::nullopt;
    if (PyType_GetSlot(type, Py_tp_getattro) != reinterpret_cast<void*>(&PyObject_GenericGetAttr))
      return std::nullopt;
    PyObject* t = reinterpret_cast<PyObject*>(type);
    Ref mro = Ref::steal(PyObject_GetAttrString(t, "__mro__"));
    if (!mro || !PyTuple_Check(mro.get())) return std::nullopt;
    for (Py_ssize_t i = 0, n = PyTuple_Size(mro.get()); i < n; ++i) {
      PyObject* base = PyTuple_GetItem(mro.get(), i);
      if (!base || !PyType_Check(base) || !immutable(reinterpret_cast<PyTypeObject*>(base))) return std::nullopt;
    }
    // Looked up on the type, which also sees its metatype's attributes: a
    // name found anywhere there does not qualify.
    Ref found = Ref::steal(PyObject_GetAttrString(t, name));
    if (found || !PyErr_ExceptionMatches(PyExc_AttributeError)) return std::nullopt;
    PyErr_Clear();
    Ref offset = Ref::steal(PyObject_GetAttrString(t, "__dictoffset__"));
    if (!offset) return std::nullopt;
    const Py_ssize_t value = PyLong_AsSsize_t(offset.get());
    if (value == -1 && PyErr_Occurred()) return std::nullopt;
    return value != 0;
  }

  mutable std::mutex mutex_;
  std::vector<KnownAbsent> entries_;
  std::atomic<std::size_t> count_{0};
};

AbsentCache& absent_cache() {
  static AbsentCache* cache = new AbsentCache();  // kept for the life of the process
  return *cache;
}

// Interned str objects for attribute names, kept for the process: lookups by
// a C name then skip making a str each time. Names are kept by their text, so
// the same name written at many places takes one entry, and a name kept is
// found in constant time however many there are. At most NAME_CAPACITY names
// are kept (names built at run time, such as a record's field names, are kept
// too); further ones are made per call.
constexpr std::size_t NAME_CAPACITY = 4096;

struct InternedName {
  std::string text;
  PyObject* name;  // a strong reference, never released
};

}  // namespace

PyObject* interned_name(const char* name) {
  static std::mutex mutex;
  // Every entry by its text; an entry never moves (a node of the map).
  static auto* names = new std::unordered_map<std::string_view, InternedName*>();  // kept for the process
  // The entries found last, by the name's address: a name asked for again
  // (the usual case, a literal) is found without the lock. Read and written
  // only with the interpreter lock held (every caller makes Python objects).
  // The text is compared too, as the address may be another name's by then.
  // Literals lie close together, so the address is mixed before it picks a
  // set (a plain modulo gave the names of one file the same few sets). Each
  // set holds two names, the one found last first: two names a loop asks for
  // in turn that fall in one set do not keep pushing each other out.
  struct Seen {
    const char* pointer;
    const InternedName* entry;
  };
  constexpr unsigned SEEN_BITS = 10;
  static Seen seen[1u << SEEN_BITS][2] = {};
  const std::size_t set =
      static_cast<std::size_t>((static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name)) *
                                0x9E3779B97F4A7C15ULL) >> (64 - SEEN_BITS));
  Seen* ways = seen[set];
  auto same = [name](const Seen& s) {
    return s.pointer == name && s.entry && std::strcmp(s.entry->text.c_str(), name) == 0;
  };
  if (same(ways[0])) return ways[0].entry->name;
  if (same(ways[1])) {
    std::swap(ways[0], ways[1]);
    return ways[0].entry->name;
  }
  auto remember = [ways](const Seen& s) {
    ways[1] = ways[0];
    ways[0] = s;
  };
  std::lock_guard<std::mutex> lock(mutex);
  const std::string_view text(name);
  if (auto it = names->find(text); it != names->end()) {
    remember(Seen{name, it->second});
    return it->second->name;
  }
  if (names->size() >= NAME_CAPACITY) return nullptr;
  PyObject* made = PyUnicode_InternFromString(name);
  if (!made) {
    PyErr_Clear();
    return nullptr;
  }
  auto* entry = new InternedName{std::string(text), made};  // kept for the process
  names->emplace(std::string_view(entry->text), entry);
  remember(Seen{name, entry});
  return made;
}

namespace {

// `obj.name` for a type known to find it only in the instance __dict__.
Result<Ref> from_instance_dict(Borrowed obj, const KnownAbsent& known) {
  if (!known.has_dict) return Ref();
  Ref dict = Ref::steal(PyObject_GenericGetDict(obj.get(), nullptr));
  if (!dict) return err(Error::fetch());
  PyObject* value = PyDict_GetItemWithError(dict.get(), known.key.get());
  if (value) return Ref::borrow(value);
  if (PyErr_Occurred()) return err(Error::fetch());
  return Ref();
}

}  // namespace

Result<Ref> optional_attr(Borrowed obj, const char* name) {
  return detail::optional_attr_keyed(obj, nullptr, name);
}

Result<Ref> detail::optional_attr_keyed(Borrowed obj, PyObject* given, const char* name) {
  if (GetOptionalAttr fn = optional_attr_function()) {
    Ref made;
    PyObject* key = given ? given : interned_name(name);
    if (!key) {
      made = Ref::steal(PyUnicode_FromString(name));
      if (!made) return err(Error::fetch());
      key = made.get();
    }
    PyObject* value = nullptr;
    int found = fn(obj.get(), key, &value);
    if (found < 0) return err(Error::fetch());
    return Ref::steal(value);  // null when absent
  }
  PyTypeObject* type = Py_TYPE(obj.get());
  if (const KnownAbsent* known = absent_cache().find(type, name)) return from_instance_dict(obj, *known);
  PyObject* key = given ? given : interned_name(name);
  PyObject* value = key ? PyObject_GetAttr(obj.get(), key) : PyObject_GetAttrString(obj.get(), name);
  if (value) return Ref::steal(value);
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return err(Error::fetch());
  PyErr_Clear();
  absent_cache().learn(type, name);
  return Ref();
}

Result<bool> has_attr(Borrowed obj, const char* name) {
  Result<Ref> a = optional_attr(obj, name);
  if (!a) return err(std::move(a).error());
  return static_cast<bool>(*a);
}

Result<Ref> call_kw(Borrowed f, std::initializer_list<Borrowed> args, std::initializer_list<Kw> kwargs) {
  Result<Ref> tuple = tuple_of(args);
  if (!tuple) return tuple;
  Ref dict;
  if (kwargs.size()) {
    dict = Ref::steal(PyDict_New());
    if (!dict) return err(Error::fetch());
    for (const Kw& kw : kwargs) {
      if (kw.value && PyDict_SetItemString(dict.get(), kw.name, kw.value.get()) < 0) return err(Error::fetch());
    }
  }
  return call_tuple(f, *tuple, dict);
}

Result<Ref> call_tuple(Borrowed f, Borrowed args, Borrowed kwargs) {
  PyObject* kw = kwargs && !kwargs.is_none() ? kwargs.get() : nullptr;
  return checked(PyObject_Call(f.get(), args.get(), kw));
}

Result<bool> truth(Borrowed obj) {
  int t = PyObject_IsTrue(obj.get());
  if (t < 0) return err(Error::fetch());
  return t == 1;
}

namespace {

Result<std::string> utf8_of(PyObject* made) {
  Result<Ref> r = checked(made);
  if (!r) return err(std::move(r).error());
  return from_python<std::string>(*r);
}

}  // namespace

Result<std::string> str_of(Borrowed obj) { return utf8_of(PyObject_Str(obj.get())); }
Result<std::string> repr_of(Borrowed obj) { return utf8_of(PyObject_Repr(obj.get())); }

Result<std::string> utf8_escaping_surrogates(Borrowed str) {
  Py_ssize_t n = 0;
  if (const char* p = PyUnicode_AsUTF8AndSize(str.get(), &n)) return std::string(p, static_cast<std::size_t>(n));
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return err(Error::fetch());
  PyErr_Clear();
  Result<Ref> bytes = checked(PyUnicode_AsEncodedString(str.get(), "utf-8", "backslashreplace"));
  if (!bytes) return err(std::move(bytes).error());
  char* p = nullptr;
  if (PyBytes_AsStringAndSize(bytes->get(), &p, &n) < 0) return err(Error::fetch());
  return std::string(p, static_cast<std::size_t>(n));
}

Result<Ref> new_str(std::string_view text) { return checked(str_from_utf8(text)); }

namespace {

template <typename Items>
Result<Ref> str_list_of(const Items& items) {
  Result<Ref> list = checked(PyList_New(0));
  if (!list) return list;
  for (std::string_view s : items) {
    Result<Ref> v = new_str(s);
    if (!v) return v;
    if (PyList_Append(list->get(), v->get()) < 0) return err(Error::fetch());
  }
  return list;
}

}  // namespace

Result<Ref> new_str_list(const std::vector<std::string>& items) { return str_list_of(items); }
Result<Ref> new_str_list(std::span<const std::string_view> items) { return str_list_of(items); }

Result<Ref> tuple_of(std::initializer_list<Borrowed> items) {
  Result<Ref> tuple = checked(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  if (!tuple) return tuple;
  Py_ssize_t i = 0;
  for (Borrowed item : items) {
    // PyTuple_SetItem takes over the new reference, also when it fails.
    if (PyTuple_SetItem(tuple->get(), i++, Ref::borrow(detail::arg_or_none(item)).release()) < 0)
      return err(Error::fetch());
  }
  return tuple;
}

Result<Ref> reduce_from_attributes(Borrowed obj, std::initializer_list<const char*> positional,
                                   std::initializer_list<const char*> keywords) {
  Result<Ref> args = checked(PyTuple_New(static_cast<Py_ssize_t>(positional.size())));
  if (!args) return args;
  Py_ssize_t i = 0;
  for (const char* name : positional) {
    Result<Ref> value = getattr(obj, name);
    if (!value) return value;
    if (PyTuple_SetItem(args->get(), i++, std::move(value).value().release()) < 0) return err(Error::fetch());
  }
  Result<Ref> kwargs = checked(PyDict_New());
  if (!kwargs) return kwargs;
  for (const char* name : keywords) {
    Result<Ref> value = getattr(obj, name);
    if (!value) return value;
    if (!value->is_none() && PyDict_SetItemString(kwargs->get(), name, value->get()) < 0) return err(Error::fetch());
  }
  Result<Ref> make = kept_module_attr("copyreg", "__newobj_ex__");
  if (!make) return make;
  Result<Ref> made_with = tuple_of({Borrowed(reinterpret_cast<PyObject*>(Py_TYPE(obj.get()))), *args, *kwargs});
  if (!made_with) return made_with;
  return tuple_of({*make, *made_with});
}

}  // namespace pyvorn_native::py
