#pragma once
// vorn_interact::fuzzy: the one fuzzy matcher every filtering component uses.
//
// `fuzzy` scores one candidate against a pattern and says which characters
// matched (code-point indices); `rank` scores a sequence of candidates and
// orders the matches best first (score, then shorter, then earlier). The
// pattern is split into terms at white space; each term is aligned on its own
// against the whole candidate, case-sensitive when it holds an upper-case
// letter and compared on full lower-case mappings otherwise. Both functions
// are pure and safe to call from any number of threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <iterator>
#include <utility>
#include <vector>

namespace vorn_interact::fuzzy {

struct Match {
  std::int64_t score = 0;
  // Ascending code-point indices of the matched characters, no repeats.
  std::vector<std::size_t> positions;

  bool operator==(const Match&) const = default;
};

// The largest table (term length times candidate length) aligned optimally;
// a larger term is placed by the greedy pass.
inline constexpr std::size_t MAX_CELLS = 1'048'576;

std::optional<Match> fuzzy(std::string_view pattern, std::string_view candidate);

// The boundary bonus of the character at `index`: 8 at the start or after
// white space or a separator, 7 on a camel-case hump, else 0 (also 0 for an
// index past the end).
int bonus(std::span<const char32_t> candidate, std::size_t index);

using Ranked = std::vector<std::pair<std::size_t, Match>>;

// The matching candidates as (input index, match), best first; a blank pattern
// keeps every candidate in input order.
// Large sequences are ranked on several threads; the order is the same.
Ranked rank(std::string_view pattern, std::span<const std::string_view> candidates);
// `rank` over only the candidates whose indices are in `within` (indices past
// the end are ignored): when a query extends an earlier one, only the earlier
// matches can match it.
Ranked rank_within(std::string_view pattern, std::span<const std::string_view> candidates,
                   std::span<const std::size_t> within);
// `rank` (or `rank_within` when `within` is given) with every match's
// positions left empty: the same order and scores, for a list that finds the
// positions of the few rows it draws with `fuzzy`.
Ranked rank_scores(std::string_view pattern, std::span<const std::string_view> candidates,
                   const std::vector<std::size_t>* within = nullptr);

// Whether the pattern has no terms (empty or only white space): it keeps
// every candidate, in input order.
bool blank(std::string_view pattern);

// A match's place in a ranking: the higher score first, then the shorter
// candidate (in characters as compared), then the earlier index.
struct Key {
  std::int64_t score = 0;
  std::uint32_t length = 0;
  std::size_t index = 0;
};
// That order, of anything holding a key's three fields.
template <typename K>
bool ranks_before(const K& a, const K& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.length != b.length) return a.length < b.length;
  return a.index < b.index;
}
inline bool before(const Key& a, const Key& b) { return ranks_before(a, b); }
// The keys of the matching candidates, best first (`rank`'s order): the
// rankings of several runs of candidates, their indices made one sequence,
// sort with `before` into the ranking of all of them.
std::vector<Key> rank_keys(std::string_view pattern, std::span<const std::string_view> candidates);
// How many candidates the rankings of the calling thread have looked at so
// far (for tests of what a ranking does again).
std::size_t candidates_ranked_on_thread();

// The text of candidate `i`, for a ranking over texts not held as views
// (called from several threads at once).
using TextOf = std::function<std::string_view(std::size_t)>;
// The indices of the matching candidates among `count` (or among those in
// `within`), best first: `rank_scores`'s order without scores, the least a
// long list needs to hold.
std::vector<std::size_t> rank_order(std::string_view pattern, std::size_t count, const TextOf& text,
                                    const std::vector<std::size_t>* within = nullptr);

// Any sequence of strings, or of anything `text` turns into a string (kept for
// the call when it makes a new one) or a view of one.
template <typename Range, typename Text>
Ranked rank(std::string_view pattern, const Range& candidates, Text text) {
  using Made = std::decay_t<decltype(text(*std::begin(candidates)))>;
  std::vector<std::string> owned;
  std::vector<std::string_view> views;
  if constexpr (requires { candidates.size(); }) views.reserve(candidates.size());
  if constexpr (std::is_same_v<Made, std::string> &&
                !std::is_lvalue_reference_v<decltype(text(*std::begin(candidates)))>) {
    for (const auto& candidate : candidates) owned.push_back(text(candidate));
    for (const std::string& s : owned) views.emplace_back(s);
  } else {
    for (const auto& candidate : candidates) views.emplace_back(text(candidate));
  }
  return rank(pattern, std::span<const std::string_view>(views));
}

template <typename Range>
Ranked rank(std::string_view pattern, const Range& candidates) {
  return rank(pattern, candidates, [](const auto& c) { return std::string_view(c); });
}

}  // namespace vorn_interact::fuzzy
