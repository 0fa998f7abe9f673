// The root locale's case mapping without ICU's locale code: the same text as
// ICU's mapping with its root Locale (and, keeping malformed bytes, as its
// case map of UTF-8 named ""), character by character over all of Unicode
// and in the contexts a mapping reads.
#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/ucasemap.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "vorn/text_case.h"

namespace vorn {
namespace text_case_test {

std::string icu_mapped(std::string_view text, bool upper) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (upper) u.toUpper(icu::Locale::getRoot());
  else u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string icu_utf8_lowered(std::string_view text) {
  static UCaseMap* const map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return ucasemap_open("", 0, &status);
  }();
  std::string out(text.size() * 3 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                         static_cast<int32_t>(text.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

void expect_all_three(std::string_view text) {
  EXPECT_EQ(text_case::lower(text), icu_mapped(text, false)) << text;
  EXPECT_EQ(text_case::upper(text), icu_mapped(text, true)) << text;
  EXPECT_EQ(text_case::lower_keeping_bytes(text), icu_utf8_lowered(text)) << text;
}

TEST(TextCase, EveryCharacterMapsAsIcusRootLocaleMapsIt) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    char bytes[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    // Alone, and after a capital (the context of a final sigma).
    const std::string alone(bytes, static_cast<std::size_t>(n));
    expect_all_three(alone);
    if (c >= 0x370 && c < 0x400) expect_all_three("A" + alone);
  }
}

TEST(TextCase, ContextsAndMalformedBytesMapAsIcuMapsThem) {
  for (std::string_view text :
       {"", "ΟΔΟΣ", "ΟΔΟΣ ΟΔΟΣ.", "Σ", "ΑΣ", "ΑΣ\xcc\x81", "ΑΣ\xcc\x81Β", "Α.Σ", "Σ'Α", "İstanbul", "straße", "ﬁne ﬀ",
        "ǅungla", "ῼ ᾳ", "ΐ", "ΑΣ\xff", "\xffΣΑ", "ΑΣ\xe2\x82", "Ab\xc3(\xe2\x82\xacZ", "\xed\xa0\x80X", "\xf4\x90\x80\x80Y",
        "\xc0\xafZ", "ΑΣ\x80Β"})
    expect_all_three(text);
  // Mixed strings of cased letters, case-ignorable marks, sigmas, words'
  // ends and malformed bytes.
  const std::string_view pieces[] = {"Σ", "σ", "ς", "Α", "a", "B", "\xcc\x81", "'", ".", " ", "İ", "ß", "ﬁ",
                                     "\xff", "\x80", "\xe2\x82", "\xc3", "1", "ǅ", "ᾼ"};
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 8);
    for (int k = 0; k < count; ++k) text += pieces[random() % std::size(pieces)];
    expect_all_three(text);
  }
}

}  // namespace text_case_test
}  // namespace vorn
