/*
 * Turns one structured event into a single table row for the log grid. render locks the layout's
 * console and hands over to render_with, which works out the time, level, file name and link, has
 * message_text build the message column, and passes everything to the shared row renderer.
 * message_text assembles plain pieces first, then escapes bidirectional characters, highlights and
 * styles keywords, in that order. The console and the row renderer each have a mutex; where both
 * are held, the console's is taken first.
 */
#include "vorn_ext/diagnostic/log_row.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <limits>

#include "vorn/highlighter.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::log_handler {

namespace {

using event::SpanEvent;
using sanitize::sanitize_terminal_controls;

// `text` with each bidirectional formatting character written as its escape
// (as the terminal sanitiser writes them), every span moved with the
// characters it covers. A message may come from anywhere: an override in it
// must not reorder the rest of the row.
vorn::Text escape_bidi(vorn::Text text) {
  if (sanitize::find_bidi_control(text.plain()) == text.plain().size()) return text;
  return event::cleaned_by_pieces(std::move(text), &sanitize::escape_bidi_controls);
}

// Indexed by the numeric value of EventSeverity, so the order here must follow the enum's;
// reordering one alone mislabels rows.
constexpr std::string_view LEVEL_WORDS[] = {"TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL"};

// Joins the fields as they are, with no sanitising; span_label cleans the joined result.
std::string fields_text(const event::Fields& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) out += ' ';
    out += fields[i].first;
    out += '=';
    out += fields[i].second.format(false, 0);
  }
  return out;
}

// Styles every occurrence of each non-empty keyword, matched literally and
// case-sensitively, also inside longer words.
void style_keywords(vorn::Text& text, const std::vector<std::string>& keywords) {
  const std::string plain = text.plain();
  for (const std::string& word : keywords) {
    // An empty word would be found at every position and the search would never advance, looping
    // forever.
    if (word.empty()) continue;
    for (std::size_t at = plain.find(word); at != std::string::npos; at = plain.find(word, at + word.size()))
      text.stylize(vorn::StyleType("logging.keyword"), at, at + word.size());
  }
}

// A relative path made absolute against the working directory, so that its
// link names the file wherever the terminal resolves it.
std::string absolute_path(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  // The error_code form does not throw when the working directory can't be read; the path then
  // stays relative.
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return path;
  return (cwd / path).string();
}

}  // namespace

// Held through a pointer because mutexes can't be moved, while the layout must be movable for its
// builder steps. console_mutex guards console and rows_mutex guards rows, which remembers the last
// time shown.
struct LogRowLayout::Locked {
  explicit Locked(vorn::Console c) : console(std::move(c)) {}
  vorn::Console console;
  mutable std::mutex console_mutex;
  vorn::LogRender rows{true, true, true, true, std::size_t{8}};
  mutable std::mutex rows_mutex;
};

const std::vector<std::string>& default_keywords() {
  static const std::vector<std::string> words{"GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE", "PATCH"};
  return words;
}

LogRowLayout::LogRowLayout(vorn::Console console)
    : locked_(std::make_unique<Locked>(std::move(console))),
      highlighter_(std::make_shared<vorn::ReprHighlighter>()) {}
// The moves and the destructor are defined here, where Locked is complete, as unique_ptr needs
// that to delete it. A moved-from layout has a null locked_ and must not be rendered or
// configured, only assigned to or destroyed.
LogRowLayout::LogRowLayout(LogRowLayout&&) noexcept = default;
LogRowLayout& LogRowLayout::operator=(LogRowLayout&&) noexcept = default;
LogRowLayout::~LogRowLayout() = default;

