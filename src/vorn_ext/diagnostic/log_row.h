// vorn_ext::log_handler: a structured event laid out as one log row.
//
// LogRowLayout decides what goes into the columns of the engine's log-row
// grid (vorn::LogRender): the time (the event's own timestamp or a clock),
// the level for the event's severity, the message column (the span path or
// tree, span open/close lines with their elapsed time, the message and the
// fields, highlighted, with keywords styled) and the file name with its line,
// linked to the file. One layout remembers the last time it showed, so a row
// whose time repeats shows blanks. Safe to share between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/console.h"
#include "vorn/log_render.h"
#include "vorn/protocol/highlight.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn_ext/diagnostic/structured_event.h"

namespace vorn_ext::log_handler {

using event::EventSeverity;
using event::StructuredEvent;

enum class SpanView : std::uint8_t { Inline, Tree, Hidden };

// "GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE", "PATCH".
const std::vector<std::string>& default_keywords();

class LogRowLayout {
 public:
  // A layout over `console` (only its theme and ASCII-only flag are used):
  // time, level and path columns on, repeated times blanked, a level column
  // 8 wide, the repr highlighter, the default keywords and the UTC clock.
  explicit LogRowLayout(vorn::Console console);
  LogRowLayout(LogRowLayout&&) noexcept;
  LogRowLayout& operator=(LogRowLayout&&) noexcept;
  ~LogRowLayout();

  // ---- builder steps (the row settings live in the LogRender)
  LogRowLayout show_time(bool on) &&;
  LogRowLayout show_level(bool on) &&;
  LogRowLayout show_path(bool on) &&;
  LogRowLayout omit_repeated_times(bool on) &&;
  LogRowLayout level_width(std::optional<std::size_t> width) &&;
  // None switches highlighting off (keywords are still styled).
  LogRowLayout highlighter(std::shared_ptr<const vorn::Highlighter> highlighter) &&;

  // ---- plain settings
  std::vector<std::string> keywords = default_keywords();
  // The time text of a row whose event has no timestamp; called under the
  // console lock.
  std::function<std::string()> time_source = utc_time;
  bool markup = false;  // read every message as console markup
  bool enable_link_path = true;
  SpanView span_view = SpanView::Inline;

  // The row, with the layout's own console (held locked for the row).
  vorn::Table render(const StructuredEvent& event) const;
  vorn::Table render_with(const vorn::Console& console, const StructuredEvent& event) const;
  // The message column alone.
  vorn::Text render_message(const StructuredEvent& event) const;
  // The message column, tree glyphs in ASCII when `ascii` is set.
  vorn::Text message_text(const StructuredEvent& event, bool ascii) const;

  // The level name padded to 8 characters in "logging.level.{name}" (TRACE in
  // "logging.level.notset"); no severity reads as info.
  static vorn::Text level_text(std::optional<EventSeverity> severity);
  // The name in bold; with fields, then `open` (dim), the fields as
  // name=value joined by spaces, and `close` (dim).
  static vorn::Text span_label(const event::SpanContext& span, std::string_view open, std::string_view close);
  // "[HH:MM:SS]" of the UTC clock.
  static std::string utc_time();
  // The elapsed time in µs below 1000 µs, in ms with two decimals below
  // 1000 ms, else in s with two decimals; the unit is chosen after rounding.
  static std::string elapsed_text(const event::Elapsed& elapsed);

 private:
  struct Locked;
  std::unique_ptr<Locked> locked_;
  std::shared_ptr<const vorn::Highlighter> highlighter_;
};

}  // namespace vorn_ext::log_handler
