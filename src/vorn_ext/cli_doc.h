// vorn_ext::cli_doc: the command documentation toolkit's shared routines.
//
// Every output of the toolkit (help screens, completion catalogue, man pages,
// references, precedence views) splits descriptions with `paragraphs`, wraps
// behind an indent with `wrap_indented`, joins rendered lines with
// `join_lines` and looks its styles up by name with `style`: the console
// theme's entry wins, else the built-in default of help_styles() (the "help
// and configuration" group of vorn_ext::theme), else the empty style. None of
// these fail.
#pragma once

#include <span>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn_ext/theme.h"

namespace vorn {
class Console;
class Text;
}  // namespace vorn

namespace vorn_ext::cli_doc {

// The built-in styles of documentation elements (name, definition), in order:
// the "help and configuration" group of the extension styles, twelve pairs
// from "help.usage" to "config.origin".
std::span<const theme::StylePair> help_styles();

// The width below which the help screen stacks its two columns.
inline constexpr std::size_t HELP_STACK_BELOW = 60;

// Paragraphs of a description: lines split at "\n" ("\r\n" counts as one break),
// runs of whitespace-only lines separate paragraphs, each line keeps its
// leading whitespace and loses its trailing whitespace, lines of a paragraph
// are joined with "\n". Blank text gives none.
std::vector<std::string> paragraphs(std::string_view text);

// The text rendered against the console's theme, wrapped at max(width - indent,
// 1) cells, each line led by an unstyled segment of `indent` spaces when
// indent > 0.
vorn::Lines wrap_indented(const vorn::Console& console, const vorn::Text& text, std::size_t indent,
                          std::size_t width);

// Lines to one segment list: each line simplified, trailing spaces of its last
// segments without a background colour removed, a "\n" segment between lines
// and none after the last.
std::vector<vorn::Segment> join_lines(const vorn::Lines& lines);

// The style of a documentation element: the theme's entry (even when empty),
// else the parsed default of help_styles(), else the empty style.
vorn::Style style(const vorn::Console& console, std::string_view name);

// Appends `text` to `out` in `s`, without a span when `s` is the empty style.
void append_styled(vorn::Text& out, std::string_view text, const vorn::Style& s);

namespace detail {

// `text` without leading and/or trailing Unicode white space.
std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);
// True when the character is Unicode white space.
bool is_white(char32_t c);
// The items joined by `separator`.
std::string join(const std::vector<std::string>& items, std::string_view separator);
// The first paragraph of `text`, or "" when it has none.
std::string first_paragraph(std::string_view text);
// The widest line of `text` in cells (lines split at "\n", a "\r" before it
// dropped); 0 for the empty text.
std::size_t widest_line(std::string_view text);
// `text` as a help screen shows it: every control character that vorn::Text
// keeps (all but tab, line feed and the BEL, BS, VT, FF and CR that it drops)
// and every bidirectional formatting character written as "\u{hex}", so that
// no text of a command sends a control sequence to the terminal or reorders
// what follows it. Other text, malformed bytes included, is copied unchanged.
std::string inert(std::string_view text);

}  // namespace detail

}  // namespace vorn_ext::cli_doc
