#include "vorn/textmate/tokenizer.h"

#include <oniguruma.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <climits>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "vorn/textmate/engine.h"
#include "vorn/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn::textmate {

namespace {

constexpr int MAX_STUCK = 64;         // scanning steps in a row without advancing
constexpr int MAX_CAPTURE_DEPTH = 8;  // captures re-tokenized inside captures
// A scan list is first searched pattern by pattern; if over its first
// SET_TRIAL_CALLS searches it needed more than SET_SEARCHES_PER_CALL pattern
// searches per match, it is searched as one regset from then on.
constexpr std::size_t SET_TRIAL_CALLS = 16;
constexpr std::size_t SET_SEARCHES_PER_CALL = 3;
// A set's member whose pattern is this long, and may start at this many bytes
// or more, is searched to the end of the line once rather than tried place by
// place (one try of such a pattern costs about what a search of the line does;
// one that starts at few bytes is tried at few places).
constexpr std::size_t LONG_PATTERN = 1000;
constexpr std::size_t LONG_PATTERN_LEAD = 200;
// A set search that found so many members with a key the line lacks one by
// one finds the others at once (see Group::search).
constexpr int KEYS_READ_AFTER = 2;
// A pattern this long whose lead tells what follows the run of words or
// blanks at a start is searched by tries at the places that allows, not by
// one search of the rest of the line: the engine's search would try it at
// every place its first byte allows, each try of such a pattern dear.
constexpr std::size_t TRIED_BY_RUNS = 200;

// `yes` ? a : b, by masks: where which way it goes cannot be foreseen, the
// compiler would otherwise make some such choices jumps.
int pick(bool yes, int a, int b) { return b ^ ((a ^ b) & -static_cast<int>(yes)); }

// The last place of the line one of a lead's `one_of` bytes is at (`last_at`:
// per byte, its last place in the line), or -1.
int one_of_last(const LeadBytes& lead, const int* last_at) {
  int latest = -1;
  for (unsigned k = 0; k < lead.one_of_count; ++k) latest = std::max(latest, last_at[lead.one_of[k]]);
  return latest;
}

// A lead's keys, the bytes every match holds, in a few bytes of their own
// (the set search keeps them beside its other facts of a member; the lead
// itself is large and lies apart): the bytes, the unused ones repeating the
// first, whether there is one, and whether the lead has `one_of` bytes too.
struct KeyBytes {
  static_assert(std::tuple_size_v<decltype(LeadBytes::keys)> == 4);
  std::array<unsigned char, 4> key{};
  bool any = false;
  bool one_of = false;
  KeyBytes() = default;
  explicit KeyBytes(const LeadBytes& lead) : any(lead.key_count > 0), one_of(lead.one_of_count > 0) {
    for (unsigned k = 0; k < key.size(); ++k) key[k] = lead.keys[k < lead.key_count ? k : 0];
  }
  // The last place of the line a match with `lead` (the lead these are of)
  // may start at by the bytes every match holds, or by a set of which it
  // holds one (`last_at`: per byte, its last place in the line): -1 where it
  // has none, INT_MAX where they rule out no place. A match lacks them at the
  // places after. Every key is read, a repeated one giving no other bound.
  int last(const LeadBytes& lead, const int* last_at) const {
    const int bound =
        std::min(std::min(last_at[key[0]], last_at[key[1]]), std::min(last_at[key[2]], last_at[key[3]]));
    const int by_keys = pick(any, bound, INT_MAX);
    return one_of ? std::min(by_keys, one_of_last(lead, last_at)) : by_keys;
  }
};

// A place bound not yet worked out.
constexpr int NOT_KNOWN = INT_MIN;

// Whether the run of ASCII word characters at `at` (up to `limit`, the end of
// the text a search sees) is one of `words` (sorted).
bool starts_word_of(const std::vector<std::string>& words, std::string_view line, int limit, int at) {
  int end = at;
  while (end < limit && word_kind(static_cast<unsigned char>(line[static_cast<std::size_t>(end)])) == 1) ++end;
  const std::string_view run = line.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at));
  return std::binary_search(words.begin(), words.end(), run,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

// Whether a match of `lead` may start at `at`, before the end of `line`, by
// the byte there: at a place that is no line's start, by `bytes_inside`
// where that differs (`apart`: lead.inside_differs, which a loop over the
// places reads once).
[[gnu::always_inline]] inline bool starts_with_byte(const LeadBytes& lead, bool apart, std::string_view line, int at) {
  const auto c = static_cast<unsigned char>(line[static_cast<std::size_t>(at)]);
  if (!apart) return lead.bytes.test(c);
  return at > 0 && line[static_cast<std::size_t>(at) - 1] != '\n' ? lead.bytes_inside.test(c) : lead.bytes.test(c);
}

// Whether a match of `lead` may start at the end `limit` of the text a
// search sees.
bool starts_at_end(const LeadBytes& lead, std::string_view line, int limit) {
  return lead.inside_differs && limit > 0 && line[static_cast<std::size_t>(limit) - 1] != '\n' ? lead.at_end_inside
                                                                                                 : lead.at_end;
}

// Whether a pattern with this lead may start a match at some place from
// `from` to `limit` (the end of the text a search sees; before `from` none
// may), \G holding at `pos` only, and there only when `opts` lets it: by the
// byte at each place, the byte before it, the word boundary there and the
// word a list of words needs there. Where none may, the pattern is neither
// compiled nor searched: an anchored one such as "(^|\G)\s*```" is not, on
// a line past its start.
// Whether a lead says the same of every place but by the byte there.
bool says_only_bytes(const LeadBytes& lead) {
  return lead.after.all() && lead.after_elsewhere.all() && lead.at_text_start && lead.at_text_start_elsewhere &&
         !lead.word_boundary && lead.words.empty();
}

// (`plain`: says_only_bytes(lead), where it is known.)
bool may_start_from(const LeadBytes& lead, bool plain, std::string_view line, int limit, int pos, int from,
                    OnigOptionType opts) {
  if (plain) {
    // (A lead that says the same of every place is read by one set alone.)
    if (lead.inside_differs) {
      while (from < limit && !starts_with_byte(lead, true, line, from)) ++from;
    } else {
      while (from < limit && !lead.bytes.test(static_cast<unsigned char>(line[static_cast<std::size_t>(from)]))) ++from;
    }
    return from < limit || starts_at_end(lead, line, limit);
  }
  const std::string_view text = line.substr(0, static_cast<std::size_t>(limit));
  const bool g_at_pos = (opts & ONIG_OPTION_NOT_BEGIN_POSITION) == 0;
  for (int s = from; s <= limit; ++s)
    if (lead.allows(text, static_cast<std::size_t>(s), g_at_pos && s == pos) &&
        (lead.words.empty() || starts_word_of(lead.words, line, limit, s)))
      return true;
  return false;
}

bool may_start_from(const LeadBytes& lead, std::string_view line, int limit, int pos, int from, OnigOptionType opts) {
  return may_start_from(lead, says_only_bytes(lead), line, limit, pos, from, opts);
}

// A blank (a space or a tab).
bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// The bytes of a run: ASCII word characters, blanks, or both.
enum class RunOf { Words, Blanks, Both };

// Whether byte `c` may go on a run of `kind`.
bool in_run(unsigned char c, RunOf kind) {
  return (kind != RunOf::Blanks && word_kind(c) == 1) || (kind != RunOf::Words && is_blank(c));
}

#if defined(__SSE2__)
// Of the 16 bytes at `p`, those that may go on a run of `kind` (bit i for
// byte i).
unsigned run_bytes(const char* p, RunOf kind) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  auto within = [](__m128i x, char lo, char hi) {  // signed: bytes past ASCII are below 0
    return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(hi + 1))));
  };
  __m128i in = _mm_setzero_si128();
  if (kind != RunOf::Blanks) {
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));  // a letter as its small form
    in = _mm_or_si128(_mm_or_si128(within(v, '0', '9'), within(folded, 'a', 'z')),
                      _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
  }
  if (kind != RunOf::Words)
    in = _mm_or_si128(in, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
  return static_cast<unsigned>(_mm_movemask_epi8(in));
}
#endif

// Where the run from `at` of `kind` ends, before `limit`; `end` is where the
// last such run looked at ends, kept (a place inside it shares it). Sixteen
// bytes are looked at a step (the last step of a line the last sixteen of
// it), so that the loop ends after the step a run ends in, not after a
// number of bytes no one foresees.
int run_end(std::string_view line, int limit, int at, RunOf kind, int& end) {
  if (at < end) return end;
  int e = at + 1;
#if defined(__SSE2__)
  const int size = static_cast<int>(line.size());
  if (size >= 16) {
    while (e < limit) {
      const int from = std::min(e, size - 16);
      std::uint32_t stop = (~run_bytes(line.data() + from, kind) & 0xFFFFu) >> (e - from);  // bit 0: place e
      // A run ends at `limit` at the latest (within the bytes looked at
      // when they reach it).
      if (limit - e < 16) stop |= std::uint32_t{1} << (limit - e);
      if (stop != 0) {
        e += __builtin_ctz(stop);
        break;
      }
      e += 16;
    }
    end = e;
    return end;
  }
#endif
  while (e < limit && in_run(static_cast<unsigned char>(line[static_cast<std::size_t>(e)]), kind)) ++e;
  end = e;
  return end;
}

// Whether the text from `at` (before `limit`) begins with one of `texts`
// (sorted, none the start of another).
bool begins_with_one_of(const std::vector<std::string>& texts, std::string_view line, int limit, int at) {
  const std::string_view rest = line.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(limit - at));
  // The one that may start it is the last one not after it.
  auto it = std::upper_bound(texts.begin(), texts.end(), rest, [](std::string_view a, const std::string& b) { return a < b; });
  return it != texts.begin() && rest.substr(0, (it - 1)->size()) == *(it - 1);
}

// Whether a match of `lead` may start at `at` (before `limit`, the end of
// the text a search sees) by the byte right after the run of ASCII word
// characters there (or of blanks), after the run of those and blanks, and
// by the text after the blanks there; true where neither stands at `at`.
// (At a place that is no line's start, by what the lead says of such.)
// `one_end` and `words_end` keep where the last runs looked at end.
bool may_end_words_so(const LeadBytes& lead, std::string_view line, int limit, int at, int& one_end,
                      int& words_end) {
  const auto c = static_cast<unsigned char>(line[static_cast<std::size_t>(at)]);
  const bool word = word_kind(c) == 1;
  if (!word && !is_blank(c)) return true;
  auto allows = [&](const std::bitset<256>& bytes, bool at_end, int end) {
    return end < limit ? bytes.test(static_cast<unsigned char>(line[static_cast<std::size_t>(end)])) : at_end;
  };
  const bool inside = lead.inside_differs && at > 0 && line[static_cast<std::size_t>(at) - 1] != '\n';
  const LeadBytes::Runs& runs = inside ? lead.inside : lead.runs;
  if (word ? !allows(runs.after_word, runs.after_word_at_end, run_end(line, limit, at, RunOf::Words, one_end))
           : !allows(runs.after_blanks, runs.after_blanks_at_end, run_end(line, limit, at, RunOf::Blanks, one_end)))
    return false;
  if (lead.heads_known) {
    // The end of the run of blanks was found above.
    const int head = word ? at : one_end;
    const auto h = word ? c : head < limit ? static_cast<unsigned char>(line[static_cast<std::size_t>(head)]) : 0;
    if (head < limit && word_kind(h) == 1 &&
        (!lead.head_first.test(h) || (!lead.head_whole.test(h) && !begins_with_one_of(lead.heads, line, limit, head))))
      return false;
  }
  return allows(runs.after_words, runs.after_words_at_end, run_end(line, limit, at, RunOf::Both, words_end));
}

// Whether may_end_words_so may refuse a place for `lead`.
bool tells_runs(const LeadBytes& lead) {
  // (Runs that say nothing are those of a new lead.)
  static const LeadBytes::Runs nothing;
  return lead.heads_known || lead.runs != nothing || lead.inside != nothing;
}

int code_point_length(std::string_view line, int pos) {
  auto c = static_cast<unsigned char>(line[static_cast<std::size_t>(pos)]);
  int n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  return std::min(n, static_cast<int>(line.size()) - pos);
}

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  return (a * 0x9E3779B97F4A7C15ull) ^ (b + 0x7F4A7C159E3779B9ull + (a << 6) + (a >> 2));
}

// A word at a time (a scope name, a pattern's text, a line for the memo of
// lines): a byte at a time, the multiplies of a name of 30 bytes wait on one
// another for a hundred cycles, and names are hashed at every scope the
// tokenizer has not met under its parent yet.
std::uint64_t hash_text(std::string_view s) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  std::uint64_t w = 0;
  if (i < s.size()) std::memcpy(&w, s.data() + i, s.size() - i);
  h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

