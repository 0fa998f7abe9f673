#pragma once
// What the terminal can show, and where each answer came from.

#include <string>
#include <string_view>

namespace vorn_ext::capabilities {

// Returns `text` with every C0 and C1 control character, DEL, and the
// bidirectional formatting characters (U+061C, U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069) written as "\u{hex}" (lower-case hexadecimal, no leading
// zeros), so that text taken from the environment can be shown safely.
// Every other character, and any malformed byte, is copied unchanged.
std::string escape_controls(std::string_view text);

}  // namespace vorn_ext::capabilities
