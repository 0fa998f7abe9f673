// The opening of a pattern whose lead says nothing: for any pattern and text,
// every place where the pattern matches is one the lead of its opening allows
// (by the bytes there and before it, the word boundary and its list of
// words), and the rest of the text holds the bytes and texts every match of
// the opening holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/lead.h"
#include "vorn/textmate/tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tm = vorn::textmate;
  vorn::fuzz::Input in(data, size);
  const std::string_view pattern = in.take(in.byte() % 96);
  const std::string_view text = in.take(64);
  const std::optional<tm::LeadBytes> opening = tm::opening_lead(pattern);
  if (!opening) return 0;
  FUZZ_CHECK(!opening->everywhere());
  // Only valid text reaches the patterns (the tokenizer replaces stray bytes).
  std::string clean(text);
  vorn::textmate::sanitize_utf8(text, clean);
  const tm::Regex rx{std::string(pattern)};
  if (rx.get() == nullptr) return 0;
  const tm::LeadBytes& lead = *opening;
  for (std::size_t s = 0; s <= clean.size(); ++s) {
    if (s < clean.size() && (static_cast<unsigned char>(clean[s]) & 0xC0) == 0x80) continue;
    for (bool anchored : {true, false}) {
      if (!rx.matches_at(clean, s, anchored)) continue;
      FUZZ_CHECK(lead.allows(clean, s, anchored));
      if (!lead.words.empty()) {
        std::size_t end = s;
        while (end < clean.size() && tm::word_kind(static_cast<unsigned char>(clean[end])) == 1) ++end;
        FUZZ_CHECK(std::binary_search(lead.words.begin(), lead.words.end(), clean.substr(s, end - s)));
      }
      for (unsigned k = 0; k < lead.key_count; ++k)
        FUZZ_CHECK(clean.find(static_cast<char>(lead.keys[k]), s) != std::string::npos);
      if (lead.one_of_count > 0)
        FUZZ_CHECK(clean.find_first_of(std::string_view(reinterpret_cast<const char*>(lead.one_of.data()),
                                                        lead.one_of_count),
                                       s) != std::string::npos);
      FUZZ_CHECK(clean.find(lead.literal, s) != std::string::npos);
      if (!lead.literals.empty())
        FUZZ_CHECK(std::any_of(lead.literals.begin(), lead.literals.end(),
                               [&](const std::string& t) { return clean.find(t, s) != std::string::npos; }));
    }
  }
  return 0;
}