// Applies "$n", "${n}" and "${n:/downcase}" / "${n:/upcase}" references,
// into `out` (emptied first).
void resolve_name(std::string_view name, std::string_view line, const OnigRegion* region, std::string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < name.size()) {
    // The text up to the next "$" that may begin a reference, as it is.
    std::size_t dollar = name.find('$', i);
    if (dollar == std::string_view::npos || dollar + 1 >= name.size()) {
      out.append(name.substr(i));
      break;
    }
    out.append(name.substr(i, dollar - i));
    i = dollar;
    const char c = '$';
    std::size_t j = i + 1;
    bool braced = name[j] == '{';
    if (braced) ++j;
    std::size_t digits = j;
    while (j < name.size() && name[j] >= '0' && name[j] <= '9') ++j;
    if (j == digits) {
      out += c;
      ++i;
      continue;
    }
    // A number too large for any group saturates: it names no group, like any
    // other group the match does not have.
    int group = 0;
    for (std::size_t k = digits; k < j; ++k) {
      group = group > (INT_MAX - 9) / 10 ? INT_MAX : group * 10 + (name[k] - '0');
    }
    int mode = 0;
    if (braced) {
      std::size_t close = name.find('}', j);
      if (close == std::string_view::npos) {
        out += c;
        ++i;
        continue;
      }
      std::string_view op = name.substr(j, close - j);
      if (op == ":/downcase") mode = 1;
      else if (op == ":/upcase") mode = 2;
      j = close + 1;
    }
    if (region && group < region->num_regs && region->beg[group] >= 0) {
      std::string_view text = line.substr(static_cast<std::size_t>(region->beg[group]),
                                          static_cast<std::size_t>(region->end[group] - region->beg[group]));
      // Leading dots would make empty scope segments.
      while (!text.empty() && text.front() == '.') text.remove_prefix(1);
      if (mode == 0) {
        out.append(text);
      } else {
        for (char t : text) {
          if (mode == 1 && t >= 'A' && t <= 'Z') t = static_cast<char>(t - 'A' + 'a');
          if (mode == 2 && t >= 'a' && t <= 'z') t = static_cast<char>(t - 'a' + 'A');
          out += t;
        }
      }
    }
    i = j;
  }
}

}  // namespace

// The line with every byte that is not part of valid UTF-8 replaced by '?', so
// that the regular-expression engine only sees valid text and offsets stay the
// same. Returns false (and leaves `out` alone) when the line is valid.
bool sanitize_utf8(std::string_view line, std::string& out) {
  std::size_t i = 0;
  while (i < line.size() && static_cast<unsigned char>(line[i]) < 0x80) ++i;
  if (i == line.size()) return false;
  bool changed = false;
  std::size_t j = i;
  while (j < line.size()) {
    char32_t cp;
    std::size_t n = utf8::scan(line, j, cp);
    if (n == 0) {
      if (!changed) out.assign(line.data(), line.size());
      changed = true;
      out[j] = '?';
      n = 1;
    }
    j += n;
  }
  return changed;
}


struct Tokenizer::Frame {
  const Grammar* grammar;
  int rule;
  ScopeId name_scopes;
  ScopeId content_scopes;
  int enter_pos;      // where the content started on this line, -1 on later lines
  int saved_anchor;   // the \G anchor to restore when the frame ends
  bool zero_width_begin;
  bool begin_captured_eol;
  std::shared_ptr<Regex> end_regex;  // end/while pattern with back-references resolved
  // The cache of its rule's list for the scans of the depth it is on (a
  // frame stays on the stack of one depth), once looked up.
  ScanCache* cache = nullptr;
};

// The lines met so far, by the state each started in. A state is the rule
// stack carried into a line as far as the line's scan reads it: per frame its
// grammar and rule, its scopes, its end or while pattern when one was made
// from back-references (by its text), whether its begin matched at the end of
// its line and whether it matched nothing. States are numbered as they are
// met; a line is found by its state's number, whether it is the document's
// first and its bytes, and gives back its tokens, whether it was cut short and
// the state after it.
struct Tokenizer::LineMemo {
  struct State {
    std::vector<Frame> frames;
    std::uint64_t hash;
    int next;  // the next state of its bucket, or -1
    std::size_t first_eol;  // the lowest frame whose begin took in the end of its line, or the depth
  };
  struct Line {
    std::uint64_t hash;
    std::uint32_t text, size;       // its bytes in `texts`
    std::uint32_t first, count;     // its tokens in `tokens`
    int in, out;                    // the states before and after it
    bool first_line, truncated;
    int next;                       // the next line of its bucket, or -1
  };
  std::vector<State> states;
  std::vector<int> state_heads;  // a power of two long
  std::vector<Line> lines;
  std::vector<int> line_heads;   // a power of two long
  std::string texts;
  std::vector<Token> tokens;
  std::size_t frame_count = 0;

  std::size_t bytes() const {
    return texts.size() + tokens.size() * sizeof(Token) + lines.size() * sizeof(Line) +
           line_heads.size() * sizeof(int) + states.size() * sizeof(State) + frame_count * sizeof(Frame) +
           state_heads.size() * sizeof(int);
  }

  void clear() {
    states.clear();
    state_heads.clear();
    lines.clear();
    line_heads.clear();
    texts.clear();
    tokens.clear();
    frame_count = 0;
  }

  static bool same_frame(const Frame& a, const Frame& b) {
    if (a.grammar != b.grammar || a.rule != b.rule || a.name_scopes != b.name_scopes ||
        a.content_scopes != b.content_scopes || a.zero_width_begin != b.zero_width_begin ||
        a.begin_captured_eol != b.begin_captured_eol || !a.end_regex != !b.end_regex)
      return false;
    return !a.end_regex || a.end_regex == b.end_regex || a.end_regex->source() == b.end_regex->source();
  }

  static std::uint64_t hash_frames(const std::vector<Frame>& frames) {
    std::uint64_t h = frames.size();
    for (const Frame& f : frames) {
      h = mix(h, reinterpret_cast<std::uintptr_t>(f.grammar));
      h = mix(h, static_cast<std::uint64_t>(static_cast<std::uint32_t>(f.rule)));
      h = mix(h, (static_cast<std::uint64_t>(static_cast<std::uint32_t>(f.name_scopes)) << 32) |
                     static_cast<std::uint32_t>(f.content_scopes));
      h = mix(h, (f.zero_width_begin ? 1u : 0u) | (f.begin_captured_eol ? 2u : 0u) |
                     (f.end_regex ? hash_text(f.end_regex->source()) << 2 : 0u));
    }
    return h;
  }

  // Links each entry into `heads` (grown to twice the entries) by its hash.
  template <typename Entry>
  static void rehash(std::vector<Entry>& entries, std::vector<int>& heads) {
    std::size_t n = heads.empty() ? 256 : heads.size();
    while (n < 2 * entries.size()) n *= 2;
    heads.assign(n, -1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      int& head = heads[entries[i].hash & (n - 1)];
      entries[i].next = head;
      head = static_cast<int>(i);
    }
  }

  int intern(const std::vector<Frame>& frames) {
    const std::uint64_t h = hash_frames(frames);
    if (!state_heads.empty()) {
      for (int i = state_heads[h & (state_heads.size() - 1)]; i >= 0; i = states[static_cast<std::size_t>(i)].next) {
        const State& s = states[static_cast<std::size_t>(i)];
        if (s.hash == h && s.frames.size() == frames.size() &&
            std::equal(frames.begin(), frames.end(), s.frames.begin(), same_frame))
          return i;
      }
    }
    std::size_t first_eol = 0;
    while (first_eol < frames.size() && !frames[first_eol].begin_captured_eol) ++first_eol;
    states.push_back(State{frames, h, -1, first_eol});
    frame_count += frames.size();
    if (2 * states.size() > state_heads.size()) {
      rehash(states, state_heads);
    } else {
      int& head = state_heads[h & (state_heads.size() - 1)];
      states.back().next = head;
      head = static_cast<int>(states.size() - 1);
    }
    return static_cast<int>(states.size() - 1);
  }

  const Line* find(std::uint64_t h, int in, bool first_line, std::string_view line) const {
    if (line_heads.empty()) return nullptr;
    for (int i = line_heads[h & (line_heads.size() - 1)]; i >= 0; i = lines[static_cast<std::size_t>(i)].next) {
      const Line& l = lines[static_cast<std::size_t>(i)];
      if (l.hash == h && l.in == in && l.first_line == first_line && l.size == line.size() &&
          std::memcmp(texts.data() + l.text, line.data(), line.size()) == 0)
        return &l;
    }
    return nullptr;
  }

  void add(std::uint64_t h, int in, bool first_line, std::string_view line, const std::vector<Token>& line_tokens,
           bool truncated, int out) {
    lines.push_back(Line{h, static_cast<std::uint32_t>(texts.size()), static_cast<std::uint32_t>(line.size()),
                         static_cast<std::uint32_t>(tokens.size()), static_cast<std::uint32_t>(line_tokens.size()),
                         in, out, first_line, truncated, -1});
    texts.append(line);
    tokens.insert(tokens.end(), line_tokens.begin(), line_tokens.end());
    if (2 * lines.size() > line_heads.size()) {
      rehash(lines, line_heads);
    } else {
      int& head = line_heads[h & (line_heads.size() - 1)];
      lines.back().next = head;
      head = static_cast<int>(lines.size() - 1);
    }
  }
};

// A pattern's lead once looked up, what search_one reads of it before the
// line's bytes, and the numbers of the texts its lead (0) and its opening's
// (1) need (literal_id, literal_set_id; NO_TEXT for none), or -1 while not
// yet looked up. Kept per pattern of a list, in a few bytes: a search these
// rule out reads nothing of the lead itself, whose facts lie over many cache
// lines.
struct Tokenizer::LeadTexts {
  static constexpr int NO_TEXT = -2;
  const LeadBytes* lead = nullptr;  // null: none of the facts below known
  int literal[2] = {-1, -1};
  int literals[2] = {-1, -1};
  KeyBytes keys;
  bool inside_differs = false;
  bool plain = false;       // it says the same of every place but by the byte there (see may_start_from)
  bool runs = false;        // tells_runs
  bool everywhere = false;  // LeadBytes::everywhere
  bool by_places = false;   // tried place by place (see search_one)

  void know(const Regex& rx) {
    const LeadBytes& l = rx.lead();
    lead = &l;
    keys = KeyBytes(l);
    inside_differs = l.inside_differs;
    plain = says_only_bytes(l);
    runs = tells_runs(l);
    everywhere = l.everywhere();
    by_places = !l.after_elsewhere.all() || (rx.source().size() >= TRIED_BY_RUNS && runs);
  }
};

namespace {

// What a search kept for the scan of `generation` (a line's, or a capture's):
// from `from` on, its first match starts at `start`, or there is none (-1)
// up to `until` (INT_MAX: to the end of the text).
struct KeptSearch {
  std::uint64_t generation = 0;
  int from = -1;
  int start = -1;
  int until = INT_MAX;

  // Where a search from `pos` that only a match up to `last` can win is to
  // look from: -1 where what is kept answers it (a match at or after `pos`,
  // or none up to `last`), on past a stretch known to hold none.
  int search_from(std::uint64_t scan, int pos, int last) const {
    if (generation != scan || from > pos) return pos;
    if (start >= 0) return start >= pos ? -1 : pos;
    if (until >= last) return -1;
    return until >= pos ? until + 1 : pos;
  }
};

}  // namespace

// The last search of one pattern on the current line (for a pattern with \G,
// one where \G holds nowhere), whichever scan list made it: from where, up to
// which end, and the first match it found (a pattern's matches do not depend
// on where a search starts, \G aside), so that any list holding the pattern
// reuses it while the scan has not passed that match.
struct Tokenizer::SearchMemo : KeptSearch {
  int limit = -1;
  OnigRegion* region = nullptr;

  SearchMemo() = default;
  SearchMemo(SearchMemo&& other) noexcept
      : KeptSearch(other), limit(other.limit), region(std::exchange(other.region, nullptr)) {}
  SearchMemo& operator=(SearchMemo&&) = delete;
  ~SearchMemo() {
    if (region) onig_region_free(region, 1);
  }
  // Where a search from `pos` up to `last`, of the text up to `end`, is to
  // look from (KeptSearch::search_from).
  int search_from(std::uint64_t line_generation, int end, int pos, int last) const {
    return limit == end ? KeptSearch::search_from(line_generation, pos, last) : pos;
  }
};

// What a set search's tests before a try read of a pattern, side by side:
// for the line of `generation`, the last place a match may start at by the
// bytes every match holds (`key`, which counts where the search sees the whole
// line) and by its texts (`text`, NOT_KNOWN until first asked); the numbers of
// its text and set of texts (-1 for none); its lead's keys (KeyBytes);
// whether the lead has a list of words, whether it is its opening's, and
// whether it tells anything may_end_words_so reads; and what a try reads after
// them: its SearchMemo when it is searched rather than tried place by place,
// else -1 (a pattern with \G is tried where \G holds), its pattern, and its
// lead, or for one whose lead says nothing its opening's (Regex::start_lead),
// which a set's rows do not hold (`opening` is set for such a pattern). One
// cache line each, kept once for every set that holds the pattern (the lists
// of a grammar's rules share most of their patterns): a member met at a place
// costs one line, which the sets of the other rules met on the line share, and
// the bounds are worked out once a line for all of them.
struct alignas(64) Tokenizer::PatternFacts {
  std::uint64_t generation = 0;
  int key = NOT_KNOWN;
  int text = NOT_KNOWN;
  int literal = -1;
  int literals = -1;
  KeyBytes keys;
  bool words = false;
  bool opening = false;
  bool runs = false;  // the lead tells something of the runs of words or blanks at a start
  int memo = -1;
  const Regex* regex = nullptr;
  const LeadBytes* lead = nullptr;
};

