// vorn::log_render: one log line as a row of a borderless, full-width table:
// time, level, message (taking the remaining width, folding long text) and the
// source path with its line number. A time equal to the one shown last can be
// replaced by blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/table.h"
#include "vorn/text.h"

namespace vorn {

class Console;

enum class LogLevel { Trace, Debug, Info, Warning, Error };

// The name left-aligned in 8 characters (longer names kept whole), control
// characters removed, with the base style "logging.level." + lower-case name.
Text level_text(std::string_view name);

// The label of a level; TRACE uses the style "logging.level.notset".
Text log_level_text(LogLevel level);

class LogRender {
 public:
  LogRender() = default;
  LogRender(bool show_time, bool show_level, bool show_path, bool omit_repeated_times,
            std::optional<std::size_t> level_width = std::nullopt)
      : level_width(level_width),
        show_time(show_time),
        show_level(show_level),
        show_path(show_path),
        omit_repeated_times(omit_repeated_times) {}
  LogRender(const LogRender& other);
  LogRender& operator=(const LogRender& other);

  // The table of one log row. `message` is a Text or a shared renderable
  // cell. The path column appears only with show_path and a non-empty path;
  // with `link_path` the path links to "file://" + the percent-encoded link
  // path and the line number to the same with "#" + number. Safe to call from
  // several threads: overlapping calls are serialised.
  Table render(const Console& console, Cell message, std::optional<Text> time,
               Text level, std::optional<std::string_view> path,
               std::optional<std::uint32_t> line_no,
               std::optional<std::string_view> link_path) const;
  // As render, with the renderables drawn one below the other as the message.
  Table render_renderables(const Console& console,
                           std::vector<std::shared_ptr<const Renderable>> renderables,
                           std::optional<Text> time, Text level,
                           std::optional<std::string_view> path,
                           std::optional<std::uint32_t> line_no,
                           std::optional<std::string_view> link_path) const;

  // The time text shown last.
  std::optional<Text> last_time() const;

  std::optional<std::size_t> level_width;
  bool show_time = true;
  bool show_level = false;
  bool show_path = true;
  bool omit_repeated_times = true;

 private:
  mutable std::mutex mutex_;
  mutable std::optional<Text> last_time_;
};

// A log row as it is printed. While the message column keeps at least
// LogRow::MIN_MESSAGE_CELLS cells for a text, or MIN_BLOCK_CELLS for a
// renderable such as a message with its traceback (or all the message needs,
// when that is less), the row is its table as it is. Narrower than that (a time, level and
// path leaving the message a few cells in a narrow pane), the other columns go
// on a line of their own, the path at the right edge, and the message takes
// the full width below them.
class LogRow final : public Renderable {
 public:
  static constexpr std::size_t MIN_MESSAGE_CELLS = 16;
  static constexpr std::size_t MIN_BLOCK_CELLS = 32;

  explicit LogRow(Table table) : table_(std::move(table)) {}
  const Table& table() const { return table_; }

  // What a LogRow of `table` draws: the table is a row from LogRender (its
  // message column is the one with a ratio).
  static std::vector<Segment> render_row(const Table& table, const Console& console,
                                         const ConsoleOptions& options);

  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override {
    return render_row(table_, console, options);
  }
  Measurement measure(const Console& console, const ConsoleOptions& options) const override {
    return table_.measure(console, options);
  }

 private:
  Table table_;
};

namespace log_render {
using vorn::level_text;
using vorn::LogRow;
using vorn::LogLevel;
using vorn::LogRender;

// "file://" followed by the path with every byte outside the unreserved set
// and "/" percent-encoded ("%20" for a space); no control character survives.
std::string file_link(std::string_view path);
}  // namespace log_render

}  // namespace vorn
