#include "vorn/log_render.h"

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/containers.h"

namespace vorn {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

}  // namespace

namespace log_render {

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

LogRender::LogRender(const LogRender& other)
    : level_width(other.level_width),
      show_time(other.show_time),
      show_level(other.show_level),
      show_path(other.show_path),
      omit_repeated_times(other.omit_repeated_times),
      last_time_(other.last_time()) {}

LogRender& LogRender::operator=(const LogRender& other) {
  if (this == &other) return *this;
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
    std::lock_guard<std::mutex> lock(mutex_);
    if (omit_repeated_times && last_time_ && last_time_->plain() == shown.plain() &&
        last_time_->spans() == shown.spans()) {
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
  auto group = std::make_shared<Renderables>(std::move(renderables));
  return render(console, Cell(std::move(group)), std::move(time), std::move(level), path,
                line_no, link_path);
}

}  // namespace vorn
