// StreamingTable and the renderable its prints share (SharedStream).
//
// Locks. The engine state sits behind the table lock, the render cache behind
// the cache lock (always taken second); a print holds both for the whole
// drawing and runs the column formatters inside. So that nothing can wait for
// itself or for a thread that waits for the interpreter lock:
// - every wait for the table lock releases the interpreter lock;
// - a thread asking for the table lock it already holds (a formatter calling
//   back into the table it is printing) gets RuntimeError at once;
// - the Python-side state (the key dictionary and key objects) is guarded by
//   a gate that works like the binding's borrow flag on one thread (a
//   changing call inside another call raises "Already borrowed" or "Already
//   mutably borrowed") and makes other threads wait, without the interpreter
//   lock, instead of failing;
// - no Python code runs under the table lock except in a print.
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "pyvorn_native/convert.h"
#include "pyvorn_native/ext/tables/tables.h"
#include "pyvorn_native/plugins/held.h"
#include "pyvorn_native/py/gil.h"
#include "pyvorn_native/renderable/state.h"
#include "vorn/console.h"
#include "vorn_ext/event.h"

namespace pyvorn_native::ext::tables {

using py::Borrowed;
using py::Ref;
using model::stream::Shared;

namespace {

// Shared by TableGuard::take and use(), so a formatter that calls back gets the same message by
// either path.
py::Error reentry_error() {
  return py::runtime_error("this StreamingTable is being printed by this thread (a column formatter cannot use it)");
}

// Takes the table lock of `s`, waiting without the interpreter lock.
class TableGuard {
 public:
  static py::Result<TableGuard> take(Shared& s) {
    // Must come before any attempt to lock: a thread that waited for a lock it holds itself would
    // never wake.
    if (s.lock.held_by_this_thread()) return py::err(reentry_error());
    // With no contention the lock is taken right here and the interpreter lock is not given up.
    if (!s.lock.try_lock()) {
      if (plugins::holds_gil()) {
        // A print on another thread may hold the table lock and need the interpreter lock to run a
        // formatter; waiting with it held would stop both. It is taken back with the table lock
        // already held, which is fine because other callers of take also wait without it.
        py::AllowThreads nogil;
        s.lock.lock();
      } else {
        // A drawing may run on a thread that does not hold the interpreter lock, and there is then
        // nothing to release.
        s.lock.lock();
      }
    }
    return TableGuard(&s);
  }
  // Empties the source, so the lock is released once, by the guard that ends up owning it.
  TableGuard(TableGuard&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  TableGuard& operator=(TableGuard&&) = delete;
  ~TableGuard() {
    if (s_) s_->lock.unlock();
  }
  // The reference is good only while the guard lives; callers copy what they need out before
  // letting it go.
  model::stream::StreamingTable& table() { return s_->table; }
  // The table lock alone is not enough for the cache: take cache_lock as well, after this guard.
  model::stream::Cache& cache() { return s_->cache; }

 private:
  // Private, so that a guard exists only where take has acquired the lock.
  explicit TableGuard(Shared* s) : s_(s) {}
  Shared* s_;
};

// The per-object gate over the Python-side state (see the file comment).
class Gate {
 public:
  // A use of the object; `exclusive` for the calls that change it.
  class [[nodiscard]] Use {
   public:
    // The moved-from use no longer points to the gate, so leave runs once for each successful
    // enter.
    Use(Use&& o) noexcept : g_(std::exchange(o.g_, nullptr)) {}
    Use& operator=(Use&&) = delete;
    ~Use() {
      if (g_) g_->leave();
    }

   private:
    friend class Gate;
    explicit Use(Gate* g) : g_(g) {}
    Gate* g_;
  };