// The patterns of one rule's scan list, searched together: one regset search
// finds the leftmost match of all of them (ties to the earlier pattern). The
// patterns that use \G (whose matches depend on the anchor) form a second set,
// so that the first set's result can be kept while the line is scanned on. An
// end pattern resolved per frame (back-references) is searched on its own.
struct Tokenizer::ScanCache {
  struct Group : KeptSearch {
    // The last search of the group on the current line (its KeptSearch),
    // first: a scan looks at it before anything else of the group.
    int member = -1;  // the member that matched at `start`, or -1
    OnigRegion* region = nullptr;  // the kept match's groups
    bool anchored = false;         // members use \G
    std::vector<int> entry;        // per member: its index in the scan list
    // Per member: its pattern, compiled when first tried.
    std::vector<const Regex*> regex;
    // The members searched as one: made when first needed, of the members
    // that compile (per member of the set: its number).
    OnigRegSet* set = nullptr;
    bool set_made = false;
    std::vector<int> set_member;
    // The members whose matches can start at a place, rows of `words` words:
    // by the byte there (a last row for the end of the text); by the byte,
    // the members that failed at a place where the byte before and the byte
    // there are both such bytes if they failed at the place before; by the
    // byte before it (a last row for the start of the text), at a place
    // after the search's start, less the members that failed there if they
    // failed at the place before; at the search's start, where \G does not
    // hold and where it does. The rows of one byte lie together in whole
    // cache lines, those a place after the search's start reads first (it
    // reads those of two bytes, a line of each where the three fit in one):
    // `rows` holds per byte 0-256 the rows LEAD, RUN_REPEAT, AFTER_REPEAT,
    // AFTER_ELSEWHERE and AFTER in turn, `block` words from one byte's to the
    // next (RUN_REPEAT and AFTER_REPEAT empty for 256). `boundary`: the
    // members that need a word boundary there.
    enum Row : std::size_t { LEAD, RUN_REPEAT, AFTER_REPEAT, AFTER_ELSEWHERE, AFTER, ROWS };
    struct alignas(64) RowLine {
      std::uint64_t words[8];
    };
    std::size_t words = 0;
    std::size_t block = 0;
    std::vector<RowLine> rows;
    std::vector<std::uint64_t> boundary;
    std::uint64_t* rows_at(Row r, std::size_t byte) {
      return reinterpret_cast<std::uint64_t*>(rows.data()) + byte * block + r * words;
    }
    // Per byte (and the end of the text), whether the `lead` row holds any
    // member: a place where none may start is passed over at once.
    std::array<bool, 257> any_lead{};
    // Per member, the facts of its pattern (in `pattern_facts_`).
    std::vector<std::uint32_t> members;
    // `dead`, for the line of `dead_generation`: the members found to have no
    // match from `dead_from` on by their bounds, left out of a search of the
    // whole line that starts there or later.
    std::uint64_t dead_generation = 0;
    // The bytes that are keys of members (KeyBytes), and the members each is
    // a key of: per word of the rows, one word per byte.
    std::vector<unsigned char> key_byte;
    std::vector<std::uint64_t> key_members;
    std::vector<std::uint64_t> dead;
    int dead_from = 0;
    // For the mask: how many members were found dead one by one, and
    // whether those the line's bytes rule out were all found at once.
    int dead_found = 0;
    bool keys_read = false;
    OnigRegion* tried = nullptr;  // the groups of the last member tried
    // The sets for lines of ASCII: of the members' ASCII forms, and of the
    // members that compile without one (a set holds patterns of one
    // encoding). Made when first needed, as `set`.
    OnigRegSet* ascii_set = nullptr;
    OnigRegSet* ascii_rest = nullptr;
    bool ascii_set_made = false;
    std::vector<int> ascii_set_member;
    std::vector<int> ascii_rest_member;

    // `last_at`: per byte, its last place in the line before `limit`, or -1
    // (null when not known); `memos`: the tokenizer's, for the line of
    // `generation`. `last_start`: the last place a match is looked for at
    // one place after another (one found past it stands all the same); no
    // match then means none up to it only, unless `to_end` is set (none to
    // the end, as a search of the set as one finds).
    int search(Tokenizer& owner, std::string_view line, int limit, int pos, int last_start, OnigOptionType opts,
               OnigMatchParam* param, OnigMatchParam** params, bool quick, const int* last_at, SearchMemo* memos,
               std::uint64_t generation, std::size_t& answered, int& match_pos, const OnigRegion*& region,
               bool& to_end);
  };
  // Long lists are searched pattern by pattern instead, each result kept while
  // it stays ahead of the scan (most patterns of a long list do not match on a
  // given line, and then are not searched again on it).
  struct Entry : KeptSearch {  // a whole search: `until` stays INT_MAX
    OnigRegion* region = nullptr;
    // For the end pattern resolved per frame: the pattern the result is of.
    std::shared_ptr<Regex> resolved;
    LeadTexts texts;  // of the list's own pattern (not of one resolved per frame)
  };
  const std::vector<ScanEntry>* list = nullptr;  // the list it is of
  bool each = true;
  std::vector<Entry> entries;
  // Per pattern of the list: its SearchMemo, -1 for none (a pattern with \G,
  // or the end pattern resolved per frame), -2 not yet known. Apart from the
  // entries, so that the patterns whose memos still hold are passed over
  // without reading their entries or their patterns.
  std::vector<int> memo;
  std::size_t calls = 0;     // searches of the list (main scan), up to the trial's end
  std::size_t searches = 0;  // pattern searches they made
  Group groups[2];
  int dynamic = -1;
  Entry resolved_end;  // list index of the end pattern resolved per frame, or -1
  std::vector<OnigMatchParam*> params;

  ~ScanCache() {
    for (Group& g : groups) {
      for (OnigRegSet* set : {g.set, g.ascii_set, g.ascii_rest}) {
        if (!set) continue;
        // The compiled patterns belong to the grammar: take them out first.
        for (int i = onig_regset_number_of_regex(set); i-- > 0;) onig_regset_replace(set, i, nullptr);
        onig_regset_free(set);
      }
      if (g.region) onig_region_free(g.region, 1);
      if (g.tried) onig_region_free(g.tried, 1);
    }
    for (Entry& e : entries)
      if (e.region) onig_region_free(e.region, 1);
    if (resolved_end.region) onig_region_free(resolved_end.region, 1);
  }
};

// The leftmost match of the group's members from `pos` (the earlier member at
// one place), as one search of its set finds it: the member, or ONIG_MISMATCH,
// or the error of a search over its limit.
int Tokenizer::ScanCache::Group::search(Tokenizer& owner, std::string_view line, int limit, int pos,
                                        int last_start, OnigOptionType opts, OnigMatchParam* param, OnigMatchParam** params,
                                        bool quick, const int* last_at, SearchMemo* memos, std::uint64_t generation,
                                        std::size_t& answered, int& match_pos, const OnigRegion*& region,
                                        bool& to_end) {
  to_end = true;
  const auto* str = reinterpret_cast<const OnigUChar*>(line.data());
  const OnigUChar* end = str + limit;
  const bool ascii = owner.ascii_line_;
  // One set (of `members`) searched from `from`: the member whose match
  // starts first (the earlier member at one place), or ONIG_MISMATCH, or the
  // error of a search over its limit.
  auto search_set = [&](OnigRegSet* searched, const std::vector<int>& members, int from, OnigOptionType options,
                        int& at, const OnigRegion*& found) {
    if (!searched) return static_cast<int>(ONIG_MISMATCH);
    const int rc = owner.engine_param(param) ? onig_regset_search_with_param(searched, str, end, str + from, end,
                                                         ONIG_REGSET_POSITION_LEAD, options, params, &at)
                         : onig_regset_search(searched, str, end, str + from, end, ONIG_REGSET_POSITION_LEAD, options,
                                              &at);
    if (rc == ONIGERR_MEMORY) throw std::bad_alloc();
    found = rc >= 0 ? onig_regset_get_region(searched, rc) : nullptr;
    return rc >= 0 ? members[static_cast<std::size_t>(rc)] : rc;
  };
  auto add_to = [](OnigRegSet*& to, std::vector<int>& members, OnigRegex re, std::size_t m) {
    if (!to && onig_regset_new(&to, 0, nullptr) != ONIG_NORMAL) {
      to = nullptr;
      return;
    }
    if (onig_regset_add(to, re) == ONIG_NORMAL) members.push_back(static_cast<int>(m));
  };
  // The set searched as one from `from`. On a line of ASCII, of the members'
  // ASCII forms (a set holds patterns of one encoding), and the members
  // without one as a second set: the match that starts first, the earlier
  // member at one place, is the one a search of the whole set finds. (Both
  // are searched to the end: the engine looks for a pattern's fixed text
  // within a search's range, so a range cut at the first set's match would
  // miss a match that starts inside it and ends past it.)
  auto whole = [&](int from, OnigOptionType options) {
    if (!ascii) {
      if (!set_made) {
        set_made = true;
        for (std::size_t m = 0; m < regex.size(); ++m)
          if (OnigRegex re = regex[m]->get()) add_to(set, set_member, re, m);  // one that does not compile never matches
      }
      return search_set(set, set_member, from, options, match_pos, region);
    }
    if (!ascii_set_made) {
      ascii_set_made = true;
      for (std::size_t m = 0; m < regex.size(); ++m) {
        const Regex& rx = *regex[m];
        OnigRegex re = rx.get(true);
        if (!re) continue;
        // A member that had its UTF-8 form (or whose ASCII form the engine
        // refused after all) goes with the members without one.
        if (rx.is_ascii_form(re)) add_to(ascii_set, ascii_set_member, re, m);
        else add_to(ascii_rest, ascii_rest_member, re, m);
      }
    }
    const int rc = search_set(ascii_set, ascii_set_member, from, options, match_pos, region);
    if (!ascii_rest || (rc < 0 && rc != ONIG_MISMATCH)) return rc;
    int rest_pos = -1;
    const OnigRegion* rest_region = nullptr;
    const int rest = search_set(ascii_rest, ascii_rest_member, from, options, rest_pos, rest_region);
    if (rest == ONIG_MISMATCH) return rc;
    if (rest >= 0 && rc >= 0 && (match_pos < rest_pos || (match_pos == rest_pos && rc < rest))) return rc;
    match_pos = rest_pos;
    region = rest_region;
    return rest;
  };
  if (!quick) return whole(pos, opts);
  if (!tried) tried = new_region();
  // Each place in turn, from `pos`, with the members that can match there in
  // list order: the first match is the leftmost, earlier members first, as a
  // search of the whole set finds it. Past so many tries (a place where many
  // patterns are tried in vain after another) the set is searched as one from
  // where the tries got to. (Not much sooner: that search needs every
  // member compiled by Oniguruma, which costs more than a few hundred tries
  // where the members have their PCRE2 forms.)
  const std::size_t max_tries = 4 * entry.size() + 128;
  std::size_t tries = 0;
  int one_end = -1, words_end = -1;
  // The members left out as dead are those the checks below would refuse at
  // any place from `dead_from` on; the whole line must be seen.
  const bool use_dead = last_at != nullptr;
  if (use_dead && (dead_generation != generation || pos < dead_from)) {
    dead_generation = generation;
    std::fill(dead.begin(), dead.end(), 0);
    dead_from = 0;
    dead_found = 0;
    keys_read = false;
  }
  // The members one of whose keys the line lacks from `pos` on, all at once
  // from the bytes the members' keys are: once KEYS_READ_AFTER members were
  // found so one by one at the places they were met (where a search meets
  // such members, this costs less than finding the others one by one, each
  // a cache line of its own; where it meets none, it is not done).
  auto read_keys = [&] {
    keys_read = true;
    const std::size_t keys = key_byte.size();
    const unsigned char* key = key_byte.data();
    // Per key, all ones when the line lacks it from `pos` on, read once for
    // every word (the keys are distinct bytes). (A mask, not a choice: the
    // compiler would make that a jump.)
    std::array<std::uint64_t, 256> missing;
    for (std::size_t k = 0; k < keys; ++k)
      missing[k] = std::uint64_t{0} - static_cast<std::uint64_t>(last_at[key[k]] < pos);
    bool any = false;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t* members_of = key_members.data() + w * keys;
      std::uint64_t lacking = 0;
      for (std::size_t k = 0; k < keys; ++k) lacking |= members_of[k] & missing[k];
      dead[w] |= lacking;
      any |= lacking != 0;
    }
    if (any) dead_from = std::max(dead_from, pos);
  };
  // Whether member `m` lacks a byte or a text every match of it holds from
  // `s` on (the bytes only where the search sees the whole line).
  // `bound`: the place after which it has none.
  PatternFacts* const facts = owner.pattern_facts_.data();
  auto lacks = [&](PatternFacts& mb, int s, int& bound) {
    if (mb.generation != generation) {
      mb.generation = generation;
      mb.key = mb.keys.last(*mb.lead, owner.last_at_.data());
      mb.text = NOT_KNOWN;
    }
    if (last_at) {
      bound = mb.key;
      if (bound < s) return true;
    }
    if (mb.text == NOT_KNOWN) {
      int tb = INT_MAX;
      if (mb.literal >= 0) tb = owner.literal_last(mb.literal, line);
      if (mb.literals >= 0) tb = std::min(tb, owner.literals_last(mb.literals, line));
      mb.text = tb;
    }
    bound = mb.text;
    return bound < s;
  };
  for (int s = pos; s <= last_start; ++s) {
    const unsigned here_byte = s < limit ? static_cast<unsigned char>(line[static_cast<std::size_t>(s)]) : 256u;
    if (!any_lead[here_byte]) continue;
    const unsigned before = s > 0 ? static_cast<unsigned char>(line[static_cast<std::size_t>(s) - 1]) : 256u;
    const std::uint64_t* row = rows_at(LEAD, here_byte);
    // \G holds at `pos` only; the members that failed at the place before
    // are known after it only.
    const bool later = s > pos;
    const bool anchor = !later && (opts & ONIG_OPTION_NOT_BEGIN_POSITION) == 0;
    const std::uint64_t* after_row = rows_at(later ? AFTER_REPEAT : anchor ? AFTER : AFTER_ELSEWHERE, before);
    // A run of such bytes: the member failed at its place before. (The rows
    // of 256 are empty.)
    const std::uint64_t* run_before = rows_at(RUN_REPEAT, before);
    const std::uint64_t* run_here = rows_at(RUN_REPEAT, here_byte);
    const std::uint64_t in_run = std::uint64_t{0} - static_cast<std::uint64_t>(later);
    // The members that need a word boundary, where none may lie here. (Read
    // at every place, as masks: whether a place is such cannot be foreseen.)
    const std::uint64_t no_boundary =
        std::uint64_t{0} - static_cast<std::uint64_t>(!may_be_boundary(
                               before < 256 ? word_kind(static_cast<unsigned char>(before)) : 0,
                               here_byte < 256 ? word_kind(static_cast<unsigned char>(here_byte)) : 0));
    const OnigOptionType here = s == pos ? opts : (opts | ONIG_OPTION_NOT_BEGIN_POSITION);
    for (std::size_t w = 0; w < words; ++w) {
      std::uint64_t bits =
          row[w] & after_row[w] & ~(boundary[w] & no_boundary) & ~(run_before[w] & run_here[w] & in_run);
      if (bits == 0) continue;
      // The members found dead are left out and count as no try.
      if (use_dead) bits &= ~dead[w];
      while (bits != 0) {
        const std::size_t m = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
        bits &= bits - 1;
        PatternFacts& mb = facts[members[m]];
        if (int bound = 0; lacks(mb, s, bound)) {
          if (use_dead) {
            dead[w] |= std::uint64_t{1} << (m % 64);
            dead_from = std::max(dead_from, bound + 1);
            if (!keys_read && ++dead_found == KEYS_READ_AFTER) {
              read_keys();
              bits &= ~dead[w];
            }
            continue;
          }
          if (++tries > max_tries) return whole(s, here);
          continue;
        }
        if (++tries > max_tries) return whole(s, here);
        if (mb.words && !starts_word_of(mb.lead->words, line, limit, s)) continue;
        if (mb.opening &&
            !mb.lead->allows(line.substr(0, static_cast<std::size_t>(limit)), static_cast<std::size_t>(s), anchor))
          continue;
        if (mb.runs && s < limit && !may_end_words_so(*mb.lead, line, limit, s, one_end, words_end)) continue;
        if (mb.memo >= 0 && (!anchored || (here & ONIG_OPTION_NOT_BEGIN_POSITION) != 0)) {
          // A long pattern costs more for one place than one search of the
          // line: it is searched once, its result kept for the places after
          // (for one with \G, where \G does not hold: what it finds then
          // does not depend on where the search starts either).
          --tries;
          OnigRegex re = nullptr;
          if (!owner.engine_form(*mb.regex, re)) continue;  // does not compile: never matches
          SearchMemo& sm = memos[mb.memo];
          if (sm.search_from(generation, limit, s, s) >= 0) {
            if (!sm.region) sm.region = new_region();
            const int rc = owner.engine_search(*mb.regex, re, str, end, str + s, sm.region, here, param);
            if (rc < 0 && rc != ONIG_MISMATCH) {
              sm.generation = 0;
              return rc;  // over the limit
            }
            sm.generation = generation;
            sm.limit = limit;
            sm.from = s;
            sm.start = rc >= 0 ? rc : -1;
            sm.until = INT_MAX;
          }
          if (sm.start != s) continue;
          ++answered;
          match_pos = s;
          region = sm.region;
          return static_cast<int>(m);
        }
        OnigRegex re = nullptr;
        if (!owner.engine_form(*mb.regex, re)) {
          --tries;  // does not compile: never matches
          continue;
        }
        const int rc = owner.engine_match(*mb.regex, re, str, end, str + s, tried, here, param);
        if (rc >= 0) {
          ++answered;
          match_pos = s;
          region = tried;
          return static_cast<int>(m);
        }
        if (rc != ONIG_MISMATCH) return rc;  // over the limit
      }
    }
  }
  ++answered;
  to_end = last_start >= limit;
  return ONIG_MISMATCH;
}

