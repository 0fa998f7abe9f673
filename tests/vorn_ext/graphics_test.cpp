/*
 * Checks how the size of a terminal cell in pixels is found: parsed from a setting, taken from the
 * window size, or asked of the terminal with an escape sequence. The parsing tests work on plain
 * strings. The query tests need a real terminal, so Session opens a pseudo-terminal, runs the
 * query in a child attached to it, and lets the test answer from the master side. Besides the
 * answer, they check that the terminal mode is restored, that the wait ends in time, and what
 * becomes of keys typed around the query.
 */
#include "vorn_ext/graphics.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

namespace vorn_ext::graphics {
namespace {

using capabilities::Capabilities;
using capabilities::MapEnvironment;
using capabilities::PixelSize;

TEST(CellPixels, ParsesWidthByHeight) {
  struct Case { std::string_view in; std::optional<CellPixels> out; };
  // Blanks around the numbers, a capital X and a plus sign are accepted. Both numbers must lie
  // between 1 and 65535, so 0 and 65536 are refused, and so is a third number.
  const Case cases[] = {
      {"8x16", CellPixels{8, 16}},    {"8X16", CellPixels{8, 16}},
      {" 8 x 16 ", CellPixels{8, 16}}, {"+10x+20", CellPixels{10, 20}},
      {"65535x1", CellPixels{65535, 1}},
      {"8x16x2", std::nullopt},       {"0x16", std::nullopt},  {"8x", std::nullopt},
      {"-8x16", std::nullopt},        {"+x16", std::nullopt},  {"65536x1", std::nullopt},
      {"10", std::nullopt},           {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CellPixels::parse(c.in), c.out) << c.in;
  EXPECT_EQ((CellPixels{8, 16}).text(), "8x16");
}

TEST(CellPixels, RepliesToTheQuery) {
  struct Case { std::string_view in; std::optional<CellPixels> out; };
  // The reply puts the height before the width: 6;17;8 means 8 wide and 17 high. Other text around
  // it is skipped, but a byte that is not valid UTF-8 in front makes the whole input count as no
  // reply.
  const Case cases[] = {
      {"\x1b[6;17;8t", CellPixels{8, 17}},
      {"junk\x1b[6;20;10tmore", CellPixels{10, 20}},
      {"\x1b[6;0;8t", std::nullopt},
      {"\x1b[6;17t", std::nullopt},
      {"\x1b[6;17;8", std::nullopt},
      {"\x1b[4;17;8t", std::nullopt},
      {"\xff\x1b[6;17;8t", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_cell_pixels_reply(c.in), c.out) << c.in;
}

// Produces a capability report from a made-up environment, so the terminal running the tests has
// no influence. The flag only says whether the output is a terminal.
capabilities::Report interactive_report(bool interactive) {
  MapEnvironment env;
  env.terminal = interactive;
  env.var("TERM", "xterm-kitty");
  return Capabilities::detect_with(env, {});
}

TEST(GraphicsEnvironment, CellSizeFromSettingWindowOrNothing) {
  using capabilities::Origin;
  const auto report = interactive_report(true);
  struct Case {
    std::optional<std::string_view> setting;
    std::optional<PixelSize> window;
    bool interactive;
    std::optional<CellPixels> value;
    Origin origin;
    std::string_view reason;
  };
  // A well-formed setting wins over the window. A malformed one gives no size at all and does not
  // fall back to the window, while an empty one is treated as not set. The window size counts only
  // for an interactive terminal and only when both its numbers are above 0.
  const Case cases[] = {
      {"10x20", PixelSize{7, 14}, true, CellPixels{10, 20}, Origin::from_var("VORN_CELL_PIXELS"),
       "VORN_CELL_PIXELS=10x20"},
      {" 8 x 16 ", std::nullopt, true, CellPixels{8, 16}, Origin::from_var("VORN_CELL_PIXELS"),
       "VORN_CELL_PIXELS=8x16"},
      {"10", PixelSize{7, 14}, true, std::nullopt, Origin::defaulted(), "VORN_CELL_PIXELS is not WxH"},
      {"", PixelSize{7, 14}, true, CellPixels{7, 14}, Origin::inferred(),
       "terminal window size in pixels"},
      {std::nullopt, PixelSize{7, 14}, false, std::nullopt, Origin::defaulted(),
       "the terminal did not report pixels"},
      {std::nullopt, PixelSize{0, 14}, true, std::nullopt, Origin::defaulted(),
       "the terminal did not report pixels"},
  };
  for (const Case& c : cases) {
    MapEnvironment env;
    if (c.setting) env.var("VORN_CELL_PIXELS", *c.setting);
    env.cell_pixel_size = c.window;
    const auto g = GraphicsEnvironment::from_report(interactive_report(c.interactive), env);
    EXPECT_EQ(g.cell_pixels.value, c.value) << c.reason;
    EXPECT_EQ(g.cell_pixels.origin, c.origin) << c.reason;
    EXPECT_EQ(g.cell_pixels.reason, c.reason);
  }
  // Everything apart from the cell size is carried over from the report.
  const auto g = GraphicsEnvironment::from_report(report, MapEnvironment{});
  EXPECT_EQ(g.graphics, report.graphics);
  EXPECT_EQ(g.sixel, report.sixel);
  EXPECT_EQ(g.animation, report.animation);
  EXPECT_TRUE(g.interactive);
  EXPECT_EQ(g.color, report.color.value);
}

// ---- The query against a pseudo-terminal driven from the test ----
//
// The query runs in a child process that makes the pty its controlling
// terminal (so that /dev/tty is the pty) and reports through a pipe; the test
// plays the terminal on the master side.

struct Outcome {
  // This struct crosses a pipe between processes as raw bytes, so it may hold plain values only. A
  // string or pointer member would refer to the child's memory.
  bool answered = false;
  std::uint16_t width = 0, height = 0;
  long elapsed_ms = 0;
  char kept[16] = {};  // input still readable after the query
};

// Collects what the child writes to the terminal. Without a text to wait for it listens for the
// full time, which is what tests expecting silence need. The search covers everything read so far,
// so a text that arrives in pieces is still found.
std::string read_master(int master, int wait_ms, std::string_view until = {}) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 10) == 1) {
      char buf[256];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      if (!until.empty() && got.find(until) != std::string::npos) break;
    }
  }
  return got;
}

