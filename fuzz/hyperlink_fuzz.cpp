// The hyperlinker's text scan: links come back in order, never overlapping,
// inside the text and on character boundaries, and no found URL holds a
// control character (C0, DEL or C1) that could end an OSC 8 sequence. On
// short texts the issue references also equal the matches of the reference
// pattern under the backtracking matcher, which the one-pass scanner replaces,
// both judging characters by the scanner's Unicode tables.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/uchar.h>

#include "fuzz_support.h"
#include "vorn/regex.h"
#include "vorn/utf8.h"
#include "vorn_ext/diagnostic/hyperlink.h"

namespace {

namespace hl = vorn_ext::diagnostic::hyperlink;

bool link_on_boundary(std::string_view s, std::size_t i) {
  return i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

bool has_control(std::string_view url) {
  char32_t c;
  for (std::size_t i = 0; i < url.size();) {
    i += vorn::utf8::decode(url, i, c);
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
  }
  return false;
}

// The text as the reference pattern is to see it with the scanner's
// character classes (ICU's, which may be newer than the matcher's tables):
// each non-ASCII character becomes as many ASCII bytes as it has, "0" for a
// decimal digit, "a" for another letter or number and " " for the rest, so
// that byte offsets stay the same.
std::string scanner_classes(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::decode(text, i, c);
    if (c >= 0x80) {
      const char stand_in = u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER ? '0'
                            : (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0 ? 'a'
                                                                                                         : ' ';
      out.replace(i, n, n, stand_in);
    }
    i += n;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte();
  const std::string text = vorn::fuzz::lossy_utf8(in.rest());
  hl::Hyperlinker h(true, (mode & 1) == 0, (mode & 2) == 0, std::string("/base"),
                    (mode & 4) ? std::optional<std::string>("ed://{path}:{line}:{column}") : std::nullopt);
  if ((mode & 8) == 0) h = h.with_repository("https://git.example/org/app");
  std::size_t last_end = 0;
  for (const hl::Link& l : h.find(text)) {
    FUZZ_CHECK(l.start < l.end && l.end <= text.size());
    FUZZ_CHECK(l.start >= last_end);
    FUZZ_CHECK(link_on_boundary(text, l.start) && link_on_boundary(text, l.end));
    FUZZ_CHECK(!has_control(l.url));
    last_end = l.end;
  }
  if (text.size() <= 4096) {
    static const vorn::Regex reference =
        *vorn::Regex::compile(R"re((?<![\w/#])(?P<repo>[\w.-]+/[\w.-]+)?#(?P<number>\d+)\b)re");
    const hl::Hyperlinker refs =
        hl::Hyperlinker(true, false, false, std::nullopt, std::nullopt).with_repository("https://g.example/o/r");
    const std::vector<hl::Link> found = refs.find(text);
    std::size_t k = 0;
    // The digits are read from the text itself: a number of non-ASCII digits
    // is no link.
    const std::string seen = scanner_classes(text);
    vorn::MatchIter it(reference, seen);
    while (it.next()) {
      const vorn::ByteRange r = it.range();
      const std::optional<vorn::ByteRange> number = it.group(2);
      const std::string_view digits = std::string_view(text).substr(number->start, number->end - number->start);
      // Matches whose number is not a 64-bit ASCII decimal are not links.
      std::uint64_t value = 0;
      const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()) continue;
      FUZZ_CHECK(k < found.size());
      FUZZ_CHECK(found[k].start == r.start && found[k].end == r.end);
      ++k;
    }
    FUZZ_CHECK(it.failed() || k == found.size());
  }
  return 0;
}
