// The diff engine: shortest edit scripts between two sequences (Myers' O(ND)
// algorithm in its linear-space form), line, word and character diffs, hunks
// with context and `diff -u` output.
//
// Every operation is a pure function of its arguments, never fails and keeps
// no state, so any thread may call it at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn_ext::diff {

enum class OpTag : uint8_t { Equal = 0, Delete = 1, Insert = 2 };

// "equal", "delete" or "insert".
std::string_view tag_name(OpTag tag);

using Range = std::pair<std::size_t, std::size_t>;  // half-open [first, second)

// One run of an edit script. In a finished list the runs cover both sequences
// in order without gaps; an Equal run has two non-empty ranges of one length;
// a Delete has an empty new range at the index where the change begins, an
// Insert an empty old range at the index where the change ends; between two
// Equal runs stands one change (a Delete, an Insert, or a Delete then an
// Insert); no run is empty.
struct Op {
  OpTag tag = OpTag::Equal;
  std::size_t old_start = 0, old_end = 0;
  std::size_t new_start = 0, new_end = 0;

  Range old() const { return {old_start, old_end}; }
  Range new_range() const { return {new_start, new_end}; }
  bool operator==(const Op&) const = default;
};

// The edit script between two sequences of items (equal items are those that
// compare equal). Two empty sequences give no runs, two identical non-empty
// ones one Equal run. Each search stops after 1,024 steps: a region whose
// shortest script needs more edits than that is searched again without the
// items found on one side of it only (they are deleted or inserted in any
// script), and failing that split at the search's farthest point, so such a
// region may get a longer (still valid) script.
std::vector<Op> diff_slices(std::span<const std::string_view> old_items,
                            std::span<const std::string_view> new_items);
std::vector<Op> diff_slices(std::span<const uint64_t> old_items, std::span<const uint64_t> new_items);
// The script over item ids already interned (equal ids are equal items).
std::vector<Op> diff_ids(std::span<const uint32_t> old_ids, std::span<const uint32_t> new_ids);

// The edit script of two line lists (lines compared whole, terminators
// included) that `diff` finds: lines without a match on the other side, and
// lines that recur many times among them, are left out of the search; the
// search runs from both corners and, past a cost that grows with the square
// root of the line count, splits at its farthest point; each run of changes
// then slides to where `diff` puts it. `TextDiff` and the line-diff views use
// it, so their hunks are those of `diff -u`.
std::vector<Op> diff_lines(std::span<const std::string_view> old_lines,
                           std::span<const std::string_view> new_lines);

// The tokens of a text as byte ranges covering it without gaps: runs of word
// characters (Unicode Alphabetic or Numeric, or "_"), runs of white space, and
// every other character on its own. Malformed UTF-8 bytes are "other".
std::vector<Range> tokenize(std::string_view text);
// The diff of two token lists (tokens compared by their text), with the
// ranges as byte offsets into the two texts.
std::vector<Op> diff_tokens(std::string_view old_text, std::string_view new_text,
                            std::span<const Range> old_tokens, std::span<const Range> new_tokens);
// The starts of the tokens tokenize gives (each token ends where the next
// starts, the last at the text's end), in a quarter of the room, for a text
// of less than 4 GiB.
std::vector<uint32_t> token_starts(std::string_view text);
// diff_tokens over the tokens given by their starts.
std::vector<Op> diff_token_starts(std::string_view old_text, std::string_view new_text,
                                  std::span<const uint32_t> old_starts, std::span<const uint32_t> new_starts);
// diff_tokens over the tokenize ranges of both texts.
std::vector<Op> diff_words(std::string_view old_text, std::string_view new_text);
// diff_tokens with one token per character.
std::vector<Op> diff_chars(std::string_view old_text, std::string_view new_text);

// ---- hunks

struct Hunk {
  std::vector<Op> ops;

  // The first op's start and the last op's end on each side; (0, 0) without ops.
  Range old_range() const;
  Range new_range() const;
  // hunk_header over the hunk's extent ("@@ -0,0 +0,0 @@" without ops).
  std::string header() const;
};

// One item of range grouping: an old range, whether it is unchanged, a new range.
struct GroupItem {
  Range old;
  bool unchanged = false;
  Range new_;
};
// One piece of a group: a range pair cut from the item at `index`.
struct GroupPiece {
  Range old;
  std::size_t index = 0;
  Range new_;
};
using Group = std::vector<GroupPiece>;

