// Match, fuzzy_match and fuzzy_rank: the engine's fuzzy matcher for Python.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/interact/common.h"
#include "pyvorn_native/interact/parts.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/gil.h"
#include "pyvorn_native/py/object.h"
#include "vorn_interact/fuzzy.h"

namespace pyvorn_native::interact {

namespace fz = vorn_interact::fuzzy;

struct PyMatch {
  fz::Match match;

  static bool keep(PyObject* self);
};

namespace {

// The memory of freed matches, kept for the next ranking: a ranking makes
// thousands of them and its result is usually dropped before the next one, so
// they come from here instead of the allocator (whose empty arenas go back to
// the system and come back as fresh pages). Touched only with the interpreter
// lock held; at most `KEPT_MATCH_LIMIT` blocks (4 MiB) are kept.
constexpr std::size_t KEPT_MATCH_LIMIT = std::size_t{1} << 16;
void* kept_matches[KEPT_MATCH_LIMIT];
std::size_t kept_match_count = 0;

PyObject* new_match(PyTypeObject* type, fz::Match&& match) {
  if (kept_match_count > 0)
    return py::new_kept_instance(type, kept_matches[--kept_match_count], PyMatch{std::move(match)});
  return py::new_instance(type, PyMatch{std::move(match)});
}

}  // namespace

bool PyMatch::keep(PyObject* self) {
  if (kept_match_count == KEPT_MATCH_LIMIT) return false;
  kept_matches[kept_match_count++] = self;
  return true;
}

namespace {

std::int64_t match_score(const PyMatch& self) { return self.match.score; }

py::Result<py::Ref> match_positions(const PyMatch& self) {
  py::Result<py::Ref> out = py::checked(PyList_New(static_cast<Py_ssize_t>(self.match.positions.size())));
  if (!out) return out;
  for (std::size_t i = 0; i < self.match.positions.size(); ++i) {
    PyObject* n = PyLong_FromSize_t(self.match.positions[i]);
    if (!n) return py::err(py::Error::fetch());
    PyList_SetItem(out->get(), static_cast<Py_ssize_t>(i), n);
  }
  return out;
}

std::string match_repr(const PyMatch& self) {
  return fmt::format("Match(score={}, positions=[{}])", self.match.score, fmt::join(self.match.positions, ", "));
}

py::Result<py::Ref> match_compare(py::Borrowed self, py::Borrowed other, int op) {
  if (op == Py_EQ) {
    const PyMatch* a = py::instance_value<PyMatch>(self);
    const PyMatch* b = py::instance_value<PyMatch>(other);
    return py::Ref::borrow(a && b && a->match == b->match ? Py_True : Py_False);
  }
  if (op == Py_NE) {
    int eq = PyObject_RichCompareBool(self.get(), other.get(), Py_EQ);
    if (eq < 0) return py::err(py::Error::fetch());
    return py::Ref::borrow(eq ? Py_False : Py_True);
  }
  return py::not_implemented();
}

const py::Class<PyMatch>& match_class() {
  static const py::Class<PyMatch> cls(
      "pyvorn.interact.Match", "A fuzzy match: its `score` and the matched character `positions`.",
      {
          py::getter<&match_score>("score", ""),
          py::getter<&match_positions>("positions", ""),
          py::repr<&match_repr>(),
          py::richcompare<&match_compare>(),
          py::unhashable(),
      });
  return cls;
}

std::optional<PyMatch> fuzzy_match(std::string pattern, std::string candidate) {
  std::optional<fz::Match> m = py::allow_threads([&] { return fz::fuzzy(pattern, candidate); });
  if (!m) return std::nullopt;
  return PyMatch{std::move(*m)};
}

// The buffers of the last ranking on this thread, kept for the next one:
// pages fresh from the system cost more to touch than the views cost to
// write. A ranking started while one is reading (from a finalizer or an
// iterator) takes empty ones; buffers beyond `SPARE_LIMIT` entries are freed.
constexpr std::size_t SPARE_LIMIT = std::size_t{1} << 20;
thread_local std::vector<PyObject*> spare_held;
thread_local std::vector<std::string_view> spare_views;

template <typename T>
void give_back(std::vector<T>& buffer, std::vector<T>& spare) {
  buffer.clear();
  if (buffer.capacity() <= SPARE_LIMIT && buffer.capacity() > spare.capacity()) spare = std::move(buffer);
}

// The candidates as views of the str objects' own UTF-8, the objects held
// (a tuple as a whole, a new reference per element of another iterable), so
// the texts stay put while the interpreter lock is released: a str never
// changes. One str is a single candidate.
struct Candidates {
  py::Ref tuple;
  std::vector<PyObject*> held = std::exchange(spare_held, {});
  std::vector<std::string_view> views = std::exchange(spare_views, {});

