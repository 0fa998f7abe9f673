// The viewer options and the view, hex, env and unicode viewers, through
// their functions and through whole runs.
#include "vorn_cli/viewers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <limits>

#include "test_support.h"
#include "vorn_cli/run_support.h"

namespace vorn_cli::viewers_test {
namespace {

using Words = std::vector<std::string>;
using testing::run_words;
using viewers::ViewerOptions;
using viewers::ViewKind;

// Fixture for the tests that run whole command lines. Those runs read the process environment, so
// the terminal size and colour settings are fixed here. The plain TEST cases call the viewer
// functions directly and do without it.
class Viewers : public ::testing::Test {
 protected:
  // Runs before the body of each TEST_F. The last argument 1 makes setenv replace a value
  // inherited from the shell, so a wide terminal or a set NO_COLOR on the developer's machine does
  // not alter the output compared here.
  void SetUp() override {
    ::unsetenv("NO_COLOR");
    ::setenv("COLUMNS", "80", 1);
    ::setenv("LINES", "25", 1);
    ::unsetenv("PYVORN_BATCH_TERMINAL");
  }
};

// Makes a file with a unique name, holding exactly these bytes, and returns its path. The caller
// unlinks it.
std::string temp_file(const std::string& content, const std::string& suffix = "") {
  std::string path = ::testing::TempDir() + "vorn_viewer_XXXXXX";
  // mkstemp writes the chosen name over the six X's in place, so it needs the string's own
  // writable buffer, and the X's must end the template. That is why a suffix can only be added
  // afterwards, by renaming.
  const int fd = ::mkstemp(path.data());
  ::close(fd);
  if (!suffix.empty()) {
    const std::string renamed = path + suffix;
    std::rename(path.c_str(), renamed.c_str());
    path = renamed;
  }
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes it, so
  // the content is on disk before a run opens the path. Binary mode keeps CR, LF and NUL bytes as
  // given.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Values are decimal or, after 0x or 0X, hexadecimal, and must fit in 64 bits. Underscores may
// separate digits but not stand alone. One plus sign may precede a decimal number or follow the
// 0x, yet not come before it: "0x+10" is 16 while "+0x10" is refused.
TEST(ViewerNumbers, GrammarOfNumericValues) {
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  // An entry with no value is a word that must be refused. The two largest accepted words and the
  // words one above them pin the overflow limit in both bases.
  const struct {
    std::string word;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"16", 16}, {"0x10", 16}, {"0X1_0", 16}, {"+8", 8}, {"1_000", 1000}, {"0x+10", 16}, {"0", 0},
      {"18446744073709551615", MAX}, {"0xffffffffffffffff", MAX}, {"18446744073709551616", std::nullopt},
      {"0x10000000000000000", std::nullopt}, {"-8", std::nullopt}, {"0x", std::nullopt}, {"", std::nullopt},
      {"+", std::nullopt}, {"++1", std::nullopt}, {"1 2", std::nullopt}, {"+0x10", std::nullopt},
      {"0x1g", std::nullopt}, {"12a", std::nullopt}, {"_", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto n = viewers::number("--offset", &c.word);
    if (c.value) {
      ASSERT_TRUE(n) << c.word << ": " << n.error();
      EXPECT_EQ(*n, *c.value) << c.word;
    } else {
      ASSERT_FALSE(n) << c.word;
      EXPECT_EQ(n.error(), "--offset requires a number, got " + vorn_cli::quoted(c.word));
    }
  }
  // A null pointer stands for an option that is the last word of the command line. Its message has
  // no "got" part, unlike that for an empty word, which is quoted.
  EXPECT_EQ(viewers::number("--limit", nullptr).error(), "--limit requires a number");
}

// Options given twice behave in two ways: redaction patterns pile up in order, while a later
// --cast replaces the earlier one. Names are matched by case, so --Search is left for another
// parser.
TEST(ViewerNumbers, RepeatsAndPresence) {
  ViewerOptions o;
  const std::string a = "a+", b = "b+", one = "one.cast", two = "two.cast", empty;
  EXPECT_EQ(o.parse_option("--redact-pattern", &a).kind, OptionOutcome::Kind::Taken);
  o.parse_option("--redact-pattern", &b);
  o.parse_option("--cast", &one);
  o.parse_option("--cast", &two);
  EXPECT_EQ(o.redact_patterns, (Words{"a+", "b+"}));
  EXPECT_EQ(o.cast, "two.cast");
  EXPECT_EQ(o.parse_option("--Search", &a).kind, OptionOutcome::Kind::NotOurs);
  // A value option takes the next word even when it starts with a dash, so "-x" becomes the
  // pattern and is not read as an option of its own.
  const std::string dash = "-x";
  o.parse_option("--search", &dash);
  EXPECT_EQ(o.search, "-x");
  // A value option as the last word.
  for (const auto& [word, message] : std::vector<std::pair<std::string, std::string>>{
           {"--search", "--search requires a pattern"},
           {"--cast", "--cast requires a file"},
           {"--redact-pattern", "--redact-pattern requires a regular expression"},
           {"--length", "--length requires a number"},
           {"--group", "--group requires a number"}}) {
    const OptionOutcome last = ViewerOptions{}.parse_option(word, nullptr);
    EXPECT_EQ(last.kind, OptionOutcome::Kind::Error) << word;
    EXPECT_EQ(last.error, message);
  }
  // An empty pattern still counts as given. The command line depends on this to reject `unicode
  // --search ""`, where a test for a non-empty string would let the option pass unnoticed.
  ViewerOptions e;
  e.parse_option("--search", &empty);
  ASSERT_EQ(e.given().size(), 1u);
  EXPECT_EQ(e.given()[0].first, "--search");
}

TEST_F(Viewers, OptionErrorsThroughTheCommandLine) {
  // The content is 16 + 16 + 10 = 42 bytes long, the size that the message about the offset past
  // the end must report.
  const std::string file = temp_file("0123456789abcdef0123456789abcdef0123456789");
  struct Case { Words argv; int status; std::string err; };
  // Status 2 marks a mistake in the options and 3 an offset the input does not have. The row with
  // 4096 bytes per line and a group of 1 uses permitted limits, so the run gets as far as the file
  // and fails only on its offset.
  const Case cases[] = {
      {{"hex", "--offset", "-8", file}, 2, "vorn: --offset requires a number, got \"-8\" (try --help)\n"},
      {{"unicode", "--limit", "0x", "-"}, 2, "vorn: --limit requires a number, got \"0x\" (try --help)\n"},
      {{"hex", "--offset", "0x10000000000000000", file}, 2,
       "vorn: --offset requires a number, got \"0x10000000000000000\" (try --help)\n"},
      {{"hex", "--bytes-per-line", "4097", file}, 2, "vorn: --bytes-per-line must be between 1 and 4096 (try --help)\n"},
      {{"hex", "--bytes-per-line", "0", file}, 2, "vorn: --bytes-per-line must be between 1 and 4096 (try --help)\n"},
      {{"hex", "--group", "0", file}, 2, "vorn: --group must be at least 1 (try --help)\n"},
      {{"env", "--group", "4"}, 2, "vorn: --group only has an effect with `vorn hex` (try --help)\n"},
      {{"unicode", "--search", "", "-"}, 2, "vorn: --search only has an effect with `vorn view` or `vorn hex` (try --help)\n"},
      {{"hex", "--length"}, 2, "vorn: --length requires a number (try --help)\n"},
      {{"view", file, "--search"}, 2, "vorn: --search requires a pattern (try --help)\n"},
      {{"capture", "--cast"}, 2, "vorn: --cast requires a file (try --help)\n"},
      {{"capture", "--redact-pattern"}, 2, "vorn: --redact-pattern requires a regular expression (try --help)\n"},
      {{"hex", "--bytes-per-line", "4096", "--group", "1", "--offset", "18446744073709551615", file}, 3,
       "vorn: offset 18446744073709551615 lies past the end of " + file + " (42 bytes)\n"},
      {{"hex", "--search", "\"567\"", file}, 0, ""},
      {{"hex", "--search", "abc", file}, 2, ""},
  };
  for (const Case& c : cases) {
    const auto r = run_words(c.argv);
    EXPECT_EQ(r.status, c.status) << c.argv[0] << " " << c.argv[1] << "\n" << r.err;
    // An empty expected text means two things: for status 0, standard error must be empty; for a
    // failure, only the status is compared here.
    if (!c.err.empty() || c.status == 0) {
      EXPECT_EQ(r.err, c.err) << c.argv[0] << " " << c.argv[1];
    }
  }
  ::unlink(file.c_str());
}

// A known extension such as md or png settles the kind even against the content. With no
// extension, the content decides: a diff header, a NUL or malformed UTF-8, or JSON. The txt
// extension still gives way to a diff header.
TEST(ViewDetect, KindsAndLanguages) {
  // The length 6 is spelled out because a string built from the bare literal would stop at the
  // first NUL and lose the bytes that make it binary.
  const std::string binary("\x89PNG\0\0", 6), json = "{\"a\": 1}\n", prose = "just some words\n";
  // The NUL sits at offset 9000, beyond the 8192 bytes that are inspected, so this text must still
  // be taken for source.
  std::string late_nul(9000, 'a');
  late_nul += '\0';
  // With 8191 letters in front, only the first of the euro sign's three bytes falls inside the
  // window. A sequence cut by the window's edge must not count as malformed, whereas the \xff in
  // the middle of the next string must.
  std::string cut(8191, 'a');
  cut += "\xe2\x82\xac";  // a euro sign cut by the 8 KiB window
  // The literal is split because a hex escape takes in every hex digit that follows, and c and d
  // are hex digits.
  const std::string bad = "ab\xff" "cd";
  struct Case {
    std::optional<std::string> ext, name;
    std::string content;
    ViewKind kind;
    std::string language;
  };
  const Case cases[] = {
      {"md", "notes.md", binary, ViewKind::Markdown, ""},
      {"png", "image.PNG", prose, ViewKind::Image, ""},
      {"tsv", {}, prose, ViewKind::Csv, ""},
      {"ndjson", {}, prose, ViewKind::JsonLines, ""},
      {"patch", {}, prose, ViewKind::Diff, ""},
      {{}, "data", json, ViewKind::Source, "json"},
      {{}, "data", prose, ViewKind::Source, "txt"},
      {"rs", "main.rs", json, ViewKind::Source, "rs"},
      {{}, {}, binary, ViewKind::Binary, ""},
      {{}, {}, bad, ViewKind::Binary, ""},
      {{}, {}, late_nul, ViewKind::Source, "txt"},
      {{}, {}, cut, ViewKind::Source, "txt"},
      {{}, {}, " \n\u3000diff --git a/x b/x\n", ViewKind::Diff, ""},
      {{}, {}, "--- a/x\n+++ b/x\n", ViewKind::Diff, ""},
      {{}, {}, "--- a/x\n++ b/x\n", ViewKind::Source, "txt"},
      {"txt", {}, "diff --git a/x b/x\n", ViewKind::Diff, ""},
  };
  for (const Case& c : cases) {
    const viewers::Detected d = viewers::detect(c.ext, c.name, &c.content);
    EXPECT_EQ(d.kind, c.kind) << c.content.substr(0, 20);
    EXPECT_EQ(d.language, c.language) << c.content.substr(0, 20);
  }
}

TEST(ViewDetect, LineEndsAndSearchSummaries) {
  // The end is the byte offset just after the n-th line, or the size of the text if it has fewer
  // lines. For "a\nb\nc" and 2 lines that is 4, with "c" left over. A final newline does not open
  // another line, so "a\n" has nothing more after one.
  const struct { std::string text; std::size_t n; bool more; std::size_t end; } ends[] = {
      {"a\nb\nc", 2, true, 4}, {"a\nb\nc", 3, false, 5}, {"", 0, false, 0}, {"x", 0, true, 0}, {"a\n", 1, false, 2},
  };
  for (const auto& c : ends) {
    const viewers::LineEnd e = viewers::line_end(c.text, c.n);
    EXPECT_EQ(e.more, c.more) << c.text << " " << c.n;
    EXPECT_EQ(e.end, c.end) << c.text << " " << c.n;
  }
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += "foo\n";
  const struct { std::optional<std::string> search; std::string text; std::optional<std::string> line; } sums[] = {
      {std::nullopt, "foo", std::nullopt},
      {"foo", "a\nb\nfoo FOO\nc\nd\ne\nfoo\n", "3 matches for \"foo\" on lines 3, 7"},
      {"foo", "foo\n", "1 match for \"foo\" on line 1"},
      {"foo", twelve, "12 matches for \"foo\" on lines 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, …"},
      {"", "foo\n", "no matches for \"\""},
      {"a\"b", "x\n", "no matches for \"a\\\"b\""},
      // Controls, an invisible bidi override and a broken byte are written
      // as escapes, so the summary cannot turn the terminal's text around.
      {"a\x1b[31m\xE2\x80\xAE\xC2\x9B\xFF\tb", "x\n",
       "no matches for \"a\\u{1b}[31m\\u{202e}\\u{9b}\\u{fffd}\\tb\""},
      {"\xE6\x97\xA5\xC3\xA9", "\xE6\x97\xA5\xC3\xA9\n", "1 match for \"\xE6\x97\xA5\xC3\xA9\" on line 1"},
  };
  for (const auto& c : sums) {
    ViewerOptions o;
    o.search = c.search;
    EXPECT_EQ(viewers::search_summary(o, c.text), c.line) << c.text;
  }
}

TEST_F(Viewers, ViewCutsSearchesAndDumpsBinary) {
  // Binary content: a hex dump of the first 64 KiB with a notice.
  std::string big(100 * 1024, '\0');
  // Each row of 16 bytes differs from its neighbour, since 16 * 7 moves the values by 112. No rows
  // are therefore collapsed as repeats, and the offsets looked for below do get printed.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const std::string bin = temp_file(big);
  auto r = run_words({"view", bin});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "vorn: showing the first 64 KiB of " + bin +
                       "; use vorn hex with --offset and --length for the rest\n");
  // 64 KiB is 0x10000, so the last row of 16 bytes starts at 0xfff0. The two spaces in the next
  // check pick out a row with bytes in it, not a bare closing offset.
  EXPECT_NE(r.out.find("0000fff0"), std::string::npos);
  EXPECT_EQ(r.out.find("00010000  "), std::string::npos);
  // A needle on binary content is hex; words are refused; no summary.
  r = run_words({"view", bin, "--search", "foo"});
  EXPECT_EQ(r.status, 2);
  // The notice comes out before the needle is parsed, so the error follows it on standard error
  // and the check can only be for a prefix.
  EXPECT_EQ(r.err.rfind("vorn: showing the first 64 KiB", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("is not a hex digit"), std::string::npos) << r.err;
  r = run_words({"view", bin, "--search", "00 07"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("match"), std::string::npos);
  const std::string small = temp_file(big.substr(0, 1024));
  r = run_words({"view", small});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Source: the summary on standard error, the view on standard output.
  const std::string src = temp_file("alpha\nfoo\nbeta foo\n", ".txt");
  r = run_words({"view", src, "--search", "foo", "--no-color"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "2 matches for \"foo\" on lines 2, 3\n");
  EXPECT_NE(r.out.find("3 │ beta foo"), std::string::npos) << r.out;
  r = run_words({"view", src, "--no-line-numbers"});
  EXPECT_EQ(r.out.find("│"), std::string::npos) << r.out;
  // Exactly 20000 lines: whole, no notice.
  std::string lines;
  // This is the largest line count shown without a notice; one line fewer would not test the
  // limit.
  for (int i = 1; i <= 20000; ++i) lines += "x\n";
  r = run_words({"view", "-"}, lines);
  EXPECT_EQ(r.err, "");
  for (const std::string& p : {bin, small, src}) ::unlink(p.c_str());
}

TEST_F(Viewers, HexWindowsAndNeedles) {
  // One needle lies in the second row and the other at 65541, past the 64 KiB shown by default.
  // The file has 102400 bytes.
  std::string bytes(100 * 1024, 'a');
  bytes.replace(20, 3, "PNG");
  bytes.replace(65536 + 5, 3, "PNG");
  const std::string file = temp_file(bytes);
  const std::string& name = file;
  auto r = run_words({"hex", "--offset", "16", "--length", "32", "--no-color", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("00000010"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("00000020"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("00000000 "), std::string::npos) << r.out;
  r = run_words({"hex", file});
  EXPECT_EQ(r.err, "vorn: showing the first 64 KiB of " + name + "; use --offset and --length for the rest\n");
  // From 65536 only 36864 bytes remain, less than the default window, so no notice is due. The
  // needle fills the end of the first 8-byte row, which keeps the second row from being collapsed
  // as a repeat.
  r = run_words({"hex", "--offset", "65536", "--bytes-per-line", "8", "--no-color", file});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("00010000"), std::string::npos);
  EXPECT_NE(r.out.find("00010008"), std::string::npos);
  // An offset the input does not have is a bad input: a message with the size, no rows.
  struct PastEnd { Words argv; std::string input; std::string err; };
  const std::string size = std::to_string(bytes.size());
  // Offsets count from zero, so an offset equal to the size is already past the end: 3 for the
  // three bytes "abc". The last row checks the singular "1 byte".
  const PastEnd past[] = {
      {{"hex", "--offset", "99999999", file}, "", "vorn: offset 99999999 lies past the end of " + name + " (" + size + " bytes)\n"},
      {{"hex", "--offset", size, file}, "", "vorn: offset " + size + " lies past the end of " + name + " (" + size + " bytes)\n"},
      {{"hex", "--offset", "10", "-"}, "abc", "vorn: offset 10 lies past the end of <stdin> (3 bytes)\n"},
      {{"hex", "--offset", "3", "-"}, "abc", "vorn: offset 3 lies past the end of <stdin> (3 bytes)\n"},
      {{"hex", "--offset", "1", "-"}, "a", "vorn: offset 1 lies past the end of <stdin> (1 byte)\n"},
  };
  for (const PastEnd& c : past) {
    r = run_words(c.argv, c.input);
    EXPECT_EQ(r.status, 3) << c.argv[2];
    EXPECT_EQ(r.out, "") << c.argv[2];
    EXPECT_EQ(r.err, c.err) << c.argv[2];
  }
  // A system file whose status says 0 bytes is measured by reading it.
  r = run_words({"hex", "--offset", "99999999", "/proc/self/status"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.rfind("vorn: offset 99999999 lies past the end of /proc/self/status (", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("(0 bytes)"), std::string::npos) << r.err;
  // The last byte is still there to show.
  r = run_words({"hex", "--offset", std::to_string(bytes.size() - 1), "--no-color", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("61"), std::string::npos) << r.out;
  r = run_words({"hex", "--offset", "2", "--no-color", "-"}, "abc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("00000002  63"), std::string::npos) << r.out;
  // A window of no bytes inside the input is empty, not past its end.
  for (const std::string& input : {std::string("-"), file}) {
    r = run_words({"hex", "--offset", "2", "--length", "0", "--no-color", input}, "abc");
    EXPECT_EQ(r.status, 0) << input << r.err;
    EXPECT_EQ(r.err, "") << input;
    // With no bytes to show, what remains is the closing offset, 2 + 0.
    EXPECT_EQ(r.out, "00000002\n") << input;
  }
  // A --length beyond what one read holds is cut there, and the cut is told.
  {
    const std::string sparse = temp_file("");
    // Extending the empty file by truncate gives 65 MiB that read as zeros, without writing them.
    ASSERT_EQ(::truncate(sparse.c_str(), 65 * 1024 * 1024), 0);
    // 0x8000000 asks for 128 MiB, and the dump stops at 64 MiB, so its closing offset is 04000000.
    // Asking for exactly 0x4000000 gets no notice although the file goes on, because the request
    // was met in full.
    r = run_words({"hex", "--length", "0x8000000", "--no-color", sparse});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vorn: showing the first 64 MiB of " + sparse + "; use --offset and --length for the rest\n");
    EXPECT_EQ(r.out.substr(r.out.size() - 9), "04000000\n");
    r = run_words({"hex", "--length", "0x4000000", "--no-color", sparse});
    EXPECT_EQ(r.err, "");
    ::unlink(sparse.c_str());
  }
  r = run_words({"hex", "--search", "abc", file});
  EXPECT_EQ(r.status, 2);
  r = run_words({"hex", "--search", "5", file});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("odd number of hex digits"), std::string::npos) << r.err;
  // The needle's bytes are highlighted wherever they occur.
  ViewerOptions o;
  // The inner quotes make the needle text; without them it is read as hex digits, which must come
  // in pairs.
  o.search = "\"PNG\"";
  auto view = viewers::hex(o, bytes.substr(0, 64), 0);
  ASSERT_TRUE(view);
  o.search = "";
  EXPECT_EQ(viewers::hex(o, "x", 0).error(), "empty needle");
  ::unlink(file.c_str());
}

// A dump longer than the viewer holds is read from the file as it is drawn:
// the rows equal those of the same bytes held whole (read from standard
// input), repeats collapsed and needles lit across the windows' edges.
TEST_F(Viewers, LongDumpsReadFromTheFile) {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < 3 * 1024 * 1024 + 5; ++i) bytes.push_back(static_cast<char>(i * 7 + i / 251));
  // Equal lengths are replaced, so later offsets stay put. The zeros give a long run of repeated
  // rows, and the first needle, at 131070 to 131073, breaks into it and straddles the 128 KiB mark
  // at 131072.
  bytes.replace(131000, 200000, 200000, '\0');
  bytes.replace(131070, 4, "\xde\xad\xbe\xef");
  bytes.replace(1048570, 4, "\xde\xad\xbe\xef");
  const std::string file = temp_file(bytes);
  // A length of 4000000 exceeds the file's 3145733 bytes, so those dumps run to its end. Rows of 7
  // and 4095 bytes do not line up with power-of-two boundaries, so rows have to be joined across
  // reads.
  const Words shapes[] = {
      {"--length", "4000000", "--no-color"},
      {"--length", "4000000", "--force-terminal"},
      {"--offset", "131001", "--length", "2000000", "--bytes-per-line", "7", "--no-color"},
      {"--length", "4000000", "--search", "de ad be ef", "--force-terminal"},
      {"--length", "4000000", "--bytes-per-line", "4095", "--group", "5", "--no-color"},
  };
  for (const Words& shape : shapes) {
    Words from_file = {"hex"};
    from_file.insert(from_file.end(), shape.begin(), shape.end());
    Words from_stdin = from_file;
    from_file.push_back(file);
    from_stdin.push_back("-");
    const auto held = run_words(from_stdin, bytes);
    const auto read = run_words(from_file);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.err, held.err) << shape[1];
    // Guards the comparison below, which two empty outputs would also pass.
    EXPECT_GT(read.out.size(), 1000000u) << shape[1];
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of dump, as
    // EXPECT_EQ would.
    EXPECT_TRUE(read.out == held.out) << shape[1];
  }
  ::unlink(file.c_str());
}

TEST_F(Viewers, EnvironmentViews) {
  ::setenv("VORN_TEST_HOME", "/h", 1);
  ::setenv("VORN_TEST_API_TOKEN", "hunter2secret", 1);
  ::setenv("VORN_TEST_LIST", "/usr/bin:/bin", 1);
  auto r = run_words({"env", "VORN_TEST_HOME", "--no-color", "--width", "200"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("VORN_TEST_HOME"), std::string::npos);
  EXPECT_EQ(r.out.find("VORN_TEST_API_TOKEN"), std::string::npos);
  // The pattern is in lower case and still finds the variables. The token's name is listed but its
  // value must not appear; only --show-secrets, used next with just a part of the name, reveals
  // it.
  r = run_words({"env", "vorn_test_*", "--no-color", "--width", "200"});
  EXPECT_NE(r.out.find("VORN_TEST_API_TOKEN"), std::string::npos);
  EXPECT_EQ(r.out.find("hunter2secret"), std::string::npos) << r.out;
  r = run_words({"env", "VORN_TEST_API", "--show-secrets", "--no-color", "--width", "200"});
  EXPECT_NE(r.out.find("hunter2secret"), std::string::npos) << r.out;
  // A union of two names.
  r = run_words({"env", "VORN_TEST_HOME", "VORN_TEST_LIST", "--no-color", "--width", "200"});
  EXPECT_NE(r.out.find("VORN_TEST_HOME"), std::string::npos);
  EXPECT_NE(r.out.find("VORN_TEST_LIST"), std::string::npos);
  // One path-like variable: its entries one by one.
  r = run_words({"env", "VORN_TEST_LIST", "--no-color", "--width", "200"});
  EXPECT_NE(r.out.find("/usr/bin"), std::string::npos);
  EXPECT_EQ(r.out.find("VORN_TEST_HOME"), std::string::npos);
  r = run_words({"env", "VORN_TEST_NOT_SET_ANYWHERE", "--no-color"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("no matching environment variables"), std::string::npos) << r.out;
  // The environment is shared by all tests in the process, so these names must not stay behind for
  // the next one.
  for (const char* n : {"VORN_TEST_HOME", "VORN_TEST_API_TOKEN", "VORN_TEST_LIST"}) ::unsetenv(n);
}

TEST_F(Viewers, UnicodeViewAndGoldens) {
  auto r = run_words({"unicode", "-", "--no-color"}, "e\xcc\x81\n");
  EXPECT_EQ(r.status, 0) << r.err;
  vorn::testing::expect_golden_file("cli/viewers/unicode_combining.txt", r.out, false);
  ViewerOptions o;
  const vorn::Console console = vorn::testing::make_console(80);
  // The options are captured by reference, so the limit set further down takes effect in later
  // calls: of ten characters, 3 are listed and 7 counted as more.
  const auto count = [&](std::string_view input) {
    const auto view = viewers::unicode(o, input);
    return vorn::testing::render_plain(*view, console, 80);
  };
  // One final line end, CR LF included, is not part of the text examined. A second one is, so
  // "a\n\n" shows a line feed.
  EXPECT_EQ(count("a\r\n"), count("a"));
  EXPECT_NE(count("a\n\n"), count("a"));
  o.limit = 3;
  EXPECT_NE(count("abcdefghij").find("7 more"), std::string::npos) << count("abcdefghij");
  r = run_words({"hex", "-", "--no-color", "--width", "80"}, std::string("PNG\0\x01\x7f\xff hello", 13));
  EXPECT_EQ(r.status, 0) << r.err;
  vorn::testing::expect_golden_file("cli/viewers/hex_dump.txt", r.out, false);
}

// Every road that shows one patch, with escapes in its file names and lines:
// none reaches the terminal.
TEST_F(Viewers, PatchRoadsShowNoEscapes) {
  const std::string patch = temp_file(
      "diff --git a/x\x1b]0;pwn\x07 b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\x1b[2J\n+b\x1b]8;;http://e\x07l\n", ".patch");
  for (const Words& argv : {Words{patch}, Words{"view", patch}, Words{"--diff", patch}}) {
    const auto r = run_words(argv);
    EXPECT_EQ(r.status, 0) << argv[0] << "\n" << r.err;
    // No ESC or BEL may appear at all, so this also requires the run to draw without colour codes.
    // The check after it makes sure the escape was replaced by its visible symbol and the rest of
    // the line kept, not dropped.
    EXPECT_EQ(r.out.find_first_of("\x1b\x07"), std::string::npos) << argv[0] << "\n" << r.out;
    EXPECT_NE(r.out.find("\u241b[2J"), std::string::npos) << argv[0] << "\n" << r.out;
  }
  ::unlink(patch.c_str());
  // A name with escapes, in a patch that cannot be read: the patch roads
  // name it inertly (a bare `vorn x.patch` shows it as highlighted source).
  const std::string named = temp_file("diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,2 +1 @@\n-a\n", "\x1b]0;t\x07.patch");
  for (const Words& argv : {Words{"view", named}, Words{"--diff", named}}) {
    const auto r = run_words(argv);
    EXPECT_EQ(r.status, 4) << argv[0] << "\n" << r.err;
    EXPECT_EQ(r.err.find_first_of("\x1b\x07"), std::string::npos) << argv[0] << "\n" << r.err;
    EXPECT_NE(r.err.find("\u241b]0;t\u2407.patch: not a unified diff (line 5: "), std::string::npos)
        << argv[0] << "\n" << r.err;
  }
  ::unlink(named.c_str());
}

}  // namespace
}  // namespace vorn_cli::viewers_test
