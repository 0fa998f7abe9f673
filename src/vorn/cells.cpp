#include "vorn/cells.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <tuple>

#include <unicode/uchar.h>

#include "vorn/once.h"
#include "vorn/unicode_graphemes.h"
#include "vorn/unicode_graphemes_table.h"
#include "vorn/utf8.h"

namespace vorn::cells {
namespace {

constexpr char32_t ZWJ = 0x200D;
constexpr char32_t VS16 = 0xFE0F;

using utf8::decode;

inline bool narrow_to_wide(char32_t c) {
  const auto& set = cell_widths::NARROW_TO_WIDE;
  return std::binary_search(set.begin(), set.end(), static_cast<std::uint32_t>(c));
}

// Extended_Pictographic, from the grapheme tables (Unicode 15.0, as the
// engine's own property data): every such character lies below U+3300 or
// from U+1F000 on, so the characters between count as not pictographic
// without a look. Below U+20000 the answer is one bit a code point, set from
// the table's ranges once; above, the table is asked. (Not the engine's
// property: its emoji data is a file of its own, which a command that meets
// an arrow in its output would otherwise open at every start.)
class Pictographic {
 public:
  static constexpr char32_t LOW_END = 0x3300;
  static constexpr char32_t HIGH_START = 0x1F000;
  static constexpr char32_t BITMAP_END = 0x20000;

  Pictographic() {
    for (const auto& r : unicode_graphemes::detail::BREAK_RANGES) {
      if ((r.value & unicode_graphemes::detail::PICTOGRAPHIC_BIT) == 0 || r.first >= BITMAP_END) continue;
      const char32_t last = std::min<char32_t>(r.last, BITMAP_END - 1);
      for (char32_t c = r.first; c <= last; ++c) bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
    }
  }

  static bool asked(char32_t c) { return unicode_graphemes::is_extended_pictographic(c); }

  [[gnu::always_inline]] bool operator()(char32_t c) const {
    if (c < BITMAP_END) return (bits_[c >> 6] >> (c & 63)) & 1;
    return asked(c);
  }

 private:
  std::uint64_t bits_[BITMAP_END / 64] = {};
};

const Pictographic& pictographic() {
  static const Pictographic table;
  return table;
}

bool is_pictographic(char32_t c) { return pictographic()(c); }

// Whether an emoji (a pictographic character and the marks, selectors and
// modifiers after it) ends just before the next character: a zero width joiner
// there joins that emoji to a following pictographic character, and nothing
// else. `emoji` is the state so far; the result is the state after `c`.
bool emoji_after(bool emoji, char32_t c) {
  if (c < 0x80) return false;
  if (is_pictographic(c)) return true;
  return emoji && u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK) ==
                      U_GCB_EXTEND;
}

// At a joiner at byte `i` (the byte after it) that follows an emoji: the
// pictographic character it joins, and the byte after that, or 0 when the
// joiner joins nothing.
std::size_t joined_end(std::string_view text, std::size_t i) {
  if (i >= text.size()) return 0;
  char32_t next;
  const std::size_t n = utf8::decode(text, i, next);
  return is_pictographic(next) ? i + n : 0;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    char32_t c;
    std::size_t n = decode(s, 0, c);
    if (!is_white_space(c)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Step back to the start of the last character.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 &&
           s.size() - start < 4) {
      --start;
    }
    char32_t c;
    std::size_t n = decode(s, start, c);
    if (start + n != s.size() || !is_white_space(c)) break;
    s.remove_suffix(n);
  }
  return s;
}

std::optional<std::int64_t> parse_i64(std::string_view s) {
  s = trim(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulate negatively so that the minimum value fits.
  std::int64_t value = 0;
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    int digit = ch - '0';
    if (value < (min + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == min) return std::nullopt;
    value = -value;
  }
  return value;
}

// The index of the version `version` asks for (see table_for).
std::size_t version_index(std::string_view version) {
  constexpr std::size_t newest = cell_widths::VERSION_COUNT - 1;
  auto wanted = parse_version(version);
  if (!wanted) return newest;
  const auto& versions = cell_widths::VERSIONS;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    auto shipped = parse_version(versions[i]);
    if (*shipped == *wanted) return i;
    if (*shipped > *wanted) return i == 0 ? 0 : i - 1;
  }
  return newest;
}

