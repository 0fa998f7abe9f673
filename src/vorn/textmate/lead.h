// vorn::textmate::lead: the bytes a match of a pattern can start at.
//
// Read from the pattern's source (Oniguruma syntax) without compiling it, so
// that a scan can pass over places where a pattern cannot match without asking
// the regular-expression engine. The answer errs on the safe side only: a byte
// left out never starts a match; a pattern holding anything the reading does not
// follow (back-references, calls, conditionals, unknown escapes or options) may
// start anywhere.
#pragma once

#include <array>
#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::textmate {

struct LeadBytes {
  // A match that starts before the end of the text starts at one of these bytes.
  std::bitset<256> bytes;
  // A match may start at the end of the text (it is empty there).
  bool at_end = true;
  // The same for a match that starts at no line's start (a place that is
  // not the text's start and not after a "\n"): fewer where some branches
  // open with "^" or "\A" ("^\s*$|;" starts at ";" there).
  std::bitset<256> bytes_inside = std::bitset<256>().set();
  bool at_end_inside = true;
  // The byte before a match's start is one of these, or there is none and
  // `at_text_start` is set; where \G holds, and (`elsewhere`) where it does not.
  std::bitset<256> after = std::bitset<256>().set();
  bool at_text_start = true;
  std::bitset<256> after_elsewhere = std::bitset<256>().set();
  bool at_text_start_elsewhere = true;
  // A match starts only where a word character meets a non-word one (ASCII
  // judged; a non-ASCII neighbour may be either).
  bool word_boundary = false;
  // A pattern that fails at a place holding one of these bytes fails at the
  // next place too (it opens with such a byte repeated without bound).
  std::bitset<256> repeat;
  // A pattern that fails at a place holding one of these bytes fails at the
  // next place too when that one holds one of them as well: it opens with
  // such a byte repeated without bound, maybe inside plain groups and after
  // pieces that may take nothing ("?" or "*") and take none of these bytes
  // first, such as the white space of "((::)?\s*+)name" (no "\G", no
  // back-reference, no alternative at the opening).
  std::bitset<256> run_repeat;
  // What follows the runs of bytes a match may start at.
  struct Runs {
    // A match that starts at an ASCII word character has one of these
    // bytes right after the run of such characters there, or the run
    // reaches the end of the text and `after_word_at_end` is set (for
    // "[A-Z_a-z]\w*\s*\(": white space or "(", and a match never ends
    // inside the run). All bytes, and the end, when not known. (Never an
    // ASCII word character.)
    std::bitset<256> after_word = std::bitset<256>().set();
    bool after_word_at_end = true;
    // The same for a match that starts at an ASCII word character or a
    // blank (" ", "\t"), after the run of such characters and blanks there
    // (for "\s*[a-z]+\s*\(": "(", and the white space that is no blank).
    // (Never an ASCII word character or a blank.)
    std::bitset<256> after_words = std::bitset<256>().set();
    bool after_words_at_end = true;
    // The same for a match that starts at a blank, after the run of blanks
    // there (for "\s*[a-z]+\(": a letter or the white space that is no
    // blank). (Never a blank.)
    std::bitset<256> after_blanks = std::bitset<256>().set();
    bool after_blanks_at_end = true;

    bool operator==(const Runs&) const = default;
  };
  // Those of a match at any place.
  Runs runs;
  // Those of a match that starts at no line's start (see `bytes_inside`):
  // fewer where branches that open with "^" allow more ("^\s*(?:if|do)\b|\s*$"
  // at a blank inside a line: the end of the line).
  Runs inside;
  // Whether any of those for a place inside a line differs from the one for
  // any place (see note_inside).
  bool inside_differs = false;
  // For a match that starts at an ASCII word character or a blank, where
  // the run of blanks there (none at a word character) is followed by an
  // ASCII word character, the text from that character begins with one of
  // these (sorted, none the start of another), when `heads_known`; none of
  // them when the set is empty (for "\s*+(?:const|static)\b": "const",
  // "static").
  std::vector<std::string> heads;
  bool heads_known = false;
  // The first bytes of `heads`, and those of its texts of one byte (a text
  // that starts with one of these begins with one of them): see index_heads.
  std::bitset<256> head_first, head_whole;
  // Bytes every match holds at or after its start (taken, or looked ahead at),
  // and up to four of them, the rarer in text first.
  std::bitset<256> must;
  std::array<unsigned char, 4> keys{};
  unsigned key_count = 0;
  // Bytes of which every match holds one at or after its start (taken, or
  // looked ahead at); none when no such few are known.
  std::array<unsigned char, 16> one_of{};
  unsigned one_of_count = 0;
  // A text every match holds at or after its start (taken, or looked ahead
  // at), when one of two bytes or more is known; else empty.
  std::string literal;
  // Texts one of which every match holds at or after its start (taken, or
  // looked ahead at), when two or more are known (alternatives that hold
  // different texts) and one of them is of two bytes or more; else empty.
  std::vector<std::string> literals;
  // For a pattern that is a list of words between word bounds (such as
  // "\b(?:if|else)\b"): the words, sorted. A match then takes the whole run
  // of ASCII word characters at its start (up to the end of the text), and
  // that run is one of them. Else empty.
  std::vector<std::string> words;
  // Whether a match may start at byte `at` of `text` (a place on a character
  // boundary), \G holding there when `anchored`, by the bytes at and before
  // it and the word boundary (not by `repeat` or `must`).
  bool allows(std::string_view text, std::size_t at, bool anchored) const;
  // Every place may start a match.
  bool everywhere() const {
    return bytes.all() && at_end && bytes_inside.all() && at_end_inside && after.all() && at_text_start &&
           after_elsewhere.all() && at_text_start_elsewhere && !word_boundary;
  }
};

LeadBytes lead_bytes(std::string_view source);

// The openings of a pattern a match of which begins with a match of each
// (the pattern cut after a group at the outermost level that no quantifier
// follows) that are worth reading, in the order to read them: the longest of
// at most 128 bytes and the shortest. None for a pattern with an alternative
// at the outermost level, the extended form, a comment or quoting, or
// brackets that do not pair.
std::vector<std::string_view> pattern_openings(std::string_view source);

// Sets `head_first` and `head_whole` from `heads`.
void index_heads(LeadBytes& lead);

// Sets `inside_differs` from what the lead says of places inside a line.
void note_inside(LeadBytes& lead);

// The index just past the character class of a pattern that opens at `open`
// (the engine's classes nest, so nested ones are skipped whole); npos for one
// that does not close.
std::size_t pattern_class_end(std::string_view p, std::size_t open);

// The index just past the comment of a pattern that opens at `open` ("(?#"),
// which the engine ends at the first ")" that no backslash escapes; npos for
// one that does not close.
std::size_t pattern_comment_end(std::string_view p, std::size_t open);

// A byte as a side of a word boundary: 0 not a word character, 1 an ASCII
// one, 2 outside ASCII (either). A boundary may lie between two kinds when
// either is 2 or they differ.
inline int word_kind(unsigned char c) {
  // Read from a table: the searches ask it at place after place.
  static constexpr std::array<unsigned char, 256> KINDS = [] {
    std::array<unsigned char, 256> kinds{};
    for (int b = 0; b < 256; ++b)
      kinds[static_cast<std::size_t>(b)] =
          b >= 0x80 ? 2 : (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' ? 1 : 0;
    return kinds;
  }();
  return KINDS[c];
}
inline bool may_be_boundary(int before, int here) { return before == 2 || here == 2 || before != here; }

}  // namespace vorn::textmate
