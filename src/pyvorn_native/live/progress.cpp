/*
 * Keeps the state of progress tasks for Python and turns it into a table that a Live display
 * draws. A Progress holds an ordered list of tasks; its operations find a task by id, replace its
 * fields, record speed samples and mark it finished, and drawing walks the same list once per
 * table. Two kinds of lock are at work: a re-entrant Python lock, shared by a Progress and the
 * tasks it adds, spans whole operations, while the native mutex in each state covers just the
 * copying or swapping of references. Python code is called with the native mutexes released, since
 * it may come back into the same object.
 */
#include "pyvorn_native/live/progress.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "pyvorn_native/live/progress_bar.h"
#include "pyvorn_native/live/progress_internal.h"
#include "pyvorn_native/live/mod.h"
#include "pyvorn_native/live/util.h"
#include "vorn/table.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::live::progress {
namespace {

using py::Borrowed;
using py::Ref;
using namespace progress_detail;
namespace util = ::pyvorn_native::live;


// Sums and differences go through Python's number protocol, so amounts and times may be ints,
// floats, Fractions or any type with the operators; an exception raised by an operator comes back
// as the error of the Result.
py::Result<Ref> add(Borrowed a, Borrowed b) { return py::checked(PyNumber_Add(a.get(), b.get())); }
py::Result<Ref> sub(Borrowed a, Borrowed b) { return py::checked(PyNumber_Subtract(a.get(), b.get())); }
// a as a double when float division reads it exactly as float.__truediv__
// does: an exact float, or an exact int of at most 53 bits (the int's own
// true division converts such ints as they are); `any_int` takes every int
// that fits a long long, which a float divisor converts with the same
// rounding as the C conversion.
std::optional<double> exact_double(Borrowed a, bool any_int) {
  // The exact type is asked for because a float subclass may override its division, which reading
  // the double would pass over.
  if (PyFloat_CheckExact(a.get())) return PyFloat_AsDouble(a.get());
  const std::optional<long long> read = exact_long_long(a);
  if (!read) return std::nullopt;
  const long long v = *read;
  constexpr long long EXACT = 1LL << 53;
  // Beyond 2**53 a double skips integers: 9007199254740993 would be read as 9007199254740992.
  // Dividing two ints in Python rounds once, so converting such an int first could give another
  // last digit; those operands are left to the operator.
  if (!any_int && (v > EXACT || v < -EXACT)) return std::nullopt;
  return static_cast<double>(v);
}

// a / b. Numbers of the exact float and int types whose quotient Python
// computes as one division of doubles are divided here; any other operands,
// and a zero divisor (for Python's own error), go through the operator.
py::Result<Ref> div(Borrowed a, Borrowed b) {
  // The divisor decides how wide the dividend may be. For 10 / 4 both ints are small and 10.0 /
  // 4.0 gives 2.5 at once; with a float divisor Python itself converts an int dividend to a double
  // first, so any 64-bit int will do.
  const bool float_divisor = PyFloat_CheckExact(b.get());
  if (std::optional<double> d = exact_double(b, false)) {
    // A zero divisor drops through to the operator below, which raises ZeroDivisionError; the C++
    // division would quietly give infinity or NaN.
    if (*d != 0.0) {
      if (std::optional<double> n = exact_double(a, float_divisor)) return py::checked(PyFloat_FromDouble(*n / *d));
    }
  }
  // Reached for large ints, subclasses, Fractions and other types, and for zero divisors; the
  // result is then whatever type the operands' own operator returns, not necessarily a float.
  return py::checked(PyNumber_TrueDivide(a.get(), b.get()));
}
// PyObject_RichCompareBool takes identical objects as equal without asking them, so comparing a
// NaN object with itself by Py_NE gives false here. A comparison that raises returns -1 and
// becomes an error, not false.
py::Result<bool> compare(Borrowed a, Borrowed b, int op) {
  int r = PyObject_RichCompareBool(a.get(), b.get(), op);
  if (r < 0) return fail<bool>();
  return r == 1;
}
py::Result<Ref> int_obj(long long v) { return py::checked(PyLong_FromLongLong(v)); }

// The key is wrapped in a tuple of one because an exception set with a bare tuple takes its items
// as separate arguments: for the key (1, 2) the error would otherwise be KeyError(1, 2) and not
// KeyError((1, 2)).
py::Error key_error_of(Borrowed key) {
  py::Result<Ref> args = py::tuple_of({key});
  if (!args) return std::move(args).error();
  PyErr_SetObject(PyExc_KeyError, args->get());
  return py::Error::fetch();
}

// ==================================================================== Task

// The speed samples (time, amount completed), oldest first, with the sum of
// the amounts kept as samples come and go while every amount is an exact int
// of 64 bits: the speed is then read without a walk over the samples (their
// sum is exact whichever way it is made).
class Samples {
 public:
  using Sample = std::pair<Ref, Ref>;

  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  // front, back and take_front need at least one sample; callers test that under the same hold of
  // the task mutex that they read or remove under.
  const Sample& front() const { return items_.front(); }
  const Sample& back() const { return items_.back(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  void push_back(Sample sample) {
    // The amount is noted before the move, which leaves the sample's references empty; noted
    // afterwards, each amount would count as inexact.
    note(sample.second, true);
    items_.push_back(std::move(sample));
  }
  // Removes the oldest sample and gives it.
  Sample take_front() {
    // An amount leaves the books the way it entered them: an exact int is subtracted from the sum,
    // anything else lowers the inexact count. This works because an exact int cannot change its
    // value while it is stored.
    note(items_.front().second, false);
    Sample gone = std::move(items_.front());
    items_.pop_front();
    return gone;
  }
  // The deque, the sum and the count describe one set of samples and have to change places
  // together, or later removals would subtract amounts that were never added.
  void swap(Samples& other) noexcept {
    items_.swap(other.items_);
    std::swap(sum_, other.sum_);
    std::swap(inexact_, other.inexact_);
  }
  // The sum of every amount after the oldest, when each one is exact and the
  // sum fits 64 bits.
  std::optional<long long> sum_after_first() const {
    // One inexact amount is enough to refuse, as sum_ does not include it. With amounts 5, 3 and 4
    // the sum is 12 and the answer 12 - 5 = 7; a single sample gives 0.
    if (items_.empty() || inexact_ != 0) return std::nullopt;
    const std::optional<long long> first = exact(items_.front().second);
    if (!first) return std::nullopt;
    const __int128 rest = sum_ - *first;
    // The 128-bit sum has ample room for the capped number of 64-bit amounts, so overflow can
    // arise only in this narrowing; a sum outside 64 bits sends the caller back to adding Python
    // objects.
    if (rest > INT64_MAX || rest < INT64_MIN) return std::nullopt;
    return static_cast<long long>(rest);
  }

 private:
  // Gives nothing for an empty reference, a float, an int subclass or an int too wide for 64 bits;
  // note() and sum_after_first() must share this one test to stay in agreement.
  static std::optional<long long> exact(const Ref& amount) {
    if (!amount) return std::nullopt;
    return exact_long_long(amount);
  }
  void note(const Ref& amount, bool coming) {
    if (const std::optional<long long> v = exact(amount)) {
      // The value is widened before it is negated, since the negative of the smallest 64-bit
      // integer does not fit in 64 bits.
      sum_ += coming ? *v : -static_cast<__int128>(*v);
    } else if (coming) {
      ++inexact_;
    } else {
      --inexact_;
    }
  }

  std::deque<Sample> items_;
  // The sum of the exact amounts alone, the oldest one included; it stands for all the samples
  // only while inexact_ is zero.
  __int128 sum_ = 0;
  // How many stored samples have an amount that is not an exact 64-bit int. Once the last of these
  // has been trimmed away the fast sum is usable again, with no need to recount.
  std::size_t inexact_ = 0;
};

// Stamps of task states: each change of a task takes the next one, so that
// no two states of any tasks ever carry the same stamp.
std::atomic<std::uint64_t> last_stamp{0};
// The first stamp given is 0 + 1 = 1, which leaves 0 free for task_stamp to mean "no stamp".
// Relaxed order is enough because the counter has to supply unique numbers only; the state they
// belong to is guarded by the task mutex.
std::uint64_t next_stamp() { return last_stamp.fetch_add(1, std::memory_order_relaxed) + 1; }

// The native state inside a Python Task. Methods copy references out under the mutex, work on the
// copies, and store results with put, so that operators, clocks and destructors written in Python
// do not run while the mutex is held.
struct TaskState {
  // Mutable because traverse is const and still has to lock.
  mutable Mutex mu;
  std::uint64_t stamp = next_stamp();  // under mu: taken anew with every change of the fields or samples
  Samples samples;
  // task_make and add_task_locked set all twelve before a task is handed out, with Python's None
  // for an absent value: the readers test is_none(), and an empty Ref would not pass for None.
  // They are empty only after clear().
  Ref id, description, total, completed, get_time, finished_time, visible, fields, start_time, stop_time,
      finished_speed, lock;

  // traverse and clear reach the references by index through this list. A new Ref member has to be
  // added here and the bound of 12 raised in both loops, or the garbage collector will not learn
  // of it.
  const Ref* refs(int i) const {
    const Ref* all[] = {&id,      &description, &total,     &completed,      &get_time, &finished_time,
                        &visible, &fields,      &start_time, &stop_time, &finished_speed, &lock};
    return all[i];
  }
  int traverse(visitproc visit, void* arg) const {
    // The collector can start during an allocation, possibly in a thread that holds this mutex, so
    // waiting could deadlock. Reporting nothing makes the referenced objects look used from
    // outside, and they simply survive this collection.
    if (!mu.try_lock()) return 0;
    Guard g(mu, std::adopt_lock);
    for (int i = 0; i < 12; ++i)
      if (int e = refs(i)->visit(visit, arg)) return e;
    return 0;
  }
  void clear() {
    // Both holders are declared outside the locked block, so the old objects are destroyed after
    // the unlock. Their destructors may run Python code that reads this very task.
    Ref gone[12];
    Samples old;
    // A busy mutex means some call is still using the task; the references are then left as they
    // are.
    if (!mu.try_lock()) return;
    {
      Guard g(mu, std::adopt_lock);
      // The slots end up holding the empty references from gone. refs() is const for the sake of
      // traverse, so the constness is cast away for an object that is itself not const.
      for (int i = 0; i < 12; ++i) gone[i].swap(*const_cast<Ref*>(refs(i)));
      old.swap(samples);
      stamp = next_stamp();
    }
  }
};

// The reference points into the Python object, so it is usable only while the caller holds a
// reference to the task.
TaskState& ts(Borrowed self) { return *py::instance_value<TaskState>(self); }

// Stores `value` in a field of the task under its mutex, with a new stamp;
// the replaced object is released after unlocking.
void put(TaskState& t, Ref& slot, Ref value) {
  Guard g(t.mu);
  // After the swap the parameter holds the old object. Parameters outlive the local guard, which
  // is what puts the release after the unlock.
  slot.swap(value);
  t.stamp = next_stamp();
}

// Two fields copied under one hold of the task mutex.
std::pair<Ref, Ref> load_pair(Borrowed self, Ref TaskState::*a, Ref TaskState::*b) {
  // No writer can get in between the two copies, and since they are strong references they stay
  // usable after the unlock even if the task's fields are replaced meanwhile.
  TaskState& t = ts(self);
  Guard g(t.mu);
  return {t.*a, t.*b};
}

// Serves Task(...) called from Python; add_task_locked fills a TaskState directly instead. None
// for visible, fields or lock asks for a default, whereas None for total, finished_time and
// finished_speed is kept as a value of its own.
py::Result<TaskState> task_make(Borrowed id, Borrowed description, Borrowed total, Borrowed completed,
                                Borrowed get_time, Borrowed finished_time, Borrowed visible, Borrowed fields,
                                Borrowed finished_speed, Borrowed lock) {
  TaskState t;
  t.id = Ref::borrow(id);
  t.description = Ref::borrow(description);
  t.total = Ref::borrow(total);
  t.completed = Ref::borrow(completed);
  t.get_time = Ref::borrow(get_time);
  t.finished_time = Ref::borrow(finished_time);
  t.visible = visible.is_none() ? bool_obj(true) : Ref::borrow(visible);
  if (fields.is_none()) {
    py::Result<Ref> d = py::checked(PyDict_New());
    if (!d) return py::err(std::move(d).error());
    t.fields = std::move(*d);
  } else {
    // The dict is kept as given, so the caller and the task share it; add_task_locked makes a
    // copy.
    t.fields = Ref::borrow(fields);
  }
  t.finished_speed = Ref::borrow(finished_speed);
  if (lock.is_none()) {
    // A task made without a Progress gets a lock of its own, so _lock is not None unless it is set
    // up otherwise.
    py::Result<Ref> l = util::rlock();
    if (!l) return py::err(std::move(l).error());
    t.lock = std::move(*l);
  } else {
    t.lock = Ref::borrow(lock);
  }
  // The clock is not started by construction; until start_time is set, elapsed and speed are None.
  t.start_time = Ref::none();
  t.stop_time = Ref::none();
  return t;
}

// One function is stamped out per field, which lets the class table below build its properties
// from member pointers. The result is a copied reference, taken under the task mutex.
template <Ref TaskState::*F>
Ref task_get(Borrowed self) {
  TaskState& t = ts(self);
  return progress_detail::load(t.mu, t.*F);
}
// A plain store with a new stamp and nothing more: setting task.total this way keeps the samples
// and the finished mark, where Progress.update with a different total clears them.
template <Ref TaskState::*F>
void task_set(Borrowed self, Borrowed value) {
  TaskState& t = ts(self);
  put(t, t.*F, Ref::borrow(value));
}

// The clock is copied first and called with the mutex released, because it may be a Python
// function that reads this task.
py::Result<Ref> task_now(Borrowed self) {
  Ref f = task_get<&TaskState::get_time>(self);
  return py::call(f);
}

// None before the start, then the running time, then a frozen one. Started at 100.0 and stopped at
// 130.0, the task answers 30.0 however late it is asked.
py::Result<Ref> elapsed_value(Borrowed self) {
  auto [start, stop] = load_pair(self, &TaskState::start_time, &TaskState::stop_time);
  if (start.is_none()) return Ref::none();
  // The clock is not read for a stopped task, so this branch cannot fail through a faulty clock
  // and gives the same answer each time.
  if (!stop.is_none()) return sub(stop, start);
  py::Result<Ref> now = task_now(self);
  if (!now) return now;
  return sub(*now, start);
}

// The difference is not clamped: 12 steps done of 10 leave -2. Unlike percentage, it is None for
// an unknown total.
py::Result<Ref> remaining_value(Borrowed self) {
  auto [total, completed] = load_pair(self, &TaskState::total, &TaskState::completed);
  if (total.is_none()) return Ref::none();
  return sub(total, completed);
}

// Steps per second between the oldest and newest sample. The oldest amount is left out, as that
// work was done before the measured span began: samples (0.0, 5), (2.0, 3), (4.0, 5) give (3 + 5)
// / 4.0 = 2.0.
py::Result<Ref> speed_value(Borrowed self) {
  TaskState& t = ts(self);
  std::vector<std::pair<Ref, Ref>> copy;
  std::optional<long long> summed;
  Ref first_time, last_time;
  {
    Guard g(t.mu);
    // A task whose clock has not started has no speed, even if samples were recorded for it.
    if (t.start_time.is_none()) return Ref::none();
    if (t.samples.empty()) return Ref::none();
    summed = t.samples.sum_after_first();
    first_time = t.samples.front().first;
    last_time = t.samples.back().first;
    // The samples are copied only when the kept sum cannot be used, so the usual case costs the
    // same for two samples as for a thousand.
    if (!summed) copy.assign(t.samples.begin(), t.samples.end());
  }
  // Times of the exact float type: their difference, its test for zero and
  // the quotient are the doubles Python computes for them.
  if (summed && PyFloat_CheckExact(last_time.get()) && PyFloat_CheckExact(first_time.get())) {
    const double span = PyFloat_AsDouble(last_time.get()) - PyFloat_AsDouble(first_time.get());
    // One sample, or several taken at the same clock reading, span no time; the speed is then
    // unknown and not a division by zero.
    if (span == 0.0) return Ref::none();
    return py::checked(PyFloat_FromDouble(static_cast<double>(*summed) / span));
  }
  // Clocks that return ints, Fractions or other types take this road, with the zero test and the
  // division left to their own operators.
  py::Result<Ref> span = sub(last_time, first_time);
  if (!span) return span;
  py::Result<Ref> zero = int_obj(0);
  if (!zero) return zero;
  py::Result<bool> is_zero = compare(*span, *zero, Py_EQ);
  if (!is_zero) return py::err(std::move(is_zero).error());
  if (*is_zero) return Ref::none();
  // Here the amounts were exact and just the times were not floats; the sum is made a Python int
  // once and divided by the span.
  if (summed) {
    py::Result<Ref> amount = int_obj(*summed);
    if (!amount) return amount;
    return div(*amount, *span);
  }
  // The comparison is done with its int 0, so that object starts the sum, as in Python's sum().
  // The loop begins at index 1 to leave out the oldest amount, in line with sum_after_first.
  Ref amount = std::move(*zero);
  for (std::size_t i = 1; i < copy.size(); ++i) {
    py::Result<Ref> next = add(amount, copy[i].second);
    if (!next) return next;
    amount = std::move(*next);
  }
  return div(amount, *span);
}

// Forgets the speed history and both finished marks under one hold, so no reader finds a finished
// task with its samples already gone. The completed amount and the clock are left to the caller.
void reset_progress(Borrowed self) {
  TaskState& t = ts(self);
  // Takes over the old samples; being declared before the guard, they are released after the
  // unlock.
  Samples old;
  Ref a = Ref::none(), b = Ref::none();
  {
    Guard g(t.mu);
    old.swap(t.samples);
    t.finished_time.swap(a);
    t.finished_speed.swap(b);
    t.stamp = next_stamp();
  }
}

// The speed rests on at most this many newest samples. With very frequent updates they cover less
// time than speed_estimate_period asks for.
constexpr std::size_t MAX_SAMPLES = 1000;

// Drops the samples older than the cutoff, then adds the new one, if there is one, and keeps to
// the cap. With early_trim the cap is applied before the addition and so also without a sample.
py::Result<py::Unit> push_sample(Borrowed self, Borrowed cutoff, std::optional<std::pair<Ref, Ref>> sample,
                                 bool early_trim) {
  TaskState& t = ts(self);
  // Each round copies the oldest time under the mutex, compares it without the mutex, and locks
  // again to remove it. For a cutoff of 70.0, samples at 60.0, 70.0 and 80.0 lose just the first:
  // a time equal to the cutoff stays.
  for (;;) {
    Ref oldest;
    {
      Guard g(t.mu);
      if (t.samples.empty()) break;
      oldest = t.samples.front().first;
    }
    py::Result<bool> old = compare(oldest, cutoff, Py_LT);
    if (!old) return py::err(std::move(old).error());
    if (!*old) break;
    // Declared outside the locked block so that the removed time and amount are released after the
    // unlock.
    std::pair<Ref, Ref> gone;
    {
      Guard g(t.mu);
      // The comparison may have run Python code or let another thread in, so the front is removed
      // only if it is still the object that was compared. Otherwise the loop looks at the new
      // front.
      if (!t.samples.empty() && t.samples.front().first.get() == oldest.get()) {
        gone = t.samples.take_front();
        t.stamp = next_stamp();
      }
    }
  }
  // Collects what the cap pushes out, for release after the guard has gone.
  std::deque<std::pair<Ref, Ref>> gone;
  {
    Guard g(t.mu);
    if (early_trim)
      while (t.samples.size() > MAX_SAMPLES) {
        gone.push_back(t.samples.take_front());
      }
    if (sample) {
      t.samples.push_back(std::move(*sample));
      while (t.samples.size() > MAX_SAMPLES) {
        gone.push_back(t.samples.take_front());
      }
    }
    // A call that neither adds nor removes anything here keeps the stamp, so the task does not
    // look changed.
    if (sample || !gone.empty()) t.stamp = next_stamp();
  }
  return py::Unit{};
}

// The finished_time is the sole mark of a finished task. Having completed >= total is not enough
// by itself: mark_finished_if_done must have stored the time.
bool is_finished(Borrowed self) { return !task_get<&TaskState::finished_time>(self).is_none(); }
bool started(Borrowed self) { return !task_get<&TaskState::start_time>(self).is_none(); }

// The share done, held between 0 and 100: 3 of 4 gives 0.75 * 100.0 = 75.0, and 12 of 10 gives
// 100.0 where the plain product is 120.0.
py::Result<double> percentage(Borrowed self) {
  auto [total, completed] = load_pair(self, &TaskState::total, &TaskState::completed);
  py::Result<bool> truthy = py::truth(total);
  if (!truthy) return py::err(std::move(truthy).error());
  // Covers both an unknown total (None) and a total of zero, neither of which can be divided by.
  if (!*truthy) return 0.0;
  py::Result<Ref> q = div(completed, total);
  if (!q) return py::err(std::move(q).error());
  py::Result<Ref> hundred = py::checked(PyFloat_FromDouble(100.0));
  if (!hundred) return py::err(std::move(hundred).error());
  // Divided first and multiplied second, the order of the Python expression completed / total *
  // 100.0, since rounding differs with the order. The operator is used because the quotient may be
  // a Fraction or another type.
  py::Result<Ref> p = py::checked(PyNumber_Multiply(q->get(), hundred->get()));
  if (!p) return py::err(std::move(p).error());
  double v = PyFloat_AsDouble(p->get());
  // -1.0 is both a possible value and the sign of failure, so it counts as an error only when an
  // exception is set.
  if (v == -1.0 && PyErr_Occurred()) return fail<double>();
  // Written as "not greater than zero" so that a NaN, for which every ordering test is false, also
  // ends up as 0.0.
  if (!(v > 0.0)) v = 0.0;
  if (v > 100.0) v = 100.0;
  return v;
}

// Whole seconds left at the current speed, rounded up: 7 steps at 2.0 per second are 3.5 and are
// given as 4. A finished task has 0.0 left; an unknown total or speed gives None.
py::Result<Ref> time_remaining(Borrowed self) {
  if (is_finished(self)) return py::checked(PyFloat_FromDouble(0.0));
  py::Result<Ref> speed = speed_value(self);
  if (!speed) return speed;
  if (speed->is_none()) return Ref::none();
  py::Result<bool> truthy = py::truth(*speed);
  if (!truthy) return py::err(std::move(truthy).error());
  // A speed of zero is possible, for instance after advances by 0, and would otherwise be divided
  // by below.
  if (!*truthy) return Ref::none();
  py::Result<Ref> remaining = remaining_value(self);
  // Passes on an error as well as the None of an unknown total.
  if (!remaining || remaining->is_none()) return remaining;
  py::Result<Ref> ceil = py::held_module_attr<"math", "ceil">();
  if (!ceil) return ceil;
  py::Result<Ref> q = div(*remaining, *speed);
  if (!q) return q;
  // A total of infinity or NaN leaves no time that can be told.
  if (PyFloat_Check(q->get()) && !std::isfinite(PyFloat_AsDouble(q->get()))) return Ref::none();
  // A float quotient is finite by now; math.ceil would raise OverflowError for infinity and
  // ValueError for NaN.
  return py::call(*ceil, *q);
}

// Builds a new list from a snapshot, so changing the list does not touch the samples. The Python
// objects are made after the unlock, as making them may start the garbage collector.
py::Result<Ref> sample_list(Borrowed self) {
  TaskState& t = ts(self);
  std::vector<std::pair<Ref, Ref>> copy;
  {
    Guard g(t.mu);
    copy.assign(t.samples.begin(), t.samples.end());
  }
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const auto& s : copy) {
    py::Result<Ref> pair = py::tuple_of({s.first, s.second});
    if (!pair) return pair;
    if (PyList_Append(list->get(), pair->get()) < 0) return fail<Ref>();
  }
  return list;
}

// Shows the constructor's arguments in their order, hence without start_time and stop_time. The
// ten values are copied under one hold, and their reprs, which may be Python code, run after it.
py::Result<std::string> task_repr(Borrowed self) {
  TaskState& t = ts(self);
  // Matched with src below by position: a name added or moved here needs the same change there and
  // in the count of 10.
  static const char* const names[] = {"id",           "description", "total",  "completed",
                                      "_get_time",    "finished_time", "visible", "fields",
                                      "finished_speed", "_lock"};
  Ref values[10];
  {
    Guard g(t.mu);
    const Ref* src[] = {&t.id,      &t.description, &t.total,  &t.completed,      &t.get_time,
                        &t.finished_time, &t.visible, &t.fields, &t.finished_speed, &t.lock};
    for (int i = 0; i < 10; ++i) values[i] = *src[i];
  }
  std::string out = "Task(";
  for (int i = 0; i < 10; ++i) {
    py::Result<std::string> r = py::repr_of(values[i]);
    if (!r) return r;
    if (i) out += ", ";
    out += names[i];
    out += "=";
    out += *r;
  }
  return out + ")";
}

// Task.get_time and the internal readers share task_now. This is what allows task_time to skip the
// method call as long as the class still has its own get_time.
py::Result<Ref> task_get_time(Borrowed self) { return task_now(self); }
void task_reset(Borrowed self) { reset_progress(self); }

PyObject* task_get_time_own = nullptr;  // a strong reference, kept for the process

// The class is made on the first call and kept. It cannot be subclassed, so comparing an object's
// type with this one is a complete test for a Task, as task_time, task_stamp and task_field use
// it.
const py::Class<TaskState>& task_class() {
  static const py::Class<TaskState> cls(
      "pyvorn.progress.Task", "`pyvorn.progress.Task`: one task of a `Progress`."
      "\n"
      "\n"
      "Arguments:\n"
      "  id                   the task's id.\n"
      "  description          the description (console markup).\n"
      "  total                the number of steps, or None when unknown.\n"
      "  completed            the steps done.\n"
      "  _get_time            the clock of the Progress.\n"
      "  finished_time=None   the time it finished, or None.\n"
      "  visible=None         show the task.\n"
      "  fields=None          the custom fields (a dict).\n"
      "  finished_speed=None  the speed when it finished, or None.\n"
      "  _lock=None           the lock of the Progress.",
      {
          py::init<&task_make>("Task(id, description, total, completed, _get_time, finished_time=None, "
                               "visible=None, fields=None, finished_speed=None, _lock=None)"),
          py::property<&task_get<&TaskState::id>, &task_set<&TaskState::id>>("id", ""),
          py::property<&task_get<&TaskState::description>, &task_set<&TaskState::description>>("description", ""),
          py::property<&task_get<&TaskState::total>, &task_set<&TaskState::total>>("total", ""),
          py::property<&task_get<&TaskState::completed>, &task_set<&TaskState::completed>>("completed", ""),
          py::property<&task_get<&TaskState::finished_time>, &task_set<&TaskState::finished_time>>("finished_time",
                                                                                                   ""),
          py::property<&task_get<&TaskState::visible>, &task_set<&TaskState::visible>>("visible", ""),
          py::property<&task_get<&TaskState::fields>, &task_set<&TaskState::fields>>("fields", ""),
          py::property<&task_get<&TaskState::start_time>, &task_set<&TaskState::start_time>>("start_time", ""),
          py::property<&task_get<&TaskState::stop_time>, &task_set<&TaskState::stop_time>>("stop_time", ""),
          py::property<&task_get<&TaskState::finished_speed>, &task_set<&TaskState::finished_speed>>(
              "finished_speed", ""),
          py::getter<&task_get<&TaskState::get_time>>("_get_time", ""),
          py::getter<&task_get<&TaskState::lock>>("_lock", ""),
          py::getter<&sample_list>("_progress", "The speed samples, as `(timestamp, completed)` tuples."),
          py::getter<&started>("started", ""),
          py::getter<&is_finished>("finished", ""),
          py::getter<&remaining_value>("remaining", ""),
          py::getter<&elapsed_value>("elapsed", ""),
          py::getter<&speed_value>("speed", ""),
          py::getter<&percentage>("percentage", ""),
          py::getter<&time_remaining>("time_remaining", ""),
          py::method<&task_get_time>("get_time", "get_time($self)", "The current time, in seconds."),
          py::method<&task_reset>("_reset", "_reset($self)", ""),
          py::repr<&task_repr>(),
      },
      {.subclassable = false});
  // Task.get_time as the class is made, before anyone can replace it.
  static const bool read_own_time = [] {
    PyTypeObject* type = cls.type();
    task_get_time_own = type ? PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "get_time") : nullptr;
    // A failure here is not passed on: the pointer stays null and task_time then always calls the
    // method.
    if (!task_get_time_own) PyErr_Clear();
    return true;
  }();
  (void)read_own_time;
  return cls;
}

// Null until task_class() has run once, so a caller has to ask for the class first, as task_time
// does.
PyObject* own_task_get_time() { return task_get_time_own; }


// ================================================================ Progress

struct ProgressState {
  // In the order of adding, which is also the order of the rows. The ids come from next_id, so
  // they rise along the vector; after removals an id is not an index.
  std::vector<std::pair<std::int64_t, Ref>> tasks;
  // The columns are kept as one Python object and walked anew for each table. The lock is the
  // Python one handed to every task that add_task makes.
  Ref columns, console, lock;
  // Seconds of history for the speed; cutoff_of subtracts it from the current time.
  double period = 30.0;
  // Goes up with each added task and is not lowered by remove_task, so an old id cannot come to
  // mean a newer task.
  std::int64_t next_id = 0;
  // Both are empty between the two steps of progress_init, and stay so if it fails in between;
  // live_obj turns an empty live into an error.
  Ref live, get_time;
  bool disable = false;
  bool expand = false;
  // The rows of the tasks table drawn last, for the next table's render.
  std::shared_ptr<vorn::TableRowMemo> rows_drawn = vorn::table::new_row_memo();
};

// The native part of a Python Progress. The state is optional because creating the object and
// running __init__ are separate steps: a subclass that does not call the base __init__ has an
// object without state, which with() reports.
struct ProgressObj {
  mutable Mutex mu;
  std::optional<ProgressState> st;

