/*
 * Builds a log entry as a table of one row and draws it to suit the width at hand.
 * LogRender::render lays out the time, level, message and path, and gives a ratio to the message
 * column alone. LogRow::render_row finds the message by that ratio, then either lets the table
 * draw itself or puts the message below the other columns when it would get too few cells. The
 * last time shown is state shared between calls and is kept under a mutex.
 */
#include "vorn/log_render.h"

#include <algorithm>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/containers.h"

namespace vorn {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Counts the characters of UTF-8 text by skipping continuation bytes (binary 10xxxxxx): "é" is two
// bytes and counts as one.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

Style theme_style(const Console& console, std::string_view name) {
  return console.theme().get_style_or_null(StyleType(name));
}

// A cell that draws nothing but blanks (a repeated time shown as spaces).
bool blank_cell(const Cell& cell) {
  std::string_view plain;
  if (const Text* t = cell.text()) plain = t->plain();
  else if (const std::string* m = cell.markup()) plain = *m;
  else return false;
  // An empty string counts as blank too, since the search finds nothing in it.
  return plain.find_first_not_of(' ') == std::string_view::npos;
}

// The line of a stacked row above its message: the other columns as a grid
// that spans the width (the last one, the path, at the right edge) when they
// fit side by side; narrower than that, their texts joined by spaces and
// wrapped at the width, so that none is cut (a blank repeated time left out).
std::shared_ptr<const Renderable> stacked_head(const Table& table, std::size_t message,
                                               const Console& console,
                                               const ConsoleOptions& options) {
  Table head = Table::grid();
  head.padding = table.padding;
  std::vector<Cell> cells;
  const Row& row = table.rows.front();
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i == message) continue;
    head.columns.push_back(table.columns[i]);
    // Columns that came after the message go to the right; those before it keep their own justify.
    if (i > message) head.columns.back().justify = Justify::Right;
    // A row may hold fewer cells than the table has columns; an empty cell fills the gap.
    cells.push_back(i < row.cells.size() ? row.cells[i] : Cell());
  }
  // Null tells stacked_row to draw the message without a line above it.
  if (std::all_of(cells.begin(), cells.end(), blank_cell)) return nullptr;
  // The cells are not moved here, because the joining below still reads them.
  head.push_row(cells, row.style, false);
  std::size_t total = 0;
  for (std::size_t i = 0; i < head.columns.size(); ++i)
    total += std::max<std::size_t>(head.measure_column(console, options, i).maximum, 1);
  // Column maxima of 8, 8 and 14 add up to 30: the grid is used from a width of 30 up, and at 29
  // the texts are joined instead.
  if (total <= options.max_width) {
    head.expand = true;
    head.columns.back().ratio = 1;
    return std::make_shared<Table>(std::move(head));
  }
  Text joined;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::optional<Text> text = cells[i].to_text(console, false);
    // A cell that gives no text cannot be joined, so the grid is used although it is wider than
    // the width.
    if (!text) return std::make_shared<Table>(std::move(head));
    if (blank_cell(cells[i])) continue;
    text->rstrip();  // the level's padding would wrap into blank lines
    // The column's style under the cell's own.
    Text part;
    part.set_base_style(StyleType(head.columns[i].style));
    part.append_text(*text);
    // The space goes only between parts, so a blank time that was skipped leaves no gap at the
    // start.
    if (!joined.plain().empty()) joined.append(" ");
    joined.append_text(part);
  }
  Table wrapped = Table::grid();
  wrapped.expand = true;
  wrapped.add_column_justify("", Justify::Left);
  wrapped.columns.back().overflow = Overflow::Fold;
  wrapped.push_row({Cell(std::move(joined))}, row.style, false);
  return std::make_shared<Table>(std::move(wrapped));
}

