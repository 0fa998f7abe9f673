// Batch export: file-name templates and planned destinations, the guarded
// output directory, and whole batch runs with a stand-in worker program.
#include "vorn_cli/batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "run_support.h"
#include "vorn_cli/batch_inputs.h"
#include "vorn_cli/batch_output.h"
#include "vorn_cli/batch_paths.h"
#include "vorn_cli/interrupt.h"
#include "vorn_cli/options.h"

namespace vorn_cli {
namespace {

namespace fs = std::filesystem;
using batch_paths::FilenameTemplate;
using batch_paths::PathError;
using batch_paths::plan_destination;

// Tests batch export from the planning of names to whole runs with a shell script as worker. The
// first part turns inputs and templates into destinations; the second publishes through
// OutputRoot, which is captured first, then asked for a destination, which then takes the content
// from a descriptor. Whole runs put both behind the command line and compare status, output and
// files. The fixture gives each test its own working directory and clears the process-wide
// interruption flag before and after it.
class BatchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vorn_batch_run_XXXXXX";
    root_ = ::mkdtemp(name);
    // getcwd allocates this buffer, which TearDown frees after changing back.
    saved_ = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    batch::interrupted() = false;
  }
  void TearDown() override {
    batch::interrupted() = false;
    (void)!::chdir(saved_);
    std::free(saved_);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }
  static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  // A missing file reads as empty text, just like an empty one, so tests check presence through
  // entries().
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting makes the lists comparable.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string root_;
  char* saved_ = nullptr;
};

// ---------------------------------------------------------------- templates

TEST(FilenameTemplate, ParseErrors) {
  // For an unknown token the message is only the token's name, so "{}" gives an empty message. The
  // fixed prefix is added by report(), checked below the loop.
  const std::pair<const char*, const char*> cases[] = {
      {"{stem", "unclosed token"}, {"a}b", "unmatched closing brace"}, {"{name}.html", "name"},
      {"{}", ""},                 {"x{", "unclosed token"},
  };
  for (const auto& [text, message] : cases) {
    auto t = FilenameTemplate::parse(text);
    ASSERT_FALSE(t) << text;
    EXPECT_EQ(t.error().kind, PathError::Kind::Template);
    EXPECT_EQ(t.error().message, message) << text;
  }
  EXPECT_EQ(FilenameTemplate::parse("{name}").error().report(), "invalid batch template: name");
  // An empty template parses.
  EXPECT_TRUE(FilenameTemplate::parse("").ok());
}

TEST_F(BatchDir, TemplatesFillNamesFromTheInput) {
  ::mkdir("out", 0755);
  ::mkdir("data", 0755);
  struct Case {
    const char* input;
    const char* tmpl;
    std::uint64_t index;
    const char* name;
  };
  // In "{{{stem}}}" the outer pairs are literal braces around the token, giving "{report}". Only
  // the last extension is split off, so "archive.tar.gz" has the stem "archive.tar", and ".bashrc"
  // is all stem with an empty extension.
  const Case cases[] = {
      {"data/report.json", "{stem}-{index}.{output_ext}", 2, "out/report-2.html"},
      {"data/report.json", "{{{stem}}}.{output_ext}", 1, "out/{report}.html"},
      {"data/archive.tar.gz", "{stem}|{input_ext}", 1, "out/archive.tar|gz"},
      {"data/.bashrc", "{stem}[{input_ext}]", 1, "out/.bashrc[]"},
  };
  for (const Case& c : cases) {
    BatchPathOptions o;
    o.batch_name_template = c.tmpl;
    auto planned = plan_destination(c.input, "out", "html", c.index, o);
    ASSERT_TRUE(planned) << c.tmpl << ": " << planned.error().message;
    EXPECT_EQ(planned->path, c.name);
    // The names lie directly in out, so there is no directory to create.
    EXPECT_TRUE(planned->directories.empty());
  }
  // Refused names, and the one-based index.
  for (const char* bad : {"..", "{input_ext}", "a/b", "a:b", "a\\b"}) {
    BatchPathOptions o;
    o.batch_name_template = bad;
    auto planned = plan_destination("data/x", "out", "html", 1, o);
    ASSERT_FALSE(planned) << bad;
    EXPECT_EQ(planned.error().kind, PathError::Kind::Filename) << bad;
  }
  // Index 0 is refused, although the indexes passed to batch_export_path() start from 0.
  EXPECT_EQ(plan_destination("data/x", "out", "html", 0, {}).error().message, "index is one-based");
}