  Candidates() {
    held.clear();
    views.clear();
  }
  Candidates(const Candidates&) = delete;
  Candidates& operator=(const Candidates&) = delete;
  ~Candidates() {
    for (PyObject* o : held) Py_DECREF(o);
    give_back(held, spare_held);
    give_back(views, spare_views);
  }

  py::Result<py::Unit> view(py::Borrowed item) {
    if (!PyUnicode_Check(item.get())) return py::err(py::not_an_instance(item, "str"));
    py::Result<std::string_view> v = py::from_python<std::string_view>(item);
    if (!v) return py::err(std::move(v).error());
    views.push_back(*v);
    return py::Unit{};
  }
  py::Result<py::Unit> add(py::Borrowed item) {
    held.push_back(item.get());
    Py_INCREF(item.get());
    return view(item);
  }
  py::Result<py::Unit> read(py::Borrowed obj) {
    if (PyUnicode_Check(obj.get())) return add(obj);
    if (PyTuple_CheckExact(obj.get())) {
      tuple = py::Ref::borrow(obj);
      const Py_ssize_t n = PyTuple_Size(obj.get());
      views.reserve(static_cast<std::size_t>(n));
      for (Py_ssize_t i = 0; i < n; ++i)
        if (py::Result<py::Unit> r = view(PyTuple_GetItem(obj.get(), i)); !r) return r;
      return py::Unit{};
    }
    if (PyList_CheckExact(obj.get())) {
      // The size is read again at each step: nothing here runs Python code,
      // but a list that changes anyway is read safely.
      const Py_ssize_t n = PyList_Size(obj.get());
      views.reserve(static_cast<std::size_t>(n));
      held.reserve(static_cast<std::size_t>(n));
      for (Py_ssize_t i = 0; i < PyList_Size(obj.get()); ++i)
        if (py::Result<py::Unit> r = add(PyList_GetItem(obj.get(), i)); !r) return r;
      return py::Unit{};
    }
    return py::for_each(obj, [&](py::Borrowed item) { return add(item); });
  }
};

py::Result<py::Ref> fuzzy_rank(std::string pattern, py::Borrowed candidates) {
  Candidates list;
  if (py::Result<py::Unit> r = list.read(candidates); !r) return py::err(std::move(r).error());
  fz::Ranked ranked =
      py::allow_threads([&] { return fz::rank(pattern, std::span<const std::string_view>(list.views)); });
  PyTypeObject* type = py::class_type<PyMatch>();
  if (!type) {
    if (PyErr_Occurred()) return py::err(py::Error::fetch());
    return py::err(py::internal_failure("the Match class was used before its registration"));
  }
  py::Result<py::Ref> out = py::checked(PyList_New(static_cast<Py_ssize_t>(ranked.size())));
  if (!out) return out;
  // The result holds no cycles: the collector waits until it is built (a
  // long ranking would otherwise start it many times over), and the pairs,
  // which hold only an int and a Match, are not tracked by it at all.
  struct CollectorPause {
    bool was = PyGC_Disable() != 0;
    ~CollectorPause() {
      if (was) PyGC_Enable();
    }
  } pause;
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    PyObject* pair = PyTuple_New(2);
    if (!pair) return py::err(py::Error::fetch());
    // The list owns the pair from here on, filled or not.
    PyList_SetItem(out->get(), static_cast<Py_ssize_t>(i), pair);
    PyObject* index = PyLong_FromSize_t(ranked[i].first);
    if (!index) return py::err(py::Error::fetch());
    PyTuple_SetItem(pair, 0, index);
    PyObject* m = new_match(type, std::move(ranked[i].second));
    if (!m) return py::err(py::Error::fetch());
    PyTuple_SetItem(pair, 1, m);
    PyObject_GC_UnTrack(pair);
  }
  return out;
}

}  // namespace

py::Result<py::Unit> add_match_class(PyObject* module) { return add_as_later<&match_class>(module, "FuzzyMatch"); }

const py::Functions& fuzzy_functions() {
  static const py::Functions fns{{
      py::function<&fuzzy_match>(
          "fuzzy_match", "fuzzy_match(pattern, candidate)",
          "`fuzzy(pattern, candidate)`: the `Match` of `pattern` in `candidate`, or\n`None`. Every space-separated "
          "term must match; case is ignored unless\nthe pattern has an upper-case letter."),
      py::function<&fuzzy_rank>("fuzzy_rank", "fuzzy_rank(pattern, candidates)",
                                "`rank(pattern, candidates)`: the matching candidates as `(index, Match)`,\nbest "
                                "first; ties go to the shorter, then the earlier candidate."),
  }};
  return fns;
}

}  // namespace pyvorn_native::interact