// Each builder step moves the layout into its result, so keep the returned value. The steps change
// rows without taking rows_mutex, so finish them before sharing the layout between threads.
LogRowLayout LogRowLayout::show_time(bool on) && {
  locked_->rows.show_time = on;
  return std::move(*this);
}
LogRowLayout LogRowLayout::show_level(bool on) && {
  locked_->rows.show_level = on;
  return std::move(*this);
}
LogRowLayout LogRowLayout::show_path(bool on) && {
  locked_->rows.show_path = on;
  return std::move(*this);
}
LogRowLayout LogRowLayout::omit_repeated_times(bool on) && {
  locked_->rows.omit_repeated_times = on;
  return std::move(*this);
}
LogRowLayout LogRowLayout::level_width(std::optional<std::size_t> width) && {
  locked_->rows.level_width = width;
  return std::move(*this);
}
LogRowLayout LogRowLayout::highlighter(std::shared_ptr<const vorn::Highlighter> highlighter) && {
  highlighter_ = std::move(highlighter);
  return std::move(*this);
}

std::string LogRowLayout::utc_time() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const long long secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // Seconds into the UTC day: 3725 gives [01:02:05]. A clock set before 1970 reads as midnight,
  // which avoids a negative remainder.
  const long long day = secs < 0 ? 0 : secs % 86400;
  return fmt::format("[{:02}:{:02}:{:02}]", day / 3600, (day / 60) % 60, day % 60);
}

std::string LogRowLayout::elapsed_text(const event::Elapsed& e) {
  const double us = (static_cast<double>(e.seconds) + static_cast<double>(e.nanos) / 1e9) * 1e6;
  // Comparing the rounded value keeps "1000µs" from appearing: 999.6 µs moves on to "1.00ms". The
  // next test does the same at two decimals, so 999.996 ms becomes "1.00s" while 999.994 ms stays
  // "999.99ms".
  if (std::round(us) < 1000.0) return fmt::format("{}µs", static_cast<std::uint64_t>(std::round(us)));
  const double ms = us / 1000.0;
  if (std::round(ms * 100.0) < 100000.0) return fmt::format("{:.2f}ms", ms);
  return fmt::format("{:.2f}s", us / 1e6);
}

vorn::Text LogRowLayout::level_text(std::optional<EventSeverity> severity) {
  const EventSeverity s = severity.value_or(EventSeverity::Info);
  // Trace gets its own style here and never reaches the LEVEL_WORDS lookup.
  if (s == EventSeverity::Trace) {
    vorn::Text t(fmt::format("{:<8}", "TRACE"));
    t.set_base_style(vorn::StyleType("logging.level.notset"));
    return t;
  }
  return vorn::level_text(LEVEL_WORDS[static_cast<std::size_t>(s)]);
}

vorn::Text LogRowLayout::span_label(const event::SpanContext& span, std::string_view open, std::string_view close) {
  vorn::Text t;
  t.append(sanitize_terminal_controls(span.name), vorn::StyleType("bold"));
  if (!span.fields.empty()) {
    t.append(open, vorn::StyleType("dim"));
    t.append(sanitize_terminal_controls(fields_text(span.fields)));
    t.append(close, vorn::StyleType("dim"));
  }
  return t;
}