// The process-wide version, chosen on the first lookup of any kind so that
// the choice is fixed from then on.
std::size_t selected_version() {
  static const std::size_t index = [] {
    const char* env = std::getenv("UNICODE_VERSION");
    std::string_view value = env ? std::string_view(env) : std::string_view("latest");
    if (!utf8::is_valid(value)) value = "latest";
    return version_index(value);
  }();
  return index;
}

constexpr WidthRules RULES[WIDTH_PROFILE_COUNT] = {
    // name, marks_zero, joins, widens, modifier, joiner, fillers
    {"standard", false, true, true, 0, 0, false},
    // xterm, alacritty and VTE measure as wcwidth does, a character at a time:
    // modifiers two cells, selectors and joiners none. xterm draws the Hangul
    // fillers, which the tables leave out as ignorable, as the letters they
    // are: U+3164 wide, U+FFA0 narrow.
    {"xterm", false, false, false, 2, 0, true},
    // kitty widens with U+FE0F but draws joined emoji side by side, and draws
    // spacing marks over the cell before them.
    {"kitty", true, false, true, 0, 0, false},
    {"alacritty", false, false, false, 2, 0, false},
    // mlterm gives a joiner a cell of its own, and spacing marks none.
    {"mlterm", true, false, false, 2, 1, false},
    {"vte", false, false, false, 2, 0, false},
};

constexpr char32_t HANGUL_FILLER = 0x3164;
constexpr char32_t HALFWIDTH_HANGUL_FILLER = 0xFFA0;

constexpr char32_t MODIFIER_FIRST = 0x1F3FB;
constexpr char32_t REGIONAL_FIRST = 0x1F1E6;
constexpr char32_t REGIONAL_LAST = 0x1F1FF;

}  // namespace

// What cell_len needs of a character of the first two planes (emoji lie in
// the second), one byte a code point for the process-wide version under one
// profile: the width in the low two bits, then whether it is pictographic
// (only where the profile joins emoji), then whether it joins or widens
// (U+200D, U+FE0F where the profile says so), which takes the general way.
// Made from the lookup and the pictographic bitmap on first use.
constexpr std::uint8_t INFO_WIDTH = 3;
constexpr std::uint8_t INFO_PICTOGRAPHIC = 4;
constexpr std::uint8_t INFO_SPECIAL = 8;
constexpr char32_t INFO_END = 0x20000;

namespace detail {

// One profile over the process's version.
struct Measure {
  WidthProfile profile;
  const WidthRules* rules;
  const std::uint16_t* row;
  // The table with spacing marks at width 0, where this profile gives them a
  // cell: a character of width 1 there that is 0 here is a spacing mark.
  const std::uint16_t* marks_row;
  // Whether a modifier, a joiner or a filler takes other cells than the
  // table gives.
  bool adjusted;
  vorn::OnceFlag info_once;
  std::atomic<const std::uint8_t*> info{nullptr};
  // Bytes measured a character at a time before the table is made.
  std::atomic<std::size_t> looked_up{0};
};

}  // namespace detail

