// vorn::textmate::selector: TextMate scope selectors.
//
// A selector is a comma (or '|') separated list of alternatives; each alternative
// is a conjunction of operands joined by '&' and '-' (exclusion); an operand is a
// descendant path "source.python string" or a parenthesised selector. A path part
// matches a scope when its dot-separated segments are a prefix of the scope's ("*"
// matches any one segment); the parts of a path must match scopes of the stack in
// order, not necessarily adjacent. An alternative may start with "L:" or "R:"
// (injection priority, left or right of the normal patterns).
//
// Matching yields a score: the path part matched deepest in the stack counts
// first (its depth, then its number of segments), then the part before it, and so
// on, so a deeper and longer match outranks a shallower or shorter one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"

namespace vorn::textmate {

// A scope stack as names, outermost first.
using ScopePath = std::span<const std::string_view>;

// Higher is better; 0 is never produced by a match.
using SelectorScore = std::uint64_t;

struct SelectorMatch {
  SelectorScore score = 0;
  // -1 for "L:", 1 for "R:", 0 otherwise (of the alternative that matched).
  int priority = 0;
};

class Selector {
 public:
  Selector() = default;

  // Parses a selector; an empty text gives a selector that matches nothing.
  static Result<Selector, std::string> parse(std::string_view text);

  // The best match of any alternative against the stack, or none.
  std::optional<SelectorMatch> match(ScopePath path) const;
  // The same, with `runs[j]` the first place of the run of equal names that
  // holds place j (a stack of nested regions of one kind repeats a name many
  // times over): a part that fails on a name is not tried on its repeats.
  std::optional<SelectorMatch> match(ScopePath path, const int* runs) const;

  bool empty() const { return alternatives_.empty(); }

  // First segments of which at least one must begin a scope of any stack this
  // selector matches; empty when there is no such set (then any stack may match).
  std::vector<std::string> required_heads() const;
  // Whether some part of some path of the selector matches `scope`. When
  // none does, the selector matches a stack with `scope` on top as it
  // matches the stack under it, with the same score.
  bool names(std::string_view scope) const;
  // Every part of every path, for names(): the parts without "*" as their
  // segments joined by dots to `joined` (views of the selector's own
  // texts), the others' segments to `wild`.
  void parts(std::vector<std::string_view>& joined, std::vector<std::vector<std::string>>& wild) const;

  // Parsed form (public for the parser; treat as opaque).
  struct Node;
  struct Alternative {
    int priority = 0;
    // Operands with their sign: the first positive operand gives the score.
    std::vector<std::pair<bool, int>> operands;  // (negated, node index)
  };

 private:
  friend class SelectorParser;
  std::optional<SelectorMatch> match_alternatives(const std::vector<Alternative>& alts, ScopePath path,
                                                  const int* runs) const;
  std::optional<SelectorScore> match_node(int node, ScopePath path, const int* runs) const;

  std::vector<Alternative> alternatives_;
  // Nodes: a path (list of parts, each a list of segments) or a group.
  std::vector<std::vector<std::vector<std::string>>> paths_;  // for path nodes
  // Per path node, per part: its segments joined by dots, compared with a
  // scope's start at once; empty for a part with a "*" segment.
  std::vector<std::vector<std::string>> joined_;
  std::vector<std::vector<Alternative>> groups_;              // for group nodes
  std::vector<std::pair<bool, int>> nodes_;                   // (is_group, index)
};

// Whether the selector part `part` (segments) matches `scope` by prefix.
bool scope_part_matches(const std::vector<std::string>& part, std::string_view scope);

}  // namespace vorn::textmate
