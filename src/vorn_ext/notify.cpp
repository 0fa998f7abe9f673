/*
 * Turns status messages into terminal segments and keeps a stack of them. A push either appends to
 * the log or computes an expiry from the caller's time and stores an entry; expiry, dismissal and
 * drawing then work on the entries alone. Drawing applies the stack's overrides to a copy of each
 * visible notification, renders it as a line or a panel and joins the blocks. Drawing removes
 * nothing, so the caller runs expire with its current time first if stale toasts are to be gone.
 */
#include "vorn_ext/notify.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/markup.h"
#include "vorn/panel.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_ext/sanitize.h"
#include "vorn_ext/transfer.h"

namespace vorn_ext::notify {

namespace {

vorn::Style notify_style(const vorn::Console& console, std::string_view name) {
  return transfer::keyed_style(console, NOTIFY_STYLES, name);
}

void push_styled(std::vector<vorn::Segment>& out, std::string text, const vorn::Style& s) {
  if (s.is_null()) {
    out.emplace_back(std::move(text));
  } else {
    out.emplace_back(std::move(text), s);
  }
}

// Adds two durations whose nanos are below one second, stopping at the largest duration instead of
// wrapping. 1 s 700'000'000 plus 2 s 600'000'000 gives 1'300'000'000 nanos, so carry is 1 and the
// result is 4 s 300'000'000.
Duration add_saturating(Duration a, Duration b) {
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t nanos = std::uint64_t{a.nanos} + b.nanos;
  std::uint64_t carry = nanos / 1'000'000'000;
  nanos %= 1'000'000'000;
  // Both tests subtract from MAX so that they cannot overflow themselves; the sum in the second is
  // evaluated only once the first has shown that it fits.
  if (a.seconds > MAX - b.seconds || a.seconds + b.seconds > MAX - carry) return {MAX, 999'999'999};
  return {a.seconds + b.seconds + carry, static_cast<std::uint32_t>(nanos)};
}

bool at_or_before(Duration a, Duration b) { return a.seconds < b.seconds || (a.seconds == b.seconds && a.nanos <= b.nanos); }

}  // namespace

std::string_view status_name(Status status) {
  static constexpr std::string_view NAMES[] = {"ok", "warning", "error", "info", "pending", "skipped"};
  return NAMES[static_cast<std::size_t>(status)];
}

std::string_view status_label(Status status, SymbolSet symbols) {
  // Rows are picked by the numeric value of Status and columns by that of SymbolSet, so the table
  // has to change along with either enum.
  static constexpr std::string_view LABELS[6][3] = {
      {"\u2714 ok", "[OK]", "ok:"},
      {"\u26A0 warning", "[WARN]", "warning:"},
      {"\u2716 error", "[ERROR]", "error:"},
      {"\u2139 info", "[INFO]", "info:"},
      {"\u2026 pending", "[PENDING]", "pending:"},
      {"\u21B7 skipped", "[SKIP]", "skipped:"},
  };
  return LABELS[static_cast<std::size_t>(status)][static_cast<std::size_t>(symbols)];
}

std::string_view status_style(Status status) {
  static constexpr std::string_view STYLES[] = {"notify.ok",   "notify.warning", "notify.error",
                                                "notify.info", "notify.pending", "notify.skipped"};
  return STYLES[static_cast<std::size_t>(status)];
}

std::string_view toast_name(Toast toast) { return toast == Toast::Line ? "line" : "panel"; }

std::optional<Toast> parse_toast(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  if (folded == "line") return Toast::Line;
  if (folded == "panel") return Toast::Panel;
  return std::nullopt;
}

std::vector<vorn::Segment> Notification::vorn_render(const vorn::Console& console,
                                                     const vorn::ConsoleOptions& options) const {
  const SymbolSet used = transfer::render_symbols(options, symbols);
  const std::string_view label = status_label(status, used);
  const vorn::Style status_style_value = notify_style(console, status_style(status));
  if (toast == Toast::Line) {
    std::vector<vorn::Segment> row;
    push_styled(row, std::string(label), status_style_value);
    row.emplace_back(" ");
    if (title) {
      push_styled(row, sanitize::sanitize_single_line(*title), notify_style(console, "notify.title"));
      row.emplace_back(": ");
    }
    push_styled(row, sanitize::sanitize_single_line(message), notify_style(console, "notify.message"));
    return transfer::finish_line(row, options.max_width);
  }
  vorn::Text body(sanitize::sanitize_terminal_and_bidi_controls(message));
  if (const vorn::Style s = notify_style(console, "notify.message"); !s.is_null()) {
    body.set_base_style(vorn::StyleType(s));
  }
  const std::string heading =
      title ? fmt::format("{} {}", label, sanitize::sanitize_single_line(*title)) : std::string(label);
  vorn::Panel panel = vorn::Panel::fit(std::make_unique<vorn::TextRenderable>(std::move(body)));
  // Escaping keeps square brackets in the heading, such as those of the [OK] label or in a
  // caller's title, as visible text instead of markup.
  panel.title = vorn::markup::escape(heading);
  panel.title_align = vorn::HorizontalAlign::Left;
  panel.border_style = vorn::StyleType(status_style_value);
  return panel.vorn_render(console, options);
}

NotificationId Notifications::push(Notification notification, Duration now) {
  // The id is taken before the branch, so logged notifications use up ids too; dismissing one of
  // those finds no entry and returns false.
  const NotificationId id = next_id_++;
  if (!transient) {
    log.push_back(std::move(notification));
    return id;
  }
  std::optional<Duration> expires;
  // The default is read at push time, so changing it later leaves entries already stacked alone.
  // With now at 10 s and a ttl of 5 s the entry expires at 15 s, and expire called with exactly 15
  // s removes it.
  if (const std::optional<Duration> ttl = notification.ttl ? notification.ttl : default_ttl) {
    expires = add_saturating(now, *ttl);
  }
  entries.push_back(Entry{std::move(notification), expires, id});
  return id;
}

std::size_t Notifications::expire(Duration now) {
  const std::size_t before = entries.size();
  std::erase_if(entries, [&](const Entry& e) { return e.expires && at_or_before(*e.expires, now); });
  return before - entries.size();
}

bool Notifications::dismiss(NotificationId id) {
  return std::erase_if(entries, [&](const Entry& e) { return e.id == id; }) > 0;
}

// Entries stand in push order, not expiry order, since each may have its own ttl; hence the full
// scan. The result is none when the stack is empty or nothing on it expires.
std::optional<Duration> Notifications::next_expiry() const {
  std::optional<Duration> best;
  for (const Entry& e : entries) {
    if (e.expires && (!best || !at_or_before(*best, *e.expires))) best = e.expires;
  }
  return best;
}

Notification Notifications::styled(const Notification& notification) const {
  Notification n = notification;
  if (toast_override) n.toast = *toast_override;
  if (symbols_override) n.symbols = *symbols_override;
  return n;
}

std::vector<std::string> Notifications::messages() const {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const Entry& e : entries) out.push_back(e.notification.message);
  return out;
}

