// A pattern's PCRE2 form on a line written wide (wide_line): where the
// pattern reads such lines (reads_wide_lines), its match at every place
// between characters and its search from there, with \G holding there or
// not, on the document's first line or another, are those of its UTF-8 form
// on the line, with the same groups once their places are read back. The
// line's characters outside ASCII are of every kind the wide form tells
// apart, and of some it refuses; a pattern is not asked on lines of the facts
// it does not read (characters case folding takes to ASCII, marks).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/pcre_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tm = vorn::textmate;
  vorn::fuzz::Input in(data, size);
  const std::string pattern = vorn::fuzz::ascii_of(in.take(in.byte() % 96));
  // Each byte past ASCII of the input picks a character.
  static const char* const CHARS[] = {
      "\xc3\xa9", "\xc3\x89", "\xe4\xb8\xad", "\xd9\xa3", "\xc2\xa0", "\xe2\x80\x94", "\xe2\x82\xac",
      "\xf0\x9f\x98\x80", "\xc2\xad", "\xc2\x80", "\xcd\xb8", "\xcc\x81", "\xe2\x80\xa8", "\xe2\x80\xbf",
      "\xc3\x9f", "\xe2\x84\xaa"};
  std::string line;
  for (const char c : in.take(48)) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) line.push_back(c);
    else line += CHARS[b % std::size(CHARS)];
  }
  unsigned refused = 0, facts = 0;
  if (!tm::reads_wide_lines(pattern, &refused)) return 0;
  std::string wide;
  std::vector<int> to, from;
  if (!tm::wide_line(line, wide, to, from, &facts) || (refused & facts) != 0) return 0;
  FUZZ_CHECK(to.size() == line.size() + 1 && from.size() == wide.size() + 1);
  for (std::size_t j = 0; j < from.size(); ++j) FUZZ_CHECK(to[static_cast<std::size_t>(from[j])] == static_cast<int>(j));
  const tm::Regex utf8(pattern, true);
  re_pattern_buffer* re = utf8.get();
  if (!re) return 0;
  const std::unique_ptr<tm::PcreForm> form = tm::PcreForm::make(pattern, -1);
  if (!form) return 0;
  for (std::size_t s = 0; s <= line.size(); ++s) {
    if (to[s] < 0) continue;
    for (const bool anchored : {true, false})
      for (const bool anchor_holds : {true, false})
        for (const bool text_start : {true, false}) {
          bool decided = false;
          tm::AskedGroups got = tm::pcre_answer(*form, wide, to[s], anchored, anchor_holds, text_start, decided, 0,
                                                tm::PcreEngine::JIT);
          if (!decided) continue;
          if (got)
            for (auto& [b, e] : *got) {
              if (b >= 0) b = from[static_cast<std::size_t>(b)];
              if (e >= 0) e = from[static_cast<std::size_t>(e)];
            }
          FUZZ_CHECK(got == tm::onig_answer(re, line, static_cast<int>(s), anchored, anchor_holds, text_start));
        }
  }
  return 0;
}