  int traverse(visitproc visit, void* arg) const {
    // A waiting lock could deadlock when the collector starts in a thread that holds this mutex;
    // skipping the visit only keeps the objects alive for this round.
    if (!mu.try_lock()) return 0;
    Guard g(mu, std::adopt_lock);
    if (!st) return 0;
    for (const Ref* r : {&st->columns, &st->console, &st->lock, &st->live, &st->get_time})
      if (int e = r->visit(visit, arg)) return e;
    for (const auto& t : st->tasks)
      if (int e = t.second.visit(visit, arg)) return e;
    return 0;
  }
  void clear() {
    // Drops the references that can lead back here. The Live was given this object's bound
    // get_renderable, so Progress to Live to method to Progress is a cycle that reference counts
    // alone do not end.
    Ref live, get_time;
    std::vector<std::pair<std::int64_t, Ref>> tasks;
    if (!mu.try_lock()) return;
    {
      Guard g(mu, std::adopt_lock);
      if (!st) return;
      live.swap(st->live);
      get_time.swap(st->get_time);
      tasks.swap(st->tasks);
    }
  }
};

// Given as a function so that the exception type is read when an error is made, not when the
// program's statics are set up.
PyObject* assertion_error_type() { return PyExc_AssertionError; }

py::Error no_state() { return py::runtime_error("Progress.__init__ was not called"); }
// Arises when the state exists but __init__ failed before the Live was stored, or after clear()
// has emptied it.
py::Error no_live() { return py::runtime_error("Progress has no live display"); }

ProgressObj& po(Borrowed self) { return *py::instance_value<ProgressObj>(self); }

// The one way to the state for most of this code: lock, test that __init__ ran, call f. f has to
// be short and must neither call Python nor use with() on the same object; it returns copies that
// outlive the lock.
template <typename F>
auto with(Borrowed self, F&& f) -> py::Result<decltype(f(std::declval<ProgressState&>()))> {
  ProgressObj& p = po(self);
  Guard g(p.mu);
  if (!p.st) return py::err(no_state());
  return f(*p.st);
}

// Hands out the Python lock itself. Callers hold it after the native mutex is released, so waiting
// for it does not block readers of the state.
py::Result<Ref> lock_obj(Borrowed self) {
  return with(self, [](ProgressState& s) { return s.lock; });
}
py::Result<Ref> live_obj(Borrowed self) {
  py::Result<Ref> live = with(self, [](ProgressState& s) { return s.live; });
  if (live && !*live) return py::err(no_live());
  return live;
}
// The Live's console comes first, and the one stored by __init__ serves while there is no Live.
// Both are copied in one hold, and the attribute is read afterwards as it runs Python code.
py::Result<Ref> console_obj(Borrowed self) {
  py::Result<std::pair<Ref, Ref>> both = with(self, [](ProgressState& s) { return std::pair(s.live, s.console); });
  if (!both) return py::err(std::move(both).error());
  if (both->first) return py::getattr_named<"console">(both->first);
  return both->second;
}
// Read as an attribute of the Python object, not from the state, so that a subclass which defines
// its own get_time is followed.
py::Result<Ref> now(Borrowed self) {
  py::Result<Ref> f = py::getattr_named<"get_time">(self);
  if (!f) return f;
  return py::call(*f);
}

// An id that is no 64-bit integer, such as a string, gives the same KeyError as an unknown one.
// Callers hold the progress lock so that the task cannot be removed while they work on it.
py::Result<Ref> find_task(Borrowed self, Borrowed task_id) {
  py::Result<std::int64_t> id = py::from_python<std::int64_t>(task_id);
  if (!id) return py::err(key_error_of(task_id));
  py::Result<Ref> t = with(self, [&](ProgressState& s) {
    for (const auto& e : s.tasks)
      if (e.first == *id) return e.second;
    // An empty reference means "not found"; the KeyError is made outside, since it creates Python
    // objects and the mutex is held here.
    return Ref();
  });
  if (t && !*t) return py::err(key_error_of(task_id));
  return t;
}

// The progress lock held, and the task with that id.
struct LockedTask {
  // Declared before the task and so destroyed after it: the reference to the task goes while the
  // lock is still held.
  util::Held held;
  Ref task;
  // The borrowed reference is good only as long as this LockedTask lives.
  operator Borrowed() const { return task; }  // NOLINT: stands for the task
};
// Taking the lock before the search leaves no gap in which remove_task could drop the task. The
// lock stays held until the returned value is destroyed, so the scope of that variable is the
// scope of the lock.
py::Result<LockedTask> lock_and_find(Borrowed self, Borrowed task_id) {
  py::Result<Ref> lock = lock_obj(self);
  if (!lock) return py::err(std::move(lock).error());
  py::Result<util::Held> held = util::hold(*lock);
  if (!held) return py::err(std::move(held).error());
  py::Result<Ref> task = find_task(self, task_id);
  if (!task) return py::err(std::move(task).error());
  return LockedTask{std::move(*held), std::move(*task)};
}

// Copies strong references, so the caller can walk the tasks and run Python code without the mutex
// while the list itself changes.
py::Result<std::vector<Ref>> task_list(Borrowed self) {
  return with(self, [](ProgressState& s) {
    std::vector<Ref> out;
    for (const auto& e : s.tasks) out.push_back(e.second);
    return out;
  });
}

// Drops the value of a call made for its effect and keeps its error.
py::Result<py::Unit> unit_of(py::Result<Ref> r) {
  if (!r) return py::err(std::move(r).error());
  return py::Unit{};
}

// ---- construction

py::Result<ProgressObj> progress_new(Borrowed, Borrowed) { return ProgressObj{}; }

// Works in two steps: the state is stored first without a Live, then the Live is made and added.
// Looking up get_renderable and calling Live run Python code that may already read this object.
// Running __init__ again replaces the whole state, so the tasks go and ids start from 0.
py::Result<py::Unit> progress_init(Borrowed self, Borrowed columns, Borrowed console, bool auto_refresh,
                                   double refresh_per_second, double speed_estimate_period, bool transient,
                                   bool redirect_stdout, bool redirect_stderr, Borrowed get_time, bool disable,
                                   bool expand) {
  // Tested before anything is stored, so a refused call leaves an earlier state untouched.
  if (refresh_per_second <= 0)
    return py::err(py::Error(&assertion_error_type, "refresh_per_second must be > 0"));
  Ref cols = Ref::borrow(columns);
  // With no columns given, the type of the object is asked, not Progress itself, so that a
  // subclass can supply defaults by overriding get_default_columns.
  if (PyTuple_Size(columns.get()) == 0) {
    py::Result<Ref> d = py::call_method(reinterpret_cast<PyObject*>(Py_TYPE(self.get())), "get_default_columns");
    if (!d) return py::err(std::move(d).error());
    cols = std::move(*d);
  }
  py::Result<Ref> con = util::console_or_global(console);
  if (!con) return py::err(std::move(con).error());
  py::Result<Ref> lock = util::rlock();
  if (!lock) return py::err(std::move(lock).error());
  {
    ProgressState st;
    st.columns = cols;
    st.console = *con;
    st.lock = *lock;
    st.period = speed_estimate_period;
    st.disable = disable;
    st.expand = expand;
    // Receives an earlier state, if there was one; it is declared before the guard so that its
    // tasks and its Live are released after the unlock.
    std::optional<ProgressState> old;
    ProgressObj& p = po(self);
    {
      Guard g(p.mu);
      old.swap(p.st);
      p.st = std::move(st);
    }
  }
  // Live is looked up in the module at run time and may be absent, in which case
  // optional_attr_named gives an empty reference and the error below explains it.
  py::Result<Ref> native = py::import("pyvorn._native");
  if (!native) return py::err(std::move(native).error());
  py::Result<Ref> live_cls = py::optional_attr_named<"Live">(*native);
  if (!live_cls) return py::err(std::move(live_cls).error());
  if (!*live_cls)
    return py::err(py::runtime_error("Progress needs the live display class Live, which this build does not have"));
  py::Result<Ref> renderable = py::getattr_named<"get_renderable">(self);
  if (!renderable) return py::err(std::move(renderable).error());
  py::Result<Ref> rps = py::checked(PyFloat_FromDouble(refresh_per_second));
  if (!rps) return py::err(std::move(rps).error());
  // The Live asks for its content through the bound get_renderable, so each redraw shows the tasks
  // as they are at that moment.
  py::Result<Ref> live = py::call_kw(*live_cls, {},
                                     {{"console", *con},
                                      {"auto_refresh", bool_obj(auto_refresh)},
                                      {"refresh_per_second", *rps},
                                      {"transient", bool_obj(transient)},
                                      {"redirect_stdout", bool_obj(redirect_stdout)},
                                      {"redirect_stderr", bool_obj(redirect_stderr)},
                                      {"get_renderable", *renderable}});
  if (!live) return py::err(std::move(live).error());
  // The attribute Live can be replaced from Python and its call can return anything, so the result
  // is tested before it is kept. A negative answer means that the test itself raised.
  int is_live = PyObject_IsInstance(live->get(), live_cls->get());
  if (is_live < 0) return py::err(py::Error::fetch());
  if (!is_live) return py::err(py::type_error("Live() did not return a Live instance"));
  // A clock given by the caller wins; otherwise the console's is used, so that Progress and
  // console agree on the time.
  Ref clock;
  if (get_time && !get_time.is_none()) {
    clock = Ref::borrow(get_time);
  } else {
    py::Result<Ref> c = util::console_clock(*con);
    if (!c) return py::err(std::move(c).error());
    clock = std::move(*c);
  }
  // The second step: the Live and the clock appear together under one hold.
  return with(self, [&](ProgressState& s) {
    s.live = *live;
    s.get_time = clock;
    return py::Unit{};
  });
}

// ---- task operations

py::Result<Ref> add_task_locked(Borrowed self, Borrowed description, bool start, Borrowed total, Borrowed completed,
                                bool visible, Borrowed fields);

// A task's numbers (total, completed, an advance) are checked where they are
// given: a string kept in the task would fail only later, inside every
// refresh, far from the call that gave it. None means "not given" where the
// call allows it (and an unknown total for `total`).
py::Result<py::Unit> check_number(Borrowed value, const char* name) {
  // Both a keyword that was not given (an empty reference) and None pass.
  if (!value || value.is_none()) return py::Unit{};
  PyObject* o = value.get();
  // The common types are let through first, subclasses included; bool is a subclass of int and so
  // passes too.
  if (PyLong_Check(o) || PyFloat_Check(o)) return py::Unit{};
  // Lets Decimal, Fraction and similar types through. Complex numbers count as numbers for Python
  // but cannot be ordered, and completed >= total needs an order.
  if (PyNumber_Check(o) && !PyComplex_Check(o)) return py::Unit{};
  return py::err(py::not_a_number(value, name));
}

// The progress lock is held inside add_task_locked and free again before refresh, so drawing does
// not start under it. refresh is called by name, which honours an override; if it fails, the task
// is already in the list.
py::Result<Ref> add_task(Borrowed self, Borrowed description, bool start, Borrowed total, Borrowed completed,
                         bool visible, Borrowed fields) {
  for (auto [value, name] : {std::pair{total, "total"}, std::pair{completed, "completed"}})
    if (py::Result<py::Unit> ok = check_number(value, name); !ok) return py::err(std::move(ok).error());
  py::Result<Ref> added_id = add_task_locked(self, description, start, total, completed, visible, fields);
  if (!added_id) return added_id;
  py::Result<Ref> r = py::call_method<"refresh">(self);
  if (!r) return r;
  return added_id;
}

py::Result<Ref> add_task_locked(Borrowed self, Borrowed description, bool start, Borrowed total, Borrowed completed,
                                bool visible, Borrowed fields) {
  py::Result<Ref> lock = lock_obj(self);
  if (!lock) return lock;
  py::Result<util::Held> held = util::hold(*lock);
  if (!held) return py::err(std::move(held).error());
  // The id is only read here and spent further down. The progress lock, held over both steps,
  // keeps another thread from getting the same number.
  py::Result<std::int64_t> id = with(self, [](ProgressState& s) { return s.next_id; });
  if (!id) return py::err(std::move(id).error());
  // A copy, so that later updates of the task's fields do not reach into a dict of the caller.
  py::Result<Ref> field_dict = py::checked(fields ? PyDict_Copy(fields.get()) : PyDict_New());
  if (!field_dict) return field_dict;
  Ref tot;
  // A total that was left out becomes 100.0, while a None that was passed is kept and means
  // unknown. completed makes no such difference: left out or None, it starts at 0.
  if (!total) {
    py::Result<Ref> t = py::checked(PyFloat_FromDouble(100.0));
    if (!t) return t;
    tot = std::move(*t);
  } else {
    tot = Ref::borrow(total);
  }
  Ref comp;
  if (!completed || completed.is_none()) {
    py::Result<Ref> z = int_obj(0);
    if (!z) return z;
    comp = std::move(*z);
  } else {
    comp = Ref::borrow(completed);
  }
  // The task keeps the clock as it is now; setting progress.get_time later changes the times taken
  // through the Progress but not this task's own clock.
  py::Result<Ref> source = py::getattr_named<"get_time">(self);
  if (!source) return source;
  py::Result<Ref> idobj = int_obj(*id);
  if (!idobj) return idobj;
  // Filled field by field without task_make, so each reference of TaskState has to be given a
  // value here, None where there is nothing yet.
  TaskState t;
  t.id = *idobj;
  t.description = Ref::borrow(description);
  t.total = tot;
  t.completed = comp;
  t.get_time = *source;
  t.finished_time = Ref::none();
  t.visible = bool_obj(visible);
  t.fields = *field_dict;
  t.finished_speed = Ref::none();
  // The same lock object as the Progress, so code that holds task._lock also keeps the Progress's
  // operations out.
  t.lock = *lock;
  t.start_time = Ref::none();
  t.stop_time = Ref::none();
  py::Result<Ref> task = py::checked(py::to_python(std::move(t)));
  if (!task) return task;
  // The id is spent as soon as the task is in the list, so a failing
  // start_task cannot hand it out a second time.
  py::Result<py::Unit> added = with(self, [&](ProgressState& s) {
    s.tasks.emplace_back(*id, *task);
    s.next_id = *id + 1;
    return py::Unit{};
  });
  if (!added) return py::err(std::move(added).error());
  if (start) {
    // start_task takes the progress lock a second time in this thread, which works only because
    // that lock is re-entrant. The call goes by name so that an override is used.
    py::Result<Ref> r = py::call_method<"start_task">(self, *idobj);
    if (!r) return r;
  }
  return idobj;
}

// Stores the finishing time once, at the first change that brings completed up to the total. The
// time is the elapsed time, not a clock reading. A task that was not started has an elapsed time
// of None, so its mark stays unset and is tried again at the next change.
py::Result<py::Unit> mark_finished_if_done(Borrowed task, bool with_speed) {
  TaskState& t = ts(task);
  Ref total = progress_detail::load(t.mu, t.total), completed = progress_detail::load(t.mu, t.completed);
  // With an unknown total there is nothing to reach, so such a task is not marked.
  if (total.is_none()) return py::Unit{};
  py::Result<bool> done = compare(completed, total, Py_GE);
  if (!done) return py::err(std::move(done).error());
  if (!*done || is_finished(task)) return py::Unit{};
  py::Result<Ref> elapsed = elapsed_value(task);
  if (!elapsed) return py::err(std::move(elapsed).error());
  if (with_speed) {
    py::Result<Ref> speed = speed_value(task);
    if (!speed) return py::err(std::move(speed).error());
    // Stored before finished_time, so that a reader who finds the task finished also finds its
    // speed.
    put(t, t.finished_speed, std::move(*speed));
  }
  put(t, t.finished_time, std::move(*elapsed));
  return py::Unit{};
}

// The oldest time a sample may have: at 100.0 with a period of 30.0 it is 70.0.
py::Result<Ref> cutoff_of(Borrowed self, Borrowed now_value) {
  py::Result<double> period = with(self, [](ProgressState& s) { return s.period; });
  if (!period) return py::err(std::move(period).error());
  py::Result<Ref> p = py::checked(PyFloat_FromDouble(*period));
  if (!p) return p;
  return sub(now_value, *p);
}

// Applies the given values in a fixed order under the progress lock, then records the net change
// as one speed sample. None leaves a value as it is, so a known total cannot be turned into an
// unknown one here. The numbers are checked before the lock, so a bad one changes nothing.
py::Result<py::Unit> update(Borrowed self, Borrowed task_id, Borrowed total, Borrowed completed, Borrowed advance,
                            Borrowed description, Borrowed visible, bool refresh, Borrowed fields) {
  for (auto [value, name] : {std::pair{total, "total"}, std::pair{completed, "completed"}, std::pair{advance, "advance"}})
    if (py::Result<py::Unit> ok = check_number(value, name); !ok) return ok;
  {
    py::Result<LockedTask> task = lock_and_find(self, task_id);
    if (!task) return py::err(std::move(task).error());
    TaskState& t = ts(*task);
    // Kept from before the changes, because the sample is the difference between the final amount
    // and this one, whichever arguments brought it about.
    Ref start = progress_detail::load(t.mu, t.completed);
    if (!total.is_none()) {
      Ref current = progress_detail::load(t.mu, t.total);
      py::Result<bool> differs = compare(total, current, Py_NE);
      if (!differs) return py::err(std::move(differs).error());
      // Only a total that really differs starts the speed anew and lifts the finished mark;
      // passing the same total with each update leaves both alone.
      if (*differs) {
        put(t, t.total, Ref::borrow(total));
        reset_progress(*task);
      }
    }
    if (!advance.is_none()) {
      // Added before completed is looked at, so completed wins if both are given: from 5,
      // advance=2 and completed=10 end at 10, with a sample of 10 - 5 = 5.
      py::Result<Ref> sum = add(progress_detail::load(t.mu, t.completed), advance);
      if (!sum) return py::err(std::move(sum).error());
      put(t, t.completed, std::move(*sum));
    }
    if (!completed.is_none()) put(t, t.completed, Ref::borrow(completed));
    if (!description.is_none()) put(t, t.description, Ref::borrow(description));
    if (!visible.is_none()) put(t, t.visible, Ref::borrow(visible));
    // Merged into the fields the task has: names not mentioned keep their values. reset puts a new
    // dict in their place instead.
    if (fields && PyDict_Size(fields.get()) > 0) {
      py::Result<Ref> r = py::call_method(progress_detail::load(t.mu, t.fields), "update", fields);
      if (!r) return py::err(std::move(r).error());
    }
    py::Result<Ref> increment = sub(progress_detail::load(t.mu, t.completed), start);
    if (!increment) return py::err(std::move(increment).error());
    py::Result<Ref> n = now(self);
    if (!n) return py::err(std::move(n).error());
    py::Result<Ref> cutoff = cutoff_of(self, *n);
    if (!cutoff) return py::err(std::move(cutoff).error());
    py::Result<Ref> zero = int_obj(0);
    if (!zero) return py::err(std::move(zero).error());
    py::Result<bool> positive = compare(*increment, *zero, Py_GT);
    if (!positive) return py::err(std::move(positive).error());
    std::optional<std::pair<Ref, Ref>> sample;
    // Steps backwards or no steps at all give no sample, as they would pull the speed down;
    // push_sample is still called to drop samples that have grown too old.
    if (*positive) sample.emplace(*n, *increment);
    py::Result<py::Unit> pushed = push_sample(*task, *cutoff, std::move(sample), false);
    if (!pushed) return pushed;
    // This way of finishing leaves finished_speed as it was; advance records it.
    py::Result<py::Unit> fin = mark_finished_if_done(*task, false);
    if (!fin) return fin;
  }
  // The block above has ended and with it the hold on the progress lock, so a redraw starts
  // without it.
  if (refresh) return unit_of(py::call_method<"refresh">(self));
  return py::Unit{};
}

// The short road for single steps: no total, no fields, no redraw. The clock is read before the
// lock is taken, so time spent waiting for the lock does not enter the sample.
py::Result<py::Unit> advance(Borrowed self, Borrowed task_id, Borrowed amount) {
  if (py::Result<py::Unit> ok = check_number(amount, "advance"); !ok) return ok;
  py::Result<Ref> n = now(self);
  if (!n) return py::err(std::move(n).error());
  py::Result<LockedTask> task = lock_and_find(self, task_id);
  if (!task) return py::err(std::move(task).error());
  TaskState& t = ts(*task);
  Ref step = Ref::borrow(amount);
  // Both a missing amount and None stand for one step; 0 is a real amount and is kept.
  if (!amount || amount.is_none()) {
    py::Result<Ref> one = int_obj(1);
    if (!one) return py::err(std::move(one).error());
    step = std::move(*one);
  }
  Ref old = progress_detail::load(t.mu, t.completed);
  py::Result<Ref> sum = add(old, step);
  if (!sum) return py::err(std::move(sum).error());
  put(t, t.completed, *sum);
  // Measured from the stored amounts, not taken from step, as floats may swallow it: 1e16 + 1.0 is
  // still 1e16, and the honest increment is then 0.0.
  py::Result<Ref> increment = sub(*sum, old);
  if (!increment) return py::err(std::move(increment).error());
  py::Result<Ref> cutoff = cutoff_of(self, *n);
  if (!cutoff) return py::err(std::move(cutoff).error());
  // A sample is recorded for each call, also for steps of zero or less, which update leaves out.
  py::Result<py::Unit> pushed = push_sample(*task, *cutoff, std::pair(*n, *increment), true);
  if (!pushed) return pushed;
  return mark_finished_if_done(*task, true);
}

// Clears the history and the finished marks, then sets the clock and the amounts under one hold of
// the progress lock. Arguments left at None keep the old value, except completed, which returns to
// 0.
py::Result<py::Unit> reset(Borrowed self, Borrowed task_id, bool start, Borrowed total, Borrowed completed,
                           Borrowed visible, Borrowed description, Borrowed fields) {
  for (auto [value, name] : {std::pair{total, "total"}, std::pair{completed, "completed"}})
    if (py::Result<py::Unit> ok = check_number(value, name); !ok) return ok;
  py::Result<Ref> n = now(self);
  if (!n) return py::err(std::move(n).error());
  {
    py::Result<LockedTask> task = lock_and_find(self, task_id);
    if (!task) return py::err(std::move(task).error());
    TaskState& t = ts(*task);
    reset_progress(*task);
    // With start=False the clock is taken away altogether, so elapsed is None until start_task is
    // called.
    put(t, t.start_time, start ? *n : Ref::none());
    if (!total.is_none()) put(t, t.total, Ref::borrow(total));
    Ref comp = Ref::borrow(completed);
    if (completed.is_none()) {
      py::Result<Ref> z = int_obj(0);
      if (!z) return py::err(std::move(z).error());
      comp = std::move(*z);
    }
    put(t, t.completed, comp);
    if (!visible.is_none()) put(t, t.visible, Ref::borrow(visible));
    if (fields && PyDict_Size(fields.get()) > 0) {
      // The given fields replace the old dict as a whole; without any, the old dict stays.
      py::Result<Ref> copy = py::checked(PyDict_Copy(fields.get()));
      if (!copy) return py::err(std::move(copy).error());
      put(t, t.fields, std::move(*copy));
    }
    if (!description.is_none()) put(t, t.description, Ref::borrow(description));
    put(t, t.finished_time, Ref::none());
  }
  // Drawn after the lock has been let go, and always, where update redraws only on request.
  return unit_of(py::call_method<"refresh">(self));
}

// A task that is already running keeps its first start time, so a repeated call does not shorten
// its elapsed time.
py::Result<py::Unit> start_task(Borrowed self, Borrowed task_id) {
  py::Result<LockedTask> task = lock_and_find(self, task_id);
  if (!task) return py::err(std::move(task).error());
  TaskState& t = ts(*task);
  if (!progress_detail::load(t.mu, t.start_time).is_none()) return py::Unit{};
  py::Result<Ref> n = now(self);
  if (!n) return py::err(std::move(n).error());
  put(t, t.start_time, std::move(*n));
  return py::Unit{};
}

// Reads the clock once for both fields: a task stopped before it was started gets equal times and
// an elapsed time of zero instead of None. A second call moves the stop time forward.
py::Result<py::Unit> stop_task(Borrowed self, Borrowed task_id) {
  py::Result<LockedTask> task = lock_and_find(self, task_id);
  if (!task) return py::err(std::move(task).error());
  TaskState& t = ts(*task);
  py::Result<Ref> n = now(self);
  if (!n) return py::err(std::move(n).error());
  if (progress_detail::load(t.mu, t.start_time).is_none()) put(t, t.start_time, *n);
  put(t, t.stop_time, std::move(*n));
  return py::Unit{};
}

// Takes the task out of the list, then tells each column to forget its id. An unknown id raises
// KeyError before any column is touched.
py::Result<py::Unit> remove_task(Borrowed self, Borrowed task_id) {
  py::Result<Ref> lock = lock_obj(self);
  if (!lock) return py::err(std::move(lock).error());
  py::Result<util::Held> held = util::hold(*lock);
  if (!held) return py::err(std::move(held).error());
  py::Result<std::int64_t> id = py::from_python<std::int64_t>(task_id);
  if (!id) return py::err(key_error_of(task_id));
  // Declared outside the call to with(), so that the last reference to the task may go after the
  // state mutex is released.
  Ref gone;
  Ref columns;
  py::Result<bool> found = with(self, [&](ProgressState& s) {
    for (auto it = s.tasks.begin(); it != s.tasks.end(); ++it)
      if (it->first == *id) {
        gone = std::move(it->second);
        s.tasks.erase(it);
        // Copied in the same hold as the removal, because walking the columns runs Python code and
        // must wait until the mutex is free.
        columns = s.columns;
        return true;
      }
    return false;
  });
  if (!found) return py::err(std::move(found).error());
  if (!*found) return py::err(key_error_of(task_id));
  return py::for_each(columns, [&](Borrowed column) -> py::Result<py::Unit> {
    forget_task(column, *id);
    return py::Unit{};
  });
}

// ---- display control

py::Result<bool> disabled(Borrowed self) {
  return with(self, [](ProgressState& s) { return s.disable; });
}

// A disabled Progress leaves its Live alone; its tasks can be added and advanced all the same. The
// Live is started with refresh=True.
py::Result<py::Unit> start(Borrowed self) {
  py::Result<bool> d = disabled(self);
  if (!d) return py::err(std::move(d).error());
  if (*d) return py::Unit{};
  py::Result<Ref> live = live_obj(self);
  if (!live) return py::err(std::move(live).error());
  py::Result<Ref> f = py::getattr_named<"start">(*live);
  if (!f) return py::err(std::move(f).error());
  return unit_of(py::call_kw(*f, {}, {{"refresh", Py_True}}));
}

// Stops the Live, then prints with no arguments on a console that is not interactive, so that
// later output starts on a new line. On an interactive console nothing is added.
py::Result<py::Unit> stop(Borrowed self) {
  py::Result<bool> d = disabled(self);
  if (!d) return py::err(std::move(d).error());
  if (*d) return py::Unit{};
  py::Result<Ref> live = live_obj(self);
  if (!live) return py::err(std::move(live).error());
  py::Result<py::Unit> r = unit_of(py::call_method<"stop">(*live));
  if (!r) return r;
  py::Result<Ref> console = py::getattr_named<"console">(self);
  if (!console) return py::err(std::move(console).error());
  py::Result<Ref> interactive = py::getattr_named<"is_interactive">(*console);
  if (!interactive) return py::err(std::move(interactive).error());
  py::Result<bool> yes = py::truth(*interactive);
  if (!yes) return py::err(std::move(yes).error());
  if (!*yes) return unit_of(py::call_method<"print">(*console));
  return py::Unit{};
}

// Draws only while the Live says that it is started, so add_task and reset, which end with a
// refresh, can be used before start().
py::Result<py::Unit> refresh(Borrowed self) {
  py::Result<bool> d = disabled(self);
  if (!d) return py::err(std::move(d).error());
  if (*d) return py::Unit{};
  py::Result<Ref> live = live_obj(self);
  if (!live) return py::err(std::move(live).error());
  py::Result<Ref> started_attr = py::getattr_named<"is_started">(*live);
  if (!started_attr) return py::err(std::move(started_attr).error());
  py::Result<bool> yes = py::truth(*started_attr);
  if (!yes) return py::err(std::move(yes).error());
  if (*yes) return unit_of(py::call_method<"refresh">(*live));
  return py::Unit{};
}

// Goes through the start method by name, so an overriding start() runs for the with statement too;
// the Progress itself is what "as" binds.
py::Result<Ref> enter(Borrowed self) {
  py::Result<Ref> r = py::call_method<"start">(self);
  if (!r) return r;
  return Ref::borrow(self);
}
// Stops the display whether or not the block raised; the exception's details are not looked at.
py::Result<py::Unit> exit_(Borrowed self, Borrowed) { return unit_of(py::call_method<"stop">(self)); }

// ---- what the display shows

py::Result<Ref> get_renderables(Borrowed self) {
  // Both the tasks and the table are asked for by name, so a subclass can filter the one or
  // restyle the other without overriding this method.
  py::Result<Ref> tasks = py::getattr_named<"tasks">(self);
  if (!tasks) return tasks;
  py::Result<Ref> table = py::call_method<"make_tasks_table">(self, *tasks);
  if (!table) return table;
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  if (PyList_Append(list->get(), table->get()) < 0) return fail<Ref>();
  // An iterator and not the list: it can be walked once, as with a generator written in an
  // override.
  return py::checked(PyObject_GetIter(list->get()));
}

// Accepts any iterable from get_renderables and gathers it into one group, so an override may add
// further renderables around the table.
py::Result<Ref> get_renderable(Borrowed self) {
  py::Result<Ref> items = py::call_method<"get_renderables">(self);
  if (!items) return items;
  std::vector<Ref> objects;
  py::Result<py::Unit> r = py::for_each(*items, [&](Borrowed o) -> py::Result<py::Unit> {
    objects.push_back(Ref::borrow(o));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return util::group(std::move(objects));
}

// Holds the progress lock for the whole drawing, so tasks are not added, removed or updated
// through the Progress by other threads halfway through the table.
py::Result<Ref> vorn_(Borrowed self) {
  py::Result<Ref> lock = lock_obj(self);
  if (!lock) return lock;
  py::Result<util::Held> held = util::hold(*lock);
  if (!held) return py::err(std::move(held).error());
  return py::call_method<"get_renderable">(self);
}

// The names a Task answers from its own state, with the class's entries
// for them as the class was made.
struct StateRead {
  const char* name;
  Ref TaskState::*field;  // the field the class's getter copies, or null
  bool from_amounts;      // worked out from the total and completed
  // Interned so that a name is found by comparing pointers; callers have to pass interned names to
  // get a match.
  PyObject* interned = nullptr;
  PyObject* entry = nullptr;  // strong references, kept for the process
};
// The last value of a row marks the reads that do arithmetic on total and completed. Names missing
// here, such as elapsed, which can call the clock, are always read as ordinary attributes.
StateRead state_reads[] = {
    {"id", &TaskState::id, false},
    {"description", &TaskState::description, false},
    {"total", &TaskState::total, false},
    {"completed", &TaskState::completed, false},
    {"finished_time", &TaskState::finished_time, false},
    {"visible", &TaskState::visible, false},
    {"start_time", &TaskState::start_time, false},
    {"stop_time", &TaskState::stop_time, false},
    {"finished_speed", &TaskState::finished_speed, false},
    {"finished", nullptr, false},
    {"started", nullptr, false},
    {"percentage", nullptr, true},
    {"remaining", nullptr, true},
};
// The attribute-reading slot of Task as the class was made; a different one later means that reads
// may do something else.
void* task_getattro = nullptr;

// Runs once, from the static in state_reads_as_made, and records what each name leads to in the
// unchanged class.
bool read_state_entries() {
  PyTypeObject* type = task_class().type();
  if (!type) return false;
  task_getattro = PyType_GetSlot(type, Py_tp_getattro);
  for (StateRead& r : state_reads) {
    r.interned = PyUnicode_InternFromString(r.name);
    r.entry = r.interned ? PyObject_GetAttr(reinterpret_cast<PyObject*>(type), r.interned) : nullptr;
    if (!r.entry) {
      // The exception is dropped and the answer false is kept for the process: all reads then go
      // the ordinary way, which is slower but gives the same values.
      PyErr_Clear();
      return false;
    }
  }
  return true;
}

// Exact types only, because a subclass of int or float can bring operators of its own that run
// Python code.
bool exact_number(const Ref& v) { return PyLong_CheckExact(v.get()) || PyFloat_CheckExact(v.get()); }

// Whether the Task class reads attributes the usual way and holds, for each
// name a Task answers from its state, the entry it was made with.
bool state_reads_as_made() {
  static const bool ready = read_state_entries();
  PyTypeObject* type = task_class().type();
  const TypeLookup lookup = type_lookup();
  // Whenever something needed is missing, or the slot was replaced, the answer is no, and the
  // drawing falls back to ordinary attribute reads.
  if (!ready || !lookup || !type || PyType_GetSlot(type, Py_tp_getattro) != task_getattro) return false;
  for (const StateRead& r : state_reads)
    if (lookup(type, r.interned) != r.entry) return false;
  // Each name still leads to the very object it was made with. After Task.total = property(...)
  // one pointer would differ and the shortcuts would be off for that table.
  return true;
}

// Set while a tasks grid is drawn and the Task class was found as it was
// made (read and written with the GIL held).
bool state_reads_plain = false;

// Marks the Task class's reads plain, or not, while a tasks grid is drawn,
// and puts back what was marked before.
class StateReadsPlain {
 public:
  // The old value is saved before the new test runs. If a column draws another Progress while this
  // one is being drawn, the inner table puts the outer table's answer back when it is done.
  StateReadsPlain() : was_(state_reads_plain) { state_reads_plain = state_reads_as_made(); }
  ~StateReadsPlain() { state_reads_plain = was_; }
  StateReadsPlain(const StateReadsPlain&) = delete;
  StateReadsPlain& operator=(const StateReadsPlain&) = delete;

 private:
  bool was_;
};

// Turns the columns into grid columns once, then adds one row for each visible task. A cell comes
// from a built-in road where the column has one, and otherwise from formatting the string or
// calling the column. The first error ends the whole table.
py::Result<Ref> make_tasks_table(Borrowed self, Borrowed tasks) {
  py::Result<std::tuple<Ref, bool, std::shared_ptr<vorn::TableRowMemo>>> settings =
      with(self, [](ProgressState& s) { return std::tuple(s.columns, s.expand, s.rows_drawn); });
  if (!settings) return py::err(std::move(settings).error());
  py::Result<Ref> console = console_obj(self);
  if (!console) return console;
  std::vector<Ref> columns;
  // Copied into a vector as the columns may be any iterable; columns, is_str and roads are then
  // matched by index in the row loop.
  py::Result<py::Unit> r = py::for_each(std::get<0>(*settings), [&](Borrowed c) -> py::Result<py::Unit> {
    columns.push_back(Ref::borrow(c));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  auto grid = std::make_shared<vorn::Table>(vorn::Table::grid());
  grid->padding = vorn::PaddingSizes{0, 1, 0, 1};
  grid->expand = std::get<1>(*settings);
  grid->row_memo = std::move(std::get<2>(*settings));
  std::vector<bool> is_str;
  std::vector<ColumnRoad> roads;
  is_str.reserve(columns.size());
  roads.reserve(columns.size());
  grid->columns.reserve(columns.size());
  // Reserving is merely a saving and needs a length, which a general iterable does not have.
  if (PyList_Check(tasks.get())) grid->rows.reserve(static_cast<std::size_t>(PyList_Size(tasks.get())));
  for (const Ref& column : columns) {
    vorn::ColumnOptions options;
    bool text_column = PyUnicode_Check(column.get());
    is_str.push_back(text_column);
    // A kind of zero or more means that road_cell can make the cell without calling the column; a
    // string column takes the default road and is formatted instead.
    roads.push_back(text_column ? ColumnRoad{} : column_road(column));
    if (text_column) {
      options.no_wrap = true;
    } else {
      bool no_wrap = column_no_wrap(column).value_or(false);
      // get_table_column is called by name unless the road says that the column's own version is
      // in place, so overrides still decide the column's options.
      py::Result<Ref> tc =
          roads.back().own_table_column ? road_table_column(column) : py::call_method<"get_table_column">(column);
      if (!tc) return tc;
      py::Result<vorn::ColumnOptions> o = column_options(*console, *tc, no_wrap);
      if (!o) return py::err(std::move(o).error());
      options = std::move(*o);
    }
    grid->add_column_with(vorn::Cell(vorn::Text()), options);
  }
  // Tested after the columns' setup, which may have run Python code, and in force until this
  // function returns. Outside such a scope task_field gives nothing, so its callers need an
  // ordinary read to fall back on.
  const StateReadsPlain plain;
  r = py::for_each(tasks, [&](Borrowed task) -> py::Result<py::Unit> {
    Ref field = task_field(task, py::name<"visible">());
    // An empty field means "no shortcut", not "no value": the attribute is then read in the usual
    // way.
    py::Result<Ref> visible = field ? py::Result<Ref>(std::move(field)) : py::getattr_named<"visible">(task);
    if (!visible) return py::err(std::move(visible).error());
    py::Result<bool> shown = py::truth(*visible);
    if (!shown) return py::err(std::move(shown).error());
    // A hidden task is passed over before any column sees it, so columns do no work for it.
    if (!*shown) return py::Unit{};
    std::vector<vorn::Cell> cells;
    cells.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (roads[i].kind >= 0) {
        py::Result<vorn::Cell> c = road_cell(columns[i], roads[i], task);
        if (!c) return py::err(std::move(c).error());
        cells.push_back(std::move(*c));
        continue;
      }
      // A string column is a format with the name task: "{task.completed}/{task.total}" gives
      // "3/10" for 3 of 10. Any other column is called with the task and its result is made into a
      // cell.
      py::Result<Ref> value = [&]() -> py::Result<Ref> {
        if (!is_str[i]) return py::call(columns[i], task);
        py::Result<Ref> format = py::getattr_named<"format">(columns[i]);
        if (!format) return format;
        return py::call_kw(*format, {}, {{"task", task}});
      }();
      if (!value) return py::err(std::move(value).error());
      py::Result<vorn::Cell> c = cell(*value);
      if (!c) return py::err(std::move(c).error());
      cells.push_back(std::move(*c));
    }
    grid->add_row_cells(std::move(cells));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return util::new_core_renderable(std::move(grid));
}

// The class it is called on makes no difference here; progress_init calls it on the object's own
// type, which is how an override comes in.
py::Result<Ref> get_default_columns(py::TypeArg) { return default_columns(); }

// ---- track, wrap_file, open

py::Result<Ref> progress_track(Borrowed self, Borrowed sequence, Borrowed total, Borrowed completed,
                               Borrowed task_id, Borrowed description, double update_period) {
  // Gathers the arguments for the iterator that new_track makes. An absent total or task_id is
  // left as an empty reference, not None, whereas completed and description get their defaults
  // here.
  TrackArgs a;
  a.display = Ref::borrow(self);
  a.sequence = Ref::borrow(sequence);
  if (!total.is_none()) a.total = Ref::borrow(total);
  if (completed.is_none()) {
    py::Result<Ref> z = int_obj(0);
    if (!z) return z;
    a.completed = std::move(*z);
  } else {
    a.completed = Ref::borrow(completed);
  }
  if (!task_id.is_none()) a.task_id = Ref::borrow(task_id);
  if (description.is_none()) {
    py::Result<Ref> d = py::new_str("Working...");
    if (!d) return d;
    a.description = std::move(*d);
  } else {
    a.description = Ref::borrow(description);
  }
  a.update_period = update_period;
  // The display is the caller's own Progress, not one made just for this loop.
  a.owns_display = false;
  return new_track(std::move(a));
}

py::Result<Ref> description_or_reading(Borrowed description) {
  if (!description.is_none()) return Ref::borrow(description);
  return py::new_str("Reading...");
}

// close_handle says who owns the file: open_ passes true for the handle it opened itself,
// wrap_file false for a file that belongs to the caller.
py::Result<Ref> reader(Borrowed file, Borrowed self, Borrowed task_id, bool close_handle) {
  py::Result<Ref> cls = glue_attr("_Reader");
  if (!cls) return cls;
  return py::call_kw(*cls, {file, self, task_id}, {{"close_handle", bool_obj(close_handle)}});
}

py::Error no_total() {
  return py::value_error("unable to get the total number of bytes, please specify 'total'");
}

// The total comes from the argument or, failing that, from the named task; with neither the call
// is refused before a task is added.
py::Result<Ref> wrap_file(Borrowed self, Borrowed file, Borrowed total, Borrowed task_id, Borrowed description) {
  py::Result<Ref> desc = description_or_reading(description);
  if (!desc) return desc;
  Ref tot = total.is_none() ? Ref() : Ref::borrow(total);
  if (!tot) {
    if (task_id.is_none()) return py::err(no_total());
    py::Result<Ref> lock = lock_obj(self);
    if (!lock) return lock;
    // Held for the look at the task only; add_or_update below runs without it and takes it again
    // through the Progress's methods.
    py::Result<util::Held> held = util::hold(*lock);
    if (!held) return py::err(std::move(held).error());
    py::Result<Ref> task = find_task(self, task_id);
    if (!task) return task;
    tot = task_get<&TaskState::total>(*task);
    if (tot.is_none()) return py::err(no_total());
  }
  // When the total came from the task itself, update finds it unchanged and so keeps the task's
  // samples and finished mark.
  py::Result<Ref> id = add_or_update(self, task_id, *desc, tot);
  if (!id) return id;
  return reader(file, self, *id, false);
}

// Opens the file in binary whatever the mode, wraps it in a reader tied to the task, and puts a
// text wrapper on top for text modes. Thus progress is counted in bytes, the unit of the file's
// size.
py::Result<Ref> open_(Borrowed self, Borrowed file, std::string mode, long long buffering, Borrowed encoding,
                      Borrowed errors, Borrowed newline, Borrowed total, Borrowed task_id, Borrowed description) {
  py::Result<Ref> desc = description_or_reading(description);
  if (!desc) return desc;
  std::string sorted = mode;
  // Sorting makes the order of the letters irrelevant: "rb" and "br" both become "br", "tr" and
  // "rt" both "rt". Writing modes and "r+" match nothing and are refused.
  std::sort(sorted.begin(), sorted.end());
  bool binary = sorted == "br";
  if (!binary && sorted != "rt" && sorted != "r") {
    py::Result<Ref> m = py::new_str(mode);
    if (!m) return m;
    py::Result<std::string> r = py::repr_of(*m);
    if (!r) return py::err(std::move(r).error());
    return py::err(py::value_error("invalid mode " + *r));
  }
  // Remembered before buffering is overwritten below; in text mode it is the text wrapper that
  // does the line buffering.
  bool line_buffering = buffering == 1;
  if (binary) {
    if (buffering == 1) {
      py::Result<Ref> warn = py::import_attr("warnings", "warn");
      if (!warn) return warn;
      py::Result<Ref> msg = py::new_str(
          "line buffering (buffering=1) isn't supported in binary mode, the default buffer size will be used");
      if (!msg) return msg;
      // The call can fail, namely when warnings are turned into errors, and the file is then not
      // opened.
      py::Result<Ref> w = py::call(*warn, *msg, PyExc_RuntimeWarning);
      if (!w) return w;
      buffering = -1;
    }
  } else {
    // The same refusal as in Python's own open, made here because the file itself is opened in
    // binary, where 0 would be accepted.
    if (buffering == 0) return py::err(py::value_error("can't have unbuffered text I/O"));
    if (buffering == 1) buffering = -1;
  }
  Ref tot;
  if (!total.is_none()) {
    tot = Ref::borrow(total);
  } else {
    // The size is read before the task is added, so a path that does not exist raises without
    // leaving a task in the display.
    py::Result<Ref> stat = py::import_attr("os", "stat");
    if (!stat) return stat;
    py::Result<Ref> st = py::call(*stat, file);
    if (!st) return st;
    py::Result<Ref> size = py::getattr_named<"st_size">(*st);
    if (!size) return size;
    tot = std::move(*size);
  }
  py::Result<Ref> id = add_or_update(self, task_id, *desc, tot);
  if (!id) return id;
  py::Result<Ref> io_open = py::import_attr("io", "open");
  if (!io_open) return io_open;
  py::Result<Ref> rb = py::new_str("rb");
  if (!rb) return rb;
  py::Result<Ref> buf = int_obj(buffering);
  if (!buf) return buf;
  py::Result<Ref> handle = py::call_kw(*io_open, {file, *rb}, {{"buffering", *buf}});
  if (!handle) return handle;
  // The reader is told to close this handle, as nobody else has a reference through which to do
  // so.
  py::Result<Ref> rd = reader(*handle, self, *id, true);
  if (!rd) return rd;
  // Every text mode ("r", "rt", "tr") reads through a text wrapper.
  if (!binary) {
    py::Result<Ref> wrapper = py::import_attr("io", "TextIOWrapper");
    if (!wrapper) return wrapper;
    return py::call_kw(*wrapper, {*rd},
                       {{"encoding", encoding},
                        {"errors", errors},
                        {"newline", newline},
                        {"line_buffering", bool_obj(line_buffering)}});
  }
  return rd;
}

// ---- properties

// A field of the state, read or replaced under the state mutex (a replaced
// object is released after the mutex).
template <auto F>
auto get_field(Borrowed self) {
  // The value is copied under the mutex and returned; for the Python objects that is a new
  // reference to the same object.
  return with(self, [](ProgressState& s) { return s.*F; });
}
template <auto F, typename V>
py::Result<py::Unit> set_field(Borrowed self, V value) {
  return with(self, [&](ProgressState& s) {
    std::swap(s.*F, value);
    return py::Unit{};
  });
}
// Stored as given, without a check. Each table and each remove_task walks the object again, so it
// has to be iterable more than once; a generator would be used up after the first drawing.
py::Result<py::Unit> set_columns(Borrowed self, Borrowed value) {
  return set_field<&ProgressState::columns>(self, Ref::borrow(value));
}
// Tasks added earlier hold the clock they were given and are not switched over; this one serves
// the Progress's own readings and tasks added from now on.
py::Result<py::Unit> set_get_time(Borrowed self, Borrowed value) {
  return set_field<&ProgressState::get_time>(self, Ref::borrow(value));
}
py::Result<Ref> get_live(Borrowed self) { return live_obj(self); }
py::Result<Ref> get_get_time(Borrowed self) {
  // Between creation and the end of __init__ the clock may still be missing; it is shown as None,
  // since an empty reference cannot go to Python.
  return with(self, [](ProgressState& s) { return s.get_time ? s.get_time : Ref::none(); });
}
py::Result<Ref> get_lock(Borrowed self) { return lock_obj(self); }
py::Result<Ref> get_console(Borrowed self) { return console_obj(self); }
// Looks up the console's bound method at each read, so it follows a change of the Live's console.
py::Result<Ref> get_print(Borrowed self) {
  py::Result<Ref> c = console_obj(self);
  if (!c) return c;
  return py::getattr_named<"print">(*c);
}
py::Result<Ref> get_log(Borrowed self) {
  py::Result<Ref> c = console_obj(self);
  if (!c) return c;
  return py::getattr_named<"log">(*c);
}

// Runs f with the progress lock held and lets go when it returns, on success and on error alike. f
// may use with(), as the native mutex is free at that point.
template <typename F>
py::Result<Ref> under_lock(Borrowed self, F&& f) {
  py::Result<Ref> lock = lock_obj(self);
  if (!lock) return lock;
  py::Result<util::Held> held = util::hold(*lock);
  if (!held) return py::err(std::move(held).error());
  return f();
}

// A new list at each read: appending to it or clearing it does not alter the Progress, though the
// tasks in it are the real ones.
py::Result<Ref> get_tasks(Borrowed self) {
  return under_lock(self, [&]() -> py::Result<Ref> {
    py::Result<std::vector<Ref>> tasks = task_list(self);
    if (!tasks) return py::err(std::move(tasks).error());
    py::Result<Ref> list = py::checked(PyList_New(0));
    if (!list) return list;
    for (const Ref& t : *tasks)
      if (PyList_Append(list->get(), t.get()) < 0) return fail<Ref>();
    return list;
  });
}
// The ids are in the order of the tasks, so the two lists match by position if nothing is added or
// removed between the reads.
py::Result<Ref> get_task_ids(Borrowed self) {
  return under_lock(self, [&]() -> py::Result<Ref> {
    py::Result<std::vector<std::int64_t>> ids = with(self, [](ProgressState& s) {
      std::vector<std::int64_t> out;
      for (const auto& e : s.tasks) out.push_back(e.first);
      return out;
    });
    if (!ids) return py::err(std::move(ids).error());
    py::Result<Ref> list = py::checked(PyList_New(0));
    if (!list) return list;
    for (std::int64_t id : *ids) {
      py::Result<Ref> o = int_obj(id);
      if (!o) return o;
      if (PyList_Append(list->get(), o->get()) < 0) return fail<Ref>();
    }
    return list;
  });
}
// True for a Progress without tasks, as there is none left to finish. A task with an unknown total
// keeps it false unless its finished_time is set directly.
py::Result<Ref> get_finished(Borrowed self) {
  return under_lock(self, [&]() -> py::Result<Ref> {
    py::Result<std::vector<Ref>> tasks = task_list(self);
    if (!tasks) return py::err(std::move(tasks).error());
    for (const Ref& t : *tasks)
      if (!is_finished(t)) return bool_obj(false);
    return bool_obj(true);
  });
}


const char PROGRESS_DOC[] =
    "`pyvorn.progress.Progress`: a live display of tasks, one row per task drawn by\n"
    "`columns` (the default columns without any), refreshed while it runs\n"
    "(`with Progress() as progress:`, `progress.add_task(...)`)."
    "\n"
    "\n"
    "Arguments:\n"
    "  *columns                the columns: strings (TextColumn formats) or\n"
    "                          ProgressColumns; none gives the default columns.\n"
    "  console=None            the console to use; None: a new or the global\n"
    "                          console.\n"
    "  auto_refresh=True       redraw in the background.\n"
    "  refresh_per_second=10.0\n"
    "                          how often the background redraw runs.\n"
    "  speed_estimate_period=30.0\n"
    "                          the seconds of history the speed is estimated over.\n"
    "  transient=False         remove the display when it stops.\n"
    "  redirect_stdout=True    print what is written to sys.stdout above the\n"
    "                          display.\n"
    "  redirect_stderr=True    print what is written to sys.stderr above the\n"
    "                          display.\n"
    "  get_time=None           a clock (a callable returning seconds), or None for\n"
    "                          the default.\n"
    "  disable=False           show nothing.\n"
    "  expand=False            fill the width.";

// Unlike Task, this class may be subclassed, which is why many methods above call one another by
// Python name and not directly: a direct call would pass over an override.
const py::Class<ProgressObj>& progress_class() {
  static const py::Class<ProgressObj> cls(
      "pyvorn.progress.Progress", PROGRESS_DOC,
      {
          py::init<&progress_new>("Progress(*_args, **_kwargs)"),
          init_slot<&progress_init>(
              "__init__($self, *columns, console=None, auto_refresh=True, refresh_per_second=10.0, "
              "speed_estimate_period=30.0, transient=False, redirect_stdout=True, redirect_stderr=True, "
              "get_time=None, disable=False, expand=False)"),
          py::method<&start>("start", "start($self)", "Start the display (it refreshes in the background with `auto_refresh`)."),
          py::method<&stop>("stop", "stop($self)", "Stop the display; its last drawing stays unless it is transient."),
          py::method<&enter>("__enter__", "__enter__($self)", ""),
          py::method<&exit_>("__exit__", "__exit__($self, *_args)", ""),
          py::method<&start_task>("start_task", "start_task($self, task_id)",
                                  "Start a task's clock (for a task added with `start=False`)."
                                  "\n"
                                  "\n"
                                  "Arguments:\n"
                                  "  task_id  the id `add_task` returned."),
          py::method<&stop_task>("stop_task", "stop_task($self, task_id)",
                                 "Stop a task's clock, freezing its elapsed time."
                                 "\n"
                                 "\n"
                                 "Arguments:\n"
                                 "  task_id  the id `add_task` returned."),
          py::method<&update>("update",
                              "update($self, task_id, *, total=None, completed=None, advance=None, description=None, "
                              "visible=None, refresh=False, **fields)",
                              "Update a task's values (and custom fields)."
                              "\n"
                              "\n"
                              "Arguments:\n"
                              "  task_id           the id `add_task` returned.\n"
                              "  total=None        a new total, or None to keep it.\n"
                              "  completed=None    a new count of steps done, or None to keep it.\n"
                              "  advance=None      steps to add, or None.\n"
                              "  description=None  a new description, or None to keep it.\n"
                              "  visible=None      show or hide the task, or None to keep it.\n"
                              "  refresh=False     redraw now.\n"
                              "  **fields          custom fields of the task, for the columns."),
          py::method<&reset>("reset",
                             "reset($self, task_id, *, start=True, total=None, completed=None, visible=None, "
                             "description=None, **fields)",
                             "Reset a task: nothing completed and (by default) its clock restarted."
                             "\n"
                             "\n"
                             "Arguments:\n"
                             "  task_id           the id `add_task` returned.\n"
                             "  start=True        start the task's clock again.\n"
                             "  total=None        a new total, or None to keep it.\n"
                             "  completed=None    the steps done after the reset.\n"
                             "  visible=None      show or hide the task, or None to keep it.\n"
                             "  description=None  a new description, or None to keep it.\n"
                             "  **fields          custom fields of the task, for the columns."),
          py::method<&advance>("advance", "advance($self, task_id, advance=None)",
                               "Advance a task by `advance` steps."
                               "\n"
                               "\n"
                               "Arguments:\n"
                               "  task_id       the id `add_task` returned.\n"
                               "  advance=None  steps to add; None adds one."),
          py::method<&refresh>("refresh", "refresh($self)", "Draw the display now (while it runs)."),
          py::method<&get_renderable>("get_renderable", "get_renderable($self)",
                                      "What the display shows: `Group(*self.get_renderables())`."),
          py::method<&get_renderables>("get_renderables", "get_renderables($self)",
                                       "The renderables the display shows (the tasks grid)."),
          py::method<&vorn_>("__vorn__", "__vorn__($self)", ""),
          py::method<&add_task>("add_task",
                                "add_task($self, description, start=True, total=100.0, completed=None, visible=True, "
                                "**fields)",
                                "Add a task and return its id."
                                "\n"
                                "\n"
                                "Arguments:\n"
                                "  description     the task's description (console markup).\n"
                                "  start=True      start the task's clock now (else call `start_task`).\n"
                                "  total=100.0     the number of steps, or None when unknown.\n"
                                "  completed=None  the steps already done.\n"
                                "  visible=True    show the task.\n"
                                "  **fields        custom fields of the task, for the columns."),
          py::method<&remove_task>("remove_task", "remove_task($self, task_id)", "Remove a task."
          "\n"
          "\n"
          "Arguments:\n"
          "  task_id  the id `add_task` returned."),
          py::method<&make_tasks_table>("make_tasks_table", "make_tasks_table($self, tasks)",
                                        "The grid of `tasks`: one row per visible task, one column per column."),
          py::classmethod<&get_default_columns>("get_default_columns", "get_default_columns($cls)",
                                                "The default columns: description, bar, percentage and time "
                                                "remaining."),
          py::method<&progress_track>("track",
                                      "track($self, sequence, total=None, completed=None, task_id=None, "
                                      "description=None, update_period=0.1)",
                                      "Track progress over `sequence`, yielding its values."
                                      "\n"
                                      "\n"
                                      "Arguments:\n"
                                      "  sequence           what to iterate over.\n"
                                      "  total=None         the number of steps, or None for `len(sequence)`.\n"
                                      "  completed=None     the steps already done.\n"
                                      "  task_id=None       a task to advance, or None for a new one.\n"
                                      "  description=None   the task's description (console markup).\n"
                                      "  update_period=0.1  seconds between updates of the task."),
          py::method<&wrap_file>("wrap_file", "wrap_file($self, file, total=None, *, task_id=None, description=None)",
                                 "Track reading from a binary file."
                                 "\n"
                                 "\n"
                                 "Arguments:\n"
                                 "  file              a binary file object.\n"
                                 "  total=None        the number of bytes, or None to read it from the task.\n"
                                 "  task_id=None      a task to advance, or None for a new one.\n"
                                 "  description=None  the task's description (console markup)."),
          py::method<&open_>("open",
                             "open($self, file, mode=\"r\", buffering=-1, encoding=None, errors=None, newline=None, "
                             "*, total=None, task_id=None, description=None)",
                             "Open a file for reading, tracking the progress."
                             "\n"
                             "\n"
                             "Arguments:\n"
                             "  file              a path or a binary file object.\n"
                             "  mode=\"r\"          \"r\", \"rb\" or \"rt\".\n"
                             "  buffering=-1      as for the built-in `open`.\n"
                             "  encoding=None     the text encoding, or None.\n"
                             "  errors=None       how decoding errors are handled, as for `open`.\n"
                             "  newline=None      newline handling, as for `open`.\n"
                             "  total=None        the number of bytes, or None for the file's size.\n"
                             "  task_id=None      a task to advance, or None for a new one.\n"
                             "  description=None  the task's description (console markup)."),
          py::property<&get_field<&ProgressState::columns>, &set_columns>("columns", ""),
          py::property<&get_field<&ProgressState::period>, &set_field<&ProgressState::period, double>>(
              "speed_estimate_period", ""),
          py::property<&get_field<&ProgressState::disable>, &set_field<&ProgressState::disable, bool>>("disable", ""),
          py::property<&get_field<&ProgressState::expand>, &set_field<&ProgressState::expand, bool>>("expand", ""),
          py::getter<&get_live>("live", ""),
          py::property<&get_get_time, &set_get_time>("get_time", ""),
          py::getter<&get_lock>("_lock", ""),
          py::getter<&get_console>("console", ""),
          py::getter<&get_print>("print", "`console.print`."),
          py::getter<&get_log>("log", "`console.log`."),
          py::getter<&get_tasks>("tasks", ""),
          py::getter<&get_task_ids>("task_ids", ""),
          py::getter<&get_finished>("finished", "Whether every task has finished."),
      },
      {.subclassable = true, .weakrefs = true});
  return cls;
}

}  // namespace

PyTypeObject* progress_type() { return progress_class().type(); }

// Gives what task.get_time() would, skipping the method call when the object is a real Task and
// the class still has the get_time it was made with. A replaced method, or another kind of object,
// is called in the ordinary way.
py::Result<Ref> task_time(Borrowed task) {
  PyTypeObject* type = task_class().type();
  PyObject* own = own_task_get_time();
  if (type && own && Py_TYPE(task.get()) == type) {
    static PyObject* const name = PyUnicode_InternFromString("get_time");
    // Task's metaclass is type itself, which has no get_time of its own:
    // the class's entry is what reading Task.get_time starts from, and the
    // method as the class was made gives itself.
    if (TypeLookup lookup = type_lookup(); lookup && name) {
      // The entry is compared by identity and not kept, so no reference has to be released.
      if (lookup(type, name) == own) return task_now(task);
      return py::call_method<"get_time">(task);
    }
    // Used when no direct type lookup is available. Reading the attribute gives a new reference,
    // or null with an exception that must be cleared before going on.
    PyObject* now = name ? PyObject_GetAttr(reinterpret_cast<PyObject*>(type), name) : nullptr;
    if (!now) PyErr_Clear();
    // Compared before the reference is given back, as the pointer should not be relied on
    // afterwards.
    const bool same = now == own;
    Py_XDECREF(now);
    if (same) return task_now(task);
  }
  return py::call_method<"get_time">(task);
}

// Lets a caller see whether a task has been changed since it was last looked at. 0 is the answer
// for anything but a Task; real stamps start at 1, so the two cannot be confused.
std::uint64_t task_stamp(py::Borrowed task) {
  PyTypeObject* type = task_class().type();
  if (!type || Py_TYPE(task.get()) != type) return 0;
  const TaskState& t = ts(task);
  Guard g(t.mu);
  return t.stamp;
}



// An empty result means that the caller has to read the attribute itself: outside a drawing, for
// another type, for an unlisted name, or for one that is worked out and not stored. The name must
// be interned, since pointers are compared.
Ref task_field(py::Borrowed task, PyObject* name) {
  if (!state_reads_plain || Py_TYPE(task.get()) != task_class().type()) return Ref();
  for (const StateRead& r : state_reads) {
    if (r.interned != name) continue;
    if (!r.field) return Ref();
    TaskState& t = ts(task);
    return progress_detail::load(t.mu, t.*(r.field));
  }
  return Ref();
}

// Whether reading the name runs no Python code. Stored fields qualify at once. percentage and
// remaining qualify only if their numbers are exact ints or floats; a total of None is fine, as
// both answer before doing any arithmetic on it.
bool task_read_is_pure(py::Borrowed task, PyObject* name) {
  if (!state_reads_plain || Py_TYPE(task.get()) != task_class().type()) return false;
  for (const StateRead& r : state_reads) {
    if (r.interned != name) continue;
    if (!r.from_amounts) return true;
    auto [total, completed] = load_pair(task, &TaskState::total, &TaskState::completed);
    return (total.is_none() || exact_number(total)) && exact_number(completed);
  }
  return false;
}

// Returns the id to advance: a new one from add_task, or the one given after an update. An empty
// total is passed as None, which add_task takes as unknown and update as unchanged. Both methods
// are reached by attribute, so overrides take part.
py::Result<Ref> add_or_update(Borrowed display, Borrowed task_id, Borrowed description, Borrowed total) {
  if (!task_id || task_id.is_none()) {
    py::Result<Ref> f = py::getattr_named<"add_task">(display);
    if (!f) return f;
    return py::call_kw(*f, {description}, {{"total", total ? total : Borrowed(Py_None)}});
  }
  py::Result<Ref> f = py::getattr_named<"update">(display);
  if (!f) return f;
  py::Result<Ref> r = py::call_kw(*f, {task_id}, {{"total", total ? total : Borrowed(Py_None)}});
  if (!r) return r;
  return Ref::borrow(task_id);
}

// Adds the parts one after another and stops at the first error, which r carries out. The sequence
// is the order in which the names enter the module.
py::Result<py::Unit> register_(PyObject* module) {
  py::Result<py::Unit> r = py::add_class_later<&task_class>(module, "Task");
  if (!r) return r;
  r = register_columns(module);
  if (!r) return r;
  r = py::add_class_later<&progress_class>(module, "Progress");
  if (!r) return r;
  name_init<&progress_init>("Progress");
  r = register_track(module);
  if (!r) return r;
  r = progress_bar::register_(module);
  if (!r) return r;
  return register_track_functions(module);
}

}  // namespace pyvorn_native::live::progress
