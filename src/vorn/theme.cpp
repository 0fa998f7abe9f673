#include "vorn/theme.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <mutex>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "vorn/once.h"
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
constexpr std::size_t DEFAULT_ROWS = std::size(DEFAULT_STYLES);

// The table as the program keeps it, made when it is compiled: the names and
// the definitions each in one string, and per row their places in them and
// the row's definition taken apart (its attributes, and its colours as
// indices into the list of the table's colour words). It holds no pointer, so
// the loader has nothing to relocate in it, and building the default theme
// parses no definition: only the colour words are read at run time (with the
// style syntax's own colour parser). A word that is neither "not", "on" nor
// an attribute, in a definition other than "none", is taken for a colour; the
// tests hold every row to what Style::parse makes of its definition.
constexpr std::string_view DEFAULT_ATTRIBUTE_WORDS[] = {
    "bold",    "dim",    "italic",     "underline", "blink",    "blink2",   "reverse",
    "conceal", "strike", "underline2", "frame",     "encircle", "overline",
};
static_assert(std::size(DEFAULT_ATTRIBUTE_WORDS) == ATTRIBUTE_COUNT);

constexpr std::uint8_t NO_DEFAULT_COLOR = 0xff;
constexpr std::uint8_t NO_DEFAULT_ROW = 0xff;
static_assert(DEFAULT_ROWS < NO_DEFAULT_ROW);

struct DefaultRow {
  std::uint16_t name_at = 0;
  std::uint16_t definition_at = 0;
  std::uint8_t name_size = 0;
  std::uint8_t definition_size = 0;
  std::uint16_t set_mask = 0;
  std::uint16_t on_bits = 0;
  std::uint8_t color = NO_DEFAULT_COLOR;
  std::uint8_t bgcolor = NO_DEFAULT_COLOR;
};

// A colour word: where it first stands in the definitions string.
struct DefaultColorWord {
  std::uint16_t at = 0;
  std::uint8_t size = 0;
};

consteval std::size_t default_text_size(bool names) {
  std::size_t size = 0;
  for (const DefaultStyle& row : DEFAULT_STYLES) size += names ? row.name.size() : row.definition.size();
  return size;
}

constexpr std::size_t DEFAULT_MAX_COLORS = 24;

struct DefaultTable {
  std::array<char, default_text_size(true)> names{};
  std::array<char, default_text_size(false)> definitions{};
  std::array<DefaultRow, DEFAULT_ROWS> rows{};
  std::array<DefaultColorWord, DEFAULT_MAX_COLORS> colors{};
  std::size_t color_count = 0;

  constexpr std::string_view name(const DefaultRow& row) const { return {names.data() + row.name_at, row.name_size}; }
  constexpr std::string_view definition(const DefaultRow& row) const {
    return {definitions.data() + row.definition_at, row.definition_size};
  }
  constexpr std::string_view color(std::size_t i) const { return {definitions.data() + colors[i].at, colors[i].size}; }
};

