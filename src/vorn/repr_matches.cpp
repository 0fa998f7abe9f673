#include "vorn/repr_matches.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vorn/highlighter.h"
#include "vorn/interrupt.h"
#include "vorn/repr_patterns.h"
#include "vorn/utf8.h"

namespace vorn::highlighter {

namespace {

// The starts one search tries before Ctrl+C is asked again.
constexpr std::size_t REPR_STRETCH = std::size_t{1} << 20;
// Matches taken between two looks at Ctrl+C.
constexpr std::size_t REPR_MATCHES_BETWEEN_POLLS = 1024;

// The offset of the first character boundary at or after `at`.
std::size_t repr_boundary(std::string_view s, std::size_t at) {
  while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
  return std::min(at, s.size());
}

bool repr_ascii_word(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The repr patterns compiled for the scanners: the alternatives of the last
// one each by itself (with the number of groups before it in the whole
// pattern), and the run of a tag's name.
struct ReprPieces {
  struct Alternative {
    Regex regex;
    std::uint32_t groups_before = 0;
    // Where every match holds one of `anchors` at most `reach` bytes past its
    // start, only the starts just before each such byte are tried.
    std::array<bool, 256> anchors{};
    std::size_t reach = 0;  // 0: none
    std::optional<char> single_anchor{};  // the anchor, when there is one only
    bool call = false;  // a name before "(": found from the "("
  };
  std::vector<Alternative> alternatives;
  std::optional<Regex> tag_name;
  std::optional<Regex> call_character;
  bool ok = false;
};

// The anchor bytes and reach of the alternatives that have them: the first
// separator of an address or identifier lies a few digits past its start, and
// a complex number ends in "j".
void set_anchors(ReprPieces::Alternative& alt) {
  struct Known {
    std::string_view group;
    std::string_view anchors;
    std::size_t reach;
  };
  static constexpr Known KNOWN[] = {
      {"ipv4", ".", 3}, {"ipv6", ":", 4}, {"eui64", "-:.", 4}, {"eui48", "-:.", 4}, {"uuid", "-", 8},
      {"number_complex", "j", std::string_view::npos},
  };
  const std::vector<NamedGroup>& groups = alt.regex.named_groups();
  if (groups.empty()) return;
  if (groups.front().name == "call") {
    alt.call = true;
    return;
  }
  for (const Known& known : KNOWN) {
    if (groups.front().name != known.group) continue;
    for (const char c : known.anchors) alt.anchors[static_cast<unsigned char>(c)] = true;
    if (known.anchors.size() == 1) alt.single_anchor = known.anchors[0];
    alt.reach = known.reach;
  }
}

const ReprPieces& repr_pieces() {
  static const ReprPieces pieces = [] {
    ReprPieces out;
    std::uint32_t groups = 0;
    for (const std::string_view source : top_level_alternatives(repr_patterns::REPR_PATTERNS[3])) {
      auto compiled = Regex::compile(source);
      if (!compiled.ok()) return out;
      const std::uint32_t count = compiled.value().group_count();
      ReprPieces::Alternative alt{std::move(compiled).value()};
      alt.groups_before = groups;
      set_anchors(alt);
      out.alternatives.push_back(std::move(alt));
      groups += count;
    }
    auto name = Regex::compile(R"re([-\w.:|]*+)re");
    if (!name.ok()) return out;
    out.tag_name = std::move(name).value();
    auto character = Regex::compile(R"re([\w.])re");
    if (!character.ok()) return out;
    out.call_character = std::move(character).value();
    // The pieces stand for the compiled patterns only when they number the
    // groups alike.
    const std::span<const Regex> whole = repr_patterns();
    out.ok = whole.size() == repr_patterns::REPR_PATTERNS.size() && groups == whole[3].group_count();
    return out;
  }();
  return pieces;
}

}  // namespace

struct ReprMatchIter::State {
  std::string_view subject;
  std::size_t pattern = 0;
  std::size_t at = 0;  // where the next search begins
  std::optional<std::size_t> last_end;
  std::size_t taken = 0;
  ByteRange current;
  bool done = false;

  // The tag: from the first "<" before the last ">" to that ">".
  std::size_t last_close = std::string_view::npos;
  std::size_t name_end = 0;

  // The name before "=" and the brackets: searches of the whole pattern.
  std::optional<RegexSearch> search;
  // One character of a call's name.
  std::optional<RegexSearch> character;

  // The alternatives: each one's next match from `known_from` on, kept
  // until a match before it reaches past its start.
  struct Alternative {
    RegexSearch search;
    const ReprPieces::Alternative* piece;
    std::uint32_t groups_before;
    std::uint32_t groups;
    std::size_t scanned = 0;  // no match of it starts in [at, scanned)
    bool has_match = false;
    std::size_t match_start = 0;
    bool exhausted = false;  // none starts at or after `scanned`
  };
  std::vector<Alternative> alternatives;
  std::size_t chosen = 0;