struct Tokenizer::Found {
  const Grammar* grammar = nullptr;
  int rule = END_RULE - 1;  // none
  int start = -1;
  int end = -1;
  const OnigRegion* region = nullptr;
  const Frame* frame = nullptr;
  bool found() const { return start >= 0; }

  // Takes the match of `e` at `at`. A region that the next search reuses
  // (not `kept` by a cache) is copied to `keep` first.
  void take(const ScanEntry& e, int at, const OnigRegion* matched, bool kept, OnigRegion* keep, const Frame& top) {
    grammar = e.grammar;
    rule = e.rule;
    start = at;
    end = matched->end[0];
    if (kept) {
      region = matched;  // stays until its entry or set is searched again
    } else {
      copy_region(keep, matched);
      region = keep;
    }
    frame = &top;
  }
};

namespace {
std::atomic<std::size_t> memo_bytes_at_start{LINE_MEMO_BYTES};
thread_local std::size_t lines_scanned_here = 0;
}  // namespace

std::size_t lines_scanned_on_thread() { return lines_scanned_here; }

std::size_t line_memo_bytes() { return memo_bytes_at_start.load(std::memory_order_relaxed); }

void set_line_memo_bytes(std::size_t bytes) { memo_bytes_at_start.store(bytes, std::memory_order_relaxed); }

Tokenizer::Tokenizer(const Grammar& grammar, std::size_t expected_text) : grammar_(grammar) {
  nodes_.push_back(Node{-1, {}});  // id 0: the empty stack
  ScopeId root = push_scope(0, grammar_.scope_name());
  if (grammar_.scope_name().empty()) root = 0;
  stack_.push_back(Frame{&grammar_, grammar_.root_rule(), root, root, -1, -1, false, false, nullptr});
  capture_stacks_.resize(MAX_CAPTURE_DEPTH);
  match_param_ = onig_new_match_param();
  if (match_param_) {
    onig_initialize_match_param(match_param_);
  }
  line_memo_ = std::make_unique<LineMemo>();
  expect_text(expected_text);
}

void Tokenizer::expect_text(std::size_t bytes) {
  if (!pcre_scratch_ && bytes == 0) return;  // the matchers' defaults
  if (!pcre_scratch_) pcre_scratch_ = std::make_unique<PcreScratch>();
  pcre_scratch_->expect_text(bytes);
}

void Tokenizer::restart() {
  stack_.clear();
  ScopeId root = push_scope(0, grammar_.scope_name());
  if (grammar_.scope_name().empty()) root = 0;
  stack_.push_back(Frame{&grammar_, grammar_.root_rule(), root, root, -1, -1, false, false, nullptr});
  tokens_.clear();
  last_end_ = 0;
  first_line_ = true;
  truncated_ = false;
  state_ = -1;
}

Tokenizer::~Tokenizer() {
  if (match_param_) onig_free_match_param(match_param_);
  for (OnigRegion* r : kept_) onig_region_free(r, 1);
}

void Tokenizer::limit_search(int span) {
  if (!match_param_) return;
  const unsigned long limit = SEARCH_RETRY_BASE + SEARCH_RETRY_PER_BYTE * static_cast<unsigned long>(std::max(span, 0));
  // The searches from one place (a list's patterns one after another, the
  // injections' lists) share their limits; the engine's parameters are set
  // when a search of its own needs them (most are PCRE2's or by bytes).
  retry_limit_ = limit;
}

OnigMatchParam* Tokenizer::engine_param(OnigMatchParam* param) {
  if (param && param == match_param_ && engine_limit_ != retry_limit_) {
    engine_limit_ = retry_limit_;
    onig_set_retry_limit_in_match_of_match_param(match_param_, retry_limit_);
    onig_set_retry_limit_in_search_of_match_param(match_param_, retry_limit_);
  }
  return param;
}

bool Tokenizer::engine_form(const Regex& rx, OnigRegex& re) {
  if (pcre_forms_ &&
      (rx.plain_text() || rx.takes_ascii_form(ascii_line_) || (wide_line_ && rx.wide_form(wide_facts_)))) {
    re = nullptr;
    return true;
  }
  re = rx.get(ascii_line_);
  return re != nullptr;
}

// (Inlined into both of pcre_match's ways: it is on every match's path.)
[[gnu::always_inline]] inline int Tokenizer::ask_form(const Regex& rx, std::string_view subject, int at,
                                                      bool anchored, OnigRegion* region, OnigOptionType opts,
                                                      bool engine_compiled) {
  const PcreForm* form = rx.pcre_form();
  if (!form) return PcreForm::UNDECIDED;
  if (!pcre_scratch_) pcre_scratch_ = std::make_unique<PcreScratch>();
  // Over PCRE2's limit (the one Oniguruma is given) the search is left to
  // Oniguruma, which stops at its own.
  return form->match(subject, at, anchored, (opts & ONIG_OPTION_NOT_BEGIN_POSITION) == 0,
                     (opts & ONIG_OPTION_NOT_BEGIN_STRING) == 0, match_param_ ? retry_limit_ : 0, *pcre_scratch_,
                     region, pcre_engine_, engine_compiled);
}

int Tokenizer::pcre_match(const Regex& rx, OnigRegex re, const OnigUChar* str, const OnigUChar* end,
                          const OnigUChar* at, bool anchored, OnigRegion* region, OnigOptionType opts) {
  if (!pcre_forms_) return PcreForm::UNDECIDED;
  if (!ascii_line_) return wide_match(rx, str, end, at, anchored, region, opts);
  // (A pattern given without its compiled form takes its ASCII form here.)
  if (re && !rx.is_ascii_form(re)) return PcreForm::UNDECIDED;
  return ask_form(rx, std::string_view(reinterpret_cast<const char*>(str), static_cast<std::size_t>(end - str)),
                  static_cast<int>(at - str), anchored, region, opts, rx.compiled_ascii());
}

int Tokenizer::wide_match(const Regex& rx, const OnigUChar* str, const OnigUChar* end, const OnigUChar* at,
                          bool anchored, OnigRegion* region, OnigOptionType opts) {
  // The line's wide form (see wide_line), for a subject that is the line
  // (up to a place) and a pattern whose form reads it so.
  const auto size = static_cast<std::size_t>(end - str), from = static_cast<std::size_t>(at - str);
  if (!wide_line_ || !rx.wide_form(wide_facts_) || reinterpret_cast<const char*>(str) != line_start_ ||
      size >= to_wide_.size() || to_wide_[size] < 0 || to_wide_[from] < 0)
    return PcreForm::UNDECIDED;
  const int rc = ask_form(rx, std::string_view(wide_).substr(0, static_cast<std::size_t>(to_wide_[size])),
                          to_wide_[from], anchored, region, opts, rx.compiled());
  if (rc < 0) return rc;
  // The groups' places back in the line's bytes.
  for (int i = 0; i < region->num_regs; ++i) {
    if (region->beg[i] >= 0) region->beg[i] = from_wide_[static_cast<std::size_t>(region->beg[i])];
    if (region->end[i] >= 0) region->end[i] = from_wide_[static_cast<std::size_t>(region->end[i])];
  }
  return region->beg[0];
}

namespace {

// The match at `at` (`anchored`) or the first one from it of a pattern that
// is the plain text `text` (Regex::plain_text), in the subject up to `end`:
// its start with `region` set, or ONIG_MISMATCH.
int plain_match(const std::string& text, const OnigUChar* str, const OnigUChar* end, const OnigUChar* at,
                bool anchored, OnigRegion* region) {
  const std::string_view rest(reinterpret_cast<const char*>(at), static_cast<std::size_t>(end - at));
  const std::size_t found = anchored ? (rest.starts_with(text) ? 0 : std::string_view::npos) : rest.find(text);
  // (No region without a usable engine: patterns then match nothing.)
  if (found == std::string_view::npos || !region) return ONIG_MISMATCH;
  resize_region(region, 1);
  region->beg[0] = static_cast<int>(at - str + static_cast<std::ptrdiff_t>(found));
  region->end[0] = region->beg[0] + static_cast<int>(text.size());
  return region->beg[0];
}

}  // namespace

int Tokenizer::engine_match(const Regex& rx, OnigRegex re, const OnigUChar* str, const OnigUChar* end,
                            const OnigUChar* at, OnigRegion* region, OnigOptionType opts, OnigMatchParam* param) {
  if (const std::string* text = rx.plain_text(); text && pcre_forms_)
    return plain_match(*text, str, end, at, true, region) >= 0 ? static_cast<int>(text->size()) : ONIG_MISMATCH;
  const int rc = pcre_match(rx, re, str, end, at, true, region, opts);
  if (rc != PcreForm::UNDECIDED) return rc >= 0 ? region->end[0] - rc : rc;
  if (!re && !(re = rx.get(ascii_line_))) return ONIG_MISMATCH;
  return engine_result(
      engine_param(param) ? onig_match_with_param(re, str, end, at, region, opts, param)
                          : onig_match(re, str, end, at, region, opts),
      region);
}

int Tokenizer::engine_search(const Regex& rx, OnigRegex re, const OnigUChar* str, const OnigUChar* end,
                             const OnigUChar* start, OnigRegion* region, OnigOptionType opts, OnigMatchParam* param) {
  if (const std::string* text = rx.plain_text(); text && pcre_forms_)
    return plain_match(*text, str, end, start, false, region);
  const int rc = pcre_match(rx, re, str, end, start, false, region, opts);
  if (rc != PcreForm::UNDECIDED) return rc;
  if (!re && !(re = rx.get(ascii_line_))) return ONIG_MISMATCH;
  return engine_result(engine_param(param) ? onig_search_with_param(re, str, end, start, end, region, opts, param)
                              : onig_search(re, str, end, start, end, region, opts),
                       region);
}

OnigRegion* Tokenizer::add_regions(std::size_t index) {
  while (kept_.size() <= index) kept_.push_back(new_region());
  return kept_[index];
}

std::size_t Tokenizer::stack_depth() const { return stack_.size(); }

std::uint32_t Tokenizer::node_hash(ScopeId parent, std::string_view name) {
  return pair_hash(static_cast<std::uint64_t>(parent), hash_text(name));
}

