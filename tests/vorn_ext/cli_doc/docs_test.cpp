/*
 * Checks the man pages and the Markdown reference made from a CommandSpec, from single escaping
 * helpers up to whole documents. Expected text is held in golden files or inline, and groff and
 * cmark-gfm read some of the output to show that it means the same to a real parser. Man pages can
 * take their date from SOURCE_DATE_EPOCH, so tests that depend on it hold an Epoch object, which
 * changes the environment of the process and restores it on leaving the scope. The last test
 * compares running times to catch escaping that grows faster than its input.
 */
#include "vorn_ext/cli_doc/docs.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>

#include "sample.h"
#include "vorn/markdown.h"

namespace vorn_ext::cli_doc::docs {
namespace {

using cli_doc::testing::expect_golden;
using cli_doc::testing::hostile;
using cli_doc::testing::sample;

// Sets or clears SOURCE_DATE_EPOCH for one test.
class Epoch {
 public:
  // A null pointer clears the variable, while an empty string sets it to an empty value.
  explicit Epoch(const char* value) {
    // Copied into a string first, because the pointer from getenv may no longer be valid once
    // setenv or unsetenv has run.
    if (const char* old = std::getenv("SOURCE_DATE_EPOCH")) old_ = old;
    if (value) {
      setenv("SOURCE_DATE_EPOCH", value, 1);
    } else {
      unsetenv("SOURCE_DATE_EPOCH");
    }
  }
  // Runs on early returns too, so a failed ASSERT or a skip does not leak the changed value into
  // later tests. Nested objects are undone in reverse order, each restoring what it found.
  ~Epoch() {
    if (old_) {
      setenv("SOURCE_DATE_EPOCH", old_->c_str(), 1);
    } else {
      unsetenv("SOURCE_DATE_EPOCH");
    }
  }

 private:
  // Empty means that the variable was not set, which is not the same as set to an empty string.
  std::optional<std::string> old_;
};

// The warnings of `groff -man -ww -z` over the page.
std::string groff_warnings(const std::string& page) {
  std::string out;
  // The added text makes the result non-empty when groff fails without a message, so comparing it
  // with "" still fails.
  if (cli_doc::testing::run_on_file("groff -man -ww -z", page, out) != 0) out += "(groff failed)";
  return out;
}

TEST(Man, PageSetGoldens) {
  // Cleared so that a value in the caller's environment plays no part in the pages.
  Epoch epoch(nullptr);
  auto pages = to_man_pages(sample(), "1", std::string("2024-05-06"));
  ASSERT_TRUE(pages.ok()) << pages.error();
  std::vector<std::string> names;
  for (const auto& [name, page] : *pages) {
    names.push_back(name);
    expect_golden("man/" + name, page);
  }
  // A page is named after its command path joined with dashes, then the section: config show gives
  // mytool-config-show.1.
  EXPECT_EQ(names, (std::vector<std::string>{"mytool.1", "mytool-render.1", "mytool-config.1",
                                             "mytool-config-show.1"}));
  // to_man writes the root page only, and it must equal the first page of the set.
  EXPECT_EQ(to_man(sample(), "1", std::string("2024-05-06")), pages->front().second);
}

TEST(Man, GroffFindsNothingToWarnAbout) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "groff is not installed (scripts/setup.sh installs it)";
  }
  Epoch epoch("1700000000");
  CommandSpec evil = hostile();
  evil.name = "hostile";
  // A line that begins with a dot or a single quote is a request to roff, and a backslash starts
  // an escape, so these texts would change the page if they came through as they are.
  evil = std::move(evil)
             .about(".starts with a dot\n'and a quote")
             .long_about("- dash first\n\n\\fB not bold \\\\ \u2013 \u2014 \u2018q\u2019 \u201cqq\u201d \u00e9")
             .example("hostile --it's \"x\"", ".hidden")
             .section("notes – more", "\x01\x1b[31mred\x7f\u009b\xff");
  for (const CommandSpec& spec : {sample(), evil}) {
    auto pages = to_man_pages(spec, "1", std::nullopt);
    ASSERT_TRUE(pages.ok());
    for (const auto& [name, page] : *pages) EXPECT_EQ(groff_warnings(page), "") << name << ":\n" << page;
  }
}

