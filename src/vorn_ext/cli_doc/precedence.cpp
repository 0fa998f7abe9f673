/*
 * Merges layered settings from the lowest layer up and draws the outcome as a table of all keys or
 * as an account of one key. Both views refer to layers by index, so they carry a copy of the layer
 * list in the same order. The table resolves its copy anew whenever it is rendered, while an
 * explanation keeps the result it was created with. Text is escaped just before it is measured or
 * drawn; the stored keys and values stay as given.
 */
#include "vorn_ext/cli_doc/precedence.h"

#include <algorithm>
#include <unordered_map>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_ext/capabilities.h"
#include "vorn_ext/cli_doc.h"

namespace vorn_ext::cli_doc::precedence {

namespace {

using capabilities::escape_controls;

struct Markers {
  std::string_view winner;
  std::string_view shadowed;
};

// The check is for the exact encoding name "ascii"; other encodings get the Unicode marks.
Markers markers_for(const vorn::ConsoleOptions& options) {
  if (options.encoding == "ascii") return {"*", "x"};
  return {"\u2714", "\u2717"};
}

vorn::Text styled_text(std::string_view text, const vorn::Style& s) {
  vorn::Text t;
  append_styled(t, text, s);
  return t;
}

}  // namespace

// Callable on a temporary or moved layer, which it moves into the result, so calls can be chained.
// A repeated key is not replaced but appended, and resolving lets the later one win.
Layer Layer::value(std::string_view key, std::string_view v) && {
  values.emplace_back(std::string(key), std::string(v));
  return std::move(*this);
}

// Chains in the same way as Layer::value. The order of calls sets the precedence: the last layer
// added is the strongest.
Precedence Precedence::layer(Layer l) && {
  layers.push_back(std::move(l));
  return std::move(*this);
}

// Goes through the layers from lowest to highest and lets later values replace earlier ones. If
// layers 0, 1 and 2 set port to 80, 90 and 100, the result is value 100, winner 2 and shadowed (0,
// 80), (1, 90).
std::vector<Resolved> Precedence::resolve() const {
  std::vector<Resolved> out;
  // Keys are found through an index, so many keys stay linear.
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    for (const auto& [key, value] : layers[i].values) {
      // The index views the key strings inside `layers`, which do not change here. Views of the
      // strings in `out` could dangle when that vector grows.
      auto [it, fresh] = index.try_emplace(key, out.size());
      if (fresh) {
        out.push_back({key, value, {}, i});
        continue;
      }
      Resolved& r = out[it->second];
      // The old winner has to be saved before the next two lines overwrite it. This appends in
      // rising order, which the views rely on. A key set twice in one layer shadows itself, with
      // the same layer index.
      r.shadowed.emplace_back(r.winner, r.value);
      r.value = value;
      r.winner = i;
    }
  }
  return out;
}

// Resolves all keys and searches the result, so for many keys one call to resolve() is cheaper
// than repeated calls to this.
std::optional<Explanation> Precedence::explain(std::string_view key) const {
  for (Resolved& r : resolve()) {
    if (r.key == key) {
      Explanation e;
      e.layers = layers;
      e.resolved = std::move(r);
      return e;
    }
  }
  return std::nullopt;
}

PrecedenceView Precedence::view() const {
  PrecedenceView v;
  v.layers = layers;
  return v;
}

// A row has the key, one cell for each layer and the effective value, so its cell count matches
// the columns added below.
std::vector<vorn::Segment> PrecedenceView::vorn_render(const vorn::Console& console,
                                                       const vorn::ConsoleOptions& options) const {
  const vorn::Style winner_style = style(console, "config.winner");
  const vorn::Style shadowed_style = style(console, "config.shadowed");
  const vorn::Style key_style = style(console, "config.key");
  const Markers markers = markers_for(options);
  vorn::Table table;
  table.add_column_justify("Key", vorn::Justify::Left);
  for (const Layer& l : layers) table.add_column_cell(vorn::Text(escape_controls(l.name)), vorn::Justify::Left);
  table.add_column_justify("Effective", vorn::Justify::Left);
  // A key or value too long for its column is folded onto more lines, never cut.
  for (vorn::Column& column : table.columns) column.overflow = vorn::Overflow::Fold;
  std::vector<std::string> captions;
  for (const Layer& l : layers) {
    // Layers without an origin are left out of the caption, and without any origins there is no
    // caption.
    if (l.origin) captions.push_back(escape_controls(l.name + ": " + *l.origin));
  }
  if (!captions.empty()) {
    std::string caption;
    for (std::size_t i = 0; i < captions.size(); ++i) caption += (i ? ", " : "") + captions[i];
    table.with_caption_text(vorn::Text(caption));
  }
  Precedence p;
  p.layers = layers;
  for (const Resolved& r : p.resolve()) {
    std::vector<vorn::Text> row;
    row.push_back(styled_text(escape_controls(r.key), key_style));
    for (std::size_t i = 0; i < layers.size(); ++i) {
      if (i == r.winner) {
        row.push_back(styled_text(escape_controls(std::string(markers.winner) + " " + r.value), winner_style));
        continue;
      }
      // The entries run from oldest to newest, so the last match is the final value this layer
      // gave the key. Earlier duplicates within a layer are not shown, nor are those in the
      // winning layer, whose cell is already filled.
      const std::string* last = nullptr;
      for (const auto& [index, value] : r.shadowed) {
        if (index == i) last = &value;
      }
      if (last != nullptr) {
        row.push_back(styled_text(escape_controls(std::string(markers.shadowed) + " " + *last), shadowed_style));
      } else {
        // A layer that does not set the key still needs an empty cell, or later values would slide
        // under the wrong heading.
        row.emplace_back();
      }
    }
    row.emplace_back(escape_controls(r.value));
    table.add_row_text(std::move(row));
  }
  return join_lines(console.render_lines(table, options, false));
}