// Everything waiting in the terminal's input, the line being edited included:
// read with canonical mode off for a moment.
std::string drain_tty_input(int wait_ms) {
  // O_NOCTTY keeps the open from changing which terminal controls the process, and O_NONBLOCK
  // keeps the read below from hanging.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  termios saved{};
  ::tcgetattr(fd, &saved);
  termios plain = saved;
  // The change is applied with TCSANOW because a flushing variant would discard the very input
  // that is to be read.
  plain.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  ::tcsetattr(fd, TCSANOW, &plain);
  std::string got;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, wait_ms) == 1) {
    ::usleep(20000);  // let the rest of what was handed back arrive
    char buf[16] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    if (n > 0) got.assign(buf, static_cast<std::size_t>(n));
  }
  ::tcsetattr(fd, TCSANOW, &saved);
  ::close(fd);
  return got;
}

// Owns both ends of the pseudo-terminal. The parent keeps the slave end open as well, so the
// terminal outlives the child and its mode can be inspected afterwards.
struct Session {
  int master = -1, slave = -1;
  termios initial{};

  Session() {
    // If this fails the descriptors stay at -1, which the tests check before they go on.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) ::tcgetattr(slave, &initial);
  }
  ~Session() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }

  // Runs `body` in a child whose controlling terminal is the pty; `drive`
  // plays the terminal meanwhile. `go` releases the child once the test has
  // done what must come first.
  Outcome run(const std::function<Outcome()>& body, const std::function<void(int)>& drive,
              const std::function<void(int)>& before = {}) {
    int result[2], go[2];
    if (::pipe(result) != 0 || ::pipe(go) != 0) return {};
    const pid_t pid = ::fork();
    // The child needs a new session first: only a session leader without a controlling terminal
    // can claim one. It then waits for one byte on the go pipe before running the body.
    if (pid == 0) {
      ::close(result[0]);
      ::close(go[1]);
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      char c;
      (void)::read(go[0], &c, 1);
      const Outcome o = body();
      (void)::write(result[1], &o, sizeof o);
      ::_exit(0);
    }
    ::close(result[1]);
    ::close(go[0]);
    // Runs while the child is still held back, so keys written here are certain to be waiting when
    // the query starts.
    if (before) before(master);
    (void)::write(go[1], "g", 1);
    // The drive function must come to an end by itself, since the result is read only after it
    // returns. The child is not held up by that, as the small outcome fits into the pipe.
    drive(master);
    // If the child dies without writing, the read meets the end of the pipe and the outcome keeps
    // its defaults, that is, not answered.
    Outcome o;
    (void)::read(result[0], &o, sizeof o);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(result[0]);
    ::close(go[1]);
    return o;
  }

  // The pty is back in the mode it started in.
  bool cooked() const {
    termios now{};
    ::tcgetattr(slave, &now);
    // Equal flags alone are not enough: line editing and echo must also be on, as they are in the
    // mode a user types in.
    return now.c_lflag == initial.c_lflag && now.c_iflag == initial.c_iflag &&
           now.c_oflag == initial.c_oflag && now.c_cflag == initial.c_cflag &&
           (now.c_lflag & ICANON) && (now.c_lflag & ECHO);
  }
};