consteval DefaultTable pack_default_table() {
  DefaultTable out;
  std::size_t names_at = 0;
  std::size_t definitions_at = 0;
  auto attribute = [](std::string_view word) -> std::uint16_t {
    for (std::size_t i = 0; i < std::size(DEFAULT_ATTRIBUTE_WORDS); ++i) {
      if (DEFAULT_ATTRIBUTE_WORDS[i] == word) return static_cast<std::uint16_t>(1u << i);
    }
    return 0;
  };
  for (std::size_t r = 0; r < DEFAULT_ROWS; ++r) {
    const std::string_view name = DEFAULT_STYLES[r].name;
    const std::string_view definition = DEFAULT_STYLES[r].definition;
    if (name.size() > 0xff || definition.size() > 0xff) throw "a row is too long to pack";
    DefaultRow& row = out.rows[r];
    row.name_at = static_cast<std::uint16_t>(names_at);
    row.name_size = static_cast<std::uint8_t>(name.size());
    row.definition_at = static_cast<std::uint16_t>(definitions_at);
    row.definition_size = static_cast<std::uint8_t>(definition.size());
    for (char ch : name) out.names[names_at++] = ch;
    for (char ch : definition) out.definitions[definitions_at++] = ch;

    auto color_index = [&out, &row](std::size_t at, std::size_t size) -> std::uint8_t {
      if (size == 0) throw "a colour word is missing";
      const std::string_view word = out.definition(row).substr(at, size);
      for (std::size_t i = 0; i < out.color_count; ++i) {
        if (out.color(i) == word) return static_cast<std::uint8_t>(i);
      }
      if (out.color_count == out.colors.size()) throw "more colour words than room for them";
      out.colors[out.color_count] = {static_cast<std::uint16_t>(row.definition_at + at),
                                     static_cast<std::uint8_t>(size)};
      return static_cast<std::uint8_t>(out.color_count++);
    };
    if (definition == "none") continue;
    std::size_t at = 0;
    // The next word and where it starts; empty at the end.
    auto next = [&definition, &at](std::size_t& start) -> std::string_view {
      start = at;
      if (at >= definition.size()) return {};
      const std::size_t space = definition.find(' ', at);
      const std::size_t stop = space == std::string_view::npos ? definition.size() : space;
      if (stop == at) throw "a definition has two spaces in a row";
      at = stop + 1;
      return definition.substr(start, stop - start);
    };
    std::size_t start = 0;
    for (std::string_view word = next(start); !word.empty(); word = next(start)) {
      if (word == "not") {
        const std::uint16_t bit = attribute(next(start));
        if (bit == 0) throw "an attribute is expected after 'not'";
        row.set_mask |= bit;
        row.on_bits &= static_cast<std::uint16_t>(~bit);
      } else if (word == "on") {
        const std::string_view color = next(start);
        row.bgcolor = color_index(start, color.size());
      } else if (const std::uint16_t bit = attribute(word); bit != 0) {
        row.set_mask |= bit;
        row.on_bits |= bit;
      } else {
        row.color = color_index(start, word.size());
      }
    }
  }
  return out;
}

constexpr DefaultTable DEFAULT_TABLE = pack_default_table();

// A name's slot in the table of the default rows by name: a mix of its
// length and its first and last eight bytes (fewer when it is shorter). The
// same bytes give the same value when the program is compiled and when it runs.
constexpr std::size_t DEFAULT_SLOTS = 512;
static_assert(std::has_single_bit(DEFAULT_SLOTS) && DEFAULT_SLOTS >= 2 * DEFAULT_ROWS);

constexpr std::uint64_t load_bytes(const char* p, std::size_t n) {
  if (!std::is_constant_evaluated() && std::endian::native == std::endian::little && n == 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    return word;
  }
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i) word |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return word;
}

constexpr std::size_t default_slot(std::string_view name) {
  const std::size_t n = name.size();
  const std::uint64_t head = load_bytes(name.data(), n < 8 ? n : 8);
  const std::uint64_t tail = n <= 8 ? 0 : load_bytes(name.data() + n - 8, 8);
  std::uint64_t h = (head ^ std::rotl(tail, 29) ^ n) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 32;
  return static_cast<std::size_t>(h * 0xD6E8FEB86659FD93ull >> 55) & (DEFAULT_SLOTS - 1);
}

// One slot: where the row's name stands in the names string, its size and the
// row; an empty slot has no row.
struct DefaultSlot {
  std::uint16_t name_at = 0;
  std::uint8_t name_size = 0;
  std::uint8_t row = NO_DEFAULT_ROW;
};

// The rows placed by their names' slots, each in the first free slot from
// its own on (an open-addressed table, made when the program is compiled).
consteval std::array<DefaultSlot, DEFAULT_SLOTS> place_default_rows() {
  std::array<DefaultSlot, DEFAULT_SLOTS> slots{};
  for (std::size_t r = 0; r < DEFAULT_ROWS; ++r) {
    const DefaultRow& row = DEFAULT_TABLE.rows[r];
    const std::string_view name = DEFAULT_TABLE.name(row);
    std::size_t at = default_slot(name);
    for (; slots[at].row != NO_DEFAULT_ROW; at = (at + 1) & (DEFAULT_SLOTS - 1)) {
      if (DEFAULT_TABLE.name(DEFAULT_TABLE.rows[slots[at].row]) == name) throw "two rows have the same name";
    }
    slots[at] = {row.name_at, row.name_size, static_cast<std::uint8_t>(r)};
  }
  return slots;
}

constexpr std::array<DefaultSlot, DEFAULT_SLOTS> DEFAULT_BY_NAME = place_default_rows();

