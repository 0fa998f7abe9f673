// The diff engine on two random sequences: the ops cover both inputs in
// order, adjacent ops never share a tag, Equal runs hold equal items, and
// applying the ops to the old sequence rebuilds the new one. The same holds
// for the line, word and character diffs of the two halves as texts (the
// line diff read in place the same as the diff of the lines split apart),
// and the unified text of the line diff names as many lines as the hunks
// hold.
//
// Input: one byte choosing the alphabet size, then the two sequences split at
// the first 0xFF byte (each byte one item, taken modulo the alphabet).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn_ext/diff/engine.h"

namespace {

namespace df = vorn_ext::diff;

template <typename T>
void check_script(const std::vector<df::Op>& ops, const std::vector<T>& a, const std::vector<T>& b) {
  std::size_t o = 0, n = 0;
  std::vector<T> rebuilt;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const df::Op& op = ops[i];
    FUZZ_CHECK(op.old_start == o && op.new_start == n);
    FUZZ_CHECK(op.old_end >= op.old_start && op.new_end >= op.new_start);
    FUZZ_CHECK(op.old_end <= a.size() && op.new_end <= b.size());
    if (i > 0) FUZZ_CHECK(ops[i - 1].tag != op.tag);
    switch (op.tag) {
      case df::OpTag::Equal:
        FUZZ_CHECK(op.old_end - op.old_start == op.new_end - op.new_start && op.old_end > op.old_start);
        for (std::size_t k = op.old_start; k < op.old_end; ++k) {
          FUZZ_CHECK(a[k] == b[op.new_start + (k - op.old_start)]);
          rebuilt.push_back(a[k]);
        }
        break;
      case df::OpTag::Delete:
        FUZZ_CHECK(op.old_end > op.old_start && op.new_end == op.new_start);
        break;
      case df::OpTag::Insert:
        FUZZ_CHECK(op.new_end > op.new_start && op.old_end == op.old_start);
        if (i > 0) FUZZ_CHECK(ops[i - 1].tag != df::OpTag::Insert);
        for (std::size_t k = op.new_start; k < op.new_end; ++k) rebuilt.push_back(b[k]);
        break;
    }
    o = op.old_end;
    n = op.new_end;
  }
  FUZZ_CHECK(o == a.size() && n == b.size());
  FUZZ_CHECK(rebuilt == b);
}

std::vector<std::string> pieces(std::string_view text, const std::vector<df::Range>& ranges) {
  std::vector<std::string> out;
  for (const df::Range& r : ranges) out.emplace_back(text.substr(r.first, r.second - r.first));
  return out;
}

// A text diff in byte ranges, read back over the tokens it was made from.
void check_text_ops(const std::vector<df::Op>& ops, std::string_view a, std::string_view b) {
  std::size_t o = 0, n = 0;
  std::string rebuilt;
  for (const df::Op& op : ops) {
    FUZZ_CHECK(op.old_start == o && op.new_start == n && op.old_end <= a.size() && op.new_end <= b.size());
    if (op.tag == df::OpTag::Equal) {
      FUZZ_CHECK(a.substr(op.old_start, op.old_end - op.old_start) == b.substr(op.new_start, op.new_end - op.new_start));
    }
    if (op.tag != df::OpTag::Delete) rebuilt.append(b.substr(op.new_start, op.new_end - op.new_start));
    o = op.old_end;
    n = op.new_end;
  }
  FUZZ_CHECK(o == a.size() && n == b.size() && rebuilt == b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t symbols = std::uint8_t(data[0] % 16 + 1);
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cut = rest.find('\xFF');
  const std::string_view left = rest.substr(0, cut);
  const std::string_view right = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  std::vector<std::uint64_t> a, b;
  for (unsigned char c : left) a.push_back(c % symbols);
  for (unsigned char c : right) b.push_back(c % symbols);
  check_script(df::diff_slices(std::span<const std::uint64_t>(a), std::span<const std::uint64_t>(b)), a, b);

  // The two halves as texts: lines, words and characters.
  const df::TextDiff text = df::TextDiff::make(left, right);
  const std::vector<std::string_view> old_lines = text.old_lines(), new_lines = text.new_lines();
  check_script(text.ops, old_lines, new_lines);
  // The lines are those split_lines gives.
  const std::vector<std::string> old_split = df::split_lines(left), new_split = df::split_lines(right);
  FUZZ_CHECK(std::equal(old_lines.begin(), old_lines.end(), old_split.begin(), old_split.end()));
  FUZZ_CHECK(std::equal(new_lines.begin(), new_lines.end(), new_split.begin(), new_split.end()));
  // Read in place (the common ends found from the bytes), the diff of the
  // lines is the diff of the lines split apart.
  const std::vector<std::string_view> old_views(old_split.begin(), old_split.end()),
      new_views(new_split.begin(), new_split.end());
  FUZZ_CHECK(text.ops == df::diff_lines(old_views, new_views));
  check_text_ops(df::diff_words(left, right), left, right);
  check_text_ops(df::diff_chars(left, right), left, right);
  // The tokens kept as their starts give the same word diff.
  FUZZ_CHECK(df::diff_token_starts(left, right, df::token_starts(left), df::token_starts(right)) ==
             df::diff_words(left, right));
  // Tokens are non-empty and cover the text without gaps.
  for (std::string_view t : {left, right}) {
    std::string joined;
    std::size_t at = 0;
    for (const df::Range& r : df::tokenize(t)) {
      FUZZ_CHECK(r.first == at && r.second > r.first);
      at = r.second;
    }
    for (const std::string& p : pieces(t, df::tokenize(t))) joined += p;
    FUZZ_CHECK(joined == t);
  }
  // Every hunk line of the unified text is there, each marked line ending in "\n".
  const std::string unified = text.unified("a", "b");
  std::size_t lines = 0;
  for (const df::Hunk& h : text.hunks()) {
    lines += 1;
    for (const df::Op& op : h.ops) {
      const df::Range r = op.tag == df::OpTag::Insert ? op.new_range() : op.old();
      const std::vector<std::string_view>& side = op.tag == df::OpTag::Insert ? new_lines : old_lines;
      for (std::size_t i = r.first; i < r.second; ++i) lines += side[i].ends_with('\n') ? 1 : 2;
    }
  }
  std::size_t newlines = 0;
  for (char c : unified) newlines += c == '\n';
  FUZZ_CHECK(unified.empty() == text.is_equal());
  if (!unified.empty()) FUZZ_CHECK(newlines == lines + 2);
  return 0;
}
