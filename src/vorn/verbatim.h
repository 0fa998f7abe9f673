// The test that lets a print of a plain string skip the text render.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorn {

// Whether a print of the string `text` at the print's defaults (no style,
// justify, overflow or wrapping settings; nothing highlighted) writes exactly
// `text` and its line end on a console `width` cells wide: the console is at
// least one cell wide, every byte is printable ASCII (one cell each, nothing
// to strip or expand), there are at most `width` of them (no wrap, no crop),
// no "[" when markup is parsed and fewer than two colons (no emoji code) when
// emoji codes are replaced.
bool prints_verbatim(std::string_view text, std::size_t width, bool markup, bool emoji);

}  // namespace vorn
