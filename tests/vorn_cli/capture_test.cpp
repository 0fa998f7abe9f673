// The capture command: running and reading a command within its limits, the
// masking and sanitising of the record, and the panel, report and asciicast
// recording made from it.
#include "vorn_cli/capture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "vorn/interrupt.h"

#include "failing_allocation.h"
#include "test_support.h"
#include "vorn_cli/run_support.h"
#include "vorn_cli/viewers.h"
#include "vorn_ext/redact.h"

namespace vorn_cli::capture_test {
namespace {

using namespace std::chrono_literals;
using viewers::Captured;
using Words = std::vector<std::string>;

Captured run_ok(const Words& command, std::size_t width = 76) {
  auto r = viewers::capture(command, width);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? std::move(r).value() : Captured{};
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for (int fd = 0; fd < 1024; ++fd) n += ::fcntl(fd, F_GETFD) != -1;
  return n;
}

TEST(Capture, LimitsAndStopReasons) {
  // 2 MiB: exactly 1 MiB kept, the command killed.
  Captured big = run_ok({"sh", "-c", "head -c 2097152 /dev/zero | tr '\\0' 'a'; sleep 5"});
  EXPECT_EQ(big.output().size(), 1048576u);
  EXPECT_EQ(big.stopped, "the output passed 1 MiB, the most vorn capture keeps; stopped the command");
  EXPECT_EQ(big.signal, 9);
  EXPECT_EQ(big.exit_status(), 137);
  // 30000 lines: the first 20000 kept.
  Captured many = run_ok({"seq", "30000"});
  std::size_t lines = 0;
  for (char c : many.output()) lines += c == '\n';
  EXPECT_EQ(lines, 20000u);
  EXPECT_TRUE(many.output().ends_with("\n20000\n"));
  EXPECT_EQ(many.stopped, "the output passed 20000 lines, the most vorn capture keeps; stopped the command");
  // Exactly 20000 lines: whole, no reason.
  Captured exact = run_ok({"seq", "20000"});
  EXPECT_FALSE(exact.stopped);
  EXPECT_EQ(exact.code, 0);
  // A background process that keeps the output open: reading stops 1 s later.
  const auto before = std::chrono::steady_clock::now();
  Captured lingering = run_ok({"sh", "-c", "sleep 30 & echo started"});
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);  // not the 30 s of the sleep
  EXPECT_EQ(lingering.stopped,
            "sh exited but something it started still holds its output open; stopped reading 1s later");
  EXPECT_EQ(lingering.output(), "started\n");
  EXPECT_EQ(lingering.code, 0);
}

// The thread reading the command's output runs out of memory: the capture
// fails with std::bad_alloc (reported as the run's failure) instead of ending
// the process or returning a record without the output.
TEST(Capture, ReaderRunningOutOfMemoryFailsTheCapture) {
  {
    vorn::testing::FailAllocationsElsewhere failing;
    EXPECT_THROW((void)viewers::capture({"sh", "-c", "echo printed"}, 76), std::bad_alloc);
  }
  EXPECT_EQ(run_ok({"sh", "-c", "echo printed"}).output(), "printed\n");
}

TEST(Capture, ProcessSetUp) {
  ::setenv("NO_COLOR", "1", 1);
  Captured env = run_ok({"sh", "-c", "echo $FORCE_COLOR $CLICOLOR_FORCE $COLUMNS ${NO_COLOR-unset}"}, 42);
  ::unsetenv("NO_COLOR");
  EXPECT_EQ(env.output(), "1 1 42 unset\n");
  // Standard input is at its end at once; stdout and stderr interleave.
  Captured in = run_ok({"sh", "-c", "cat; echo a; echo b >&2; echo c"});
  EXPECT_EQ(in.output(), "a\nb\nc\n");
  // The signals the program ignores for its own writes are back at their
  // defaults in the command, and none is blocked: a pipeline cut short by
  // head ends without an error.
  {
    struct sigaction ignore {}, pipe_before {}, size_before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &pipe_before);
    ::sigaction(SIGXFSZ, &ignore, &size_before);
    Captured cut = run_ok({"sh", "-c", "yes | head -n 2"});
    Captured status = run_ok({"grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"});
    ::sigaction(SIGPIPE, &pipe_before, nullptr);
    ::sigaction(SIGXFSZ, &size_before, nullptr);
    EXPECT_EQ(cut.output(), "y\ny\n");
    const std::string lines = status.output();
    const auto mask = [&](std::string_view name) {
      const std::size_t at = lines.find(name);
      return at == std::string::npos ? ~0ull : std::stoull(lines.substr(at + name.size()), nullptr, 16);
    };
    EXPECT_EQ(mask("SigIgn:") & ((1ull << (SIGPIPE - 1)) | (1ull << (SIGXFSZ - 1))), 0u) << lines;
    EXPECT_EQ(mask("SigBlk:"), 0u) << lines;
  }
  // Exit codes and signals.
  EXPECT_EQ(run_ok({"sh", "-c", "exit 3"}).exit_status(), 3);
  Captured killed = run_ok({"sh", "-c", "kill -15 $$"});
  EXPECT_EQ(killed.signal, 15);
  EXPECT_FALSE(killed.code);
  EXPECT_EQ(killed.exit_status(), 143);
  // Failures, and nothing left open behind any capture.
  const std::size_t open_before = open_descriptors();
  auto missing = viewers::capture({"vorn-no-such-program-here"}, 80);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "cannot run vorn-no-such-program-here: No such file or directory (os error 2)");
  EXPECT_EQ(viewers::capture({}, 80).error(), "capture needs a command after --");
  run_ok({"true"});
  EXPECT_EQ(open_descriptors(), open_before);
  // A command without output noticed within a few polls.
  Captured quick = run_ok({"true"});
  EXPECT_LT(quick.elapsed, 500ms);
  EXPECT_TRUE(quick.chunks.empty());
}

