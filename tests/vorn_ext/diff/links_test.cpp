/*
 * Checks how URLs are built from templates, made inert or taken from a Hyperlinker, and how
 * KeepFiles filters a patch by path. The URL tests mostly compare whole strings, which pins both
 * the order of substitution and the escaping. The filter tests build a patch from old and new path
 * pairs, apply the filter and compare the display paths left, in order.
 */
#include "vorn_ext/diff/links.h"

#include <gtest/gtest.h>

#include "vorn_ext/diff/transform.h"

namespace vorn_ext::diff {
namespace {

TEST(TemplateLinks, FillsPathLineAndVariables) {
  TemplateLinks t;
  t.line_template = "https://host/{repo}/blob/{path}#L{line}";
  t.vars = {{"repo", "o/r"}};
  EXPECT_EQ(t.line_url("src/a b.py", 12), "https://host/o/r/blob/src/a%20b.py#L12");
  // With no file template set there is no file URL; the line template does not stand in for it.
  EXPECT_EQ(t.file_url("x"), std::nullopt);
  t.file_template = "f/{path}?at={line}&{other}";
  // A file URL has no line number, so {line} stays as text unless a variable has that name, as
  // does the unknown {other}.
  EXPECT_EQ(t.file_url("\xC3\xA9"), "f/%C3%A9?at={line}&{other}");
  // A path cannot inject a placeholder: its braces are encoded first.
  EXPECT_EQ(t.line_url("{line}%#?", 3), "https://host/o/r/blob/%7Bline%7D%25%23%3F#L3");
  t.vars["line"] = "L";
  EXPECT_EQ(t.file_url("p"), "f/p?at=L&{other}");
  // Later variables fill placeholders that earlier values brought in.
  TemplateLinks chain;
  chain.line_template = "{a}";
  chain.vars = {{"a", "{b}"}, {"b", "done"}};
  EXPECT_EQ(chain.line_url("", 1), "done");
}

TEST(InertUrl, EscapesControlsOnly) {
  EXPECT_EQ(inert_url("https://x/\x1b]8;;y"), "https://x/%1B]8;;y");
  // The literal is split because "c" is a hex digit and would otherwise extend the \x85 escape.
  EXPECT_EQ(inert_url("a\tb\xC2\x85" "c\x7F"), "a%09b%C2%85c%7F");
  EXPECT_EQ(inert_url("https://x/caf\xC3\xA9"), "https://x/caf\xC3\xA9");
}

TEST(HyperlinkerLinks, FollowsTheHyperlinker) {
  diagnostic::hyperlink::Hyperlinker on;
  HyperlinkerLinks links(on);
  ASSERT_TRUE(links.line_url("/tmp/a.txt", 3).has_value());
  EXPECT_NE(links.line_url("/tmp/a.txt", 3)->find("#3"), std::string::npos);
}

Patch files(std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> paths) {
  Patch p;
  for (auto& [o, n] : paths) {
    FilePatch f;
    f.old_path = o;
    f.new_path = n;
    p.files.push_back(f);
  }
  return p;
}

std::vector<std::string> kept(const KeepFiles& k, Patch p) {
  std::vector<std::string> out;
  const Patch result = k.apply(std::move(p)).value();
  for (const FilePatch& f : result.files) out.push_back(f.display_path());
  return out;
}

TEST(KeepFiles, MatchesOldThenNewPaths) {
  const Patch p = files({{"src/main.py", "src/main.py"}, {"README.md", "README.md"}, {"docs/a.md", "docs/a.md"}});
  EXPECT_EQ(kept(KeepFiles({"SRC/", "readme"}), p), (std::vector<std::string>{"src/main.py", "README.md"}));
  // A glob has to match to the end of the path, and its * crosses slashes.
  EXPECT_EQ(kept(KeepFiles({"*.py"}), files({{"src/main.py", "src/main.py"}, {"src/main.py.orig", "x.orig"}})),
            std::vector<std::string>{"src/main.py"});
  // ? takes exactly one character, and src/a.py fails because the glob is not tried on the base
  // name alone.
  EXPECT_EQ(kept(KeepFiles({"?.py"}), files({{"a.py", "a.py"}, {"ab.py", "ab.py"}, {"src/a.py", "src/a.py"}})),
            std::vector<std::string>{"a.py"});
  // old.c matches by its old path but is listed as new.c; the file with neither path is dropped.
  EXPECT_EQ(kept(KeepFiles({"old"}), files({{"old.c", "new.c"}, {"gone.c", std::nullopt}, {std::nullopt, "old2"},
                                            {std::nullopt, std::nullopt}})),
            (std::vector<std::string>{"new.c", "old2"}));
  EXPECT_EQ(kept(KeepFiles({"gone"}), files({{"gone.c", std::nullopt}})), std::vector<std::string>{"gone.c"});
  EXPECT_TRUE(kept(KeepFiles(std::vector<std::string>{}), p).empty());
  // Full Unicode lower-casing.
  EXPECT_EQ(kept(KeepFiles({"\xC3\x89T\xC3\x89"}), files({{"\xC3\xA9t\xC3\xA9.txt", "x"}})), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace vorn_ext::diff
