#pragma once
// The preview pane of choose and filter --preview: the output of a shell
// command run for one item, drawn with its colours.
//
// The first drawing starts `sh -c COMMAND sh ITEM` in a process group of its
// own, every "{}" of COMMAND replaced by a reference to the first positional
// parameter (so the item is never read as shell code) and COLUMNS set to the
// pane's width; until it ends the pane draws "…". Two reader threads
// collect standard output and standard error (at most 1 MiB and one byte
// each) and a watcher waits for the child, kills its whole group after 5
// seconds, and stores the text to draw: standard output, then standard error
// when the command failed, at most 1 MiB and 1,000 lines, with a note when it
// timed out or was cut. Dropping the pane kills a child still running.
// Colours become styles; every other control sequence is made visible.
#include <memory>
#include <string>
#include <string_view>

#include "vorn/protocol/renderable.h"

namespace vorn_cli::interactive {

class CommandPreview final : public vorn::Renderable {
 public:
  CommandPreview(std::string command, std::string item);
  ~CommandPreview() override;
  CommandPreview(const CommandPreview&) = delete;
  CommandPreview& operator=(const CommandPreview&) = delete;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The options' maximum width as both minimum and maximum.
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

  // The shell command line: each "{}" replaced by "$1" outside quotes, $1
  // inside double quotes and '"$1"' inside single quotes; the item is passed
  // as that parameter. Without "{}", `command` itself.
  static std::string command_line(std::string_view command);
  // The text the pane shows for a finished run's bytes (before colours are
  // read): see the header comment.
  static std::string shown_output(std::string out, const std::string& err, bool success, bool timed_out);

  struct Shared;

 private:
  std::string command_;
  std::string item_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vorn_cli::interactive
