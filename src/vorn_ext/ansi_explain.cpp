/*
 * Splits terminal text into tokens (text runs, SGR, CSI, OSC, other escapes, string sequences,
 * control characters, invalid pieces) and puts each into words. Input that is not valid UTF-8 goes
 * through decode_bytes first, so the Lexer works on decoded text and offsets count bytes of that
 * text. The tokens follow one another without gaps, and lexing from a token's start depends on
 * nothing before it; TokenList builds on this by keeping packed start offsets and lexing a token
 * again when asked. ExplanationView then draws either form as a table or inline, escaping input
 * text before it reaches the screen.
 */
#include "vorn_ext/ansi_explain.h"

#include <algorithm>
#include <array>
#include <deque>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

#include "vorn/color.h"
#include "vorn/console.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_ext/capabilities.h"
#include "vorn_ext/detail/line_end_sink.h"
#include "vorn_ext/detail/utf8_subpart.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::ansi_explain {
namespace {

using vorn::utf8::decode;

// Input-derived text made safe to show: invalid UTF-8 decoded first (so that
// no raw 0x80-0x9F byte survives), then controls and bidirectional formatting
// characters written as \u{hex}. Printable text comes back unchanged.
std::string safe(std::string_view text) {
  // Valid text skips decode_bytes, which would only copy it unchanged.
  if (vorn::utf8::is_valid(text)) return capabilities::escape_controls(text);
  return capabilities::escape_controls(decode_bytes(text));
}

// Gives input text as a quoted literal, for titles and faulty parameters inside a meaning. As in
// safe, invalid UTF-8 is decoded first so that the literal is built from whole characters.
std::string quoted(std::string_view text) {
  if (vorn::utf8::is_valid(text)) return vorn::detail::quote_literal(text);
  return vorn::detail::quote_literal(decode_bytes(text));
}

// Works on code points, not bytes: C0, DEL and C1. In UTF-8 a C1 control takes two bytes, so
// testing single bytes would mistake continuation bytes of ordinary letters for controls.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// An unsigned 32-bit decimal number: optional "+", then digits only.
std::optional<std::uint32_t> read_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Tested after the sign is taken off, so a lone "+" is no number either.
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    // Checked after each digit, v is at most 0xFFFFFFFF before the multiplication, so the 64-bit
    // sum cannot overflow however long the text is. "4294967295" is read, "4294967296" gives
    // nothing.
    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// (before, after, found) around the first `sep`.
struct SplitOnce {
  std::string_view before;
  std::string_view after;
  bool found = false;
};
// Cuts at the first separator and leaves later ones in `after`: "52;c;abc" gives "52" and "c;abc".
// Without a separator the whole text is `before`, and `found` tells "x" from "x;". Both parts are
// views into `s`.
SplitOnce split_once(std::string_view s, char sep) {
  const std::size_t at = s.find(sep);
  if (at == std::string_view::npos) return {s, {}, false};
  return {s.substr(0, at), s.substr(at + 1), true};
}

// The pieces of `text` between separators, in order (an empty text is one
// empty piece), without a list of them all.
class Pieces {
 public:
  // Keeps a view, so the text has to outlive the Pieces and the pieces it hands out.
  Pieces(std::string_view text, char sep) : rest_(text), sep_(sep) {}
  bool next(std::string_view& piece) {
    // An empty rest_ does not mean the end: "1;" has the pieces "1" and "", and the second is read
    // from an empty rest. The flag is what tells the last empty piece from no piece.
    if (done_) return false;
    const std::size_t at = rest_.find(sep_);
    if (at == std::string_view::npos) {
      piece = rest_;
      done_ = true;
    } else {
      piece = rest_.substr(0, at);
      rest_.remove_prefix(at + 1);
    }
    return true;
  }

 private:
  std::string_view rest_;
  char sep_;
  bool done_ = false;
};

// Pieces read with a few pieces of look-ahead.
class PieceWindow {
 public:
  PieceWindow(std::string_view text, char sep) : pieces_(text, sep) {}
  // Piece `k` after the current one (0: the current one), if there is one.
  std::optional<std::string_view> at(std::size_t k) {
    // Reads on only until piece `k` is queued. The queue therefore stays as short as the furthest
    // look-ahead asked for, whatever the length of the text.
    std::string_view piece;
    while (ahead_.size() <= k && pieces_.next(piece)) ahead_.push_back(piece);
    if (k < ahead_.size()) return ahead_[k];
    return std::nullopt;
  }
  // Moves past `n` pieces (fewer at the end); returns how many it passed.
  std::size_t drop(std::size_t n) {
    (void)at(n - 1);
    // `n` has to be at least 1, since n - 1 is the furthest piece fetched. Near the end fewer
    // pieces are there: dropping 5 from "38;2;1" passes 3, and callers use that number as the
    // weight of the item.
    const std::size_t dropped = std::min(n, ahead_.size());
    ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(dropped));
    return dropped;
  }

 private:
  Pieces pieces_;
  std::deque<std::string_view> ahead_;
};

// Long lists (SGR parameters, modes, palette entries) are explained in part:
// the first LIST_HEAD items and the last LIST_TAIL, with the number of
// parameters left out between them, so that one sequence of a million
// parameters has a meaning of a few lines and costs linear time and memory
// in proportion to what is shown.
constexpr std::size_t LIST_HEAD = 16;
constexpr std::size_t LIST_TAIL = 16;

// The first items stay in head_ for good; later ones pass through tail_, whose oldest item is
// pushed out when a new one finds it full. With 40 items of weight 1, items 1 to 16 and 25 to 40
// are kept and omitted_ is 8.
template <typename T>
class BoundedList {
 public:
  // Adds an item that stands for `weight` parameters.
  void push(T item, std::size_t weight = 1) {
    // The weight is not stored here, because an item in the head is never left out and so never
    // counted.
    if (head_.size() < LIST_HEAD) {
      head_.push_back(std::move(item));
      return;
    }
    if (tail_.size() == LIST_TAIL) {
      // What is added is the weight, not 1: an RGB colour dropped from an SGR list counts as the
      // five parameters it was written with.
      omitted_ += tail_.front().second;
      tail_.pop_front();
    }
    tail_.emplace_back(std::move(item), weight);
  }
  // The items kept, with `marker(n)` standing for the n parameters left out.
  template <typename Marker>
  std::vector<T> take(Marker&& marker) {
    // Moves the items out, so the list is to be taken once, after the last push.
    std::vector<T> out = std::move(head_);
    // Up to 32 items nothing has been left out, and the list comes back whole without a marker.
    if (omitted_ > 0) out.push_back(marker(omitted_));
    for (auto& [item, weight] : tail_) out.push_back(std::move(item));
    return out;
  }

 private:
  std::vector<T> head_;
  std::deque<std::pair<T, std::size_t>> tail_;
  std::size_t omitted_ = 0;
};

// The marker text for a shortened list; it is also handed to BoundedList::take as the marker
// function itself.
std::string more_parameters(std::size_t n) {
  return fmt::format("\u2026 {} more parameter{}", n, n == 1 ? "" : "s");
}

std::string utf8_of(char32_t c) {
  std::string s;
  vorn::utf8::append(s, c);
  return s;
}

// Counts code points, not bytes and not screen cells.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    i += decode(s, i, c);
    ++n;
  }
  return n;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Looked up by code point, so the position of a name is its meaning: 0x1B is entry 27, "ESC". The
// names are also the keys of control_meaning.
constexpr std::array<std::string_view, 32> C0_NAMES = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "TAB", "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
// Entry c - 0x80 belongs to control c: 0x9B is entry 27, "CSI".
constexpr std::array<std::string_view, 32> C1_NAMES = {
    "PAD", "HOP", "BPH", "NBH", "IND", "NEL", "SSA",  "ESA", "HTS", "HTJ", "VTS",
    "PLD", "PLU", "RI",  "SS2", "SS3", "DCS", "PU1",  "PU2", "STS", "CCH", "MW",
    "SPA", "EPA", "SOS", "SGCI", "SCI", "CSI", "ST",  "OSC", "PM",  "APC"};

// ---- CSI parameters ----

// A parameter text as it is, or when long its first and last parameters
// around the number left out: "1;2;…;99" in the bounded form of the lists.
std::string bounded_params(std::string_view text) {
  BoundedList<std::string_view> kept;
  Pieces pieces(text, ';');
  for (std::string_view piece; pieces.next(piece);) kept.push(piece);
  std::string out;
  // Declared outside the lambda because the list holds only a view of it. A string local to the
  // lambda would be gone by the time the loop reads the marker.
  std::string marker;
  for (std::string_view piece : kept.take([&](std::size_t n) {
         marker = more_parameters(n);
         return std::string_view(marker);
       })) {
    if (!out.empty()) out += ';';
    out += piece;
  }
  return out;
}

