#include "vorn/textmate/lead.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "vorn/utf8.h"
#include "vorn/hex_digit.h"

namespace vorn::textmate {

namespace {

using Bits = std::bitset<256>;

constexpr int MAX_DEPTH = 64;  // group nesting the reading follows
// Texts a piece's matches start or end with, or hold, are kept up to this long.
constexpr std::size_t MAX_TEXT = 32;
// A set of texts one of which every match holds is kept up to this many.
constexpr std::size_t MAX_TEXTS = 64;
// A character class is taken as the texts of its bytes up to this many.
constexpr std::size_t MAX_CLASS_STARTS = 16;
// Groups this long or longer are read once per text, up to so many texts of
// so many bytes in all, texts and what they give (then the kept ones are
// dropped).
constexpr std::size_t MIN_KEPT_GROUP = 24;
constexpr std::size_t MAX_KEPT_GROUPS = 4096;
constexpr std::size_t MAX_KEPT_BYTES = std::size_t{4} << 20;

Bits all_bits() { return Bits().set(); }

Bits range_bits(unsigned from, unsigned to) {
  if (from > to || from > 0xFF) return Bits();
  if (to > 0xFF) to = 0xFF;
  // The bits from `from` to `to`, both included.
  return (all_bits() >> (255 - to + from)) << from;
}

const Bits& high_bits() {
  static const Bits b = range_bits(0x80, 0xFF);
  return b;
}
const Bits& ascii_bits() {
  static const Bits b = range_bits(0x00, 0x7F);
  return b;
}
const Bits& continuation_bits() {
  static const Bits b = range_bits(0x80, 0xBF);
  return b;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The first byte of a code point's UTF-8 form.
unsigned lead_of(std::uint32_t cp) {
  if (cp < 0x80) return cp;
  if (cp < 0x800) return 0xC0 | (cp >> 6);
  if (cp < 0x10000) return 0xE0 | (cp >> 12);
  return 0xF0 | ((cp >> 18) & 0x07);
}

// What case-insensitive matching may also take: the other case of each ASCII
// letter, and any non-ASCII character (some fold to ASCII letters, some to
// sequences of them).
Bits fold(Bits b) {
  bool letters = false;
  for (unsigned c = 'a'; c <= 'z'; ++c) {
    const unsigned u = c - 'a' + 'A';
    if (b.test(c) || b.test(u)) {
      b.set(c);
      b.set(u);
      letters = true;
    }
  }
  if (letters) b |= high_bits();
  return b;
}

// The ASCII part of a named character type and whether it is exactly that
// (outside ASCII every type may hold characters). False for an unknown name.
bool named_type(std::string_view name, Bits& out) {
  auto is = [&](std::string_view n) { return utf8::equals_ascii_lower(name, n); };
  const Bits digit = range_bits('0', '9');
  const Bits upper = range_bits('A', 'Z');
  const Bits lower = range_bits('a', 'z');
  Bits b;
  if (is("alpha") || is("l")) b = upper | lower;
  else if (is("upper") || is("lu")) b = upper;
  else if (is("lower") || is("ll")) b = lower;
  else if (is("digit") || is("nd") || is("n")) b = digit;
  else if (is("alnum")) b = upper | lower | digit;
  else if (is("word")) b = upper | lower | digit, b.set('_');
  else if (is("xdigit")) b = digit | range_bits('a', 'f') | range_bits('A', 'F');
  else if (is("space")) b = range_bits(0x09, 0x0D), b.set(' ');
  else if (is("blank")) b.set(' '), b.set('\t');
  else if (is("cntrl")) b = range_bits(0x00, 0x1F), b.set(0x7F);
  else return false;
  out = b | high_bits();
  return true;
}

// A property or bracket name: letters, digits, "_", " " or "-", maybe after "^".
bool plain_name(std::string_view name) {
  if (!name.empty() && name[0] == '^') name.remove_prefix(1);
  if (name.empty()) return false;
  for (char c : name)
    if (!is_alpha(c) && !is_digit(c) && c != '_' && c != ' ' && c != '-') return false;
  return true;
}

// A set of bytes one of which a match must hold is worth looking for when
// its rarity (how often a line of text holds one of them, roughly: the
// smaller the rarer) is at most this.
constexpr unsigned RARE = 16;

// The rarity of `b`, or RARE + 1 when it is over RARE.
unsigned rarity(const Bits& b) {
  unsigned n = 0;
  for (std::size_t c = b._Find_first(); c < 256; c = b._Find_next(c)) {
    if (c == '\n' || c == '\r') n += 1000;
    else if (c == ' ' || c == '\t' || (c >= 'a' && c <= 'z')) n += 8;
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') n += 4;
    else n += 1;
    if (n > RARE) return RARE + 1;
  }
  return n;
}

// A text of at most MAX_TEXT bytes, kept in place.
struct Text {
  unsigned char n = 0;
  char b[MAX_TEXT];
  Text() = default;
  explicit Text(std::string_view s) : n(static_cast<unsigned char>(std::min(s.size(), MAX_TEXT))) {
    std::copy_n(s.data(), n, b);
  }
  std::string_view view() const { return {b, n}; }
  std::size_t size() const { return n; }
  void clear() { n = 0; }
};

// Where a match stands against the run of bytes of a kind it starts at, for
// a match that starts at one: at its start (so inside the run), past its
// start and up to its end (inside it, or at its end: not known which), at
// its end, past its end. The runs followed are of ASCII word characters, of
// those and blanks (" ", "\t"), and of blanks.
enum Phase { AT_START, IN_RUN, AT_RUN_END, PAST_RUN, PHASES };
enum Run { WORD_RUN, WORD_BLANK_RUN, BLANK_RUN, RUNS };
// What the byte after the run may be: bytes, and END for the end of the text.
using Follow = std::bitset<257>;
constexpr std::size_t END = 256;

const Follow& all_follow() {
  static const Follow f = Follow().set();
  return f;
}
// The bytes of a run.
const Follow& run_follow(int run) {
  static const std::array<Follow, RUNS> runs = [] {
    Follow words;
    for (unsigned c = 0; c < 0x80; ++c)
      if (word_kind(static_cast<unsigned char>(c)) == 1) words.set(c);
    const Follow blanks = Follow().set(' ').set('\t');
    return std::array<Follow, RUNS>{words, words | blanks, blanks};
  }();
  return runs[run];
}
// The bytes of `f` (not the end).
Bits follow_bits(const Follow& f) {
  static const Follow low = Follow().set() >> 193;
  Bits b;
  for (int w = 3; w >= 0; --w) {
    b <<= 64;
    b |= Bits(((f >> (64 * w)) & low).to_ullong());
  }
  return b;
}
// The ASCII word characters.
const Bits& word_bits() {
  static const Bits b = follow_bits(run_follow(WORD_RUN));
  return b;
}
Follow follow_of(const Bits& b) {
  static const Bits low = Bits().set() >> 192;
  Follow f;
  for (int w = 3; w >= 0; --w) {
    f <<= 64;
    f |= Follow(((b >> (64 * w)) & low).to_ullong());
  }
  return f;
}

// How a piece moves a match between phases, for each run: `to[r][a][b]` is
// what the byte after the run may be when a match that stands in phase a
// before the piece stands in phase b after it (none: it cannot). A match
// moves only forward.
struct Steps {
  Follow to[RUNS][PHASES][PHASES];
  bool stays = false;  // identity(): every match stays where it is, as it is

  static Steps identity() {
    Steps s;
    for (auto& t : s.to)
      for (int a = 0; a < PHASES; ++a) t[a][a] = all_follow();
    s.stays = true;
    return s;
  }
  // Any piece: every move forward.
  static Steps any() {
    Steps s;
    for (auto& t : s.to)
      for (int a = 0; a < PHASES; ++a)
        for (int b = a; b < PHASES; ++b) t[a][b] = all_follow();
    return s;
  }
  // One character of `b`: inside the run a byte of it, at its end the byte
  // after it.
  static Steps one_of(const Bits& b) {
    Steps s;
    const Follow f = follow_of(b);
    for (int r = 0; r < RUNS; ++r) {
      auto& t = s.to[r];
      if ((f & run_follow(r)).any()) t[AT_START][IN_RUN] = t[IN_RUN][IN_RUN] = all_follow();
      t[IN_RUN][PAST_RUN] = t[AT_RUN_END][PAST_RUN] = f & ~run_follow(r);
      t[PAST_RUN][PAST_RUN] = all_follow();
    }
    return s;
  }
  // A place whose byte (END at the end of the text) is one of `f`: none at
  // the start (a byte of the run is there), the end of the run from inside
  // it when no byte of the run is in `f`.
  static Steps before_one_of(const Follow& f) {
    Steps s;
    for (int r = 0; r < RUNS; ++r) {
      auto& t = s.to[r];
      if ((f & run_follow(r)).any()) t[AT_START][AT_START] = t[IN_RUN][IN_RUN] = all_follow();
      else t[IN_RUN][AT_RUN_END] = f;
      t[AT_RUN_END][AT_RUN_END] = f;
      t[PAST_RUN][PAST_RUN] = all_follow();
    }
    return s;
  }
  // A word boundary: past the start of a run of word characters, one stands
  // before, so the boundary is the run's end. (Nothing is known in a run
  // that holds blanks too.)
  static Steps boundary() {
    Steps s = identity();
    s.stays = false;
    auto& t = s.to[WORD_RUN];
    t[IN_RUN][IN_RUN].reset();
    t[IN_RUN][AT_RUN_END] = t[AT_RUN_END][AT_RUN_END] = ~run_follow(WORD_RUN);
    return s;
  }
  // A place that is not the start of the text or of a line: none inside the
  // run or at its end, where a byte of the run stands before.
  static Steps line_start() {
    Steps s;
    for (auto& t : s.to) t[AT_START][AT_START] = t[PAST_RUN][PAST_RUN] = all_follow();
    return s;
  }
  // The same for a match whose start is no line's start: none there either.
  static Steps line_start_past() {
    Steps s;
    for (auto& t : s.to) t[PAST_RUN][PAST_RUN] = all_follow();
    return s;
  }
  // `b` after this one.
  Steps then(const Steps& b) const {
    if (b.stays) return *this;
    if (stays) return b;
    Steps out;
    for (int r = 0; r < RUNS; ++r)
      for (int x = 0; x < PHASES; ++x)
        for (int y = x; y < PHASES; ++y)
          if (to[r][x][y].any())
            for (int z = y; z < PHASES; ++z) out.to[r][x][z] |= to[r][x][y] & b.to[r][y][z];
    return out;
  }
  void add(const Steps& b) {
    stays = stays && b.stays;
    for (int r = 0; r < RUNS; ++r)
      for (int x = 0; x < PHASES; ++x)
        for (int y = x; y < PHASES; ++y) to[r][x][y] |= b.to[r][x][y];
  }
  bool operator==(const Steps& b) const {
    for (int r = 0; r < RUNS; ++r)
      for (int x = 0; x < PHASES; ++x)
        for (int y = x; y < PHASES; ++y)
          if (to[r][x][y] != b.to[r][x][y]) return false;
    return true;
  }
  // This piece repeated any number of times (none included).
  Steps repeated() const {
    Steps out = identity();
    while (true) {
      Steps next = identity();
      next.add(out.then(*this));
      if (next == out) return out;
      out = next;
    }
  }
  // A look-ahead at this piece: the match stays where it is, and what the
  // piece saw of the byte after the run holds.
  Steps looked_at() const {
    Steps out;
    for (int r = 0; r < RUNS; ++r)
      for (int x = 0; x < PHASES; ++x)
        for (int y = x; y < PHASES; ++y) out.to[r][x][x] |= to[r][x][y];
    return out;
  }
  // What the byte after the run may be for a match of a pattern of these
  // steps from its start.
  Follow from_start(int run) const {
    Follow f;
    for (int y = 0; y < PHASES; ++y) f |= to[run][AT_START][y];
    return f & ~run_follow(run);
  }
};

// What a piece of a pattern may match at a place s of the text.
struct Info {
  Bits first;        // the byte at s, when the piece takes at least one byte
  Bits empty_at;     // the byte at s, when it takes none
  bool empty = true;   // it may take no byte
  bool at_end = true;  // it may take no byte at the end of the text
  // The same three where s is no line's start (s is not 0 and the byte
  // before it is not "\n"): what opens with "^" has none there.
  Bits first_in, empty_at_in;
  bool at_end_in = true;
  Bits after = all_bits();  // the byte before s
  bool at_text_start = true;  // s may be 0
  // The same where s is not the \G place (\G alone allows no place).
  Bits after_off = all_bits();
  bool at_text_start_off = true;
  bool boundary = false;      // s is a word boundary
  Bits last;                  // the last byte it takes (when it takes any)
  bool last_known = true;
  Bits must;  // bytes every match holds at or after s (what it takes or looks ahead at)
  // What every match takes begins with `prefix` and ends with `suffix`; when
  // `exact`, it is that text and nothing else (both then hold it). `needs` is
  // a text every match holds at or after s (taken or looked ahead at).
  bool exact = false;
  Text prefix, suffix, needs;
  // Texts one of which every match holds at or after s (taken or looked
  // ahead at), none of them inside another; empty when no such set is known.
  std::vector<std::string> any;
  // Every match holds one of these bytes at or after s (when `has_one_of`).
  // (Kept only when rare: a set more common never gives a rare one.)
  Bits one_of;
  bool has_one_of = false;
  unsigned one_of_rarity = 0;  // rarity(one_of)
  void set_one_of(const Bits& b) {
    one_of_rarity = rarity(b);
    has_one_of = one_of_rarity <= RARE;
    one_of = has_one_of ? b : Bits();
  }
  // How it moves a match that starts at a byte of a run past the run
  // (set by each way an Info is made), and such a match whose start is no
  // line's start.
  Steps steps, steps_in;
  // Texts one of which every match that takes a byte begins with, when
  // `starts_known` (none a start of another).
  std::vector<std::string> starts;
  bool starts_known = false;
  // For a match of this piece followed by any piece that always takes a
  // byte, starting at an ASCII word character or a blank: where the run of
  // blanks there (none at a word character) is followed by an ASCII word
  // character w, the text from w begins with one of `heads`, or (when
  // `heads_pass`) what the piece after it claims of its own matches holds.
  // Known when `heads_known`.
  std::vector<std::string> heads;
  bool heads_known = false;
  bool heads_pass = false;
  // `heads` are those of `starts`, not yet made (see heads_from_starts).
  bool heads_lazy = false;
  // Where the piece is a part that hands its claim on followed by the rest
  // (when `known`): the texts the first part claims, and what the rest is
  // known to begin with, which the pieces after it go on.
  struct Hand {
    std::vector<std::string> fixed, starts;
    Text prefix;
    bool exact = false, empty = true, zero = true, known = false;
    bool zero_width() const { return zero; }
  } hand;

  static Info nothing() {  // the empty sequence
    Info i;
    i.empty_at = i.empty_at_in = all_bits();
    i.exact = true;
    i.steps = i.steps_in = Steps::identity();
    // No match takes a byte; what follows makes the claim.
    i.starts_known = i.heads_known = i.heads_pass = true;
    return i;
  }
  static Info text(std::string_view t) {  // exactly these bytes
    Info i = consuming(Bits().set(static_cast<unsigned char>(t[0])));
    i.must = i.first;
    i.exact = true;
    i.prefix = i.suffix = i.needs = Text(t);
    i.starts.assign(1, std::string(i.prefix.view()));
    i.starts_known = true;
    i.heads_from_starts();
    return i;
  }
  // The heads of a piece that always takes a byte, from its starts: a
  // start's blanks are the run, what comes after them is the text there
  // (one that goes on with no ASCII word character is dropped: the byte
  // after such a run is none). False, leaving them as they are, where a
  // start is blanks only (the run may go on past it).
  // (They are made when asked for: see make_heads.)
  bool heads_from_starts() {
    if (!starts_known || empty) return false;
    for (const std::string& t : starts)
      if (t.find_first_not_of(" \t") == std::string::npos) return false;
    heads.clear();
    heads_known = heads_lazy = true;
    heads_pass = false;
    return true;
  }
  void make_heads() {
    if (!heads_lazy) return;
    heads_lazy = false;
    heads_of(starts, heads);
  }
  static bool heads_of(const std::vector<std::string>& starts, std::vector<std::string>& out) {
    for (const std::string& t : starts) {
      std::size_t k = 0;
      while (k < t.size() && (t[k] == ' ' || t[k] == '\t')) ++k;
      if (k == t.size()) return false;
      if (word_kind(static_cast<unsigned char>(t[k])) == 1) add_start(out, t.substr(k));
    }
    return true;
  }
  // Adds `t` to a set of texts none of which starts another: a text that
  // starts with one there adds nothing, and one that starts texts there
  // takes their places.
  static void add_start(std::vector<std::string>& set, std::string t) {
    for (const std::string& u : set)
      if (t.compare(0, u.size(), u) == 0) return;
    set.erase(std::remove_if(set.begin(), set.end(), [&](const std::string& u) { return u.compare(0, t.size(), t) == 0; }),
              set.end());
    set.push_back(std::move(t));
  }
  static Info consuming(const Bits& b) {
    Info i;
    i.first = i.first_in = b;
    i.empty = false;
    i.at_end = i.at_end_in = false;
    // A character outside ASCII ends with a continuation byte.
    i.last = b & ascii_bits();
    if ((b & high_bits()).any()) i.last |= continuation_bits();
    i.set_one_of(b);
    i.steps = i.steps_in = Steps::one_of(b);
    // A character of few ASCII bytes starts with one of them (more would
    // rule out little, at a cost in reading).
    if ((b & high_bits()).none() && b.count() <= MAX_CLASS_STARTS) {
      i.starts_known = true;
      for (std::size_t c = b._Find_first(); c < 256; c = b._Find_next(c)) i.starts.emplace_back(1, static_cast<char>(c));
    }
    if (!i.heads_from_starts() && (b & word_bits()).none()) {
      // It takes no ASCII word character: the byte after a run of blanks
      // it takes is none, and after one it stops in, the next piece starts
      // in it or at its end.
      i.heads_known = i.heads_pass = true;
    }
    return i;
  }
  static Info anywhere() {
    Info i;
    i.steps = i.steps_in = Steps::any();
    i.first = i.first_in = all_bits();
    i.empty_at = i.empty_at_in = all_bits();
    i.last = all_bits();
    i.last_known = false;
    return i;
  }
  // Takes nothing.
  bool zero_width() const { return first.none() && empty; }
};

const Text& longer(const Text& a, const Text& b) { return b.size() > a.size() ? b : a; }

// How much a set of texts rules out: its shortest text's length, then fewer
// texts first (0 for none).
std::pair<std::size_t, std::size_t> strength(const std::vector<std::string>& texts) {
  if (texts.empty()) return {0, 0};
  std::size_t shortest = MAX_TEXT;
  for (const std::string& t : texts) shortest = std::min(shortest, t.size());
  return {shortest, MAX_TEXTS + 1 - texts.size()};
}

// The texts one of which every match of `i` holds: its set, or its one text,
// whichever rules out more; empty when neither is known.
// (The set is taken out of `i`.)
std::vector<std::string> texts_of(Info& i) {
  const std::size_t shortest = strength(i.any).first;
  if (i.needs.size() > 0 && (i.needs.size() > shortest || (i.needs.size() == shortest && i.any.size() > 1)))
    return {std::string(i.needs.view())};
  return std::move(i.any);
}

// Adds `t` to a set of texts none of which holds another: a text that holds
// one already there adds nothing (a match holding it holds that one), and one
// held by texts there takes their places.
void add_text(std::vector<std::string>& set, std::string t) {
  for (const std::string& u : set)
    if (t.find(u) != std::string::npos) return;
  set.erase(std::remove_if(set.begin(), set.end(), [&](const std::string& u) { return u.find(t) != std::string::npos; }),
            set.end());
  set.push_back(std::move(t));
}

Text common_prefix(const Text& a, const Text& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a.b[n] == b.b[n]) ++n;
  return Text(a.view().substr(0, n));
}

Text common_suffix(const Text& a, const Text& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a.b[a.size() - 1 - n] == b.b[b.size() - 1 - n]) ++n;
  return Text(a.view().substr(a.size() - n));
}

// The longest text both hold.
Text common_text(const Text& a, const Text& b) {
  std::size_t best = 0, at = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) {
      std::size_t n = 0;
      while (i + n < a.size() && j + n < b.size() && a.b[i + n] == b.b[j + n]) ++n;
      if (n > best) best = n, at = i;
    }
  return Text(a.view().substr(at, best));
}

