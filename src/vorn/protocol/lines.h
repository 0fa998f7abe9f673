// vorn::protocol, streaming: renderables that hand out their output one line
// at a time, and those that take rows of owned strings (tables implement both).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vorn/result.h"
#include "vorn/segment.h"

namespace vorn {

class Console;
struct ConsoleOptions;

// The failure a line callback may report: an OS error number (0 when the
// failure is not one) and its text.
struct LineCallbackError {
  int os_error = 0;
  std::string message;

  bool operator==(const LineCallbackError&) const = default;
};

// Receives one rendered line (no newline segments), which it owns.
using LineCallback = std::function<Result<Unit, LineCallbackError>(Line&& line)>;

// Renderables that hand out their output one finished line at a time.
class LineRenderable {
 public:
  virtual ~LineRenderable() = default;
  // Calls `callback` per line in display order; stops at its first failure and
  // returns it unchanged; otherwise succeeds.
  virtual Result<Unit, LineCallbackError> try_for_each_line(const Console& console,
                                                            const ConsoleOptions& options,
                                                            const LineCallback& callback) const = 0;
};

// Renderables that take rows of owned strings (each read as console markup).
class OwnedTableRows {
 public:
  virtual ~OwnedTableRows() = default;
  // Appends the rows (the strings are moved) and returns the receiver.
  virtual OwnedTableRows& extend_owned_rows(std::vector<std::vector<std::string>> rows) = 0;
};

namespace protocol {

using vorn::LineRenderable;
using vorn::OwnedTableRows;

}  // namespace protocol

}  // namespace vorn
