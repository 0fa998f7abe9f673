/*
 * Turns selector text into flat node tables and scores those tables against a scope stack. A
 * recursive-descent parser fills the path, group and node vectors of one Selector, whose nodes
 * refer to their contents by index. Matching goes from alternatives to operand nodes, recurses
 * through groups, and passes scores back up. Path parts are kept twice, as segments and as
 * dot-joined text at the same indices; an empty joined text sends the comparison to the segments
 * instead.
 */
#include "vorn/textmate/selector.h"

#include <algorithm>
#include <cstring>

namespace vorn::textmate {

namespace {

// '*', '^', ':' and '.' count as name characters here. '-' does not, because it also means
// exclusion; parse_operand lets it back in inside a name.
bool is_scope_char(char c) {
  return !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '|' ||
           c == '(' || c == ')' || c == '&' || c == '-' || c == '>');
}

// Empty segments are dropped, so "a..b" gives {"a", "b"} and "." gives no segments.
std::vector<std::string> split_segments(std::string_view name) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) dot = name.size();
    if (dot > start) out.emplace_back(name.substr(start, dot - start));
    start = dot + 1;
  }
  return out;
}

// Packs the per-part (depth, segments) pairs into one comparable number: the
// deepest-matched part in the highest bits.
constexpr int PART_BITS = 12;
// Five parts of 12 bits take 60 bits, which fits the 64-bit score; raising either constant must
// keep the product within 64.
constexpr int MAX_PARTS = 5;

}  // namespace

// Compares whole segments: {"a", "*"} matches "a.b.c", but not "a", where pos is 2 after the first
// segment and already past the end. A part with no segments matches any scope.
bool scope_part_matches(const std::vector<std::string>& part, std::string_view scope) {
  std::size_t pos = 0;
  for (const std::string& seg : part) {
    if (pos > scope.size()) return false;
    std::size_t dot = scope.find('.', pos);
    if (dot == std::string_view::npos) dot = scope.size();
    std::string_view have = scope.substr(pos, dot - pos);
    if (seg != "*" && have != seg) return false;
    pos = dot + 1;
  }
  return true;
}

namespace {

// scope_part_matches for a part without "*", given as its segments joined by
// dots: the scope starts with them, up to its end or a dot.
bool joined_part_matches(const std::string& joined, std::string_view scope) {
  // The cheap tests first (the end falls on a dot or the end of the scope, the
  // last letters agree): most scopes tried fail one of them.
  const std::size_t n = joined.size();
  // `joined` must not be empty, since n - 1 would wrap; callers send empty texts to
  // scope_part_matches. With "string", "string.quoted" passes because scope[6] is a dot, while
  // "strings" fails there.
  return scope.size() >= n && (scope.size() == n || scope[n] == '.') && scope[n - 1] == joined[n - 1] &&
         std::memcmp(scope.data(), joined.data(), n - 1) == 0;
}

}  // namespace

class SelectorParser {
 public:
  SelectorParser(std::string_view text, Selector& out) : s_(text), out_(out) {}

  bool run() {
    out_.alternatives_ = parse_alternatives();
    skip_ws();
    // Text left over is an error too: in "a)" the parse stops at the ')' with pos_ short of the
    // end.
    return ok_ && pos_ == s_.size();
  }

