#pragma once
// The option parser: argument words to the options record.
//
// Every option is one whole word matched exactly; its value is the next word,
// taken unconditionally; "--" ends the options. The words arrive classified
// (words.h), so the parser agrees with every step before it on what is an
// option, a value and a positional word. Parsing stops at the first
// error. After the scan, the consistency checks run in a fixed order and the
// mode-dependent defaults are decided.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorn_cli/options.h"

namespace vorn_cli {

// The command-line program's own version (the Python module keeps its own
// `__version__`).
inline constexpr std::string_view VERSION = "0.0.15";

struct ParseOutcome {
  enum class Kind : std::uint8_t { Record, Finished, Error };
  Kind kind = Kind::Error;
  Cli cli;
  // The usage error, without " (try --help)"; when finished, the failure to
  // write the help or version text, if any.
  std::string message;
};

class CommandWords;

// Parses the combined words (configuration words first, then the user's), as
// their reading (words.h) classified them. `--help` and `--version` write to
// standard output and finish. With `input_waiting` (standard input is a pipe
// or a file, not a terminal), a run that names no resource and no mode reads
// standard input as `-` instead of showing the capability demo.
ParseOutcome parse_inner(const CommandWords& line, bool input_waiting = false);
ParseOutcome parse_inner(std::span<const std::string> words, bool input_waiting = false);

// The decorations, exports and paging that a streamed, animated or pictured
// output (and the capability demo) cannot take: the message for the first one
// given, or none. The parser asks it of the mode the words name; the view
// command asks it again of the mode a file's kind hands it to.
std::optional<std::string> excluded_decoration(const Cli& cli, RenderMode resolved, bool demo, bool paging,
                                               bool theme_file_given);

// True when standard input is a pipe, a socket or a regular file: data was
// handed to the run. A terminal or a device such as /dev/null is not.
bool stdin_holds_input();

}  // namespace vorn_cli
