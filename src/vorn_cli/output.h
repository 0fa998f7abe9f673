#pragma once
// Writing the command line's text to standard output and standard error.

#include <optional>
#include <string>
#include <string_view>

namespace vorn_cli {

// The system's text for an error number followed by the number, as every
// operating-system failure reads: "No such file or directory (os error 2)".
std::string os_error(int code);

// A failed write: the system's error number and its text with the number
// ("No space left on device (os error 28)").
struct WriteError {
  int code = 0;
  std::string text;
  // The reader of the pipe went away (EPIPE).
  bool broken_pipe() const;
};

// Writes all of `text` to standard output in one locked run of write calls
// (retrying interrupted calls); the C stdio buffer is flushed first so output
// keeps its order.
std::optional<WriteError> write_stdout_checked(std::string_view text);
// The same, for a render's output: a write that Ctrl+C cuts short (a slow
// terminal, a reader that waits) stops there when the thread's interrupt
// check asks to stop, and throws vorn::interrupt::Interrupted; on a terminal
// the styles, a hyperlink and a hidden cursor the text turned on are put back
// first.
std::optional<WriteError> write_stdout_interruptible(std::string_view text);
// The same as write_stdout_checked, with the error's text alone.
std::optional<std::string> write_stdout(std::string_view text);

// Writes all of `text` to standard error; failures are ignored.
void write_stderr(std::string_view text);

// `authoring::out`'s behaviour for command output: writes `text` to standard
// output under the output lock, ignoring a failed write.
void out(std::string_view text);

}  // namespace vorn_cli
