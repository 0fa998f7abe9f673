// The tool options, the text diff with its summary and threshold, the patch
// road and the stack they are drawn in, through the functions and whole runs.
#include "vorn_cli/text_diff.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "test_support.h"
#include "vorn/text_render.h"
#include "vorn_cli/run_support.h"
#include "vorn_cli/tools.h"

namespace vorn_cli::text_diff_test {
namespace {

using Words = std::vector<std::string>;
using testing::run_words;
using tools::ToolOptions;

// Fixture for tests that go through whole command runs. Colour, width and height come from
// environment variables, so they are set to known values before each test rather than taken from
// the shell that started it.
class TextDiffRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("NO_COLOR");
    ::setenv("COLUMNS", "80", 1);
    ::setenv("LINES", "25", 1);
    ::unsetenv("PYVORN_BATCH_TERMINAL");
  }
};

// Writes content to a uniquely named file ending in suffix and returns its path. The caller
// removes the file.
std::string temp_file(const std::string& content, const std::string& suffix) {
  // mkstemp needs the six X characters at the very end of its template, so the suffix is added
  // later by a rename.
  std::string path = ::testing::TempDir() + "vorn_diff_XXXXXX";
  // mkstemp writes the chosen name into the string's own buffer, which is why path is not const.
  const int fd = ::mkstemp(path.data());
  ::close(fd);
  const std::string renamed = path + suffix;
  std::rename(path.c_str(), renamed.c_str());
  // Binary mode keeps carriage returns and invalid bytes as given; the patch tests depend on both.
  // The stream closes with this statement, so the file is complete on return.
  std::ofstream(renamed, std::ios::binary) << content;
  return renamed;
}

// Numbers the lines from 0, so they differ within one stem: lines(2, "k") gives "k0\nk1\n". Two
// calls with the same stem share their leading lines, which lets a test choose exactly how many
// lines are kept.
std::string lines(int count, std::string_view stem) {
  std::string out;
  for (int i = 0; i < count; ++i) out += std::string(stem) + std::to_string(i) + "\n";
  return out;
}

// The plain rendering of a diff's result at 100 columns.
std::string drawn(const vorn::Renderable& r) {
  // At 100 columns the summary lines checked below fit without wrapping, so they can be compared
  // as single lines.
  const vorn::Console console = vorn::testing::make_console(100);
  return vorn::testing::render_plain(r, console, 100);
}

// The last `n` lines of a rendering, without the final line feed.
std::string tail_lines(const std::string& text, int n) {
  // Starts on the final line feed if there is one, otherwise at the end. For "a\nb\nc\n" and n =
  // 1, at is 5, the search from 4 finds the feed at 3, and the copy from 4 gives "c".
  std::size_t at = text.size() - (text.ends_with('\n') ? 1 : 0);
  // The test for at > 0 keeps at - 1 from wrapping round. A search that finds nothing leaves npos,
  // and the copy then begins at the start of the text.
  for (int i = 0; i < n && at != std::string::npos && at > 0; ++i) at = text.rfind('\n', at - 1);
  const std::size_t from = at == std::string::npos ? 0 : at + 1;
  std::string out = text.substr(from);
  if (out.ends_with('\n')) out.pop_back();
  return out;
}