TEST_F(BatchDir, PreserveDirsKeepsTheInputTreeBelowTheRoot) {
  fs::create_directories("src/a/b");
  write("src/a/b/x.md", "x");
  write("elsewhere.md", "x");
  ::mkdir("out", 0755);
  BatchPathOptions o;
  o.batch_preserve_dirs = true;
  // The part of the input's path below this root, a/b, is what gets repeated below out.
  o.batch_input_root = "src";
  auto planned = plan_destination("src/a/b/x.md", "out", "html", 1, o);
  ASSERT_TRUE(planned) << planned.error().message;
  EXPECT_EQ(planned->path, "out/a/b/x.html");
  // Parents come before children, so the directories can be created in list order.
  EXPECT_EQ(planned->directories, (std::vector<std::string>{"out/a", "out/a/b"}));
  EXPECT_EQ(plan_destination("elsewhere.md", "out", "html", 1, o).error().message, "input is outside input root");
  o.batch_input_root.reset();
  // Keeping directories without an input root is an error, not a fall back to the working
  // directory.
  EXPECT_EQ(plan_destination("src/a/b/x.md", "out", "html", 1, o).error().message, "missing input root");
}

TEST_F(BatchDir, DestinationsNeverLeaveTheRoot) {
  ::mkdir("out", 0755);
  ::mkdir("outside", 0755);
  write("file", "x");
  // Link targets are relative to out, so this one leads to the directory beside it. A plain name
  // in the template can thus resolve to a place outside the root.
  ASSERT_EQ(::symlink("../outside", "out/x"), 0);
  ASSERT_EQ(::symlink("../missing-target", "out/gone"), 0);
  BatchPathOptions o;
  o.batch_name_template = "x";
  EXPECT_EQ(plan_destination("in.md", "out", "html", 1, o).error().message, "destination is outside output root");
  o.batch_name_template = "gone";
  const auto dangling = plan_destination("in.md", "out", "html", 1, o);
  ASSERT_FALSE(dangling);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the rest of
  // the message is left open.
  EXPECT_EQ(dangling.error().message.rfind("dangling path: ", 0), 0u) << dangling.error().message;
  o.batch_name_template = "{stem}.{output_ext}";
  // The root named here exists but is a regular file.
  EXPECT_EQ(plan_destination("in.md", "file", "html", 1, o).error().message, "output root is not a directory");
}

TEST_F(BatchDir, DestinationKeysCompareResolvedPaths) {
  ::mkdir("out", 0755);
  using batch_paths::destination_key;
  // None of these files exists, so a key can be made before anything is written. The plan relies
  // on that to find two spellings of one destination.
  EXPECT_EQ(destination_key("out/./a.html"), destination_key("out/a.html"));
  EXPECT_EQ(destination_key("out/sub/../a.html"), destination_key("out/a.html"));
  EXPECT_NE(destination_key("OUT/a.html"), destination_key("out/a.html"));
  ASSERT_EQ(::symlink("out", "link"), 0);
  // Links in the directory part are resolved, so a path through the link has the key of the real
  // one.
  EXPECT_EQ(destination_key("link/a.html"), destination_key("out/a.html"));
}

// ------------------------------------------------------- guarded directory

using batch_output::OutputRoot;

// The caller owns the returned descriptor and has to close it.
int source_of(const std::string& text) {
  const int fd = testing::temp_fd(text);
  return fd;
}