// The first parameters of a CSI sequence (the words of every sequence but
// the mode lists need at most three) and how many there are.
struct CsiParams {
  // Limits what is stored, not what is counted: `count` goes on past it, so a very long sequence
  // costs no more memory than a short one.
  static constexpr std::size_t KEPT = 8;
  std::vector<std::optional<std::uint32_t>> values;  // the first KEPT
  std::size_t count = 0;
  std::uint32_t get(std::size_t i, std::uint32_t fallback) const {
    // The fallback stands in for a parameter that is missing, empty or unreadable. CSI ;5H has the
    // values {none, 5} and reads as row 1, column 5.
    return i < values.size() && values[i] ? *values[i] : fallback;
  }
  bool present(std::size_t i) const { return i < values.size() && values[i].has_value(); }
};

CsiParams parse_params(std::string_view text) {
  CsiParams p;
  // Pieces would make one empty piece of an empty text. Returning early keeps count at 0, which is
  // how plain_csi tells a bare CSI s, CSI u or CSI r from one with parameters.
  if (text.empty()) return p;
  Pieces pieces(text, ';');
  for (std::string_view piece; pieces.next(piece); ++p.count) {
    // An unreadable piece is stored as an empty value instead of being skipped, so that the
    // parameters after it keep their positions.
    if (p.values.size() < CsiParams::KEPT) p.values.push_back(read_u32(piece));
  }
  return p;
}

