// The Python classes Backoff, RetryStatus, RateLimit and CountdownBar, and the
// functions remaining_label and countdown_wait.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "pyvorn_native/ext/status/classes.h"
#include "pyvorn_native/py/gil.h"

namespace pyvorn_native::ext::status {

namespace {

namespace cd = vorn_ext::countdown;
using py::Borrowed;
using py::Ref;

// A null handle and Python's None both count as "not given" and yield a successful Result holding
// an empty optional. Callers therefore test twice: first the Result for a conversion error, then
// the optional for a value. `name` is attached only to the error, so that it tells which argument
// was bad.
py::Result<std::optional<Duration>> optional_duration(Borrowed obj, const char* name) {
  if (!obj || obj.is_none()) return std::optional<Duration>();
  py::Result<Duration> d = duration_arg(obj);
  if (!d) return py::err(std::move(d).error().while_processing(name));
  return std::optional<Duration>(*d);
}

// An empty duration stays empty instead of becoming 0.0, so a caller can tell "no delay left" from
// "retry at once".
std::optional<double> seconds_of(std::optional<Duration> d) {
  if (!d) return std::nullopt;
  return to_seconds(*d);
}

// ---- Backoff

py::Result<PyBackoff> backoff_new(Borrowed initial, double factor, Borrowed max,
                                  std::optional<std::uint32_t> attempts, double jitter, std::uint64_t seed) {
  // Arguments are converted in a fixed order, `initial` first and `max` later, and the first
  // failure is the one reported. When both are bad, the error speaks of "initial".
  py::Result<Duration> first = duration_arg(initial);
  if (!first) return py::err(std::move(first).error().while_processing("initial"));
  PyBackoff b{cd::Backoff(*first)};
  b.core.factor(factor).jitter(jitter, seed);
  py::Result<std::optional<Duration>> cap = optional_duration(max, "max");
  if (!cap) return py::err(std::move(cap).error());
  // The first star unwraps the Result and the second the optional. With `max` absent or None the
  // setter is not called, and the core keeps the cap it was built with; `attempts` works the same
  // way below.
  if (*cap) b.core.max(**cap);
  if (attempts) b.core.attempts(*attempts);
  return b;
}

std::optional<double> backoff_delay(const PyBackoff& b, std::uint32_t attempt) {
  return seconds_of(b.core.delay(attempt));
}

// The bytes of memory this machine has (0 when unknown).
double physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 for a value it cannot give. The result is then 0, which backoff_delays
  // reads as "skip the memory test", not as "no memory".
  if (pages <= 0 || page <= 0) return 0;
  // Both factors are widened before multiplying, because the product in `long` could overflow
  // where that type has 32 bits.
  return static_cast<double>(pages) * static_cast<double>(page);
}

// Builds the whole list eagerly, so its length is bounded and its size checked before anything is
// allocated. Either `limit` or the backoff's own attempt count must supply the bound; with
// neither, a ValueError is returned.
py::Result<Ref> backoff_delays(const PyBackoff& b, std::optional<std::uint64_t> limit) {
  const std::optional<std::uint32_t> attempts = b.core.attempts();
  if (!limit && !attempts) return py::err(py::value_error("an unbounded backoff needs delays(limit)"));
  // Retries are numbered by 32 bits, and a limit of n attempts leaves n - 1
  // retries: the list is never longer than that.
  std::uint64_t count = limit ? *limit : *attempts;
  // With attempts=5 and no limit, count starts at 5 and `most` is 4, so the list covers retries 1
  // to 4. With limit=2 the smaller value wins and only retries 1 and 2 are listed. Without an
  // attempt count the ceiling is 4294967295, the largest number the 32-bit retry argument can
  // carry.
  const std::uint64_t most = attempts ? *attempts - 1 : std::numeric_limits<std::uint32_t>::max();
  count = std::min(count, most);
  // A list of `count` floats: the list's slots and one float object each.
  const double need = static_cast<double>(count) * static_cast<double>(sizeof(PyObject*) + 32);
  // On a 64-bit machine each entry is reckoned at 8 + 32 = 40 bytes, so limit=1000000 needs about
  // 40 MB and passes on ordinary hardware. The largest possible count needs about 172 GB and gives
  // a MemoryError up front on a machine with less memory, instead of filling it first.
  const double have = physical_memory();
  if (count > static_cast<std::uint64_t>(PY_SSIZE_T_MAX / sizeof(PyObject*)) || (have > 0 && need > have))
    return py::err(py::memory_error(""));
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  // The counter has 64 bits although the retry number has 32. At count 4294967295 a 32-bit counter
  // would wrap to 0 after the last step and the loop would not end. The cast below loses nothing,
  // since count was capped above.
  for (std::uint64_t n = 1; n <= count; ++n) {
    const std::optional<Duration> d = b.core.delay(static_cast<std::uint32_t>(n));
    // An empty delay means the retries are used up, so the list may end before `count` entries.
    if (!d) break;
    Ref item = Ref::steal(PyFloat_FromDouble(to_seconds(*d)));
    // PyList_Append takes its own reference, so `item` can drop its one at the end of each round.
    // On failure the partly filled list is released along with `list`.
    if (!item || PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// Joins the backoff's schedule to one failed attempt. When the core has no delay for this attempt,
// retrying_in stays empty, and that emptiness is what marks the status as giving up in
// retry_status_status and retry_status_giving_up.
cd::RetryStatus retry_for(const PyBackoff& b, std::uint32_t attempt, std::string reason) {
  cd::RetryStatus s;
  s.attempt = attempt;
  s.max_attempts = b.core.attempts();
  s.reason = std::move(reason);
  s.retrying_in = b.core.delay(attempt);
  return s;
}

std::optional<PyRetryStatus> backoff_status(const PyBackoff& b, std::uint32_t attempt, std::string reason) {
  // Retries are numbered from 1, so attempt 0 has no delay to look up and becomes None in Python.
  if (attempt == 0) return std::nullopt;
  return PyRetryStatus{retry_for(b, attempt, std::move(reason))};
}

std::optional<std::uint32_t> backoff_max_attempts(const PyBackoff& b) { return b.core.attempts(); }

// ---- RetryStatus, RateLimit, CountdownBar

py::Result<PyRetryStatus> retry_status_new(std::uint32_t attempt, std::optional<std::uint32_t> max_attempts,
                                           std::optional<std::string> reason, Borrowed retrying_in, Borrowed bar,
                                           std::size_t bar_width, std::string_view symbols) {
  // The plain values are stored first; then symbols, retrying_in and bar are converted in that
  // order, and the first failure is returned. The half-filled object is a local and is simply
  // dropped, so Python does not see it.
  PyRetryStatus s;
  s.core.attempt = attempt;
  s.core.max_attempts = max_attempts;
  s.core.reason = std::move(reason);
  s.core.bar_width = bar_width;
  py::Result<SymbolSet> set = symbol_set(symbols);
  if (!set) return py::err(std::move(set).error());
  s.core.symbols = *set;
  py::Result<std::optional<Duration>> in = optional_duration(retrying_in, "retrying_in");
  if (!in) return py::err(std::move(in).error());
  s.core.retrying_in = *in;
  py::Result<std::optional<Duration>> full = optional_duration(bar, "bar");
  if (!full) return py::err(std::move(full).error());
  s.core.bar = *full;
  return s;
}

// Returns a new status built by the core and leaves `s` as it was, so one status can serve as the
// template for every frame of a countdown. `seconds` is required here: it goes straight to
// duration_arg, without the None handling of optional_duration.
py::Result<PyRetryStatus> retry_status_at(const PyRetryStatus& s, Borrowed seconds) {
  py::Result<Duration> d = duration_arg(seconds);
  if (!d) return py::err(std::move(d).error().while_processing("seconds"));
  return PyRetryStatus{s.core.at(*d)};
}
// This and retry_status_giving_up test the same field, so "error" and giving_up=True go together.
// A retrying_in of zero seconds is still present and therefore still gives "warning".
std::string_view retry_status_status(const PyRetryStatus& s) { return s.core.retrying_in ? "warning" : "error"; }
bool retry_status_giving_up(const PyRetryStatus& s) { return !s.core.retrying_in; }

// Unlike retrying_in of a RetryStatus, resets_in is mandatory and goes through duration_arg
// directly. Only `bar` may be left out or None. The conversion order is resets_in, symbols, bar,
// which decides the error reported when several are bad.
py::Result<PyRateLimit> rate_limit_new(Borrowed resets_in, std::optional<std::uint64_t> limit,
                                       std::optional<std::uint64_t> remaining, std::optional<std::string> scope,
                                       Borrowed bar, std::size_t bar_width, std::string_view symbols) {
  PyRateLimit r;
  r.core.limit = limit;
  r.core.remaining = remaining;
  r.core.scope = std::move(scope);
  r.core.bar_width = bar_width;
  py::Result<Duration> resets = duration_arg(resets_in);
  if (!resets) return py::err(std::move(resets).error().while_processing("resets_in"));
  r.core.resets_in = *resets;
  py::Result<SymbolSet> set = symbol_set(symbols);
  if (!set) return py::err(std::move(set).error());
  r.core.symbols = *set;
  py::Result<std::optional<Duration>> full = optional_duration(bar, "bar");
  if (!full) return py::err(std::move(full).error());
  r.core.bar = *full;
  return r;
}

py::Result<PyRateLimit> rate_limit_at(const PyRateLimit& r, Borrowed seconds) {
  py::Result<Duration> d = duration_arg(seconds);
  if (!d) return py::err(std::move(d).error().while_processing("seconds"));
  return PyRateLimit{r.core.at(*d)};
}

py::Result<PyCountdownBar> countdown_bar_new(Borrowed total, Borrowed remaining, std::size_t width) {
  py::Result<Duration> all = duration_arg(total);
  if (!all) return py::err(std::move(all).error().while_processing("total"));
  py::Result<Duration> left = duration_arg(remaining);
  if (!left) return py::err(std::move(left).error().while_processing("remaining"));
  PyCountdownBar b{cd::CountdownBar(*all, *left)};
  b.core.width(width);
  return b;
}

// ---- functions

py::Result<std::string> remaining_label_fn(Borrowed seconds) {
  py::Result<Duration> d = duration_arg(seconds);
  if (!d) return py::err(std::move(d).error());
  return cd::remaining_label(*d);
}

// One countdown_wait call: its callbacks and its pending error.
struct Wait {
  Ref token;
  // Both callbacks are borrowed from the arguments of the running call, so this object must not
  // outlive that call. A null handle or None means the callback was not given.
  Borrowed on_tick;
  Borrowed sleep;
  std::optional<py::Error> pending;
  bool cancelled = false;

  // Keeps the first error and drops later ones, so the exception raised is the one that stopped
  // the wait.
  void keep(py::Error e) {
    if (!pending) pending = std::move(e);
  }

  // Before each step: the cancel check, then on_tick; false ends the wait.
  bool tick(double left) {
    // The token is asked before on_tick, so a wait that is already cancelled does not report
    // another tick. Asking can itself fail, and that ends the wait as an error, not as a
    // cancellation.
    py::Result<bool> stop = token_cancelled(token);
    if (!stop) {
      keep(std::move(stop).error());
      return false;
    }
    if (*stop) {
      cancelled = true;
      return false;
    }
    // An error may already be pending from sleep_step. In that case on_tick is not called, and the
    // return below ends the wait.
    if (!pending && on_tick && !on_tick.is_none()) {
      Ref arg = Ref::steal(PyFloat_FromDouble(left));
      // PyFloat_FromDouble returns null with an exception set when memory runs out, so the call is
      // made only with a real argument. The callback's return value is ignored; only an exception
      // ends the wait.
      py::Result<Ref> r = arg ? py::call(on_tick, arg) : py::err(py::Error::fetch());
      if (!r) keep(std::move(r).error());
    }
    return !pending;
  }

  // One step: the Python sleep, or a real one without the interpreter lock
  // followed by the signal handlers.
  bool sleep_step(Duration step) {
    if (pending) return false;
    // A replacement sleep runs with the interpreter lock held, since it is Python code, and
    // receives the step in seconds. It takes the place of both the real sleep and the signal check
    // below.
    if (sleep && !sleep.is_none()) {
      Ref arg = Ref::steal(PyFloat_FromDouble(to_seconds(step)));
      py::Result<Ref> r = arg ? py::call(sleep, arg) : py::err(py::Error::fetch());
      if (!r) keep(std::move(r).error());
      return !pending;
    }
    {
      // The inner braces matter: the lock must be taken back before PyErr_CheckSignals, which
      // needs it, and that happens when `nogil` leaves its scope. Other Python threads can run
      // during the sleep.
      py::AllowThreads nogil;
      std::this_thread::sleep_for(std::chrono::nanoseconds(vorn_ext::format::wait_nanos(step)));
    }
    // A sleeping extension gives Python no chance to run its signal handlers, so Ctrl-C is handled
    // here, as a pending KeyboardInterrupt under the default handler. It is noticed only after the
    // current step, so a long `tick` delays it.
    if (PyErr_CheckSignals() < 0) keep(py::Error::fetch());
    return !pending;
  }
};

// All arguments are converted before the wait starts, so a bad one fails at once and no callback
// runs. An absent `tick` leaves the step length the core starts with.
py::Result<std::string_view> countdown_wait_fn(Borrowed total, Borrowed tick, Borrowed cancel, Borrowed on_tick,
                                               Borrowed sleep) {
  py::Result<Duration> all = duration_arg(total);
  if (!all) return py::err(std::move(all).error().while_processing("total"));
  cd::CountdownWait wait(*all);
  py::Result<std::optional<Duration>> step = optional_duration(tick, "tick");
  if (!step) return py::err(std::move(step).error());
  if (*step) wait.tick(**step);
  py::Result<Ref> token = cancel_arg(cancel);
  if (!token) return py::err(std::move(token).error());
  // The initialisers follow the order in which the fields are declared. `state` lives on this
  // stack frame and both lambdas capture it by reference, which holds because run() is called and
  // finished within the frame.
  Wait state{std::move(*token), on_tick, sleep, std::nullopt, false};
  wait.sleeper([&state](Duration d, bool) { return state.sleep_step(d); });
  const cd::CountdownWait::Outcome outcome = wait.run([&state](double left) { return state.tick(left); });
  // The error is tested before the outcome, because a callback that failed also stopped the loop
  // by returning false. Testing the outcome first could report a raised exception as "cancelled".
  if (state.pending) return py::err(std::move(*state.pending));
  if (state.cancelled || outcome == cd::CountdownWait::Outcome::Cancelled) return std::string_view("cancelled");
  return std::string_view("elapsed");
}

}  // namespace

// The renderable gets its own copy of the core, so it does not depend on the Python object staying
// alive. The two functions below do the same.
std::unique_ptr<vorn::Renderable> retry_status_renderable(const PyRetryStatus& s) {
  return std::make_unique<cd::RetryStatus>(s.core);
}
std::unique_ptr<vorn::Renderable> rate_limit_renderable(const PyRateLimit& r) {
  return std::make_unique<cd::RateLimit>(r.core);
}
std::unique_ptr<vorn::Renderable> countdown_bar_renderable(const PyCountdownBar& b) {
  return std::make_unique<cd::CountdownBar>(b.core);
}

const py::Class<PyBackoff>& backoff_class() {
  // The class description is a function-local static: it is built on the first call, once even
  // with several threads, and later calls return the same object. The other accessors below follow
  // this pattern.
  static const py::Class<PyBackoff> cls(
      "pyvorn.ext.countdown.Backoff",
      "`Backoff(initial, *, factor=2.0, max=60, attempts=None, jitter=0.0,\nseed=0)`: exponential retry delays, "
      "capped, with seeded jitter.",
      {
          py::init<&backoff_new>("Backoff(initial, *, factor=2.0, max=None, attempts=None, jitter=0.0, seed=0)"),
          py::method<&backoff_delay>("delay", "delay($self, attempt)",
                                     "The delay (seconds) before retry `attempt` (1-based), or `None` when\n"
                                     "out of attempts."),
          py::method<&backoff_delays>("delays", "delays($self, limit=None)",
                                      "Every delay, up to `limit` of them (all for a bounded backoff)."),
          py::method<&backoff_status>("status", "status($self, attempt, reason)",
                                      "The `RetryStatus` for retry `attempt`, or `None` for attempt 0."),
          py::getter<&backoff_max_attempts>("max_attempts", ""),
      });
  return cls;
}

const py::Class<PyRetryStatus>& retry_status_class() {
  static const py::Class<PyRetryStatus> cls(
      "pyvorn.ext.countdown.RetryStatus",
      "`RetryStatus(attempt, *, max_attempts=None, reason=None, retrying_in=None,\nbar=None, bar_width=20, "
      "symbols=\"unicode\")`: a retry line such as\n`⚠ warning attempt 2/5 failed: timeout — retrying in 4s`, "
      "or giving up when `retrying_in` is None.",
      {
          py::init<&retry_status_new>("RetryStatus(attempt, *, max_attempts=None, reason=None, retrying_in=None, "
                                      "bar=None, bar_width=20, symbols=\"unicode\")"),
          py::method<&retry_status_at>("at", "at($self, seconds)", "The same status with `seconds` left."),
          py::getter<&retry_status_status>("status", "`warning` while retrying, `error` when giving up."),
          py::getter<&retry_status_giving_up>("giving_up", ""),
      });
  return cls;
}

const py::Class<PyRateLimit>& rate_limit_class() {
  static const py::Class<PyRateLimit> cls(
      "pyvorn.ext.countdown.RateLimit",
      "`RateLimit(resets_in, *, limit=None, remaining=None, scope=None, bar=None,\nbar_width=20, "
      "symbols=\"unicode\")`: a rate-limit line such as\n`⚠ warning rate limited (api) — resets in 0:00:42 (0/100 "
      "left)`.",
      {
          py::init<&rate_limit_new>("RateLimit(resets_in, *, limit=None, remaining=None, scope=None, bar=None, "
                                    "bar_width=20, symbols=\"unicode\")"),
          py::method<&rate_limit_at>("at", "at($self, seconds)", "The same limit with `seconds` until it resets."),
      });
  return cls;
}

const py::Class<PyCountdownBar>& countdown_bar_class() {
  static const py::Class<PyCountdownBar> cls(
      "pyvorn.ext.countdown.CountdownBar",
      "`CountdownBar(total, remaining, *, width=20)`: a bar that empties as\ntime runs out.",
      {
          py::init<&countdown_bar_new>("CountdownBar(total, remaining, *, width=20)"),
      });
  return cls;
}

const py::Functions& remaining_label_functions() {
  static const py::Functions fns{{
      py::function<&remaining_label_fn>("remaining_label", "remaining_label(seconds)",
                                        "`remaining_label(seconds)`: `\"4s\"`, `\"1m 05s\"` (rounding up)."),
  }};
  return fns;
}

const py::Functions& countdown_wait_functions() {
  static const py::Functions fns{{
      py::function<&countdown_wait_fn>(
          "countdown_wait", "countdown_wait(total, *, tick=None, cancel=None, on_tick=None, sleep=None)",
          "`countdown_wait(total, *, tick=0.25, cancel=None, on_tick=None, sleep=None)`:\nwait `total` seconds in "
          "`tick` steps, calling `on_tick(seconds_left)` before each;\n`\"elapsed\"` or `\"cancelled\"`. "
          "`sleep(seconds)` replaces the real sleep (for tests)."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::status
