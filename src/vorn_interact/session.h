#pragma once
// vorn_interact::session: the terminal session backend.
//
// A Session puts the terminal in raw mode with the chosen screen modes
// (alternate screen 1049, mouse reporting 1000/1002 with the 1015 and 1006
// encodings, bracketed paste 2004, hidden cursor), reads decoded input with a
// time-out in slices of at most 250 ms, writes painted output, hands the
// terminal to a child program and back, suspends on request, and puts the
// terminal back as it found it when it ends, on a fatal internal error and on
// a terminating signal. At most one session exists in the process.
//
// Signals: while a session (or the hidden line reader) runs, SIGTERM, SIGHUP,
// SIGQUIT and SIGTSTP are caught by handlers that only write the signal's
// number to a socket pair; the watcher thread "vorn-signals" reads it,
// restores the terminal and then passes the signal on to the handler that was
// there before (or takes the default action). SIGWINCH goes through a
// self-pipe that `read` polls, and on to any earlier handler. When no session
// is active the earlier handlers are put back.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorn_ext/clipboard.h"
#include "vorn_interact/backend.h"
#include "vorn_interact/term_input.h"

namespace vorn_interact::session {

using backend::Duration;
using tty::IoError;
using tty::IoResult;

// Bits of ACTIVE: what is switched on and must be undone.
inline constexpr std::uint8_t RAW = 1;
inline constexpr std::uint8_t ALTERNATE = 2;
inline constexpr std::uint8_t MOUSE = 4;
inline constexpr std::uint8_t PASTE = 8;

extern std::atomic<bool> OWNED;
extern std::atomic<std::uint8_t> ACTIVE;
extern std::atomic<bool> RAW_LINE;
extern std::atomic<bool> RESUMED;
extern std::atomic<bool> ON_STDERR;

struct SessionOptions {
  bool alternate_screen = false;
  bool mouse = false;
  bool paste = false;
  bool to_stderr = false;  // draw on standard error instead of standard output
};

class Session final : public backend::Backend {
 public:
  // Claims the terminal and enters the modes; "a terminal session is already
  // running" while another exists.
  static IoResult<std::unique_ptr<Session>> start(SessionOptions options);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  IoResult<vorn::Unit> enter();
  IoResult<vorn::Unit> leave();
  // Re-measures the origin; a resize event with the current size.
  event::Event repaint();

  std::pair<std::uint16_t, std::uint16_t> size() override;
  IoResult<std::optional<event::Event>> read(std::optional<Duration> timeout) override;
  IoResult<vorn::Unit> write(std::string_view bytes) override;
  Duration elapsed() override;
  IoResult<std::optional<std::int32_t>> handoff(const component::Command& command) override;
  bool alternate_screen() const override { return options_.alternate_screen; }
  std::uint16_t origin() const override { return origin_; }
  bool can_suspend() const override { return true; }
  IoResult<vorn::Unit> suspend() override;
  bool take_resumed() override { return RESUMED.exchange(false); }
  bool input_waiting() override;
  std::optional<std::string> clipboard() const override;
  IoResult<vorn::Unit> copy(std::string_view text) override;

  const SessionOptions& options() const { return options_; }
  bool entered() const { return entered_; }

 private:
  explicit Session(SessionOptions options);
  std::optional<std::uint16_t> cursor_row();
  bool measures_origin() const { return !options_.to_stderr && options_.mouse && !options_.alternate_screen; }

  vorn_ext::clipboard::Clipboard clipboard_;
  std::chrono::steady_clock::time_point started_;
  SessionOptions options_;
  std::uint16_t origin_ = 0;
  bool entered_ = false;
  term_input::Decoder decoder_;
};

// Writes all of `bytes` to standard error or standard output.
IoResult<vorn::Unit> output_write(bool to_stderr, std::string_view bytes);
// Writes to "/dev/tty", else to the session's stream; never fails.
void write_direct(std::string_view bytes);
// Whether keys can be read: standard input is a terminal, or "/dev/tty" opens.
bool keys_available();
// The sequences that switch off what `flags` says is on.
std::string undo(std::uint8_t flags);
// Undoes everything in ACTIVE through the session's stream; the raw-mode
// error first, else the write error.
IoResult<vorn::Unit> restore();
// The same for the signal and suspension paths, through write_direct,
// honouring RAW_LINE; errors are ignored.
void restore_for_signal();
// Restores, stops the process, and re-enters the same modes once continued.
void suspend();
// Once per process: the fatal-error hook that restores the terminal first.
void install_hook();
// Once per process: the socket pair and the watcher thread.
void watch_signals();
// Raw mode for the hidden line reader, outside any session (sets RAW_LINE and
// catches the signals); false when raw mode could not be switched on.
bool begin_raw_line();
void end_raw_line();

}  // namespace vorn_interact::session
