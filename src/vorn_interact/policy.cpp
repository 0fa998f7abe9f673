/*
 * Decides whether prompts may run interactively and supplies answers by line when they are read
 * that way. Policy::detect_for asks a Probe about the terminals and the environment and returns
 * the first obstacle, or nothing if there is none. StdLineIo prompts on standard error and reads
 * descriptor 0, keeping line_open_ so that later output starts on a fresh line; for a secret on a
 * terminal it passes bytes through a Decoder to a SecretReader until that returns an answer.
 * ScriptedLineIo takes its answers from a queue instead. A LineResult holds text, no text, or a
 * NotInteractive error, and callers must tell the three apart.
 */
#include "vorn_interact/policy.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "vorn/interrupt.h"
#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_interact/kit.h"
#include "vorn_interact/session.h"
#include "vorn_interact/term_input.h"
#include "vorn_interact/tty.h"

namespace vorn_interact::policy {
namespace {

struct ReasonInfo {
  std::string_view name;
  std::string_view text;
};

// reason_name and reason_text index this table by the value of the enumerator, so the entries must
// stand in the order of Reason, and a new reason needs its entry at the matching place.
constexpr std::array<ReasonInfo, 7> REASONS = {{
    {"stdin_not_terminal", "standard input is not a terminal"},
    {"stdout_not_terminal", "standard output is not a terminal"},
    {"stderr_not_terminal", "standard error is not a terminal"},
    {"no_terminal", "there is no terminal to read keys from"},
    {"ci", "running under CI"},
    {"dumb_terminal", "TERM is dumb"},
    {"requested", "interactive mode is turned off"},
}};

bool ascii_lower_equals(std::string_view text, std::string_view lower) {
  return vorn::utf8::equals_ascii_lower(text, lower);
}

// Waits until `fd` has something to read, its end or an error: false when
// the stop check installed on this thread (vorn/interrupt.h) asks to stop
// first. A read the SIGINT handler restarts would never see an interrupt from
// outside; the wait ends at the signal (a poll is never restarted) and asks
// again every 100 ms for one that came just before it began. The check is
// asked once more after the wait, so a signal sent before the writer closed
// the pipe is not taken for the end of the input.
bool await_line_input(int fd) {
  for (;;) {
    if (vorn::interrupt::requested()) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, 100);
    if (vorn::interrupt::requested()) return false;
    // End of input and errors on the descriptor also make poll return a positive count, and a poll
    // failure other than EINTR returns true as well: the read that follows reports what happened.
    // A timeout or a signal goes round again.
    if (n > 0 || (n < 0 && errno != EINTR)) return true;
  }
}

}  // namespace

std::string_view reason_name(Reason reason) { return REASONS[static_cast<std::size_t>(reason)].name; }
std::string_view reason_text(Reason reason) { return REASONS[static_cast<std::size_t>(reason)].text; }

std::string NotInteractive::text() const {
  switch (kind_) {
    case Kind::Reason: return "not interactive: " + std::string(reason_text(reason_));
    case Kind::NoDefault:
      return "not interactive (" + std::string(reason_text(reason_)) + ") and no default value";
    case Kind::NoPrompt: return "no line-based prompt for this component";
    case Kind::Message: return message_;
    case Kind::InputEnded: return "input ended without an answer";
    case Kind::Interrupted: return "interrupted";
  }
  return message_;
}

// Binds the checks to the running process. detect_for reaches the system only through these three
// functions, so another Probe can stand in for it.
Probe Probe::process() {
  Probe p;
  p.is_terminal = [](int fd) { return ::isatty(fd) == 1; };
  p.keys_available = [] { return session::keys_available(); };
  p.getenv = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // A value that is not valid UTF-8 is treated like an unset variable.
    if (value == nullptr || !vorn::utf8::is_valid(value)) return std::nullopt;
    return std::string(value);
  };
  return p;
}