 private:
  void skip_ws() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
  }

  // Serves the top level and the inside of parentheses alike. It stops at a ')' without consuming
  // it, leaving the caller to decide whether one was expected.
  std::vector<Selector::Alternative> parse_alternatives() {
    std::vector<Selector::Alternative> alts;
    while (true) {
      skip_ws();
      Selector::Alternative alt;
      // The prefix has to be taken before operands are read, because 'L' and ':' would otherwise
      // be read as part of a name.
      if (pos_ + 1 < s_.size() && s_[pos_ + 1] == ':' && (s_[pos_] == 'L' || s_[pos_] == 'R' || s_[pos_] == 'B')) {
        alt.priority = s_[pos_] == 'L' ? -1 : (s_[pos_] == 'R' ? 1 : 0);
        pos_ += 2;
      }
      bool negated = false;
      while (true) {
        skip_ws();
        if (pos_ >= s_.size()) break;
        char c = s_[pos_];
        // The sign holds for the next operand only. Operands that merely follow each other, as in
        // "a (b)", are joined just as with '&'.
        if (c == '-') {
          negated = true;
          ++pos_;
          continue;
        }
        if (c == '&') {
          negated = false;
          ++pos_;
          continue;
        }
        if (c == ',' || c == '|' || c == ')') break;
        int node = parse_operand();
        if (node < 0) break;
        alt.operands.emplace_back(negated, node);
        negated = false;
      }
      // An alternative without operands is dropped, so "a," parses like "a" and blank text leaves
      // the list empty.
      if (!alt.operands.empty()) alts.push_back(std::move(alt));
      skip_ws();
      if (pos_ < s_.size() && (s_[pos_] == ',' || s_[pos_] == '|')) {
        ++pos_;
        continue;
      }
      return alts;
    }
  }

  int parse_operand() {
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == '(') {
      ++pos_;
      // Bounds the recursion: a 33rd nested parenthesis fails the parse. ok_ is never set back to
      // true, so the failure survives the unwinding.
      if (++depth_ > 32) {
        ok_ = false;
        return -1;
      }
      auto alts = parse_alternatives();
      --depth_;
      skip_ws();
      if (pos_ >= s_.size() || s_[pos_] != ')') {
        ok_ = false;
        return -1;
      }
      ++pos_;
      // Stored after the recursion has returned, so inner groups come before the group holding
      // them and the index is taken from the final position.
      out_.groups_.push_back(std::move(alts));
      out_.nodes_.emplace_back(true, static_cast<int>(out_.groups_.size() - 1));
      return static_cast<int>(out_.nodes_.size() - 1);
    }
    std::vector<std::vector<std::string>> parts;
    while (true) {
      skip_ws();
      if (pos_ < s_.size() && s_[pos_] == '>') {  // child combinator: read as descendant
        ++pos_;
        continue;
      }
      std::size_t start = pos_;
      while (pos_ < s_.size() && is_scope_char(s_[pos_])) ++pos_;
      // A '-' inside a name ("meta.tag.sgml.doctype-html") belongs to the name when
      // it is not preceded by a space.
      while (pos_ < s_.size() && s_[pos_] == '-' && pos_ > start && pos_ + 1 < s_.size() &&
             is_scope_char(s_[pos_ + 1])) {
        ++pos_;
        while (pos_ < s_.size() && is_scope_char(s_[pos_])) ++pos_;
      }
      if (pos_ == start) break;
      std::string_view name = s_.substr(start, pos_ - start);
      if (name != "^") parts.push_back(split_segments(name));
      // The blanks after a name are skipped only to see whether another part or a '>' follows. In
      // "a - b" neither does, so the path ends after "a" and the '-' is left for
      // parse_alternatives.
      std::size_t save = pos_;
      skip_ws();
      if (pos_ >= s_.size() || !is_scope_char(s_[pos_])) {
        if (pos_ < s_.size() && s_[pos_] == '>') continue;
        pos_ = save;
        break;
      }
    }
    if (parts.empty()) {
      // Having no parts is accepted at the end or before a separator or ')'. Anything else, such
      // as the '(' in "> (a)", is an error.
      if (pos_ < s_.size() && s_[pos_] != ',' && s_[pos_] != '|' && s_[pos_] != ')') ok_ = false;
      return -1;
    }
    // One entry is added here for each one added to paths_ below, and one text per part, so both
    // vectors share their indices.
    std::vector<std::string>& joined = out_.joined_.emplace_back();
    for (const std::vector<std::string>& part : parts) {
      std::string& text = joined.emplace_back();
      // The text stays empty but keeps its place, which marks the part for segment-wise
      // comparison.
      if (std::find(part.begin(), part.end(), "*") != part.end()) continue;
      for (const std::string& seg : part) {
        if (!text.empty()) text += '.';
        text += seg;
      }
    }
    out_.paths_.push_back(std::move(parts));
    out_.nodes_.emplace_back(false, static_cast<int>(out_.paths_.size() - 1));
    return static_cast<int>(out_.nodes_.size() - 1);
  }

  std::string_view s_;
  Selector& out_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool ok_ = true;
};

Result<Selector, std::string> Selector::parse(std::string_view text) {
  Selector sel;
  SelectorParser parser(text, sel);
  // On failure the partly filled selector is discarded and only the message is returned.
  if (!parser.run()) return err("invalid scope selector \"" + std::string(text) + "\"");
  return sel;
}

// paths_ also holds the paths inside groups and behind '-', so a scope that matters only to an
// exclusion is reported as well.
bool Selector::names(std::string_view scope) const {
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    for (std::size_t k = 0; k < paths_[i].size(); ++k) {
      const std::string& text = joined_[i][k];
      if (text.empty() ? scope_part_matches(paths_[i][k], scope) : joined_part_matches(text, scope)) return true;
    }
  }
  return false;
}

// The views in `joined` point into joined_ and last only as long as this selector's texts do; the
// segments in `wild` are copies.
void Selector::parts(std::vector<std::string_view>& joined, std::vector<std::vector<std::string>>& wild) const {
  for (std::size_t i = 0; i < paths_.size(); ++i)
    for (std::size_t k = 0; k < paths_[i].size(); ++k) {
      if (joined_[i][k].empty()) wild.push_back(paths_[i][k]);
      else joined.push_back(joined_[i][k]);
    }
}