// Runs in the child. The steady clock is used so that a change of the system time cannot distort
// the measurement.
Outcome timed_query(int timeout_ms, bool read_back) {
  Outcome o;
  const auto start = std::chrono::steady_clock::now();
  const auto answer = query_cell_pixels(std::chrono::milliseconds(timeout_ms));
  o.elapsed_ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
  if (answer) {
    o.answered = true;
    o.width = answer->width;
    o.height = answer->height;
  }
  // Comes after the time has been taken, because draining may itself wait up to 300 ms.
  if (read_back) {
    const std::string kept = drain_tty_input(300);
    // Copies at most 15 bytes, which leaves the last zero in place for the string comparisons.
    std::memcpy(o.kept, kept.data(), std::min(kept.size(), sizeof o.kept - 1));
  }
  return o;
}

// Two requests in one: the cell size, then the device attributes. Practically every terminal
// answers the second, and in order, so its reply shows that no cell size is coming any more.
constexpr std::string_view QUERY = "\x1b[16t\x1b[c";

// XTVERSION: the reply's text, and whether it names a kitty that draws
// Unicode placeholder cells (0.28 on).
TEST(TerminalVersion, ReplyAndPlaceholders) {
  // The text is accepted only when its terminator has arrived, when it is not empty, and when it
  // holds no control character such as 0x07.
  const std::pair<std::string_view, std::optional<std::string>> replies[] = {
      {"\x1bP>|kitty(0.26.5)\x1b\\\x1b[?62;c", "kitty(0.26.5)"},
      {"x\x1bP>|XTerm(379)\x1b\\", "XTerm(379)"},
      {"\x1bP>|kitty(0.26.5)", std::nullopt},
      {"\x1bP>|\x1b\\", std::nullopt},
      {"\x1bP>|bad\x07text\x1b\\", std::nullopt},
      {"\x1b[?62;c", std::nullopt},
  };
  for (const auto& [bytes, text] : replies) EXPECT_EQ(parse_version_reply(bytes), text) << bytes;
  // The parts are compared as numbers: 0.9.1 is older than 0.28 because 9 is less than 28, though
  // it would sort later as text. Missing or non-numeric parts give false.
  const std::pair<std::string_view, bool> versions[] = {
      {"kitty(0.26.5)", false}, {"kitty(0.28.0)", true}, {"kitty(0.35.2)", true}, {"kitty(1.0)", true},
      {"kitty(0.9.1)", false},  {"kitty()", false},      {"XTerm(379)", false},   {"kitty(x.y)", false},
  };
  for (const auto& [version, draws] : versions) EXPECT_EQ(draws_kitty_placeholders(version), draws) << version;
}

TEST(CellPixelQuery, ReadsTheReply) {
  Session s;
  ASSERT_GE(s.master, 0);
  std::string seen;
  const Outcome o = s.run([] { return timed_query(2000, false); },
                          [&](int m) {
                            // The answer must wait until the query has been seen. Input that is
                            // already there beforehand makes the query give up, as a later test
                            // shows.
                            seen = read_master(m, 2000, QUERY);
                            const std::string_view reply = "\x1b[6;17;8t\x1b[?62;22c";
                            (void)::write(m, reply.data(), reply.size());
                          });
  EXPECT_NE(seen.find(QUERY), std::string::npos);
  EXPECT_TRUE(o.answered);
  EXPECT_EQ(o.width, 8);
  EXPECT_EQ(o.height, 17);
  EXPECT_TRUE(s.cooked());
}

