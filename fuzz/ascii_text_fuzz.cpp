// A pattern's text as the ASCII encoding is given it (ascii_text, its
// properties written as POSIX brackets): on a text of ASCII it matches as the
// pattern does, from every place, with \G there and without, the same match
// and the same groups (both under UTF-8 here; a POSIX bracket takes the same
// bytes of ASCII under either encoding). Its escapes of classes written as
// brackets (ascii_escapes_as_brackets) likewise, both under ASCII.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/pcre_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tm = vorn::textmate;
  vorn::fuzz::Input in(data, size);
  const std::string pattern(in.take(in.byte() % 96));
  const std::string text = vorn::fuzz::ascii_of(in.take(48));
  const std::string bracketed = tm::ascii_escapes_as_brackets(pattern);
  if (bracketed != pattern) {
    if (re_pattern_buffer* engine = tm::compile_ascii_pattern(pattern)) {
      re_pattern_buffer* ours = tm::compile_ascii_pattern(bracketed);
      FUZZ_CHECK(ours != nullptr);
      FUZZ_CHECK(tm::ascii_pattern_groups(ours) == tm::ascii_pattern_groups(engine));
      for (std::size_t s = 0; s <= text.size(); ++s)
        for (bool anchored : {true, false}) {
          const int at = static_cast<int>(s);
          FUZZ_CHECK(tm::onig_answer(ours, text, at, anchored, true, true) ==
                     tm::onig_answer(engine, text, at, anchored, true, true));
        }
      tm::free_ascii_pattern(ours);
      tm::free_ascii_pattern(engine);
    }
  }
  const std::optional<std::string> written = tm::ascii_text(pattern);
  if (!written) return 0;
  const tm::Regex as_written(pattern, true), for_ascii(*written, true);
  if (as_written.get() == nullptr) return 0;
  FUZZ_CHECK(for_ascii.get() != nullptr);
  for (std::size_t s = 0; s <= text.size(); ++s)
    for (bool anchored : {true, false}) {
      const auto want = as_written.groups_at(text, s, anchored);
      FUZZ_CHECK(for_ascii.groups_at(text, s, anchored) == want);
    }
  return 0;
}