TEST_F(BatchDir, AMissingRootIsCreatedBelowItsDeepestExistingAncestor) {
  ::mkdir("out", 0755);
  auto root = OutputRoot::capture("out/new/deeper");
  ASSERT_TRUE(root) << root.error();
  // Only the names below out are recorded as missing, outermost first.
  EXPECT_EQ(root->missing, (std::vector<std::string>{"new", "deeper"}));
  // The second argument allows the missing directories to be created; without them the publish
  // below would have nowhere to put the file.
  auto d = root->destination("out/new/deeper/a.html", true);
  ASSERT_TRUE(d) << d.error();
  const int src = source_of("content");
  // publish_checked() returns an optional error message, so an empty result means success.
  EXPECT_FALSE(d->publish_checked(src, false));
  ::close(src);
  EXPECT_EQ(read("out/new/deeper/a.html"), "content");
}

TEST_F(BatchDir, DestinationsAreReachedOneNameAtATime) {
  fs::create_directories("out/real");
  ASSERT_EQ(::symlink("real", "out/linked"), 0);
  auto root = OutputRoot::capture("out");
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->destination("out/linked/a.html", false));  // a link to a directory, even inside
  // The path would resolve to out/a.html, inside the root, yet any ".." among its names is
  // refused.
  EXPECT_EQ(root->destination("out/real/../a.html", false).error(), "output path contains traversal");
  EXPECT_EQ(root->destination("elsewhere/a.html", false).error(), "destination is outside output root");
  EXPECT_EQ(root->destination("", false).error(), "cannot make an empty path absolute");
  // The root itself has no name left below it to write to.
  EXPECT_EQ(root->destination("out", false).error(), "missing output filename");
}

