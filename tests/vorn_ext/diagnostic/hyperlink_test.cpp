/*
 * Checks how links are found in plain text, how paths and issue references become URLs, and how
 * both end up on styled text. Table cases give a text with the byte ranges and targets expected
 * from `find`, and `expect_links` compares them in order. `file_url`, `reference_url` and
 * `encode_path` are then tested directly, followed by `location` and `link`, which attach targets
 * to a Text. Most path tests use the fixed base directory of `based`, and two depend on process
 * state, the working directory and HOME.
 */
#include "vorn_ext/diagnostic/hyperlink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/text.h"
#include "vorn/text_render.h"

namespace vorn_ext::diagnostic::hyperlink {
namespace {

// Gives an empty string if the directory cannot be read or does not fit the buffer.
std::string cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// A hyperlinker whose relative paths resolve under /base.
Hyperlinker based() { return Hyperlinker(true, true, true, std::string("/base"), std::nullopt); }

// Start and end are byte offsets into the searched text, with the end exclusive.
struct Found {
  std::size_t start, end;
  std::string url;
};

void expect_links(const Hyperlinker& h, std::string_view text, const std::vector<Found>& want) {
  std::vector<Link> got = h.find(text);
  // Must be an ASSERT: a shorter result would otherwise be indexed past its end in the loop below.
  ASSERT_EQ(got.size(), want.size()) << text;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].start, want[i].start) << text;
    EXPECT_EQ(got[i].end, want[i].end) << text;
    EXPECT_EQ(got[i].url, want[i].url) << text;
  }
}

TEST(HyperlinkFind, UrlsPathsAndReferences) {
  // The repository is what turns a bare "#12" into a link. A reference such as "org/lib#7" keeps
  // the repository's host but replaces its owner and name.
  const Hyperlinker h = based().with_repository("https://git.example/org/app");
  const struct {
    std::string_view text;
    std::vector<Found> links;
  } cases[] = {
      {"see https://x.example/a.", {{4, 23, "https://x.example/a"}}},
      {"(https://x.example/a), next", {{1, 20, "https://x.example/a"}}},
      // A final ")" that closes a "(" of the URL belongs to it; one that
      // closes a parenthesis of the sentence does not.
      {"https://en.wikipedia.org/wiki/Rust_(programming_language)",
       {{0, 57, "https://en.wikipedia.org/wiki/Rust_(programming_language)"}}},
      {"see https://example.com/x).", {{4, 25, "https://example.com/x"}}},
      {"(see https://w.example/a_(b)).", {{5, 28, "https://w.example/a_(b)"}}},
      {"https://w.example/f(a)b).", {{0, 23, "https://w.example/f(a)b"}}},
      {"https://w.example/a((b)), x", {{0, 24, "https://w.example/a((b))"}}},
      {"https://w.example/a(b.) c", {{0, 23, "https://w.example/a(b.)"}}},
      {"https://w.example/a)b(c)", {{0, 24, "https://w.example/a)b(c)"}}},
      {"https://w.example/q(x]).", {{0, 23, "https://w.example/q(x])"}}},
      {"https://w.example/q(x, y)", {{0, 21, "https://w.example/q(x"}}},
      {"https://x.example/src/main.py:3 #4", {{0, 31, "https://x.example/src/main.py:3"}, {32, 34, "https://git.example/org/app/issues/4"}}},
      {"src/main.py:12:5", {{0, 16, "file:///base/src/main.py#12"}}},
      {"main.py alone", {}},
      {"main.py:12", {{0, 10, "file:///base/main.py#12"}}},
      {"src/main.py:12abc", {{0, 11, "file:///base/src/main.py"}}},
      {"at /etc/hosts.", {{3, 14, "file:///etc/hosts."}}},
      {"dir/a.txt.", {{0, 9, "file:///base/dir/a.txt"}}},
      {"#12 and org/lib#7", {{0, 3, "https://git.example/org/app/issues/12"}, {8, 17, "https://git.example/org/lib/issues/7"}}},
      {"abc#12 x/#12", {}},
      {"#99999999999999999999", {}},
      // The two-byte character and the space take three bytes.
      {"\xc3\xa9 src/a.rs:1", {{3, 13, "file:///base/src/a.rs#1"}}},
  };
  // The link range may cover more than its target shows: "src/main.py:12:5" is linked over all 16
  // bytes, yet the fragment holds only the line. In "src/main.py:12abc" the digits run into
  // letters, so the link stops at byte 11 and has no line. A bare "main.py" needs a line number to
  // count as a path, and an issue number too large for 64 bits gives no link.
  for (const auto& c : cases) expect_links(h, c.text, c.links);
}