// Checks how option values are read and which option a complaint names. The two files differ, yet
// a good command line exits with 0, because no threshold is given.
TEST_F(TextDiffRuns, ToolOptionsThroughTheCommandLine) {
  const std::string a = temp_file("x\ny\n", ".txt"), b = temp_file("x\nz\n", ".txt");
  // A context may carry a plus sign and reach 18446744073709551615, the largest 64-bit value; one
  // more is refused, as are a minus sign, a lone plus and an empty word. The word after --language
  // is its value even when it looks like an option. With several misplaced options, one complaint
  // is made, and it need not name the first one given.
  const struct {
    Words words;
    int status;
    std::string err;
  } cases[] = {
      {{"--diff", a, b, "--context", "+5"}, 0, ""},
      {{"--diff", a, b, "--context", "0"}, 0, ""},
      {{"--diff", a, b, "--context", "18446744073709551615"}, 0, ""},
      {{"--diff", a, b, "--context", "-1"}, 2, "vorn: --context requires a number of lines (try --help)\n"},
      {{"--diff", a, b, "--context", "+"}, 2, "vorn: --context requires a number of lines (try --help)\n"},
      {{"--diff", a, b, "--context", ""}, 2, "vorn: --context requires a number of lines (try --help)\n"},
      {{"--diff", a, b, "--context", "18446744073709551616"}, 2,
       "vorn: --context requires a number of lines (try --help)\n"},
      {{"--diff", a, b, "--context"}, 2, "vorn: --context requires a number of lines (try --help)\n"},
      {{"--diff", a, b, "--language"}, 2, "vorn: --language requires a name (try --help)\n"},
      {{"--diff", a, b, "--language", "--side-by-side"}, 0, ""},
      {{a, "--language", "py"}, 2, "vorn: --language only has an effect with --diff (try --help)\n"},
      {{a, "--context", "2", "--language", "py"}, 2, "vorn: --context only has an effect with --diff (try --help)\n"},
      {{a, "--language", "py", "--side-by-side"}, 2,
       "vorn: --side-by-side only has an effect with --diff (try --help)\n"},
      {{a, "--escapes-only", "--ansi-inline"}, 2,
       "vorn: --ansi-inline only has an effect with --ansi-explain (try --help)\n"},
      {{a, "--escapes-only"}, 2, "vorn: --escapes-only only has an effect with --ansi-explain (try --help)\n"},
      {{"--diff", a, b, "--ansi-inline"}, 2,
       "vorn: --ansi-inline only has an effect with --ansi-explain (try --help)\n"},
      {{"--ansi-explain", a, "--escapes-only", "--ansi-inline"}, 0, ""},
  };
  for (const auto& c : cases) {
    const auto r = run_words(c.words);
    EXPECT_EQ(r.status, c.status) << c.words.back() << "\n" << r.err;
    // The whole error text is compared, so a successful run must also leave it empty.
    EXPECT_EQ(r.err, c.err) << c.words.back();
  }
  ::unlink(a.c_str());
  ::unlink(b.c_str());
}

// A Latin-1 patch piped in reads as the same patch file does, its bad bytes
// as U+FFFD; two texts from standard input keep the strict reading.
TEST_F(TextDiffRuns, PatchOnStandardInputReadsAsAPatchFile) {
  // The byte E9 is a Latin-1 letter, but followed by a space it is not valid UTF-8. The last line
  // ends in CR LF to cover that ending as well.
  const std::string patch =
      "diff --git a/n.txt b/n.txt\n--- a/n.txt\n+++ b/n.txt\n@@ -1,2 +1,2 @@\n-caf\xe9 old\n+caf\xe9 new\n ctx\r\n";
  const std::string file = temp_file(patch, ".patch");
  const auto piped = run_words({"diff", "-"}, patch);
  const auto saved = run_words({"diff", file});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  // Equal output shows that both ways in decode the bytes alike; the next check pins what they
  // decode to, U+FFFD in its three UTF-8 bytes.
  EXPECT_EQ(piped.out, saved.out);
  EXPECT_NE(piped.out.find("caf\xEF\xBF\xBD new"), std::string::npos) << piped.out;
  // FF FE is the UTF-16 little-endian byte order mark. The lenient reading of patches does not
  // extend to it: the run stops with status 3 and names the encoding option.
  const auto bom = run_words({"diff", "-"}, "\xFF\xFE" + patch);
  EXPECT_EQ(bom.status, 3);
  EXPECT_EQ(bom.err, "vorn: cannot read <stdin>: input has a UTF-16 BOM; use --encoding utf-16\n");
  // A second operand makes the input one of two texts instead of a patch, so the same E9 byte is
  // now an error.
  const auto two = run_words({"diff", "-", file}, patch);
  EXPECT_EQ(two.status, 3);
  EXPECT_NE(two.err.find("input is not valid UTF-8 text"), std::string::npos) << two.err;
  ::unlink(file.c_str());
}

