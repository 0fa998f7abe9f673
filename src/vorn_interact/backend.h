#pragma once
// vorn_interact::backend: what the event loop drives, a terminal session or
// a scripted headless backend.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vorn_interact/component.h"
#include "vorn_interact/event.h"
#include "vorn_interact/tty.h"

namespace vorn_interact::backend {

using component::Duration;
using tty::IoError;
using tty::IoResult;

class Backend {
 public:
  virtual ~Backend() = default;
  // (columns, rows).
  virtual std::pair<std::uint16_t, std::uint16_t> size() = 0;
  // The next event; none when `timeout` passed first (none: wait without limit).
  virtual IoResult<std::optional<event::Event>> read(std::optional<Duration> timeout) = 0;
  virtual IoResult<vorn::Unit> write(std::string_view bytes) = 0;
  // Time since the backend started; every deadline is on this clock.
  virtual Duration elapsed() = 0;
  // Runs `command` with the terminal handed over; its exit code, none when it
  // did not exit normally.
  virtual IoResult<std::optional<std::int32_t>> handoff(const component::Command& command) = 0;
  virtual bool alternate_screen() const { return false; }
  virtual std::uint16_t origin() const { return 0; }
  // The text of a frame that caused output.
  virtual void painted(std::string_view text) { (void)text; }
  virtual bool can_suspend() const = 0;
  virtual IoResult<vorn::Unit> suspend() = 0;
  virtual bool take_resumed() { return false; }
  // Whether an event can be read at once (input already arrived).
  virtual bool input_waiting() { return false; }
  // None when copying works, else why not.
  virtual std::optional<std::string> clipboard() const = 0;
  virtual IoResult<vorn::Unit> copy(std::string_view text) = 0;
};

}  // namespace vorn_interact::backend
