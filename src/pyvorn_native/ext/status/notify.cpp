// The Python classes Notification and Notifications, and the presenting step
// of a stack through a live coordinator.
#include <cmath>
#include <iterator>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/status/classes.h"
#include "pyvorn_native/ext/status/present.h"
#include "vorn_ext/target.h"

namespace pyvorn_native::ext::status {

namespace {

namespace nt = vorn_ext::notify;
namespace live = vorn_ext::live;
using py::Borrowed;
using py::Ref;

// Builds the value behind the Python constructor. The names are checked in the order status,
// symbols, toast, and ttl is converted last, so with several bad arguments the first in this order
// decides the error. Each failure returns early and drops the half-filled `n`.
py::Result<PyNotification> notification_new(std::string message, std::string_view status,
                                            std::optional<std::string> title, Borrowed ttl, std::string_view symbols,
                                            std::string_view toast) {
  PyNotification n;
  n.core.message = std::move(message);
  py::Result<nt::Status> kind = status_kind(status);
  if (!kind) return py::err(std::move(kind).error());
  n.core.status = *kind;
  py::Result<SymbolSet> set = symbol_set(symbols);
  if (!set) return py::err(std::move(set).error());
  n.core.symbols = *set;
  py::Result<nt::Toast> style = toast_style(toast);
  if (!style) return py::err(std::move(style).error());
  n.core.toast = *style;
  n.core.title = std::move(title);
  // A ttl left out (null) and an explicit None both leave `core.ttl` unset, which notification_ttl
  // reports as None. A ttl of 0 is a value, not a missing one, and goes through duration_arg.
  if (ttl && !ttl.is_none()) {
    py::Result<Duration> d = duration_arg(ttl);
    // duration_arg sees only the object, not which parameter it came from, so the note with the
    // name is added here.
    if (!d) return py::err(std::move(d).error().while_processing("ttl"));
    n.core.ttl = *d;
  }
  return n;
}

std::string notification_message(const PyNotification& n) { return n.core.message; }
// The text given to the constructor is not kept; the name is derived from the stored kind.
std::string_view notification_status(const PyNotification& n) { return nt::status_name(n.core.status); }
std::optional<std::string> notification_title(const PyNotification& n) { return n.core.title; }
// A stored ttl of 2 seconds and 500,000,000 nanos reads back as 2.5.
std::optional<double> notification_ttl(const PyNotification& n) {
  if (!n.core.ttl) return std::nullopt;
  return to_seconds(*n.core.ttl);
}

// A plain number of seconds as a duration, with the messages of every other
// duration argument.
py::Result<Duration> float_seconds(Borrowed obj) {
  const double v = PyFloat_AsDouble(obj.get());
  // PyFloat_AsDouble returns -1.0 both for a real -1.0 and on failure, so only a pending Python
  // error tells them apart. A real -1.0 goes on to duration_from_seconds.
  if (v == -1.0 && PyErr_Occurred()) return py::err(py::Error::fetch());
  py::Result<common::Duration> d = common::duration_from_seconds(v);
  if (!d) return py::err(std::move(d).error());
  return Duration{d->seconds, d->nanos};
}

// Builds an empty stack. Options without a value leave the core's own field as it was constructed,
// except default_ttl, where left out and None mean different things.
py::Result<PyNotifications> notifications_new(Borrowed default_ttl, std::size_t max_visible, bool transient,
                                              std::optional<std::string_view> symbols,
                                              std::optional<std::string_view> toast) {
  PyNotifications n;
  // Null means the argument was left out and gives five seconds. None skips both branches, so
  // `default_ttl` keeps the value the core starts with. Treating the two alike would make one of
  // these settings unreachable.
  if (!default_ttl) {
    n.core.default_ttl = Duration{5, 0};
  } else if (!default_ttl.is_none()) {
    py::Result<Duration> d = float_seconds(default_ttl);
    if (!d) return py::err(std::move(d).error().while_processing("default_ttl"));
    n.core.default_ttl = *d;
  }
  n.core.max_visible(max_visible);
  n.core.transient = transient;
  // Without a value the override stays unset; a given name must be one that symbol_set accepts.
  // The toast override below follows the same pattern.
  if (symbols) {
    py::Result<SymbolSet> set = symbol_set(*symbols);
    if (!set) return py::err(std::move(set).error());
    n.core.symbols_override = *set;
  }
  if (toast) {
    py::Result<nt::Toast> style = toast_style(*toast);
    if (!style) return py::err(std::move(style).error());
    n.core.toast_override = *style;
  }
  return n;
}

// Converts the time first, so a bad `now` leaves both the core and `ids` unchanged.
py::Result<std::size_t> notifications_push(PyNotifications& n, const PyNotification& notification, Borrowed now) {
  py::Result<Duration> at = duration_arg(now);
  if (!at) return py::err(std::move(at).error().while_processing("now"));
  // Python gets the position in `ids`, not the core's own id: the first push returns 0, the second
  // 1. Dismissing or expiring erases nothing from `ids`, so a position keeps naming the same
  // notification. Erasing an element would shift all later ids.
  n.ids.push_back(n.core.push(notification.core, *at));
  return n.ids.size() - 1;
}

bool notifications_dismiss(PyNotifications& n, std::uint64_t id) {
  // An id that was never handed out gives False, not an exception, and the check keeps the index
  // below in range.
  if (id >= n.ids.size()) return false;
  return n.core.dismiss(n.ids[id]);
}

py::Result<std::size_t> notifications_expire(PyNotifications& n, Borrowed now) {
  py::Result<Duration> at = duration_arg(now);
  if (!at) return py::err(std::move(at).error().while_processing("now"));
  return n.core.expire(*at);
}

std::optional<double> notifications_next_expiry(const PyNotifications& n) {
  std::optional<Duration> next = n.core.next_expiry();
  if (!next) return std::nullopt;
  return to_seconds(*next);
}

py::Result<Ref> notifications_messages(const PyNotifications& n) { return py::new_str_list(n.core.messages()); }

// Moves the log out of the core and turns it into a Python list. The caller gets either the whole
// log or an error with the log put back, not a part of it.
py::Result<Ref> notifications_take_log(PyNotifications& n) {
  std::vector<nt::Notification> log = n.core.take_log();
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) {
    n.core.log = std::move(log);
    return list;
  }
  for (std::size_t i = 0; i < log.size(); ++i) {
    // `log[i]` is copied, not moved, so `log` stays complete and can go back if a later element
    // fails.
    Ref item = Ref::steal(py::to_python(PyNotification{log[i]}));
    // PyList_Append takes its own reference, and `item` drops its own at the end of each round. A
    // null `item` must be tested first, since it can't be appended.
    if (!item || PyList_Append(list->get(), item.get()) < 0) {
      // Nothing is lost: the log goes back whole.
      py::Error e = py::Error::fetch();
      // Inserting at the front keeps the older toasts ahead of anything in the log by now. If the
      // second of three fails, all three go back, including the first, whose list is dropped.
      n.core.log.insert(n.core.log.begin(), std::make_move_iterator(log.begin()), std::make_move_iterator(log.end()));
      return py::err(std::move(e));
    }
  }
  return list;
}

// Counts the core's entries; toasts waiting in its log are not included.
std::size_t notifications_len(const PyNotifications& n) { return n.core.entries.size(); }

}  // namespace

