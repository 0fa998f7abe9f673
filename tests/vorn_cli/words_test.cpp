// Argument words, render-mode words, reports and value parsers.
#include <gtest/gtest.h>

#include "vorn_cli/args.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/mode.h"
#include "vorn_cli/report.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/values.h"
#include "vorn_cli/words.h"
#include "vorn_cli/worker.h"

namespace vorn_cli {
namespace {

using Words = std::vector<std::string>;

// A word with invalid bytes becomes an escaped text that starts with a NUL byte, and
// remember_raw_args records the raw bytes it came from, so that fs_path can return them exactly.
// text_arg gives readable text instead, with U+FFFD for the bad byte. Valid words, the empty one
// included, pass through both steps unchanged.
TEST(RawArgs, EscapesInvalidWordsAndRestoresTheirBytes) {
  const Words raw = {"plain", std::string("a\xff" "b"), std::string("x\\\xc3"), ""};
  const Words words = remember_raw_args(raw);
  EXPECT_EQ(words[0], "plain");
  // One NUL, `a`, the four characters `\xFF` and `b` make 7 bytes. The length is passed because a
  // string built from the bare literal would end at the leading NUL.
  EXPECT_EQ(words[1], std::string("\0a\\xFFb", 7));
  // A real backslash in an escaped word is written `\x5C`, so it cannot be mistaken for the start
  // of an escape: 1 + 1 + 4 + 4 = 10 bytes.
  EXPECT_EQ(words[2], std::string("\0x\\x5C\\xC3", 10));
  EXPECT_EQ(words[3], "");
  EXPECT_EQ(fs_path(words[1]), raw[1]);
  EXPECT_EQ(fs_path(words[2]), raw[2]);
  EXPECT_EQ(text_arg(words[1]), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(fs_path("plain"), "plain");
  EXPECT_EQ(text_arg("plain"), "plain");
  // A second run does not see the first run's entries.
  (void)remember_raw_args(Words{"other"});
  // The word still has its escaped form, but the record behind it is gone, so both functions hand
  // it back as it is. An escaped word is good only until the next remember_raw_args call.
  EXPECT_EQ(fs_path(words[1]), words[1]);
  EXPECT_EQ(text_arg(words[1]), words[1]);
}

// path_arg does for one path what remember_raw_args does for a list of words: valid text is
// returned unchanged, and invalid bytes give an escaped word that fs_path can resolve. The byte
// 0xFE gives the same word from either function.
TEST(RawArgs, APathFoundByTheProgramIsRecordedToo) {
  EXPECT_EQ(path_arg("valid"), "valid");
  const std::string found = path_arg(std::string("d\x80"));
  EXPECT_EQ(fs_path(found), std::string("d\x80"));
  const Words words = remember_raw_args(Words{std::string("\xfe")});
  EXPECT_EQ(path_arg(std::string("\xfe")), words[0]);
  EXPECT_EQ(fs_path(words[0]), std::string("\xfe"));
}

TEST(Modes, NamesFlagsAndCommandWords) {
  EXPECT_EQ(*mode_flag_alias("-J"), "--json");
  EXPECT_EQ(*mode_flag_alias("--ndjson"), "--jsonl");
  EXPECT_FALSE(mode_flag_alias("--view"));
  EXPECT_EQ(*command_mode("ansi-explain"), RenderMode::Ansi);
  EXPECT_EQ(*command_mode("graphviz"), RenderMode::Dot);
  EXPECT_FALSE(command_mode("Json"));
  EXPECT_EQ(mode_name(RenderMode::Chart), "chart");
  EXPECT_EQ(value_options().size(), 90u);
}

TEST(Modes, ExtensionsAndContentTypes) {
  struct Case { std::string_view resource; std::optional<std::string> ext; RenderMode mode; };
  // The extension is the lower-cased text after the last dot, so `archive.tar.gz` gives `gz`. A
  // URL loses its query and fragment first, and one that ends in a slash has no extension rather
  // than `org`. A leading dot counts too (`.bashrc` gives `bashrc`), while a trailing dot gives
  // none. An extension without a mode of its own, such as `gz`, falls to Syntax.
  const Case cases[] = {
      {"README.MD", "md", RenderMode::Markdown},
      {"archive.tar.gz", "gz", RenderMode::Syntax},
      {"https://x.org/docs/a.md?raw=1#top", "md", RenderMode::Markdown},
      {"https://x.org/docs/", std::nullopt, RenderMode::Auto},
      {".bashrc", "bashrc", RenderMode::Syntax},
      {"name.", std::nullopt, RenderMode::Auto},
      // A whole file name that a code grammar lists is code; a bare word,
      // even one that is an extension elsewhere, is not.
      {"Makefile", std::nullopt, RenderMode::Syntax},
      {"src/Dockerfile", std::nullopt, RenderMode::Syntax},
      {"notes", std::nullopt, RenderMode::Auto},
      {"go", std::nullopt, RenderMode::Auto},
      {"-", std::nullopt, RenderMode::Auto},
      {"dir.d\\graph.gv", "gv", RenderMode::Dot},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resource_ext(c.resource), c.ext) << c.resource;
    EXPECT_EQ(detect_mode(std::string(c.resource)), c.mode) << c.resource;
  }
  EXPECT_EQ(file_name_language("CMakeLists.txt"), "cmake");
  EXPECT_EQ(file_name_language("a/b/GNUmakefile"), "make");
  EXPECT_EQ(file_name_language("README.txt"), std::nullopt);
  EXPECT_EQ(detect_mode(std::nullopt), RenderMode::Auto);
  EXPECT_EQ(content_type_mode("Text/Markdown; charset=utf-8"), RenderMode::Markdown);
  EXPECT_EQ(content_type_mode("text/plain"), std::nullopt);
  EXPECT_EQ(content_type_language(" application/x-sh "), "bash");
}

TEST(Modes, FirstNonOptionWord) {
  struct Case { Words words; std::optional<std::string> subcommand, command; std::optional<RenderMode> explicit_; };
  // `--title` takes `doctor` as its value, so the first positional word is `file.md`; `--emoji`
  // takes none, so `hex` is the command. A word after `--` names no command, while a lone `-`
  // counts as a positional word. A mode flag works even after the file (`--csv`), but a mode word
  // only in first position, so `file.md json` sets no mode.
  const Case cases[] = {
      {{"--json", "doctor"}, std::nullopt, std::nullopt, RenderMode::Json},
      {{"--title", "doctor", "file.md"}, "file.md", std::nullopt, std::nullopt},
      {{"--", "doctor"}, std::nullopt, std::nullopt, std::nullopt},
      {{"-", "x"}, "-", std::nullopt, std::nullopt},
      {{"--width"}, std::nullopt, std::nullopt, std::nullopt},
      {{"--emoji", "hex", "f"}, "hex", "hex", RenderMode::Hex},
      {{"file.md", "--csv"}, "file.md", std::nullopt, RenderMode::Csv},
      {{"file.md", "json"}, "file.md", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(subcommand_word(c.words), c.subcommand) << c.words[0];
    EXPECT_EQ(command_word(c.words), c.command) << c.words[0];
    EXPECT_EQ(explicit_mode(c.words), c.explicit_) << c.words[0];
  }
}

// The reading written out: options as OPTION=VALUE (or OPTION= without the
// value it takes), positional words bare, operands after "| ".
std::string reading(const CommandWords& line) {
  std::string out;
  bool first = true;
  for (const Word& w : line.items()) {
    if (!first) out += ' ';
    first = false;
    if (w.kind == Word::Kind::Operand) out += "| ";
    out += w.text;
    // A missing value prints as `=(none)`, which keeps it apart from an empty value, printed as a
    // bare `=`.
    if (w.takes_value) out += "=" + w.value.value_or("(none)");
  }
  return out;
}

TEST(CommandWords, OneReadingOfTheWords) {
  struct Case {
    Words words;
    bool command_reading;
    std::string reading;
    std::optional<std::string> subcommand;
  };
  const Case cases[] = {
      // A value is the option's whatever it reads like.
      {{"--title", "bench", "bench", "compare"}, false, "--title=bench bench compare", "bench"},
      {{"--title", "--no-color", "--title", "--"}, false, "--title=--no-color --title=--", std::nullopt},
      {{"-", "--width"}, false, "- --width=(none)", "-"},
      {{"", "-x"}, false, " -x", ""},
      // A mode flag before the first positional word leaves no subcommand.
      {{"--json", "doctor"}, false, "--json doctor", std::nullopt},
      {{"a", "--", "--help", "--"}, false, "a | --help | --", "a"},
      // docs reads its own options after the command word, the words before it
      // with those of the command line.
      {{"--width", "80", "docs", "man", "--output", "d", "--title", "x"}, true,
       "--width=80 docs man --output=d --title x", "docs"},
      // A render-mode flag anywhere: no documentation command.
      {{"docs", "--title", "x", "--json"}, false, "docs --title=x --json", "docs"},
  };
  for (const Case& c : cases) {
    const CommandWords root(c.words);
    // Of these rows only `docs man` has a second reading; the others compare the root reading.
    // After the command word `--output` takes `d`, but `--title`, which takes a value on the
    // command line, takes none there and leaves `x` as a positional word.
    const std::optional<CommandWords> own = root.command_reading();
    EXPECT_EQ(own.has_value(), c.command_reading) << c.words[0];
    const CommandWords& line = c.command_reading ? *own : root;
    EXPECT_EQ(reading(line), c.reading) << c.words[0];
    // The pointer keeps no subcommand (null) apart from an empty one, which the row with an empty
    // first word has.
    const std::string* sub = line.subcommand();
    EXPECT_EQ(sub ? std::optional<std::string>(*sub) : std::nullopt, c.subcommand) << c.words[0];
    EXPECT_EQ(line.words(), c.words) << c.words[0];
  }
  const CommandWords separated(Words{"x", "--"});
  EXPECT_TRUE(separated.separated());
  EXPECT_EQ(separated.words(), (Words{"x", "--"}));
  // The switches read the options only.
  EXPECT_FALSE(CommandWords(Words{"--title", "--machine-json"}).json_report());
  // The second `--report` is the value of `--title`, so `human` is a positional word and the first
  // switch stands.
  EXPECT_TRUE(CommandWords(Words{"--report", "json", "--title", "--report", "human"}).json_report());
}

// worker_args puts `--no-config` first, reduces the mode to one spelling (`graphviz` becomes
// `dot`) and leaves out the file and `--batch`. In the last row `md` stays as the value of
// `--title` and is not read as a mode.
TEST(CommandWords, WorkerWordsNameEveryModeTheWorkerAccepts) {
  struct Case { Words words; Words expected; };
  const Case cases[] = {
      {{"view", "--batch", "a.txt"}, {"--no-config", "view"}},
      {{"graphviz", "g.dot"}, {"--no-config", "dot"}},
      {{"ansi", "explain", "f"}, {"--no-config", "--ansi-explain"}},
      {{"notebook", "n.ipynb"}, {"--no-config", "--ipynb"}},
      {{"--title", "md", "a.md"}, {"--no-config", "--title", "md"}},
  };
  for (const Case& c : cases) EXPECT_EQ(worker_args(c.words), c.expected) << c.words[0];
}

TEST(Reports, CleanMessagesAndBothFormats) {
  EXPECT_EQ(human_report("bad \x1b[31mname"), "vorn: bad \xe2\x90\x9b[31mname\n");
  EXPECT_EQ(human_report(std::string("a\0b", 3)), "vorn: ab\n");
  EXPECT_EQ(json_error_report(ExitClass::Input, "cannot read \"x\": gone"),
            "{\"ok\":false,\"code\":\"input\",\"exit_code\":3,\"message\":\"cannot read \\\"x\\\": gone\","
            "\"error\":{\"message\":\"cannot read \\\"x\\\": gone\"}}\n");
  EXPECT_EQ(json_error_report(ExitClass::Gate, "tab\there"),
            "{\"ok\":false,\"code\":\"gate\",\"exit_code\":5,\"message\":\"tab\\there\","
            "\"error\":{\"message\":\"tab\\there\"}}\n");
  // Cleaning twice equals cleaning once, so a message that was already cleaned can go through
  // shown again unharmed.
  EXPECT_EQ(controls::shown(controls::shown("\x1b\x07")), controls::shown("\x1b\x07"));
}

TEST(Reports, JsonSwitchFromRawWords) {
  struct Case { Words words; bool json; };
  // The last valid switch wins. An unknown format leaves the earlier choice, so `json` followed by
  // `xml` is still JSON. The joined form `--report=json` and words after `--` have no effect.
  const Case cases[] = {
      {{"--machine-json", "--report", "human"}, false},
      {{"--report", "human", "--machine-json"}, true},
      {{"--", "--report", "json"}, false},
      {{"--report", "yaml"}, false},
      {{"--report"}, false},
      {{"--report=json"}, false},
      {{"--report", "json", "--report", "xml"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(wants_json_report(c.words), c.json) << c.words[0];
}

TEST(Reports, SizesForMessages) {
  // A binary unit is used only for exact multiples: 65536 is 64 * 1024, but 1025 would need
  // rounding and so stays in bytes.
  EXPECT_EQ(controls::size(65536), "64 KiB");
  EXPECT_EQ(controls::size(16777216), "16 MiB");
  EXPECT_EQ(controls::size(1500), "1500 bytes");
  EXPECT_EQ(controls::size(1025), "1025 bytes");
  EXPECT_EQ(controls::size(0), "0 bytes");
}

TEST(ValueParsers, BoxesPaddingAndImageWords) {
  // The first `*` takes the successful result, the second the box inside it. `none` also parses
  // successfully, to no box, so it is not an error.
  EXPECT_EQ(**parse_box("HEAVY_HEAD"), vorn::box::HEAVY_HEAD);
  EXPECT_FALSE(*parse_box("none"));
  EXPECT_EQ(parse_box("Fancy").error(),
            "unknown panel box \"fancy\" (use none or ascii, ascii2, square, rounded, heavy, double, "
            "ascii_double_head, square_double_head, minimal, minimal_heavy_head, minimal_double_head, simple, "
            "simple_head, simple_heavy, horizontals, heavy_edge, heavy_head, double_edge, markdown)");
  EXPECT_EQ(*parse_padding("2"), (vorn::PaddingSizes{2, 2, 2, 2}));
  EXPECT_EQ(*parse_padding("1,4"), (vorn::PaddingSizes{1, 4, 1, 4}));
  EXPECT_EQ(*parse_padding(" 1 , 2,3 ,\xe2\x80\x83" "4"), (vorn::PaddingSizes{1, 2, 3, 4}));
  for (std::string_view bad : {"1,2,3", "1,", "-1", "1;2", "", "1,2,3,4,5"})
    EXPECT_EQ(parse_padding(bad).error(), "padding should be 1, 2, or 4 integers separated by commas") << bad;
  EXPECT_EQ(*parse_image_mode("Half-Blocks"), ImageMode::Blocks);
  EXPECT_EQ(*parse_image_mode("art"), ImageMode::Ascii);
  EXPECT_EQ(*parse_image_mode("off"), ImageMode::None);
  EXPECT_EQ(parse_image_mode("X").error(),
            "unknown image mode \"x\" (auto, sixel, blocks, quadrants, braille, ascii, none)");
  EXPECT_EQ(*parse_image_backdrop("#00ff7F"), (ImageBackdrop{ImageBackdrop::Kind::Color, 0, 255, 127}));
  EXPECT_FALSE(parse_image_backdrop("#0f7"));
  EXPECT_FALSE(parse_image_backdrop("Default"));
  EXPECT_FALSE(parse_image_backdrop(""));
}

TEST(ValueParsers, LineRangesShowTheLastNLinesForTail) {
  SourceOptions s;
  s.head = 3;
  // head is not limited to the text: two lines still give the range 1 to 3.
  EXPECT_EQ(**line_range(s, "a\nb"), (LineRange{1, 3}));
  s.head.reset();
  s.tail = 3;
  const std::string ten = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
  // The final line break does not open an eleventh line, so the last 3 of 10 lines start at 10 - 3
  // + 1 = 8.
  EXPECT_EQ(**line_range(s, ten), (LineRange{8, 10}));
  s.tail = 1;
  EXPECT_EQ(**line_range(s, ten), (LineRange{10, 10}));
  s.tail = 50;  // longer than the text: all of it
  EXPECT_EQ(**line_range(s, ten), (LineRange{1, 10}));
  s.tail = 1;
  EXPECT_EQ(**line_range(s, "a\r\nb\r\n"), (LineRange{2, 2}));  // CR LF is one break
  EXPECT_EQ(**line_range(s, "a\rb\xe2\x80\xa8" "c"), (LineRange{3, 3}));
  s.head = 1;
  EXPECT_EQ(line_range(s, ten).error(), "cannot specify both head and tail");
}

TEST(Resources, UrlsImagesAndLineEnds) {
  EXPECT_TRUE(is_url("HTTPS://example.org"));
  EXPECT_FALSE(is_url("http:/example.org"));
  EXPECT_FALSE(is_url("ftp://example.org"));
  EXPECT_TRUE(looks_like_image("photo.PNG"));
  EXPECT_FALSE(looks_like_image("png"));
  EXPECT_EQ(normalize_newlines("a\r\nb\rc"), "a\nb\nc");
  // The first CR ends a line by itself, then CR LF counts as one break, so there are two.
  EXPECT_EQ(normalize_newlines("a\r\r\n"), "a\n\n");
  // FF FE is the little-endian UTF-16 byte order mark. Without a given encoding the input is
  // refused with advice, not decoded by guess.
  EXPECT_EQ(decode_strict("\xff\xfe" "a", std::nullopt).error(), "input has a UTF-16 BOM; use --encoding utf-16");
}

}  // namespace
}  // namespace vorn_cli