namespace {

using detail::Measure;

// Width of `c` (any value) under a profile.
[[gnu::always_inline]] inline unsigned width_of(const Measure& m, char32_t c) {
  const unsigned w = cell_widths::width_at(m.row, c);
  if (m.adjusted && (c - MODIFIER_FIRST <= 4u || c == ZWJ || c == HANGUL_FILLER || c == HALFWIDTH_HANGUL_FILLER))
      [[unlikely]] {
    if (c == ZWJ) return m.rules->joiner;
    if (c - MODIFIER_FIRST <= 4u) return m.rules->modifier;
    return m.rules->fillers ? (c == HANGUL_FILLER ? 2 : 1) : w;
  }
  return w;
}

Measure* measures() {
  static Measure* all = [] {
    auto* m = new Measure[WIDTH_PROFILE_COUNT];  // kept for the process
    const std::size_t v = selected_version();
    for (std::size_t p = 0; p < WIDTH_PROFILE_COUNT; ++p) {
      const WidthRules& r = RULES[p];
      m[p].profile = static_cast<WidthProfile>(p);
      m[p].rules = &r;
      m[p].row = r.marks_zero ? cell_widths::WIDTH_TOPS_MARKS_ZERO[v] : cell_widths::WIDTH_TOPS[v];
      m[p].marks_row = r.marks_zero ? nullptr : cell_widths::WIDTH_TOPS_MARKS_ZERO[v];
      m[p].adjusted = r.modifier != 0 || r.joiner != 0 || r.fillers;
    }
    return m;
  }();
  return all;
}

// Whether any thread has ever put a profile other than the process's on
// itself: until then no thread reads its own.
std::atomic<bool> scoped{false};
thread_local const Measure* thread_measure = nullptr;

const Measure& process_measure() {
  static const Measure* m = &measures()[static_cast<std::size_t>(process_profile())];
  return *m;
}

[[gnu::always_inline]] inline const Measure& current() {
  if (scoped.load(std::memory_order_relaxed)) [[unlikely]] {
    if (const Measure* m = thread_measure) return *m;
  }
  return process_measure();
}

std::uint8_t info_of(const Measure& m, char32_t c);

// The table of a profile, made on first use.
const std::uint8_t* char_info(const Measure& m) {
  if (const std::uint8_t* made = m.info.load(std::memory_order_acquire)) return made;
  auto& mutable_m = const_cast<Measure&>(m);
  vorn::call_once(mutable_m.info_once, [&mutable_m] {
    auto* t = new std::uint8_t[INFO_END];  // kept for the process
    const Pictographic& pict = pictographic();
    for (char32_t c = 0; c < INFO_END; ++c) {
      std::uint8_t v;
      if (c >= 0xD800 && c <= 0xDFFF) {
        // Only code points can be surrogates, and they measure as U+FFFD.
        v = static_cast<std::uint8_t>(cell_widths::width_at(mutable_m.row, utf8::REPLACEMENT));
      } else {
        v = static_cast<std::uint8_t>(width_of(mutable_m, c));
        if (mutable_m.rules->joins && pict(c)) v |= INFO_PICTOGRAPHIC;
        if ((c == ZWJ && mutable_m.rules->joins) || (c == VS16 && mutable_m.rules->widens)) v |= INFO_SPECIAL;
      }
      t[c] = v;
    }
    mutable_m.info.store(t, std::memory_order_release);
  });
  return m.info.load(std::memory_order_acquire);
}

// What char_info holds for `c` (below INFO_END), looked up on its own: the
// same widths, and the property asked where the bitmap would have read it.
std::uint8_t info_of(const Measure& m, char32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) return static_cast<std::uint8_t>(cell_widths::width_at(m.row, utf8::REPLACEMENT));
  auto v = static_cast<std::uint8_t>(width_of(m, c));
  const bool in_bitmap = (c >= 0xA9 && c < Pictographic::LOW_END) || c >= Pictographic::HIGH_START;
  if (m.rules->joins && in_bitmap && Pictographic::asked(c)) v |= INFO_PICTOGRAPHIC;
  if ((c == ZWJ && m.rules->joins) || (c == VS16 && m.rules->widens)) v |= INFO_SPECIAL;
  return v;
}

// The table for the rest of a text, `bytes` long, or nullptr while texts
// are measured a character at a time: making the table passes over every
// code point of the first two planes, which costs about what looking up a
// hundred thousand characters one at a time does, and which the few texts
// of other characters in a document of mostly ASCII (a heading, a name, a
// bullet) never repay. Once the texts so measured pass a budget of bytes
// (a text that would pass it is not started so), the table is made.
const std::uint8_t* char_info_for(const Measure& m, std::size_t bytes) {
  constexpr std::size_t BUDGET = 65536;
  if (const std::uint8_t* made = m.info.load(std::memory_order_acquire)) return made;
  auto& looked_up = const_cast<Measure&>(m).looked_up;
  if (bytes <= BUDGET) {
    std::size_t seen = looked_up.load(std::memory_order_relaxed);
    while (seen + bytes <= BUDGET) {
      if (looked_up.compare_exchange_weak(seen, seen + bytes, std::memory_order_relaxed)) return nullptr;
    }
  }
  return char_info(m);
}

bool all_single_cell(std::string_view text, std::size_t* chars) {
  std::size_t count = 0;
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    i += decode(text, i, c);
    if (!is_single_cell(c)) return false;
    ++count;
  }
  if (chars) *chars = count;
  return true;
}

