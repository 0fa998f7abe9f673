// The native values of the status group's Python classes: transfers and
// their file wrappers ("pyvorn.ext.transfer"), retries, rate limits and
// countdowns ("pyvorn.ext.countdown") and notifications ("pyvorn.ext.notify"),
// with the argument readers they share.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "vorn_ext/countdown.h"
#include "vorn_ext/live.h"
#include "vorn_ext/notify.h"
#include "vorn_ext/transfer.h"

namespace pyvorn_native::ext::status {

using Duration = vorn_ext::format::Duration;
using SymbolSet = vorn_ext::a11y::policy::SymbolSet;

// ---- readers

// "unicode", "ascii" or "words" (ASCII capitals lowered, "-" read as "_");
// else ValueError "invalid symbols {quoted}; expected unicode, ascii, words".
py::Result<SymbolSet> symbol_set(std::string_view name);
// "ok", "warning", "error", "info", "pending" or "skipped", read the same way;
// else ValueError "invalid status {quoted}; expected ok, warning, ...".
py::Result<vorn_ext::notify::Status> status_kind(std::string_view name);
// "line" or "panel"; else ValueError "invalid toast style {quoted}; expected
// line, panel".
py::Result<vorn_ext::notify::Toast> toast_style(std::string_view name);
// The extension layer's duration converter, as an engine duration.
py::Result<Duration> duration_arg(py::Borrowed obj);
double to_seconds(Duration d);

// ---- the workflow classes this group takes as arguments

// A `cancel=` argument: None or absent gives none; a CancelToken of the
// workflow group is kept (a new reference); anything else raises TypeError
// naming the argument "cancel".
py::Result<py::Ref> cancel_arg(py::Borrowed obj);
// Whether a token kept by cancel_arg is cancelled (it or an ancestor); a null
// token never is. Runs Python code: call without any engine lock held.
py::Result<bool> token_cancelled(const py::Ref& token);
// A `clock=` argument: None gives none; a ManualClock of the workflow group
// is kept; anything else raises TypeError naming "clock".
py::Result<py::Ref> clock_arg(py::Borrowed obj);

// Where a transfer reads the time: a ManualClock's count, or the monotonic
// time since the transfer was made.
struct TimeSource {
  py::Ref manual;
  std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  // The current time on this source (the manual clock's `now()`, which runs
  // Python code).
  py::Result<Duration> now() const;
};

// ---- transfers

struct PyTransfer {
  std::shared_ptr<vorn_ext::transfer::SharedTransfer> shared;
  TimeSource clock;
};

// A wrapped Python file and the meter its bytes are counted through.
// The meter holds the shared transfer; its clock is set to the transfer
// clock's reading before each count.
struct PyTransferReader {
  py::Ref file;
  vorn_ext::transfer::Meter meter;
  TimeSource clock;
  py::Ref cancel;  // a CancelToken, or null
  int traverse(visitproc visit, void* arg) const;
  void clear();
};
struct PyTransferWriter {
  py::Ref file;
  vorn_ext::transfer::Meter meter;
  TimeSource clock;
  py::Ref cancel;
  int traverse(visitproc visit, void* arg) const;
  void clear();
};

struct PyTransfers {
  std::vector<py::Ref> transfers;  // Transfer objects, in the order added
  bool summary = false;
  SymbolSet symbols = SymbolSet::Unicode;
  int traverse(visitproc visit, void* arg) const;
  void clear();
};

const py::Class<PyTransfer>& transfer_class();
const py::Class<PyTransfers>& transfers_class();
const py::Class<PyTransferReader>& transfer_reader_class();
const py::Class<PyTransferWriter>& transfer_writer_class();
// A copy of the engine transfer taken under its lock, boxed.
std::unique_ptr<vorn::Renderable> transfer_renderable(const PyTransfer& t);
// The engine list built from copies of the held transfers.
std::unique_ptr<vorn::Renderable> transfers_renderable(const PyTransfers& t);

// ---- the Python file adapter

// One Python file object used by a transfer reader or writer. Each call takes
// the interpreter lock for its length. A read hands back the bytes object the
// file gave (no copy through a buffer).
class PyFile {
 public:
  explicit PyFile(py::Ref file) : file_(std::move(file)) {}

  // `file.read(n)`: the bytes object it returned (at most n bytes), or the
  // I/O error: the exception's display text when it raised, "read() must
  // return bytes" for another result, and an error (never a silent cut) when
  // it returned more than n bytes.
  vorn::Result<py::Ref, vorn_ext::transfer::IoError> read_bytes(std::size_t n);
  // `file.write(bytes)`: the count the file accepted. A count above the
  // buffer's length is an error; None from a raw stream (io.RawIOBase, whose
  // None means that nothing could be written) counts as 0; None or another
  // non-count from any other object counts as the whole buffer.
  vorn_ext::transfer::IoResult write(std::span<const char> buffer);
  // `file.flush()` when the object has that attribute.
  vorn::Result<bool, vorn_ext::transfer::IoError> flush();

 private:
  py::Ref file_;
};

// The current Python exception as an I/O error: "{qualified type name}:
// {str()}" ("<exception str() failed>" after the colon when str() fails).
vorn_ext::transfer::IoError io_error();
// io_error of `error` (which is raised and fetched again).
vorn_ext::transfer::IoError io_error_of(py::Error error);
// An I/O error at the Python boundary: TransferCancelled "transfer cancelled"
// for the cancelled meter's error, else OSError with the error's text.
py::Error transfer_io_error(const vorn_ext::transfer::IoError& error);

// ---- countdowns

struct PyBackoff {
  vorn_ext::countdown::Backoff core{Duration{}};
};
struct PyRetryStatus {
  vorn_ext::countdown::RetryStatus core;
};
struct PyRateLimit {
  vorn_ext::countdown::RateLimit core;
};
struct PyCountdownBar {
  vorn_ext::countdown::CountdownBar core{Duration{}, Duration{}};
};

const py::Class<PyBackoff>& backoff_class();
const py::Class<PyRetryStatus>& retry_status_class();
const py::Class<PyRateLimit>& rate_limit_class();
const py::Class<PyCountdownBar>& countdown_bar_class();
std::unique_ptr<vorn::Renderable> retry_status_renderable(const PyRetryStatus& s);
std::unique_ptr<vorn::Renderable> rate_limit_renderable(const PyRateLimit& r);
std::unique_ptr<vorn::Renderable> countdown_bar_renderable(const PyCountdownBar& b);
// remaining_label, then countdown_wait (two tables: the registration puts
// classes between them).
const py::Functions& remaining_label_functions();
const py::Functions& countdown_wait_functions();

// ---- notifications

struct PyNotification {
  vorn_ext::notify::Notification core;
};
struct PyNotifications {
  vorn_ext::notify::Notifications core;
  // Entry k: the engine id of push number k.
  std::vector<vorn_ext::notify::NotificationId> ids;
  // The live coordinator's region showing the stack, while it has one.
  std::optional<vorn_ext::live::RegionId> region;
  // Threads pushing while another presents take turns (py/turn.h).
  py::Turn turn_;
  py::Turn& turn() { return turn_; }
};

const py::Class<PyNotification>& notification_class();
const py::Class<PyNotifications>& notifications_class();
std::unique_ptr<vorn::Renderable> notification_renderable(const PyNotification& n);
std::unique_ptr<vorn::Renderable> notifications_renderable(const PyNotifications& n);

}  // namespace pyvorn_native::ext::status