// The row with its message below the other columns (stacked_head), alone at
// the full width in its column's style, justify and overflow.
std::vector<Segment> stacked_row(const Table& table, std::size_t message, const Console& console,
                                 const ConsoleOptions& options) {
  // Relies on render_row having checked that the table has exactly one row.
  const Row& row = table.rows.front();
  Table body = Table::grid();
  body.expand = true;
  body.columns.push_back(table.columns[message]);
  body.columns.back().ratio.reset();
  body.push_row({message < row.cells.size() ? row.cells[message] : Cell()}, row.style, false);

  std::vector<std::shared_ptr<const Renderable>> parts;
  if (auto head = stacked_head(table, message, console, options)) parts.push_back(std::move(head));
  parts.push_back(std::make_shared<Table>(std::move(body)));
  return Renderables(std::move(parts)).vorn_render(console, options);
}

}  // namespace

namespace log_render {

// Works byte by byte, so a character of several bytes becomes several escapes. A space (0x20)
// gives the digits 2 and 0, "%20"; slashes are kept, so the path keeps its parts.
std::string file_link(std::string_view path) {
  std::string out = "file://";
  out.reserve(out.size() + path.size());
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (unsigned char c : path) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 0xF]);
    }
  }
  return out;
}

}  // namespace log_render

std::vector<Segment> LogRow::render_row(const Table& table, const Console& console,
                                        const ConsoleOptions& options) {
  // The column count stands for "no message column"; if several columns have a ratio, the last one
  // is taken.
  std::size_t message = table.columns.size();
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (table.columns[i].ratio) message = i;
  }
  const std::size_t width = options.max_width;
  const std::size_t extra = table.extra_width();
  // Stacking needs a message, another column and a single row. The width check also keeps the
  // unsigned subtraction below from wrapping around.
  if (message == table.columns.size() || table.columns.size() < 2 || table.rows.size() != 1 ||
      width <= extra) {
    return table.vorn_render(console, options);
  }
  const std::vector<std::size_t> widths = table.column_widths(console, options, width - extra);
  const auto [left, right] = table.cell_paddings(widths)[message];
  // The cells left for the message inside its padding: 30 with paddings 0 and 1 leaves 29. The min
  // stops at 0 when the padding is wider than the column.
  const std::size_t given = widths[message] - std::min(widths[message], left + right);
  // What the message needs: its widest line.
  const Row& row = table.rows.front();
  const Cell* cell = message < row.cells.size() ? &row.cells[message] : nullptr;
  const std::size_t needed = cell ? cell->measure_cell(console, options).maximum : 0;
  const std::size_t least = cell && cell->renderable() ? MIN_BLOCK_CELLS : MIN_MESSAGE_CELLS;
  // A short message stays beside the other columns as long as it fits: one that needs 5 cells and
  // gets 6 is not stacked, even if the minimum is higher. A long one is stacked only when it gets
  // less than the minimum.
  if (given >= std::min(needed, least)) return table.vorn_render(console, options);
  return stacked_row(table, message, console, options);
}

// The style name is built from the lowercased level, so "INFO" looks up "logging.level.info". The
// text is padded to 8 characters, here with 4 spaces; a longer name is not cut.
Text level_text(std::string_view name) {
  std::string style = "logging.level.";
  for (char c : name) style.push_back(ascii_lower(c));
  Text text = Text::styled(name, StyleType(std::move(style)));
  const std::size_t n = char_count(text.plain());
  if (n < 8) text.append(std::string(8 - n, ' '));
  return text;
}

Text log_level_text(LogLevel level) {
  switch (level) {
    case LogLevel::Trace: {
      // Does not go through level_text, which would look for a style named after "trace"; the
      // three spaces bring it to the same 8 characters.
      Text text = Text::styled("TRACE", StyleType("logging.level.notset"));
      text.append("   ");
      return text;
    }
    case LogLevel::Debug:
      return level_text("DEBUG");
    case LogLevel::Info:
      return level_text("INFO");
    case LogLevel::Warning:
      return level_text("WARNING");
    case LogLevel::Error:
      return level_text("ERROR");
  }
  return level_text("INFO");
}

// The mutex is not copied: the new object has its own, and last_time() locks the other's while
// reading.
LogRender::LogRender(const LogRender& other)
    : level_width(other.level_width),
      show_time(other.show_time),
      show_level(other.show_level),
      show_path(other.show_path),
      omit_repeated_times(other.omit_repeated_times),
      last_time_(other.last_time()) {}

