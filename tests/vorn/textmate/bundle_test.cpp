// The embedded grammars as the library reads them: each loads from its compact
// form; each pattern with a look-behind that the engine takes in the form it is
// given (look-behinds split by length, unchecked for embedded patterns) the
// engine also takes as written; the forms the build worked out are the engine
// forms, and a table of them is read within its bytes, as is a table of
// PCRE2 codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>

#include "samples.h"
#include "vorn/textmate/bundle.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/json.h"

namespace vorn::textmate {
namespace {

TEST(TextmateBundle, EmbeddedGrammarsLoadFromTheirCompactForm) {
  const Registry& registry = Registry::builtin();
  ASSERT_GT(registry.grammars().size(), 50u);
  for (const GrammarInfo& info : registry.grammars()) {
    auto g = registry.grammar(info);
    ASSERT_TRUE(g.ok()) << info.name << ": " << g.error();
    EXPECT_EQ(g.value()->scope_name(), info.scope) << info.name;
    g.value()->compile_all();
    EXPECT_GT(g.value()->rule_count(), 0u) << info.name;
  }
}

TEST(TextmateBundle, EmbeddedPatternsWithLookBehindsCompileAsWritten) {
  std::unordered_set<std::string_view> patterns;
  for (const BundleGrammar& g : embedded_bundle().grammars) {
    auto form = json::Compact::read(g.payload);
    ASSERT_TRUE(form.ok()) << g.name;
    testing_samples::pattern_texts(form.value().root(), patterns);
  }
  std::size_t split = 0;
  for (std::string_view text : patterns) {
    if (text.find("(?<") == std::string_view::npos) continue;
    const std::string source(text);
    if (split_look_behinds(source) != source) ++split;
    if (!Regex(source).get()) continue;  // dropped either way
    EXPECT_NE(Regex(source, true).get(), nullptr) << source;
  }
  EXPECT_GT(split, 0u);  // the check left out is one that would be made
}

TEST(TextmateBundle, BuiltFormsAreTheEngineForms) {
  std::unordered_set<std::string_view> patterns;
  for (const BundleGrammar& g : embedded_bundle().grammars) {
    auto form = json::Compact::read(g.payload);
    ASSERT_TRUE(form.ok()) << g.name;
    testing_samples::pattern_texts(form.value().root(), patterns);
  }
  std::size_t rewritten = 0;
  for (std::string_view text : patterns) {
    const std::string source(text);
    bool same = false;
    std::string form;
    ASSERT_TRUE(built_form(source, same, form)) << source;
    const std::string want = engine_source(source);
    EXPECT_EQ(same ? source : form, want) << source;
    EXPECT_EQ(same, want == source) << source;
    rewritten += !same;
  }
  EXPECT_GT(rewritten, 0u);
  // A text of the same length and another: not in the table.
  bool same = false;
  std::string form;
  EXPECT_FALSE(built_form("(?<=\\W)not a pattern of any grammar", same, form));
}

std::string u32s(std::initializer_list<std::uint32_t> values) {
  std::string out;
  for (std::uint32_t v : values)
    for (int b = 0; b < 4; ++b) out += static_cast<char>((v >> (8 * b)) & 0xff);
  return out;
}

TEST(TextmateBundle, FormTablesAreReadWithinTheirBytes) {
  // A bundle holding the record of "ab" at 4, and a table of one entry for it.
  const std::string bundle = "xxxx" + u32s({2}) + "ab";
  const std::uint64_t h = form_table::hash("ab");
  auto table = [&](std::uint32_t text, std::uint32_t form, const std::string& forms, std::uint32_t flags = 0) {
    return "VTFT" +
           u32s({2, 1, static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(h >> 32), text, form, flags}) +
           forms;
  };
  bool same = false;
  bool ascii = true;
  std::string out;
  ASSERT_TRUE(form_table::find(table(4, 0, ""), bundle, "ab", same, out, &ascii));
  EXPECT_TRUE(same);
  EXPECT_FALSE(ascii);
  ASSERT_TRUE(form_table::find(table(4, 1, u32s({3}) + "a|b", form_table::ASCII_FORM), bundle, "ab", same, out,
                               &ascii));
  EXPECT_FALSE(same);
  EXPECT_EQ(out, "a|b");
  EXPECT_TRUE(ascii);
  struct Case {
    const char* what;
    std::string table;
  };
  const Case cases[] = {
      {"a text record that is not one", table(0, 0, "")},
      {"a text record past the bundle", table(9, 0, "")},
      {"a form record past the table", table(4, 1, u32s({30}) + "a|b")},
      {"a form offset past the table", table(4, 400, "")},
      {"flags this reader does not know", table(4, 0, "", 2)},
      {"more entries than bytes", "VTFT" + u32s({2, 9})},
      {"another version", "VTFT" + u32s({1, 0})},
      {"no table", ""},
  };
  for (const Case& c : cases) EXPECT_FALSE(form_table::find(c.table, bundle, "ab", same, out, &ascii)) << c.what;
}

TEST(TextmateBundle, PcreTablesGiveBackTheirCodesOrNone) {
  // "ab" lies in the bundle (its record at 4), "a|b" in the table alone; the
  // codes share their first bytes, which the table keeps once.
  const std::string bundle = "xxxx" + u32s({2}) + "ab";
  pcre_table::Writer writer;
  writer.add("ab", "HEAD-code of ab", "HEAD-other code of ab", 4);
  writer.add("a|b", "HEAD-code of a|b");
  writer.add_bare("a|b", "HEAD-bare code of a|b");
  writer.add_bare("abc", "HEAD-bare code of a text not added");
  const std::string table = writer.bytes();
  struct Want {
    const char* text;
    int anchor;
    const char* code;  // null: none
  };
  const Want wants[] = {
      {"ab", 0, "HEAD-code of ab"}, {"ab", 1, "HEAD-other code of ab"}, {"a|b", 0, "HEAD-code of a|b"},
      {"a|b", 1, nullptr},          {"abc", 0, nullptr},               {"ab", 2, nullptr},
      {"a|b", pcre_table::BARE, "HEAD-bare code of a|b"},                {"a|b", pcre_table::BARE + 1, nullptr},
      {"abc", pcre_table::BARE, nullptr},                                {"a|b", pcre_table::CODES, nullptr},
  };
  std::string out;
  for (const Want& w : wants) {
    const bool found = pcre_table::find(table, bundle, w.text, w.anchor, out);
    EXPECT_EQ(found, w.code != nullptr) << w.text << " " << w.anchor;
    if (found && w.code) {
      EXPECT_EQ(out, w.code) << w.text << " " << w.anchor;
    }
  }
  EXPECT_TRUE(pcre_table::holds(table, bundle, "a|b"));
  EXPECT_FALSE(pcre_table::holds(table, bundle, "abc"));
  // Read against another bundle, "ab" is not there.
  EXPECT_FALSE(pcre_table::find(table, "xxxx" + u32s({2}) + "cd", "ab", 0, out));
  // Cut short anywhere, or with any one byte changed, a table gives back
  // the very code or none (the hash, a text or a code changed is not read).
  for (const Want& w : wants) {
    if (!w.code) continue;
    for (std::size_t n = 0; n < table.size(); ++n) {
      if (pcre_table::find(table.substr(0, n), bundle, w.text, w.anchor, out)) {
        EXPECT_EQ(out, w.code) << n;
      }
      std::string changed = table;
      changed[n] = static_cast<char>(changed[n] ^ 0x21);
      if (pcre_table::find(changed, bundle, w.text, w.anchor, out)) {
        EXPECT_EQ(out, w.code) << w.text << " " << w.anchor << ", byte " << n << " changed";
      }
    }
  }
}

}  // namespace
}  // namespace vorn::textmate
