// The prompt commands through the host entry without a terminal, their word
// parser, and the command preview pane.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "run_support.h"
#include "vorn/console.h"
#include "vorn/segment.h"
#include "vorn_cli/command_preview.h"
#include "vorn_cli/interactive.h"
#include "vorn_ext/cli_doc/spec.h"

namespace vorn_cli::interactive {
namespace {

using testing::run_words;
using Words = std::vector<std::string>;

// One run of the host and what it must give. expect_runs compares err exactly; InputFailures reads
// it as a prefix and leaves an empty one unchecked.
struct Case {
  Words argv;
  std::string input;
  int status;
  std::string out;
  // "*": not checked (a line prompt asks on standard error).
  std::string err;
};

void expect_runs(std::span<const Case> cases) {
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& w : c.argv) shown += "[" + w + "]";
    const testing::RunResult r = run_words(c.argv, c.input);
    EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << shown;
    if (c.err != "*") {
      EXPECT_EQ(r.err, c.err) << shown;
    }
  }
}

TEST(PromptWords, UsageMessagesAndStatuses) {
  // Each row must fail with status 2 and print nothing on standard output. A word after --height
  // is taken as its value even with a leading dash, so -1 is a bad number and not an unknown
  // option. --report takes its value as a separate word; written as --report=json it is refused as
  // unknown. Values are quoted with control characters escaped, so the line break in the last
  // --height value cannot split the message.
  const Case cases[] = {
      {{"choose", "--height=0", "a"}, "", 2, "", "vorn: --height: \"0\" is not a positive number (try --help)\n"},
      {{"choose", "--height", "-1", "a"}, "", 2, "", "vorn: --height: \"-1\" is not a positive number (try --help)\n"},
      {{"choose", "--height"}, "", 2, "", "vorn: --height needs a value (try --help)\n"},
      {{"confirm", "--default", "maybe"}, "", 2, "", "vorn: --default: \"maybe\" is not yes or no (try --help)\n"},
      {{"input", "-p", "x"}, "", 2, "", "vorn: unknown option -p for `vorn input` (try --help)\n"},
      {{"choose", "--value", "x", "a"}, "", 2, "", "vorn: unknown option --value for `vorn choose` (try --help)\n"},
      {{"choose", "--report=json", "a"}, "", 2, "", "vorn: unknown option --report for `vorn choose` (try --help)\n"},
      {{"write", "extra"}, "", 2, "", "vorn: `vorn write` takes no arguments; the prompt is --header (try --help)\n"},
      {{"input", "extra"}, "", 2, "", "vorn: `vorn input` takes no arguments; the prompt is --prompt (try --help)\n"},
      {{"file", "a", "b"}, "", 2, "", "vorn: `vorn file` starts from one DIR (try --help)\n"},
      {{"file", "--selected", "a", "--selected", "b"}, "", 2, "", "vorn: --selected is given once (try --help)\n"},
      {{"pager", "a", "b"}, "", 2, "", "vorn: `vorn pager` pages one FILE (try --help)\n"},
      {{"confirm", "a", "b"}, "", 2, "", "vorn: `vorn confirm` takes one QUESTION; quote it (try --help)\n"},
      {{"explore", "a", "b"}, "", 2, "", "vorn: `vorn explore` explores one FILE (try --help)\n"},
      {{"color", "--default", "nocolour"}, "", 2, "", "vorn: --default: \"nocolour\" is not a colour (try --help)\n"},
      {{"color", "--format", "cmyk"}, "", 2, "", "vorn: --format: \"cmyk\" is not hex, name or rgb (try --help)\n"},
      {{"asset", "--kind", "font"}, "", 2, "",
       "vorn: --kind: \"font\" is not emoji, box, spinner or micro (try --help)\n"},
      {{"explore", "--print", "both"}, "", 2, "", "vorn: --print: \"both\" is not path or value (try --help)\n"},
      {{"explore", "--format", "csv"}, "", 2, "",
       "vorn: --format requires auto, json, yaml, toml, xml, ini or env (try --help)\n"},
      {{"choose", "--report"}, "", 2, "", "vorn: --report requires one of: human, json (try --help)\n"},
      {{"choose", "--report", "xml"}, "", 2, "", "vorn: unknown report format \"xml\" (human, json) (try --help)\n"},
      {{"choose", "--header", "a\tb\"", "--height", "x\n"}, "", 2, "",
       "vorn: --height: \"x\\n\" is not a positive number (try --help)\n"},
      {{"choose"}, "", 2, "", "vorn: no items to choose from (try --help)\n"},
      {{"choose"}, " \n\t\n", 2, "", "vorn: no items to choose from (try --help)\n"},
      {{"asset", "--kind", "box", "--selected", "nothing"}, "", 2, "",
       "vorn: --selected: \"nothing\" is not a box name (try --help)\n"},
      {{"asset", "--selected", "nothing"}, "", 2, "",
       "vorn: --selected: \"nothing\" is not an emoji name (try --help)\n"},
      {{"asset", "--kind", "micro", "--selected", "status/nothing"}, "", 2, "",
       "vorn: --selected: \"status/nothing\" is not a micro name (try --help)\n"},
  };
  expect_runs(cases);
}