// For an ordinary event inside spans a and b with message hi and no fields, Inline gives "a:b:
// hi", Tree puts one bar per enclosing span before the message, and Hidden gives just "hi".
vorn::Text LogRowLayout::message_text(const StructuredEvent& ev, bool ascii) const {
  const vorn::StyleType dim("dim");
  const std::string_view unit = ascii ? "| " : "│ ";
  vorn::Text out;
  const SpanEvent& se = ev.span_event();
  if (se.kind == SpanEvent::Kind::None) {
    const auto& spans = ev.spans();
    switch (span_view) {
      case SpanView::Inline:
        if (!spans.empty()) {
          for (std::size_t i = 0; i < spans.size(); ++i) {
            if (i != 0) out.append(":", dim);
            out.append_text(span_label(spans[i], "{", "}"));
          }
          out.append(": ", dim);
        }
        break;
      case SpanView::Tree: {
        std::string units;
        for (std::size_t i = 0; i < spans.size(); ++i) units += unit;
        if (!units.empty()) out.append(units, dim);
        break;
      }
      case SpanView::Hidden: break;
    }
    out.append_text(event::message_text(ev.message(), ev.markup() || markup));
    for (const auto& [name, value] : ev.fields())
      out.append(sanitize_terminal_controls(" " + name + "=" + value.format(false, 0)));
  } else {
    const bool open = se.kind == SpanEvent::Kind::Open;
    // An open or close event carries the span's name in its message, so it is wrapped as a span
    // context and can go through span_label.
    const event::SpanContext own{ev.message(), ev.fields()};
    if (span_view == SpanView::Tree) {
      std::string units;
      for (std::size_t i = 0; i < ev.spans().size(); ++i) units += unit;
      if (!units.empty()) out.append(units, dim);
      out.append(open ? (ascii ? "+ " : "┌ ") : (ascii ? "` " : "└ "), dim);
      // In the tree only the opening line lists the fields; the closing line shows the name and
      // the elapsed time.
      if (open) out.append_text(span_label(own, " ", ""));
      else out.append(sanitize_terminal_controls(ev.message()), vorn::StyleType("bold"));
    } else {
      if (span_view == SpanView::Inline) {
        for (const event::SpanContext& s : ev.spans()) {
          out.append_text(span_label(s, "{", "}"));
          out.append(":", dim);
        }
      }
      out.append_text(span_label(own, "{", "}"));
      out.append(open ? " opened" : " closed", dim);
    }
    if (!open) {
      out.append(" ");
      out.append(elapsed_text(se.elapsed), dim);
    }
  }
  // Escaping changes the length of the text, so it comes before the highlighter and the keyword
  // search, which then match what is actually shown. Running it on the assembled column covers
  // span names and fields as well as the message.
  out = escape_bidi(std::move(out));
  if (highlighter_) highlighter_->highlight(out);
  style_keywords(out, keywords);
  return out;
}

vorn::Text LogRowLayout::render_message(const StructuredEvent& event) const {
  bool ascii = false;
  {
    // The lock covers only reading the flag; the message is built after it is released.
    std::lock_guard<std::mutex> hold(locked_->console_mutex);
    ascii = locked_->console.ascii_only();
  }
  return message_text(event, ascii);
}

vorn::Table LogRowLayout::render(const StructuredEvent& event) const {
  // Held until the table is built, including the calls to time_source and the highlighter. Neither
  // may call render or render_message on this layout, since the mutex is not recursive.
  std::lock_guard<std::mutex> hold(locked_->console_mutex);
  return render_with(locked_->console, event);
}

// Doesn't lock console_mutex: a caller passing its own console must keep that console from
// changing during the call.
vorn::Table LogRowLayout::render_with(const vorn::Console& console, const StructuredEvent& event) const {
  const event::EventContext& c = event.context();
  // The event's own timestamp wins; with neither a timestamp nor a time_source the time is empty.
  std::string time = c.timestamp ? *c.timestamp : (time_source ? time_source() : std::string());
  vorn::Text time_text(sanitize::sanitize_single_line(time));
  vorn::Text level = level_text(c.severity);
  std::optional<std::string> name;
  std::optional<std::uint32_t> line;
  std::optional<std::string> link;
  if (c.location) {
    const std::string& path = c.location->path;
    // Cuts at the last separator of either kind, so "src/net/io.cpp" shows as "io.cpp"; the link
    // still uses the whole path.
    const std::size_t cut = path.find_last_of("/\\");
    name = sanitize::sanitize_single_line(cut == std::string::npos ? path : path.substr(cut + 1));
    if (enable_link_path) link = absolute_path(path);
    // A line number too large for 32 bits is left out, not truncated to a wrong one.
    if (c.location->line <= std::numeric_limits<std::uint32_t>::max())
      line = static_cast<std::uint32_t>(c.location->line);
  }
  std::lock_guard<std::mutex> hold(locked_->rows_mutex);
  // Calls message_text directly because render_message would lock console_mutex again, which
  // render already holds.
  vorn::Text message = message_text(event, console.ascii_only());
  return locked_->rows.render(console, vorn::Cell(std::move(message)), std::move(time_text), std::move(level),
                              name ? std::optional<std::string_view>(*name) : std::nullopt, line,
                              link ? std::optional<std::string_view>(*link) : std::nullopt);
}

}  // namespace vorn_ext::log_handler