ScopeId Tokenizer::push_scope(ScopeId parent, std::string_view name) {
  const std::uint32_t hash = node_hash(parent, name);
  const NodeSlot* found = node_index_.find(hash, [&](const NodeSlot& slot) {
    const Node& node = nodes_[static_cast<std::size_t>(slot.id)];
    return slot.hash == hash && node.parent == parent && node.name == name;
  });
  if (found) return found->id;
  nodes_.push_back(Node{parent, name});
  const auto id = static_cast<ScopeId>(nodes_.size() - 1);
  node_index_.add(hash, NodeSlot{hash, id});
  return id;
}

ScopeId Tokenizer::push_named(ScopeId parent, const std::string& names, bool has_refs,
                              std::string_view line, const OnigRegion* region) {
  const std::string* key = &names;
  if (has_refs) {
    // Resolved into a kept buffer, then found among the names kept before:
    // the stack is remembered by the kept copy's address.
    resolve_name(names, line, region, resolved_);
    const std::uint32_t text_hash = static_cast<std::uint32_t>(hash_text(resolved_) >> 32);
    const OwnedSlot* owned = owned_index_.find(
        text_hash, [&](const OwnedSlot& slot) { return slot.hash == text_hash && *slot.text == resolved_; });
    if (!owned) {
      owned_names_.push_back(resolved_);
      owned = &owned_index_.add(text_hash, OwnedSlot{&owned_names_.back(), text_hash});
    }
    key = owned->text;
  }
  const std::uint32_t hash = pair_hash(static_cast<std::uint64_t>(parent), reinterpret_cast<std::uintptr_t>(key));
  if (const NameSlot* memo = name_memo_.find(
          hash, [&](const NameSlot& slot) { return slot.names == key && slot.parent == parent; }))
    return memo->id;
  const std::string_view text = *key;
  ScopeId id = parent;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t space = text.find(' ', pos);
    if (space == std::string_view::npos) space = text.size();
    if (space > pos) id = push_scope(id, text.substr(pos, space - pos));
    pos = space + 1;
  }
  name_memo_.add(hash, NameSlot{key, parent, id});
  return id;
}

void Tokenizer::scope_names(ScopeId id, std::vector<std::string_view>& out) const {
  out.clear();
  for (ScopeId at = id; at > 0; at = nodes_[static_cast<std::size_t>(at)].parent)
    out.push_back(nodes_[static_cast<std::size_t>(at)].name);
  std::reverse(out.begin(), out.end());
}

std::string Tokenizer::scope_text(ScopeId id) const {
  std::vector<std::string_view> names;
  scope_names(id, names);
  std::string out;
  for (std::string_view n : names) {
    if (!out.empty()) out += ' ';
    out += n;
  }
  return out;
}

void Tokenizer::produce(ScopeId scopes, int end) {
  if (end <= last_end_) return;
  if (!tokens_.empty() && tokens_.back().scopes == scopes && tokens_.back().end == static_cast<std::uint32_t>(last_end_)) {
    tokens_.back().end = static_cast<std::uint32_t>(end);
  } else {
    tokens_.push_back(Token{static_cast<std::uint32_t>(last_end_), static_cast<std::uint32_t>(end), scopes});
  }
  last_end_ = end;
}

std::span<const int> Tokenizer::injections_for(ScopeId scopes) {
  const auto index = static_cast<std::size_t>(scopes);
  if (injection_at_.size() <= index) injection_at_.resize(nodes_.size(), 0);
  std::uint32_t& at = injection_at_[index];
  if (at == 0) {
    std::vector<std::string_view> names;
    scope_names(scopes, names);
    const std::size_t start = injection_lists_.size();
    injection_lists_.push_back(0);
    for (const Injection& inj : grammar_.injections()) {
      if (auto m = inj.selector.match(names)) {
        injection_lists_.push_back(inj.rule);
        injection_lists_.push_back(m->priority);
      }
    }
    injection_lists_[start] = static_cast<int>((injection_lists_.size() - start - 1) / 2);
    at = static_cast<std::uint32_t>(start + 1);
  }
  const std::size_t start = at - 1;
  return {injection_lists_.data() + start + 1, 2 * static_cast<std::size_t>(injection_lists_[start])};
}

Tokenizer::ScanCache& Tokenizer::scan_cache(const std::vector<ScanEntry>& list, const Grammar* owner, int rule_id,
                                            int depth) {
  const std::uint32_t hash = cache_hash(owner, rule_id, depth);
  if (const CacheSlot* found = cache_index_.find(hash, [&](const CacheSlot& slot) {
        return slot.owner == owner && slot.rule == rule_id && slot.depth == depth;
      }))
    return *found->cache;
  caches_.push_back(std::make_unique<ScanCache>());
  ScanCache& cache = *caches_.back();
  cache.list = &list;
  cache.entries.resize(list.size());
  cache.memo.assign(list.size(), -2);
  cache_index_.add(hash, CacheSlot{owner, rule_id, depth, &cache});
  return cache;
}

int Tokenizer::memo_slot(const Regex* regex) {
  // Looked up first: an emplace makes (and frees) a node even for a key it has.
  if (const auto found = memo_index_.find(regex); found != memo_index_.end()) return found->second;
  auto [it, added] = memo_index_.emplace(regex, static_cast<int>(memos_.size()));
  if (added) memos_.emplace_back();
  return it->second;
}

int Tokenizer::literal_id(const std::string& text) {
  if (const auto found = literal_index_.find(text); found != literal_index_.end()) return found->second;
  auto [it, added] = literal_index_.emplace(text, static_cast<int>(literals_.size()));
  if (added) {
    Literal l;
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      l.bytes[b / 64] |= std::uint64_t{1} << (b % 64);
    }
    // The last place of each byte, the latest first; only the bytes' last
    // places bound the text's (a later one of a byte bounds it more).
    int kept = 0;
    for (int k = static_cast<int>(text.size()); k-- > 0 && kept < 4;) {
      const auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(k)]);
      if (std::find(l.near_byte.begin(), l.near_byte.begin() + kept, c) != l.near_byte.begin() + kept) continue;
      l.near_byte[static_cast<std::size_t>(kept)] = c;
      l.near_at[static_cast<std::size_t>(kept)] = k;
      ++kept;
    }
    for (int k = kept; k < 4; ++k) {
      l.near_byte[static_cast<std::size_t>(k)] = l.near_byte[0];
      l.near_at[static_cast<std::size_t>(k)] = l.near_at[0];
    }
    literals_.push_back(l);
    literal_texts_.push_back(text);
  }
  return it->second;
}

void Tokenizer::find_line_bytes() {
  line_bytes_generation_ = generation_;
#if defined(__SSE2__)
  // Sixteen places a step, narrowed to bytes whose sign tells a byte the
  // line lacks (its last place -1; the places fit 16 bits: lines this
  // long are not scanned).
  static_assert(MAX_LINE_LENGTH < 32768);
  for (std::size_t w = 0; w < 4; ++w) {
    std::uint64_t lacking = 0;
    for (std::size_t q = 0; q < 4; ++q) {
      const int* at = last_at_.data() + w * 64 + q * 16;
      auto load = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i)); };
      const __m128i lo = _mm_packs_epi32(load(0), load(4));
      const __m128i hi = _mm_packs_epi32(load(8), load(12));
      lacking |= static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi))) << (16 * q);
    }
    line_bytes_[w] = ~lacking;
  }
#else
  line_bytes_.fill(0);
  for (std::size_t b = 0; b < 256; ++b)
    if (last_at_[b] >= 0) line_bytes_[b / 64] |= std::uint64_t{1} << (b % 64);
#endif
}

int Tokenizer::literal_last(int id, std::string_view line) {
  Literal& l = literals_[static_cast<std::size_t>(id)];
  if (l.generation != generation_) {
    // Once per line: where the text last starts in it. A line that lacks
    // one of its bytes has none (most lines lack most texts: told by the
    // byte sets at once, whichever byte it is). Else it starts no later than
    // the last place of each of its bytes allows, bounded here by a few of
    // them (a loop of a known length); from there back, the places of its
    // first byte are compared.
    l.generation = generation_;
    l.last = -1;
    const std::array<std::uint64_t, 4>& in_line = line_bytes();
    if (((l.bytes[0] & ~in_line[0]) | (l.bytes[1] & ~in_line[1]) | (l.bytes[2] & ~in_line[2]) |
         (l.bytes[3] & ~in_line[3])) != 0)
      return -1;
    const std::string& t = literal_texts_[static_cast<std::size_t>(id)];
    int bound = static_cast<int>(line.size()) - static_cast<int>(t.size());
    for (std::size_t k = 0; k < l.near_byte.size(); ++k) {
      const int at = last_at_[l.near_byte[k]] - l.near_at[k];
      bound = at < bound ? at : bound;
    }
    const char* data = line.data();
    const std::size_t n = t.size();
    while (bound >= 0) {
      const void* at = memrchr(data, t[0], static_cast<std::size_t>(bound) + 1);
      if (!at) break;
      const int place = static_cast<int>(static_cast<const char*>(at) - data);
      // Its first byte is there; its last is looked at before the others
      // (most places where a text's first byte stands hold another text).
      if (n == 1 || (data[static_cast<std::size_t>(place) + n - 1] == t[n - 1] &&
                     std::memcmp(data + place + 1, t.data() + 1, n - 2) == 0)) {
        l.last = place;
        break;
      }
      bound = place - 1;
    }
  }
  return l.last;
}

bool Tokenizer::lacks_literal(int id, std::string_view line, int at) { return literal_last(id, line) < at; }

int Tokenizer::literal_set_id(const std::vector<std::string>& texts) {
  // Looked up first: an emplace makes (and frees) a node even for a key it has.
  if (const auto found = literal_set_index_.find(&texts); found != literal_set_index_.end()) return found->second;
  auto [it, added] = literal_set_index_.emplace(&texts, static_cast<int>(literal_sets_.size()));
  if (added) {
    LiteralSet set;
    for (const std::string& t : texts) {
      SetText text;
      text.id = literal_id(t);
      const std::array<std::uint64_t, 4>& bytes = literals_[static_cast<std::size_t>(text.id)].bytes;
      text.ascii_bytes = {bytes[0], bytes[1]};
      set.texts.push_back(text);
    }
    literal_sets_.push_back(std::move(set));
  }
  return it->second;
}

int Tokenizer::literals_last(int id, std::string_view line) {
  LiteralSet& set = literal_sets_[static_cast<std::size_t>(id)];
  if (set.generation != generation_) {
    // Once per line: the last place where one of the texts starts, of the
    // texts whose ASCII bytes the line holds all of (most lines lack most of
    // them; literal_last reads the others).
    set.generation = generation_;
    set.last = -1;
    const std::array<std::uint64_t, 4>& in_line = line_bytes();
    for (const SetText& text : set.texts) {
      if (((text.ascii_bytes[0] & ~in_line[0]) | (text.ascii_bytes[1] & ~in_line[1])) != 0) continue;
      set.last = std::max(set.last, literal_last(text.id, line));
    }
  }
  return set.last;
}

bool Tokenizer::lacks_literals(int id, std::string_view line, int at) { return literals_last(id, line) < at; }

namespace {

// The bytes of a set as four words, byte b at bit b % 64 of word b / 64: the
// set's own words where it keeps them so (checked once), else read bit by bit.
std::array<std::uint64_t, 4> byte_words(const std::bitset<256>& bytes) {
  std::array<std::uint64_t, 4> words{};
  if constexpr (sizeof(std::bitset<256>) == sizeof(words) && std::is_trivially_copyable_v<std::bitset<256>>) {
    static const bool laid_out = [] {
      std::bitset<256> probe;
      probe.set(1).set(64 + 2).set(255);
      std::array<std::uint64_t, 4> w;
      std::memcpy(w.data(), &probe, sizeof w);
      return w[0] == 2 && w[1] == 4 && w[2] == 0 && w[3] == std::uint64_t{1} << 63;
    }();
    if (laid_out) {
      std::memcpy(words.data(), &bytes, sizeof words);
      return words;
    }
  }
  for (std::size_t b = bytes._Find_first(); b < 256; b = bytes._Find_next(b)) words[b / 64] |= std::uint64_t{1} << (b % 64);
  return words;
}

}  // namespace

int Tokenizer::pattern_slot(const Regex& rx) {
  // Looked up first: an emplace makes (and frees) a node even for a key it has.
  if (const auto found = pattern_index_.find(&rx); found != pattern_index_.end()) return found->second;
  const LeadBytes& lead = rx.lead();
  const LeadBytes& start = rx.start_lead();
  PatternFacts facts;
  const bool searched = rx.source().size() >= LONG_PATTERN && lead.bytes.count() >= LONG_PATTERN_LEAD;
  facts.memo = searched ? memo_slot(&rx) : -1;
  facts.regex = &rx;
  facts.lead = &start;
  facts.opening = &start != &lead;
  facts.words = !start.words.empty();
  facts.runs = tells_runs(start);
  facts.keys = KeyBytes(start);
  if (!start.literal.empty()) facts.literal = literal_id(start.literal);
  if (!start.literals.empty()) facts.literals = literal_set_id(start.literals);
  pattern_facts_.push_back(facts);
  const int slot = static_cast<int>(pattern_facts_.size() - 1);
  pattern_index_.emplace(&rx, slot);
  return slot;
}