// The ASCII bytes of which a negative look-behind body that is one character
// certainly matches each: "\w", "\d", or a bracket of them and of ASCII
// punctuation, not negated ("[-:\w]"). With any other body, none: a byte left
// out here is only a byte the look-behind does not rule out. Case folding only
// adds to what such a bracket matches.
Bits certain_one_char(std::string_view body) {
  auto escape = [](char c, Bits& into) {
    if (c == 'w') {
      into |= range_bits('0', '9') | range_bits('A', 'Z') | range_bits('a', 'z');
      into.set('_');
    } else if (c == 'd') {
      into |= range_bits('0', '9');
    } else {
      return false;
    }
    return true;
  };
  Bits out;
  if (body.size() == 2 && body[0] == '\\') return escape(body[1], out) ? out : Bits();
  if (body.size() < 3 || body.front() != '[' || body.back() != ']' || body[1] == '^') return Bits();
  for (std::size_t i = 1; i + 1 < body.size(); ++i) {
    const char c = body[i];
    if (c == '\\') {
      if (i + 2 >= body.size() || !escape(body[i + 1], out)) return Bits();
      ++i;
    } else if (c == '-') {
      // Literal only first or last (else a range).
      if (i != 1 && i + 2 != body.size()) return Bits();
      out.set('-');
    } else if (c == '[' || c == ']' || c == '&' || static_cast<unsigned char>(c) >= 0x80 ||
               !std::ispunct(static_cast<unsigned char>(c))) {
      return Bits();
    } else {
      out.set(static_cast<unsigned char>(c));
    }
  }
  return out;
}