  // Calls nest on one thread but never run side by side on two, even when both only read. A key
  // whose __eq__ calls get during another get raises depth_ from 1 to 2, and the gate opens again
  // after both have left. A changing call inside a read, or any call inside a changing one, is
  // refused.
  py::Result<Use> enter(bool exclusive) {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    if (depth_ > 0 && holder_ == me) {
      if (exclusive_) return py::err(py::already_mutably_borrowed());
      if (exclusive) return py::err(py::already_borrowed());
      ++depth_;
      return Use(this);
    }
    if (depth_ > 0) {
      lock.unlock();
      // Waits without the interpreter lock; the gate's mutex is released
      // before the interpreter lock is taken back.
      py::AllowThreads nogil;
      std::unique_lock<std::mutex> wait(mutex_);
      // Several threads may be woken by one release. The first to get the mutex claims the gate,
      // and the others see depth_ at 1 and go on waiting.
      free_.wait(wait, [&] { return depth_ == 0; });
      claim(me, exclusive);
      return Use(this);
    }
    claim(me, exclusive);
    return Use(this);
  }

 private:
  // Call with mutex_ held and depth_ at 0; otherwise it would overwrite another thread's claim.
  void claim(std::thread::id me, bool exclusive) {
    holder_ = me;
    depth_ = 1;
    exclusive_ = exclusive;
  }
  void leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nested uses only count down; waiters are woken when the outermost one ends.
    if (--depth_ == 0) {
      holder_ = std::thread::id();
      free_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable free_;
  // Means something only while depth_ is above 0.
  std::thread::id holder_;
  int depth_ = 0;
  bool exclusive_ = false;
};

// One gate per table object, kept beside its shared state.
Gate& gate_of(const PyStreamingTable& t) { return *static_cast<Gate*>(t.gate.get()); }

PyStreamingTable* table_of(Borrowed self) { return py::instance_value<PyStreamingTable>(self); }

// A use of the table: the reentry check, then the gate.
py::Result<Gate::Use> use(const PyStreamingTable& t, bool exclusive) {
  // The gate alone would miss this case: a print takes the table lock but does not enter the gate,
  // so a formatter calling back would get through it.
  if (t.shared->lock.held_by_this_thread()) return py::err(reentry_error());
  return gate_of(t).enter(exclusive);
}

// The key's id, or nothing when the key is not registered.
py::Result<std::optional<std::uint64_t>> lookup(const PyStreamingTable& t, Borrowed key) {
  // Returns a borrowed reference, and null both for a missing key and for an error such as an
  // unhashable key, hence the check for a pending exception. It may run the key's own __hash__ and
  // __eq__, so call it before taking the table lock.
  PyObject* id = PyDict_GetItemWithError(t.keys.get(), key.get());
  if (!id) {
    if (PyErr_Occurred()) return py::err(py::Error::fetch());
    return std::optional<std::uint64_t>();
  }
  py::Result<std::uint64_t> v = py::from_python<std::uint64_t>(id);
  if (!v) return py::err(std::move(v).error());
  return std::optional<std::uint64_t>(*v);
}

// Creates Python objects, so callers run it on a copied row after the table lock has been
// released.
py::Result<Ref> values_list(const model::Row& values) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const model::Value& v : values) {
    py::Result<Ref> item = value_to_py(v);
    if (!item) return item;
    if (PyList_Append(list->get(), item->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<model::stream::Window> window_arg(Borrowed obj) {
  using model::stream::Window;
  // Omitted, None and "all" mean the same window; ("tail", 20) becomes Window::tail(20).
  if (!obj || obj.is_none()) return Window::all();
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::string> s = py::from_python<std::string>(obj);
    if (!s) return py::err(std::move(s).error());
    if (*s == "all") return Window::all();
    return py::err(py::value_error(fmt::format("invalid window {}", convert::quoted(*s))));
  }
  if (!PyTuple_Check(obj.get())) return py::err(py::not_an_instance(obj, "PyTuple"));
  const Py_ssize_t n = PyTuple_Size(obj.get());
  if (n != 2) {
    return py::err(py::value_error(fmt::format("expected tuple of length 2, but got tuple of length {}", n)));
  }
  // Both tuple items are borrowed references, and the length check above makes indexes 0 and 1
  // valid.
  py::Result<std::string> word = py::from_python<std::string>(PyTuple_GetItem(obj.get(), 0));
  if (!word) return py::err(std::move(word).error());
  // The count is converted before the word is checked, so a pair with both wrong reports the
  // count.
  py::Result<std::size_t> count = py::from_python<std::size_t>(PyTuple_GetItem(obj.get(), 1));
  if (!count) return py::err(std::move(count).error());
  if (*word == "head") return Window::head(*count);
  if (*word == "tail") return Window::tail(*count);
  return py::err(py::value_error(fmt::format("invalid window {}; expected \"all\", (\"head\", n) or (\"tail\", n)",
                                             convert::quoted(*word))));
}

// ---- construction

py::Result<PyStreamingTable> stream_new(Borrowed column_list, Borrowed window, std::optional<std::size_t> capacity,
                                        Borrowed sort, std::optional<std::string> title,
                                        std::optional<std::string> caption, Borrowed box,
                                        std::optional<bool> show_edge, std::optional<bool> expand,
                                        Borrowed border_style) {
  // Everything that can fail on a bad argument is converted first; the shared state and the gate
  // are created at the end.
  py::Result<FrameArgs> frame = frame_args(std::move(title), std::move(caption), box, show_edge, expand, border_style);
  if (!frame) return py::err(std::move(frame).error());
  py::Result<std::vector<model::Column>> cols = columns(column_list);
  if (!cols) return py::err(std::move(cols).error());
  model::Frame f;
  frame->apply(f);
  py::Result<model::stream::Window> w = window_arg(window);
  if (!w) return py::err(std::move(w).error());
  std::vector<model::sort::SortKey> keys;
  if (sort && !sort.is_none()) {
    py::Result<std::vector<model::sort::SortKey>> k = sort_keys(sort);
    if (!k) return py::err(std::move(k).error());
    keys = std::move(*k);
  }
  model::stream::StreamingTable table(std::move(*cols), capacity, std::move(f));
  table.window = *w;
  table.sort = std::move(keys);
  py::Result<Ref> dict = py::checked(PyDict_New());
  if (!dict) return py::err(std::move(dict).error());
  PyStreamingTable t;
  t.shared = std::make_shared<Shared>(std::move(table));
  // Gate is private to this file, so the object stores it as a void pointer, and the deleter casts
  // it back to its real type.
  t.gate = std::shared_ptr<void>(new Gate(), [](void* g) { delete static_cast<Gate*>(g); });
  t.keys = std::move(*dict);
  return t;
}

// ---- changing calls

py::Result<bool> stream_upsert(Borrowed self, Borrowed key, Borrowed values) {
  // The order of the steps keeps Python code out of the table lock: enter the gate, convert the
  // values and look up the key, which may both run Python code, and only then lock and change the
  // row.
  PyStreamingTable& t = *table_of(self);
  py::Result<Gate::Use> u = use(t, true);
  if (!u) return py::err(std::move(u).error());
  py::Result<model::Row> r = row(values);
  if (!r) return py::err(std::move(r).error());
  py::Result<std::optional<std::uint64_t>> known = lookup(t, key);
  if (!known) return py::err(std::move(known).error());
  std::uint64_t id = 0;
  if (*known) {
    id = **known;
  } else {
    // The engine knows rows by number and not by Python key. Numbers only go up, so a key that was
    // removed and then added again gets a new one and cannot be mistaken for its old row.
    id = t.next_id;
    py::Result<Ref> n = py::checked(PyLong_FromUnsignedLongLong(id));
    if (!n) return py::err(std::move(n).error());
    if (PyDict_SetItem(t.keys.get(), key.get(), n->get()) < 0) return py::err(py::Error::fetch());
    // Advanced only after the dictionary has accepted the key, so an unhashable key uses up no
    // number.
    ++t.next_id;
    // The reverse of the dictionary, from number to key object; rows() and the eviction below need
    // it to get back to the key. The two must change together.
    t.key_objects.emplace(id, Ref::borrow(key));
  }
  bool inserted = false;
  std::vector<std::uint64_t> evicted;
  {
    py::Result<TableGuard> g = TableGuard::take(*t.shared);
    if (!g) return py::err(std::move(g).error());
    inserted = g->table().upsert(id, std::move(*r));
    // Read under the same lock as the change, so these are collected together with this call's
    // insertion.
    evicted = g->table().take_evicted_keys();
  }
  // Forget the keys of the rows the capacity dropped. The row change has
  // been made: a key that cannot be deleted is reported, not raised.
  for (std::uint64_t gone : evicted) {
    auto it = t.key_objects.find(gone);
    if (it == t.key_objects.end()) continue;
    // Moved out first so that the key stays alive through the dictionary deletion after its map
    // entry is gone. With capacity 2 and rows a and b, inserting c drops a; upserting a later then
    // counts as a new row and returns True.
    Ref object = std::move(it->second);
    t.key_objects.erase(it);
    if (PyDict_DelItem(t.keys.get(), object.get()) < 0) PyErr_WriteUnraisable(self.get());
  }
  return inserted;
}

py::Result<bool> stream_update_cell(Borrowed self, Borrowed key, std::size_t column, Borrowed v) {
  PyStreamingTable& t = *table_of(self);
  py::Result<Gate::Use> u = use(t, true);
  if (!u) return py::err(std::move(u).error());
  py::Result<std::optional<std::uint64_t>> known = lookup(t, key);
  if (!known) return py::err(std::move(known).error());
  // An unknown key returns False before v is looked at, so a value that could not be converted
  // raises nothing in that case.
  if (!*known) return false;
  // Converted before the table lock is taken, as an arbitrary object's string conversion may run
  // Python code.
  py::Result<model::Value> cell = value(v);
  if (!cell) return py::err(std::move(cell).error());
  py::Result<TableGuard> g = TableGuard::take(*t.shared);
  if (!g) return py::err(std::move(g).error());
  return g->table().update_cell(**known, column, std::move(*cell));
}

py::Result<Ref> stream_remove(Borrowed self, Borrowed key) {
  PyStreamingTable& t = *table_of(self);
  // The exclusive use spans both lockings below, so no other changing call can come between
  // reading the row and removing it. A print still can, and it draws the row as it was.
  py::Result<Gate::Use> u = use(t, true);
  if (!u) return py::err(std::move(u).error());
  py::Result<std::optional<std::uint64_t>> known = lookup(t, key);
  if (!known) return py::err(std::move(known).error());
  if (!*known) return Ref::none();
  const std::uint64_t id = **known;
  // The values are converted before anything is unlinked, so a failed
  // conversion loses nothing.
  std::optional<model::Row> values;
  {
    py::Result<TableGuard> g = TableGuard::take(*t.shared);
    if (!g) return py::err(std::move(g).error());
    // Copied, because the pointer found must not be used once the lock is released.
    if (const model::Row* found = g->table().find(id)) values = *found;
  }
  Ref result = Ref::none();
  if (values) {
    py::Result<Ref> list = values_list(*values);
    if (!list) return list;
    result = std::move(*list);
  }
  // The first step that changes anything. If it fails, the row and the key object are both still
  // in place.
  if (PyDict_DelItem(t.keys.get(), key.get()) < 0) return py::err(py::Error::fetch());
  // Declared out here so that the reference ends after the table lock is released; a finaliser of
  // the key then cannot run under the lock.
  Ref object;
  if (auto it = t.key_objects.find(id); it != t.key_objects.end()) {
    object = std::move(it->second);
    t.key_objects.erase(it);
  }
  {
    py::Result<TableGuard> g = TableGuard::take(*t.shared);
    if (!g) return py::err(std::move(g).error());
    g->table().remove(id);
  }
  return result;
}

py::Result<py::Unit> stream_clear(Borrowed self) {
  PyStreamingTable& t = *table_of(self);
  py::Result<Gate::Use> u = use(t, true);
  if (!u) return py::err(std::move(u).error());
  {
    // The rows go first; if the lock is refused, the keys are still intact.
    py::Result<TableGuard> g = TableGuard::take(*t.shared);
    if (!g) return py::err(std::move(g).error());
    g->table().clear();
  }
  PyDict_Clear(t.keys.get());
  std::unordered_map<std::uint64_t, Ref> dropped;
  // Swapped out before the references are dropped, so code run by a key's finaliser meets an empty
  // map and not one being destroyed. next_id is not reset, so old numbers stay unused.
  dropped.swap(t.key_objects);
  return py::Unit{};
}

py::Result<py::Unit> stream_sort_by(Borrowed self, Borrowed keys) {
  PyStreamingTable& t = *table_of(self);
  py::Result<Gate::Use> u = use(t, true);
  if (!u) return py::err(std::move(u).error());
  // Parsed before the table lock is taken, since going through the keys may run Python code; on an
  // error the old keys stay.
  py::Result<std::vector<model::sort::SortKey>> k = sort_keys(keys);
  if (!k) return py::err(std::move(k).error());
  py::Result<TableGuard> g = TableGuard::take(*t.shared);
  if (!g) return py::err(std::move(g).error());
  g->table().sort = std::move(*k);
  return py::Unit{};
}

py::Result<py::Unit> stream_set_window(Borrowed self, Borrowed window) {
  PyStreamingTable& t = *table_of(self);
  py::Result<Gate::Use> u = use(t, true);
  if (!u) return py::err(std::move(u).error());
  // A bad window is refused before the lock is taken and leaves the current one in force.
  py::Result<model::stream::Window> w = window_arg(window);
  if (!w) return py::err(std::move(w).error());
  py::Result<TableGuard> g = TableGuard::take(*t.shared);
  if (!g) return py::err(std::move(g).error());
  g->table().window = *w;
  return py::Unit{};
}

Ref stream_get_window(Borrowed) { return Ref::none(); }

// ---- reading calls

// The key's row values, copied under the table lock; nothing when the key
// has no row.
py::Result<std::optional<model::Row>> row_of(const PyStreamingTable& t, Borrowed key) {
  // The caller must already hold a use of the gate, since the key dictionary is read here.
  py::Result<std::optional<std::uint64_t>> known = lookup(t, key);
  if (!known) return py::err(std::move(known).error());
  if (!*known) return std::optional<model::Row>();
  py::Result<TableGuard> g = TableGuard::take(*t.shared);
  if (!g) return py::err(std::move(g).error());
  const model::Row* found = g->table().find(**known);
  if (!found) return std::optional<model::Row>();
  return std::optional<model::Row>(*found);
}

py::Result<Ref> stream_get(Borrowed self, Borrowed key) {
  PyStreamingTable& t = *table_of(self);
  py::Result<Gate::Use> u = use(t, false);
  if (!u) return py::err(std::move(u).error());
  py::Result<std::optional<model::Row>> r = row_of(t, key);
  if (!r) return py::err(std::move(r).error());
  // A missing key gives None here, where stream_getitem raises KeyError.
  if (!*r) return Ref::none();
  return values_list(**r);
}

py::Result<Ref> stream_getitem(Borrowed self, Borrowed key) {
  PyStreamingTable& t = *table_of(self);
  py::Result<Gate::Use> u = use(t, false);
  if (!u) return py::err(std::move(u).error());
  py::Result<std::optional<model::Row>> r = row_of(t, key);
  if (!r) return py::err(std::move(r).error());
  if (!*r) {
    // The key object itself goes into the exception, which is then fetched into the returned
    // error.
    PyErr_SetObject(PyExc_KeyError, key.get());
    return py::err(py::Error::fetch());
  }
  return values_list(**r);
}

py::Result<bool> stream_contains(Borrowed self, Borrowed key) {
  PyStreamingTable& t = *table_of(self);
  py::Result<Gate::Use> u = use(t, false);
  if (!u) return py::err(std::move(u).error());
  py::Result<std::optional<std::uint64_t>> known = lookup(t, key);
  // An unhashable key raises, as it does for a dict, rather than counting as absent.
  if (!known) return py::err(std::move(known).error());
  if (!*known) return false;
  py::Result<TableGuard> g = TableGuard::take(*t.shared);
  if (!g) return py::err(std::move(g).error());
  return g->table().contains(**known);
}

py::Result<Ref> stream_rows(Borrowed self) {
  PyStreamingTable& t = *table_of(self);
  py::Result<Gate::Use> u = use(t, false);
  if (!u) return py::err(std::move(u).error());
  std::vector<std::pair<model::stream::Key, model::Row>> rows;
  {
    py::Result<TableGuard> g = TableGuard::take(*t.shared);
    if (!g) return py::err(std::move(g).error());
    // A snapshot: the rows are copied under the lock and converted after it, so a print on another
    // thread waits only for the copy. The gate keeps the key map unchanged in the meantime.
    rows = g->table().rows();
  }
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const auto& [id, values] : rows) {
    auto it = t.key_objects.find(id);
    // A row whose number has no key object is listed with None as its key.
    Ref key = it == t.key_objects.end() ? Ref::none() : it->second;
    py::Result<Ref> vs = values_list(values);
    if (!vs) return vs;
    py::Result<Ref> pair = py::tuple_of({key, *vs});
    if (!pair) return pair;
    if (PyList_Append(list->get(), pair->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// A plain copy of the counters, so that the Python dictionary can be built after the locks are
// released.
struct Counters {
  std::uint64_t frames = 0, rows_prepared = 0, rows_rendered = 0, relayouts = 0;
};

// Runs `f` on the render cache with both locks held.
template <typename F>
py::Result<py::Unit> with_cache(Borrowed self, F&& f) {
  // Locks in the order gate, table, cache. Drawing also takes the table lock before the cache
  // lock, so whoever gets this far does not have to wait for the cache. f runs under both locks
  // and must not call Python code.
  PyStreamingTable& t = *table_of(self);
  py::Result<Gate::Use> u = use(t, false);
  if (!u) return py::err(std::move(u).error());
  py::Result<TableGuard> g = TableGuard::take(*t.shared);
  if (!g) return py::err(std::move(g).error());
  std::lock_guard<std::mutex> cache_lock(t.shared->cache_lock);
  f(g->cache());
  return py::Unit{};
}

py::Result<Ref> stream_stats(Borrowed self) {
  Counters c;
  py::Result<py::Unit> r = with_cache(self, [&](model::stream::Cache& cache) {
    c = Counters{cache.frames, cache.rows_prepared, cache.rows_rendered, cache.relayouts};
  });
  if (!r) return py::err(std::move(r).error());
  // K reads an unsigned long long from the variable arguments, so each counter is cast to exactly
  // that type.
  return py::checked(Py_BuildValue("{sKsKsKsK}", "frames", (unsigned long long)c.frames, "rows_prepared",
                                   (unsigned long long)c.rows_prepared, "rows_rendered",
                                   (unsigned long long)c.rows_rendered, "relayouts", (unsigned long long)c.relayouts));
}

py::Result<py::Unit> stream_reset_stats(Borrowed self) {
  // Waits for a drawing in progress to finish, so the counters are not reset in the middle of one.
  return with_cache(self, [](model::stream::Cache& cache) { cache.reset_stats(); });
}

py::Result<py::Unit> stream_invalidate(Borrowed self) {
  return with_cache(self, [](model::stream::Cache& cache) { cache.invalidate(); });
}

py::Result<PyTableData> stream_to_data(Borrowed self) {
  PyStreamingTable& t = *table_of(self);
  py::Result<Gate::Use> u = use(t, false);
  if (!u) return py::err(std::move(u).error());
  py::Result<TableGuard> g = TableGuard::take(*t.shared);
  if (!g) return py::err(std::move(g).error());
  const model::stream::StreamingTable& table = g->table();
  model::data::TableData data(table.columns());
  data.frame = table.frame();
  // Rows are copied in display order: keys inserted with the values 3, 1, 2 and sorted ascending
  // become rows 1, 2, 3. The sort keys are carried over as well, so rows pushed to the result
  // later are sorted in the same way.
  for (std::uint64_t seq : table.order()) data.push_copy(table.values_at(seq));
  data.sort = table.sort;
  return PyTableData{std::move(data)};
}

py::Result<std::uint64_t> stream_evicted(Borrowed self) {
  PyStreamingTable& t = *table_of(self);
  // Reads only engine state, so the gate is not entered. A key's __eq__ may therefore ask for this
  // or for len() during an upsert, where get would be refused; a formatter is still turned away by
  // take.
  py::Result<TableGuard> g = TableGuard::take(*t.shared);
  if (!g) return py::err(std::move(g).error());
  return g->table().evicted();
}

py::Result<std::size_t> stream_len(Borrowed self) {
  PyStreamingTable& t = *table_of(self);
  py::Result<TableGuard> g = TableGuard::take(*t.shared);
  if (!g) return py::err(std::move(g).error());
  return g->table().size();
}

// The renderable a print draws: the table's shared state, drawn through its
// render cache with both locks held.
class SharedStream final : public vorn::Renderable {
 public:
  // Shares the state instead of copying it, so the drawing shows the rows as they are when it
  // runs, and the state outlives the Python object if need be.
  explicit SharedStream(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    // No gate is needed, as drawing does not touch the Python keys.
    py::Result<TableGuard> g = TableGuard::take(*shared_);
    if (!g) {
      // This interface has no way to return an error, so it is reported and nothing is drawn.
      renderable::report_error(std::move(g).error());
      return {};
    }
    vorn::Lines lines;
    {
      std::lock_guard<std::mutex> cache_lock(shared_->cache_lock);
      lines = g->table().render_lines(g->cache(), console, options);
    }
    // Works on the local lines alone, so the cache lock has already been released.
    return vorn_ext::event::flatten(std::move(lines));
  }

  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions& options) const override {
    // Claims the full width, {80, 80} for a limit of 80, which avoids taking the lock or
    // formatting rows just to measure.
    return vorn::Measurement{options.max_width, options.max_width};
  }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace

// The columns never change once the table is made, so they are read without
// its lock; their formatters are visited while no drawing shares the table.
int PyStreamingTable::traverse(visitproc visit, void* arg) const {
  if (int e = keys.visit(visit, arg)) return e;
  // The map holds references of its own besides the dictionary's, and the collector must be shown
  // each of them.
  for (const auto& [id, key] : key_objects) {
    if (int e = key.visit(visit, arg)) return e;
  }
  // A renderable that shares the state counts as an outside owner; the formatters are then left
  // unvisited and so are kept alive.
  if (!shared || shared.use_count() != 1) return 0;
  return visit_columns(shared->table.columns(), visit, arg);
}

// Only called on an unreachable table: dropping the keys breaks the cycles
// through them, and an empty table in place of one that nothing else holds
// drops its columns' formatters.
void PyStreamingTable::clear() {
  std::unordered_map<std::uint64_t, Ref> dropped;
  // Emptied before any key is released, so code run by a key's finaliser does not meet a
  // half-destroyed map.
  dropped.swap(key_objects);
  keys.reset();
  if (shared && shared.use_count() == 1) {
    try {
      // The new state is made before the old one is let go, so shared is never null. If memory
      // runs out the old state simply stays, since an exception must not escape into the
      // collector.
      shared = std::make_shared<Shared>(model::stream::StreamingTable({}));
    } catch (const std::bad_alloc&) {
    }
  }
}

py::Result<std::unique_ptr<vorn::Renderable>> streaming_table_renderable(const PyStreamingTable& t) {
  // Takes no lock; waiting is left to the moment of drawing.
  return std::unique_ptr<vorn::Renderable>(std::make_unique<SharedStream>(t.shared));
}

py::Result<std::string> streaming_accessible_text(Borrowed obj, std::size_t width) {
  const PyStreamingTable* t = py::instance_value<PyStreamingTable>(obj);
  if (!t) return py::err(py::not_an_instance(obj, "StreamingTable"));
  // take may give up the interpreter lock while it waits, so the state is held by a pointer of its
  // own. It is declared before the guard, which therefore unlocks before the state can be freed.
  std::shared_ptr<Shared> shared = t->shared;
  py::Result<TableGuard> g = TableGuard::take(*shared);
  if (!g) return py::err(std::move(g).error());
  return g->table().accessible_text(width);
}

const py::Class<PyStreamingTable>& streaming_table_class() {
  // Changing and reading methods alike go through the gate, apart from evicted and len.
  // window=None in the signature stands for "all".
  static const py::Class<PyStreamingTable> cls(
      "pyvorn.ext.table.StreamingTable",
      "`StreamingTable(columns, *, window=\"all\", capacity=None, sort=None, title=None,\n...)`: rows kept by key "
      "and upserted as data arrives; only rows that changed\nare rendered again. The newest `capacity` rows are "
      "kept; `window` is\n`\"all\"`, `(\"head\", n)` or `(\"tail\", n)`; keys are any hashable values.",
      {
          py::init<&stream_new>("StreamingTable(columns, *, window=None, capacity=None, sort=None, title=None, "
                                "caption=None, box=..., show_edge=None, expand=None, border_style=None)"),
          py::method<&stream_upsert>("upsert", "upsert($self, key, values)",
                                     "Insert or replace the row for `key`; `True` if a new row was inserted."),
          py::method<&stream_update_cell>("update_cell", "update_cell($self, key, column, v)",
                                          "Set one cell of `key`'s row; `False` when there is no such row."),
          py::method<&stream_remove>("remove", "remove($self, key)",
                                     "Remove `key`'s row; returns its values, or `None`."),
          py::method<&stream_clear>("clear", "clear($self)", "Remove every row."),
          py::method<&stream_get>("get", "get($self, key)", "`key`'s values, or `None`."),
          py::method<&stream_rows>("rows", "rows($self)", "`(key, values)` in insertion order."),
          py::method<&stream_sort_by>("sort_by", "sort_by($self, keys)", "Replace the sort keys."),
          py::method<&stream_stats>("stats", "stats($self)",
                                    "Render counters: `frames`, `rows_prepared`, `rows_rendered` and `relayouts`."),
          py::method<&stream_reset_stats>("reset_stats", "reset_stats($self)", "Set the render counters of `stats()` back to zero."),
          py::method<&stream_invalidate>("invalidate", "invalidate($self)",
                                         "Drop the render cache (after a theme change, say)."),
          py::method<&stream_to_data>("to_data", "to_data($self)", "The rows as a `TableData`, in display order."),
          py::getter<&stream_evicted>("evicted", ""),
          [] {
            py::Member m = py::property<&stream_get_window, &stream_set_window>("window", "", "window");
            m.fn = nullptr;  // write-only: reading is the interpreter's unreadable-attribute error
            return m;
          }(),
          py::len<&stream_len>(),
          py::contains<&stream_contains>(),
          py::getitem<&stream_getitem>(),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::tables
