#pragma once
// The documentation commands recognised before the option parser:
// `completions SHELL` and `docs markdown|man [--output DIR]|config`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn_cli {
class CommandWords;
}

namespace vorn_cli::authoring {

struct Outcome {
  enum class Kind : std::uint8_t { Declined, Done, Usage, Failed };
  Kind kind = Kind::Declined;
  // Usage: the message, without " (try --help)".
  std::string message;
  // Failed: the exit status; the report has been written.
  std::uint8_t status = 0;
};

// `json` selects the machine-readable report of a failure to write.
Outcome dispatch(const CommandWords& line, bool json);

// Writes command output; a closed pipe is not a failure, any other write
// error is returned as "cannot write to standard output: {}".
std::optional<std::string> write_output(std::string_view text);

}  // namespace vorn_cli::authoring
