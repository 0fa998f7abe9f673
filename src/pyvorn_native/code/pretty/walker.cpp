/*
 * Turns a Python object into a tree of `Node` values, under limits on length, depth and string
 * size. `walk_object` sets up a `Walker` and calls `walk`; `walk_into` then handles cycles, depth
 * and stack use before it offers the object to the kinds in a fixed order, and falls back to the
 * plain repr. Kinds recurse through `walk`, `keyed` or `walk_into`, and all share the walker's set
 * of open ancestors. When the stack runs short, the branch goes to a worker thread together with
 * that set, and the caller waits without the interpreter lock until the node and the set come
 * back.
 */
#include "pyvorn_native/code/pretty/walker.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "pyvorn_native/code/pretty/thread.h"
#include "vorn/random_seed.h"
#include "pyvorn_native/py/py.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderable/state.h"

namespace pyvorn_native::code::pretty {

namespace {

// Depth at which the walk first compares itself with the recursion budget. A shallower walk that
// stays on its own stack does not ask how many Python frames are left.
constexpr std::size_t BUDGET_DEPTH = 50;
// Upper bound of the budget: with 5000 Python frames left, the walk still stops at depth 3000.
constexpr std::size_t MAX_BUDGET = 3000;
// 0x30000 bytes are 192 KiB, measured from the frame where the walk began.
constexpr std::uintptr_t STACK_LIMIT = 0x30000;
// Stack kept free below the hand-off point for the calls a walk makes at its
// leaves (reprs, attribute reads) on a thread whose stack is small.
constexpr std::uintptr_t STACK_RESERVE = 0x10000;
constexpr std::size_t SUBCLASS_RESERVE = 1024;
// 256 MiB. The worker may not move its walk again, so this one stack has to carry a branch down to
// the budget.
constexpr std::size_t WORKER_STACK = std::size_t{256} << 20;
// Attribute name read as a probe. An object that has it answers to made-up names, so finding
// `__vorn_repr__` or a similar attribute on it would prove nothing.
constexpr const char* NONSENSE = "awehoi234_wdfjwljet234_234wdfoijsdfmmnxpi492";
// Becomes the text of a node at the budget, so that a tree which is too deep is still returned,
// with this mark at its lower end.
constexpr const char* RECURSION_MARK =
    "<repr-error 'maximum recursion depth exceeded while getting the repr of an object'>";

PyObject* recursion_error_type() { return PyExc_RecursionError; }

// ---- the Helpers record

enum ContainerIndex {
  // The order matters: `matched_container` takes the first type that fits. defaultdict and Counter
  // are subclasses of dict, so they must stand before DICT or their instances would get plain dict
  // braces.
  ENVIRON, ARRAY, DEFAULTDICT, COUNTER, DEQUE, DICT, USERDICT, FROZENSET, LIST, USERLIST, SET, TUPLE, MAPPINGPROXY,
  CONTAINER_COUNT
};

// Python objects the walk compares against, looked up once per process. The record is handed out
// as const, and a walk and its worker thread both read the same one.
struct Helpers {
  py::Ref container_types[CONTAINER_COUNT];
  // dict, os._Environ, mappingproxy and UserDict. defaultdict and Counter pass the isinstance test
  // through dict, so they need no entry.
  py::Ref mapping_types;  // a tuple
  // A generated dataclass `__repr__` is wrapped by a function from one of these modules, so the
  // file name in its code object tells it from a handwritten one.
  py::Ref dataclass_repr_files[2];
  py::Ref namedtuple_repr_file;
  py::Ref attr_module;  // null when absent
  py::Ref namespace_type;  // types.SimpleNamespace
  py::Ref namespace_repr;  // and its __repr__
};

py::Result<py::Ref> type_attr(py::Borrowed module, const char* name) {
  py::Result<py::Ref> t = py::getattr(module, name);
  if (!t) return t;
  if (!PyType_Check(t->get())) return py::err(py::not_an_instance(*t, "PyType"));
  return t;
}

// Returns the record inside a capsule because the once-cell keeps a Python reference. Until
// `release`, the unique_ptr owns the record, so each early return frees it along with the
// references gathered so far.
py::Result<py::Ref> build_helpers() {
  auto h = std::make_unique<Helpers>();
  py::Result<py::Ref> builtins = py::import("builtins");
  if (!builtins) return builtins;
  py::Result<py::Ref> collections = py::import("collections");
  if (!collections) return collections;
  py::Result<py::Ref> os = py::import("os");
  if (!os) return os;
  py::Result<py::Ref> types = py::import("types");
  if (!types) return types;
  py::Result<py::Ref> array = py::import("array");
  if (!array) return array;
  struct Source {
    ContainerIndex index;
    py::Borrowed module;
    const char* name;
  };
  // The rows may stand in any order, since each names its slot; the order of tests comes from
  // ContainerIndex.
  const Source sources[] = {
      {MAPPINGPROXY, *types, "MappingProxyType"}, {ENVIRON, *os, "_Environ"},
      {ARRAY, *array, "array"},                   {DEFAULTDICT, *collections, "defaultdict"},
      {COUNTER, *collections, "Counter"},         {DEQUE, *collections, "deque"},
      {DICT, *builtins, "dict"},                  {FROZENSET, *builtins, "frozenset"},
      {LIST, *builtins, "list"},                  {SET, *builtins, "set"},
      {TUPLE, *builtins, "tuple"},                {USERDICT, *collections, "UserDict"},
      {USERLIST, *collections, "UserList"},
  };
  for (const Source& s : sources) {
    py::Result<py::Ref> t = type_attr(s.module, s.name);
    if (!t) return t;
    h->container_types[s.index] = std::move(t).value();
  }
  py::Result<py::Ref> namespace_type = type_attr(*types, "SimpleNamespace");
  if (!namespace_type) return namespace_type;
  py::Result<py::Ref> namespace_repr = py::getattr(*namespace_type, "__repr__");
  if (!namespace_repr) return namespace_repr;
  h->namespace_repr = std::move(namespace_repr).value();
  h->namespace_type = std::move(namespace_type).value();
  py::Result<py::Ref> mapping = py::tuple_of({h->container_types[DICT], h->container_types[ENVIRON],
                                              h->container_types[MAPPINGPROXY], h->container_types[USERDICT]});
  if (!mapping) return mapping;
  h->mapping_types = std::move(mapping).value();
  const char* files[] = {"dataclasses", "reprlib"};
  for (int i = 0; i < 2; ++i) {
    py::Result<py::Ref> f = py::import_attr(files[i], "__file__");
    if (!f) return f;
    h->dataclass_repr_files[i] = std::move(f).value();
  }
  // A throwaway named tuple class shows which file inspect.getfile reports for the generated
  // `__repr__`. `has_default_namedtuple_repr` asks the same function about a real object, so the
  // two answers can be compared.
  py::Result<py::Ref> namedtuple = py::getattr(*collections, "namedtuple");
  if (!namedtuple) return namedtuple;
  py::Result<py::Ref> name = py::new_str("_dummy_namedtuple");
  if (!name) return name;
  py::Result<py::Ref> fields = py::checked(PyList_New(0));
  if (!fields) return fields;
  py::Result<py::Ref> dummy = py::call(*namedtuple, *name, *fields);
  if (!dummy) return dummy;
  py::Result<py::Ref> dummy_repr = py::getattr(*dummy, "__repr__");
  if (!dummy_repr) return dummy_repr;
  py::Result<py::Ref> getfile = py::import_attr("inspect", "getfile");
  if (!getfile) return getfile;
  py::Result<py::Ref> file = py::call(*getfile, *dummy_repr);
  if (!file) return file;
  h->namedtuple_repr_file = std::move(file).value();
  // The attrs library is optional: if the import fails, the error is dropped and `walk_attrs`
  // applies to no object.
  py::Ref attr = py::Ref::steal(PyImport_ImportModule("attr"));
  if (!attr) {
    PyErr_Clear();
  } else {
    // A module that merely shares the name `attr` is not taken for the attrs library; it must
    // offer `ib`.
    py::Result<bool> has_ib = py::has_attr(attr, "ib");
    if (!has_ib) return py::err(std::move(has_ib).error());
    if (*has_ib) h->attr_module = std::move(attr);
  }
  // Kept for the life of the process: the capsule has no destructor.
  Helpers* raw = h.release();
  // After `release` nothing else owns the record, so it is deleted by hand if the capsule cannot
  // be made.
  py::Result<py::Ref> capsule = py::checked(PyCapsule_New(raw, "pyvorn.pretty.helpers", nullptr));
  if (!capsule) delete raw;
  return capsule;
}

py::Result<const Helpers*> helpers() {
  static py::OnceCell cell;
  py::Result<py::Borrowed> capsule = cell.get(&build_helpers);
  if (!capsule) return py::err(std::move(capsule).error());
  // The name must equal the one given to PyCapsule_New, or PyCapsule_GetPointer fails and returns
  // null.
  return static_cast<const Helpers*>(PyCapsule_GetPointer(capsule->get(), "pyvorn.pretty.helpers"));
}

// ---- small tests

bool safe_isinstance(py::Borrowed obj, py::Borrowed type) {
  // isinstance can run Python code, through `__instancecheck__` or a `__class__` property. A test
  // that raises counts as no match, so one odd object does not end the walk.
  int r = PyObject_IsInstance(obj.get(), type.get());
  if (r < 0) {
    PyErr_Clear();
    return false;
  }
  return r == 1;
}

bool is_namedtuple(py::Borrowed obj) {
  // A plain tuple has no `_fields`.
  if (!PyTuple_Check(obj.get()) || Py_TYPE(obj.get()) == &PyTuple_Type) return false;
  PyObject* fields = PyObject_GetAttrString(obj.get(), "_fields");
  if (!fields) {
    PyErr_Clear();
    return false;
  }
  py::Ref held = py::Ref::steal(fields);
  // A tuple subclass whose `_fields` is something other than a tuple is not taken for a named
  // tuple.
  return PyTuple_Check(fields);
}

bool is_dataclass_repr(const Helpers& h, py::Borrowed obj) {
  // Follows `__repr__`, `__code__` and `co_filename`; once a step gives null, the later ones are
  // skipped and the first error stays pending until it is cleared below. A repr written in C has
  // no `__code__`, so the answer for it is false.
  PyObject* repr = PyObject_GetAttrString(obj.get(), "__repr__");
  py::Ref r = py::Ref::steal(repr);
  PyObject* code = repr ? PyObject_GetAttrString(repr, "__code__") : nullptr;
  py::Ref c = py::Ref::steal(code);
  PyObject* file = code ? PyObject_GetAttrString(code, "co_filename") : nullptr;
  py::Ref f = py::Ref::steal(file);
  if (!file) {
    PyErr_Clear();
    return false;
  }
  for (const py::Ref& known : h.dataclass_repr_files) {
    PyObject* eq = PyObject_RichCompare(file, known.get(), Py_EQ);
    py::Ref e = py::Ref::steal(eq);
    int truth = eq ? PyObject_IsTrue(eq) : -1;
    if (truth < 0) {
      PyErr_Clear();
      // A comparison that fails counts as no match, and the other file is still tried.
      continue;
    }
    if (truth) return true;
  }
  return false;
}

py::Result<bool> has_default_namedtuple_repr(const Helpers& h, py::Borrowed obj) {
  // inspect.getfile raises TypeError for a callable that is not Python code, such as a built-in
  // repr. That only means the repr is not the generated one, so these two errors answer false
  // while others are passed on.
  auto soft = [](py::Error& e) { return e.matches(PyExc_OSError) || e.matches(PyExc_TypeError); };
  py::Result<py::Ref> repr = py::getattr(obj, "__repr__");
  if (!repr) {
    if (soft(repr.error())) return false;
    return py::err(std::move(repr).error());
  }
  py::Result<py::Ref> getfile = py::import_attr("inspect", "getfile");
  if (!getfile) return py::err(std::move(getfile).error());
  py::Result<py::Ref> file = py::call(*getfile, *repr);
  if (!file) {
    if (soft(file.error())) return false;
    return py::err(std::move(file).error());
  }
  py::Result<py::Ref> eq = py::checked(PyObject_RichCompare(file->get(), h.namedtuple_repr_file.get(), Py_EQ));
  if (!eq) return py::err(std::move(eq).error());
  return py::truth(*eq);
}

// The exception being raised, normalised and taken out of the interpreter.
py::Ref take_exception() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  py::Ref t = py::Ref::steal(type), v = py::Ref::steal(value), trace = py::Ref::steal(tb);
  // PyErr_Fetch returns the traceback apart from the value; without this line the exception object
  // would not carry it.
  if (v && trace) PyException_SetTraceback(v.get(), trace.get());
  return v ? v : py::Ref::none();
}

py::Result<std::string> class_name(py::Borrowed obj) {
  // Read as an attribute, not through Py_TYPE, so an object that overrides `__class__` is shown
  // under the class it claims.
  py::Result<py::Ref> cls = py::getattr(obj, "__class__");
  if (!cls) return py::err(std::move(cls).error());
  py::Result<py::Ref> name = py::getattr(*cls, "__name__");
  if (!name) return py::err(std::move(name).error());
  return py::from_python<std::string>(*name);
}

// True when the exception being raised is an ordinary error that the walk
// may discard. KeyboardInterrupt, SystemExit and the like belong to the
// user or the program, not to the object: they end the walk.
bool discardable_error() { return PyErr_ExceptionMatches(PyExc_Exception); }

// UTF-8 of a str an object made (lone surrogates as their escapes).
py::Result<std::string> own_text(py::Borrowed s) {
  if (!PyUnicode_Check(s.get())) return py::from_python<std::string>(s);
  return py::utf8_escaping_surrogates(s);
}

// The atom text of an object. A str, bytes or bytearray longer than
// `max_string` shows its first `max_string` items and the count of the rest.
py::Result<std::string> to_repr(const std::optional<std::size_t>& max_string, py::Borrowed obj) {
  if (max_string && (PyUnicode_Check(obj.get()) || PyBytes_Check(obj.get()) || PyByteArray_Check(obj.get()))) {
    Py_ssize_t n = PyObject_Length(obj.get());
    if (n < 0) return py::err(py::Error::fetch());
    if (static_cast<std::size_t>(n) > *max_string) {
      // The cut is made before the repr, so quotes and escapes do not count against the limit.
      // With max_string 5, 'abcdefgh' gives 'abcde'+3, while a string of exactly 5 characters is
      // shown whole.
      py::Result<py::Ref> cut =
          py::checked(PySequence_GetSlice(obj.get(), 0, static_cast<Py_ssize_t>(*max_string)));
      if (!cut) return py::err(std::move(cut).error());
      py::Result<std::string> r = py::repr_of(*cut);
      if (!r) return r;
      return fmt::format("{}+{}", *r, static_cast<std::size_t>(n) - *max_string);
    }
  }
  PyObject* made = PyObject_Repr(obj.get());
  if (made) {
    py::Ref held = py::Ref::steal(made);
    return own_text(held);
  }
  // An ordinary error in `__repr__` becomes the text of this one atom, and the rest of the tree
  // survives: ValueError("bad") gives <repr-error 'bad'>. If str() of the exception fails as well,
  // that second error is returned.
  if (!discardable_error()) return py::err(py::Error::fetch());
  py::Ref exc = take_exception();
  py::Result<py::Ref> text = py::checked(PyObject_Str(exc.get()));
  if (!text) return py::err(std::move(text).error());
  py::Result<std::string> r = py::repr_of(*text);
  if (!r) return r;
  return fmt::format("<repr-error {}>", *r);
}

// `empty` is the complete text of an empty container, not a piece to join: a set opens with "{"
// but is written "set()" when empty.
struct Braces {
  std::string open, close, empty;
};

py::Result<std::string> attr_repr(py::Borrowed obj, const char* name) {
  py::Result<py::Ref> v = py::getattr(obj, name);
  if (!v) return py::err(std::move(v).error());
  return py::repr_of(*v);
}

py::Result<Braces> braces(py::Borrowed obj, py::Borrowed type) {
  // The built-in types' rows, without reading their names.
  if (type.get() == reinterpret_cast<PyObject*>(&PyList_Type)) return Braces{"[", "]", "[]"};
  if (type.get() == reinterpret_cast<PyObject*>(&PyTuple_Type)) return Braces{"(", ")", "()"};
  if (type.get() == reinterpret_cast<PyObject*>(&PyDict_Type)) return Braces{"{", "}", "{}"};
  if (type.get() == reinterpret_cast<PyObject*>(&PySet_Type)) return Braces{"{", "}", "set()"};
  py::Result<py::Ref> qual_obj = py::getattr(type, "__qualname__");
  if (!qual_obj) return py::err(std::move(qual_obj).error());
  py::Result<std::string> qual = py::from_python<std::string>(*qual_obj);
  if (!qual) return py::err(std::move(qual).error());
  py::Result<py::Ref> mod_obj = py::getattr(type, "__module__");
  if (!mod_obj) return py::err(std::move(mod_obj).error());
  py::Result<std::string> mod = py::from_python<std::string>(*mod_obj);
  if (!mod) return py::err(std::move(mod).error());
  const std::string& q = *qual;
  const std::string& m = *mod;
  if (m == "collections" && q == "deque") {
    py::Result<py::Ref> maxlen = py::getattr(obj, "maxlen");
    if (!maxlen) return py::err(std::move(maxlen).error());
    if (maxlen->is_none()) return Braces{"deque([", "])", "deque()"};
    py::Result<std::string> r = py::repr_of(*maxlen);
    if (!r) return py::err(std::move(r).error());
    // For maxlen 3 the items stand between "deque([" and "], maxlen=3)", and an empty one reads
    // "deque(maxlen=3)".
    return Braces{"deque([", fmt::format("], maxlen={})", *r), fmt::format("deque(maxlen={})", *r)};
  }
  if (m == "collections" && q == "Counter") return Braces{"Counter({", "})", "Counter()"};
  if (m == "collections" && q == "defaultdict") {
    py::Result<std::string> r = attr_repr(obj, "default_factory");
    if (!r) return py::err(std::move(r).error());
    // Doubled braces are fmt's escape for a single one. With int as the factory, the opening is
    // "defaultdict(<class 'int'>, {".
    return Braces{fmt::format("defaultdict({}, {{", *r), "})", fmt::format("defaultdict({}, {{}})", *r)};
  }
  if (m == "os" && q == "_Environ") return Braces{"environ({", "})", "environ({})"};
  if (m == "array" && q == "array") {
    py::Result<std::string> r = attr_repr(obj, "typecode");
    if (!r) return py::err(std::move(r).error());
    // The repr of the typecode brings its own quotes, so the opening reads "array('i', [" and an
    // empty array is "array('i')".
    return Braces{fmt::format("array({}, [", *r), "])", fmt::format("array({})", *r)};
  }
  if (m == "collections" && q == "UserList") return Braces{"[", "]", "[]"};
  if (q == "list") return Braces{"[", "]", "[]"};
  if (q == "tuple") return Braces{"(", ")", "()"};
  if (q == "set") return Braces{"{", "}", "set()"};
  if (q == "frozenset") return Braces{"frozenset({", "})", "frozenset()"};
  if (q == "mappingproxy") return Braces{"mappingproxy({", "})", "mappingproxy({})"};
  // Whatever no row above names, such as UserDict, is written like a plain dict.
  return Braces{"{", "}", "{}"};
}

// ---- the walk

struct AddressHash {
  std::size_t salt;
  std::size_t operator()(const PyObject* p) const noexcept {
    // Object addresses are aligned, so their lowest bits hardly differ. The shifts and the
    // multiplication spread the higher bits down to those that choose a bucket.
    std::uint64_t x = reinterpret_cast<std::uintptr_t>(p) ^ salt;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x);
  }
};

