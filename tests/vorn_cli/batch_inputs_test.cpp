// Batch inputs, destinations and the words of batch workers.
#include "vorn_cli/batch_inputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "vorn_cli/args.h"
#include "vorn_cli/options.h"
#include "vorn_cli/worker.h"

namespace vorn_cli {
namespace {

// Checks how batch words become a list of input files, how output names are proposed and made
// unique, and which words are handed on to a worker. Tests that touch the disk run inside a fresh
// temporary directory that becomes the working directory, so their relative paths are part of what
// is checked. TearDown goes back to the saved directory before deleting the temporary one.
// Expansion, naming and collision handling are tested separately; the set of planned names is what
// links successive destination calls.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array rather than a literal pointer, since mkdtemp fills in the X characters in
    // place.
    char name[] = "/tmp/vorn_batch_XXXXXX";
    root_ = ::mkdtemp(name);
    // Saved before the chdir below; getcwd allocates the buffer here, which is why TearDown
    // releases it with free.
    saved_ = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(root_.c_str()), 0);
  }
  void TearDown() override {
    (void)!::chdir(saved_);
    std::free(saved_);
    (void)!std::system(("rm -rf " + root_).c_str());
  }
  // The temporary stream closes at the end of the statement, so the file is complete when the call
  // returns.
  static void touch(const std::string& path) { std::ofstream(path) << "x"; }
  std::string root_;
  char* saved_ = nullptr;
};

using Names = std::vector<std::string>;

