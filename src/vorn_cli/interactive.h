#pragma once
// The prompt commands of the command line: choose, filter, input, confirm,
// pager, write, file, color, asset and explore.
//
// Each asks one thing through an interactive component drawn on standard
// error (the pager alone on standard output, in the alternate screen), reads
// its keys from the terminal device even when standard input is a pipe, and
// prints only the answer on standard output, each answer line followed by a
// line feed. Exit statuses: 0 answered (also when the reader of standard
// output went away), 1 cancelled or answered no, 2 usage error, 3 input, read
// or write failure, or no terminal where one is needed, 130 Ctrl+C.
//
// The words of a prompt command are read here, not by the main option
// parser: "--name=value" is accepted, every option is checked against the
// command's own list, and the driver's --help, --no-color, --no-config,
// --machine-json, --report VALUE and "--" are understood.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"

namespace vorn_ext::cli_doc {
struct CommandSpec;
}

namespace vorn_cli::interactive {

// The settings of one prompt command, as its words give them.
struct Args {
  std::string name;
  std::vector<std::string> positionals;
  std::optional<std::uint64_t> height;
  std::optional<std::uint64_t> char_limit;
  std::vector<std::string> selected;
  std::vector<std::string> extensions;
  std::optional<std::string> header, preview, value, prompt, placeholder, default_, affirmative, negative, search;
  // "hex", "name" or "rgb" (color).
  std::optional<std::string> format;
  // "emoji", "box", "spinner" or "micro" (asset).
  std::optional<std::string> kind;
  // The data format of explore, by name ("json", ...); none detects it.
  std::optional<std::string> data_format;
  bool multi = false, password = false, required = false, mouse = false, show_line_numbers = false, all = false,
       directory = false, file = false, icons = false, no_color = false;
  bool print_value = false;
  bool micro_project = false;
};

// What a command body returns: without a message, `code` is the exit status
// itself; with one, `code` is the failure class (ExitClass, report.h).
struct RunResult {
  std::uint8_t code = 0;
  std::optional<std::string> message;

  static RunResult status(std::uint8_t code) { return {code, std::nullopt}; }
  static RunResult usage(std::string message) { return {1, std::move(message)}; }
  static RunResult input(std::string message) { return {2, std::move(message)}; }
};

// The ten command descriptions in the order choose, filter, input, confirm,
// pager, write, file, color, asset, explore.
std::vector<vorn_ext::cli_doc::CommandSpec> commands();

// The prompt command the words ask for: the first word that is not an option
// (the driver's reading, words.h), when it is exactly one of the ten names.
std::optional<std::string> requested(std::span<const std::string> words);

// Reads the words into the settings of command `name` (the command word
// itself skipped once); an error is the usage message without " (try
// --help)".
vorn::Result<Args, std::string> parse(std::string_view name, std::span<const std::string> words);

// Runs prompt command `name` with its words and returns the exit status; the
// help of the command when "--help" comes before any "--".
std::uint8_t dispatch(std::string_view name, std::span<const std::string> words);

// The value in its quoted form for messages: double quotes, with \" \\ \n \r
// \t \0 and other control characters as \u{HEX}.
std::string quoted(std::string_view text);

// Standard input read to its end, at most 64 MiB, invalid UTF-8 replaced by
// U+FFFD; "could not read standard input: {}" or "standard input is over the
// 64 MiB limit" as an input failure.
vorn::Result<std::string, RunResult> read_stdin();
// The same for an open file descriptor, named `name` in messages; the raw
// bytes. The descriptor is closed in every case.
vorn::Result<std::string, RunResult> read_bounded(int fd, std::string_view name);
// Writes the answer to standard output; a reader that went away is success,
// any other failure "could not write the answer: {}".
std::optional<RunResult> write_stdout(std::string_view text);

// The limit of standard input and of a named file.
inline constexpr std::size_t INPUT_LIMIT = 64u << 20;
// The most lines that split_items and split_lines take by default.
inline constexpr std::size_t LINE_LIMIT = 1'000'000;

// The lines of `text` as choose and filter read them: split at "\n", one "\r"
// before each removed, a last line without "\n" kept, no empty item after a
// final "\n"; none when there are more than `limit` of them.
std::optional<std::vector<std::string>> split_items(std::string_view text, std::size_t limit = LINE_LIMIT);
// The same lines as views into `text`.
std::optional<std::vector<std::string_view>> split_lines(std::string_view text, std::size_t limit = LINE_LIMIT);

}  // namespace vorn_cli::interactive
