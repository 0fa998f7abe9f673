// The Python file adapter, the I/O error conversions and the Python classes
// TransferReader and TransferWriter.
#include <mutex>

#include <fmt/format.h>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext/status/classes.h"
#include "pyvorn_native/py/gil.h"

namespace pyvorn_native::ext::status {

namespace tr = vorn_ext::transfer;
using py::Borrowed;
using py::Ref;

namespace {

// PyExc_OSError is a variable that the interpreter fills in at run time. py::Error is given the
// address of this function, so the variable is read when the function is called.
PyObject* os_error_class() { return PyExc_OSError; }

// Kind::Other matters to writer_write, which asks again only after Kind::Interrupted; an error
// built here ends the write.
tr::IoError other_error(std::string message) { return tr::IoError{tr::IoError::Kind::Other, std::move(message), false}; }

// Whether `file` is a raw stream (io.RawIOBase), whose write returns None
// when nothing could be written. An error of the test counts as no.
bool is_raw_stream(Borrowed file) {
  py::Result<Ref> raw = py::import_attr("io", "RawIOBase");
  if (!raw) return false;
  int is = PyObject_IsInstance(file.get(), raw->get());
  if (is < 0) {
    // The instance test can run Python code and raise. The exception must be cleared, because the
    // caller goes on to use the C API and would otherwise do so with an error still set.
    PyErr_Clear();
    return false;
  }
  return is == 1;
}

}  // namespace

// Puts the error back as the interpreter's current exception and lets io_error fetch it again, so
// both routes format it alike.
tr::IoError io_error_of(py::Error error) {
  std::move(error).restore();
  return io_error();
}

// Turns the current Python exception into plain text, so one must be set on entry, and it is
// cleared on return. A ValueError("bad") becomes "ValueError: bad". Each half has its own fallback
// text, so a failing type name or a failing __str__ still leaves a usable message.
tr::IoError io_error() {
  py::Error fetched = py::Error::fetch();
  Ref exc = fetched.instance();
  std::string name = "<unknown>";
  std::string text = "<exception str() failed>";
  if (exc) {
    if (Ref q = Ref::steal(PyType_GetQualName(Py_TYPE(exc.get())))) {
      py::Result<std::string> n = py::str_of(q);
      if (n) name = std::move(*n);
    }
    // A failed name lookup may leave an exception set, and str() below must not run with one
    // pending.
    PyErr_Clear();
    py::Result<std::string> s = py::str_of(exc);
    if (s) text = std::move(*s);
  }
  PyErr_Clear();
  return other_error(fmt::format("{}: {}", name, text));
}

// The way back from a transfer error to a Python exception. Cancellation is singled out first and
// gets its own class; every other kind becomes an OSError carrying the text. A ValueError raised
// by the wrapped file therefore reaches the caller as an OSError whose message starts with
// "ValueError: ".
py::Error transfer_io_error(const tr::IoError& error) {
  if (tr::is_cancelled(error)) return errors::TransferCancelled::new_err("transfer cancelled");
  return py::Error(&os_error_class, error.message);
}

// Makes one read() call and returns what it gave, after checking that it is bytes and no longer
// than n. An empty object is a success; reader_read takes it as the end of the file.
vorn::Result<Ref, tr::IoError> PyFile::read_bytes(std::size_t n) {
  py::Gil gil;
  py::Result<Ref> count = py::checked(PyLong_FromSize_t(n));
  if (!count) return vorn::err(io_error_of(std::move(count).error()));
  py::Result<Ref> got = py::call_method(file_, "read", *count);
  if (!got) return vorn::err(io_error_of(std::move(got).error()));
  // Subclasses of bytes pass this check, and reader_read later converts them. None, which a
  // non-blocking raw stream returns when it has no data, is refused here.
  if (!PyBytes_Check(got->get())) return vorn::err(other_error("read() must return bytes"));
  const Py_ssize_t size = PyBytes_Size(got->get());
  if (size < 0) return vorn::err(io_error());
  if (static_cast<std::size_t>(size) > n)
    return vorn::err(other_error(fmt::format("read() returned {} bytes for a request of {}", size, n)));
  return std::move(*got);
}

// Makes one write() call and interprets its answer, since file-like objects differ in what they
// return. For a 10-byte buffer, 4 means 4 bytes taken, None from an object that is not a raw
// stream means all 10, and so do -1 or a non-integer. 11 is an error. A 0 is passed on, and
// writer_write decides what it means.
tr::IoResult PyFile::write(std::span<const char> buffer) {
  py::Gil gil;
  py::Result<Ref> data = py::checked(PyBytes_FromStringAndSize(buffer.data(), static_cast<Py_ssize_t>(buffer.size())));
  if (!data) return vorn::err(io_error_of(std::move(data).error()));
  py::Result<Ref> got = py::call_method(file_, "write", *data);
  if (!got) return vorn::err(io_error_of(std::move(got).error()));
  if (got->is_none()) {
    if (is_raw_stream(file_))
      return vorn::err(tr::IoError{tr::IoError::Kind::Interrupted, "write() accepted nothing (the stream would block)", false});
    return buffer.size();
  }
  Ref index = Ref::steal(PyNumber_Index(got->get()));
  if (!index) {
    PyErr_Clear();
    return buffer.size();  // not a count
  }
  Ref zero = Ref::steal(PyLong_FromLong(0));
  // The sign is tested on the Python integers, before conversion. PyLong_AsUnsignedLongLong raises
  // OverflowError both for negative and for too large values, yet the first counts as "no count"
  // here and the second as an error.
  const int negative = zero ? PyObject_RichCompareBool(index.get(), zero.get(), Py_LT) : -1;
  if (negative < 0) return vorn::err(io_error());
  if (negative) return buffer.size();  // not a count
  const unsigned long long n = PyLong_AsUnsignedLongLong(index.get());
  // All bits set is both the largest legal value and the failure mark, so only PyErr_Occurred
  // tells them apart. The overflow exception is then cleared in favour of the message below.
  const bool beyond = n == static_cast<unsigned long long>(-1) && PyErr_Occurred();
  if (beyond) PyErr_Clear();
  if (beyond || n > buffer.size())
    return vorn::err(other_error(fmt::format("write() reported more bytes written than the {} it was given", buffer.size())));
  return static_cast<std::size_t>(n);
}

vorn::Result<bool, tr::IoError> PyFile::flush() {
  py::Gil gil;
  py::Result<Ref> method = py::optional_attr(file_, "flush");
  if (!method) return vorn::err(io_error_of(std::move(method).error()));
  // An object without a flush attribute has nothing to flush, and that counts as success.
  if (!*method) return true;
  py::Result<Ref> done = py::call(*method);
  if (!done) return vorn::err(io_error_of(std::move(done).error()));
  return true;
}

// ---- the wrappers

namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;

py::Error released_file() { return py::Error(&os_error_class, "the wrapped file was released"); }

// The cancel check of one counted step: the TransferCancelled error once the
// token is cancelled (the live transfer then becomes cancelled).
template <typename W>
std::optional<py::Error> cancel_check(const W& w) {
  py::Result<bool> cancelled = token_cancelled(w.cancel);
  if (!cancelled) return std::move(cancelled).error();
  if (!*cancelled) return std::nullopt;
  {
    // The transfer object is shared, so its state is changed under its lock. The inner scope
    // releases the lock before the Python exception is made.
    std::lock_guard guard(w.meter.transfer()->lock);
    w.meter.transfer()->transfer.cancel();
  }
  return transfer_io_error(tr::cancelled_error());
}

// Counts the outcome of one file call at the transfer clock's time.
template <typename W>
py::Result<tr::IoResult> count_outcome(W& w, tr::IoResult outcome, bool finish) {
  // Reading the clock can fail with a Python error, so it is done here, where the error can be
  // returned. The meter then gets a clock frozen at that instant.
  py::Result<Duration> now = w.clock.now();
  if (!now) return py::err(std::move(now).error());
  w.meter.set_clock([at = *now] { return at; });
  return w.meter.count(std::move(outcome), finish);
}

// One counted read of at most n bytes: the bytes object the file gave.
py::Result<Ref> counted_read(PyTransferReader& r, std::size_t n) {
  if (std::optional<py::Error> stop = cancel_check(r)) return py::err(std::move(*stop));
  PyFile file(r.file);
  auto got = file.read_bytes(n);
  tr::IoResult outcome = got ? tr::IoResult(static_cast<std::size_t>(PyBytes_Size(got->get())))
                             : tr::IoResult(vorn::err(got.error()));
  // read(0) returns nothing even in the middle of a file, so an empty result may count as the end
  // only when bytes were asked for.
  py::Result<tr::IoResult> counted = count_outcome(r, std::move(outcome), n > 0);
  if (!counted) return py::err(std::move(counted).error());
  if (!*counted) return py::err(transfer_io_error(counted->error()));
  return std::move(*got);
}

py::Result<Ref> reader_read(PyTransferReader& r, std::optional<std::int64_t> size) {
  if (!r.file) return py::err(released_file());
  // A missing size and any negative size both mean "read to the end".
  const std::int64_t want = size.value_or(-1);
  if (want >= 0) {
    py::Result<Ref> got = counted_read(r, static_cast<std::size_t>(want));
    if (!got || PyBytes_CheckExact(got->get())) return got;
    // A bytes subclass is copied into a plain bytes object, so the caller gets exact bytes from
    // either path.
    return py::checked(PyBytes_FromStringAndSize(PyBytes_AsString(got->get()), PyBytes_Size(got->get())));
  }
  std::string all;
  // Only an empty read ends the loop; a short one does not. A file of 150000 bytes that fills each
  // request is read as 65536, 65536, 18928 and 0 bytes. The token is checked before each chunk, so
  // a long read can be cancelled between chunks.
  for (;;) {
    py::Result<Ref> got = counted_read(r, READ_CHUNK);
    if (!got) return got;
    const Py_ssize_t n = PyBytes_Size(got->get());
    if (n <= 0) break;
    all.append(PyBytes_AsString(got->get()), static_cast<std::size_t>(n));
  }
  return py::checked(PyBytes_FromStringAndSize(all.data(), static_cast<Py_ssize_t>(all.size())));
}

Ref reader_enter(Borrowed self) { return Ref::borrow(self); }
Ref writer_enter(Borrowed self) { return Ref::borrow(self); }
// Returning false from __exit__ lets an exception from the with block carry on. The file is
// neither closed nor released here.
bool reader_exit(PyTransferReader&, Borrowed) { return false; }

// `data` as bytes: a str as UTF-8, anything else through bytes().
py::Result<Ref> data_bytes(Borrowed data) {
  if (PyUnicode_Check(data.get())) {
    Py_ssize_t n = 0;
    // The pointer belongs to the str object and stays valid while that lives. The explicit length
    // keeps embedded zero bytes, and a str with lone surrogates fails here because UTF-8 cannot
    // encode it.
    const char* s = PyUnicode_AsUTF8AndSize(data.get(), &n);
    if (!s) return py::err(py::Error::fetch());
    return py::checked(PyBytes_FromStringAndSize(s, n));
  }
  py::Result<Ref> b = py::checked(PyBytes_FromObject(data.get()));
  if (!b) return py::err(std::move(b).error().while_processing("data"));
  return b;
}

// Repeats the file's write() until everything is taken, so a short write is not passed on to the
// caller. If 10 bytes go out as 4 and then 6, the result is 10. The result counts encoded bytes,
// so writing "é" returns 2. Empty data returns 0 without a file call or a cancel check.
py::Result<std::size_t> writer_write(PyTransferWriter& w, Borrowed data) {
  if (!w.file) return py::err(released_file());
  py::Result<Ref> bytes = data_bytes(data);
  if (!bytes) return py::err(std::move(bytes).error());
  const char* base = PyBytes_AsString(bytes->get());
  const std::size_t size = static_cast<std::size_t>(PyBytes_Size(bytes->get()));
  std::size_t done = 0;
  int blocked = 0;
  while (done < size) {
    if (std::optional<py::Error> stop = cancel_check(w)) return py::err(std::move(*stop));
    PyFile file(w.file);
    tr::IoResult outcome = file.write(std::span<const char>(base + done, size - done));
    py::Result<tr::IoResult> counted = count_outcome(w, std::move(outcome), false);
    if (!counted) return py::err(std::move(counted).error());
    if (!*counted) {
      // A raw stream that would block is asked once more.
      if (counted->error().kind == tr::IoError::Kind::Interrupted && ++blocked < 2) continue;
      return py::err(transfer_io_error(counted->error()));
    }
    blocked = 0;
    // A file that keeps taking 0 bytes would otherwise keep this loop running for good.
    if (counted->value() == 0) return py::err(py::Error(&os_error_class, "failed to write whole buffer"));
    done += counted->value();
  }
  return size;
}

// The token is checked before the file, so a cancelled transfer reports cancellation even if the
// file has been released. A flush moves no bytes and is not passed to the meter.
py::Result<py::Unit> writer_flush(PyTransferWriter& w) {
  if (std::optional<py::Error> stop = cancel_check(w)) return py::err(std::move(*stop));
  if (!w.file) return py::err(released_file());
  PyFile file(w.file);
  auto done = file.flush();
  if (!done) return py::err(transfer_io_error(done.error()));
  return py::Unit{};
}

// Flushes whether or not the with block raised, since the exception arguments are not looked at. A
// failed flush or a cancelled token therefore raises on leaving the block; otherwise false lets
// the block's own exception carry on.
py::Result<bool> writer_exit(PyTransferWriter& w, Borrowed) {
  py::Result<py::Unit> flushed = writer_flush(w);
  if (!flushed) return py::err(std::move(flushed).error());
  return false;
}

}  // namespace

