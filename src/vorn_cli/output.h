#pragma once
// Writing the command line's text to standard output and standard error.

#include <optional>
#include <string>
#include <string_view>

namespace vorn_cli {

// Writes all of `text` to standard output in one locked run of write calls
// (retrying interrupted calls); the C stdio buffer is flushed first so output
// keeps its order. Returns the system's error text on failure ("Broken pipe"
// when the reader went away).
std::optional<std::string> write_stdout(std::string_view text);

// Writes all of `text` to standard error; failures are ignored.
void write_stderr(std::string_view text);

// `authoring::out`'s behaviour for command output: writes `text` to standard
// output under the output lock, ignoring a failed write.
void out(std::string_view text);

}  // namespace vorn_cli