std::string count_phrase(std::uint32_t n, std::string_view noun) {
  return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

// The modes of a set or reset sequence, read from its parameter text.
std::string mode_list(std::string_view text, bool dec, bool set) {
  // Goes through the parameter text itself and not CsiParams, which keeps just the first eight
  // values, while a mode list may name more and should show its end as well.
  BoundedList<std::string> words;
  Pieces pieces(text, ';');
  for (std::string_view piece; !text.empty() && pieces.next(piece);) {
    const std::optional<std::uint32_t> v = read_u32(piece);
    if (!v) {
      words.push("missing mode");
    } else if (dec) {
      // The cursor reads better as show and hide than as enable and disable, so mode 25 is worded
      // here and not in dec_mode. Setting "25;1049" gives "show cursor, enable alternate screen
      // with saved cursor (DECSET)".
      if (*v == 25) {
        words.push(set ? "show cursor" : "hide cursor");
      } else {
        words.push(fmt::format("{} {}", set ? "enable" : "disable", dec_mode(*v)));
      }
    } else {
      const char* word = set ? "set" : "reset";
      if (*v == 4) {
        words.push(fmt::format("{} insert mode", word));
      } else if (*v == 20) {
        words.push(fmt::format("{} automatic newline", word));
      } else {
        words.push(fmt::format("{} mode {}", word, *v));
      }
    }
  }
  // The DECSET or DECRST tag is written once after the whole list, not after each mode.
  std::string joined = join(words.take(more_parameters), ", ");
  if (dec) return fmt::format("{} ({})", joined, set ? "DECSET" : "DECRST");
  return joined;
}

// Words for a CSI sequence by its final character, for those without a private marker or
// intermediates and for a few marked ones sent here by private_csi. `text` is the same parameter
// text `p` was read from and is needed for the mode lists. An empty result means the sequence is
// not known, and csi_meaning then writes the general wording.
std::optional<std::string> plain_csi(const CsiParams& p, std::string_view text, char32_t f) {
  // The first parameter, or `d` where it is missing; most cursor and edit commands count 1 by
  // default.
  const auto p1 = [&](std::uint32_t d) { return p.get(0, d); };
  switch (f) {
    case U'@': return "insert " + count_phrase(p1(1), "blank character");
    case U'A': return fmt::format("cursor up {}", p1(1));
    case U'B': return fmt::format("cursor down {}", p1(1));
    case U'C': return fmt::format("cursor forward {}", p1(1));
    case U'D': return fmt::format("cursor back {}", p1(1));
    case U'E': return fmt::format("cursor to start of line {} down", p1(1));
    case U'F': return fmt::format("cursor to start of line {} up", p1(1));
    case U'G': return fmt::format("cursor to column {}", p1(1));
    case U'H':
    case U'f': return fmt::format("cursor to row {}, column {}", p1(1), p.get(1, 1));
    case U'I': return "cursor forward " + count_phrase(p1(1), "tab stop");
    case U'J':
      // A missing parameter means 0 for the erase commands, so CSI J and CSI 0J read the same.
      if (!p.present(0) || p1(0) == 0) return "erase from cursor to end of screen";
      switch (p1(0)) {
        case 1: return "erase from start of screen to cursor";
        case 2: return "erase entire screen";
        case 3: return "erase scrollback";
        default: return fmt::format("erase in display ({})", p1(0));
      }
    case U'K':
      if (!p.present(0) || p1(0) == 0) return "erase from cursor to end of line";
      switch (p1(0)) {
        case 1: return "erase from start of line to cursor";
        case 2: return "erase entire line";
        default: return fmt::format("erase in line ({})", p1(0));
      }
    case U'L': return "insert " + count_phrase(p1(1), "line");
    case U'M': return "delete " + count_phrase(p1(1), "line");
    case U'P': return "delete " + count_phrase(p1(1), "character");
    case U'S': return "scroll up " + count_phrase(p1(1), "line");
    case U'T': return "scroll down " + count_phrase(p1(1), "line");
    case U'X': return "erase " + count_phrase(p1(1), "character");
    case U'Z': return "cursor back " + count_phrase(p1(1), "tab stop");
    case U'b': return fmt::format("repeat previous character {} times", p1(1));
    case U'c': return "request primary device attributes (DA1)";
    case U'd': return fmt::format("cursor to row {}", p1(1));
    case U'g':
      return p.present(0) && p1(0) == 3 ? "clear all tab stops" : "clear tab stop at cursor";
    case U'h': return mode_list(text, false, true);
    case U'l': return mode_list(text, false, false);
    case U'n':
      if (p.present(0) && p1(0) == 5) return "request device status";
      if (p.present(0) && p1(0) == 6) return "request cursor position";
      return fmt::format("device status report ({})", p1(0));
    case U'r':
      // Without parameters the region is set back to the whole screen, which deserves its own
      // words.
      if (p.count == 0) return "reset scrolling region";
      return fmt::format("scrolling region rows {} to {}", p1(1), p.get(1, 0));
    case U's':
      // Only the bare form saves the cursor. With parameters the same final character stands for
      // something else, so it is left to the unrecognised wording; CSI u below is treated the same
      // way.
      if (p.count == 0) return "save cursor position";
      return std::nullopt;
    case U't':
      switch (p1(0)) {
        case 8:
          return fmt::format("resize window to {} rows, {} columns", p.get(1, 0), p.get(2, 0));
        case 14: return "report window size in pixels";
        case 16: return "report cell size in pixels";
        case 18: return "report text area size in characters";
        case 22: return "push window title";
        case 23: return "pop window title";
        default: return fmt::format("window manipulation ({})", p1(0));
      }
    case U'u':
      if (p.count == 0) return "restore cursor position";
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Words for a CSI sequence that begins with one of the private markers. The marker is already off
// `text` and `p`. The same final character can mean unrelated things under different markers: u
// asks for, pushes, sets or pops the keyboard flags under ?, >, = and <.
std::optional<std::string> private_csi(char marker, const CsiParams& p, std::string_view text,
                                       char32_t f) {
  switch (marker) {
    case '?':
      switch (f) {
        case U'h': return mode_list(text, true, true);
        case U'l': return mode_list(text, true, false);
        case U'J':
        case U'K':
        // Worded like the unmarked form: CSI ?6n reads "request cursor position".
        case U'n': return plain_csi(p, text, f);
        case U'u': return "query keyboard enhancement flags";
        default: return std::nullopt;
      }
    case '>':
      switch (f) {
        case U'c': return "request secondary device attributes (DA2)";
        case U'm': return fmt::format("set key modifier options ({})", bounded_params(text));
        case U'n': return fmt::format("reset key modifier options ({})", bounded_params(text));
        case U'q': return "request terminal name and version (XTVERSION)";
        case U'u': return fmt::format("push keyboard enhancement flags {}", p.get(0, 0));
        default: return std::nullopt;
      }
    case '=':
      if (f == U'c') return "request tertiary device attributes (DA3)";
      if (f == U'u') return fmt::format("set keyboard enhancement flags {}", p.get(0, 0));
      return std::nullopt;
    case '<':
      if (f == U'u') return "pop keyboard enhancement flags";
      return std::nullopt;
    default: return std::nullopt;
  }
}

// ---- SGR ----

constexpr std::array<std::string_view, 8> COLOUR_NAMES = {"black", "red",     "green", "yellow",
                                                          "blue",  "magenta", "cyan",  "white"};

// Expects a code that passed is_extended, so whatever is neither 38 nor 48 is 58.
std::string_view colour_target(std::uint32_t n) {
  return n == 38 ? "fg" : n == 48 ? "bg" : "underline colour";
}

std::string colour_text(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  // The range has to be checked before the casts: 256 would become 0 as a byte and be shown as a
  // real colour.
  if (r < 256 && g < 256 && b < 256) {
    return vorn::ColorTriplet{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                              static_cast<std::uint8_t>(b)}
        .hex();
  }
  return fmt::format("rgb({},{},{}) (out of range)", r, g, b);
}

// The codes that need more values after them to name a colour. Both SGR readers test this before
// calling simple_sgr, which has no words for these three.
bool is_extended(std::uint32_t n) { return n == 38 || n == 48 || n == 58; }

// Explains one SGR parameter written with colons, where the colons bind the sub-parameters to the
// code so that nothing has to be read from the pieces after it. "4:3" is a curly underline and
// "38:5:9" an indexed foreground colour.
std::string colon_effect(std::string_view piece) {
  // The code and its first sub-parameters (no form reads more than five).
  std::vector<std::string_view> parts;
  Pieces pieces(piece, ':');
  for (std::string_view part; parts.size() < 6 && pieces.next(part);) parts.push_back(part);
  std::uint32_t f = 0;
  // There is at least one part, since even an empty text is one piece. An empty code counts as 0,
  // like an empty parameter between semicolons.
  if (!parts[0].empty()) {
    const auto read = read_u32(parts[0]);
    if (!read) return "invalid parameter " + quoted(piece);
    f = *read;
  }
  std::vector<std::optional<std::uint32_t>> v;
  for (std::size_t i = 1; i < parts.size(); ++i) v.push_back(read_u32(parts[i]));
  if (f == 4) {
    static constexpr std::array<std::string_view, 6> styles = {
        "underline off",          "underline on (single)", "underline on (double)",
        "underline on (curly)",   "underline on (dotted)", "underline on (dashed)"};
    // Three checks in order: the sub-parameter exists, is a number, and lies in the table. "4:",
    // "4:x" and "4:9" all end in the unknown style below.
    if (!v.empty() && v[0] && *v[0] < styles.size()) return std::string(styles[*v[0]]);
    return "unknown underline style " + safe(piece);
  }
  if (is_extended(f)) {
    const std::optional<std::uint32_t> form = v.empty() ? std::nullopt : v[0];
    // An empty optional compares unequal to a number, so a missing or unreadable form passes both
    // tests and ends as an unknown colour form.
    if (form == 2u) {
      std::optional<std::uint32_t> r, g, b;
      // The long form has a colour space slot before the colour, which is stepped over:
      // "38:2::255:0:0" gives v = {2, none, 255, 0, 0}, red at index 2. The short form
      // "38:2:255:0:0" has four values, with red at index 1.
      if (v.size() >= 5) {
        r = v[2], g = v[3], b = v[4];
      } else if (v.size() == 4) {
        r = v[1], g = v[2], b = v[3];
      }
      if (!r || !g || !b) return fmt::format("incomplete {0} (expected {0}:2::r:g:b)", f);
      return fmt::format("{} {}", colour_target(f), colour_text(*r, *g, *b));
    }
    if (form == 5u) {
      if (v.size() >= 2 && v[1]) return fmt::format("{} {}", colour_target(f), indexed(*v[1]));
      return fmt::format("incomplete {0} (expected {0}:5:n)", f);
    }
    return "unknown colour form " + safe(piece);
  }
  // Other codes have no use for sub-parameters, so the code is explained alone and the text says
  // that the rest was passed over.
  return simple_sgr(f) + " (sub-parameters ignored)";
}

// ---- Lexer ----

struct Found {
  // `at` is where the body of the string ends and `end` is just past its terminator. Without a
  // terminator both are the same place: the end of the text, or the ESC that broke the string off.
  std::size_t at = 0;
  std::size_t end = 0;
  std::optional<Terminator> terminator;
};

// Walks decoded text token by token. Every path through next() leaves pos_ past the token's start,
// which is what makes walk finish, and at the token's end, which gives its length. The text is
// held as a view and has to be valid UTF-8: 8-bit controls are looked for as characters, not as
// raw bytes.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  Explanation run() {
    Explanation out;
    walk(out.visible_text, [&](Spanned&& s) { out.tokens.push_back(std::move(s)); });
    return out;
  }

  // Every token in order handed to `take`, the visible text gathered in
  // `visible`.
  template <typename Take>
  void walk(std::string& visible, Take&& take) {
    // pos_ is both the loop's position and the lexer's state: lex_at moves it past the token it
    // returns.
    while (pos_ < text_.size()) {
      Spanned s = lex_at(pos_);
      // Read before the token is moved into `take`; afterwards its text may be gone.
      if (const auto* run = std::get_if<TextRun>(&s.token.value)) {
        visible += run->text;
      } else if (const auto* c = std::get_if<ControlChar>(&s.token.value)) {
        // Tab and line feed shape the text and are kept. Other controls, such as carriage return
        // and backspace, are left out of the visible text.
        if (c->ch == '\t' || c->ch == '\n') visible += static_cast<char>(c->ch);
      }
      take(std::move(s));
    }
  }

  // The token that starts at `start`.
  Spanned lex_at(std::size_t start) {
    // Sets the position outright, so a token can be read again at any time from its start alone,
    // which is what TokenList::at does. A start in the middle of a token would give a different
    // token.
    pos_ = start;
    Token token = next();
    return Spanned{std::move(token), start, pos_ - start};
  }

 private:
  char32_t at(std::size_t i, std::size_t* len = nullptr) const {
    char32_t c;
    const std::size_t n = decode(text_, i, c);
    if (len) *len = n;
    return c;
  }

  Token next() {
    const std::size_t start = pos_;
    std::size_t len = 0;
    // The decoded length matters for the 8-bit introducers: U+009B is two bytes in UTF-8, so its
    // body begins at start + len.
    const char32_t c = at(start, &len);
    if (c == 0x1B) {
      if (start + 1 >= text_.size()) {
        return invalid(start, text_.size(), "truncated escape sequence at end of input");
      }
      // Looking at one byte is enough, as every introducer is ASCII. The first byte of a longer
      // character matches none of them and goes to esc, which decodes it properly.
      switch (text_[start + 1]) {
        case 'P': return string(start, start + 2, StringKind::Dcs);
        case 'X': return string(start, start + 2, StringKind::Sos);
        case '[': return csi(start, start + 2);
        case ']': return osc(start, start + 2);
        case '^': return string(start, start + 2, StringKind::Pm);
        case '_': return string(start, start + 2, StringKind::Apc);
        default: return esc(start);
      }
    }
    // 8-bit forms of the introducers above. U+009C, the string terminator, is missing on purpose
    // of the grammar: outside a string it ends nothing and becomes a plain control token.
    switch (c) {
      case 0x90: return string(start, start + len, StringKind::Dcs);
      case 0x98: return string(start, start + len, StringKind::Sos);
      case 0x9B: return csi(start, start + len);
      case 0x9D: return osc(start, start + len);
      case 0x9E: return string(start, start + len, StringKind::Pm);
      case 0x9F: return string(start, start + len, StringKind::Apc);
      default: break;
    }
    if (is_control(c)) {
      pos_ = start + len;
      // The cast loses nothing, since a control character is at most 0x9F.
      return Token{ControlChar{static_cast<std::uint8_t>(c), control_name(c)}};
    }
    // Takes everything up to the next control character as one run. The character at `start` is
    // known not to be a control, so the run is never empty.
    std::size_t p = start;
    while (p < text_.size()) {
      std::size_t n = 0;
      if (is_control(at(p, &n))) break;
      p += n;
    }
    pos_ = p;
    return Token{TextRun{std::string(text_.substr(start, p - start))}};
  }

  // Makes a token of [start, end) and goes on reading at `end`, which has to lie past `start` or
  // walk would stand still. A character that broke a sequence off is not included, so it begins
  // the next token.
  Token invalid(std::size_t start, std::size_t end, std::string message) {
    pos_ = end;
    return Token{Invalid{std::string(text_.substr(start, end - start)), std::move(message)}};
  }

  // Compares raw bytes. The ranges used end at 0x3F or below, so a byte of a multi-byte character
  // falls outside them whether char is signed or not.
  std::size_t skip_range(std::size_t p, char lo, char hi) const {
    while (p < text_.size() && text_[p] >= lo && text_[p] <= hi) ++p;
    return p;
  }

  // Reads ESC, any intermediates (0x20 to 0x2F) and one final character (0x30 to 0x7E). ESC ( B
  // has the intermediate "(" and the final "B" and reads "G0 character set: US ASCII".
  Token esc(std::size_t start) {
    const std::size_t body = start + 1;
    const std::size_t p = skip_range(body, 0x20, 0x2F);
    if (p >= text_.size()) {
      return invalid(start, text_.size(), "truncated escape sequence at end of input");
    }
    const char32_t f = at(p);
    if (f >= 0x30 && f <= 0x7E) {
      pos_ = p + 1;
      return Token{Esc{std::string(text_.substr(start, pos_ - start)),
                       esc_meaning(text_.substr(body, p - body), f)}};
    }
    // Ends before the interrupting character. For ESC ESC [ A the first ESC alone is invalid,
    // "interrupted by ESC", and the second still starts a proper cursor sequence.
    return invalid(start, p, "escape sequence interrupted by " + describe_char(f));
  }

  Token csi(std::size_t start, std::size_t body) {
    // The order is fixed: parameters first, then intermediates, then one final character. A digit
    // after an intermediate, as in CSI 1$2p, is no final character and makes the sequence invalid
    // up to that digit.
    const std::size_t mid = skip_range(body, 0x30, 0x3F);
    const std::size_t p = skip_range(mid, 0x20, 0x2F);
    if (p >= text_.size()) {
      return invalid(start, text_.size(), "truncated control sequence (CSI) at end of input");
    }
    const char32_t f = at(p);
    if (f < 0x40 || f > 0x7E) {
      return invalid(start, p, "control sequence (CSI) interrupted by " + describe_char(f));
    }
    pos_ = p + 1;
    std::string raw(text_.substr(start, pos_ - start));
    const std::string_view params = text_.substr(body, mid - body);
    const std::string_view inter = text_.substr(mid, p - mid);
    const bool marker = !params.empty() && (params[0] == '<' || params[0] == '=' ||
                                            params[0] == '>' || params[0] == '?');
    // Only the bare form is SGR. CSI >4;2m ends in m too but sets key modifier options, so a
    // marker or an intermediate sends it to the general CSI wording.
    if (f == U'm' && inter.empty() && !marker) {
      return Token{Sgr{std::move(raw), std::string(params), sgr_effects(params)}};
    }
    return Token{Csi{std::move(raw), std::string(params), std::string(inter), f,
                     csi_meaning(params, inter, f)}};
  }

  // Finds the end of a string body that starts at `from`. `bel_ends` is true for OSC, which BEL
  // may close as well; in the other strings BEL is part of the data.
  Found terminated(std::size_t from, bool bel_ends) const {
    std::size_t p = from;
    const std::size_t n = text_.size();
    while (p < n) {
      const auto b = static_cast<unsigned char>(text_[p]);
      if (b == 0x07 && bel_ends) return {p, p + 1, Terminator::Bel};
      // U+009C written in UTF-8. In valid text 0xC2 is only ever a first byte, so this cannot
      // match across two characters.
      if (b == 0xC2 && p + 1 < n && static_cast<unsigned char>(text_[p + 1]) == 0x9C) {
        return {p, p + 2, Terminator::St};
      }
      if (b == 0x1B) {
        if (p + 1 < n && text_[p + 1] == '\\') return {p, p + 2, Terminator::St};
        // A doubled ESC is data in the strings other than OSC, the way tmux passthrough writes an
        // ESC inside its payload. Both bytes are stepped over together, so that the second one is
        // not taken with a following backslash for a terminator.
        if (p + 1 < n && text_[p + 1] == 0x1B && !bel_ends) {
          p += 2;
          continue;
        }
        // The ESC is left unread, so the sequence it starts becomes a token of its own after the
        // invalid string.
        return {p, p, std::nullopt};
      }
      ++p;
    }
    return {n, n, std::nullopt};
  }

  Token osc(std::size_t start, std::size_t body) {
    const Found found = terminated(body, true);
    if (!found.terminator) {
      // No terminator has two causes, and the position tells them apart: either the text ran out
      // or an ESC stopped the search.
      if (found.at == text_.size()) {
        return invalid(start, text_.size(), "unterminated OSC at end of input");
      }
      return invalid(start, found.at, "OSC interrupted by ESC without ST");
    }
    pos_ = found.end;
    const std::string_view data = text_.substr(body, found.at - body);
    const std::string meaning =
        fmt::format("{} ({}-terminated)", osc_meaning(data),
                    *found.terminator == Terminator::Bel ? "BEL" : "ST");
    // The code is the number before the first semicolon, and is empty if that part is not a
    // number. The terminator is kept beside it, since both BEL and ST may end an OSC.
    return Token{Osc{std::string(text_.substr(start, pos_ - start)),
                     read_u32(split_once(data, ';').before), *found.terminator, meaning}};
  }

  Token string(std::size_t start, std::size_t body, StringKind kind) {
    const Found found = terminated(body, false);
    if (!found.terminator) {
      const bool at_end = found.at == text_.size();
      // The invalid token covers the introducer too, while the number of bytes shown counts the
      // body alone.
      return invalid(start, found.at,
                     fmt::format("unterminated {} {} ({} bytes)", string_kind_name(kind),
                                 at_end ? "at end of input" : "interrupted by ESC",
                                 found.at - body));
    }
    pos_ = found.end;
    // The words and the payload size are made together, as only string_meaning knows where a
    // header ends and the payload begins.
    auto [meaning, payload] = string_meaning(kind, text_.substr(body, found.at - body));
    return Token{Str{kind, std::string(text_.substr(start, pos_ - start)), payload,
                     std::move(meaning)}};
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

using detail::maximal_subpart;

}  // namespace

// ---- Token model ----

std::string_view string_kind_name(StringKind kind) {
  switch (kind) {
    case StringKind::Dcs: return "DCS";
    case StringKind::Apc: return "APC";
    case StringKind::Pm: return "PM";
    case StringKind::Sos: return "SOS";
  }
  // Reached only by a value outside the enumeration.
  return "DCS";
}

// The token's part of the decoded text. Text runs and controls keep no raw copy: a run is its own
// text, and a control is encoded again from its code, so U+0085 gives two bytes.
std::string Token::raw() const {
  return std::visit(
      [](const auto& t) -> std::string {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, TextRun>) {
          return t.text;
        } else if constexpr (std::is_same_v<T, ControlChar>) {
          return utf8_of(t.ch);
        } else {
          return t.raw;
        }
      },
      value);
}

// Most tokens had their meaning written by the lexer. Text runs, SGR and controls keep only the
// data, and their words are put together here on each call.
std::string Token::meaning() const {
  return std::visit(
      [](const auto& t) -> std::string {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, TextRun>) {
          const std::size_t n = char_count(t.text);
          return fmt::format("{} character{}", n, n == 1 ? "" : "s");
        } else if constexpr (std::is_same_v<T, Sgr>) {
          std::string out;
          for (std::size_t i = 0; i < t.effects.size(); ++i) {
            if (i) out += ", ";
            out += t.effects[i].description;
          }
          return out;
        } else if constexpr (std::is_same_v<T, ControlChar>) {
          return std::string(control_meaning(t.name));
        } else if constexpr (std::is_same_v<T, Invalid>) {
          return t.message;
        } else {
          return t.meaning;
        }
      },
      value);
}

