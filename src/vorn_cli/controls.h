#pragma once
// Safe forms of names and sizes inside the command line's messages.

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn_cli::controls {

// The cleaned form of a message, name or label: NUL characters removed, then
// every other control character made visible (sanitize_terminal_controls), so
// no escape sequence from a file name, URL or file reaches the terminal.
// Idempotent.
std::string shown(std::string_view text);

// A byte count for messages: "{} MiB" for whole MiB, else "{} KiB" for whole
// KiB from 1024 on, else "{} bytes".
std::string size(std::uint64_t bytes);

}  // namespace vorn_cli::controls