// A wildcard "?" takes one character, whether a two-byte "é" or a lone byte that isn't UTF-8.
// Matching is case-sensitive, "*" also matches a leading dot, and "a*b*c" on "aXbYbc" shows that
// the last star must stretch over "Yb" for the final c to fit.
TEST(Glob, MatchesUnits) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"a?c", "abc", true}, {"a?c", "ac", false},    {"a?c", "abbc", false}, {"*", ".hidden", true},
      {"A*", "apple", false}, {"*.md", "x.md", true}, {"*.md", "x.mdx", false}, {"a*b*c", "aXbYbc", true},
      {"?", "é", true},      {"?", "\xff", true},     {"\xff*", "\xff" "a", true}, {"*x", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(glob_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// Duplicates are found by spelling, not by file: the repeated "a.md" collapses, while "./a.md"
// stays as a second entry and sorts first because "." comes before "a".
TEST_F(TempDir, ExpansionSortsDedupesAndScans) {
  touch("b.md");
  touch("a.md");
  ::mkdir("docs", 0755);
  ::mkdir("docs/sub", 0755);
  touch("docs/one.md");
  touch("docs/.hidden");
  touch("docs/sub/two.txt");
  // The link target is relative to docs, so it points to the a.md one level up.
  ASSERT_EQ(::symlink("../a.md", "docs/link.md"), 0);
  const Names words = {"b.md", "a.md", "a.md", "./a.md"};
  EXPECT_EQ(*expand_batch_resources(words), (Names{"./a.md", "a.md", "b.md"}));
  const Names tree = {"docs"};
  // The directory scan descends into sub and takes hidden files, but leaves out the symbolic link.
  EXPECT_EQ(*expand_batch_resources(tree), (Names{"docs/.hidden", "docs/one.md", "docs/sub/two.txt"}));
  const Names glob = {"*.md"};
  // A glob without a directory part yields names with "./" in front.
  EXPECT_EQ(*expand_batch_resources(glob), (Names{"./a.md", "./b.md"}));
  const Names linked = {"docs/*.md"};
  // Unlike the scan above, a glob does return the symbolic link it matches.
  EXPECT_EQ(*expand_batch_resources(linked), (Names{"docs/link.md", "docs/one.md"}));
}

TEST_F(TempDir, NamesThatAreNotUtf8TravelEscaped) {
  touch("\xff.md");
  const Names glob = {"*.md"};
  auto got = expand_batch_resources(glob);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  // A leading NUL marks an escaped name. No real path can contain that byte, so it can't be
  // confused with an ordinary name; fs_path() turns the escaped form back into the raw bytes.
  EXPECT_EQ((*got)[0].front(), '\0');
  EXPECT_EQ(fs_path((*got)[0]), "./\xff.md");
  // A word carrying raw bytes globs its own directory's names by units.
  ::mkdir("d\xfe", 0755);
  touch("d\xfe/x\xfe.md");
  const std::vector<std::string> raw = {std::string("d\xfe/*\xfe.md")};
  // Raw command-line bytes have to pass through remember_raw_args() first, and the words it
  // returns are the ones to expand.
  const Names words = remember_raw_args(raw);
  auto matched = expand_batch_resources(words);
  ASSERT_TRUE(matched) << matched.error();
  ASSERT_EQ(matched->size(), 1u);
  EXPECT_EQ(fs_path((*matched)[0]), "d\xfe/x\xfe.md");
}

TEST_F(TempDir, ExpansionErrors) {
  ::mkdir("empty", 0755);
  // A named pipe exists on disk but is neither a regular file nor a directory, like /dev/null in
  // the cases below.
  ASSERT_EQ(::mkfifo("pipe.md", 0600), 0);
  touch("a.md");
  struct Case {
    Names words;
    std::string message;
  };
  // One word is enough to refuse the list, as the valid "a.md" beside "-" shows, and the URL
  // scheme is recognised in capitals. The glob with a star in a middle segment is refused for its
  // form, although docs doesn't exist here. An empty directory and a glob without matches end in
  // the same message.
  const Case cases[] = {
      {{"a.md", "-"}, "batch resources must be local files or directories"},
      {{"HTTPS://example.org/x"}, "batch resources must be local files or directories"},
      {{"nope.md"}, "batch resource does not exist: nope.md"},
      {{"/dev/null"}, "batch resource is not a file or directory: /dev/null"},
      {{"pipe.md"}, "batch resource is not a file or directory: pipe.md"},
      {{"docs/*/x.md"}, "batch glob \"docs/*/x.md\" may only use * and ? in the final path segment"},
      {{"empty"}, "batch plan contains no files"},
      {{"*.none"}, "batch plan contains no files"},
  };
  for (const Case& c : cases) {
    auto got = expand_batch_resources(c.words);
    ASSERT_FALSE(got) << c.message;
    EXPECT_EQ(got.error(), c.message);
  }
  batch::interrupted() = true;
  const Names ok = {"a.md"};
  EXPECT_EQ(expand_batch_resources(ok).error(), "batch interrupted");
  // The flag outlives the test, so it has to be cleared or later expansions in this process would
  // report an interruption too.
  batch::interrupted() = false;
}

TEST_F(TempDir, ExportPaths) {
  ::mkdir("out", 0755);
  ::mkdir("site", 0755);
  EXPECT_EQ(batch_export_path(std::nullopt, "a.md", 0, 2), std::nullopt);
  // With a single input the path is used as written, even though site is an existing directory.
  EXPECT_EQ(batch_export_path(std::string("site"), "a.md", 0, 1), "site");
  // With several inputs the file name gives only its directory and extension: the stem comes from
  // x/a.md, so out.html turns into a.html.
  EXPECT_EQ(batch_export_path(std::string("dir/out.html"), "x/a.md", 0, 2), "dir/a.html");
  // Without an extension the input's index is added instead. A path that doesn't exist puts the
  // file beside it, while the existing directory out in the next case receives it.
  EXPECT_EQ(batch_export_path(std::string("plain"), "b.md", 1, 2), "b-1");
  EXPECT_EQ(batch_export_path(std::string("out"), "a.md", 0, 2), "out/a-0");
  // An input ending in ".." has no usable stem, so the name falls back to "output".
  EXPECT_EQ(batch_export_path(std::string("page.svg"), "x/..", 3, 4), "output.svg");
}

TEST_F(TempDir, CollisionPolicies) {
  touch("page.html");
  Cli cli;
  std::set<std::string> planned;
  // The default policy refuses a name already on disk as an input error, whereas a name taken by
  // an earlier input of the same plan is a usage error.
  auto refused = resolve_destination(cli, "page.html", planned);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().cls, ExitClass::Input);
  EXPECT_EQ(refused.error().message, "refusing to overwrite existing output: page.html (use --overwrite)");
  // A successful call records the name in planned, which is what makes the identical call below
  // collide.
  EXPECT_EQ(*resolve_destination(cli, "a.html", planned), "a.html");
  auto twice = resolve_destination(cli, "a.html", planned);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().cls, ExitClass::Usage);
  EXPECT_EQ(twice.error().message, "batch output collision: a.html");

  // Overwrite replaces files on disk but never lets two inputs share one.
  Cli over;
  over.collision = Collision::Overwrite;
  over.overwrite = true;
  std::set<std::string> planned_over;
  EXPECT_EQ(*resolve_destination(over, "page.html", planned_over), "page.html");
  auto shared = resolve_destination(over, "page.html", planned_over);
  ASSERT_FALSE(shared);
  EXPECT_EQ(shared.error().message, "batch output collision: page.html");

  Cli suffix;
  suffix.collision = Collision::Suffix;
  // page.html is on disk and page-2.html is already planned, so the first free number is 3.
  std::set<std::string> planned_suffix{"page-2.html"};
  EXPECT_EQ(*resolve_destination(suffix, "page.html", planned_suffix), "page-3.html");
  EXPECT_EQ(*resolve_destination(suffix, "notes", planned_suffix), "notes");
  EXPECT_EQ(*resolve_destination(suffix, "notes", planned_suffix), "notes-2");
}