TEST(HyperlinkFind, ReferenceStarts) {
  // The leftmost allowed start wins: a start inside the owner must follow a
  // character that is not a word character, "/" or "#".
  const Hyperlinker h = Hyperlinker::disabled().with_repository("https://g.example/o/r");
  // URLs and paths are switched off, so whatever is found here is a reference.
  const Hyperlinker on = Hyperlinker(true, false, false, std::nullopt, std::nullopt).with_repository("https://g.example/o/r");
  // Setting a repository does not switch a disabled linker back on.
  EXPECT_TRUE(h.find("#1").empty());
  const struct {
    std::string_view text;
    std::vector<Found> links;
  } cases[] = {
      {"x.y-z/a.b#3", {{0, 11, "https://g.example/x.y-z/a.b/issues/3"}}},
      {"ab.cd/e#3", {{0, 9, "https://g.example/ab.cd/e/issues/3"}}},
      {"/ab.cd/e#3", {{4, 10, "https://g.example/cd/e/issues/3"}}},
      {"/ab/e#3", {}},
      {"a/b#3x #4", {{7, 9, "https://g.example/o/r/issues/4"}}},
      {"-#5 .#6", {{1, 3, "https://g.example/o/r/issues/5"}, {5, 7, "https://g.example/o/r/issues/6"}}},
      {"a/b#1c/d#2", {}},
      {"\xc3\xa9/x#1", {{0, 6, "https://g.example/\xc3\xa9/x/issues/1"}}},
      {"#\xd9\xa3 #12", {{4, 7, "https://g.example/o/r/issues/12"}}},  // Arabic-Indic three is no number
  };
  // In "/ab.cd/e#3" the a follows a slash and the b a word character, so the first allowed start
  // is the c after the dot, at byte 4, and the owner becomes "cd". In "/ab/e#3" no such start
  // exists. A number that runs into a letter, as in "a/b#3x", is no reference at all.
  for (const auto& c : cases) expect_links(on, c.text, c.links);
}

TEST(HyperlinkFind, UrlsStopAtControlCharacters) {
  // An escape or a C1 control inside a URL ends it, so a found target can
  // never carry a terminal sequence.
  expect_links(Hyperlinker(), "https://a.example/x\x1b]8;;evil", {{0, 19, "https://a.example/x"}});
  // The literal is split because a hex escape would otherwise take the digits 31 as part of
  // itself.
  expect_links(Hyperlinker(), "https://a.example/y\xc2\x9b" "31m", {{0, 19, "https://a.example/y"}});
  expect_links(Hyperlinker(), "https://a.example/z\x7fq", {{0, 19, "https://a.example/z"}});
}

TEST(HyperlinkFind, SwitchesAndDisabled) {
  const std::string text = "https://a.example /tmp/x #3";
  EXPECT_TRUE(Hyperlinker::disabled().find(text).empty());
  EXPECT_EQ(Hyperlinker(true, false, true, std::nullopt, std::nullopt).find(text).size(), 1u);  // the path only
  EXPECT_EQ(Hyperlinker(true, true, false, std::nullopt, std::nullopt).find(text).size(), 1u);  // the URL only
  EXPECT_EQ(Hyperlinker().find(text).size(), 2u);  // no repository: no reference
}

