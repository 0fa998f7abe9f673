// vorn_ext::data::select::jsonpath: the strict JSONPath dialect of the
// selector registry.
//
// Grammar: an optional root `$` (or a bare first key), then steps: `.key`,
// `.*`, `..key`, `..*`, `..[...]` and brackets holding a comma-separated union
// of quoted names, `*`, indexes, slices `start:end:step` and filters `?expr`.
// Filters compare current-node (`@`) or root (`$`) paths made of keys and
// indexes with literals (null, booleans, numbers, strings) under `==`, `!=`,
// `<`, `<=`, `>`, `>=`, `&&`, `||`, `!` and parentheses. Nothing else is
// accepted: every parse error carries a 1-based column in characters.
// Parentheses and `!` nest at most NESTING_LIMIT deep, and one selection lists
// at most SELECTION_BUDGET nodes, so hostile expressions and documents cost
// bounded time and stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/json.h"
#include "vorn/result.h"
#include "vorn_ext/data/node.h"
#include "vorn_ext/data/select.h"

namespace vorn_ext::data::select::jsonpath {

inline constexpr std::size_t NESTING_LIMIT = 128;
inline constexpr std::size_t SELECTION_BUDGET = 1000000;

// A path inside a filter: keys and indexes; `from_end` lists the positions of
// the index segments written with a minus sign (stored as their magnitude).
struct FilterPath {
  Path path;
  std::vector<std::size_t> from_end;
  bool operator==(const FilterPath&) const = default;
};

struct Operand {
  enum class Kind : std::uint8_t { Literal, Current, Root };
  Kind kind = Kind::Literal;
  Node literal;     // Literal: null, bool, int, float or string
  FilterPath path;  // Current and Root
};

enum class CompareOp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

struct Expr {
  enum class Kind : std::uint8_t { Or, And, Not, Compare, Truthy };
  Kind kind = Kind::Truthy;
  std::vector<Expr> items;  // Or and And: two or more; Not: one
  CompareOp op = CompareOp::Eq;
  Operand left;   // Compare and Truthy
  Operand right;  // Compare
};

struct Sel {
  enum class Kind : std::uint8_t { Name, Wildcard, Index, Slice, Filter };
  Kind kind = Kind::Wildcard;
  std::string name;                 // Name
  std::int64_t index = 0;           // Index
  std::optional<std::int64_t> start;  // Slice
  std::optional<std::int64_t> end;    // Slice
  std::int64_t step = 1;              // Slice, never 0
  std::shared_ptr<const Expr> filter;  // Filter
};

struct Step {
  std::vector<Sel> sels;  // never empty
  bool descendant = false;
};

class JsonPathSelector final : public Selector {
 public:
  // The parsed expression, or the first error with its column.
  static vorn::Result<JsonPathSelector, SelectError> parse(std::string_view text);

  const std::vector<Step>& steps() const { return steps_; }

  // Fails only with "the selection matches more than 1000000 nodes".
  vorn::Result<Hits, SelectError> select(const Node& root) const override;
  // The same hits in the same order, each handed to `visit` as it is found
  // with the path of its parent and its own last segment (none for the root
  // itself), while `visit` returns true: no path is kept. The number handed
  // on, or the same failure as `select` (stopping early is none).
  using Visit = std::function<bool(const Path& parent, const PathSegment* segment, const Node& node)>;
  vorn::Result<std::size_t, SelectError> each(const Node& root, const Visit& visit) const;

 private:
  std::vector<Step> steps_;
};

// What of a JSON document a selection's steps can reach, for a reader that
// keeps only that (vorn::json::Parser::parse_pruned): the selection then finds
// in the kept tree what it finds in the whole one. A child is kept when a step
// can take it (a key named, a wildcard, any element for an index or a slice);
// everything under a hit, a descendant step or a filter is kept whole. A
// filter that looks at the root may look anywhere: no rule then.
class SelectionKeep final : public vorn::json::KeepRule {
 public:
  static std::optional<SelectionKeep> of(const JsonPathSelector& selector);
  // Whether the rule keeps the whole document: every step up to a
  // descendant step, a step with a filter or the end holds a wildcard.
  bool keeps_all() const;
  vorn::json::Keep member(std::size_t depth, std::string_view key) const override;
  vorn::json::Keep element(std::size_t depth, std::size_t index) const override;

 private:
  explicit SelectionKeep(const std::vector<Step>& steps) : steps_(&steps) {}
  const std::vector<Step>* steps_;
};

// Whether a character may appear in a bare key.
bool is_name_char(char32_t c);

enum class Ordering : std::uint8_t { Less, Equal, Greater, Incomparable };

// Integers exactly, other numbers as doubles (NaN incomparable), strings by
// bytes; anything else incomparable.
Ordering order(const Node& a, const Node& b);
// The node a filter path reaches from `start`, or null.
const Node* resolve(const Node& start, const FilterPath& path);
// Whether the filter holds for `current`.
bool eval(const Expr& expr, const Node& current, const Node& root);

}  // namespace vorn_ext::data::select::jsonpath
