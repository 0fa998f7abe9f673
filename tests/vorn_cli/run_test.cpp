// Whole runs through the host entry: exit statuses, reports and output.
#include <fmt/format.h>

#include <gtest/gtest.h>

#include <cctype>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "run_support.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn_cli/decorate.h"
#include "vorn_cli/render_target.h"
#include "vorn_cli/resource.h"

namespace vorn_cli {
namespace {

using testing::run_words;

// The text with the spaces at the end of each line removed.
std::string rstrip_lines(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return out;
}
using Words = std::vector<std::string>;

const std::string FIXTURES = VORN_FIXTURES "/cli/";

class Runs : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("NO_COLOR");
    ::setenv("COLUMNS", "80", 1);
    ::setenv("LINES", "25", 1);
    ::unsetenv("PYVORN_BATCH_TERMINAL");
  }
};

TEST_F(Runs, ExitStatusesAndReports) {
  struct Case { Words argv; std::string input; int status; std::string err; };
  const Case cases[] = {
      {{"--version"}, "", 0, ""},
      {{"--bogus"}, "", 2, "vorn: unknown option \"--bogus\" (try --help)\n"},
      {{"--report", "json", "--bogus"}, "", 2,
       "{\"ok\":false,\"code\":\"usage\",\"exit_code\":2,\"message\":\"unknown option \\\"--bogus\\\" (try --help)\","
       "\"error\":{\"message\":\"unknown option \\\"--bogus\\\" (try --help)\"}}\n"},
      {{"--", "--report", "json"}, "", 2, "vorn: only one resource may be given (except with --gif or --watch) (try --help)\n"},
      {{FIXTURES + "missing.md"}, "", 3,
       "vorn: cannot read " + FIXTURES + "missing.md: No such file or directory (os error 2)\n"},
      {{"--report", "json", FIXTURES + "missing.md"}, "", 3, ""},
      {{"--json", "-"}, "{oops", 4, ""},
      {{"--print", "[bold]hi[/italic]"}, "", 4, ""},
      {{"--rule", "[bold]unclosed[/x]"}, "", 4, ""},
      {{"--watch", "-"}, "", 2, "vorn: --watch requires a local file or URL, not stdin or literal markup\n"},
      {{"--watch", "a.gif"}, "", 2, "vorn: --watch requires a resource-backed render mode\n"},
      {{"--csv", "-"}, "no delimiter\n", 4, "vorn: Could not determine delimiter\n"},
      {{"--diff", "a.png", "b.png"}, "", 3, "vorn: cannot read a.png: No such file or directory (os error 2)\n"},
      {{"bench", "compare"}, "", 2,
       "vorn: usage: vorn bench compare BASELINE CANDIDATE [--threshold PCT] (try --help)\n"},
      // An option's value that reads "bench" is not the command; bench takes
      // no driver option.
      {{"--title", "bench", "bench", "compare"}, "", 2,
       "vorn: unknown option \"--title\" for vorn bench compare; it takes --threshold PCT and --width N (try "
       "--help)\n"},
      {{FIXTURES}, "", 3, "vorn: cannot read " + FIXTURES + ": is a directory, not a file\n"},
      {{std::string("bad\0name.md", 11)}, "", 3, "vorn: cannot read badname.md: the path holds a NUL character\n"},
      {{"ftp://127.0.0.1:9/a.md"}, "", 3, "vorn: cannot read ftp://127.0.0.1:9/a.md: No such file or directory (os error 2)\n"},
      {{"-"}, "", 0, ""},
  };
  for (const Case& c : cases) {
    const testing::RunResult r = run_words(c.argv, c.input);
    EXPECT_EQ(r.status, c.status) << c.argv[0] << "\n" << r.err;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << c.argv[0];
    }
  }
}