// The changed items grouped with up to `context` unchanged elements around
// each change: an unchanged run longer than 2 * context separates two groups.
// Ranges whose end lies before their start are read as empty; no arithmetic
// wraps, whatever the input ranges.
std::vector<Group> group_ranges(std::span<const GroupItem> items, std::size_t context);
// group_ranges over the ops (Equal ones unchanged), each group as a Hunk.
std::vector<Hunk> group_hunks(std::span<const Op> ops, std::size_t context);

// "@@ -a,b +c,d @@" for two 0-based half-open ranges: an empty range gives its
// start and ",0", a range of one line its 1-based start alone.
std::string hunk_header(std::size_t old_start, std::size_t old_end, std::size_t new_start, std::size_t new_end);

// The lines of a text, each keeping its "\n"; a last line without one is
// taken whole and an empty text has no lines.
std::vector<std::string> split_lines(std::string_view text);

// The number of "\n" bytes in a text (found with memchr, many bytes a step).
std::size_t count_line_feeds(std::string_view text);

// An allocator whose resize leaves new items uninitialised (for lists that
// are written in full before they are read).
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Where the lines of a text start (split as split_lines splits it), kept as
// offsets rather than views or copies: four bytes a line for texts under
// 4 GiB, and no pointers into the text, so it may move.
class LineStarts {
 public:
  LineStarts() = default;
  explicit LineStarts(std::string_view text);
  // The line starts of `text`, which is appended to `copy` (empty) on the
  // way, a piece at a time: each piece is looked through while it is in the
  // cache from the copying.
  LineStarts(std::string_view text, std::string& copy);

  std::size_t count() const { return (wide_ ? wide_starts_.size() : starts_.size()) - 1; }
  std::size_t start(std::size_t i) const { return wide_ ? wide_starts_[i] : starts_[i]; }
  // The line starts as four-byte offsets (count() + 1 of them), or null when
  // the text is too large for them.
  const uint32_t* narrow() const { return wide_ ? nullptr : starts_.data(); }
  // Line `i` of `text` (the text it was made from), its terminator kept.
  std::string_view line(std::string_view text, std::size_t i) const {
    const std::size_t from = start(i), to = start(i + 1);
    return to <= text.size() ? std::string_view(text.data() + from, to - from) : text.substr(from, to - from);
  }

 private:
  bool wide_ = false;
  // Each line's first byte, then the text's size.
  std::vector<uint32_t, UninitializedAllocator<uint32_t>> starts_{0};
  std::vector<std::size_t, UninitializedAllocator<std::size_t>> wide_starts_;
};

// diff_lines of the lines of two texts, without making a list of them.
std::vector<Op> diff_text_lines(std::string_view old_text, const LineStarts& old_lines, std::string_view new_text,
                                const LineStarts& new_lines);

// The line diff of two texts. The texts are kept whole and their lines read
// through LineStarts, with no string a line.
struct TextDiff {
  // The texts: copies the diff holds (make), or the caller's (over).
  std::string_view old_text, new_text;
  LineStarts old_starts, new_starts;
  std::vector<Op> ops;
  std::size_t context = 3;

  // The diff of copies of the two texts.
  static TextDiff make(std::string_view old_text, std::string_view new_text);
  // The diff of the two texts as they are, read in place: they must stay
  // unchanged and in place for as long as the diff (and any copy of it) is
  // used. Nothing is copied.
  static TextDiff over(std::string_view old_text, std::string_view new_text);

  std::size_t old_count() const { return old_starts.count(); }
  std::size_t new_count() const { return new_starts.count(); }
  // One line, its terminator kept.
  std::string_view old_line(std::size_t i) const { return old_starts.line(old_text, i); }
  std::string_view new_line(std::size_t i) const { return new_starts.line(new_text, i); }
  std::vector<std::string_view> old_lines() const;
  std::vector<std::string_view> new_lines() const;

  std::vector<Hunk> hunks() const;
  // (added, removed) line counts.
  std::pair<std::size_t, std::size_t> stats() const;
  bool is_equal() const;
  // The diff as `diff -u` prints it, without timestamps; empty for equal texts.
  std::string unified(std::string_view old_name, std::string_view new_name) const;

 private:
  // The copies of make, in one place that moves of the diff leave alone.
  std::shared_ptr<const std::pair<std::string, std::string>> copies_;
};

}  // namespace vorn_ext::diff