TEST(PromptWords, ParserFillsTheRecord) {
  // parse gets the words with the command name still among them. On failure the expectation is
  // recorded and an empty record returned, so a failed result is not dereferenced and the later
  // checks still run.
  auto parsed = [](std::string_view name, Words words) {
    auto r = parse(name, words);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : Args{};
  };
  EXPECT_EQ(parsed("choose", {"choose", "a", "b", "--multi"}).positionals, (Words{"a", "b"}));
  EXPECT_TRUE(parsed("choose", {"choose", "a", "b", "--multi"}).multi);
  // The name is found behind a global option and removed once; a second choose is an item.
  EXPECT_EQ(parsed("choose", {"--no-color", "choose", "a", "b"}).positionals, (Words{"a", "b"}));
  EXPECT_TRUE(parsed("choose", {"--no-color", "choose", "a"}).no_color);
  EXPECT_EQ(parsed("choose", {"choose", "choose"}).positionals, (Words{"choose"}));
  EXPECT_EQ(parsed("choose", {"choose", "--", "--multi"}).positionals, (Words{"--multi"}));
  EXPECT_EQ(parsed("pager", {"pager", "-"}).positionals, (Words{"-"}));
  // A value option takes the next word whatever it looks like, so --multi becomes the header text
  // and the switch stays off.
  const Args header = parsed("choose", {"choose", "--header", "--multi", "a"});
  EXPECT_EQ(header.header, "--multi");
  EXPECT_FALSE(header.multi);
  EXPECT_EQ(header.positionals, (Words{"a"}));
  EXPECT_EQ(parsed("choose", {"choose", "--height=+7", "a"}).height, 7u);
  EXPECT_FALSE(parsed("asset", {"asset", "--micro-project", "--no-micro-project"}).micro_project);
  // The list is split at commas, trimmed, stripped of leading dots and cleared of empty parts:
  // here the parts are an empty one, ..md, txt and another empty one, which leaves md and txt.
  // Repeated options add to the list.
  EXPECT_EQ(parsed("file", {"file", "--extension", ", ..md , txt,"}).extensions, (Words{"md", "txt"}));
  EXPECT_EQ(parsed("file", {"file", "--extension", ".md,txt"}).extensions, (Words{"md", "txt"}));
  EXPECT_EQ(parsed("file", {"file", "--extension", "md", "--extension", ".txt"}).extensions, (Words{"md", "txt"}));
  EXPECT_EQ(parsed("choose", {"choose", "--selected", "a", "--selected=b", "a"}).selected, (Words{"a", "b"}));
  EXPECT_EQ(parsed("choose", {"choose", "--", "", "x"}).positionals, (Words{"", "x"}));
  EXPECT_EQ(parsed("explore", {"explore", "--format", "yml"}).data_format, "yaml");
  EXPECT_FALSE(parsed("explore", {"explore", "--format", "auto"}).data_format);
  EXPECT_TRUE(parsed("explore", {"explore", "--print", "value"}).print_value);
  EXPECT_FALSE(parsed("explore", {"explore", "--print", "value", "--print=path"}).print_value);
  // An inline value given to a switch or to --no-color is dropped.
  EXPECT_TRUE(parsed("choose", {"choose", "--multi=no", "a"}).multi);
  EXPECT_TRUE(parsed("choose", {"choose", "--no-color=0", "a"}).no_color);
}