std::string_view Token::kind_name() const {
  // The numbers are the positions of the alternatives in the token's variant, so this switch has
  // to follow any change to their order.
  switch (value.index()) {
    case 0: return "text";
    case 1: return "SGR";
    case 2: return "CSI";
    case 3: return "OSC";
    case 4: return "ESC";
    case 5: return string_kind_name(std::get<Str>(value).kind);
    case 6: return "control";
    default: return "invalid";
  }
}

// Collects every token that is not text, controls and invalid pieces included. The pointers lead
// into `tokens` and go stale when that vector is changed or destroyed, as do those of invalid()
// below.
std::vector<const Spanned*> Explanation::escapes() const {
  std::vector<const Spanned*> out;
  for (const Spanned& s : tokens) {
    if (!s.token.is_text()) out.push_back(&s);
  }
  return out;
}

std::vector<const Spanned*> Explanation::invalid() const {
  std::vector<const Spanned*> out;
  for (const Spanned& s : tokens) {
    if (s.token.is_invalid()) out.push_back(&s);
  }
  return out;
}

// Offsets in the result count bytes of the text that was lexed. For valid input that is the input
// itself; otherwise it is the decoded copy, which can be longer because one bad byte becomes two
// or three.
Explanation explain(std::string_view text) {
  if (!vorn::utf8::is_valid(text)) return explain_bytes(text);
  return Lexer(text).run();
}

Explanation explain_bytes(std::string_view bytes) {
  const std::string text = decode_bytes(bytes);
  return Lexer(text).run();
}

