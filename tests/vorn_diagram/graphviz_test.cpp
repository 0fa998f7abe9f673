/*
 * Runs render_svg() against small shell scripts in place of Graphviz, so that each test decides
 * the exit status, signal, output size or delay it needs. stub() writes such a script and with()
 * puts its path into the options. The scripts need a POSIX shell and a temporary folder from which
 * programs may run. Only the last test uses an installed Graphviz, and it is skipped where there
 * is none.
 */
#include "vorn_diagram/graphviz.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace vorn_diagram::graphviz {
namespace {

// A stub program: a shell script in the test's scratch folder.
std::string stub(const std::string& name, const std::string& body) {
  const std::string path = ::testing::TempDir() + "vorn_gv_" + name;
  // The unnamed stream is closed at the end of this statement, so the script is complete on disk
  // before anything tries to run it.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  // A new file has no execute permission, and without it the script could not be started.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

GraphvizOptions with(const std::string& program) {
  GraphvizOptions o;
  o.program = program;
  return o;
}

// The first case expects the first line of the error output that is not blank, trimmed and without
// its escape character; it relies on the shell's `echo` expanding backslash escapes. In "killed"
// the script sends the signal to itself through `$$`. In "utf8" the program succeeds, but its
// bytes 0xFF and 0xFE never occur in UTF-8, so the kind is Io and not Failed.
TEST(Graphviz, Failures) {
  struct Case {
    const char* name;
    std::string body;
    GraphvizError::Kind kind;
    std::string message;
  } cases[] = {
      {"stderr", "echo '\\n  first line\\033[31m ' >&2; echo second >&2; exit 1", GraphvizError::Kind::Failed,
       "Graphviz failed: first line[31m (exit status: 1)"},
      {"silent", "exit 3", GraphvizError::Kind::Failed, "Graphviz failed: no output (exit status: 3)"},
      {"killed", "kill -9 $$", GraphvizError::Kind::Failed, "Graphviz failed: no output (signal: 9 (SIGKILL))"},
      {"utf8", "printf '\\377\\376'", GraphvizError::Kind::Io, "Graphviz could not run: the SVG is not UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = render_svg("digraph {}", with(stub(c.name, c.body)));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
  auto missing = render_svg("digraph {}", with("vorn-no-such-program"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "`vorn-no-such-program` is not installed");
}

TEST(Graphviz, InputLimitStartsNothing) {
  const std::string marker = ::testing::TempDir() + "vorn_gv_started";
  // A marker left by an earlier run would look as if the program had been started.
  std::filesystem::remove(marker);
  const std::string program = stub("marker", "touch " + marker + "; cat > /dev/null");
  auto r = render_svg(std::string(262145, ' '), with(program));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the graph is 262145 bytes, more than Graphviz's 262144");
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The limit itself, 256 * 1024 = 262144 bytes, is still accepted, and `wc -c` reports that all
  // of them arrived.
  auto sent = render_svg(std::string(262144, ' '), with(stub("count", "wc -c")));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent.value(), "262144\n");
}

TEST(Graphviz, OutputWithoutReadingInputAndEmpty) {
  auto empty = render_svg("digraph {}", with(stub("empty", "exit 0")));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.value(), "");
  // Exits without reading a large input: the writer's broken pipe is ignored.
  auto ignoring = render_svg(std::string(200000, 'x'), with(stub("ignoring", "echo '<svg/>'")));
  ASSERT_TRUE(ignoring);
  EXPECT_EQ(ignoring.value(), "<svg/>\n");
}

TEST(Graphviz, OutputLimit) {
  GraphvizOptions o = with(stub("big", "head -c \"$N\" /dev/zero | tr '\\0' a"));
  // The script inherits N from this process and writes that many bytes. The limit is 16 * 1024 *
  // 1024 = 16777216, so one byte more is refused and the exact size passes.
  setenv("N", "16777217", 1);
  auto over = render_svg("x", o);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "Graphviz wrote more than 16777216 bytes");
  setenv("N", "16777216", 1);
  auto exact = render_svg("x", o);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), 16777216u);
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // follow.
  unsetenv("N");
}

TEST(Graphviz, TimeoutKillsAfterItAndNeverBefore) {
  // With `exec` the shell is replaced by `sleep`, so killing the started process ends the sleep
  // itself and leaves no child holding the output pipe open.
  GraphvizOptions o = with(stub("sleepy", "exec sleep 30"));
  o.timeout = std::chrono::milliseconds(200);
  // A steady clock is not moved by changes to the system time, which could upset both bounds
  // below.
  const auto start = std::chrono::steady_clock::now();
  auto r = render_svg("x", o);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Graphviz did not finish within 0.2 s");
  EXPECT_GE(took, std::chrono::milliseconds(200));
  EXPECT_LT(took, std::chrono::seconds(10));  // not the 30 s of the command
  EXPECT_EQ(GraphvizError::timed_out(std::chrono::seconds(20)).message(), "Graphviz did not finish within 20 s");
  EXPECT_EQ(GraphvizError::timed_out(std::chrono::milliseconds(2500)).message(),
            "Graphviz did not finish within 2.5 s");
}

TEST(Graphviz, RealGraphvizReadsNoLocalFileNamedByTheGraph) {
  if (!std::filesystem::exists("/usr/bin/dot")) GTEST_SKIP() << "graphviz is not installed";
  // A 1x1 PNG, which an unrestricted Graphviz links into its SVG by path.
  static const unsigned char PNG[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
      0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xc9,
      0xfe, 0x92, 0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  const std::string image = ::testing::TempDir() + "vorn_gv_secret.png";
  std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(PNG), sizeof PNG);
  // The path is absolute and the file exists, so a missing image cannot be the reason why the path
  // is absent from the SVG.
  auto svg = render_svg("digraph { a [image=\"" + image + "\" label=\"x\"]; b -> a }");
  ASSERT_TRUE(svg) << svg.error().message();
  // The graph must still be drawn; only the reference to the image is left out.
  EXPECT_NE(svg->find("<svg"), std::string::npos);
  EXPECT_EQ(svg->find(image), std::string::npos);
}

}  // namespace
}  // namespace vorn_diagram::graphviz
