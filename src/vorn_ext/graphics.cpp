/*
 * Works out what image drawing may assume about the terminal: the cell size is taken from the
 * setting, else the window size, else a live query, and for kitty graphics the version is asked
 * too. Both live queries take the same path: a TtySession opens /dev/tty, checks the foreground
 * group, blocks the job control signals, enters raw mode and looks for input already waiting, in
 * that order. The request is then written with a device attributes request behind it, and bytes
 * are read one by one until that second reply or the deadline. Bytes that are not replies go to
 * the session, whose destructor puts them back.
 */
#include "vorn_ext/graphics.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "vorn/color.h"
#include "vorn/utf8.h"

namespace vorn_ext::graphics {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<std::uint16_t> parse_u16(std::string_view text) {
  const auto n = capabilities::detail::parse_unsigned(text, 65535);
  if (!n) return std::nullopt;
  return static_cast<std::uint16_t>(*n);
}

// A final byte such as 't', 'c' or 'A' fails this test, which is how the readers below tell that a
// sequence is complete or broken.
bool is_param(char c) { return (c >= '0' && c <= '9') || c == ';'; }

// The length of a reply cut short by the time-out at the end of `bytes`
// ("ESC [", an optional "?", parameters, no final byte); 0 when there is none.
// Such a fragment is the terminal's, not the user's, so it is not handed back.
std::size_t cut_reply_length(std::string_view bytes) {
  // Searching from the back finds the one escape that can still be open at the end. For 'a', 'b',
  // ESC, "[6;1" the escape is at 2 of 7 bytes, so 5 is returned. A lone ESC as the last byte gives
  // 0 and is therefore kept as a key.
  const std::size_t esc = bytes.rfind('\x1b');
  if (esc == std::string_view::npos || esc + 1 >= bytes.size() || bytes[esc + 1] != '[') return 0;
  std::size_t i = esc + 2;
  if (i < bytes.size() && bytes[i] == '?') ++i;
  for (; i < bytes.size(); ++i) {
    // A byte that is no parameter means the sequence is finished, as in an arrow key's "ESC [ A",
    // so it counts as typed and stays.
    if (!is_param(bytes[i])) return 0;
  }
  return bytes.size() - esc;
}

// Restores what the query changed, whatever way it ends: terminal attributes
// first (without flushing input), then the keys read on the way are handed
// back to the terminal's input, then the signal mask, then the descriptor.
class TtySession {
 public:
  TtySession() = default;
  TtySession(const TtySession&) = delete;
  TtySession& operator=(const TtySession&) = delete;
  ~TtySession() {
    if (attrs_saved_) ::tcsetattr(fd_, TCSANOW, &saved_attrs_);
    if (fd_ >= 0) {
      // TIOCSTI feeds each byte through the terminal as if typed, so the saved attributes must be
      // back in force by now for echo and line editing to apply to these keys.
      for (char c : give_back_) {
        if (::ioctl(fd_, TIOCSTI, &c) != 0) break;  // not allowed here: the keys are lost
      }
    }
    // Changing attributes from a background group raises SIGTTOU, so the mask is restored after
    // the tcsetattr above; otherwise a process moved to the background meanwhile could be stopped
    // in the middle of the clean-up.
    if (mask_saved_) ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
    if (fd_ >= 0) ::close(fd_);
  }

  bool open_tty() {
    // O_NONBLOCK keeps a read from hanging if the byte that poll announced is gone, for instance
    // taken by another reader. O_CLOEXEC keeps the descriptor out of programs started by other
    // threads in the meantime.
    fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    return fd_ >= 0;
  }
  bool in_foreground() const {
    const pid_t group = ::tcgetpgrp(fd_);
    return group >= 0 && group == ::getpgrp();
  }
  bool block_job_control_signals() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTTIN);
    sigaddset(&block, SIGTTOU);
    // The flag is set only when the call succeeded and filled saved_mask_, so the destructor does
    // not install the zero-initialised mask.
    mask_saved_ = ::pthread_sigmask(SIG_BLOCK, &block, &saved_mask_) == 0;
    return mask_saved_;
  }
  bool enter_raw_mode() {
    if (::tcgetattr(fd_, &saved_attrs_) != 0) return false;
    termios raw = saved_attrs_;
    ::cfmakeraw(&raw);
    if (::tcsetattr(fd_, TCSANOW, &raw) != 0) return false;
    attrs_saved_ = true;
    return true;
  }
  // Only stores the keys; they reach the terminal in the destructor, once raw mode has been left.
  void give_back(std::string keys) { give_back_ = std::move(keys); }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool mask_saved_ = false;
  bool attrs_saved_ = false;
  sigset_t saved_mask_{};
  termios saved_attrs_{};
  std::string give_back_;
};

}  // namespace

