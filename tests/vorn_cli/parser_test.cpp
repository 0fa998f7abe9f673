// The option parser, its consistency checks and the root option table.
#include <gtest/gtest.h>

#include <set>

#include "vorn_cli/cli_spec.h"
#include "vorn_cli/mode.h"
#include "vorn_cli/parser.h"

namespace vorn_cli {
namespace {

using Words = std::vector<std::string>;

ParseOutcome parse(const Words& words) { return parse_inner(words); }

// A refusal marks the test failed and prints its message but does not stop it, since the fatal
// ASSERT macros need a function returning void. The cli is returned either way, so later checks
// may fail as a consequence.
Cli record(const Words& words) {
  ParseOutcome p = parse(words);
  EXPECT_EQ(p.kind, ParseOutcome::Kind::Record) << p.message;
  return p.cli;
}

// The first bad word or value decides the message: in the last row `--width x` is refused although
// --help follows. NO_COLOR is cleared first because the parser takes a default from it and the
// tests of one process share the environment.
TEST(OptionParser, RefusesWithTheFirstErrorInWordOrder) {
  ::unsetenv("NO_COLOR");
  struct Case { Words words; std::string message; };
  // A word that starts with a hyphen can still be a value: `--height -3` is an invalid height, not
  // an unknown option. `-h` is the short form of --head, so `-h x` fails as a number and asks for
  // no help. `print --json x` counts as two render modes, because a command word chooses a mode
  // too.
  const Case cases[] = {
      {{"--width=80"}, "unknown option \"--width=80\"; did you mean --width?"},
      {{"--line-number", "f.py"}, "unknown option \"--line-number\"; did you mean --line-numbers?"},
      {{"-xp"}, "unknown option \"-xp\""},
      {{"--width"}, "--width requires a number"},
      {{"--width", "0"}, "--width must be at least 1"},
      {{"--width", "ten"}, "invalid width 'ten'"},
      {{"--width", "/"}, "--width needs a number, but got the file '/' \u2014 a value is missing"},
      {{"--height", "-3"}, "invalid height '-3'"},
      {{"--jobs", "0"}, "--jobs must be at least 1"},
      {{"--loop", "x"}, "invalid loop count \"x\""},
      {{"-h", "x"}, "--head: \"x\" is not a valid integer"},
      {{"--tail", "0"}, "--tail: \"0\" is not in the range x>=1"},
      {{"--threshold", "101"}, "threshold must be a percentage between 0 and 100, got '101'"},
      {{"--threshold", "nan%"}, "invalid threshold 'nan%'"},
      {{"--image-gamma", "0"}, "--image-gamma requires a finite number greater than 0 (1.0 = unchanged)"},
      {{"--image-max-width", "-5"}, "--image-max-width requires a positive integer"},
      {{"--watch-interval", "0"}, "--watch-interval must be greater than zero"},
      {{"--watch-debounce", "4000"}, "--watch-debounce must be between 0 and 3600 seconds"},
      {{"--watch-debounce", "0"}, "--watch-debounce must be between 0 and 3600 seconds"},
      {{"--watch-interval", "inf"}, "--watch-interval must be greater than zero"},
      // More seconds than a duration holds.
      {{"--watch-interval", "1e10"}, "invalid watch interval \"1e10\""},
      {{"--interval", "1e300"}, "invalid watch interval \"1e300\""},
      {{"--style", "bold nocolor"}, "invalid --style: color parse error: \"nocolor\" is not a valid color"},
      {{"--report", "xml"}, "unknown report format \"xml\" (human, json)"},
      {{"--report"}, "--report requires one of: human, json"},
      {{"--collision", "keep"}, "unknown collision policy \"keep\""},
      {{"--dot-backend", "svg"}, "unknown DOT backend \"svg\" (text, graphviz, off)"},
      {{"--image-anchor", "middle"},
       "--image-anchor requires center/top/bottom/left/right/top-left/top-right/bottom-left/bottom-right"},
      {{"--theme-style", "nameonly"}, "--theme-style requires NAME=STYLE"},
      {{"--theme-style", "-x=bold"},
       "invalid theme or style name \"-x\": expected letters, digits, underscores, dots or hyphens"},
      {{"--gif-mode", "color"}, "--gif-mode requires ascii or blocks"},
      {{"--encoding", "latin-1"}, "unsupported encoding \"latin-1\"; use utf-8, utf-16, utf-16le or utf-16be"},
      {{"--json", "--csv", "f"},
       "only one render mode (--print/--markdown/--rst/--json/--syntax/--csv/--ipynb/--rule/--gif/--diff/--image/"
       "--jsonl/--log/--inspect/--ansi-explain) may be given"},
      {{"print", "--json", "x"},
       "only one render mode (--print/--markdown/--rst/--json/--syntax/--csv/--ipynb/--rule/--gif/--diff/--image/"
       "--jsonl/--log/--inspect/--ansi-explain) may be given"},
      {{"--width", "x", "--help"}, "invalid width 'x'"},
  };
  for (const Case& c : cases) {
    const ParseOutcome p = parse(c.words);
    EXPECT_EQ(p.kind, ParseOutcome::Kind::Error) << c.words[0];
    EXPECT_EQ(p.message, c.message) << c.words[0];
  }
}

// These rows are refused for a combination of words, a missing or surplus resource, or an unknown
// name. Order matters where a row breaks two rules: `markdwn f.md` is two resources, yet the hint
// about the misspelt command comes before the complaint about their number, which `f explain`
// gets.
TEST(OptionParser, ConsistencyChecksInTheirOrder) {
  ::unsetenv("NO_COLOR");
  struct Case { Words words; std::string message; };
  // With no mode and no resource the words stand for the capability demo, which is why `--width
  // 40` and `--export-svg out.svg` are refused in its name. `--panel none` counts as no panel, so
  // --panel-style has nothing to act on.
  const Case cases[] = {
      {{"--format", "json", "--json", "f"}, "--format cannot be combined with --json"},
      {{"--select", "$.a", "f.json"}, "--select only has an effect with --inspect"},
      {{"--redact", "f.json"}, "--redact only has an effect with --inspect or `vorn capture`"},
      {{"--filter", "x", "--json", "f"}, "--filter only has an effect on text, --print, --syntax or --inspect"},
      {{"--transform", "up", "--csv", "f"}, "--transform only has an effect on text, --print or --syntax"},
      {{"--context", "2", "f"}, "--context only has an effect with --diff"},
      {{"--escapes-only", "f"}, "--escapes-only only has an effect with --ansi-explain"},
      {{"--search", "x", "f"}, "--search only has an effect with `vorn view` or `vorn hex`"},
      {{"--why", "serde", "f"}, "--why only has an effect with `vorn deps`"},
      {{"capture"}, "capture needs a command: vorn capture [OPTIONS] -- COMMAND [ARGS...]"},
      {{"--find", "x", "--flatten", "inspect", "f"}, "--find and --flatten cannot be combined"},
      {{"view", "f", "--watch"}, "--watch cannot be combined with --batch or paging"},
      {{"--diff", "a", "b", "c"}, "--diff needs two images or files to compare, or one patch: --diff before after"},
      {{"--batch", "--diff", "a", "b"}, "--batch cannot be combined with --diff"},
      {{"--batch"}, "--batch needs at least one file, directory or glob"},
      {{"--image"}, "--image requires an image file: vorn --image photo.png (or `-` for stdin)"},
      {{"--image", "p.png", "--image-mode", "none"},
       "--image-mode none has no effect with --image; use auto, ascii, blocks, or sixel"},
      {{"--image", "p.png", "--image-dither", "atkinson"},
       "--image-dither atkinson requires --image-color ansi256, ansi16 or grayscale"},
      {{"--image", "p.png", "--image-anchor", "top"}, "--image-anchor requires --image-fit cover"},
      {{"--dry-run", "f"}, "--dry-run requires --batch"},
      {{"--jobs", "2", "f"}, "--jobs greater than 1 requires --batch with a file export"},
      {{"--image", "p.png", "--image-fit", "cover"}, "--image-fit requires --height to define the target rectangle"},
      {{"--gif-mode", "blocks", "f.md"}, "--gif-mode only has an effect with --gif"},
      {{"--encoding", "utf-8", "--rule", "title"}, "--encoding requires file, stdin or URL text input"},
      {{"--export-svg", "out.svg"}, "--export-html/--export-svg cannot capture the capability demo"},
      {{"--gif", "a.gif", "-o", "x.html"}, "--export-html/--export-svg cannot capture --gif"},
      {{"--line-numbers", "f.md"}, "--line-numbers only has an effect with --syntax or --ipynb"},
      {{"-C", "f.md"}, "--text-left/--text-right/--text-center/--text-full only has an effect with --print or --rule"},
      {{"--rule-char", "=", "f.py"}, "--rule-char only has an effect with --rule"},
      {{"--soft", "--jsonl", "f"}, "--soft only has an effect with a mode other than --jsonl or --log"},
      {{"--height", "3", "f"}, "--height only has an effect with --image"},
      {{"--panel", "none", "--panel-style", "dim", "f"}, "--panel-style only has an effect with --panel"},
      {{"--watch-interval", "2", "f"}, "--watch-interval only has an effect with --watch"},
      {{"--gif", "a.gif", "--pager"}, "--pager cannot be combined with --gif"},
      {{"--log", "f", "--panel", "rounded"}, "--panel cannot be combined with log"},
      {{"--width", "40"}, "--width cannot be combined with the capability demo"},
      {{"f", "explain"}, "only one resource may be given (except with --gif or --watch)"},
      {{"markdwn", "f.md"}, "unknown command \"markdwn\"; did you mean `vorn markdown`?"},
      {{"demo"}, "unknown command \"demo\"; did you mean `vorn --demo`?"},
      {{"--demo-delay", "1"}, "--demo-delay requires --demo"},
      {{"--lexer", "pythn", "f.py"}, "unknown lexer \"pythn\"; did you mean python?"},
      {{"--lexer", "zzzz", "f.py"}, "unknown lexer \"zzzz\""},
      {{"--highlighter", "other", "f.py"}, "unknown code highlighter \"other\"; available: grammars"},
  };
  for (const Case& c : cases) {
    const ParseOutcome p = parse(c.words);
    EXPECT_EQ(p.kind, ParseOutcome::Kind::Error) << c.words[0] << " " << c.message;
    EXPECT_EQ(p.message, c.message) << c.words[0];
  }
}

// Several rows differ by little from a refused one. `--watch-interval 1` passes without --watch
// where 2 does not, since 1 equals the default. `view f --watch` passes once paging is switched
// off by either option. The same mode given twice is one mode, and --watch lets `f explain` be two
// resources.
TEST(OptionParser, AcceptedCombinations) {
  ::unsetenv("NO_COLOR");
  for (const Words& words : std::vector<Words>{
           {"--max-width", "0", "--jsonl", "f"},
           {"--watch-interval", "1", "f"},
           {"view", "f", "--watch", "--no-pager"},
           {"view", "f", "--watch", "--no-auto-pager"},
           {"--image", "p.png", "--pager"},
           {"--json", "--json", "f"},
           {"f", "explain", "--watch"},
           {"--code-theme", "ansi_dark", "f.py"},
           {"--", "--help"},
       })
    EXPECT_EQ(parse(words).kind, ParseOutcome::Kind::Record) << words[0] << " " << parse(words).message;
}

// NO_COLOR is set before the parse because no_color takes its default from it. The last line
// clears it, so tests that run later in this process do not inherit it.
TEST(OptionParser, DefaultsOfAnEmptyWordList) {
  ::setenv("NO_COLOR", "1", 1);
  const Cli cli = record({});
  EXPECT_FALSE(cli.mode);
  EXPECT_TRUE(cli.resources.empty());
  EXPECT_EQ(cli.jobs, 1u);
  EXPECT_TRUE(cli.progress);
  EXPECT_EQ(cli.watch_interval, 1.0);
  EXPECT_EQ(cli.watch_debounce, 0.1);
  EXPECT_EQ(cli.log_presentation, "plain");
  EXPECT_EQ(cli.collision, Collision::Error);
  EXPECT_EQ(cli.report, ReportFormat::Human);
  EXPECT_TRUE(cli.no_color);
  EXPECT_FALSE(record({"--color"}).no_color);
  ::setenv("NO_COLOR", "", 1);
  EXPECT_FALSE(record({}).no_color);
  ::unsetenv("NO_COLOR");
}

TEST(OptionParser, PrecedenceAndPositionalRules) {
  ::unsetenv("NO_COLOR");
  // Alignment has a rank of its own: --right beats --center in both orders, so the last word does
  // not simply win.
  EXPECT_EQ(record({"--center", "--right", "--print", "x"}).align, Align::Right);
  EXPECT_EQ(record({"--right", "--center", "--print", "x"}).align, Align::Right);
  EXPECT_EQ(record({"--right", "-l", "--print", "x"}).align, Align::Left);
  EXPECT_EQ(record({"-F", "-C", "--print", "x"}).justify, vorn::Justify::Center);
  const Cli paged = record({"--pager", "--no-auto-pager", "f"});
  EXPECT_TRUE(paged.pager);
  // --overwrite and --collision settle the same choice, and here the later word wins: `--overwrite
  // --collision suffix` gives Suffix with overwrite false, and the swapped order gives overwrite
  // true.
  EXPECT_EQ(record({"--overwrite", "--collision", "suffix", "f"}).collision, Collision::Suffix);
  EXPECT_FALSE(record({"--overwrite", "--collision", "suffix", "f"}).overwrite);
  EXPECT_TRUE(record({"--collision", "suffix", "--overwrite", "f"}).overwrite);
  EXPECT_EQ(*record({"--image", "p.png", "--image-max-width", "+5"}).image_max_width, 5u);
  // A negative --max-width is accepted and leaves the limit unset, unlike --image-max-width, which
  // refuses -5 in the first table.
  EXPECT_FALSE(record({"--max-width", "-3", "f"}).max_width);
  // An option with a value takes the very next word, even `--`. Had that word ended the options
  // here, `--panel`, `square` and `f` would be three resources and the parse would be refused.
  const Cli titled = record({"--title", "--", "--panel", "square", "f"});
  EXPECT_EQ(*titled.title, "--");
  EXPECT_EQ(record({"--", "--help"}).resources, Words{"--help"});
  // With --json already given, `print` is the resource. In the other order it sets a second mode
  // and is refused.
  EXPECT_EQ(record({"--json", "print"}).resources, Words{"print"});
  // `ansi explain` is one command of two words: both are used up and only f remains as the
  // resource.
  const Cli ansi = record({"ansi", "explain", "f"});
  EXPECT_EQ(*ansi.mode, RenderMode::Ansi);
  EXPECT_EQ(ansi.resources, Words{"f"});
  EXPECT_EQ(record({"-"}).resources, Words{"-"});
  // --format with no resource reads standard input.
  EXPECT_EQ(record({"--format", "json"}).resources, Words{"-"});
  // Sanitising is on by default for text modes, off for the ANSI explainer.
  EXPECT_TRUE(record({"f.md"}).sanitize);
  EXPECT_FALSE(record({"--no-sanitize", "f.md"}).sanitize);
  EXPECT_FALSE(record({"--ansi-explain", "f"}).sanitize);
  // For diff the default depends on what is compared: two .png names are not sanitised, two .txt
  // names are.
  EXPECT_FALSE(record({"diff", "a.png", "b.png"}).sanitize);
  EXPECT_TRUE(record({"diff", "a.txt", "b.txt"}).sanitize);
  EXPECT_TRUE(record({"view", "f"}).auto_pager);
}

TEST(OptionParser, HeadTailAndPrintResourceKeepTheirText) {
  ::unsetenv("NO_COLOR");
  const Cli cli = record({"-t", "3", "f.py"});
  EXPECT_EQ(*cli.source.tail, 3);
  EXPECT_EQ(*cli.resource, "f.py");
}

// Ties the option table to value_options(), the parser's own list of options that take a value.
// The exact counts make a change to the table visible: a new option with a value raises both the
// rows and the options by one.
TEST(RootOptionTable, RowsAgreeWithTheParser) {
  const std::vector<cli_spec::ArgSpec> rows = cli_spec::root_args();
  EXPECT_EQ(rows.size(), 150u);
  std::set<std::string> value_names;
  std::size_t flags = 0, options = 0, pairs = 0, keys = 0, defaults = 0, choices = 0, multiple = 0;
  // A flag whose single alias is `no-` plus its id counts as a pair, not as a plain flag. The
  // totals below give 55 + 14 + 80 = 149 of 150 rows, so one row is neither Option nor Flag and
  // enters none of the three.
  for (const cli_spec::ArgSpec& r : rows) {
    if (r.kind == cli_spec::ArgKind::Option) {
      ++options;
      // long_name() already starts with its hyphens, whereas short names and aliases are stored
      // bare and get theirs here, so the set holds the words as they are typed.
      value_names.insert(r.long_name());
      if (r.short_name) value_names.insert(std::string("-") + *r.short_name);
      for (const std::string& a : r.long_aliases) value_names.insert("--" + a);
    } else if (r.kind == cli_spec::ArgKind::Flag) {
      (r.long_aliases.size() == 1 && r.long_aliases[0] == "no-" + r.id) ? ++pairs : ++flags;
    }
    keys += r.config_key.has_value();
    defaults += r.default_value.has_value();
    choices += !r.choices.empty();
    multiple += r.multiple;
  }
  EXPECT_EQ(flags, 55u);
  EXPECT_EQ(pairs, 14u);
  EXPECT_EQ(options, 80u);
  EXPECT_EQ(keys, 50u);
  EXPECT_EQ(defaults, 26u);
  EXPECT_EQ(choices, 19u);
  EXPECT_EQ(multiple, 6u);
  const std::set<std::string> parser_names(value_options().begin(), value_options().end());
  // Equal sets prove both directions: no option in the table is missing from the parser's list,
  // and that list has no name the table lacks.
  EXPECT_EQ(value_names, parser_names);
}

// Command names match exactly, case included. An unknown one such as HEX or hexdump gives an empty
// list, not an error.
TEST(RootOptionTable, CommandOptionLists) {
  const auto inspect = cli_spec::command_options("inspect");
  ASSERT_EQ(inspect.size(), 13u);
  EXPECT_EQ(inspect[0].long_name(), "--format");
  EXPECT_EQ(inspect[0].heading, "Input");
  EXPECT_EQ(cli_spec::command_options("schema").size(), 1u);
  EXPECT_TRUE(cli_spec::command_options("HEX").empty());
  EXPECT_TRUE(cli_spec::command_options("hexdump").empty());
  const auto view = cli_spec::command_options("view");
  // The position is part of the expectation: the third option of view has to be the one whose
  // alias turns sanitising off.
  EXPECT_EQ(view[2].long_aliases, std::vector<std::string>{"no-sanitize"});
  EXPECT_EQ(*view[2].config_key, "sanitize");
}

}  // namespace
}  // namespace vorn_cli

