// vorn_ext::rst::inline_markup: the inline markup of one paragraph-like text
// read into a flat list of nodes (vorn_ext::rst::parse::Inline).
//
// Start-strings and end-strings are recognised by the characters around them,
// by a hand-written scanner with fixed character tables and a fixed set of
// roles; markup does not nest. Nothing here fails: markup that does not meet
// the rules stays in the output as text. Time is linear in the text, however
// many start-strings are left unclosed (failed searches are remembered).
#pragma once

#include <string_view>
#include <vector>

#include "vorn_ext/rst/parse.h"

namespace vorn_ext::rst::inline_markup {

using parse::Inline;

// The nodes of `text`; empty text nodes are left out, so empty input gives an
// empty list. A pure function: any number of threads may call it at once.
std::vector<Inline> parse_inline(std::string_view text);
// The same nodes made the content of paragraph `p`: past a few thousand of
// them, all are packed in `p` (Block::set_packed_inlines) as they are found,
// rather than held each with its own text.
void parse_paragraph_inline(std::string_view text, parse::Block& p);

// Whether `text` reads as one text node of itself: well-formed, not empty,
// and holding no character that could start markup, an escape or a link.
bool reads_as_text(std::string_view text);

// The hosts of the RFC and PEP links made by the rfc and pep roles.
inline constexpr std::string_view RFC_BASE = "https://tools.ietf.org/html/rfc";
inline constexpr std::string_view PEP_BASE = "https://peps.python.org/pep-";

}  // namespace vorn_ext::rst::inline_markup
