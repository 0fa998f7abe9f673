#pragma once
// Safe forms of names, sizes and coloured text inside the command line's
// output and messages.

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn_cli::controls {

// The cleaned form of a message: NUL characters removed, then every other
// control character and every bidirectional formatting character made visible
// (sanitize_terminal_and_bidi_controls), so no escape sequence from a file
// name, URL or file reaches the terminal and no name turns the text around it.
// Tab and line feed stay: a message may span lines. Idempotent.
std::string shown(std::string_view text);

// The form of a name (a file name, URL, directory or other word of the user
// or of a file) inside a message, a plan or a header: shown(), with line
// feeds and tabs made visible too (U+240A, U+2409), so that a name never
// starts or forges a line of its own. Idempotent. Every name put into a
// message goes through this.
std::string name(std::string_view text);

// A byte count for messages: "{} MiB" for whole MiB, else "{} KiB" for whole
// KiB from 1024 on, else "{} bytes".
std::string size(std::uint64_t bytes);

// Untrusted text made inert except for its colours, for the ANSI decoder
// (vorn::from_ansi, vorn::AnsiDecoder) to turn into styles: each complete SGR
// sequence (ESC "[", then only digits, ";" and ":", then "m") is kept as it
// is; every other control character and escape sequence is made visible as
// sanitize_terminal_controls makes it (an ESC becomes U+241B and what follows
// it stays as text). Tab and line feed stay, and carriage returns too with
// `keep_carriage_returns` (a terminal's overwrite, as in notebook streams).
// Linear in the length; text without ESC is sanitize_terminal_controls'.
std::string keep_colors(std::string_view text, bool keep_carriage_returns = false);

// As keep_colors with carriage returns kept, but every escape sequence the
// ANSI decoder reads is kept for it to read (OSC up to ESC "\" on its line,
// CSI, ESC and one character): links become links and the sequences it drops
// are dropped, as from_ansi reads the text. Other controls are made visible.
std::string keep_escapes(std::string_view text);

// The length of the complete SGR sequence at `at` (where `text[at]` is ESC:
// "[", only digits, ";" and ":", then "m"), or 0.
std::size_t sgr_length(std::string_view text, std::size_t at);

// Text formatted for a printer by backspacing (as man and nroff write it for
// a pager) with its overstrikes as the styles they mean, as SGR sequences:
// a character struck again with itself is bold, one struck with "_" is
// underlined, and of two different characters the later stands. A
// backspace that joins no two characters stays as it is. Valid UTF-8 in,
// linear in the length; text without a backspace comes back as it is.
std::string overstrikes_as_styles(std::string_view text);

}  // namespace vorn_cli::controls