// A carriage return inside a patch line (a progress log, a file with old Mac
// line ends) belongs to that line, from a file or from standard input; one
// that ends a line goes, also where git's colouring marks it as white space
// ("\x1b[41m\r\x1b[m" before the line feed); vorn view of a patch reads it
// so too.
TEST_F(TextDiffRuns, CarriageReturnsOfAPatchStayInTheirLines) {
  // The hunk header promises three lines on either side; each body below supplies two context
  // lines and one changed line to match.
  const std::string head = "diff --git a/c.txt b/c.txt\n--- a/c.txt\n+++ b/c.txt\n@@ -1,3 +1,3 @@\n";
  const std::string lone = head + " a\n-one\rtwo\n+one\rtwo\rthree\n c\n";
  const std::string crlf = head + " a\r\n-b\r\n+B\r\n c\r\n";
  // The header is split at its first line feed so that bold wraps that line alone. The reset comes
  // before the line feed, and in the added line the carriage return sits inside a colour sequence
  // of its own.
  const std::string coloured = "\x1b[1m" + head.substr(0, head.find('\n')) + "\x1b[m\n" + head.substr(head.find('\n') + 1) +
                               " a\x1b[m\r\n\x1b[31m-b\x1b[m\r\n\x1b[32m+\x1b[m\x1b[32mB\x1b[m\x1b[41m\r\x1b[m\n c\x1b[m\r\n";
  const std::string plain = head + " a\n-b\n+B\n c\n";
  // The patch with plain line feeds gives the reference output that the other forms must reproduce
  // exactly.
  const auto expected = run_words({"diff", "-"}, plain);
  ASSERT_EQ(expected.status, 0) << expected.err;
  EXPECT_NE(expected.out.find("3 3   c\n"), std::string::npos) << expected.out;
  // Two texts through three commands make six runs. The text is supplied as standard input each
  // time, though just the "-" form names it.
  for (const std::string& text : {crlf, coloured}) {
    const std::string file = temp_file(text, ".patch");
    for (const Words& words : {Words{"diff", "-"}, Words{"diff", file}, Words{"view", file}}) {
      const auto r = run_words(words, text);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, expected.out);
    }
    ::unlink(file.c_str());
  }
  const std::string file = temp_file(lone, ".patch");
  // The --no-sanitize run is held to the same rows: a carriage return within a line is drawn as
  // U+240D there too.
  for (const Words& words :
       {Words{"diff", "-"}, Words{"diff", file}, Words{"diff", "--no-sanitize", file}, Words{"view", file}}) {
    const auto r = run_words(words, lone);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2   - one\u240Dtwo\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  2 + one\u240Dtwo\u240Dthree\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 3   c\n"), std::string::npos) << r.out;
    // Splitting a line at its inner carriage return would disturb these counts as well as the row
    // numbers.
    EXPECT_NE(r.out.find("1 added, 1 removed"), std::string::npos) << r.out;
  }
  ::unlink(file.c_str());
}

// The second argument points to the option's value, or is null for an option given without one.
// Both --context calls are taken, and the later 7 replaces the 3.
TEST(ToolOptions, LaterValuesReplaceAndDiffOptionKeepsItsOrder) {
  ToolOptions o;
  const std::string three = "3", seven = "7", py = "py";
  EXPECT_EQ(o.parse_option("--context", &three).kind, OptionOutcome::Kind::Taken);
  EXPECT_EQ(o.parse_option("--context", &seven).kind, OptionOutcome::Kind::Taken);
  EXPECT_EQ(o.context, 7u);
  EXPECT_EQ(o.diff_option(), "--context");
  EXPECT_EQ(o.parse_option("--language", &py).kind, OptionOutcome::Kind::Taken);
  // Adding --language does not displace --context, while --side-by-side takes over below although
  // it comes last. The answer therefore follows neither the first nor the latest option given.
  EXPECT_EQ(o.diff_option(), "--context");
  EXPECT_EQ(o.parse_option("--side-by-side", nullptr).kind, OptionOutcome::Kind::Taken);
  EXPECT_EQ(o.diff_option(), "--side-by-side");
  // Option names are matched with regard to case, and a name that is not recognised is reported as
  // NotOurs, not as an error.
  EXPECT_EQ(o.parse_option("--Context", &three).kind, OptionOutcome::Kind::NotOurs);
  EXPECT_EQ(ToolOptions().diff_option(), std::nullopt);
}