  bool failed = false;

  // The start of the alternative's first match at or after `from`, or npos.
  std::size_t next_start(Alternative& alt, std::size_t from) {
    if (alt.has_match) {
      if (alt.match_start >= from) return alt.match_start;
      alt.has_match = false;
    }
    if (alt.exhausted) return std::string_view::npos;
    std::size_t begin = std::max(alt.scanned, from);
    if (alt.piece->call || alt.piece->reach != 0) return next_anchored(alt, begin);
    for (;;) {
      const std::size_t last = std::min(subject.size(), begin + REPR_STRETCH);
      if (const std::optional<std::size_t> start = search_once(alt, begin, last)) return *start;
      if (last >= subject.size()) {
        alt.exhausted = true;
        alt.scanned = subject.size();
        return std::string_view::npos;
      }
      begin = repr_boundary(subject, last + 1);
      alt.scanned = begin;
      interrupt::poll();
    }
  }

  // One search of `alt` over the starts first..last: the start of the match it
  // keeps; npos, with `failed` set, when the engine gave up; nothing when
  // there is no match there.
  std::optional<std::size_t> search_once(Alternative& alt, std::size_t first, std::size_t last) {
    if (alt.search.find(first, last)) {
      alt.has_match = true;
      alt.match_start = alt.search.range().start;
      alt.scanned = alt.match_start;
      return alt.match_start;
    }
    if (alt.search.failed()) {
      failed = true;
      return std::string_view::npos;
    }
    return std::nullopt;
  }

  // next_start for an alternative found from its anchor bytes: the starts
  // tried for each anchor are those after the last anchor and within reach
  // (for a call, just the start of the name before the "(").
  std::size_t next_anchored(Alternative& alt, std::size_t begin) {
    const ReprPieces::Alternative& piece = *alt.piece;
    const std::size_t size = subject.size();
    std::size_t polled = begin;
    for (;;) {
      std::size_t anchor = begin;
      if (piece.call) {
        anchor = subject.find('(', begin);
      } else if (piece.single_anchor) {
        anchor = subject.find(*piece.single_anchor, begin);
      } else {
        while (anchor < size && !piece.anchors[static_cast<unsigned char>(subject[anchor])]) ++anchor;
      }
      if (anchor == std::string_view::npos || anchor >= size) {
        alt.exhausted = true;
        alt.scanned = size;
        return std::string_view::npos;
      }
      if (anchor - polled >= REPR_STRETCH) {
        interrupt::poll();
        polled = anchor;
      }
      std::size_t first = begin;
      std::size_t last = anchor;
      if (piece.call) {
        first = call_name_start(begin, anchor);
        last = first;
      } else if (piece.reach != std::string_view::npos && anchor - begin > piece.reach) {
        first = repr_boundary(subject, anchor - piece.reach);
      }
      if (const std::optional<std::size_t> start = search_once(alt, first, last)) return *start;
      begin = repr_boundary(subject, anchor + 1);
      alt.scanned = begin;
    }
  }

  // Where the run of word characters and dots that ends at `end` begins, not
  // before `begin`.
  std::size_t call_name_start(std::size_t begin, std::size_t end) {
    std::size_t at = end;
    while (at > begin) {
      const auto c = static_cast<unsigned char>(subject[at - 1]);
      if (c < 0x80) {
        if (!repr_ascii_word(c) && c != '.') break;
        --at;
        continue;
      }
      std::size_t lead = at - 1;
      while (lead > begin && (static_cast<unsigned char>(subject[lead]) & 0xC0) == 0x80) --lead;
      if (!character->find(lead, lead) || character->range().start != lead) break;
      at = lead;
    }
    return at;
  }

  // The next match of the tag pattern at or after `from`.
  std::optional<ByteRange> next_tag(std::size_t from) {
    if (last_close == std::string_view::npos || from > last_close) return std::nullopt;
    const std::size_t open = subject.find('<', from);
    if (open == std::string_view::npos || open > last_close) return std::nullopt;
    if (!search->find(open + 1, open + 1)) {
      if (search->failed()) failed = true;
      return std::nullopt;
    }
    name_end = std::min(search->range().end, last_close);
    return ByteRange{open, last_close + 1};
  }

  // The next match of `name=value`: the name ends where an "=" is, so each
  // "=" is looked at with the characters just before it.
  std::optional<ByteRange> next_attribute(std::size_t from) {
    std::size_t equals = from;
    for (std::size_t seen = 1;; ++seen) {
      if (seen % REPR_MATCHES_BETWEEN_POLLS == 0) interrupt::poll();
      equals = subject.find('=', equals);
      if (equals == std::string_view::npos) return std::nullopt;
      // The name is one to fifty word characters (of up to four bytes each).
      std::size_t begin = equals;
      for (std::size_t chars = 0; begin > from && chars < 50;) {
        const auto c = static_cast<unsigned char>(subject[begin - 1]);
        if (c < 0x80 && !repr_ascii_word(c)) break;
        --begin;
        if ((c & 0xC0) != 0x80) ++chars;
      }
      begin = repr_boundary(subject, begin);
      if (begin < equals) {
        if (search->find(begin, equals - 1)) return search->range();
        if (search->failed()) {
          failed = true;
          return std::nullopt;
        }
      }
      ++equals;
    }
  }