TEST(HyperlinkFileUrl, Forms) {
  // The three placeholders are filled in from the call, and a missing line or column becomes 1.
  const Hyperlinker editor(true, true, true, std::string("/base"), std::string("ed://open?f={path}:{line}:{column}"));
  const struct {
    // May bind to the temporary from `based()`, because brace initialisation keeps that temporary
    // alive as long as the array.
    const Hyperlinker& h;
    std::string_view path;
    std::optional<std::uint64_t> line, column;
    std::string url;
  } cases[] = {
      {based(), "/a b#c.py", 3, 9, "file:///a%20b%23c.py#3"},
      {based(), "./src/x.py", std::nullopt, std::nullopt, "file:///base/src/x.py"},
      {based(), "caf\xc3\xa9.txt", std::nullopt, std::nullopt, "file:///base/caf%C3%A9.txt"},
      {based(), "/{path}", std::nullopt, std::nullopt, "file:///%7Bpath%7D"},
      {editor, "/x/{line}.py", std::nullopt, std::nullopt, "ed://open?f=/x/%7Bline%7D.py:1:1"},
      {editor, "rel.py", 4, 2, "ed://open?f=/base/rel.py:4:2"},
      // A path written as a local file URL (Node's ES module frames) names
      // that file, its escapes read once, not a file under the base.
      {based(), "file:///tmp/app/m.mjs", 2, 5, "file:///tmp/app/m.mjs#2"},
      {based(), "file:///tmp/my%20app/caf%C3%A9.mjs", std::nullopt, std::nullopt, "file:///tmp/my%20app/caf%C3%A9.mjs"},
      {based(), "file://localhost/srv/x.js", 7, std::nullopt, "file:///srv/x.js#7"},
      {editor, "file:///tmp/m.mjs", 3, 1, "ed://open?f=/tmp/m.mjs:3:1"},
  };
  // Braces in a path are percent-encoded, so a file named "{line}" cannot be mistaken for a
  // placeholder. A file URL is decoded before it is encoded again, so "%20" stays "%20" and does
  // not turn into "%2520".
  for (const auto& c : cases) EXPECT_EQ(c.h.file_url(c.path, c.line, c.column), c.url) << c.path;
  EXPECT_EQ(Hyperlinker::disabled().file_url("/x", 1, 1), std::nullopt);
  EXPECT_EQ(encode_path("C:\\src"), "/C:/src");
  EXPECT_EQ(encode_path("a\x01\x7f%?|"), "a%01%7F%25%3F%7C");
}

TEST(HyperlinkFileUrl, RelativePathWithoutBaseIsTakenFromTheWorkingDirectory) {
  // The expected value reads the working directory at run time, so the test passes wherever it is
  // started.
  EXPECT_EQ(Hyperlinker().file_url("src/a.py", 2, std::nullopt), "file://" + encode_path(cwd() + "/src/a.py") + "#2");
}

TEST(HyperlinkFileUrl, HomeExpansion) {
  const char* old = std::getenv("HOME");
  // Copied before `setenv`, which may invalidate the pointer from `getenv`. After this, `old` only
  // tells whether HOME was set.
  const std::string saved = old ? old : "";
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(based().file_url("~/notes.md", std::nullopt, std::nullopt), "file:///home/u/notes.md");
  // Only "~/" stands for the home directory; "~user" is an ordinary name below the base.
  EXPECT_EQ(based().file_url("~user/x", std::nullopt, std::nullopt), "file:///base/~user/x");
  unsetenv("HOME");
  // Without HOME the tilde has nothing to expand to and is kept as a directory name.
  EXPECT_EQ(based().file_url("~/notes.md", std::nullopt, std::nullopt), "file:///base/~/notes.md");
  // If HOME was not set at the start, the `unsetenv` above has already restored that state.
  if (old) setenv("HOME", saved.c_str(), 1);
}

