/*
 * Recognises the inline pieces of Markdown that need character-level scanning: character
 * references, link labels, destinations and titles, reference definitions and raw HTML tags. Each
 * scanner looks at one position of a view and reports how far its construct reaches, or failure
 * when it is not there, so a caller can treat the characters as plain text. Definitions are built
 * from the link scanners, which pass destinations and titles through one shared decoding step. The
 * HTML scanners share a memo of failed searches, which must stay with one source text.
 */
#include "vorn/markdown/scanners.h"

#include <algorithm>
#include <cstdint>

#include "vorn/markdown/chars.h"
#include "vorn/markdown/content.h"
#include "vorn/markdown/entities.h"
#include "vorn/markdown/parser.h"
#include "vorn/utf8.h"

namespace vorn::markdown::detail {

// ---- Character references and escapes

std::size_t match_entity(std::string_view s, std::size_t i, std::string& out) {
  // Returns the number of bytes the reference takes, from "&" to ";", and appends its decoded text
  // to `out`. On 0 nothing has been appended, so the caller can still output the "&" itself.
  // "&#x41;" returns 6 and appends "A".
  if (i >= s.size() || s[i] != '&') return 0;
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    std::size_t digits_start = j;
    std::uint32_t value = 0;
    // The limits also keep `value` from overflowing: at most 0xFFFFFF or 9999999 fits easily in 32
    // bits. A further digit ends the loop, is not ";", and so makes the whole reference fail.
    std::size_t max_digits = hex ? 6 : 7;
    while (j < s.size() && j - digits_start < max_digits) {
      auto c = static_cast<unsigned char>(s[j]);
      int d = -1;
      if (is_ascii_digit(c)) d = c - '0';
      else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') d = (c | 0x20) - 'a' + 10;
      if (d < 0) break;
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      ++j;
    }
    if (j == digits_start || j >= s.size() || s[j] != ';') return 0;
    // Zero, surrogates and values past the Unicode range have no valid UTF-8 form here, yet the
    // reference still counts as matched and is consumed.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      out += REPLACEMENT;
    } else {
      utf8::append(out, value);
    }
    return j + 1 - i;
  }
  std::size_t name_start = j;
  while (j < s.size() && j - name_start < 32 && is_ascii_alnum(static_cast<unsigned char>(s[j]))) ++j;
  if (j == name_start || j >= s.size() || s[j] != ';') return 0;
  if (!is_ascii_alpha(static_cast<unsigned char>(s[name_start]))) return 0;
  auto value = lookup_entity(s.substr(name_start, j - name_start));
  if (!value) return 0;
  out += *value;
  return j + 1 - i;
}

// Decodes in a single pass, so decoded output is not read again: "&amp;lt;" gives "&lt;", not "<".
// A backslash before anything but ASCII punctuation, or at the end, stays as it is.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.size() && is_ascii_punct(static_cast<unsigned char>(s[i + 1]))) {
      out += s[i + 1];
      i += 2;
    } else if (c == '&') {
      std::size_t n = match_entity(s, i, out);
      if (n) {
        i += n;
      } else {
        out += c;
        ++i;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// ---- Links

void skip_spnl(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && is_space_or_tab(s[pos])) ++pos;
  if (pos < s.size() && s[pos] == '\n') {
    ++pos;
    while (pos < s.size() && is_space_or_tab(s[pos])) ++pos;
  }
}

// Returns the length with both brackets, so "[ab]" gives 4 and "[]" gives 2. An unescaped "["
// inside means no label.
std::size_t scan_link_label(std::string_view s, std::size_t pos) {
  if (pos >= s.size() || s[pos] != '[') return 0;
  std::size_t i = pos + 1;
  std::size_t chars = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ']') return chars <= 999 ? i + 1 - pos : 0;
    if (c == '[') return 0;
    if (c == '\\' && i + 1 < s.size()) {
      i += 2;
      chars += 2;
    } else {
      // Counts characters rather than bytes by passing over UTF-8 continuation bytes.
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
      ++i;
    }
    // Gives up early, so an unclosed "[" costs a bounded scan instead of one to the end of the
    // text.
    if (chars > 1000) return 0;
  }
  return 0;
}

// Parentheses nest at most this deep in a destination written without brackets.
constexpr int MAX_DEST_PARENS = 32;