LogRender& LogRender::operator=(const LogRender& other) {
  if (this == &other) return *this;
  // Read before this object's mutex is taken, so the two are never held together; otherwise two
  // threads assigning a = b and b = a could block each other.
  std::optional<Text> last = other.last_time();
  level_width = other.level_width;
  show_time = other.show_time;
  show_level = other.show_level;
  show_path = other.show_path;
  omit_repeated_times = other.omit_repeated_times;
  std::lock_guard<std::mutex> lock(mutex_);
  last_time_ = std::move(last);
  return *this;
}

std::optional<Text> LogRender::last_time() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_time_;
}

Table LogRender::render(const Console& console, Cell message, std::optional<Text> time,
                        Text level, std::optional<std::string_view> path,
                        std::optional<std::uint32_t> line_no,
                        std::optional<std::string_view> link_path) const {
  Table table = Table::grid();
  table.padding = PaddingSizes{0, 1, 0, 1};
  table.expand = true;
  // Decides both the column here and the cell further down, which have to agree, as cells are
  // matched to columns by position.
  const bool path_column = show_path && path && !path->empty();
  if (show_time) {
    table.add_column_justify("", Justify::Left);
    table.columns.back().style = theme_style(console, "log.time");
  }
  if (show_level) {
    table.add_column_justify("", Justify::Left);
    table.columns.back().style = theme_style(console, "log.level");
    table.columns.back().width = level_width;
  }
  table.add_column_justify("", Justify::Left);
  table.columns.back().style = theme_style(console, "log.message");
  // The only ratio in the table, and the mark by which LogRow::render_row recognizes the message.
  table.columns.back().ratio = 1;
  table.columns.back().overflow = Overflow::Fold;
  if (path_column) {
    table.add_column_justify("", Justify::Left);
    table.columns.back().style = theme_style(console, "log.path");
  }

  std::vector<Cell> cells;
  cells.reserve(4);
  if (show_time) {
    Text shown = time ? std::move(*time) : Text();
    // Held over both the comparison and the update, so that concurrent calls see the last time in
    // a consistent state.
    std::lock_guard<std::mutex> lock(mutex_);
    // The spans count as well: the same text in a different styling is shown again.
    if (omit_repeated_times && last_time_ && last_time_->plain() == shown.plain() &&
        last_time_->spans() == shown.spans()) {
      // As many spaces as the time has characters, so "12:00:01" becomes 8 spaces and the columns
      // after it stay aligned.
      cells.emplace_back(Text(std::string(char_count(shown.plain()), ' ')));
    } else {
      last_time_ = shown;
      cells.emplace_back(std::move(shown));
    }
  }
  if (show_level) cells.emplace_back(std::move(level));
  cells.push_back(std::move(message));
  if (path_column) {
    Text path_text;
    if (link_path) {
      Style link;
      link.set_link(log_render::file_link(*link_path));
      path_text.append(*path, StyleType(std::move(link)));
    } else {
      path_text.append(*path);
    }
    if (line_no && *line_no != 0) {
      path_text.append(":");
      const std::string number = fmt::format("{}", *line_no);
      if (link_path) {
        Style link;
        link.set_link(log_render::file_link(*link_path) + "#" + number);
        path_text.append(number, StyleType(std::move(link)));
      } else {
        path_text.append(number);
      }
    }
    cells.emplace_back(std::move(path_text));
  }
  table.push_row(std::move(cells), std::nullopt, false);
  return table;
}

Table LogRender::render_renderables(const Console& console,
                                    std::vector<std::shared_ptr<const Renderable>> renderables,
                                    std::optional<Text> time, Text level,
                                    std::optional<std::string_view> path,
                                    std::optional<std::uint32_t> line_no,
                                    std::optional<std::string_view> link_path) const {
  // The renderables become one group, so they fill a single message cell and the row keeps its
  // shape.
  auto group = std::make_shared<Renderables>(std::move(renderables));
  return render(console, Cell(std::move(group)), std::move(time), std::move(level), path,
                line_no, link_path);
}

}  // namespace vorn
