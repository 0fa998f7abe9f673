// Scanners of the Markdown parser shared by its block and inline passes:
// character references and backslash escapes, the parts of links (labels,
// destinations, titles), link reference definitions, and raw HTML tags.
//
// Each scanner looks at `s` from a position and reports how many bytes the
// construct there takes (0 or false: none there); none reads past `s`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorn::markdown::detail {

// ---- Character references and escapes

// Matches a character reference at s[i] ("&...;"). On success appends its text to
// `out` and returns its length; returns 0 otherwise.
std::size_t match_entity(std::string_view s, std::size_t i, std::string& out);

// Backslash escapes and character references resolved.
std::string unescape(std::string_view s);

// ---- Links

// A link reference definition: destination and title, escapes resolved.
struct LinkRef {
  std::string dest;
  std::string title;
};
using RefMap = std::unordered_map<std::string, LinkRef>;

// Skips spaces and tabs, at most one line ending, and spaces and tabs again.
void skip_spnl(std::string_view s, std::size_t& pos);

// "[label]" at pos: returns the bytes consumed (brackets included) or 0.
std::size_t scan_link_label(std::string_view s, std::size_t pos);

// A link destination at pos ("<...>" or a run without spaces and with balanced
// parentheses): stores it in `dest` (escapes resolved), moves `pos` past it and
// returns true. `reach`, when given, receives how far the scan looked (for work
// accounting).
bool scan_link_dest(std::string_view s, std::size_t& pos, std::string& dest,
                    std::size_t* reach = nullptr);

// A link title at pos ("...", '...' or (...)): stores it in `title` (escapes
// resolved), moves `pos` past it and returns true.
bool scan_link_title(std::string_view s, std::size_t& pos, std::string& title);

// A link reference definition at s[start]: adds it to `refs` unless its label
// is already there, and returns the position after it; 0 when there is none.
std::size_t scan_reference(std::string_view s, std::size_t start, RefMap& refs);

// ---- Raw HTML

// Searches that already failed, so that hostile input costs linear time.
struct HtmlMemo {
  std::size_t no_comment_end = std::string_view::npos;  // no "-->" at or after
  std::size_t no_pi_end = std::string_view::npos;
  std::size_t no_cdata_end = std::string_view::npos;
  std::size_t no_gt = std::string_view::npos;
  std::size_t no_dquote = std::string_view::npos;
  std::size_t no_squote = std::string_view::npos;
};

// Length of the tag name (a letter, then letters, digits and "-") at s[i], or 0.
std::size_t scan_tag_name(std::string_view s, std::size_t i);

// Open or closing tag at s[i] == '<'; returns its length or 0.
std::size_t scan_open_or_closing_tag(std::string_view s, std::size_t i, HtmlMemo& memo);

// Any inline HTML at s[i] == '<'; returns its length or 0.
std::size_t scan_inline_html(std::string_view s, std::size_t i, HtmlMemo& memo);

}  // namespace vorn::markdown::detail
