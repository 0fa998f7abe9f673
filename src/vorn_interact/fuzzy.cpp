#include "vorn_interact/fuzzy.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <limits>

#include "vorn/utf8.h"

namespace vorn_interact::fuzzy {
namespace {

constexpr std::int64_t UNREACHABLE = -(std::int64_t{1} << 61);

bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0d);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_separator(char32_t c) {
  switch (c) {
    case '(': case ',': case '-': case '.': case '/': case ':': case '[': case '\\': case '_':
      return true;
    default:
      return false;
  }
}

bool is_upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return c >= 0xC0 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_lower(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

// The full lower-case mapping of `c` (one to three code points) packed into
// one number, 21 bits a code point, so that equal mappings give equal keys.
std::uint64_t folded(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED)) return c;
  UChar source[2];
  int32_t length = 0;
  UBool error = false;
  U16_APPEND(source, length, 2, static_cast<UChar32>(c), error);
  if (error) return c;
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strToLower(lowered, 8, source, length, "", &status);
  if (U_FAILURE(status) || n > 8) return c;
  std::uint64_t key = 0;
  int shift = 0;
  for (int32_t i = 0; i < n && shift < 63;) {
    UChar32 cp;
    U16_NEXT(lowered, i, n, cp);
    key |= static_cast<std::uint64_t>(cp) << shift;
    shift += 21;
  }
  return key;
}

void decode(std::string_view text, std::vector<char32_t>& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    out.push_back(c);
  }
}

struct Term {
  bool sensitive = false;
  std::vector<std::uint64_t> keys;
};

