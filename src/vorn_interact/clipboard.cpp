/*
 * Collects copied texts in thread-local state between open() and close(), which hands them back in
 * order; nothing is sent to a terminal here. All three calls must run on the same thread, since
 * any other thread sees its own state, closed at first.
 */
#include "vorn_interact/clipboard.h"

#include <cstdlib>

#include "vorn/utf8.h"

namespace vorn_interact::clipboard {
namespace {

struct State {
  std::vector<std::string> pending;
  std::optional<std::string> reason;
  bool open = false;
};

State& state() {
  thread_local State s;
  return s;
}

}  // namespace

vorn::Result<vorn::Unit, ClipboardError> copy(std::string_view text) {
  // Checked before the state, so an oversized text is reported as too large even outside a
  // delivery.
  if (text.size() > vorn_ext::clipboard::OSC52_MAX_BYTES) return vorn::err(ClipboardError::too_large(text.size()));
  State& s = state();
  if (!s.open) return vorn::err(ClipboardError::off("no interactive session is running"));
  if (s.reason) return vorn::err(ClipboardError::off(*s.reason));
  s.pending.emplace_back(text);
  return vorn::Unit{};
}

std::string report(std::string_view what, const vorn::Result<vorn::Unit, ClipboardError>& result) {
  if (result.ok()) return "copied " + std::string(what);
  if (result.error().kind() == ClipboardError::Kind::Off) {
    return "cannot copy " + std::string(what) + ": no terminal clipboard (set VORN_CLIPBOARD=1 to force OSC 52)";
  }
  return "cannot copy " + std::string(what) + ": " + result.error().message();
}

void open(std::optional<std::string> reason) {
  State& s = state();
  s.open = true;
  s.reason = std::move(reason);
  s.pending.clear();
}

std::vector<std::string> close() {
  State& s = state();
  s.open = false;
  s.reason.reset();
  std::vector<std::string> out = std::move(s.pending);
  // A moved-from vector has unspecified contents, so it is cleared explicitly.
  s.pending.clear();
  return out;
}

std::optional<std::string> SessionEnvironment::var(std::string_view name) const {
  // The view may lack a terminating null, which getenv needs, hence the temporary string.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !vorn::utf8::is_valid(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace vorn_interact::clipboard
