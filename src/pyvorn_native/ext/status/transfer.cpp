// The Python classes Transfer and Transfers.
#include <mutex>

#include <fmt/format.h>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/status/classes.h"
#include "vorn/progress.h"
#include "vorn/protocol.h"

namespace pyvorn_native::ext::status {

namespace {

namespace tr = vorn_ext::transfer;
using py::Borrowed;
using py::Ref;

// The order matters: direction_arg ties index 0 to Download and index 1 to Upload.
constexpr std::string_view DIRECTION_NAMES[] = {"download", "upload"};

// Compares a normalised copy, so "Download" and "UPLOAD" are accepted. Only ASCII letters are
// folded, independent of the locale. The error quotes the text as given, not the normalised copy.
py::Result<tr::Direction> direction_arg(std::string_view given) {
  std::string normal(given);
  for (char& c : normal) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  if (normal == DIRECTION_NAMES[0]) return tr::Direction::Download;
  if (normal == DIRECTION_NAMES[1]) return tr::Direction::Upload;
  return py::err(py::value_error(fmt::format("invalid direction {}; expected download, upload",
                                             vorn::protocol::quote_literal(given))));
}

// The time of a call: `now` converted when given, else the transfer's clock;
// always before the transfer's lock is taken.
py::Result<Duration> call_time(const PyTransfer& t, Borrowed now) {
  // With a manual clock, reading the time calls into Python, and that code could use this same
  // transfer. This is why the time has to be known before the lock is taken.
  if (now && !now.is_none()) return duration_arg(now);
  return t.clock.now();
}

// Runs `f` on the engine transfer under its lock.
template <typename F>
decltype(auto) locked(const PyTransfer& t, F&& f) {
  // The guard lives until the result of `f` has been built. The lambdas passed in this file return
  // values, not references, so what they read is copied out while the lock is still held. A lambda
  // returning a reference would let the caller read the transfer without the lock.
  std::lock_guard guard(t.shared->lock);
  return f(t.shared->transfer);
}

// Checks the clock, direction and symbols before creating the shared state, and converts
// rate_window last. Any failure returns before a PyTransfer exists.
py::Result<PyTransfer> transfer_new(std::string name, std::string_view direction, std::optional<std::uint64_t> total,
                                    std::optional<std::uint32_t> max_attempts, Borrowed rate_window,
                                    std::size_t bar_width, std::string_view symbols, Borrowed clock) {
  py::Result<Ref> manual = clock_arg(clock);
  if (!manual) return py::err(std::move(manual).error());
  py::Result<tr::Direction> dir = direction_arg(direction);
  if (!dir) return py::err(std::move(dir).error());
  py::Result<SymbolSet> set = symbol_set(symbols);
  if (!set) return py::err(std::move(set).error());
  auto shared = std::make_shared<tr::SharedTransfer>();
  // No other thread can reach the new state yet, so the fields are set without taking its lock.
  tr::Transfer& core = shared->transfer;
  core.name = std::move(name);
  core.direction = *dir;
  core.total = total;
  // Without a value the engine's own attempt limit stays in place; the same holds for the rate
  // window below when it is left out or None.
  if (max_attempts) core.with_max_attempts(*max_attempts);
  core.bar_width = bar_width;
  core.symbols = *set;
  if (rate_window && !rate_window.is_none()) {
    py::Result<Duration> window = duration_arg(rate_window);
    if (!window) return py::err(std::move(window).error().while_processing("rate_window"));
    core.rate_window(*window);
  }
  PyTransfer t{std::move(shared), TimeSource{}};
  // `manual` is a null reference when no clock was given, and TimeSource::now then falls back to
  // the steady clock.
  t.clock.manual = std::move(*manual);
  return t;
}

// The transitions that take a time.
template <void (tr::Transfer::*Step)(Duration)>
py::Result<py::Unit> timed_step(const PyTransfer& t, Borrowed now) {
  // If the time can't be read, the step isn't run and the transfer is unchanged.
  py::Result<Duration> at = call_time(t, now);
  if (!at) return py::err(std::move(at).error());
  locked(t, [&](tr::Transfer& core) { (core.*Step)(*at); });
  return py::Unit{};
}

// Like timed_step, for the engine steps that also take a byte count. The method table binds it
// twice: `update` passes an absolute count to set_completed, `advance` an amount to add.
template <void (tr::Transfer::*Step)(std::uint64_t, Duration)>
py::Result<py::Unit> counted_step(const PyTransfer& t, std::uint64_t nbytes, Borrowed now) {
  py::Result<Duration> at = call_time(t, now);
  if (!at) return py::err(std::move(at).error());
  locked(t, [&](tr::Transfer& core) { (core.*Step)(nbytes, *at); });
  return py::Unit{};
}

// Takes no time argument, so no clock is read. The engine's answer is passed on: False means no
// attempts were left.
bool transfer_retry(const PyTransfer& t, std::string reason) {
  return locked(t, [&](tr::Transfer& core) { return core.retry(std::move(reason)); });
}
void transfer_fail(const PyTransfer& t, std::string reason) {
  locked(t, [&](tr::Transfer& core) { core.fail(std::move(reason)); });
}
// Needs neither a time nor a reason, and so can't fail on a clock.
void transfer_cancel(const PyTransfer& t) {
  locked(t, [&](tr::Transfer& core) { core.cancel(); });
}

// Takes one snapshot under the lock, then builds the dict without it, so the fields belong to the
// same moment and no Python object is created while the lock is held.
py::Result<Ref> transfer_task_fields(const PyTransfer& t) {
  const vorn::TaskUpdate update = locked(t, [](tr::Transfer& core) { return core.task_update(); });
  py::Result<Ref> dict = py::checked(PyDict_New());
  if (!dict) return dict;
  // Owns the new `value` and is false with a Python error set if creating or storing it failed.
  // The dict takes its own reference, so `v` can release its own on return.
  auto put = [&](const char* key, PyObject* value) -> bool {
    Ref v = Ref::steal(value);
    return v && PyDict_SetItemString(dict->get(), key, v.get()) == 0;
  };
  // An unknown total leaves the key out instead of storing None, so the update made with this dict
  // doesn't mention the total. `completed` and `description` are present in every dict, with 0.0
  // and an empty string as fallbacks.
  if (update.total && !put("total", PyFloat_FromDouble(*update.total))) return py::err(py::Error::fetch());
  if (!put("completed", PyFloat_FromDouble(update.completed.value_or(0.0)))) return py::err(py::Error::fetch());
  if (!put("description", py::to_python(update.description.value_or(std::string()))))
    return py::err(py::Error::fetch());
  return dict;
}

// Shared by the reader and writer wrappers, which differ only in the type `W`. The file object
// itself isn't checked here; only `cancel` is.
template <typename W>
py::Result<W> wrap_file(const PyTransfer& t, Borrowed file, Borrowed cancel) {
  py::Result<Ref> token = cancel_arg(cancel);
  if (!token) return py::err(std::move(token).error());
  // The meter is made from the shared state, not from a copy of the transfer, so bytes it counts
  // show up in this Transfer. The wrapper also gets its own reference to the file and a copy of
  // the clock. A null token means there is nothing to cancel by.
  return W{Ref::borrow(file), tr::Meter(t.shared), t.clock, std::move(*token)};
}

py::Result<PyTransferReader> transfer_wrap_reader(const PyTransfer& t, Borrowed file, Borrowed cancel) {
  return wrap_file<PyTransferReader>(t, file, cancel);
}
py::Result<PyTransferWriter> transfer_wrap_writer(const PyTransfer& t, Borrowed file, Borrowed cancel) {
  return wrap_file<PyTransferWriter>(t, file, cancel);
}

std::string transfer_name(const PyTransfer& t) {
  return locked(t, [](tr::Transfer& core) { return core.name; });
}
// Only the enum is read under the lock; the lookup of its name needs no lock.
std::string_view transfer_direction(const PyTransfer& t) {
  return tr::direction_name(locked(t, [](tr::Transfer& core) { return core.direction; }));
}
std::optional<std::uint64_t> transfer_total(const PyTransfer& t) {
  return locked(t, [](tr::Transfer& core) { return core.total; });
}
// Replaces only the total and leaves the completed count alone. None clears it, and
// transfer_fraction then returns None.
py::Result<py::Unit> transfer_set_total(const PyTransfer& t, std::optional<std::uint64_t> total) {
  locked(t, [&](tr::Transfer& core) { core.total = total; });
  return py::Unit{};
}
std::uint64_t transfer_completed(const PyTransfer& t) {
  return locked(t, [](tr::Transfer& core) { return core.completed; });
}
std::uint32_t transfer_attempt(const PyTransfer& t) {
  return locked(t, [](tr::Transfer& core) { return core.attempt; });
}
std::string_view transfer_state(const PyTransfer& t) {
  return tr::state_name(locked(t, [](tr::Transfer& core) { return core.state; }));
}
// Derived from the state on each call, so there is no separate flag to keep in step.
bool transfer_finished(const PyTransfer& t) {
  return tr::is_terminal(locked(t, [](tr::Transfer& core) { return core.state; }));
}
// Returns a copy of the text, which stays valid when another thread changes the transfer.
std::optional<std::string> transfer_error(const PyTransfer& t) {
  return locked(t, [](tr::Transfer& core) { return core.error; });
}
// Reads both counts under one lock so that they belong together.
std::optional<double> transfer_fraction(const PyTransfer& t) {
  return locked(t, [](tr::Transfer& core) -> std::optional<double> {
    if (!core.total) return std::nullopt;
    // An empty transfer counts as complete. Without this case, 0 of 0 would divide zero by zero
    // and give NaN.
    if (*core.total == 0) return 1.0;
    // 50 of 200 bytes gives 0.25. If more arrives than announced, say 300 of 200, the quotient 1.5
    // is capped at 1.0.
    return std::min(static_cast<double>(core.completed) / static_cast<double>(*core.total), 1.0);
  });
}
std::optional<double> transfer_rate(const PyTransfer& t) {
  return locked(t, [](tr::Transfer& core) { return core.rate(); });
}
// The engine works out the estimate under the lock; converting it to seconds happens after. No
// estimate becomes None.
std::optional<double> transfer_eta(const PyTransfer& t) {
  std::optional<Duration> eta = locked(t, [](tr::Transfer& core) { return core.eta(); });
  if (!eta) return std::nullopt;
  return to_seconds(*eta);
}

// ---- Transfers

// The held Transfer object's value (the list holds only Transfer objects).
const PyTransfer* held(const Ref& item) { return py::instance_value<PyTransfer>(item); }

// Checks the type and returns a new owned reference. Both ways into the list, the constructor and
// push, go through here, which is what held relies on.
py::Result<Ref> transfer_item(Borrowed item, const char* param) {
  if (!py::instance_value<PyTransfer>(item)) {
    py::Error e = py::not_an_instance(item, "Transfer");
    if (param) e.while_processing(param);
    return py::err(std::move(e));
  }
  return Ref::borrow(item);
}

// Accepts an iterable of Transfer objects, None or nothing. One wrong item fails the whole call,
// and the items collected so far are released. Duplicates aren't filtered: an object given twice
// is held twice.
py::Result<PyTransfers> transfers_new(Borrowed transfers, bool summary, std::string_view symbols) {
  PyTransfers out;
  out.summary = summary;
  if (transfers && !transfers.is_none()) {
    py::Result<py::Unit> r = py::for_each(transfers, [&](Borrowed item) -> py::Result<py::Unit> {
      // Passes no parameter name, because the note "transfers" is added once, after the loop, and
      // so also covers errors from the iteration itself.
      py::Result<Ref> t = transfer_item(item, nullptr);
      if (!t) return py::err(std::move(t).error());
      out.transfers.push_back(std::move(*t));
      return py::Unit{};
    });
    if (!r) return py::err(std::move(r).error().while_processing("transfers"));
  }
  py::Result<SymbolSet> set = symbol_set(symbols);
  if (!set) return py::err(std::move(set).error());
  out.symbols = *set;
  return out;
}

// The engine list: a copy of each held transfer, taken under its own lock,
// one lock at a time in list order.
std::unique_ptr<tr::Transfers> engine_list(const PyTransfers& t) {
  auto list = std::make_unique<tr::Transfers>();
  list->summary = t.summary;
  list->symbols = t.symbols;
  list->transfers.reserve(t.transfers.size());
  for (const Ref& item : t.transfers) {
    // The lambda returns the transfer by value, so the copy is made before the lock is released.
    // Since two locks are never held together here, the order of the list can't cause a deadlock.
    if (const PyTransfer* one = held(item)) list->transfers.push_back(locked(*one, [](tr::Transfer& core) { return core; }));
  }
  return list;
}

// Returns the new item's index, so the third push onto an empty list gives 2. The method table
// offers no removal, so Python code can't shift these indexes.
py::Result<std::size_t> transfers_push(PyTransfers& t, Borrowed transfer) {
  py::Result<Ref> item = transfer_item(transfer, "transfer");
  if (!item) return py::err(std::move(item).error());
  t.transfers.push_back(std::move(*item));
  return t.transfers.size() - 1;
}
// Works on fresh copies. Each transfer is consistent in itself, but they are copied one after
// another, so the answer isn't a single instant across the list.
bool transfers_finished(const PyTransfers& t) { return engine_list(t)->finished(); }
std::optional<double> transfers_rate(const PyTransfers& t) { return engine_list(t)->rate(); }
std::size_t transfers_len(const PyTransfers& t) { return t.transfers.size(); }
py::Result<Ref> transfers_getitem(const PyTransfers& t, Borrowed key) {
  py::Result<std::size_t> i = py::from_python<std::size_t>(key);
  if (!i) return py::err(std::move(i).error());
  // The largest valid index is the length minus one; an index equal to the length already raises
  // IndexError.
  if (*i >= t.transfers.size()) return py::err(py::index_error("transfer index out of range"));
  // Gives back the held object itself with a new reference, so changes made through it show in the
  // list.
  return t.transfers[*i];
}
bool transfers_summary(const PyTransfers& t) { return t.summary; }
void transfers_set_summary(PyTransfers& t, bool summary) { t.summary = summary; }

}  // namespace

// Reports each held object to Python's cycle collector. A non-zero result from `visit` must end
// the walk and be passed on, as the collector's protocol requires.
int PyTransfers::traverse(visitproc visit, void* arg) const {
  for (const Ref& item : transfers) {
    if (int r = item.visit(visit, arg)) return r;
  }
  return 0;
}
// Empties the member before any reference is dropped. Releasing an object can run Python code that
// comes back to this list; it then finds an empty vector, not one being destroyed. The references
// go when `gone` leaves scope.
void PyTransfers::clear() {
  std::vector<Ref> gone;
  gone.swap(transfers);
}

// Renders from a copy made under the lock, so drawing neither holds the lock nor sees a change
// halfway through.
std::unique_ptr<vorn::Renderable> transfer_renderable(const PyTransfer& t) {
  return std::make_unique<tr::Transfer>(locked(t, [](tr::Transfer& core) { return core; }));
}

// engine_list already builds an independent object, so it is handed over without a second copy.
std::unique_ptr<vorn::Renderable> transfers_renderable(const PyTransfers& t) { return engine_list(t); }

// Built once on first use. The steps that take a time are instances of timed_step and
// counted_step, one for each engine method, so a new step of either shape needs only an entry
// here. `total` is the only attribute with a setter.
const py::Class<PyTransfer>& transfer_class() {
  static const py::Class<PyTransfer> cls(
      "pyvorn.ext.transfer.Transfer",
      "`Transfer(name, *, direction=\"download\", total=None, max_attempts=None, rate_window=5,\n"
      "bar_width=24, symbols=\"unicode\", clock=None)`: one\ndownload or upload: size, rate, ETA, retries, "
      "and a final state.",
      {
          py::init<&transfer_new>("Transfer(name, *, direction=\"download\", total=None, max_attempts=None, "
                                  "rate_window=None, bar_width=24, symbols=\"unicode\", clock=None)"),
          py::method<&timed_step<&tr::Transfer::start>>("start", "start($self, *, now=None)", "Mark the transfer active, at `now` (seconds of the clock) or the clock's\n" "time when None."),
          py::method<&timed_step<&tr::Transfer::pause>>("pause", "pause($self, *, now=None)", "Pause the transfer, at `now` or the clock's time when None."),
          py::method<&counted_step<&tr::Transfer::set_completed>>("update", "update($self, nbytes, *, now=None)",
                                                                 "Set the completed byte count."),
          py::method<&counted_step<&tr::Transfer::advance>>("advance", "advance($self, nbytes, *, now=None)",
                                                           "Count `nbytes` more."),
          py::method<&transfer_retry>("retry", "retry($self, reason)",
                                      "Record a failed attempt; `False` when there are no attempts left\n"
                                      "(the transfer failed)."),
          py::method<&timed_step<&tr::Transfer::finish>>("finish", "finish($self, *, now=None)", "Mark the transfer finished, at `now` or the clock's time when None."),
          py::method<&transfer_fail>("fail", "fail($self, reason)", "Mark the transfer failed for `reason`, with no retry."),
          py::method<&transfer_cancel>("cancel", "cancel($self)", "Mark the transfer cancelled (nothing changes once it has ended)."),
          py::method<&transfer_task_fields>("task_fields", "task_fields($self)",
                                            "The fields to update a `Progress` task with, as a dict\n"
                                            "(`total`, `completed`, `description`): use as\n"
                                            "`progress.update(task_id, **transfer.task_fields())`."),
          py::method<&transfer_wrap_reader>("wrap_reader", "wrap_reader($self, file, *, cancel=None)",
                                            "Wrap a binary file object so reads count toward this transfer (and\n"
                                            "finish it at end of file)."),
          py::method<&transfer_wrap_writer>("wrap_writer", "wrap_writer($self, file, *, cancel=None)",
                                            "Wrap a binary file object so writes count toward this transfer."),
          py::getter<&transfer_name>("name", ""),
          py::getter<&transfer_direction>("direction", ""),
          py::property<&transfer_total, &transfer_set_total>("total", ""),
          py::getter<&transfer_completed>("completed", ""),
          py::getter<&transfer_attempt>("attempt", ""),
          py::getter<&transfer_state>("state", "`active`, `paused`, `retrying`, `done`, `failed` or `cancelled`."),
          py::getter<&transfer_finished>("finished", ""),
          py::getter<&transfer_error>("error", ""),
          py::getter<&transfer_fraction>("fraction", "Completed over total (`None` without a total)."),
          py::getter<&transfer_rate>("rate", "Bytes per second over the rate window, while active."),
          py::getter<&transfer_eta>("eta", "Seconds left at the current rate."),
      });
  return cls;
}

// Built once on first use. The class holds references to Python objects, so PyTransfers also
// supplies traverse and clear for the cycle collector. A new `summary` value takes effect the next
// time engine_list builds the list.
const py::Class<PyTransfers>& transfers_class() {
  static const py::Class<PyTransfers> cls(
      "pyvorn.ext.transfer.Transfers",
      "`Transfers(transfers=(), *, summary=False, symbols=\"unicode\")`: several\ntransfers with aligned columns "
      "and an optional summary line. Holds the\n`Transfer` objects, so it shows their latest state.",
      {
          py::init<&transfers_new>("Transfers(transfers=None, *, summary=False, symbols=\"unicode\")"),
          py::method<&transfers_push>("push", "push($self, transfer)", "Add a transfer; returns its index."),
          py::method<&transfers_finished>("finished", "finished($self)",
                                          "Whether every transfer is done, failed or cancelled."),
          py::method<&transfers_rate>("rate", "rate($self)", "The combined rate of the active transfers."),
          py::len<&transfers_len>(),
          py::getitem<&transfers_getitem>(),
          py::property<&transfers_summary, &transfers_set_summary>("summary", "", "summary"),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::status
