// The command runner (real children through /bin/sh), the command record and
// the command view.

#include "vorn_ext/workflow/command.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "failing_allocation.h"
#include "test_support.h"
#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn_ext/diagnostic/diagnostic.h"

namespace vorn_ext::workflow::command {
namespace {

using vorn_ext::testing::make_console;
using vorn_ext::testing::options_at;
using vorn_ext::testing::plain;

// Runs short shell scripts as real children through CommandRunner and checks the CommandRecord
// each run returns, then draws hand-built records through CommandView and compares the text. The
// runner tests depend on real time and on Linux's /proc, so their time limits are far wider than
// the expected run, while still well below what a missed cancel, drain or wake-up would cost. The
// view tests start no process: they fill in status and duration themselves, which makes the drawn
// text exact. Between the two halves sits the record: lines from both streams in one list, a
// status, and a duration.
Command sh(std::string script) { return Command{"sh", {"-c", std::move(script)}, std::nullopt, std::nullopt}; }

// Keeps the record's order within one stream. Tests compare the streams separately because a live
// command writes them to different pipes, so how stdout and stderr lines interleave is not fixed.
std::vector<std::string> texts_of(const CommandRecord& r, Stream stream) {
  std::vector<std::string> out;
  for (const auto& l : r.lines) {
    if (l.stream == stream) out.push_back(l.text);
  }
  return out;
}

// The count includes "." and "..", and for /proc/self/fd also the descriptor that opendir itself
// holds. It is therefore useful for comparing two calls on the same directory, not as an absolute
// number. A directory that cannot be opened counts as 0.
std::size_t entries(const char* dir) {
  std::size_t n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n;
}

// Whether a process is gone or only a zombie.
bool dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // No readable stat line means that the process has left the process table.
  if (!std::getline(stat, line)) return true;
  // The command name stands in parentheses and may itself contain spaces or ')', so the search
  // runs from the end. In "123 (sleep) Z 1" the last ')' is at index 10 and the state letter at
  // index 12.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Turns a Duration into a floating-point number for comparisons with a tolerance: {1, 250'000'000}
// becomes 1.25. Exact checks compare Duration values instead.
double seconds(Duration d) { return static_cast<double>(d.seconds) + d.nanos / 1e9; }

TEST(CommandStatus, DetailStateAndSuccess) {
  struct Row {
    CommandStatus status;
    const char* detail;
    State state;
    bool success;
  };
  // An empty detail does not mean success: running and cancelled have none either, and exit 0
  // alone counts as success. Exit codes keep their sign, and a failed start shows a fixed phrase
  // in place of the system's error text.
  const Row rows[] = {
      {CommandStatus::running(), "", State::Running, false},
      {CommandStatus::exited(0), "", State::Succeeded, true},
      {CommandStatus::exited(3), "exit 3", State::Failed, false},
      {CommandStatus::exited(-1), "exit -1", State::Failed, false},
      {CommandStatus::signal(15), "signal 15", State::Failed, false},
      {CommandStatus::cancelled(), "", State::Cancelled, false},
      {CommandStatus::failed_to_start("No such file or directory (os error 2)"), "failed to start", State::Failed,
       false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.status.detail(), r.detail);
    EXPECT_EQ(r.status.state(), r.state);
    EXPECT_EQ(r.status.success(), r.success);
  }
}

TEST(CommandQuote, ShellWords) {
  // Letters and digits outside ASCII stay bare, like the listed punctuation. An empty word must
  // become '' or it would vanish from the command line. A single quote cannot be escaped inside
  // single quotes, so "it's" closes the quote, adds \' and opens it again: 'it'\''s'.
  const std::pair<const char*, const char*> rows[] = {
      {"file.txt", "file.txt"},
      {"a=b", "a=b"},
      {"docs/list.txt:12", "docs/list.txt:12"},
      {"_-./=:,+@%^", "_-./=:,+@%^"},
      {"\u00E9t\u00E9", "\u00E9t\u00E9"},
      {"\u0663", "\u0663"},
      {"", "''"},
      {"two words", "'two words'"},
      {"$HOME", "'$HOME'"},
      {"it's", "'it'\\''s'"},
      {"a\nb", "'a\nb'"},
      {"*", "'*'"},
      {"~", "'~'"},
  };
  for (const auto& [word, quoted] : rows) EXPECT_EQ(quote(word), quoted) << word;
}

TEST(CommandRecord, PushSplitsLines) {
  struct Row {
    const char* text;
    std::vector<std::string> lines;
  };
  // A line feed ends a line and opens no empty one after it, so "\n" gives one empty line and ""
  // gives none. Just one carriage return directly before the feed is dropped: "x\r\r\n" leaves
  // "x\r", and "tail\r" without a feed keeps its return.
  const Row rows[] = {
      {"a\nb", {"a", "b"}},
      {"a\r\n", {"a"}},
      {"\n", {""}},
      {"", {}},
      {"a\rb\n", {"a\rb"}},
      {"tail\r", {"tail\r"}},
      {"x\r\r\n", {"x\r"}},
      {"one\n\ntwo\n", {"one", "", "two"}},
  };
  for (const Row& r : rows) {
    CommandRecord record("p", {});
    record.push(Stream::Stderr, r.text);
    EXPECT_EQ(texts_of(record, Stream::Stderr), r.lines) << r.text;
  }
  CommandRecord record("p", {});
  EXPECT_EQ(record.output(Stream::Stdout), "");
  record.stdout_text("one\ntwo\n").stderr_text("err");
  // Lines are joined with feeds between them, so the final feed of "one\ntwo\n" does not come
  // back.
  EXPECT_EQ(record.output(Stream::Stdout), "one\ntwo");
  EXPECT_EQ(record.output(Stream::Stderr), "err");
  ASSERT_EQ(record.lines.size(), 3u);
  EXPECT_EQ(record.lines[2], (OutputLine{"err", Stream::Stderr}));
}

TEST(CommandRecord, CommandLineAndFromCommand) {
  EXPECT_EQ(CommandRecord("git", {"commit", "-m", "fix typo"}).command_line(), "git commit -m 'fix typo'");
  EXPECT_EQ(CommandRecord("ls", {}).command_line(), "ls");
  // Each of the three strings holds a byte that is not valid UTF-8: a stray FF, a C3 without its
  // second byte, and a stray FE. The record is meant for display, so each becomes one U+FFFD while
  // valid text around it stays.
  const Command c{"pr\xFFog", {"a\xC3", "ok"}, "/tm\xFE", std::nullopt};
  const CommandRecord r = CommandRecord::from_command(c);
  EXPECT_EQ(r.program, "pr\uFFFDog");
  EXPECT_EQ(r.args, (std::vector<std::string>{"a\uFFFD", "ok"}));
  EXPECT_EQ(r.cwd, "/tm\uFFFD");
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(r.status, CommandStatus::running());
  EXPECT_EQ(r.duration, Duration{});
}

TEST(CommandRecord, DiagnosticMessagesAndCause) {
  struct Row {
    CommandStatus status;
    const char* stderr_text;
    std::optional<std::string> message;
    std::vector<std::string> causes;
  };
  // The cause is the last stderr line that still has text once escape sequences and surrounding
  // blanks are gone. "boom\nusage: tool [-h]\n\n" therefore yields the usage line, and a line
  // holding nothing but bold on and off yields no cause. Success, running and cancelled give no
  // diagnostic at all, whatever stderr holds.
  const Row rows[] = {
      {CommandStatus::exited(2), "boom\nusage: tool [-h]\n\n", "`ls /missing` exited with code 2", {"usage: tool [-h]"}},
      {CommandStatus::exited(-7), "", "`ls /missing` exited with code -7", {}},
      {CommandStatus::signal(9), "\x1b[31mfatal\x1b[0m   \n", "`ls /missing` was terminated by signal 9", {"fatal"}},
      {CommandStatus::failed_to_start("No such file or directory (os error 2)"), "",
       "`ls /missing` could not start: No such file or directory (os error 2)", {}},
      {CommandStatus::exited(1), "  \n\x1b[1m\x1b[0m\n", "`ls /missing` exited with code 1", {}},
      // Outside text in a cause stays inert.
      {CommandStatus::exited(1), "bad \x1b]8;;http://x\x1b\\link\x07 \xE2\x80\xAE end\n",
       "`ls /missing` exited with code 1", {"bad link\u2407 \\u{202E} end"}},
      {CommandStatus::exited(0), "noise\n", std::nullopt, {}},
      {CommandStatus::running(), "noise\n", std::nullopt, {}},
      {CommandStatus::cancelled(), "noise\n", std::nullopt, {}},
  };
  for (const Row& r : rows) {
    CommandRecord record("ls", {"/missing"});
    // Stdout is filled in every row, so a fallback to it would show up as an unexpected cause in
    // the rows where stderr is empty or blank.
    record.stdout_text("stdout is never a cause\n").stderr_text(r.stderr_text).with_status(r.status);
    const auto d = record.diagnostic();
    ASSERT_EQ(d.has_value(), r.message.has_value()) << r.stderr_text;
    if (!d) continue;
    EXPECT_EQ(d->message(), *r.message);
    EXPECT_EQ(d->causes(), r.causes);
    EXPECT_EQ(d->level(), diagnostic::Level::Error);
    EXPECT_EQ(d->view(), diagnostic::View::Compact);
    EXPECT_EQ(d->overflow(), layout::overflow::OverflowPolicy::Fold);
  }
}

TEST(CommandRunner, CapturesLinesAndStatuses) {
  struct Row {
    const char* script;
    std::vector<std::string> out;
    std::vector<std::string> err;
    CommandStatus status;
  };
  // Unlike CommandRecord::push, the runner knows where the output ends, so the return in a final
  // "y\r" is dropped as well. Bytes 377 and 376 (octal) are each replaced on their own, giving two
  // U+FFFD. The read row shows that the child finds nothing on its stdin: the variable stays
  // empty, and the shell goes on instead of hanging.
  const Row rows[] = {
      {"printf 'a\\nb\\nc\\n'", {"a", "b", "c"}, {}, CommandStatus::exited(0)},
      {"printf 'x\\r\\ny\\r'", {"x", "y"}, {}, CommandStatus::exited(0)},
      {"printf 'z\\r\\r\\n'", {"z\r"}, {}, CommandStatus::exited(0)},
      {"printf 'no final feed'", {"no final feed"}, {}, CommandStatus::exited(0)},
      {"printf 'bad \\377\\376 bytes\\n'", {"bad \uFFFD\uFFFD bytes"}, {}, CommandStatus::exited(0)},
      {"echo out; echo err >&2; exit 3", {"out"}, {"err"}, CommandStatus::exited(3)},
      {"kill -TERM $$", {}, {}, CommandStatus::signal(15)},
      {"read line; echo \"[$line]\"", {"[]"}, {}, CommandStatus::exited(0)},
  };
  for (const Row& r : rows) {
    const CommandRecord record = CommandRunner().tick({0, 5'000'000}).run(sh(r.script));
    EXPECT_EQ(texts_of(record, Stream::Stdout), r.out) << r.script;
    EXPECT_EQ(texts_of(record, Stream::Stderr), r.err) << r.script;
    EXPECT_EQ(record.status, r.status) << r.script;
    EXPECT_EQ(record.program, "sh");
    EXPECT_EQ(record.args.at(1), r.script);
  }
  const CommandRecord ok = CommandRunner().run(sh("true"));
  EXPECT_TRUE(ok.status.success());
  EXPECT_EQ(ok.status.detail(), "");
}

// A thread pumping the command's output runs out of memory: the run fails
// with std::bad_alloc instead of ending the process or reporting the command's
// output as empty.
TEST(CommandRunner, PumpRunningOutOfMemoryFailsTheRun) {
  {
    // The guard has a block of its own, so allocations work again before the run below, which
    // shows that a failed run leaves later runs unharmed.
    vorn::testing::FailAllocationsElsewhere failing;
    // The echoed line is too long for a string's built-in buffer, so storing it needs the heap and
    // meets the failing allocation.
    EXPECT_THROW((void)CommandRunner().tick({0, 5'000'000}).run(sh("echo a line longer than a short string")), std::bad_alloc);
  }
  EXPECT_EQ(texts_of(CommandRunner().run(sh("echo out")), Stream::Stdout), std::vector<std::string>{"out"});
}

TEST(CommandRunner, MissingProgramAndBadDirectoryFailToStart) {
  int calls = 0;
  CommandRunner runner;
  runner.on_update([&](const CommandRecord&) { ++calls; });
  // A program that cannot start is reported through the status, not by an exception. The record
  // then has no lines and a zero duration, and the update callback stays silent, as the call count
  // at the end confirms.
  const CommandRecord missing = runner.run(Command{"/nonexistent/tool", {"x"}, std::nullopt, std::nullopt});
  EXPECT_EQ(missing.status, CommandStatus::failed_to_start("No such file or directory (os error 2)"));
  EXPECT_EQ(missing.status.detail(), "failed to start");
  EXPECT_TRUE(missing.lines.empty());
  EXPECT_EQ(missing.duration, Duration{});
  const CommandRecord on_path = runner.run(Command{"vorn-no-such-program-here", {}, std::nullopt, std::nullopt});
  EXPECT_EQ(on_path.status, CommandStatus::failed_to_start("No such file or directory (os error 2)"));
  // A missing directory gives the same error text as a missing program, although sh itself exists.
  // The cwd kept in the record is what tells the two apart.
  const CommandRecord bad_dir = runner.run(Command{"sh", {"-c", "pwd"}, "/nonexistent/dir", std::nullopt});
  EXPECT_EQ(bad_dir.status, CommandStatus::failed_to_start("No such file or directory (os error 2)"));
  EXPECT_EQ(bad_dir.cwd, "/nonexistent/dir");
  // The length 8 is needed: without it the string would end at the embedded NUL and become the
  // valid script "echo a". Program arguments are NUL-terminated, so such a word cannot be passed
  // on whole, and the run is refused with error 22.
  const CommandRecord nul = runner.run(Command{"sh", {"-c", std::string("echo a\0b", 8)}, std::nullopt, std::nullopt});
  EXPECT_EQ(nul.status, CommandStatus::failed_to_start("Invalid argument (os error 22)"));
  EXPECT_EQ(calls, 0);
}

TEST(CommandRunner, WorkingDirectoryAndEnvironment) {
  const CommandRecord in_tmp = CommandRunner().run(Command{"sh", {"-c", "pwd"}, "/tmp", std::nullopt});
  EXPECT_EQ(texts_of(in_tmp, Stream::Stdout), std::vector<std::string>{"/tmp"});
  // The child's PATH finds the program; the variables are the given ones only.
  const std::vector<std::string> env = {"PATH=/nonexistent:/bin:/usr/bin", "GREETING=hi"};
  // ${HOME-unset} prints "unset" just when HOME is not defined at all, so the output proves that
  // nothing from the caller's environment was added to the given variables.
  const CommandRecord with_env =
      CommandRunner().run(Command{"sh", {"-c", "echo $GREETING ${HOME-unset}"}, std::nullopt, env});
  EXPECT_EQ(texts_of(with_env, Stream::Stdout), std::vector<std::string>{"hi unset"});
  const CommandRecord no_match =
      CommandRunner().run(Command{"sh", {"-c", "true"}, std::nullopt, std::vector<std::string>{"PATH=/nonexistent"}});
  // The PATH given for the child decides the lookup on its own. The caller's PATH, through which
  // the other tests find sh, is not tried as a second choice.
  EXPECT_EQ(no_match.status, CommandStatus::failed_to_start("No such file or directory (os error 2)"));
  // Without PATH in the environment the caller's PATH applies.
  const CommandRecord callers =
      CommandRunner().run(Command{"sh", {"-c", "echo $X"}, std::nullopt, std::vector<std::string>{"X=1"}});
  EXPECT_EQ(texts_of(callers, Stream::Stdout), std::vector<std::string>{"1"});
}

TEST(CommandRunner, UpdatesOnLinesAndTicksAndSurvivesAThrowingCallback) {
  std::vector<std::size_t> seen;
  Duration last{};
  bool monotonic = true;
  CommandRunner runner;
  runner.tick({0, 0});
  // A zero tick is raised to one millisecond, and tick() without arguments returns the value in
  // force.
  EXPECT_EQ(runner.tick(), (Duration{0, 1'000'000}));
  runner.on_update([&](const CommandRecord& r) {
    seen.push_back(r.lines.size());
    monotonic = monotonic && !(seconds(r.duration) < seconds(last));
    last = r.duration;
    EXPECT_EQ(r.status, CommandStatus::running());
    // The exception comes from the second call on purpose: the run must swallow it, keep calling,
    // and still capture "two". The checks after the run need more than four calls, which would
    // fail if the callback were dropped here.
    if (seen.size() == 2) throw std::runtime_error("ignored");
  });
  const CommandRecord r = runner.run(sh("echo one; sleep 0.05; echo two; sleep 0.05"));
  EXPECT_EQ(texts_of(r, Stream::Stdout), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(r.status, CommandStatus::exited(0));
  ASSERT_GT(seen.size(), 4u);  // ticks of 1 ms over 100 ms
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(seen.back(), 2u);
  // The script sleeps twice for 0.05 s, so a shorter duration would mean that the clock started
  // late or stopped early.
  EXPECT_GE(seconds(r.duration), 0.1);
}

TEST(CommandRunner, CancelKillsTheGroupWithinATick) {
  cancel::CancelToken token;
  CommandRunner runner;
  runner.tick({0, 10'000'000}).cancel(token);
  // The delay of 200 ms gives the shell time to print both lines before the cancel arrives; the
  // checks below need them.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    token.cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  // $! is the process id of the background sleep, so the first output line names a grandchild the
  // test can look up. The final wait keeps the shell alive, so the run can end early through the
  // cancel alone.
  const CommandRecord r = runner.run(sh("sleep 30 & echo $!; echo started; wait"));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The join comes before the assertions because a failing ASSERT returns from the test, and
  // destroying a std::thread that is still joinable ends the whole process.
  canceller.join();
  EXPECT_EQ(r.status, CommandStatus::cancelled());
  EXPECT_LT(took, 10.0);  // cancelled, not waited out: the command runs 30 s
  ASSERT_EQ(texts_of(r, Stream::Stdout).size(), 2u);
  EXPECT_EQ(texts_of(r, Stream::Stdout)[1], "started");
  const pid_t grandchild = std::stoi(texts_of(r, Stream::Stdout)[0]);
  // The signal may take effect shortly after run() has returned, so the grandchild gets up to 100
  // rounds of 10 ms, about a second, to disappear.
  for (int i = 0; i < 100 && !dead(grandchild); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(dead(grandchild));

  cancel::CancelToken already;
  already.cancel();
  CommandRunner early;
  // The runner holds a child token whose parent is already cancelled, so this covers the parent
  // chain and a cancel made before the run begins. The result is cancelled, not a failed start.
  early.cancel(already.child());
  const CommandRecord pre = early.run(sh("sleep 30"));
  EXPECT_EQ(pre.status, CommandStatus::cancelled());
}

TEST(CommandRunner, OutputAfterTheExitIsDrainedForASecondAtMost) {
  const auto start = std::chrono::steady_clock::now();
  // The shell exits at once, but the background subshell inherits its stdout and keeps the pipe
  // open for 30 s. Waiting for the end of the pipe would take that long, so the drain has a limit
  // and "late" is given up. The status is still that of the shell.
  const CommandRecord r = CommandRunner().tick({0, 10'000'000}).run(sh("(sleep 30; echo late) & echo early"));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(texts_of(r, Stream::Stdout), std::vector<std::string>{"early"});
  EXPECT_EQ(r.status, CommandStatus::exited(0));
  EXPECT_LT(took, 10.0);  // the second of draining, not the 30 s of the background job
  EXPECT_LT(seconds(r.duration), 5.0);
}

// The end of the child is seen when it happens, not at the next tick: with a
// tick of 20 s a quick command takes and records far less than a tick, whether
// its pipes close before it can be reaped, it closed them early, or a
// background process holds them (then the drain stops after its second).
TEST(CommandRunner, TheExitIsSeenWithoutWaitingForTheTick) {
  struct Row {
    const char* script;
    double at_least;  // seconds the command itself takes
    double wall;      // the run's limit
    int runs;         // the first two are races: one run in two lost a tick
  };
  // The third script closes both pipes while the shell lives on for 0.2 s, so the end of output
  // must not be taken for the end of the command. The fourth is the reverse: the shell is gone,
  // but a background sleep holds the pipes.
  const Row rows[] = {
      {"printf x", 0, 8, 8},
      {"dd if=/dev/zero of=/dev/null count=100 status=progress", 0, 8, 8},
      {"exec >&- 2>&-; sleep 0.2", 0.2, 8, 2},
      {"sleep 30 & echo early", 0, 8, 1},
  };
  for (const Row& row : rows) {
    for (int i = 0; i < row.runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      // With a tick of 20 s, a single missed wake-up pushes the run well past the 8 s limit, so
      // the test tells the two cases apart even on a slow machine.
      const CommandRecord r = CommandRunner().tick({20, 0}).run(sh(row.script));
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_EQ(r.status, CommandStatus::exited(0)) << row.script;
      EXPECT_LT(took, row.wall) << row.script;
      EXPECT_GE(seconds(r.duration), row.at_least) << row.script;
      EXPECT_LT(seconds(r.duration), row.at_least + 5) << row.script;
    }
  }
}

// The child leads a session of its own, without a controlling terminal: a
// program that asks the terminal for input fails at once instead of being
// stopped in the background of the caller's terminal for good.
TEST(CommandRunner, TheChildHasASessionOfItsOwn) {
  // Field 6 of /proc/<pid>/stat is the session id. When it equals the shell's own process id, the
  // shell leads its session. Opening /dev/tty then fails for lack of a controlling terminal, and
  // the failed redirection on exec ends the shell with the status 2 checked below.
  const CommandRecord r = CommandRunner().run(sh("echo $$; cut -d' ' -f6 /proc/$$/stat; exec 3</dev/tty"));
  const auto out = texts_of(r, Stream::Stdout);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], out[1]);
  EXPECT_NE(out[1], std::to_string(::getsid(0)));
  EXPECT_EQ(r.status, CommandStatus::exited(2));
}

// A tick of centuries is a long wait, not a busy loop: the callback is called
// for the line only, never again and again in a spinning loop.
TEST(CommandRunner, AHugeTickDoesNotSpin) {
  // Both values are too large for signed 64-bit nanoseconds, which end near 9.2 billion seconds.
  // The second does not even fit a signed 64-bit count of seconds, though it fits the unsigned
  // field. A deadline that wrapped around would lie in the past and make each wait return at once.
  for (const std::uint64_t secs : {10'000'000'000ull, 18'000'000'000'000'000'000ull}) {
    std::size_t calls = 0;
    CommandRunner runner;
    runner.tick({secs, 0}).on_update([&](const CommandRecord&) { ++calls; });
    const CommandRecord r = runner.run(sh("sleep 0.3; echo x"));
    EXPECT_EQ(texts_of(r, Stream::Stdout), std::vector<std::string>{"x"}) << secs;
    EXPECT_EQ(r.status, CommandStatus::exited(0)) << secs;
    EXPECT_LE(calls, 2u) << secs;
  }
}

TEST(CommandRunner, ASlowCallbackLosesNoLineThatWasWritten) {
  std::size_t calls = 0;
  CommandRunner runner;
  runner.on_update([&](const CommandRecord&) {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // One callback per line would need at least 2000 ms, while seq writes its lines and exits almost
  // at once. Lines read after the calls have stopped must still reach the record.
  const CommandRecord r = runner.run(Command{"seq", {"2000"}, std::nullopt, std::nullopt});
  ASSERT_EQ(r.lines.size(), 2000u);
  EXPECT_EQ(r.lines.back().text, "2000");
  EXPECT_LT(calls, 2000u);  // the drain limit ended the calls, not the capture
}

TEST(CommandRunner, LeavesNoDescriptorOrThreadBehind) {
  // One run first, so that lazily opened descriptors of the process exist.
  (void)CommandRunner().run(sh("echo warm"));
  const std::size_t fds = entries("/proc/self/fd");
  const std::size_t threads = entries("/proc/self/task");
  // The scripts cover a normal end, a failing exit, and a drain cut short while a background
  // process still holds the pipes. The missing program after the loop covers the failed start,
  // where pipes may already be open.
  for (const char* script : {"echo a; echo b >&2", "exit 4", "(sleep 2; echo x) & echo y"}) {
    (void)CommandRunner().tick({0, 5'000'000}).run(sh(script));
  }
  (void)CommandRunner().run(Command{"/nonexistent", {}, std::nullopt, std::nullopt});
  // Both counts include the descriptor of the directory being read, so it cancels out. A closed
  // descriptor leaves the table at once, so no waiting is needed here, unlike for the threads
  // below.
  EXPECT_EQ(entries("/proc/self/fd"), fds);
  // A joined thread's task can stay listed for a moment: the kernel wakes the
  // joiner before it has released the task, so a busy machine shows it late.
  std::size_t now = entries("/proc/self/task");
  for (int i = 0; i < 200 && now > threads; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = entries("/proc/self/task");
  }
  EXPECT_EQ(now, threads);
}

TEST(CommandRunner, ManyLinesKeepTheirOrderPerStream) {
  // The loop writes to the two streams in turn. Order is checked within each stream, with no claim
  // about which of "5" and "e5" was recorded first.
  const CommandRecord r = CommandRunner().run(sh("i=0; while [ $i -lt 3000 ]; do echo $i; echo e$i >&2; i=$((i+1)); done"));
  const auto out = texts_of(r, Stream::Stdout);
  const auto err = texts_of(r, Stream::Stderr);
  ASSERT_EQ(out.size(), 3000u);
  ASSERT_EQ(err.size(), 3000u);
  for (std::size_t i = 0; i < 3000; ++i) {
    EXPECT_EQ(out[i], std::to_string(i));
    EXPECT_EQ(err[i], "e" + std::to_string(i));
  }
}

// ---- View ----

CommandRecord finished(std::string program, std::vector<std::string> args, CommandStatus status,
                       Duration duration = {0, 12'000'000}) {
  // Builds a record as if a run had ended, without starting anything. The default duration of
  // 12'000'000 ns is the "12ms" in the expected headers below.
  CommandRecord r(std::move(program), std::move(args));
  r.status = std::move(status);
  r.duration = duration;
  return r;
}

std::string draw(const vorn::Renderable& view, std::size_t width = 60) {
  const vorn::Console console = make_console(width);
  return plain(view.vorn_render(console, options_at(console, width)));
}

TEST(CommandView, HeaderLines) {
  struct Row {
    CommandRecord record;
    SymbolSet symbols;
    const char* expected;
  };
  CommandRecord in_tmp = finished("ls", {"-l"}, CommandStatus::exited(0));
  in_tmp.cwd = "/tmp";
  // The time unit follows the symbol set, so 12'000 ns reads "12us" in ASCII. A failed start shows
  // no time, since nothing ran, and a working directory adds a second line. Words are quoted as
  // for a shell, in the header and in the message alike.
  const Row rows[] = {
      {finished("ls", {"-l"}, CommandStatus::exited(0)), SymbolSet::Unicode, "\u2714 ok $ ls -l  12ms"},
      {finished("ls", {"-l"}, CommandStatus::exited(0), {0, 12'000}), SymbolSet::Ascii, "[OK] $ ls -l  12us"},
      {in_tmp, SymbolSet::Unicode, "\u2714 ok $ ls -l  12ms\n  in /tmp"},
      {finished("nope", {}, CommandStatus::failed_to_start("x")), SymbolSet::Unicode,
       "\u2716 error $ nope  failed to start\nerror: `nope` could not start: x"},
      {finished("sleep", {"9"}, CommandStatus::cancelled()), SymbolSet::Unicode, "\u2298 cancelled $ sleep 9  12ms"},
      {finished("sleep", {"9"}, CommandStatus::cancelled()), SymbolSet::Words, "cancelled: $ sleep 9  12ms"},
      {finished("a b", {"it's"}, CommandStatus::signal(15)), SymbolSet::Ascii,
       "[ERROR] $ 'a b' 'it'\\''s'  signal 15  12ms\nerror: `'a b' 'it'\\''s'` was terminated by signal 15"},
  };
  for (const Row& r : rows) {
    CommandView view(r.record);
    view.look = Look{r.symbols, false};
    const std::string got = draw(view);
    // Compares just the beginning, so a row need not spell out whatever follows the part it is
    // about.
    EXPECT_EQ(got.substr(0, std::string(r.expected).size()), r.expected);
  }
}

TEST(CommandView, TailHidesLeadingLinesUnlessTheCommandFailed) {
  CommandRecord r = finished("make", {}, CommandStatus::exited(0));
  for (int i = 1; i <= 10; ++i) r.stdout_text("line " + std::to_string(i) + "\n");
  struct Row {
    std::optional<std::size_t> tail;
    SymbolSet symbols;
    const char* hidden_line;
    std::size_t shown;
  };
  // With ten lines, a tail of 3 hides 7, and a tail of 9 hides one and needs the singular. A tail
  // of 10 or none at all hides nothing and draws no notice.
  const Row rows[] = {
      {3, SymbolSet::Unicode, "  \u2026 7 lines hidden", 3},
      {3, SymbolSet::Ascii, "  ... 7 lines hidden", 3},
      {9, SymbolSet::Unicode, "  \u2026 1 line hidden", 9},
      {0, SymbolSet::Unicode, "  \u2026 10 lines hidden", 0},
      {10, SymbolSet::Unicode, nullptr, 10},
      {std::nullopt, SymbolSet::Unicode, nullptr, 10},
  };
  for (const Row& row : rows) {
    CommandView view(r);
    view.tail = row.tail;
    view.look = Look{row.symbols, false};
    const std::string got = draw(view);
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t nl; (nl = got.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(got.substr(at, nl - at));
    lines.push_back(got.substr(at));
    // Besides the output lines there is the header, plus the notice when something is hidden: a
    // tail of 3 draws 3 + 2 = 5 lines.
    const std::size_t extra = row.hidden_line ? 2 : 1;
    ASSERT_EQ(lines.size(), row.shown + extra);
    if (row.hidden_line) {
      EXPECT_EQ(lines[1], row.hidden_line);
    }
    // With a tail of 0 the last line is the notice itself, so there is no output line to check.
    if (row.shown > 0) {
      const std::string gutter = row.symbols == SymbolSet::Unicode ? "\u2502" : "|";
      EXPECT_EQ(lines.back(), "  " + gutter + " line 10");
    }
  }
  // A failure shows every line, whatever the tail, unless told otherwise.
  r.status = CommandStatus::exited(2);
  CommandView failed(r);
  failed.tail = 3;
  EXPECT_EQ(draw(failed).find("hidden"), std::string::npos);
  failed.full_on_failure = false;
  EXPECT_NE(draw(failed).find("  \u2026 7 lines hidden"), std::string::npos);
}

TEST(CommandView, ColourCarriesOverHiddenLinesAndStreamsStaySeparate) {
  CommandRecord r = finished("t", {}, CommandStatus::exited(0));
  // Red is switched on in the first line, which the tail of 3 hides out of four lines. "still red"
  // carries no colour code of its own, so the hidden line must still be interpreted for it to come
  // out red.
  r.stdout_text("\x1b[31mred starts\nstill red\n\x1b[0mplain\n");
  r.stderr_text("\x1b[1mwarn\n");
  CommandView view(r);
  view.tail = 3;
  view.look = Look{SymbolSet::Unicode, false};
  const vorn::Console console = make_console(60);
  const auto segments = view.vorn_render(console, options_at(console, 60));
  const auto style_of = [&](std::string_view text) -> std::optional<vorn::Style> {
    for (const auto& s : segments) {
      if (s.text == text) return s.style;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(style_of("still red").has_value());
  ASSERT_NE(style_of("still red")->color(), nullptr);
  const auto plain_style = style_of("plain");
  // The text may also have been merged into a larger segment, in which case the lookup finds
  // nothing. Both outcomes are accepted; what must not happen is a "plain" segment with a colour.
  EXPECT_TRUE(!plain_style || plain_style->color() == nullptr);
  ASSERT_TRUE(style_of("warn").has_value());
  EXPECT_TRUE(style_of("warn")->is_on(vorn::Attr::Bold));
  EXPECT_EQ(plain(segments),
            "\u2714 ok $ t  12ms\n  \u2026 1 line hidden\n  \u2502 still red\n  \u2502 plain\n  ! warn");
}

TEST(CommandView, HostileOutputIsInert) {
  CommandRecord r = finished("echo", {"\x1b]0;title\x07"}, CommandStatus::exited(0));
  r.cwd = "/tmp/\x1b[2J";
  r.stdout_text("a\x1b]8;;http://evil\x1b\\b\x1b[2Jc\x07\x1b(0d\xE2\x80\xAE\n");
  CommandView view(r);
  view.look = Look{SymbolSet::Unicode, false};
  const vorn::Console console = make_console(80);
  // Escape sequences enter through an argument, the directory and the output. The segments are
  // checked one by one, before plain() turns them into a single string.
  for (const auto& s : view.vorn_render(console, options_at(console, 80))) {
    EXPECT_EQ(s.text.find('\x1b'), std::string::npos) << s.text;
    EXPECT_EQ(s.text.find('\x07'), std::string::npos) << s.text;
    EXPECT_EQ(s.text.find("\xE2\x80\xAE"), std::string::npos) << s.text;
  }
}

TEST(CommandView, DiagnosticHelpAndHeight) {
  CommandRecord r = finished("make", {}, CommandStatus::exited(2));
  r.stdout_text("building\n").stderr_text("make: *** [all] Error 2\n");
  CommandView view(r);
  view.look = Look{SymbolSet::Unicode, false};
  const std::string with = draw(view);
  EXPECT_EQ(with.substr(0, with.find('\n')), "\u2716 error $ make  exit 2  12ms");
  EXPECT_NE(with.find("`make` exited with code 2"), std::string::npos);
  EXPECT_NE(with.find("make: *** [all] Error 2\n"), std::string::npos);  // the output line
  view.help = {"run make clean first"};
  const std::string helped = draw(view);
  EXPECT_NE(helped.find("help: run make clean first"), std::string::npos);
  // The help belongs to the diagnostic, so switching that off removes both. For the same reason
  // the successful record further down does not show its help.
  view.show_diagnostic = false;
  EXPECT_EQ(draw(view).find("help:"), std::string::npos);
  EXPECT_EQ(draw(view).find("exited with code"), std::string::npos);

  CommandRecord ok = finished("true", {}, CommandStatus::exited(0));
  CommandView ok_view(ok);
  ok_view.help = {"never shown"};
  EXPECT_EQ(draw(ok_view).find("never shown"), std::string::npos);

  // A height cuts the lines, never the diagnostic.
  CommandRecord five = finished("make", {}, CommandStatus::exited(2));
  for (int i = 0; i < 5; ++i) five.stdout_text("out\n");
  CommandView cut(five);
  const vorn::Console console = make_console(60);
  vorn::ConsoleOptions options = options_at(console, 60);
  // A height of 2 leaves room for the header and one of the five output lines. The diagnostic is
  // drawn beyond that limit, so the reason for the failure stays visible.
  options.height = 2;
  const std::string shown = plain(cut.vorn_render(console, options));
  EXPECT_EQ(shown.substr(0, shown.find("\n", shown.find('\n') + 1)), "\u2716 error $ make  exit 2  12ms\n  \u2502 out");
  EXPECT_NE(shown.find("`make` exited with code 2"), std::string::npos);
}

TEST(CommandView, RecordDefaultsAndOwnedViewPolicy) {
  CommandRecord r = finished("make", {"all"}, CommandStatus::exited(0));
  for (int i = 0; i < 12; ++i) r.stdout_text("l\n");
  CommandView defaults(r);
  defaults.tail = 10;
  // Drawing a record directly equals a view with a tail of 10, so 12 lines leave 2 hidden.
  EXPECT_EQ(draw(r), draw(defaults));
  EXPECT_NE(draw(r).find("2 lines hidden"), std::string::npos);

  OwnedCommandView owned;
  owned.record = finished("sleep", {"1"}, CommandStatus::running());
  a11y::policy::AccessibilityPolicy policy;
  // Reduced motion replaces the spinner of a running command with the fixed symbol. The word style
  // below does so too without it, and with no policy the spinner returns.
  policy.reduced_motion = true;
  owned.policy = policy;
  EXPECT_EQ(draw(owned).substr(0, std::string("\u25B6 running $ sleep 1").size()), "\u25B6 running $ sleep 1");
  policy.reduced_motion = false;
  policy.status_symbols = SymbolSet::Words;
  owned.policy = policy;
  EXPECT_EQ(draw(owned).substr(0, 8), "running:");
  owned.policy.reset();
  EXPECT_EQ(draw(owned).find("\u25B6 running"), std::string::npos);  // a spinner frame instead
}

TEST(CommandView, Golden) {
  CommandRecord r = finished("cc", {"-o", "app", "main.c"}, CommandStatus::exited(1), {1, 250'000'000});
  r.cwd = "/src/app";
  r.stdout_text("compiling main.c\n");
  r.stderr_text("main.c:3:1: error: expected ';'\n  3 | int x\n    | ^\n");
  r.stdout_text("\x1b[32mdone\x1b[0m\n");
  CommandView view(r);
  // The command failed, so this tail hides nothing by default. The stdout line pushed last comes
  // after the three stderr lines, which puts the order of mixed streams into the stored text.
  view.tail = 2;
  view.help = {"fix the syntax error"};
  view.look = Look{SymbolSet::Unicode, false};
  vorn_ext::testing::expect_golden("workflow/command_view", draw(view, 50));
}

}  // namespace
}  // namespace vorn_ext::workflow::command
