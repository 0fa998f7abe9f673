// The data inspector of --inspect through whole runs: reading, the document
// pipeline, and each of its views.
#include "vorn_cli/inspect_build.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "test_support.h"
#include "vorn_cli/inspect.h"
#include "vorn_cli/run_support.h"

namespace vorn_cli::inspect_test {
namespace {

using Words = std::vector<std::string>;
using testing::run_words;

class Inspect : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("NO_COLOR");
    ::setenv("COLUMNS", "80", 1);
    ::setenv("LINES", "25", 1);
    ::unsetenv("PYVORN_BATCH_TERMINAL");
  }
  std::string file(const std::string& name, const std::string& content) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << content;
    made_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const std::string& p : made_) ::unlink(p.c_str());
  }

 private:
  std::vector<std::string> made_;
};

TEST_F(Inspect, ReadingFailures) {
  std::string deep(20000, '[');
  deep += std::string(20000, ']');
  struct Case { Words argv; std::string input; std::string err; };
  const Case cases[] = {
      {{"--inspect", "-"}, "", "vorn: cannot detect the format of <stdin>; pass --format json, yaml, toml, xml, ini or env\n"},
      {{"--inspect", "--format", "json", "-"}, "{\"a\": }", "vorn: <stdin>:1:7: invalid json: "},
      {{"--inspect", "--format", "json", "-"}, deep, "vorn: <stdin>:1:"},
      {{"--inspect", "--select", "$[", "--format", "json", "-"}, "{}", "vorn: invalid --select expression: "},
      {{"--inspect", "--filter", "$[", "--format", "json", "-"}, "{}", "vorn: invalid --filter expression: "},
      {{"--inspect", "--compare", "/no/such/file.json", "--format", "json", "-"}, "{}",
       "vorn: cannot read /no/such/file.json: "},
  };
  for (const Case& c : cases) {
    const auto r = run_words(c.argv, c.input);
    EXPECT_EQ(r.status, 4) << c.argv[1] << "\n" << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
  }
  const auto r = run_words({"--inspect", "--format", "json", "-"}, deep);
  EXPECT_NE(r.err.find("json too deeply nested to read"), std::string::npos) << r.err;
}

TEST_F(Inspect, ViewsOfADocument) {
  const std::string json = file("data/c.json", "");
  std::system(("mkdir -p " + ::testing::TempDir() + "data").c_str());
  std::ofstream(json) << R"({"name": "vorn", "db": {"password": "hunter2", "port": 5432}, "tags": ["a", "Needle"]})";
  // The tree, labelled with the last component of the name.
  auto r = run_words({"--inspect", "--no-color", json});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("c.json", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("5432"), std::string::npos);
  // --redact masks secret keys; --select narrows.
  r = run_words({"--inspect", "--redact", "--no-color", json});
  EXPECT_EQ(r.out.find("hunter2"), std::string::npos) << r.out;
  r = run_words({"--inspect", "--select", "$.db", "--no-color", json});
  EXPECT_EQ(r.out.find("vorn"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("5432"), std::string::npos) << r.out;
  // --flatten shows the transformed document: --select and --redact apply.
  r = run_words({"--inspect", "--flatten", "--select", "$.db", "--redact", "--no-color", json});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("hunter2"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("name"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("port"), std::string::npos) << r.out;
  // --find is case-insensitive.
  r = run_words({"--inspect", "--find", "needle", "--no-color", json});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Needle"), std::string::npos) << r.out;
  // --compare: the resource is the old side, the other file is read in the
  // first one's format when its name says none.
  const std::string other = file("other.txt", R"({"name": "vorn", "db": {"password": "hunter2", "port": 6543}, "tags": ["a", "Needle"]})");
  r = run_words({"--inspect", "--compare", other, "--no-color", json});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("5432"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("6543"), std::string::npos) << r.out;
  r = run_words({"--inspect", "--compare", other, "--select", "$.tags", "--no-color", json});
  EXPECT_NE(r.out.find("No differences"), std::string::npos) << r.out;
  ::unlink(json.c_str());
}

TEST_F(Inspect, ConfigurationFilesAsTables) {
  const std::string ini = file("settings.ini", "[server]\nhost = example.org ; the host\nport = 80\n");
  const auto table = run_words({"--inspect", "--no-color", ini});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("the host"), std::string::npos) << table.out;
  EXPECT_EQ(run_words({"--inspect", "--show-paths", "--no-color", ini}).out, table.out);
  const auto tree = run_words({"--inspect", "--max-depth", "3", "--no-color", ini});
  EXPECT_NE(tree.out, table.out);
  EXPECT_EQ(tree.out.rfind("settings.ini", 0), 0u) << tree.out;
}

}  // namespace
}  // namespace vorn_cli::inspect_test