// The summary (and gate) lines under two texts, by the counts and the share.
TEST(TextDiff, SummaryCountsShareAndThreshold) {
  // The visible letters are equal on both sides; red against green is the sole difference.
  const std::string ansi_old = "a\n\x1b[31mb\x1b[0m\n", ansi_new = "a\n\x1b[32mb\x1b[0m\n";
  // The share is added plus removed lines over the lines of both texts together: one of each in
  // "one" and "two" is 2 of 2, or 100.0%. Two empty texts have no lines to divide by and count as
  // 0.0%. A share equal to the limit is within it.
  const struct {
    std::string old_text, new_text;
    std::optional<float> threshold;
    std::string summary;
    bool exceeded;
  } cases[] = {
      {"a\nb\n", "a\nb\n", std::nullopt, "old → new: 0 added, 0 removed (0.0% of lines changed)", false},
      {"", "", 0.0f, "old → new: 0 added, 0 removed (0.0% of lines changed)\nOK 0.0% changed, within 0.0%", false},
      {"one\n", "two\n", std::nullopt, "old → new: 1 added, 1 removed (100.0% of lines changed)", false},
      {"one", "two", 99.9f, "old → new: 1 added, 1 removed (100.0% of lines changed)\nFAIL 100.0% changed, limit 99.9%",
       true},
      // 126 of 2500 lines: 5.04%, shown and compared as 5.0.
      {lines(1250, "k"), lines(1187, "k") + lines(63, "x"), 5.0f,
       "old → new: 63 added, 63 removed (5.0% of lines changed)\nOK 5.0% changed, within 5.0%", false},
      // 506 of 10000: 5.06%, shown as 5.1 and over the limit.
      {lines(5000, "k"), lines(4747, "k") + lines(253, "x"), 5.0f,
       "old → new: 253 added, 253 removed (5.1% of lines changed)\nFAIL 5.1% changed, limit 5.0%", true},
      // Colours on either side: the ANSI line diff, a restyled line counted
      // once each way.
      {ansi_old, ansi_new, std::nullopt, "old → new: 1 added, 1 removed (50.0% of lines changed)", false},
  };
  for (const auto& c : cases) {
    // The old name is passed with a directory, and the expected summary shows it without one.
    auto d = tools::text_diff(ToolOptions(), {"dir/old", "new"}, {c.old_text, c.new_text}, c.threshold, true);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->exceeded, c.exceeded) << c.summary;
    // A threshold adds an OK or FAIL line below the summary, so two lines are taken from the end
    // instead of one.
    const int summary_lines = c.threshold ? 2 : 1;
    EXPECT_EQ(tail_lines(drawn(*d->renderable), summary_lines), c.summary);
    const vorn::Console console = vorn::testing::make_console(100);
    // Rendering in one piece and streaming are separate calls on the renderable; their visible
    // text must be the same.
    vorn::SegmentCollector streamed;
    d->renderable->vorn_render_stream(console, console.options(), streamed);
    EXPECT_EQ(vorn::testing::plain(streamed.take()), drawn(*d->renderable));
  }
}

