#pragma once
// vorn_interact::policy: whether a run may use the terminal, and the line
// reader and writer used when it may not.
//
// Policy::detect_for answers no reason (interactive) or the Reason why not.
// Without a terminal a component answers through a LineIo: the standard
// streams (StdLineIo), prepared answers (ScriptedLineIo), or any other; Shown
// wraps one so that nothing written can carry a control sequence.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/result.h"
#include "vorn_interact/event.h"

namespace vorn_interact::policy {

enum class Reason : std::uint8_t {
  StdinNotTerminal, StdoutNotTerminal, StderrNotTerminal, NoTerminal, Ci, DumbTerminal, Requested,
};

// "stdin_not_terminal", ..., "requested".
std::string_view reason_name(Reason reason);
// "standard input is not a terminal", ..., "interactive mode is turned off".
std::string_view reason_text(Reason reason);

class NotInteractive {
 public:
  enum class Kind : std::uint8_t { Reason, NoDefault, NoPrompt, Message, InputEnded, Interrupted };

  static NotInteractive reason(policy::Reason r) { return {Kind::Reason, r, {}}; }
  static NotInteractive no_default(policy::Reason r) { return {Kind::NoDefault, r, {}}; }
  static NotInteractive no_prompt() { return {Kind::NoPrompt, {}, {}}; }
  static NotInteractive message(std::string text) { return {Kind::Message, {}, std::move(text)}; }
  static NotInteractive input_ended() { return {Kind::InputEnded, {}, {}}; }
  static NotInteractive interrupted() { return {Kind::Interrupted, {}, {}}; }

  Kind kind() const { return kind_; }
  policy::Reason why() const { return reason_; }
  // "not interactive: {}", "not interactive ({}) and no default value", "no
  // line-based prompt for this component", the message, "input ended without
  // an answer", "interrupted".
  std::string text() const;
  bool operator==(const NotInteractive&) const = default;

 private:
  NotInteractive(Kind kind, policy::Reason reason, std::string message)
      : kind_(kind), reason_(reason), message_(std::move(message)) {}
  Kind kind_;
  policy::Reason reason_;
  std::string message_;
};

enum class Interactive : std::uint8_t { Off = 0, On = 1, Auto = 2 };

// What detection reads of the process; tests give their own.
struct Probe {
  std::function<bool(int fd)> is_terminal;
  std::function<bool()> keys_available;
  std::function<std::optional<std::string>(const char* name)> getenv;

  static Probe process();
};

struct Policy {
  bool tty_keys = false;
  Interactive interactive = Interactive::Auto;

  // None when the run may be interactive, else why not.
  std::optional<Reason> detect_for(bool to_stderr) const { return detect_for(to_stderr, Probe::process()); }
  std::optional<Reason> detect_for(bool to_stderr, const Probe& probe) const;
};

// A line read: the line, none at the end of input, or an error of the run
// (a read failure, or for a secret the end of input or an interruption).
using LineResult = vorn::Result<std::optional<std::string>, NotInteractive>;

class LineIo {
 public:
  virtual ~LineIo() = default;
  virtual void write(std::string_view text) = 0;
  // The next line without its line ending.
  virtual LineResult read_line() = 0;
  // A line read without echo; none when the user declined with Escape.
  virtual LineResult read_secret() = 0;
};

// Standard input and standard error. Lines are read as bytes and made valid
// UTF-8 (malformed bytes as U+FFFD); a read failure is an error, only the real
// end of input is none. A prompt's line that no echo of the answer ended (the
// answer came from a pipe or a file, standard error is not the terminal, or the
// input ended) is ended after the read, so that what is written next (the next
// prompt, a message, a report line) starts a line of its own.
class StdLineIo final : public LineIo {
 public:
  void write(std::string_view text) override;
  LineResult read_line() override;
  LineResult read_secret() override;

 private:
  // Ends the prompt's line unless the terminal's echo of a line feed did.
  void end_line(bool echoed);
  bool line_open_ = false;
};

class ScriptedLineIo final : public LineIo {
 public:
  ScriptedLineIo() = default;
  explicit ScriptedLineIo(std::deque<std::optional<std::string>> answers) : answers(std::move(answers)) {}

  void write(std::string_view text) override { prompts += text; }
  LineResult read_line() override;
  LineResult read_secret() override;

  std::deque<std::optional<std::string>> answers;
  std::string prompts;
  std::size_t secrets = 0;
};

// Writes through `inner` with controls made visible: tab as a space, line
// feeds kept, other C0 controls and DEL as Control Pictures, C1 as U+FFFD.
class Shown final : public LineIo {
 public:
  explicit Shown(LineIo& inner) : inner_(inner) {}
  void write(std::string_view text) override;
  LineResult read_line() override { return inner_.read_line(); }
  LineResult read_secret() override { return inner_.read_secret(); }

 private:
  LineIo& inner_;
};

// The text Shown writes for `text`.
std::string shown_line(std::string_view text);

// The hidden-input editor of StdLineIo::read_secret: Enter answers the text,
// Escape none, Ctrl+C interrupted, Ctrl+D on an empty text the end of input;
// Backspace and Ctrl+U edit; a paste is added without its line breaks.
class SecretReader {
 public:
  // The answer once reading is over; none while it goes on.
  std::optional<LineResult> feed(const event::Event& event);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace vorn_interact::policy