using Seen = std::unordered_set<const PyObject*, AddressHash>;

// The hasher needs its salt, so sets are made here and not by default construction. The salt is
// drawn once, and all sets of the process use the same one.
Seen new_seen() {
  static const std::size_t salt = static_cast<std::size_t>(vorn::random_seed());
  return Seen(16, AddressHash{salt});
}

class Worker;

// State of one walk on one thread, passed by reference through the whole recursion. A worker
// thread builds its own walker for each job and gets the limits, the budget and the ancestor set
// from the walk that sent it.
struct Walker {
  Limits limits;
  // Greatest depth allowed, empty until first needed. It is then kept, so that deeper nodes are
  // measured against one fixed number.
  std::optional<std::size_t> budget;
  // Kept after a job, so that a later deep branch of the same walk reuses the thread.
  std::unique_ptr<Worker> worker;
  const Helpers* cache = nullptr;
  // Holds the ancestors of the current object, not everything visited. An object that appears
  // twice side by side is therefore walked twice and not mistaken for a cycle.
  Seen seen = new_seen();
  std::size_t frames_used = 0;
  std::uintptr_t stack_start = 0;
  // `walk_object` lowers this where little stack is left: with 0x28000 bytes free and
  // STACK_RESERVE held back, the limit is 0x18000; with no more than the reserve free, it is 0.
  std::uintptr_t stack_limit = STACK_LIMIT;  // stack a walk may use before it moves
  // False on the worker thread, which would otherwise start a further worker from inside a job.
  bool may_move = true;