// Steps before the option parser once read the words on their own and
// disagreed with it; each row is such a disagreement.
TEST_F(Runs, EveryStepReadsTheWordsAsTheParserDoes) {
  struct Case { Words argv; int status; std::string err; };
  const Case cases[] = {
      // "--report" is the title, so the report stays human.
      {{"--title", "--report", "json", "--width", "0"}, 2, "vorn: --width must be at least 1 (try --help)\n"},
      // "-" is the first positional word: config is a second resource.
      {{"-", "config", "show"}, 2, "vorn: only one resource may be given (except with --gif or --watch) (try --help)\n"},
      // The value 80 is no operand of docs.
      {{"--width", "80", "docs", "markdown"}, 2, "vorn: unknown option \"--width\" for vorn docs markdown (try --help)\n"},
      // compare is the second positional word, options between them or not.
      {{"bench", "--threshold", "5", "compare", "a", "b"}, 3,
       "vorn: cannot read benchmark run a: No such file or directory (os error 2)\n"},
  };
  for (const Case& c : cases) {
    const auto r = run_words(c.argv);
    EXPECT_EQ(r.status, c.status) << c.argv[0] << " " << c.argv[1];
    EXPECT_EQ(r.err, c.err) << c.argv[0] << " " << c.argv[1];
  }
  const auto help = run_words({"--width", "80", "docs", "man", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, run_words({"docs", "man", "--help"}).out);
  EXPECT_NE(help.out.find("--output"), std::string::npos);
}

TEST_F(Runs, JsonReportsOnSuccessAndFailure) {
  testing::RunResult r = run_words({"--report", "json", "-"}, "hello\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "hello\n\n");
  EXPECT_EQ(r.err, "{\"ok\":true,\"code\":\"success\",\"exit_code\":0,\"result\":{}}\n");
  r = run_words({"--machine-json", "--json", "-"}, "[1,");
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err.rfind("{\"ok\":false,\"code\":\"data\",\"exit_code\":4,\"message\":\"invalid JSON: ", 0), 0u) << r.err;
  r = run_words({"--report", "human", "-"}, "x");
  EXPECT_EQ(r.err, "");
}

TEST_F(Runs, JsonReadingErrorsQuoteTheSource) {
  // The report line, then the location and the offending line with a marker.
  const struct {
    Words argv;
    std::string input, err;
  } cases[] = {
      {{"--width", "60", "--json", "-"},
       "{\n  \"a\": 1,\n  \"b\": ,\n  \"c\": 3\n}\n",
       "vorn: invalid JSON: expected value at line 3 column 8\n"
       "  --> <stdin>:3:8\n"
       "2 |   \"a\": 1,\n"
       "3 |   \"b\": ,\n"
       "  |        ^ expected value\n"
       "4 |   \"c\": 3\n"},
      // Controls in the quoted line are shown as pictures.
      {{"--width", "60", "--json", "-"}, "[1, \x1b]",
       "vorn: invalid JSON: expected value at line 1 column 5\n"
       "  --> <stdin>:1:5\n"
       "1 | [1, \u241b]\n"
       "  |     ^ expected value\n"},
      // A headline that takes two lines at the width is left out whole; a
      // bidirectional control is quoted as its escape, the marker still under
      // the string's opening quote.
      {{"--width", "60", "--json", "-"}, "{\"\u202E\": \"a\x01" "b\"}",
       "vorn: invalid JSON: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7\n"
       "  --> <stdin>:1:7\n"
       "1 | {\"\\u{202E}\": \"a\u2401b\"}\n"
       "  |              ^ control character (\\u0000-\\u001F) found while parsing a strin\n"},
      // The same error through --sanitize reads a tree first.
      {{"--width", "60", "--sanitize", "--json", "-"}, "[1,",
       "vorn: invalid JSON: EOF while parsing a value at line 1 column 4\n"
       "  --> <stdin>:1:4\n"
       "1 | [1,\n"
       "  |    ^ EOF while parsing a value\n"},
  };
  for (const auto& c : cases) {
    const testing::RunResult r = run_words(c.argv, c.input);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, c.err);
  }
  // A machine report keeps its one line.
  const testing::RunResult json = run_words({"--report", "json", "--json", "-"}, "[1,");
  EXPECT_EQ(std::count(json.err.begin(), json.err.end(), '\n'), 1) << json.err;
}