// Where the texts a match of `a` followed by `b` that takes a byte begins
// with come from (`a` as it is before the two are joined): `a`'s, `b`'s,
// or `out`; none when not known.
enum class Starts { A, B, OUT, NONE };
bool known_starts(const Info& a) { return a.starts_known; }
bool known_starts(const Info::Hand& a) { return a.known; }
template <class Piece>
Starts joined_starts(const Piece& a, const Info& b, std::vector<std::string>& out) {
  if (a.zero_width()) return b.starts_known ? Starts::B : Starts::NONE;
  if (!known_starts(a)) return Starts::NONE;
  if (!a.empty) {
    if (!a.exact || !b.starts_known || b.empty) return Starts::A;
    // `a` takes its one text, `b` goes on with one of its own.
    for (const std::string& t : b.starts) {
      std::string both(a.prefix.view());
      both.append(t, 0, MAX_TEXT - std::min(MAX_TEXT, both.size()));
      Info::add_start(out, std::move(both));
    }
    return Starts::OUT;
  }
  if (!b.starts_known) return Starts::NONE;
  out = a.starts;
  for (const std::string& t : b.starts) Info::add_start(out, t);
  return out.size() <= MAX_TEXTS ? Starts::OUT : Starts::NONE;
}

// `a` followed by `b`, into `a`.
void then(Info& a, Info&& b) {
  // What `b` asks of s holds when `a` takes nothing.
  const bool same_place = a.zero_width();
  std::vector<std::string> starts;
  const Starts from = joined_starts(a, b, starts);
  // A match of `a` that makes no claim hands it on to `b`, and to what
  // `b` begins with once more follows it.
  if (a.heads_known && a.heads_pass) {
    b.make_heads();
    Info::Hand& h = a.hand;
    h.fixed = a.heads;
    h.starts = b.starts;
    h.known = b.starts_known;
    h.prefix = b.prefix;
    h.exact = b.exact;
    h.empty = b.empty;
    h.zero = b.zero_width();
    a.heads_known = b.heads_known;
    a.heads_pass = b.heads_pass;
    for (const std::string& t : b.heads) Info::add_start(a.heads, t);
  } else if (a.hand.known) {
    Info::Hand& h = a.hand;
    std::vector<std::string> joined;
    const Starts at = joined_starts(h, b, joined);
    if (at == Starts::B) h.starts = b.starts;
    else if (at == Starts::OUT) h.starts = std::move(joined);
    h.known = at != Starts::NONE;
    if (h.exact && b.exact && h.prefix.size() + b.prefix.size() <= MAX_TEXT) {
      std::string both(h.prefix.view());
      both += b.prefix.view();
      h.prefix = Text(both);
    } else {
      h.exact = false;
    }
    h.empty = h.empty && b.empty;
    h.zero = h.zero && b.zero_width();
    std::vector<std::string> heads;
    if (h.known && !h.empty && Info::heads_of(h.starts, heads)) {
      for (const std::string& t : h.fixed) Info::add_start(heads, t);
      a.heads = std::move(heads);
      a.heads_known = true;
      a.heads_pass = false;
      a.heads_lazy = false;
    }
  }
  if (a.empty) {
    a.first |= a.empty_at & b.first;
    a.first_in |= a.empty_at_in & b.first_in;
  }
  a.empty = a.empty && b.empty;
  if (a.empty) {
    a.empty_at &= b.empty_at;
    a.empty_at_in &= b.empty_at_in;
  } else {
    a.empty_at.reset();
    a.empty_at_in.reset();
  }
  a.at_end = a.at_end && b.at_end;
  a.at_end_in = a.at_end_in && b.at_end_in;
  if (same_place) {
    a.after &= b.after;
    a.after_off &= b.after_off;
  }
  a.at_text_start = a.at_text_start && (!same_place || b.at_text_start);
  a.at_text_start_off = a.at_text_start_off && (!same_place || b.at_text_start_off);
  a.boundary = a.boundary || (same_place && b.boundary);
  a.must |= b.must;
  // The end of what `a` takes meets the start of what `b` takes.
  char both[2 * MAX_TEXT];
  std::copy_n(a.suffix.b, a.suffix.n, both);
  std::copy_n(b.prefix.b, b.prefix.n, both + a.suffix.n);
  const std::string_view joined(both, a.suffix.size() + b.prefix.size());
  a.needs = longer(longer(longer(a.needs, b.needs), longer(a.prefix, b.suffix)), Text(joined));
  if (strength(b.any) > strength(a.any)) a.any = std::move(b.any);
  if (a.exact) a.prefix = Text(joined);
  a.suffix = b.exact ? Text(joined.substr(joined.size() - std::min(joined.size(), MAX_TEXT))) : b.suffix;
  a.exact = a.exact && b.exact && joined.size() <= MAX_TEXT;
  if (b.has_one_of && (!a.has_one_of || b.one_of_rarity < a.one_of_rarity)) {
    a.one_of = b.one_of;
    a.one_of_rarity = b.one_of_rarity;
    a.has_one_of = true;
  }
  a.steps = a.steps.then(b.steps);
  a.steps_in = a.steps_in.then(b.steps_in);
  // Heads made of the starts kept up to here are made before those change,
  // unless the new ones give heads of their own.
  if (from != Starts::A && a.heads_lazy) {
    const std::vector<std::string>& next = from == Starts::B ? b.starts : starts;
    if (from == Starts::NONE || a.empty ||
        std::any_of(next.begin(), next.end(), [](const std::string& t) { return t.find_first_not_of(" \t") == std::string::npos; }))
      a.make_heads();
  }
  if (from == Starts::B) a.starts = std::move(b.starts);
  else if (from != Starts::A) a.starts = std::move(starts);
  a.starts_known = from != Starts::NONE;
  if (from != Starts::A) a.heads_from_starts();
  if (b.zero_width()) {
    a.last_known = a.last_known && b.last_known;
  } else if (b.empty) {
    a.last |= b.last;
    a.last_known = a.last_known && b.last_known;
  } else {
    a.last = b.last;
    a.last_known = b.last_known;
  }
}