  // Defined after Worker, because destroying the unique_ptr needs the complete type.
  ~Walker();
};

// Not inlined, so the address belongs to a new frame at the present end of the stack and not to a
// caller it was merged into.
[[gnu::noinline]] std::uintptr_t stack_position() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

py::Result<Node> walk(Walker& w, py::Borrowed obj, bool last, std::size_t depth);
py::Result<py::Unit> walk_into(Walker& w, py::Borrowed obj, bool last, std::size_t depth, Node& out);
py::Result<Node> walk_on_new_stack(Walker& w, py::Borrowed obj, bool last, std::size_t depth);

py::Result<std::size_t> compute_budget(std::size_t frames_used) {
  py::Result<std::size_t> left = renderable::python_frames_left();
  if (!left) return left;
  std::size_t n = *left + 3;
  // The numbers are unsigned, so the comparison keeps the subtraction from wrapping. With 1000
  // frames left and 4 used, the budget is 1003 - 4 = 999; if more are used than n, it is 0.
  std::size_t b = n > frames_used ? n - frames_used : 0;
  return std::min(b, MAX_BUDGET);
}

// Removes the object from `seen` when the expansion ends, however it ends.
struct SeenGuard {
  Walker& w;
  const PyObject* obj;
  // The object must not be in the set yet, which the cycle test in `walk_into` ensures. Otherwise
  // the inner guard would erase the entry its ancestor still relies on.
  SeenGuard(Walker& walker, py::Borrowed o) : w(walker), obj(o.get()) { w.seen.insert(obj); }
  // Erases by address and not through a kept iterator, because `walk_on_new_stack` can replace the
  // contents of the set while this guard is alive.
  ~SeenGuard() { w.seen.erase(obj); }
};

void mark_last(std::vector<Node>& kids) {
  // Children are walked before it is known which one ends up last, as fields can be left out and a
  // "... +N" node can follow. The flags are therefore settled once the list is complete.
  for (Node& k : kids) k.last = false;
  if (!kids.empty()) kids.back().last = true;
}

Node container(std::string open, std::string close, std::string empty, std::vector<Node> kids) {
  mark_last(kids);
  Node n;
  n.open_brace = std::move(open);
  n.close_brace = std::move(close);
  n.empty = std::move(empty);
  // Set even when there are no kids, so the node remains a container shown through `empty` and
  // does not turn into an atom.
  n.children.emplace(std::move(kids));
  return n;
}

py::Result<Node> keyed(Walker& w, std::string key, py::Borrowed value, std::size_t depth) {
  // Callers pass their own depth; the step down is added here. The label goes on after the walk
  // because `walk` returns a new node without one.
  py::Result<Node> child = walk(w, value, false, depth + 1);
  if (!child) return child;
  child->key_repr = std::move(key);
  child->key_separator = "=";
  return child;
}

bool exact_scalar(PyTypeObject* t) {
  // Exact types only. A subclass may bring its own `__vorn_repr__` or attributes, so it goes
  // through all the tests.
  return t == &PyLong_Type || t == &PyFloat_Type || t == &PyUnicode_Type || t == &PyBytes_Type ||
         t == &PyBool_Type;
}

