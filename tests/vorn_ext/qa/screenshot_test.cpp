/*
 * Checks how rendered output becomes shots, how shots are written to approval files, and how later
 * runs are compared with those files. A shot comes either from shot_of or from capturing a
 * renderable over a matrix of widths, colour depths and character sets; Approvals::check then
 * matches it with its ".txt" file and leaves a ".new" file when the two differ or no approved file
 * exists. In approve mode the same call writes the ".txt" file and clears the pending one. Tests
 * that touch the disk each use a scratch directory with its own name, and those that compare
 * report text first pin two environment variables.
 */
#include "vorn_ext/qa/screenshot.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vorn/json.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/table.h"
#include "vorn/text_render.h"
#include "vorn_ext/qa/common_text.h"
#include "test_support.h"

namespace vorn_ext::qa::screenshot {
namespace screenshot_test {

namespace fs = std::filesystem;
using vorn::Segment;
using vorn::Style;

// Renders a fixed list of segments whatever the options.
struct Fixed final : vorn::Renderable {
  std::vector<Segment> out;
  std::vector<Segment> vorn_render(const vorn::Console&,
                                   const vorn::ConsoleOptions&) const override {
    return out;
  }
};

// A fresh, empty directory below the test's scratch directory.
fs::path scratch(const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("vorn_qa_screenshot_" + name);
  // Clears what an earlier run left behind. The directory is not created here; write(), the store
  // or the test itself does that.
  fs::remove_all(dir);
  return dir;
}

void write(const fs::path& path, std::string_view contents) {
  // An output stream does not create folders, and a failed open would go unnoticed here.
  fs::create_directories(path.parent_path());
  // Binary mode keeps CR LF as given. The temporary stream closes at the end of the statement, so
  // the file is complete before the next line runs.
  std::ofstream(path, std::ios::binary) << contents;
}

// A shot of `text` as a plain (no colour) or escaped (truecolor) shot.
Shot shot_of(std::string name, std::string key, std::string text, bool escaped) {
  // Just the stream that the chosen depth reads is filled in. The line feed added to it is the one
  // from_snapshot takes off again, so the shot's text equals the argument.
  RenderSnapshot s;
  s.width = 40;
  s.height = 25;
  (escaped ? s.ansi : s.plain) = text + "\n";
  return Shot::from_snapshot(std::move(name), std::move(key), std::move(s),
                             escaped ? ColorDepth::TrueColor : ColorDepth::None, true);
}

// Sets an environment variable for one scope.
struct ScopedEnv {
  std::string name;
  // Empty when the variable was not set before, which differs from being set to an empty string;
  // the destructor restores either state.
  std::optional<std::string> saved;
  ScopedEnv(std::string n, const char* value) : name(std::move(n)) {
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // setenv.
    if (const char* old = std::getenv(name.c_str())) saved = old;
    // A null value removes the variable for the scope. The environment belongs to the whole
    // process, so the change is visible to all code that runs meanwhile.
    if (value) {
      ::setenv(name.c_str(), value, 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~ScopedEnv() {
    if (saved) {
      ::setenv(name.c_str(), saved->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
};

TEST(QaScreenshot, EncodeAndDecode) {
  struct Case {
    Encoding encoding;
    std::string text;
    std::string contents;
  };
  // A file is the encoded text plus one line feed, even for empty text. Escaped form writes ESC as
  // \e, doubles a backslash and writes other controls, tab included, as two hex digits; line feeds
  // and non-ASCII letters stay readable. Plain form changes nothing else. Doubling keeps a literal
  // backslash followed by "e" distinct from a real ESC.
  const std::vector<Case> cases = {
      {Encoding::Escaped, "\x1b[1mhi\x1b[0m", "\\e[1mhi\\e[0m\n"},
      {Encoding::Plain, "a\tb", "a\tb\n"},
      {Encoding::Escaped, "a\tb", "a\\x09b\n"},
      {Encoding::Escaped, "\\e", "\\\\e\n"},
      {Encoding::Escaped, "\r\x7f\x01", "\\x0d\\x7f\\x01\n"},
      {Encoding::Escaped, "two\nlines é 日", "two\nlines é 日\n"},
      {Encoding::Plain, "ends in an empty line\n", "ends in an empty line\n\n"},
      {Encoding::Escaped, "\n", "\n\n"},
      {Encoding::Plain, "", "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(c.encoding, c.text), c.contents) << c.text;
    // Decoding must give back the exact text, which is why just one final line feed may be
    // removed: "\n\n" returns to "\n".
    EXPECT_EQ(decode(c.encoding, c.contents), c.text) << c.text;
  }
}

TEST(QaScreenshot, DecodeKeepsWhatItCannotRead) {
  struct Case {
    Encoding encoding;
    std::string contents;
    std::string text;
  };
  // CR LF becomes LF, then one final line feed goes. Hex digits name a code point, so \xE9 gives
  // "é" in UTF-8; a single digit is enough, and a plus sign is taken as part of the number, so
  // \x+a is 10, a line feed. Sequences that cannot be read stay as they stand. A doubled backslash
  // is consumed as a pair, so the "x41" after it remains text.
  const std::vector<Case> cases = {
      {Encoding::Plain, "a\r\nb\r\n", "a\nb"},
      {Encoding::Plain, "a\\e\n\n", "a\\e\n"},
      {Encoding::Escaped, "a\r\n\\e[0m\r\n", "a\n\x1b[0m"},
      {Encoding::Escaped, "\\xE9\\x+a", "é\n"},
      {Encoding::Escaped, "\\xzz!", "\\xzz!"},
      {Encoding::Escaped, "\\x4", "\x04"},
      {Encoding::Escaped, "\\x", "\\x"},
      {Encoding::Escaped, "\\x+", "\\x+"},
      {Encoding::Escaped, "\\xé1", "\\xé1"},
      {Encoding::Escaped, "\\q\\", "\\q\\"},
      {Encoding::Escaped, "\\\\x41", "\\x41"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.encoding, c.contents), c.text) << c.contents;
}

TEST(QaScreenshot, SafeNames) {
  // Each character outside the accepted set becomes one underscore, counted by character and not
  // by byte: "日本" gives two. Names made of dots alone are replaced entirely, since "." and ".."
  // have a meaning in paths, and an empty name becomes "_". Different names can therefore end up
  // the same, as "" and "." do.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"my table", "my_table"}, {"../x", ".._x"},
      {"...", "___"},           {"", "_"},
      {".", "_"},               {"..", "__"},
      {"a/b\\c", "a_b_c"},      {"日本", "__"},
      {"t@80.truecolor.unicode", "t@80.truecolor.unicode"},
      {"Aa-Z_9", "Aa-Z_9"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safe_name(in), out) << in;
}

TEST(QaScreenshot, ApprovalModeFromTheEnvironment) {
  // Surrounding spaces and letter case do not matter. Anything unrecognised, unset, empty or not
  // valid UTF-8 means no approval, so a typing error cannot overwrite approved files.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {" Yes ", true}, {"1", true},        {"TRUE", true},      {"on", true},
      {"2", false},    {"maybe", false},   {"off", false},      {"", false},
      {std::nullopt, false}, {std::string("y\xff"), false},
  };
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(approve_from_value(value), want) << value.value_or("<unset>");
  }
  {
    ScopedEnv env("VORN_APPROVE", " Yes ");
    EXPECT_TRUE(approve_from_env());
  }
  {
    ScopedEnv env("VORN_APPROVE", nullptr);
    EXPECT_FALSE(approve_from_env());
  }
}

TEST(QaScreenshot, ShotFromSnapshot) {
  RenderSnapshot s;
  s.width = 12;
  // Ends in two line feeds to show that one is dropped and the empty line before it is kept.
  s.plain = "hi\n\n";
  s.ansi = "\x1b[1mhi\x1b[0m\n\n";
  const Shot coloured = Shot::from_snapshot("n", "k", s, ColorDepth::Ansi256, false);
  EXPECT_EQ(coloured.text, "\x1b[1mhi\x1b[0m\n");
  EXPECT_EQ(coloured.encoding, Encoding::Escaped);
  EXPECT_EQ(coloured.width, 12u);
  // Encoding puts the final line feed back, so the file has two again.
  EXPECT_EQ(coloured.file_contents(), "\\e[1mhi\\e[0m\n\n");
  // The JSON carries both forms: "text" with real escape characters and "contents" as the file
  // would hold it.
  EXPECT_EQ(compact_json(coloured.to_json()),
            R"({"key":"k","name":"n","width":12,"color":"256","unicode":false,)"
            R"("text":"\u001b[1mhi\u001b[0m\n","contents":"\\e[1mhi\\e[0m\n\n"})");
  // Depth None switches to the plain stream and the plain encoding, although the snapshot holds
  // both streams.
  const Shot plain = Shot::from_snapshot("n", "k", s, ColorDepth::None, true);
  EXPECT_EQ(plain.text, "hi\n");
  EXPECT_EQ(plain.encoding, Encoding::Plain);
}

TEST(QaScreenshot, PathsStayInsideTheStore) {
  // The second field is the approve flag; false means compare and leave approved files alone.
  const Approvals store{"/store", false};
  // The name gives the folder and the key the file. Both are made safe separately, so a slash in
  // either cannot add a path level.
  EXPECT_EQ(store.path(shot_of("my table", "my table@40.none.ascii", "x", false)),
            fs::path("/store/my_table/my_table@40.none.ascii.txt"));
  EXPECT_EQ(store.path(shot_of("../x", "../../k", "x", false)),
            fs::path("/store/.._x/.._.._k.txt"));
  EXPECT_EQ(store.path(shot_of("..", "..", "x", false)), fs::path("/store/__/__.txt"));
}

// Missing, approve, match, change, mismatch, on files in a scratch directory.
TEST(QaScreenshot, StoreRoundTrip) {
  // Pinned so that settings in the caller's environment cannot change the report compared below.
  ScopedEnv layout("VORN_ASSERT_LAYOUT", nullptr);
  ScopedEnv colour("VORN_ASSERT_COLOR", "0");
  const fs::path dir = scratch("round_trip");
  const std::vector<Shot> first = {shot_of("t", "t@1", "one\ntwo", false),
                                   shot_of("t", "t@2", "\x1b[31mred\x1b[0m", true)};
  const fs::path txt1 = dir / "t" / "t@1.txt", new1 = dir / "t" / "t@1.new";
  const fs::path txt2 = dir / "t" / "t@2.txt", new2 = dir / "t" / "t@2.new";

  auto missing = Approvals{dir, false}.check(first);
  // A missing approval is still an ok result; an error is kept for trouble with the file system.
  ASSERT_TRUE(missing.ok()) << missing.error().message;
  EXPECT_EQ(missing->missing, (std::vector<std::string>{"t@1", "t@2"}));
  EXPECT_EQ(missing->report(), "0 matched, 0 mismatched, 2 missing\nmissing: t@1\nmissing: t@2");
  EXPECT_FALSE(fs::exists(txt1));
  EXPECT_EQ(vorn::testing::read_file(new1.string()), "one\ntwo\n");
  EXPECT_EQ(vorn::testing::read_file(new2.string()), "\\e[31mred\\e[0m\n");

  auto approved = Approvals{dir, true}.check(first);
  ASSERT_TRUE(approved.ok());
  // Approved shots are listed on their own but count as matched in the report.
  EXPECT_EQ(approved->approved.size(), 2u);
  EXPECT_EQ(approved->report(), "2 matched, 0 mismatched, 0 missing");
  EXPECT_FALSE(fs::exists(new1));
  EXPECT_FALSE(fs::exists(new2));
  EXPECT_EQ(vorn::testing::read_file(txt2.string()), "\\e[31mred\\e[0m\n");

  // Plants a leftover pending file; the matching run below has to delete it, or it would look like
  // an open change.
  write(new1, "stale\n");
  auto matched = Approvals{dir, false}.check(first);
  ASSERT_TRUE(matched.ok());
  EXPECT_EQ(matched->matched, (std::vector<std::string>{"t@1", "t@2"}));
  EXPECT_FALSE(fs::exists(new1));

  // The first shot differs in one line and the second is reused unchanged, so a single check
  // yields one mismatch and one match.
  const std::vector<Shot> changed = {shot_of("t", "t@1", "one\nTWO", false), first[1]};
  auto mismatched = Approvals{dir, false}.check(changed);
  ASSERT_TRUE(mismatched.ok());
  EXPECT_EQ(mismatched->matched, std::vector<std::string>{"t@2"});
  ASSERT_EQ(mismatched->mismatched.size(), 1u);
  const Mismatch& m = mismatched->mismatched[0];
  EXPECT_EQ(m.key, "t@1");
  EXPECT_EQ(m.path, txt1);
  // Both sides are decoded text without the file's final line feed.
  EXPECT_EQ(m.approved, "one\ntwo");
  EXPECT_EQ(m.actual, "one\nTWO");
  EXPECT_EQ(vorn::testing::read_file(new1.string()), "one\nTWO\n");
  // Without the approve flag the new text goes to the pending file and the approved one keeps its
  // contents.
  EXPECT_EQ(vorn::testing::read_file(txt1.string()), "one\ntwo\n");
  EXPECT_FALSE(fs::exists(new2));
  const std::string report = mismatched->report();
  // Searching backwards from position 0 can succeed only at the start, so this is a prefix test.
  EXPECT_EQ(report.rfind("1 matched, 1 mismatched, 0 missing\nmismatch: t@1\n", 0), 0u) << report;
  EXPECT_NE(report.find("approved"), std::string::npos);
  EXPECT_NE(report.find("actual"), std::string::npos);
  EXPECT_NE(report.find("TWO"), std::string::npos);
  fs::remove_all(dir);
}

// A mismatch report is printed on a terminal: controls in either side, the
// output or a hand-edited approved file, never reach it as controls.
TEST(QaScreenshot, MismatchReportShowsControlsInert) {
  ScopedEnv layout("VORN_ASSERT_LAYOUT", nullptr);
  ScopedEnv colour("VORN_ASSERT_COLOR", "0");
  const fs::path dir = scratch("inert");
  // The literal is split because a hex escape takes as many hex digits as follow: "\x07b" would be
  // read as the single character 0x7B.
  write(dir / "p" / "p@1.txt", "a\x1b]52;c;SGVsbG8=\x07" "b\n");
  // This file holds escapes in written form, and decoding turns them into real control characters
  // before the report is built.
  write(dir / "p" / "p@2.txt", "\\e[31mx\\e]52;c;SGVsbG8=\\x07\\e[2J\\e[0m\n");
  // The bytes C2 9B are U+009B in UTF-8, a control character outside ASCII, so a filter that looks
  // at low bytes alone would let it through.
  const std::vector<Shot> shots = {shot_of("p", "p@1", "a\x1b[2Jb\xc2\x9b", false),
                                   shot_of("p", "p@2", "\x1b[31my\x1b[0m", true)};
  auto outcome = Approvals{dir, false}.check(shots);
  ASSERT_TRUE(outcome.ok());
  ASSERT_EQ(outcome->mismatched.size(), 2u);
  const std::string report = outcome->report();
  // The whole report is searched, so neither the compared text nor the report's own styling may
  // contain an ESC.
  EXPECT_EQ(report.find('\x1b'), std::string::npos) << report;
  EXPECT_EQ(report.find('\x07'), std::string::npos) << report;
  EXPECT_EQ(report.find("\xc2\x9b"), std::string::npos) << report;
  // ESC and BEL appear as their visible Unicode symbols; U+009B appears as a written code in the
  // check after it.
  EXPECT_NE(report.find("a\u241b]52;c;SGVsbG8=\u2407b"), std::string::npos) << report;
  EXPECT_NE(report.find("a\u241b[2Jb\\u{009B}"), std::string::npos) << report;
  fs::remove_all(dir);
}

TEST(QaScreenshot, LineEndsNormalisedOnBothSides) {
  const fs::path dir = scratch("crlf");
  // A plain shot whose own text holds CR LF matches the file it wrote.
  const std::vector<Shot> crlf = {shot_of("c", "c@1", "a\r\nb", false)};
  const Approvals approve{dir, true};
  ASSERT_TRUE(approve.check(crlf).ok());
  auto again = Approvals{dir, false}.check(crlf);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->matched, std::vector<std::string>{"c@1"});
  // An approved file edited to CR LF line ends still matches.
  const std::vector<Shot> lf = {shot_of("c", "c@2", "x\ny", false),
                                shot_of("c", "c@3", "\x1b[1mx\x1b[0m\ny", true)};
  write(dir / "c" / "c@2.txt", "x\r\ny\r\n");
  // Escaped files go through the same line-end rule, and the CR is dropped rather than kept as a
  // control character.
  write(dir / "c" / "c@3.txt", "\\e[1mx\\e[0m\r\ny\r\n");
  auto edited = Approvals{dir, false}.check(lf);
  ASSERT_TRUE(edited.ok());
  EXPECT_EQ(edited->matched, (std::vector<std::string>{"c@2", "c@3"}));
  fs::remove_all(dir);
}

TEST(QaScreenshot, NothingIsWrittenOutsideTheStore) {
  const fs::path root = scratch("outside");
  const fs::path dir = root / "store";
  // A sibling of the store that has to stay empty for the whole test, as checked at the end.
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directories(dir);
  fs::create_directories(elsewhere);
  // A name that climbs out is made safe.
  const Approvals store{dir, false};
  const std::vector<Shot> climbing = {shot_of("../x", "../k", "v", false)};
  ASSERT_TRUE(store.check(climbing).ok());
  EXPECT_TRUE(fs::exists(dir / ".._x" / ".._k.new"));
  // Joining "../x" to the store unchanged would have led here.
  EXPECT_FALSE(fs::exists(root / "x"));
  // A folder or pending file that is a symbolic link is refused, not followed.
  fs::create_directory_symlink(elsewhere, dir / "linked");
  const std::vector<Shot> linked = {shot_of("linked", "k", "v", false)};
  auto through_folder = store.check(linked);
  ASSERT_FALSE(through_folder.ok());
  // A link found where a real folder is needed may be reported with either code.
  EXPECT_TRUE(through_folder.error().code == ENOTDIR || through_folder.error().code == ELOOP);
  EXPECT_NE(through_folder.error().message.find("(os error "), std::string::npos);
  fs::create_directories(dir / "real");
  // The target does not exist yet, so a write that followed the link would create it in the other
  // folder.
  fs::create_symlink(elsewhere / "target.new", dir / "real" / "k.new");
  const std::vector<Shot> real = {shot_of("real", "k", "v", false)};
  auto through_file = store.check(real);
  ASSERT_FALSE(through_file.ok());
  // Covers both attempts, the one through the folder link and the one through the file link.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::remove_all(root);
}

// A file is written whole or not at all: when the write fails part way (here
// past a file-size limit, as on a full disk), the approved file keeps what it
// held and no scratch file is left in the store.
TEST(QaScreenshot, FailedWriteKeepsTheOldFile) {
  const fs::path dir = scratch("failed_write");
  write(dir / "w" / "w@1.txt", "approved\n");
  write(dir / "w" / "w@1.new", "pending\n");
  // 256 KiB against the 64 KiB limit set below, so the write fails after part of it has gone
  // through.
  const std::vector<Shot> big = {shot_of("w", "w@1", std::string(256 * 1024, 'x'), false)};
  std::string message;
  {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when the limit is passed; ignored, it lets the write
    // fail with EFBIG, which the check can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Starts from the saved limits and lowers the soft one alone, because an ordinary process
    // could not raise a lowered hard limit again.
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto approving = Approvals{dir, true}.check(big);
    // Both modes run before anything is asserted: a failed ASSERT leaves the function at once and
    // would skip restoring the limit and the signal handler.
    auto pending = Approvals{dir, false}.check(big);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(approving.ok());
    EXPECT_EQ(approving.error().code, EFBIG);
    // The error names the file that was meant to be written, not a temporary one.
    EXPECT_EQ(approving.error().path, dir / "w" / "w@1.txt");
    ASSERT_FALSE(pending.ok());
    EXPECT_EQ(pending.error().path, dir / "w" / "w@1.new");
  }
  EXPECT_EQ(vorn::testing::read_file((dir / "w" / "w@1.txt").string()), "approved\n");
  EXPECT_EQ(vorn::testing::read_file((dir / "w" / "w@1.new").string()), "pending\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "w")) names.push_back(entry.path().filename().string());
  // Directory entries come in no fixed order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"w@1.new", "w@1.txt"}));
  // With room again, the same check replaces both.
  ASSERT_TRUE((Approvals{dir, true}.check(big).ok()));
  // The one extra byte is the final line feed that encoding adds.
  EXPECT_EQ(fs::file_size(dir / "w" / "w@1.txt"), 256u * 1024 + 1);
  EXPECT_FALSE(fs::exists(dir / "w" / "w@1.new"));
  fs::remove_all(dir);
}

TEST(QaScreenshot, FileSystemErrorsEndTheCheck) {
  const fs::path dir = scratch("errors");
  // The byte FF cannot occur in UTF-8, so reading this approved file fails.
  write(dir / "b" / "b@1.txt", "not \xff UTF-8\n");
  const std::vector<Shot> shots = {shot_of("a", "a@1", "first", false),
                                   shot_of("b", "b@1", "second", false),
                                   shot_of("c", "c@1", "third", false)};
  // The bad file belongs to the middle shot, which makes the order of work visible: shots are
  // handled in turn and the first error ends the run.
  auto result = Approvals{dir, false}.check(shots);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "stream did not contain valid UTF-8");
  EXPECT_EQ(result.error().path, dir / "b" / "b@1.txt");
  // The shot before the failing one has written its file; the one after has not.
  EXPECT_TRUE(fs::exists(dir / "a" / "a@1.new"));
  EXPECT_FALSE(fs::exists(dir / "c"));
  // A store path that is a file cannot be used.
  write(dir / "file", "");
  // The store folder is itself an ordinary file here, so no folder can be opened or made below it.
  auto not_a_folder = Approvals{dir / "file", false}.check(shots);
  ASSERT_FALSE(not_a_folder.ok());
  EXPECT_EQ(not_a_folder.error().code, ENOTDIR);
  fs::remove_all(dir);
}

// The status is the one cell that varies. "failed" and "passed" have the same length, so swapping
// them changes the text but not the column widths. The check mark gives the table a non-ASCII
// character of its own content.
std::shared_ptr<vorn::Table> sample_table(std::string_view status) {
  auto table = std::make_shared<vorn::Table>();
  table->add_column_justify("Check", vorn::Justify::Left);
  table->add_column_justify("State", vorn::Justify::Left);
  table->add_row_text({vorn::Text("width"), vorn::Text::styled("ok", vorn::StyleType("green"))});
  table->add_row_text({vorn::Text("glyphs ✓"), vorn::Text::styled(status, vorn::StyleType("bold red"))});
  return table;
}

TEST(QaScreenshot, CaptureMatrix) {
  const auto table = sample_table("failed");
  // The screenshot gets a raw pointer, so the table has to stay alive until capture has returned.
  const Screenshot shot{"my table", table.get()};
  // The default matrix gives 3 widths x 2 colour depths x 2 character sets = 12 shots.
  const std::vector<Shot> shots = shot.capture(Matrix{});
  std::vector<std::string> keys;
  for (const Shot& s : shots) keys.push_back(s.key);
  std::vector<std::string> want;
  // The nesting mirrors the order of the shots: width changes slowest and character set fastest.
  // Index 3 is therefore 40.none.ascii and index 11 is 120.none.ascii.
  for (const char* w : {"40", "80", "120"}) {
    for (const char* c : {"truecolor", "none"}) {
      for (const char* u : {"unicode", "ascii"}) want.push_back(fmt::format("my table@{}.{}.{}", w, c, u));
    }
  }
  EXPECT_EQ(keys, want);
  EXPECT_EQ(shots[0].encoding, Encoding::Escaped);
  EXPECT_NE(shots[0].text.find("\x1b["), std::string::npos);
  EXPECT_NE(shots[0].text.find("│"), std::string::npos);
  EXPECT_EQ(shots[3].encoding, Encoding::Plain);
  EXPECT_EQ(shots[3].text.find('\x1b'), std::string::npos);
  // The ASCII shot must draw its borders without box characters.
  EXPECT_EQ(shots[3].text.find("│"), std::string::npos);
  EXPECT_EQ(shots[3].width, 40u);
  EXPECT_EQ(shots[11].width, 120u);
  const Approvals elsewhere{"/s", false};
  // The key keeps the space of the name; it becomes an underscore only when the path is built.
  EXPECT_EQ(elsewhere.path(shots[1]), fs::path("/s/my_table/my_table@40.truecolor.ascii.txt"));

  // Without a height the whole output is kept; with one it is cut to it.
  std::string tall_text;
  // Thirty lines, more than the 25 recorded as the snapshot's height below, so finding the last
  // one proves that nothing was cut.
  for (int i = 0; i < 30; ++i) tall_text += "line " + std::to_string(i) + "\n";
  const vorn::TextRenderable tall{vorn::Text(tall_text)};
  Matrix one;
  one.widths = {20};
  one.color = {ColorDepth::None};
  one.unicode = {true};
  const std::vector<Shot> whole = Screenshot{"tall", &tall}.capture(one);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].snapshot.height, 25u);
  EXPECT_NE(whole[0].text.find("line 29"), std::string::npos);
}

// Missing, approve, match, change, mismatch over captured shots, the files
// compared with golden files.
TEST(QaScreenshot, CapturedRoundTripGolden) {
  ScopedEnv layout("VORN_ASSERT_LAYOUT", nullptr);
  ScopedEnv colour("VORN_ASSERT_COLOR", "0");
  const fs::path dir = scratch("captured");
  Matrix matrix;
  // Colour depths and character sets keep their defaults, so one width gives 2 x 2 = 4 shots.
  matrix.widths = {24};
  const auto before = sample_table("failed");
  const auto after = sample_table("passed");
  const std::vector<Shot> first = Screenshot{"checks", before.get()}.capture(matrix);
  const std::vector<Shot> second = Screenshot{"checks", after.get()}.capture(matrix);
  ASSERT_EQ(first.size(), 4u);
  const Approvals check{dir, false};
  const Approvals approve{dir, true};
  const std::string golden = "vorn_ext/qa/screenshots/";

  auto missing = check.check(first);
  ASSERT_TRUE(missing.ok());
  // The first 33 characters stop just before the end of "missing"; the list of keys that follows
  // is not compared here.
  EXPECT_EQ(missing->report().substr(0, 33), "0 matched, 0 mismatched, 4 missin");
  for (const Shot& s : first) {
    // The key can be used directly as a file name because it holds no character that would be
    // replaced.
    const fs::path pending = dir / "checks" / (s.key + ".new");
    // The first run may leave pending files but must not create an approved one.
    EXPECT_FALSE(fs::exists(check.path(s)));
    vorn::testing::expect_golden_file(golden + "missing/" + s.key + ".new",
                                      vorn::testing::read_file(pending.string()), false);
  }

  auto approved = approve.check(first);
  ASSERT_TRUE(approved.ok());
  EXPECT_EQ(approved->report(), "4 matched, 0 mismatched, 0 missing");
  for (const Shot& s : first) {
    EXPECT_FALSE(fs::exists(dir / "checks" / (s.key + ".new")));
    vorn::testing::expect_golden_file(golden + "approved/" + s.key + ".txt",
                                      vorn::testing::read_file(check.path(s).string()), false);
  }

  auto matched = check.check(first);
  ASSERT_TRUE(matched.ok());
  // Nothing changed since approval, so the four shots must match whatever their encoding.
  EXPECT_EQ(matched->matched.size(), 4u);

  auto changed = check.check(second);
  ASSERT_TRUE(changed.ok());
  // The changed word appears in every variant, so no shot can still match.
  EXPECT_EQ(changed->mismatched.size(), 4u);
  for (const Shot& s : second) {
    vorn::testing::expect_golden_file(golden + "changed/" + s.key + ".new",
                                      vorn::testing::read_file((dir / "checks" / (s.key + ".new")).string()),
                                      false);
    // The approved file is untouched.
    vorn::testing::expect_golden_file(golden + "approved/" + s.key + ".txt",
                                      vorn::testing::read_file(check.path(s).string()), false);
  }
  // Needs the two variables pinned at the top of the test, and the pending files checked above
  // belong to the same run.
  vorn::testing::expect_golden_file(golden + "mismatch_report.txt", changed->report());
  fs::remove_all(dir);
}

TEST(QaScreenshot, RemoveIfExists) {
  const fs::path dir = scratch("remove");
  write(dir / "f", "x");
  EXPECT_TRUE(remove_if_exists(dir / "f").ok());
  EXPECT_FALSE(fs::exists(dir / "f"));
  // Removing a file that is already gone counts as success, so callers need not check first.
  EXPECT_TRUE(remove_if_exists(dir / "f").ok());
  // The directory is empty by now, and std::filesystem::remove would delete it; this helper must
  // report an error instead.
  EXPECT_FALSE(remove_if_exists(dir).ok());
  fs::remove_all(dir);
}

}  // namespace screenshot_test
}  // namespace vorn_ext::qa::screenshot