// Reports the held Python references to the garbage collector and stops at the first nonzero
// result, as its protocol asks.
int PyTransferReader::traverse(visitproc visit, void* arg) const {
  if (int r = file.visit(visit, arg)) return r;
  return cancel.visit(visit, arg);
}
// The references are moved into locals first and dropped at the end of the function. Dropping one
// can run Python code that reaches this object again; it then finds both members already empty,
// and reader_read answers with released_file.
void PyTransferReader::clear() {
  Ref f, c;
  f.swap(file);
  c.swap(cancel);
}
int PyTransferWriter::traverse(visitproc visit, void* arg) const {
  if (int r = file.visit(visit, arg)) return r;
  return cancel.visit(visit, arg);
}
void PyTransferWriter::clear() {
  Ref f, c;
  f.swap(file);
  c.swap(cancel);
}

const py::Class<PyTransferReader>& transfer_reader_class() {
  static const py::Class<PyTransferReader> cls(
      "pyvorn.ext.transfer.TransferReader", "A file wrapper counting what is read: `Transfer.wrap_reader(file)`.",
      {
          py::method<&reader_read>("read", "read($self, size=...)",
                                   "Read up to `size` bytes (all that is left with `-1`)."),
          py::method<&reader_enter>("__enter__", "__enter__($self)", ""),
          py::method<&reader_exit>("__exit__", "__exit__($self, *_args)", ""),
      });
  return cls;
}

const py::Class<PyTransferWriter>& transfer_writer_class() {
  static const py::Class<PyTransferWriter> cls(
      "pyvorn.ext.transfer.TransferWriter", "A file wrapper counting what is written: `Transfer.wrap_writer(file)`.",
      {
          py::method<&writer_write>("write", "write($self, data)",
                                    "Write `data` (`bytes`, or `str` as UTF-8); returns the bytes written."),
          py::method<&writer_flush>("flush", "flush($self)", "Flush the underlying file."),
          py::method<&writer_enter>("__enter__", "__enter__($self)", ""),
          py::method<&writer_exit>("__exit__", "__exit__($self, *_args)", ""),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::status
