// Every example graph of Graphviz's documentation (Debian's graphviz-doc,
// installed by scripts/setup.sh) draws, or is refused with the message listed
// for it in tests/fixtures/diagram/graphviz_examples.tsv.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "test_support.h"
#include "vorn_diagram/graphviz_examples.h"
#include "vorn_diagram/dot.h"

namespace vorn_diagram::dot {
namespace {

constexpr const char* EXAMPLES = "/usr/share/doc/graphviz";

using testing::read_example;

TEST(GraphvizExamples, DrawOrGiveTheListedRefusal) {
  // The examples come from a system package, so a machine without it skips the test.
  if (!std::filesystem::exists(EXAMPLES)) GTEST_SKIP() << "graphviz-doc is not installed";
  std::map<std::string, std::string> listed;
  {
    std::istringstream table(vorn::testing::read_file(vorn::testing::fixture_path("diagram/graphviz_examples.tsv")));
    for (std::string line; std::getline(table, line);) {
      const auto fields = vorn::testing::split_tabs(line);
      // A row is a file name, a tab and the expected outcome; a line with any other number of
      // fields is passed over.
      if (fields.size() == 2) listed[fields[0]] = fields[1];
    }
  }
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(EXAMPLES)) {
    std::string name = entry.path().filename().string();
    // The suffix is dropped so that both forms share one key: "fsm.gv.gz" becomes "fsm.gv". The
    // folder is not part of the key.
    if (name.size() > 3 && name.ends_with(".gz")) name.resize(name.size() - 3);
    if (!name.ends_with(".gv")) continue;
    ++seen;
    auto it = listed.find(name);
    // This must stop the test, because `it->second` is read below.
    ASSERT_NE(it, listed.end()) << name << " is not listed";
    auto parsed = parse(read_example(entry.path()));
    // One string holds any of three results: the parser's message, the layout's message, or
    // "draws".
    std::string outcome;
    if (!parsed) {
      outcome = parsed.error().display();
    } else {
      auto drawn = layout::draw(parsed->graph, false);
      outcome = drawn ? "draws" : drawn.error().message;
    }
    EXPECT_EQ(outcome, it->second) << name;
  }
  // The loop catches files without a row; this comparison catches rows without a file.
  EXPECT_EQ(seen, listed.size());
}

std::size_t count(const std::string& text, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(GraphvizExamples, FsmDrawsItsLabelledSelfLoops) {
  const std::filesystem::path fsm = std::string(EXAMPLES) + "/examples/graphs/directed/fsm.gv";
  if (!std::filesystem::exists(fsm)) GTEST_SKIP() << "graphviz-doc is not installed";
  auto parsed = parse(read_example(fsm));
  ASSERT_TRUE(parsed) << parsed.error().display();
  // The mark differs between the character sets, `↻` in Unicode and `@` in ASCII, but each
  // labelled loop must show exactly once in both.
  for (bool ascii : {false, true}) {
    auto drawn = layout::draw(parsed->graph, ascii);
    ASSERT_TRUE(drawn);
    std::string text;
    // The newline keeps a match from running over from one row into the next.
    for (const auto& line : drawn->lines) text += line + "\n";
    // LR_5 -> LR_5 [label="S(a)"] and LR_6 -> LR_6 [label="S(b)"].
    EXPECT_EQ(count(text, ascii ? "@ S(a)" : "↻ S(a)"), 1u) << text;
    EXPECT_EQ(count(text, ascii ? "@ S(b)" : "↻ S(b)"), 1u) << text;
  }
}

TEST(GraphvizExamples, Latin1IsReadInItsCharset) {
  const std::filesystem::path latin1 = std::string(EXAMPLES) + "/examples/graphs/directed/Latin1.gv";
  if (!std::filesystem::exists(latin1)) GTEST_SKIP() << "graphviz-doc is not installed";
  const SourceText source = decode_source(read_example(latin1));
  // The file's bytes are converted before parsing, and the result says so. An unset invalid_line
  // means that no line was reported as undecodable.
  EXPECT_TRUE(source.latin1);
  EXPECT_FALSE(source.invalid_line);
  auto parsed = parse(source.text);
  ASSERT_TRUE(parsed) << parsed.error().display();
  // The label is compared with UTF-8 text, so each accented letter must have been converted from
  // its single Latin-1 byte.
  EXPECT_EQ(parsed->graph.nodes().at(0).label, "áâãäåæçèéêëìíîïðñòóôõöøùúûü");
}

}  // namespace
}  // namespace vorn_diagram::dot