// `a` or `b`.
Info either(Info&& a, Info&& b) {
  Info r;
  r.first = a.first | b.first;
  r.empty = a.empty || b.empty;
  r.empty_at = (a.empty ? a.empty_at : Bits()) | (b.empty ? b.empty_at : Bits());
  r.at_end = a.at_end || b.at_end;
  r.first_in = a.first_in | b.first_in;
  r.empty_at_in = (a.empty ? a.empty_at_in : Bits()) | (b.empty ? b.empty_at_in : Bits());
  r.at_end_in = a.at_end_in || b.at_end_in;
  r.after = a.after | b.after;
  r.at_text_start = a.at_text_start || b.at_text_start;
  r.after_off = a.after_off | b.after_off;
  r.at_text_start_off = a.at_text_start_off || b.at_text_start_off;
  r.boundary = a.boundary && b.boundary;
  r.must = a.must & b.must;
  r.exact = a.exact && b.exact && a.prefix.view() == b.prefix.view();
  r.prefix = common_prefix(a.prefix, b.prefix);
  r.suffix = common_suffix(a.suffix, b.suffix);
  r.needs = common_text(a.needs, b.needs);
  // Each match holds what the side it matched by holds.
  if (std::vector<std::string> from_a = texts_of(a); !from_a.empty()) {
    if (std::vector<std::string> from_b = texts_of(b); !from_b.empty()) {
      r.any = std::move(from_a);
      for (std::string& t : from_b) add_text(r.any, std::move(t));
      if (r.any.size() > MAX_TEXTS) r.any.clear();
    }
  }
  if (a.has_one_of && b.has_one_of) r.set_one_of(a.one_of | b.one_of);
  r.last = a.last | b.last;
  r.last_known = a.last_known && b.last_known;
  r.steps = a.steps;
  r.steps.add(b.steps);
  r.steps_in = a.steps_in;
  r.steps_in.add(b.steps_in);
  // Each match is one of a side's; where the heads of both are those of
  // their starts, those of the starts of both.
  const bool lazy = a.heads_lazy && b.heads_lazy;
  if (a.heads_known && b.heads_known && !lazy) {
    a.make_heads();
    b.make_heads();
    r.heads = std::move(a.heads);
    for (std::string& t : b.heads) Info::add_start(r.heads, std::move(t));
    r.heads_known = true;
    r.heads_pass = a.heads_pass || b.heads_pass;
  }
  if (a.starts_known && b.starts_known) {
    r.starts = std::move(a.starts);
    for (std::string& t : b.starts) Info::add_start(r.starts, std::move(t));
    r.starts_known = r.starts.size() <= MAX_TEXTS;
  }
  if (lazy && !r.heads_from_starts()) {
    // Too many starts to keep: their heads are made now.
    Info::heads_of(r.starts, r.heads);
    r.heads_known = true;
    r.heads_pass = false;
  }
  if (!r.starts_known) r.starts.clear();
  return r;
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {
    find_closes();
    // Whether the pattern holds a back-reference (groups read once per text
    // are not read again, so this is not left to the reading).
    for (std::size_t i = 0; i + 1 < s_.size(); ++i) {
      if (s_[i] != '\\') continue;
      if (s_[i + 1] >= '1' && s_[i + 1] <= '9') back_references_ = true;
      ++i;
    }
  }

  bool read(Info& out) {
    bool icase = false, extended = false;
    out = alternatives(icase, extended, 0);
    return !failed_ && i_ == s_.size();
  }
  // The bytes of an opening repeat (see LeadBytes::repeat).
  Bits repeat() const { return uses_g_ || alternation_ ? Bits() : repeat_; }
  // The bytes of an opening repeat reached through groups or after pieces
  // that may take nothing (see LeadBytes::run_repeat).
  Bits run_repeat() const { return uses_g_ || alternation_ || run_broken_ || back_references_ ? Bits() : run_; }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  char peek(std::size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
  Info fail() {
    failed_ = true;
    return Info::anywhere();
  }

  // The white space and comments the engine passes over in extended mode: a
  // vertical tab is not among them (it is matched as itself).
  void skip_extended(bool extended) {
    if (!extended) return;
    while (!at_end()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        ++i_;
      } else if (c == '#') {
        while (!at_end() && peek() != '\n') ++i_;
      } else {
        break;
      }
    }
  }

  // Alternatives up to a ")" (left unread) or the end. Options set inside
  // hold to the end of the enclosing group.
  Info alternatives(bool& icase, bool& extended, int depth) {
    if (depth > MAX_DEPTH) return fail();
    // Whether these alternatives begin at the pattern's opening, and the
    // opening's repeat was found before them.
    const bool opening = opening_, found = run_found_;
    Info all = sequence(icase, extended, depth);
    while (!failed_ && !at_end() && peek() == '|') {
      ++i_;
      if (depth == 0) alternation_ = true;  // a repeat would open one of them only
      if (opening && run_found_ && !found) run_broken_ = true;  // likewise
      all = either(std::move(all), sequence(icase, extended, depth));
    }
    return all;
  }

  Info sequence(bool& icase, bool& extended, int depth) {
    Info seq = Info::nothing();
    bool opening = depth == 0;
    // Whether the element read next begins at the pattern's opening, with
    // nothing before it but pieces that may take nothing (see run_).
    bool run_opening = opening_;
    // A character read there without a quantifier, for the element after it:
    // "[a-z][0-9a-z]*" opens with a run of the second class's bytes too
    // (the first's are among them), one that starts at one of the first's.
    Bits head;
    bool head_before = false;
    while (!failed_) {
      skip_extended(extended);
      if (at_end() || peek() == '|' || peek() == ')') break;
      const bool after_head = head_before;
      head_before = false;
      bool is_atom = true, single = false;
      // A plain group read here goes on with the opening inside it.
      opening_ = run_opening && peek() == '(';
      const bool run_found = run_found_;
      Info atom = element(icase, extended, depth, is_atom, single);
      opening_ = false;
      if (failed_) break;
      // The opening's repeat was found inside this element (a group).
      const bool found_inside = run_found_ && !run_found;
      if (is_atom) {
        const Bits one = atom.first;
        bool open = false, skippable = false;
        const int quantifiers = quantified(atom, extended, open, skippable);
        // The pattern opens with one character repeated without bound.
        if (opening && single && open) repeat_ = one & ascii_bits();
        if (run_opening) {
          if (found_inside) {
            // A group holding it that is repeated itself: not followed.
            if (quantifiers > 0) run_broken_ = true;
            run_opening = false;
          } else if (single && open) {
            run_ = one & ascii_bits() & ~run_before_;
            run_found_ = true;
            run_opening = false;
          } else if (skippable) {
            run_before_ |= one;
          } else {
            head = one & ascii_bits();
            head_before = single && quantifiers == 0;
            run_opening = false;
          }
        } else if (after_head && single && open && (head & ~one).none()) {
          // A match that starts after a byte of the head, at a byte of it,
          // is one that starts at that byte before less that byte.
          run_ = head & ~run_before_;
          run_found_ = true;
        }
      } else {
        run_opening = false;
      }
      opening = false;
      then(seq, std::move(atom));
    }
    return seq;
  }

  // Applies any quantifiers after an atom and gives how many there were;
  // `open` when they are one repeat of at most one time without an upper
  // bound (maybe lazy or possessive), `skippable` when they are one "?" or
  // "*" (maybe lazy or possessive), which may take the atom no time.
  int quantified(Info& atom, bool extended, bool& open, bool& skippable) {
    int count = 0;
    bool first_open = false, first_skips = false, marker = false;
    // A match of the repeat that takes a byte begins with one of the atom's
    // that does, when the atom always takes one (a first time that takes
    // nothing may be followed by more).
    const bool takes = !atom.empty;
    while (!failed_) {
      skip_extended(extended);
      const char c = peek();
      long min = -1;
      bool unbounded = false;
      const bool right_after = count == 1 && i_ > 0 &&
                               (s_[i_ - 1] == '*' || s_[i_ - 1] == '+' || s_[i_ - 1] == '}' || s_[i_ - 1] == '?');
      // A lazy or possessive mark ("*?", "++") takes no more than the
      // repeat before it; after an interval a "+" repeats it again.
      const bool mark_only = right_after && s_[i_ - 1] != '}' && (c == '?' || c == '+');
      if (c == '*' || c == '?') {
        min = 0;
        unbounded = c == '*';
        ++i_;
      } else if (c == '+') {
        min = 1;
        unbounded = true;
        ++i_;
      } else if (c == '{') {
        const int m = interval(unbounded);
        if (m == -1) break;  // a plain "{"
        if (m == -2) {
          atom = fail();
          return count;
        }
        min = m;
      } else {
        break;
      }
      ++count;
      atom.exact = false;
      if (count == 1) first_open = min <= 1 && unbounded, first_skips = c == '*' || c == '?';
      else if (count == 2) marker = right_after && (c == '?' || c == '+');
      if (!mark_only) {
        atom.steps = min == 0 ? atom.steps.repeated() : atom.steps.then(atom.steps.repeated());
        atom.steps_in = min == 0 ? atom.steps_in.repeated() : atom.steps_in.then(atom.steps_in.repeated());
      }
      atom.make_heads();
      if (!takes) atom.starts_known = false, atom.starts.clear();
      // What follows a repeat does not follow its last part alone.
      atom.hand.known = false;
      // Each time the atom claims or hands on to the next one; taken no
      // time, the claim is the next piece's.
      if (min == 0) atom.heads_pass = true;
      if (min == 0) {
        atom.empty = true;
        atom.empty_at = atom.empty_at_in = all_bits();
        atom.at_end = atom.at_end_in = true;
        atom.after = all_bits();
        atom.at_text_start = true;
        atom.after_off = all_bits();
        atom.at_text_start_off = true;
        atom.must.reset();
        atom.prefix.clear();
        atom.suffix.clear();
        atom.needs.clear();
        atom.any.clear();
        atom.has_one_of = false;
        atom.boundary = false;
      }
    }
    open = first_open && (count == 1 || (count == 2 && marker));
    skippable = first_skips && (count == 1 || (count == 2 && marker));
    return count;
  }

  // Reads "{n}", "{n,}", "{,m}" or "{n,m}" and gives its minimum (capped);
  // -1 (nothing read) when the "{" is a plain character, -2 when unsure.
  int interval(bool& unbounded) {
    std::size_t j = i_ + 1;
    long lo = 0;
    bool digits = false;
    while (j < s_.size() && is_digit(s_[j])) {
      lo = lo < 100000 ? lo * 10 + (s_[j] - '0') : lo;
      digits = true;
      ++j;
    }
    long hi = -1;
    unbounded = false;
    if (j < s_.size() && s_[j] == ',') {
      ++j;
      unbounded = j < s_.size() && s_[j] == '}';
      while (j < s_.size() && is_digit(s_[j])) {
        hi = hi < 0 ? 0 : hi;
        hi = hi < 100000 ? hi * 10 + (s_[j] - '0') : hi;
        digits = true;
        ++j;
      }
    }
    if (j >= s_.size() || s_[j] != '}') return -1;
    if (!digits) return -2;
    i_ = j + 1;
    // An upper bound below the lower one is not read the same way everywhere.
    if (hi >= 0 && hi < lo) return 0;
    return static_cast<int>(lo);
  }

  // One element: an atom (is_atom true) or an anchor or option setting.
  Info element(bool& icase, bool& extended, int depth, bool& is_atom, bool& single) {
    const char c = peek();
    // `single`: one character, and exactly the ASCII bytes of the result's
    // first bytes among the ASCII ones (set where that is so).
    single = false;
    switch (c) {
      case '(':
        return group(icase, extended, depth, is_atom);
      case '[': {
        ++i_;
        Bits b;
        bool exact = true;
        if (!char_class(icase, depth, b, exact)) return fail();
        single = exact;
        return Info::consuming(b);
      }
      case '.':
        ++i_;
        return Info::consuming(all_bits());
      case '^': {
        ++i_;
        is_atom = false;
        Info i = Info::nothing();
        i.after.reset();
        i.after.set('\n');
        i.after_off = i.after;
        i.empty_at_in.reset();
        i.at_end_in = false;
        i.steps = Steps::line_start();
        i.steps_in = Steps::line_start_past();
        return i;
      }
      case '$':
        ++i_;
        is_atom = false;
        return line_end();
      case '\\':
        return escape(icase, is_atom, single);
      case '*':
      case '+':
      case '?':
        return fail();  // nothing to repeat
      default:
        single = true;
        return literal(icase);
    }
  }

  // The end of a line: before a "\n" or at the end of the text.
  static Info line_end() {
    Info i = Info::nothing();
    i.empty_at.reset();
    i.empty_at.set('\n');
    i.empty_at.set('\r');
    i.empty_at_in = i.empty_at;
    i.steps = i.steps_in = Steps::before_one_of(Follow().set('\n').set('\r').set(END));
    return i;
  }

  // A plain character (a whole UTF-8 sequence).
  Info literal(bool icase) {
    const auto c = static_cast<unsigned char>(peek());
    if (c < 0x80) {
      ++i_;
      if (icase) return Info::consuming(fold(Bits().set(c)));
      return Info::text(std::string_view(&s_[i_ - 1], 1));
    }
    if (icase) return fail();
    const int n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i_ + static_cast<std::size_t>(n) > s_.size()) return fail();
    for (int k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s_[i_ + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) return fail();
    i_ += static_cast<std::size_t>(n);
    return Info::text(s_.substr(i_ - static_cast<std::size_t>(n), static_cast<std::size_t>(n)));
  }

  // Reads a code point written as \xHH, \x{H..}, \uHHHH or \0oo (the
  // backslash and letter already read); false when it is not one.
  bool code_point(char kind, std::uint32_t& cp) {
    cp = 0;
    if (kind == 'x') {
      if (peek() == '{') {
        ++i_;
        int n = 0;
        while (is_hex(peek()) && n < 8) cp = cp * 16 + static_cast<std::uint32_t>(vorn::hex_digit(s_[i_++])), ++n;
        if (n == 0 || peek() != '}') return false;
        ++i_;
        return cp <= 0x10FFFF;
      }
      int n = 0;
      while (is_hex(peek()) && n < 2) cp = cp * 16 + static_cast<std::uint32_t>(vorn::hex_digit(s_[i_++])), ++n;
      return n > 0;
    }
    if (kind == 'u') {
      for (int n = 0; n < 4; ++n) {
        if (!is_hex(peek())) return false;
        cp = cp * 16 + static_cast<std::uint32_t>(vorn::hex_digit(s_[i_++]));
      }
      return true;
    }
    // '0': up to two more octal digits.
    for (int n = 0; n < 2 && peek() >= '0' && peek() <= '7'; ++n) cp = cp * 8 + static_cast<std::uint32_t>(s_[i_++] - '0');
    return true;
  }

  // A single character an escape stands for (the backslash and letter read).
  bool escaped_char(char e, bool in_class, std::uint32_t& cp) {
    switch (e) {
      case 't': cp = '\t'; return true;
      case 'n': cp = '\n'; return true;
      case 'r': cp = '\r'; return true;
      case 'f': cp = '\f'; return true;
      case 'v': cp = '\v'; return true;
      case 'a': cp = 0x07; return true;
      case 'e': cp = 0x1B; return true;
      case 'b':
        if (!in_class) return false;
        cp = 0x08;
        return true;
      case 'x':
      case 'u':
      case '0':
        return code_point(e, cp);
      default:
        if (static_cast<unsigned char>(e) < 0x80 && !is_alpha(e) && !is_digit(e)) {
          cp = static_cast<unsigned char>(e);
          return true;
        }
        return false;
    }
  }

  // A class escape (\d \w \s \h \p{..}) into `b`; false when it is none.
  // `exact` is cleared when the ASCII part is not known exactly.
  bool class_escape(char e, Bits& b, bool& exact) {
    switch (e) {
      case 'd': return named_type("digit", b);
      case 'w': return named_type("word", b);
      case 's': return named_type("space", b);
      case 'h':
        named_type("xdigit", b);
        return true;
      case 'R':  // a line break: "\r\n" or one of them
        b = range_bits(0x0A, 0x0D) | high_bits();
        return true;
      case 'D':
      case 'W':
      case 'S':
      case 'H':
        b = all_bits();
        exact = false;
        return true;
      case 'p':
      case 'P': {
        if (peek() != '{') return false;
        std::size_t close = s_.find('}', i_);
        if (close == std::string_view::npos) return false;
        std::string_view name = s_.substr(i_ + 1, close - i_ - 1);
        if (!plain_name(name)) {
          failed_ = true;
          return false;
        }
        i_ = close + 1;
        if (e == 'P' || (!name.empty() && name[0] == '^') || !named_type(name, b)) {
          b = all_bits();
          exact = false;
        }
        return true;
      }
      default:
        return false;
    }
  }

  Info escape(bool icase, bool& is_atom, bool& single) {
    ++i_;  // the backslash
    if (at_end()) return fail();
    const char e = s_[i_++];
    switch (e) {
      case 'b': {
        is_atom = false;
        Info i = Info::nothing();
        i.boundary = true;
        i.steps = i.steps_in = Steps::boundary();
        return i;
      }
      case 'G': {
        uses_g_ = true;
        is_atom = false;
        Info i = Info::nothing();
        i.after_off.reset();
        i.at_text_start_off = false;
        return i;
      }
      case 'B':
      case 'K':
        is_atom = false;
        return Info::nothing();
      case 'A': {
        is_atom = false;
        Info i = Info::nothing();
        i.after.reset();
        i.after_off.reset();
        i.empty_at_in.reset();
        i.at_end_in = false;
        i.steps = Steps::line_start();
        i.steps_in = Steps::line_start_past();
        return i;
      }
      case 'Z':
        is_atom = false;
        return line_end();
      case 'z': {
        is_atom = false;
        Info i = Info::nothing();
        i.empty_at.reset();
        i.empty_at_in.reset();
        i.steps = i.steps_in = Steps::before_one_of(Follow().set(END));
        return i;
      }
      case 'N':
        return Info::consuming(all_bits());
      case 'g':
        return call();
      default:
        break;
    }
    if (e >= '1' && e <= '9') {
      // A back-reference takes what its group took, which may be anything
      // (or nothing); a number past the groups is read as an octal escape
      // and digits, which take less. Either way the rest of the pattern is
      // read as before.
      while (is_digit(peek())) ++i_;
      return Info::anywhere();
    }
    Bits b;
    bool exact = true;
    if (e == 'R') {
      class_escape(e, b, exact);
      return Info::consuming(b);
    }
    if (class_escape(e, b, exact)) {
      single = exact;
      return Info::consuming(icase ? fold(b) : b);
    }
    if (failed_) return Info::anywhere();
    single = true;
    std::uint32_t cp = 0;
    if (!escaped_char(e, false, cp)) return fail();
    if (cp >= 0x80 && icase) return fail();
    if (cp < 0x80 && !icase) {
      const char one = static_cast<char>(cp);
      return Info::text(std::string_view(&one, 1));
    }
    Bits one;
    one.set(lead_of(cp));
    if (icase) return Info::consuming(fold(one));
    Info i = Info::consuming(one);
    i.must = one;
    return i;
  }

  // A character class, the "[" read; its bytes into `b`.
  bool char_class(bool icase, int depth, Bits& b, bool& exact) {
    if (depth > MAX_DEPTH) return false;
    bool negated = false;
    if (peek() == '^') {
      negated = true;
      ++i_;
    }
    Bits set;
    bool any_member = false;
    bool outside_ascii = false;  // a member outside ASCII was named
    // A "]" first is a plain character (when the class is closed later).
    bool leading = true;
    while (true) {
      if (at_end()) return false;
      const char c = peek();
      const bool first = leading;
      leading = false;
      if (c == ']' && !first) {
        ++i_;
        break;
      }
      any_member = true;
      if (c == '[') {
        if (peek(1) == ':') {
          std::size_t close = s_.find(":]", i_ + 2);
          if (close == std::string_view::npos) return false;
          std::string_view name = s_.substr(i_ + 2, close - i_ - 2);
          if (!plain_name(name)) return false;
          i_ = close + 2;
          Bits t;
          if (!name.empty() && name[0] == '^') {
            set = all_bits();
            exact = false;
          } else if (named_type(name, t)) {
            set |= t;
          } else {
            set = all_bits();
            exact = false;
          }
          continue;
        }
        ++i_;
        Bits inner;
        bool inner_exact = true;
        if (!char_class(icase, depth + 1, inner, inner_exact)) return false;
        set |= inner;
        exact = false;
        continue;
      }
      if (c == '&' && peek(1) == '&') {
        // An intersection: taken as the union of its sides.
        i_ += 2;
        exact = false;
        continue;
      }
      // One character, or the start of a range.
      std::uint32_t lo = 0;
      if (!class_char(set, exact, lo)) {
        if (failed_) return false;
        continue;  // a class escape, added
      }
      if (peek() == '-' && peek(1) != ']' && peek(1) != '\0') {
        ++i_;
        std::uint32_t hi = 0;
        Bits ignored;
        bool ignored_exact = true;
        if (!class_char(ignored, ignored_exact, hi)) return false;  // a range to a class: unclear
        if (hi < lo) return false;
        if (lo < 0x80) set |= range_bits(lo, hi < 0x80 ? hi : 0x7F);
        if (hi >= 0x80) set |= high_bits(), outside_ascii = true;
        continue;
      }
      set.set(lead_of(lo));
      outside_ascii = outside_ascii || lo >= 0x80;
    }
    if (!any_member) return false;
    if (icase && negated) {
      // Folding only adds to what it leaves out: it may take any byte.
      b = all_bits();
      exact = false;
      return true;
    }
    if (icase) {
      // A character outside ASCII may match ASCII letters: "[\u00df]" matches "ss".
      if (outside_ascii) set |= range_bits('a', 'z') | range_bits('A', 'Z');
      set = fold(set);
    }
    if (negated) {
      if (!exact) return false;
      Bits out = high_bits();
      for (unsigned k = 0; k < 0x80; ++k)
        if (!set.test(k)) out.set(k);
      set = out;
    }
    b = set;
    return true;
  }

  // One member of a class: true with a single code point in `cp`, false
  // after adding a class escape to `set` (or on failure, failed_ set).
  bool class_char(Bits& set, bool& exact, std::uint32_t& cp) {
    const auto c = static_cast<unsigned char>(peek());
    if (c == '\\') {
      ++i_;
      if (at_end()) {
        failed_ = true;
        return false;
      }
      const char e = s_[i_++];
      Bits t;
      if (class_escape(e, t, exact)) {
        set |= t;
        return false;
      }
      if (!escaped_char(e, true, cp)) {
        failed_ = true;
        return false;
      }
      return true;
    }
    if (c < 0x80) {
      ++i_;
      cp = c;
      return true;
    }
    const int n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i_ + static_cast<std::size_t>(n) > s_.size()) {
      failed_ = true;
      return false;
    }
    std::uint32_t v = c & (0xFF >> (n + 1));
    for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s_[i_ + static_cast<std::size_t>(k)]) & 0x3F);
    i_ += static_cast<std::size_t>(n);
    cp = v;
    return true;
  }

  // Reads option letters; false on anything but i, m and x.
  bool options(bool& icase, bool& extended) {
    bool on = true;
    while (!at_end()) {
      const char c = peek();
      if (c == ')' || c == ':') return true;
      if (c == '-') on = false;
      else if (c == 'i') icase = on;
      else if (c == 'x') extended = on;
      else if (c != 'm') return false;
      ++i_;
    }
    return false;
  }

  // A group, read once per text: patterns repeat the same groups (within
  // one and across them), so what a group's text gives is kept (per thread)
  // with the groups it numbers, and given again for the same text under the
  // same options. Only groups that set no options for what follows them and
  // call no group (whose reading depends on groups outside) are kept.
  Info group(bool& icase, bool& extended, int depth, bool& is_atom) {
    const std::size_t open = i_;
    const auto close = std::lower_bound(closes_.begin(), closes_.end(), std::pair<std::size_t, std::size_t>(open, 0));
    // A group at the opening is read whole: what it holds of the opening
    // is not kept with it.
    if (opening_ || close == closes_.end() || close->first != open || !keepable(open, close->second))
      return group_read(icase, extended, depth, is_atom);
    const std::string_view text = s_.substr(open, close->second + 1 - open);
    std::string key;
    key.reserve(text.size() + 1);
    key += static_cast<char>('0' + (icase ? 1 : 0) + (extended ? 2 : 0));
    key += text;
    auto& kept = kept_groups();
    if (auto it = kept.find(key); it != kept.end()) {
      const KeptGroup& k = it->second;
      const int base = static_cast<int>(groups_.size());
      groups_.insert(groups_.end(), k.groups.begin(), k.groups.end());
      for (const auto& [offset, size, number] : k.names) names_.emplace_back(s_.substr(open + offset, size), base + number);
      uses_g_ = uses_g_ || k.uses_g;
      is_atom = k.is_atom;
      i_ = close->second + 1;
      return k.info;
    }
    const std::size_t groups_before = groups_.size(), names_before = names_.size();
    const bool uses_g_before = uses_g_;
    Info info = group_read(icase, extended, depth, is_atom);
    if (failed_ || i_ != close->second + 1) return info;
    KeptGroup k;
    k.info = info;
    k.is_atom = is_atom;
    k.uses_g = uses_g_ && !uses_g_before;
    k.groups.assign(groups_.begin() + static_cast<std::ptrdiff_t>(groups_before), groups_.end());
    for (std::size_t n = names_before; n < names_.size(); ++n)
      k.names.emplace_back(static_cast<std::size_t>(names_[n].first.data() - s_.data()) - open, names_[n].first.size(),
                           names_[n].second - static_cast<int>(groups_before));
    std::size_t& bytes = kept_bytes();
    // What is kept of it: its text, and what it and the groups it numbers give.
    const std::size_t size = key.size() + (1 + k.groups.size()) * sizeof(Info);
    if (kept.size() >= MAX_KEPT_GROUPS || bytes + size > MAX_KEPT_BYTES) {
      kept.clear();
      bytes = 0;
    }
    bytes += size;
    kept.emplace(std::move(key), std::move(k));
    return info;
  }

  // Whether the group from `open` to `close` is kept: long enough to be worth
  // it, not one that sets options (alone or for its body) or a comment, and
  // without a group call or a named back-reference in it.
  bool keepable(std::size_t open, std::size_t close) const {
    if (close - open + 1 < MIN_KEPT_GROUP) return false;
    if (s_[open + 1] == '?') {
      const char c = s_[open + 2];
      const bool named = (c == '<' && s_[open + 3] != '=' && s_[open + 3] != '!') || c == '\'';
      if (c != ':' && c != '>' && c != '=' && c != '!' && c != '<' && !named) return false;
    }
    const std::string_view body = s_.substr(open, close + 1 - open);
    return body.find("\\g") == std::string_view::npos && body.find("\\k") == std::string_view::npos;
  }

  // Where each group closes, by where it opens: a scan that skips escapes and
  // character classes. (A group is kept only when its reading ends there, so
  // the scan need not know every form.) None when the pattern may use the
  // extended form, where "#" starts a comment.
  void find_closes() {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < s_.size(); ++i) {
      const char c = s_[i];
      if (c == '\\') {
        ++i;
      } else if (c == '[') {
        const std::size_t end = pattern_class_end(s_, i);
        if (end == std::string_view::npos) break;
        i = end - 1;
      } else if (c == '(') {
        if (i + 1 < s_.size() && s_[i + 1] == '?') {
          std::size_t j = i + 2;
          while (j < s_.size() && (is_alpha(s_[j]) || s_[j] == '-')) {
            if (s_[j] == 'x') {
              closes_.clear();
              return;
            }
            ++j;
          }
        }
        open.push_back(i);
      } else if (c == ')' && !open.empty()) {
        closes_.emplace_back(open.back(), i);
        open.pop_back();
      }
    }
    std::sort(closes_.begin(), closes_.end());
  }

  struct Group {
    Info info;
    bool closed = false;
  };
  struct KeptGroup {
    Info info;
    bool is_atom = true;
    bool uses_g = false;
    std::vector<Group> groups;
    std::vector<std::tuple<std::size_t, std::size_t, int>> names;  // offset in the group, size, number from its first
  };
  static std::size_t& kept_bytes() {
    thread_local std::size_t bytes = 0;
    return bytes;
  }
  static std::unordered_map<std::string, KeptGroup>& kept_groups() {
    thread_local std::unordered_map<std::string, KeptGroup> kept;
    return kept;
  }

  Info group_read(bool& icase, bool& extended, int depth, bool& is_atom) {
    ++i_;  // "("
    bool inner_icase = icase, inner_extended = extended;
    enum Kind { Plain, Ahead, Behind, NotBehind, Assert } kind = Plain;
    std::size_t body_start = 0;
    // Plain and named groups are numbered in the order they open.
    int number = -1;
    if (peek() != '?') number = static_cast<int>(groups_.size()), groups_.emplace_back();
    if (peek() == '?') {
      ++i_;
      const char c = peek();
      if (c == ':' || c == '>') {
        // What an atomic group takes is not given back: not followed.
        if (c == '>') opening_ = false;
        ++i_;
      } else if (c == '=') {
        ++i_;
        kind = Ahead;
      } else if (c == '!') {
        ++i_;
        kind = Assert;
        body_start = i_;
      } else if (c == '<' && (peek(1) == '=' || peek(1) == '!')) {
        kind = peek(1) == '=' ? Behind : NotBehind;
        i_ += 2;
        body_start = i_;
      } else if (c == '<' || c == '\'') {
        const char close = c == '<' ? '>' : '\'';
        const std::size_t end = s_.find(close, i_ + 1);
        if (end == std::string_view::npos) return fail();
        number = static_cast<int>(groups_.size());
        groups_.emplace_back();
        names_.emplace_back(s_.substr(i_ + 1, end - i_ - 1), number);
        i_ = end + 1;
      } else if (c == '#') {
        const std::size_t end = pattern_comment_end(s_, i_ - 2);
        if (end == std::string_view::npos) return fail();
        i_ = end;
        is_atom = false;
        return Info::nothing();
      } else {
        bool on_icase = icase, on_extended = extended;
        if (!options(on_icase, on_extended)) return fail();
        if (peek() == ')') {
          // Holds for the rest of the enclosing group.
          ++i_;
          icase = on_icase;
          extended = on_extended;
          is_atom = false;
          return Info::nothing();
        }
        ++i_;  // ":"
        inner_icase = on_icase;
        inner_extended = on_extended;
        opening_ = false;
      }
    }
    // Only a plain group (capturing or not) goes on with the opening.
    if (kind != Plain) opening_ = false;
    Info body = alternatives(inner_icase, inner_extended, depth + 1);
    if (failed_) return Info::anywhere();
    if (peek() != ')') return fail();
    ++i_;
    if (number >= 0) {
      groups_[static_cast<std::size_t>(number)].info = body;
      groups_[static_cast<std::size_t>(number)].closed = true;
    }
    if (kind == Assert) {
      // The byte at s is none of those the one character looked at
      // certainly matches (or s is the end of the text).
      Info i = Info::nothing();
      const Bits ruled_out = certain_one_char(s_.substr(body_start, i_ - 1 - body_start));
      if (ruled_out.any()) i.steps = i.steps_in = Steps::before_one_of(~follow_of(ruled_out));
      return i;
    }
    if (kind == NotBehind) {
      // The byte before s is none of those the one character looked back at
      // certainly matches.
      Info i = Info::nothing();
      const Bits ruled_out = certain_one_char(s_.substr(body_start, i_ - 1 - body_start));
      i.after &= ~ruled_out;
      i.after_off &= ~ruled_out;
      return i;
    }
    if (kind == Behind) {
      // What it looks back at ends with the byte before s.
      Info i = Info::nothing();
      if (!body.empty && body.last_known) {
        i.after = body.last;
        i.at_text_start = false;
        i.after_off = body.last;
        i.at_text_start_off = false;
      }
      return i;
    }
    if (kind == Ahead) {
      Info i = Info::nothing();
      i.empty_at = body.first | (body.empty ? body.empty_at : Bits());
      i.at_end = body.at_end;
      i.empty_at_in = body.first_in | (body.empty ? body.empty_at_in : Bits());
      i.at_end_in = body.at_end_in;
      i.after = body.after;
      i.at_text_start = body.at_text_start;
      i.after_off = body.after_off;
      i.at_text_start_off = body.at_text_start_off;
      i.must = body.must;
      i.needs = body.needs;
      i.any = body.any;
      i.one_of = body.one_of;
      i.one_of_rarity = body.one_of_rarity;
      i.has_one_of = body.has_one_of;
      i.boundary = body.boundary;
      i.steps = body.steps.looked_at();
      i.steps_in = body.steps_in.looked_at();
      return i;
    }
    return body;
  }

  // A call of a group ("\g<n>", "\g<name>", the "\g" read) matches what
  // the group matches. One of a group not yet closed (a recursion, or one
  // further on), of the whole pattern or by relative number may match anything.
  Info call() {
    const char open = peek();
    if (open != '<' && open != '\'') return fail();
    const std::size_t end = s_.find(open == '<' ? '>' : '\'', i_ + 1);
    if (end == std::string_view::npos) return fail();
    const std::string_view name = s_.substr(i_ + 1, end - i_ - 1);
    i_ = end + 1;
    if (name.empty()) return fail();
    int number = -1;
    if (std::all_of(name.begin(), name.end(), is_digit)) {
      if (name.size() > 6) return Info::anywhere();
      number = std::stoi(std::string(name)) - 1;  // \g<0> is the whole pattern: -1
    } else {
      for (const auto& [n, at] : names_) {
        if (n != name) continue;
        if (number >= 0) return Info::anywhere();  // a name given twice
        number = at;
      }
    }
    if (number < 0 || static_cast<std::size_t>(number) >= groups_.size() ||
        !groups_[static_cast<std::size_t>(number)].closed)
      return Info::anywhere();
    return groups_[static_cast<std::size_t>(number)].info;
  }

  std::vector<Group> groups_;  // by number less one
  std::vector<std::pair<std::size_t, std::size_t>> closes_;  // (open, close) of each group, in order
  std::vector<std::pair<std::string_view, int>> names_;
  std::string_view s_;
  std::size_t i_ = 0;
  bool failed_ = false;
  bool uses_g_ = false;
  bool alternation_ = false;
  Bits repeat_;
  // The opening's repeat, followed into plain groups and past pieces that
  // may take nothing (LeadBytes::run_repeat): whether the element being read
  // begins at the opening, with only such pieces before it; the bytes those
  // pieces may take first; the repeat's bytes less those, once found; and
  // whether what was found does not hold (an alternative, or a repeated
  // group, holds it).
  bool opening_ = true;
  Bits run_before_;
  Bits run_;
  bool run_found_ = false;
  bool run_broken_ = false;
  bool back_references_ = false;
};

