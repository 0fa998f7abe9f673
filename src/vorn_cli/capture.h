#pragma once
// The capture command: runs a command with colour forced on, records its
// combined standard output and error with the time each piece arrived, and
// shows the recording in a panel, as a JSON failure report and as an
// asciicast version 2 recording.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/replace_file.h"
#include "vorn/result.h"

namespace vorn_ext::redact {
class Redactor;
}

namespace vorn_cli::viewers {

struct ViewerOptions;

// One captured command run.
struct Captured {
  using Chunk = std::pair<std::chrono::nanoseconds, std::string>;

  // The command words as run (their masked or inert forms once redacted or
  // sanitised).
  std::vector<std::string> command;
  // The kept output in arrival order, each piece with its time since the
  // start of the capture.
  std::vector<Chunk> chunks;
  // Why reading ended before the command's own end of output.
  std::optional<std::string> stopped;
  // The exit code, or the signal that ended the command; neither for any
  // other wait status.
  std::optional<std::int32_t> code;
  std::optional<std::int32_t> signal;
  // From the start of the capture to the moment the exit was observed.
  std::chrono::nanoseconds elapsed{0};
  // Output read past a limit and not kept, up to its next line feed or 8192
  // bytes: only masking reads it, so that a secret cut short at the limit is
  // still known by its whole form and its kept start masked.
  std::string beyond;

  // Every chunk's bytes, in order.
  std::string output() const;
  // Masks the chunks' secrets (also across chunk boundaries; each chunk keeps
  // its time) and the command words.
  void redact(const vorn_ext::redact::Redactor& redactor);
  // Regroups the chunks at line ends and makes them fit for the ANSI
  // decoder; the command words are made inert.
  void sanitize();
  // The run's exit status: the exit code (1 outside 1..255), 128 plus a
  // signal from 1 to 127 (else 1), 1 when neither is known.
  std::uint8_t exit_status() const;
};

struct CaptureLimits {
  std::size_t max_bytes = 1024 * 1024;
  std::size_t max_lines = 20000;
  std::chrono::milliseconds poll{10};
  std::chrono::milliseconds grace{1000};
  std::size_t read_size = 8192;
};

// Runs `command` (no shell, PATH searched) in the current directory with
// standard input on the null device and standard output and error on one
// pipe, FORCE_COLOR=1, CLICOLOR_FORCE=1, COLUMNS=`width` and no NO_COLOR, and
// records it within the limits: past them the stop reason is set and the
// command killed. Errors: "capture needs a command after --", "cannot
// capture: {}", "cannot run {}: {}", "waiting for {}: {}". No thread or
// descriptor outlives the call.
vorn::Result<Captured, std::string> capture_with_limits(const std::vector<std::string>& command, std::size_t width,
                                                        const CaptureLimits& limits);
// capture_with_limits with the default limits: 1 MiB, 20000 lines, 10 ms
// polls, 1 s grace.
vorn::Result<Captured, std::string> capture(const std::vector<std::string>& command, std::size_t width);

// The redactor of a capture: every detector with --redact, else only the
// --redact-pattern expressions (none at all without them); a pattern the
// engine refuses is "--redact-pattern: {}".
vorn::Result<std::optional<vorn_ext::redact::Redactor>, std::string> capture_redactor(const ViewerOptions& options,
                                                                                      bool redact);

// Each word as a POSIX shell reads it back: plain when it is made only of
// letters, digits and -_./=:,+@%, else in single quotes.
std::vector<std::string> shell_words(const std::vector<std::string>& command);
// The shell words joined by spaces, made inert.
std::string shown_command(const std::vector<std::string>& command);

// The panel of the capture: its output with colours, "$ {command}" as title,
// "{outcome} · {duration}" as subtitle, green when it exited with 0, else red.
std::unique_ptr<vorn::Renderable> capture_view(const Captured& record);
// The one-line JSON failure report of the capture.
std::string capture_report(const Captured& record);
// The asciicast version 2 recording: the header line, then one output event
// per piece (UTF-8 characters never split between events).
std::string asciicast(const Captured& record, std::size_t width, std::size_t height);

// The --cast file, tried before the command runs, so that a file that cannot
// be written fails the run first; the recording takes its place only once it
// is finished and written whole (vorn/replace_file.h), so that a failed start
// or a full disk keeps what the file held, and its mode, its links and its
// kind (a device, a FIFO) stay as they were. A file that is written into is
// held open from the start; a file that is replaced is made only at the end,
// so that a run ended by a signal leaves no temporary file behind.
class CastFile {
 public:
  // "cannot write {path}: {error}" when the file cannot be written.
  static vorn::Result<CastFile, std::string> create(const std::string& path);

  // Puts `text` in the file's place; "cannot write {}: {}" (the file is left
  // as it was, or emptied when it is written into).
  std::optional<std::string> commit(std::string_view text);

 private:
  CastFile(std::string path, std::optional<vorn::FileReplacement> file)
      : path_(std::move(path)), file_(std::move(file)) {}
  std::string path_;
  std::optional<vorn::FileReplacement> file_;
};

}  // namespace vorn_cli::viewers