std::optional<CellPixels> CellPixels::parse(std::string_view text) {
  const std::string_view t = vorn::utf8::trim_unicode_space(text);
  // The first x splits the text: "8x16" gives x = 1, width "8" and height "16". A further x stays
  // in the height part.
  const std::size_t x = t.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = parse_u16(t.substr(0, x));
  const auto h = parse_u16(t.substr(x + 1));
  if (!w || !h || *w == 0 || *h == 0) return std::nullopt;
  return CellPixels{*w, *h};
}

std::string CellPixels::text() const { return fmt::format("{}x{}", width, height); }

GraphicsEnvironment GraphicsEnvironment::from_report(const capabilities::Report& report,
                                                     const capabilities::Environment& environment) {
  using capabilities::Origin;
  GraphicsEnvironment g;
  const auto setting = environment.var("VORN_CELL_PIXELS");
  // An empty variable counts as unset. One that is set but malformed does not fall through to the
  // window size; the result is none with the reason stated, though system() may still ask the
  // terminal afterwards.
  if (setting && !setting->empty()) {
    if (const auto size = CellPixels::parse(*setting)) {
      g.cell_pixels = Field<std::optional<CellPixels>>(
          size, Origin::from_var("VORN_CELL_PIXELS"), "VORN_CELL_PIXELS=" + size->text());
    } else {
      g.cell_pixels = Field<std::optional<CellPixels>>(std::nullopt, Origin::defaulted(),
                                                       "VORN_CELL_PIXELS is not WxH");
    }
  } else if (const auto px = environment.cell_pixels();
             px && px->width >= 1 && px->height >= 1 && report.interactive.value) {
    g.cell_pixels = Field<std::optional<CellPixels>>(CellPixels{px->width, px->height},
                                                     Origin::inferred(),
                                                     "terminal window size in pixels");
  } else {
    g.cell_pixels = Field<std::optional<CellPixels>>(std::nullopt, Origin::defaulted(),
                                                     "the terminal did not report pixels");
  }
  g.graphics = report.graphics;
  g.sixel = report.sixel;
  g.animation = report.animation;
  g.interactive = report.interactive.value;
  g.unicode = report.unicode.value;
  g.color = report.color.value;
  return g;
}

GraphicsEnvironment GraphicsEnvironment::system() {
  const capabilities::SystemEnvironment env;
  const capabilities::Report report = capabilities::Capabilities::detect_with(env, {});
  GraphicsEnvironment g = from_report(report, env);
  // The query can cost half a second, so it runs only when the cheaper sources gave no size. When
  // it fails too, the value and reason from from_report stay as they are.
  if (!g.cell_pixels.value && report.interactive.value && ::isatty(0) == 1 &&
      report.graphics.value != capabilities::Graphics::None) {
    if (const auto size = query_cell_pixels(std::chrono::milliseconds(500))) {
      g.cell_pixels = Field<std::optional<CellPixels>>(size, capabilities::Origin::inferred(),
                                                       "CSI 16 t reply");
    }
  }
  ask_terminal_version(g, report);
  return g;
}

void ask_terminal_version(GraphicsEnvironment& g, const capabilities::Report& report) {
  // Unicode placeholder cells only where the terminal says it draws them.
  // The terminal is asked once a process: its version does not change.
  if (!(report.interactive.value && ::isatty(0) == 1 && report.graphics.value == capabilities::Graphics::Kitty))
    return;
  static std::mutex mutex;
  // The outer optional tells whether the terminal was asked, the inner one whether it answered. A
  // failed query is thus remembered as well and not repeated at each call.
  static std::optional<std::optional<std::string>> answer;
  {
    // Held during the query itself: a second thread waits for the first answer instead of reading
    // from the same terminal and taking part of its reply.
    const std::lock_guard<std::mutex> lock(mutex);
    if (!answer) answer = query_terminal_version(std::chrono::milliseconds(500));
    g.terminal_version = *answer;
  }
  // Asked but unanswered gives false, while none is left for a terminal that was not asked at all.
  g.kitty_placeholders = g.terminal_version && draws_kitty_placeholders(*g.terminal_version);
}