TEST(PromptWords, RequestedFollowsTheDriversReading) {
  // requested must tell a command from a word that merely looks like one. It skips 40 as the value
  // of --width and pager as the value of --title, where README.md is then the first free word. A
  // word after -- or --json is not taken as a command, and the match respects case.
  EXPECT_EQ(requested(Words{"choose", "a"}), "choose");
  EXPECT_EQ(requested(Words{"--width", "40", "filter"}), "filter");
  EXPECT_EQ(requested(Words{"--json", "choose", "a"}), std::nullopt);
  EXPECT_EQ(requested(Words{"--", "choose"}), std::nullopt);
  EXPECT_EQ(requested(Words{"Choose"}), std::nullopt);
  EXPECT_EQ(requested(Words{"--title", "pager", "README.md"}), std::nullopt);
}

TEST(PromptWords, HelpComesBeforeAnyCheck) {
  // --bogus would otherwise be a usage error with status 2, and --help stands where --prompt
  // expects its value; help must win in both.
  for (const Words& w : {Words{"choose", "--help", "--bogus"}, Words{"input", "--prompt", "--help"}}) {
    const testing::RunResult r = run_words(w);
    EXPECT_EQ(r.status, 0) << w[0] << r.err;
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(w[0]), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  // After "--" the word is an item, picked here through the line prompt.
  const testing::RunResult separated = run_words({"choose", "--", "--help"}, "1\n");
  EXPECT_EQ(separated.status, 0) << separated.err;
  EXPECT_EQ(separated.out, "--help\n");
}

TEST(PromptCommands, DescriptionsInOrder) {
  const std::vector<vorn_ext::cli_doc::CommandSpec> specs = commands();
  Words names;
  for (const auto& s : specs) names.push_back(s.name);
  EXPECT_EQ(names, (Words{"choose", "filter", "input", "confirm", "pager", "write", "file", "color", "asset", "explore"}));
  EXPECT_EQ(specs[0].usage_.at(0), "choose [OPTIONS] [ITEM...]");
  EXPECT_EQ(specs[1].args_.back().id, "value");
  EXPECT_EQ(specs[3].about_, "Ask a yes-or-no question; exits 0 for yes and 1 for no");
}

// Standard input plays two parts here. Some commands read their items or text from it, and the
// result then comes from that input and the defaults; for others it holds the typed answer. Rows
// of the second kind carry * because the prompt text goes to standard error.
TEST(PromptCommands, RoadsWithoutATerminal) {
  const std::string big(3000, 'x');
  // filter with a value ranks its matches: xaxb comes first in the input but last in the output.
  // --report json puts its line on standard error and keeps the results alone on standard output.
  // write falls back to --value for empty input, but a single line break counts as an answer of
  // empty text. --char-limit counts an e and its combining accent as one: limit 3 gives caf, limit
  // 4 keeps the e with its accent. choose without --multi passes over the unknown zz and prints b.
  const Case cases[] = {
      // filter: a fuzzy grep over every line, blank ones included.
      {{"filter"}, "a\n\n  \nb\n", 0, "a\n\n  \nb\n", ""},
      {{"filter", "--value", "ab"}, "xaxb\nab\nzzz\nabc\n", 0, "ab\nabc\nxaxb\n", ""},
      {{"filter", "--value", "q"}, "a\nb\n", 0, "", ""},
      {{"filter", "--value", "a"}, "a\r\nba\r\n", 0, "a\nba\n", ""},
      {{"filter", "--report", "json"}, "a\n", 0, "a\n", "{\"ok\":true,\"code\":\"success\",\"exit_code\":0,\"result\":{}}\n"},
      // The line is printed back unchanged, escape sequences included.
      {{"filter"}, "\x1b[31mred\n", 0, "\x1b[31mred\n", ""},
      // choose skips lines of white space, Unicode's included (no-break and
      // ideographic spaces, a line separator); filter keeps them.
      {{"choose"}, "\u3000\n\u00a0 \t\n\u2028\r\n", 2, "", "vorn: no items to choose from (try --help)\n"},
      {{"choose", "--selected", "\u00a0", "--selected", "b"}, "\u00a0\nb\n", 0, "b\n", ""},
      {{"filter"}, "\u3000\n\u00a0\n", 0, "\u3000\n\u00a0\n", ""},
      // choose from standard input: the default answer, else no terminal.
      {{"choose", "--selected", "b"}, "a\nb\n", 0, "b\n", ""},
      {{"choose", "--selected", "zz", "--selected", "b"}, "a\nb\n", 0, "b\n", ""},
      {{"choose", "-", "--selected", "a"}, "a\nb\n", 0, "a\n", ""},
      {{"choose", "--multi", "--selected", "a", "--selected", "c"}, "a\nb\nc\n", 0, "a\nc\n", ""},
      // Items from arguments: the line prompt reads the answer.
      {{"choose", "a", "b"}, "2\n", 0, "b\n", "*"},
      {{"choose", "a", "", "c"}, "3\n", 0, "c\n", "*"},
      // input and confirm through their line prompts.
      {{"input"}, "hello\n", 0, "hello\n", "*"},
      {{"input", "--default", "dflt"}, "\n", 0, "dflt\n", "*"},
      {{"confirm", "Go?"}, "y\n", 0, "", "*"},
      {{"confirm", "Go?"}, "n\n", 1, "", "*"},
      {{"confirm", "--affirmative", "Ship", "--negative", "Hold"}, "ship\n", 0, "", "*"},
      // write: standard input, final line break removed, not cleaned.
      {{"write"}, "one\r\ntwo\r\n", 0, "one\r\ntwo\n", ""},
      {{"write", "--value", "v"}, "", 0, "v\n", ""},
      {{"write", "--value", "v"}, "\n", 0, "\n", ""},
      {{"write", "--value", "v"}, "piped", 0, "piped\n", ""},
      {{"write", "--char-limit", "3"}, "cafe\xcc\x81s", 0, "caf\n", ""},
      {{"write", "--char-limit", "4"}, "cafe\xcc\x81s\n", 0, "cafe\xcc\x81\n", ""},
      // pager: a byte-for-byte copy.
      {{"pager"}, "\x1b[1mbold\xff\r\n", 0, "\x1b[1mbold\xff\r\n", ""},
      {{"pager", "-"}, big, 0, big, ""},
      // file and asset answer --selected.
      {{"file", "--selected", "some/path"}, "", 0, "some/path\n", ""},
      {{"asset", "--kind", "box", "--selected", "rounded"}, "", 0, "rounded\n", "*"},
      {{"asset", "--kind", "box", "--selected", "rounded"}, "\n", 0, "rounded\n", "*"},
      {{"color", "--default", "#ff0000"}, "\n", 0, "#ff0000\n", "*"},
  };
  expect_runs(cases);
}

TEST(PromptCommands, InputFailures) {
  // choose has used up standard input for its items and has no --selected to fall back on, so it
  // needs a terminal and ends with status 3. The same status covers a missing directory, an
  // unreadable file and broken data.
  const Case cases[] = {
      {{"choose"}, "a\nb\n", 3, "", "vorn: not interactive ("},
      {{"choose", "--multi"}, "a\nb\n", 3, "", "vorn: not interactive ("},
      {{"file", "--", "/nonexistent/dir"}, "", 3, "", "vorn: /nonexistent/dir is not a directory\n"},
      {{"file", ""}, "", 3, "", "vorn:  is not a directory\n"},
      {{"pager", "/nonexistent/file"}, "", 3, "",
       "vorn: could not read /nonexistent/file: No such file or directory (os error 2)\n"},
      {{"explore", "/nonexistent/file"}, "", 3, "",
       "vorn: could not read /nonexistent/file: No such file or directory (os error 2)\n"},
      {{"explore", "--format", "json"}, "{oops", 3, "", ""},
  };
  for (const Case& c : cases) {
    const testing::RunResult r = run_words(c.argv, c.input);
    EXPECT_EQ(r.status, c.status) << c.argv[0] << "\n" << r.err;
    EXPECT_EQ(r.out, c.out);
    if (!c.err.empty()) {
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.argv[0] << "\n" << r.err;
    }
  }
}

TEST(PromptCommands, ExploreWithoutATerminalPrintsTheTree) {
  const testing::RunResult r = run_words({"explore", "--no-color"}, "{\"name\": \"vorn\", \"tags\": [1, true]}");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("stdin"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("vorn"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

// choose and filter take standard input of any size and any number of lines
// (64 MiB and 1,000,000 lines were their limits before); the other prompt
// commands keep the 64 MiB limit.
TEST(PromptInput, ListsTakeStandardInputOfAnySize) {
  // 127 letters and a line break make 128 bytes a line. The loop ends at the first length over
  // INPUT_LIMIT, so at most 128 bytes over, and with zzz the text stays within the 256 spare bytes
  // reserved.
  std::string line(127, 'a');
  line += '\n';
  std::string past;
  past.reserve(INPUT_LIMIT + 256);
  while (past.size() <= INPUT_LIMIT) past += line;
  // The one matching line lies beyond the limit, so a reader that stopped there would print
  // nothing.
  past += "zzz\n";
  const testing::RunResult big = run_words({"filter", "--value", "zzz"}, past);
  EXPECT_EQ(big.status, 0) << big.err;
  EXPECT_EQ(big.out, "zzz\n");
  const testing::RunResult over = run_words({"explore"}, past);
  EXPECT_EQ(over.status, 3);
  EXPECT_EQ(over.err, "vorn: standard input is over the 64 MiB limit\n");

  std::string lines;
  for (std::size_t i = 0; i <= LINE_LIMIT; ++i) lines += "x\n";
  lines += "y";
  const testing::RunResult more = run_words({"filter", "--value", "y"}, lines);
  EXPECT_EQ(more.status, 0) << more.err;
  EXPECT_EQ(more.out, "y\n");
}

TEST(PromptInput, SplitItemsAndQuotedForm) {
  EXPECT_EQ(split_items("a\nb"), (Words{"a", "b"}));
  EXPECT_EQ(split_items("a\r\nb\n"), (Words{"a", "b"}));
  // A line break ends an item and does not open another, so two breaks give two empty items and
  // empty text gives none.
  EXPECT_EQ(split_items("\n\n"), (Words{"", ""}));
  EXPECT_EQ(split_items(""), Words{});
  // The second argument is the largest number of items: three with a final break fit in 3, while a
  // fourth gives nullopt instead of a shortened list.
  EXPECT_EQ(split_items("a\nb\nc\n", 3), (Words{"a", "b", "c"}));
  EXPECT_EQ(split_items("a\nb\nc\nd", 3), std::nullopt);
  EXPECT_EQ(interactive::quoted("a\"b\\c\n\r\t"), "\"a\\\"b\\\\c\\n\\r\\t\"");
  // The length 5 is given because a C string would end at the NUL. The last two bytes are one
  // character, U+009B, a control character and therefore escaped, while the accented letter of the
  // next check is printable and kept.
  EXPECT_EQ(interactive::quoted(std::string("\0\x1b\x7f\xc2\x9b", 5)), "\"\\0\\u{1b}\\u{7f}\\u{9b}\"");
  EXPECT_EQ(interactive::quoted("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
}

// ---- the preview pane

std::string draw(const CommandPreview& pane, std::size_t width = 40) {
  vorn::ConsoleBuilder builder;
  builder.width = width;
  builder.no_color = true;
  const vorn::Console console = builder.build();
  vorn::ConsoleOptions options = console.options();
  options.max_width = width;
  std::string text;
  for (const vorn::Segment& s : pane.vorn_render(console, options)) text += s.text;
  return text;
}

// Draws until the pane shows something other than "…".
std::string settled(const CommandPreview& pane, std::chrono::milliseconds limit = std::chrono::milliseconds(8000)) {
  // The steady clock keeps the limit right when the system time is changed. If the placeholder is
  // still there at the deadline it is returned, and the caller's expectation fails on it. The
  // default of 8 s lies above the 5 s named in the pane's own timeout message.
  const auto until = std::chrono::steady_clock::now() + limit;
  std::string text = draw(pane);
  while (text == "\u2026" && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    text = draw(pane);
  }
  return text;
}

TEST(CommandPreview, CommandLineRefersToTheItem) {
  // The item is referred to as $1, and the quotes around {} decide how. Bare, it becomes "$1";
  // inside double quotes the outer pair already protects it, so $1 is enough; inside single
  // quotes, where the shell expands nothing, the quote is closed, "$1" put in and the quote opened
  // again. An apostrophe within double quotes and an escaped double quote open no quoting.
  const std::pair<const char*, const char*> cases[] = {
      {"echo {}", "echo \"$1\""},
      {"cat README", "cat README"},
      {"{} {}", "\"$1\" \"$1\""},
      {"echo \"<{}>\"", "echo \"<$1>\""},
      {"echo '<{}>'", "echo '<'\"$1\"'>'"},
      {"echo \"it's {}\" '\"{}'", "echo \"it's $1\" '\"'\"$1\"''"},
      {"echo \\\"{}", "echo \\\"\"$1\""},
  };
  for (const auto& [command, line] : cases) EXPECT_EQ(CommandPreview::command_line(command), line) << command;
}

// Items that hold shell code are shown, never run, whatever quotes the
// command puts around "{}".
TEST(CommandPreview, ItemTextIsNeverRun) {
  // A short name in the working directory, so that the items fit the pane.
  const std::string mark = "pwn" + std::to_string(::getpid());
  // The items try both forms of command substitution and one that holds quotes of both kinds. If
  // the shell evaluated one, touch would create the file named by mark in the working directory.
  const std::string items[] = {"d$(touch " + mark + ")", "d`touch " + mark + "`", "it's \"$(touch " + mark + ")\""};
  for (const char* command : {"echo {}", "echo \"{}\"", "echo '{}'", "echo \"[{}]\" '[{}]'"}) {
    for (const std::string& item : items) {
      const CommandPreview pane(command, item);
      const std::string shown = settled(pane);
      EXPECT_NE(shown.find(item), std::string::npos) << command << " with " << item << ": " << shown;
      EXPECT_FALSE(std::filesystem::exists(mark)) << command << " with " << item;
      // Removing the file keeps one failure from making the following rounds fail too; a file that
      // does not exist is no error here.
      std::filesystem::remove(mark);
    }
  }
}

TEST(CommandPreview, ShownOutput) {
  // The arguments are standard output, standard error, success and timed out. Standard error is
  // added when success is false.
  EXPECT_EQ(CommandPreview::shown_output("a\n\n\n", "", true, false), "a");
  EXPECT_EQ(CommandPreview::shown_output("\n\n  \nb\n", "", true, false), "  \nb");
  EXPECT_EQ(CommandPreview::shown_output("out\n", "err\n", false, false), "out\nerr");
  EXPECT_EQ(CommandPreview::shown_output("out\n", "err\n", true, false), "out");
  EXPECT_EQ(CommandPreview::shown_output("", "", false, true), "(preview timed out after 5 s)");
  EXPECT_EQ(CommandPreview::shown_output("a\n", "", false, true), "a\n(preview timed out after 5 s)");
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "l\n";
  const std::string kept = CommandPreview::shown_output(many, "", true, false);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 999);
  const std::string huge = CommandPreview::shown_output(std::string(2u << 20, 'x'), "", true, false);
  EXPECT_EQ(huge, std::string(1u << 20, 'x') + "\n(preview cut at 1 MiB)");
}

TEST(CommandPreview, RunsTheCommandOnce) {
  const CommandPreview quoted_item("echo {}", "it's here");
  EXPECT_EQ(settled(quoted_item), "it's here");
  const CommandPreview failing("echo out; echo err >&2; exit 1", "x");
  EXPECT_EQ(settled(failing), "out\nerr");
  const CommandPreview width("echo $COLUMNS", "x");
  // The pane passes its width to the command as COLUMNS; draw uses 40 by default.
  EXPECT_EQ(settled(width), "40");
  // The doubled backslashes leave the escapes to the shell's printf. The colour codes and the
  // title sequence must not reach the drawn text, while the word between them must.
  const CommandPreview colours("printf '\\033[31mred\\033[0m \\033]0;title\\007'", "x");
  const std::string drawn = settled(colours);
  EXPECT_EQ(drawn.find('\x1b'), std::string::npos);
  EXPECT_NE(drawn.find("red"), std::string::npos);
  // A program argument ends at its first NUL, so such an item cannot be passed whole and the pane
  // reports it instead.
  const CommandPreview nul("echo {}", std::string("a\0b", 3));
  const std::string refused = settled(nul);
  EXPECT_EQ(refused.rfind("preview failed: the item holds a NUL", 0), 0u) << refused;
}

// Dropping the preview ends its command at once rather than waiting the 30 s
// it would run.
TEST(CommandPreview, DropKillsTheChild) {
  const auto start = std::chrono::steady_clock::now();
  {
    const CommandPreview slow("sleep 30", "x");
    // The first draw must return the placeholder without waiting for the command.
    EXPECT_EQ(draw(slow), "\u2026");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

}  // namespace
}  // namespace vorn_cli::interactive