// Kind 6: `__vorn_repr__`. Nothing when it does not apply.
py::Result<std::optional<Node>> walk_vorn_repr(Walker& w, py::Borrowed obj, std::size_t depth, bool beyond) {
  // On a class, the attribute would be the plain function meant for its instances, which cannot be
  // called without one.
  if (PyType_Check(obj.get())) return std::optional<Node>();
  PyObject* method = PyObject_GetAttrString(obj.get(), "__vorn_repr__");
  if (!method) {
    // A missing attribute is the normal case and means this kind does not apply. An interrupt or
    // exit raised by the lookup ends the walk.
    if (!discardable_error()) return py::err(py::Error::fetch());
    PyErr_Clear();
    return std::optional<Node>();
  }
  py::Ref m = py::Ref::steal(method);
  PyObject* produced = PyObject_CallNoArgs(method);
  if (!produced) {
    if (!discardable_error()) return py::err(py::Error::fetch());
    PyErr_Clear();
    return std::optional<Node>();
  }
  py::Ref produced_repr = py::Ref::steal(produced);
  // By returning None the method declines, and the following kinds are tried.
  if (produced_repr.is_none()) return std::optional<Node>();
  // From here the object counts as open, so an entry that leads back to it shows "...". It has
  // also been accepted as this kind, so later errors are returned and no longer lead on to the
  // next kind.
  SeenGuard guard(w, obj);
  py::Result<py::Ref> again = py::getattr(obj, "__vorn_repr__");
  if (!again) return py::err(std::move(again).error());
  py::Result<py::Ref> angular_attr = py::optional_attr(*again, "angular");
  if (!angular_attr) return py::err(std::move(angular_attr).error());
  bool angular = false;
  if (*angular_attr) {
    py::Result<bool> t = py::truth(*angular_attr);
    if (!t) return py::err(std::move(t).error());
    angular = *t;
  }
  struct Entry {
    py::Ref key;  // null: positional
    py::Ref value;
  };
  std::vector<Entry> entries;
  // All entries are read before any is walked. This finishes a generator first, and it tells
  // whether there are entries at all before the depth limit is applied.
  py::Result<py::Unit> read = py::for_each(produced_repr, [&](py::Borrowed item) -> py::Result<py::Unit> {
    if (!PyTuple_Check(item.get())) {
      entries.push_back({py::Ref(), py::Ref::borrow(item)});
      return py::Unit{};
    }
    // One item is a positional value; two are a name and a value; three add a default, and the
    // entry is dropped when the value equals it. So ("x", 0, 0) vanishes and ("x", 1, 0) gives
    // x=1. Tuples of other sizes add nothing, and a value that is itself a tuple has to be wrapped
    // in a tuple of one.
    Py_ssize_t n = PyTuple_Size(item.get());
    if (n == 1) {
      entries.push_back({py::Ref(), py::Ref::borrow(PyTuple_GetItem(item.get(), 0))});
    } else if (n == 2 || n == 3) {
      py::Ref key = py::Ref::borrow(PyTuple_GetItem(item.get(), 0));
      py::Ref value = py::Ref::borrow(PyTuple_GetItem(item.get(), 1));
      if (n == 3) {
        py::Ref fallback = py::Ref::borrow(PyTuple_GetItem(item.get(), 2));
        py::Result<py::Ref> eq = py::checked(PyObject_RichCompare(value.get(), fallback.get(), Py_EQ));
        if (!eq) return py::err(std::move(eq).error());
        // `==` may return something other than a bool, so its truth is asked for, and that too can
        // raise.
        py::Result<bool> same = py::truth(*eq);
        if (!same) return py::err(std::move(same).error());
        if (*same) return py::Unit{};
      }
      entries.push_back({std::move(key), std::move(value)});
    }
    return py::Unit{};
  });
  if (!read) return py::err(std::move(read).error());
  py::Result<std::string> name = class_name(obj);
  if (!name) return py::err(std::move(name).error());
  // Tested before the depth limit: with no entries nothing is hidden, so the text is "Foo()" and
  // not "Foo(...)".
  if (entries.empty()) return std::optional<Node>(Node::value(angular ? fmt::format("<{}>", *name) : *name + "()"));
  if (beyond) return std::optional<Node>(Node::value(angular ? fmt::format("<{}...>", *name) : *name + "(...)"));
  std::vector<Node> kids;
  kids.reserve(entries.size());
  for (const Entry& e : entries) {
    if (!e.key) {
      py::Result<Node> child = walk(w, e.value, false, depth + 1);
      if (!child) return py::err(std::move(child).error());
      kids.push_back(std::move(child).value());
      continue;
    }
    py::Result<std::string> key = own_text(e.key);
    if (!key) return py::err(std::move(key).error());
    py::Result<Node> child = keyed(w, std::move(key).value(), e.value, depth);
    if (!child) return py::err(std::move(child).error());
    kids.push_back(std::move(child).value());
  }
  // The angular form begins with "<Foo " and uses a blank as separator, the other begins with
  // "Foo(". `empty` can stay blank, because the case without entries has returned above.
  Node n = angular ? container(fmt::format("<{} ", *name), ">", "", std::move(kids))
                   : container(*name + "(", ")", "", std::move(kids));
  if (angular) n.separator = " ";
  return std::optional<Node>(std::move(n));
}

// Kind 7: attrs instances.
py::Result<std::optional<Node>> walk_attrs(Walker& w, py::Borrowed obj, std::size_t depth, bool beyond) {
  const Helpers& h = *w.cache;
  if (!h.attr_module) return std::optional<Node>();
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj.get()));
  {
    PyObject* has = PyObject_CallMethod(h.attr_module.get(), "has", "O", type);
    py::Ref held = py::Ref::steal(has);
    int truth = has ? PyObject_IsTrue(has) : -1;
    // If `has` raises, the object simply is not treated as an attrs instance. Once it has answered
    // yes, failures below are returned.
    if (truth < 0) PyErr_Clear();
    if (truth != 1) return std::optional<Node>();
  }
  SeenGuard guard(w, obj);
  py::Result<py::Ref> fields = py::checked(PyObject_CallMethod(h.attr_module.get(), "fields", "O", type));
  if (!fields) return py::err(std::move(fields).error());
  Py_ssize_t count = PyObject_Length(fields->get());
  if (count < 0) return py::err(py::Error::fetch());
  py::Result<std::string> name = class_name(obj);
  if (!name) return py::err(std::move(name).error());
  // The count includes fields marked repr=False. A class whose fields are all hidden passes this
  // test and gets "Foo()" from the `empty` text of the container at the end.
  if (count == 0) return std::optional<Node>(Node::value(*name + "()"));
  if (beyond) return std::optional<Node>(Node::value(*name + "(...)"));
  struct Item {
    std::string name;
    py::Ref value;
    py::Ref formatter;
  };
  std::vector<Item> items;
  items.reserve(static_cast<std::size_t>(count));
  py::Result<py::Unit> read = py::for_each(*fields, [&](py::Borrowed def) -> py::Result<py::Unit> {
    py::Result<py::Ref> repr = py::getattr(def, "repr");
    if (!repr) return py::err(std::move(repr).error());
    py::Result<bool> shown = py::truth(*repr);
    if (!shown) return py::err(std::move(shown).error());
    if (!*shown) return py::Unit{};
    py::Result<py::Ref> n = py::getattr(def, "name");
    if (!n) return py::err(std::move(n).error());
    py::Result<std::string> field = py::from_python<std::string>(*n);
    if (!field) return py::err(std::move(field).error());
    Item item{std::move(field).value(), {}, {}};
    PyObject* value = PyObject_GetAttr(obj.get(), n->get());
    if (value) {
      // In attrs, `repr` is a bool or a function that formats the value. A bool is not callable,
      // so only a function is kept as the formatter.
      item.value = py::Ref::steal(value);
      if (PyCallable_Check(repr->get())) item.formatter = std::move(repr).value();
    } else {
      // An attribute that cannot be read, for instance one not yet set, shows the exception in
      // place of its value. No formatter is kept for it, so the exception is walked like any other
      // object.
      item.value = take_exception();
    }
    items.push_back(std::move(item));
    return py::Unit{};
  });
  if (!read) return py::err(std::move(read).error());
  std::vector<Node> kids;
  kids.reserve(items.size());
  for (Item& item : items) {
    Node child;
    if (item.formatter) {
      py::Result<py::Ref> shown = py::call(item.formatter, item.value);
      if (!shown) return py::err(std::move(shown).error());
      // The formatter's result is used through str, without a further repr, so it appears without
      // added quotes and the limits do not apply to it.
      py::Result<std::string> s = py::str_of(*shown);
      if (!s) return py::err(std::move(s).error());
      child = Node::value(std::move(s).value());
    } else {
      py::Result<Node> walked = walk(w, item.value, false, depth + 1);
      if (!walked) return py::err(std::move(walked).error());
      child = std::move(walked).value();
    }
    child.key_repr = std::move(item.name);
    child.key_separator = "=";
    kids.push_back(std::move(child));
  }
  return std::optional<Node>(container(*name + "(", ")", *name + "()", std::move(kids)));
}