// Stores the text once and, for each token, little more than where it starts; the tokens are built
// again by at(). The starts are gathered in groups so that put_group can write them as short
// distances from the group's first one.
TokenList::TokenList(std::string_view text)
    : text_(vorn::utf8::is_valid(text) ? std::string(text) : decode_bytes(text)) {
  // The top part of each word is taken by a flag, so every start has to be below TEXT_BIT. Checked
  // before lexing, since a larger offset would be read as a text mark.
  if (text_.size() >= TEXT_BIT) throw std::length_error("the text is too long to explain");
  // Each group's words are gathered, then put into its block.
  std::uint32_t group[GROUP];
  std::size_t gathered = 0;
  Lexer(text_).walk(visible_, [&](Spanned&& s) {
    const auto start = static_cast<std::uint32_t>(s.start);
    // The text mark is stored with the start, so asking whether a token is text needs no lexing.
    group[gathered++] = s.token.is_text() ? start | TEXT_BIT : start;
    if (gathered == GROUP) {
      put_group(group, GROUP);
      gathered = 0;
    }
  });
  // The last group may be short. It is the only one, which is why every group starts at a multiple
  // of GROUP in its block.
  if (gathered != 0) put_group(group, gathered);
  // The last block is cut to what it holds.
  if (const std::size_t used = size_ & (BLOCK - 1); used != 0) {
    Block& last = blocks_.back();
    auto offsets = std::make_unique_for_overwrite<std::uint16_t[]>(used);
    std::copy_n(last.offsets.get(), used, offsets.get());
    // Rounded up, so that a short last group keeps its entry in `starts`.
    const std::size_t groups = (used + GROUP - 1) / GROUP;
    auto starts = std::make_unique_for_overwrite<std::uint32_t[]>(groups);
    std::copy_n(last.starts.get(), groups, starts.get());
    last = Block{std::move(offsets), std::move(starts)};
  }
  wide_.shrink_to_fit();
}

void TokenList::put_group(const std::uint32_t* words, std::size_t count) {
  // size_ is at a block boundary only before the first group of a block, so each block is made
  // when its first group arrives. The arrays are not filled in advance.
  if ((size_ & (BLOCK - 1)) == 0) {
    blocks_.push_back(Block{std::make_unique_for_overwrite<std::uint16_t[]>(BLOCK),
                            std::make_unique_for_overwrite<std::uint32_t[]>(BLOCK / GROUP)});
  }
  Block& block = blocks_.back();
  const std::size_t at = size_ & (BLOCK - 1);
  const std::uint32_t first = words[0] & ~TEXT_BIT;
  // The starts rise from word to word, so the distance of the last one is the largest in the group
  // and one test covers them all.
  const std::uint32_t span = (words[count - 1] & ~TEXT_BIT) - first;
  // Distances below NEAR_TEXT leave that bit free for the text mark. Starts 1000, 1005 (text) and
  // 1012 are stored as the first start 1000 and the offsets 0, 5 | NEAR_TEXT and 12.
  if (span < NEAR_TEXT) {
    block.starts[at >> GROUP_BITS] = first;
    for (std::size_t k = 0; k < count; ++k) {
      const auto distance = static_cast<std::uint16_t>((words[k] & ~TEXT_BIT) - first);
      block.offsets[at + k] = (words[k] & TEXT_BIT) != 0 ? distance | NEAR_TEXT : distance;
    }
  } else {
    // A group spread too far, as around a long text run, goes to wide_ as full words with their
    // text marks, and `starts` holds its index there. Its offsets are not written, so WIDE_BIT has
    // to be tested before they are read.
    block.starts[at >> GROUP_BITS] = static_cast<std::uint32_t>(wide_.size()) | WIDE_BIT;
    wide_.insert(wide_.end(), words, words + count);
  }
  size_ += count;
}

// Lexes the one token again from its start, with the text mark masked off. The cost grows with the
// length of that token, not with its index, and each call gives a new Spanned.
Spanned TokenList::at(std::size_t index) const { return Lexer(text_).lex_at(start_word(index) & ~TEXT_BIT); }

// Turns any bytes into valid UTF-8. A stray byte from 0x80 to 0x9F becomes the C1 control of that
// number, so an 8-bit 0x9B followed by "31m" is still explained as SGR; other bad bytes become
// U+FFFD.
std::string decode_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c;
    // Whole characters are tried first. The bytes C3 9B are one letter, and their 0x9B must not be
    // taken for a control sequence.
    if (const std::size_t n = vorn::utf8::scan(bytes, i, c)) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    const std::size_t len = maximal_subpart(bytes, i);
    // Each bad byte gives its own character: a cut-off E2 80 becomes U+FFFD and then U+0080.
    for (std::size_t k = 0; k < len; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      vorn::utf8::append(out, b >= 0x80 && b <= 0x9F ? char32_t(b) : vorn::utf8::REPLACEMENT);
    }
    i += len;
  }
  return out;
}

// ---- Control, ESC and CSI words ----

std::string_view control_name(char32_t c) {
  // Both tables have 32 entries, and the tests keep the index inside them. DEL stands between the
  // two ranges and is named by itself; "?" is for a character that is no control.
  if (c < 0x20) return C0_NAMES[c];
  if (c == 0x7F) return "DEL";
  if (c >= 0x80 && c <= 0x9F) return C1_NAMES[c - 0x80];
  return "?";
}

// Names the character that broke off a sequence, for an error message: a control by its name,
// anything else between single quotes.
std::string describe_char(char32_t c) {
  if (is_control(c)) return std::string(control_name(c));
  if (c == U'\'' || c == U'\\') return fmt::format("'\\{}'", static_cast<char>(c));
  // Between single quotes the double quote needs no backslash, which the literal form below, made
  // for double quotes, would be expected to add.
  if (c == U'"') return "'\"'";
  // The quoted form decides what is printable; its inside is the character
  // itself or its \u{hex} escape.
  const std::string q = vorn::detail::quote_literal(utf8_of(c));
  // Takes off the literal's own two quote marks and puts single ones in their place.
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// Looks up by the names of control_name, not by code point, so the spelling has to match there.
// Names without an entry, such as ENQ, get the general words at the end.
std::string_view control_meaning(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"NUL", "null (ignored)"},
      {"BEL", "bell"},
      {"BS", "backspace"},
      {"TAB", "horizontal tab"},
      {"LF", "line feed (newline)"},
      {"VT", "vertical tab"},
      {"FF", "form feed"},
      {"CR", "carriage return"},
      {"SO", "shift out (G1 character set)"},
      {"SI", "shift in (G0 character set)"},
      {"CAN", "cancel sequence"},
      {"SUB", "substitute (cancel sequence)"},
      {"DEL", "delete (ignored)"},
      {"IND", "index (8-bit)"},
      {"NEL", "next line (8-bit)"},
      {"HTS", "set tab stop (8-bit)"},
      {"RI", "reverse index (8-bit)"},
      {"SS2", "single shift G2 (8-bit)"},
      {"SS3", "single shift G3 (8-bit)"},
      {"ST", "string terminator with no string (8-bit)"},
  };
  for (const auto& [n, meaning] : table) {
    if (n == name) return meaning;
  }
  return "control character";
}

namespace {

std::string_view charset_name(char32_t f) {
  switch (f) {
    case U'0': return "DEC special graphics (line drawing)";
    case U'4': return "Dutch";
    case U'<': return "DEC supplemental";
    case U'A': return "UK";
    case U'B': return "US ASCII";
    default: return "another character set";
  }
}

}  // namespace

// Explains an escape from what stands between ESC and the final character, and the final character
// itself. The same final character changes meaning with the intermediates: ESC 8 restores the
// cursor, ESC #8 is the alignment test.
std::string esc_meaning(std::string_view intermediates, char32_t f) {
  if (intermediates.empty()) {
    switch (f) {
      case U'7': return "save cursor (DECSC)";
      case U'8': return "restore cursor (DECRC)";
      case U'=': return "application keypad mode (DECKPAM)";
      case U'>': return "numeric keypad mode (DECKPNM)";
      case U'D': return "index: move down one line (IND)";
      case U'E': return "next line (NEL)";
      case U'H': return "set tab stop (HTS)";
      case U'M': return "reverse index: move up one line (RI)";
      case U'N': return "single shift G2 (SS2)";
      case U'O': return "single shift G3 (SS3)";
      case U'Z': return "request terminal identity (DECID)";
      case U'\\': return "string terminator with no string (ST)";
      case U'c': return "full reset (RIS)";
      case U'n': return "invoke G2 character set (LS2)";
      case U'o': return "invoke G3 character set (LS3)";
      default: break;
    }
  } else if (intermediates.size() == 1) {
    const char i = intermediates[0];
    if (i == ' ' && f == U'F') return "7-bit controls (S7C1T)";
    if (i == ' ' && f == U'G') return "8-bit controls (S8C1T)";
    if (i == '#') {
      switch (f) {
        case U'3': return "double-height line, top half (DECDHL)";
        case U'4': return "double-height line, bottom half (DECDHL)";
        case U'5': return "single-width line (DECSWL)";
        case U'6': return "double-width line (DECDWL)";
        case U'8': return "screen alignment test (DECALN)";
        default: break;
      }
    }
    if (i == '%' && f == U'@') return "select default character set";
    if (i == '%' && f == U'G') return "select UTF-8 character set";
    static constexpr std::string_view sets = "()*+";
    // The position in "()*+" is the number of the character set: "(" is G0 and "+" is G3.
    if (const std::size_t g = sets.find(i); g != std::string_view::npos) {
      return fmt::format("G{} character set: {}", g, charset_name(f));
    }
  }
  // Also reached by known intermediates with an unknown final character and by two or more
  // intermediates, since the branches above simply fall through.
  return safe(fmt::format("unrecognised escape sequence (ESC {}{})", intermediates, utf8_of(f)));
}

