#include "vorn/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::utf8 {
namespace utf8_test {

struct DecodeCase {
  const char* label;
  std::string_view bytes;
  std::size_t length;  // of the first character; 0 when malformed
  char32_t cp;         // when well formed
};

TEST(Utf8, ScanAndDecodeFirstCharacter) {
  using namespace std::string_view_literals;
  const DecodeCase cases[] = {
      {"ascii", "A"sv, 1, U'A'},
      {"nul", "\0"sv, 1, 0},
      {"two-byte lowest", "\xC2\x80"sv, 2, 0x80},
      {"two-byte", "\xC3\xA9x"sv, 2, 0xE9},
      {"three-byte lowest", "\xE0\xA0\x80"sv, 3, 0x800},
      {"three-byte", "\xE2\x82\xAC"sv, 3, 0x20AC},
      {"replacement char itself", "\xEF\xBF\xBD"sv, 3, 0xFFFD},
      {"four-byte lowest", "\xF0\x90\x80\x80"sv, 4, 0x10000},
      {"four-byte highest", "\xF4\x8F\xBF\xBF"sv, 4, 0x10FFFF},
      {"stray continuation", "\x80"sv, 0, 0},
      {"overlong C0", "\xC0\xAF"sv, 0, 0},
      {"overlong C1", "\xC1\xBF"sv, 0, 0},
      {"overlong three-byte", "\xE0\x9F\xBF"sv, 0, 0},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF"sv, 0, 0},
      {"high surrogate", "\xED\xA0\x80"sv, 0, 0},
      {"low surrogate", "\xED\xBF\xBF"sv, 0, 0},
      {"last before surrogates", "\xED\x9F\xBF"sv, 3, 0xD7FF},
      {"above U+10FFFF", "\xF4\x90\x80\x80"sv, 0, 0},
      {"lead F5", "\xF5\x80\x80\x80"sv, 0, 0},
      {"lead FF", "\xFF"sv, 0, 0},
      {"truncated two-byte", "\xC3"sv, 0, 0},
      {"truncated three-byte", "\xE2\x82"sv, 0, 0},
      {"truncated four-byte", "\xF0\x9F\x98"sv, 0, 0},
      {"continuation replaced by ascii", "\xE2\x41\x42"sv, 0, 0},
  };
  for (const auto& c : cases) {
    char32_t cp = 0x1234;
    EXPECT_EQ(scan(c.bytes, 0, cp), c.length) << c.label;
    EXPECT_EQ(cp, c.length ? c.cp : char32_t{0x1234}) << c.label << ": untouched when malformed";
    cp = 0;
    const std::size_t n = decode(c.bytes, 0, cp);
    EXPECT_EQ(n, c.length ? c.length : 1) << c.label;
    EXPECT_EQ(cp, c.length ? c.cp : REPLACEMENT) << c.label;
    EXPECT_EQ(is_valid(c.bytes), c.length != 0) << c.label;
  }
}

TEST(Utf8, DecodeAtOffsetStaysInsideTheText) {
  // A lead byte at the very end of a view must not read past it, even when the
  // bytes behind the view would complete the sequence.
  const std::string storage = "ab\xE2\x82\xAC";
  const std::string_view cut(storage.data(), 3);
  char32_t cp = 0;
  EXPECT_EQ(decode(cut, 2, cp), 1u);
  EXPECT_EQ(cp, REPLACEMENT);
  EXPECT_EQ(decode(storage, 2, cp), 3u);
  EXPECT_EQ(cp, 0x20ACu);
}

TEST(Utf8, MalformedBytesAreOneUnitEach) {
  const std::string_view text = "a\xE2\x82" "b\xF0\x9F\x98\x80\xFF";
  std::u32string seen;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    i += decode(text, i, cp);
    seen += cp;
  }
  EXPECT_EQ(seen, (std::u32string{U'a', REPLACEMENT, REPLACEMENT, U'b', 0x1F600, REPLACEMENT}));
  EXPECT_FALSE(is_valid(text));
  EXPECT_TRUE(is_valid(""));
  EXPECT_TRUE(is_valid("plain \xC3\xA9 \xF0\x9F\x98\x80"));
}

