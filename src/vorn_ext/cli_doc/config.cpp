/*
 * Builds a list of a program's settings from its command spec and writes it as Markdown or as
 * terminal lines. A walk over the spec turns arguments that have a configuration key into entries,
 * with a set of keys shared by the whole walk to drop repeats. The resulting value can be extended
 * by chained calls before it is rendered. Both writers go through the same lists in the same order
 * and differ mainly in how they protect text: Markdown uses code spans and escaped bars, the
 * terminal shows control characters escaped.
 */
#include "vorn_ext/cli_doc/config.h"

#include <algorithm>
#include <unordered_set>

#include "vorn/console.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/utf8.h"
#include "vorn_ext/capabilities.h"
#include "vorn_ext/cli_doc.h"
#include "vorn_ext/cli_doc/docs.h"

namespace vorn_ext::cli_doc::config {

namespace {

using cli_doc::detail::join;

using capabilities::escape_controls;

// Used by both writers, so the order of `sources` must mean the same in each: position is
// precedence.
constexpr std::string_view SOURCES_SENTENCE =
    "Settings are read from these sources, lowest precedence first; a later source overrides an earlier one:";


std::string escape_bars(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// A code span whose "|" cannot end a table cell.
std::string span(std::string_view text) { return escape_bars(docs::code_span(text)); }

// A Markdown table row must stay on one line, so each line feed or carriage return becomes a
// space; "a|b" followed by a line break and "c" gives "a\|b c".
std::string cell_safe(std::string_view text) {
  std::string s = escape_bars(detail::trim(text));
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  return s;
}

// An "enum" with choices "a" and "b" reads "enum: a, b". With `markdown` set, the parts come back
// already escaped for a table cell; otherwise they are raw and the caller escapes the whole text.
std::string type_text(const ConfigEntry& e, bool markdown) {
  if (e.choices.empty()) return markdown ? cell_safe(e.kind) : e.kind;
  std::vector<std::string> values;
  for (const std::string& c : e.choices) values.push_back(markdown ? span(c) : c);
  return (markdown ? cell_safe(e.kind) : e.kind) + ": " + join(values, ", ");
}

}  // namespace

// Does not check for a configuration key: without one the entry's key is empty. The collecting
// walk filters such arguments out before calling this.
ConfigEntry entry_for(const ArgSpec& a) {
  ConfigEntry e;
  e.key = a.config_key_.value_or("");
  // An argument without a value name takes no value, so it is a "bool" whatever its value hint
  // says, and it is not marked as a list either.
  if (!a.value_name_) {
    e.kind = "bool";
  } else {
    switch (a.value_.kind) {
      case ValueHint::Kind::File:
      case ValueHint::Kind::Dir:
      case ValueHint::Kind::Path: e.kind = "path"; break;
      case ValueHint::Kind::Command: e.kind = "command"; break;
      case ValueHint::Kind::Url: e.kind = "url"; break;
      case ValueHint::Kind::Choices: e.kind = "enum"; break;
      case ValueHint::Kind::None:
      case ValueHint::Kind::Any: e.kind = "string"; break;
    }
    // Applied after the kind is chosen, so a repeatable File argument becomes "list of path".
    if (a.multiple) e.kind = "list of " + e.kind;
  }
  e.default_ = a.default_;
  e.env = a.env_;
  if (a.value_.is_choices()) {
    for (const Choice& c : a.value_.choices) e.choices.push_back(c.value);
  }
  // A positional argument leaves `flag` unset. Otherwise the long switch wins over the short one,
  // and the id stands in when there is neither.
  if (!a.positional_) {
    if (a.long_) {
      e.flag = "--" + *a.long_;
    } else if (a.short_) {
      std::string s = "-";
      vorn::utf8::append(s, *a.short_);
      e.flag = s;
    } else {
      e.flag = a.id;
    }
  }
  e.description = std::string(detail::trim(a.help));
  return e;
}

namespace {

// `keys` is one set for the whole recursion. A command's own arguments come before those of its
// subcommands, so for a shared key the outer command's entry is kept. A hidden subcommand takes
// its whole subtree out of the walk.
void collect_into(const CommandSpec& spec, std::vector<ConfigEntry>& entries,
                  std::unordered_set<std::string>& keys) {
  for (const ArgSpec& a : spec.args_) {
    if (a.hidden || !a.config_key_) continue;
    if (keys.insert(*a.config_key_).second) entries.push_back(entry_for(a));
  }
  for (const CommandSpec& sub : spec.subcommands) {
    if (!sub.hidden) collect_into(sub, entries, keys);
  }
}

}  // namespace

// The set starts with the keys already in `entries`, so entries added by hand, or by an earlier
// call for another spec, win over those found here.
void collect(const CommandSpec& spec, std::vector<ConfigEntry>& entries) {
  std::unordered_set<std::string> keys;
  for (const ConfigEntry& e : entries) keys.insert(e.key);
  collect_into(spec, entries, keys);
}

ConfigReference ConfigReference::from_spec(const CommandSpec& spec) {
  ConfigReference r;
  r.title = spec.display_name() + " configuration";
  collect(spec, r.entries);
  return r;
}

// Callable only on an rvalue, since it moves the object out to the result; a named reference needs
// std::move. Call it in order of precedence, lowest first.
ConfigReference ConfigReference::source(std::string_view name, std::string_view location,
                                        std::string_view description_) && {
  sources.push_back({std::string(name), std::string(location), std::string(description_)});
  return std::move(*this);
}

// Appends without looking at the key, unlike `collect`: an entry whose key is already listed
// becomes a further row.
ConfigReference ConfigReference::entry(ConfigEntry e) && {
  entries.push_back(std::move(e));
  return std::move(*this);
}

std::string ConfigReference::to_markdown() const {
  std::string out = "# " + title + "\n\n";
  for (const std::string& p : paragraphs(description)) out += docs::prose(p) + "\n\n";
  if (!sources.empty()) {
    out += "## Sources\n\n" + std::string(SOURCES_SENTENCE) + "\n\n";
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const ConfigSource& s = sources[i];
      out += std::to_string(i + 1) + ". **" + s.name + "**";
      if (!s.location.empty()) out += " (" + span(s.location) + ")";
      if (!s.description.empty()) out += " — " + docs::prose(detail::trim(s.description));
      out += "\n";
    }
    out += "\n";
  }
  if (!entries.empty()) {
    out += "## Keys\n\n| Key | Type | Default | Environment | Flag | Description |\n"
           "| --- | --- | --- | --- | --- | --- |\n";
    for (const ConfigEntry& e : entries) {
      // A default that is set but empty still goes through `span` and shows as two backticks,
      // while a missing default leaves the cell blank. The order must match the header row above.
      const std::vector<std::string> cells = {
          span(e.key),
          type_text(e, true),
          e.default_ ? span(*e.default_) : std::string(),
          e.env ? span(*e.env) : std::string(),
          e.flag ? span(*e.flag) : std::string(),
          cell_safe(docs::prose(e.description)),
      };
      std::vector<std::string> written;
      // An empty cell is written as one space, so the cells "a" and "" give "| a | |".
      for (const std::string& c : cells) written.push_back(c.empty() ? " " : " " + c + " ");
      out += "|" + join(written, "|") + "|\n";
    }
  }
  // Each block ends with a blank line; trimming and adding one line feed makes the text end in
  // exactly one.
  out = std::string(detail::trim_end(out));
  out += "\n";
  return out;
}

std::vector<vorn::Segment> ConfigReference::vorn_render(const vorn::Console& console,
                                                        const vorn::ConsoleOptions& options) const {
  const std::size_t width = options.max_width;
  if (width == 0) return {};
  vorn::Lines lines;
  auto add = [&](vorn::Lines more) {
    for (vorn::Line& l : more) lines.push_back(std::move(l));
  };
  if (!title.empty()) {
    vorn::Text t;
    append_styled(t, escape_controls(title), style(console, "help.heading"));
    add(wrap_indented(console, t, 0, width));
  }
  for (const std::string& p : paragraphs(description)) {
    if (!lines.empty()) lines.emplace_back();
    // Prose keeps its line breaks and tabs; names and values show them escaped.
    add(wrap_indented(console, vorn::Text(detail::inert(p)), 0, width));
  }
  if (!sources.empty()) {
    if (!lines.empty()) lines.emplace_back();
    add(wrap_indented(console, vorn::Text(SOURCES_SENTENCE), 0, width));
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const ConfigSource& s = sources[i];
      std::string line = std::to_string(i + 1) + ". " + s.name;
      if (!s.location.empty()) line += " (" + s.location + ")";
      // Escaped before the description is appended: a line break in the name or location is shown
      // escaped, while the description keeps its own through `inert`.
      line = escape_controls(line);
      if (!s.description.empty()) line += " — " + detail::inert(s.description);
      add(wrap_indented(console, vorn::Text(line), 2, width));
    }
  }
  if (!entries.empty()) {
    if (!lines.empty()) lines.emplace_back();
    vorn::Table table;
    // The six headings fix the column order; the row built below must push its cells in the same
    // order.
    for (std::string_view h : {"Key", "Type", "Default", "Env", "Flag", "Description"}) {
      table.add_column_justify(h, vorn::Justify::Left);
    }
    // A key, type or flag too long for its column is folded, never cut.
    for (vorn::Column& column : table.columns) column.overflow = vorn::Overflow::Fold;
    const vorn::Style key_style = style(console, "config.key");
    const vorn::Style flag_style = style(console, "help.option");
    for (const ConfigEntry& e : entries) {
      std::vector<vorn::Text> row;
      vorn::Text key;
      append_styled(key, escape_controls(e.key), key_style);
      row.push_back(std::move(key));
      row.emplace_back(escape_controls(type_text(e, false)));
      row.emplace_back(escape_controls(e.default_.value_or("")));
      row.emplace_back(escape_controls(e.env.value_or("")));
      vorn::Text flag;
      if (e.flag) append_styled(flag, escape_controls(*e.flag), flag_style);
      // Pushed even when the entry has no flag, since a skipped cell would move the description
      // into the wrong column.
      row.push_back(std::move(flag));
      row.emplace_back(detail::inert(e.description));
      table.add_row_text(std::move(row));
    }
    add(console.render_lines(table, options.update_width(width), false));
  }
  return join_lines(lines);
}

}  // namespace vorn_ext::cli_doc::config