// Copies the core, so the renderable doesn't depend on the Python object staying alive or
// unchanged.
std::unique_ptr<vorn::Renderable> notification_renderable(const PyNotification& n) {
  return std::make_unique<nt::Notification>(n.core);
}
// A copy of the stack as it is now; a later push or dismiss needs a new renderable to show.
std::unique_ptr<vorn::Renderable> notifications_renderable(const PyNotifications& n) {
  return std::make_unique<nt::Notifications>(n.core);
}

vorn::Result<vorn::Unit, live::LiveError> present_stack(nt::Notifications& stack, live::LiveCoordinator& coordinator,
                                                        const vorn_ext::target::RenderTarget& target,
                                                        std::optional<live::RegionId>& region, Duration now) {
  std::vector<nt::Notification> log = stack.take_log();
  for (std::size_t i = 0; i < log.size(); ++i) {
    const std::vector<vorn::Segment> lines = target.segments(stack.styled(log[i]));
    auto printed = coordinator.print(lines);
    if (!printed) {
      // Only toasts from index `i` on go back. With three toasts and a failure on the second, `i`
      // is 1: the second and third return to the log, and the first, already printed, is not
      // printed again.
      stack.log.insert(stack.log.begin(), std::make_move_iterator(log.begin() + static_cast<std::ptrdiff_t>(i)),
                       std::make_move_iterator(log.end()));
      return vorn::err(std::move(printed).error());
    }
  }
  // Expiry must come before the test for entries: a stack whose last toast has just expired then
  // takes the remove branch.
  stack.expire(now);
  // Takes the id out of `region`. After a removal it stays empty, so the next toast takes the add
  // branch and gets a new region.
  std::optional<live::RegionId> shown = std::exchange(region, std::nullopt);
  if (shown) {
    if (!stack.entries.empty()) {
      auto updated = coordinator.update(*shown, target.segments(stack));
      if (!updated) return vorn::err(std::move(updated).error());
      region = std::move(shown);
    } else {
      auto removed = coordinator.remove(*shown);
      if (!removed) return vorn::err(std::move(removed).error());
    }
  } else if (!stack.entries.empty()) {
    auto added = coordinator.add(target.segments(stack));
    if (!added) return vorn::err(std::move(added).error());
    region = std::move(added).value();
  }
  // Reached also when there was no region to change, and its result becomes the result of the
  // whole step.
  return coordinator.refresh();
}