TEST(TextDiff, ColouredTextsGetTheAnsiLineDiff) {
  // One coloured side is enough to choose this diff: the new text has no escapes, and the word
  // itself is unchanged.
  auto d = tools::text_diff(ToolOptions(), {"a", "b"}, {"x\n\x1b[1mbold\x1b[0m\n", "x\nbold\n"}, std::nullopt, true);
  ASSERT_TRUE(d) << d.error();
  const std::string out = drawn(*d->renderable);
  // The restyled line is marked "~", and no escape reaches the rendering.
  EXPECT_NE(out.find('~'), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
}

TEST(TextDiff, ShortNamesAndSanitising) {
  // A name is cut after its last slash or backslash, so "dir/" leaves nothing and the summary
  // begins with a space. Square brackets stay literal instead of being taken as markup, and a BEL
  // is drawn as U+2407. The texts are equal, which keeps the counts at zero.
  const struct {
    std::string old_name, new_name;
    std::string summary;
  } cases[] = {
      {"dir/", "b", " → b: 0 added, 0 removed (0.0% of lines changed)"},
      {"C:\\work\\a.txt", "x/y/b.txt", "a.txt → b.txt: 0 added, 0 removed (0.0% of lines changed)"},
      {"[bold]a", "b[i]", "[bold]a → b[i]: 0 added, 0 removed (0.0% of lines changed)"},
      {"a\x07z", "b", "a\u2407z → b: 0 added, 0 removed (0.0% of lines changed)"},
  };
  for (const auto& c : cases) {
    auto d = tools::text_diff(ToolOptions(), {c.old_name, c.new_name}, {"same\n", "same\n"}, std::nullopt, true);
    ASSERT_TRUE(d) << d.error();
    const std::string out = drawn(*d->renderable);
    EXPECT_EQ(tail_lines(out, 1), c.summary);
    EXPECT_EQ(out.find('\x07'), std::string::npos);
  }
  // Escapes other than complete CSI sequences never reach the drawing, but
  // they are compared: a title sequence on one side changes its line, which
  // is drawn with the sequence shown; lines with equal sequences stay equal.
  auto d = tools::text_diff(ToolOptions(), {"a", "b"},
                            {"\x1b[31mr\x1b[0m\nx\x1b]0;title\x07\ny\x1b]0;t\x07\n",
                             "\x1b[31mr\x1b[0m\nx\ny\x1b]0;t\x07\n"},
                            std::nullopt, true);
  ASSERT_TRUE(d) << d.error();
  const std::string out = drawn(*d->renderable);
  // Each side has three lines, and one removed plus one added is 2 of 6, or 33.3%.
  EXPECT_EQ(tail_lines(out, 1), "a → b: 1 added, 1 removed (33.3% of lines changed)");
  EXPECT_EQ(out.find_first_of("\x1b\x07"), std::string::npos);
  EXPECT_NE(out.find("- x\u241b]0;title\u2407"), std::string::npos) << out;
  // The line feed right after x shows that the new row carries no trace of the old title sequence.
  EXPECT_NE(out.find("+ x\n"), std::string::npos) << out;
  // The title sequence shared by both y lines is left out of the drawing, since the row ends
  // directly after the letter.
  EXPECT_NE(out.find("  y\n"), std::string::npos) << out;
}

TEST(TextDiff, PatchRoadAndFailures) {
  const std::string patch = "diff --git a/x.py b/x.py\n--- a/x.py\n+++ b/x.py\n@@ -1,2 +1,2 @@\n a = 1\n-b = 2\n+b = 3\n";
  // A single name with a single text is read as a patch instead of as one side of a comparison.
  auto d = tools::text_diff(ToolOptions(), {"p.patch"}, {patch}, 0.0f, true);
  ASSERT_TRUE(d) << d.error();
  EXPECT_FALSE(d->exceeded);  // a patch has no threshold
  const std::string out = drawn(*d->renderable);
  // The patch summary has counts but no names and no share, unlike the one for two texts.
  EXPECT_EQ(tail_lines(out, 1), "1 added, 1 removed");
  EXPECT_NE(out.find("x.py"), std::string::npos) << out;

  // A patch as git colours it reads as the same patch; in an uncoloured one
  // an escape inside a line stays the line's own, shown.
  const std::string coloured =
      "\x1b[1mdiff --git a/x.py b/x.py\x1b[m\n\x1b[1m--- a/x.py\x1b[m\n\x1b[1m+++ b/x.py\x1b[m\n"
      "\x1b[36m@@ -1,2 +1,2 @@\x1b[m\n a = 1\n\x1b[31m-b = 2\x1b[m\n\x1b[32m+b = 3\x1b[m\n";
  auto c = tools::text_diff(ToolOptions(), {"c.patch"}, {coloured}, std::nullopt, true);
  ASSERT_TRUE(c) << c.error();
  // The drawings must be identical, so git's colour sequences may leave nothing behind in the
  // rows.
  EXPECT_EQ(drawn(*c->renderable), out);
  // No line of this patch is coloured as a whole, so the escape counts as content and is pictured
  // as U+241B.
  const std::string escape_in_line = "--- a/x.py\n+++ b/x.py\n@@ -1 +1 @@\n-b = 2\n+b = '\x1b[31m'\n";
  auto e = tools::text_diff(ToolOptions(), {"e.patch"}, {escape_in_line}, std::nullopt, true);
  ASSERT_TRUE(e) << e.error();
  EXPECT_NE(drawn(*e->renderable).find("b = '\u241B[31m'"), std::string::npos) << drawn(*e->renderable);

  const struct {
    std::vector<std::string> names, texts;
    std::string error;
  } failures[] = {
      {{"p.patch"}, {"--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-x\n"},
       "p.patch: not a unified diff (line 4: hunk @@ -1,2 +1,2 @@ ended early: expected 1 more old and 2 more "
       "new lines); give two files to compare"},
      {{"notes.txt"}, {"hello\n"}, "notes.txt: no file changes found in it; give two files to compare"},
      {{"a", "b", "c"}, {"1", "2", "3"}, "--diff needs two files to compare, or one patch"},
      {{}, {}, "--diff needs two files to compare, or one patch"},
  };
  for (const auto& f : failures) {
    auto r = tools::text_diff(ToolOptions(), f.names, f.texts, std::nullopt, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), f.error);
  }
}

