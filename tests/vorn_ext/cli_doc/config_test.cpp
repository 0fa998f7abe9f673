/*
 * Checks the reference of configuration keys, from collecting its entries out of a CommandSpec to
 * writing them as Markdown and as terminal text. Some references come from the sample spec, others
 * are filled in field by field so that one rule can be seen alone. The two outputs differ in how
 * they protect text: Markdown escapes what would be read as markup, while the terminal writes
 * control characters out visibly and folds narrow columns.
 */
#include "vorn_ext/cli_doc/config.h"

#include <gtest/gtest.h>

#include "sample.h"
#include "vorn/console.h"

#include "test_support.h"

namespace vorn_ext::cli_doc::config {
namespace {

using cli_doc::testing::expect_golden;
using cli_doc::testing::render_text;
using cli_doc::testing::sample;


TEST(ConfigReference, FromSpec) {
  CommandSpec spec = sample();
  // A subcommand repeating a key gives no second entry.
  spec.subcommands[0].args_.push_back(ArgSpec::flag("again").config_key("color"));
  // It has an environment variable but no config key, so it must not give a row.
  ArgSpec env_only = ArgSpec::option("token").env("TOKEN");
  ArgSpec positional = ArgSpec::positional("src").config_key("src");
  // Neither positional nor given a switch: its row shows the plain name "n" in the flag column,
  // while the positional src has no flag.
  ArgSpec bare = ArgSpec("n").value_name("N").config_key("n");
  // An argument that may repeat gets "list of" before its type: string becomes "list of string",
  // enum becomes "list of enum".
  bare.multiple = true;
  ArgSpec many = ArgSpec::option("tag").value(ValueHint::of_choices({"a", "b"})).config_key("tags");
  many.multiple = true;
  spec.args_.insert(spec.args_.end(), {env_only, positional, bare, many});
  ConfigReference r = ConfigReference::from_spec(spec);
  EXPECT_EQ(r.title, "mytool configuration");
  std::vector<std::string> rows;
  for (const ConfigEntry& e : r.entries) {
    // A dash marks an absent optional, which keeps it apart from one that holds an empty string.
    rows.push_back(e.key + "|" + e.kind + "|" + e.flag.value_or("-") + "|" + e.default_.value_or("-") + "|" +
                   std::to_string(e.choices.size()));
  }
  // Entries of the root come first in the order of its arguments, then those of subcommands, so
  // width of render is last. The first row reads: key color, type enum because it has choices,
  // switch --color, default auto, three choices.
  EXPECT_EQ(rows, (std::vector<std::string>{"color|enum|--color|auto|3", "output.mode|enum|--mode|-|2",
                                            "src|string|-|-|0", "n|list of string|n|-|0",
                                            "tags|list of enum|--tag|-|2", "width|string|--width|-|0"}));
  // A flag takes no value, so its type is bool.
  EXPECT_EQ(entry_for(ArgSpec::flag("f").config_key("f")).kind, "bool");
  EXPECT_TRUE(ConfigReference::from_spec(CommandSpec::new_("x").arg(env_only)).entries.empty());
}

TEST(ConfigReference, MarkdownAndTerminalGoldens) {
  // The extra source and entry put a bar, a line break and a backtick into cells, and leave one
  // source without location and description.
  ConfigReference r = ConfigReference::from_spec(sample())
                          .source("defaults", "", "")
                          .source("file", "~/.config/my|tool.toml", " The user file ")
                          .entry({"odd|key", "weird\ntype", std::nullopt, {"x|y", "a`b"}, std::nullopt,
                                  std::nullopt, "Has | bars"});
  r.description = "Every setting.\n\nSecond paragraph.";
  expect_golden("config.md", r.to_markdown());
  expect_golden("config_90.txt", render_text(r, 90));
  // Without a title the heading is a bare "#", and empty sources and entries write no section.
  EXPECT_EQ(ConfigReference{}.to_markdown(), "#\n");
  ConfigReference title_only;
  title_only.title = "T";
  EXPECT_EQ(title_only.to_markdown(), "# T\n");
  EXPECT_EQ(render_text(title_only, 40), "T");
  // A width of zero gives no output at all, even for a filled reference.
  EXPECT_EQ(render_text(r, 0), "");
}

// Descriptions are Markdown prose: a placeholder such as <FILE> is escaped so
// that it is shown, not dropped as raw HTML; code spans keep theirs.
TEST(ConfigReference, MarkdownKeepsPlaceholders) {
  ConfigReference r;
  r.title = "T";
  r.description = "Read from <PATH>.";
  r.sources.push_back({"file", "<DIR>/t.toml", "The file in <DIR>"});
  r.entries.push_back({"out", "path", "<stdout>", {}, std::nullopt, "--out", "Write to <FILE> (`<FILE>`)"});
  // The renderer itself puts the location, the key, the default and the flag into code spans, so
  // "<" stays bare there. An absent environment variable leaves an empty cell.
  EXPECT_EQ(r.to_markdown(),
            "# T\n\nRead from \\<PATH>.\n\n## Sources\n\n"
            "Settings are read from these sources, lowest precedence first; a later source overrides an earlier one:"
            "\n\n1. **file** (`<DIR>/t.toml`) — The file in \\<DIR>\n\n## Keys\n\n"
            "| Key | Type | Default | Environment | Flag | Description |\n| --- | --- | --- | --- | --- | --- |\n"
            "| `out` | path | `<stdout>` | | `--out` | Write to \\<FILE> (`<FILE>`) |\n");
}

// Descriptions are prose: their line breaks break lines on the terminal too
// (they showed as "\u{a}"), while a value keeps its controls visible.
TEST(ConfigReference, TerminalKeepsTheLineBreaksOfProse) {
  ConfigReference r;
  r.description = "Line one\nline two";
  r.sources.push_back({"file", "", "Read first;\nthen the rest"});
  // The tab sits in the default, which is a value, and the line break in the description, which is
  // prose. The two are treated differently below.
  r.entries.push_back({"k", "string", "a\tb", {}, std::nullopt, std::nullopt, "multi\nline"});
  const std::string out = render_text(r, 60);
  EXPECT_EQ(out.find("\\u{a}"), std::string::npos) << out;
  // rfind with position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(out.rfind("Line one\nline two\n\nSettings", 0), 0u) << out;
  // The second line of a source is indented by two spaces, level with its number.
  EXPECT_NE(out.find("  1. file — Read first;\n  then the rest\n"), std::string::npos) << out;
  EXPECT_NE(out.find("a\\u{9}b"), std::string::npos) << out;
  EXPECT_NE(out.find(" multi "), std::string::npos) << out;
}

// A table narrower than its keys, choices and flags folds them: the choices
// of vorn's own reference were cut ("square_dou…") at 80 columns.
TEST(ConfigReference, NarrowTablesFoldInsteadOfCutting) {
  ConfigReference r;
  r.entries.push_back({"image_color_distance_metric", "enum", std::nullopt, {"minimal_double_head", "square_double_head"},
                       std::nullopt, "--image-color-distance-metric", "How colours are compared"});
  // The key has 27 characters and the flag 29, together 56, so a width of 50 cannot hold them on
  // one line.
  const std::string out = render_text(r, 50);
  EXPECT_EQ(out.find("…"), std::string::npos) << out;
  // The pieces of a folded cell, read down the column and joined, must give the whole text again.
  EXPECT_EQ(cli_doc::testing::column_text(out, 0), "image_color_distance_metric") << out;
  // The choices share the type column, after "enum:" and separated by commas.
  EXPECT_EQ(cli_doc::testing::column_text(out, 1), "enum:minimal_double_head,square_double_head") << out;
  EXPECT_EQ(cli_doc::testing::column_text(out, 4), "--image-color-distance-metric") << out;
}

TEST(ConfigReference, TerminalShowsNoControlCharacters) {
  ConfigReference r;
  r.title = "t\x1b[2J";
  // The fields are key, type, default, choices, environment, flag and description. All the text
  // fields but the type carry a control character, so each column is tested.
  r.entries.push_back({"k\x1b]8;;x\x07", "string", "d\u009b", {}, "E\x1b", "--f\x1b", "desc\x1b[5m"});
  r.sources.push_back({"s\x1b", "l\x1b", "d\x1b"});
  const std::string out = render_text(r, 120);
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << out;
  EXPECT_NE(out.find("k\\u{1b}]8;;x\\u{7}"), std::string::npos) << out;
}

}  // namespace
}  // namespace vorn_ext::cli_doc::config