TEST_F(BatchDir, PublishReplacesOnlyWithOverwriteAndNeverFollowsALink) {
  ::mkdir("out", 0755);
  write("target", "keep");
  write("out/existing.html", "old");
  ASSERT_EQ(::symlink("../target", "out/link.html"), 0);
  auto root = OutputRoot::capture("out");
  ASSERT_TRUE(root);
  // Both destinations are obtained although the names are taken: an existing file or link is a
  // matter for publishing, not for this step.
  auto existing = root->destination("out/existing.html", false);
  auto link = root->destination("out/link.html", false);
  ASSERT_TRUE(existing && link);
  int src = source_of("new");
  EXPECT_EQ(existing->publish_checked(src, false).value_or(""), "File exists (os error 17)");
  EXPECT_EQ(link->publish_checked(src, false).value_or(""), "File exists (os error 17)");
  EXPECT_EQ(read("out/existing.html"), "old");
  ::lseek(src, 0, SEEK_SET);
  EXPECT_FALSE(link->publish_checked(src, true));
  struct stat st {};
  // lstat looks at the name itself. A plain stat would follow a link that was still there and
  // report a regular file as well.
  ASSERT_EQ(::lstat("out/link.html", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the private temporary's mode
  // The link was replaced, not written through, so the file it pointed to keeps its text.
  EXPECT_EQ(read("target"), "keep");
  ::close(src);
  // The exact listing also shows that no temporary file remains.
  EXPECT_EQ(entries("out"), (std::vector<std::string>{"existing.html", "link.html"}));
}

TEST_F(BatchDir, ADirectPublishHasTheUsualMode) {
  ::mkdir("out", 0755);
  // With the mask at 0 the requested mode shows in full; a mask of 022 would turn 0666 into 0644.
  // The mask belongs to the whole process, so it is restored before the checks.
  const mode_t saved = ::umask(0);
  auto root = OutputRoot::capture("out");
  auto d = root->destination("out/a.html", false);
  const int src = source_of("x");
  EXPECT_FALSE(d->publish_checked(src, false));
  ::umask(saved);
  ::close(src);
  struct stat st {};
  ASSERT_EQ(::stat("out/a.html", &st), 0);
  // Publishing without overwrite gives 0666 here, while the overwriting publish in the previous
  // test leaves 0600.
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

// An interruption between two chunks of the copy leaves nothing under the
// final name (without overwrite) or the old file (with it), and no temporary.
TEST_F(BatchDir, AnInterruptedPublishLeavesNoPartialFile) {
  ::mkdir("out", 0755);
  write("out/old.html", "old");
  // This name has the form of a temporary but belongs to someone else, so cleaning up has to leave
  // it alone.
  const std::string leftover = ".vorn-export-0123456789abcdef0123456789abcdef";
  write("out/" + leftover, "someone else's");
  auto root = OutputRoot::capture("out");
  for (const bool overwrite : {false, true}) {
    batch::interrupted() = false;
    const std::string name = overwrite ? "out/old.html" : "out/new.html";
    auto d = root->destination(name, false);
    ASSERT_TRUE(d);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A pipe lets the test choose the moment of the interruption. The first chunk arrives, the
    // pause gives the copy time to take it, and the flag is set before the second chunk, so the
    // copy has begun but can't have reached the end of its input.
    std::thread writer([&] {
      const std::string chunk(65536, 'x');
      (void)!::write(fds[1], chunk.data(), chunk.size());
      ::usleep(50000);
      batch::interrupted() = true;
      (void)!::write(fds[1], chunk.data(), chunk.size());
      ::close(fds[1]);
    });
    const std::optional<std::string> e = d->publish_checked(fds[0], overwrite);
    // The writer is joined before the read end closes; otherwise its second write could hit a
    // closed pipe and raise SIGPIPE.
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(e.value_or(""), "batch interrupted");
  }
  EXPECT_EQ(read("out/old.html"), "old");
  EXPECT_EQ(read("out/" + leftover), "someone else's");
  // new.html is absent, so the run without overwrite has removed what it had begun.
  EXPECT_EQ(entries("out"), (std::vector<std::string>{leftover, "old.html"}));
}

// ------------------------------------------------------------- whole runs

// A stand-in worker: reads its input for "sleep=", "exit=" and "error="
// lines, writes "out:{input}" to standard output and the input's text to each
// export file, and notes its start and end in run.log.
const char* FAKE_WORKER = R"(#!/bin/sh
exports=""
while [ $# -gt 0 ]; do
  case "$1" in
    --export-html|--export-svg) exports="$exports $2"; shift 2 ;;
    --) input="$2"; shift 2 ;;
    *) shift ;;
  esac
done
echo "start:$input" >> run.log
s=$(sed -n 's/^sleep=//p' "$input")
[ -n "$s" ] && sleep "$s"
echo "end:$input" >> run.log
echo "out:$input"
code=$(sed -n 's/^exit=//p' "$input")
message=$(sed -n 's/^error=//p' "$input")
if [ -n "$code" ] && [ "$code" != 0 ]; then
  if [ -n "$message" ]; then printf '{"ok":false,"error":{"message":"%s"}}\n' "$message" >&2; else echo "plain failure" >&2; fi
  exit "$code"
fi
for e in $exports; do cat "$input" > "$e"; done
exit 0
)";

// Adds a worker script and the in and out directories to the fixture. Runs use relative paths, as
// the script does for run.log and its input, so log and files all land in the temporary directory.
class BatchRun : public BatchDir {
 protected:
  void SetUp() override {
    // The base has to run first: it creates root_ and changes into it, and the lines below depend
    // on both.
    BatchDir::SetUp();
    write("worker.sh", FAKE_WORKER);
    ::chmod("worker.sh", 0755);
    // The script is passed as an argument of /bin/sh, by its absolute path.
    program_ = {"/bin/sh", root_ + "/worker.sh"};
    ::mkdir("in", 0755);
    ::mkdir("out", 0755);
  }
  testing::RunResult batch(std::vector<std::string> words) {
    words.insert(words.begin(), "--batch");
    return testing::run_words(words, "", program_);
  }
  // in/a/x.md and in/b/x.md, which both want the name x.html.
  static void same_stem_inputs() {
    fs::create_directories("in/a");
    fs::create_directories("in/b");
    write("in/a/x.md", "a");
    write("in/b/x.md", "b");
  }
  std::vector<std::string> program_;
};

