// vorn::textmate::lead: the bytes a match of a pattern can start at.
//
// Read from the pattern's source (Oniguruma syntax) without compiling it, so
// that a scan can pass over places where a pattern cannot match without asking
// the regular-expression engine. The answer errs on the safe side only: a byte
// left out never starts a match; a pattern holding anything the reading does not
// follow (back-references, calls, conditionals, unknown escapes or options) may
// start anywhere.
#pragma once

#include <bitset>
#include <string_view>

namespace vorn::textmate {

struct LeadBytes {
  // A match that starts before the end of the text starts at one of these bytes.
  std::bitset<256> bytes;
  // A match may start at the end of the text (it is empty there).
  bool at_end = true;
  // A match starts only at the start of the text or right after a "\n".
  bool line_start = false;
  // Every place may start a match.
  bool everywhere() const { return bytes.all() && at_end && !line_start; }
};

LeadBytes lead_bytes(std::string_view source);

}  // namespace vorn::textmate