// Byte offset after the first `n` characters.
std::size_t offset_of_char(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  char32_t c;
  while (n > 0 && i < text.size()) {
    i += decode(text, i, c);
    --n;
  }
  return i;
}

}  // namespace

std::optional<std::array<std::int64_t, 3>> parse_version(std::string_view version) {
  std::array<std::int64_t, 3> parts{0, 0, 0};
  std::size_t index = 0;
  while (true) {
    std::size_t dot = version.find('.');
    std::string_view part = version.substr(0, dot);
    auto number = parse_i64(part);
    if (!number) return std::nullopt;
    if (index < 3) parts[index] = *number;
    ++index;
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

namespace {

// Where cell_len stands: the byte after the last character read, the cells so
// far, the last character with a non-zero width (0 when there is none) and
// whether an emoji ends here (see emoji_after).
struct Walk {
  std::size_t i;
  std::size_t total;
  char32_t last;
  bool emoji;
};

// One character `c` of any kind, joiners, selectors and the characters after
// an emoji included; `w.i` is past it already.
[[gnu::noinline]] void measure_general(std::string_view text, const Measure& m, Walk& w, char32_t c) {
  const bool joins = m.rules->joins;
  if (c == ZWJ && joins) {
    // A joiner between two emoji adds nothing, nor does the emoji it joins;
    // any other joiner is a zero-width character like the rest.
    const std::size_t end = w.emoji ? joined_end(text, w.i) : 0;
    if (end != 0) w.i = end;
    w.emoji = end != 0;
    return;
  }
  if (c == VS16 && m.rules->widens) {
    if (w.last != 0 && narrow_to_wide(w.last)) ++w.total;
    w.last = 0;
  } else {
    const unsigned width = width_of(m, c);
    w.total += width;
    if (width != 0) w.last = c;
  }
  w.emoji = joins && emoji_after(w.emoji, c);
}

}  // namespace

CellTable table_for(std::string_view version) { return cell_widths::TABLES[version_index(version)]; }

CellTable cell_table() {
  return (current().rules->marks_zero ? cell_widths::MARKS_ZERO_TABLES : cell_widths::TABLES)[selected_version()];
}

bool spacing_marks_zero() { return current().rules->marks_zero; }

const WidthRules& width_rules(WidthProfile profile) { return RULES[static_cast<std::size_t>(profile)]; }

std::optional<WidthProfile> parse_width_profile(std::string_view name) {
  for (std::size_t p = 0; p < WIDTH_PROFILE_COUNT; ++p)
    if (RULES[p].name == name) return static_cast<WidthProfile>(p);
  return std::nullopt;
}

std::string_view width_profile_names() { return "standard, xterm, kitty, alacritty, mlterm, vte"; }

WidthProfile profile_from_environment(EnvironmentLookup lookup) {
  const auto get = [lookup](const char* name) -> const char* { return lookup ? lookup(name) : std::getenv(name); };
  if (const char* asked = get("VORN_CELL_WIDTHS")) {
    if (std::optional<WidthProfile> p = parse_width_profile(trim(asked))) return *p;
  }
  if (const char* term = get("TERM")) {
    const std::string_view t(term);
    if (t == "xterm-kitty") return WidthProfile::Kitty;
    if (t == "alacritty" || t == "alacritty-direct") return WidthProfile::Alacritty;
    if (t.starts_with("mlterm")) return WidthProfile::Mlterm;
  }
  if (get("KITTY_WINDOW_ID")) return WidthProfile::Kitty;
  if (get("ALACRITTY_WINDOW_ID") || get("ALACRITTY_SOCKET")) return WidthProfile::Alacritty;
  if (get("MLTERM")) return WidthProfile::Mlterm;
  if (get("XTERM_VERSION")) return WidthProfile::Xterm;
  if (get("VTE_VERSION")) return WidthProfile::Vte;
  return WidthProfile::Standard;
}

WidthProfile process_profile() {
  static const WidthProfile profile = profile_from_environment();
  return profile;
}

WidthProfile current_profile() { return current().profile; }

ProfileScope::ProfileScope(std::optional<WidthProfile> profile) noexcept {
  if (!profile) return;
  const Measure* wanted = &measures()[static_cast<std::size_t>(*profile)];
  if (wanted == &current()) return;
  saved_ = thread_measure;
  active_ = true;
  scoped.store(true, std::memory_order_relaxed);
  thread_measure = wanted;
}

ProfileScope::~ProfileScope() {
  if (active_) thread_measure = static_cast<const Measure*>(saved_);
}

std::size_t char_cell_width(char32_t c) { return width_of(current(), c); }

// Whether `c`, of width `w` under `m`, is a spacing mark (the first is
// U+0903) that takes its cell inside the cluster of the letter it follows.
[[gnu::always_inline]] inline bool clustered_spacing_mark(const Measure& m, char32_t c, unsigned w) {
  return w == 1 && c >= 0x903 && m.marks_row != nullptr && cell_widths::width_at(m.marks_row, c) == 0;
}

bool is_clustered_spacing_mark(char32_t c) {
  const Measure& m = current();
  return clustered_spacing_mark(m, c, width_of(m, c));
}

bool is_single_cell(char32_t c) {
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xAC) || (c >= 0xAE && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x482) || (c >= 0x2500 && c <= 0x25FC) || (c >= 0x2800 && c <= 0x28FF);
}

std::size_t cell_len(std::string_view text) {
  // Even an all-ASCII text fixes the choice of version; the thread's profile
  // is read only past the ASCII.
  (void)process_measure();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t total = 0;
  std::size_t i = 0;
  // ASCII prefix, found eight bytes at a time: printable characters are one
  // cell, controls none.
  constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    if (word & HIGH) break;
    // Per byte (all below 0x80, so no carries): high bit of b + 0x60 means
    // b >= 0x20, high bit of b + 0x01 means b == 0x7F.
    // Summed by a multiply (one bit a byte, so no byte overflows), which
    // needs no popcount instruction.
    std::uint64_t printable = (word + 0x6060606060606060ULL) & ~(word + 0x0101010101010101ULL) & HIGH;
    total += static_cast<std::size_t>(((printable >> 7) * 0x0101010101010101ULL) >> 56);
    i += 8;
  }
  while (i < n && bytes[i] < 0x80) {
    total += (bytes[i] >= 0x20) & (bytes[i] != 0x7F);
    ++i;
  }
  if (i == n) return total;

  // `last` is the last character with a non-zero width, 0 when there is none;
  // `emoji` whether an emoji ends here (see emoji_after).
  char32_t last = 0;
  bool emoji = false;
  if (i > 0) {
    for (std::size_t k = i; k > 0; --k) {
      if (bytes[k - 1] >= 0x20 && bytes[k - 1] != 0x7F) {
        last = bytes[k - 1];
        break;
      }
    }
  }
  const Measure& m = current();
  const std::uint8_t* info = char_info_for(m, n - i);
  // Until the table is made, the last character looked up on its own and
  // what it gave: a bar or a rule repeats one character.
  char32_t asked = 0;
  unsigned asked_info = 0;

  while (i < n) {
    const unsigned char b = bytes[i];
    if (b < 0x80) {
      if (b >= 0x20 && b != 0x7F) {
        ++total;
        last = b;
      }
      emoji = false;
      ++i;
      continue;
    }
    char32_t c;
    const std::size_t start = i;
    i += decode(text, i, c);
    unsigned v;
    if (c >= INFO_END) {
      v = INFO_SPECIAL;
    } else if (info) {
      v = info[c];
    } else {
      if (c != asked) {
        asked = c;
        asked_info = info_of(m, c);
      }
      v = asked_info;
    }
    if (!(v & INFO_SPECIAL) && !emoji) [[likely]] {
      // The common case: no emoji open, nothing that joins or widens.
      const unsigned width = v & INFO_WIDTH;
      total += width;
      last = width != 0 ? c : last;
      emoji = (v & INFO_PICTOGRAPHIC) != 0;
      // The same character again (a bar, a rule) leaves the same state: its
      // bytes are compared instead of decoded. Only a well-formed character
      // is longer than one byte here, and its bytes alone decode it.
      const std::size_t len = i - start;
      if (!emoji && len > 1) {
        const unsigned char* ch = bytes + start;
        // Sixteen at a time: the bytes so far repeat the character when they
        // equal themselves one character later.
        const std::size_t run = 16 * len;
        while (n - i >= run && std::memcmp(bytes + i, bytes + i - len, run) == 0) {
          total += 16 * width;
          i += run;
        }
        while (n - i >= len) {
          std::size_t k = 0;
          while (k < len && bytes[i + k] == ch[k]) ++k;
          if (k != len) break;
          total += width;
          i += len;
        }
      }
      continue;
    }
    Walk w{i, total, last, emoji};
    measure_general(text, m, w, c);
    std::tie(i, total, last, emoji) = std::tie(w.i, w.total, w.last, w.emoji);
  }
  return total;
}