// Splits off the private marker, then picks the wording by whether there is a marker and whether
// there are intermediates. A branch that knows the sequence fills `meaning`; if it stays empty,
// the parts are shown as they were written.
std::string csi_meaning(std::string_view params, std::string_view intermediates, char32_t f) {
  char marker = 0;
  std::string_view text = params;
  if (!params.empty() && (params[0] == '<' || params[0] == '=' || params[0] == '>' ||
                          params[0] == '?')) {
    marker = params[0];
    text.remove_prefix(1);
  }
  const CsiParams p = parse_params(text);
  std::optional<std::string> meaning;
  if (marker != 0) {
    // With both a marker and intermediates only the mode request is known: CSI ?2026$p reads
    // "request private mode 2026 (DECRQM)".
    if (!intermediates.empty()) {
      if (marker == '?' && intermediates == "$" && f == U'p') {
        meaning = fmt::format("request private mode {} (DECRQM)", p.get(0, 0));
      }
    } else {
      meaning = private_csi(marker, p, text, f);
    }
  } else if (!intermediates.empty()) {
    if (intermediates == " " && f == U'q') {
      const std::uint32_t n = p.get(0, 0);
      // Indexed by the parameter. 0 and 1 are both the blinking block, and a missing parameter
      // counts as 0.
      static constexpr std::array<std::string_view, 7> shapes = {
          "blinking block", "blinking block",     "steady block",  "blinking underline",
          "steady underline", "blinking bar", "steady bar"};
      meaning = n < shapes.size() ? fmt::format("cursor style: {}", shapes[n])
                                  : fmt::format("cursor style {}", n);
    } else if (intermediates == "!" && f == U'p') {
      meaning = "soft terminal reset (DECSTR)";
    }
  } else {
    meaning = plain_csi(p, text, f);
  }
  if (meaning) return safe(*meaning);
  const std::string m = marker ? std::string(1, marker) : std::string();
  // The parameters are shortened here, so that an unknown sequence with a huge list still has a
  // meaning of a few lines.
  return safe(fmt::format("unrecognised control sequence (CSI {}{}{}{})", m, bounded_params(text), intermediates,
                          utf8_of(f)));
}

// Gives noun phrases, because mode_list puts "enable" or "disable" before them.
std::string dec_mode(std::uint32_t mode) {
  switch (mode) {
    case 1: return "application cursor keys";
    case 3: return "132-column mode";
    case 5: return "reverse video";
    case 6: return "origin mode";
    case 7: return "auto-wrap";
    case 9: return "X10 mouse reporting";
    case 12: return "cursor blinking";
    case 47:
    case 1047: return "alternate screen";
    case 1000: return "mouse click tracking";
    case 1002: return "mouse drag tracking";
    case 1003: return "mouse motion tracking";
    case 1004: return "focus reporting";
    case 1005: return "UTF-8 mouse encoding";
    case 1006: return "SGR mouse encoding";
    case 1007: return "alternate scroll";
    case 1015: return "urxvt mouse encoding";
    case 1048: return "saved cursor";
    case 1049: return "alternate screen with saved cursor";
    case 2004: return "bracketed paste";
    case 2026: return "synchronized output";
    case 2027: return "grapheme clustering";
    default: return fmt::format("private mode {}", mode);
  }
}

// ---- SGR effects ----

std::vector<Effect> sgr_effects(std::string_view params) {
  // One effect can take several parameters, so the list is read with look-ahead. "1;38;5;196;4"
  // gives three effects: bold, a foreground colour from "38;5;196", and underline.
  PieceWindow pieces(params, ';');
  BoundedList<Effect> out;
  // The first `count` parameters as they were written, or fewer at the end of the list. It only
  // looks ahead, so it has to be called before the drop below removes them.
  const auto group = [&](std::size_t count) {
    std::string code;
    for (std::size_t k = 0; k < count; ++k) {
      const std::optional<std::string_view> piece = pieces.at(k);
      if (!piece) break;
      if (k) code += ';';
      code += *piece;
    }
    return code;
  };
  // Missing and unreadable parameters both give an empty value, so either one makes a colour
  // incomplete.
  const auto read_at = [&](std::size_t k) -> std::optional<std::uint32_t> {
    const std::optional<std::string_view> piece = pieces.at(k);
    return piece ? read_u32(*piece) : std::nullopt;
  };
  while (const std::optional<std::string_view> current = pieces.at(0)) {
    const std::string_view piece = *current;
    std::size_t used = 1;
    Effect effect;
    // Tested first, because read_u32 would refuse the colons and report the parameter as invalid.
    if (piece.find(':') != std::string_view::npos) {
      effect = {std::string(piece), colon_effect(piece)};
    } else if (piece.empty()) {
      // An empty parameter counts as 0. A bare CSI m has one empty piece and so also reads as a
      // reset.
      effect = {"", "reset"};
    } else if (const auto n = read_u32(piece); !n) {
      effect = {std::string(piece), "invalid parameter " + quoted(piece)};
    } else if (!is_extended(*n)) {
      effect = {std::string(piece), simple_sgr(*n)};
    } else if (const auto form = read_at(1); form == 2u) {
      const auto r = read_at(2), g = read_at(3), b = read_at(4);
      effect = {group(5), r && g && b ? fmt::format("{} {}", colour_target(*n), colour_text(*r, *g, *b))
                                      : fmt::format("incomplete {0} (expected {0};2;r;g;b)", *n)};
      // Five are taken even if a component is missing or unreadable, so that the remains of a
      // broken colour are not read as codes of their own.
      used = 5;
    } else if (form == 5u) {
      const auto v = read_at(2);
      effect = {group(3), v ? fmt::format("{} {}", colour_target(*n), indexed(*v))
                            : fmt::format("incomplete {0} (expected {0};5;n)", *n)};
      used = 3;
    } else {
      // Code and form are both passed over: "38;7;1" gives an incomplete colour and then bold, not
      // reverse.
      effect = {group(2), fmt::format("incomplete {} (expected ;5 or ;2 colour form)", *n)};
      used = 2;
    }
    // The number really passed, which is less than `used` when the list ends early. As the weight
    // it lets the marker count parameters and not effects.
    const std::size_t weight = pieces.drop(used);
    out.push(std::move(effect), weight);
  }
  return out.take([](std::size_t n) { return Effect{"\u2026", more_parameters(n)}; });
}

// Words for a code that stands alone. 38, 48 and 58 need more parameters and are dealt with by the
// callers beforehand; here they would come out as unknown.
std::string simple_sgr(std::uint32_t code) {
  switch (code) {
    case 0: return "reset";
    case 1: return "bold on";
    case 2: return "dim on";
    case 3: return "italic on";
    case 4: return "underline on";
    case 5: return "slow blink on";
    case 6: return "rapid blink on";
    case 7: return "reverse on";
    case 8: return "conceal on";
    case 9: return "strikethrough on";
    case 10: return "primary font";
    case 20: return "fraktur on";
    case 21: return "double underline on";
    case 22: return "bold and dim off";
    case 23: return "italic off";
    case 24: return "underline off";
    case 25: return "blink off";
    case 26: return "proportional spacing on";
    case 27: return "reverse off";
    case 28: return "conceal off";
    case 29: return "strikethrough off";
    case 39: return "fg default";
    case 49: return "bg default";
    case 50: return "proportional spacing off";
    case 51: return "framed on";
    case 52: return "encircled on";
    case 53: return "overline on";
    case 54: return "framed and encircled off";
    case 55: return "overline off";
    case 59: return "underline colour default";
    case 73: return "superscript on";
    case 74: return "subscript on";
    case 75: return "superscript and subscript off";
    default: break;
  }
  // Runs of codes are worded from their distance to the first one: 13 is "alternative font 3", and
  // 95 is entry 5 of the colour names, "fg bright magenta".
  if (code >= 11 && code <= 19) return fmt::format("alternative font {}", code - 10);
  if (code >= 30 && code <= 37) return fmt::format("fg {}", COLOUR_NAMES[code - 30]);
  if (code >= 40 && code <= 47) return fmt::format("bg {}", COLOUR_NAMES[code - 40]);
  if (code >= 60 && code <= 65) return fmt::format("ideogram attribute {}", code);
  if (code >= 90 && code <= 97) return fmt::format("fg bright {}", COLOUR_NAMES[code - 90]);
  if (code >= 100 && code <= 107) return fmt::format("bg bright {}", COLOUR_NAMES[code - 100]);
  return fmt::format("unknown SGR {}", code);
}

// The first 16 colours have names, 9 being "bright red", and the rest are looked up in the
// palette. The test against 256 comes before the lookup, as `n` can be any 32-bit number from the
// input.
std::string indexed(std::uint32_t n) {
  if (n < 8) return fmt::format("256-colour {} ({})", n, COLOUR_NAMES[n]);
  if (n < 16) return fmt::format("256-colour {} (bright {})", n, COLOUR_NAMES[n - 8]);
  if (n < 256) return fmt::format("256-colour {} ({})", n, vorn::EIGHT_BIT_PALETTE[n].hex());
  return fmt::format("256-colour {} (out of range)", n);
}