// The pattern's terms, split at runs of white space.
std::vector<Term> terms_of(std::string_view pattern) {
  std::vector<char32_t> cps;
  decode(pattern, cps);
  std::vector<Term> terms;
  for (std::size_t i = 0; i < cps.size();) {
    if (is_space(cps[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < cps.size() && !is_space(cps[end])) ++end;
    Term term;
    term.sensitive = std::any_of(cps.begin() + i, cps.begin() + end, is_upper);
    for (std::size_t k = i; k < end; ++k) term.keys.push_back(term.sensitive ? cps[k] : folded(cps[k]));
    terms.push_back(std::move(term));
    i = end;
  }
  return terms;
}

int bonus_at(const char32_t* cps, std::size_t i) {
  if (i == 0) return 8;
  const char32_t before = cps[i - 1];
  if (is_space(before) || is_separator(before)) return 8;
  if (is_lower(before) && is_upper(cps[i])) return 7;
  return 0;
}

// Scratch space of one thread, reused from call to call.
struct Scratch {
  std::vector<char32_t> cps;
  std::vector<std::uint64_t> folded;
  std::vector<std::int8_t> bonuses;
  std::vector<std::int64_t> score;
  std::vector<std::uint32_t> back;
  std::vector<std::uint64_t> raw;
  std::vector<std::size_t> greedy;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Matches a pattern's terms against one candidate.
class Matcher {
 public:
  Matcher(const std::vector<Term>& terms, Scratch& s) : terms_(terms), s_(s) {}

  std::optional<Match> run(std::string_view candidate) {
    Match match;
    if (terms_.empty()) return match;
    decode(candidate, s_.cps);
    const std::size_t n = s_.cps.size();
    raw_ready_ = folded_ready_ = bonuses_ready_ = false;
    for (const Term& term : terms_) {
      const std::size_t m = term.keys.size();
      if (m > n) return std::nullopt;
      const std::uint64_t* keys = keys_for(term);
      // Greedy pass: the leftmost occurrence of each term character in turn.
      auto& greedy = s_.greedy;
      greedy.clear();
      for (std::size_t j = 0; j < n && greedy.size() < m; ++j) {
        if (keys[j] == term.keys[greedy.size()]) greedy.push_back(j);
      }
      if (greedy.size() < m) return std::nullopt;
      const std::int8_t* bonus = bonuses();
      if (n > MAX_CELLS || m * n > MAX_CELLS) {
        match.score += path_score(greedy, bonus);
        match.positions.insert(match.positions.end(), greedy.begin(), greedy.end());
      } else {
        align(term, keys, bonus, greedy.front(), match);
      }
    }
    std::sort(match.positions.begin(), match.positions.end());
    match.positions.erase(std::unique(match.positions.begin(), match.positions.end()),
                          match.positions.end());
    return match;
  }

  std::size_t length() const { return s_.cps.size(); }

 private:
  const std::uint64_t* keys_for(const Term& term) {
    const std::size_t n = s_.cps.size();
    if (term.sensitive) {
      // The code points themselves, widened in place of the folded keys.
      if (!raw_ready_) {
        s_.raw.resize(n);
        for (std::size_t j = 0; j < n; ++j) s_.raw[j] = s_.cps[j];
        raw_ready_ = true;
      }
      return s_.raw.data();
    }
    if (!folded_ready_) {
      s_.folded.resize(n);
      for (std::size_t j = 0; j < n; ++j) s_.folded[j] = folded(s_.cps[j]);
      folded_ready_ = true;
    }
    return s_.folded.data();
  }

  const std::int8_t* bonuses() {
    if (!bonuses_ready_) {
      const std::size_t n = s_.cps.size();
      s_.bonuses.resize(n);
      for (std::size_t j = 0; j < n; ++j) s_.bonuses[j] = static_cast<std::int8_t>(bonus_at(s_.cps.data(), j));
      bonuses_ready_ = true;
    }
    return s_.bonuses.data();
  }

  static std::int64_t path_score(const std::vector<std::size_t>& p, const std::int8_t* bonus) {
    std::int64_t score = 16 + bonus[p[0]];
    for (std::size_t k = 1; k < p.size(); ++k) {
      const std::size_t d = p[k] - p[k - 1];
      score += bonus[p[k]] + (d == 1 ? 24 : 15 - static_cast<std::int64_t>(d));
    }
    return score;
  }

  // The optimal alignment of one term (rows: term characters, columns:
  // candidate characters). Cells left of the first occurrence of the term's
  // first character are unreachable in every row, so the table starts there.
  void align(const Term& term, const std::uint64_t* keys, const std::int8_t* bonus,
             std::size_t first, Match& match) {
    const std::size_t m = term.keys.size();
    const std::size_t n = s_.cps.size();
    const std::size_t w = n - first;  // columns first..n-1
    auto& S = s_.score;
    auto& B = s_.back;
    S.assign(m * w, UNREACHABLE);
    B.resize(m * w);
    for (std::size_t c = 0; c < w; ++c) {
      if (keys[first + c] == term.keys[0]) S[c] = 16 + bonus[first + c];
    }
    for (std::size_t r = 1; r < m; ++r) {
      const std::int64_t* above = &S[(r - 1) * w];
      std::int64_t* row = &S[r * w];
      std::uint32_t* brow = &B[r * w];
      const std::uint64_t want = term.keys[r];
      std::int64_t best = UNREACHABLE;
      std::size_t best_col = 0;
      for (std::size_t c = 1; c < w; ++c) {
        if (c >= 2) {
          const std::int64_t v = above[c - 2];
          if (v > UNREACHABLE) {
            const std::int64_t gain = v + static_cast<std::int64_t>(c - 2);
            if (best == UNREACHABLE || gain > best) {
              best = gain;
              best_col = c - 2;
            }
          }
        }
        if (keys[first + c] != want) continue;
        const std::int64_t adjacent = above[c - 1];
        const bool has_adjacent = adjacent > UNREACHABLE;
        const bool has_gap = best != UNREACHABLE;
        if (!has_adjacent && !has_gap) continue;
        const std::int64_t a = has_adjacent ? adjacent + 8 : UNREACHABLE;
        const std::int64_t g = has_gap ? best - static_cast<std::int64_t>(c) - 1 : UNREACHABLE;
        if (has_adjacent && (!has_gap || a >= g)) {
          row[c] = a + 16 + bonus[first + c];
          brow[c] = static_cast<std::uint32_t>(c - 1);
        } else {
          row[c] = g + 16 + bonus[first + c];
          brow[c] = static_cast<std::uint32_t>(best_col);
        }
      }
    }
    const std::int64_t* last = &S[(m - 1) * w];
    std::size_t end = 0;
    std::int64_t top = UNREACHABLE;
    for (std::size_t c = 0; c < w; ++c) {
      if (last[c] > top) {
        top = last[c];
        end = c;
      }
    }
    // The greedy pass found a match, so the last row has a reachable cell.
    match.score += top;
    const std::size_t at = match.positions.size();
    match.positions.resize(at + m);
    std::size_t c = end;
    for (std::size_t r = m; r-- > 0;) {
      match.positions[at + r] = first + c;
      if (r > 0) c = B[r * w + c];
    }
  }

  const std::vector<Term>& terms_;
  Scratch& s_;
  bool raw_ready_ = false;
  bool folded_ready_ = false;
  bool bonuses_ready_ = false;
};

}  // namespace

int bonus(std::span<const char32_t> candidate, std::size_t index) {
  if (index >= candidate.size()) return 0;
  return bonus_at(candidate.data(), index);
}

std::optional<Match> fuzzy(std::string_view pattern, std::string_view candidate) {
  const std::vector<Term> terms = terms_of(pattern);
  Matcher matcher(terms, scratch());
  return matcher.run(candidate);
}

Ranked rank(std::string_view pattern, std::span<const std::string_view> candidates) {
  const std::vector<Term> terms = terms_of(pattern);
  Ranked out;
  if (terms.empty()) {
    out.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) out.emplace_back(i, Match{});
    return out;
  }
  struct Kept {
    std::size_t index;
    std::size_t length;
    Match match;
  };
  std::vector<Kept> kept;
  Matcher matcher(terms, scratch());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (auto match = matcher.run(candidates[i])) kept.push_back({i, matcher.length(), std::move(*match)});
  }
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.match.score != b.match.score) return a.match.score > b.match.score;
    if (a.length != b.length) return a.length < b.length;
    return a.index < b.index;
  });
  out.reserve(kept.size());
  for (Kept& k : kept) out.emplace_back(k.index, std::move(k.match));
  return out;
}

}  // namespace vorn_interact::fuzzy