std::optional<std::string> query_terminal_version(std::chrono::milliseconds timeout) {
  TtySession tty;
  if (!tty.open_tty() || !tty.in_foreground()) return std::nullopt;
  // The foreground test is repeated because the group can change before the signals are blocked.
  // Once they are, a background process would no longer be stopped when it touches the terminal,
  // so this test has to keep it out.
  if (!tty.block_job_control_signals() || !tty.in_foreground()) return std::nullopt;
  if (!tty.enter_raw_mode()) return std::nullopt;
  // Must follow raw mode: in line mode poll would not report a half-typed line. Keys already
  // waiting would be mixed with the reply, so the query is given up before anything is written.
  if (input_waiting(tty.fd())) return std::nullopt;
  static constexpr std::string_view QUERY = "\x1b[>0q\x1b[c";
  for (std::size_t done = 0; done < QUERY.size();) {
    const ssize_t n = ::write(tty.fd(), QUERY.data() + done, QUERY.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  // Everything up to the device attributes reply ("ESC [ ?" parameters "c"),
  // at most 4 KiB.
  std::string bytes;
  const auto deadline = Clock::now() + timeout;
  std::size_t attributes = std::string::npos;
  while (bytes.size() < 4096) {
    // The wait is worked out afresh from a fixed deadline, so neither signals nor a slow trickle
    // of bytes can stretch the total time.
    const auto now = Clock::now();
    if (now >= deadline) break;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    const timespec wait{static_cast<std::time_t>(left.count() / 1000000000),
                        static_cast<long>(left.count() % 1000000000)};
    pollfd p{tty.fd(), POLLIN, 0};
    const int ready = ::ppoll(&p, 1, &wait, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(p.revents & POLLIN)) break;
    // Reading single bytes means nothing behind the closing 'c' is consumed; later keys stay in
    // the terminal for the next reader.
    char byte = 0;
    const ssize_t got = ::read(tty.fd(), &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) break;
    bytes.push_back(byte);
    // A 'c' may also be typed or be part of the version text. It ends the loop only when nothing
    // but parameters lies between the last "ESC [ ?" and it, as in "ESC [ ? 1 ; 2 c".
    if (byte != 'c') continue;
    const std::size_t start = bytes.rfind("\x1b[?");
    if (start == std::string::npos) continue;
    bool params = true;
    for (std::size_t i = start + 3; i + 1 < bytes.size() && params; ++i) params = is_param(bytes[i]);
    if (params) {
      attributes = start;
      break;
    }
  }
  std::optional<std::string> version = parse_version_reply(bytes);
  // Keys typed meanwhile go back; the replies (and a reply cut short) do not.
  std::string others = bytes.substr(0, std::min(attributes, bytes.size()));
  // On a time-out `attributes` is still npos, so `others` holds all bytes read. A version reply
  // without its terminator is dropped through to the end; a complete one is cut out together with
  // the two terminator bytes, and keys on both sides of it remain.
  if (const std::size_t reply = others.find("\x1bP>|"); reply != std::string::npos) {
    const std::size_t end = others.find("\x1b\\", reply);
    others.erase(reply, end == std::string::npos ? std::string::npos : end + 2 - reply);
  }
  others.resize(others.size() - cut_reply_length(others));
  tty.give_back(std::move(others));
  return version;
}

std::optional<std::string> parse_version_reply(std::string_view bytes) {
  const std::size_t at = bytes.find("\x1bP>|");
  if (at == std::string_view::npos) return std::nullopt;
  // The marker ESC P > | is four bytes long, so the search for the terminator and the text both
  // start at at + 4.
  const std::size_t end = bytes.find("\x1b\\", at + 4);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view text = bytes.substr(at + 4, end - (at + 4));
  if (text.empty() || !vorn::utf8::printable_ascii(text)) return std::nullopt;
  return std::string(text);
}

bool draws_kitty_placeholders(std::string_view version) {
  if (!version.starts_with("kitty(")) return false;
  version.remove_prefix(6);
  const std::size_t dot = version.find('.');
  if (dot == std::string_view::npos) return false;
  const auto number = [](std::string_view digits) -> std::optional<unsigned> {
    // Six digits keep the value at 999999 or less, so the multiplication cannot overflow.
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
  };
  const std::optional<unsigned> major = number(version.substr(0, dot));
  std::string_view rest = version.substr(dot + 1);
  // The minor number ends at the next '.' or ')', or at the end of the text if neither follows.
  // "kitty(0.28)" gives 0 and 28. Comparing as numbers matters: as text, "9" would sort after
  // "28".
  const std::optional<unsigned> minor = number(rest.substr(0, rest.find_first_of(".)")));
  if (!major || !minor) return false;
  return *major > 0 || *minor >= 28;
}

std::optional<CellPixels> query_cell_pixels(std::chrono::milliseconds timeout) {
  TtySession tty;
  if (!tty.open_tty() || !tty.in_foreground()) return std::nullopt;
  if (!tty.block_job_control_signals() || !tty.in_foreground()) return std::nullopt;
  if (!tty.enter_raw_mode()) return std::nullopt;
  if (input_waiting(tty.fd())) return std::nullopt;
  // After a failed write both parts are empty, so nothing is given back and the answer is none.
  auto [answer, others] = exchange(tty.fd(), timeout);
  others.resize(others.size() - cut_reply_length(others));
  tty.give_back(std::move(others));
  return answer;
}

bool input_waiting(int fd) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  // A poll error (-1) counts as waiting input, which makes the callers skip their query.
  return n != 0;
}

std::pair<std::optional<CellPixels>, std::string> exchange(int fd,
                                                           std::chrono::milliseconds timeout) {
  static constexpr std::string_view QUERY = "\x1b[16t\x1b[c";
  std::optional<CellPixels> answer;
  std::string others;
  for (std::size_t done = 0; done < QUERY.size();) {
    const ssize_t n = ::write(fd, QUERY.data() + done, QUERY.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {std::nullopt, std::string()};
    done += static_cast<std::size_t>(n);
  }

  const auto deadline = Clock::now() + timeout;
  std::string sequence;
  while (true) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    const timespec wait{static_cast<std::time_t>(left.count() / 1000000000),
                        static_cast<long>(left.count() % 1000000000)};
    pollfd p{fd, POLLIN, 0};
    const int ready = ::ppoll(&p, 1, &wait, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(p.revents & POLLIN)) break;
    char byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) break;

    // `sequence` holds the escape sequence being collected and is empty between sequences. Bytes
    // outside one are keys and go straight to `others`.
    if (sequence.empty() && byte != '\x1b') {
      others.push_back(byte);
      continue;
    }
    sequence.push_back(byte);
    const std::size_t size = sequence.size();
    if (size == 1) continue;
    if (sequence[1] != '[') {
      others += sequence;
      sequence.clear();
      continue;
    }
    const bool private_mark = size >= 3 && sequence[2] == '?';
    const std::size_t params = private_mark ? 3 : 2;
    if (size <= params) continue;  // ESC [ or ESC [ ?
    // The length limit stops an endless run of digits from being collected until the deadline;
    // what was gathered goes back as keys.
    bool broken = size > 32;
    for (std::size_t i = params; i + 1 < size && !broken; ++i) broken = !is_param(sequence[i]);
    const char last = sequence.back();
    if (!broken && is_param(last)) continue;  // still collecting
    // The two expected endings are 't' without the question mark and 'c' with it. An arrow key,
    // "ESC [ A", ends in neither and is kept for the user.
    if (broken || last != (private_mark ? 'c' : 't')) {
      others += sequence;
      sequence.clear();
      continue;
    }
    if (private_mark) {
      sequence.clear();
      break;  // the device attributes reply ends the exchange
    }
    // The first reply that parses wins. Each sequence ending in 't' is dropped here, usable or
    // not, and is not handed back.
    if (!answer) answer = parse_cell_pixels_reply(sequence);
    sequence.clear();
  }
  // What is left is a sequence the deadline interrupted. The caller's cut_reply_length removes it
  // if it begins with "ESC [", and lets a lone ESC through as a key.
  others += sequence;
  return {answer, std::move(others)};
}

std::optional<CellPixels> parse_cell_pixels_reply(std::string_view bytes) {
  if (!vorn::utf8::is_valid(bytes)) return std::nullopt;
  const std::size_t at = bytes.find("\x1b[6;");
  if (at == std::string_view::npos) return std::nullopt;
  // Height comes first in this reply. "ESC [ 6 ; 16 ; 8 t" leaves the body "16;8", which gives a
  // width of 8 and a height of 16.
  const std::string_view rest = bytes.substr(at + 4);
  const std::size_t t = rest.find('t');
  if (t == std::string_view::npos) return std::nullopt;
  const std::string_view body = rest.substr(0, t);
  const std::size_t semi = body.find(';');
  if (semi == std::string_view::npos) return std::nullopt;
  const auto h = parse_u16(body.substr(0, semi));
  const auto w = parse_u16(body.substr(semi + 1));
  if (!w || !h || *w == 0 || *h == 0) return std::nullopt;
  return CellPixels{*w, *h};
}

}  // namespace vorn_ext::graphics