// The row named exactly `name`, or NO_DEFAULT_ROW.
constexpr std::uint8_t default_row_index(std::string_view name) {
  for (std::size_t at = default_slot(name);; at = (at + 1) & (DEFAULT_SLOTS - 1)) {
    const DefaultSlot& slot = DEFAULT_BY_NAME[at];
    if (slot.row == NO_DEFAULT_ROW) return NO_DEFAULT_ROW;
    if (slot.name_size == name.size() &&
        std::string_view(DEFAULT_TABLE.names.data() + slot.name_at, slot.name_size) == name) {
      return slot.row;
    }
  }
}

consteval bool every_default_row_is_found() {
  for (std::size_t r = 0; r < DEFAULT_ROWS; ++r) {
    if (default_row_index(DEFAULT_TABLE.name(DEFAULT_TABLE.rows[r])) != r) return false;
  }
  return default_row_index("") == NO_DEFAULT_ROW && default_row_index("bar.complete ") == NO_DEFAULT_ROW &&
         default_row_index("bar.complet") == NO_DEFAULT_ROW;
}
static_assert(every_default_row_is_found());

// The default styles, made once and never destroyed: the end of the process
// frees them without taking them apart one by one. Each row is made when it
// is first looked up (a run mostly names a few dozen of them); the table of
// the default theme (shared by all its copies) is filled in from all of them
// only when a caller needs the table itself: to go through it, to compare it,
// or to change a copy.
struct DefaultStyles {
  // By row, once made: empty for a row whose colour did not parse, which is
  // left out rather than stop the process (every colour of the table
  // parses: the tests hold it to that).
  std::array<std::optional<Style>, DEFAULT_ROWS> rows;
  // Whether each row is made (set once its style is in place).
  std::array<std::atomic<bool>, DEFAULT_ROWS> made{};
  // One style per colour word holding only that colour (as foreground, and
  // as background once a row asks for it), whose colour the rows naming the
  // word share; each parsed when a row first names it.
  std::array<std::optional<Style>, DEFAULT_MAX_COLORS> colors;
  std::array<std::optional<Style>, DEFAULT_MAX_COLORS> backgrounds;
  std::array<bool, DEFAULT_MAX_COLORS> parsed{};
  // Held while a row or a colour is made.
  std::mutex making;
  vorn::OnceFlag all_made;
  std::size_t count = 0;  // the rows that are not empty, once all are made
  std::shared_ptr<Theme::Map> table = std::make_shared<Theme::Map>();
  vorn::OnceFlag filled;

  const std::optional<Style>& color(std::size_t i) {
    if (!parsed[i]) {
      auto parsed_color = Color::parse(DEFAULT_TABLE.color(i));
      if (parsed_color.ok()) colors[i] = Style().set_color(std::move(parsed_color).value());
      parsed[i] = true;
    }
    return colors[i];
  }

  // Row `r`, made now if it is not yet (under `making`).
  void make(std::size_t r) {
    const DefaultRow& row = DEFAULT_TABLE.rows[r];
    Style style;
    if (row.color != NO_DEFAULT_COLOR) {
      const std::optional<Style>& c = color(row.color);
      if (!c) return;
      style = *c;
    }
    for (unsigned set = row.set_mask; set != 0; set &= set - 1) {
      const auto a = static_cast<std::size_t>(std::countr_zero(set));
      style.set_attr(a, (row.on_bits >> a & 1u) != 0);
    }
    if (row.bgcolor != NO_DEFAULT_COLOR) {
      const std::optional<Style>& c = color(row.bgcolor);
      if (!c) return;
      std::optional<Style>& background = backgrounds[row.bgcolor];
      if (!background) background = Style().set_bgcolor(*c->color());
      style = Style::combine(style, *background);
    }
    rows[r] = std::move(style);
  }

  const std::optional<Style>& row(std::size_t r) {
    if (!made[r].load(std::memory_order_acquire)) [[unlikely]] {
      std::lock_guard<std::mutex> hold(making);
      if (!made[r].load(std::memory_order_relaxed)) {
        make(r);
        made[r].store(true, std::memory_order_release);
      }
    }
    return rows[r];
  }

  // Every row made, and counted.
  void make_all() {
    vorn::call_once(all_made, [this] {
      std::size_t n = 0;
      for (std::size_t r = 0; r < DEFAULT_ROWS; ++r) n += row(r) ? 1 : 0;
      count = n;
    });
  }
};

// The default table once it is made; null before. A theme holding this table
// holds the default theme's.
std::atomic<const Theme::Map*> default_table_made{nullptr};

DefaultStyles& default_made() {
  static DefaultStyles& made = *[] {
    auto* out = new DefaultStyles;
    default_table_made.store(out->table.get(), std::memory_order_release);
    return out;
  }();
  return made;
}