  // The next bracket.
  std::optional<ByteRange> next_brace(std::size_t from) {
    static constexpr std::array<bool, 256> BRACES = [] {
      std::array<bool, 256> out{};
      for (const char c : std::string_view("[]{}()")) out[static_cast<unsigned char>(c)] = true;
      return out;
    }();
    for (std::size_t i = from; i < subject.size(); ++i) {
      if (BRACES[static_cast<unsigned char>(subject[i])]) return ByteRange{i, i + 1};
      if ((i & (REPR_STRETCH - 1)) == REPR_STRETCH - 1) interrupt::poll();
    }
    return std::nullopt;
  }

  std::optional<ByteRange> next_alternative(std::size_t from) {
    std::size_t best = std::string_view::npos;
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      const std::size_t start = next_start(alternatives[i], from);
      if (failed) return std::nullopt;
      if (start < best) {
        best = start;
        chosen = i;
      }
    }
    if (best == std::string_view::npos) return std::nullopt;
    return alternatives[chosen].search.range();
  }

  std::optional<ByteRange> find(std::size_t from) {
    switch (pattern) {
      case 0: return next_tag(from);
      case 1: return next_attribute(from);
      case 2: return next_brace(from);
      default: return next_alternative(from);
    }
  }
};

ReprMatchIter::ReprMatchIter(std::size_t pattern, std::string_view subject) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.subject = subject;
  s.pattern = pattern;
  const ReprPieces& pieces = repr_pieces();
  if (pattern >= repr_patterns::REPR_PATTERNS.size() || !pieces.ok || !utf8::is_valid(subject)) {
    failed_ = true;
    s.done = true;
    return;
  }
  const std::span<const Regex> whole = repr_patterns();
  switch (pattern) {
    case 0:
      s.last_close = subject.rfind('>');
      s.search.emplace(*pieces.tag_name, subject);
      break;
    case 1: s.search.emplace(whole[1], subject); break;
    case 2: break;
    default:
      s.alternatives.reserve(pieces.alternatives.size());
      for (const ReprPieces::Alternative& alt : pieces.alternatives)
        s.alternatives.push_back({RegexSearch(alt.regex, subject), &alt, alt.groups_before, alt.regex.group_count()});
      s.character.emplace(*pieces.call_character, subject);
      break;
  }
}

ReprMatchIter::~ReprMatchIter() = default;

bool ReprMatchIter::next() {
  State& s = *state_;
  while (!s.done) {
    if (s.at > s.subject.size()) break;
    if (++s.taken % REPR_MATCHES_BETWEEN_POLLS == 0) interrupt::poll();
    const std::optional<ByteRange> found = s.find(s.at);
    if (s.failed) {
      failed_ = true;
      break;
    }
    if (!found) break;
    s.current = *found;
    if (found->empty()) {
      // As MatchIter: step over one whole character; an empty match where
      // the last one ended is passed over.
      s.at = repr_boundary(s.subject, found->end + 1);
      if (s.last_end && *s.last_end == found->end) continue;
    } else {
      s.at = found->end;
    }
    s.last_end = found->end;
    return true;
  }
  s.done = true;
  return false;
}

ByteRange ReprMatchIter::range() const { return state_->current; }

std::optional<ByteRange> ReprMatchIter::group(std::uint32_t number) const {
  const State& s = *state_;
  if (number == 0) return s.current;
  switch (s.pattern) {
    case 0:
      switch (number) {
        case 1: return ByteRange{s.current.start, s.current.start + 1};
        case 2: return ByteRange{s.current.start + 1, s.name_end};
        case 3: return ByteRange{s.name_end, s.current.end - 1};
        case 4: return ByteRange{s.current.end - 1, s.current.end};
        default: return std::nullopt;
      }
    case 1: return s.search->group(number);
    case 2: return number == 1 ? std::optional<ByteRange>(s.current) : std::nullopt;
    default: {
      const State::Alternative& alt = s.alternatives[s.chosen];
      if (number <= alt.groups_before || number > alt.groups_before + alt.groups) return std::nullopt;
      return alt.search.group(number - alt.groups_before);
    }
  }
}

std::vector<std::string_view> top_level_alternatives(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t depth = 0, begin = 0, i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '[') {
      i = regex_class_end(p, i);
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if (c == '|' && depth == 0) {
      out.push_back(p.substr(begin, i - begin));
      begin = i + 1;
    }
    ++i;
  }
  out.push_back(p.substr(std::min(begin, p.size())));
  return out;
}

}  // namespace vorn::highlighter
