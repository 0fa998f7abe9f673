#include "vorn_ext/diff/patch_view.h"

#include <gtest/gtest.h>

#include <thread>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/diagnostic/diagnostic.h"
#include "vorn_ext/diff/links.h"
#include "vorn_ext/diff/source.h"
#include "vorn_ext/sanitize.h"
#include "vorn/textmate/tokenizer.h"

namespace vorn_ext::diff {
namespace {

using namespace std::string_view_literals;
using vorn::testing::make_console;
using vorn::testing::render_plain;

Patch parse(std::string_view text) {
  auto r = parse_unified(text);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? std::move(*r) : Patch{};
}

// A file with `adds` added and `dels` removed lines (counts only).
FilePatch counted(std::string path, uint64_t adds, uint64_t dels) {
  FilePatch f;
  f.new_path = std::move(path);
  f.old_path = f.new_path;
  f.additions = adds;
  f.deletions = dels;
  return f;
}

std::string draw(const PatchView& v, std::size_t width = 80, bool ascii = false) {
  vorn::Console console = make_console(width, 25, ascii);
  return render_plain(v, console, width);
}

constexpr std::string_view MULTI = R"(commit 0123abc
Author: someone

    Rename, mode change, binary file and a missing newline.

diff --git a/src/lib/util.py b/src/lib/helpers.py
similarity index 90%
rename from src/lib/util.py
rename to src/lib/helpers.py
index 1111111..2222222 100644
--- a/src/lib/util.py
+++ b/src/lib/helpers.py
@@ -1,4 +1,4 @@ def helper():
 def helper():
-    return 1
+    return 2
 
