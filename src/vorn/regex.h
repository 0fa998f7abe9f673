// vorn::Regex: the engine's backtracking regular expressions (PCRE2 with JIT).
//
// Patterns use the Perl/Python dialect: named groups (?P<name>...), look-around,
// lazy quantifiers, inline flags such as (?i). They are compiled in UTF mode with
// Unicode classes (\w, \d, \b follow Unicode), "." stops at "\n" only, and "^"/"$"
// anchor at the ends of the whole subject ("$" also before a final "\n", as in
// Python). Python's "\Z", "\uXXXX", "\UXXXXXXXX" and "{,n}" mean what they mean
// in Python. Offsets are byte offsets into the UTF-8 subject.
//
// A compiled Regex is immutable and cheap to copy (the code is shared); it may be
// used from any number of threads at once. Matching runs under a backtracking
// limit: a search that exceeds it reports a failure instead of running forever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/errors.h"

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace vorn {

// A byte range [start, end) of a subject.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool empty() const { return start == end; }
  bool operator==(const ByteRange&) const = default;
};

struct NamedGroup {
  std::uint32_t number = 0;  // capture group number, 1-based
  std::string name;
};

class Regex {
 public:
  // Compiles `pattern`. On failure the error is VornError::Kind::Regex whose
  // message is the engine's own text followed by " at position {byte offset}";
  // callers add their own prefix by taking `message()`.
  static VornResult<Regex> compile(std::string_view pattern);

  const std::string& pattern() const;
  // Number of capture groups, not counting the whole match.
  std::uint32_t group_count() const;
  // The named groups, in group-number order (unnamed groups are left out).
  const std::vector<NamedGroup>& named_groups() const;

  // True when the pattern matches somewhere in `subject` (false also on failure).
  bool is_match(std::string_view subject) const;

 private:
  struct Code;
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
  friend class MatchIter;
  friend class RegexSearch;
};

// Successive non-overlapping matches of a Regex in a subject, left to right.
// Each search starts where the previous match ended; after an empty match the
// next search starts one character further, and an empty match that begins
// exactly where the previous match ended is skipped.
//
//   MatchIter it(re, text);
//   while (it.next()) { use(it.range(), it.group(2)); }
//   if (it.failed()) { report(it.error()); }
//
// The subject must outlive the iterator. A subject that is not valid UTF-8, or a
// search that runs past the backtracking limit, ends the iteration with
// `failed()` true and the engine's message in `error()`.
class MatchIter {
 public:
  MatchIter(const Regex& regex, std::string_view subject);
  ~MatchIter();
  MatchIter(const MatchIter&) = delete;
  MatchIter& operator=(const MatchIter&) = delete;

  // Moves to the next match; false when there is none (or on failure).
  bool next();

  // The whole current match.
  ByteRange range() const;
  // Group `number` of the current match (0 is the whole match), or nothing when
  // the group did not take part in the match or does not exist.
  std::optional<ByteRange> group(std::uint32_t number) const;

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::shared_ptr<const Regex::Code> code_;
  std::string_view subject_;
  pcre2_real_match_data_8* data_ = nullptr;
  std::size_t search_at_ = 0;
  std::uint64_t spent_ = 0;  // the walk through counted repeats so far
  std::optional<std::size_t> last_end_;
  bool checked_utf_ = false;
  bool done_ = false;
  std::string error_;
};

// Single searches of a Regex over a subject, each told where its match may
// start: for scanners that pick the places worth a search themselves. The
// subject must be valid UTF-8 (it is not checked) and outlive the search.
// Each search runs under the same backtracking limit as MatchIter's.
//
//   RegexSearch search(re, text);
//   if (search.find(from, last_start)) { use(search.range(), search.group(1)); }
class RegexSearch {
 public:
  RegexSearch(const Regex& regex, std::string_view subject);
  ~RegexSearch();
  RegexSearch(RegexSearch&& other) noexcept;
  RegexSearch(const RegexSearch&) = delete;
  RegexSearch& operator=(const RegexSearch&) = delete;
  RegexSearch& operator=(RegexSearch&&) = delete;

  // The leftmost match that starts in [from, last_start] (the match itself
  // may reach past last_start), as a search of the whole subject from `from`
  // finds it: look-behinds see the text before `from`. False when there is
  // none, or when the engine fails (then failed()).
  bool find(std::size_t from, std::size_t last_start);

  // The last match found, and its groups as MatchIter gives them.
  ByteRange range() const;
  std::optional<ByteRange> group(std::uint32_t number) const;

  bool failed() const { return failed_; }

 private:
  std::shared_ptr<const Regex::Code> code_;
  std::string_view subject_;
  pcre2_real_match_data_8* data_ = nullptr;
  bool failed_ = false;
};

// `literal` with every ASCII character that has a meaning in pattern syntax
// backslash-escaped, so that the result matches `literal` exactly.
std::string regex_escape(std::string_view literal);

// The index just past the character class that opens at `open` (a `[` of
// pattern `p`): escapes, a leading `^` or `]` and POSIX `[:name:]` classes are
// read as PCRE2 reads them; an unclosed class runs to the pattern's end.
std::size_t regex_class_end(std::string_view p, std::size_t open);

}  // namespace vorn