std::optional<SelectorScore> Selector::match_node(int node, ScopePath path, const int* runs) const {
  auto [is_group, index] = nodes_[static_cast<std::size_t>(node)];
  if (is_group) {
    // Only the score leaves a group; a priority prefix written inside the parentheses has no
    // effect on the result.
    auto m = match_alternatives(groups_[static_cast<std::size_t>(index)], path, runs);
    if (!m) return std::nullopt;
    return m->score;
  }
  const auto& parts = paths_[static_cast<std::size_t>(index)];
  const auto& joined = joined_[static_cast<std::size_t>(index)];
  // Greedy from the innermost scope: each part, right to left, takes the deepest
  // scope still available, which gives the best score. A part that fails on a
  // name fails on the rest of its run too.
  SelectorScore score = 0;
  // Signed, because running past the outermost scope is seen as j going below zero.
  std::ptrdiff_t j = static_cast<std::ptrdiff_t>(path.size()) - 1;
  int packed = 0;
  for (std::size_t k = parts.size(); k-- > 0;) {
    const std::string& text = joined[k];
    while (j >= 0 && !(text.empty() ? scope_part_matches(parts[k], path[static_cast<std::size_t>(j)])
                                    : joined_part_matches(text, path[static_cast<std::size_t>(j)])))
      j = runs ? runs[j] - 1 : j - 1;
    if (j < 0) return std::nullopt;
    // Parts beyond the fifth from the right must still match but add nothing to the score.
    if (packed < MAX_PARTS) {
      SelectorScore depth = std::min<SelectorScore>(static_cast<SelectorScore>(j + 1), 255);
      SelectorScore segs = std::min<SelectorScore>(parts[k].size(), 15);
      // For "source string.quoted" on a stack of three, with the parts at depths 3 and 1, the
      // right part gives (3 << 4) | 2 = 50 at bit 48 and the left one (1 << 4) | 1 = 17 at bit 36.
      // The caps of 255 and 15 keep each field within its 8 and 4 bits.
      score |= ((depth << 4) | segs) << (PART_BITS * (MAX_PARTS - 1 - packed));
      ++packed;
    }
    // A scope is used up by the part it matched, so "a a" needs two matching scopes.
    --j;
  }
  return score == 0 ? 1 : score;
}

std::optional<SelectorMatch> Selector::match_alternatives(const std::vector<Alternative>& alts, ScopePath path,
                                                          const int* runs) const {
  std::optional<SelectorMatch> best;
  for (const Alternative& alt : alts) {
    std::optional<SelectorScore> score;
    bool ok = true;
    for (auto [negated, node] : alt.operands) {
      auto m = match_node(node, path, runs);
      if (negated) {
        if (m) {
          ok = false;
          break;
        }
      } else {
        if (!m) {
          ok = false;
          break;
        }
        // Later positive operands must match too, but do not change the score.
        if (!score) score = *m;
      }
    }
    if (!ok) continue;
    // An alternative of exclusions alone ("- comment") matches everything else.
    SelectorScore s = score.value_or(1);
    // The comparison is strict, so among equal scores the earliest alternative wins and supplies
    // the priority. A score of 1 loses to that of any path, whose first packed part starts at bit
    // 48.
    if (!best || s > best->score) best = SelectorMatch{s, alt.priority};
  }
  return best;
}

// Takes the innermost part of each alternative's first positive operand: "source.python string,
// comment.line" gives "string" and "comment".
std::vector<std::string> Selector::required_heads() const {
  std::vector<std::string> heads;
  for (const Alternative& alt : alternatives_) {
    const std::vector<std::vector<std::string>>* parts = nullptr;
    for (auto [negated, node] : alt.operands) {
      if (negated) continue;
      auto [is_group, index] = nodes_[static_cast<std::size_t>(node)];
      if (!is_group) parts = &paths_[static_cast<std::size_t>(index)];
      break;
    }
    // One alternative without a usable head (only exclusions, a group first, or a leading "*")
    // empties the whole result, as the heads of the others would no longer cover every match.
    if (!parts || parts->back().empty() || parts->back()[0] == "*") return {};
    heads.push_back(parts->back()[0]);
  }
  return heads;
}

std::optional<SelectorMatch> Selector::match(ScopePath path) const {
  return match_alternatives(alternatives_, path, nullptr);
}

std::optional<SelectorMatch> Selector::match(ScopePath path, const int* runs) const {
  return match_alternatives(alternatives_, path, runs);
}

}  // namespace vorn::textmate