// ---- OSC and string sequences ----

std::string truncate(std::string_view text, std::size_t max_chars) {
  // Counts whole characters, so a cut never splits one. Text of exactly max_chars comes back
  // unchanged, and the ellipsis is added on top of the limit.
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < max_chars) {
    char32_t c;
    i += decode(text, i, c);
    ++count;
  }
  if (i >= text.size()) return std::string(text);
  return std::string(text.substr(0, i)) + "…";
}

namespace {

// The list is made of pairs, colour number and value: "1;?;2;red" gives "query palette colour 1,
// set palette colour 2 to red". A pair weighs two parameters; a number without a value can only be
// the last item.
std::string palette_list(std::string_view rest) {
  PieceWindow pieces(rest, ';');
  BoundedList<std::string> parts;
  while (const std::optional<std::string_view> index = pieces.at(0)) {
    const std::optional<std::string_view> value = pieces.at(1);
    if (!value) {
      parts.push(fmt::format("palette colour {} (missing value)", *index));
    } else if (*value == "?") {
      parts.push(fmt::format("query palette colour {}", *index), 2);
    } else {
      parts.push(fmt::format("set palette colour {} to {}", *index, *value), 2);
    }
    pieces.drop(2);
  }
  return join(parts.take(more_parameters), ", ");
}

std::string hyperlink(std::string_view rest) {
  const SplitOnce s = split_once(rest, ';');
  // The first semicolon divides the link's parameters from its target, so the target may hold
  // semicolons itself. An empty target closes the link, even if there are parameters.
  if (s.found && !s.after.empty()) {
    if (s.before.empty()) return fmt::format("open hyperlink to {}", s.after);
    return fmt::format("open hyperlink to {} ({})", s.after, s.before);
  }
  return "close hyperlink";
}

// An empty selection is shown as "c", the clipboard. The size given for new contents is that of
// the base64 text, not of the decoded data.
std::string clipboard(std::string_view rest) {
  const SplitOnce s = split_once(rest, ';');
  if (!s.found) return fmt::format("clear clipboard ({})", rest.empty() ? "c" : rest);
  const std::string_view selection = s.before.empty() ? std::string_view("c") : s.before;
  if (s.after.empty()) return fmt::format("clear clipboard ({})", selection);
  if (s.after == "?") return fmt::format("query clipboard ({})", selection);
  return fmt::format("set clipboard ({}) to {} bytes of base64", selection, s.after.size());
}

// Shared by OSC 133 and OSC 633. The mark is the part before the first semicolon: "D;1" reads
// "command finished (exit status 1)". Marks longer than one letter are shown as they are.
std::string shell_mark(std::string_view rest) {
  const SplitOnce s = split_once(rest, ';');
  const std::string_view mark = s.before, args = s.after;
  if (mark.size() == 1) {
    switch (mark[0]) {
      case 'A': return "prompt start";
      case 'B': return "command input start";
      case 'C': return "command output start";
      case 'D':
        return args.empty() ? std::string("command finished")
                            : fmt::format("command finished (exit status {})", args);
      case 'E': return "command line";
      case 'P': return fmt::format("property {}", args);
      default: break;
    }
  }
  return fmt::format("mark {}", mark);
}

std::string iterm(std::string_view rest) {
  constexpr std::string_view file = "File=";
  if (rest.substr(0, file.size()) == file) {
    // The arguments come before the first colon and the data after it. The data is only counted;
    // the arguments are cut to 40 characters.
    const SplitOnce s = split_once(rest.substr(file.size()), ':');
    return fmt::format("iTerm2 inline file ({}), {} bytes of base64", truncate(s.before, 40),
                       s.after.size());
  }
  return fmt::format("iTerm2 command {}", truncate(rest, 40));
}

// Chooses the words by the code before the first semicolon. The result can still hold raw input,
// which osc_meaning escapes. Codes are compared as text, so "08" is not taken for 8 and ends as
// unrecognised.
std::string osc_words(std::string_view data) {
  const SplitOnce s = split_once(data, ';');
  const std::string_view code = s.before, rest = s.after;
  // Cut before quoting: the other way round the cut could fall inside an escape or lose the
  // closing quote.
  if (code == "0") return "set window and icon title to " + quoted(truncate(rest, 60));
  if (code == "1") return "set icon name to " + quoted(truncate(rest, 60));
  if (code == "2") return "set window title to " + quoted(truncate(rest, 60));
  if (code == "4") return palette_list(rest);
  if (code == "7") return fmt::format("report working directory {}", rest);
  if (code == "8") return hyperlink(rest);
  if (code == "9") {
    // OSC 9 has two uses. "4;" at the front makes it a progress report, so "4;1;50" reads
    // "progress indicator (1;50)"; anything else is the text of a notification.
    const SplitOnce p = split_once(rest, ';');
    if (p.found && p.before == "4") return fmt::format("progress indicator ({})", p.after);
    return "notification: " + quoted(truncate(rest, 60));
  }
  if (code == "10" || code == "11" || code == "12") {
    const std::string_view name = code == "10"   ? "default foreground colour"
                                  : code == "11" ? "default background colour"
                                                 : "cursor colour";
    if (rest == "?") return fmt::format("query {}", name);
    return fmt::format("set {} to {}", name, rest);
  }
  if (code == "22") return fmt::format("set pointer shape to {}", rest);
  if (code == "52") return clipboard(rest);
  if (code == "104") {
    return rest.empty() ? std::string("reset all palette colours")
                        : fmt::format("reset palette colours {}", rest);
  }
  if (code == "110") return "reset default foreground colour";
  if (code == "111") return "reset default background colour";
  if (code == "112") return "reset cursor colour";
  if (code == "133") return "shell integration: " + shell_mark(rest);
  if (code == "633") return "VS Code shell integration: " + shell_mark(rest);
  if (code == "777") return fmt::format("desktop notification ({})", truncate(rest, 60));
  if (code == "1337") return iterm(rest);
  // Separates an unknown number from a code that is not a number at all.
  if (read_u32(code)) return fmt::format("unrecognised OSC {}", code);
  return "OSC with no numeric code";
}

// Returns the words and the number of payload bytes. What counts as payload depends on the kind:
// everything for PM and SOS, but just the part after the header where one is recognised.
std::pair<std::string, std::size_t> string_words(StringKind kind, std::string_view data) {
  switch (kind) {
    case StringKind::Pm:
      return {fmt::format("privacy message, {} bytes", data.size()), data.size()};
    case StringKind::Sos:
      return {fmt::format("start of string, {} bytes", data.size()), data.size()};
    case StringKind::Apc:
      if (!data.empty() && data[0] == 'G') {
        const SplitOnce s = split_once(data.substr(1), ';');
        return {fmt::format("kitty graphics command ({}), {} bytes of payload",
                            truncate(s.before, 40), s.after.size()),
                s.after.size()};
      }
      return {fmt::format("application program command, {} bytes", data.size()), data.size()};
    case StringKind::Dcs: break;
  }
  if (data.substr(0, 5) == "tmux;") {
    return {fmt::format("tmux passthrough, {} bytes", data.size() - 5), data.size() - 5};
  }
  // A device control string opens like a CSI sequence, with parameters, intermediates and a final
  // character, and the payload follows. "$qm" has the intermediate "$", the final "q" and the
  // payload "m", a settings request of one byte.
  std::size_t p = 0;
  while (p < data.size() && data[p] >= 0x30 && data[p] <= 0x3F) ++p;
  const std::string_view params = data.substr(0, p);
  const std::size_t mid = p;
  while (p < data.size() && data[p] >= 0x20 && data[p] <= 0x2F) ++p;
  const std::string_view inter = data.substr(mid, p - mid);
  // Nothing is left for a final character, so there is neither a command nor a payload; this also
  // keeps the decode below inside the data.
  if (p >= data.size()) return {"empty device control string", 0};
  char32_t f;
  // The final character is decoded, not taken as a byte, so the payload starts after a whole
  // character even if that is not ASCII.
  const std::size_t flen = decode(data, p, f);
  const std::string_view rest = data.substr(p + flen);
  if (inter == "$" && f == U'q') {
    return {fmt::format("request setting {} (DECRQSS)", quoted(rest)), rest.size()};
  }
  if (inter == "+" && f == U'q') {
    return {fmt::format("request terminfo capabilities {} (XTGETTCAP)", rest), rest.size()};
  }
  if (inter.empty() && f == U'q') {
    return {fmt::format("sixel image, {} bytes of data{}", rest.size(),
                        params.empty() ? std::string() : fmt::format(" (params {})", params)),
            rest.size()};
  }
  if (inter.empty() && f == U's' && params == "=1") return {"begin synchronized update", 0};
  if (inter.empty() && f == U's' && params == "=2") return {"end synchronized update", 0};
  return {fmt::format("device control string (final {}{}), {} bytes", inter, utf8_of(f),
                      rest.size()),
          rest.size()};
}

}  // namespace

