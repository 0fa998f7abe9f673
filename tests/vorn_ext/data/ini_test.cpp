/*
 * Checks INI reading by turning small texts into trees and comparing them with compact JSON, which
 * shows key order as well as values. Texts that must read go through a helper that reports a
 * failed parse and hands back an empty node, so the comparison after it still runs. Texts that
 * must fail go to the parser directly and are matched on message and position. The last test
 * covers format detection, which is stricter than the parser.
 */
#include "vorn_ext/data/ini.h"

#include <gtest/gtest.h>

#include "vorn_ext/data/support.h"

#include "vorn_ext/data/display.h"

namespace vorn_ext::data {
namespace ini_test {

// A non-void function cannot use ASSERT, so a failed parse is recorded with EXPECT and a default
// Node is returned. The guard on ok() keeps value() and error() from being called on the wrong
// kind of result.
Node read(std::string_view text) {
  auto r = ini::parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().fmt());
  return r.ok() ? r.value() : Node();
}

// Lines and columns count from 1. A section's position is that of its header line, and the root
// has no position because no single place in the text stands for it.
TEST(DataIni, SectionsKeysAndPositions) {
  const Node doc = read("a = 1\n[s]\n  b: two words\n");
  EXPECT_EQ(compact_json(doc), R"({"a":"1","s":{"b":"two words"}})");
  EXPECT_EQ(doc.get("a")->meta->position, (Position{1, 1}));
  EXPECT_EQ(doc.get("s")->meta->position, (Position{2, 1}));
  EXPECT_FALSE(doc.meta->position.has_value());
}

TEST(DataIni, ValuesAreVerbatim) {
  struct Case {
    std::string_view text;
    std::string_view json;
  };
  // The first separator on the line splits key from value, and later ones belong to the value:
  // `time = 12:30` splits at `=`, `a: b = c` at the colon. Values stay strings with their quotes,
  // and a section opened twice is merged at its first place.
  const Case cases[] = {
      {R"(k = "quoted" ; not a comment)", R"({"k":"\"quoted\" ; not a comment"})"},
      {"a = b = c", R"({"a":"b = c"})"},
      {"a: b = c", R"({"a":"b = c"})"},
      {"time = 12:30", R"({"time":"12:30"})"},
      {"a = 1\n  more", R"({"a":"1\nmore"})"},
      {"a = 1\n# note\n  more", R"({"a":"1\nmore"})"},
      {"a = 1\n  x\n\ty\nb = 2\n  z\n[s]\nb = 3\n  w", R"({"a":"1\nx\ny","b":"2\nz","s":{"b":"3\nw"}})"},
      {"[s]\nx=1\n[t]\ny=2\n[s]\nz=3", R"({"s":{"x":"1","z":"3"},"t":{"y":"2"}})"},
      {"[s]\nk=1\nj=2\nk=3", R"({"s":{"k":"3","j":"2"}})"},
      {"[s]\na=1\n[t]\n[s]\na=2\n  more\nb=3", R"({"s":{"a":"2\nmore","b":"3"},"t":{}})"},
      {"[x]\nx = 1", R"({"x":{"x":"1"}})"},
      {"[a]b]\nk=v", R"({"a]b":{"k":"v"}})"},
      {"[s]\r\nk = v\r\n  w\r\n", R"({"s":{"k":"v\nw"}})"},
      // Keys indented alike are keys (a .gitconfig's); only a line indented
      // deeper than its key's line continues the value.
      {"[user]\n\tname = A B\n\temail = a@b.c\n[core]\n\teditor = vim\n",
       R"({"user":{"name":"A B","email":"a@b.c"},"core":{"editor":"vim"}})"},
      {"[s]\n  k = v\n    more\n\t\t\tand more\n  j = w\n k = x\n", R"({"s":{"k":"x","j":"w"}})"},
      {"[s]\n  k = v\n    more\n  j = w\n", R"({"s":{"k":"v\nmore","j":"w"}})"},
      {"\xEF\xBB\xBF[s]\nk=v", R"({"s":{"k":"v"}})"},
      {"", "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact_json(read(c.text)), c.json) << c.text;
}

TEST(DataIni, ManyKeysKeepTheirFirstPlaces) {
  // Enough keys for a level, or a section opened again, to be indexed: a
  // repeated key still takes its first place, before and after.
  std::string keys;
  // The expected members already carry "again" at k2 and k10, so one string serves all three
  // layouts below: repeats at top level, in a reopened section, and in a section that held a
  // single key when it was reopened.
  std::string json;
  for (int i = 0; i < 12; ++i) {
    keys += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    json += std::string(i ? "," : "") + "\"k" + std::to_string(i) + "\":\"" + (i == 2 || i == 10 ? "again" : std::to_string(i)) + "\"";
  }
  const std::string again = "k2 = again\nk10 = again\n";
  EXPECT_EQ(compact_json(read(keys + again)), "{" + json + "}");
  EXPECT_EQ(compact_json(read("[s]\n" + keys + "[t]\nx = 1\n[s]\n" + again)),
            "{\"s\":{" + json + "},\"t\":{\"x\":\"1\"}}");
  // The slice starting at "k1 " drops the `k0 = 0` line, since the first opening of [s] has
  // already given k0. The other eleven keys and the two repeats arrive after the reopening.
  EXPECT_EQ(compact_json(read("[s]\nk0 = 0\n[t]\n[s]\n" + keys.substr(keys.find("k1 ")) + again)),
            "{\"s\":{" + json + "},\"t\":{}}");
}

// Adjacent comment lines join with a newline, and one space after the marker is removed, so `#
// second` keeps its second space. A blank line between a comment and the next key detaches it,
// which leaves j without one.
TEST(DataIni, Comments) {
  const Node doc = read("# first\n#  second\nk = v\n\n# dropped\n\nj = w\n; sec\n[s]\n");
  EXPECT_EQ(doc.get("k")->meta->comment, "first\n second");
  EXPECT_EQ(doc.get("j")->meta->comment, std::nullopt);
  EXPECT_EQ(doc.get("s")->meta->comment, "sec");
  // A repeated key takes the last position and comment.
  const Node again = read("k = 1\n# c\nk = 2");
  EXPECT_EQ(again.get("k")->meta->comment, "c");
  EXPECT_EQ(again.get("k")->meta->position, (Position{3, 1}));
}

TEST(DataIni, Errors) {
  struct Case {
    std::string_view text;
    std::string_view message;
    Position position;
  };
  // A blank line ends a value, so the indented `more` in the first case is a line of its own,
  // reported at column 3 where its text starts. A clash between a section and an earlier top-level
  // key is reported at the header, even with another section between them.
  const Case cases[] = {
      {"a = 1\n\n  more", "expected `key = value`, `key: value` or a `[section]`", {3, 3}},
      {"[s", "expected `]` to close the section header", {1, 1}},
      {"[s] # c", "expected `]` to close the section header", {1, 1}},
      {"  [", "expected `]` to close the section header", {1, 3}},
      {"[ ]", "empty section name", {1, 1}},
      {"x = 1\n[x]", "section `[x]` has the same name as the key `x` before the first section", {2, 1}},
      {"x = 1\n[s]\n[x]", "section `[x]` has the same name as the key `x` before the first section", {3, 1}},
      {"= 1", "empty key", {1, 1}},
      {"just words", "expected `key = value`, `key: value` or a `[section]`", {1, 1}},
      {"k = \xff", "invalid UTF-8", {1, 5}},
  };
  for (const Case& c : cases) {
    auto r = ini::parse(c.text);
    expect_error(r, Format::Ini, c.message, c.position, c.text);
  }
}

// Detection wants a section header followed by a key line, and turns down texts the parser
// accepts: keys without a section, `[a]b]` as a header, and a leading byte-order mark.
TEST(DataIni, LooksLike) {
  EXPECT_TRUE(ini::looks_like("; c\n[s]\nk = v\n  more\n"));
  EXPECT_FALSE(ini::looks_like("k = v\n"));
  EXPECT_FALSE(ini::looks_like("[s]\n"));
  EXPECT_FALSE(ini::looks_like("[a]b]\nk = v"));
  EXPECT_FALSE(ini::looks_like("\xEF\xBB\xBF[s]\nk = v"));
  EXPECT_FALSE(ini::looks_like("[s]\nwords\n"));
  EXPECT_FALSE(ini::looks_like("[s]\n = v\n"));
}

}  // namespace ini_test
}  // namespace vorn_ext::data