TEST(CellPixelQuery, DeviceAttributesAloneEndItEarly) {
  Session s;
  ASSERT_GE(s.master, 0);
  // The time-out is set far above the limit checked below, so a query that ignored the attributes
  // reply could not pass by luck.
  const Outcome o = s.run([] { return timed_query(10000, false); },
                          [&](int m) {
                            (void)read_master(m, 2000, QUERY);
                            (void)::write(m, "\x1b[?62c", 6);
                          });
  EXPECT_FALSE(o.answered);
  EXPECT_LT(o.elapsed_ms, 5000);  // ended by the reply, well before the time-out
  EXPECT_TRUE(s.cooked());
}

TEST(CellPixelQuery, SilentTerminalCostsAtMostTheTimeOut) {
  Session s;
  ASSERT_GE(s.master, 0);
  const Outcome o = s.run([] { return timed_query(300, false); },
                          [&](int m) { (void)read_master(m, 400); });
  EXPECT_FALSE(o.answered);
  // Leaves 10 ms for rounding and timer differences.
  EXPECT_GE(o.elapsed_ms, 290);
  EXPECT_LT(o.elapsed_ms, 3000);  // the time-out, with room for a loaded machine
  EXPECT_TRUE(s.cooked());
}

TEST(CellPixelQuery, KeysTypedBeforeSkipTheQueryAndStay) {
  Session s;
  ASSERT_GE(s.master, 0);
  std::string seen;
  const Outcome o = s.run([] { return timed_query(300, true); },
                          [&](int m) { seen = read_master(m, 500); },
                          [&](int m) {
                            (void)::write(m, "ab\r", 3);
                            (void)read_master(m, 100);  // the echo
                          });
  // No escape sequence on the master side means that the query was not even sent. The echo of the
  // typed keys may show up and does no harm.
  EXPECT_EQ(seen.find("\x1b["), std::string::npos) << seen;
  EXPECT_FALSE(o.answered);
  // The terminal's input mode turns the return key into a newline. The rest must be there
  // unchanged and in order.
  EXPECT_STREQ(o.kept, "ab\n");
  EXPECT_TRUE(s.cooked());
}

// XTVERSION on a terminal: the query and the DA1 sentinel are written, the
// version read back, and a terminal that answers only DA1 ends the wait.
TEST(TerminalVersionQuery, ReadsTheReplyOrEndsAtTheAttributes) {
  const std::pair<std::string_view, bool> replies[] = {
      {"\x1bP>|kitty(0.26.5)\x1b\\\x1b[?62;c", true}, {"\x1b[?62;c", false}};
  for (const auto& [reply, answered] : replies) {
    Session s;
    ASSERT_GE(s.master, 0);
    std::string seen;
    const Outcome o = s.run(
        [] {
          Outcome r;
          const auto start = std::chrono::steady_clock::now();
          const std::optional<std::string> version = query_terminal_version(std::chrono::milliseconds(10000));
          r.elapsed_ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count());
          // The version text cannot travel in the outcome, so the child compares it and sends back
          // just whether it matched.
          r.answered = version == std::optional<std::string>("kitty(0.26.5)");
          return r;
        },
        [&](int m) {
          // Waits for the second request, the end of what is written, so that the captured text
          // holds the whole query.
          seen = read_master(m, 2000, "\x1b[c");
          (void)::write(m, reply.data(), reply.size());
        });
    EXPECT_NE(seen.find("\x1b[>0q\x1b[c"), std::string::npos) << seen;
    EXPECT_EQ(o.answered, answered) << reply;
    EXPECT_LT(o.elapsed_ms, 5000) << reply;  // ended by the reply, well before the time-out
    EXPECT_TRUE(s.cooked());
  }
}

// Whether this system lets a process push keys into its own terminal's input.
bool can_give_keys_back() {
  // Tries TIOCSTI on a terminal of its own, so the extra z cannot get into a test's input. Some
  // Linux systems turn this call off, and the expected leftovers depend on it. A child is used
  // because the call is meant for the caller's own controlling terminal.
  Session s;
  const Outcome o = s.run(
      [] {
        Outcome r;
        const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY);
        char c = 'z';
        r.answered = fd >= 0 && ::ioctl(fd, TIOCSTI, &c) == 0;
        return r;
      },
      [](int) {});
  return o.answered;
}