TEST(HyperlinkReference, Urls) {
  const Hyperlinker h = Hyperlinker().with_repository("https://git.example/org/app///");
  // Trailing slashes are cut so that appending "/issues/7" does not double them. A repository made
  // of slashes alone is left empty.
  EXPECT_EQ(h.repository(), "https://git.example/org/app");
  EXPECT_EQ(h.reference_url(std::nullopt, 7), "https://git.example/org/app/issues/7");
  EXPECT_EQ(h.reference_url("me/tool", 7), "https://git.example/me/tool/issues/7");
  EXPECT_EQ(Hyperlinker().with_repository("//").repository(), "");
  EXPECT_EQ(Hyperlinker().reference_url(std::nullopt, 1), std::nullopt);
  EXPECT_EQ(Hyperlinker::disabled().with_repository("https://x").reference_url(std::nullopt, 1), std::nullopt);
}

TEST(HyperlinkLocation, LabelAndLink) {
  vorn::Text t = based().location("a.py", 3, 4, vorn::Style());
  EXPECT_EQ(t.plain(), "a.py:3:4");
  ASSERT_EQ(t.spans().size(), 1u);
  EXPECT_EQ(*t.spans()[0].style.as_style()->link(), "file:///base/a.py#3");
  // A column means nothing without its line, so both are left out of the label.
  EXPECT_EQ(based().location("a.py", std::nullopt, 4, vorn::Style()).plain(), "a.py");
  // A disabled linker still writes the label with control characters made visible; only the link
  // span is missing.
  vorn::Text bare = Hyperlinker::disabled().location("a\x1b.py", 1, std::nullopt, vorn::Style());
  EXPECT_EQ(bare.plain(), "a\xe2\x90\x9b.py:1");
  EXPECT_TRUE(bare.spans().empty());
}

TEST(HyperlinkText, LinkedTextKeepsTheClosingParenthesis) {
  // Rendered, the whole URL is one linked run whose target ends with ")".
  vorn::Text t("read https://en.wikipedia.org/wiki/Rust_(programming_language) (or not)");
  Hyperlinker().link(t);
  ASSERT_EQ(t.spans().size(), 1u);
  EXPECT_EQ(t.plain().substr(t.spans()[0].start, t.spans()[0].end - t.spans()[0].start),
            "https://en.wikipedia.org/wiki/Rust_(programming_language)");
  // The text has 71 characters, so at width 120 it is not wrapped and the URL stays in one piece.
  const vorn::Console console = vorn::testing::make_console(120);
  // The URL may arrive in several segments, so the linked pieces are joined before the comparison.
  std::string linked;
  for (const vorn::Segment& seg : vorn::TextRenderable(t).vorn_render(console, console.options()))
    if (seg.style && seg.style->link()) {
      EXPECT_EQ(*seg.style->link(), "https://en.wikipedia.org/wiki/Rust_(programming_language)");
      linked += seg.text;
    }
  EXPECT_EQ(linked, "https://en.wikipedia.org/wiki/Rust_(programming_language)");
}

TEST(HyperlinkText, LinkSpansAndTextForm) {
  vorn::Text t("go https://a.example now");
  Hyperlinker().link(t);
  ASSERT_EQ(t.spans().size(), 1u);
  // The spans are byte offsets into the text: the URL begins after "go " at 3 and is 17 bytes
  // long, which gives 20.
  EXPECT_EQ(t.spans()[0].start, 3u);
  EXPECT_EQ(t.spans()[0].end, 20u);
  EXPECT_EQ(Hyperlinker().to_string(),
            "Hyperlinker { enabled: true, urls: true, paths: true, base_dir: None, editor: None, repository: None }");
  // A quote inside the base directory is escaped, so the quoted value stays unambiguous.
  EXPECT_EQ(Hyperlinker(false, true, true, std::string("/b\"q"), std::nullopt).to_string(),
            "Hyperlinker { enabled: false, urls: true, paths: true, base_dir: Some(\"/b\\\"q\"), editor: None, "
            "repository: None }");
}

}  // namespace
}  // namespace vorn_ext::diagnostic::hyperlink