const Style* default_row_named(std::string_view name) {
  const std::uint8_t row = default_row_index(name);
  if (row == NO_DEFAULT_ROW) return nullptr;
  const std::optional<Style>& style = default_made().row(row);
  return style ? &*style : nullptr;
}

}  // namespace

std::span<const DefaultStyle> default_styles() {
  // Views into the packed table, made on first use and never destroyed. Made
  // on the heap: a static array of them would be filled in when the program is
  // compiled, and be one more table of pointers for the loader to relocate.
  static const std::array<DefaultStyle, DEFAULT_ROWS>& rows = *[] {
    auto* out = new std::array<DefaultStyle, DEFAULT_ROWS>;
    for (std::size_t r = 0; r < DEFAULT_ROWS; ++r) {
      (*out)[r] = {DEFAULT_TABLE.name(DEFAULT_TABLE.rows[r]), DEFAULT_TABLE.definition(DEFAULT_TABLE.rows[r])};
    }
    return out;
  }();
  return rows;
}

}  // namespace theme

Theme Theme::default_theme() { return default_shared(); }

const Theme& Theme::default_shared() {
  static const Theme& shared = *[] {
    auto* t = new Theme;
    t->styles_ = theme::default_made().table;
    return t;
  }();
  return shared;
}

bool Theme::holds_default_table() const {
  return styles_ && styles_.get() == theme::default_table_made.load(std::memory_order_acquire);
}

const Theme::Map& Theme::styles() const {
  static const Map empty;
  if (!styles_) return empty;
  if (holds_default_table()) {
    theme::DefaultStyles& made = theme::default_made();
    vorn::call_once(made.filled, [&made] {
      made.make_all();
      made.table->reserve(made.count);
      for (std::size_t r = 0; r < theme::DEFAULT_ROWS; ++r) {
        if (made.rows[r]) made.table->emplace(theme::DEFAULT_TABLE.name(theme::DEFAULT_TABLE.rows[r]), *made.rows[r]);
      }
    });
  }
  return *styles_;
}

std::size_t Theme::size() const {
  if (holds_default_table()) {
    theme::DefaultStyles& made = theme::default_made();
    made.make_all();
    return made.count;
  }
  return styles_ ? styles_->size() : 0;
}

Theme::Map& Theme::own() {
  // The default table is always shared (the default theme holds it), so it
  // is copied, filled in, before any change.
  if (!styles_) {
    styles_ = std::make_shared<Map>();
  } else if (styles_.use_count() > 1) {
    styles_ = std::make_shared<Map>(styles());
  }
  return *styles_;
}

bool Theme::operator==(const Theme& other) const {
  return styles_ == other.styles_ || styles() == other.styles();
}

const Style* Theme::get(std::string_view name) const {
  if (!styles_) return nullptr;
  if (holds_default_table()) return theme::default_row_named(name);
  const auto it = styles_->find(name);
  return it == styles_->end() ? nullptr : &it->second;
}

VornResult<Style> Theme::get_style(const StyleType& style) const {
  if (const Style* value = style.as_style()) return *value;
  const std::string& name = *style.as_name();
  if (const Style* stored = get(name)) return *stored;
  return Style::parse(name);
}

Style Theme::get_style_or_null(const StyleType& style) const {
  if (const Style* value = style.as_style()) return *value;
  if (const Style* stored = get(*style.as_name())) return *stored;
  auto parsed = Style::parse(*style.as_name());
  return parsed.ok() ? std::move(parsed).value() : Style();
}

void Theme::insert(std::string name, Style style) {
  own().insert_or_assign(std::move(name), std::move(style));
}

std::vector<std::string> Theme::names() const {
  const Map& styles = this->styles();
  std::vector<std::string> out;
  out.reserve(styles.size());
  for (const auto& entry : styles) out.push_back(entry.first);
  return out;
}

std::string Theme::config() const {
  const Map& styles = this->styles();
  std::vector<const Map::value_type*> entries;
  entries.reserve(styles.size());
  for (const auto& entry : styles) entries.push_back(&entry);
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
  if (other.size() == 0 || other.styles_ == styles_) return;
  // An empty theme extended takes the other's table as it is.
  if (size() == 0) {
    styles_ = other.styles_;
    return;
  }
  const Map& from = other.styles();
  Map& styles = own();
  for (const auto& entry : from) styles.insert_or_assign(entry.first, entry.second);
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