// A renderable whose output does not end its line.
class Bare final : public vorn::Renderable {
 public:
  explicit Bare(std::string text, std::size_t width) : text_(std::move(text)), width_(width) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console&, const vorn::ConsoleOptions&) const override {
    // An empty text yields no segments at all, which lets the stack test include an item that
    // draws nothing.
    if (text_.empty()) return {};
    return {vorn::Segment(text_)};
  }
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions&) const override {
    // The minimum is half the maximum, so the two bounds can be told apart in the stack's
    // measurement.
    return {width_ / 2, width_};
  }

 private:
  std::string text_;
  std::size_t width_;
};

// The stack has to supply the line breaks itself, because the bare items end without one, and it
// must not add a blank line for the empty item or around the real text renderable.
TEST(Stack, ItemsStartOnTheirOwnLinesWithoutBlankOnes) {
  const vorn::Console console = vorn::testing::make_console(40);
  tools::Stack stack;
  // With no items there is no width to report, so both bounds are zero.
  EXPECT_EQ(stack.measure(console, console.options()).minimum, 0u);
  EXPECT_EQ(stack.measure(console, console.options()).maximum, 0u);
  stack.push(std::make_unique<Bare>("", 4));
  stack.push(std::make_unique<Bare>("a", 10));
  stack.push(std::make_unique<Bare>("b", 30));
  stack.push(std::make_unique<vorn::TextRenderable>(vorn::Text("c")));
  stack.push(std::make_unique<Bare>("d", 2));
  EXPECT_EQ(vorn::testing::render_plain(stack, console, 40), "a\nb\nc\nd");
  // Streamed, the same segments.
  vorn::SegmentCollector collected;
  stack.vorn_render_stream(console, console.options(), collected);
  // Segments are compared rather than text, so streaming must also divide the output in the same
  // way.
  EXPECT_EQ(collected.take(), stack.vorn_render(console, console.options()));
  const vorn::Measurement m = stack.measure(console, console.options());
  // The widest item decides both bounds; widths are not added up. The item of width 30 gives 30 /
  // 2 = 15 as the minimum and 30 as the maximum.
  EXPECT_EQ(m.minimum, 15u);
  EXPECT_EQ(m.maximum, 30u);
}