 VALUE = 3
diff --git a/scripts/run.sh b/scripts/run.sh
old mode 100644
new mode 100755
diff --git a/assets/logo.png b/assets/logo.png
index 3333333..4444444 100644
Binary files a/assets/logo.png and b/assets/logo.png differ
diff --git a/README.md b/README.md
index 5555555..6666666 100644
--- a/README.md
+++ b/README.md
@@ -1,2 +1,3 @@
 # Title
-old line
\ No newline at end of file
+new line
+another line
\ No newline at end of file
diff --git a/src/new.py b/src/new.py
new file mode 100644
--- /dev/null
+++ b/src/new.py
@@ -0,0 +1,2 @@
+import sys
+print(sys.argv)
)";

TEST(PatchView, GoldenMultiFilePatch) {
  PatchView v(parse(MULTI));
  v.annotations.push_back({"src/lib/helpers.py", 2, "value changed", diagnostic::Level::Warning});
  for (std::size_t width : {60, 100}) {
    vorn::testing::expect_golden_file("diff/patch_view_" + std::to_string(width) + ".txt", draw(v, width));
  }
  v.layout = DiffLayout::SideBySide;
  vorn::testing::expect_golden_file("diff/patch_view_side_by_side_100.txt", draw(v, 100, true));
  const vorn::Console colored = vorn::testing::detached_console(100, vorn::ColorSystem::Standard);
  vorn::testing::expect_golden_file("diff/patch_view.ansi",
                                    colored.segments_to_string(v.vorn_render(colored, colored.options())));
}

TEST(PatchView, EmptyPatchDrawsOnlyTheSummary) {
  for (bool tree : {true, false}) {
    PatchView v{Patch{}};
    v.tree = tree;
    EXPECT_EQ(draw(v), "0 files changed, 0 insertions(+), 0 deletions(-)");
  }
  PatchView one(parse("--- a/x\n+++ b/x\n@@ -1,2 +1 @@\n-a\n-b\n+c\n"));
  one.tree = false;
  const std::string drawn = draw(one);
  EXPECT_EQ(drawn.substr(drawn.rfind('\n') + 1), "1 file changed, 1 insertion(+), 2 deletions(-)");
}

TEST(PatchView, TreeRowsAndGlyphs) {
  Patch p;
  p.files = {counted("src/lib/a.py", 1, 0), counted("src/lib/b.py", 1, 0), counted("README.md", 1, 0)};
  PatchView v(p);
  const std::string utf = draw(v), ascii = draw(v, 80, true);
  EXPECT_EQ(utf.substr(0, utf.find("\n\n")),
            "\u251c\u2500\u2500 src/lib/\n"
            "\u2502   \u251c\u2500\u2500 a.py   +1 -0 +\n"
            "\u2502   \u2514\u2500\u2500 b.py   +1 -0 +\n"
            "\u2514\u2500\u2500 README.md  +1 -0 +");
  EXPECT_EQ(ascii.substr(0, ascii.find("\n\n")),
            "|-- src/lib/\n"
            "|   |-- a.py   +1 -0 +\n"
            "|   `-- b.py   +1 -0 +\n"
            "`-- README.md  +1 -0 +");
}

// Lines about files drawn from their runs (names of printable ASCII that fit)
// hand over the segments the text layout gives the others (a name it has to
// measure): the same pieces in the same styles, whatever the name.
TEST(PatchView, LinesAboutFilesAreTheSameSegmentsOnEveryRoad) {
  const vorn::Console console = vorn::testing::detached_console(60, vorn::ColorSystem::Truecolor);
  // The pieces of each line but its name, in order, with the lengths of
  // the pieces that hold no name.
  auto shapes = [&](const std::string& name) {
    Patch p;
    p.files = {counted("d/" + name, 3, 1), counted(name, 0, 2), counted("x/y/z", 1, 1)};
    p.files[1].status = FileStatus::Deleted;
    PatchView v(p);
    std::vector<std::string> out;
    std::string line;
    for (const vorn::Segment& s : v.vorn_render(console, console.options())) {
      if (s.text == "\n") {
        out.push_back(line);
        line.clear();
        continue;
      }
      line += (s.style ? s.style->definition() : std::string("absent")) + ":" +
              (s.text.find(name.substr(0, 3)) != std::string::npos ? std::string("name")
                                                                    : std::to_string(s.text.size())) +
              " ";
    }
    out.push_back(line);
    return out;
  };
  const std::vector<std::string> runs = shapes("plain.txt");
  EXPECT_EQ(shapes("pl\u00e4in.txt"), runs);
}

TEST(PatchView, LabelsOfRenamesModesAndBinaries) {
  Patch p;
  FilePatch renamed = counted("pkg/b.py", 0, 0);
  renamed.old_path = "pkg/a.py";
  renamed.status = FileStatus::Renamed;
  renamed.similarity = 90;
  FilePatch mode = counted("run.sh", 0, 0);
  mode.old_mode = "100644";
  mode.new_mode = "100755";
  FilePatch binary = counted("logo.png", 0, 0);
  binary.binary = true;
  binary.status = FileStatus::Binary;
  p.files = {renamed, mode, binary};
  const std::string out = draw(PatchView(p));
  for (const char* want : {"b.py (renamed from pkg/a.py)", "run.sh (mode 100755)"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  EXPECT_NE(out.find("renamed pkg/a.py -> pkg/b.py (90%)  +0 -0"), std::string::npos) << out;
  EXPECT_NE(out.find("mode 100644 -> 100755"), std::string::npos) << out;
  EXPECT_NE(out.find("logo.png  binary"), std::string::npos) << out;        // tree
  EXPECT_NE(out.find("binary logo.png  binary\nBinary file differs"), std::string::npos) << out;  // header
}

TEST(PatchView, Bars) {
  const vorn::Console console = make_console();
  auto bar = [&](uint64_t adds, uint64_t dels, uint64_t width, uint64_t largest) {
    std::string s;
    for (const vorn::Segment& seg : counts(console, counted("f", adds, dels), width, largest)) s += seg.text;
    return s;
  };
  const std::tuple<uint64_t, uint64_t, uint64_t, uint64_t, const char*> cases[] = {
      {3, 0, 3, 3, "+3 -0 +++"},
      {5, 5, 10, 20, "+5 -5 +++--"},
      {1, 100, 10, 101, "+1 -100 +---------"},
      {100, 1, 10, 101, "+100 -1 +++++++++-"},
      {1, 0, 10, 1000, "+1 -0 +"},   // rounded up to one cell
      {0, 0, 10, 5, "+0 -0"},        // no change, no bar
      {4, 2, 0, 6, "+4 -2"},         // bar width 0: counts only
      {2, 2, 10, 0, "+2 -2 +++++-----"},  // largest 0 taken as 1, the bar capped at its width
  };
  for (const auto& [a, d, w, m, want] : cases)
    EXPECT_EQ(bar(a, d, w, m), want) << a << " " << d << " " << w << " " << m;
  EXPECT_EQ(bar(UINT64_MAX / 2, UINT64_MAX / 2, 10, UINT64_MAX - 1), "+" + std::to_string(UINT64_MAX / 2) + " -" +
                                                                          std::to_string(UINT64_MAX / 2) + " +++++-----");
  FilePatch b = counted("f", 3, 3);
  b.binary = true;
  ASSERT_EQ(counts(console, b, 10, 6).size(), 1u);
  EXPECT_EQ(counts(console, b, 10, 6)[0].text, "binary");
}

TEST(PatchView, AnnotationsOnlyUnderNewSideLinesOfTheNewPath) {
  Patch p = parse("--- a/old.py\n+++ b/new.py\n@@ -1,2 +1,2 @@\n keep\n-gone\n+came\n");
  PatchView v(p);
  v.annotations = {{"new.py", 2, "shown note", diagnostic::Level::Error},
                   {"old.py", 2, "old path note", diagnostic::Level::Error},
                   {"new.py", 3, "past the end", diagnostic::Level::Error},
                   {"new.py", 1, "first\x1b[31m red", diagnostic::Level::Note},
                   {"new.py", 2, "second note", diagnostic::Level::Help}};
  const std::string out = draw(v);
  EXPECT_NE(out.find("error: shown note"), std::string::npos) << out;
  EXPECT_LT(out.find("error: shown note"), out.find("help: second note"));
  EXPECT_EQ(out.find("old path note"), std::string::npos);
  EXPECT_EQ(out.find("past the end"), std::string::npos);
  EXPECT_NE(out.find("note: first\u241b[31m red"), std::string::npos) << out;
}

// Every text taken from the patch is drawn inert, and links cannot end
// their OSC 8 sequence.
TEST(PatchView, ControlsInPathsHeadersAndLinesAreInert) {
  std::string text = "diff --git a/ev\x1b]8;;x\x07il.py b/ev\x1b]8;;x\x07il.py\n"
                     "--- a/ev\x1b]8;;x\x07il.py\n+++ b/ev\x1b]8;;x\x07il.py\n"
                     "@@ -1 +1 @@ sec\x1b[2Jtion\n-a\x1b[31m\n+b\x07\n";
  constexpr std::string_view nul_path = "diff --git a/n\0ul b/n\0ul\nold mode 1\x1b[m\nnew mode 2\x9b\n"sv;
  text += nul_path;
  Patch p = parse(text);
  ASSERT_EQ(p.files.size(), 2u);
  PatchView v(p);
  auto links = std::make_shared<TemplateLinks>();
  links->line_template = "https://h/{path}#L{line}{x}";
  links->file_template = "https://h/{path}{x}";
  links->vars = {{"x", "\x1b\\\x07"}};
  v.links = links;
  v.highlight = false;
  for (bool tree : {true, false}) {
    v.tree = tree;
    const vorn::Console console = vorn::testing::detached_console(100, vorn::ColorSystem::Standard);
    const std::string out = console.segments_to_string(v.vorn_render(console, console.options()));
    // The only escapes are SGR and well-formed OSC 8 pairs.
    for (std::size_t at = out.find('\x1b'); at != std::string::npos; at = out.find('\x1b', at + 1)) {
      const std::string_view rest = std::string_view(out).substr(at);
      ASSERT_TRUE(rest.starts_with("\x1b[") || rest.starts_with("\x1b]8;") || rest.starts_with("\x1b\\"))
          << rest.substr(0, 20);
      if (rest.starts_with("\x1b[")) {
        const std::size_t end = rest.find_first_not_of("0123456789;", 2);
        ASSERT_NE(end, std::string_view::npos);
        EXPECT_EQ(rest[end], 'm') << rest.substr(0, 20);
      }
    }
    EXPECT_EQ(out.find('\x07'), std::string::npos);
    EXPECT_EQ(out.find('\0'), std::string::npos);
    EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(out.find("%1B\\%07"), std::string::npos);  // the URL's controls percent-escaped
    EXPECT_NE(out.find("\u241b[2Jtion"), std::string::npos);
    EXPECT_NE(out.find("n\u2400ul"), std::string::npos);
  }
}

TEST(PatchView, LinksOnFilesAndNewSideLines) {
  PatchView v(parse("--- a/a b.py\n+++ b/a b.py\n@@ -1 +1 @@\n-x\n+y\n"));
  auto links = std::make_shared<TemplateLinks>();
  links->line_template = "https://r/{path}#L{line}";
  links->file_template = "https://r/{path}";
  v.links = links;
  const vorn::Console console = make_console();
  std::vector<std::string> urls;
  for (const vorn::Segment& s : v.vorn_render(console, console.options()))
    if (s.style && s.style->link() && (urls.empty() || urls.back() != *s.style->link())) urls.push_back(*s.style->link());
  // The tree label and the header carry the file link, the new-side line number its line link.
  EXPECT_EQ(urls, (std::vector<std::string>{"https://r/a%20b.py", "https://r/a%20b.py#L1"}));
}

TEST(PatchView, FixedHeightCutsEveryKindOfLine) {
  PatchView v(parse(MULTI));
  const vorn::Console console = make_console(80);
  const std::string full = render_plain(v, console, 80);
  for (std::size_t h : {0, 1, 3, 8}) {
    vorn::ConsoleOptions o = console.options().update_width(80);
    o.height = h;
    const std::string cut = vorn::testing::plain(v.vorn_render(console, o));
    std::size_t lines = cut.empty() ? 0 : std::count(cut.begin(), cut.end(), '\n') + 1;
    EXPECT_EQ(lines, h);
    EXPECT_TRUE(full.starts_with(cut)) << h;
  }
  vorn::ConsoleOptions zero = console.options().update_width(0);
  EXPECT_TRUE(v.vorn_render(console, zero).empty());
}

TEST(PatchView, DeepAndWidePathsStayIterative) {
  Patch p;
  std::string deep;
  for (int i = 0; i < 50000; ++i) deep += "d/";
  p.files = {counted(deep + "f", 1, 0), counted(deep + "g/h", 1, 1)};
  for (int i = 0; i < 200; ++i) p.files.push_back(counted("w/" + std::to_string(i), 1, 0));
  const std::string out = draw(PatchView(p), 40);
  EXPECT_NE(out.find("202 files changed"), std::string::npos);
}

// A row is padded to the widest name only as far as the width shows: one
// very long name among many files costs its own length once, not once per
// row (bench/patch_view_bench.cpp measures the cost as the files grow).
TEST(PatchView, OneLongNameDoesNotPadEveryTreeRowToIt) {
  Patch p;
  for (int i = 0; i < 2000; ++i) p.files.push_back(counted("f" + std::to_string(i), 1, 0));
  p.files.push_back(counted(std::string(100000, 'n'), 3, 0));
  const std::string out = draw(PatchView(p), 40);
  // The rows are cut as before: the name column runs past the width.
  EXPECT_NE(out.find("\u251c\u2500\u2500 f0" + std::string(33, ' ') + "\u2026\n"), std::string::npos)
      << out.substr(0, 200);
  EXPECT_NE(out.find("2001 files changed"), std::string::npos);
}

// A view that reads its text again a file at a time draws what the view of
// the parsed patch draws: every layout, width, height, links and notes.
TEST(PatchView, ReadFromItsTextDrawsAsTheParsedPatch) {
  const std::string many_hunks = [] {
    std::string t = "diff --git a/big.py b/big.py\n--- a/big.py\n+++ b/big.py\n";
    for (int i = 0; i < 40; ++i)
      t += "@@ -" + std::to_string(i * 30 + 1) + ",2 +" + std::to_string(i * 30 + 1) + ",2 @@ def f():\n x = 1\n-y\n+y = " +
           std::to_string(i) + "\n";
    return t;
  }();
  for (const std::string_view text : {MULTI, std::string_view(many_hunks)}) {
    auto read = PatchView::read(std::string(text));
    ASSERT_TRUE(read.ok());
    PatchView& from_text = **read;
    PatchView parsed_view(parse(text));
    EXPECT_EQ(from_text.file_count(), parsed_view.patch.files.size());
    EXPECT_EQ(from_text.stats(), parsed_view.patch.stats());
    for (PatchView* v : {&from_text, &parsed_view}) {
      v->annotations.push_back({"src/lib/helpers.py", 2, "value changed", diagnostic::Level::Warning});
      v->annotations.push_back({"big.py", 302, "noted", diagnostic::Level::Error});
      auto links = std::make_shared<TemplateLinks>();
      links->line_template = "https://r/{path}#L{line}";
      links->file_template = "https://r/{path}";
      v->links = links;
    }
    for (DiffLayout layout : {DiffLayout::Unified, DiffLayout::SideBySide}) {
      from_text.layout = parsed_view.layout = layout;
      for (bool tree : {true, false}) {
        from_text.tree = parsed_view.tree = tree;
        for (std::size_t width : {30, 100}) {
          const vorn::Console colored = vorn::testing::detached_console(width, vorn::ColorSystem::Standard);
          for (std::optional<std::size_t> height : {std::optional<std::size_t>(), std::optional<std::size_t>(7)}) {
            vorn::ConsoleOptions o = colored.options().update_width(width);
            o.height = height;
            EXPECT_EQ(colored.segments_to_string(from_text.vorn_render(colored, o)),
                      colored.segments_to_string(parsed_view.vorn_render(colored, o)))
                << width << " " << tree;
          }
        }
      }
    }
  }
  auto bad = PatchView::read("--- a\n@@ -1,3 +1,3 @@\n a\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), parse_unified("--- a\n@@ -1,3 +1,3 @@\n a\n").error());
}

// A hunk's rows drawn one at a time pair a run of removed rows with the added
// rows right after it as the block renderer pairs a whole hunk's rows: runs
// longer, shorter and as long as the added rows after them, removed rows
// with none after them, tabs (which the highlighter expands), wide and
// accented characters, trailing blanks, rows that wrap at the narrower
// width, with and without a language.
// A hunk as one block of rows, each side's lines highlighted whole as the
// language of `name` (each row shows its side's line; a context row the new
// side's).
Block whole_sides_block(const PatchHunk& hunk, const std::string& name, const vorn::Console& console) {
  std::string old_side, new_side;
  for (const PatchLine& l : hunk.lines) {
    if (l.kind != PatchLineKind::Added) old_side += l.text + "\n";
    if (l.kind != PatchLineKind::Removed) new_side += l.text + "\n";
  }
  const std::optional<std::string> language = language_for_path(name);
  // Each side on a thread of its own, whose highlighter remembers nothing of
  // the other side's lines.
  auto alone = [&](const std::string& side) {
    std::vector<vorn::Text> lines;
    std::thread([&] { lines = highlight_lines(side, language, &console); }).join();
    return lines;
  };
  const std::vector<vorn::Text> old_lines = alone(old_side), new_lines = alone(new_side);
  Block block{{}, sanitize::sanitize_single_line(hunk.header())};
  std::size_t o = 0, n = 0;
  for (const PatchLine& l : hunk.lines) {
    Row row;
    row.old_number = l.old_line;
    row.new_number = l.new_line;
    row.kind = l.kind == PatchLineKind::Context ? RowKind::Context
               : l.kind == PatchLineKind::Added ? RowKind::Added
                                                : RowKind::Removed;
    if (l.kind != PatchLineKind::Added) row.text = old_lines.at(o++);
    if (l.kind != PatchLineKind::Removed) row.text = new_lines.at(n++);
    block.rows.push_back(std::move(row));
  }
  return block;
}

std::string block_text(const vorn::Console& console, const Block& block, DiffLayout layout, std::size_t width) {
  std::vector<vorn::Segment> want;
  for (vorn::Line& line : render(console, {block}, RenderOptions{std::nullopt, layout, true, true}, width)) {
    want.insert(want.end(), line.begin(), line.end());
    want.emplace_back("\n");
  }
  return console.segments_to_string(want);
}

// A patch's text drawn without its tree of files.
std::string drawn_hunks(const std::string& text, const vorn::Console& console, DiffLayout layout = DiffLayout::Unified) {
  auto read = PatchView::read(text);
  EXPECT_TRUE(read.ok());
  if (!read.ok()) return {};
  (*read)->tree = false;
  (*read)->layout = layout;
  return console.segments_to_string((*read)->vorn_render(console, console.options()));
}

TEST(PatchView, HunkRowsPairTheirChangedWordsAsTheBlockRendererDoes) {
  const std::string body =
      " def f():\n"
      "-\tx = compute(a, b)  # \u4e2d\n"
      "-\ty = 2\n"
      "-\tz = 3\n"
      "+\tx = compute(a, c)  # \u4e2d\n"
      " \treturn x\n"
      "-\tp = 1\n"
      "+\tp = 10\n"
      "+\tq = 20\n"
      "+\tr = 30\n"
      "-\tgone = True\n"
      " \tkept\n"
      "-\ta\tb = old\n"
      "-\tc\td = old\n"
      "+\ta\tb = new\n"
      "+\tc\td = new\n"
      "-one two three four\n"
      "-five six seven eight\n"
      "+one 2 three four\n"
      "+five six seven 8\n"
      "-\tnom = 'caf\u00e9 cr\u00e8me'  \n"
      "+\tnom = 'caf\u00e9 br\u00fbl\u00e9e'  \n"
      " \tlong = 'a context line long enough to wrap at the narrow width, and on'\n"
      "-\tw = compute(alpha, beta, gamma, delta, epsilon, zeta, eta, theta)\n"
      "+\tw = compute(alpha, beta, gamma, delta, epsilon, zeta, eta, iota)\n";
  for (const std::string name : {"x.py", "x.txt"}) {
    const std::string text = "diff --git a/" + name + " b/" + name + "\n--- a/" + name + "\n+++ b/" + name +
                             "\n@@ -1,15 +1,14 @@ f\n" + body;
    const Patch patch = parse(text);
    ASSERT_EQ(patch.files.size(), 1u);
    const PatchHunk& hunk = patch.files[0].hunks.at(0);
    for (DiffLayout layout : {DiffLayout::Unified, DiffLayout::SideBySide})
    for (std::size_t width : {40, 100}) {
      const vorn::Console console = vorn::testing::detached_console(width, vorn::ColorSystem::Truecolor);
      Block block = whole_sides_block(hunk, name, console);
      emphasize(block.rows);
      std::size_t emphasized = 0;
      for (const Row& r : block.rows) emphasized += !r.emphasis.empty();
      EXPECT_GE(emphasized, 10u) << name;
      const std::string got = drawn_hunks(text, console, layout);
      EXPECT_NE(got.find(block_text(console, block, layout, width)), std::string::npos) << name << "\n" << got;
    }
  }
}

// Each side of a hunk is highlighted from its first line on; a context line
// is scanned once where both sides reach it in the same state (the
// highlighter remembers it from the old side), and once a side where they
// do not: a comment or a string open on one side only. Every row shows what
// its side highlighted whole shows.
TEST(PatchView, ContextLinesAreScannedOnceUnlessTheSidesDisagreeBeforeThem) {
  struct ScanCase {
    const char* name;
    const char* body;
    std::size_t scans;
  };
  const ScanCase cases[] = {
      {"x.c",
       "@@ -1,6 +1,6 @@\n int u = 1;\n int v = 2;\n-int w = 3;\n+int w = 4;\n int x = 5;\n"
       "-int y = 6;\n+int y = 7;\n int z = 8;\n",
       5 + 6 - 3},
      // A comment open on the old side only, closed on the context line.
      {"x.c", "@@ -1,4 +1,4 @@\n int a = 1;\n-/* open\n+int b = 2;\n int c = 3; */\n-int d = 4;\n+int e = 5;\n",
       4 + 4 - 1},
      // A string open on the new side only.
      {"x.py", "@@ -1,4 +1,4 @@\n x = 1\n-y = 2\n+y = \"\"\"\n z = 3\n-w = 4\n+\"\"\"\n", 4 + 4 - 1},
      // Nothing removed: no old side.
      {"x.c", "@@ -1,2 +1,3 @@\n int p;\n+int q;\n int r;\n", 3},
  };
  for (const ScanCase& c : cases) {
    const std::string body = c.body, name = c.name;
    const std::string text = "diff --git a/" + name + " b/" + name + "\n--- a/" + name + "\n+++ b/" + name + "\n" + body;
    const vorn::Console console = vorn::testing::detached_console(100, vorn::ColorSystem::Truecolor);
    // Drawn on a thread of its own, whose highlighter remembers no line yet.
    std::string got;
    std::size_t scans = 0;
    std::thread([&] {
      const std::size_t before = vorn::textmate::lines_scanned_on_thread();
      got = drawn_hunks(text, console);
      scans = vorn::textmate::lines_scanned_on_thread() - before;
    }).join();
    EXPECT_EQ(scans, c.scans) << body;
    const Patch patch = parse(text);
    ASSERT_EQ(patch.files.size(), 1u);
    Block block = whole_sides_block(patch.files[0].hunks.at(0), name, console);
    emphasize(block.rows);
    EXPECT_NE(got.find(block_text(console, block, DiffLayout::Unified, 100)), std::string::npos) << body << "\n" << got;
  }
}

// Drawn for output that shows no style, a patch gives the text it gives
// highlighted: tabs expanded as the highlighter expands them, a carriage
// return inside a line, wide characters, changed words, a file with and one
// without a language, both layouts, wrapped and not.
TEST(PatchView, UnstyledDrawsTheTextItDrawsHighlighted) {
  const std::string text =
      "diff --git a/x.py b/x.py\n--- a/x.py\n+++ b/x.py\n@@ -1,5 +1,5 @@ def f():\n"
      " def f():\n"
      "-\tx = compute(a, b)  # \u4e2d\u6587\n"
      "+\tx = compute(a, c)  # \u4e2d\u6587\n"
      " \ta\tb = 'a long line that wraps at the narrow width and goes on'\n"
      "-\ty = 1\r\n"
      "+\ty = 1\rz = 2\n"
      " \treturn x\n"
      "diff --git a/notes.txt b/notes.txt\n--- a/notes.txt\n+++ b/notes.txt\n@@ -1,2 +1,2 @@\n"
      "-\told\tnote\n"
      "+\tnew\tnote\n"
      " \tkept\n";
  for (DiffLayout layout : {DiffLayout::Unified, DiffLayout::SideBySide}) {
    for (std::size_t width : {40, 120}) {
      const vorn::Console console = vorn::testing::detached_console(width);
      auto drawn = [&](bool unstyled, bool highlight) {
        auto read = PatchView::read(text);
        EXPECT_TRUE(read.ok());
        if (!read.ok()) return std::string();
        PatchView& view = **read;
        view.layout = layout;
        view.unstyled = unstyled;
        view.highlight = highlight;
        return console.segments_to_string(view.vorn_render(console, console.options()));
      };
      const std::string highlighted = drawn(false, true);
      EXPECT_EQ(drawn(true, true), highlighted) << width;
      // Not highlighting at all keeps the tabs as they are.
      EXPECT_NE(drawn(false, false), highlighted) << width;
    }
  }
}

}  // namespace
}  // namespace vorn_ext::diff