// Ctrl+C during a capture ends it as interrupted, and the command does not
// outlive it: whether it stops at the SIGINT, ignores it, or has closed its
// output and goes on running.
TEST(Capture, InterruptionStopsTheCommand) {
  const std::string pid_file = ::testing::TempDir() + "vorn_capture_interrupt.pid";
  for (const std::string script : {"echo $$ > '{}'; exec sleep 30", "trap '' INT; echo $$ > '{}'; exec sleep 30",
                                   "exec >&- 2>&-; trap '' INT; echo $$ > '{}'; exec sleep 30"}) {
    SCOPED_TRACE(script);
    ::unlink(pid_file.c_str());
    std::atomic<bool> stop{false};
    const vorn::interrupt::Scope scope([](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); },
                                       &stop);
    // Ctrl+C once the command has started (on a busy machine the shell may
    // take a while to get there), and the capture ends soon after it.
    std::chrono::steady_clock::time_point pressed;
    std::thread press([&] {
      for (int i = 0; i < 1000 && vorn::testing::read_file(pid_file).find('\n') == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
      std::this_thread::sleep_for(100ms);
      pressed = std::chrono::steady_clock::now();
      stop = true;
    });
    EXPECT_THROW((void)viewers::capture({"sh", "-c", fmt::format(fmt::runtime(script), pid_file)}, 76),
                 vorn::interrupt::Interrupted);
    const auto ended = std::chrono::steady_clock::now();
    press.join();
    EXPECT_LT(ended - pressed, 10s);  // not the 30 s of the command
    const pid_t pid = static_cast<pid_t>(std::atol(vorn::testing::read_file(pid_file).c_str()));
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(pid, 0), 0) << "the command still runs";
    EXPECT_EQ(errno, ESRCH);
  }
  ::unlink(pid_file.c_str());
}

TEST(Capture, ShellWordsAndShownCommand) {
  EXPECT_EQ(viewers::shell_words({"ls", "", "a b", "it's", "a=b,c@d%"}),
            (Words{"ls", "''", "'a b'", "'it'\\''s'", "a=b,c@d%"}));
  EXPECT_EQ(viewers::shown_command({"echo", "\x1b[31mx"}), "echo '\u241b[31mx'");
}