// On success moves `pos` past the destination and fills `dest`; on failure both are left alone.
// `reach`, when given, receives the last index the scan stood at, even on failure.
bool scan_link_dest(std::string_view s, std::size_t& pos, std::string& dest, std::size_t* reach) {
  std::size_t dummy = 0;
  std::size_t& far = reach ? *reach : dummy;
  if (pos < s.size() && s[pos] == '<') {
    std::size_t i = pos + 1;
    while (i < s.size()) {
      far = i;
      char c = s[i];
      if (c == '\n' || c == '<') return false;
      if (c == '>') {
        dest = unescape(s.substr(pos + 1, i - pos - 1));
        pos = i + 1;
        return true;
      }
      // A backslash does not hide a line ending, which must still be seen by the check above and
      // refuse the destination.
      if (c == '\\' && i + 1 < s.size() && s[i + 1] != '\n') i += 2;
      else ++i;
    }
    return false;
  }
  std::size_t i = pos;
  int parens = 0;
  while (i < s.size()) {
    far = i;
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '\\' && i + 1 < s.size() && is_ascii_punct(static_cast<unsigned char>(s[i + 1]))) {
      i += 2;
    } else if (c == '(') {
      if (++parens > MAX_DEST_PARENS) return false;
      ++i;
    } else if (c == ')') {
      // A ")" without a partner belongs to the surrounding link: in "a(b)c)" the destination is
      // "a(b)c".
      if (parens < 1) break;
      --parens;
      ++i;
    } else if (c <= 0x20 || c == 0x7F) {
      break;
    } else {
      ++i;
    }
  }
  // An empty destination is accepted just before ")", as in "[a]()".
  if (i == pos && (i >= s.size() || s[i] != ')')) return false;
  if (parens != 0) return false;
  dest = unescape(s.substr(pos, i - pos));
  pos = i;
  return true;
}

// `pos` and `title` change only on success. The title may run over line endings, and an escaped
// closing character does not end it.
bool scan_link_title(std::string_view s, std::size_t& pos, std::string& title) {
  if (pos >= s.size()) return false;
  char open = s[pos];
  char close = open == '(' ? ')' : open;
  if (open != '"' && open != '\'' && open != '(') return false;
  std::size_t i = pos + 1;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.size()) {
      i += 2;
      continue;
    }
    if (c == close) {
      title = unescape(s.substr(pos + 1, i - pos - 1));
      pos = i + 1;
      return true;
    }
    if (open == '(' && c == '(') return false;
    ++i;
  }
  return false;
}

// Returns the position after the definition, line ending included, not a length; 0 means no
// definition, and `refs` is then unchanged.
std::size_t scan_reference(std::string_view s, std::size_t start, RefMap& refs) {
  std::size_t pos = start;
  std::size_t n = scan_link_label(s, pos);
  if (n == 0) return 0;
  std::string_view raw = s.substr(pos + 1, n - 2);
  pos += n;
  if (pos >= s.size() || s[pos] != ':') return 0;
  ++pos;
  skip_spnl(s, pos);
  std::string dest;
  if (!scan_link_dest(s, pos, dest)) return 0;
  std::size_t before_title = pos;
  skip_spnl(s, pos);
  std::string title;
  bool has_title = false;
  // A title must be separated from the destination by white space, so it is tried only if some was
  // skipped.
  if (pos != before_title) has_title = scan_link_title(s, pos, title);
  if (!has_title) pos = before_title;
  auto at_line_end = [&](std::size_t& p) {
    while (p < s.size() && is_space_or_tab(s[p])) ++p;
    return p >= s.size() || s[p] == '\n';
  };
  // Text after the title disqualifies the title, but the definition survives if the destination
  // ends its own line. In "[a]: /u", followed by a line with "t" x in it, `pos` returns to just
  // after "/u" and the second line is left as ordinary text.
  if (!at_line_end(pos)) {
    if (!has_title) return 0;
    title.clear();
    pos = before_title;
    if (!at_line_end(pos)) return 0;
  }
  if (pos < s.size()) ++pos;  // the line ending
  std::string norm = normalize_label(raw);
  if (norm.empty()) return 0;
  // `try_emplace` leaves an existing entry alone, so the first definition of a label wins.
  refs.try_emplace(std::move(norm), LinkRef{std::move(dest), std::move(title)});
  return pos;
}

// ---- Raw HTML

namespace {

// `memo` holds the lowest position from which `needle` is known to be absent, npos while nothing
// is known. After a miss from 10, a search from 40 fails at once, while one from 5 must look
// again. This keeps many unclosed openers from each scanning to the end. Each needle needs its own
// memo.
bool find_memo(std::string_view s, std::size_t from, std::string_view needle, std::size_t& memo,
               std::size_t& found) {
  if (memo != std::string_view::npos && from >= memo) return false;
  std::size_t f = s.find(needle, from);
  if (f == std::string_view::npos) {
    memo = memo == std::string_view::npos ? from : std::min(memo, from);
    return false;
  }
  found = f;
  return true;
}

std::size_t skip_html_ws(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f'))
    ++i;
  return i;
}

}  // namespace