TEST(Man, Escaping) {
  // A dash becomes \- and a backslash \e, the tab turns into a space and the control character is
  // dropped. Characters outside ASCII get a named escape where there is one, such as \(en for the
  // en dash, or else their code point in at least four hexadecimal digits.
  EXPECT_EQ(roff_keep("a-b\\c\td\x01\u00e9\U0001F600\u2013\u201d"), "a\\-b\\ec d\\[u00E9]\\[u1F600]\\(en\\(rq");
  // The text is trimmed first, which brings the dot to the start of the line. \& prints nothing,
  // but it stops roff from reading the dot as a request.
  EXPECT_EQ(roff("  .x  "), "\\&.x");
  EXPECT_EQ(roff("'x"), "\\&'x");
  EXPECT_EQ(roff("-x"), "\\-x");
  // A bare double quote would end the quoted macro argument, so it is written as \(dq.
  EXPECT_EQ(roff_arg("say \"hi\""), "\"say \\(dqhi\\(dq\"");
  // Quotes, backslashes and characters outside ASCII are removed from a date, and white space is
  // folded to single spaces.
  EXPECT_EQ(roff_date(" 2024-\"01\"\\-02\u00e9\n x "), "2024-01-02 x");
  // Each space gives its own dash, so two spaces stay two dashes.
  EXPECT_EQ(page_name("a b  c"), "a-b--c");
  std::string out;
  // A single line break stays a line break, a blank line becomes the given macro, and carriage
  // returns are dropped.
  roff_paragraphs_with(out, "one\r\ntwo\n\nthree", ".PP");
  EXPECT_EQ(out, "one\ntwo\n.PP\nthree\n");
}

TEST(Man, Dates) {
  // Seconds are rounded down to whole days, also before 1970: -1 falls on day -1, 1969-12-31,
  // where cutting towards zero would give 1970-01-01. Spaces around the number and a plus sign are
  // accepted. Other characters, a lone sign and a number too large give an empty date. The last
  // case is the final second of the year 9999.
  const struct {
    const char* epoch;
    std::string date;
  } cases[] = {
      {"0", "1970-01-01"},        {"-1", "1969-12-31"},       {"86400", "1970-01-02"},
      {" 1700000000\t", "2023-11-14"}, {"+86399", "1970-01-01"}, {"12a", ""},
      {"-", ""},                  {"+", ""},                  {"", ""},
      {"99999999999999999999", ""}, {"-86401", "1969-12-30"},  {"253402300799", "9999-12-31"},
  };
  for (const auto& c : cases) {
    Epoch epoch(c.epoch);
    EXPECT_EQ(man_date(std::nullopt), c.date) << c.epoch;
  }
  Epoch unset(nullptr);
  EXPECT_EQ(man_date(std::nullopt), "");
  EXPECT_EQ(man_date(std::string("")), "");
  Epoch set("0");
  // A date passed in wins over the environment variable, which is set to 0 here.
  EXPECT_EQ(man_date(std::string("given")), "given");
  const std::string page = to_man(CommandSpec::new_("x"), "8", std::nullopt);
  // The smallest page: the name is in capitals in the title line only, the date comes from the
  // variable, and no empty sections are written.
  EXPECT_EQ(page, ".TH \"X\" \"8\" \"1970-01-01\" \"x\" \"\"\n.SH NAME\nx\n.SH SYNOPSIS\n.nf\n\\fBx\\fR\n.fi\n");
}

TEST(Man, NamesThatCouldNameAnotherPathAreRefused) {
  for (const char* bad : {"../up", "a/b", "..", "a\\b"}) {
    CommandSpec root = CommandSpec::new_("tool").subcommand(CommandSpec::new_(bad));
    auto pages = to_man_pages(root, "1", std::nullopt);
    ASSERT_FALSE(pages.ok()) << bad;
    // The command name becomes part of a file name, so the whole set is refused with an error
    // instead of the name being altered.
    EXPECT_NE(pages.error().find("holds a path separator"), std::string::npos);
  }
  // The section ends up in the file name as well, so a separator there is refused too.
  EXPECT_FALSE(to_man_pages(CommandSpec::new_("tool"), "1/../../x", std::nullopt).ok());
  CommandSpec hidden = CommandSpec::new_("../x");
  hidden.hidden = true;
  // A hidden subcommand with such a name does not make the set fail.
  EXPECT_TRUE(to_man_pages(CommandSpec::new_("tool").subcommand(hidden), "1", std::nullopt).ok());
}

TEST(Markdown, ReferenceGolden) {
  expect_golden("mytool.md", to_markdown(sample()));
  // A section with an empty title writes its body without a heading, and the line breaks at the
  // end shrink to one.
  const std::string md = to_markdown(CommandSpec::new_("x").section("", "tail\n\n\n"));
  EXPECT_EQ(md, "# x\n\n## Usage\n\n```text\nx\n```\n\ntail\n");
  EXPECT_NE(markdown_view(sample()), nullptr);
}

