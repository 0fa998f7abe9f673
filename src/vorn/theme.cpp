#include "vorn/theme.h"

#include <algorithm>
#include <array>

#include "vorn/theme/config_file.h"

namespace vorn {

namespace theme {

namespace {

constexpr DefaultStyle DEFAULT_STYLES[] = {
    {"none", "none"},
    {"reset", "not bold not dim not italic not underline not blink not blink2 not reverse not conceal not strike default on default"},
    {"dim", "dim"},
    {"bright", "not dim"},
    {"bold", "bold"},
    {"strong", "bold"},
    {"code", "bold reverse"},
    {"italic", "italic"},
    {"emphasize", "italic"},
    {"underline", "underline"},
    {"blink", "blink"},
    {"blink2", "blink2"},
    {"reverse", "reverse"},
    {"strike", "strike"},
    {"black", "black"},
    {"red", "red"},
    {"green", "green"},
    {"yellow", "yellow"},
    {"magenta", "magenta"},
    {"cyan", "cyan"},
    {"white", "white"},
    {"inspect.attr", "italic yellow"},
    {"inspect.attr.dunder", "dim italic yellow"},
    {"inspect.callable", "bold red"},
    {"inspect.async_def", "italic bright_cyan"},
    {"inspect.def", "italic bright_cyan"},
    {"inspect.class", "italic bright_cyan"},
    {"inspect.error", "bold red"},
    {"inspect.equals", "none"},
    {"inspect.help", "cyan"},
    {"inspect.doc", "dim"},
    {"inspect.value.border", "green"},
    {"live.ellipsis", "bold red"},
    {"layout.tree.row", "not dim red"},
    {"layout.tree.column", "not dim blue"},
    {"logging.keyword", "bold yellow"},
    {"logging.level.notset", "dim"},
    {"logging.level.debug", "green"},
    {"logging.level.info", "blue"},
    {"logging.level.warning", "yellow"},
    {"logging.level.error", "bold red"},
    {"logging.level.critical", "bold reverse red"},
    {"log.level", "none"},
    {"log.time", "dim cyan"},
    {"log.message", "none"},
    {"log.path", "dim"},
    {"repr.ellipsis", "yellow"},
    {"repr.indent", "dim green"},
    {"repr.error", "bold red"},
    {"repr.str", "not bold not italic green"},
    {"repr.brace", "bold"},
    {"repr.comma", "bold"},
    {"repr.ipv4", "bold bright_green"},
    {"repr.ipv6", "bold bright_green"},
    {"repr.eui48", "bold bright_green"},
    {"repr.eui64", "bold bright_green"},
    {"repr.tag_start", "bold"},
    {"repr.tag_name", "bold bright_magenta"},
    {"repr.tag_contents", "default"},
    {"repr.tag_end", "bold"},
    {"repr.attrib_name", "not italic yellow"},
    {"repr.attrib_equal", "bold"},
    {"repr.attrib_value", "not italic magenta"},
    {"repr.number", "bold not italic cyan"},
    {"repr.number_complex", "bold not italic cyan"},
    {"repr.bool_true", "italic bright_green"},
    {"repr.bool_false", "italic bright_red"},
    {"repr.none", "italic magenta"},
    {"repr.url", "not bold not italic underline bright_blue"},
    {"repr.uuid", "not bold bright_yellow"},
    {"repr.call", "bold magenta"},
    {"repr.path", "magenta"},
    {"repr.filename", "bright_magenta"},
    {"rule.line", "bright_green"},
    {"rule.text", "none"},
    {"json.brace", "bold"},
    {"json.bool_true", "italic bright_green"},
    {"json.bool_false", "italic bright_red"},
    {"json.null", "italic magenta"},
    {"json.number", "bold not italic cyan"},
    {"json.str", "not bold not italic green"},
    {"json.key", "bold blue"},
    {"prompt", "none"},
    {"prompt.choices", "bold magenta"},
    {"prompt.default", "bold cyan"},
    {"prompt.invalid", "red"},
    {"prompt.invalid.choice", "red"},
    {"pretty", "none"},
    {"scope.border", "blue"},
    {"scope.key", "italic yellow"},
    {"scope.key.special", "dim italic yellow"},
    {"scope.equals", "red"},
    {"table.header", "bold"},
    {"table.footer", "bold"},
    {"table.cell", "none"},
    {"table.title", "italic"},
    {"table.caption", "dim italic"},
    {"traceback.error", "italic red"},
    {"traceback.border.syntax_error", "bright_red"},
    {"traceback.border", "red"},
    {"traceback.text", "none"},
    {"traceback.title", "bold red"},
    {"traceback.exc_type", "bold bright_red"},
    {"traceback.exc_value", "none"},
    {"traceback.offset", "bold bright_red"},
    {"traceback.error_range", "bold underline"},
    {"traceback.note", "bold green"},
    {"traceback.group.border", "magenta"},
    {"bar.back", "grey23"},
    {"bar.complete", "rgb(249,38,114)"},
    {"bar.finished", "rgb(114,156,31)"},
    {"bar.pulse", "rgb(249,38,114)"},
    {"progress.description", "none"},
    {"progress.filesize", "green"},
    {"progress.filesize.total", "green"},
    {"progress.download", "green"},
    {"progress.elapsed", "yellow"},
    {"progress.percentage", "magenta"},
    {"progress.remaining", "cyan"},
    {"progress.data.speed", "red"},
    {"progress.spinner", "green"},
    {"status.spinner", "green"},
    {"tree", "none"},
    {"tree.line", "none"},
    {"markdown.paragraph", "none"},
    {"markdown.text", "none"},
    {"markdown.em", "italic"},
    {"markdown.emph", "italic"},
    {"markdown.strong", "bold"},
    {"markdown.code", "bold cyan on black"},
    {"markdown.code_block", "cyan on black"},
    {"markdown.block_quote", "magenta"},
    {"markdown.list", "cyan"},
    {"markdown.item", "none"},
    {"markdown.item.bullet", "bold"},
    {"markdown.item.number", "cyan"},
    {"markdown.hr", "dim"},
    {"markdown.h1.border", "none"},
    {"markdown.h1", "bold underline"},
    {"markdown.h2", "underline magenta"},
    {"markdown.h3", "bold magenta"},
    {"markdown.h4", "italic magenta"},
    {"markdown.h5", "italic"},
    {"markdown.h6", "dim"},
    {"markdown.h7", "dim italic"},
    {"markdown.link", "bright_blue"},
    {"markdown.link_url", "underline blue"},
    {"markdown.s", "strike"},
    {"markdown.table.border", "cyan"},
    {"markdown.table.header", "not bold cyan"},
    {"markdown.kbd", "bold bright_yellow"},
    {"iso8601.date", "blue"},
    {"iso8601.time", "magenta"},
    {"iso8601.timezone", "yellow"},
};

static_assert(std::size(DEFAULT_STYLES) == 154);

}  // namespace

std::span<const DefaultStyle> default_styles() { return DEFAULT_STYLES; }

}  // namespace theme

Theme Theme::default_theme() { return default_shared(); }

const Theme& Theme::default_shared() {
  // Never destroyed: the end of the process frees it without taking its
  // styles apart one by one.
  static const Theme& shared = *new Theme([] {
    Theme t;
    t.styles_.reserve(std::size(theme::DEFAULT_STYLES));
    for (const theme::DefaultStyle& row : theme::DEFAULT_STYLES) {
      // Every row of the table parses (the tests hold it to that); a row that
      // did not would be left out rather than stop the process.
      auto parsed = Style::parse(row.definition);
      if (parsed.ok()) t.insert(std::string(row.name), std::move(parsed).value());
    }
    return t;
  }());
  return shared;
}

const Style* Theme::get(std::string_view name) const {
  const auto it = styles_.find(name);
  return it == styles_.end() ? nullptr : &it->second;
}

VornResult<Style> Theme::get_style(const StyleType& style) const {
  if (const Style* value = style.as_style()) return *value;
  const std::string& name = *style.as_name();
  if (const Style* stored = get(name)) return *stored;
  return Style::parse(name);
}

Style Theme::get_style_or_null(const StyleType& style) const {
  auto result = get_style(style);
  return result.ok() ? std::move(result).value() : Style();
}

void Theme::insert(std::string name, Style style) {
  styles_.insert_or_assign(std::move(name), std::move(style));
}

std::vector<std::string> Theme::names() const {
  std::vector<std::string> out;
  out.reserve(styles_.size());
  for (const auto& entry : styles_) out.push_back(entry.first);
  return out;
}

std::string Theme::config() const {
  std::vector<const Map::value_type*> entries;
  entries.reserve(styles_.size());
  for (const auto& entry : styles_) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(),
            [](const Map::value_type* a, const Map::value_type* b) { return a->first < b->first; });
  std::string out = "[styles]\n";
  bool first = true;
  for (const Map::value_type* entry : entries) {
    if (!first) out += '\n';
    first = false;
    out += entry->first;
    out += " = ";
    out += entry->second.definition();
  }
  return out;
}

void Theme::extend_from(const Theme& other) {
  for (const auto& entry : other.styles_) styles_.insert_or_assign(entry.first, entry.second);
}

VornResult<Theme> Theme::from_styles(std::span<const std::pair<std::string, std::string>> styles,
                                     bool inherit) {
  Theme theme = inherit ? default_theme() : Theme();
  for (const auto& [name, definition] : styles) {
    auto parsed = Style::parse(definition);
    if (!parsed.ok()) return err(std::move(parsed).error());
    theme.insert(name, std::move(parsed).value());
  }
  return theme;
}

VornResult<Theme> Theme::from_file(std::string_view text, bool inherit) {
  auto sections = theme::config_file::parse(text);
  if (!sections.ok()) return err(std::move(sections).error());
  auto pairs = theme::config_file::styles(sections.value());
  if (!pairs.ok()) return err(std::move(pairs).error());
  return from_styles(pairs.value(), inherit);
}

}  // namespace vorn