py::Result<vorn::Result<vorn::Unit, live::LiveError>> present(Borrowed notifications,
                                                              live::LiveCoordinator& coordinator,
                                                              const vorn_ext::target::RenderTarget& target,
                                                              Duration now) {
  PyNotifications* n = py::instance_value<PyNotifications>(notifications);
  if (!n) return py::err(py::not_an_instance(notifications, "Notifications").while_processing("notifications"));
  // Waits for a push of another thread; refused inside one of this thread.
  py::Result<bool> took = n->turn().take();
  if (!took) return py::err(std::move(took).error());
  if (!*took) return py::err(py::already_borrowed());
  // Locals are destroyed in reverse order, so the exclusive borrow ends before the hold on the
  // turn does. Keep the two declarations in this order.
  py::TurnHold turn(n->turn());
  py::ExclusiveBorrow hold(notifications.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  // The region id lives in the Python object, so the next call with the same stack updates the
  // region this one added.
  return present_stack(n->core, coordinator, target, n->region, now);
}

// The function-local static is built on the first call, once even with several threads, and the
// reference stays valid afterwards. Only getters are listed, so Python code can't change a
// notification once it is made.
const py::Class<PyNotification>& notification_class() {
  static const py::Class<PyNotification> cls(
      "pyvorn.ext.notify.Notification",
      "`Notification(message, *, status=\"info\", title=None, ttl=None, symbols=\"unicode\", toast=\"line\")`:\n"
      "a one-line toast (or a small panel).",
      {
          py::init<&notification_new>("Notification(message, *, status=\"info\", title=None, ttl=None, "
                                      "symbols=\"unicode\", toast=\"line\")"),
          py::getter<&notification_message>("message", ""),
          py::getter<&notification_status>("status", ""),
          py::getter<&notification_title>("title", ""),
          py::getter<&notification_ttl>("ttl", ""),
      });
  return cls;
}

// Built once on first use, like notification_class. The `...` shown for default_ttl stands for the
// left-out case, which notifications_new keeps apart from None.
const py::Class<PyNotifications>& notifications_class() {
  static const py::Class<PyNotifications> cls(
      "pyvorn.ext.notify.Notifications",
      "`Notifications(*, default_ttl=5, max_visible=3, transient=True, symbols=None, toast=None)`:\n"
      "a stack of toasts that expire. Not\ntransient (a plain stream), they are logged to print once instead.",
      {
          py::init<&notifications_new>(
              "Notifications(*, default_ttl=..., max_visible=3, transient=True, symbols=None, toast=None)"),
          py::method<&notifications_push>("push", "push($self, notification, now)",
                                           "Show a notification from `now` (seconds); returns its id."),
          py::method<&notifications_dismiss>("dismiss", "dismiss($self, id)",
                                              "Remove a notification early; `False` if it was already gone."),
          py::method<&notifications_expire>("expire", "expire($self, now)",
                                             "Drop the notifications expired at `now`; returns how many."),
          py::method<&notifications_next_expiry>("next_expiry", "next_expiry($self)",
                                                  "When the next notification expires (seconds), if any."),
          py::method<&notifications_messages>("messages", "messages($self)", "The visible notifications' messages."),
          py::method<&notifications_take_log>("take_log", "take_log($self)",
                                               "Take the notifications logged while not transient."),
          py::len<&notifications_len>(),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::status
