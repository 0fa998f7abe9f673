// vorn_ext::sanitize: untrusted text made inert before it reaches a terminal.
//
// Text the system did not write (plug-in output, file names, messages from
// elsewhere) passes one of these before it is printed. Malformed UTF-8 bytes
// come out as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace vorn_ext::sanitize {

// Tab and newline kept; ESC as U+241B, DEL as U+2421, every other C0 control
// as U+2400 + code (carriage return included); C1 controls U+0080..U+009F as
// "\u{XXXX}" (upper-case hexadecimal, at least four digits).
std::string sanitize_terminal_controls(std::string_view text);

// Prepares text for the engine's ANSI decoder: tab, newline, carriage return
// and complete CSI sequences kept; OSC strings (ended by BEL or ESC \),
// character-set selections ("ESC (") and the other two-character escapes
// dropped; a stray ESC shown as U+241B; every other control as
// sanitize_terminal_controls shows it.
std::string sanitize_ansi_for_decoder(std::string_view text);

}  // namespace vorn_ext::sanitize
