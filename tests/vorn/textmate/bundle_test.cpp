// The embedded grammars as the library reads them: each loads from its compact
// form, and each pattern with a look-behind that the engine takes in the form
// it is given (look-behinds split by length, unchecked for embedded patterns)
// the engine also takes as written.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "vorn/textmate/bundle.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/json.h"

namespace vorn::textmate {
namespace {

void patterns_of(const json::Node& value, std::unordered_set<std::string_view>& out) {
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) patterns_of(value.item(i), out);
  } else if (value.is_object()) {
    for (std::size_t m = 0; m < value.size(); ++m) {
      const std::string_view key = value.key(m);
      const json::Node member = value.value(m);
      if (member.is_string() && (key == "match" || key == "begin" || key == "end" || key == "while"))
        out.insert(member.as_string());
      else
        patterns_of(member, out);
    }
  }
}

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
    EXPECT_TRUE(in_embedded_bundle(form.value().bytes())) << g.name;
    patterns_of(form.value().root(), patterns);
  }
  std::size_t split = 0;
  for (std::string_view text : patterns) {
    if (text.find("(?<") == std::string_view::npos) continue;
    const std::string source(text);
    if (split_look_behinds(source) != source) ++split;
    if (!Regex(source, false, -1, true).get()) continue;  // dropped either way
    EXPECT_NE(Regex(source, true).get(), nullptr) << source;
  }
  EXPECT_GT(split, 0u);  // the check left out is one that would be made
}

}  // namespace
}  // namespace vorn::textmate
