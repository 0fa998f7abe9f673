#pragma once
// Argument words and their raw bytes.
//
// Words that are not valid UTF-8 travel as escaped text: a leading NUL, valid
// runs copied with "\" written "\x5C", and each invalid byte written "\xHH"
// (upper-case hexadecimal). The process-wide RAW_ARGS table maps each escaped
// text back to its bytes, so a file named by such a word is opened under its
// own name. Runs are serialised by the run lock; the table has its own mutex.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_cli {

// The escaped text of `bytes` (always marked, even for valid input).
std::string escaped_path(std::string_view bytes);

// Converts the raw argument words of a run (valid UTF-8 unchanged, others
// escaped) and replaces the whole RAW_ARGS table with the new run's entries.
std::vector<std::string> remember_raw_args(std::span<const std::string> raw);

// The text form of a path found by the program itself, recorded when escaped.
std::string path_arg(std::string_view bytes);

// The file-system bytes for a text word: the recorded raw bytes of an escaped
// word, else the word's own bytes.
std::string fs_path(std::string_view text);

// The text to show for a word: a recorded escaped word's bytes decoded with
// U+FFFD for each invalid sequence; any other word unchanged.
std::string text_arg(std::string_view text);

}  // namespace vorn_cli
