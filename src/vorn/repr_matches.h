// vorn::highlighter::ReprMatchIter: the matches of one of the repr patterns
// (vorn/repr_patterns.h) over a subject, exactly as MatchIter finds them with
// the compiled pattern (the same matches, groups and order), in time in
// proportion to the subject however long its lines are.
//
// A search of a pattern of many alternatives tries every alternative at every
// place, and some alternatives (a name before "=", a call before "(") walk
// on from each place they are tried: on one long line that is the most of a
// render. Here each alternative is searched for by itself, only where it may
// start, and its next match is kept until the matches before it are taken;
// the patterns whose matches hang on one character ("<" ... ">", "=", a
// bracket) are found from that character. Searches go a stretch at a time
// and ask for Ctrl+C between stretches (vorn::interrupt::poll), so a long
// subject can be stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "vorn/regex.h"

namespace vorn::highlighter {

class ReprMatchIter {
 public:
  // `pattern` indexes repr_patterns(); the subject must outlive the iterator.
  // A subject that is not valid UTF-8 has no matches (MatchIter fails on it).
  ReprMatchIter(std::size_t pattern, std::string_view subject);
  ~ReprMatchIter();
  ReprMatchIter(const ReprMatchIter&) = delete;
  ReprMatchIter& operator=(const ReprMatchIter&) = delete;

  // Moves to the next match; false when there is none (or on failure).
  // May throw vorn::interrupt::Interrupted.
  bool next();

  // The current match, and its group `number` (the pattern's own numbering).
  ByteRange range() const;
  std::optional<ByteRange> group(std::uint32_t number) const;

  bool failed() const { return failed_; }

  struct State;

 private:
  std::unique_ptr<State> state_;
  bool failed_ = false;
};

// The top-level alternatives of a pattern in PCRE2's syntax, in order (the
// whole pattern when it has one).
std::vector<std::string_view> top_level_alternatives(std::string_view pattern);

}  // namespace vorn::highlighter