void Tokenizer::build_sets(ScanCache& cache, const std::vector<ScanEntry>& list) {
  cache.each = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ScanEntry& e = list[i];
    if (!e.regex) {
      if (e.rule == END_RULE) cache.dynamic = static_cast<int>(i);
      continue;
    }
    // Compiled when first tried (a pattern that does not compile never matches).
    ScanCache::Group& g = cache.groups[e.regex->uses_anchor_g() ? 1 : 0];
    g.anchored = e.regex->uses_anchor_g();
    g.entry.push_back(static_cast<int>(i));
    g.regex.push_back(e.regex);
  }
  std::size_t members = std::max(cache.groups[0].entry.size(), cache.groups[1].entry.size());
  cache.params.assign(members, match_param_);
  for (ScanCache::Group& g : cache.groups) {
    if (g.entry.empty()) continue;
    g.words = (g.entry.size() + 63) / 64;
    using Row = ScanCache::Group::Row;
    using RowLine = ScanCache::Group::RowLine;
    constexpr std::size_t LINE_WORDS = std::size(RowLine{}.words);
    g.block = (Row::ROWS * g.words + LINE_WORDS - 1) / LINE_WORDS * LINE_WORDS;
    g.rows.assign(257 * g.block / LINE_WORDS, RowLine{});
    // The members that failed at a place of each byte if they failed at the
    // place before, taken out of AFTER_REPEAT at the end.
    std::vector<std::uint64_t> repeat(256 * g.words, 0);
    g.boundary.assign(g.words, 0);
    g.members.assign(g.entry.size(), 0);
    g.dead.assign(g.words, 0);
    g.key_byte.clear();
    std::array<int, 256> key_row;  // per byte, its place in key_byte, or -1
    key_row.fill(-1);
    g.dead_generation = 0;
    g.dead_from = 0;
    // The members whose bytes before a place may be any, per word: set in
    // every row at the end.
    std::vector<std::uint64_t> any_after(g.words, 0), any_after_elsewhere(g.words, 0);
    // A byte 0x80-0xBF continues a character: no match starts there.
    static const std::bitset<256> starts = ~(((std::bitset<256>().set() >> 192) << 128));
    for (std::size_t m = 0; m < g.entry.size(); ++m) {
      const LeadBytes& lead = list[static_cast<std::size_t>(g.entry[m])].regex->lead();
      const std::uint64_t bit = std::uint64_t{1} << (m % 64);
      const std::size_t word = m / 64;
      // The member's bit in the row of each byte of `bytes`, from `rows`
      // (the row of byte 0) on, a byte's row `stride` words apart from the
      // next byte's.
      auto mark_in = [&](const std::bitset<256>& bytes, std::uint64_t* rows, std::size_t stride) {
        const std::array<std::uint64_t, 4> in = byte_words(bytes);
        for (std::size_t k = 0; k < 4; ++k) {
          std::uint64_t* const at = rows + 64 * k * stride + word;
          for (std::uint64_t w = in[k]; w != 0; w &= w - 1) at[static_cast<std::size_t>(__builtin_ctzll(w)) * stride] |= bit;
        }
      };
      auto mark = [&](const std::bitset<256>& bytes, Row r) { mark_in(bytes, g.rows_at(r, 0), g.block); };
      mark(lead.bytes & starts, Row::LEAD);
      if (lead.after.all()) any_after[word] |= bit;
      else mark(lead.after, Row::AFTER);
      if (lead.after_elsewhere.all()) any_after_elsewhere[word] |= bit;
      else mark(lead.after_elsewhere, Row::AFTER_ELSEWHERE);
      mark_in(lead.repeat, repeat.data(), g.words);
      mark(lead.run_repeat, Row::RUN_REPEAT);
      if (lead.at_end) g.rows_at(Row::LEAD, 256)[word] |= bit;
      if (lead.at_text_start) g.rows_at(Row::AFTER, 256)[word] |= bit;
      if (lead.at_text_start_elsewhere) g.rows_at(Row::AFTER_ELSEWHERE, 256)[word] |= bit;
      if (lead.word_boundary) g.boundary[word] |= bit;
      const LeadBytes& start = list[static_cast<std::size_t>(g.entry[m])].regex->start_lead();
      g.members[m] = static_cast<std::uint32_t>(pattern_slot(*g.regex[m]));
      for (unsigned k = 0; k < start.key_count; ++k)
        if (key_row[start.keys[k]] < 0) {
          key_row[start.keys[k]] = static_cast<int>(g.key_byte.size());
          g.key_byte.push_back(start.keys[k]);
        }
    }
    for (std::size_t b = 0; b < 256; ++b)
      for (std::size_t w = 0; w < g.words; ++w) {
        g.rows_at(Row::AFTER, b)[w] |= any_after[w];
        g.rows_at(Row::AFTER_ELSEWHERE, b)[w] |= any_after_elsewhere[w];
        g.rows_at(Row::AFTER_REPEAT, b)[w] = g.rows_at(Row::AFTER_ELSEWHERE, b)[w] & ~repeat[b * g.words + w];
      }
    g.key_members.assign(g.words * g.key_byte.size(), 0);
    for (std::size_t m = 0; m < g.entry.size(); ++m) {
      const LeadBytes& start = *pattern_facts_[g.members[m]].lead;
      for (unsigned k = 0; k < start.key_count; ++k)
        g.key_members[(m / 64) * g.key_byte.size() + static_cast<std::size_t>(key_row[start.keys[k]])] |=
            std::uint64_t{1} << (m % 64);
    }
    for (std::size_t b = 0; b < 257; ++b)
      g.any_lead[b] = std::any_of(g.rows_at(Row::LEAD, b), g.rows_at(Row::LEAD, b) + g.words,
                                  [](std::uint64_t bits) { return bits != 0; });
  }
}

inline bool Tokenizer::count_read(int rc, int from, int to) {
  scanned_ += static_cast<std::size_t>(std::max(to, from) - from) + 16;
  if ((rc < 0 && rc != ONIG_MISMATCH) || scanned_ > scan_budget_) {
    limit_hit_ = true;
    return false;
  }
  return true;
}

bool Tokenizer::find(ScanCache& cache, const Frame& top, std::string_view line, int limit, int pos, int anchor,
                     Found& best, OnigRegion* keep) {
  const std::vector<ScanEntry>& list = *cache.list;
  if (cache.each) {
    const bool any = find_each(list, cache, top, line, limit, pos, anchor, best, keep);
    // A list whose kept results are overtaken again and again (so that most
    // of its patterns are searched for each match) goes over to one set.
    if (++cache.calls == SET_TRIAL_CALLS && cache.searches > SET_SEARCHES_PER_CALL * SET_TRIAL_CALLS)
      build_sets(cache, list);
    return any;
  }
  const auto* str = reinterpret_cast<const OnigUChar*>(line.data());
  const OnigUChar* end = str + limit;
  OnigOptionType opts = ONIG_OPTION_NONE;
  if (pos != anchor) opts |= ONIG_OPTION_NOT_BEGIN_POSITION;
  if (!first_line_) opts |= ONIG_OPTION_NOT_BEGIN_STRING;

  // The leftmost match; at one place the pattern earlier in the list wins.
  int win_index = -1;
  int win_start = -1;
  const OnigRegion* win_region = nullptr;
  bool win_kept = false;  // the region is a group's own copy, not shared scratch
  auto consider = [&](int index, int start, const OnigRegion* region, bool kept) {
    if (win_start < 0 || start < win_start || (start == win_start && index < win_index)) {
      win_index = index;
      win_start = start;
      win_region = region;
      win_kept = kept;
    }
  };

  // The groups' kept results first: a group searched after them (or after
  // another group's match) looks no further than the match that wins so far,
  // as none past it can win, and a group known to have no match up to a
  // place is searched on from there.
  constexpr std::size_t GROUPS = sizeof(cache.groups) / sizeof(cache.groups[0]);
  int search_from[GROUPS];
  bool reusable[GROUPS];
  for (std::size_t k = 0; k < GROUPS; ++k) {
    ScanCache::Group& g = cache.groups[k];
    search_from[k] = -1;
    if (g.entry.empty()) continue;
    // A set with \G patterns gives a result that holds on from where it was
    // found only while \G cannot match (the scan is not at the anchor), and
    // is not searched on from the anchor.
    reusable[k] = !g.anchored || pos != anchor;
    int from = reusable[k] ? g.search_from(cache_generation_, pos, limit) : pos;
    if (from < 0 && g.member >= 0) consider(g.entry[static_cast<std::size_t>(g.member)], g.start, g.region, true);
    if (from > pos && g.anchored && from == anchor) from = pos;
    search_from[k] = from;
  }
  for (std::size_t k = 0; k < GROUPS; ++k) {
    const int from = search_from[k];
    if (from < 0) continue;
    const int last_start = win_start >= 0 ? win_start : limit;
    if (from > last_start) continue;  // nothing there can win
    ScanCache::Group& g = cache.groups[k];
    limit_search(limit - from);
    int match_pos = -1;
    const OnigRegion* region = nullptr;
    const int* last_at = limit == static_cast<int>(line.size()) ? last_at_.data() : nullptr;
    bool to_end = true;
    const int rc = g.search(*this, line, limit, from, last_start,
                            from == pos ? opts : (opts | ONIG_OPTION_NOT_BEGIN_POSITION), match_param_,
                            cache.params.data(), quick_search_, last_at, memos_.data(), generation_, quick_searches_,
                            match_pos, region, to_end);
    if (rc < 0) match_pos = -1;
    if (!count_read(rc, from, match_pos >= 0 ? region->end[0] : last_start)) {
      g.generation = 0;
      return false;
    }
    // The set's own region is overwritten by its next search, which a
    // capture's scan may make: a copy is kept while the result is kept (the
    // group's own region of a try taken whole, the old kept one left for the
    // next try).
    g.generation = reusable[k] ? cache_generation_ : 0;
    g.from = pos;
    g.member = rc;
    g.start = match_pos;
    g.until = rc >= 0 || to_end ? INT_MAX : last_start;
    if (rc >= 0) {
      if (region == g.tried && g.region) {
        std::swap(g.region, g.tried);
      } else {
        if (!g.region) g.region = new_region();
        copy_region(g.region, region);
      }
      consider(g.entry[static_cast<std::size_t>(rc)], match_pos, g.region, true);
    }
  }

  if (cache.dynamic >= 0 && top.end_regex) {
    const Regex* rx = top.end_regex.get();
    if (OnigRegex re = rx->get()) {
      // Kept like a set's result, with the resolved pattern it belongs to.
      ScanCache::Entry& ce = cache.resolved_end;
      const bool reusable = !rx->uses_anchor_g() || pos != anchor;
      if (reusable && ce.search_from(cache_generation_, pos, limit) < 0 && ce.resolved.get() == rx) {
        if (ce.start >= 0) consider(cache.dynamic, ce.start, ce.region, true);
      } else {
        if (!ce.region) ce.region = new_region();
        OnigRegion* r = ce.region;
        limit_search(limit - pos);
        const int rc = engine_search(*rx, re, str, end, str + pos, r, opts, match_param_);
        if (!count_read(rc, pos, rc >= 0 ? r->end[0] : limit)) {
          ce.generation = 0;
          return false;
        }
        ce.generation = reusable ? cache_generation_ : 0;
        ce.from = pos;
        ce.start = rc >= 0 ? rc : -1;
        ce.resolved = top.end_regex;
        if (rc >= 0) consider(cache.dynamic, rc, r, true);
      }
    }
  }

  if (win_start < 0) return false;
  best.take(list[static_cast<std::size_t>(win_index)], win_start, win_region, win_kept, keep, top);
  return true;
}

