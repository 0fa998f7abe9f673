// A pattern's PCRE2 form (compiled as the tokenizer compiles it, look-behinds
// of several lengths spread into alternatives of one length each) gives
// Oniguruma's answer wherever it decides: on a text of ASCII, from every
// place, searched and matched there, with \G holding and not, at the
// document's start and past it, the same match and the same groups.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/textmate/pcre_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tm = vorn::textmate;
  vorn::fuzz::Input in(data, size);
  const std::string pattern = vorn::fuzz::ascii_of(in.take(in.byte() % 96));
  const std::string text = vorn::fuzz::ascii_of(in.take(40));
  re_pattern_buffer* engine = tm::compile_ascii_pattern(pattern);
  if (!engine) return 0;
  const auto form = tm::PcreForm::make(pattern, tm::ascii_pattern_groups(engine));
  for (std::size_t s = 0; s <= text.size(); ++s)
    for (const bool anchored : {true, false})
      for (const bool anchor_holds : {true, false})
        for (const bool text_start : {true, false}) {
          const int at = static_cast<int>(s);
          bool decided = false;
          // (Bounded: a search that backtracks without end is Oniguruma's.)
          const tm::AskedGroups pcre = tm::pcre_answer(*form, text, at, anchored, anchor_holds, text_start, decided,
                                                       100000, tm::PcreEngine::INTERPRETER);
          if (!decided) continue;
          FUZZ_CHECK(pcre == tm::onig_answer(engine, text, at, anchored, anchor_holds, text_start));
        }
  tm::free_ascii_pattern(engine);
  return 0;
}
