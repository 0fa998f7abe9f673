#pragma once
// vorn_interact::tty: the terminal device under the interactive session.
//
// Raw mode on one descriptor with the attributes it had saved for restoring,
// the window size, the terminal device "/dev/tty", and reading with a time-out.
// Everything here works on descriptors and reports failures as OS error texts.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/result.h"

namespace vorn_interact::tty {

// An OS failure: the system's text followed by " (os error N)".
struct IoError {
  std::string message;
  int code = 0;

  static IoError from_errno(int error);
  static IoError with(std::string message, int code = 0) { return {std::move(message), code}; }
  bool operator==(const IoError&) const = default;
};

template <typename T>
using IoResult = vorn::Result<T, IoError>;

// The descriptor keys are read from: 0 when standard input is a terminal,
// else "/dev/tty" opened for reading and writing (kept open), else -1.
int input_fd();
// Raw mode on the input descriptor; the attributes before it are kept for
// raw_off. Nested calls keep the first saved attributes.
IoResult<vorn::Unit> raw_on();
// Puts the saved attributes back; nothing when raw mode is off.
IoResult<vorn::Unit> raw_off();
bool raw_enabled();

// (columns, rows) of the terminal on `fd`, or of the input, output and
// terminal device in turn; none when no query works or the size is 0.
std::optional<std::pair<std::uint16_t, std::uint16_t>> size();

// Waits for input on `fd` for at most `timeout` (none: without limit).
// True when input is ready; an interrupted wait answers false.
IoResult<bool> wait_readable(int fd, std::optional<std::chrono::milliseconds> timeout);
// Reads what is available (at most `max` bytes); empty at end of input.
IoResult<std::string> read_some(int fd, std::size_t max = 4096);

// Writes all of `bytes` to `fd`, retrying interrupted and partial writes.
IoResult<vorn::Unit> write_all(int fd, std::string_view bytes);

// Keeps echo off on the terminal while code that does not watch for job
// control reads a secret line (Python's `getpass`). After Ctrl+Z the shell
// gives the stopped job's terminal back its own modes, echo on; once the job
// is continued (`fg`) every typed character of the secret showed. While a
// guard lives, a continue turns echo off again; when the guard ends, the
// terminal's modes from before it are put back if a continue changed them.
// Guards may nest (only the outermost acts); nothing when there is no terminal.
class EchoKeptOff {
 public:
  EchoKeptOff();
  ~EchoKeptOff();
  EchoKeptOff(const EchoKeptOff&) = delete;
  EchoKeptOff& operator=(const EchoKeptOff&) = delete;
};

}  // namespace vorn_interact::tty
