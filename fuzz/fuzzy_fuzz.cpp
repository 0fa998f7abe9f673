// The fuzzy matcher on arbitrary pattern and candidate pairs (the input split
// at its first NUL byte, the pattern first): a match exists exactly when every
// term's greedy pass succeeds, and its positions are ascending, unique and
// inside the candidate's code points. A blank pattern scores 0 with no
// positions, and ranking the candidate alone (with or without positions)
// agrees with matching it. The candidate's lines ranked as a list: by order
// alone, and by keys ranked in two parts and sorted together, the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/utf8.h"
#include "vorn_interact/fuzzy.h"

namespace {

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    out.push_back(c);
  }
  return out;
}

// Whether `term` can be found, in order, among the candidate's characters:
// the same test as the matcher's, restated over code points with an exact
// comparison (ASCII letters folded when the term has no capital; only terms
// of ASCII characters are judged).
bool greedy_finds(const std::vector<char32_t>& term, const std::vector<char32_t>& candidate,
                  bool& judged) {
  bool upper = false, plain = true;
  for (char32_t c : term) {
    if (c >= 'A' && c <= 'Z') upper = true;
    if (c >= 0x80) plain = false;
  }
  judged = plain;
  auto fold = [&](char32_t c) -> char32_t {
    if (upper || c >= 0x80) return c;
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  };
  std::size_t k = 0;
  for (char32_t c : candidate) {
    if (k < term.size() && fold(c) == term[k]) ++k;
  }
  return k == term.size();
}

bool is_blank(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0d) || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view pattern = input.substr(0, cut == std::string_view::npos ? input.size() : cut);
  const std::string_view candidate = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  const auto match = vorn_interact::fuzzy::fuzzy(pattern, candidate);
  const std::vector<char32_t> cand = code_points(candidate);
  const std::vector<char32_t> pat = code_points(pattern);

  // The terms, split at white space; judged only when all are plain ASCII.
  std::vector<std::vector<char32_t>> terms;
  for (std::size_t i = 0; i < pat.size();) {
    if (is_blank(pat[i])) {
      ++i;
      continue;
    }
    std::vector<char32_t> term;
    while (i < pat.size() && !is_blank(pat[i])) term.push_back(pat[i++]);
    terms.push_back(std::move(term));
  }
  bool ascii = true;
  for (char32_t c : cand) ascii = ascii && c < 0x80;
  bool all_judged = true, all_found = true;
  for (const auto& term : terms) {
    bool judged = false;
    if (!greedy_finds(term, cand, judged)) all_found = false;
    all_judged = all_judged && judged;
  }
  // A character outside ASCII may fold onto an ASCII letter (the Kelvin sign
  // onto k): a miss is judged only on an ASCII candidate.
  if (all_judged && (all_found || ascii)) FUZZ_CHECK(match.has_value() == all_found);
  if (terms.empty()) {
    FUZZ_CHECK(match.has_value() && match->score == 0 && match->positions.empty());
  }
  if (match) {
    const auto& p = match->positions;
    for (std::size_t i = 0; i < p.size(); ++i) {
      FUZZ_CHECK(p[i] < cand.size());
      if (i > 0) FUZZ_CHECK(p[i - 1] < p[i]);
    }
  }
  // Behind a run of more characters than any table takes, the candidate is
  // read as it goes: a term found among its characters is found, positions
  // ascend inside it (a pattern without the run's character). Only for about
  // one short input in 512 (by a hash of it): the run is a megabyte to read.
  if (size <= 256 && std::hash<std::string_view>{}(input) % 512 == 0 &&
      pattern.find('\x01') == std::string_view::npos) {
    std::string longer(vorn_interact::fuzzy::MAX_CELLS + 1, '\x01');
    longer.append(candidate);
    const auto far = vorn_interact::fuzzy::fuzzy(pattern, longer);
    if (all_judged && (all_found || ascii)) FUZZ_CHECK(far.has_value() == all_found);
    if (far) {
      const auto& p = far->positions;
      for (std::size_t i = 0; i < p.size(); ++i) {
        FUZZ_CHECK(p[i] < longer.size() - candidate.size() + cand.size());
        if (i > 0) FUZZ_CHECK(p[i - 1] < p[i]);
      }
    }
  }
  const std::string_view one[] = {candidate};
  const auto ranked = vorn_interact::fuzzy::rank(pattern, std::span<const std::string_view>(one));
  FUZZ_CHECK(ranked.size() == (match ? 1u : 0u));
  if (match) FUZZ_CHECK(ranked[0].second == *match);
  // Ranked without positions: the same score, no positions.
  const auto scored = vorn_interact::fuzzy::rank_scores(pattern, std::span<const std::string_view>(one));
  FUZZ_CHECK(scored.size() == ranked.size());
  if (match) FUZZ_CHECK(scored[0].second.score == match->score && scored[0].second.positions.empty());

  // The candidate's lines as a list: the order alone, and the keys of its two
  // halves ranked apart and then sorted together, give the ranking of all.
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = candidate.find('\n', start);
    lines.push_back(candidate.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::span<const std::string_view> all(lines);
  const auto whole = vorn_interact::fuzzy::rank(pattern, all);
  const vorn_interact::fuzzy::TextOf text = [&](std::size_t i) { return lines[i]; };
  const std::vector<std::size_t> order = vorn_interact::fuzzy::rank_order(pattern, lines.size(), text);
  FUZZ_CHECK(order.size() == whole.size());
  for (std::size_t i = 0; i < order.size(); ++i) FUZZ_CHECK(order[i] == whole[i].first);
  if (vorn_interact::fuzzy::blank(pattern)) {
    FUZZ_CHECK(order.size() == lines.size());
    for (std::size_t i = 0; i < order.size(); ++i) FUZZ_CHECK(order[i] == i);
  }
  const std::size_t half = lines.size() / 2;
  std::vector<vorn_interact::fuzzy::Key> keys = vorn_interact::fuzzy::rank_keys(pattern, all.first(half));
  for (vorn_interact::fuzzy::Key key : vorn_interact::fuzzy::rank_keys(pattern, all.subspan(half))) {
    key.index += half;
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end(), vorn_interact::fuzzy::before);
  FUZZ_CHECK(keys.size() == whole.size());
  for (std::size_t i = 0; i < keys.size(); ++i)
    FUZZ_CHECK(keys[i].index == whole[i].first && keys[i].score == whole[i].second.score);
  return 0;
}
