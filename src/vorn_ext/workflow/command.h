#pragma once
// vorn_ext::workflow::command: running one external program while its
// standard output and standard error are captured line by line, the record of
// such a run (program, arguments, working directory, every line tagged with
// its stream, the outcome and the duration), and the view that draws a record
// for the terminal.
//
// The runner starts the child with posix_spawn in a session (and process
// group) of its own without a controlling terminal, standard input on
// /dev/null and both outputs on close-on-exec pipes; it never fails (every
// problem ends up in the record's status), and when it
// returns no descriptor and no thread of the run is left: a cancelled child's
// whole group is killed and the child reaped. Text that came from outside (the
// output, names, paths) is kept as it came in the record and made inert only
// when drawn.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/a11y/policy.h"
#include "vorn_ext/workflow/cancel.h"
#include "vorn_ext/workflow/workflow.h"

namespace vorn_ext::diagnostic {
class Diagnostic;
}  // namespace vorn_ext::diagnostic

namespace vorn_ext::workflow::command {

using cancel::CancelToken;

enum class Stream { Stdout, Stderr };

// "stdout" or "stderr".
std::string_view stream_name(Stream stream);

struct OutputLine {
  // The line without its line ending.
  std::string text;
  Stream stream = Stream::Stdout;
  bool operator==(const OutputLine&) const = default;
};

// The outcome of a command.
class CommandStatus {
 public:
  enum class Kind { Running, Exited, Signal, Cancelled, FailedToStart };

  static CommandStatus running() { return CommandStatus(Kind::Running, 0, {}); }
  static CommandStatus exited(std::int32_t code) { return CommandStatus(Kind::Exited, code, {}); }
  static CommandStatus signal(std::int32_t number) { return CommandStatus(Kind::Signal, number, {}); }
  static CommandStatus cancelled() { return CommandStatus(Kind::Cancelled, 0, {}); }
  static CommandStatus failed_to_start(std::string reason) {
    return CommandStatus(Kind::FailedToStart, 0, std::move(reason));
  }

  Kind kind() const { return kind_; }
  // The exit code of Exited, the signal number of Signal; 0 otherwise.
  std::int32_t code() const { return code_; }
  // The reason of FailedToStart; empty otherwise.
  const std::string& reason() const { return reason_; }

  // True only for Exited with code 0.
  bool success() const { return kind_ == Kind::Exited && code_ == 0; }
  // Whether the command failed: Exited with a non-zero code, Signal or
  // FailedToStart.
  bool failed() const;
  // "exit {code}" for a non-zero exit, "signal {n}", "failed to start" (the
  // reason left out); empty for exit 0, Running and Cancelled.
  std::string detail() const;
  // running, succeeded (exit 0), failed (other exits, signals, failure to
  // start) or cancelled.
  State state() const;

  bool operator==(const CommandStatus&) const = default;

 private:
  CommandStatus(Kind kind, std::int32_t code, std::string reason)
      : kind_(kind), code_(code), reason_(std::move(reason)) {}
  Kind kind_;
  std::int32_t code_;
  std::string reason_;
};

// A child process to start. `env`, when set, is the child's whole
// environment ("NAME=value" entries); the program is then looked up in the
// PATH of that environment when it has one, else in the caller's PATH. A
// program holding a "/" is used as the path it is.
struct Command {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  std::optional<std::vector<std::string>> env;
};

// `word` as a POSIX shell reads it back: unchanged when it is not empty and
// every character is a Unicode letter or digit or one of "_-./=:,+@%^";
// otherwise between single quotes, each single quote inside written as
// '\'' ("" gives "''", it's gives 'it'\''s').
std::string quote(std::string_view word);

class CommandRecord final : public vorn::Renderable {
 public:
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  std::vector<OutputLine> lines;
  CommandStatus status = CommandStatus::running();
  Duration duration;

  CommandRecord() = default;
  // A record of `program` with `args`: no lines, Running, duration 0.
  CommandRecord(std::string program, std::vector<std::string> args);
  // A record of the command: program, arguments and working directory with
  // malformed UTF-8 replaced by U+FFFD, no lines, Running, duration 0.
  static CommandRecord from_command(const Command& command);

