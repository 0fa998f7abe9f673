#include "vorn/textmate/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>

namespace {

using vorn::textmate::json::Compact;
using vorn::textmate::json::encode;
using vorn::textmate::json::Node;
using vorn::textmate::json::parse;
using vorn::textmate::json::Value;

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

// The compact form walked beside the parsed tree it was made from: the same
// kinds, texts, numbers, keys in order and lookups, every member's place
// distinct for each array and object.
void expect_same(const Value& v, const Node& n, std::set<std::uint32_t>& places, const std::string& where) {
  ASSERT_TRUE(n) << where;
  switch (v.type()) {
    case Value::Type::Null: EXPECT_TRUE(n.is_null()) << where; break;
    case Value::Type::Bool:
      ASSERT_TRUE(n.is_bool()) << where;
      EXPECT_EQ(n.as_bool(), v.as_bool()) << where;
      break;
    case Value::Type::Number:
      ASSERT_TRUE(n.is_number()) << where;
      EXPECT_EQ(n.as_number(), v.as_number()) << where;
      break;
    case Value::Type::String:
      ASSERT_TRUE(n.is_string()) << where;
      EXPECT_EQ(n.as_string(), v.as_string()) << where;
      break;
    case Value::Type::Array:
      ASSERT_TRUE(n.is_array()) << where;
      EXPECT_TRUE(places.insert(n.place()).second) << where;
      ASSERT_EQ(n.size(), v.items().size()) << where;
      for (std::size_t i = 0; i < n.size(); ++i)
        expect_same(v.items()[i], n.item(i), places, where + "/" + std::to_string(i));
      break;
    case Value::Type::Object:
      ASSERT_TRUE(n.is_object()) << where;
      EXPECT_TRUE(places.insert(n.place()).second) << where;
      ASSERT_EQ(n.size(), v.members().size()) << where;
      for (std::size_t m = 0; m < n.size(); ++m) {
        const auto& [key, value] = v.members()[m];
        EXPECT_EQ(n.key(m), key) << where;
        expect_same(value, n.value(m), places, where + "/" + key);
        // A key held twice finds its first member, as the tree does.
        EXPECT_EQ(n.find(key).place(), [&] {
          for (std::size_t k = 0; k < n.size(); ++k)
            if (n.key(k) == key) return n.value(k).place();
          return std::uint32_t{0};
        }()) << where;
        EXPECT_EQ(n.string_at(key), v.string_at(key)) << where;
      }
      EXPECT_FALSE(n.find("no such key")) << where;
      break;
  }
}

TEST(TextmateJsonCompact, HoldsWhatWasParsed) {
  const char* const documents[] = {
      R"({"scopeName":"source.x","patterns":[{"include":"#a"},{"match":"\\b(if)\\b","name":"kw.$1"}],
          "repository":{"a":{"begin":"\"","end":"\"","captures":{"0":{"name":"q"}},"patterns":[]},
                        "b":{"match":"caf\u00e9 \ud83d\ude00","name":"kw"}}})",
      // Shared strings, a key held twice, every kind of value, empty ones.
      R"({"k":"v","k":"w","v":"k","n":[0,-1.5e3,1e300,true,false,null,"",[],{}],"e":{},"z":null})",
      R"([[[[["deep"]]]], {"a": {"a": {"a": "a"}}}])",
      R"("a string alone")",
      "12.5",
      "null",
  };
  for (const char* text : documents) {
    auto doc = parse(text);
    ASSERT_TRUE(doc.ok()) << doc.error();
    const std::string bytes = encode(doc.value());
    auto form = Compact::read(bytes);
    ASSERT_TRUE(form.ok()) << form.error();
    std::set<std::uint32_t> places;
    expect_same(doc.value(), form.value().root(), places, text);
  }
  // The counts a grammar's tables are sized by: objects, and string values
  // where they occur (keys not counted).
  auto doc = parse(R"({"a":"x","b":["x","x",{"c":"y"}],"d":{}})");
  ASSERT_TRUE(doc.ok());
  const std::string bytes = encode(doc.value());
  auto form = Compact::read(bytes);
  ASSERT_TRUE(form.ok());
  EXPECT_EQ(form.value().objects(), 3u);
  EXPECT_EQ(form.value().strings(), 4u);
}