// Kind 8: dataclass instances.
py::Result<std::optional<Node>> walk_dataclass(Walker& w, py::Borrowed obj, std::size_t depth, bool beyond) {
  py::Result<py::Ref> is_dc = py::import_attr("dataclasses", "is_dataclass");
  if (!is_dc) return py::err(std::move(is_dc).error());
  py::Result<py::Ref> answer = py::call(*is_dc, obj);
  if (!answer) return py::err(std::move(answer).error());
  py::Result<bool> truth = py::truth(*answer);
  if (!truth) return py::err(std::move(truth).error());
  // is_dataclass also says yes to the class itself, which is no instance and is left out here. A
  // dataclass with a handwritten `__repr__` is left out too, so that its own text is shown.
  if (!*truth || PyType_Check(obj.get()) || !is_dataclass_repr(*w.cache, obj)) return std::optional<Node>();
  SeenGuard guard(w, obj);
  py::Result<std::string> name = class_name(obj);
  if (!name) return py::err(std::move(name).error());
  if (beyond) return std::optional<Node>(Node::value(*name + "(...)"));
  py::Result<py::Ref> fields_fn = py::import_attr("dataclasses", "fields");
  if (!fields_fn) return py::err(std::move(fields_fn).error());
  py::Result<py::Ref> fields = py::call(*fields_fn, obj);
  if (!fields) return py::err(std::move(fields).error());
  std::vector<std::pair<std::string, py::Ref>> used;
  py::Result<py::Unit> read = py::for_each(*fields, [&](py::Borrowed f) -> py::Result<py::Unit> {
    py::Result<py::Ref> n = py::getattr(f, "name");
    if (!n) return py::err(std::move(n).error());
    py::Result<std::string> field = py::from_python<std::string>(*n);
    if (!field) return py::err(std::move(field).error());
    py::Result<py::Ref> repr = py::getattr(f, "repr");
    if (!repr) return py::err(std::move(repr).error());
    py::Result<bool> shown = py::truth(*repr);
    if (!shown) return py::err(std::move(shown).error());
    if (!*shown) return py::Unit{};
    py::Result<py::Ref> value = py::optional_attr(obj, field->c_str());
    if (!value) return py::err(std::move(value).error());
    // A field declared with init=False and no default may have no value yet; it is left out
    // instead of failing the walk.
    if (*value) used.emplace_back(std::move(field).value(), std::move(value).value());
    return py::Unit{};
  });
  if (!read) return py::err(std::move(read).error());
  std::vector<Node> kids;
  kids.reserve(used.size());
  // Starts after all values have been read, so code run by the walk of one field cannot alter
  // which fields are listed.
  for (auto& [field, value] : used) {
    py::Result<Node> child = keyed(w, std::move(field), value, depth);
    if (!child) return py::err(std::move(child).error());
    kids.push_back(std::move(child).value());
  }
  return std::optional<Node>(container(*name + "(", ")", *name + "()", std::move(kids)));
}

// Appends the `keyed` node of `value` under `name`, which must be a str.
py::Result<py::Unit> add_keyed(Walker& w, std::vector<Node>& kids, py::Borrowed name, py::Borrowed value,
                               std::size_t depth) {
  py::Result<std::string> key = py::from_python<std::string>(name);
  if (!key) return py::err(std::move(key).error());
  py::Result<Node> child = keyed(w, std::move(key).value(), value, depth);
  if (!child) return py::err(std::move(child).error());
  kids.push_back(std::move(child).value());
  return py::Unit{};
}

// Kind 9: named tuples with the standard repr.
py::Result<std::optional<Node>> walk_namedtuple(Walker& w, py::Borrowed obj, std::size_t depth, bool beyond) {
  // This test goes first because the next one imports inspect and calls into it, which would be
  // costly for each ordinary object.
  if (!is_namedtuple(obj)) return std::optional<Node>();
  py::Result<bool> standard = has_default_namedtuple_repr(*w.cache, obj);
  if (!standard) return py::err(std::move(standard).error());
  if (!*standard) return std::optional<Node>();
  SeenGuard guard(w, obj);
  py::Result<std::string> name = class_name(obj);
  if (!name) return py::err(std::move(name).error());
  if (beyond) return std::optional<Node>(Node::value(*name + "(...)"));
  py::Result<py::Ref> dict = py::call_method(obj, "_asdict");
  if (!dict) return py::err(std::move(dict).error());
  py::Result<py::Ref> items = py::call_method(*dict, "items");
  if (!items) return py::err(std::move(items).error());
  std::vector<Node> kids;
  py::Result<py::Unit> read = py::for_each(*items, [&](py::Borrowed pair) -> py::Result<py::Unit> {
    // A subclass can override `_asdict`, so the shape is checked before the two items are taken
    // out by index.
    if (!PyTuple_Check(pair.get()) || PyTuple_Size(pair.get()) != 2)
      return py::err(py::type_error("a named tuple's _asdict() must give (name, value) pairs"));
    return add_keyed(w, kids, PyTuple_GetItem(pair.get(), 0), PyTuple_GetItem(pair.get(), 1), depth);
  });
  if (!read) return py::err(std::move(read).error());
  return std::optional<Node>(container(*name + "(", ")", *name + "()", std::move(kids)));
}

// A types.SimpleNamespace (or a subclass keeping its repr): shown as its repr
// writes it, "namespace(" (a subclass: its class name) then each attribute of
// a non-empty str name, in order, as name=value, so that the limits reach the
// values, which its own repr writes whole.
py::Result<std::optional<Node>> walk_namespace(Walker& w, py::Borrowed obj, std::size_t depth, bool beyond) {
  const Helpers& h = *w.cache;
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj.get()));
  {
    py::Result<py::Ref> own = py::getattr(type, "__repr__");
    if (!own) return py::err(std::move(own).error());
    // Compares identity: a subclass that inherits the repr yields the very same object, and one
    // that defines its own yields another and keeps its own text.
    if (own->get() != h.namespace_repr.get()) return std::optional<Node>();
  }
  SeenGuard guard(w, obj);
  std::string name = "namespace";
  if (type != h.namespace_type.get()) {
    py::Result<std::string> n = class_name(obj);
    if (!n) return py::err(std::move(n).error());
    name = std::move(n).value();
  }
  if (beyond) return std::optional<Node>(Node::value(name + "(...)"));
  py::Result<py::Ref> attrs = py::getattr(obj, "__dict__");
  if (!attrs) return py::err(std::move(attrs).error());
  if (!PyDict_Check(attrs->get())) return py::err(py::not_an_instance(*attrs, "dict"));
  // A copy of the keys, because walking a value may run code that adds or removes attributes.
  py::Result<py::Ref> keys = py::checked(PyDict_Keys(attrs->get()));
  if (!keys) return py::err(std::move(keys).error());
  std::vector<Node> kids;
  py::Result<py::Unit> read = py::for_each(*keys, [&](py::Borrowed key) -> py::Result<py::Unit> {
    if (!PyUnicode_Check(key.get()) || PyUnicode_GetLength(key.get()) == 0) return py::Unit{};
    PyObject* value = PyDict_GetItemWithError(attrs->get(), key.get());
    // No value and no error means the key was removed since the copy was made; it is skipped.
    if (!value) return PyErr_Occurred() ? py::err(py::Error::fetch()) : py::Result<py::Unit>(py::Unit{});
    // PyDict_GetItemWithError gives a borrowed reference. An owned one is taken for the walk,
    // since a repr could delete the attribute and free the value in the middle of it.
    return add_keyed(w, kids, key, py::Ref::borrow(value), depth);
  });
  if (!read) return py::err(std::move(read).error());
  return std::optional<Node>(container(name + "(", ")", name + "()", std::move(kids)));
}

