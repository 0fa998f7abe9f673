// vorn_ext::data::search: finding nodes of a document by key, path pattern,
// value text or free text, and the view that lists the hits.
//
// `search` walks the whole document (root excluded) with an explicit stack and
// reports matches in document order. Its text routines are shared with the
// redaction key matcher: `find` (first occurrence, optionally ignoring case,
// linear in the haystack), `wildcard` (whole-text glob with `*` and `?`) and
// `chars_eq` (one character against another, full Unicode lower-case mapping
// when ignoring case).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/protocol.h"
#include "vorn_ext/data/node.h"

namespace vorn_ext::data::search {

struct SearchQuery {
  std::optional<std::string> key;    // the node's own key contains it
  std::optional<std::string> path;   // the node's path matches this pattern
  std::optional<std::string> value;  // the node's value text contains it
  std::optional<std::string> text;   // the value text or the key contains it
  bool case_insensitive = false;

  // Sets the text criterion.
  SearchQuery and_text(std::string t) &&;
};

// One compiled element of a path pattern.
struct Glob {
  enum class Kind : std::uint8_t { Any, AnyIndex, AnyDepth, Key, Index };
  Kind kind = Kind::Any;
  std::string pattern;     // Key
  std::uint64_t index = 0;  // Index
  bool operator==(const Glob&) const = default;
};

enum class MatchedOn : std::uint8_t { Key, Path, Value };
// "key", "path", "value".
std::string_view matched_on_name(MatchedOn m);

struct SearchMatch {
  Path path;
  const Node* node;  // inside the searched document
  MatchedOn matched_on;
  const Node* parent = nullptr;  // the container holding the node
};

// The path pattern compiled: `$` skipped, dotted segments (`*`, `**`, key
// globs) and bracket contents (`[*]`, `[n]`, JSON string literals, other text
// with quotes trimmed).
std::vector<Glob> compile_path(std::string_view pattern);

// Every descendant of the root satisfying every present criterion, in document
// order; a query without criteria matches nothing. Never fails.
std::vector<SearchMatch> search(const Node& root, const SearchQuery& query);

// Byte range of the first occurrence of `needle` in `haystack`; an empty
// needle is found at (0, 0). Linear in the haystack.
std::optional<std::pair<std::size_t, std::size_t>> find(std::string_view haystack, std::string_view needle,
                                                        bool case_insensitive);
// Whole-text glob match over characters: `*` any run, `?` one character.
bool wildcard(std::string_view pattern, std::string_view text, bool case_insensitive);
// The same character, or (ignoring case) the same full lower-case mapping.
bool chars_eq(char32_t a, char32_t b, bool case_insensitive);
// The full Unicode lower-case mapping of one character (one to three).
std::u32string lower_full(char32_t c);

// A list of hits: "path: value" lines with the matched part highlighted,
// optional sibling lines under each hit, and a closing count line. Borrows
// the document, which must outlive the view.
class SearchResults final : public vorn::Renderable {
 public:
  // Runs the search once.
  SearchResults(const Node& data, SearchQuery query);

  std::optional<std::size_t> max_string = 80;
  std::size_t context = 0;

  const std::vector<SearchMatch>& matches() const { return matches_; }

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The same lines handed to `sink` one at a time.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;

  // Styles every non-overlapping occurrence of `needle` from byte `from` on.
  static void highlighted(bool case_insensitive, vorn::Text& text, std::size_t from,
                          const std::optional<std::string>& needle, const vorn::Style& style);
  // A container's summary, a string fit_quoted to `max_string`, another
  // scalar's quoted scalar_text, each in its style.
  static vorn::Text value_display(std::optional<std::size_t> max_string, const vorn::Console& console,
                                  const Node& node);
  // The sibling lines of one hit (none when context is 0).
  std::vector<vorn::Text> context_lines(const vorn::Console& console, const SearchMatch& hit) const;

 private:
  // What the sibling lines of the hits in one mapping need, worked out once
  // for the mapping: how many entries each key has, and the entries that
  // can be among the first `context` siblings of any of them.
  struct Siblings {
    const Node* parent = nullptr;
    std::size_t depth = 0;  // the mapping's own path length
    std::size_t context = 0;
    std::unordered_map<std::string_view, std::size_t> counts;
    std::vector<std::size_t> early;
  };
  // Those of the mapping `parent`, whose path has `depth` segments.
  const Siblings& siblings_of(const Node& parent, std::size_t depth) const;
  // Each line of the view in order, not yet cut to a width: the hit lines with
  // their context lines, then the count line.
  void each_line(const vorn::Console& console, const std::function<void(vorn::Text)>& line_out) const;

  std::vector<SearchMatch> matches_;
  SearchQuery query_;
  const Node* data_;
  // The mappings on the way down to the last hit, outermost first.
  mutable std::vector<Siblings> siblings_;
};

}  // namespace vorn_ext::data::search