TEST(Markdown, CodeSpansAndCells) {
  EXPECT_EQ(code_span("a"), "`a`");
  EXPECT_EQ(code_span("a`b"), "`` a`b ``");
  // The fence is one backtick longer than the longest run inside: the run of two in the text needs
  // three. The spaces keep the backtick at the end apart from the fence.
  EXPECT_EQ(code_span("x``y`"), "``` x``y` ```");
  EXPECT_EQ(code_span("`"), "`` ` ``");
  // Markdown strips one space from each side of such a span, so one more is added on both sides to
  // keep the original ones.
  EXPECT_EQ(code_span(" a "), "`  a  `");
  // A table row must stay on one line: a blank line becomes <br><br>, a single line break a space,
  // and a bar is escaped so that it does not start a new column.
  EXPECT_EQ(cell(" a|b\r\n\r\nc\nd "), "a\\|b<br><br>c d");
  ArgSpec a = ArgSpec::option("x``y")
                  .default_value("`")
                  .env("E")
                  .value(ValueHint::of_choices({{"v", " help "}, {"w", ""}}))
                  .help_text("Ends in a paren)");
  // No full stop is added after the closing parenthesis. The help of a choice is trimmed, and an
  // empty one leaves out its parentheses.
  EXPECT_EQ(arg_description(a),
            "Ends in a paren) Default: `` ` ``. Environment: `E`. Possible values: `v` (help), `w`.");
  CommandSpec spec = CommandSpec::new_("t").arg(a);
  EXPECT_NE(to_markdown(spec).find("| ``` --x``y <X``Y> ``` |"), std::string::npos) << to_markdown(spec);
}

// A "<" that would open an HTML tag is escaped outside code spans, so that
// cmark-gfm shows <FILE> instead of dropping it as raw HTML.
TEST(Markdown, PlaceholdersInProseAreNotHtml) {
  // "<" is escaped only before a letter, "/", "!" or "?", where it could open a tag, so "a < b <=
  // c <" stays as it is. Backticks that find no partner are escaped, since they could pair with a
  // later one, and a final backslash is doubled, since it would escape whatever follows. Text that
  // is already escaped is not escaped twice.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"write to <FILE>", "write to \\<FILE>"},
      {"`--out <FILE>` or <DIR>", "`--out <FILE>` or \\<DIR>"},
      {"``x <y`` and <z>", "``x <y`` and \\<z>"},
      {"` unclosed <a>", "\\` unclosed \\<a>"},
      {"GNU `quoting' and ``x", "GNU \\`quoting' and \\`\\`x"},
      {"`a` and `b", "`a` and \\`b"},
      {"C:\\", "C:\\\\"},
      {"a < b <= c <", "a < b <= c <"},
      {"already \\<a>", "already \\<a>"},
      {"</p> <!-- c --> <?x <https://x.test>", "\\</p> \\<!-- c --> \\<?x \\<https://x.test>"},
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(prose(text), want) << text;
  CommandSpec spec = CommandSpec::new_("t")
                         .about("Reads <INPUT>.")
                         .arg(ArgSpec::option("out").help_text("Write to <FILE> (or `<DIR>/`)"))
                         .arg(ArgSpec::flag("x").heading("Reading <INPUT>"))
                         .example("t --out x", "Writes <x>")
                         .section("Notes", "See <URL>.");
  std::string html;
  // The table extension is switched on because the arguments are written as a table, which plain
  // CommonMark does not know.
  ASSERT_EQ(cli_doc::testing::run_on_file("cmark-gfm -e table", to_markdown(spec), html), 0) << html;
  for (std::string_view shown : {"Reads &lt;INPUT&gt;.", "Write to &lt;FILE&gt; (or <code>&lt;DIR&gt;/</code>)",
                                 "Writes &lt;x&gt;", "See &lt;URL&gt;.", "<h2>Reading &lt;INPUT&gt;</h2>"}) {
    EXPECT_NE(html.find(shown), std::string::npos) << shown << " in\n" << html;
  }
  // By default cmark-gfm replaces raw HTML with a comment holding these words, so their absence
  // shows that nothing was taken for a tag.
  EXPECT_EQ(html.find("raw HTML omitted"), std::string::npos) << html;
  // An unclosed backtick of a help text, an empty default and a help text
  // ending in a backslash stay inside their own part of the cell: they
  // paired with, or escaped, what the cell writes after them.
  const CommandSpec cells = CommandSpec::new_("t")
                                .arg(ArgSpec::option("a").help_text("GNU `quoting'").default_value("<x>"))
                                .arg(ArgSpec::option("b").default_value("").env("<E>").value(
                                    ValueHint::of_choices({"a`"})))
                                .arg(ArgSpec::option("c").help_text("Under C:\\"));
  ASSERT_EQ(cli_doc::testing::run_on_file("cmark-gfm -e table", to_markdown(cells), html), 0) << html;
  for (std::string_view shown : {"<td>GNU `quoting'. Default: <code>&lt;x&gt;</code>.</td>",
                                 "<td>Default: ``. Environment: <code>&lt;E&gt;</code>. Possible values: <code>a`</code>.</td>",
                                 "<td>Under C:\\.</td>"}) {
    EXPECT_NE(html.find(shown), std::string::npos) << shown << " in\n" << html;
  }
}

