#pragma once
// vorn_ext::notify: short messages with a status shown as toasts (one line,
// "✔ ok Saved: report.pdf", or a small panel titled with the status), and a
// stack of toasts that expire after a time to live: the newest few are
// drawn and the rest counted ("+2 more"). A stack that is not transient keeps
// pushed toasts in a log to be printed once instead. Like transfers, nothing
// here reads a clock: the caller gives the time. Titles and messages are
// drawn inert. Nothing here fails.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/a11y/policy.h"
#include "vorn_ext/format.h"

namespace vorn_ext::notify {

using Duration = format::Duration;
using Status = a11y::policy::StatusKind;
using SymbolSet = a11y::policy::SymbolSet;

// (style name, default definition) of the notification styles.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 9> NOTIFY_STYLES = {{
    {"notify.title", "bold"},
    {"notify.message", "none"},
    {"notify.more", "dim"},
    {"notify.ok", "green"},
    {"notify.warning", "yellow"},
    {"notify.error", "bold red"},
    {"notify.info", "cyan"},
    {"notify.pending", "magenta"},
    {"notify.skipped", "dim"},
}};

enum class Toast { Line, Panel };

// "ok", "warning", "error", "info", "pending", "skipped".
std::string_view status_name(Status status);
// "✔ ok", "[OK]", "ok:" and the like.
std::string_view status_label(Status status, SymbolSet symbols);
// "notify.{status}".
std::string_view status_style(Status status);
// "line" or "panel".
std::string_view toast_name(Toast toast);
// A toast style from its name: ASCII letters lower-cased, "-" read as "_";
// none for anything but "line" and "panel".
std::optional<Toast> parse_toast(std::string_view name);

class Notification final : public vorn::Renderable {
 public:
  std::string message;
  std::optional<std::string> title;
  // Its own time to live; none means the stack's default.
  std::optional<Duration> ttl;
  Toast toast = Toast::Line;
  SymbolSet symbols = SymbolSet::Unicode;
  Status status = Status::Info;

  Notification() = default;
  Notification(Status status_, std::string message_) : message(std::move(message_)), status(status_) {}

  // A line toast cut at the width, or a panel as wide as its content.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

using NotificationId = std::uint64_t;

struct Entry {
  Notification notification;
  // On the caller's time line; none never expires.
  std::optional<Duration> expires;
  NotificationId id = 0;
};

class Notifications final : public vorn::Renderable {
 public:
  std::vector<Entry> entries;
  std::vector<Notification> log;
  std::optional<Duration> default_ttl;
  bool transient = true;
  std::optional<Toast> toast_override;
  std::optional<SymbolSet> symbols_override;

  // At least 1.
  Notifications& max_visible(std::size_t n) {
    max_visible_ = n == 0 ? 1 : n;
    return *this;
  }
  std::size_t max_visible() const { return max_visible_; }

  // Every push takes the next id. Transient: an entry expiring at now plus
  // its ttl (else the default; saturating), or never without either. Not
  // transient: into the log.
  NotificationId push(Notification notification, Duration now);
  // Removes the entries expiring at or before now; how many.
  std::size_t expire(Duration now);
  // Removes the entries of `id`; whether there was one.
  bool dismiss(NotificationId id);
  // The earliest expiry on the stack.
  std::optional<Duration> next_expiry() const;
  // The notification with the stack's overrides applied.
  Notification styled(const Notification& notification) const;
  // The messages of the entries, oldest first (the log not included).
  std::vector<std::string> messages() const;
  // The log, emptied.
  std::vector<Notification> take_log();

  // "+{n} more" for the hidden ones, then the newest max_visible toasts,
  // oldest of them first; nothing for an empty stack.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

 private:
  NotificationId next_id_ = 0;
  std::size_t max_visible_ = 3;
};

}  // namespace vorn_ext::notify