// Reads a pattern that is a list of words between word bounds: "\b" or
// "(?<!\w)", a group of words ("(" or "(?:"), "\b" or "(?!\w)". A word is
// ASCII letters, digits and "_", maybe with its last one optional ("?" or
// "??": both forms are words of the list). False for any other pattern.
bool word_list(std::string_view s, std::vector<std::string>& out) {
  auto take = [&](std::string_view t) {
    if (s.substr(0, t.size()) != t) return false;
    s.remove_prefix(t.size());
    return true;
  };
  if (!take("\\b") && !take("(?<!\\w)")) return false;
  if (!take("(?:") && !take("(")) return false;
  std::vector<std::string> words;
  while (true) {
    std::size_t n = 0;
    while (n < s.size() && word_kind(static_cast<unsigned char>(s[n])) == 1) ++n;
    if (n == 0) return false;
    words.emplace_back(s.substr(0, n));
    s.remove_prefix(n);
    if (take("??") || take("?")) {
      if (n < 2) return false;
      words.emplace_back(words.back().substr(0, n - 1));
    }
    if (take("|")) continue;
    if (!take(")")) return false;
    break;
  }
  if (!(s == "\\b" || s == "(?!\\w)")) return false;
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  out = std::move(words);
  return true;
}

}  // namespace