// Many inputs with one stem (every package's __init__.py, README.md) each
// take the next free number, and the search for it resumes where the last
// one ended instead of starting again at 2: the names are the same as a
// fresh search gives (bench/batch_bench.cpp measures the cost per input).
TEST_F(TempDir, SuffixCountersGiveTheSameNames) {
  touch("README-4.html");
  Cli suffix;
  suffix.collision = Collision::Suffix;
  // README-3.html is proposed outright between two numbered names, and README-4.html is on disk.
  // The next README.html therefore has to pass over 3 and 4 and lands on 5.
  const char* proposals[] = {"README.html", "README.html", "README-3.html", "README.html", "notes", "README.html",
                             "notes"};
  std::set<std::string> fresh_planned, resumed_planned;
  SuffixCounters counters;
  Names fresh, resumed;
  for (const char* p : proposals) {
    fresh.push_back(*resolve_destination(suffix, p, fresh_planned));
    // The counters are an optional last argument and belong with one planned set; fresh and
    // resumed runs keep separate sets so neither sees the other's names.
    resumed.push_back(*resolve_destination(suffix, p, resumed_planned, &counters));
  }
  EXPECT_EQ(fresh, (Names{"README.html", "README-2.html", "README-3.html", "README-5.html", "notes",
                          "README-6.html", "notes-2"}));
  EXPECT_EQ(resumed, fresh);

  // Inputs of one stem: a search from 2 each time made checks with the
  // square of the inputs; resumed searches make one or two each.
  SuffixCounters resumed_counters;
  std::set<std::string> planned;
  std::string last;
  // The first round gets page.html itself and numbering starts at 2, so round 5000 gets
  // page-5000.html. The set's size then proves that no name was given twice.
  for (int i = 0; i < 5000; ++i) last = *resolve_destination(suffix, "page.html", planned, &resumed_counters);
  EXPECT_EQ(last, "page-5000.html");
  EXPECT_EQ(planned.size(), 5000u);
}

// Each directory or glob resource appends to the one list; handing the whole
// list back for every resource copied it once per resource (the cost per
// resource is measured by bench/batch_bench.cpp).
TEST_F(TempDir, ManyDirectoryResourcesExpandToOneList) {
  ::mkdir("docs", 0755);
  touch("docs/a-long-enough-name-to-live-on-the-heap.md");
  for (const char* word : {"docs", "docs/*.md"}) {
    // The same resource is named 10000 times, so the single expected entry also shows that
    // duplicates across resources are dropped.
    auto names = expand_batch_resources(std::vector<std::string>(10000, word));
    ASSERT_TRUE(names) << word;
    EXPECT_EQ(*names, (Names{"docs/a-long-enough-name-to-live-on-the-heap.md"})) << word;
  }
}

TEST(WorkerArgs, DropsBatchWordsAndConvertsCommandWords) {
  using W = std::vector<std::string>;
  struct Case {
    W words;
    W expected;
  };
  // Batch options go together with their values, and "--no-config" comes first. "md" becomes
  // "--markdown" only as the first word; after "--json" it is dropped like an input. "-3" stays as
  // the value of "--width", everything from "--" on is dropped, and a final "--width" without a
  // value is passed through.
  const Case cases[] = {
      {{"--theme-style", "x=bold", "--batch", "docs", "--jobs", "4", "-o", "out.html"},
       {"--no-config", "--theme-style", "x=bold"}},
      {{"md", "a.md", "--width", "60"}, {"--no-config", "--markdown", "--width", "60"}},
      {{"--json", "md", "a.md"}, {"--no-config", "--json"}},
      {{"--width", "-3", "--", "--panel", "x"}, {"--no-config", "--width", "-3"}},
      {{"--overwrite", "--dry-run", "--soft", "--width"}, {"--no-config", "--soft", "--width"}},
  };
  for (const Case& c : cases) EXPECT_EQ(worker_args(c.words), c.expected);
}

// The path differs from one build to another, so the test asks only that one was found.
TEST(SelfCommand, RunningExecutableWithoutProgramWords) {
  auto command = self_command();
  ASSERT_TRUE(command);
  EXPECT_FALSE(command->executable.empty());
}

}  // namespace
}  // namespace vorn_cli
