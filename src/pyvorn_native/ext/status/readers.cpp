// The status group's argument readers and its links to the workflow classes.
#include <cmath>

#include <fmt/format.h>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/status/classes.h"
#include "vorn/protocol.h"

namespace pyvorn_native::ext::status {

namespace {

constexpr std::string_view SYMBOL_NAMES[] = {"unicode", "ascii", "words"};
constexpr std::string_view STATUS_NAMES[] = {"ok", "warning", "error", "info", "pending", "skipped"};
constexpr std::string_view TOAST_NAMES[] = {"line", "panel"};


// The workflow class `name` of the native module, or null when this build
// has none.
py::Result<py::Ref> workflow_class(const char* name) {
  py::Result<py::Ref> module = py::import("pyvorn._native");
  if (!module) return module;
  return py::optional_attr(*module, name);
}

// `obj` when it is an instance of the workflow class `name`, else TypeError
// with the note naming `param`.
py::Result<py::Ref> workflow_instance(py::Borrowed obj, const char* name, const char* param) {
  py::Result<py::Ref> cls = workflow_class(name);
  if (!cls) return cls;
  if (*cls) {
    int is = PyObject_IsInstance(obj.get(), cls->get());
    if (is < 0) return py::err(py::Error::fetch());
    if (is) return py::Ref::borrow(obj);
  }
  py::Error e = py::not_an_instance(obj, name);
  e.while_processing(param);
  return py::err(std::move(e));
}

}  // namespace

py::Result<SymbolSet> symbol_set(std::string_view name) {
  auto i = common::match_name(name, SYMBOL_NAMES, "symbols");
  if (!i) return py::err(std::move(i).error());
  return static_cast<SymbolSet>(*i);
}

py::Result<vorn_ext::notify::Status> status_kind(std::string_view name) {
  auto i = common::match_name(name, STATUS_NAMES, "status");
  if (!i) return py::err(std::move(i).error());
  return static_cast<vorn_ext::notify::Status>(*i);
}

py::Result<vorn_ext::notify::Toast> toast_style(std::string_view name) {
  auto i = common::match_name(name, TOAST_NAMES, "toast style");
  if (!i) return py::err(std::move(i).error());
  return static_cast<vorn_ext::notify::Toast>(*i);
}

py::Result<Duration> duration_arg(py::Borrowed obj) {
  py::Result<common::Duration> d = common::seconds(obj);
  if (!d) return py::err(std::move(d).error());
  return Duration{d->seconds, d->nanos};
}

double to_seconds(Duration d) { return static_cast<double>(d.seconds) + static_cast<double>(d.nanos) / 1e9; }

py::Result<py::Ref> cancel_arg(py::Borrowed obj) {
  if (!obj || obj.is_none()) return py::Ref();
  return workflow_instance(obj, "CancelToken", "cancel");
}

namespace {

// `obj.name`, called when it is a method (the workflow classes offer a
// property; a method of the same name reads the same).
py::Result<py::Ref> read_member(py::Borrowed obj, const char* name) {
  py::Result<py::Ref> value = py::getattr(obj, name);
  if (!value || !PyCallable_Check(value->get())) return value;
  return py::call(*value);
}

}  // namespace

py::Result<bool> token_cancelled(const py::Ref& token) {
  if (!token) return false;
  py::Result<py::Ref> flag = read_member(token, "is_cancelled");
  if (!flag) return py::err(std::move(flag).error());
  return py::truth(*flag);
}

py::Result<py::Ref> clock_arg(py::Borrowed obj) {
  if (!obj || obj.is_none()) return py::Ref();
  return workflow_instance(obj, "ManualClock", "clock");
}

py::Result<Duration> TimeSource::now() const {
  if (manual) {
    py::Result<py::Ref> t = read_member(manual, "now");
    if (!t) return py::err(std::move(t).error());
    return duration_arg(*t);
  }
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin).count();
  if (nanos <= 0) return Duration{};
  return Duration{static_cast<std::uint64_t>(nanos / 1'000'000'000), static_cast<std::uint32_t>(nanos % 1'000'000'000)};
}

}  // namespace pyvorn_native::ext::status