// A document read with a reference (and the records it names) set by hand.
std::string document(std::uint32_t root, const std::string& records) {
  std::string out("VTJ1", 4);
  for (std::uint32_t v : {0u, 0u, root})
    for (int b = 0; b < 4; ++b) out += static_cast<char>((v >> (8 * b)) & 0xff);
  return out + records;
}

std::string u32s(std::initializer_list<std::uint32_t> values) {
  std::string out;
  for (std::uint32_t v : values)
    for (int b = 0; b < 4; ++b) out += static_cast<char>((v >> (8 * b)) & 0xff);
  return out;
}

TEST(TextmateJsonCompact, DamagedDocumentsReadAsNull) {
  EXPECT_FALSE(Compact::read("").ok());
  EXPECT_FALSE(Compact::read("VTJ1").ok());
  EXPECT_FALSE(Compact::read(std::string("VTJ2") + std::string(12, '\0')).ok());
  const std::uint32_t STRING = 4, ARRAY = 5, OBJECT = 6;
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"a string past the end", document((16 << 3) | STRING, u32s({100}) + "abc")},
      {"a string in the header", document((4 << 3) | STRING, "")},
      {"a record offset past the end", document((4000 << 3) | ARRAY, "")},
      {"an array longer than the document", document((16 << 3) | ARRAY, u32s({1000, 0}))},
      {"an object longer than the document", document((16 << 3) | OBJECT, u32s({3, 0, 0}))},
      {"a number cut short", document((16 << 3) | 3, "abc")},
      {"an unknown kind", document((16 << 3) | 7, u32s({0}))},
  };
  for (const Case& c : cases) {
    auto form = Compact::read(c.bytes);
    ASSERT_TRUE(form.ok()) << c.what;
    const Node root = form.value().root();
    EXPECT_TRUE(root.is_null()) << c.what;
    EXPECT_EQ(root.size(), 0u) << c.what;
  }
  // Counts past what the bytes can hold are read as what they can.
  {
    std::string bytes = document((16 << 3) | ARRAY, u32s({0}));
    bytes[4] = bytes[5] = bytes[6] = bytes[7] = '\xff';
    bytes[8] = bytes[9] = bytes[10] = bytes[11] = '\xff';
    auto form = Compact::read(bytes);
    ASSERT_TRUE(form.ok());
    EXPECT_EQ(form.value().objects(), 1u);
    EXPECT_EQ(form.value().strings(), 1u);
  }
  // An array that holds itself, or an object that holds its holder: the
  // inner reference reads as null, so no walk goes round.
  {
    const std::string bytes = document((16 << 3) | ARRAY, u32s({1, (16 << 3) | ARRAY}));
    const Node root = Compact::read(bytes).value().root();
    ASSERT_TRUE(root.is_array());
    EXPECT_TRUE(root.item(0).is_null());
    EXPECT_FALSE(root.item(1));  // past its items
  }
  {
    // An object at 16 whose member "k" (at 28) names the array at 36, which
    // holds the object.
    const std::string bytes =
        document((36 << 3) | ARRAY, u32s({1, (28 << 3) | STRING, (36 << 3) | ARRAY}) + u32s({1, 'k'}) +
                                        u32s({1, (16 << 3) | OBJECT}));
    const Node root = Compact::read(bytes).value().root();
    ASSERT_TRUE(root.is_array());
    const Node object = root.item(0);
    ASSERT_TRUE(object.is_object());
    EXPECT_EQ(object.key(0), "k");
    EXPECT_TRUE(object.find("k").is_null());
  }
  // A key that is no string is passed over.
  {
    const std::string bytes = document((16 << 3) | OBJECT, u32s({1, 2, 2}));
    const Node root = Compact::read(bytes).value().root();
    ASSERT_TRUE(root.is_object());
    EXPECT_EQ(root.key(0), "");
    EXPECT_FALSE(root.find(""));
  }
}

}  // namespace