// The first container type the object is an instance of, or null.
PyObject* matched_container(const Helpers& h, py::Borrowed obj) {
  // The exact built-in types are settled by comparing pointers. Other objects are tested with
  // isinstance, slot by slot in the order of ContainerIndex.
  PyTypeObject* t = Py_TYPE(obj.get());
  if (t == &PyList_Type) return h.container_types[LIST].get();
  if (t == &PyDict_Type) return h.container_types[DICT].get();
  if (t == &PyTuple_Type) return h.container_types[TUPLE].get();
  if (t == &PySet_Type) return h.container_types[SET].get();
  if (t == &PyFrozenSet_Type) return h.container_types[FROZENSET].get();
  for (const py::Ref& type : h.container_types) {
    if (safe_isinstance(obj, type)) return type.get();
  }
  return nullptr;
}

// The first `count` (key, value) pairs of a dict with more than `count`, as a
// list; no Python code runs while they are read.
py::Result<py::Ref> first_items(py::Borrowed dict, std::size_t count) {
  py::Result<py::Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  Py_ssize_t pos = 0;
  PyObject *key = nullptr, *value = nullptr;
  for (std::size_t i = 0; i < count && PyDict_Next(dict.get(), &pos, &key, &value); ++i) {
    // PyDict_Next lends its key and value; the tuple takes its own references, so the pairs
    // outlive later changes to the dict.
    py::Ref pair = py::Ref::steal(PyTuple_Pack(2, key, value));
    if (!pair || PyList_Append(list->get(), pair.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// Kind 10: containers, built into `out`; false when the object is none.
py::Result<bool> walk_container(Walker& w, py::Borrowed obj, std::size_t depth, bool beyond, Node& out) {
  const Helpers& h = *w.cache;
  PyObject* matched = matched_container(h, obj);
  if (!matched) return false;
  SeenGuard guard(w, obj);
  py::Result<Braces> b = braces(obj, matched);
  if (!b) return py::err(std::move(b).error());
  if (beyond) {
    // A collapsed container is an atom such as "[...]" or "deque([...])". This comes before the
    // test for emptiness, so an empty list at the depth limit also reads "[...]".
    out.value_repr = b->open + "..." + b->close;
    return true;
  }
  // A subclass is opened up only if it keeps the repr of the matched type. If its `__repr__` is
  // its own, that text is shown whole, because brackets and items could contradict what the class
  // wants to say.
  if (reinterpret_cast<PyObject*>(Py_TYPE(obj.get())) != matched) {
    py::Result<py::Ref> own = py::getattr(reinterpret_cast<PyObject*>(Py_TYPE(obj.get())), "__repr__");
    if (!own) return py::err(std::move(own).error());
    py::Result<py::Ref> base = py::getattr(matched, "__repr__");
    if (!base) return py::err(std::move(base).error());
    py::Result<py::Ref> eq = py::checked(PyObject_RichCompare(own->get(), base->get(), Py_EQ));
    if (!eq) return py::err(std::move(eq).error());
    py::Result<bool> same = py::truth(*eq);
    if (!same) return py::err(std::move(same).error());
    if (!*same) {
      py::Result<std::string> text = to_repr(w.limits.max_string, obj);
      if (!text) return py::err(std::move(text).error());
      out.value_repr = std::move(text).value();
      return true;
    }
  }
  py::Result<bool> truth = py::truth(obj);
  if (!truth) return py::err(std::move(truth).error());
  if (!*truth) {
    // Only `empty` and an empty child list are set; the braces stay unset, as there is nothing to
    // put between them.
    out.empty = b->empty;
    out.children.emplace();
    return true;
  }
  Py_ssize_t n = PyObject_Length(obj.get());
  if (n < 0) return py::err(py::Error::fetch());
  const std::size_t total = static_cast<std::size_t>(n);
  const bool exact_dict = Py_TYPE(obj.get()) == &PyDict_Type;
  const bool mapping = exact_dict || safe_isinstance(obj, h.mapping_types);
  const std::optional<std::size_t>& max_length = w.limits.max_length;
  py::Ref source;
  if (exact_dict) {
    // A snapshot of the pairs to be shown, so that a repr changing the dict
    // cannot disturb the walk; under max_length only the first ones.
    py::Result<py::Ref> items = max_length && *max_length < total ? first_items(obj, *max_length)
                                                                  : py::checked(PyDict_Items(obj.get()));
    if (!items) return py::err(std::move(items).error());
    source = std::move(items).value();
  } else if (mapping) {
    // Unlike the exact dict, this is whatever the mapping's own items() gives, and it may be a
    // live view. If the mapping changes during the walk and the iterator raises, that error is
    // returned.
    py::Result<py::Ref> items = py::call_method(obj, "items");
    if (!items) return py::err(std::move(items).error());
    source = std::move(items).value();
  } else {
    source = py::Ref::borrow(obj);
  }
  out.open_brace = std::move(b->open);
  out.close_brace = std::move(b->close);
  // The children are built in place inside `out`, so a finished subtree is not moved again when
  // the level above takes it in.
  std::vector<Node>& kids = out.children.emplace().items;
  // The length of one of the listed containers is its real size; a subclass
  // may report any length, so only a bounded guess is reserved for it.
  std::size_t expected = max_length ? std::min(*max_length, total) + 1 : total;
  const bool exact = reinterpret_cast<PyObject*>(Py_TYPE(obj.get())) == matched;
  // With max_length 10 and 500 items, 11 places are reserved: ten items and the "... +490" node.
  kids.reserve(exact ? expected : std::min<std::size_t>(expected, SUBCLASS_RESERVE));
  py::Ref iter = py::Ref::steal(PyObject_GetIter(source.get()));
  if (!iter) return py::err(py::Error::fetch());
  for (std::size_t i = 0;; ++i) {
    // Tested before the next item is fetched, so nothing past the limit is pulled from the
    // iterator.
    if (max_length && i >= *max_length) break;
    py::Ref item = py::Ref::steal(PyIter_Next(iter.get()));
    if (!item) {
      // PyIter_Next returns null both at the end and on failure; only a pending error tells the
      // two apart.
      if (PyErr_Occurred()) return py::err(py::Error::fetch());
      break;
    }
    kids.emplace_back();
    // The reference stays valid through the walk below, because nothing is added to `kids` until
    // that walk has returned.
    Node& child = kids.back();
    if (mapping) {
      if (!PyTuple_Check(item.get()) || PyTuple_Size(item.get()) != 2)
        return py::err(py::type_error("a mapping's items() must give (key, value) pairs"));
      py::Ref key = py::Ref::borrow(PyTuple_GetItem(item.get(), 0));
      py::Ref value = py::Ref::borrow(PyTuple_GetItem(item.get(), 1));
      // The last flag is a first guess from the reported length; `mark_last` corrects it after the
      // loop. `walk_into` fills the node, and the key text is put on afterwards.
      py::Result<py::Unit> r = walk_into(w, value, i + 1 == total, depth + 1, child);
      if (!r) return py::err(std::move(r).error());
      // A key is flat text and not a subtree: max_string applies to it, but max_length and
      // max_depth do not.
      py::Result<std::string> key_text = to_repr(w.limits.max_string, key);
      if (!key_text) return py::err(std::move(key_text).error());
      child.key_repr = std::move(key_text).value();
    } else {
      py::Result<py::Unit> r = walk_into(w, item, i + 1 == total, depth + 1, child);
      if (!r) return py::err(std::move(r).error());
    }
  }
  if (max_length && total > *max_length) {
    // With max_length 10, a list of 15 ends in "... +5". The number comes from len(), not from
    // counting what the iterator gave.
    kids.push_back(Node::value(fmt::format("... +{}", total - *max_length)));
  }
  mark_last(kids);
  return true;
}

py::Result<Node> walk(Walker& w, py::Borrowed obj, bool last, std::size_t depth) {
  Node out;
  py::Result<py::Unit> r = walk_into(w, obj, last, depth, out);
  if (!r) return py::err(std::move(r).error());
  return out;
}

// Fills `out`, which must be a fresh node. The tests that need no Python code come first, so a
// cycle or an exhausted budget ends the branch before the object is touched. On an error `out` may
// be half filled, and the callers drop it.
py::Result<py::Unit> walk_into(Walker& w, py::Borrowed obj, bool last, std::size_t depth, Node& out) {
  out.last = last;
  // 1. a cycle: the object is one of its own ancestors
  if (w.seen.count(obj.get())) {
    // For a list that contains itself, the outer walk has put it into `seen`, so its single child
    // becomes "...".
    out.value_repr = "...";
    return py::Unit{};
  }
  // 2. the recursion budget
  if (depth >= BUDGET_DEPTH) {
    if (!w.budget) {
      py::Result<std::size_t> b = compute_budget(w.frames_used);
      if (!b) return py::err(std::move(b).error());
      // Worked out on the first node at depth 50 or below, unless a worker has already needed it.
      // A budget smaller than 50 therefore takes effect at depth 50.
      w.budget = *b;
    }
    if (depth >= *w.budget) {
      out.value_repr = RECURSION_MARK;
      return py::Unit{};
    }
  }
  PyTypeObject* type = Py_TYPE(obj.get());
  // None and the exact scalars have no children, so they skip the stack test and all kinds and go
  // straight to `to_repr`.
  const bool scalar = obj.is_none() || exact_scalar(type);
  // 3. the stack: the rest of this branch walks on the worker thread
  if (w.may_move && !scalar) {
    std::uintptr_t here = stack_position();
    // The distance is taken in either direction, so it does not matter which way the stack grows.
    std::uintptr_t used = here > w.stack_start ? here - w.stack_start : w.stack_start - here;
    if (used > w.stack_limit) {
      py::Result<Node> moved = walk_on_new_stack(w, obj, last, depth);
      if (!moved) return py::err(std::move(moved).error());
      // The worker ran this same function on the object, so the node comes back with `last` and
      // the tuple flags already set.
      out = std::move(moved).value();
      return py::Unit{};
    }
  }
  bool made = false;
  if (!scalar) {
    // With max_depth 1, [1, [2]] opens the outer list at depth 0 and shows the inner one, at depth
    // 1, as "[...]". With 0, the root itself is collapsed.
    const bool beyond = w.limits.max_depth && depth >= *w.limits.max_depth;
    // The exact built-in containers answer every test before kind 10 the
    // same way (no probe attribute, no __vorn_repr__, not attrs, not a
    // dataclass, not a named tuple), so they go straight to it.
    const bool plain_container = type == &PyList_Type || type == &PyDict_Type || type == &PyTuple_Type ||
                                 type == &PySet_Type || type == &PyFrozenSet_Type;
    if (!plain_container) {
      PyObject* probe = PyObject_GetAttrString(obj.get(), NONSENSE);
      const bool claims_every_attribute = probe != nullptr;
      py::Ref held = py::Ref::steal(probe);
      if (!probe) {
        if (!discardable_error()) return py::err(py::Error::fetch());
        PyErr_Clear();
      }
      using Kind = py::Result<std::optional<Node>> (*)(Walker&, py::Borrowed, std::size_t, bool);
      // The first kind that returns a node wins, so an attrs class or dataclass that also has
      // `__vorn_repr__` is shown by the latter.
      const Kind kinds[] = {&walk_vorn_repr, &walk_attrs, &walk_dataclass, &walk_namedtuple, &walk_namespace};
      for (int k = 0; k < 5 && !made; ++k) {
        // Index 3 is `walk_namedtuple`. It first checks for a real tuple subclass, so an object
        // that answers to any attribute name cannot pass by accident. The index must follow if the
        // table is reordered.
        if (k != 3 && claims_every_attribute) continue;
        py::Result<std::optional<Node>> r = kinds[k](w, obj, depth, beyond);
        if (!r) return py::err(std::move(r).error());
        if (*r) {
          out = std::move(**r);
          made = true;
        }
      }
    }
    if (!made) {
      py::Result<bool> r = walk_container(w, obj, depth, beyond, out);
      if (!r) return py::err(std::move(r).error());
      made = *r;
    }
  }
  if (!made) {
    py::Result<std::string> text = to_repr(w.limits.max_string, obj);
    if (!text) return py::err(std::move(text).error());
    out.value_repr = std::move(text).value();
  }
  // Set a second time, because a kind's node replaced `out` as a whole, along with the flag stored
  // at the top.
  out.last = last;
  out.is_tuple = type == &PyTuple_Type;
  // Depends on the object and not on the kind that built the node, so a named tuple with its own
  // repr is flagged too.
  out.is_namedtuple = !scalar && is_namedtuple(obj);
  return py::Unit{};
}

// ---- the worker thread

struct Job {
  // An owned reference, which keeps the object alive while the sending thread has given up the
  // interpreter lock.
  py::Ref object;
  // The ancestors travel with the job, so a cycle that leads back above the hand-off point is
  // still found.
  Seen seen;
  std::size_t depth = 0;
  bool last = false;
};

struct Reply {
  // Only a starting value: both branches in `worker_loop` assign the real result before the reply
  // is sent.
  py::Result<Node> result = py::err(py::runtime_error("no result"));
  Seen seen;
};

// The two one-slot channels between a walk and its worker thread. The mutex
// is held only to move a job or a reply in or out: never while Python code
// runs, and no reference is released under it.
struct Channel {
  std::mutex mutex;
  // Serves both directions. Each side waits with its own predicate, so being woken by a change
  // meant for the other side does no harm.
  std::condition_variable changed;
  std::optional<Job> job;
  std::optional<Reply> reply;
  bool jobs_closed = false;     // the walk dropped its worker
  bool replies_closed = false;  // the thread has left its loop
};

void worker_loop(const std::shared_ptr<Channel>& ch, Limits limits, std::size_t budget) {
  // Runs however the loop is left, by an exception too. Without it, `run` would wait forever for a
  // reply from a thread that has ended.
  struct Closing {
    Channel& ch;
    ~Closing() {
      std::lock_guard<std::mutex> lock(ch.mutex);
      ch.replies_closed = true;
      ch.changed.notify_all();
    }
  } closing{*ch};
  for (;;) {
    std::optional<Job> job;
    {
      std::unique_lock<std::mutex> lock(ch->mutex);
      ch->changed.wait(lock, [&] { return ch->job || ch->jobs_closed; });
      // Reached with the channel closed and no job waiting; a job that is still in the slot is
      // served first.
      if (!ch->job) return;
      job = std::move(ch->job);
      // An optional that was moved from still counts as full. Without the reset, the next wait
      // would take the empty shell for a new job.
      ch->job.reset();
    }
    std::optional<Reply> reply;
    {
      // Taken after the channel mutex is free again. Waiting for the interpreter lock with the
      // mutex held could block the other side, which needs the mutex.
      py::Gil gil;
      // Held inside the lock's scope, so that its reference is released with
      // the lock held however this block ends.
      std::optional<Job> held = std::move(job);
      job.reset();
      Reply r;
      py::Result<const Helpers*> h = helpers();
      if (!h) {
        r.result = py::err(std::move(h).error());
        r.seen = std::move(held->seen);
      } else {
        Walker w;
        w.limits = limits;
        // Comes from the sending thread, because the depth in the job goes on counting from there
        // and this thread's own Python frames say nothing about it.
        w.budget = budget;
        w.cache = *h;
        w.seen = std::move(held->seen);
        w.stack_start = 0;
        w.may_move = false;
        r.result = walk(w, held->object, held->last, held->depth);
        r.seen = std::move(w.seen);
        w.seen = new_seen();
      }
      held.reset();  // releases the object with the lock held
      reply.emplace(std::move(r));
    }
    bool delivered = false;
    {
      std::lock_guard<std::mutex> lock(ch->mutex);
      if (!ch->jobs_closed) {
        // Moving the reply changes no reference counts, so it can be done here without the
        // interpreter lock.
        ch->reply = std::move(reply);
        delivered = true;
        ch->changed.notify_all();
      }
    }
    if (!delivered) {
      // Nobody will take this reply. It may hold a Python error, so it is destroyed with the
      // interpreter lock held.
      py::Gil gil;
      reply.reset();
      return;
    }
  }
}

// Owns the worker thread and its end of the channel. It handles one job at a time: `run` blocks
// until the job is answered or the thread has ended.
class Worker {
 public:
  static py::Result<std::unique_ptr<Worker>> spawn(const Limits& limits, std::size_t budget) {
    auto ch = std::make_shared<Channel>();
    // The lambda holds its own reference to the channel, so the channel outlives this object if
    // the thread ends up detached.
    std::unique_ptr<LargeStackThread> thread = LargeStackThread::start(
        "pyvorn-pretty", WORKER_STACK, [ch, limits, budget] { worker_loop(ch, limits, budget); });
    // Without the larger stack the branch cannot be walked, so a refused thread is reported to
    // Python as a RecursionError.
    if (!thread)
      return py::err(py::Error(&recursion_error_type, "maximum recursion depth exceeded while pretty printing"));
    return std::unique_ptr<Worker>(new Worker(std::move(ch), std::move(thread)));
  }

  // Runs without the interpreter lock. A job that could not be sent comes
  // back in `unsent`, for the caller to release once it holds the lock.
  struct Outcome {
    std::optional<Reply> reply;
    std::optional<Job> unsent;
  };
  Outcome run(Job job) {
    Outcome out;
    std::unique_lock<std::mutex> lock(ch_->mutex);
    // No thread would answer a job placed now, so it is handed back at once.
    if (ch_->jobs_closed || ch_->replies_closed) {
      out.unsent = std::move(job);
      return out;
    }
    ch_->job = std::move(job);
    ch_->changed.notify_all();
    // Gives up the mutex while it waits, so the worker can take the job and later store its reply.
    ch_->changed.wait(lock, [&] { return ch_->reply || ch_->replies_closed; });
    if (ch_->reply) {
      out.reply = std::move(ch_->reply);
      ch_->reply.reset();
    } else if (ch_->job) {
      // The thread ended before it took the job. If both fields stay empty instead, the job was
      // taken and lost when its loop broke off; the caller then asks `join` for the reason.
      out.unsent = std::move(ch_->job);
      ch_->job.reset();
    }
    return out;
  }

  // Waits for the thread to end; returns what escaped its loop, if anything.
  std::exception_ptr join() { return thread_ ? thread_->stop() : nullptr; }

  // Closes the job channel, then waits for the thread (never on the thread
  // itself, see LargeStackThread::stop).
  ~Worker() {
    {
      // The mutex is freed again before the wait below, because the thread needs it to see the
      // flag and to leave its loop.
      std::lock_guard<std::mutex> lock(ch_->mutex);
      ch_->jobs_closed = true;
      ch_->changed.notify_all();
    }
    // Dropped with the interpreter lock held; it is given up while waiting.
    if (thread_ && !thread_->is_current()) {
      // The thread may need the interpreter lock to finish its last step, so waiting for it with
      // the lock held would deadlock.
      py::AllowThreads nogil;
      thread_->stop();
    } else if (thread_) {
      thread_->stop();
    }
  }

 private:
  Worker(std::shared_ptr<Channel> ch, std::unique_ptr<LargeStackThread> thread)
      : ch_(std::move(ch)), thread_(std::move(thread)) {}
  std::shared_ptr<Channel> ch_;
  std::unique_ptr<LargeStackThread> thread_;
};

Walker::~Walker() = default;

py::Error failure_error(std::exception_ptr failure) {
  try {
    // `failure` must not be null, which the caller checks. Rethrowing makes it the current C++
    // exception, which the catch block can turn into a Python one; the interpreter lock must be
    // held.
    std::rethrow_exception(failure);
  } catch (...) {
    py::raise_current_cxx_exception();
  }
  return py::Error::fetch();
}

py::Result<Node> walk_on_new_stack(Walker& w, py::Borrowed obj, bool last, std::size_t depth) {
  // Taken out of the walker and put back only after a reply, so a worker whose thread has ended is
  // not used again.
  std::unique_ptr<Worker> worker = std::move(w.worker);
  if (!worker) {
    // A walk with large frames can run short of stack before depth 50, when no budget exists yet.
    // It has to be worked out here, on the thread whose frames it counts.
    if (!w.budget) {
      py::Result<std::size_t> b = compute_budget(w.frames_used);
      if (!b) return py::err(std::move(b).error());
      w.budget = *b;
    }
    py::Result<std::unique_ptr<Worker>> made = Worker::spawn(w.limits, *w.budget);
    if (!made) return py::err(std::move(made).error());
    worker = std::move(made).value();
  }
  Job job{py::Ref::borrow(obj), std::move(w.seen), depth, last};
  // A set that was moved from has unspecified contents, so the member is given a fresh one until
  // the real set returns.
  w.seen = new_seen();
  Worker::Outcome out;
  {
    // The worker needs the interpreter lock to walk, so holding it here would leave both threads
    // waiting for each other.
    py::AllowThreads nogil;
    out = worker->run(std::move(job));
  }
  out.unsent.reset();  // released now that the lock is held again
  if (out.reply) {
    w.worker = std::move(worker);
    // The guards on the worker have removed their own entries, so the set again holds just the
    // ancestors of this object, and the guards further up find what they inserted.
    w.seen = std::move(out.reply->seen);
    return std::move(out.reply->result);
  }
  std::exception_ptr failure;
  {
    py::AllowThreads nogil;
    // Without a reply the thread has left its loop or is about to. Joining it makes the stored
    // exception readable; if there is none, the general error below is returned.
    failure = worker->join();
  }
  worker.reset();
  if (failure) return py::err(failure_error(failure));
  return py::err(py::runtime_error("the pretty printer's thread stopped"));
}

}  // namespace

py::Result<Node> walk_object(py::Borrowed obj, const Limits& limits, std::size_t frames_used) {
  py::Result<const Helpers*> h = helpers();
  if (!h) return py::err(std::move(h).error());
  Walker w;
  w.limits = limits;
  w.cache = *h;
  w.frames_used = frames_used;
  // Stack use is measured from this frame, so what the callers have already used is not counted;
  // the limit set below allows for a thread with little left.
  w.stack_start = stack_position();
  // A thread with less stack left than the usual allowance moves sooner.
  if (std::optional<std::size_t> left = renderable::stack_left())
    w.stack_limit = std::min<std::uintptr_t>(STACK_LIMIT, *left > STACK_RESERVE ? *left - STACK_RESERVE : 0);
  w.may_move = true;
  // The root counts as the last child and has depth 0.
  return walk(w, obj, true, 0);
}

py::Result<std::string> type_repr(py::Borrowed obj) {
  return py::repr_of(reinterpret_cast<PyObject*>(Py_TYPE(obj.get())));
}

std::shared_ptr<vorn::Renderable> shared_repr(Highlight highlight, Layout layout) {
  return std::make_shared<NativePretty>(std::move(highlight), std::move(layout));
}

// Gives the direct children as owned references: the values of a dict, or the items of a list,
// tuple or set, in iteration order. An empty container gives an empty vector, while an object of
// another type gives no vector at all. With limit 2, a list of five yields its first two, and the
// third is not fetched.
py::Result<std::optional<std::vector<py::Ref>>> walked_children(py::Borrowed obj, std::optional<std::size_t> limit) {
  py::Ref source;
  if (PyDict_Check(obj.get())) {
    py::Result<py::Ref> values = py::call_method(obj, "values");
    if (!values) return py::err(std::move(values).error());
    source = std::move(values).value();
  } else if (PyList_Check(obj.get()) || PyTuple_Check(obj.get()) || PyAnySet_Check(obj.get())) {
    source = py::Ref::borrow(obj);
  } else {
    return std::optional<std::vector<py::Ref>>();
  }
  std::vector<py::Ref> out;
  py::Ref iter = py::Ref::steal(PyObject_GetIter(source.get()));
  if (!iter) return py::err(py::Error::fetch());
  while (!limit || out.size() < *limit) {
    py::Ref item = py::Ref::steal(PyIter_Next(iter.get()));
    if (!item) {
      if (PyErr_Occurred()) return py::err(py::Error::fetch());
      break;
    }
    out.push_back(std::move(item));
  }
  return std::optional<std::vector<py::Ref>>(std::move(out));
}

bool is_vorn_renderable(py::Borrowed obj) {
  if (renderable::lookup(obj)) return true;
  for (const char* name : {"__vorn__", "__vorn_console__"}) {
    py::Result<bool> has = py::has_attr(obj, name);
    // An error during the attribute lookup counts as not having the method, and the other name is
    // still tried.
    if (has && *has) return true;
  }
  return false;
}

}  // namespace pyvorn_native::code::pretty