TEST(Capture, RedactingAndSanitising) {
  Captured r;
  r.command = {"tool", "--password", "hunter2", "--token=abc123"};
  r.chunks = {{10ms, "key=AKIAABCDEF"}, {20ms, "GHIJKLMNOP end\n"}};
  auto none = viewers::capture_redactor(viewers::ViewerOptions{}, false);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  viewers::ViewerOptions user;
  user.redact_patterns = {"hunter\\d"};
  auto only_user = viewers::capture_redactor(user, false);
  ASSERT_TRUE(only_user && *only_user);
  Captured u = r;
  u.redact(**only_user);
  EXPECT_EQ(u.output(), r.output());  // no detector without --redact
  user.redact_patterns = {"("};
  EXPECT_EQ(viewers::capture_redactor(user, false).error().rfind("--redact-pattern: ", 0), 0u);
  auto all = viewers::capture_redactor(viewers::ViewerOptions{}, true);
  ASSERT_TRUE(all && *all);
  r.redact(**all);
  EXPECT_EQ(r.output().find("AKIA"), std::string::npos) << r.output();
  ASSERT_EQ(r.chunks.size(), 2u);
  EXPECT_EQ(r.chunks[1].first, 20ms);
  EXPECT_EQ(r.command[2], "********");
  // A multi-line argument, with "\n" escapes as printf takes them or with
  // line feeds: every value masked in the panel's title and the recording's
  // header, where the words are quoted after they are masked.
  for (const std::string arg : {"password=hunter2xx\\ntoken: abcdefghijk123\\n", "password=hunter2xx\ntoken: abcdefghijk123\n"}) {
    Captured m;
    m.command = {"printf", arg};
    m.code = 0;
    m.redact(**all);
    const std::string title = vorn::testing::render_plain(*viewers::capture_view(m), vorn::testing::make_console(80), 80);
    const std::string header = viewers::asciicast(m, 80, 24);
    for (const std::string& shown : {title, header}) {
      EXPECT_EQ(shown.find("hunter2xx"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("abcdefghijk123"), std::string::npos) << shown;
      EXPECT_NE(shown.find("token: ********"), std::string::npos) << shown;
    }
  }
  // Sanitising merges a piece without a line end into the next one.
  Captured s;
  s.command = {"x\x07"};
  s.chunks = {{1ms, "a\x1b]0;title\x07"}, {2ms, "b\n\x1b[31mc"}, {3ms, "d"}};
  s.sanitize();
  ASSERT_EQ(s.chunks.size(), 2u);
  EXPECT_EQ(s.chunks[0].first, 2ms);
  EXPECT_EQ(s.chunks[0].second, "ab\n");
  EXPECT_EQ(s.chunks[1], (Captured::Chunk{3ms, "\x1b[31mcd"}));
  EXPECT_EQ(s.command[0], "x\u2407");
  // What tput sgr0 writes goes with its designator, an image whole.
  Captured t;
  t.chunks = {{1ms, "\x1b[31merr\x1b(B\x1b[m: x \x1bPq#0;2;0;0;0#0~~-\x1b\\ y\n"}};
  t.sanitize();
  ASSERT_EQ(t.chunks.size(), 1u);
  EXPECT_EQ(t.chunks[0].second, "\x1b[31merr\x1b[m: x  y\n");
}

TEST(Capture, PanelReportAndRecording) {
  Captured ok;
  ok.command = {"echo", "[bold]hi"};
  ok.chunks = {{100ms, "\x1b[32mgreen\x1b[0m\n\n\n"}};
  ok.code = 0;
  ok.elapsed = 250ms;
  const vorn::Console console = vorn::testing::make_console(40);
  vorn::testing::expect_golden_file("cli/viewers/capture_panel.txt",
                                    vorn::testing::render_plain(*viewers::capture_view(ok), console, 40), false);
  Captured slow = ok;
  slow.code = 3;
  slow.elapsed = 2500ms;
  EXPECT_NE(vorn::testing::render_plain(*viewers::capture_view(slow), console, 40).find("exit 3 · 2.50s"),
            std::string::npos);
  Captured sig;
  sig.command = {"sleep", "9"};
  sig.signal = 15;
  EXPECT_EQ(viewers::capture_report(sig),
            R"({"ok":false,"code":"command","exit_code":143,"message":"command was killed by signal 15",)"
            R"("error":{"message":"command was killed by signal 15"},"result":{"command":["sleep","9"],"status":null,"signal":15}})");
  EXPECT_NE(vorn::testing::render_plain(*viewers::capture_view(sig), console, 40).find("killed by signal 15"),
            std::string::npos);
  // The recording: CRLF line ends, whole characters, shortest times.
  Captured rec;
  rec.command = {"printf", "x y"};
  rec.chunks = {{250ms, "a\nb"}, {2s, "c\r\nd\xe2\x82"}, {2s + 5ms, "\xac\x1b[0m"}};
  EXPECT_EQ(viewers::asciicast(rec, 76, 24),
            "{\"version\":2,\"width\":76,\"height\":24,\"command\":\"printf 'x y'\",\"title\":\"printf 'x y'\","
            "\"env\":{\"TERM\":\"xterm-256color\"}}\n"
            "[0.25,\"o\",\"a\\r\\nb\"]\n"
            "[2.0,\"o\",\"c\\r\\nd\"]\n"
            "[2.005,\"o\",\"\u20ac\\u001b[0m\"]\n");
  Captured empty;
  empty.command = {"true"};
  EXPECT_EQ(viewers::asciicast(empty, 10, 5).find('\n'), viewers::asciicast(empty, 10, 5).size() - 1);
}

class CaptureRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("NO_COLOR");
    ::setenv("COLUMNS", "80", 1);
    ::setenv("LINES", "25", 1);
  }
};

