// The deps command through whole runs: metadata from a file, standard input
// or a fake cargo program that checks its arguments and environment; the
// tree, why-tree and diagram views; exact messages and statuses.
#include "vorn_cli/deps.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "test_support.h"
#include "vorn_cli/run_support.h"

namespace vorn_cli::deps_test {
namespace {

using testing::run_words;
using Words = std::vector<std::string>;

std::string fixture() { return vorn::testing::fixture_path("cli/deps/app.json"); }

class DepsRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("NO_COLOR");
    ::unsetenv("CARGO");
    ::setenv("COLUMNS", "80", 1);
    ::setenv("LINES", "25", 1);
    ::unsetenv("PYVORN_BATCH_TERMINAL");
    dir_ = ::testing::TempDir() + "vorn_deps_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_.data()), nullptr);
  }
  void TearDown() override { ::unsetenv("CARGO"); }

  // A fake cargo: records its arguments and the wrapper variables (set or
  // not, and their values) in `log`, writes `err` to standard error, then
  // prints the fixture unless told to fail.
  std::string fake_cargo(const std::string& body) {
    const std::string path = dir_ + "/cargo";
    std::ofstream(path) << "#!/bin/sh\n"
                        << "log=" << dir_ << "/log\n"
                        << "printf '%s\\n' \"$@\" > \"$log\"\n"
                        << "for v in RUSTC_WRAPPER CARGO_BUILD_RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER "
                           "CARGO_BUILD_RUSTC_WORKSPACE_WRAPPER; do\n"
                        << "  eval \"set=\\${$v+yes}\"; eval \"val=\\${$v}\"; echo \"$v=$set:$val\" >> \"$log\"\n"
                        << "done\n"
                        << "read -r line || echo 'stdin empty' >> \"$log\"\n"
                        << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string log() const { return vorn::testing::read_file(dir_ + "/log"); }

  std::string dir_;
};

const std::string WRAPPERS_EMPTY =
    "RUSTC_WRAPPER=yes:\nCARGO_BUILD_RUSTC_WRAPPER=yes:\nRUSTC_WORKSPACE_WRAPPER=yes:\n"
    "CARGO_BUILD_RUSTC_WORKSPACE_WRAPPER=yes:\nstdin empty\n";

TEST_F(DepsRuns, GoldenTreeFromAFileAndStandardInput) {
  auto r = run_words({"deps", "--metadata", fixture(), "--no-color"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  vorn::testing::expect_golden_file("cli/deps/app_tree.txt", r.out, false);
  r = run_words({"deps", "--metadata", "-", "--no-color"}, vorn::testing::read_file(fixture()));
  EXPECT_EQ(r.status, 0) << r.err;
  vorn::testing::expect_golden_file("cli/deps/app_tree.txt", r.out, false);
  r = run_words({"deps", "--metadata", fixture(), "--why", "alpha", "--no-color", "--depth", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "alpha v0.9.3 (duplicate)\n└── beta v0.4.1\n    └── app v0.1.0\nalpha v1.2.0 (duplicate)\n└── app v0.1.0\n");
  r = run_words({"deps", "--metadata", fixture(), "--graph", "--no-color"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (std::string_view box : {"app v0.1.0", "alpha v1.2.0", "alpha v0.9.3", "beta v0.4.1", "gamma v1.0.2", "build"})
    EXPECT_NE(r.out.find(box), std::string::npos) << box << "\n" << r.out;
  r = run_words({"deps", "--metadata", fixture(), "--graph", "--why", "gamma", "--no-color"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("gamma v1.0.2"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("alpha"), std::string::npos) << r.out;
}

TEST_F(DepsRuns, FailuresWithTheirStatuses) {
  const std::string missing = dir_ + "/none.json";
  const std::string no_deps = dir_ + "/nodeps.json";
  std::ofstream(no_deps) << R"({"packages":[],"workspace_members":[],"resolve":null})";
  const struct {
    Words words;
    std::string input;
    int status;
    std::string err;
  } cases[] = {
      {{"deps", "--metadata", fixture(), "Cargo.toml"}, "", 2,
       "vorn: give either --metadata FILE or a manifest, not both\n"},
      {{"deps", "--depth", "-1"}, "", 2, "vorn: --depth requires a number, got \"-1\" (try --help)\n"},
      {{"deps", "--depth"}, "", 2, "vorn: --depth requires a number (try --help)\n"},
      {{"deps", "--metadata"}, "", 2, "vorn: --metadata requires a FILE (try --help)\n"},
      {{"deps", "--why"}, "", 2, "vorn: --why requires a CRATE (try --help)\n"},
      {{"hex", "-", "--no-dev"}, "", 2, "vorn: --no-dev only has an effect with `vorn deps` (try --help)\n"},
      {{"deps", "--metadata", "-"}, "{", 4, ""},
      {{"deps", "--metadata", no_deps}, "", 4, "vorn: cargo metadata has no `resolve`: it was run with --no-deps\n"},
      {{"deps", "--metadata", fixture(), "--why", "zeta"}, "", 4, "vorn: no package \"zeta\" in the dependency graph\n"},
      {{"deps", "--metadata", fixture(), "--why", "beta", "--no-dev"}, "", 0, ""},
      {{"deps", "--metadata", fixture(), "--why", "gamma", "--no-dev"}, "", 0, ""},
  };
  for (const auto& c : cases) {
    const auto r = run_words(c.words, c.input);
    std::string shown;
    for (const std::string& w : c.words) shown += w + " ";
    EXPECT_EQ(r.status, c.status) << shown << r.err;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << shown;
    }
  }
  auto r = run_words({"deps", "--metadata", missing});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(r.err.starts_with("vorn: cannot read " + missing + ": ")) << r.err;
  r = run_words({"deps", "--metadata", "-"}, "{");
  EXPECT_TRUE(r.err.starts_with("vorn: not cargo metadata JSON: ")) << r.err;
}

// Names are outside input: one that is not UTF-8 (read from the file with
// U+FFFD in place of the bad byte) is found by the same word given raw on the
// command line, and one holding an at sign by its whole name.
TEST_F(DepsRuns, WhyFindsNamesAsTheGraphListsThem) {
  const std::string path = dir_ + "/odd.json";
  std::ofstream(path) << R"({"packages":[{"id":"r","name":"root","version":"0.1.0"},)"
                      << R"({"id":"b","name":"b)" << '\xff' << R"(","version":"1.0.0"},)"
                      << R"({"id":"a","name":"a@x","version":"2.0.0"}],"workspace_members":["r"],)"
                      << R"("resolve":{"nodes":[{"id":"r","deps":[{"pkg":"b"},{"pkg":"a"}]},)"
                      << R"({"id":"b","deps":[]},{"id":"a","deps":[]}]}})";
  auto r = run_words({"deps", "--metadata", path, "--no-color"});
  EXPECT_EQ(r.out, "root v0.1.0\n├── a@x v2.0.0 (path)\n└── b\xef\xbf\xbd v1.0.0 (path)\n"
                   "no crate is resolved at more than one version\n");
  const struct {
    std::string why, out;
  } cases[] = {
      {"b\xff", "b\xef\xbf\xbd v1.0.0 (path)\n└── root v0.1.0\n"},
      {"a@x", "a@x v2.0.0 (path)\n└── root v0.1.0\n"},
  };
  for (const auto& c : cases) {
    r = run_words({"deps", "--metadata", path, "--why", c.why, "--no-color"});
    EXPECT_EQ(r.status, 0) << c.why << r.err;
    EXPECT_EQ(r.out, c.out) << c.why;
  }
}

TEST_F(DepsRuns, ReachedOnlyThroughDevDependencies) {
  // tool is only a dev dependency of the root.
  const std::string path = dir_ + "/dev.json";
  std::ofstream(path) << R"({"packages":[{"id":"r","name":"r","version":"1"},{"id":"t","name":"tool","version":"2"}],)"
                      << R"("workspace_members":["r"],"resolve":{"root":"r","nodes":[)"
                      << R"({"id":"r","deps":[{"pkg":"t","dep_kinds":[{"kind":"dev"}]}]},{"id":"t","deps":[]}]}})";
  auto r = run_words({"deps", "--metadata", path, "--why", "tool", "--no-dev"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "vorn: tool is reached only through dev-dependencies (drop --no-dev)\n");
  r = run_words({"deps", "--metadata", path, "--why", "tool", "--no-color"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "tool v2 (path)\n└── r v1 [dev]\n");
  // A package no root reaches at all.
  std::ofstream(path) << R"({"packages":[{"id":"r","name":"r","version":"1"},{"id":"t","name":"tool","version":"2"}],)"
                      << R"("workspace_members":["r"],"resolve":{"root":"r","nodes":[]}})";
  r = run_words({"deps", "--metadata", path, "--why", "tool"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "vorn: tool is not reached from the roots through the dependency kinds chosen\n");
}

// Names and versions are outside input: in a diagram, as in the trees, a
// bidi override or isolate, a C1 control and a line feed are shown as
// visible escapes on the node's one line, never written to the terminal.
TEST_F(DepsRuns, DiagramLabelsKeepControlsInert) {
  const std::string path = dir_ + "/hostile.json";
  std::ofstream(path) << R"({"packages":[{"id":"r","name":"app\u202eevil","version":"1"},)"
                      << R"({"id":"a","name":"al\u009bpha\u2066x","version":"2\u001b[2J"}],"workspace_members":["r"],)"
                      << R"("resolve":{"root":"r","nodes":[{"id":"r","deps":[{"pkg":"a"}]},{"id":"a","deps":[]}]}})";
  for (const Words& extra : {Words{}, Words{"--why", "al\xc2\x9bpha\xe2\x81\xa6x"}}) {
    Words words = {"deps", "--metadata", path, "--graph", "--force-terminal", "--width", "200"};
    words.insert(words.end(), extra.begin(), extra.end());
    const auto r = run_words(words);
    EXPECT_EQ(r.status, 0) << r.err;
    for (std::string_view raw : {"\xe2\x80\xae", "\xe2\x81\xa6", "\xc2\x9b", "\x1b[2J"})
      EXPECT_EQ(r.out.find(raw), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("app\\u{202E}evil v1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("al\\u{009B}pha\\u{2066}x"), std::string::npos) << r.out;
  }
}

// Large inputs: a long chain with a duplicate at its end, whose --duplicates
// diagram marks every package on the way back up; a crate used by every
// package of a wide workspace, asked about with --why; and a metadata file
// larger than 64 MiB, read whole (cargo metadata has no size bound of its
// own). The chain and the workspace only need more edges than a diagram
// draws; their cost per package is measured by bench/cli_hostile_scaling.py.
TEST_F(DepsRuns, LargeMetadata) {
  constexpr int N = 5000;
  const std::string chain = dir_ + "/chain.json";
  {
    std::ofstream out(chain);
    out << R"({"packages":[)";
    for (int i = 0; i < N; ++i) out << fmt::format(R"({{"id":"p{}","name":"c{}","version":"1"}},)", i, i);
    out << fmt::format(R"({{"id":"d","name":"c{}","version":"2"}}],"workspace_members":["p0"],)", N - 1)
        << R"("resolve":{"root":"p0","nodes":[{"id":"p0","deps":[{"pkg":"p1"},{"pkg":"d"}]})";
    for (int i = 1; i + 1 < N; ++i) out << fmt::format(R"(,{{"id":"p{}","deps":[{{"pkg":"p{}"}}]}})", i, i + 1);
    out << "]}}";
  }
  auto r = run_words({"deps", "--metadata", chain, "--graph", "--duplicates", "--no-color"});
  // Every package of the chain leads to the duplicate: too many to draw.
  EXPECT_NE(r.out.find(fmt::format("it has {} edges", N)), std::string::npos) << r.out.substr(0, 300) << r.err;

  // A crate that every package of a wide workspace uses: its why-diagram
  // finds each edge's kinds without searching the crate's whole list of
  // dependents.
  constexpr int WIDE = 5000;
  const std::string star = dir_ + "/star.json";
  {
    std::ofstream out(star);
    out << R"({"packages":[{"id":"r","name":"root","version":"1"},{"id":"c","name":"libc","version":"1"})";
    for (int i = 0; i < WIDE; ++i) out << fmt::format(R"(,{{"id":"p{}","name":"p{}","version":"1"}})", i, i);
    out << R"(],"workspace_members":["r"],"resolve":{"root":"r","nodes":[{"id":"r","deps":[)";
    for (int i = 0; i < WIDE; ++i) out << fmt::format(R"({}{{"pkg":"p{}"}})", i ? "," : "", i);
    out << "]}";
    for (int i = 0; i < WIDE; ++i) out << fmt::format(R"(,{{"id":"p{}","deps":[{{"pkg":"c"}}]}})", i);
    out << "]}}";
  }
  r = run_words({"deps", "--metadata", star, "--why", "libc", "--graph", "--no-color"});
  EXPECT_NE(r.out.find(fmt::format("it has {} edges", 2 * WIDE)), std::string::npos) << r.out.substr(0, 300) << r.err;

  const std::string big = dir_ + "/big.json";
  {
    std::ofstream out(big);
    out << vorn::testing::read_file(fixture());
    const std::string blanks(1 << 20, ' ');
    for (int i = 0; i < 65; ++i) out << blanks;
  }
  r = run_words({"deps", "--metadata", big, "--no-color"});
  EXPECT_EQ(r.status, 0) << r.err;
  vorn::testing::expect_golden_file("cli/deps/app_tree.txt", r.out, false);
}

TEST_F(DepsRuns, RunsCargoWithItsArgumentsAndNoWrappers) {
  ::setenv("RUSTC_WRAPPER", "sccache", 1);
  ::setenv("CARGO_BUILD_RUSTC_WORKSPACE_WRAPPER", "x", 1);
  ::setenv("CARGO", fake_cargo("cat '" + fixture() + "'").c_str(), 1);
  auto r = run_words({"deps", "--no-color"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(log(), "metadata\n--format-version\n1\n" + WRAPPERS_EMPTY);
  vorn::testing::expect_golden_file("cli/deps/app_tree.txt", r.out, false);
  r = run_words({"deps", dir_, "--no-color"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(log(), "metadata\n--format-version\n1\n--manifest-path\n" + dir_ + "/Cargo.toml\n" + WRAPPERS_EMPTY);
  r = run_words({"deps", "sub/Cargo.toml", "--no-color"});
  EXPECT_EQ(log(), "metadata\n--format-version\n1\n--manifest-path\nsub/Cargo.toml\n" + WRAPPERS_EMPTY);
  ::unsetenv("RUSTC_WRAPPER");
  ::unsetenv("CARGO_BUILD_RUSTC_WORKSPACE_WRAPPER");

  const struct {
    std::string body, err;
  } failing[] = {
      {"printf '\\n  \\n' >&2; exit 101", "vorn: cargo metadata failed: no output\n"},
      {"printf '\\n  error: could not find `Cargo.toml`  \\r\\nmore\\n' >&2; exit 101",
       "vorn: cargo metadata failed: error: could not find `Cargo.toml`\n"},
      {"kill -9 $$", "vorn: cargo metadata failed: no output\n"},
      {"printf '\\377\\n'", "vorn: cargo metadata wrote invalid UTF-8\n"},
      {"echo '{}'", "vorn: not cargo metadata: no `packages`\n"},
  };
  for (const auto& f : failing) {
    ::setenv("CARGO", fake_cargo(f.body).c_str(), 1);
    r = run_words({"deps"});
    EXPECT_EQ(r.status, f.err.find("not cargo metadata:") != std::string::npos ? 4 : 3) << f.body;
    EXPECT_EQ(r.err, f.err) << f.body;
  }
  ::setenv("CARGO", (dir_ + "/no-such-cargo").c_str(), 1);
  r = run_words({"deps"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "vorn: cannot run cargo metadata: No such file or directory (or pass --metadata FILE)\n");
  ::setenv("CARGO", "", 1);
  r = run_words({"deps"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(r.err.starts_with("vorn: cannot run cargo metadata: ")) << r.err;
}

// The cargo on PATH, when there is one, on a committed workspace of path
// dependencies only (copied, since cargo writes its lock file), offline.
TEST_F(DepsRuns, RealCargoOnAPathWorkspace) {
  std::string cargo;
  for (std::string_view rest = std::getenv("PATH") ? std::getenv("PATH") : ""; cargo.empty() && !rest.empty();) {
    const std::size_t cut = rest.find(':');
    const std::string candidate = std::string(rest.substr(0, cut)) + "/cargo";
    if (::access(candidate.c_str(), X_OK) == 0) cargo = candidate;
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  if (cargo.empty()) GTEST_SKIP() << "no cargo on PATH";
  const std::string copy = dir_ + "/workspace";
  const std::string command = "cp -r '" + vorn::testing::fixture_path("cli/deps/workspace") + "' '" + copy + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ::setenv("CARGO_NET_OFFLINE", "true", 1);
  const auto r = run_words({"deps", copy, "--no-color"});
  ::unsetenv("CARGO_NET_OFFLINE");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "app v0.1.0\n├── util v0.2.0\n├── [build-dependencies]\n│   └── helper v1.0.0\n└── [dev-dependencies]\n"
            "    └── util v0.2.0\nhelper v1.0.0\nutil v0.2.0\nno crate is resolved at more than one version\n");
}

}  // namespace
}  // namespace vorn_cli::deps_test
