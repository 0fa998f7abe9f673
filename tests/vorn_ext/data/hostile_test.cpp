// Hostile inputs for every data reader: each must fail with its exact error
// (or read as stated) without crashing; the table is also run in a
// build with AddressSanitizer and UndefinedBehaviorSanitizer.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vorn_ext/data/display.h"
#include "vorn_ext/data/parse.h"
#include "vorn_ext/data/support.h"

namespace vorn_ext::data {
namespace {

std::string repeat(std::string_view piece, std::size_t n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

std::string yaml_laughs() {
  std::string text = "a0: &a0 [\"lol\"]\n";
  for (int i = 1; i <= 12; ++i) {
    text += fmt::format("a{}: &a{} [", i, i);
    for (int k = 0; k < 10; ++k) text += fmt::format("{}*a{}", k ? ", " : "", i - 1);
    text += "]\n";
  }
  return text;
}

std::string yaml_block_nesting(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += std::string(i, ' ') + "a:\n";
  return text + std::string(levels, ' ') + "b: 1\n";
}

// Mappings used as keys of mappings, `levels` deep: each key's text is the
// JSON of a mapping whose key is the text of the one inside it.
std::string yaml_nested_collection_keys(std::size_t levels) {
  std::string text = "\"q\"";
  for (std::size_t i = 0; i < levels; ++i) text = "{? " + text + " : 1}";
  return text;
}

struct Hostile {
  const char* what;
  Format format;
  std::string text;
  std::string message;  // empty: reads without error
  Position position;
};

std::vector<Hostile> cases() {
  const std::size_t deep = 100000;
  return {
      // Deep nesting.
      {"json deep arrays", Format::Json, repeat("[", deep), "recursion limit exceeded", {1, 128}},
      {"json deep objects", Format::Json, repeat("{\"a\":", deep), "recursion limit exceeded", {1, 636}},
      {"yaml deep flow", Format::Yaml, repeat("[", deep), "nesting deeper than 512 levels", {1, 513}},
      {"yaml deep block", Format::Yaml, yaml_block_nesting(600), "nesting deeper than 512 levels", {513, 513}},
      {"toml deep arrays", Format::Toml, "a = " + repeat("[", deep), "nesting deeper than 512 levels", {1, 517}},
      {"toml deep inline tables", Format::Toml, "a = " + repeat("{b = ", deep), "nesting deeper than 512 levels",
       {1, 2565}},
      {"toml deep header", Format::Toml, "[" + repeat("k.", deep) + "k]", "nesting deeper than 512 levels", {1, 1026}},
      {"toml deep dotted key", Format::Toml, repeat("k.", deep) + "k = 1", "nesting deeper than 512 levels",
       {1, 1025}},
      {"xml deep elements", Format::Xml, repeat("<a>", deep), "nesting deeper than 512 levels", {1, 1537}},
      // Expansion bombs.
      {"yaml billion laughs", Format::Yaml, yaml_laughs(), "aliases expand to more than 1000000 nodes", {7, 20}},
      {"yaml nested collection keys", Format::Yaml, yaml_nested_collection_keys(40),
       "collection keys expand to more than 64 MiB", {1, 49}},
      {"xml entity laughs", Format::Xml,
       "<!DOCTYPE l [<!ENTITY a \"lol\"><!ENTITY b \"&a;&a;&a;\">]><l>&b;</l>", "at 1..2: unrecognized entity `b`",
       {1, 59}},
      {"xml external entity", Format::Xml,
       "<!DOCTYPE l [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><l>&x;</l>", "at 1..2: unrecognized entity `x`",
       {1, 58}},
      // Huge numbers.
      // Read as Python reads it: an infinity.
      {"json huge exponent", Format::Json, "[1e99999999999999999999]", "", {}},
      {"json long integer", Format::Json, "[" + std::string(5000, '9') + "]", "", {}},
      {"yaml long integer", Format::Yaml, "n: " + std::string(5000, '9'), "", {}},
      {"toml long integer", Format::Toml, "n = " + std::string(5000, '9'), "integer out of range", {1, 5}},
      {"toml long hex", Format::Toml, "n = 0x1" + std::string(16, '0'), "integer out of range", {1, 5}},
      {"xml huge character reference", Format::Xml, "<a>&#x" + std::string(40, 'F') + ";</a>",
       "invalid character reference: number too large to fit in target type", {1, 4}},
      // Invalid UTF-8 (a lone continuation byte, an overlong form, a surrogate).
      {"json invalid utf-8", Format::Json, "{\"k\": \"\xC0\xAF\"}", "invalid unicode code point", {1, 8}},
      {"yaml invalid utf-8", Format::Yaml, "k: \xED\xA0\x80", "invalid Unicode character", {1, 4}},
      {"toml invalid utf-8", Format::Toml, "k = \"\x80\"", "invalid UTF-8", {1, 6}},
      {"xml invalid utf-8", Format::Xml, "<a>\xF8</a>", "invalid UTF-8", {1, 4}},
      {"ini invalid utf-8", Format::Ini, "[s]\nk = \xC3", "invalid UTF-8", {2, 5}},
      {"dotenv invalid utf-8", Format::Dotenv, "K=\xFF", "invalid UTF-8", {1, 3}},
      // Byte-order marks and Windows line ends.
      {"json two marks", Format::Json, "\xEF\xBB\xBF\xEF\xBB\xBF{}", "expected value", {1, 1}},
      {"json bom crlf", Format::Json, "\xEF\xBB\xBF{\r\n\"a\":\r\n}", "expected value", {3, 1}},
      {"yaml bom crlf", Format::Yaml, "\xEF\xBB\xBF" "a: 1\r\na: 2\r\n", "duplicate key `a`", {2, 1}},
      {"toml bom crlf", Format::Toml, "\xEF\xBB\xBF" "a = 1\r\na = 2\r\n", "duplicate key `a`", {2, 1}},
      {"xml bom crlf", Format::Xml, "\xEF\xBB\xBF<a>\r\n<b>\r\n", "unclosed element <b>", {2, 1}},
      {"ini bom crlf", Format::Ini, "\xEF\xBB\xBF[s]\r\nk\r\n", "expected `key = value`, `key: value` or a `[section]`",
       {2, 1}},
      {"dotenv bom crlf", Format::Dotenv, "\xEF\xBB\xBF" "A=1\r\nB='x\r\n", "unterminated ' quote", {2, 3}},
      // Control characters reach messages only escaped.
      {"yaml control in key", Format::Yaml, "\"\\e[31m\": 1\n\"\\e[31m\": 2", "duplicate key `\\u001b[31m`", {2, 1}},
      {"toml control in key", Format::Toml, "\"\\u0007\" = 1\n\"\\u0007\" = 2", "duplicate key `\\u0007`", {2, 1}},
  };
}

// Each reads, or fails with its error at its place (what the readers cost
// on such inputs as they grow is measured by bench/data_readers_bench.cpp
// and bench/cli_hostile_scaling.py).
TEST(DataHostile, FailWithTheirErrors) {
  for (const Hostile& c : cases()) {
    auto r = parse(c.format, c.text);
    if (c.message.empty()) {
      EXPECT_TRUE(r.ok()) << c.what << ": " << (r.ok() ? "" : r.error().fmt());
      continue;
    }
    if (r.ok()) {
      ADD_FAILURE() << c.what << " read without error";
      continue;
    }
    EXPECT_EQ(r.error().format(), c.format) << c.what;
    EXPECT_EQ(r.error().message(), c.message) << c.what;
    EXPECT_EQ(r.error().position(), c.position) << c.what;
    const std::string shown = r.error().fmt();
    for (char ch : shown) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << c.what;
  }
}

TEST(DataHostile, DetectionNeverFails) {
  for (const Hostile& c : cases()) {
    (void)Format::detect(c.text);
    (void)Format::detect(c.text, "x.unknown");
  }
}

TEST(DataHostile, ReadTreesCopyCompareAndWriteAtTheirLimits) {
  // The deepest documents the readers accept can be copied, compared and
  // written without exhausting the stack.
  const std::vector<std::pair<Format, std::string>> deepest = {
      {Format::Json, repeat("[", 127) + repeat("]", 127)},
      {Format::Yaml, repeat("[", 512) + repeat("]", 512)},
      {Format::Toml, "a = " + repeat("[", 512) + repeat("]", 512)},
      {Format::Xml, repeat("<a>", 512) + "x" + repeat("</a>", 512)},
  };
  for (const auto& [format, text] : deepest) {
    auto r = parse(format, text);
    ASSERT_TRUE(r.ok()) << r.error().fmt();
    const Node copy = r.value();
    EXPECT_TRUE(value_eq(copy, r.value()));
    EXPECT_FALSE(compact_json(copy).empty());
    EXPECT_FALSE(copy_text(copy).empty());
  }
}

}  // namespace
}  // namespace vorn_ext::data