TEST(Explained, KeepsItsFlagsAndMeasuresTheWholeWidth) {
  ToolOptions o;
  o.ansi_inline = true;
  // The input mixes a bold sequence with a title sequence ended by BEL, so both kinds have to be
  // explained without reaching the output raw.
  const auto explained = tools::ansi_explain(o, "a\x1b[1mb\x1b]0;t\x07");
  EXPECT_TRUE(explained->inline_mode());
  EXPECT_FALSE(explained->escapes_only());
  const vorn::Console console = vorn::testing::make_console(57);
  const vorn::Measurement m = explained->measure(console, console.options());
  // Both bounds equal the console's 57 columns, so the explanation asks for the full width
  // whatever the length of its text.
  EXPECT_EQ(m.minimum, 57u);
  EXPECT_EQ(m.maximum, 57u);
  const std::string out = drawn(*explained);
  EXPECT_NE(out.find("bold on"), std::string::npos) << out;
  EXPECT_EQ(out.find_first_of("\x1b\x07"), std::string::npos) << out;
  // The table lists only the sequences with --escapes-only; the visible text
  // follows it.
  o.ansi_inline = false;
  o.escapes_only = true;
  const std::string table = drawn(*tools::ansi_explain(o, "plainword\x1b[1m"));
  // "Visible text:\n" is 14 characters long. The first "plainword" must stand right behind that
  // heading; had the table listed the text as well, the first match would come earlier.
  EXPECT_EQ(table.find("plainword"), table.find("Visible text:\nplainword") + 14) << table;
  EXPECT_NE(table.find("bold on"), std::string::npos) << table;
}

// The share is rounded before it is compared: 5.04 becomes 5.0 and passes, 5.06 becomes 5.1 and
// fails. With a limit of 0.0, a share of 0.05 already counts as 0.1, while no change at all
// passes.
TEST(TextDiff, ThresholdReadAtOneDecimal) {
  EXPECT_FALSE(diff_threshold_exceeded(5.04, 5.0f));
  EXPECT_TRUE(diff_threshold_exceeded(5.06, 5.0f));
  EXPECT_TRUE(diff_threshold_exceeded(0.05, 0.0f));
  EXPECT_FALSE(diff_threshold_exceeded(0.0, 0.0f));
}

// Exceeding the limit gives status 5 and a message on the error stream, but the diff and its
// summary must still be in the output.
TEST_F(TextDiffRuns, DiffRunsGateAfterTheOutput) {
  const std::string before = vorn::testing::fixture_path("cli/before.txt");
  const std::string after = vorn::testing::fixture_path("cli/after.txt");
  auto r = run_words({"--diff", before, after, "--threshold", "5"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "vorn: diff threshold exceeded\n");
  EXPECT_NE(r.out.find("before.txt → after.txt: 2 added, 1 removed (17.6% of lines changed)\n"
                       "FAIL 17.6% changed, limit 5.0%\n"),
            std::string::npos)
      << r.out;
  // Three changed lines out of 17 are about 17.65%, shown as 17.6, so a limit of 17.6 passes
  // although the unrounded share is above it.
  r = run_words({"diff", before, after, "--threshold", "17.6"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("OK 17.6% changed, within 17.6%"), std::string::npos) << r.out;
  const std::string text = temp_file("just words\n", ".txt");
  // A single operand is read as a patch, and plain words hold no file changes, so the run ends
  // with status 4. The message keeps the full path, unlike the summary.
  r = run_words({"diff", text});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "vorn: " + text + ": no file changes found in it; give two files to compare\n");
  ::unlink(text.c_str());
}

}  // namespace
}  // namespace vorn_cli::text_diff_test
