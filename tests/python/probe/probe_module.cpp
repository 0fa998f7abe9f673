// _pyvorn_probe: a test-only extension module that exercises the Python
// boundary layer and the shared converters from pytest. It is built with the
// tests and never installed.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "pyvorn_native/chart/convert.h"
#include "pyvorn_native/code/pretty/thread.h"
#include "pyvorn_native/convert.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/limits.h"
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/status/present.h"
#include "pyvorn_native/plugins/code.h"
#include "pyvorn_native/plugins/common.h"
#include "pyvorn_native/plugins/held.h"
#include "pyvorn_native/py/py.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn_ext/chart/bar.h"
#include "vorn_ext/chart/chart.h"
#include "vorn_ext/chart/scale.h"
#include "vorn_ext/live.h"
#include "vorn_ext/notify.h"
#include "vorn_ext/target.h"

namespace probe {

using namespace pyvorn_native;
using py::Borrowed;
using py::Ref;

// ---- an example class: a counter that holds one Python object

struct Counter {
  // May go below zero, since make and add take any number and only set_value refuses a negative
  // one. Code that needs a count, such as len, has to test for it.
  int64_t value = 0;
  // Empty after clear(), so readers have to allow for a null reference, as label() does.
  Ref label;

  // Shows the garbage collector the one Python reference held here, so that a cycle through label
  // can be found. Another Ref member would have to be added both here and in clear(), or cycles
  // through it would leak.
  int traverse(visitproc visit, void* arg) const { return label.visit(visit, arg); }
  void clear() { label.reset(); }
};

struct CounterIter {
  // The half-open range still to be yielded: next is the number to give out, end is never given
  // out.
  int64_t next = 0, end = 0;
};

// The caller keeps its own reference to label; Ref::borrow takes a second one that lives as long
// as the counter does.
Counter make(int64_t start, Borrowed label) { return Counter{start, Ref::borrow(label)}; }

int64_t add(Counter& self, int64_t n) { return self.value += n; }

// With value 5, prefix "n=" and loud set, the result is "n=5!"; without loud it is "n=5".
std::string describe(const Counter& self, std::string prefix, bool loud) {
  std::string s = fmt::format("{}{}", prefix, self.value);
  return loud ? s + "!" : s;
}

// PyTuple_Pack takes its own references to both arguments, so args and kwargs can drop theirs on
// return. The tuple is a new reference and is therefore stolen, not borrowed.
Ref collect(const Counter&, Ref args, Ref kwargs) {
  return Ref::steal(PyTuple_Pack(2, args.get(), kwargs.get()));
}

// Builds the instance from cls.type instead of the Counter type, so that calling it on a subclass
// gives an instance of that subclass.
py::Result<Ref> from_text(py::TypeArg cls, std::string_view text) {
  try {
    return Ref::steal(py::new_instance(cls.type, Counter{std::stoll(std::string(text)), Ref::none()}));
  } catch (const std::exception&) {
    // std::stoll throws on text without a leading number and on one beyond its range. Both
    // exceptions derive from std::exception, so both end up here as a ValueError that quotes the
    // text.
    return py::err(py::value_error(fmt::format("not a number: {}", text)));
  }
}

int64_t twice(int64_t n) { return 2 * n; }

int64_t value(const Counter& self) { return self.value; }
// Gives None once clear() has emptied the reference, because a null must not reach Python as a
// value.
Ref label(const Counter& self) { return self.label ? self.label : Ref::none(); }
void set_label(Counter& self, Ref v) { self.label = std::move(v); }
// Tests before it stores, so a refused value leaves the old one in place. The value property and
// setitem both write through here.
py::Result<py::Unit> set_value(Counter& self, int64_t v) {
  if (v < 0) return py::err(py::value_error("value must not be negative"));
  self.value = v;
  return py::Unit{};
}

std::string repr(const Counter& self) { return fmt::format("Counter({})", self.value); }
std::string str(const Counter& self) { return fmt::format("{}", self.value); }
// Hashes the same field that richcompare compares, so equal counters hash alike. The hash moves
// with the value: a counter changed while it is a dict key or set member may no longer be found.
int64_t hash(const Counter& self) { return self.value; }

// Answers only ==, != and <. Python still gets > from the swapped operands: for Counter(3) >
// Counter(2) it receives NotImplemented, then asks whether 2 < 3. For <= and >= neither side
// answers, and Python raises TypeError.
Ref richcompare(const Counter& self, Borrowed other, int op) {
  const Counter* o = py::instance_value<Counter>(other);
  if (!o || (op != Py_EQ && op != Py_NE && op != Py_LT)) return py::not_implemented();
  bool r = op == Py_EQ ? self.value == o->value : op == Py_NE ? self.value != o->value : self.value < o->value;
  return Ref::borrow(r ? Py_True : Py_False);
}

// Python lengths cannot be negative, so such a counter raises ValueError instead of handing a
// negative number to the interpreter.
py::Result<int64_t> len(const Counter& self) {
  if (self.value < 0) return py::err(py::value_error("a negative counter has no length"));
  return self.value;
}

// Multiplies instead of looking anything up: Counter(3)[4] is 12. Whatever stops the key from
// converting is replaced by a KeyError, whereas contains passes the converter's own error on.
py::Result<int64_t> getitem(const Counter& self, Borrowed key) {
  py::Result<int64_t> i = py::from_python<int64_t>(key);
  if (!i) return py::err(py::key_error("counters are indexed by integers"));
  return self.value * *i;
}

// The key is ignored. A value that does not convert is turned into -1, which set_value refuses, so
// storing "x" and storing -1 raise the same ValueError and leave the counter unchanged.
py::Result<py::Unit> setitem(Counter& self, Borrowed, Borrowed v) { return set_value(self, py::from_python<int64_t>(v).value_or(-1)); }

// True for exactly the numbers that iteration yields: 2 is in Counter(3), 3 is not. An item that
// is no integer raises instead of counting as absent.
py::Result<bool> contains(const Counter& self, Borrowed item) {
  py::Result<int64_t> i = py::from_python<int64_t>(item);
  if (!i) return py::err(std::move(i).error());
  return *i >= 0 && *i < self.value;
}

// Copies the value as the end of the range, so changing the counter later does not affect an
// iteration already running, and the iterator needs no reference to the counter.
CounterIter iter(const Counter& self) { return CounterIter{0, self.value}; }
// An empty optional ends the iteration. Counter(3) yields 0, 1 and 2; a zero or negative end
// yields nothing. An exhausted iterator stays so, as next no longer moves.
std::optional<int64_t> next(CounterIter& self) {
  if (self.next >= self.end) return std::nullopt;
  return self.next++;
}

// Python asks this before it would try the length, so a negative counter is simply true although
// len raises for it.
bool nonzero(const Counter& self) { return self.value != 0; }

// Python calls this with the operands in their written order, so the counter can be on either
// side: in 1 + Counter(5) left is null, right is the counter and other is a, giving Counter(6).
// Two counters give NotImplemented, since other is then no int. The result carries None as its
// label, not the operand's.
Ref add_numbers(Borrowed a, Borrowed b) {
  const Counter* left = py::instance_value<Counter>(a);
  const Counter* right = py::instance_value<Counter>(b);
  const Counter* counter = left ? left : right;
  Borrowed other = left ? b : a;
  if (!counter || !PyLong_Check(other.get())) return py::not_implemented();
  return Ref::steal(py::to_python(Counter{counter->value + PyLong_AsLongLong(other.get()), Ref::none()}));
}

int64_t call(const Counter& self, int64_t times) { return self.value * times; }

// Calls back into Python while the counter is borrowed.
Ref while_changing(Counter& self, Borrowed callback) {
  // Done before the call, so the increment stays even if the callback raises. In that case the
  // returned Ref is empty and the Python error is still set.
  self.value += 1;
  return Ref::steal(PyObject_CallNoArgs(callback.get()));
}
// Differs from while_changing in taking the counter as const, which is what makes the borrow
// during the callback a shared one.
Ref while_reading(const Counter&, Borrowed callback) { return Ref::steal(PyObject_CallNoArgs(callback.get())); }

// Takes another counter as an argument, borrowed shared.
int64_t total(const Counter& self, const Counter& other) { return self.value + other.value; }

const py::Class<Counter>& counter_class() {
  // Built on the first call and kept for the life of the process. The C++ functions have no
  // default arguments; the defaults, such as n=1 for add, stand in the signature texts, which must
  // agree with the functions' parameters.
  static const py::Class<Counter> cls(
      "_pyvorn_probe.Counter", "A counter that exercises the class layer.",
      {
          py::init<&make>("Counter(start=0, *, label=None)"),
          py::method<&add>("add", "add($self, n=1, /)", "Adds n and returns the new value."),
          py::method<&describe>("describe", "describe($self, prefix=\"n=\\n\", *, loud=False)", "Text of the value."),
          py::method<&collect>("collect", "collect($self, *args, **kwargs)", "The extra arguments."),
          py::method<&while_changing>("while_changing", "while_changing($self, callback)", "Calls back, borrowed."),
          py::method<&while_reading>("while_reading", "while_reading($self, callback)", "Calls back, shared."),
          py::method<&total>("total", "total($self, other)", "Sum with another counter."),
          py::classmethod<&from_text>("from_text", "from_text($cls, text)", "A counter from decimal text."),
          py::staticmethod<&twice>("twice", "twice(n)", "Twice n."),
          py::property<&value, &set_value>("value", "The current value."),
          py::property<&label, &set_label>("label", "Any object.", "label"),
          py::getter<&value>("read_only", "The value, read-only."),
          py::repr<&repr>(),
          py::str<&str>(),
          py::hash<&hash>(),
          py::richcompare<&richcompare>(),
          py::len<&len>(),
          py::getitem<&getitem>(),
          py::setitem<&setitem>(),
          py::contains<&contains>(),
          py::iter<&iter>(),
          py::boolean<&nonzero>(),
          py::number<Py_nb_add, &add_numbers>(),
          py::call<&call>("__call__($self, times=1)"),
      },
      py::ClassOptions{.subclassable = true, .weakrefs = true});
  return cls;
}

// Python expects iter() on an iterator to return that same iterator, which lets a for loop take
// one directly. Ref::borrow supplies the new reference the caller will own.
Ref iter_self(Borrowed self) { return Ref::borrow(self); }

// The table has no init entry, because instances are made from the CounterIter that iter returns.
const py::Class<CounterIter>& counter_iter_class() {
  static const py::Class<CounterIter> cls("_pyvorn_probe.CounterIter", "",
                                          {py::iter<&iter_self>(), py::next<&next>()});
  return cls;
}

// ---- a class that keeps the memory of up to two freed instances

struct Kept {
  std::string text;
  static bool keep(PyObject* self);
};

// Used as a stack: only the entries below kept_memory_count are valid, those above are leftovers.
// Neither variable has a lock of its own, so both must be touched only with the interpreter lock
// held.
void* kept_memory[2];
int kept_memory_count = 0;

// Returns true when it has taken the memory, which then waits for kept_reuse. With two blocks
// already held it returns false and records nothing, which leaves the memory to the caller.
bool Kept::keep(PyObject* self) {
  if (kept_memory_count == 2) return false;
  kept_memory[kept_memory_count++] = self;
  return true;
}

// Declared ahead because kept_reuse needs the type before kept_class, which makes it, is defined.
PyTypeObject* kept_type();

Kept make_kept(std::string text) { return Kept{std::move(text)}; }
std::string kept_text(const Kept& self) { return self.text; }

// A new instance in kept memory when there is some (like `Kept(text)` otherwise).
py::Result<Ref> kept_reuse(std::string text) {
  PyTypeObject* type = kept_type();
  if (!type) return py::err(py::Error::fetch());
  if (kept_memory_count == 0) return py::checked(py::new_instance(type, Kept{std::move(text)}));
  // Lowering the count in the same step takes the block out of the stack, so no block can be
  // handed out twice. With two kept, the one at index 1 is used and one remains.
  return py::checked(py::new_kept_instance(type, kept_memory[--kept_memory_count], Kept{std::move(text)}));
}
int64_t kept_count() { return kept_memory_count; }

const py::Class<Kept>& kept_class() {
  static const py::Class<Kept> cls("_pyvorn_probe.Kept", "",
                                   {py::init<&make_kept>("Kept(text)"), py::getter<&kept_text>("text", "")},
                                   py::ClassOptions{.subclassable = true, .weakrefs = true});
  return cls;
}

PyTypeObject* kept_type() { return kept_class().type(); }

// ---- a class whose table does not match its functions

struct Broken {};
int64_t broken_method(const Broken&, int64_t a, int64_t b) { return a + b; }

// A signature is checked against its function on the function's first call.
py::Result<py::Unit> bad_table() {
  // The text names only a, while broken_method takes a and b: this is the mismatch to be provoked.
  static const py::Class<Broken> cls("_pyvorn_probe.Broken", "",
                                     {py::method<&broken_method>("m", "m($self, a)", "")});
  PyTypeObject* type = cls.type();
  if (!type) return py::err(py::Error::fetch());
  py::Ref broken = py::Ref::steal(py::new_instance(type, Broken{}));
  if (!broken) return py::err(py::Error::fetch());
  // Making the type and the instance does not yet compare text and function; this first call does.
  // Its error is fetched below and returned to the test.
  py::Ref sum = py::Ref::steal(PyObject_CallMethod(broken.get(), "m", "(ii)", 1, 2));
  if (!sum) return py::err(py::Error::fetch());
  return py::Unit{};
}

// ---- shared converters and limits

py::Result<py::Unit> check_size(std::string_view name, uint64_t value, uint64_t limit) {
  return limits::check_size(name, value, limit);
}
py::Result<py::Unit> check_alloc(std::string_view name, uint64_t value, uint64_t limit) {
  return limits::check_alloc(name, value, limit);
}

py::Result<std::string> align(std::string_view text) {
  auto r = convert::align(text);
  if (!r) return py::err(std::move(r).error());
  // Indexed by the numeric value of the enum, so the names must stand in the order of its
  // enumerators. Adding or moving an enumerator means changing this table too; the same goes for
  // those in justify and overflow.
  static const char* names[] = {"Left", "Center", "Right"};
  return std::string(names[static_cast<int>(*r)]);
}
py::Result<std::string> justify(std::optional<std::string_view> text) {
  auto r = convert::justify(text);
  if (!r) return py::err(std::move(r).error());
  static const char* names[] = {"Default", "Left", "Center", "Right", "Full"};
  return std::string(names[static_cast<int>(*r)]);
}
py::Result<std::string> overflow(std::string_view text) {
  auto r = convert::overflow(text);
  if (!r) return py::err(std::move(r).error());
  static const char* names[] = {"Fold", "Crop", "Ellipsis", "Ignore"};
  return std::string(names[static_cast<int>(*r)]);
}
Ref padding(convert::Padding p) {
  return Ref::steal(Py_BuildValue("(IIII)", p.top, p.right, p.bottom, p.left));
}
int64_t index(convert::Index i) { return i.value; }

// ---- errors

py::Result<py::Unit> os_error(int errnum) { return py::err(py::os_error(errnum)); }

// Nothing here catches, so the exception reaches the layer that wraps the function. The int
// matters because it does not derive from std::exception, so a handler for that type alone would
// miss it.
void cxx_throw(std::string_view kind) {
  if (kind == "bad_alloc") throw std::bad_alloc();
  if (kind == "int") throw 42;
  throw std::runtime_error("broken invariant: " + std::string(kind));
}

py::Result<py::Unit> not_renderable(std::string message) {
  return py::err(errors::NotRenderableError::new_err(std::move(message)));
}

Ref internal_failure_type() { return Ref::borrow(py::internal_failure_type()); }

// ---- callbacks and the interpreter lock

// Calls every callback; failures become the pending error of the scope (the
// first one wins) and the rest still run. Returns how many calls succeeded.
py::Result<int64_t> run_callbacks(Borrowed callbacks) {
  // Must be open before the first callback runs, as an error stored with no scope goes to the
  // unraisable hook instead.
  py::PendingErrorScope scope;
  int64_t succeeded = 0;
  Ref it = Ref::steal(PyObject_GetIter(callbacks.get()));
  if (!it) return py::err(py::Error::fetch());
  while (Ref cb = Ref::steal(PyIter_Next(it.get()))) {
    Ref r = Ref::steal(PyObject_CallNoArgs(cb.get()));
    if (r) ++succeeded;
    else py::store_pending_python_error();
  }
  // PyIter_Next returns null both at the end and on failure, and only the error indicator tells
  // them apart. The callbacks' errors have already been moved into the scope, so one found here
  // comes from the iterator itself.
  if (PyErr_Occurred()) return py::err(py::Error::fetch());
  // The count is returned only if no callback failed. If the second of three raises, the third
  // still runs, and then that error is raised instead of the count 2.
  return scope.finish(succeeded);
}

// Calls `callback` with no scope open: its error goes to the unraisable hook.
void call_without_scope(Borrowed callback) {
  Ref r = Ref::steal(PyObject_CallNoArgs(callback.get()));
  if (!r) py::store_pending_python_error();
}

void sleep_released(double seconds) {
  // Gives up the interpreter lock until the function returns, so other Python threads run during
  // the sleep. Nothing below may touch a Python object.
  py::AllowThreads nogil;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// ---- attributes, calls and the once-cell

// (True, value) when `obj.name` exists, else (False, None).
py::Result<Ref> optional_attr(Borrowed obj, std::string name) {
  // A missing attribute is no error here but an empty Ref, which is what found tests. Any other
  // failure of the lookup is passed on.
  py::Result<Ref> v = py::optional_attr(obj, name.c_str());
  if (!v) return py::err(std::move(v).error());
  bool found = static_cast<bool>(*v);
  return py::tuple_of({Ref::borrow(found ? Py_True : Py_False), *v});
}

// f(a, key=b), with `key` left out when b is None.
py::Result<Ref> call_kw(Borrowed f, Borrowed a, Borrowed b) {
  // An empty Borrowed marks the argument as absent. A real None can therefore not be passed as key
  // through this function.
  return py::call_kw(f, {a}, {{"key", b.is_none() ? Borrowed() : b}});
}

// One process-wide cell, made by the `make` of the first call that succeeds.
py::Result<Ref> once_value(Borrowed make) {
  // Later calls ignore their own make and get the stored object. A failing make leaves the cell
  // empty, so the next call tries again.
  static py::OnceCell cell;
  py::Result<Borrowed> v = cell.get([&] { return py::call(make); });
  if (!v) return py::err(std::move(v).error());
  // The cell keeps its own reference, so the caller has to be given another.
  return Ref::borrow(*v);
}

// Calls `callback` on a new native thread that takes the interpreter lock
// with py::Gil; this thread waits without the lock.
void call_on_native_thread(Borrowed callback) {
  // Starts while this thread still holds the interpreter lock, so the worker waits at py::Gil
  // until the lock is released below. Capturing by reference is sound because the join comes
  // before the return.
  std::thread worker([&] {
    py::Gil gil;
    // Declared after gil, so the result is destroyed first, while the lock is still held.
    py::Result<Ref> r = py::call(callback);
    if (!r) py::store_pending_error(std::move(r).error());
  });
  // Without this the join would deadlock: the worker needs the lock that this thread would hold
  // while waiting for it.
  py::AllowThreads nogil;
  worker.join();
}

// ---- the registry of renderable classes (the probe's own copy)

renderable::RenderableResult refuse_conversion(Borrowed) { return py::err(py::type_error("not converted")); }

py::Result<py::Unit> registry_enter(Borrowed type) {
  // Has to come before the cast below, which checks nothing and would treat any object as a type.
  if (!PyType_Check(type.get())) return py::err(py::not_an_instance(type, "type"));
  renderable::enter(reinterpret_cast<PyTypeObject*>(type.get()), &refuse_conversion);
  return py::Unit{};
}
bool registry_lookup(Borrowed obj) { return renderable::lookup(obj) != nullptr; }
bool registry_busy() { return renderable::registry_busy(); }
// Asks a Python code highlighter for its themes from a thread the interpreter
// does not know, which also holds the last reference to the bridge: the
// bridge takes the lock itself, and the object is released later under it.
py::Result<Ref> themes_on_native_thread(Borrowed highlighter) {
  auto bridge = plugins::code::code_highlighter_arg(highlighter);
  if (!bridge) return py::err(std::move(bridge).error());
  std::vector<std::string> names;
  {
    py::AllowThreads nogil;
    // Moving the bridge into the closure leaves no reference behind in this function, so the reset
    // in the worker drops the last one. The closure is mutable because reset changes h.
    std::thread worker([&names, h = std::move(*bridge)]() mutable {
      names = h->themes();
      h.reset();  // the last holder lets go without the lock
    });
    // Joined while the interpreter lock is still released, as themes() needs it on the worker.
    // Only after the join may names be read here, since it has no lock of its own.
    worker.join();
  }
  // Read straight after the join, before new Python objects are made, so that it shows what the
  // worker's release left queued.
  const std::size_t queued = plugins::deferred_count();
  auto list = py::new_str_list(names);
  if (!list) return list;
  // The O format takes its own reference, so list can drop its one as usual. The n format reads a
  // Py_ssize_t, hence the cast.
  return py::checked(Py_BuildValue("(On)", list->get(), static_cast<Py_ssize_t>(queued)));
}

// A Python value through the event-value converters and back.
py::Result<Ref> event_round_trip(Borrowed value) {
  auto v = ext::common::event_value(value);
  if (!v) return py::err(std::move(v).error());
  return ext::common::event_value_to_py(*v);
}

// The kind index of a value's event value (0 null ... 9 map).
py::Result<std::size_t> event_kind(Borrowed value) {
  auto v = ext::common::event_value(value);
  if (!v) return py::err(std::move(v).error());
  return v->value.index();
}

// References queued by releases that happened without the lock.
std::size_t deferred_count() { return plugins::deferred_count(); }

// Whether a large-stack thread that stops its own handle ends without waiting
// for itself (a self-join would never return).
py::Result<bool> thread_stops_itself() {
  using pyvorn_native::code::pretty::LargeStackThread;
  // Owned jointly by this function and the thread's closure, so that a thread still stuck after
  // the timeout does not use freed memory.
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool ready = false, done = false;
    std::unique_ptr<LargeStackThread> handle;
  };
  auto shared = std::make_shared<Shared>();
  shared->handle = LargeStackThread::start("probe-stop", std::size_t{1} << 20, [shared] {
    {
      std::unique_lock<std::mutex> l(shared->m);
      // The thread can be running before start has returned and handle is assigned. Waiting for
      // ready keeps it from reading handle too early.
      shared->cv.wait(l, [&] { return shared->ready; });
    }
    // Called without the mutex, so that the caller can wait on the condition variable meanwhile.
    // Only if this returns does done become true.
    shared->handle->stop();
    std::lock_guard<std::mutex> l(shared->m);
    shared->done = true;
    shared->cv.notify_all();
  });
  if (!shared->handle) return py::err(py::runtime_error("no thread"));
  bool ok;
  {
    // Declared before the lock on m, so m is released first and the interpreter lock is taken back
    // without holding it.
    py::AllowThreads nogil;
    std::unique_lock<std::mutex> l(shared->m);
    shared->ready = true;
    shared->cv.notify_all();
    // The predicate covers a notification sent before the wait began as well as a spurious wakeup.
    // The time limit turns a self-join into a false result instead of a hanging test.
    ok = shared->cv.wait_for(l, std::chrono::seconds(10), [&] { return shared->done; });
  }
  if (!ok) shared->handle.release();  // a thread stuck on itself: never joined from here
  return ok;
}

// ---- the chart argument converters, each result as plain Python values

py::Result<std::string> chart_charset(std::string_view text) {
  auto r = pyvorn_native::chart::charset(text);
  if (!r) return py::err(std::move(r).error());
  return std::string(vorn_ext::chart::charset_name(*r));
}

py::Result<std::string> chart_orientation(std::string_view text) {
  auto r = pyvorn_native::chart::orientation(text);
  if (!r) return py::err(std::move(r).error());
  return std::string(*r == vorn_ext::chart::bar::Orientation::Horizontal ? "horizontal" : "vertical");
}

// None for compact, else the number of decimals.
py::Result<std::optional<std::size_t>> chart_value_format(Borrowed obj) {
  auto r = pyvorn_native::chart::value_format(obj);
  if (!r) return py::err(std::move(r).error());
  return r->decimals;
}

py::Result<double> chart_number(Borrowed obj) { return pyvorn_native::chart::number(obj); }

py::Result<Ref> float_list(const std::vector<double>& values) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (double v : values) {
    Ref item = Ref::steal(PyFloat_FromDouble(v));
    // PyList_Append takes its own reference, so item still drops its one after each round. The
    // null test comes first because append must not be given a null item. chart_points follows the
    // same pattern.
    if (!item || PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<Ref> chart_numbers(Borrowed obj) {
  auto r = pyvorn_native::chart::numbers(obj);
  if (!r) return py::err(std::move(r).error());
  return float_list(*r);
}

py::Result<Ref> chart_pair(Borrowed obj) {
  auto r = pyvorn_native::chart::pair(obj);
  // A value that is no pair gives None, where the other chart converters raise.
  if (!r) return Ref::none();
  return py::tuple_of({r->first, r->second});
}

py::Result<Ref> chart_points(Borrowed obj) {
  auto r = pyvorn_native::chart::points(obj);
  if (!r) return py::err(std::move(r).error());
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (auto [x, y] : *r) {
    Ref item = Ref::steal(Py_BuildValue("(dd)", x, y));
    if (!item || PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<Ref> chart_items(Borrowed obj) {
  auto r = pyvorn_native::chart::items(obj);
  if (!r) return py::err(std::move(r).error());
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const Ref& item : *r)
    if (PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  return list;
}

// ---- presenting a notification stack through a live coordinator

// A writer into a string whose write number `fail_at` (from 1) fails once.
class ProbeWriter final : public vorn_ext::live::Writer {
 public:
  // The string is not owned and must outlive the writer.
  ProbeWriter(std::string* out, int fail_at) : out_(out), fail_at_(fail_at) {}
  vorn::Result<vorn::Unit, std::string> write_all(std::string_view bytes) override {
    // The count is raised before the comparison, so the first write is number 1 and a fail_at of 0
    // never fails. The failing write appends nothing, and later ones succeed again. Flushes are
    // not counted.
    if (++writes_ == fail_at_) return vorn::err(std::string("disk full"));
    out_->append(bytes);
    return vorn::Unit{};
  }
  vorn::Result<vorn::Unit, std::string> flush() override { return vorn::Unit{}; }

 private:
  std::string* out_;
  int fail_at_;
  int writes_ = 0;
};

// Pushes each message (ttl 2 s) at time 0 onto a stack, then presents it once
// at each time of `nows` through a coordinator over a capture target whose
// writer fails at write `fail_write`. Returns the output and, per present,
// (error or None, whether a region is shown, the log's messages).
py::Result<Ref> status_present(Borrowed messages, Borrowed nows, bool transient, int fail_write) {
  auto texts = ext::common::strings(messages);
  if (!texts) return py::err(std::move(texts).error());
  vorn_ext::notify::Notifications stack;
  stack.transient = transient;
  // Applies to notifications pushed without a lifetime of their own. With times 1 and 3, the first
  // present falls within the two seconds and the second after them.
  stack.default_ttl = vorn_ext::format::Duration{2, 0};
  for (const std::string& m : *texts)
    stack.push(vorn_ext::notify::Notification(vorn_ext::notify::Status::Ok, m), {});
  vorn_ext::target::RenderTarget target;
  // A fixed width and no color system keep the output independent of the terminal the tests run
  // in.
  target.width = 40;
  target.color_system.reset();
  // Declared before the coordinator, so it is destroyed after it: the coordinator's writer holds a
  // pointer to this string.
  std::string out;
  vorn_ext::live::LiveCoordinator coordinator(target, std::make_unique<ProbeWriter>(&out, fail_write));
  // Kept outside the loop because each present continues from the region the previous one left,
  // and may set or clear it.
  std::optional<vorn_ext::live::RegionId> region;
  py::Result<Ref> rounds = py::checked(PyList_New(0));
  if (!rounds) return rounds;
  py::Result<py::Unit> walked = py::for_each(nows, [&](Borrowed now) -> py::Result<py::Unit> {
    auto at = ext::common::seconds(now);
    if (!at) return py::err(std::move(at).error());
    auto r = ext::status::present_stack(stack, coordinator, target, region, {at->seconds, at->nanos});
    // A failed present is recorded in the round instead of ending the walk, so the rounds after a
    // failed write show how the stack recovers. A time that does not convert does end it.
    Ref error = r ? Ref::none() : Ref::steal(py::to_python(r.error().message()));
    // Copied anew in each round, since the stack's log can change between presents and the result
    // shows its state after each one.
    std::vector<std::string> log;
    for (const auto& n : stack.log) log.push_back(n.message);
    py::Result<Ref> logged = py::new_str_list(log);
    if (!logged) return py::err(std::move(logged).error());
    Ref shown = Ref::steal(PyBool_FromLong(region.has_value()));
    py::Result<Ref> round = py::tuple_of({error, shown, *logged});
    if (!round) return py::err(std::move(round).error());
    if (PyList_Append(rounds->get(), round->get()) < 0) return py::err(py::Error::fetch());
    return py::Unit{};
  });
  if (!walked) return py::err(std::move(walked).error());
  (void)coordinator.finish();
  // Taken after finish(), so that whatever the coordinator writes while closing is part of the
  // text.
  py::Result<Ref> text = py::new_str(out);
  if (!text) return text;
  return py::tuple_of({*text, *rounds});
}

py::Result<Ref> chart_strings(Borrowed value, std::string name) {
  auto r = pyvorn_native::chart::strings(value, name);
  if (!r) return py::err(std::move(r).error());
  return py::new_str_list(*r);
}

// A probe function is visible to Python only if it is entered here; the classes are added
// separately in exec_module.
const py::Functions& functions() {
  static const py::Functions fns{{
      py::function<&check_size>("check_size", "check_size(name, value, limit)", ""),
      py::function<&check_alloc>("check_alloc", "check_alloc(name, value, limit)", ""),
      py::function<&align>("align", "align(text)", ""),
      py::function<&justify>("justify", "justify(text=None)", ""),
      py::function<&overflow>("overflow", "overflow(text)", ""),
      py::function<&padding>("padding", "padding(pad)", ""),
      py::function<&index>("index", "index(value)", ""),
      py::function<&os_error>("os_error", "os_error(errnum)", ""),
      py::function<&cxx_throw>("cxx_throw", "cxx_throw(kind)", ""),
      py::function<&not_renderable>("not_renderable", "not_renderable(message)", ""),
      py::function<&internal_failure_type>("internal_failure_type", "internal_failure_type()", ""),
      py::function<&run_callbacks>("run_callbacks", "run_callbacks(callbacks)", ""),
      py::function<&call_without_scope>("call_without_scope", "call_without_scope(callback)", ""),
      py::function<&sleep_released>("sleep_released", "sleep_released(seconds)", ""),
      py::function<&bad_table>("bad_table", "bad_table()", ""),
      py::function<&registry_enter>("registry_enter", "registry_enter(type)", ""),
      py::function<&registry_lookup>("registry_lookup", "registry_lookup(obj)", ""),
      py::function<&registry_busy>("registry_busy", "registry_busy()", ""),
      py::function<&optional_attr>("optional_attr", "optional_attr(obj, name)", ""),
      py::function<&call_kw>("call_kw", "call_kw(f, a, b)", ""),
      py::function<&once_value>("once_value", "once_value(make)", ""),
      py::function<&call_on_native_thread>("call_on_native_thread", "call_on_native_thread(callback)", ""),
      py::function<&thread_stops_itself>("thread_stops_itself", "thread_stops_itself()", ""),
      py::function<&themes_on_native_thread>("themes_on_native_thread", "themes_on_native_thread(highlighter)", ""),
      py::function<&deferred_count>("deferred_count", "deferred_count()", ""),
      py::function<&kept_reuse>("kept_reuse", "kept_reuse(text)", ""),
      py::function<&kept_count>("kept_count", "kept_count()", ""),
      py::function<&event_round_trip>("event_round_trip", "event_round_trip(value)", ""),
      py::function<&event_kind>("event_kind", "event_kind(value)", ""),
      py::function<&chart_charset>("chart_charset", "chart_charset(text)", ""),
      py::function<&chart_orientation>("chart_orientation", "chart_orientation(text)", ""),
      py::function<&chart_value_format>("chart_value_format", "chart_value_format(format=None)", ""),
      py::function<&chart_number>("chart_number", "chart_number(value)", ""),
      py::function<&chart_numbers>("chart_numbers", "chart_numbers(values)", ""),
      py::function<&chart_pair>("chart_pair", "chart_pair(value)", ""),
      py::function<&chart_points>("chart_points", "chart_points(values)", ""),
      py::function<&chart_items>("chart_items", "chart_items(value)", ""),
      py::function<&chart_strings>("chart_strings", "chart_strings(value, name)", ""),
      py::function<&status_present>("status_present",
                                    "status_present(messages, nows, transient=True, fail_write=0)", ""),
  }};
  return fns;
}

// Each step runs only if those before it succeeded, so the first error is the one reported.
int exec_module(PyObject* module) {
  auto r = py::add_functions(module, functions());
  if (r) r = py::add_class(module, counter_class());
  if (r) r = py::add_class(module, counter_iter_class());
  if (r) r = py::add_class(module, kept_class());
  if (!r) {
    // Makes the error the pending Python exception again. Returning -1 without one set would show
    // up as a SystemError instead.
    std::move(r).error().restore();
    return -1;
  }
  return 0;
}

// The interpreter reads slots up to the zero entry, so that entry must stay last.
PyModuleDef_Slot slots[] = {{Py_mod_exec, reinterpret_cast<void*>(exec_module)}, {0, nullptr}};
// A state size of 0 means no memory per module: the kept blocks and the once-cell are shared by
// the whole process. The definition is static because the interpreter keeps pointing to it.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "_pyvorn_probe", "", 0, nullptr, slots, nullptr, nullptr, nullptr};

}  // namespace probe

// Returns the definition, not a finished module; the interpreter creates the module from it and
// then runs exec_module. The part of the name after PyInit_ must equal the module's name, and the
// attribute keeps the symbol exported when the build hides symbols by default.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__pyvorn_probe() {
  return PyModuleDef_Init(&probe::def);
}