namespace vorn_cli {
namespace {

// The parser opens the theme file itself, so a bad file fails the parse. Closing the file before
// each parse matters, because the text may sit in the stream's buffer until then.
TEST(ThemeFiles, ReadAtParseTimeWithTheirLabel) {
  const std::string path = "/tmp/vorn_cli_parser_theme.ini";
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("[other]\nx = nocolor\n[styles]\nrule.line = bold nocolor\n", f);
    std::fclose(f);
  }
  ParseOutcome p = parse_inner(std::vector<std::string>{"--theme-file", path, "f.md"});
  EXPECT_EQ(p.message, "--theme-file " + path + ": line 4: color parse error: \"nocolor\" is not a valid color");
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("[styles]\nrule.line = bold red\n", f);
    std::fclose(f);
  }
  p = parse_inner(std::vector<std::string>{"--theme-file", path, "--theme-style", "rule.line=green", "f.md"});
  ASSERT_EQ(p.kind, ParseOutcome::Kind::Record) << p.message;
  // One name set by the file and by a word is kept in both maps, bold red in one and green in the
  // other; the parser does not merge them.
  EXPECT_EQ(p.cli.theme_file_styles.at("rule.line"), *vorn::Style::parse("bold red"));
  EXPECT_EQ(p.cli.theme_styles.at("rule.line"), *vorn::Style::parse("green"));
  p = parse_inner(std::vector<std::string>{"--theme-file", "/tmp", "f.md"});
  EXPECT_EQ(p.message, "--theme-file /tmp: not a regular file");
  // The length is given because a plain literal would end at the NUL: four characters of /tmp, the
  // NUL and x make 6.
  p = parse_inner(std::vector<std::string>{"--theme-file", std::string("/tmp\0x", 6), "f.md"});
  // The label shows the name as every message does: its NUL removed.
  EXPECT_EQ(p.message, "--theme-file /tmpx: the path holds a NUL character");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vorn_cli