std::size_t scan_tag_name(std::string_view s, std::size_t i) {
  if (i >= s.size() || !is_ascii_alpha(static_cast<unsigned char>(s[i]))) return 0;
  std::size_t j = i + 1;
  while (j < s.size() && (is_ascii_alnum(static_cast<unsigned char>(s[j])) || s[j] == '-')) ++j;
  return j - i;
}

// Expects "<" at `i` without checking it, and returns the tag's whole length or 0. A closing tag
// may hold white space after its name but no attributes.
std::size_t scan_open_or_closing_tag(std::string_view s, std::size_t i, HtmlMemo& memo) {
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '/') {
    std::size_t n = scan_tag_name(s, j + 1);
    if (!n) return 0;
    j = skip_html_ws(s, j + 1 + n);
    return j < s.size() && s[j] == '>' ? j + 1 - i : 0;
  }
  std::size_t n = scan_tag_name(s, j);
  if (!n) return 0;
  j += n;
  for (;;) {
    std::size_t k = skip_html_ws(s, j);
    if (k < s.size() && s[k] == '>') return k + 1 - i;
    if (k + 1 < s.size() && s[k] == '/' && s[k + 1] == '>') return k + 2 - i;
    if (k == j) return 0;  // attributes need white space before them
    // attribute name
    if (k >= s.size()) return 0;
    unsigned char c = static_cast<unsigned char>(s[k]);
    if (!(is_ascii_alpha(c) || c == '_' || c == ':')) return 0;
    ++k;
    while (k < s.size()) {
      c = static_cast<unsigned char>(s[k]);
      if (is_ascii_alnum(c) || c == '_' || c == '.' || c == ':' || c == '-') ++k;
      else break;
    }
    // `j` stays right after the name, before any white space. In "<a b c>" the next round then
    // still sees the space that must precede "c".
    j = k;
    std::size_t v = skip_html_ws(s, k);
    if (v < s.size() && s[v] == '=') {
      v = skip_html_ws(s, v + 1);
      if (v >= s.size()) return 0;
      char q = s[v];
      if (q == '"' || q == '\'') {
        std::size_t found = 0;
        if (!find_memo(s, v + 1, std::string_view(&s[v], 1), q == '"' ? memo.no_dquote : memo.no_squote, found))
          return 0;
        j = found + 1;
      } else {
        std::size_t w = v;
        while (w < s.size()) {
          c = static_cast<unsigned char>(s[w]);
          // "/" does not end an unquoted value, so in "<a b=c/>" the value is "c/" and the tag
          // closes at ">".
          if (c <= 0x20 || c == '"' || c == '\'' || c == '=' || c == '<' || c == '>' || c == '`') break;
          ++w;
        }
        if (w == v) return 0;
        j = w;
      }
    }
  }
}

std::size_t scan_inline_html(std::string_view s, std::size_t i, HtmlMemo& memo) {
  if (i + 1 >= s.size()) return 0;
  char c = s[i + 1];
  std::size_t found = 0;
  if (c == '!') {
    if (s.substr(i, 4) == "<!--") {
      // These two short comments need their own tests: their "-->" overlaps the opening hyphens,
      // so the search from `i + 4` would miss it and might run on to a later one.
      if (s.substr(i, 5) == "<!-->") return 5;
      if (s.substr(i, 6) == "<!--->") return 6;
      if (!find_memo(s, i + 4, "-->", memo.no_comment_end, found)) return 0;
      return found + 3 - i;
    }
    if (s.substr(i, 9) == "<![CDATA[") {
      if (!find_memo(s, i + 9, "]]>", memo.no_cdata_end, found)) return 0;
      return found + 3 - i;
    }
    if (i + 2 < s.size() && is_ascii_alpha(static_cast<unsigned char>(s[i + 2]))) {
      if (!find_memo(s, i + 2, ">", memo.no_gt, found)) return 0;
      return found + 1 - i;
    }
    return 0;
  }
  if (c == '?') {
    if (!find_memo(s, i + 2, "?>", memo.no_pi_end, found)) return 0;
    return found + 2 - i;
  }
  return scan_open_or_closing_tag(s, i, memo);
}

}  // namespace vorn::markdown::detail
