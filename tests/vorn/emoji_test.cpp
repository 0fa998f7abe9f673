/*
 * Checks the table of emoji names, the exact lookup in it, and the replacement of :name: codes in
 * running text. The lookup takes a name byte for byte, while replacement lower-cases the name
 * between the colons first and may append a variation selector. A code that names no emoji stays
 * in the text as written, so replacement has no failure to report.
 */
#include "vorn/emoji.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

namespace emoji = vorn::emoji;
namespace codes = vorn::emoji_codes;
using emoji::EmojiVariant;

const std::string SMILE = "\xF0\x9F\x98\x84";  // U+1F604
// A variation selector follows an emoji and picks its look: 16 asks for the coloured form, 15 for
// the plain text form.
const std::string VS16 = "\xEF\xB8\x8F";
const std::string VS15 = "\xEF\xB8\x8E";

TEST(EmojiTable, ShapeAndOrder) {
  const auto table = codes::all_emoji();
  ASSERT_EQ(table.size(), 3608u);
  for (std::size_t i = 1; i < table.size(); ++i) {
    // Strictly ascending in byte order: sorted and unique.
    ASSERT_LT(table[i - 1].name, table[i].name) << table[i].name;
  }
  EXPECT_EQ(table.front().name, "+1");
  EXPECT_EQ(table.back().name, "\xC3\xA5land_islands");

  std::size_t skin = 0, flags = 0, keycaps = 0, longest = 0;
  for (const auto& e : table) {
    // Each test adds 0 or 1, so these are counts of matching names; a change to the table that
    // loses or renames such rows shows up here even if the total stays the same.
    skin += e.name.find("skin_tone") != std::string_view::npos;
    flags += e.name.starts_with("flag_for_");
    keycaps += e.name.starts_with("keycap");
    longest = std::max(longest, e.name.size());
    EXPECT_GE(e.emoji.size(), 2u) << e.name;
    EXPECT_LE(e.emoji.size(), 28u) << e.name;
    // Replacement looks up the lower-cased name, so a row with an ASCII capital in its name could
    // not be reached from text.
    for (char c : e.name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << e.name;
  }
  EXPECT_EQ(skin, 1065u);
  EXPECT_EQ(flags, 257u);
  EXPECT_EQ(keycaps, 25u);
  EXPECT_EQ(longest, 55u);
}

TEST(EmojiTable, TellingRows) {
  const std::pair<const char*, std::string> rows[] = {
      {"+1", "\xF0\x9F\x91\x8D"},
      {"-1", "\xF0\x9F\x91\x8E"},
      {"100", "\xF0\x9F\x92\xAF"},
      {"smile", SMILE},
      {"thumbs_up", "\xF0\x9F\x91\x8D"},
      {"thumbs_up_medium_skin_tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
      {"heart", "\xE2\x9D\xA4"},
      {"red_heart", "\xE2\x9D\xA4"},
      {"warning", "\xE2\x9A\xA0"},
      {"keycap_#", "#\xEF\xB8\x8F\xE2\x83\xA3"},
      {"flag_for_united_states", "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8"},
      {"united_states", "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8"},
      {"fire", "\xF0\x9F\x94\xA5"},
      {"zzz", "\xF0\x9F\x92\xA4"},
      {"\xC3\xA5land_islands", "\xF0\x9F\x87\xA6\xF0\x9F\x87\xBD"},
  };
  for (const auto& [name, want] : rows) {
    auto got = codes::emoji_code(name);
    ASSERT_TRUE(got.has_value()) << name;
    EXPECT_EQ(*got, want) << name;
  }
  // The re-export under vorn::emoji is the same lookup.
  EXPECT_EQ(emoji::emoji_code("fire"), codes::emoji_code("fire"));
}

TEST(EmojiTable, LookupMisses) {
  for (const char* name : {"", "Smile", "SMILE", "smil", "smilez", "+", ":smile:", "\xC3\xA5", "zzzz"})
    EXPECT_FALSE(codes::emoji_code(name).has_value()) << name;
  // Every name finds its own row.
  for (const auto& e : codes::all_emoji()) {
    auto got = codes::emoji_code(e.name);
    ASSERT_TRUE(got.has_value()) << e.name;
    // Compares addresses, not contents: the lookup must hand back a view of the table's own bytes,
    // not a copy.
    ASSERT_EQ(got->data(), e.emoji.data()) << e.name;
  }
}

TEST(EmojiReplace, Codes) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Scanning goes left to right and a candidate code uses up both its colons, even when its name
  // is unknown. In :foo:smile: the part :foo: is taken first, which leaves smile: without an
  // opening colon; in 12:30 :smile: the space ends the first candidate, so the second colon of the
  // text can open a code. The suffixes -emoji and -text count in lower case only, although the
  // name before them may be in capitals, and a suffix with no name before it is plain text.
  const Case cases[] = {
      {":smile:", SMILE},
      {":Smile:", SMILE},
      {":SMILE:", SMILE},
      {":smile-emoji:", SMILE + VS16},
      {":smile-text:", SMILE + VS15},
      {":smile-Text:", ":smile-Text:"},
      {":SMILE-text:", SMILE + VS15},
      {":nosuchname:", ":nosuchname:"},
      {"::", "::"},
      {":foo:smile:", ":foo:smile:"},
      {"a: b", "a: b"},
      {"time 10:30", "time 10:30"},
      {"12:30:smile:", "12:30:smile:"},
      {"12:30 :smile:", "12:30 " + SMILE},
      {"a :b c:smile:", "a :b c" + SMILE},
      {":", ":"},
      {"end:", "end:"},
      {"", ""},
      {":+1:", "\xF0\x9F\x91\x8D"},
      {":keycap_#:", "#\xEF\xB8\x8F\xE2\x83\xA3"},
      {"I :heart: it :fire::fire:", "I \xE2\x9D\xA4 it \xF0\x9F\x94\xA5\xF0\x9F\x94\xA5"},
      {":-emoji:", ":-emoji:"},
      {":-text:", ":-text:"},
      // The selector is added even after an emoji that already ends in U+FE0F.
      {":keycap_#-emoji:", "#\xEF\xB8\x8F\xE2\x83\xA3" + VS16},
      // Any Unicode white space stops a code, not only ASCII space.
      {":smile\xE2\x80\x83x:", ":smile\xE2\x80\x83x:"},
      {":sm\tile:", ":sm\tile:"},
      // Full lower-casing: upper-case letters outside ASCII.
      {":\xC3\x85LAND_ISLANDS:", "\xF0\x9F\x87\xA6\xF0\x9F\x87\xBD"},
      // Non-ASCII text around codes passes through unchanged.
      {"\xE4\xB8\xAD:smile:\xE6\x96\x87", "\xE4\xB8\xAD" + SMILE + "\xE6\x96\x87"},
      // Malformed bytes are kept as they are.
      {"\xFF:smile:\xC3", "\xFF" + SMILE + "\xC3"},
  };
  for (const Case& c : cases) EXPECT_EQ(emoji::replace(c.text), c.want) << c.text;
}

TEST(EmojiReplace, DefaultVariant) {
  struct Case {
    std::string text;
    std::optional<EmojiVariant> variant;
    std::string want;
  };
  // The variant passed in applies to codes without a suffix; a suffix in the code itself overrides
  // it, and an unknown name gets no selector.
  const Case cases[] = {
      {":smile:", EmojiVariant::Text, SMILE + VS15},
      {":smile:", EmojiVariant::Emoji, SMILE + VS16},
      {":smile:", std::nullopt, SMILE},
      {":smile-emoji:", EmojiVariant::Text, SMILE + VS16},
      {":smile-text:", EmojiVariant::Emoji, SMILE + VS15},
      {":nosuchname:", EmojiVariant::Emoji, ":nosuchname:"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(emoji::replace_with_variant(c.text, c.variant), c.want) << c.text;
}

}  // namespace