TEST_F(Runs, ContentControlsNeverReachTheTerminal) {
  for (const Words& argv : std::vector<Words>{{"--sanitize", FIXTURES + "controls.txt"},
                                              {"--no-sanitize", FIXTURES + "controls.txt"},
                                              {"--force-terminal", "--no-sanitize", FIXTURES + "controls.txt"},
                                              {"--no-sanitize", "--syntax", FIXTURES + "controls.txt"},
                                              {"--no-sanitize", "--markdown", FIXTURES + "controls.txt"}}) {
    const testing::RunResult r = run_words(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    // The only escape sequences are the styles the console writes itself:
    // sanitised, the input's ESC shows as U+241B; unsanitised, it is dropped.
    EXPECT_EQ(r.out.find("\x1b[31m"), std::string::npos) << argv[1];
    const bool sanitised = argv[0] != "--no-sanitize" && argv[1] != "--no-sanitize";
    EXPECT_EQ(r.out.find("\xe2\x90\x9b[31m") != std::string::npos, sanitised) << argv[1];
    EXPECT_NE(r.out.find("red"), std::string::npos);
  }
}

// `text` without its SGR sequences; with `line_ends`, without the spaces at
// the ends of its lines too (piped output without colour writes none).
std::string unstyled(const std::string& text, bool line_ends = false) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == ';')) ++j;
      if (j < text.size() && text[j] == 'm') {
        i = j;
        continue;
      }
    }
    if (line_ends && text[i] == '\n')
      while (!out.empty() && out.back() == ' ') out.pop_back();
    out += text[i];
  }
  return out;
}

TEST_F(Runs, MarkdownCodeLeftUncolouredPrintsTheColouredText) {
  // A pipe shows no styles, so code blocks are not coloured there: the text
  // must be that of the coloured output with its styles taken out, whatever
  // the theme (with a background or none) and the width.
  char path[] = "/tmp/vorn_fences_XXXXXX.md";
  const int fd = ::mkstemps(path, 3);
  ASSERT_GE(fd, 0);
  ::close(fd);
  {
    std::ofstream doc(path);
    doc << "# Code\n\n```python\n\tdef f(x, y=2):\n\t\treturn [a * y for a in range(x)]  # comment\n"
           "s = '''never closed\n```\n\n"
           "- item\n\n  ```c\n  int main(void) { printf(\"%d\\n\", 1); return 0; }\n  ```\n\n"
           "> ```nosuchlanguage\n> wide \xe4\xbd\xa0\xe5\xa5\xbd and a line longer than the narrowest width\n> ```\n\n"
           "```\n\n```\n\n    indented code\n";
  }
  for (const char* width : {"100", "40", "12"}) {
    for (const Words& theme : {Words{}, Words{"--code-theme", "ansi_dark"}, Words{"--code-theme", "monokai"}}) {
      Words plain{"--markdown", "-w", width};
      plain.insert(plain.end(), theme.begin(), theme.end());
      plain.push_back(path);
      Words coloured = plain;
      coloured.insert(coloured.begin(), "--force-terminal");
      const testing::RunResult p = run_words(plain);
      const testing::RunResult c = run_words(coloured);
      ASSERT_EQ(p.status, 0) << p.err;
      ASSERT_EQ(c.status, 0) << c.err;
      EXPECT_NE(c.out.find("\x1b["), std::string::npos);
      EXPECT_EQ(p.out, unstyled(c.out, true)) << "width " << width << (theme.empty() ? "" : " " + theme[1]);
    }
  }
  ::unlink(path);
}

TEST_F(Runs, JsonOutputStreamedAsTheWholeRenderWouldBe) {
  // Over a mebibyte of coloured output, so that it leaves in several writes;
  // the export run renders the whole document first, the plain run streams.
  char path[] = "/tmp/vorn_json_XXXXXX.json";
  const int fd = ::mkstemps(path, 5);
  ASSERT_GE(fd, 0);
  ::close(fd);
  {
    std::ofstream doc(path);
    doc << "[";
    for (int i = 0; i < 12000; ++i) {
      doc << (i ? ", " : "") << R"({"id": )" << i << R"(, "name": "\u65e5 \u00e9 word word word word word word word word", "ok": true, "v": [1.5, null]})";
    }
    doc << "]";
  }
  char html[] = "/tmp/vorn_json_XXXXXX.html";
  const int hfd = ::mkstemps(html, 5);
  ASSERT_GE(hfd, 0);
  ::close(hfd);
  ::setenv("COLUMNS", "40", 1);
  const testing::RunResult streamed = run_words({"--force-terminal", path});
  const testing::RunResult whole = run_words({"--force-terminal", "--export-html", html, path});
  std::remove(path);
  std::remove(html);
  EXPECT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_GT(streamed.out.size(), 1u << 20);
  EXPECT_EQ(streamed.out, whole.out);
}