// Escapes at one place what the many branches of osc_words pass on from the input; string_meaning
// does the same for string_words.
std::string osc_meaning(std::string_view data) { return safe(osc_words(data)); }

std::pair<std::string, std::size_t> string_meaning(StringKind kind, std::string_view data) {
  auto [meaning, payload] = string_words(kind, data);
  return {safe(meaning), payload};
}

// ---- View ----

std::string escape_visible(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    char32_t c;
    const std::size_t n = decode(raw, i, c);
    // Tested before the other controls, so that a sequence shows in its usual spelling, ESC[31m,
    // and not as <ESC>[31m.
    if (c == 0x1B) {
      out += "ESC";
    } else if (is_control(c)) {
      out += '<';
      out += control_name(c);
      out += '>';
    } else if (n == 1 && static_cast<unsigned char>(raw[i]) >= 0x80) {
      out += "\xEF\xBF\xBD";  // a stray byte is never copied raw
    } else {
      out.append(raw.substr(i, n));
    }
    i += n;
  }
  return out;
}

ExplanationView& ExplanationView::raw_width(std::size_t width) {
  // Smaller widths are raised to 8, so a cut cell still shows something of the sequence.
  raw_width_ = width < 8 ? 8 : width;
  return *this;
}

// The view reads from a TokenList if it has one and from an Explanation otherwise. The four
// accessors here hide which, and the drawing code goes through them.
std::size_t ExplanationView::token_count() const {
  return tokens_ ? tokens_->size() : explanation_->tokens.size();
}

bool ExplanationView::token_is_text(std::size_t i) const {
  return tokens_ ? tokens_->is_text(i) : explanation_->tokens[i].token.is_text();
}

// Hands the token to a callback instead of returning a reference, because TokenList::at makes a
// temporary. The reference is good only while `use` runs, so nothing may keep it.
template <typename Use>
void ExplanationView::with_token(std::size_t i, Use&& use) const {
  if (tokens_) {
    use(tokens_->at(i));
  } else {
    use(explanation_->tokens[i]);
  }
}

const std::string& ExplanationView::visible_text() const {
  return tokens_ ? tokens_->visible_text() : explanation_->visible_text;
}

// Writes the text with each escape replaced by its meaning in brackets, so ESC[1mHi becomes "⟨bold
// on⟩Hi". With `ascii` the brackets are < and >, for a console that cannot show the others.
std::string ExplanationView::inline_text(bool ascii) const {
  const std::string_view open = ascii ? "<" : "⟨";
  const std::string_view close = ascii ? ">" : "⟩";
  std::string out;
  const std::size_t count = token_count();
  for (std::size_t i = 0; i < count; ++i) with_token(i, [&](const Spanned& s) {
    const Token& t = s.token;
    if (const auto* run = std::get_if<TextRun>(&t.value)) {
      out += sanitize::sanitize_terminal_and_bidi_controls(run->text);  // bidi overrides shown, not obeyed
    } else if (const auto* c = std::get_if<ControlChar>(&t.value)) {
      // Kept as they are, so that the lines and tab stops of the input survive in the inline form.
      if (c->ch == '\t' || c->ch == '\n') {
        out += static_cast<char>(c->ch);
      } else {
        out += open;
        out += c->name;
        out += close;
      }
    } else if (const auto* bad = std::get_if<Invalid>(&t.value)) {
      out += fmt::format("{}invalid: {}{}", open, safe(bad->message), close);
    } else {
      out += open;
      // A meaning can quote input, for instance the parameters of an unknown sequence, so it is
      // escaped like the rest.
      out += safe(t.meaning());
      out += close;
    }
  });
  return out;
}

using detail::LineEndSink;

// The table rows of the view's tokens (only the escapes with escapes_only),
// made as the table reads them.
class ExplanationView::ExplanationRows final : public vorn::TableRowSource {
 public:
  // Holds a reference to the view, which has to outlive the rows. When all tokens are shown, the
  // row number is the token number and no index is needed.
  explicit ExplanationRows(const ExplanationView& view) : view_(view) {
    if (!view.escapes_only_) return;
    // Where every SAMPLE-th escape is: counted first, so that the list is
    // made at its size.
    const std::size_t count = view.token_count();
    for (std::size_t i = 0; i < count; ++i) escapes_ += view.token_is_text(i) ? 0 : 1;
    sampled_.reserve((escapes_ + SAMPLE - 1) / SAMPLE);
    for (std::size_t i = 0, seen = 0; i < count; ++i) {
      if (view.token_is_text(i)) continue;
      if (seen++ % SAMPLE == 0) sampled_.push_back(i);
    }
  }
  std::size_t size() const override { return view_.escapes_only_ ? escapes_ : view_.token_count(); }
  // Built anew on each request and not kept, so a long list of tokens needs no memory for its
  // rows.
  vorn::Row row(std::size_t index) const override {
    vorn::Row row;
    row.cells.reserve(4);
    view_.with_token(view_.escapes_only_ ? escape(index) : index, [&](const Spanned& s) {
      // Controls by name, bidirectional formatting characters as \u{202E}:
      // the column shows what the input holds without acting on it. Every
      // character shows as at least one, so the first raw_width + 1 decide
      // whether the cell is cut (a sequence of a megabyte is not copied).
      const std::string whole = s.token.raw();
      const std::string_view head =
          std::string_view(whole).substr(0, vorn::text::char_to_byte(whole, view_.raw_width_ + 1));
      std::string raw = sanitize::sanitize_terminal_and_bidi_controls(escape_visible(head));
      // Counted again after the escaping, since one control can become several characters, as BEL
      // does with <BEL>. The size in the cut form is that of the whole sequence.
      if (char_count(raw) > view_.raw_width_) {
        raw = fmt::format("{}… ({} bytes)", raw.substr(0, vorn::text::char_to_byte(raw, view_.raw_width_)), s.len);
      }
      // The offset counts bytes of the decoded text, not characters.
      row.cells.emplace_back(vorn::Text(std::to_string(s.start)));
      row.cells.emplace_back(vorn::Text(std::move(raw)));
      row.cells.emplace_back(vorn::Text(std::string(s.token.kind_name())));
      row.cells.emplace_back(vorn::Text(safe(s.token.meaning())));
    });
    return row;
  }

 private:
  // The token of escape `index`: from the sampled escape before it, on past
  // the escapes between and the text runs among them.
  std::size_t escape(std::size_t index) const {
    // `index` has to be below escapes_. For escape 35 this starts at sampled_[2], which is escape
    // 32, and steps over three more; text runs are passed without being counted.
    std::size_t i = sampled_[index / SAMPLE];
    for (std::size_t left = index % SAMPLE; left > 0;) {
      ++i;
      if (!view_.token_is_text(i)) --left;
    }
    return i;
  }

  // A larger step makes the index smaller and the walk in escape() longer; with 16, at most 15
  // further escapes are passed.
  static constexpr std::size_t SAMPLE = 16;
  const ExplanationView& view_;
  std::size_t escapes_ = 0;
  std::vector<std::size_t> sampled_;
};

std::vector<vorn::Segment> ExplanationView::vorn_render(const vorn::Console& console,
                                                        const vorn::ConsoleOptions& options) const {
  // Uses the streaming form, so both ways of drawing give the same segments.
  vorn::SegmentCollector collected;
  vorn_render_stream(console, options, collected);
  return collected.take();
}

void ExplanationView::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                         vorn::SegmentSink& sink) const {
  using vorn::Segment;
  // The inline form already contains the visible text, so it returns without the table and the
  // section below.
  if (mode_ == Mode::Inline) {
    vorn::text_render::render_stream(vorn::Text(inline_text(console.ascii_only())), console, options, sink);
    return;
  }
  {
    vorn::Table table;
    for (const char* header : {"Offset", "Raw", "Kind", "Meaning"}) {
      table.add_column_justify(header, vorn::Justify::Left);
    }
    // The rows refer to this view and are read while the table is drawn; the table ends with this
    // block, well before the view does.
    table.row_source = std::make_shared<const ExplanationRows>(*this);
    // Stands between the table and the sink to note whether the last line was left open.
    LineEndSink tracked(sink);
    table.vorn_render_stream(console, options, tracked);
    // Ends an open line, so that the heading, or whatever the caller draws next, starts on a line
    // of its own.
    if (tracked.open_line()) {
      Segment line = Segment::line();
      sink.write(std::span<Segment>(&line, 1));
    }
  }
  if (show_visible_) {
    Segment heading[] = {Segment("Visible text:"), Segment::line()};
    sink.write(heading);
    // Tab and line feed kept; a bidirectional override shown as \u{202E}
    // rather than reversing the lines below it.
    if (!visible_text().empty()) {
      // Skipped when there is no visible text, which leaves the heading alone.
      vorn::text_render::render_stream(vorn::Text(sanitize::sanitize_terminal_and_bidi_controls(visible_text())),
                                       console, options, sink);
    }
  }
}

}  // namespace vorn_ext::ansi_explain
