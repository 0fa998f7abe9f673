#pragma once
// Making untrusted text inert for a terminal.
//
// Control characters become visible: C0 controls and DEL as their Unicode
// Control Pictures symbols (U+2400 + code, U+2421 for DEL), C1 controls and
// the bidirectional formatting characters as "\u{XXXX}" escapes (upper-case
// hexadecimal, at least four digits). Malformed UTF-8 bytes become U+FFFD.
// Every function is linear in its input and never fails.

#include <string>
#include <string_view>

#include "vorn/utf8.h"

namespace vorn_ext::sanitize {

// Every control character except tab and line feed made visible; text without
// such characters is returned unchanged.
std::string sanitize_terminal_controls(std::string_view text);
// Whether sanitize_terminal_controls would change `text` (so that a caller
// holding a large text need not copy it when it is clean).
inline bool has_terminal_controls(std::string_view text) {
  return vorn::utf8::terminal_safe_prefix(text) != text.size();
}

// sanitize_terminal_controls, and the twelve bidirectional formatting
// characters (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) as escapes.
std::string sanitize_terminal_and_bidi_controls(std::string_view text);
// Whether sanitize_terminal_and_bidi_controls would change `text`.
bool has_terminal_or_bidi_controls(std::string_view text);
// sanitize_terminal_and_bidi_controls, then line feed and tab as U+240A and
// U+2409, so the result is one line.
std::string sanitize_single_line(std::string_view text);

// Prepares text for the engine's ANSI decoder: tab, line feed, carriage
// return and complete CSI sequences are kept; OSC strings (ended by BEL or
// ESC \), DCS, SOS, PM and APC strings (ended by ESC \ on their line),
// character-set selections ("ESC (") and the other two-character escapes are
// dropped; a stray ESC becomes U+241B; every other control is
// made visible as sanitize_terminal_controls does.
std::string sanitize_ansi_for_decoder(std::string_view text);

// Whether c is one of the twelve bidirectional formatting characters.
bool is_bidi_control(char32_t c);
// The byte offset of the first of them in `text`, or its size when it holds
// none (a fast search: each begins with the byte 0xD8 or 0xE2).
std::size_t find_bidi_control(std::string_view text);
// `text` with each of them written as its escape, as
// sanitize_terminal_and_bidi_controls writes them, and nothing else changed.
std::string escape_bidi_controls(std::string_view text);

// `text` in double quotes for a message: double quote, backslash, tab,
// carriage return and line feed backslash-escaped, other control and bidi
// characters as "\u{x}" (lower-case hexadecimal), a malformed byte as U+FFFD.
std::string quote_debug(std::string_view text);

// What a quoting differs in from quote_debug's form.
struct QuoteForm {
  // NUL written "\0" rather than "\u{0}".
  bool nul_as_zero = false;
  // The private-use plane 16 (U+100000 to U+10FFFD) escaped too.
  bool escape_plane_16 = false;
};
std::string quote_debug(std::string_view text, const QuoteForm& form);

}  // namespace vorn_ext::sanitize
