// The terminal session against a real pseudo-terminal: each case runs in a
// child process whose controlling terminal is the pty, and the test reads
// every byte the child sends to it.
#include "vorn_interact/session.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "vorn_interact/fatal.h"
#include "vorn_interact/policy.h"

namespace vorn_interact::session {
namespace {

using namespace std::chrono_literals;

// A child on a pty; the parent side reads its output and writes its input.
class PtyChild {
 public:
  // The child gets the pty as its standard input, output and controlling terminal, with a window
  // of 100 columns by 30 rows. It never returns into the test runner: what the body returns
  // becomes the exit code, so a failed step inside a case shows up in the parent as a code such as
  // 2.
  explicit PtyChild(const std::function<int()>& body) {
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      const int code = body();
      // _exit skips the stdio clean-up, so anything still buffered has to be flushed by hand.
      std::fflush(stdout);
      std::fflush(stderr);
      ::_exit(code);
    }
  }
  // A child that wait() has not collected is killed and reaped here, so a failed ASSERT leaves no
  // process behind. After wait() the pid may belong to another process, and reaped_ keeps the kill
  // away from it.
  ~PtyChild() {
    if (master_ >= 0) ::close(master_);
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // False as well when forkpty failed, since pid_ is then -1.
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads until `needle` is in the output or the time runs out.
  bool read_until(std::string_view needle, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The search covers everything collected so far, so a needle that came in earlier is found at
    // once, and one split over two reads is found when its second half arrives.
    while (output_.find(needle) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      // Each pump may use just the time that is left, which keeps `limit` a bound on the whole
      // call and not on a single read.
      if (left.count() <= 0 || !pump(static_cast<int>(left.count()))) return false;
    }
    return true;
  }
  void write(std::string_view bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }
  // Reads everything up to the child's exit and gives its wait status.
  int wait() {
    // The loop ends when the read fails, as it does on Linux once the last descriptor of the
    // child's side is closed, or after 5 s without output.
    while (pump(5000)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // From here on the destructor must not signal this pid.
    reaped_ = true;
    return status;
  }
  const std::string& output() const { return output_; }

 private:
  // One poll and at most one read of 4096 bytes. False stands for a time-out, an error and the end
  // of output alike. A hang-up also wakes poll, so bytes written just before the exit are still
  // read.
  bool pump(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string output_;
};

// A marker the child writes around its own findings.
void note(const std::string& text) {
  // Written straight to descriptor 1 and not through stdio, so the marker takes its place in the
  // byte stream at the moment of the call. The expected strings depend on that order.
  const std::string line = "<" + text + ">";
  (void)!::write(1, line.data(), line.size());
}

// Cooked means line editing and echo are both on; with either one off, or when the attributes
// cannot be read, the answer is raw.
bool canonical() {
  termios t{};
  return ::tcgetattr(0, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
}

// A child ended by a signal gives -1, which cannot be mistaken for a code the body returned.
int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

TEST(Session, ModesOffWriteOnlyTheCursor) {
  PtyChild child([] {
    note("start");
    auto s = Session::start({});
    if (!s.ok()) return 2;
    // With all four options off ACTIVE is still 1; in the next test, with three of them on, it is
    // 15.
    note("active=" + std::to_string(ACTIVE.load()) + (canonical() ? " cooked" : " raw"));
    (void)s.value()->leave();
    (void)s.value()->leave();  // nothing the second time
    note(canonical() ? "cooked" : "raw");
    // Destroys the Session. The expected output holds a single ?25h, so neither the second leave()
    // nor the destructor may write again.
    s.value().reset();  // dropping after leave writes nothing
    note("end");
    return 0;
  });
  ASSERT_TRUE(child.started());
  EXPECT_EQ(exit_code(child.wait()), 0);
  EXPECT_EQ(child.output(), "<start>\x1b[?25l<active=1 raw>\x1b[?25h<cooked><end>");
}

TEST(Session, AllModesAndBusy) {
  PtyChild child([] {
    auto s = Session::start({true, true, true, false});
    if (!s.ok()) return 2;
    // Just one session can run at a time: while the first is alive, this start fails and must not
    // send a byte.
    auto second = Session::start({});
    note(second.ok() ? "second started" : second.error().message);
    note("active=" + std::to_string(ACTIVE.load()) + " origin=" + std::to_string(s.value()->origin()));
    // Dropping the first session frees the slot, so the third start succeeds. The third one is
    // ended by its destructor when the body returns, which gives the closing ?25h.
    s.value().reset();
    auto third = Session::start({});
    note(third.ok() ? "third started" : "third failed");
    return 0;
  });
  EXPECT_EQ(exit_code(child.wait()), 0);
  // Leaving turns the mouse and paste modes off, shows the cursor, and leaves the alternate screen
  // last. It switches ?1003 off too, although the start did not switch it on. On the alternate
  // screen the origin is 0 and no cursor query (ESC [6n) is sent.
  EXPECT_EQ(child.output(),
            "\x1b[?1049h\x1b[H\x1b[?1000h\x1b[?1002h\x1b[?1015h\x1b[?1006h\x1b[?2004h\x1b[?25l"
            "<a terminal session is already running><active=15 origin=0>"
            "\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?2004l\x1b[?25h\x1b[?1049l"
            "\x1b[?25l<third started>\x1b[?25h");
}

// Without the alternate screen the session has to ask the terminal which row it starts on. Start
// blocks on that query, and the test plays the terminal that answers.
TEST(Session, OriginIsMeasuredInlineWithTheMouse) {
  PtyChild child([] {
    auto s = Session::start({false, true, false, false});
    if (!s.ok()) return 2;
    note("origin=" + std::to_string(s.value()->origin()));
    // The key typed before the cursor report is still there, in order.
    auto e = s.value()->read(1s);
    if (e.ok() && e.value()) note("key=" + std::get<event::Key>(*e.value()).to_string());
    return 0;
  });
  ASSERT_TRUE(child.read_until("\x1b[6n"));
  // The reply counts rows from 1 and the origin from 0, so row 7 gives origin=6. The q comes ahead
  // of the reply in the same write, and must be kept for the next read().
  child.write("q\x1b[7;1R");
  EXPECT_EQ(exit_code(child.wait()), 0);
  EXPECT_NE(child.output().find("<origin=6><key=q>"), std::string::npos) << child.output();
}

TEST(Session, ReadKeysAndTimeOuts) {
  PtyChild child([] {
    auto s = Session::start({false, false, true, false});
    if (!s.ok()) return 2;
    const auto t0 = std::chrono::steady_clock::now();
    // A zero time-out only polls: the result is ok but holds no event, which is how a time-out
    // differs from an error.
    auto none = s.value()->read(0ms);
    const auto t1 = std::chrono::steady_clock::now();
    auto later = s.value()->read(600ms);
    const auto t2 = std::chrono::steady_clock::now();
    note(std::string(none.ok() && !none.value() ? "none" : "?") + (t1 - t0 < 400ms ? " fast" : " slow"));
    // The lower bound is 590 ms for a 600 ms wait, leaving a little room for rounding; the upper
    // bound is wide for slow machines.
    note(std::string(later.ok() && !later.value() ? "none" : "?") + (t2 - t1 >= 590ms && t2 - t1 < 5s ? " timed" : " untimed"));
    note("ready");
    std::string got;
    for (int i = 0; i < 4; ++i) {
      auto e = s.value()->read(3s);
      if (!e.ok() || !e.value()) break;
      if (const auto* k = std::get_if<event::Key>(&*e.value())) got += k->to_string() + ",";
      if (const auto* p = std::get_if<event::Paste>(&*e.value())) got += "paste:" + p->text + ",";
    }
    note(got);
    return 0;
  });
  // Keys sent before this marker could be picked up by the two timed reads, which must find
  // nothing.
  ASSERT_TRUE(child.read_until("<ready>"));
  child.write("\x1b[1;5A");
  child.write("\x1bx");
  std::this_thread::sleep_for(50ms);
  child.write("\x1b");
  // The next write also begins with an escape byte. The pause lets the single one run out as the
  // Escape key first, so that the two are not read together.
  std::this_thread::sleep_for(100ms);
  child.write("\x1b[200~a b\x1b[201~");
  EXPECT_EQ(exit_code(child.wait()), 0);
  const std::string& out = child.output();
  EXPECT_NE(out.find("<none fast><none timed>"), std::string::npos) << out;
  EXPECT_NE(out.find("<ctrl+up,alt+x,escape,paste:a b,>"), std::string::npos) << out;
}

// Each handoff leaves the terminal modes before the program runs and enters them again afterwards,
// also when the program cannot be started. That is why `cycle` appears three times.
TEST(Session, HandoffAndCopy) {
  PtyChild child([] {
    auto s = Session::start({false, false, true, false});
    if (!s.ok()) return 2;
    note("run");
    auto three = s.value()->handoff({"sh", {"-c", "exit 3"}, {}, {}});
    note(three.ok() && three.value() ? "code=" + std::to_string(*three.value()) : "failed");
    // A program ended by a signal has no exit code: the result is ok with an empty value.
    auto killed = s.value()->handoff({"sh", {"-c", "kill -9 $$"}, {}, {}});
    note(killed.ok() && !killed.value() ? "signalled" : "failed");
    auto missing = s.value()->handoff({"no-such-program-here", {}, {}, {}});
    // The first 31 characters are exactly "cannot run no-such-program-here"; what follows in the
    // message is left out of the comparison.
    note(missing.ok() ? "ran" : missing.error().message.substr(0, 31));
    note("copy");
    // 80000 bytes are above the limit of 74994, so the copy is refused before anything reaches the
    // terminal, and the error text directly follows <copy>.
    auto big = s.value()->copy(std::string(80000, 'x'));
    note(big.ok() ? "copied" : big.error().message);
    write_direct("");
    note("end");
    return 0;
  });
  EXPECT_EQ(exit_code(child.wait()), 0);
  const std::string& out = child.output();
  const std::string cycle = "\x1b[?2004l\x1b[?25h\x1b[?2004h\x1b[?25l";
  EXPECT_NE(out.find("<run>" + cycle + "<code=3>" + cycle + "<signalled>" + cycle +
                     "<cannot run no-such-program-here>"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("<copy><80000 bytes is too much to copy through the terminal (at most 74994)><end>"),
            std::string::npos)
      << out;
}

TEST(Session, FatalErrorRestoresFirst) {
  PtyChild child([] {
    auto s = Session::start({true, false, false, false});
    if (!s.ok()) return 2;
    // The call returns here, so the next line can check that the modes are back. The expected
    // output has the message after ?1049l, on the normal screen, where it stays visible.
    fatal::internal_error("a built-in style");
    note(canonical() ? "cooked" : "raw");
    return 0;
  });
  EXPECT_EQ(exit_code(child.wait()), 0);
  EXPECT_NE(child.output().find("\x1b[?25h\x1b[?1049lvorn: internal error: a built-in style\r\n<cooked>"),
            std::string::npos)
      << child.output();
}

TEST(Session, TermRestoresThenEndsTheProcess) {
  PtyChild child([] {
    auto s = Session::start({false, false, true, false});
    if (!s.ok()) return 2;
    note("ready");
    // The loop has no way out, so the signal alone can end this child.
    for (;;) (void)s.value()->read(1s);
  });
  ASSERT_TRUE(child.read_until("<ready>"));
  ::kill(child.pid(), SIGTERM);
  const int status = child.wait();
  // The child must die of SIGTERM itself and not exit with a code, so that its parent sees the
  // real cause.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_NE(child.output().find("<ready>\x1b[?2004l\x1b[?25h"), std::string::npos) << child.output();
}

// After the fork the child counts in its own copy, so the parent learns the number through note().
std::atomic<int> own_handler_calls{0};
void own_handler(int) { own_handler_calls.fetch_add(1); }

TEST(Session, HandlersChainAndArePutBack) {
  PtyChild child([] {
    // Installed before the session starts, so this is the handler that the session finds, has to
    // call, and has to put back.
    std::signal(SIGTERM, own_handler);
    {
      auto s = Session::start({});
      if (!s.ok()) return 2;
      ::kill(::getpid(), SIGTERM);
      // Waits up to 200 times 10 ms, about 2 s, for the handler's call.
      for (int i = 0; i < 200 && own_handler_calls.load() == 0; ++i) std::this_thread::sleep_for(10ms);
      note("calls=" + std::to_string(own_handler_calls.load()) + (canonical() ? " cooked" : " raw"));
    }
    struct sigaction now{};
    ::sigaction(SIGTERM, nullptr, &now);
    // Checked after the block, when the session's destructor has run.
    note(now.sa_handler == own_handler ? "own handler back" : "handler lost");
    return 0;
  });
  EXPECT_EQ(exit_code(child.wait()), 0);
  EXPECT_NE(child.output().find("<calls=1 cooked>"), std::string::npos) << child.output();
  EXPECT_NE(child.output().find("<own handler back>"), std::string::npos) << child.output();
}

TEST(Session, StopAndContinue) {
  PtyChild child([] {
    auto s = Session::start({false, false, true, false});
    if (!s.ok()) return 2;
    note("ready");
    // This read is waiting while the process is stopped and continued. Two Resize events then
    // follow one another, and the third read must find nothing.
    auto e = s.value()->read(10s);
    const bool resize = e.ok() && e.value() && std::holds_alternative<event::Resize>(*e.value());
    auto again = s.value()->read(0ms);
    const bool again_resize = again.ok() && again.value() && std::holds_alternative<event::Resize>(*again.value());
    const bool taken = s.value()->take_resumed();
    auto after = s.value()->read(0ms);
    note(std::string(resize && again_resize ? "resize" : "no resize") + (taken ? " taken" : "") +
         (after.ok() && !after.value() ? " quiet" : ""));
    return 0;
  });
  ASSERT_TRUE(child.read_until("<ready>"));
  ::kill(child.pid(), SIGTSTP);
  int status = 0;
  // WUNTRACED makes waitpid return for a stopped child. The child is not reaped by this, so wait()
  // can still collect its exit below.
  ASSERT_EQ(::waitpid(child.pid(), &status, WUNTRACED), child.pid());
  EXPECT_TRUE(WIFSTOPPED(status));
  ::kill(child.pid(), SIGCONT);
  EXPECT_EQ(exit_code(child.wait()), 0);
  // Restored before the stop, entered again after it.
  EXPECT_NE(child.output().find("<ready>\x1b[?2004l\x1b[?25h\x1b[?2004h\x1b[?25l<resize taken quiet>"),
            std::string::npos)
      << child.output();
}

TEST(LineIo, SecretOnTheTerminal) {
  PtyChild child([] {
    note("ready");
    policy::StdLineIo io;
    auto secret = io.read_secret();
    note(secret.ok() && secret.value() ? "secret=" + *secret.value() : "failed");
    note(std::string(RAW_LINE.load() ? "raw line" : "no raw line") + (canonical() ? " cooked" : " raw"));
    return 0;
  });
  ASSERT_TRUE(child.read_until("<ready>"));
  // <ready> is written before read_secret() turns echo off; bytes arriving in between would be
  // echoed and spoil the expected output.
  std::this_thread::sleep_for(100ms);
  // The delete byte removes the b, the two bytes of \xc3\xa9 form one character, and the carriage
  // return ends the line: what remains is "a\xc3\xa9".
  child.write("ab\x7f\xc3\xa9\r");
  EXPECT_EQ(exit_code(child.wait()), 0);
  // Nothing echoed; a line break after reading.
  EXPECT_NE(child.output().find("<ready>\r\n<secret=a\xc3\xa9><no raw line cooked>"), std::string::npos)
      << child.output();
}

TEST(LineIo, ReadErrorsAreNotTheEndOfInput) {
  PtyChild child([] {
    policy::StdLineIo io;
    ::close(0);
    auto failed = io.read_line();
    note(failed.ok() ? "no error" : failed.error().text());
    // open() takes the lowest free descriptor, which is 0 after the close above, so read_line()
    // now reads /dev/null and meets a real end of input: ok without a value, where the closed
    // descriptor gave an error.
    const int fd = ::open("/dev/null", O_RDONLY);
    auto ended = io.read_line();
    note(fd == 0 && ended.ok() && !ended.value() ? "end of input" : "?");
    return 0;
  });
  EXPECT_EQ(exit_code(child.wait()), 0);
  EXPECT_NE(child.output().find("<cannot read the answer: Bad file descriptor (os error 9)><end of input>"),
            std::string::npos)
      << child.output();
}

}  // namespace
}  // namespace vorn_interact::session