TEST_F(BatchRun, OutputIsReplayedInInputOrderWhateverOrderWorkersEnd) {
  // Input 0 sleeps 0.4 seconds and input 3 only 0.1, so with four jobs they tend to end in reverse
  // order.
  for (int i = 0; i < 4; ++i) write(fmt::format("in/{}.md", i), fmt::format("sleep=0.{}\nbody {}\n", 4 - i, i));
  const auto r = batch({"--jobs", "4", "--export-html", "out/page.html", "in"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "out:in/0.md\nout:in/1.md\nout:in/2.md\nout:in/3.md\n");
  // The worker copies its input to the export file, so equal text proves that each page came from
  // its own input.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(read(fmt::format("out/{}.html", i)), read(fmt::format("in/{}.md", i)));
}

// A slow first input holds back new starts: at most `jobs` inputs are between
// start and replay.
TEST_F(BatchRun, ASlowEarlyInputHoldsBackNewStarts) {
  write("in/0.md", "sleep=0.5\n");
  for (int i = 1; i < 4; ++i) write(fmt::format("in/{}.md", i), "x\n");
  const auto r = batch({"--jobs", "2", "--export-html", "out/page.html", "in"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = read("run.log");
  // Input 1 ends while input 0 is still asleep, which frees a worker but not a place in the
  // window. Input 2 starts only once input 0 has ended, as the next check shows.
  EXPECT_LT(log.find("end:in/1.md"), log.find("end:in/0.md"));
  EXPECT_LT(log.find("end:in/0.md"), log.find("start:in/2.md"));
}

TEST_F(BatchRun, WorkerFailuresTakeTheirClassAndMessage) {
  // The worker prints a JSON error when its input has an "error=" line and plain text otherwise.
  // The first kind gives its message to the report; the second, from b.md, falls back to the
  // general wording with the exit status.
  write("in/a.md", "exit=4\nerror=bad data\n");
  write("in/b.md", "exit=1\n");
  write("in/c.md", "fine\n");
  const auto r = batch({"--continue-on-error", "--export-html", "out/page.html", "in"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err,
            "vorn: in/a.md: bad data\n"
            "vorn: in/b.md: worker failed (exit status: 1); diagnostics unavailable or exceeded 64 KiB\n");
  // A failing worker exits before it copies anything, so only c.md leaves a page, and it does so
  // because the batch went on after the errors.
  EXPECT_EQ(entries("out"), (std::vector<std::string>{"c.html"}));
}

// A worker's message may hold the input's name as it is, line breaks and
// terminal controls included (a binary file's "`vorn hex NAME`" hint): the
// text report still gives each failure one line with every control visible,
// while the JSON report keeps the message's own line break, escaped.
TEST(BatchReport, EachFailureIsOneInertLine) {
  // The result is filled in by hand, so the report is tested without running workers.
  batch::Executed executed;
  executed.attempted = 2;
  executed.finished = 2;
  executed.failures = {
      {"e/\x1b]0;t\x07\nx.bin", ExitClass::Data, "e/\x1b]0;t\x07\nx.bin is a binary file: `vorn hex e/\x1b]0;t\x07\nx.bin`"},
      {"b.md", ExitClass::Input, "first\nsecond"},
  };
  const std::string text = batch::final_report(false, 2, executed);
  // Each control character becomes the visible symbol at U+2400 plus its code: escape, 0x1b, turns
  // into U+241B and a line break, 0x0a, into U+240A. This applies to the resource name and the
  // message alike.
  EXPECT_EQ(text,
            "vorn: e/\u241b]0;t\u2407\u240ax.bin: e/\u241b]0;t\u2407\u240ax.bin is a binary file: "
            "`vorn hex e/\u241b]0;t\u2407\u240ax.bin`\n"
            "vorn: b.md: first\u240asecond\n");
  const std::string json = batch::final_report(true, 2, executed);
  EXPECT_NE(json.find(R"("message":"first\nsecond")"), std::string::npos) << json;
  // The one real line break is the end of the report; those inside messages are escaped.
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1);
}

TEST_F(BatchRun, AFailureStopsNewStartsAndTheRestIsSkipped) {
  write("in/a.md", "exit=3\nerror=cannot\n");
  write("in/b.md", "x\n");
  write("in/c.md", "x\n");
  const auto r = batch({"--report", "json", "--export-html", "out/page.html", "in"});
  EXPECT_EQ(r.status, 3);
  // The counts add up: 3 planned are 1 attempted and 2 skipped, and the one attempted failed. The
  // worker's status 3 appears as the code "input" and is also the status of the batch.
  EXPECT_EQ(r.err,
            R"({"ok":false,"code":"input","exit_code":3,"result":{"planned":3,"attempted":1,"completed":0,)"
            R"("failed":1,"skipped":2,"failures":[{"resource":"in/a.md","code":"input","exit_code":3,)"
            R"("message":"cannot"}]}})"
            "\n");
  // The worker printed this line before it failed, and the output of a failed input is still
  // replayed.
  EXPECT_EQ(r.out, "out:in/a.md\n");
}

TEST_F(BatchRun, CtrlCEndsTheBatchAndTheNextBatchRunsAgain) {
  for (int i = 0; i < 6; ++i) write(fmt::format("in/{}.md", i), "sleep=0.2\nx\n");
  // Ctrl-C comes once the first page is written: inside the batch (which
  // starts with a fresh flag), with the last inputs not started yet, however
  // slowly a loaded machine starts the workers.
  std::thread presser([] {
    // Waits at most 2000 times 5 ms, about 10 seconds, for a first entry in out. If none appears
    // the interruption is delivered anyway, so the thread always ends and can be joined.
    for (int i = 0; i < 2000; ++i) {
      std::error_code ec;
      if (fs::directory_iterator("out", ec) != fs::directory_iterator()) break;
      ::usleep(5000);
    }
    interrupt::deliver();
  });
  const auto r = batch({"--jobs", "2", "--export-html", "out/page.html", "in"});
  presser.join();
  // 130 is the usual shell status for Ctrl-C: 128 plus signal number 2.
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.err, "vorn: batch interrupted\n");
  const std::vector<std::string> made = entries("out");
  EXPECT_LT(made.size(), 6u);
  // Pages that were made before the interruption have to be whole, not cut short.
  for (const std::string& name : made) EXPECT_EQ(read("out/" + name), "sleep=0.2\nx\n") << name;
  // The next batch of the process has a fresh flag.
  std::error_code ec;
  // The pages of the first run have to go, because the default policy would refuse to overwrite
  // them.
  fs::remove_all("out", ec);
  ::mkdir("out", 0755);
  const auto again = batch({"--jobs", "2", "--export-html", "out/page.html", "in"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(entries("out").size(), 6u);
}

TEST_F(BatchRun, PlanFailuresWriteNothingAndDryRunsListThemAll) {
  same_stem_inputs();
  write("in/y.md", "x");
  write("out/y.html", "old");
  const auto r = batch({"--export-html", "out/page.html", "in"});
  EXPECT_EQ(r.status, 2);
  // The real run stops planning at the first problem and names only that one; in/y.md, whose
  // output already exists, isn't mentioned.
  EXPECT_EQ(r.err, "vorn: batch output collision: out/x.html\n");
  EXPECT_EQ(r.out, "");
  const auto dry = batch({"--dry-run", "--export-html", "out/page.html", "in"});
  // The dry run goes on past the collision. Its status is 3, that of the refused overwrite, where
  // the real run ended with 2 for the collision.
  EXPECT_EQ(dry.status, 3);
  EXPECT_EQ(dry.out,
            "in/a/x.md\n  HTML: out/x.html\nin/b/x.md\nin/y.md\n"
            "  Error (in/b/x.md): batch output collision: out/x.html\n"
            "  Error (in/y.md): refusing to overwrite existing output: out/y.html (use --overwrite)\n"
            "Dry run: 3 file(s), 2 error(s); no files written.\n");
  // Neither run wrote the page for in/a/x.md, although its own destination was free.
  EXPECT_EQ(entries("out"), (std::vector<std::string>{"y.html"}));
}

// Under --collision overwrite a file on disk may be replaced, but two inputs
// never share one destination, whatever the job count.
TEST_F(BatchRun, OverwriteNeverLetsTwoInputsShareADestination) {
  same_stem_inputs();
  // Both job counts are tried because the collision has to be found while planning, before any
  // worker could race another for the file.
  for (const char* jobs : {"1", "2"}) {
    const auto r = batch({"--collision", "overwrite", "--jobs", jobs, "--export-html", "out/page.html", "in"});
    EXPECT_EQ(r.status, 2) << jobs;
    EXPECT_EQ(r.err, "vorn: batch output collision: out/x.html\n") << jobs;
  }
  write("out/x.html", "old");
  write("in/y.md", "y");
  // Naming the inputs one by one leaves out in/b/x.md, so x.html is wanted once and the old file
  // may be replaced.
  const auto replaced = batch({"--collision", "overwrite", "--export-html", "out/page.html", "in/a/x.md", "in/y.md"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(read("out/x.html"), "a");
  // Two spellings of one file are one destination too, even for one input.
  const auto spelled = batch({"--overwrite", "--export-html", "out/x.html", "--export-svg", "out/./x.html", "in/y.md"});
  EXPECT_EQ(spelled.status, 2);
  // A single input uses the export paths as written, and the two differ only by "./". They are
  // compared by resolved path, so the second is refused even with "--overwrite".
  EXPECT_EQ(spelled.err, "vorn: batch output collision: out/./x.html\n");
  EXPECT_EQ(read("out/x.html"), "a");
}

TEST_F(BatchRun, ADestinationThatIsAnInputIsRefused) {
  write("in/a.md", "x");
  // The output name differs from the input's but leads to the same file. With "--overwrite" the
  // existing link alone would be no obstacle, so this check is what keeps the input from being
  // replaced.
  ASSERT_EQ(::symlink("in/a.md", "alias.html"), 0);
  const auto r = batch({"--export-html", "alias.html", "--overwrite", "in/a.md"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vorn: batch output would overwrite a batch input: alias.html\n");
  EXPECT_EQ(read("in/a.md"), "x");
}

TEST_F(BatchRun, SuffixPolicyNumbersRepeatedNames) {
  same_stem_inputs();
  write("out/x-2.html", "taken");
  const auto r = batch({"--collision", "suffix", "--export-html", "out/page.html", "in"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("out/x.html"), "a");
  // x.html goes to the first input and x-2.html is already on disk, so the second input gets
  // number 3.
  EXPECT_EQ(read("out/x-3.html"), "b");
  EXPECT_EQ(read("out/x-2.html"), "taken");
}

// An export path written with a final "/" names the same place as without it:
// an existing directory takes the files, a missing one has them named beside
// it, in the directory that holds it.
TEST_F(BatchRun, AnExportPathEndingInASlashIsTheSamePath) {
  write("in/a.md", "a");
  write("in/b.md", "b");
  const auto into = batch({"--export-html", "out/", "in/a.md", "in/b.md"});
  EXPECT_EQ(into.status, 0) << into.err;
  // The path has no extension, so the names carry the zero-based index instead: a-0 and b-1.
  EXPECT_EQ(entries("out"), (std::vector<std::string>{"a-0", "b-1"}));
  ::mkdir("side", 0755);
  const auto beside = batch({"--export-html", "side/new/", "in/a.md", "in/b.md"});
  EXPECT_EQ(beside.status, 0) << beside.err;
  // side/new doesn't exist and isn't created; its last name is dropped and the files go into side.
  EXPECT_EQ(entries("side"), (std::vector<std::string>{"a-0", "b-1"}));
  EXPECT_EQ(read("side/b-1"), "b");
}

}  // namespace
}  // namespace vorn_cli