int Tokenizer::search_led(const Regex& rx, std::string_view line, int limit, int pos, OnigOptionType opts,
                          OnigRegion* region, LeadTexts* texts, int last_start, bool* to_end) {
  // Whether the answer holds to the end of the text (else up to last_start).
  bool whole_text = true;
  const auto* str = reinterpret_cast<const OnigUChar*>(line.data());
  const OnigUChar* end = str + limit;
  // The search starts at the first place the pattern's lead allows by the
  // byte there; without one, or without a byte every match holds, there is
  // nothing to search.
  int from = pos;
  bool none = false;
  const LeadBytes* known_lead = nullptr;
  bool by_places = false;
  if (quick_search_) {
    LeadTexts own;  // for a pattern whose facts are not kept
    LeadTexts& t = texts ? *texts : own;
    if (!t.lead) t.know(rx);
    known_lead = t.lead;
    by_places = t.by_places;
    const LeadBytes& lead = *known_lead;
    // Whether the line from `pos` lacks a key, the literal or every text of
    // the literal set the lead needs.
    // (`k`: 0 for the lead, 1 for the opening's; the texts' numbers are
    // kept in `t` once known.)
    const auto lacks = [&](const LeadBytes& l, const KeyBytes& keys, int k) {
      if (limit == static_cast<int>(line.size()) && keys.last(l, last_at_.data()) < pos) return true;
      int& literal = t.literal[k];
      if (literal == -1) literal = l.literal.empty() ? LeadTexts::NO_TEXT : literal_id(l.literal);
      if (literal >= 0 && lacks_literal(literal, line, pos)) return true;
      int& literals = t.literals[k];
      if (literals == -1) literals = l.literals.empty() ? LeadTexts::NO_TEXT : literal_set_id(l.literals);
      if (literals >= 0 && lacks_literals(literals, line, pos)) return true;
      return false;
    };
    none = lacks(lead, t.keys, 0);
    // Nor where the byte after the run of words or blanks there rules it out
    // (for a lead that tells anything of those).
    int one_end = -1, words_end = -1;
    if (t.inside_differs) {
      while (!none && from < limit &&
             (!starts_with_byte(lead, true, line, from) ||
              (t.runs && !may_end_words_so(lead, line, limit, from, one_end, words_end))))
        ++from;
    } else {
      while (!none && from < limit &&
             (!lead.bytes.test(static_cast<unsigned char>(line[static_cast<std::size_t>(from)])) ||
              (t.runs && !may_end_words_so(lead, line, limit, from, one_end, words_end))))
        ++from;
    }
    none = none || !may_start_from(lead, t.plain, line, limit, pos, from, opts);
    if (!none && t.everywhere) {
      // A pattern whose lead says nothing is judged by its opening's lead,
      // by the same tests.
      const LeadBytes& opening = rx.start_lead();
      if (&opening != &lead)
        none = lacks(opening, KeyBytes(opening), 1) || !may_start_from(opening, line, limit, pos, pos, opts);
    }
  }
  // A first place past the last one asked for: none up to it.
  if (!none && from > last_start) {
    none = true;
    whole_text = false;
  }
  // Compiled when first searched; one that does not compile never matches.
  OnigRegex re = nullptr;
  if (!none && !engine_form(rx, re)) return ONIG_MISMATCH;
  if (!none) limit_search(limit - pos);
  int rc = none ? ONIG_MISMATCH : ONIG_ABORT;  // ONIG_ABORT: not yet decided
  if (!none && by_places) {
    // A pattern that rules out some bytes before its start (a look-behind
    // such as "(?<![-\w])"), or a long one that rules out some bytes after
    // the run of words or blanks there (a name and "(?=\s*=...)"), is tried
    // only at the places its lead allows, where the engine's own search
    // would try it at every place its first byte allows: on a long line of
    // words, most of them. Past so many tries, the rest is searched as one.
    // Each try is at a place the search passes, which the line's scan
    // budget counts, so a line's tries stay within it too.
    const LeadBytes& lead = *known_lead;
    const std::size_t max_tries = 64 + static_cast<std::size_t>(limit - from) / 4;
    std::size_t tries = 0;
    int one_end = -1, words_end = -1;
    const bool apart = lead.inside_differs;
    int s = from;
    for (; s <= last_start; ++s) {
      if (s < limit) {
        const auto b = static_cast<unsigned char>(line[static_cast<std::size_t>(s)]);
        if (!starts_with_byte(lead, apart, line, s) || (b & 0xC0) == 0x80) continue;  // nor inside a character
        // Every place from `pos` before this one fails (it was ruled out or
        // tried): so does this one where an opening repeat goes on from there.
        if (s > pos) {
          const auto before = static_cast<unsigned char>(line[static_cast<std::size_t>(s) - 1]);
          if (lead.repeat.test(before) || (lead.run_repeat.test(before) && lead.run_repeat.test(b))) continue;
        }
        if (!may_end_words_so(lead, line, limit, s, one_end, words_end)) continue;
      } else if (!starts_at_end(lead, line, limit)) {
        rc = ONIG_MISMATCH;
        break;
      }
      const bool anchored = s == pos && (opts & ONIG_OPTION_NOT_BEGIN_POSITION) == 0;
      const bool allowed =
          s > 0 ? (anchored ? lead.after : lead.after_elsewhere)
                      .test(static_cast<unsigned char>(line[static_cast<std::size_t>(s) - 1]))
                : (anchored ? lead.at_text_start : lead.at_text_start_elsewhere);
      if (!allowed) continue;
      if (++tries > max_tries) break;
      const OnigOptionType here = s == pos ? opts : (opts | ONIG_OPTION_NOT_BEGIN_POSITION);
      const int m = engine_match(rx, re, str, end, str + s, region, here, match_param_);
      if (m >= 0) {
        rc = s;
        break;
      }
      if (m != ONIG_MISMATCH) {
        rc = m;  // over the limit
        break;
      }
    }
    if (s > last_start) {
      rc = ONIG_MISMATCH;
      whole_text = last_start >= limit;
    }
    from = s;
  }
  if (!none && rc == ONIG_ABORT) {
    const OnigOptionType here = from == pos ? opts : (opts | ONIG_OPTION_NOT_BEGIN_POSITION);
    rc = engine_search(rx, re, str, end, str + from, region, here, match_param_);
  }
  if (to_end) *to_end = whole_text;
  // What the search read: every start position up to its match (or the last
  // asked for, or the end), and the match.
  const int read_to = rc >= 0 ? region->end[0] : whole_text ? limit : last_start;
  // Over a search limit (or failed): the line's scan stops here.
  if (!count_read(rc, pos, read_to)) return rc < 0 && rc != ONIG_MISMATCH ? rc : ONIG_ABORT;
  return rc >= 0 ? rc : ONIG_MISMATCH;
}

inline int Tokenizer::search_one(const Regex& rx, std::string_view line, int limit, int pos, OnigOptionType opts,
                                 OnigRegion* region, LeadTexts* texts, int last_start, bool* to_end) {
  // The first thing search_led asks, and the answer for most patterns of a
  // list, told without its call: a pattern whose lead is known, searched
  // over the whole line, which lacks from `pos` on a byte every match holds,
  // has none (the read counted as search_led counts it).
  if (quick_search_ && texts && texts->lead && limit == static_cast<int>(line.size()) &&
      texts->keys.last(*texts->lead, last_at_.data()) < pos) {
    if (to_end) *to_end = true;
    return count_read(ONIG_MISMATCH, pos, limit) ? ONIG_MISMATCH : ONIG_ABORT;
  }
  return search_led(rx, line, limit, pos, opts, region, texts, last_start, to_end);
}

bool Tokenizer::find_each(const std::vector<ScanEntry>& list, ScanCache& cache, const Frame& top,
                          std::string_view line, int limit, int pos, int anchor, Found& best, OnigRegion* keep) {
  OnigOptionType opts = ONIG_OPTION_NONE;
  if (pos != anchor) opts |= ONIG_OPTION_NOT_BEGIN_POSITION;
  if (!first_line_) opts |= ONIG_OPTION_NOT_BEGIN_STRING;
  const bool at_anchor = pos == anchor;

  bool any = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    int slot = cache.memo[i];
    if (slot == -2) {
      const Regex* own = list[i].regex;
      slot = cache.memo[i] = own && !own->uses_anchor_g() ? memo_slot(own) : -1;
    }
    if (slot >= 0) {
      // Shared with every list that holds the pattern; its region is copied
      // when it wins, as another list's search may overwrite it.
      // A match of it wins only before the match found so far: it is
      // searched up to there, or on from where it is known to have none.
      SearchMemo& sm = memos_[static_cast<std::size_t>(slot)];
      const int last = best.found() ? best.start - 1 : limit;
      if (const int from = sm.search_from(generation_, limit, pos, last); from >= 0) {
        if (from > last) continue;  // nothing there can win
        if (!sm.region) sm.region = new_region();
        ++cache.searches;
        bool to_end = true;
        const int rc = search_one(*list[i].regex, line, limit, from,
                                  from == pos ? opts : (opts | ONIG_OPTION_NOT_BEGIN_POSITION), sm.region,
                                  &cache.entries[i].texts, last, &to_end);
        if (rc < 0 && rc != ONIG_MISMATCH) {
          sm.generation = 0;
          return false;
        }
        sm.generation = generation_;
        sm.limit = limit;
        if (from == pos) sm.from = pos;  // else on from the stretch it knew of
        sm.start = rc;
        sm.until = rc >= 0 || to_end ? INT_MAX : last;
      }
      if (sm.start < 0) continue;
      if (!best.found() || sm.start < best.start) {
        best.take(list[i], sm.start, sm.region, false, keep, top);
        any = true;
        if (sm.start == pos) break;  // nothing later in the list can win
      }
      continue;
    }
    const ScanEntry& e = list[i];
    const Regex* rx = e.regex;
    if (!rx && e.rule == END_RULE) rx = top.end_regex.get();
    if (!rx) continue;
    // A pattern with \G gives a result that holds on from where it was found
    // only while \G cannot match (the scan is not at the anchor).
    const bool reusable = !rx->uses_anchor_g() || !at_anchor;
    ScanCache::Entry& ce = cache.entries[i];  // per pattern
    // An end pattern with back-references differs from frame to frame: its
    // result is kept with the resolved pattern it belongs to.
    const bool resolved = e.regex == nullptr;
    LeadTexts* texts = resolved ? nullptr : &cache.entries[i].texts;
    int start;
    const OnigRegion* region;
    if (reusable && ce.search_from(cache_generation_, pos, limit) < 0 && (!resolved || ce.resolved.get() == rx)) {
      start = ce.start;
      region = ce.region;
    } else {
      if (!ce.region) ce.region = new_region();
      ++cache.searches;
      const int rc = search_one(*rx, line, limit, pos, opts, ce.region, texts, limit, nullptr);
      if (rc < 0 && rc != ONIG_MISMATCH) {
        ce.generation = 0;
        return false;
      }
      start = rc;
      region = ce.region;
      ce.generation = reusable ? cache_generation_ : 0;
      ce.from = pos;
      ce.start = start;
      if (resolved) ce.resolved = top.end_regex;
    }
    if (start < 0) continue;
    if (!best.found() || start < best.start) {
      best.take(e, start, region, true, keep, top);
      any = true;
      if (start == pos) break;  // nothing later in the list can win
    }
  }
  return any;
}

void Tokenizer::captures(const Grammar* owner, const std::vector<int>& caps, ScopeId base, std::string_view line, int /*limit*/,
                         const OnigRegion* region, int match_end, int depth) {
  if (caps.empty() || !region) return;
  struct Local {
    ScopeId scopes;
    int end;
  };
  Local local[16];
  int nlocal = 0;
  int n = std::min(static_cast<int>(caps.size()), region->num_regs);
  for (int i = 0; i < n; ++i) {
    int id = caps[static_cast<std::size_t>(i)];
    if (id < 0) continue;
    int s = region->beg[i];
    int e = std::min(region->end[i], match_end);
    if (s < 0 || e <= s || e <= last_end_) continue;
    s = std::max(s, last_end_);
    while (nlocal > 0 && local[nlocal - 1].end <= s) {
      produce(local[nlocal - 1].scopes, local[nlocal - 1].end);
      --nlocal;
    }
    ScopeId outer = nlocal > 0 ? local[nlocal - 1].scopes : base;
    produce(outer, s);
    const Rule& cr = owner->rule(id);
    ScopeId named = push_names(outer, cr.name, cr.name_has_refs, line, region);
    if (!owner->patterns(id).empty() && depth < MAX_CAPTURE_DEPTH) {
      ScopeId content = push_names(named, cr.content_name, cr.content_has_refs, line, region);
      // (The stack of each depth is kept for the next capture of that depth.)
      std::vector<Frame>& sub = capture_stacks_[static_cast<std::size_t>(depth)];
      sub.clear();
      sub.push_back(Frame{owner, id, named, content, s, -1, false, false, nullptr});
      // Its own results kept, in the caches of the scans one deeper: what the
      // match's own scan kept (its region among them) stays.
      const std::uint64_t outer = cache_generation_;
      cache_generation_ = (std::uint64_t{1} << 63) | ++capture_scans_;
      scan(line, e, s, s, sub, depth + 1);
      sub.clear();
      cache_generation_ = outer;
      produce(content, e);
      continue;
    }
    if (nlocal < 16) local[nlocal++] = Local{named, e};
    else produce(named, e);
  }
  while (nlocal > 0) {
    produce(local[nlocal - 1].scopes, local[nlocal - 1].end);
    --nlocal;
  }
}

void Tokenizer::check_while(std::string_view line, int& pos, int& anchor) {
  const auto* str = reinterpret_cast<const OnigUChar*>(line.data());
  const OnigUChar* end = str + line.size();
  for (std::size_t i = 0; i < stack_.size(); ++i) {
    Frame& f = stack_[i];
    if (f.grammar->rule(f.rule).kind != RuleKind::BeginWhile) continue;
    const Rule& r = f.grammar->matched(f.rule);
    const Regex* rx = f.end_regex ? f.end_regex.get() : (r.end_regex >= 0 ? &f.grammar->regex(r.end_regex) : nullptr);
    // (Compiled by the engine only when PCRE2 leaves the match to it.)
    OnigRegex re = nullptr;
    const bool compiles = rx && engine_form(*rx, re);
    OnigOptionType opts = ONIG_OPTION_NONE;
    if (pos != anchor) opts |= ONIG_OPTION_NOT_BEGIN_POSITION;
    if (!first_line_) opts |= ONIG_OPTION_NOT_BEGIN_STRING;
    OnigRegion* region = region_at(2 * MAX_CAPTURE_DEPTH + 4);
    // Anchored at the line position (onig_match: a search whose range ends at its
    // start does not honour look-ahead correctly).
    limit_search(static_cast<int>(line.size()) - pos);
    int rc = !compiles ? -1 : engine_match(*rx, re, str, end, str + pos, region, opts, match_param_);
    if (rc < 0 && rc != ONIG_MISMATCH) {
      // Over the search limit: the line is one token in the scopes open now.
      limit_hit_ = true;
      return;
    }
    if (rc < 0) {
      stack_.resize(i);
      kept_below_ = std::min(kept_below_, i);
      return;
    }
    int me = region->end[0];
    captures(f.grammar, r.end_captures, f.name_scopes, line, static_cast<int>(line.size()), region, me, 0);
    produce(f.name_scopes, me);
    pos = me;
    anchor = me;
  }
}

const std::vector<Token>& Tokenizer::tokenize_line(std::string_view line) {
  if (!line_memo_ || line.size() > MAX_LINE_LENGTH) {
    state_ = -1;
    return scan_line(line);
  }
  LineMemo& memo = *line_memo_;
  if (memo.bytes() > memo_bound_) {
    // Full: what was gathered is forgotten (the numbers of states with it).
    memo.clear();
    state_ = -1;
  }
  const int in = memo_state();
  const bool first = first_line_;
  const std::uint64_t h = mix(mix(static_cast<std::uint64_t>(in), first ? 1 : 0), hash_text(line));
  if (const LineMemo::Line* seen = memo.find(h, in, first, line)) {
    tokens_.assign(memo.tokens.begin() + seen->first, memo.tokens.begin() + seen->first + seen->count);
    last_end_ = static_cast<int>(line.size());
    truncated_ = seen->truncated;
    if (seen->out != in) stack_ = memo.states[static_cast<std::size_t>(seen->out)].frames;
    state_ = seen->out;
    first_line_ = false;
    ++memo_hits_;
    return tokens_;
  }
  scan_line(line);
  // Most lines end in the state they began in: that is checked first, before
  // the state is looked up by its hash. The frames under the lowest the
  // line's scan reached are those it began with, only their flags of a begin
  // at the end of a line cleared.
  const LineMemo::State& before = memo.states[static_cast<std::size_t>(in)];
  const bool same = before.frames.size() == stack_.size() && before.first_eol >= kept_below_ &&
                    std::equal(stack_.begin() + static_cast<std::ptrdiff_t>(kept_below_), stack_.end(),
                               before.frames.begin() + static_cast<std::ptrdiff_t>(kept_below_),
                               LineMemo::same_frame);
  state_ = same ? in : memo.intern(stack_);
  memo.add(h, in, first, line, tokens_, truncated_, state_);
  return tokens_;
}

