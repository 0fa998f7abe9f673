// The edit script of the text diff and the threshold gate.
#include "vorn_cli/text_diff.h"

#include <gtest/gtest.h>

#include "vorn_cli/tools.h"

namespace vorn_cli {
namespace {

using tools::DiffLine;

// The script as one line of "=x", "-x", "+x" items.
std::string script(std::string_view before, std::string_view after) {
  std::string out;
  for (const DiffLine& l : tools::diff_lines(before, after)) {
    out += l.kind == DiffLine::Kind::Same ? '=' : l.kind == DiffLine::Kind::Removed ? '-' : '+';
    out += l.text;
    out += ' ';
  }
  return out;
}

TEST(TextDiff, ShortestEditScripts) {
  EXPECT_EQ(script("a\nb\nc\n", "a\nb\nc\n"), "=a =b =c ");
  EXPECT_EQ(script("a\nb\nc\n", "a\nx\nc\n"), "=a -b +x =c ");
  EXPECT_EQ(script("", "a\n"), "+a ");
  EXPECT_EQ(script("a\n", ""), "-a ");
  EXPECT_EQ(script("a\nb\nc\nd\n", "b\nc\nd\ne\n"), "-a =b =c =d +e ");
  EXPECT_EQ(script("x\na\ny\nb\n", "a\nz\nb\n"), "-x =a -y +z =b ");
}

TEST(TextDiff, LineNumbersFollowEachSide) {
  const auto lines = tools::diff_lines("a\nb\n", "b\nc\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].old_number, 1u);
  EXPECT_EQ(lines[1].old_number, 2u);
  EXPECT_EQ(lines[1].new_number, 1u);
  EXPECT_EQ(lines[2].new_number, 2u);
}

TEST(TextDiff, ManyDifferencesStayBounded) {
  std::string before, after;
  for (int i = 0; i < 20000; ++i) {
    before += "a" + std::to_string(i) + "\n";
    after += "b" + std::to_string(i) + "\n";
  }
  const auto lines = tools::diff_lines(before, after);
  EXPECT_EQ(lines.size(), 40000u);
}

TEST(TextDiff, ThresholdReadAtOneDecimal) {
  EXPECT_FALSE(diff_threshold_exceeded(5.04, 5.0f));
  EXPECT_TRUE(diff_threshold_exceeded(5.06, 5.0f));
  EXPECT_TRUE(diff_threshold_exceeded(0.05, 0.0f));
  EXPECT_FALSE(diff_threshold_exceeded(0.0, 0.0f));
}

TEST(TextDiff, PatchChecks) {
  tools::ToolOptions options;
  auto not_patch = tools::text_diff(options, {"x.patch"}, {"diff --git a/x b/x\nhello\n"}, std::nullopt, true);
  ASSERT_FALSE(not_patch);
  EXPECT_EQ(not_patch.error(), "x.patch: not a unified diff (line 2: hello); give two files to compare");
  auto patch = tools::text_diff(options, {"p"}, {"--- a\n+++ b\n@@ -1 +1 @@\n-x\n+y\n"}, 40.0f, true);
  ASSERT_TRUE(patch) << patch.error();
  EXPECT_DOUBLE_EQ(patch->changed_percent, 100.0);
  EXPECT_TRUE(patch->exceeded);
}

}  // namespace
}  // namespace vorn_cli
