#include "vorn_ext/data/parse.h"

#include <gtest/gtest.h>

#include "vorn_ext/data/display.h"

namespace vorn_ext::data {
namespace {

TEST(DataDetect, Samples) {
  struct Case {
    std::string_view content;
    std::optional<std::string_view> file_name;
    std::optional<Format> expected;
  };
  const Case cases[] = {
      {"not toml at all", "settings.toml", Format::Toml},
      {"\xEF\xBB\xBF\xEF\xBB\xBF  {\"a\": 1}  \n", std::nullopt, Format::Json},
      {"[1, 2]", std::nullopt, Format::Json},
      {"<?xml version=\"1.0\"?>\n<config><a>1</a></config>", std::nullopt, Format::Xml},
      {"  <root/>\n", std::nullopt, Format::Xml},
      {"title = \"x\"\n[owner]\nname = \"Tom\"\n", std::nullopt, Format::Toml},
      {"[1, 2", std::nullopt, std::nullopt},
      {"API_KEY=abc123\nDEBUG=true\n", std::nullopt, Format::Dotenv},
      {"[server]\nhost = example.com\nport: 80\n", std::nullopt, Format::Ini},
      {"name: demo\nitems:\n  - 1\n  - 2\n", std::nullopt, Format::Yaml},
      {"{not json\n", std::nullopt, std::nullopt},
      {"<a><b></a>", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {" \n\t ", std::nullopt, std::nullopt},
      {"hello world", std::nullopt, std::nullopt},
      {"A=1", "x.unknown", Format::Toml},
      {"A=1", "conf/.env", Format::Dotenv},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format::detect(c.content, c.file_name), c.expected) << c.content;
  }
}

TEST(DataDetect, ParseDispatchesToTheReader) {
  auto env = parse(Format::Dotenv, "A = two words");
  ASSERT_TRUE(env.ok());
  EXPECT_EQ(compact_json(env.value()), R"({"A":"two words"})");
  auto json_error = parse(Format::Json, "[1,");
  ASSERT_FALSE(json_error.ok());
  EXPECT_EQ(json_error.error().format(), Format::Json);
  struct Case {
    Format format;
    std::string_view content;
    std::string_view json;
  };
  const Case cases[] = {{Format::Yaml, "a: [1]", R"({"a":[1]})"},
                        {Format::Toml, "a = [1]", R"({"a":[1]})"},
                        {Format::Xml, "<a>1</a>", R"({"a":"1"})"},
                        {Format::Ini, "a = 1", R"({"a":"1"})"},
                        {Format::Json, R"({"a": [1]})", R"({"a":[1]})"}};
  for (const Case& c : cases) {
    auto r = parse(c.format, c.content);
    ASSERT_TRUE(r.ok()) << c.content;
    EXPECT_EQ(compact_json(r.value()), c.json);
  }
}

}  // namespace
}  // namespace vorn_ext::data
