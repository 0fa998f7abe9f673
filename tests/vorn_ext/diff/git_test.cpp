/*
 * Feeds literal patch texts to the reader and compares what comes back, file by file and hunk by
 * hunk. Tests that need a Patch go through parsed(), which turns a reading error into a test
 * failure; the test of error messages calls parse_unified itself. The round trip test takes its
 * texts from TextDiff instead, so writer and reader must agree on headers, names and counts. The
 * last test reads a text twice, once whole and once as the sections of index_unified, whose byte
 * ranges section_hunks reads alone, and uses described() to bring both results into one comparable
 * form.
 */
#include "vorn_ext/diff/git.h"

#include <gtest/gtest.h>

#include "vorn_ext/diff/engine.h"

namespace vorn_ext::diff {
namespace {

// A failed reading is recorded with its message and gives an empty Patch, so the calling test runs
// on. It has to be EXPECT: a failed ASSERT returns without a value, which compiles only in a
// function returning void.
Patch parsed(std::string_view text) {
  auto r = parse_unified(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(r).value() : Patch{};
}

TEST(PatchReader, EmptyAndUnrecognisedTextGiveNoFiles) {
  EXPECT_TRUE(parsed("").files.empty());
  EXPECT_TRUE(parsed("From: someone\nSubject: a change\n\n a | 2 +-\n").files.empty());
  // A line of stars in a message is no context diff unless a range follows.
  EXPECT_TRUE(parsed("***************\n*** Note ****\n*** 1,2 ***\n").files.empty());
}

TEST(PatchReader, GitExtendedHeaders) {
  Patch p = parsed(
      "diff --git a/f b/f\n"
      "new file mode 100644\n"
      "index 0000000..e69de29 100644\n"
      "diff --git a/old.txt b/new.txt\n"
      "similarity index 97%\n"
      "rename from old.txt\n"
      "rename to new.txt\n"
      "diff --git a/run.sh b/run.sh\n"
      "old mode 100644\n"
      "new mode 100755\n"
      "diff --git a/img.png b/img.png\n"
      "index 1111111..2222222 100644\n"
      "Binary files a/img.png and b/img.png differ\n"
      "diff --git a/new.bin b/new.bin\n"
      "new file mode 100644\n"
      "GIT binary patch\n"
      "literal 3\n"
      "@@ -1 +1 @@\n"
      "--- a/nothing\n"
      "\n"
      "diff --git a/gone b/gone\n"
      "deleted file mode 100644\n");
  // Six "diff --git" lines, six files. The "@@" and "---" lines under "GIT binary patch" are data
  // of the fifth file and must open neither a hunk nor a seventh file.
  ASSERT_EQ(p.files.size(), 6u);
  const FilePatch& added = p.files[0];
  EXPECT_EQ(added.status, FileStatus::Added);
  // "diff --git a/f b/f" names both sides, yet "new file mode" means there was no old file, so the
  // old path is absent rather than "f".
  EXPECT_EQ(added.old_path, std::nullopt);
  EXPECT_EQ(added.new_path, "f");
  EXPECT_EQ(added.new_mode, "100644");
  // The old mode is present although the old path is not, so code that reads the modes can't take
  // one as a sign of the other.
  EXPECT_EQ(added.old_mode, "100644");
  EXPECT_TRUE(added.hunks.empty());
  const FilePatch& renamed = p.files[1];
  EXPECT_EQ(renamed.status, FileStatus::Renamed);
  EXPECT_EQ(renamed.old_path, "old.txt");
  EXPECT_EQ(renamed.new_path, "new.txt");
  EXPECT_EQ(renamed.similarity, 97);
  EXPECT_EQ(p.files[2].old_mode, "100644");
  EXPECT_EQ(p.files[2].new_mode, "100755");
  // A change of mode alone has no hunks and keeps the plain Modified status; the two modes are
  // what tells it apart.
  EXPECT_EQ(p.files[2].status, FileStatus::Modified);
  EXPECT_EQ(p.files[3].status, FileStatus::Binary);
  EXPECT_TRUE(p.files[3].binary);
  // Added wins over Binary as the status, and the binary flag carries the rest. The image before
  // it is neither added nor deleted, so there the status itself is Binary.
  EXPECT_EQ(p.files[4].status, FileStatus::Added);
  EXPECT_TRUE(p.files[4].binary);
  EXPECT_TRUE(p.files[4].hunks.empty());
  EXPECT_EQ(p.files[4].old_path, std::nullopt);
  EXPECT_EQ(p.files[5].status, FileStatus::Deleted);
  EXPECT_EQ(p.files[5].new_path, std::nullopt);
  // With no new path to show, display_path() falls back to the old one.
  EXPECT_EQ(p.files[5].display_path(), "gone");
  EXPECT_EQ(status_name(FileStatus::Copied), "copied");
}

TEST(PatchReader, PlainHeadersAndHunks) {
  Patch p = parsed(
      "--- /dev/null\n"
      "+++ b/x\n"
      "@@ -0,0 +1,2 @@\n"
      "+one\n"
      "+two\n"
      "\\ No newline at end of file\n"
      "--- a/y\n"
      "--- a/y2\n"
      "+++ /dev/null\n"
      "@@ -1,3 +0,0 @@ fn main()\n"
      "-a\n"
      "-b\n"
      "-c\n");
  ASSERT_EQ(p.files.size(), 2u);
  EXPECT_EQ(p.files[0].status, FileStatus::Added);
  ASSERT_EQ(p.files[0].hunks.size(), 1u);
  const PatchHunk& h = p.files[0].hunks[0];
  ASSERT_EQ(h.lines.size(), 2u);
  EXPECT_EQ(h.lines[0].new_line, 1u);
  EXPECT_EQ(h.lines[1].new_line, 2u);
  EXPECT_TRUE(h.lines[1].no_newline);
  EXPECT_EQ(h.header(), "@@ -0,0 +1,2 @@");
  EXPECT_EQ(p.files[1].status, FileStatus::Deleted);
  // Two "---" lines come before the "+++": the later one replaces the earlier, so the path is "y2"
  // and no separate file is made for "y".
  EXPECT_EQ(p.files[1].old_path, "y2");
  EXPECT_EQ(p.files[1].hunks[0].section, "fn main()");
  EXPECT_EQ(p.files[1].hunks[0].header(), "@@ -1,3 +0,0 @@ fn main()");
  // The pair is added, then removed, summed over the files: 2 added lines in x and 3 removed ones
  // in y2.
  EXPECT_EQ(p.stats(), (std::pair<uint64_t, uint64_t>(2, 3)));
  // Built by hand to show how header() writes counts: a count of 1 is left out, giving "-3", while
  // 2 is written, giving "+3,2". The hunks above show that a count of 0 is written too.
  PatchHunk one;
  one.old_start = 3;
  one.old_count = 1;
  one.new_start = 3;
  one.new_count = 2;
  one.section = "fn main()";
  EXPECT_EQ(one.header(), "@@ -3 +3,2 @@ fn main()");
}

// diff -r writes a binary file's "Binary files A and B differ" alone among
// the other files, before any or right after a file's hunks: it is a file of
// its own, paths from the line, and the "---" after it starts the next one.
// In git's output it marks the file of its "diff --git" line.
TEST(PatchReader, BinaryLinesOfDiffRecursiveAreFilesOfTheirOwn) {
  // In the first text one name holds " and " itself: "d1/q and r.bin and d2/q and r.bin" has three
  // places to split, and the middle one is right, as it leaves the same name under both
  // directories. The d1/ and d2/ stay in the paths, while git's a/ and b/ are taken off.
  const struct {
    std::string_view text;
    std::string_view files;  // status old new binary +adds -dels, a line each
  } cases[] = {
      {"Only in d1: gone.txt\n"
       "Binary files d1/a.bin and d2/a.bin differ\n"
       "diff -ru d1/t.txt d2/t.txt\n--- d1/t.txt\t2027-01-02 12:00:00 +0000\n+++ d2/t.txt\t2027-01-02 12:00:01 +0000\n"
       "@@ -1 +1,2 @@\n x\n+y\n"
       "Binary files d1/q and r.bin and d2/q and r.bin differ\n"
       "diff -ru d1/u.txt d2/u.txt\n--- d1/u.txt\n+++ d2/u.txt\n@@ -1 +1 @@\n-a\n+b\n"
       "Binary files /dev/null and d2/new.bin differ\n",
       "binary d1/a.bin d2/a.bin binary +0 -0\n"
       "modified d1/t.txt d2/t.txt +1 -0\n"
       "binary d1/q and r.bin d2/q and r.bin binary +0 -0\n"
       "modified d1/u.txt d2/u.txt +1 -1\n"
       "added - d2/new.bin binary +0 -0\n"},
      {"diff --git a/img.png b/img.png\nindex 1111111..2222222 100644\nBinary files a/img.png and b/img.png differ\n"
       "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n"
       "diff --git a/n.bin b/n.bin\nnew file mode 100644\nindex 0000000..3333333\n"
       "Binary files /dev/null and b/n.bin differ\n",
       "binary img.png img.png binary +0 -0\n"
       "modified x x +1 -1\n"
       "added - n.bin binary +0 -0\n"},
  };
  for (const auto& c : cases) {
    const Patch p = parsed(c.text);
    // Flattening the files into one string lets a single comparison check their number, order,
    // paths and line counts. An absent path prints as "-".
    std::string files;
    for (const FilePatch& f : p.files)
      files += std::string(status_name(f.status)) + " " + f.old_path.value_or("-") + " " + f.new_path.value_or("-") +
               (f.binary ? " binary" : "") + " +" + std::to_string(f.additions) + " -" +
               std::to_string(f.deletions) + "\n";
    EXPECT_EQ(files, c.files) << c.text;
  }
}

TEST(PatchReader, HunkBodiesFollowTheirCounts) {
  Patch p = parsed("--- a/f\n+++ b/f\n@@ -1 +1 @@\n-x\n+y\n@@ -5,3 +5,3 @@\n a\n\n-b\n+B\n");
  ASSERT_EQ(p.files[0].hunks.size(), 2u);
  const PatchHunk& h = p.files[0].hunks[1];
  EXPECT_EQ(h.old_count, 3u);
  ASSERT_EQ(h.lines.size(), 4u);
  EXPECT_EQ(h.lines[1].kind, PatchLineKind::Context);
  EXPECT_EQ(h.lines[1].text, "");
  EXPECT_EQ(h.lines[2].old_line, 7u);
  EXPECT_EQ(h.lines[3].new_line, 7u);
  // "\" outside any hunk is ignored; CRLF input loses its carriage returns.
  Patch q = parsed("\\ No newline at end of file\r\n--- a/f\r\n+++ b/f\r\n@@ -1 +1 @@\r\n-x\r\n+y\r\n");
  EXPECT_EQ(q.files[0].hunks[0].lines[0].text, "x");
}

TEST(PatchReader, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* message;
    std::size_t line;
  };
  const Case cases[] = {
      {"@@ -1 +1 @@\n", "hunk outside a file", 1},
      {"--- a\n@@ -0,1 +1 @@\n", "malformed hunk header \"@@ -0,1 +1 @@\"", 2},
      {"--- a\n@@ -1,2 +1,2\n", "malformed hunk header \"@@ -1,2 +1,2\"", 2},
      {"--- a\n@@ x\n", "malformed hunk header \"@@ x\"", 2},
      {"diff --cc f\n--- a/f\n+++ b/f\n@@@ -1,3 -1,3 +1,4 @@@\n  a\n- B2\n -B1\n++B3\n",
       "combined diff hunk \"@@@ -1,3 -1,3 +1,4 @@@\" (of a merge) is not read: diff against one parent", 4},
      {"*** a.txt\t2027-01-02\n--- b.txt\t2027-01-02\n***************\n*** 1,3 ****\n  a\n! b\n  c\n--- 1,3 ----\n",
       "context diff hunk \"*** 1,3 ****\" (diff -c) is not read: make a unified diff (diff -u)", 4},
      {"--- a\n@@ -18446744073709551615,2 +1 @@\n", "malformed hunk header \"@@ -18446744073709551615,2 +1 @@\"", 2},
      {"--- a\n@@ -1,2 +1 @@\n a\n b\n", "context line past the end of the hunk", 4},
      {"--- a\n@@ -1 +1,0 @@\n+a\n", "added line past the end of the hunk", 3},
      {"--- a\n@@ -0,0 +1 @@\n-a\n", "removed line past the end of the hunk", 3},
      {"--- a\n@@ -1 +0,0 @@\n\n", "hunk ended early: expected 1 more old and 0 more new lines", 3},
      {"--- a\n@@ -1,3 +1,3 @@\n a\nnot a body line\n", "hunk ended early: expected 2 more old and 2 more new lines", 4},
      {"--- a\n@@ -1,3 +1,3 @@\n a\n", "hunk @@ -1,3 +1,3 @@ ended early: expected 2 more old and 2 more new lines", 3},
      {"--- a\n@@ -1,3 +1,3 @@ \x1b[31m\n a", "hunk @@ -1,3 +1,3 @@ \xE2\x90\x9B[31m ended early: expected 2 more old and 2 more new lines", 3},
  };
  for (const Case& c : cases) {
    // Called directly, since parsed() would report the expected error as a failure.
    auto r = parse_unified(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
    EXPECT_EQ(r.error().line, c.line) << c.text;
  }
  // A start of 0 is valid with a count of 0, unlike "-0,1" in the table.
  EXPECT_TRUE(parse_unified("--- a\n@@ -0,0 +1 @@\n+a\n").ok());
}

TEST(PatchReader, PathsQuotedAndSplit) {
  // Octal escapes stand for bytes, not characters: \303\251 are the two UTF-8 bytes of one letter.
  // Below, \377 is a byte that UTF-8 can't hold, and it becomes U+FFFD.
  EXPECT_EQ(unquote("\"caf\\303\\251\""), "caf\xC3\xA9");
  EXPECT_EQ(unquote("\"bad\\377\""), "bad\xEF\xBF\xBD");
  EXPECT_EQ(unquote("\"a\\tb\\\"c\\\\\""), "a\tb\"c\\");
  // The final quote closes the name even after a backslash, and the backslash left without a
  // partner is kept.
  EXPECT_EQ(unquote("\"end\\\""), "end\\");
  EXPECT_EQ(unquote("plain"), "plain");
  // The tab ends the name, which drops the timestamp. A prefix other than the given one stays, as
  // "c/x" shows, though its trailing blanks go.
  EXPECT_EQ(header_path("a/x.c\t2024-01-01 10:00", "a/"), "x.c");
  EXPECT_EQ(header_path("/dev/null", "a/"), std::nullopt);
  EXPECT_EQ(header_path("c/x  ", "a/"), "c/x");
  Patch p = parsed(
      "diff --git a/x b/y b/x b/y\n"
      "diff --git a/dir b/file\n"
      "diff --git \"a/sp ace\" \"b/sp ace\"\n"
      "diff --git x y\n"
      "diff --git lonely\n"
      // Without prefixes, a name with blanks (a mode change, no "---").
      "diff --git my file.txt my file.txt\n"
      "diff --git old name new name\n");
  ASSERT_EQ(p.files.size(), 7u);
  // Without prefixes or quotes the line is split where both halves are equal. "old name new name"
  // has no such place, so its first blank divides it.
  EXPECT_EQ(p.files[5].old_path, "my file.txt");
  EXPECT_EQ(p.files[5].new_path, "my file.txt");
  EXPECT_EQ(p.files[6].old_path, "old");
  EXPECT_EQ(p.files[6].new_path, "name new name");
  // Splitting at the first " b/" would give "x" and "y b/x b/y"; the split that gives both sides
  // the same name is preferred. The next line has none, and its two different names are taken as
  // they are.
  EXPECT_EQ(p.files[0].old_path, "x b/y");
  EXPECT_EQ(p.files[0].new_path, "x b/y");
  EXPECT_EQ(p.files[1].old_path, "dir");
  EXPECT_EQ(p.files[1].new_path, "file");
  EXPECT_EQ(p.files[2].old_path, "sp ace");
  EXPECT_EQ(p.files[2].new_path, "sp ace");
  EXPECT_EQ(p.files[3].old_path, "x");
  EXPECT_EQ(p.files[3].new_path, "y");
  // A line from which no two names can be read still makes a file, only without paths.
  EXPECT_EQ(p.files[4].old_path, std::nullopt);
  Patch s = parsed("diff --git a/f b/f\nsimilarity index 300%\ncopy from \"q\\101\"\ncopy to r\n");
  // A percentage above 100 is dropped instead of failing the reading. \101 in the quoted name
  // below is the octal code of "A".
  EXPECT_EQ(s.files[0].similarity, std::nullopt);
  EXPECT_EQ(s.files[0].status, FileStatus::Copied);
  EXPECT_EQ(s.files[0].old_path, "qA");
}

TEST(PatchReader, ReadsBackWhatTheUnifiedWriterWrites) {
  // The pairs cover a missing final newline, an empty side in both directions, CRLF lines, and
  // changes at both ends of a longer text with eleven equal lines between.
  const std::pair<const char*, const char*> pairs[] = {
      {"a\nb\nc\n", "a\nB\nc\n"}, {"x", "y"}, {"", "a\n"}, {"a\n", ""}, {"l1\r\nl2\r\n", "l1\r\nL2\r\n"},
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n"},
  };
  for (const auto& [a, b] : pairs) {
    const TextDiff d = TextDiff::make(a, b);
    Patch p = parsed(d.unified("old name", "new name"));
    ASSERT_EQ(p.files.size(), 1u);
    EXPECT_EQ(p.files[0].old_path, "old name");
    const std::vector<Hunk> hunks = d.hunks();
    ASSERT_EQ(p.files[0].hunks.size(), hunks.size());
    for (std::size_t i = 0; i < hunks.size(); ++i) {
      const PatchHunk& ph = p.files[0].hunks[i];
      EXPECT_EQ(ph.header(), hunks[i].header());
      std::size_t lines = 0;
      // Inserted lines exist only on the new side; the other ops are measured on the old side, so
      // an equal run counts once, as it does in the patch.
      for (const Op& op : hunks[i].ops) lines += op.tag == OpTag::Insert ? op.new_end - op.new_start : op.old_end - op.old_start;
      EXPECT_EQ(ph.lines.size(), lines);
    }
    EXPECT_EQ(p.stats().first, d.stats().first);
    EXPECT_EQ(p.stats().second, d.stats().second);
  }
}

// A file's fields and hunks written out, to compare two readings of it.
std::string described(const FilePatch& f, const std::vector<PatchHunk>& hunks) {
  // The hunks are a parameter of their own because the file of a section holds none: there they
  // come from section_hunks, while the counts come from the index.
  std::string out = std::string(status_name(f.status)) + " " + f.old_path.value_or("-") + " " +
                    f.new_path.value_or("-") + " " + f.old_mode.value_or("-") + " " + f.new_mode.value_or("-") +
                    " " + std::to_string(f.similarity.value_or(0)) + (f.binary ? " binary" : "") + " +" +
                    std::to_string(f.additions) + " -" + std::to_string(f.deletions) + "\n";
  for (const PatchHunk& h : hunks) {
    out += h.header() + "\n";
    for (const PatchLine& l : h.lines)
      out += std::string(line_kind_name(l.kind)) + " " + std::to_string(l.old_line.value_or(0)) + " " +
             std::to_string(l.new_line.value_or(0)) + (l.no_newline ? " no newline " : " ") + l.text + "\n";
  }
  return out;
}

TEST(PatchReader, SectionsReadAloneGiveTheFilesOfTheWholePatch) {
  const std::string_view patches[] = {
      "From: a\n\n---\n x | 2 +-\n\ndiff --git a/x b/x\nindex 1..2 100644\n--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@ f\n a\n-b\n+c\n"
      "\\ No newline at end of file\ndiff --git a/old b/new\nsimilarity index 90%\nrename from old\nrename to new\n"
      "diff --git a/m b/m\nold mode 100644\nnew mode 100755\n-- \n2.40\n",
      // Removed lines that read as headers, a plain file after hunks, a
      // second "---" before any hunk.
      "--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n--- a\n+++ b\n--- a/y\n+++ b/y\n--- a/z\n--- a/w\n+++ b/w\n@@ -5 +5,3 @@\n"
      "-q\n+r\n+s\n+t\n",
      // Binary data skipped up to the next file, and one file of many hunks.
      "diff --git a/p b/p\nGIT binary patch\nliteral 5\n--- a/p\n\ndiff --git a/y b/y\n--- a/y\n+++ b/y\n"
      "@@ -9 +9 @@\n-a\n+b\n@@ -99,2 +99,0 @@\n-c\n-d\n@@ -0,0 +1000 @@\n+e\n",
      "diff --git a/n b/n\nnew file mode 100644\n--- /dev/null\n+++ b/n\r\n@@ -0,0 +1 @@\r\n+x\r\n"
      "diff --git a/d b/d\ndeleted file mode 100644\n--- a/d\n+++ /dev/null\n@@ -1 +0,0 @@\n-gone",
      // diff -r: a binary file among the others.
      "--- d1/t\n+++ d2/t\n@@ -3 +3 @@\n-a\n+b\nBinary files d1/b and d2/b differ\n--- d1/u\n+++ d2/u\n"
      "@@ -1 +1 @@\n-a\n+b\n",
  };
  // Highest line number reached in each file, on either side. In the second patch "+5,3" ends at 5
  // + 3 - 1 = 7; in the third, 1000 on the new side beats 99 + 2 - 1 = 100 on the old. Files
  // without hunks give 0, and a third 0 pads the rows of patches with two files.
  const uint64_t largest[][3] = {{2, 0, 0}, {2, 7, 0}, {0, 1000, 0}, {1, 1, 0}, {3, 0, 1}};
  for (std::size_t k = 0; k < std::size(patches); ++k) {
    const std::string_view text = patches[k];
    const Patch whole = parsed(text);
    auto sections = index_unified(text);
    ASSERT_TRUE(sections.ok()) << text;
    ASSERT_EQ(sections->size(), whole.files.size()) << text;
    for (std::size_t i = 0; i < whole.files.size(); ++i) {
      const PatchSection& s = (*sections)[i];
      EXPECT_TRUE(s.file.hunks.empty());
      EXPECT_EQ(s.hunks, whole.files[i].hunks.size());
      EXPECT_EQ(s.largest_line, largest[k][i]) << text << " file " << i;
      // Sections leave no gap: one ends where the next begins, and the last at the end of the
      // text, so trailing lines such as a mail signature belong to the last file.
      EXPECT_EQ(i + 1 < sections->size() ? (*sections)[i + 1].begin : text.size(), s.end);
      std::vector<PatchHunk> again;
      section_hunks(text.substr(s.begin, s.end - s.begin), [&](PatchHunk& h) { again.push_back(std::move(h)); });
      EXPECT_EQ(described(s.file, again), described(whole.files[i], whole.files[i].hunks)) << text;
    }
  }
  // The errors are the whole reading's.
  for (std::string_view bad : {"@@ -1 +1 @@\n", "--- a\n@@ -1,3 +1,3 @@\n a\n", "--- a\n@@ -1 +1,0 @@\n+a\n"}) {
    // Both functions must give equal errors, so a caller may index first and report the same
    // message and line as a whole reading.
    auto whole = parse_unified(bad);
    auto sections = index_unified(bad);
    ASSERT_FALSE(sections.ok());
    EXPECT_EQ(sections.error(), whole.error());
  }
}

}  // namespace
}  // namespace vorn_ext::diff
