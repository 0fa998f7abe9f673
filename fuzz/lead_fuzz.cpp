// The bytes a pattern's matches can start at: for any pattern and text, every
// place where the pattern matches is one its lead allows, the bytes every match
// holds are in the rest of the text, and a failure after an opening repeat of a
// byte holds at the next place too; the rest of the text holds the text every
// match holds and one of the texts of a set; a match of a list of words takes
// one of them; a match at a word or a blank has a byte its lead allows right
// after the word, the blanks, and the words and blanks there, and the text
// after the blanks begins with one of its heads; and the form
// the engine is given matches as written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/lead.h"
#include "vorn/textmate/tokenizer.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t split = in.byte() % 64;
  std::string_view rest = in.rest();
  const std::string_view pattern = rest.substr(0, split);
  const std::string_view text = rest.substr(std::min(split, rest.size())).substr(0, 64);
  const vorn::textmate::LeadBytes lead = vorn::textmate::lead_bytes(pattern);
  // Only valid text reaches the patterns (the tokenizer replaces stray bytes).
  std::string clean(text);
  vorn::textmate::sanitize_utf8(text, clean);
  const vorn::textmate::Regex rx{std::string(pattern)};
  if (rx.get() == nullptr) return 0;
  std::unique_ptr<vorn::textmate::Regex> written;
  if (vorn::textmate::engine_source(rx.source()) != rx.source())
    written = std::make_unique<vorn::textmate::Regex>(std::string(pattern), true);
  // The pattern read for its first few groups only.
  const int read = static_cast<int>(split % 3);
  const vorn::textmate::Regex fewer{std::string(pattern), false, read};
  const vorn::textmate::Regex whole{std::string(pattern), true};
  for (std::size_t s = 0; s <= clean.size(); ++s) {
    if (s < clean.size() && (static_cast<unsigned char>(clean[s]) & 0xC0) == 0x80) continue;
    // The same match, with the groups up to those read (or all of them, for
    // a pattern the engine is given whole).
    if (fewer.get() != nullptr && whole.get() != nullptr) {
      for (bool anchored : {true, false}) {
        const auto some = fewer.groups_at(clean, s, anchored);
        const auto all = whole.groups_at(clean, s, anchored);
        FUZZ_CHECK(some.has_value() == all.has_value());
        if (some && all) {
          FUZZ_CHECK(some->size() <= all->size() && some->size() >= std::min(all->size(), static_cast<std::size_t>(read) + 1));
          FUZZ_CHECK(std::equal(some->begin(), some->end(), all->begin()));
        }
      }
    }
    for (bool anchored : {true, false}) {
      if (!rx.matches_at(clean, s, anchored)) continue;
      FUZZ_CHECK(lead.allows(clean, s, anchored));
      for (std::size_t b = 0; b < 256; ++b)
        if (lead.must.test(b)) FUZZ_CHECK(clean.find(static_cast<char>(b), s) != std::string::npos);
      if (!anchored && s > 0 && lead.repeat.test(static_cast<unsigned char>(clean[s - 1])))
        FUZZ_CHECK(rx.matches_at(clean, s - 1, false));
      if (!anchored && s > 0 && s < clean.size() && lead.run_repeat.test(static_cast<unsigned char>(clean[s - 1])) &&
          lead.run_repeat.test(static_cast<unsigned char>(clean[s])))
        FUZZ_CHECK(rx.matches_at(clean, s - 1, false));
      FUZZ_CHECK(clean.find(lead.literal, s) != std::string::npos);
      if (!lead.literals.empty()) {
        bool holds = false;
        for (const std::string& t : lead.literals) holds = holds || clean.find(t, s) != std::string::npos;
        FUZZ_CHECK(holds);
      }
      std::size_t word_end = s;
      while (word_end < clean.size() && vorn::textmate::word_kind(static_cast<unsigned char>(clean[word_end])) == 1)
        ++word_end;
      if (!lead.words.empty())
        FUZZ_CHECK(std::binary_search(lead.words.begin(), lead.words.end(), clean.substr(s, word_end - s)));
      if (word_end > s)
        FUZZ_CHECK(word_end < clean.size() ? lead.runs.after_word.test(static_cast<unsigned char>(clean[word_end]))
                                           : lead.runs.after_word_at_end);
      auto word_or_blank = [&](std::size_t i) {
        return vorn::textmate::word_kind(static_cast<unsigned char>(clean[i])) == 1 || clean[i] == ' ' || clean[i] == '\t';
      };
      if (s < clean.size() && word_or_blank(s)) {
        std::size_t end = s;
        while (end < clean.size() && word_or_blank(end)) ++end;
        FUZZ_CHECK(end < clean.size() ? lead.runs.after_words.test(static_cast<unsigned char>(clean[end]))
                                      : lead.runs.after_words_at_end);
        // The text after the blanks, where a word character stands there.
        const std::size_t head = std::min(clean.find_first_not_of(" \t", s), clean.size());
        if (lead.heads_known && head < clean.size() &&
            vorn::textmate::word_kind(static_cast<unsigned char>(clean[head])) == 1) {
          bool begins = false;
          for (const std::string& t : lead.heads) begins = begins || clean.compare(head, t.size(), t) == 0;
          FUZZ_CHECK(begins);
        }
      }
      if (s < clean.size() && (clean[s] == ' ' || clean[s] == '\t')) {
        const std::size_t end = std::min(clean.find_first_not_of(" \t", s), clean.size());
        FUZZ_CHECK(end < clean.size() ? lead.runs.after_blanks.test(static_cast<unsigned char>(clean[end]))
                                      : lead.runs.after_blanks_at_end);
      }
    }
    // The form the engine is given matches as the pattern is written.
    if (written) {
      for (bool anchored : {true, false})
        FUZZ_CHECK(rx.groups_at(clean, s, anchored) == written->groups_at(clean, s, anchored));
    }
  }
  return 0;
}
