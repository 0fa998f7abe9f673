/*
 * Draws a report over a list of diagnostics: a summary of counts by level, a table of the most
 * frequent codes, then one group per file. vorn_render drives it, and the counts, the code table
 * and the groups each apply shown on their own, so they agree on what is left out. Each piece is
 * rendered into one shared list of lines, which is flattened into segments at the end. Diagnostics
 * without a location form a last group of their own.
 */
#include "vorn_ext/diagnostic/dashboard.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "vorn/console.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/theme.h"
#include "vorn_ext/event.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::dashboard {

namespace {

using sanitize::sanitize_terminal_controls;
using vorn::Segment;

// The order in which the summary names the levels.
constexpr Level LEVELS[] = {Level::Error, Level::Warning, Level::Info, Level::Note, Level::Help};

vorn::Style style_or(const vorn::Console& console, std::string_view name, std::string_view fallback) {
  if (const vorn::Style* s = console.theme().get(name)) return *s;
  return vorn::Style::parse(fallback).value_or(vorn::Style());
}

// "1 error", "2 errors".
std::string counted(std::size_t n, std::string_view word) {
  return n == 1 ? fmt::format("{} {}", n, word) : fmt::format("{} {}s", n, word);
}

// A diagnostic without a level is treated as an error wherever it is counted or styled.
Level level_of(const Diagnostic& d) { return d.level().value_or(Level::Error); }

struct Entry {
  std::optional<Location> where;
  const Diagnostic* diagnostic;
};

// count covers every shown diagnostic with the code, while level and where come from the first of
// them.
struct CodeStat {
  std::size_t count = 0;
  Level level = Level::Error;
  std::optional<Location> where;
};

// The sort key of an entry inside a file group: no location first, then by
// line and column, absent before present.
auto position_key(const Entry& e) {
  const bool has = e.where.has_value();
  const bool has_line = has && e.where->line.has_value();
  const bool has_column = has && e.where->column.has_value();
  return std::make_tuple(has, has_line, has_line ? *e.where->line : 0, has_column,
                         has_column ? *e.where->column : 0);
}

}  // namespace

DiagnosticsDashboard DiagnosticsDashboard::with_hyperlinker(Hyperlinker linker) && {
  hyperlinker = std::move(linker);
  return std::move(*this);
}

// Keeps levels whose enumerator value is not above that of min_level. A diagnostic with no level
// passes whatever the filter.
bool DiagnosticsDashboard::shown(const Diagnostic& d) const {
  if (!min_level || !d.level()) return true;
  return static_cast<int>(*d.level()) <= static_cast<int>(*min_level);
}

std::map<Level, std::size_t> DiagnosticsDashboard::counts() const {
  std::map<Level, std::size_t> out;
  for (const Diagnostic& d : diagnostics)
    if (shown(d)) ++out[level_of(d)];
  return out;
}

// The short form leaves out the path, giving 12:5, 12 or, without a line, a dash even if a column
// is set. A file link, when the linker offers one, goes into the base style and so covers the
// whole text.
vorn::Text DiagnosticsDashboard::location_text(const Location& loc, bool full) const {
  const Hyperlinker linker = hyperlinker.value_or(Hyperlinker::disabled());
  if (full) return linker.location(loc.path, loc.line, loc.column, vorn::Style());
  std::string text = "-";
  if (loc.line) text = loc.column ? fmt::format("{}:{}", *loc.line, *loc.column) : fmt::format("{}", *loc.line);
  vorn::Text out(text);
  if (std::optional<std::string> url = linker.file_url(loc.path, loc.line, loc.column))
    out.set_base_style(vorn::Style().with_link(*url));
  return out;
}

// Gives no table when top_codes is zero or no shown diagnostic has a code.
std::optional<vorn::Table> DiagnosticsDashboard::codes_table(const vorn::Console& console) const {
  if (top_codes == 0) return std::nullopt;
  std::map<std::string, CodeStat> stats;
  for (const Diagnostic& d : diagnostics) {
    if (!shown(d) || !d.code()) continue;
    auto [it, fresh] = stats.try_emplace(*d.code());
    if (fresh) {
      it->second.level = level_of(d);
      it->second.where = d.get_location();
    }
    ++it->second.count;
  }
  if (stats.empty()) return std::nullopt;
  std::vector<std::pair<const std::string*, const CodeStat*>> order;
  order.reserve(stats.size());
  // The pointers refer to the map's own elements, so stats must stay unchanged until the rows are
  // written.
  for (const auto& [code, stat] : stats) order.emplace_back(&code, &stat);
  // The map walks codes in byte order, so a stable sort on count and level
  // leaves equal ones in byte order of the code.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.second->count != b.second->count) return a.second->count > b.second->count;
    return static_cast<int>(a.second->level) < static_cast<int>(b.second->level);
  });
  vorn::Table table = vorn::Table::create();
  table.with_title("Top codes");
  table.add_column_justify("Code", vorn::Justify::Left);
  table.add_column_justify("Count", vorn::Justify::Right);
  table.add_column_justify("First seen", vorn::Justify::Left);
  const std::size_t rows = std::min(top_codes, order.size());
  for (std::size_t i = 0; i < rows; ++i) {
    const auto& [code, stat] = order[i];
    std::vector<vorn::Text> cells;
    cells.push_back(vorn::Text::styled(sanitize_terminal_controls(*code), diagnostic::style(stat->level, console)));
    cells.emplace_back(fmt::format("{}", stat->count));
    cells.push_back(stat->where ? location_text(*stat->where, true) : vorn::Text());
    table.add_row_text(std::move(cells));
  }
  return table;
}