TEST(Utf8, AppendEncodesAndRoundTrips) {
  struct Case {
    char32_t cp;
    std::string_view plain;        // append
    std::string_view generalized;  // append_generalized
  };
  const Case cases[] = {
      {U'A', "A", "A"},
      {0x7F, "\x7F", "\x7F"},
      {0x80, "\xC2\x80", "\xC2\x80"},
      {0x7FF, "\xDF\xBF", "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80", "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD", "\xED\xA0\x80"},
      {0xDFFF, "\xEF\xBF\xBD", "\xED\xBF\xBF"},
      {0x110000, "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {0xFFFFFFFF, "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    append(out, c.cp);
    EXPECT_EQ(out, "x" + std::string(c.plain)) << std::hex << static_cast<std::uint32_t>(c.cp);
    std::string gen;
    append_generalized(gen, c.cp);
    EXPECT_EQ(gen, c.generalized) << std::hex << static_cast<std::uint32_t>(c.cp);
  }
  // Every scalar value survives a round trip through append and decode.
  for (char32_t cp : {char32_t{0}, char32_t{0x41}, char32_t{0x3B1}, char32_t{0xD7FF},
                      char32_t{0xE000}, char32_t{0x1F600}, char32_t{0x10FFFF}}) {
    std::string s;
    append(s, cp);
    char32_t back = 0;
    EXPECT_EQ(decode(s, 0, back), s.size());
    EXPECT_EQ(back, cp);
  }
}

// Each character a terminal could obey ends the safe part wherever it falls
// against the 8-, 16- and 32-byte steps, also among tabs and line feeds; the
// characters around it never do.
TEST(Utf8, TerminalSafePrefixEndsAtTheFirstObeyedCharacter) {
  const std::string_view obeyed[] = {"\x1b[31m", std::string_view("\0", 1), "\r", "\x7f", "\x0b", "\x08",
                                     "\x1f", "\xc2\x9b", "\xc2\x80", "\x9b", "\xe2\x82", "\xed\xa0\x80", "\xff"};
  const std::string_view kept[] = {"\t", "\n", "\xc3\xa9", "\xc2\xa0", "\xf0\x9f\x98\x80", "~", " "};
  for (const std::string_view filler : {std::string_view("a"), std::string_view("a\tb\n c")}) {
    for (const std::size_t lead : {0, 1, 7, 8, 9, 15, 16, 23, 31, 32, 33, 47, 48, 63, 64}) {
      std::string before;
      for (std::size_t i = 0; i < lead; ++i) before.push_back(filler[i % filler.size()]);
      for (std::string_view bad : obeyed) {
        const std::string text = before + std::string(bad) + "tail of more than eight bytes";
        EXPECT_EQ(terminal_safe_prefix(text), lead) << lead << " " << ::testing::PrintToString(std::string(bad));
        // Malformed UTF-8 among the obeyed ones is found wherever it falls too.
        const bool malformed = bad == "\x9b" || bad == "\xe2\x82" || bad == "\xed\xa0\x80" || bad == "\xff";
        EXPECT_EQ(is_valid(text), !malformed) << lead << " " << ::testing::PrintToString(std::string(bad));
      }
      for (std::string_view good : kept) {
        const std::string text = before + std::string(good) + "tail of more than eight bytes";
        EXPECT_EQ(terminal_safe_prefix(text), text.size()) << lead << " " << ::testing::PrintToString(std::string(good));
      }
    }
  }
  EXPECT_EQ(terminal_safe_prefix(""), 0u);
}

// Long texts are read in wider steps: an obeyed character still ends the safe
// part wherever it falls against them, after characters of several bytes that
// lie across their edges, and the characters kept never end it.
TEST(Utf8, TerminalSafePrefixOfLongTextsEndsAtTheFirstObeyedCharacter) {
  const std::string_view obeyed[] = {"\x1b[31m", std::string_view("\0", 1), "\r", "\x7f", "\x0b", "\x08",
                                     "\x1f", "\xc2\x9b", "\xc2\x80", "\x9b", "\xe2\x82", "\xed\xa0\x80", "\xff"};
  const std::string_view kept[] = {"\t", "\n", "\xc3\xa9", "\xc2\xa0", "\xf0\x9f\x98\x80", "~", " "};
  // The safe text around them: ASCII alone, or with characters of two and
  // four bytes, or with tabs and line feeds.
  const std::vector<std::vector<std::string_view>> fillers = {
      {"a"}, {"ab", "\xc3\xa9", "cde", "\xf0\x9f\x98\x80"}, {"x\ty", "\n"}, {"\xe4\xb8\x96", "\xc3\xa9"}};
  auto safe_text = [](const std::vector<std::string_view>& units, std::size_t bytes) {
    std::string out;
    for (std::size_t k = 0; out.size() + units[k % units.size()].size() <= bytes; ++k) out += units[k % units.size()];
    out.append(bytes - out.size(), 'a');
    return out;
  };
  for (const auto& units : fillers) {
    const std::string tail = safe_text(units, 5000);
    for (const std::size_t lead : {0, 1, 31, 32, 63, 64, 65, 66, 127, 128, 129, 1000, 4095, 4096, 4097, 5000}) {
      const std::string before = safe_text(units, lead);
      for (std::string_view bad : obeyed) {
        const std::string text = before + std::string(bad) + tail;
        EXPECT_EQ(terminal_safe_prefix(text), lead) << lead << " " << ::testing::PrintToString(std::string(bad));
      }
      for (std::string_view good : kept) {
        const std::string text = before + std::string(good) + tail;
        EXPECT_EQ(terminal_safe_prefix(text), text.size()) << lead << " " << ::testing::PrintToString(std::string(good));
      }
    }
  }
}

// Long texts of safe ASCII with characters of several bytes, malformed
// pieces and controls now and then, against the narrow scan.
TEST(Utf8, TerminalSafePrefixOfLongTextsMatchesTheNarrowScan) {
  const std::string_view pieces[] = {"plain words ", "\t", "\n", "\xc3\xa9", "\xe4\xb8\x96", "\xf0\x9f\x98\x80",
                                     "\xc2\xa0", "\x1b", "\x7f", "\xc2\x85", "\xe2\x82", "\xff", "\r"};
  std::uint32_t seed = 11;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const std::size_t length = 4096 + next() % 12000;
    const std::uint32_t rare = 1 + next() % 400;  // one piece in `rare` may be any, the others safe
    while (text.size() < length) {
      const std::uint32_t pick = next();
      text += pieces[pick % rare == 0 ? pick / rare % std::size(pieces) : pick / rare % 7];
    }
    EXPECT_EQ(terminal_safe_prefix(text), detail::terminal_safe_prefix_narrow(text)) << round;
  }
}

// ASCII texts of bytes near the ones let through, against a byte-by-byte reading.
TEST(Utf8, TerminalSafePrefixMatchesAByteByByteReading) {
  const char alphabet[] = {'a', ' ', '~', '\t', '\n', '\r', '\x0b', '\x08', '\x01', '\x1f', '\x7f', '*'};
  std::uint32_t seed = 7;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const std::size_t length = (seed = seed * 1103515245u + 12345u) >> 26;
    for (std::size_t i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Mostly safe bytes, so that the first obeyed one falls anywhere.
      text.push_back(alphabet[(seed >> 16) % (seed % 5 == 0 ? std::size(alphabet) : 5)]);
    }
    std::size_t expected = 0;
    while (expected < text.size() && !terminal_obeys(static_cast<unsigned char>(text[expected]))) ++expected;
    EXPECT_EQ(terminal_safe_prefix(text), expected) << ::testing::PrintToString(text);
  }
}

}  // namespace utf8_test
}  // namespace vorn::utf8