int Tokenizer::memo_state() {
  if (state_ < 0) state_ = line_memo_->intern(stack_);
  return state_;
}

void Tokenizer::set_line_memo(bool on, std::size_t bytes) {
  state_ = -1;
  memo_bound_ = bytes;
  if (!on) line_memo_.reset();
  else if (!line_memo_) line_memo_ = std::make_unique<LineMemo>();
}

std::size_t Tokenizer::memo_bytes() const { return line_memo_ ? line_memo_->bytes() : 0; }

const std::vector<Token>& Tokenizer::scan_line(std::string_view line) {
  ++lines_scanned_here;
  tokens_.clear();
  last_end_ = 0;
  truncated_ = false;
  limit_hit_ = false;
  scanned_ = 0;
  scan_budget_ = SCAN_BUDGET_PER_BYTE * line.size() + SCAN_BUDGET_BASE;
  ++generation_;
  cache_generation_ = generation_;
  if (line.size() > MAX_LINE_LENGTH) {
    truncated_ = true;
    first_line_ = false;
    for (Frame& f : stack_) f.begin_captured_eol = false;
    produce(stack_.back().content_scopes, static_cast<int>(std::min<std::size_t>(line.size(), INT32_MAX)));
    return tokens_;
  }
  if (sanitize_utf8(line, sanitized_)) line = sanitized_;
  kept_below_ = stack_.size();
  last_at_.fill(-1);
  unsigned bytes_met = 0;  // the bits of every byte, or'd
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    last_at_[c] = static_cast<int>(i);
    bytes_met |= c;
  }
  ascii_line_ = ascii_forms_ && (bytes_met & 0x80) == 0;
  line_start_ = line.data();
  wide_line_ = !ascii_line_ && ascii_forms_ && pcre_forms_ && wide_line(line, wide_, to_wide_, from_wide_, &wide_facts_);
  int pos = 0;
  int anchor = stack_.back().begin_captured_eol ? 0 : -1;
  for (Frame& f : stack_) {
    f.enter_pos = -1;
    f.saved_anchor = -1;
    f.begin_captured_eol = false;
  }
  check_while(line, pos, anchor);
  if (stack_.empty()) {  // cannot happen: the root rule is never a while rule
    ScopeId root = push_scope(0, grammar_.scope_name());
    stack_.push_back(Frame{&grammar_, grammar_.root_rule(), root, root, -1, -1, false, false, nullptr});
  }
  scan(line, static_cast<int>(line.size()), pos, anchor, stack_, 0);
  produce(stack_.back().content_scopes, static_cast<int>(line.size()));
  first_line_ = false;
  return tokens_;
}

void Tokenizer::scan(std::string_view line, int limit, int pos, int anchor, std::vector<Frame>& stack,
                     int depth) {
  const std::size_t floor = 1;  // the bottom frame is never popped
  long iterations = 0;
  const long max_iterations = 2000 + 16L * limit;
  int stuck = 0;
  while (pos <= limit) {
    Frame& top = stack.back();
    ScopeId content = top.content_scopes;
    if (limit_hit_) {
      // A search went over its limit (here or in a capture's scan): the rest of
      // the line is one token.
      truncated_ = true;
      produce(content, static_cast<int>(line.size()));
      return;
    }
    if (++iterations > max_iterations || stuck > MAX_STUCK) {
      truncated_ = true;
      produce(content, limit);
      return;
    }
    Found best;
    OnigRegion* keep = region_at(2 * depth);
    if (!top.cache) top.cache = &scan_cache(top.grammar->scan_list(top.rule), top.grammar, top.rule, depth);
    find(*top.cache, top, line, limit, pos, anchor, best, keep);
    if (!grammar_.injections().empty()) {
      // (The lists' searches add no injections' list: `inj` stays valid.)
      const std::span<const int> inj = injections_for(content);
      OnigRegion* alt_keep = region_at(2 * depth + 1);
      for (std::size_t k = 0; k + 1 < inj.size(); k += 2) {
        Found alt;
        ScanCache& icache = scan_cache(grammar_.scan_list(inj[k]), &grammar_, inj[k], depth);
        if (!find(icache, top, line, limit, pos, anchor, alt, alt_keep)) continue;
        if (!best.found() || alt.start < best.start || (alt.start == best.start && inj[k + 1] < 0)) {
          if (alt.region == alt_keep) {
            copy_region(keep, alt_keep);
            alt.region = keep;
          }
          best = alt;
        }
      }
    }
    if (limit_hit_) continue;  // ends the line above
    if (!best.found()) {
      produce(content, limit);
      return;
    }
    int ms = best.start, me = best.end;
    produce(content, ms);
    stuck = me == ms ? stuck + 1 : 0;

    // Steps over one character as plain content, to get past a match that would
    // otherwise repeat at the same place.
    auto step_over = [&](ScopeId scopes) -> bool {
      if (pos >= limit) return false;
      int next = pos + code_point_length(line, pos);
      produce(scopes, next);
      pos = next;
      anchor = -1;
      stuck = 0;
      return true;
    };

    if (best.rule == END_RULE) {
      if (stack.size() <= floor) {  // a frame without an end cannot pop
        produce(content, limit);
        return;
      }
      Frame popped = std::move(stack.back());
      const Rule& r = popped.grammar->matched(popped.rule);
      captures(popped.grammar, r.end_captures, popped.name_scopes, line, limit, best.region, me, depth);
      produce(popped.name_scopes, me);
      stack.pop_back();
      if (depth == 0) kept_below_ = std::min(kept_below_, stack.size());
      if (me == ms && popped.zero_width_begin && popped.enter_pos == ms) {
        // Entered and left at one place without consuming anything: the begin
        // pattern would match here again.
        if (!step_over(stack.back().content_scopes)) return;
        continue;
      }
      anchor = popped.saved_anchor;
      pos = me;
      continue;
    }

    const Rule& r = best.grammar->matched(best.rule);
    if (r.kind == RuleKind::Match) {
      ScopeId named = push_names(content, r.name, r.name_has_refs, line, best.region);
      captures(best.grammar, r.captures, named, line, limit, best.region, me, depth);
      produce(named, me);
      pos = me;
      if (me == ms && !step_over(content)) return;
      continue;
    }

    // Begin/end or begin/while: enter a new frame.
    if (me == ms && top.rule == best.rule && top.grammar == best.grammar && top.enter_pos == me) {
      if (!step_over(content)) return;
      continue;
    }
    if (stack.size() >= MAX_STACK_DEPTH) {
      // Too deep: this region is not entered; go on past its first character.
      truncated_ = true;
      if (!step_over(content)) return;
      continue;
    }
    ScopeId named = push_names(content, r.name, r.name_has_refs, line, best.region);
    captures(best.grammar, r.captures, named, line, limit, best.region, me, depth);
    produce(named, me);
    ScopeId inner = push_names(named, r.content_name, r.content_has_refs, line, best.region);
    std::shared_ptr<Regex> end_regex;
    if (r.end_has_back_refs) {
      std::string source = resolve_back_references(r.end_source, line, best.region->beg, best.region->end,
                                                   best.region->num_regs);
      auto it = dynamic_.find(source);
      if (it == dynamic_.end()) {
        if (dynamic_.size() > 256) dynamic_.clear();
        it = dynamic_.emplace(source, std::make_shared<Regex>(source)).first;
      }
      end_regex = it->second;
    }
    Frame f{best.grammar, best.rule, named, inner, me, anchor, me == ms, me == static_cast<int>(line.size()), std::move(end_regex)};
    stack.push_back(std::move(f));
    anchor = me;
    pos = me;
  }
}

// ---------------------------------------------------------------------------

LineHighlighter::LineHighlighter(const Grammar& grammar, const Theme& theme, std::size_t expected_text)
    : tokenizer_(grammar, expected_text), theme_(theme) {}

void LineHighlighter::know(ScopeId id) {
  if (known_.size() <= static_cast<std::size_t>(id)) known_.resize(static_cast<std::size_t>(id) + 1);
  walk_.clear();
  ScopeId at = id;
  while (at > 0 && !known_[static_cast<std::size_t>(at)].known) {
    walk_.push_back(at);
    at = tokenizer_.scope_parent(at);
  }
  Known below = at > 0 ? known_[static_cast<std::size_t>(at)] : Known{};
  for (auto it = walk_.rbegin(); it != walk_.rend(); ++it) {
    const std::string_view name = tokenizer_.scope_last(*it);
    const std::uint32_t place = name_place_hash(name.data(), name.size());
    const NameFact* fact = named_.find(
        place, [&](const NameFact& f) { return f.data == name.data() && f.size == name.size(); });
    if (!fact)
      fact = &named_.add(place, NameFact{name.data(), static_cast<std::uint32_t>(name.size()), theme_.names(name),
                                         hash_text(name)});
    Known k;
    k.known = true;
    k.named = fact->named;
    k.depth = below.depth == UINT16_MAX ? below.depth : static_cast<std::uint16_t>(below.depth + 1);
    k.key = k.named ? static_cast<std::uint32_t>(mix(below.key, fact->text_hash) >> 32) : below.key;
    known_[static_cast<std::size_t>(*it)] = k;
    below = k;
  }
}

std::uint32_t LineHighlighter::name_place_hash(const char* data, std::size_t size) {
  return static_cast<std::uint32_t>(mix(reinterpret_cast<std::uintptr_t>(data), size) >> 32);
}

bool LineHighlighter::same_named(ScopeId a, ScopeId b) const {
  // The two stacks' named names, innermost first, side by side.
  auto next_named = [this](ScopeId at) {
    while (at > 0 && !known_[static_cast<std::size_t>(at)].named) at = tokenizer_.scope_parent(at);
    return at;
  };
  a = next_named(a);
  b = next_named(b);
  while (a > 0 && b > 0) {
    if (a != b && tokenizer_.scope_last(a) != tokenizer_.scope_last(b)) return false;
    if (a == b) return true;  // the same stack from here down
    a = next_named(tokenizer_.scope_parent(a));
    b = next_named(tokenizer_.scope_parent(b));
  }
  return a == b;
}

int LineHighlighter::style_index(ScopeId id) {
  know(id);
  // The stacks from this one down whose innermost names the theme does not
  // name share the style of the first stack under them that it does (or
  // whose style is known).
  chain_.clear();
  ScopeId at = id;
  while (style_of_[static_cast<std::size_t>(at)] < 0 && at > 0 && !known_[static_cast<std::size_t>(at)].named) {
    chain_.push_back(at);
    at = tokenizer_.scope_parent(at);
  }
  int& index = style_of_[static_cast<std::size_t>(at)];
  if (index < 0) {
    auto add = [this](const TokenStyle& style) {
      const auto found = static_cast<int>(std::find(styles_.begin(), styles_.end(), style) - styles_.begin());
      if (found == static_cast<int>(styles_.size())) styles_.push_back(style);
      return found;
    };
    // Names the theme does not name anywhere in the stack change no item's
    // match, nor how the matches rank (the depths of the others keep their
    // order) as long as no depth reaches the score's bound: the style is that
    // of the named names alone, which stacks that differ only in the others
    // share.
    constexpr std::uint32_t MOST_DEPTH = 255;
    const Known& k = known_[static_cast<std::size_t>(at)];
    if (at > 0 && k.depth <= MOST_DEPTH) {
      const NamedSlot* same = by_named_.find(k.key, [&](const NamedSlot& slot) {
        return slot.key == k.key && same_named(slot.stack, at);
      });
      if (same) {
        index = style_of_[static_cast<std::size_t>(same->stack)];
      } else {
        names_.clear();
        for (ScopeId n = at; n > 0; n = tokenizer_.scope_parent(n))
          if (known_[static_cast<std::size_t>(n)].named) names_.push_back(tokenizer_.scope_last(n));
        std::reverse(names_.begin(), names_.end());
        index = add(theme_.style_for(names_));
        by_named_.add(k.key, NamedSlot{k.key, at});
      }
    } else {
      tokenizer_.scope_names(at, names_);
      index = add(theme_.style_for(names_));
    }
  }
  for (ScopeId below : chain_) style_of_[static_cast<std::size_t>(below)] = index;
  return index;
}

const std::vector<LineHighlighter::Piece>& LineHighlighter::highlight_line(std::string_view line) {
  pieces_.clear();
  for (const Token& t : tokenizer_.tokenize_line(line)) {
    auto id = static_cast<std::size_t>(t.scopes);
    if (style_of_.size() <= id) style_of_.resize(id + 1, -1);
    if (style_of_[id] < 0) style_index(t.scopes);
    auto style_id = static_cast<std::uint32_t>(style_of_[id]);
    if (!pieces_.empty() && pieces_.back().end == t.start && pieces_.back().style_id == style_id)
      pieces_.back().end = t.end;
    else
      pieces_.push_back(Piece{t.start, t.end, styles_[style_id], style_id});
  }
  return pieces_;
}

}  // namespace vorn::textmate