  // Appends the lines of `text` to `stream`: split at line feeds, a piece
  // ended by a line feed losing it and one carriage return before it; a last
  // piece without a line feed kept as it is; the empty text adds nothing,
  // "\n" one empty line.
  void push(Stream stream, std::string_view text);
  CommandRecord& stdout_text(std::string_view text) {
    push(Stream::Stdout, text);
    return *this;
  }
  CommandRecord& stderr_text(std::string_view text) {
    push(Stream::Stderr, text);
    return *this;
  }
  CommandRecord& with_status(CommandStatus s) {
    status = std::move(s);
    return *this;
  }

  // The texts of the stream's lines joined by "\n" (none after the last).
  std::string output(Stream stream) const;
  // The program and every argument through quote, joined by single spaces.
  std::string command_line() const;
  // The workflow state of the status.
  State state() const { return status.state(); }
  // For a non-zero exit, a signal or a failure to start: an error in the
  // compact view, overflow "fold", with the message "`{command line}` exited
  // with code {n}", "... was terminated by signal {n}" or "... could not
  // start: {reason}", and as its cause the last standard-error line with
  // visible text (escape sequences decoded away, trimmed). None otherwise.
  // The outside texts in it are made inert.
  std::optional<diagnostic::Diagnostic> diagnostic() const;

  // Through a CommandView with the defaults: tail 10, full output on failure,
  // working directory and diagnostic shown, unicode symbols, animation on.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

// Runs one command. A new runner has no callback, no token and a tick of
// 100 ms.
class CommandRunner {
 public:
  using Callback = std::function<void(const CommandRecord&)>;

  // The polling period; anything up to 1 ms (0 included) is 1 ms.
  CommandRunner& tick(Duration tick);
  CommandRunner& cancel(CancelToken token);
  // Called with the record on every captured line and on every tick while
  // the child runs (not with the final status).
  CommandRunner& on_update(Callback callback);

  Duration tick() const { return tick_; }

  // Runs the command to its end and returns the finished record: Exited,
  // Signal, Cancelled (the token was cancelled while the child ran; its
  // process group was killed) or FailedToStart ("{system text} (os error
  // N)", no lines, duration 0). The child's end is seen as it happens (where
  // the system has process descriptors), not only at the next tick, so a
  // long tick neither lengthens the run nor its duration. After the exit the
  // runner waits at most 1 s
  // for the pipes to close (a background process may hold them): what is sent
  // later is not captured, while every line read by then is kept, even when a
  // slow callback has not been shown it yet (the callback is not called for
  // those). Lines are recorded in the order they arrive, malformed UTF-8 as
  // U+FFFD, without "\n" and one "\r" before it.
  CommandRecord run(const Command& command) const;

 private:
  Duration tick_{0, 100'000'000};
  std::optional<CancelToken> cancel_;
  Callback on_update_;
};

// How a view draws a record; refers to the record without owning it.
struct CommandView final : public vorn::Renderable {
  explicit CommandView(const CommandRecord& record) : record(&record) {}

  const CommandRecord* record;
  // Output lines to keep (the last ones); none means every line.
  std::optional<std::size_t> tail;
  // Help texts added to the failure diagnostic (which then is expanded).
  std::vector<std::string> help;
  Look look{SymbolSet::Unicode, true};
  bool full_on_failure = true;
  bool show_cwd = true;
  bool show_diagnostic = true;

  // The header ("✔ ok $ ls -l  12ms"), the working directory line, the
  // hidden-lines line and the output lines behind their gutter marks, cut to
  // the options' height; then, for a failure, a newline and the diagnostic.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

// A view that owns its record and may follow an accessibility policy: the
// policy's status symbols replace the look's, and animation stays on only
// without screen reader, no-animation and reduced motion.
struct OwnedCommandView final : public vorn::Renderable {
  CommandRecord record;
  std::optional<std::size_t> tail;
  std::vector<std::string> help;
  Look look{SymbolSet::Unicode, true};
  bool full_on_failure = true;
  bool show_cwd = true;
  bool show_diagnostic = true;
  std::optional<a11y::policy::AccessibilityPolicy> policy;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

}  // namespace vorn_ext::workflow::command