// A line of backticks in an example or a usage line stays inside its block.
TEST(Markdown, FencesOutlastTheBackticksInside) {
  CommandSpec spec = CommandSpec::new_("t")
                         .usage("t ```` x")
                         .example("cat <<EOF | t\n```py\nprint(1)\n```\nEOF", "Render a fence")
                         .example("t plain", "");
  const std::string md = to_markdown(spec);
  // The usage line has a run of four backticks, so its fence has five. The example below has three
  // and gets four, and the plain one keeps the usual three.
  EXPECT_NE(md.find("`````text\nt ```` x\n`````\n"), std::string::npos) << md;
  EXPECT_NE(md.find("````sh\ncat <<EOF | t\n```py\nprint(1)\n```\nEOF\n````\n"), std::string::npos) << md;
  EXPECT_NE(md.find("```sh\nt plain\n```"), std::string::npos) << md;
  std::string html;
  ASSERT_EQ(cli_doc::testing::run_on_file("cmark-gfm", md, html), 0) << html;
  EXPECT_NE(html.find("<pre><code class=\"language-sh\">cat &lt;&lt;EOF | t\n```py\nprint(1)\n```\nEOF\n</code></pre>"),
            std::string::npos)
      << html;
}

TEST(Markdown, DeepLevelsStopAtSix) {
  CommandSpec leaf = CommandSpec::new_("l7");
  // Built from the inside out: l7 is wrapped by l6, then l5, and so on up to l2.
  for (int i = 6; i >= 2; --i) leaf = CommandSpec::new_("l" + std::to_string(i)).subcommand(leaf);
  const std::string md = to_markdown(CommandSpec::new_("l1").subcommand(leaf));
  EXPECT_NE(md.find("\n###### l1 l2 l3 l4 l5 l6\n"), std::string::npos);
  // Markdown has six heading levels, so l7 and its own Usage heading both stay at level six
  // instead of growing a seventh "#".
  EXPECT_NE(md.find("\n###### l1 l2 l3 l4 l5 l6 l7\n\n###### Usage"), std::string::npos);
}

// Table cells and macro arguments are escaped in one pass: a help text, a
// default or a section title full of "|", line breaks or double quotes at 10x
// the length takes about 10x the time (escaping in place moved the rest of
// the text at every one: 100x).
TEST(Markdown, LongCellsInLinearTime) {
  const auto seconds = [](std::size_t n) {
    std::string bars;
    // Each round adds five bytes, so n = 20000 makes a help text of 100000 bytes and n = 200000
    // one of a million.
    for (std::size_t i = 0; i < n; ++i) bars += "a|\r\n\n";
    const CommandSpec spec = CommandSpec::new_("t")
                                 .arg(ArgSpec::option("x").help_text(bars).default_value(std::string(n, '|')))
                                 .section(std::string(n, '"'), "body");
    // The clock starts after the spec is built, so only the two writers are timed, along with the
    // searches below.
    const auto before = std::chrono::steady_clock::now();
    const std::string md = to_markdown(spec);
    const std::string man = to_man(spec, "1", std::string());
    // EXPECT and not ASSERT, because ASSERT returns without a value and the lambda has to return a
    // double.
    EXPECT_NE(md.find("| a\\|<br><br>a\\|"), std::string::npos);
    EXPECT_NE(man.find(".SH \"\\(dq\\(dq"), std::string::npos);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  };
  // The faster of two runs is taken, so that one slow start does not inflate the base and hide a
  // bad ratio.
  const double small = std::min(seconds(20000), seconds(20000));
  const double large = seconds(200000);
  // The limit of 30 lies between the 10 of linear work and the 100 of quadratic work, which leaves
  // room for noise. The lower bound on the divisor avoids a division by zero.
  EXPECT_LT(large / std::max(small, 1e-6), 30) << small << " s against " << large << " s";
}

}  // namespace
}  // namespace vorn_ext::cli_doc::docs