TEST_F(Runs, JsonKeysAndStringsAreCleanedOfControlsOnlyWhenAsked) {
  struct Case { std::vector<std::string> words; std::string input; std::string out; };
  const std::string mixed = R"({"a\u001b": 1, "a\u241b": 2, "s": "x\u009b2J"})";
  const Case cases[] = {
      // A key that equals another once cleaned is merged with it, as reading does.
      {{"--sanitize", "--json", "-"}, mixed, "{\n  \"a\xe2\x90\x9b\": 2,\n  \"s\": \"x\\\\u{009B}2J\"\n}\n"},
      // By default the writer's escapes keep the data, and they are inert.
      {{"--json", "-"}, mixed, "{\n  \"a\\u001b\": 1,\n  \"a\xe2\x90\x9b\": 2,\n  \"s\": \"x\\u009b2J\"\n}\n"},
      {{"--json", "-"}, R"({"clean": [1, "two"]})", "{\n  \"clean\": [\n    1,\n    \"two\"\n  ]\n}\n"},
  };
  for (const Case& c : cases) {
    const testing::RunResult r = run_words(c.words, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.input;
  }
  // Unsanitised, the DEL the writer keeps as it is never reaches the output
  // raw: it is shown as its escape; the line beside it is written from its
  // runs.
  const testing::RunResult raw = run_words({"--no-sanitize", "--json", "-"}, R"({"d": "x\u007fy", "e": 1})");
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(raw.out, "{\n  \"d\": \"x\\u007fy\",\n  \"e\": 1\n}\n");
}

TEST_F(Runs, PrintRuleAndTail) {
  testing::RunResult r = run_words({"--print", "[bold]hi", "--force-terminal"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\x1b[1mhi"), std::string::npos) << r.out;
  r = run_words({"--rule", "--rule-char", "", "--width", "10"});
  EXPECT_EQ(r.out, std::string(10 * 3, '\0').replace(0, 30, "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80") + "\n");
  // --tail N shows the last N lines.
  r = run_words({"--tail", "2", FIXTURES + "code.py"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(rstrip_lines(r.out), "if __name__ == \"__main__\":\n    sys.exit(main(sys.argv[1:]))\n");
  r = run_words({"--tail", "1", "-"}, "a\nb\nc\n");
  EXPECT_EQ(rstrip_lines(r.out), "c\n");
}

TEST_F(Runs, TextStagesFilterAndHighlight) {
  testing::RunResult r = run_words({"--filter", "^t", "-"}, "one\ntwo\nthree\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // The kept lines end as the text does: in a line feed, which the printed
  // text follows with its own, as unfiltered text does.
  EXPECT_EQ(r.out, "two\nthree\n\n");
  r = run_words({"--highlight", "o+", "--force-terminal", "--print", "foo boo"});
  EXPECT_EQ(r.out, "f\x1b[7moo\x1b[0m b\x1b[7moo\x1b[0m\n");
  r = run_words({"--filter", "return", "--syntax", FIXTURES + "code.py"});
  EXPECT_EQ(rstrip_lines(r.out), "    return 0\n\n");
  // An empty pattern matches everywhere and still ends.
  r = run_words({"--highlight", "", "-"}, "abc\n");
  EXPECT_EQ(r.status, 0);
  // Look-around patterns; a pattern that does not compile is refused.
  r = run_words({"--filter", "(?<=x)y", "-"}, "xy\nzy\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "xy\n\n");
  r = run_words({"--highlight", "o(?!o)", "--force-terminal", "--print", "foo"});
  EXPECT_EQ(r.out, "fo\x1b[7mo\x1b[0m\n");
  r = run_words({"--filter", "(", "-"}, "x\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("vorn: --filter: invalid pattern \"(\": ", 0), 0u) << r.err;
  // A search that backtracks past the engine's limit fails its stage.
  r = run_words({"--filter", "(a+)+$", "-"}, std::string(40, 'a') + "b\n");
  if (r.status != 0) {
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err.rfind("vorn: --filter failed: filter failed: ", 0), 0u) << r.err;
  }
  r = run_words({"--transform", "upper", "-"}, "x\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "vorn: unknown transform \"upper\" for --transform; no transform is registered (plugins add them: see "
            "`vorn plugins list`)\n");
}

TEST_F(Runs, AnsiModeExplainsTheRawEscapes) {
  testing::RunResult r = run_words({"ansi", "explain", "--ansi-inline", "-"}, "hi \x1b[1;31mred\x1b[0m\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_NE(r.out.find("bold on, fg red"), std::string::npos) << r.out;
  r = run_words({"--ansi-explain", "--escapes-only", "-"}, "a\x1b]0;title\x07b\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find('\x07'), std::string::npos);
}

// The explainer is shown the bytes as they were written, from a file as from
// standard input: a carriage return is its own token (a progress line's
// redraws stay on their line), an 8-bit CSI keeps its value, a BOM stays
// where it is, and every offset is the resource's own.
TEST_F(Runs, AnsiExplainReadsTheBytesAsWritten) {
  struct Case {
    std::string bytes;
    Words options;
    std::vector<std::string> wanted;  // pieces of the output, in order
  };
  const Case cases[] = {
      {"a\rb\r\nc\n", {"--ansi-inline"}, {"a\u27e8CR\u27e9b\u27e8CR\u27e9\nc\n"}},
      {"a\rb\r\nc\n", {}, {"\u2502 1      \u2502 <CR> ", "\u2502 3      \u2502 <CR> ", "\u2502 4      \u2502 <LF> ",
                           "\u2502 6      \u2502 <LF> ", "Visible text:\nab\nc\n"}},
      {"10%\r20%\r\x1b[32m30%\x1b[0m\n", {"--ansi-inline"},
       {"10%\u27e8CR\u27e920%\u27e8CR\u27e9\u27e8fg green\u27e930%\u27e8reset\u27e9\n"}},
      {"\x9b" "31mX\xff\n", {"--ansi-inline"}, {"\u27e8fg red\u27e9X\uFFFD\n"}},
      {"\xEF\xBB\xBF\x1b[1mx", {}, {"\u2502 3      \u2502 ESC[1m "}},
  };
  const std::string path = "/tmp/vorn_run_ansi_" + std::to_string(::getpid()) + ".log";
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary) << c.bytes;
    Words from_file = {"--ansi-explain", path}, from_stdin = {"--ansi-explain", "-"};
    from_file.insert(from_file.end(), c.options.begin(), c.options.end());
    from_stdin.insert(from_stdin.end(), c.options.begin(), c.options.end());
    for (const testing::RunResult& r : {run_words(from_file), run_words(from_stdin, c.bytes)}) {
      EXPECT_EQ(r.status, 0) << r.err;
      std::size_t at = 0;
      for (const std::string& piece : c.wanted) {
        at = r.out.find(piece, at);
        EXPECT_NE(at, std::string::npos) << piece << " in\n" << r.out;
        if (at == std::string::npos) break;
      }
    }
  }
  ::unlink(path.c_str());
  // A named encoding is decoded, its line ends kept; UTF-16 read as bytes is
  // refused on standard input as the other modes refuse it.
  testing::RunResult r = run_words({"--ansi-explain", "--ansi-inline", "--encoding", "utf-16le", "-"},
                                   std::string("a\0\r\0b\0\n\0", 8));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("a\u27e8CR\u27e9b\n", 0), 0u) << r.out;
  r = run_words({"--ansi-explain", "-"}, std::string("\xFF\xFE" "a\0", 4));
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "vorn: cannot read <stdin>: input has a UTF-16 BOM; use --encoding utf-16\n");
}

TEST_F(Runs, SeveralWatchedFilesRenderOnceEachWhenNotATerminal) {
  const testing::RunResult r = run_words({"--watch", FIXTURES + "missing.md", FIXTURES + "README.md"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("Sample document"), std::string::npos);
}

// The cell widths of the output's lines.
std::vector<std::size_t> widths(const std::string& out) {
  std::vector<std::size_t> w;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    w.push_back(vorn::cells::cell_len(unstyled(out.substr(start, end - start))));
    start = end + 1;
  }
  return w;
}

TEST_F(Runs, DecorationWidths) {
  const std::string ten = "0123456789";
  // Padding fits its content unless --expand (seen on a terminal: piped
  // without colour, the spaces that end lines are not written).
  EXPECT_EQ(widths(run_words({"--force-terminal", "--padding", "1,2", "--print", ten}).out),
            std::vector<std::size_t>(3, 14));
  EXPECT_EQ(widths(run_words({"--force-terminal", "--padding", "1,2", "--expand", "--print", ten}).out),
            std::vector<std::size_t>(3, 80));
  EXPECT_EQ(run_words({"--padding", "1,2", "--print", ten}).out, "\n  " + ten + "\n\n");
  // A panel widens for its title: 40 + 2 + 4.
  const testing::RunResult titled = run_words({"--panel", "square", "--title", std::string(40, 'T'), "--print", ten});
  EXPECT_EQ(widths(titled.out), std::vector<std::size_t>(3, 46)) << titled.out;
  // Alignment: free space 5 around a 75-cell line gives 2 on the left.
  const testing::RunResult centred = run_words({"--force-terminal", "--center", "--print", std::string(75, 'x')});
  EXPECT_EQ(unstyled(centred.out), "  " + std::string(75, 'x') + "   \n");
  const testing::RunResult right = run_words({"--width", "30", "--right", "--print", std::string(30, 'y')});
  EXPECT_EQ(right.out, std::string(50, ' ') + std::string(30, 'y') + "\n");
  // A bad title is a data failure before anything is drawn.
  const testing::RunResult bad = run_words({"--panel", "rounded", "--title", "[b]x[/i]", "--print", "x"});
  EXPECT_EQ(bad.status, 4);
  EXPECT_EQ(bad.out, "");
}

TEST_F(Runs, ViewShowsAWindowAndSaysSo) {
  std::string lines;
  for (int i = 1; i <= 30000; ++i) lines += std::to_string(i) + "\n";
  testing::RunResult r = run_words({"view", "-"}, lines);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "vorn: showing the first 20000 lines of <stdin>; use a pager or vorn --syntax for the whole file\n");
  EXPECT_NE(r.out.find("20000 │ 20000"), std::string::npos);  // line number, then the line
  EXPECT_EQ(r.out.find("20001 │ 20001"), std::string::npos);
  r = run_words({"view", FIXTURES + "README.md"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Sample document"), std::string::npos);
  EXPECT_EQ(r.out.find("# Sample"), std::string::npos);  // rendered as Markdown
  // A patch is drawn by the patch view; one that does not read is a data failure.
  r = run_words({"view", "-"}, "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("modified x  +1 -1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 file changed, 1 insertion(+), 1 deletion(-)"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n1 added, 1 removed\n")) << r.out;
  r = run_words({"view", "-"}, "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,2 +1 @@\n-a\n+b\n");
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err,
            "vorn: <stdin>: not a unified diff (line 6: hunk @@ -1,2 +1 @@ ended early: expected 1 more old and 0 "
            "more new lines); give two files to compare\n");
  // A patch longer than the window ends before the file it was cut in.
  std::string patch;
  for (int i = 0; i < 5000; ++i)
    patch += fmt::format("diff --git a/f{0} b/f{0}\n--- a/f{0}\n+++ b/f{0}\n@@ -1 +1 @@\n-a\n+b\n", i);
  r = run_words({"view", "-"}, patch);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("3333 files changed, 3333 insertions(+), 3333 deletions(-)"), std::string::npos);
  // JSON Lines by name stream as log records.
  r = run_words({"view", FIXTURES + "records.jsonl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 27), "{\"a\":1,\"b\":[true,null,\"x\"]}");
}

// The viewer hands GIFs, pictures and JSON Lines to modes that draw or stream
// by themselves: what those modes cannot take is refused as it is for them,
// never dropped while the run says it succeeded.
TEST_F(Runs, ViewRefusesWhatTheModeItHandsToCannotTake) {
  const std::string dir = "/tmp/vorn_view_handed_" + std::to_string(::getpid());
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  const std::string gif = dir + "/anim.gif", html = dir + "/out.html", svg = dir + "/out.svg";
  // (one 1x1 frame; "D" stands apart so that it is no hex digit of the escape before it)
  static constexpr char GIF[] = "GIF89a\x01\x00\x01\x00\x00\x00\x00,\x00\x00\x00\x00"
                                "\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;";
  std::ofstream(gif, std::ios::binary) << std::string(GIF, sizeof GIF - 1);
  const std::string jsonl = FIXTURES + "records.jsonl", png = VORN_FIXTURES "/vorn_art/photo.png";
  struct Case { Words argv; std::string err; };
  const Case cases[] = {
      {{"view", jsonl, "--export-html", html}, "vorn: --export-html/--export-svg cannot be combined with log\n"},
      {{"view", jsonl, "--export-svg", svg}, "vorn: --export-html/--export-svg cannot be combined with log\n"},
      {{"view", jsonl, "--panel", "rounded"}, "vorn: --panel cannot be combined with log\n"},
      {{"view", jsonl, "--hyperlinks"}, "vorn: --hyperlinks cannot be combined with log\n"},
      {{"view", jsonl, "--pager"}, "vorn: --pager cannot be combined with log\n"},
      {{"view", gif, "--export-html", html}, "vorn: --export-html/--export-svg cannot capture --gif\n"},
      {{"view", gif, "--title", "T"}, "vorn: --title cannot be combined with --gif\n"},
      {{"view", png, "--padding", "1"}, "vorn: --padding cannot be combined with --image\n"},
  };
  for (const Case& c : cases) {
    const testing::RunResult r = run_words(c.argv);
    EXPECT_EQ(r.status, 2) << c.argv[1] << " " << c.argv[2];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::ifstream(html).good());
  EXPECT_FALSE(std::ifstream(svg).good());
  // What they take still works: a picture's export, the records themselves.
  testing::RunResult r = run_words({"view", png, "--export-html", html});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::ifstream(html).good());
  r = run_words({"view", jsonl, "--no-pager"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 27), "{\"a\":1,\"b\":[true,null,\"x\"]}");
  std::remove(gif.c_str());
  std::remove(html.c_str());
  ::rmdir(dir.c_str());
}

// A CSV file is streamed from disk in pieces; the same bytes on standard
// input are read whole. Both show the same, whatever the options.
TEST_F(Runs, CsvFilesStreamAsStandardInputIsRead) {
  std::string many = "\xEF\xBB\xBFid,city,score\r\n";
  for (int i = 0; i < 3000; ++i)
    many += std::to_string(i) + ",\"c\xC3\xA9ty " + std::to_string(i % 41) + (i % 7 == 0 ? "\r\nnext\x1b[2J" : "") +
            "\"," + std::to_string(i % 13) + "." + std::to_string(i % 10) + (i % 11 == 0 ? "\r\r" : "\n");
  const std::vector<std::string> inputs = {many, "a,b\r1,\x07\r2,3\r", "no delimiter\n", ""};
  const std::vector<Words> options = {{}, {"--head", "3"}, {"--tail", "700"}, {"--no-sanitize", "--force-terminal"},
                                      {"--width", "30", "--title", "T"}};
  const std::string path = "/tmp/vorn_run_csv_" + std::to_string(::getpid()) + ".txt";
  for (const std::string& input : inputs) {
    std::ofstream(path, std::ios::binary) << input;
    for (const Words& extra : options) {
      Words from_file = {"--csv", path}, from_stdin = {"--csv", "-"};
      from_file.insert(from_file.end(), extra.begin(), extra.end());
      from_stdin.insert(from_stdin.end(), extra.begin(), extra.end());
      const testing::RunResult file = run_words(from_file), piped = run_words(from_stdin, input);
      EXPECT_EQ(file.status, piped.status) << input.substr(0, 20) << " " << ::testing::PrintToString(extra);
      EXPECT_EQ(file.err, piped.err);
      EXPECT_EQ(file.out, piped.out) << input.substr(0, 20) << " " << ::testing::PrintToString(extra);
    }
  }
  ::unlink(path.c_str());
}

TEST(MakeInert, DropsWhatATerminalWouldObey) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ascii\twith tab\n", "plain ascii\twith tab\n"},
      {"a\x1b[31mb", "a[31mb"},
      {"\x7f\x01\x1f", ""},
      {"caf\xc3\xa9 \xc2\x9b[1m c1", "caf\xc3\xa9 [1m c1"},
      {"ok\x07", "ok"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"\xe4\xbd\xa0\x1b", "\xe4\xbd\xa0"},
  };
  for (const auto& [given, kept] : cases) {
    std::vector<vorn::Segment> segments{vorn::Segment(given), vorn::Segment::make_control("\x1b[0m")};
    vorn_cli::make_inert(segments);
    EXPECT_EQ(segments[0].text, kept) << ::testing::PrintToString(given);
    EXPECT_EQ(segments[1].text, "\x1b[0m");
  }
}

TEST(RenderTarget, SizeFromNowhereCountsAsADefault) {
  ::setenv("COLUMNS", "100", 1);
  ::unsetenv("LINES");
  const int saved = ::dup(1);
  const int file = testing::temp_fd();
  ::dup2(file, 1);  // standard output is no terminal, so its size is unknown
  vorn::Console console = vorn::ConsoleBuilder().build();
  const auto detected = render_target::observe(console, {});
  render_target::attach(console);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(file);
  EXPECT_EQ(detected.capabilities.width, 100u);
  EXPECT_EQ(detected.origins[0].first, "width");
  EXPECT_NE(detected.origins[0].second, vorn_ext::target::CapabilityOrigin::Default);
  EXPECT_EQ(detected.origins[1].first, "height");
  EXPECT_EQ(detected.origins[1].second, vorn_ext::target::CapabilityOrigin::Default);
  ASSERT_TRUE(console.render_environment());
  EXPECT_FALSE(console.render_environment()->capabilities().interactive);
}

TEST(RenderTarget, TakesTheConsolesThemeDefaultOrNot) {
  vorn::Theme changed = vorn::Theme::default_theme();
  changed.insert("repr.number", vorn::Style::parse("bold red").value());
  changed.insert("made.up", vorn::Style::parse("italic").value());
  const vorn::Theme cases[] = {vorn::Theme::default_theme(), changed};
  for (const vorn::Theme& theme : cases) {
    vorn::Console console = vorn::ConsoleBuilder().theme(theme).build();
    ASSERT_EQ(console.theme().get("made.up") != nullptr, theme.get("made.up") != nullptr);
    EXPECT_EQ(render_target::observed_target(console).theme, console.theme());
    render_target::attach(console);
    const auto* target = dynamic_cast<const vorn_ext::target::RenderTarget*>(console.render_environment().get());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->theme, console.theme());
  }
  // The console that keeps the shared default theme.
  vorn::Console plain = vorn::ConsoleBuilder().build();
  EXPECT_EQ(render_target::observed_target(plain).theme, vorn::Theme::default_shared());
}

TEST(Program, EmptyProgramWordsStartThisInterpreterAsAModule) {
  EXPECT_EQ(resolve_program({}, "/usr/bin/python3"), (std::vector<std::string>{"/usr/bin/python3", "-m", "pyvorn"}));
  const std::vector<std::string> given = {"vorn"};
  EXPECT_EQ(resolve_program(given, "/usr/bin/python3"), given);
  (void)run_words({"--version"});
  EXPECT_EQ(self_program(), given);
}

}  // namespace
}  // namespace vorn_cli