std::size_t cell_len(std::u32string_view text) {
  const Measure& m = current();
  const std::uint8_t* info = char_info(m);
  // Without a joiner or a selector the width is the sum of the widths, which
  // needs no state from one character to the next and so no decoding order:
  // one table read a character.
  std::size_t total = 0;
  unsigned seen = 0;
  for (const char32_t c : text) {
    if (c < INFO_END) [[likely]] {
      const unsigned v = info[c];
      total += v & INFO_WIDTH;
      seen |= v;
    } else {
      total += width_of(m, c <= 0x10FFFF ? c : utf8::REPLACEMENT);
    }
  }
  if (!(seen & INFO_SPECIAL)) return total;
  // Joins and selectors: the general way.
  std::string encoded;
  encoded.reserve(text.size() * 4);
  for (const char32_t c : text) utf8::append(encoded, c);
  return cell_len(encoded);
}

GraphemeCursor::GraphemeCursor(std::string_view text) : text_(text), measure_(&current()) {}

GraphemeCursor::GraphemeCursor(std::string_view text, MarksApart) : GraphemeCursor(text) { marks_apart_ = true; }

bool GraphemeCursor::next(GraphemeSpan& out) {
  // A cluster is handed over when the next one starts, or at the end.
  while (i_ < text_.size()) {
    char32_t c;
    const std::size_t start = i_;
    i_ += decode(text_, i_, c);
    const Measure& m = *measure_;
    if (c == ZWJ && m.rules->joins) {
      // The joined emoji belongs to the cluster of the one before it.
      const std::size_t end = emoji_ ? joined_end(text_, i_) : 0;
      if (end != 0) i_ = end;
      emoji_ = end != 0;
    } else {
      const bool widen = c == VS16 && m.rules->widens;
      const std::size_t w = widen ? 0 : width_of(m, c);
      if (widen && open_ && last_ != 0 && narrow_to_wide(last_)) {
        span_.width += 1;
        last_ = 0;
      }
      emoji_ = m.rules->joins && emoji_after(emoji_, c);
      if (open_ && !marks_apart_ && clustered_spacing_mark(m, c, w)) {
        last_ = c;
        span_.end = i_;
        span_.width += 1;
        flag_open_ = false;
        continue;
      }
      // The second regional indicator of a pair makes a flag with the first.
      const bool regional = c - REGIONAL_FIRST <= REGIONAL_LAST - REGIONAL_FIRST;
      if (regional && flag_open_ && w != 0) {
        last_ = c;
        span_.end = i_;
        span_.width += w;
        flag_open_ = false;
        continue;
      }
      flag_open_ = regional && w != 0;
      if (w != 0) {
        last_ = c;
        const GraphemeSpan started{start, i_, w};
        if (open_) {
          out = span_;
          span_ = started;
          return true;
        }
        span_ = started;
        open_ = true;
        continue;
      }
    }
    // Zero width, a joiner or a selector: the open cluster grows, or a
    // cluster of width 0 opens.
    flag_open_ = false;
    if (open_) {
      span_.end = i_;
    } else {
      span_ = {start, i_, 0};
      open_ = true;
    }
  }
  if (!open_) return false;
  out = span_;
  open_ = false;
  return true;
}

