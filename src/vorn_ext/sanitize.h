#pragma once
// Making untrusted text inert for a terminal.

#include <string>
#include <string_view>

#include "vorn/utf8.h"

namespace vorn_ext::sanitize {

// `text` with tab and line feed kept and every other C0 control character
// (U+0000-U+001F) and DEL written as its Unicode Control Pictures symbol
// (U+2400 + code, U+2421 for DEL), and every C1 control character
// (U+0080-U+009F) and every malformed UTF-8 byte written as U+FFFD, so that no
// terminal escape sequence survives. Text without such characters is returned
// unchanged. Never fails; linear in the length of `text`.
std::string sanitize_terminal_controls(std::string_view text);
// Whether sanitize_terminal_controls would change `text` (so that a caller
// holding a large text need not copy it when it is clean).
inline bool has_terminal_controls(std::string_view text) {
  return vorn::utf8::terminal_safe_prefix(text) != text.size();
}

// Prepares text for the engine's ANSI decoder: tab, line feed, carriage
// return and complete CSI sequences are kept; OSC strings (ended by BEL or
// ESC \), character-set selections ("ESC (") and the other two-character
// escapes are dropped; a stray ESC becomes U+241B; every other control is
// made visible as sanitize_terminal_controls does. Linear in the length.
std::string sanitize_ansi_for_decoder(std::string_view text);

}  // namespace vorn_ext::sanitize