bool LeadBytes::allows(std::string_view text, std::size_t at, bool anchored) const {
  if (at > text.size()) return false;
  const bool line_start = !inside_differs || at == 0 || text[at - 1] == '\n';
  const std::bitset<256>& starts = line_start ? bytes : bytes_inside;
  if (at < text.size() ? !starts.test(static_cast<unsigned char>(text[at])) : !(line_start ? at_end : at_end_inside))
    return false;
  if (at == 0 ? !(anchored ? at_text_start : at_text_start_elsewhere)
              : !(anchored ? after : after_elsewhere).test(static_cast<unsigned char>(text[at - 1])))
    return false;
  if (word_boundary) {
    auto kind = [&](std::size_t i) { return i < text.size() ? word_kind(static_cast<unsigned char>(text[i])) : 0; };
    if (!may_be_boundary(at == 0 ? 0 : kind(at - 1), kind(at))) return false;
  }
  return true;
}

std::size_t pattern_class_end(std::string_view p, std::size_t open) {
  int inside = 1;
  std::size_t j = open + 1;
  if (j < p.size() && p[j] == '^') ++j;
  if (j < p.size() && p[j] == ']') ++j;
  for (; j < p.size() && inside > 0; ++j) {
    if (p[j] == '\\') ++j;
    else if (p[j] == '[') ++inside;
    else if (p[j] == ']') --inside;
  }
  return inside > 0 ? std::string_view::npos : j;
}