TEST(CellPixelQuery, KeysTypedDuringAreGivenBack) {
  Session s;
  ASSERT_GE(s.master, 0);
  const Outcome o = s.run([] { return timed_query(2000, true); },
                          [&](int m) {
                            (void)read_master(m, 2000, QUERY);
                            // A letter, a return and an arrow key come before the two replies. The
                            // replies are consumed, giving width 10, and the keys have to come
                            // back in the order they were typed.
                            const std::string_view typed = "k\r\x1b[A\x1b[6;20;10t\x1b[?1;2c";
                            (void)::write(m, typed.data(), typed.size());
                          });
  EXPECT_TRUE(o.answered);
  EXPECT_EQ(o.width, 10);
  if (can_give_keys_back()) {
    // The arrow key begins with the same two bytes as a reply, so it must be recognised as a key
    // and returned whole.
    EXPECT_STREQ(o.kept, "k\n\x1b[A");
  } else {
    EXPECT_STREQ(o.kept, "");
  }
  EXPECT_TRUE(s.cooked());
}

TEST(CellPixelQuery, ReplyCutByTheTimeOutIsNotGivenBack) {
  Session s;
  ASSERT_GE(s.master, 0);
  const Outcome o = s.run([] { return timed_query(300, true); },
                          [&](int m) {
                            (void)read_master(m, 1000, QUERY);
                            (void)::write(m, "k\r\x1b[6;1", 7);
                          });
  EXPECT_FALSE(o.answered);
  // The unfinished sequence after the return is the start of a reply and is dropped. Handed back,
  // it would appear as stray characters at the prompt.
  EXPECT_STREQ(o.kept, can_give_keys_back() ? "k\n" : "");
  EXPECT_TRUE(s.cooked());
}

TEST(CellPixelQuery, BackgroundProcessGroupStaysSilent) {
  Session s;
  ASSERT_GE(s.master, 0);
  std::string seen;
  const Outcome o = s.run(
      [] {
        // A job in the background: its own process group, not the terminal's.
        int pipefd[2];
        // The outcome passes through two pipes: from the inner process to the session leader, and
        // from there to the test.
        Outcome r;
        if (::pipe(pipefd) != 0) return r;
        const pid_t pid = ::fork();
        if (pid == 0) {
          ::setpgid(0, 0);
          // The session leader's group stays in the foreground. A background process that changes
          // terminal settings is normally stopped by a signal, so the query has to notice its
          // place and leave the terminal alone.
          const Outcome inner = timed_query(10000, false);
          (void)::write(pipefd[1], &inner, sizeof inner);
          ::_exit(0);
        }
        (void)::read(pipefd[0], &r, sizeof r);
        ::waitpid(pid, nullptr, 0);
        return r;
      },
      [&](int m) { seen = read_master(m, 500); });
  EXPECT_FALSE(o.answered);
  EXPECT_EQ(seen, "");
  EXPECT_LT(o.elapsed_ms, 5000);  // skipped, not waited out
  EXPECT_TRUE(s.cooked());
}

TEST(Exchange, SortsRepliesFromOtherBytes) {
  // The exchange alone, on a pty in raw mode, the test answering at once.
  Session s;
  ASSERT_GE(s.master, 0);
  // In raw mode bytes are readable without a newline and are not echoed. With echo on, the reply
  // would show up on the master side and the comparison with the bare query would fail.
  termios raw = s.initial;
  ::cfmakeraw(&raw);
  ::tcsetattr(s.slave, TCSANOW, &raw);
  // Traced through: x is kept, the size with height 0 is swallowed without counting, and ESC O is
  // kept. The next size gives 5 by 9, the one after it is swallowed and changes nothing, and the
  // sequence ending in R and the y are kept. The attributes reply then ends the exchange.
  const std::string_view reply = "x\x1b[6;0;8t\x1bO\x1b[6;9;5t\x1b[6;1;1t\x1b[1;2Ry\x1b[?6c" "after";
  (void)::write(s.master, reply.data(), reply.size());
  const auto [answer, others] = exchange(s.slave, std::chrono::milliseconds(1000));
  EXPECT_EQ(answer, (CellPixels{5, 9}));
  EXPECT_EQ(others, "x\x1bO\x1b[1;2Ry");
  EXPECT_EQ(read_master(s.master, 100), QUERY);
  // What came after the device attributes reply is still unread.
  char rest[8] = {};
  // Exactly the five letters of after are left, so the exchange must not read past the end of the
  // attributes reply.
  EXPECT_EQ(::read(s.slave, rest, sizeof rest), 5);
  EXPECT_STREQ(rest, "after");
}

}  // namespace
}  // namespace vorn_ext::graphics
