// vorn::json source writing: the written form of a JSON text made straight
// from the text, without a tree, for the texts whose written form the
// source gives directly.
//
// Such a text reads without error; the options keep the order of members (no sort_keys) and
// indent with blanks only (or not at all). For it, SourceWriter writes exactly
// what dumps_marked writes of the tree Parser::parse reads from it, and the
// marks' styles and relative order are those dumps_marked gives (a key's
// order is above every token's). Strings that need no change and integers are
// copied from the source. An object that repeats a key (keys compared as
// read) is written as the reader merges it: each key at its first place, with
// the member where it appears last (SourceFacts::merged); the members it
// drops are passed over. A string or key whose value ends in a backslash is
// written ending in "\\", which the highlighter's string pattern reads
// otherwise: the tree's written text is then highlighted by the patterns, and
// so must the pieces be (SourceFacts::patterned).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/json.h"

namespace vorn::json {

// An object that repeats a key: [open, close) in the text, and where its
// members are among SourceFacts::members: the opening quote of each key's
// last member, the keys in the order they first appear.
struct MergedObject {
  std::size_t open = 0;
  std::size_t close = 0;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// What the check of a source text found.
struct SourceFacts {
  std::size_t depth = 0;           // deepest nesting of containers (0: a lone value)
  std::size_t integer_digits = 0;  // digits of the longest integer
  bool raw_controls = false;       // a string holds DEL or a C1 control character
  // A string or key ends in a backslash: the written text is highlighted by
  // the patterns, not by the writer's marks.
  bool patterned = false;
  // The objects that repeat a key, in the order of their opening braces (one
  // inside another included, and those inside a member another drops).
  std::vector<MergedObject> merged;
  std::vector<std::uint32_t> members;  // of the objects of `merged`
};

// The facts of `text` when SourceWriter can write it with `options`; no value
// when it cannot (including every text that does not read). `unreadable`, when
// given, is set when the check stopped where the text does not read (and left
// alone when it stopped for another reason: the rest may not read either).
std::optional<SourceFacts> check_source(std::string_view text, const JsonOptions& options,
                                        bool* unreadable = nullptr);

// The compact form of the tree `text` reads as, written straight from the
// text: no blanks, numbers as the tree holds them, and every string and key
// passed through `map` and then quoted as quote_py quotes it without
// ensure_ascii. No value when the text does not read or an object repeats a
// key (the tree would merge them first), unless `facts` (check_source's of
// the text) are given: the objects that repeat a key are then written merged
// as the reader merges them.
std::optional<std::string> compact_mapped(std::string_view text, std::string (*map)(std::string_view),
                                          const SourceFacts* facts = nullptr);

// Writes a text that check_source accepted, a piece of whole lines at a time.
class SourceWriter {
 public:
  // `facts` are check_source's of the text and live as long as the writer.
  SourceWriter(std::string_view text, const JsonOptions& options, const SourceFacts& facts);

  // The next lines, joined by line feeds (the line feed after the last line
  // is the next piece's), at least `bytes` long unless they are the last:
  // `piece.text` and, with highlighting, `piece.marks` (offsets within the
  // piece, ordered by start). False, and `piece` emptied, once everything is
  // written.
  bool next(MarkedDump& piece, std::size_t bytes);

 private:
  enum class Step { Value, Member, After, Close, Done };
  struct Open {
    bool is_object;
    bool merged = false;  // an object that repeats a key: on `merged_open_`
  };
  // An open object that repeats a key, and the next of its members to write.
  struct OpenMerged {
    const std::uint32_t* next;  // among SourceFacts::members
    const std::uint32_t* end;
    std::size_t close;
  };

  void skip_ws();
  // Writes a value, or opens a container, and sets the step after it; false
  // when the piece ends at the line break after an opening bracket.
  bool value(MarkedDump& out, std::size_t bytes);
  void string_token(MarkedDump& out, bool key);
  void token(MarkedDump& out, std::size_t start, std::uint32_t style);
  // The line break before the next step at `depth`; false when the piece is
  // long enough to end here (the break and the step wait for the next one).
  bool line(MarkedDump& out, std::size_t depth, Step then, std::size_t bytes);
  void indent(MarkedDump& out, std::size_t depth);
  std::string_view text_;
  JsonOptions options_;
  const SourceFacts& facts_;
  bool pretty_;
  bool marks_;
  std::size_t pos_ = 0;
  std::vector<Open> open_;
  std::vector<OpenMerged> merged_open_;
  Step step_ = Step::Value;
  // The indent that starts the next piece (after the line break that ended
  // the last one), when there is one.
  std::optional<std::size_t> pending_depth_;
  std::uint32_t tokens_ = 0;
  std::uint32_t keys_ = 0;
  std::string indent_;  // the deepest indent so far
  std::string scratch_;
};

}  // namespace vorn::json