std::size_t pattern_comment_end(std::string_view p, std::size_t open) {
  for (std::size_t j = open + 3; j < p.size(); ++j) {
    if (p[j] == '\\') ++j;
    else if (p[j] == ')') return j + 1;
  }
  return std::string_view::npos;
}

std::vector<std::string_view> pattern_openings(std::string_view source) {
  // Where the openings end, in order.
  std::vector<std::size_t> cuts;
  int depth = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\\') {
      // \Q quotes up to \E: its brackets are plain characters.
      if (i + 1 < source.size() && source[i + 1] == 'Q') return {};
      ++i;
    } else if (c == '[') {
      const std::size_t end = pattern_class_end(source, i);
      if (end == std::string_view::npos) return {};
      i = end - 1;
    } else if (c == '(') {
      if (source.substr(i, 3) == "(?#") return {};  // a comment
      if (source.substr(i, 2) == "(?") {
        // Options: the extended form reads white space and "#" as nothing.
        std::size_t j = i + 2;
        for (; j < source.size(); ++j) {
          const char o = source[j];
          if (o == 'x') return {};
          if (!std::isalpha(static_cast<unsigned char>(o)) && o != '-' && o != '^') break;
        }
      }
      ++depth;
    } else if (c == ')') {
      if (--depth < 0) return {};
      const char next = i + 1 < source.size() ? source[i + 1] : '\0';
      if (depth == 0 && i + 1 < source.size() && next != '*' && next != '+' && next != '?' && next != '{')
        cuts.push_back(i + 1);
    } else if (c == '|' && depth == 0) {
      return {};
    }
  }
  if (depth != 0) return {};
  // Reading costs time: only openings of so many bytes are read, the
  // longest of them and, when that one does not read (a piece the reading
  // does not follow lies inside it), the shortest.
  constexpr std::size_t MAX_OPENING = 128;
  std::size_t longest = 0;
  while (longest < cuts.size() && cuts[longest] <= MAX_OPENING) ++longest;
  if (longest == 0) return {};
  if (longest == 1) return {source.substr(0, cuts[0])};
  return {source.substr(0, cuts[longest - 1]), source.substr(0, cuts[0])};
}

