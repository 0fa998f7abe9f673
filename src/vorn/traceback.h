// vorn::traceback::Traceback: an engine error and its chain of causes, shown in a
// red HEAVY panel titled "Traceback (most recent call last)".
//
// It keeps only texts, taken when it is made: the error's message and the
// messages of its causes, nearest first. The content is the message in bold red
// and, when there are causes, a blank line, "Caused by:" in dim and one line
// "  {i}: {message}" per cause with the message in red.
#pragma once

#include <string>
#include <vector>

#include "vorn/errors.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/text.h"

namespace vorn::traceback {

// What a Traceback needs of an error: its message and the error it came from.
class ErrorSource {
 public:
  virtual ~ErrorSource() = default;
  virtual std::string message() const = 0;
  // The error this one came from, or nullptr. The chain must end.
  virtual const ErrorSource* source() const { return nullptr; }
};

class Traceback final : public Renderable {
 public:
  Traceback(std::string message, std::vector<std::string> causes)
      : message(std::move(message)), causes(std::move(causes)) {}

  // The error's message, and the messages of its sources in chain order.
  static Traceback create(const ErrorSource& error);
  // An engine error has no source: its displayed form (VornError::to_string)
  // and no causes.
  static Traceback create(const VornError& error);

  // The content text (control codes BEL, BS, VT, FF and CR removed from every
  // message).
  Text content() const;

  // The panel: HEAVY box, border "red", the title, expanding, padding (0, 1, 0,
  // 1); a panel region when the console records regions.
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;

  std::string message;
  // Nearest cause first.
  std::vector<std::string> causes;
};

}  // namespace vorn::traceback
