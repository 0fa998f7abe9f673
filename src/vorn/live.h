// vorn::live: a renderable shown in place on the terminal. Each refresh moves
// the cursor back over the previous frame, erasing it, and writes the new frame
// in the same write.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vorn/console.h"
#include "vorn/live_render.h"

namespace vorn {

// Where a live display writes. A write may fail; the display ignores failures
// and never flushes.
class LiveWriter {
 public:
  virtual ~LiveWriter() = default;
  // Writes the whole text; false on failure.
  virtual bool write_text(std::string_view text) = 0;
};

// Writes to a file descriptor (standard output by default), retrying partial
// writes and interrupted calls.
class FdWriter final : public LiveWriter {
 public:
  explicit FdWriter(int fd = 1) : fd_(fd) {}
  bool write_text(std::string_view text) override;

 private:
  int fd_;
};

// Appends to a string in memory.
class StringWriter final : public LiveWriter {
 public:
  bool write_text(std::string_view text) override {
    data += text;
    return true;
  }
  std::string data;
};

class Live {
 public:
  Live(Console console, LiveRender live_render, std::unique_ptr<LiveWriter> writer,
       bool transient = false)
      : console(std::move(console)),
        live_render(std::move(live_render)),
        writer(std::move(writer)),
        transient(transient) {}

  // Once: hides the cursor (on a terminal) and draws the first frame.
  void start();
  // On a terminal: the erase-and-return sequence and the new frame, in one
  // write. Nothing otherwise.
  void refresh();
  // Draws the final frame in full. On a terminal: erase-and-return, frame, a
  // newline when the frame has lines, show cursor; a transient display then
  // erases it. Elsewhere a non-transient display writes the frame alone.
  void stop();

  bool is_started() const { return started; }

  Console console;
  LiveRender live_render;
  std::unique_ptr<LiveWriter> writer;
  bool started = false;
  bool transient = false;

 private:
  void write(std::string_view text);
};

namespace live {
using vorn::FdWriter;
using vorn::Live;
using vorn::LiveWriter;
using vorn::StringWriter;
}  // namespace live

}  // namespace vorn