std::vector<vorn::Segment> DiagnosticsDashboard::vorn_render(const vorn::Console& console,
                                                             const vorn::ConsoleOptions& options) const {
  std::vector<std::vector<Segment>> lines;
  auto draw = [&](const vorn::Renderable& piece) {
    for (auto& line : console.render_lines(piece, options, false)) lines.push_back(std::move(line));
  };
  auto draw_text = [&](vorn::Text text) { draw(vorn::TextRenderable(std::move(text))); };

  // Groups by path, absent last; std::map puts an absent key first, so the
  // no-location group is kept apart.
  std::map<std::string, std::vector<Entry>> groups;
  std::vector<Entry> unplaced;
  for (const Diagnostic& d : diagnostics) {
    if (!shown(d)) continue;
    std::optional<Location> where = d.get_location();
    if (where) {
      // Copied first, because where is moved into the entry below.
      const std::string path = where->path;
      groups[path].push_back(Entry{std::move(where), &d});
    } else {
      unplaced.push_back(Entry{std::nullopt, &d});
    }
  }

  const std::map<Level, std::size_t> count = counts();
  // The map holds only levels that occur, so an empty one means nothing passed the filter; then
  // the groups and the code table are empty too and this line is the whole output.
  if (count.empty()) {
    draw_text(vorn::Text::styled("No diagnostics", style_or(console, "diagnostic.note", "bold green")));
  } else {
    vorn::Text summary;
    bool first = true;
    for (Level level : LEVELS) {
      auto it = count.find(level);
      if (it == count.end()) continue;
      if (!first) summary.append(", ");
      first = false;
      summary.append(counted(it->second, diagnostic::level_word(level)), diagnostic::style(level, console));
    }
    // Only located diagnostics add to the file count, as in 1 error, 2 warnings in 2 files.
    if (!groups.empty()) summary.append(" in " + counted(groups.size(), "file"));
    draw_text(std::move(summary));
  }

  if (std::optional<vorn::Table> codes = codes_table(console)) {
    draw_text(vorn::Text());
    draw(*codes);
  }

  const vorn::Style file_style = style_or(console, "diagnostic.file", "bold underline");
  const vorn::Style count_style = style_or(console, "diagnostic.count", "dim");
  const Hyperlinker linker = hyperlinker.value_or(Hyperlinker::disabled());
  // Draws an empty text, a heading and a grid for one group; a null path selects the heading for
  // diagnostics without a location. The sort works on the caller's vector in place, and being
  // stable it keeps entries at the same position in input order.
  auto draw_group = [&](const std::string* path, std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return position_key(a) < position_key(b); });
    draw_text(vorn::Text());
    vorn::Text header = path ? linker.location(*path, std::nullopt, std::nullopt, file_style)
                             : vorn::Text::styled("(no location)", file_style);
    header.append("  " + counted(entries.size(), "diagnostic"), count_style);
    draw_text(std::move(header));
    vorn::Table grid = vorn::Table::grid();
    grid.padding = vorn::PaddingSizes{0, 1, 0, 1};
    grid.add_column_justify("", vorn::Justify::Right);
    grid.add_column_justify("", vorn::Justify::Left);
    grid.add_column_justify("", vorn::Justify::Left);
    for (const Entry& e : entries) {
      const Diagnostic& d = *e.diagnostic;
      const vorn::Style ls = diagnostic::style(level_of(d), console);
      std::string label(diagnostic::level_word(level_of(d)));
      if (d.code()) label += "[" + sanitize_terminal_controls(*d.code()) + "]";
      std::vector<vorn::Text> cells;
      cells.push_back(e.where ? location_text(*e.where, false) : vorn::Text("-"));
      cells.push_back(vorn::Text::styled(label, ls));
      cells.emplace_back(sanitize_terminal_controls(d.message()));
      grid.add_row_text(std::move(cells));
    }
    draw(grid);
  };
  // The map yields paths in byte order, and the unplaced group follows them.
  for (auto& [path, entries] : groups) draw_group(&path, entries);
  if (!unplaced.empty()) draw_group(nullptr, unplaced);

  return event::flatten(std::move(lines));
}

}  // namespace vorn_ext::dashboard
