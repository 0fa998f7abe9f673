#include "vorn_interact/fuzzy.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <exception>
#include <thread>

#include "vorn/threads.h"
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

// Calls `each(index, c)` for each code point of `text` (a malformed byte is
// one U+FFFD), until it returns false.
template <typename Each>
void each_code_point(std::string_view text, Each&& each) {
  std::size_t index = 0;
  for (std::size_t i = 0; i < text.size(); ++index) {
    char32_t c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) ++i;
    else i += vorn::utf8::decode(text, i, c);
    if (!each(index, c)) return;
  }
}

void decode(std::string_view text, std::vector<char32_t>& out) {
  out.clear();
  out.reserve(text.size());
  each_code_point(text, [&](std::size_t, char32_t c) {
    out.push_back(c);
    return true;
  });
}

struct Term {
  bool sensitive = false;
  bool ascii = false;  // every key below 0x80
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
    term.ascii = std::all_of(term.keys.begin(), term.keys.end(), [](std::uint64_t k) { return k < 0x80; });
    terms.push_back(std::move(term));
    i = end;
  }
  return terms;
}

// The bonus of character `c` after `before` (none at the start).
int bonus_after(bool start, char32_t before, char32_t c) {
  if (start || is_space(before) || is_separator(before)) return 8;
  if (is_lower(before) && is_upper(c)) return 7;
  return 0;
}