// The order of the tests decides which reason is reported when several apply. Off wins over
// everything; On skips only the TERM and CI tests, so missing terminals still count.
std::optional<Reason> Policy::detect_for(bool to_stderr, const Probe& probe) const {
  if (interactive == Interactive::Off) return Reason::Requested;
  // Standard input may be redirected if tty_keys is set and keys can be had another way; without
  // tty_keys that other way is not even tried.
  if (!probe.is_terminal(0)) {
    if (!tty_keys) return Reason::StdinNotTerminal;
    if (!probe.keys_available()) return Reason::NoTerminal;
  }
  if (!probe.is_terminal(to_stderr ? 2 : 1)) {
    return to_stderr ? Reason::StderrNotTerminal : Reason::StdoutNotTerminal;
  }
  if (interactive == Interactive::On) return std::nullopt;
  if (probe.getenv("TERM") == std::optional<std::string>("dumb")) return Reason::DumbTerminal;
  // CI counts as set unless it is empty, "0" or "false" in any letter case: CI=False passes, CI=no
  // gives Reason::Ci.
  if (const auto ci = probe.getenv("CI"); ci && !ci->empty()) {
    if (!ascii_lower_equals(*ci, "false") && *ci != "0") return Reason::Ci;
  }
  return std::nullopt;
}

void StdLineIo::write(std::string_view text) {
  // The text goes straight to descriptor 2, so whatever stdio still buffers for stderr has to
  // leave first to keep the order.
  std::fflush(stderr);
  (void)tty::write_all(2, text);
  // An empty write leaves the flag as it was, since the cursor has not moved.
  if (!text.empty()) line_open_ = text.back() != '\n';
}

void StdLineIo::end_line(bool echoed) {
  // When the user types Enter on a terminal, its echo has already ended the line on screen, and a
  // second newline would leave a blank one. With piped input or redirected standard error there is
  // no such echo, so the newline is written here.
  if (line_open_ && !(echoed && ::isatty(0) == 1 && ::isatty(2) == 1)) (void)tty::write_all(2, "\n");
  line_open_ = false;
}

// End of input before any byte gives an empty optional, while a bare newline gives an empty
// string. A last line without a newline still counts: "abc" followed by the end returns "abc".
LineResult StdLineIo::read_line() {
  std::string line;
  bool any = false;
  bool newline = false;
  for (;;) {
    if (!await_line_input(0)) {
      // The prompt's line is ended, as Ctrl+C ends a drawn prompt's, so that
      // what is written next starts a line of its own.
      (void)tty::write_all(2, "\n");
      line_open_ = false;
      return vorn::err(NotInteractive::interrupted());
    }
    char c = 0;
    // Reading one byte at a time takes nothing beyond the newline, so the following lines stay in
    // the descriptor for the next reader.
    const ssize_t n = ::read(0, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      end_line(false);
      return vorn::err(NotInteractive::message("cannot read the answer: " + tty::IoError::from_errno(errno).message));
    }
    if (n == 0) break;
    any = true;
    if (c == '\n') {
      newline = true;
      break;
    }
    line += c;
  }
  end_line(newline);
  if (!any) return std::optional<std::string>();
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return std::optional<std::string>(vorn::utf8::lossy(line));
}