std::vector<Notification> Notifications::take_log() { return std::exchange(log, {}); }

std::vector<vorn::Segment> Notifications::vorn_render(const vorn::Console& console,
                                                      const vorn::ConsoleOptions& options) const {
  // The test avoids an unsigned wrap when fewer entries exist than may be shown. Five entries with
  // a limit of 3 give 2 hidden, so the line reads "+2 more" and indexes 2 to 4 are drawn.
  const std::size_t hidden = entries.size() > max_visible_ ? entries.size() - max_visible_ : 0;
  std::vector<std::vector<vorn::Segment>> blocks;
  if (hidden > 0) {
    std::vector<vorn::Segment> more;
    push_styled(more, fmt::format("+{} more", hidden), notify_style(console, "notify.more"));
    blocks.push_back(transfer::finish_line(more, options.max_width));
  }
  for (std::size_t i = hidden; i < entries.size(); ++i) {
    std::vector<vorn::Segment> block = styled(entries[i].notification).vorn_render(console, options);
    // A panel ends with its own line break; blocks are joined with one.
    while (!block.empty() && block.back().text == "\n" && !block.back().style) block.pop_back();
    blocks.push_back(std::move(block));
  }
  return transfer::join_lines(std::move(blocks));
}

}  // namespace vorn_ext::notify
