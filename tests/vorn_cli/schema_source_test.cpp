// The schema command through whole runs: one schema as a tree, two compared,
// and its failures with their classes.
#include "vorn_cli/sources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "vorn_cli/run_support.h"

namespace vorn_cli::schema_source_test {
namespace {

using Words = std::vector<std::string>;
using testing::run_words;

// COLUMNS is fixed because the runs lay out their output by it; without that the result could vary
// with the terminal.
TEST(SchemaCommand, TreesComparisonsAndFailures) {
  ::setenv("COLUMNS", "80", 1);
  const std::string dir = ::testing::TempDir() + "vorn_schema_test/";
  // The directories must exist before the streams open, since ofstream does not create them.
  std::system(("mkdir -p " + dir + "a " + dir + "b").c_str());
  // Two directories and two base names let the comparison below tell a shortened label from a full
  // path.
  const std::string old_path = dir + "a/old.json", new_path = dir + "b/new.json";
  std::ofstream(old_path) << R"({"title": "Thing\u001b]0;x\u0007", "type": "object", "properties": {"id": {"type": "integer"}, "name": {"type": "string"}}, "required": ["id"]})";
  std::ofstream(new_path) << R"({"type": "object", "properties": {"id": {"type": "string"}}, "required": ["id", "name"]})";
  auto r = run_words({"schema", "--no-color", old_path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Thing"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("name"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find_first_of("\x1b\x07"), std::string::npos) << r.out;
  // With no path, the schema comes from the second argument, which stands for standard input.
  r = run_words({"schema", "--no-color"}, R"({"type": "string"})");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("schema"), std::string::npos) << r.out;
  r = run_words({"schema", "--no-color", old_path, new_path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("old.json"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("new.json"), std::string::npos) << r.out;
  // The labels are base names; the directory must not show up in the comparison.
  EXPECT_EQ(r.out.find(dir), std::string::npos) << r.out;
  // The err member holds the start of the expected message, not necessarily its whole text.
  struct Case { Words argv; std::string input; int status; std::string err; };
  const Case cases[] = {
      {{"schema", "-", "-"}, "", 2, "vorn: only one schema can come from stdin\n"},
      {{"schema", "a", "b", "c"}, "", 2, "vorn: schema takes one schema, or two to compare: vorn schema OLD NEW\n"},
      {{"schema", dir + "missing.json"}, "", 3, "vorn: cannot read " + dir + "missing.json: No such file or directory (os error 2)\n"},
      {{"schema", "-"}, "{oops", 4, "vorn: -: not JSON: "},
  };
  for (const Case& c : cases) {
    r = run_words(c.argv, c.input);
    EXPECT_EQ(r.status, c.status) << c.argv.back() << "\n" << r.err;
    // Comparing a prefix leaves the parser's detail after "not JSON: " open.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
  }
  std::system(("rm -rf " + dir).c_str());
}

TEST(SchemaCommand, ItemsThroughAReference) {
  // The item schema is a reference on both sides; what it leads to changed.
  ::setenv("COLUMNS", "100", 1);
  const std::string dir = ::testing::TempDir() + "vorn_schema_items/";
  std::system(("mkdir -p " + dir).c_str());
  // The qty text is spliced between two raw strings, so both files are alike except for that one
  // subschema.
  auto write = [&](const std::string& name, std::string_view qty) {
    std::ofstream(dir + name) << R"({"type": "object", "$defs": {"line": {"type": "object", "properties": {"qty": )"
                              << qty << R"(}}}, "properties": {"lines": {"type": "array", "items": {"$ref": "#/$defs/line"}}}})";
  };
  write("e1.json", R"({"type": "number", "minimum": 0})");
  write("e2.json", R"({"type": "integer", "minimum": 1})");
  const auto r = run_words({"schema", "--no-color", dir + "e1.json", dir + "e2.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Both sides hold the same "$ref" string, so a comparison that did not follow it would find no
  // changes.
  EXPECT_EQ(r.out.find("no changes"), std::string::npos) << r.out;
  // One table row per change: kind, where, what, breaking.
  for (std::string_view row : {"│ ~ │ lines[].qty │ type number → integer │ breaking │",
                               "│ ~ │ lines[].qty │ minimum 0 → 1         │ breaking │"})
    EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
  std::system(("rm -rf " + dir).c_str());
}

// A schema file is read whatever its size: one just over 64 MiB (a schema
// and then spaces) is shown, not refused as too large.
TEST(SchemaCommand, ReadsAFileOfAnySize) {
  ::setenv("COLUMNS", "80", 1);
  const std::string path = ::testing::TempDir() + "vorn_schema_big.json";
  {
    // The inner block closes the stream, and so flushes it, before the run opens the file.
    std::ofstream out(path, std::ios::binary);
    out << R"({"title": "Big", "type": "string"})";
    // 64u << 20 is 67108864, so 67109888 spaces follow the schema; JSON allows trailing white
    // space.
    out << std::string((64u << 20) + 1024, ' ');
  }
  const auto r = run_words({"schema", "--no-color", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Big  string\n");
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace vorn_cli::schema_source_test
