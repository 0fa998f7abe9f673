// The repr highlighter's scanners: over any text, each pattern's matches and
// their groups are those the compiled pattern finds with a plain search from
// match to match.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/highlighter.h"
#include "vorn/regex.h"
#include "vorn/repr_matches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  const std::string_view subject(reinterpret_cast<const char*>(data), size);
  const auto patterns = vorn::highlighter::repr_patterns();
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    vorn::MatchIter reference(patterns[p], subject);
    vorn::highlighter::ReprMatchIter scanned(p, subject);
    for (;;) {
      const bool more = reference.next();
      FUZZ_CHECK(scanned.next() == more);
      if (!more) break;
      FUZZ_CHECK(scanned.range() == reference.range());
      for (std::uint32_t g = 1; g <= patterns[p].group_count(); ++g) FUZZ_CHECK(scanned.group(g) == reference.group(g));
    }
    FUZZ_CHECK(scanned.failed() == reference.failed());
  }
  return 0;
}