int bonus_at(const char32_t* cps, std::size_t i) { return bonus_after(i == 0, i == 0 ? 0 : cps[i - 1], cps[i]); }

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

  // The score of `candidate`, its positions appended to `positions` (sorted,
  // without repeats); none when a term does not match (`positions` is then
  // as it was).
  std::optional<std::int64_t> run(std::string_view candidate, std::vector<std::size_t>& positions) {
    length_ = 0;
    if (terms_.empty()) return std::int64_t{0};
    if (!may_match(candidate)) return std::nullopt;
    // A candidate of more characters than any table takes is placed by the
    // greedy pass alone, read as it goes: nothing is kept a character (its
    // code points, keys and bonuses would take thirteen bytes a byte).
    if (candidate.size() > MAX_CELLS) {
      length_ = characters(candidate);
      if (length_ > MAX_CELLS) return run_greedy(candidate, positions);
    }
    decode(candidate, s_.cps);
    const std::size_t n = s_.cps.size();
    length_ = n;
    const std::size_t at = positions.size();
    std::int64_t score = 0;
    raw_ready_ = folded_ready_ = bonuses_ready_ = false;
    for (const Term& term : terms_) {
      const std::size_t m = term.keys.size();
      if (m > n) return fail(positions, at);
      const std::uint64_t* keys = keys_for(term);
      // Greedy pass: the leftmost occurrence of each term character in turn.
      auto& greedy = s_.greedy;
      greedy.clear();
      for (std::size_t j = 0; j < n && greedy.size() < m; ++j) {
        if (keys[j] == term.keys[greedy.size()]) greedy.push_back(j);
      }
      if (greedy.size() < m) return fail(positions, at);
      if (m == 1) {
        // One character: the table has one row, whose best cell is the
        // occurrence with the highest bonus (the earliest among equals).
        std::size_t best = greedy.front();
        int top = bonus_at(s_.cps.data(), best);
        for (std::size_t j = best + 1; j < n && top < 8; ++j) {
          if (keys[j] != term.keys[0]) continue;
          const int b = bonus_at(s_.cps.data(), j);
          if (b > top) {
            top = b;
            best = j;
          }
        }
        score += 16 + top;
        positions.push_back(best);
        continue;
      }
      const std::int8_t* bonus = bonuses();
      if (m * n > MAX_CELLS) {
        score += path_score(greedy, bonus);
        positions.insert(positions.end(), greedy.begin(), greedy.end());
      } else {
        score += align(term, keys, bonus, greedy.front(), positions);
      }
    }
    merge_terms(positions, at);
    return score;
  }

  std::size_t length() const { return length_; }

 private:
  static std::optional<std::int64_t> fail(std::vector<std::size_t>& positions, std::size_t at) {
    positions.resize(at);
    return std::nullopt;
  }

  // The positions the terms added from `at` on, sorted, each once (terms may
  // claim the same characters).
  void merge_terms(std::vector<std::size_t>& positions, std::size_t at) const {
    if (terms_.size() < 2) return;
    std::sort(positions.begin() + static_cast<std::ptrdiff_t>(at), positions.end());
    positions.erase(std::unique(positions.begin() + static_cast<std::ptrdiff_t>(at), positions.end()),
                    positions.end());
  }

  // What a path's character scores beyond its bonus: the first 16, a next
  // one 24 right after the one before, else less the farther it lies.
  static std::int64_t step_score(bool first, std::size_t gap) {
    return first ? 16 : gap == 1 ? 24 : 15 - static_cast<std::int64_t>(gap);
  }

  static std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    each_code_point(text, [&](std::size_t, char32_t) { return ++n, true; });
    return n;
  }

  // `run` for a candidate of `length_` characters, each term placed by the
  // greedy pass and scored along its path, as for a longer term.
  std::optional<std::int64_t> run_greedy(std::string_view candidate, std::vector<std::size_t>& positions) {
    const std::size_t at = positions.size();
    std::int64_t score = 0;
    for (const Term& term : terms_) {
      const std::size_t m = term.keys.size();
      if (m > length_) return fail(positions, at);
      std::size_t found = 0, last = 0;
      char32_t before = 0;
      each_code_point(candidate, [&](std::size_t j, char32_t c) {
        const std::uint64_t key = term.sensitive ? c : folded(c);
        if (key == term.keys[found]) {
          score += bonus_after(j == 0, before, c) + step_score(found == 0, j - last);
          positions.push_back(j);
          last = j;
          ++found;
        }
        before = c;
        return found < m;
      });
      if (found < m) return fail(positions, at);
    }
    merge_terms(positions, at);
    return score;
  }

  // False when a byte scan proves that some term of ASCII characters cannot
  // match: its characters do not occur in order. Only an ASCII candidate
  // proves it for a term that ignores case, since a few other characters
  // fold to ASCII letters (the Kelvin sign to k). Each character is looked
  // for with memchr (in both cases for a letter that ignores case), so the
  // scan runs at memory speed over the many candidates that fail it.
  bool may_match(std::string_view candidate) const {
    std::optional<bool> ascii;
    for (const Term& term : terms_) {
      if (!term.ascii) continue;
      if (!term.sensitive) {
        if (!ascii) ascii = all_ascii(candidate);
        if (!*ascii) continue;
      }
      const char* at = candidate.data();
      const char* const end = at + candidate.size();
      for (const std::uint64_t key : term.keys) {
        const char c = static_cast<char>(key);
        const char* hit = find_byte(at, end, c);
        if (!term.sensitive && c >= 'a' && c <= 'z') {
          if (const char* upper = find_byte(at, hit != nullptr ? hit : end, static_cast<char>(c - 32))) hit = upper;
        }
        if (hit == nullptr) return false;
        at = hit + 1;
      }
    }
    return true;
  }

  // memchr over [from, to); an empty range (an empty candidate's data may be
  // null) finds nothing without a call.
  static const char* find_byte(const char* from, const char* to, char c) {
    if (from == to) return nullptr;
    return static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(to - from)));
  }

  static bool all_ascii(std::string_view text) {
    std::size_t i = 0;
    std::uint64_t bits = 0;
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      bits |= word;
    }
    for (; i < text.size(); ++i) bits |= static_cast<unsigned char>(text[i]);
    return (bits & 0x8080808080808080ULL) == 0;
  }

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
    std::int64_t score = 0;
    for (std::size_t k = 0; k < p.size(); ++k) score += bonus[p[k]] + step_score(k == 0, k == 0 ? 0 : p[k] - p[k - 1]);
    return score;
  }

  // The optimal alignment of one term (rows: term characters, columns:
  // candidate characters). Cells left of the first occurrence of the term's
  // first character are unreachable in every row, so the table starts there.
  std::int64_t align(const Term& term, const std::uint64_t* keys, const std::int8_t* bonus, std::size_t first,
                     std::vector<std::size_t>& positions) {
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
    const std::size_t at = positions.size();
    positions.resize(at + m);
    std::size_t c = end;
    for (std::size_t r = m; r-- > 0;) {
      positions[at + r] = first + c;
      if (r > 0) c = B[r * w + c];
    }
    return top;
  }

  const std::vector<Term>& terms_;
  Scratch& s_;
  std::size_t length_ = 0;  // of the last candidate run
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
  Match match;
  const std::optional<std::int64_t> score = matcher.run(candidate, match.positions);
  if (!score) return std::nullopt;
  match.score = *score;
  return match;
}