TEST_F(CaptureRuns, CommandLine) {
  using testing::run_words;
  auto r = run_words({"capture", "--no-color", "--", "sh", "-c", "printf '\\033[31mred\\033[0m\\n'; exit 2"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.out.find("$ sh -c"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("red"), std::string::npos);
  EXPECT_EQ(r.err, "");
  r = run_words({"capture", "--report", "json", "--", "sh", "-c", "exit 2"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            R"({"ok":false,"code":"command","exit_code":2,"message":"command exited with status 2",)"
            R"("error":{"message":"command exited with status 2"},"result":{"command":["sh","-c","exit 2"],"status":2,"signal":null}})"
            "\n");
  r = run_words({"capture", "--report", "json", "--", "true"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "{\"ok\":true,\"code\":\"success\",\"exit_code\":0,\"result\":{}}\n");
  r = run_words({"capture", "--", "vorn-no-such-program-here"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "vorn: cannot run vorn-no-such-program-here: No such file or directory (os error 2)\n");
  r = run_words({"capture", "--redact-pattern", "(", "--", "true"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("vorn: --redact-pattern: ", 0), 0u) << r.err;
  // --redact masks the output and the words.
  r = run_words({"capture", "--redact", "--no-color", "--", "echo", "--password", "hunter2", "AKIAABCDEFGHIJKLMNOP"});
  EXPECT_EQ(r.out.find("AKIA"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("$ echo --password '********'"), std::string::npos) << r.out;
  // A password word of a command (curl -u USER:PASS) is masked in the title,
  // the recording and the report alike.
  {
    const std::string words_cast = ::testing::TempDir() + "vorn_capture_words.cast";
    r = run_words({"capture", "--redact", "--no-color", "--report", "json", "--cast", words_cast, "--", "sh", "-c",
                   "exit 4", "curl", "-u", "admin:Tr0ub4dor3xyz", "https://x"});
    EXPECT_EQ(r.status, 4);
    for (const std::string& shown : {r.out, r.err, vorn::testing::read_file(words_cast)}) {
      EXPECT_EQ(shown.find("Tr0ub4dor3xyz"), std::string::npos) << shown;
      EXPECT_NE(shown.find("admin:********"), std::string::npos) << shown;
    }
    ::unlink(words_cast.c_str());
  }
  // --cast: a command that cannot start leaves an earlier recording as it
  // was, and a new file is not left behind; a finished recording replaces the
  // whole of what the file held.
  const std::string cast = ::testing::TempDir() + "vorn_capture_test.cast";
  const std::string earlier = "earlier\n" + std::string(4096, 'Q') + "\n";
  std::ofstream(cast) << earlier;
  r = run_words({"capture", "--cast", cast, "--", "vorn-no-such-program-here"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(vorn::testing::read_file(cast), earlier);
  const std::string fresh = ::testing::TempDir() + "vorn_capture_test_fresh.cast";
  ::unlink(fresh.c_str());
  r = run_words({"capture", "--cast", fresh, "--", "vorn-no-such-program-here"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(::access(fresh.c_str(), F_OK), 0) << "a failed start left " << fresh;
  r = run_words({"capture", "--cast", cast, "--width", "50", "--", "echo", "hi"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string recorded = vorn::testing::read_file(cast);
  EXPECT_EQ(recorded.rfind("{\"version\":2,\"width\":46,", 0), 0u) << recorded;
  EXPECT_NE(recorded.find(",\"o\",\"hi\\r\\n\"]\n"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("QQQQ"), std::string::npos) << "the earlier text outlived the recording";
  r = run_words({"capture", "--cast", ::testing::TempDir() + "no/such/dir/x.cast", "--", "true"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.rfind("vorn: cannot write ", 0), 0u) << r.err;
  // A line feed in the name cannot start a line of its own.
  r = run_words({"capture", "--cast", ::testing::TempDir() + "no/such\nvorn: recorded.cast", "--", "true"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "vorn: cannot write " + ::testing::TempDir() +
                       "no/such\u240Avorn: recorded.cast: No such file or directory (os error 2)\n");
  ::unlink(cast.c_str());
}

// A secret that the byte limit cuts short is masked by its whole form: the
// start that was kept shows neither in the panel nor in the recording, while
// the text before it is kept as it was.
TEST_F(CaptureRuns, SecretCutAtTheByteLimitIsMasked) {
  using testing::run_words;
  const std::string cast = ::testing::TempDir() + "vorn_capture_cut.cast";
  const std::string script = fmt::format(
      "head -c {} /dev/zero | tr '\\0' a; printf ' %s after\\n' \"$VORN_CUT_SECRET\"", 1048576 - 12);
  for (const char* secret : {"ghp_1234567890abcdefghijABCDEFGHIJ123456", "AKIAIOSFODNN7EXAMPLE",
                             "xoxb-123456789012-1234567890123-AbCdEfGhIjKlMnOpQrStUvWx"}) {
    SCOPED_TRACE(secret);
    ::setenv("VORN_CUT_SECRET", secret, 1);
    auto r = run_words({"capture", "--redact", "--no-color", "--cast", cast, "--", "sh", "-c", script});
    EXPECT_EQ(r.err, "vorn: capture: the output passed 1 MiB, the most vorn capture keeps; stopped the command\n");
    const std::string recorded = vorn::testing::read_file(cast);
    const std::string start = std::string(secret).substr(0, 8);
    EXPECT_EQ(r.out.find(start), std::string::npos) << r.out.substr(r.out.size() - 400);
    EXPECT_NE(r.out.find("********"), std::string::npos);
    EXPECT_EQ(recorded.find(start), std::string::npos) << recorded.substr(recorded.size() - 100);
    EXPECT_TRUE(recorded.ends_with("aaa ********\"]\n")) << recorded.substr(recorded.size() - 100);
  }
  ::unsetenv("VORN_CUT_SECRET");
  ::unlink(cast.c_str());
}

// --cast writes into the file it names: a symlink stays a symlink and its
// target gets the recording, a private file keeps its mode, a hard link keeps
// its inode, and a device stays a device, its write error failing the run.
TEST(CaptureCommand, CastWritesIntoTheNamedFile) {
  using testing::run_words;
  char dir_template[] = "/tmp/vorn_cast_XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const auto stat_of = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
  };
  const auto has_recording = [](const std::string& path) {
    return vorn::testing::read_file(path).rfind("{\"version\":2,", 0) == 0;
  };

  const std::string target = dir + "/target.cast", link = dir + "/link.cast";
  std::ofstream(target) << "old\n";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  auto r = run_words({"capture", "--cast", link, "--", "echo", "hi"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISLNK(stat_of(link).st_mode));
  EXPECT_TRUE(has_recording(target));

  const std::string secret = dir + "/secret.cast";
  std::ofstream(secret) << "old\n";
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::string other = dir + "/other.cast";
  ASSERT_EQ(::link(secret.c_str(), other.c_str()), 0);
  const ino_t inode = stat_of(secret).st_ino;
  r = run_words({"capture", "--cast", secret, "--", "echo", "hi"});
  EXPECT_EQ(r.status, 0) << r.err;
  const struct stat after = stat_of(secret);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(after.st_ino, inode);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_TRUE(has_recording(other));

  // A private full device (the kernel's 1,7), where making one is allowed.
  const std::string full = dir + "/full";
  if (::mknod(full.c_str(), S_IFCHR | 0600, ::makedev(1, 7)) == 0) {
    r = run_words({"capture", "--cast", full, "--", "echo", "hi"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "vorn: cannot write " + full + ": No space left on device (os error 28)\n");
    const struct stat device = stat_of(full);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
    EXPECT_EQ(device.st_rdev, ::makedev(1, 7));
    ::unlink(full.c_str());
  }
  for (const std::string& f : {target, link, secret, other}) ::unlink(f.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace vorn_cli::capture_test
