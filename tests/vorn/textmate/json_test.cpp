#include "vorn/textmate/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vorn::textmate::json::parse;

// The string member "k" of a document, or the parse error.
std::string string_of(const std::string& document) {
  auto doc = parse(document);
  if (!doc.ok()) return "error: " + doc.error();
  return std::string(doc.value().string_at("k"));
}

TEST(TextmateJson, StringsAndTheirEscapes) {
  const std::string long_text(40, 'x');
  struct Case {
    std::string document, want;
  };
  const Case cases[] = {
      {R"({"k":"plain"})", "plain"},
      {R"({"k":""})", ""},
      {R"({"k":"a\\b"})", "a\\b"},
      {R"({"k":"say \"hi\" now"})", "say \"hi\" now"},
      {R"({"k":"\""})", "\""},
      {R"({"k":"end\""})", "end\""},
      {R"({"k":"ends in \\"})", "ends in \\"},
      {R"({"k":"\\\""})", "\\\""},
      {R"({"k":"\/\b\f\n\r\t"})", "/\b\f\n\r\t"},
      {R"({"k":"caf\u00e9"})", "caf\xC3\xA9"},
      {R"({"k":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
      // A lone half of a surrogate pair becomes U+FFFD; what follows stays.
      {R"({"k":"\ud83dx"})", "\xEF\xBF\xBDx"},
      {R"({"k":"\ud83d\u0041"})", "\xEF\xBF\xBD" "A"},
      {R"({"k":"\ude00"})", "\xEF\xBF\xBD"},
      // Longer than a string holds in place, escapes at both ends.
      {"{\"k\":\"\\\"" + long_text + "\\\\(?:a|b)\\\\" + long_text + "\\\"\"}",
       "\"" + long_text + "\\(?:a|b)\\" + long_text + "\""},
      // A quote inside a later member does not end an earlier string.
      {R"({"a":"x\"y","k":"z"})", "z"},
      {R"({"a\"b":1,"k":"v"})", "v"},
      {"{\"k\":\"unterminated", "error: unterminated string at byte 18"},
      {R"({"k":"escaped quote at the end\")", "error: unterminated string at byte 32"},
      {R"({"k":"ends in a backslash\)", "error: unterminated string at byte 26"},
      {R"({"k":"\q"})", "error: bad escape at byte 8"},
      {R"({"k":"\u12"})", "error: bad escape at byte 11"},
      {R"({"k":"\u12G4"})", "error: bad escape at byte 11"},
  };
  for (const Case& c : cases) EXPECT_EQ(string_of(c.document), c.want) << c.document;
}

TEST(TextmateJson, NestedValues) {
  auto doc = parse(R"( {"patterns": [ {"match": "\\bif\\b", "name": "kw"}, {"include": "#x"} ],
                        "n": -1.5e1, "t": true, "f": false, "z": null} )");
  ASSERT_TRUE(doc.ok()) << doc.error();
  const auto& v = doc.value();
  const auto* patterns = v.find("patterns");
  ASSERT_TRUE(patterns && patterns->is_array());
  ASSERT_EQ(patterns->items().size(), 2u);
  EXPECT_EQ(patterns->items()[0].string_at("match"), "\\bif\\b");
  EXPECT_EQ(patterns->items()[0].string_at("name"), "kw");
  EXPECT_EQ(patterns->items()[1].string_at("include"), "#x");
  EXPECT_EQ(v.find("n")->as_number(), -15);
  EXPECT_TRUE(v.find("t")->as_bool());
  EXPECT_FALSE(v.find("f")->as_bool());
  EXPECT_TRUE(v.find("z")->is_null());
  EXPECT_EQ(v.find("missing"), nullptr);
}

}  // namespace
