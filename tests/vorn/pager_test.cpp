#include "vorn/pager.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace vorn {
namespace {

using testing::read_file;

// A scratch directory with a fake pager that records its arguments and input.
class PagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vorn-pager-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    script_ = dir_ + "/fakepager";
    std::ofstream out(script_);
    // printf repeats its format for each argument, so "args" holds one argument per line and shows
    // exactly how the command was split into words.
    out << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir_ << "/args'\ncat > '" << dir_
        << "/input'\n";
    // Closing flushes the script, which must be complete on disk before a pager is started from
    // it.
    out.close();
    chmod(script_.c_str(), 0755);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // The variables are captured by value, so the environment keeps its own copy. The plain callback
  // captures the fixture, so a pager built from the result must not outlive the test.
  PagerEnvironment env(std::map<std::string, std::string> vars, bool interactive = true) {
    PagerEnvironment e;
    e.getenv = [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    e.is_interactive = [interactive] { return interactive; };
    e.plain = [this](std::string_view text) -> PagerResult {
      // Text is appended, so a test that shows several texts has to clear plain_ between them.
      plain_ += text;
      ++plain_calls_;
      return Unit{};
    };
    return e;
  }

  std::string dir_;
  std::string script_;
  std::string plain_;
  int plain_calls_ = 0;
};

TEST_F(PagerTest, DirectOutputWhenAPagerMakesNoSense) {
  struct Case {
    std::map<std::string, std::string> vars;
    bool interactive;
  };
  const Case cases[] = {
      {{{"PAGER", "x"}}, false},
      {{{"TERM", "dumb"}, {"PAGER", "x"}}, true},
      {{{"TERM", "emacs"}, {"PAGER", "x"}}, true},
  };
  for (const Case& k : cases) {
    plain_.clear();
    SystemPager pager(env(k.vars, k.interactive));
    EXPECT_TRUE(pager.show("hello").ok());
    EXPECT_EQ(plain_, "hello");
  }
}

// MANPAGER wins over PAGER. The two blanks before "-x" yield no empty argument, and "$(not run)"
// arrives in the input letter for letter.
TEST_F(PagerTest, ManpagerWithAnOptionRunsWithoutShell) {
  // TERM "DUMB" is not "dumb": the pager is used.
  SystemPager pager(env({{"TERM", "DUMB"}, {"MANPAGER", script_ + "  -x"}, {"PAGER", "nosuch"}}));
  EXPECT_TRUE(pager.show("page text; $(not run)").ok());
  EXPECT_EQ(plain_calls_, 0);
  EXPECT_EQ(read_file(dir_ + "/args"), "-x\n");
  EXPECT_EQ(read_file(dir_ + "/input"), "page text; $(not run)");
}

TEST_F(PagerTest, BlankManpagerFallsBackToPager) {
  // The bytes e2 80 83 are U+2003, a wide Unicode space, which separates words just as an ASCII
  // blank does. The literal is split before "b" because a hex escape swallows every hex digit
  // after it.
  SystemPager pager(env({{"MANPAGER", " \t "}, {"PAGER", script_ + " a\xe2\x80\x83" "b"}}));
  EXPECT_TRUE(pager.show("x").ok());
  EXPECT_EQ(read_file(dir_ + "/args"), "a\nb\n");
}

TEST_F(PagerTest, CommandChoice) {
  using pager::pager_command;
  using V = std::vector<std::string>;
  EXPECT_EQ(pager_command(std::nullopt, std::nullopt), (V{"less", "-R"}));
  EXPECT_EQ(pager_command(std::string("   "), std::nullopt), (V{"less", "-R"}));
  EXPECT_EQ(pager_command(std::string("most -s"), std::string("more")), (V{"most", "-s"}));
  // A value that is not valid UTF-8 counts as unset, so the choice moves on to the second
  // argument.
  EXPECT_EQ(pager_command(std::string("\xff"), std::string("more")), (V{"more"}));
  EXPECT_EQ(pager_command(std::nullopt, std::string("a\tb\nc")), (V{"a", "b", "c"}));
}

TEST_F(PagerTest, MissingProgramWritesDirectly) {
  SystemPager pager(env({{"PAGER", "/nonexistent/pager-program"}}));
  EXPECT_TRUE(pager.show("text").ok());
  EXPECT_EQ(plain_, "text");
}

TEST_F(PagerTest, PagerThatQuitsAtOnceIsNotAnError) {
  SystemPager pager(env({{"PAGER", "true"}}));
  // 4 MiB is far more than a pipe buffers by default, so the write cannot finish before "true"
  // exits and it meets a closed pipe. The text must not then be written a second time through the
  // fallback.
  const std::string big(4 << 20, 'x');
  EXPECT_TRUE(pager.show(big).ok());
  EXPECT_EQ(plain_calls_, 0);
  // No SIGPIPE is left pending for this thread.
  sigset_t pending;
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST_F(PagerTest, PagerStartsWithDefaultSignals) {
  // A host that ignores SIGPIPE and SIGXFSZ for its own writes (as the vorn
  // program does) and blocks SIGPIPE on the calling thread: the pager and what
  // it runs still get them at their defaults, so `yes` in a pipeline the pager
  // starts ends silently instead of complaining of a broken pipe.
  struct sigaction ignore {}, old_pipe {}, old_xfsz {};
  // Ignored signals and the blocked mask both survive fork and exec, so the child would inherit
  // them unless they are reset before the pager starts.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old_xfsz), 0);
  sigset_t pipe_set, old_mask;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask), 0);
  const std::string script = dir_ + "/signals";
  std::ofstream out(script);
  // With SIGPIPE ignored, "yes" would get a write error once "head" leaves and would report it,
  // filling yes-errors. grep reads its own status, which shows what the script passed on.
  out << "#!/bin/sh\nyes 2> '" << dir_ << "/yes-errors' | head -n 1 > /dev/null\n"
      << "grep -E '^Sig(Ign|Blk)' /proc/self/status > '" << dir_ << "/status'\ncat > /dev/null\n";
  out.close();
  chmod(script.c_str(), 0755);
  SystemPager pager(env({{"PAGER", script}}));
  const PagerResult r = pager.show("text");
  // The host's signal state is restored before any check on the result, so a failed assertion
  // cannot leave it changed for later tests.
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  sigaction(SIGXFSZ, &old_xfsz, nullptr);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(plain_calls_, 0);
  EXPECT_EQ(read_file(dir_ + "/yes-errors"), "");
  // The masks are hexadecimal with signal n at bit n - 1.
  const std::string status = read_file(dir_ + "/status");
  for (const char* field : {"SigIgn:", "SigBlk:"}) {
    const std::size_t at = status.find(field);
    ASSERT_NE(at, std::string::npos) << status;
    // strtoull skips the tab after the field name and stops at the line end. SIGPIPE is 13, for
    // example, so its bit is 12 and the mask tested is 0x1000.
    const unsigned long long mask = std::strtoull(status.c_str() + at + std::strlen(field), nullptr, 16);
    EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u) << field;
    EXPECT_EQ(mask & (1ULL << (SIGXFSZ - 1)), 0u) << field;
  }
}

TEST(PagerPlain, AddsAFinalNewline) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {{"abc", "abc\n"}, {"abc\n", "abc\n"}, {"", "\n"}};
  for (const Case& k : cases) {
    char path[] = "/tmp/vorn-plain-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Output already buffered must leave before descriptor 1 is switched, or it would land in the
    // file. The flush after the call likewise sends the pager's text to the file before the old
    // descriptor returns.
    std::fflush(stdout);
    const int saved = dup(1);
    dup2(fd, 1);
    const PagerResult r = pager::plain(k.text);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(fd);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(read_file(path), k.want);
    unlink(path);
  }
}

TEST(PagerPlain, NonTerminalOutputSkipsThePager) {
  // Under the test runner standard input or output is not a terminal, so the
  // process environment sends the text straight to standard output.
  if (isatty(0) == 1 && isatty(1) == 1) GTEST_SKIP() << "running on a terminal";
  char path[] = "/tmp/vorn-plain-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(fd, 1);
  // A default-constructed pager takes the process's own environment. The expected newline shows
  // that this path also ends the text with one.
  const PagerResult r = SystemPager().show("direct");
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(fd);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(read_file(path), "direct\n");
  unlink(path);
}

}  // namespace
}  // namespace vorn
