/*
 * Turns the text of a paragraph into a flat list of inline nodes such as text, emphasis, roles,
 * references and links. The scanner first decodes the bytes into code points, with a marker for
 * each backslash escape, then moves from left to right and tries explicit markup wherever the
 * preceding character allows a start. Stretches between explicit markup are searched for
 * standalone addresses and otherwise become text, so nodes come out in source order. Failed
 * searches and measured runs are remembered in the scanner, so later starts need not repeat them.
 * A scanner serves one text and one run, and its result is either a vector or, past a set number
 * of nodes, a packed string.
 */
#include "vorn_ext/rst/inline_markup.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

#include "vorn/text_case.h"
#include "vorn/utf8.h"
#include "vorn_ext/rst/parse_detail.h"
#include "vorn_ext/rst/roles.h"

namespace vorn_ext::rst::inline_markup {

namespace {

using Pos = std::ptrdiff_t;
using parse::normalize_name;

// The escape marker stands before a character the source escaped with a
// backslash; END is what the character tests see outside the text. Neither is
// a character, so a NUL of the source stays a NUL and escapes nothing.
constexpr char32_t MARK = 0x110000;
constexpr char32_t END = 0xFFFFFFFF;
// Means "not found" as a position. As the largest Pos it also means "no failure yet" in failed_,
// since no real start reaches it.
constexpr Pos NONE = std::numeric_limits<Pos>::max();

// Parallel to CLOSERS: an opener and its partner share an index, as "(" and ")" both stand at 2.
// The last two openers have no partner at their index, so they must stay at the end. A new pair
// has to go into both lists at the same place.
constexpr char32_t OPENERS[] = {
    0x22,   0x27,   0x28,   0x3C,   0x5B,   0x7B,   0x0F3A, 0x0F3C, 0x169B, 0x2045, 0x207D, 0x208D,
    0x2329, 0x2768, 0x276A, 0x276C, 0x276E, 0x2770, 0x2772, 0x2774, 0x27C5, 0x27E6, 0x27E8, 0x27EA,
    0x27EC, 0x27EE, 0x2983, 0x2985, 0x2987, 0x2989, 0x298B, 0x298D, 0x298F, 0x2991, 0x2993, 0x2995,
    0x2997, 0x29D8, 0x29DA, 0x00AB, 0x2018, 0x201C, 0x2039, 0x201A, 0x201E};
constexpr char32_t CLOSERS[] = {
    0x22,   0x27,   0x29,   0x3E,   0x5D,   0x7D,   0x0F3B, 0x0F3D, 0x169C, 0x2046, 0x207E,
    0x208E, 0x232A, 0x2769, 0x276B, 0x276D, 0x276F, 0x2771, 0x2773, 0x2775, 0x27C6, 0x27E7,
    0x27E9, 0x27EB, 0x27ED, 0x27EF, 0x2984, 0x2986, 0x2988, 0x298A, 0x298C, 0x298E, 0x2990,
    0x2992, 0x2994, 0x2996, 0x2998, 0x29D9, 0x29DB, 0x00BB, 0x2019, 0x201D, 0x203A};
static_assert(std::size(OPENERS) == 45 && std::size(CLOSERS) == 43);

int index_in(const char32_t* list, std::size_t count, char32_t c) {
  for (std::size_t k = 0; k < count; ++k)
    if (list[k] == c) return static_cast<int>(k);
  return -1;
}
int opener_index(char32_t c) { return index_in(OPENERS, std::size(OPENERS), c); }
int closer_index(char32_t c) { return index_in(CLOSERS, std::size(CLOSERS), c); }

bool is_delimiter(char32_t c) {
  return c == '-' || c == '/' || c == ':' || c == '\\' || c == 0xA1 || c == 0xB7 || c == 0xBF || c == 0x58A ||
         (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x2043) || (c >= 0x3001 && c <= 0x3003);
}
bool is_closing_delimiter(char32_t c) {
  return c == '\\' || c == '.' || c == ',' || c == ';' || c == '!' || c == '?';
}
bool is_ws(char32_t c) { return c != END && c != MARK && parse::detail::is_space(c); }
bool is_alnum(char32_t c) { return c != END && c != MARK && parse::detail::is_alnum(c); }
bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// The range test makes the cast to char lossless and also keeps out MARK and END, which are far
// above 0x80.
bool in_set(char32_t c, std::string_view set) {
  return c < 0x80 && c != 0 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

// Whether markup may start after `c`. MARK is not accepted, and that is what stops an escaped
// character from opening markup.
bool start_prefix(char32_t c) {
  return c == END || is_ws(c) || opener_index(c) >= 0 || is_delimiter(c);
}
bool end_suffix(char32_t c) {
  return c == END || c == MARK || is_ws(c) || is_closing_delimiter(c) || is_delimiter(c) || closer_index(c) >= 0;
}

// Whether a start-string stands between matching quotes or brackets, as the star in "(*)" does;
// such a start-string opens nothing.
bool quoted(char32_t before, char32_t after) {
  if (before == END) return false;
  const int open = opener_index(before);
  if (open < 0) return false;
  if (closer_index(after) == open) return true;
  if (before == after && (before == '"' || before == '\'')) return true;
  // Some opening quotes can be closed by more than one character, which the shared index cannot
  // express: 0x201A pairs with both 0x2018 and 0x2019.
  constexpr std::pair<char32_t, char32_t> PAIRS[] = {
      {0x00AB, 0x00BB}, {0x2018, 0x2019}, {0x201A, 0x2018}, {0x201A, 0x2019},
      {0x201C, 0x201D}, {0x201E, 0x201C}, {0x201E, 0x201D}, {0x2039, 0x203A}};
  for (const auto& [b, a] : PAIRS)
    if (before == b && after == a) return true;
  return false;
}

constexpr std::string_view SCHEMES[] = {
    "about", "data",  "file", "ftp",  "git",  "gopher", "http", "https",  "imap", "irc", "javascript",
    "ldap",  "mailto", "news", "nfs", "nntp", "pop",    "rtsp", "sftp",   "sip",  "sips", "smb",
    "ssh",   "tag",   "tel",  "telnet", "tftp", "urn",  "uuid", "view-source", "wais"};

template <std::size_t N>
bool one_of(std::string_view word, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// Whether an embedded target reads as an address: a scheme ("https:",
// "mailto:") before anything else.
bool reads_as_uri(std::string_view target) {
  std::size_t i = 0;
  while (i < target.size() && (is_ascii_alnum(target[i]) || target[i] == '+' || target[i] == '-' || target[i] == '.'))
    ++i;
  // Something must follow the colon, so "a:" is no address while "a:b" is one. The scheme has to
  // begin with a letter, though digits, "+", "-" and "." may come later in it.
  return i > 0 && i + 1 < target.size() && target[i] == ':' &&
         ((target[0] | 0x20) >= 'a' && (target[0] | 0x20) <= 'z');
}

Inline text_node(std::string text) { return Inline(Inline::Kind::Text, std::move(text)); }
Inline node(Inline::Kind kind, std::string text) { return Inline(kind, std::move(text)); }

// The span of the last run measured: a measurement that starts inside it ends
// where it ended.
struct RunMemo {
  Pos start = 0;
  Pos end = 0;
  bool valid = false;
};

// The kinds of end-string search, used as indexes into failed_; MEMO_COUNT gives the size of that
// array and must stay last.
enum Memo { EMPHASIS, STRONG, LITERAL, TARGET, SUBSTITUTION, INTERPRETED, MEMO_COUNT };

// Holds the decoded text, the nodes made so far and the memos. All the memos refer to positions in
// this one text, so a scanner cannot be reused for another.
class Scanner {
 public:
  explicit Scanner(std::string_view text) {
    // The byte count is an upper bound, since every code point or marker comes from at least one
    // byte.
    buf_.reserve(text.size());
    char32_t c = 0;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size();) {
      i += vorn::utf8::decode(text, i, c);
      // Only an unescaped backslash becomes a marker. Two backslashes in the source give MARK
      // followed by a plain backslash, and "\*a" gives MARK, '*', 'a'.
      if (!escaped && c == '\\') {
        buf_.push_back(MARK);
        escaped = true;
        continue;
      }
      escaped = false;
      buf_.push_back(c);
    }
    n_ = static_cast<Pos>(buf_.size());
    // The array starts out zeroed, which would read as "failed from position 0" and block every
    // search; NONE clears that.
    failed_.fill(NONE);
  }

  // Nodes past the first `most` are packed.
  void pack_past(std::size_t most) { pack_past_ = most; }
  std::string& packed() { return packed_; }
  std::size_t packed_count() const { return packed_count_; }
  std::uint32_t marks() const { return marks_; }

  // `emitted` is the end of the text already turned into nodes, and [emitted, pos) is still
  // pending. The pending part is always flushed through implicit() before a markup node is added,
  // which keeps the nodes in order. The output is moved out at the end, so this can be called only
  // once.
  std::vector<Inline> run() {
    Pos pos = 0;
    Pos emitted = 0;
    while (pos < n_) {
      if (!start_prefix(at(pos - 1))) {
        ++pos;
        continue;
      }
      std::optional<std::pair<Inline, Pos>> found = recognise(pos);
      if (found) {
        implicit(emitted, pos);
        emit(std::move(found->first));
        pos = emitted = found->second;
        continue;
      }
      // A start-string without an end becomes a text node of its own and splits the stretch there.
      // In "**bold" the "**" is emitted and scanning goes on at "bold".
      if (const Pos len = unmatched_start(pos)) {
        implicit(emitted, pos);
        emit(text_node(restore(pos, pos + len)));
        pos = emitted = pos + len;
        continue;
      }
      ++pos;
    }
    implicit(emitted, n_);
    // The nodes outlive the scan in the document: no spare capacity with them.
    // A very long text keeps its spare room, as the copy would briefly hold
    // both and cost more than it saves.
    if (out_.size() <= 16384) out_.shrink_to_fit();
    return std::move(out_);
  }

 private:
  // A node added to the output; empty text nodes are left out.
  void emit(Inline&& node) {
    if (node.kind == Inline::Kind::Text && node.text.empty()) return;
    // Until the limit is reached the nodes are held in the vector. packed_count_ being 0 is what
    // marks this state.
    if (packed_count_ == 0 && out_.size() < pack_past_) {
      out_.push_back(std::move(node));
      return;
    }
    // The first node past the limit moves everything held so far into the packed string, ahead of
    // itself, so the order is kept. From then on the vector stays empty.
    if (packed_count_ == 0) {
      for (const Inline& held : out_) {
        parse::detail::write_inline(packed_, held);
        marks_ |= parse::Block::packed_marks(held);
      }
      packed_count_ = out_.size();
      // Swapping with a fresh vector gives the memory back, which clear() would not do.
      std::vector<Inline>().swap(out_);
    }
    parse::detail::write_inline(packed_, node);
    marks_ |= parse::Block::packed_marks(node);
    ++packed_count_;
  }

  // Positions outside the text read as END, so callers may look one or two places to either side
  // without a bounds check.
  char32_t at(Pos i) const { return i < 0 || i >= n_ ? END : buf_[static_cast<std::size_t>(i)]; }

  std::string unescape(Pos from, Pos to) const {
    std::string out;
    for (Pos k = from; k < to; ++k) {
      const char32_t c = buf_[static_cast<std::size_t>(k)];
      if (c == MARK) {
        if (k + 1 < to && (at(k + 1) == ' ' || at(k + 1) == '\n')) ++k;
        continue;
      }
      vorn::utf8::append(out, c);
    }
    return out;
  }
  // The source form of a range: each marker is written as a backslash again, so nothing the writer
  // typed is lost.
  std::string restore(Pos from, Pos to) const {
    std::string out;
    for (Pos k = from; k < to; ++k) {
      const char32_t c = buf_[static_cast<std::size_t>(k)];
      if (c == MARK) out += '\\';
      else vorn::utf8::append(out, c);
    }
    return out;
  }

  // The right character exists, is no white space, and the pair is not quoted.
  bool start_test(Pos start, Pos len) const {
    const char32_t after = at(start + len);
    return after != END && !is_ws(after) && !quoted(at(start - 1), after);
  }

  // Returns the position after a name of letters and digits, in which single "-", ".", "_", "+" or
  // ":" may stand between two of them. "a-b_" ends before the "_", and "a--b" ends after the "a".
  // A start inside the last measured name has the same end, so that is reused.
  std::optional<Pos> simplename(Pos pos) {
    if (!is_alnum(at(pos))) return std::nullopt;
    if (name_.valid && name_.start <= pos && pos < name_.end) return name_.end;
    Pos e = pos + 1;
    while (true) {
      if (is_alnum(at(e))) {
        ++e;
      } else if (in_set(at(e), "-._+:") && is_alnum(at(e + 1))) {
        e += 2;
      } else {
        break;
      }
    }
    name_ = RunMemo{pos, e, true};
    return e;
  }

  // The first end-string at or after `from`, remembering a failure per kind.
  std::optional<Pos> find_end(Memo kind, Pos from, std::u32string_view end_string, bool literal) {
    // A search that failed from an earlier position must also fail from a later one, because
    // whether an end-string counts does not depend on where its start was. This holds only while
    // each kind is searched with the same end-string and the same `literal` value.
    if (from >= failed_[kind]) return std::nullopt;
    const Pos len = static_cast<Pos>(end_string.size());
    for (Pos p = from; p + len <= n_; ++p) {
      if (buf_[static_cast<std::size_t>(p)] != end_string[0]) continue;
      bool same = true;
      for (Pos k = 1; k < len && same; ++k) same = buf_[static_cast<std::size_t>(p + k)] == end_string[k];
      if (!same) continue;
      const char32_t before = at(p - 1);
      // White space before an end-string stops it from closing, and so does an escape, except in
      // literals, where a backslash is ordinary text.
      if (is_ws(before) || (!literal && before == MARK)) continue;
      if (end_suffix(at(p + len))) return p;
    }
    failed_[kind] = from;
    return std::nullopt;
  }

  // Tries explicit markup at `pos` and returns the node with the position after it. Longer
  // start-strings are tested before shorter ones, and a "**" that fails is not tried again as "*".
  std::optional<std::pair<Inline, Pos>> recognise(Pos pos) {
    const char32_t c = at(pos);
    const char32_t next = at(pos + 1);
    if (c == '[') return footnote_reference(pos);
    if (c == '_' && next == '`') {
      if (!start_test(pos, 2)) return std::nullopt;
      // The start-string takes two places and the content at least one, so the earliest end is at
      // pos + 3; for one-character start-strings it is pos + 2.
      const auto p = find_end(TARGET, pos + 3, U"`", false);
      if (!p) return std::nullopt;
      return std::pair{node(Inline::Kind::Target, unescape(pos + 2, *p)), *p + 1};
    }
    if (c == '`' && next == '`') {
      if (!start_test(pos, 2)) return std::nullopt;
      const auto p = find_end(LITERAL, pos + 3, U"``", true);
      if (!p) return std::nullopt;
      return std::pair{node(Inline::Kind::Literal, restore(pos + 2, *p)), *p + 2};
    }
    if (c == '`') return interpreted(pos, pos + 1, std::nullopt);
    if (c == '|') return next == '|' ? std::nullopt : substitution(pos);
    if (c == '*' && next == '*') {
      if (!start_test(pos, 2)) return std::nullopt;
      const auto p = find_end(STRONG, pos + 3, U"**", false);
      if (!p) return std::nullopt;
      return std::pair{node(Inline::Kind::Strong, unescape(pos + 2, *p)), *p + 2};
    }
    if (c == '*') {
      if (!start_test(pos, 1)) return std::nullopt;
      const auto p = find_end(EMPHASIS, pos + 2, U"*", false);
      if (!p) return std::nullopt;
      return std::pair{node(Inline::Kind::Emphasis, unescape(pos + 1, *p)), *p + 1};
    }
    if (c == ':' && is_alnum(next)) {
      const Pos role_end = role_prefix_end(pos);
      if (role_end == 0) return std::nullopt;
      // For ":sub:`x`" at 0 the role ends at 6, where the content starts, and the name is [1, 4),
      // "sub".
      return interpreted(pos, role_end, restore(pos + 1, role_end - 2));
    }
    return simple_reference(pos);
  }

  // After ":name:`" (one backtick only), the position after the backtick; 0
  // when `pos` starts no role prefix.
  Pos role_prefix_end(Pos pos) {
    const auto e = simplename(pos + 1);
    if (!e || at(*e) != ':' || at(*e + 1) != '`' || at(*e + 2) == '`') return 0;
    // A real result is well past 0, which leaves 0 free to mean "no prefix".
    return *e + 2;
  }

  // The length of the start-string at `pos` when it is one that shows as text
  // when unmatched and its start test holds; else 0.
  Pos unmatched_start(Pos pos) {
    const char32_t c = at(pos);
    const char32_t next = at(pos + 1);
    Pos len = 0;
    if (c == '*') len = next == '*' ? 2 : 1;
    else if (c == '`') len = next == '`' ? 2 : 1;
    else if (c == '_' && next == '`') len = 2;
    else if (c == '|' && next != '|') len = 1;
    else if (c == ':' && is_alnum(next)) {
      const Pos e = role_prefix_end(pos);
      len = e == 0 ? 0 : e - pos;
    }
    // The start test is repeated here because recognise() may have failed on that very test. Such
    // a start-string stays in the pending text instead of splitting it.
    if (len == 0 || !start_test(pos, len)) return 0;
    return len;
  }

  std::optional<std::pair<Inline, Pos>> simple_reference(Pos pos) {
    const auto e = simplename(pos);
    if (!e || at(*e) != '_') return std::nullopt;
    const bool anonymous = at(*e + 1) == '_';
    const Pos end = *e + (anonymous ? 2 : 1);
    // Without this test the first part of a longer word could be taken for a reference.
    if (!end_suffix(at(end))) return std::nullopt;
    Inline r = node(Inline::Kind::Reference, unescape(pos, *e));
    // An anonymous reference, "name__", is left without a refname.
    if (!anonymous) r.set_refname(normalize_name(r.text));
    return std::pair{std::move(r), end};
  }

  Pos next_close_bracket(Pos from) {
    // The last answer holds for any start between the one searched from and the bracket found, or
    // for all later starts when none was found. This spares a new search for each "[" in a row.
    if (bracket_searched_ && from >= bracket_from_ && (bracket_at_ == NONE || bracket_at_ >= from))
      return bracket_at_;
    Pos p = from;
    while (p < n_ && buf_[static_cast<std::size_t>(p)] != ']') ++p;
    bracket_searched_ = true;
    bracket_from_ = from;
    bracket_at_ = p < n_ ? p : NONE;
    return bracket_at_;
  }

  std::optional<std::pair<Inline, Pos>> footnote_reference(Pos pos) {
    const Pos close = next_close_bracket(pos + 1);
    if (close == NONE || at(close + 1) != '_' || !end_suffix(at(close + 2))) return std::nullopt;
    const Pos from = pos + 1;
    const Pos end = close + 2;
    // An empty label must not count as a number, hence the start value: "[]_" is no reference. For
    // "[12]_" at 0 the bracket is at 3 and the reference ends at 5.
    bool digits = close > from;
    for (Pos k = from; k < close && digits; ++k) digits = at(k) >= '0' && at(k) <= '9';
    // A numbered reference shows its label in brackets, as its note does.
    if (digits) return std::pair{text_node("[" + restore(from, close) + "]"), end};
    const Pos len = close - from;
    // Auto-numbered and auto-symbol references keep their label; the
    // renderer shows the number or symbol of the footnote they point to.
    if ((len == 1 && (at(from) == '*' || at(from) == '#')) || (at(from) == '#' && simplename(from + 1) == close))
      return std::pair{node(Inline::Kind::FootnoteReference, restore(from, close)), end};
    if (simplename(from) == close)
      return std::pair{node(Inline::Kind::CitationReference, restore(from, close)), end};
    return std::nullopt;
  }

  std::optional<std::pair<Inline, Pos>> substitution(Pos pos) {
    if (!start_test(pos, 1)) return std::nullopt;
    // Leaves room for a name of at least one character between the bars.
    const Pos from = pos + 2;
    if (from >= failed_[SUBSTITUTION]) return std::nullopt;
    for (Pos q = from; q < n_; ++q) {
      if (buf_[static_cast<std::size_t>(q)] != '|') continue;
      const char32_t before = at(q - 1);
      // A bar that cannot close is skipped and the search goes on, so an escaped bar may be part
      // of the name.
      if (is_ws(before) || before == MARK) continue;
      Pos underscores = 0;
      while (underscores < 2 && at(q + 1 + underscores) == '_') ++underscores;
      const Pos end = q + 1 + underscores;
      if (!end_suffix(at(end))) continue;
      const std::string name = unescape(pos + 1, q);
      // "|name|_" and "|name|__" are the definition's text as a reference:
      // named after the substitution, or anonymous (an empty name).
      Inline r = node(Inline::Kind::SubstitutionReference, name);
      if (underscores > 0) r.set_refname(underscores == 1 ? normalize_name(name) : std::string());
      return std::pair{std::move(r), end};
    }
    failed_[SUBSTITUTION] = from;
    return std::nullopt;
  }

  // Reads from `content`, just after the opening backtick, to a closing one, and then takes an
  // optional ":role:" suffix and an optional "_" or "__". `start` includes any role prefix, so
  // `raw` covers the whole source form.
  std::optional<std::pair<Inline, Pos>> interpreted(Pos start, Pos content, std::optional<std::string> prefix) {
    const char32_t first = at(content);
    if (first == END || is_ws(first) || first == '`') return std::nullopt;
    if (!prefix && quoted(at(start - 1), first)) return std::nullopt;
    if (content >= failed_[INTERPRETED]) return std::nullopt;
    for (Pos q = content + 1; q < n_; ++q) {
      if (buf_[static_cast<std::size_t>(q)] != '`') continue;
      const char32_t before = at(q - 1);
      if (is_ws(before) || before == MARK) continue;
      Pos e = q + 1;
      std::optional<std::string> suffix;
      if (at(e) == ':') {
        // The suffix counts only with its closing colon; otherwise `e` stays put and the colon is
        // judged as the character after the markup.
        const auto s = simplename(e + 1);
        if (s && at(*s) == ':') {
          suffix = restore(e + 1, *s);
          e = *s + 1;
        }
      }
      bool phrase = false;
      bool anonymous = false;
      if (at(e) == '_') {
        phrase = true;
        anonymous = at(e + 1) == '_';
        e += anonymous ? 2 : 1;
      }
      if (!end_suffix(at(e))) continue;
      const std::string raw = restore(start, e);
      // A role together with a reference ending, or a role on both sides, contradicts itself, so
      // the source is shown as plain text.
      if (phrase) {
        if (prefix || suffix) return std::pair{text_node(raw), e};
        return std::pair{phrase_reference(content, q, anonymous), e};
      }
      if (prefix && suffix) return std::pair{text_node(raw), e};
      const std::optional<std::string>& name = prefix ? prefix : suffix;
      return std::pair{role(name, content, q, raw), e};
    }
    // The same memo serves prefixed and plain forms, since the prefix has no part in finding the
    // end.
    failed_[INTERPRETED] = content;
    return std::nullopt;
  }

  // The role reads the content unescaped, told which of its characters the
  // source escaped (an escaped "<" opens no target).
  Inline role(const std::optional<std::string>& role_name, Pos from, Pos to, const std::string& raw) const {
    // Math is read as written, backslashes and all: "\frac{\pi}{4}".
    if (role_name && vorn::text_case::lower(*role_name) == "math") return roles::role(role_name, restore(from, to), raw);
    // Each offset is the byte position in `content` of the character after the marker: for "a\<b"
    // the content is "a<b" and `escaped` holds 1.
    std::string content;
    std::vector<std::size_t> escaped;
    for (Pos k = from; k < to; ++k) {
      const char32_t c = buf_[static_cast<std::size_t>(k)];
      if (c == MARK) {
        if (k + 1 < to && (at(k + 1) == ' ' || at(k + 1) == '\n')) ++k;
        else escaped.push_back(content.size());
        continue;
      }
      vorn::utf8::append(content, c);
    }
    return roles::role(role_name, std::move(content), raw, escaped);
  }

  Inline phrase_reference(Pos from, Pos to, bool anonymous) const {
    auto is_blank_or_lf = [](char32_t c) { return c == ' ' || c == '\n'; };
    // Looks for an embedded target, as in "text <name_>": the last "<" must open the content or
    // follow a blank, and the target may not be empty or have blanks at its edges. An escaped "<"
    // has MARK before it and so does not qualify.
    if (to > from && at(to - 1) == '>') {
      Pos lt = to - 2;
      while (lt >= from && at(lt) != '<') --lt;
      const bool qualifies = lt >= from && (lt == from || is_blank_or_lf(at(lt - 1))) && lt + 1 <= to - 2 &&
                             !is_blank_or_lf(at(lt + 1)) && at(to - 2) != MARK && !is_blank_or_lf(at(to - 2));
      if (qualifies) {
        const std::string link_text(parse::detail::trim(unescape(from, lt)));
        const std::string target = unescape(lt + 1, to - 1);
        const Pos last = to - 2;  // the target's last character
        // "<name_>" names another target; an address ending in "_" is
        // still an address.
        const bool alias = at(last) == '_' && (last == lt + 1 || at(last - 1) != MARK) && !reads_as_uri(target);
        Inline r = node(Inline::Kind::Reference, "");
        if (alias) {
          const std::string name = target.substr(0, target.size() - 1);
          r.text = link_text.empty() ? name : link_text;
          r.set_refname(normalize_name(name));
          return r;
        }
        // White space is removed from the address, so one that was broken over two lines is joined
        // again.
        std::string uri;
        char32_t c = 0;
        for (std::size_t i = 0; i < target.size();) {
          const std::size_t len = vorn::utf8::decode(target, i, c);
          if (!parse::detail::is_space(c)) uri.append(target, i, len);
          i += len;
        }
        r.text = link_text.empty() ? uri : link_text;
        r.set_refuri(std::move(uri));
        // The link text also becomes the name of a reference that is not anonymous.
        if (!anonymous) r.set_refname(normalize_name(r.text));
        return r;
      }
    }
    Inline r = node(Inline::Kind::Reference, unescape(from, to));
    if (!anonymous) r.set_refname(normalize_name(r.text));
    return r;
  }

  // ---- Standalone URIs and e-mail addresses ----

  // The end of the run of `set` characters (and the marker when `marker`) from
  // `pos`, within the stretch ending at `limit`.
  Pos run_end(RunMemo& memo, Pos pos, Pos limit, std::string_view set, bool marker) {
    // A memo is valid for one character set and one limit, which is why implicit() keeps a
    // separate one for each use and starts afresh on each call.
    if (memo.valid && memo.start <= pos && pos < memo.end) return memo.end;
    Pos e = pos;
    while (e < limit) {
      const char32_t c = buf_[static_cast<std::size_t>(e)];
      if (!(is_ascii_alnum(c) || in_set(c, set) || (marker && c == MARK))) break;
      ++e;
    }
    memo = RunMemo{pos, e, true};
    return e;
  }

  // The last position in [lo, hi] that may end a link, or NONE.
  Pos uri_end(Pos lo, Pos hi, Pos limit) {
    // The character after the limit counts as END, so a link may always end where its stretch
    // does.
    auto next = [&](Pos p) { return p + 1 < limit ? at(p + 1) : END; };
    auto qualifies = [&](Pos p) {
      const char32_t c = at(p);
      if (is_ascii_alnum(c) || in_set(c, "_~*/=+")) return end_suffix(next(p));
      // This punctuation ends a link only directly before ">", so the full stop closing a sentence
      // is left out of the address.
      if (c == MARK || in_set(c, "-_.!~*'()[];/:@&=+$,%")) return next(p) == '>';
      return false;
    };
    // The scan runs down from `hi`, so a position found earlier is the last one for every `lo` at
    // or below it, and there is none for a higher `lo`. An earlier miss covers only starts from
    // its own `lo` upwards.
    if (end_memo_valid_ && end_memo_hi_ == hi) {
      if (end_memo_found_ != NONE) return end_memo_found_ >= lo ? end_memo_found_ : NONE;
      if (lo >= end_memo_low_) return NONE;
    }
    Pos found = NONE;
    Pos p = hi;
    for (; p >= lo; --p) {
      if (qualifies(p)) {
        found = p;
        break;
      }
    }
    end_memo_valid_ = true;
    end_memo_hi_ = hi;
    end_memo_low_ = lo;
    end_memo_found_ = found;
    return found;
  }

  // Emits the range [a, b) as text nodes with links for the addresses found in it. At each
  // possible start an address with a known scheme is tried first, then a mail address; only when
  // both fail does `i` move on by one.
  void implicit(Pos a, Pos b) {
    RunMemo scheme, body, local, domain;
    // The remembered link end depends on the limit, which is `b` here, so it must not carry over
    // from another stretch.
    end_memo_valid_ = false;
    Pos out_start = a;
    Pos i = a;
    while (i < b) {
      const char32_t prev = i == a ? END : buf_[static_cast<std::size_t>(i - 1)];
      if (!start_prefix(prev) || !is_ascii_alnum(buf_[static_cast<std::size_t>(i)])) {
        ++i;
        continue;
      }
      Pos last = NONE;
      bool mail = false;
      const Pos scheme_end = run_end(scheme, i, b, ".+-", false);
      if (scheme_end < b && buf_[static_cast<std::size_t>(scheme_end)] == ':' &&
          one_of(vorn::text_case::lower(restore(i, scheme_end)), SCHEMES)) {
        const Pos body_end = run_end(body, scheme_end + 1, b, "-_.!~*'()[];/:@&=+$,%?#", true);
        if (body_end > scheme_end + 1) last = uri_end(scheme_end + 1, body_end - 1, b);
      }
      if (last == NONE) {
        const Pos local_end = run_end(local, i, b, "-_!~*'{|}/#?^`&=+$%.", true);
        // An escaped "@" makes no mail address.
        if (local_end < b && buf_[static_cast<std::size_t>(local_end)] == '@' && at(local_end - 1) != MARK) {
          const Pos domain_end = run_end(domain, local_end + 1, b, "-_!~*'{|}/#?^`&=+$%.", true);
          if (domain_end > local_end + 1) {
            last = uri_end(local_end + 1, domain_end - 1, b);
            mail = last != NONE;
          }
        }
      }
      if (last == NONE) {
        ++i;
        continue;
      }
      // The text before the link goes out first; when there is none, emit() drops the empty node.
      emit(text_node(unescape(out_start, i)));
      const std::string address = unescape(i, last + 1);
      Inline r = node(Inline::Kind::Reference, address);
      r.set_refuri(mail ? "mailto:" + address : address);
      emit(std::move(r));
      i = out_start = last + 1;
    }
    emit(text_node(unescape(out_start, b)));
  }

  // One entry for each code point or escape marker. Every Pos in this class indexes it, not the
  // bytes of the source.
  std::u32string buf_;
  Pos n_ = 0;
  std::vector<Inline> out_;
  std::size_t pack_past_ = std::numeric_limits<std::size_t>::max();
  std::string packed_;
  std::size_t packed_count_ = 0;
  std::uint32_t marks_ = 0;
  // For each kind, the start from which its last search found no end.
  std::array<Pos, MEMO_COUNT> failed_{};
  RunMemo name_;
  bool bracket_searched_ = false;
  Pos bracket_from_ = 0;
  Pos bracket_at_ = NONE;
  // Memo of uri_end(): the range it last scanned and the position it found there, or NONE.
  bool end_memo_valid_ = false;
  Pos end_memo_hi_ = 0;
  Pos end_memo_low_ = 0;
  Pos end_memo_found_ = NONE;
};

}  // namespace

// Sets no packing limit, so all nodes come back in the vector.
std::vector<Inline> parse_inline(std::string_view text) {
  if (text.empty()) return {};
  return Scanner(text).run();
}

// A quick test that lets a caller pass over the scan. Every start-string, escape, address and
// reference needs one of the listed characters, so valid text with none of them is plain. Empty
// text gives false.
bool reads_as_text(std::string_view text) {
  return !text.empty() && text.find_first_of("*`_|[]:\\@<>") == std::string_view::npos && vorn::utf8::is_valid(text);
}

void parse_paragraph_inline(std::string_view text, parse::Block& p) {
  // A node costs some fifty bytes held on its own, a few packed.
  constexpr std::size_t HELD_NODES = 4096;
  if (text.empty()) {
    p.content.clear();
    return;
  }
  Scanner scanner(text);
  scanner.pack_past(HELD_NODES);
  // run() has to come before the packed data is read, since it fills it. When nodes were packed,
  // the vector it returns is empty and the packed string holds them all, including the first 4096.
  p.content = scanner.run();
  if (scanner.packed_count() > 0) {
    scanner.packed().shrink_to_fit();
    p.set_packed_inlines(std::move(scanner.packed()), scanner.packed_count(), scanner.marks());
  }
}

}  // namespace vorn_ext::rst::inline_markup