LineResult StdLineIo::read_secret() {
  if (::isatty(0) != 1) {
    LineResult line = read_line();
    // Here the end of input becomes an error, because for a secret an answer without text means
    // that Escape was pressed.
    if (line.ok() && !line.value()) return vorn::err(NotInteractive::input_ended());
    return line;
  }
  // This result stands if raw mode cannot be started, or if the read fails or ends before an
  // answer; the loop replaces it only for an interrupt or a finished answer.
  LineResult result = vorn::err(NotInteractive::input_ended());
  if (session::begin_raw_line()) {
    term_input::Decoder decoder;
    SecretReader reader;
    for (bool over = false; !over;) {
      if (!await_line_input(0)) {
        result = vorn::err(NotInteractive::interrupted());
        break;
      }
      auto chunk = tty::read_some(0);
      if (!chunk.ok() || chunk.value().empty()) break;
      decoder.feed(chunk.value(), term_input::Decoder::Clock::now());
      // A lone Escape is decided at once: a secret never holds Alt keys.
      decoder.expire(term_input::Decoder::Clock::now() + std::chrono::hours(1));
      while (auto input = decoder.next()) {
        const auto event = event::from_terminal(*input);
        if (!event) continue;
        if (auto answer = reader.feed(*event)) {
          result = std::move(*answer);
          over = true;
          break;
        }
      }
    }
  }
  // Each way out of the loop passes here, so the raw line is ended before the newline is written.
  session::end_raw_line();
  (void)tty::write_all(2, "\n");
  line_open_ = false;
  return result;
}

LineResult ScriptedLineIo::read_line() {
  // An exhausted queue and a queued empty optional both read as the end of input.
  if (answers.empty()) return std::optional<std::string>();
  std::optional<std::string> front = std::move(answers.front());
  answers.pop_front();
  return front;
}

LineResult ScriptedLineIo::read_secret() {
  // Counts each request, including those that find no answer.
  ++secrets;
  if (answers.empty()) return vorn::err(NotInteractive::input_ended());
  std::optional<std::string> front = std::move(answers.front());
  answers.pop_front();
  if (!front) return vorn::err(NotInteractive::input_ended());
  return front;
}

std::string shown_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    kit::append_shown(out, c, true);
  }
  return out;
}

void Shown::write(std::string_view text) { inner_.write(shown_line(text)); }

// Returns nothing while the secret is still being entered and a result once it is over. The text
// gathers in text_ across calls.
std::optional<LineResult> SecretReader::feed(const event::Event& e) {
  using event::KeyCode;
  if (const auto* paste = std::get_if<event::Paste>(&e)) {
    for (std::size_t i = 0; i < paste->text.size();) {
      char32_t c = 0;
      i += vorn::utf8::decode(paste->text, i, c);
      // Line breaks in a paste are dropped rather than taken as Enter, so pasting "ab", a newline
      // and "cd" adds "abcd" and does not submit.
      if (c == U'\r' || c == U'\n' || kit::needs_picture(c)) continue;
      vorn::utf8::append(text_, c);
    }
    return std::nullopt;
  }
  const auto* key = std::get_if<event::Key>(&e);
  if (key == nullptr) return std::nullopt;
  switch (key->code) {
    case KeyCode::Enter: return LineResult(std::optional<std::string>(text_));
    // Escape is a successful result without text, unlike Ctrl+C and Ctrl+D, which give errors.
    case KeyCode::Escape: return LineResult(std::optional<std::string>());
    case KeyCode::Backspace:
      // Removes a whole character, not a byte: for "a" plus C3 A9 the size is 3, position 2 lies
      // inside the character, and the boundary at 1 leaves "a". The test for empty text keeps
      // `size() - 1` from wrapping around.
      text_.resize(vorn::utf8::floor_boundary(text_, text_.empty() ? 0 : text_.size() - 1));
      return std::nullopt;
    case KeyCode::Char: break;
    default: return std::nullopt;
  }
  // Control combinations are never added to the secret. Ctrl+D ends the input only while nothing
  // has been entered and is otherwise ignored; Ctrl+U starts over.
  if (key->ctrl) {
    if (key->character == U'c') return LineResult(vorn::err(NotInteractive::interrupted()));
    if (key->character == U'd' && text_.empty()) return LineResult(vorn::err(NotInteractive::input_ended()));
    if (key->character == U'u') text_.clear();
    return std::nullopt;
  }
  vorn::utf8::append(text_, key->character);
  return std::nullopt;
}

}  // namespace vorn_interact::policy