namespace {

// One match found by a ranking worker: its positions lie in the worker's
// pool, so that no match allocates until the result is built.
struct Kept {
  std::int64_t score;
  std::uint32_t length;
  std::uint32_t count;  // positions
  std::size_t index;
  std::size_t from;  // first position in the pool
};

bool better(const Kept& a, const Kept& b) { return ranks_before(a, b); }

struct Share {
  std::vector<Kept> kept;
  std::vector<std::size_t> pool;
};

// Rankings of this many candidates or more are split between threads.
constexpr std::size_t PARALLEL_FROM = 16384;
constexpr std::size_t PER_THREAD = 8192;

std::size_t workers_for(std::size_t n) {
  if (n < PARALLEL_FROM) return 1;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min({cores, std::size_t{8}, n / PER_THREAD}));
}

// Runs `work(w)` for w in [0, count): on this thread alone, or on count - 1
// more threads. A thread that cannot be started leaves its work to this one.
// The first failure of any part (running out of memory, say) is thrown here
// once every thread has ended.
template <typename Work>
void parallel(std::size_t count, Work work) {
  std::vector<std::thread> threads;
  std::vector<std::size_t> here{0};
  std::vector<std::exception_ptr> failures(count);
  threads.reserve(count);
  here.reserve(count);
  for (std::size_t w = 1; w < count; ++w) {
    try {
      threads.push_back(vorn::start_thread([&work, &failure = failures[w], w] {
        try {
          work(w);
        } catch (...) {
          failure = std::current_exception();
        }
      }));
    } catch (...) {
      here.push_back(w);
    }
  }
  try {
    for (std::size_t w : here) work(w);
  } catch (...) {
    failures[0] = std::current_exception();
  }
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

thread_local std::size_t candidates_ranked_here = 0;

// The matches of the candidates picked by `at` (position k of [0, n) names
// the input index `at(k)`), ranked.
template <typename Candidates, typename At>
Ranked rank_some(const std::vector<Term>& terms, const Candidates& candidates, std::size_t n, At at,
                 bool positions = true, std::vector<Key>* keys = nullptr, std::vector<std::size_t>* order = nullptr) {
  candidates_ranked_here += n;
  const std::size_t count = workers_for(n);
  // The workers' lists are kept for the next ranking on this thread: large
  // fresh blocks cost a page fault a page.
  thread_local std::vector<Share> kept_shares;
  std::vector<Share>& shares = kept_shares;
  if (shares.size() < count) shares.resize(count);
  parallel(count, [&](std::size_t w) {
    Share& share = shares[w];
    share.kept.clear();
    share.pool.clear();
    Matcher matcher(terms, scratch());
    const std::size_t begin = n * w / count, end = n * (w + 1) / count;
    for (std::size_t k = begin; k < end; ++k) {
      const std::size_t index = at(k);
      const std::size_t from = share.pool.size();
      if (const auto score = matcher.run(candidates[index], share.pool)) {
        share.kept.push_back({*score, static_cast<std::uint32_t>(std::min<std::size_t>(matcher.length(), UINT32_MAX)),
                              static_cast<std::uint32_t>(share.pool.size() - from), index, from});
        // Positions no one asked for are not kept.
        if (!positions) share.pool.resize(from);
      }
    }
    std::sort(share.kept.begin(), share.kept.end(), better);
  });
  // The sorted shares merged: (score, length, index) orders every pair, so
  // the result is that of one sort of all matches.
  struct Ref {
    const Kept* kept;
    std::uint32_t share;
  };
  std::size_t total = 0;
  for (std::size_t w = 0; w < count; ++w) total += shares[w].kept.size();
  auto merge = [&](auto&& take) {
    std::vector<std::size_t> heads(count, 0);
    for (std::size_t i = 0; i < total; ++i) {
      std::size_t pick = count;
      for (std::size_t w = 0; w < count; ++w) {
        if (heads[w] == shares[w].kept.size()) continue;
        if (pick == count || better(shares[w].kept[heads[w]], shares[pick].kept[heads[pick]])) pick = w;
      }
      take(i, shares[pick].kept[heads[pick]++], pick);
    }
  };
  // Without positions each match is written out as it is merged.
  if (order) {
    order->reserve(total);
    merge([&](std::size_t, const Kept& k, std::size_t) { order->push_back(k.index); });
    return {};
  }
  if (keys) {
    keys->reserve(total);
    merge([&](std::size_t, const Kept& k, std::size_t) { keys->push_back({k.score, k.length, k.index}); });
    return {};
  }
  Ranked out(total);
  if (!positions) {
    merge([&](std::size_t i, const Kept& k, std::size_t) {
      out[i].first = k.index;
      out[i].second.score = k.score;
    });
    return out;
  }
  thread_local std::vector<Ref> kept_merged;
  std::vector<Ref>& merged = kept_merged;
  merged.clear();
  merged.reserve(total);
  merge([&](std::size_t, const Kept& k, std::size_t w) { merged.push_back({&k, static_cast<std::uint32_t>(w)}); });
  const std::size_t builders = workers_for(total);
  parallel(builders, [&](std::size_t w) {
    for (std::size_t i = total * w / builders, end = total * (w + 1) / builders; i < end; ++i) {
      const Kept& k = *merged[i].kept;
      const std::size_t* p = shares[merged[i].share].pool.data() + k.from;
      out[i].first = k.index;
      out[i].second.score = k.score;
      out[i].second.positions.assign(p, p + k.count);
    }
  });
  return out;
}

}  // namespace