Graphemes split_graphemes(std::string_view text) {
  Graphemes g;
  GraphemeCursor clusters(text);
  for (GraphemeSpan span; clusters.next(span);) {
    g.total += span.width;
    g.spans.push_back(span);
  }
  return g;
}

FittedClusters::FittedClusters(std::string_view text, std::size_t width)
    : text_(text), width_(width), clusters_(text) {}

bool FittedClusters::next(GraphemeSpan& out) {
  if (parts_) {
    if (parts_->next(out)) {
      out.start += parts_start_;
      out.end += parts_start_;
      return true;
    }
    parts_.reset();
  }
  if (!clusters_.next(out)) return false;
  if (width_ == 0 || out.width <= width_) return true;
  parts_.emplace(text_.substr(out.start, out.end - out.start), GraphemeCursor::MarksApart{});
  parts_start_ = out.start;
  return next(out);
}

CellChunks::CellChunks(std::string_view text, std::size_t width)
    : text_(text), width_(width), single_(width != 0 && all_single_cell(text, nullptr)), clusters_(text, width) {}

bool CellChunks::next(std::size_t& start, std::size_t& end) {
  if (done_ || chunk_start_ >= text_.size()) return false;
  if (width_ == 0) {
    done_ = true;
    start = 0;
    end = text_.size();
    return true;
  }
  if (single_) {
    start = chunk_start_;
    end = start + offset_of_char(text_.substr(start), width_);
    chunk_start_ = end;
    return true;
  }
  for (GraphemeSpan span; clusters_.next(span);) {
    const bool cut = width_ < running_ + span.width;
    if (cut) running_ = 0;
    running_ += span.width;
    if (cut && span.start > chunk_start_) {
      start = chunk_start_;
      end = span.start;
      chunk_start_ = span.start;
      return true;
    }
    if (cut) chunk_start_ = span.start;
  }
  // The rest, also when it is all of width 0 (a text of marks alone).
  done_ = true;
  start = chunk_start_;
  end = text_.size();
  return true;
}

