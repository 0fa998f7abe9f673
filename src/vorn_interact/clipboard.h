#pragma once
// vorn_interact::clipboard: copying text while a component handles an event.
//
// `copy` queues the text in a per-thread state that the event loop opens
// before and closes after each delivery; the loop hands the queued texts to
// its backend (OSC 52 on a terminal, the record of a headless run). `report`
// turns the result into a status line. SessionEnvironment is the environment
// the terminal session's clipboard detection reads.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"
#include "vorn_ext/capabilities.h"
#include "vorn_ext/clipboard.h"

namespace vorn_interact::clipboard {

using vorn_ext::clipboard::ClipboardError;

// Queues `text` for the backend: too large from 74995 bytes on; off outside a
// delivery ("no interactive session is running") or when the backend said why.
vorn::Result<vorn::Unit, ClipboardError> copy(std::string_view text);
// "copied {what}", "cannot copy {what}: no terminal clipboard (set
// VORN_CLIPBOARD=1 to force OSC 52)", or "cannot copy {what}: {error}".
std::string report(std::string_view what, const vorn::Result<vorn::Unit, ClipboardError>& result);

// Opens this thread's state for one delivery; `reason` is why copying is off
// (none when the backend can copy). Queued texts of an earlier delivery are dropped.
void open(std::optional<std::string> reason);
// Closes the state and gives the texts queued since `open`, in order.
std::vector<std::string> close();

class SessionEnvironment final : public vorn_ext::capabilities::Environment {
 public:
  // The process's variable when set and valid UTF-8.
  std::optional<std::string> var(std::string_view name) const override;
  bool is_terminal() const override { return true; }
  std::optional<vorn_ext::capabilities::TerminalSize> size() const override { return std::nullopt; }
};

}  // namespace vorn_interact::clipboard