std::size_t candidates_ranked_on_thread() { return candidates_ranked_here; }

namespace {

// The indices of `within` below the candidate count, ascending, no repeats.
std::vector<std::size_t> picked_of(std::size_t count, std::span<const std::size_t> within) {
  std::vector<std::size_t> picked;
  picked.reserve(within.size());
  for (std::size_t i : within)
    if (i < count) picked.push_back(i);
  std::sort(picked.begin(), picked.end());
  picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
  return picked;
}

Ranked everything(std::size_t count, const std::size_t* picked) {
  Ranked out;
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k) out.emplace_back(picked ? picked[k] : k, Match{});
  return out;
}

Ranked ranked(std::string_view pattern, std::span<const std::string_view> candidates,
              const std::span<const std::size_t>* within, bool positions) {
  const std::vector<Term> terms = terms_of(pattern);
  if (!within) {
    if (terms.empty()) return everything(candidates.size(), nullptr);
    return rank_some(terms, candidates, candidates.size(), [](std::size_t k) { return k; }, positions);
  }
  const std::vector<std::size_t> picked = picked_of(candidates.size(), *within);
  if (terms.empty()) return everything(picked.size(), picked.data());
  return rank_some(terms, candidates, picked.size(), [&](std::size_t k) { return picked[k]; }, positions);
}

}  // namespace

Ranked rank(std::string_view pattern, std::span<const std::string_view> candidates) {
  return ranked(pattern, candidates, nullptr, true);
}

Ranked rank_within(std::string_view pattern, std::span<const std::string_view> candidates,
                   std::span<const std::size_t> within) {
  return ranked(pattern, candidates, &within, true);
}

bool blank(std::string_view pattern) { return terms_of(pattern).empty(); }

namespace {

// Candidates read through a function.
struct Through {
  const TextOf* text;
  std::string_view operator[](std::size_t i) const { return (*text)(i); }
};

}  // namespace

std::vector<std::size_t> rank_order(std::string_view pattern, std::size_t count, const TextOf& text,
                                    const std::vector<std::size_t>* within) {
  const std::vector<Term> terms = terms_of(pattern);
  const Through candidates{&text};
  std::vector<std::size_t> order;
  if (!within) {
    if (terms.empty()) {
      order.resize(count);
      for (std::size_t k = 0; k < count; ++k) order[k] = k;
      return order;
    }
    rank_some(terms, candidates, count, [](std::size_t k) { return k; }, false, nullptr, &order);
    return order;
  }
  const std::vector<std::size_t> picked = picked_of(count, *within);
  if (terms.empty()) return picked;
  rank_some(terms, candidates, picked.size(), [&](std::size_t k) { return picked[k]; }, false, nullptr, &order);
  return order;
}

std::vector<Key> rank_keys(std::string_view pattern, std::span<const std::string_view> candidates) {
  const std::vector<Term> terms = terms_of(pattern);
  std::vector<Key> keys;
  if (terms.empty()) {
    keys.reserve(candidates.size());
    for (std::size_t k = 0; k < candidates.size(); ++k) keys.push_back({0, 0, k});
    return keys;
  }
  rank_some(terms, candidates, candidates.size(), [](std::size_t k) { return k; }, false, &keys);
  return keys;
}

Ranked rank_scores(std::string_view pattern, std::span<const std::string_view> candidates,
                   const std::vector<std::size_t>* within) {
  if (!within) return ranked(pattern, candidates, nullptr, false);
  const std::span<const std::size_t> some(*within);
  return ranked(pattern, candidates, &some, false);
}

}  // namespace vorn_interact::fuzzy