// Draws a "key = value" line and below it one aligned line per value, from the winner down to the
// lowest layer.
std::vector<vorn::Segment> Explanation::vorn_render(const vorn::Console& console,
                                                    const vorn::ConsoleOptions& options) const {
  const std::size_t width = std::max<std::size_t>(options.max_width, 1);
  const vorn::Style winner_style = style(console, "config.winner");
  const vorn::Style shadowed_style = style(console, "config.shadowed");
  const vorn::Style key_style = style(console, "config.key");
  const vorn::Style origin_style = style(console, "config.origin");
  const Markers markers = markers_for(options);
  const vorn::StyleResolver resolve = vorn::text_render::resolver(console);

  struct Row {
    std::size_t layer;
    std::string value;
  };
  // The winner is followed by the shadowed values in reverse, so each row was overridden by the
  // row just above it.
  std::vector<Row> rows{{resolved.winner, escape_controls(resolved.value)}};
  for (auto it = resolved.shadowed.rbegin(); it != resolved.shadowed.rend(); ++it) {
    rows.push_back({it->first, escape_controls(it->second)});
  }
  // The members are public and may disagree, so an index beyond the layers gives an empty name and
  // no origin instead of an invalid access.
  auto name_of = [&](std::size_t i) { return i < layers.size() ? escape_controls(layers[i].name) : std::string(); };
  auto origin_of = [&](std::size_t i) -> std::optional<std::string> {
    if (i < layers.size() && layers[i].origin) return " (" + escape_controls(*layers[i].origin) + ")";
    return std::nullopt;
  };
  // Widths are taken from the escaped text, as it is drawn. The two cells added afterwards keep a
  // gap even after the widest label and value.
  std::size_t label_width = 0;
  std::size_t value_width = 0;
  for (const Row& r : rows) {
    label_width = std::max(label_width, vorn::cells::cell_len(name_of(r.layer) + origin_of(r.layer).value_or("")));
    value_width = std::max(value_width, vorn::cells::cell_len(r.value));
  }
  label_width += 2;
  value_width += 2;

  vorn::Lines lines;
  vorn::Text head;
  append_styled(head, escape_controls(resolved.key), key_style);
  head.append(" = ");
  append_styled(head, escape_controls(resolved.value), winner_style);
  for (vorn::Line& l : head.render_lines(resolve, vorn::Style(), width)) lines.push_back(std::move(l));

  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const vorn::Style& s = i == 0 ? winner_style : shadowed_style;
    vorn::Text t("  ");
    append_styled(t, i == 0 ? markers.winner : markers.shadowed, s);
    t.append(" ");
    const std::string name = name_of(r.layer);
    const std::optional<std::string> origin = origin_of(r.layer);
    t.append(name);
    if (origin) append_styled(t, *origin, origin_style);
    const std::size_t label = vorn::cells::cell_len(name + origin.value_or(""));
    t.append(std::string(label_width > label ? label_width - label : 0, ' '));
    append_styled(t, r.value, s);
    const std::size_t value = vorn::cells::cell_len(r.value);
    t.append(std::string(value_width > value ? value_width - value : 0, ' '));
    // Names the layer directly above, not the final winner. With port set to 80, 90 and 100 in
    // layers 0, 1 and 2, the row for 80 names layer 1 and the row for 90 names layer 2.
    t.append(i == 0 ? std::string("effective") : "overridden by " + name_of(rows[i - 1].layer));
    for (vorn::Line& l : t.render_lines(resolve, vorn::Style(), width)) lines.push_back(std::move(l));
  }
  return join_lines(lines);
}

}  // namespace vorn_ext::cli_doc::precedence