void note_inside(LeadBytes& lead) {
  lead.inside_differs =
      lead.bytes_inside != lead.bytes || lead.at_end_inside != lead.at_end || lead.inside != lead.runs;
}

void index_heads(LeadBytes& lead) {
  lead.head_first.reset();
  lead.head_whole.reset();
  for (const std::string& t : lead.heads) {
    if (t.empty()) continue;
    lead.head_first.set(static_cast<unsigned char>(t[0]));
    if (t.size() == 1) lead.head_whole.set(static_cast<unsigned char>(t[0]));
  }
}

LeadBytes lead_bytes(std::string_view source) {
  LeadBytes out;
  // A pattern that is not valid UTF-8 is read by the engine in ways of its own.
  for (std::size_t i = 0; i < source.size();) {
    char32_t cp;
    const std::size_t n = utf8::scan(source, i, cp);
    if (n == 0) {
      out.bytes.set();
      return out;
    }
    i += n;
  }
  Info info;
  Reader reader(source);
  if (!reader.read(info)) {
    out.bytes.set();
    return out;
  }
  out.bytes = info.first;
  if (info.empty) out.bytes |= info.empty_at;
  out.at_end = info.empty && info.at_end;
  out.bytes_inside = info.first_in;
  if (info.empty) out.bytes_inside |= info.empty_at_in;
  out.at_end_inside = info.empty && info.at_end_in;
  out.after = info.after;
  out.at_text_start = info.at_text_start;
  out.after_elsewhere = info.after_off;
  out.at_text_start_elsewhere = info.at_text_start_off;
  out.word_boundary = info.boundary;
  out.must = info.must;
  // A set of bytes one of which every match holds, worth looking for when it
  // is rare and not already implied by a byte every match holds.
  if (info.has_one_of && (info.one_of & info.must).none())
    for (unsigned b = 0; b < 256; ++b)
      if (info.one_of.test(b)) out.one_of[out.one_of_count++] = static_cast<unsigned char>(b);
  // Bytes common in text rule out fewer places: taken last.
  constexpr std::string_view COMMON = " etaoinsrhldcu\n\t";
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t b = 0; b < 256 && out.key_count < out.keys.size(); ++b)
      if (out.must.test(b) && (COMMON.find(static_cast<char>(b)) == std::string_view::npos) == (pass == 0))
        out.keys[out.key_count++] = static_cast<unsigned char>(b);
  if (info.needs.size() >= 2) out.literal = info.needs.view();
  // A set of texts of two bytes or more, when it is not just one text (or
  // that text is longer than the one every match holds). A set that holds
  // single bytes too ("this", "." or "->") is kept when one of its texts is
  // longer: single bytes alone are what `one_of` is for, but where a longer
  // text stands beside them, the bytes of that text would make such a set
  // common.
  if (strength(info.any).first >= 2) {
    if (info.any.size() > 1) out.literals = info.any;
    else if (info.any[0].size() > out.literal.size()) out.literal = info.any[0];
  } else if (info.any.size() > 1 &&
             std::any_of(info.any.begin(), info.any.end(), [](const std::string& t) { return t.size() >= 2; })) {
    out.literals = info.any;
  }
  out.repeat = reader.repeat();
  out.run_repeat = reader.run_repeat();
  // What may follow each run a match starts at, where that says something.
  const auto set_after = [&](const Steps& steps, int run, std::bitset<256>& bytes, bool& at_end) {
    const Follow f = steps.from_start(run);
    if ((f | run_follow(run)) == all_follow()) return;
    bytes = follow_bits(f);
    at_end = f[END];
  };
  for (const auto& [steps, runs] : {std::pair<const Steps*, LeadBytes::Runs*>{&info.steps, &out.runs},
                                    std::pair<const Steps*, LeadBytes::Runs*>{&info.steps_in, &out.inside}}) {
    set_after(*steps, WORD_RUN, runs->after_word, runs->after_word_at_end);
    set_after(*steps, WORD_BLANK_RUN, runs->after_words, runs->after_words_at_end);
    set_after(*steps, BLANK_RUN, runs->after_blanks, runs->after_blanks_at_end);
  }
  // A match that never hands the claim on always takes a byte.
  if (info.heads_known && !info.heads_pass && !info.empty) {
    info.make_heads();
    out.heads = std::move(info.heads);
    std::sort(out.heads.begin(), out.heads.end());
    out.heads_known = true;
    index_heads(out);
    // Kept where it rules out a word character the bytes at the start, or
    // after the blanks there, allow.
    Bits reach = out.bytes;
    if (out.bytes.test(' ') || out.bytes.test('\t')) reach |= out.runs.after_blanks;
    if ((reach & word_bits() & ~out.head_whole).none()) {
      out.heads.clear();
      out.heads_known = false;
      index_heads(out);
    }
  }
  word_list(source, out.words);
  note_inside(out);
  return out;
}

}  // namespace vorn::textmate
