// vorn::pager: shows finished terminal output through the user's pager
// program, or writes it straight to standard output when a pager makes no
// sense (output not a terminal, TERM "dumb" or "emacs", no pager startable).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"

namespace vorn {

// An input/output failure: the OS error number and its text.
struct PagerError {
  int os_error = 0;
  std::string message;

  bool operator==(const PagerError&) const = default;
};

using PagerResult = Result<Unit, PagerError>;

class Pager {
 public:
  virtual ~Pager() = default;
  virtual PagerResult show(std::string_view text) const = 0;
};

// What SystemPager reads from the process; tests pass their own.
struct PagerEnvironment {
  std::function<std::optional<std::string>(const char* name)> getenv;
  // Whether descriptors 0 and 1 are both terminals.
  std::function<bool()> is_interactive;
  // Where direct output goes.
  std::function<PagerResult(std::string_view text)> plain;

  static PagerEnvironment process();
};

// A pager program fed a piece at a time, so that it shows the first screen
// while the rest is still being made. A pager that quits early stops the
// feeding quietly (no SIGPIPE reaches this process). Finishing, or the end of
// the stream, closes its input and waits for it.
class PagerStream {
 public:
  // Starts argv[0] (looked up on PATH) reading a pipe; the start error when it
  // cannot be started.
  static Result<PagerStream, PagerError> start(const std::vector<std::string>& argv);

  PagerStream(PagerStream&& other) noexcept;
  PagerStream& operator=(PagerStream&& other) noexcept;
  PagerStream(const PagerStream&) = delete;
  PagerStream& operator=(const PagerStream&) = delete;
  ~PagerStream();

  void write(std::string_view text);
  // Whether the pager stopped reading (it quit before the end).
  bool quit() const { return quit_; }
  // Closes the pager's input and waits for it; only waiting can fail.
  PagerResult finish();

 private:
  PagerStream() = default;
  int fd_ = -1;
  int pid_ = -1;
  bool quit_ = false;
};

class SystemPager final : public Pager {
 public:
  SystemPager() = default;
  explicit SystemPager(PagerEnvironment env) : env_(std::move(env)) {}

  // Direct output unless both descriptors 0 and 1 are terminals and TERM is
  // neither "dumb" nor "emacs". The command is MANPAGER, else PAGER (each
  // split at white space into program and arguments, no shell, no quoting),
  // else "less -R"; it gets the text on its standard input. A program that
  // cannot be started gives direct output; one that quits early or fails is
  // not an error. Only errors of direct output and of waiting are returned.
  // Writing into a pager that quit never raises SIGPIPE in this process.
  PagerResult show(std::string_view text) const override;
  // The pager that show would run, started to be fed a piece at a time; none
  // where show writes straight to standard output (or no pager starts).
  std::optional<PagerStream> open() const;

 private:
  std::optional<PagerEnvironment> env_;
};

namespace pager {

using vorn::Pager;
using vorn::PagerEnvironment;
using vorn::PagerError;
using vorn::PagerResult;
using vorn::SystemPager;

// Writes the text and, unless it ends in "\n", a "\n" to standard output under
// the stream's lock, then flushes. The first error is returned.
PagerResult plain(std::string_view text);

// The words of `value` split at Unicode white space; none for text that is not
// valid UTF-8 or holds no word.
std::optional<std::vector<std::string>> command_words(std::string_view value);

// The command SystemPager runs for these variables.
std::vector<std::string> pager_command(const std::optional<std::string>& manpager,
                                       const std::optional<std::string>& pager);

// Starts argv[0] (looked up on PATH) with the text on its standard input and
// waits for it. Fails with the start error when it cannot be started (the text
// is then not consumed), or with the error of waiting. Write errors are ignored.
Result<Unit, PagerError> run_pager(const std::vector<std::string>& argv, std::string_view text,
                                   bool* started);

}  // namespace pager

}  // namespace vorn