std::pair<std::string, std::string> split_text_inner(std::string_view text, std::size_t cut) {
  if (cut == 0) return {std::string(), std::string(text)};
  // The clusters walked twice, for their total width and then to the cut,
  // rather than listed.
  std::size_t total = 0;
  GraphemeCursor measure(text);
  for (GraphemeSpan span; measure.next(span);) total += span.width;
  if (total == 0) return {std::string(text), std::string()};
  if (cut >= total) return {std::string(text), std::string()};
  std::size_t before = 0;
  GraphemeCursor clusters(text);
  for (GraphemeSpan span; clusters.next(span);) {
    if (before == cut) {
      return {std::string(text.substr(0, span.start)), std::string(text.substr(span.start))};
    }
    if (before + span.width > cut) {
      // The cluster straddles the cut: spaces stand in for each half, one a
      // cell (a letter with its spacing signs can be wider than two).
      std::string left(text.substr(0, span.start));
      left.append(cut - before, ' ');
      std::string right(before + span.width - cut, ' ');
      right += text.substr(span.end);
      return {std::move(left), std::move(right)};
    }
    before += span.width;
  }
  return {std::string(text), std::string()};
}

std::string set_cell_size(std::string_view text, std::size_t total) {
  std::size_t chars = 0;
  if (all_single_cell(text, &chars)) {
    if (chars >= total) return std::string(text.substr(0, offset_of_char(text, total)));
    std::string out;
    out.reserve(text.size() + (total - chars));
    out.append(text);
    out.append(total - chars, ' ');
    return out;
  }
  if (total == 0) return std::string();
  std::size_t width = cell_len(text);
  if (width == total) return std::string(text);
  if (width > total) return split_text_inner(text, total).first;
  std::string out;
  out.reserve(text.size() + (total - width));
  out.append(text);
  out.append(total - width, ' ');
  return out;
}

std::vector<std::string> chop_cells(std::string_view text, std::size_t width) {
  std::vector<std::string> chunks;
  if (width == 0) {
    chunks.emplace_back(text);
    return chunks;
  }
  if (all_single_cell(text, nullptr)) {
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t len = offset_of_char(text.substr(i), width);
      chunks.emplace_back(text.substr(i, len));
      i += len;
    }
    return chunks;
  }
  FittedClusters clusters(text, width);
  std::size_t chunk_start = 0;
  std::size_t running = 0;
  for (GraphemeSpan span; clusters.next(span);) {
    if (width < running + span.width) {
      chunks.emplace_back(text.substr(chunk_start, span.start - chunk_start));
      chunk_start = span.start;
      running = 0;
    }
    running += span.width;
  }
  // The rest, also when it is all of width 0 (a text of marks alone).
  if (chunk_start < text.size()) chunks.emplace_back(text.substr(chunk_start));
  return chunks;
}

}  // namespace vorn::cells
