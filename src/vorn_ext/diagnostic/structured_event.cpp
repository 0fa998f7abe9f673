/*
 * Collects one structured log event through builder steps and draws it as styled terminal rows.
 * Rendering joins the context, the message and the ordered fields into a single Text, cleaning
 * each piece of control characters as it is added, then escapes bidirectional controls over the
 * whole line. The result is fitted to the width, the rows of attached diagnostics follow, and the
 * height limit is applied last. Cleaning can change the length of the text, so cleaned_by_pieces
 * recomputes the style spans along with it.
 */
#include "vorn_ext/diagnostic/structured_event.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "vorn/console.h"
#include "vorn/markup.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/theme.h"
#include "vorn_ext/layout/overflow.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::event {

namespace {

using vorn::Segment;
using SegmentLine = std::vector<Segment>;

// Both tables are indexed by the numeric value of EventSeverity, so their entries must stay in the
// order of its enumerators.
constexpr std::string_view SEVERITY_NAMES[] = {"trace", "debug", "info", "warn", "error", "fatal"};
constexpr std::string_view SEVERITY_DEFAULTS[] = {"dim", "dim", "green", "yellow", "bold red", "bold red"};

// The theme's entry wins, then the parsed fallback; a fallback that does not parse gives a default
// style, not an error.
vorn::Style theme_style(const vorn::Console& console, const std::string& name, std::string_view fallback) {
  if (const vorn::Style* s = console.theme().get(name)) return *s;
  return vorn::Style::parse(fallback).value_or(vorn::Style());
}

// None tells the caller to leave the text's styling alone, which a default style could not
// express.
std::optional<vorn::Style> theme_style_or_none(const vorn::Console& console, const std::string& name) {
  if (const vorn::Style* s = console.theme().get(name)) return *s;
  return std::nullopt;
}

}  // namespace

std::string_view severity_name(EventSeverity severity) { return SEVERITY_NAMES[static_cast<std::size_t>(severity)]; }

// Text without control characters is returned as it came, which skips the cutting and span
// rebuilding.
vorn::Text inert_text(vorn::Text text) {
  if (!sanitize::has_terminal_controls(text.plain())) return text;
  return cleaned_by_pieces(std::move(text), &sanitize::sanitize_terminal_controls);
}

// Suppose the cleaner turns one control byte into a three-byte symbol, and that byte stands
// between "a" and "b" under a span 1 to 2. The cuts 0, 1, 2, 3 move to 0, 1, 4, 5, so the span
// becomes 1 to 4 and still covers just the symbol. The cleaner sees each piece alone, so its
// result must not depend on neighbouring text.
vorn::Text cleaned_by_pieces(vorn::Text text, std::string (*clean_piece)(std::string_view)) {
  const std::string& plain = text.plain();
  // Cut the text at every span edge, clean each piece on its own and move
  // every edge to where its piece now starts.
  std::vector<std::size_t> cuts{0, plain.size()};
  for (const vorn::Span& s : text.spans()) {
    // Edges beyond the text are clamped here and again in `move`, so each edge looked up later is
    // found among the cuts.
    cuts.push_back(std::min(s.start, plain.size()));
    cuts.push_back(std::min(s.end, plain.size()));
  }
  std::sort(cuts.begin(), cuts.end());
  // Sorted, distinct cuts are what the binary search in `move` relies on.
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<std::size_t> moved(cuts.size());
  std::string clean;
  clean.reserve(plain.size());
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    // Recorded before the piece is appended, so this is where the piece starts; the last cut has
    // no piece and receives the full cleaned length.
    moved[i] = clean.size();
    if (i + 1 < cuts.size())
      clean += clean_piece(std::string_view(plain).substr(cuts[i], cuts[i + 1] - cuts[i]));
  }
  auto move = [&](std::size_t at) {
    const std::size_t i = static_cast<std::size_t>(
        std::lower_bound(cuts.begin(), cuts.end(), std::min(at, plain.size())) - cuts.begin());
    return moved[i];
  };
  std::vector<vorn::Span> spans;
  spans.reserve(text.spans().size());
  for (const vorn::Span& s : text.spans()) spans.push_back(vorn::Span{move(s.start), move(s.end), s.style});
  vorn::Text out = text.blank_copy();
  out.append(clean);
  out.set_spans(std::move(spans));
  return out;
}

vorn::Text message_text(std::string_view message, bool markup) {
  if (markup) {
    // Markup that fails to parse falls through and is shown literally, so a malformed message is
    // still displayed. Cleaning follows parsing, so it also covers what the parser produced.
    if (auto parsed = vorn::markup::render(message)) return inert_text(std::move(*parsed));
  }
  return vorn::Text(sanitize::sanitize_terminal_controls(message));
}

StructuredEvent StructuredEvent::field(std::string name, Value value) && {
  set_field(std::move(name), std::move(value));
  return std::move(*this);
}

// Setting a name again replaces the value and keeps its first position: a=1, b=2, a=3 gives a=3,
// b=2. field_index_ maps each name to its place in fields_, so anything that removes or reorders
// entries must update both.
void StructuredEvent::set_field(std::string name, Value value) {
  // The name is passed as a copy because it is still needed for the move into fields_ below.
  const auto [it, fresh] = field_index_.try_emplace(name, fields_.size());
  if (!fresh) {
    fields_[it->second].second = std::move(value);
    return;
  }
  fields_.emplace_back(std::move(name), std::move(value));
}

StructuredEvent StructuredEvent::field_order(std::vector<std::string> names) && {
  field_order_ = std::move(names);
  return std::move(*this);
}
StructuredEvent StructuredEvent::hide_fields(std::vector<std::string> names) && {
  hide_fields_ = std::move(names);
  return std::move(*this);
}
StructuredEvent StructuredEvent::spans(std::vector<SpanContext> spans) && {
  spans_ = std::move(spans);
  return std::move(*this);
}
StructuredEvent StructuredEvent::context(EventContext context) && {
  context_ = std::move(context);
  return std::move(*this);
}
StructuredEvent StructuredEvent::diagnostic(diagnostic::Diagnostic diagnostic) && {
  // Diagnostics accumulate over repeated calls and are drawn in the order added, unlike the steps
  // that replace an earlier value.
  diagnostics_.push_back(std::move(diagnostic));
  return std::move(*this);
}
StructuredEvent StructuredEvent::span_event(SpanEvent event) && {
  span_event_ = event;
  return std::move(*this);
}
StructuredEvent StructuredEvent::view(View view) && {
  view_ = view;
  return std::move(*this);
}
StructuredEvent StructuredEvent::overflow(diagnostic::OverflowPolicy policy) && {
  overflow_ = policy;
  return std::move(*this);
}

// Returns positions in fields_: names from field_order_ first, then the rest in insertion order,
// less the hidden ones. With fields a, b, c, order c, a and a hidden, the result is c, b.
std::vector<std::size_t> StructuredEvent::ordered_fields() const {
  std::vector<std::size_t> order;
  order.reserve(fields_.size());
  std::vector<bool> listed(fields_.size(), false);
  for (const std::string& name : field_order_) {
    const auto it = field_index_.find(name);
    // Names without a field are skipped, and a name listed twice counts once, so no field is drawn
    // twice.
    if (it == field_index_.end() || listed[it->second]) continue;
    listed[it->second] = true;
    order.push_back(it->second);
  }
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (!listed[i]) order.push_back(i);
  if (hide_fields_.empty()) return order;
  // The set only views the strings of hide_fields_, which outlive this call. Hiding comes last and
  // so overrides an explicit place in the order.
  const std::unordered_set<std::string_view> hidden(hide_fields_.begin(), hide_fields_.end());
  std::erase_if(order, [&](std::size_t i) { return hidden.contains(fields_[i].first); });
  return order;
}

std::vector<vorn::Segment> StructuredEvent::vorn_render(const vorn::Console& console,
                                                        const vorn::ConsoleOptions& options) const {
  const std::size_t width = options.max_width;
  if (width == 0 || (options.height && *options.height == 0)) return {};
  using sanitize::sanitize_single_line;
  using sanitize::sanitize_terminal_controls;
  vorn::Text line;
  const EventContext& c = context_;
  // The time, the context and the path head the record's line: a line break
  // in one of them would split it, so they are shown on one line, as the log
  // row shows its time and path.
  if (c.timestamp) line.append(sanitize_single_line(*c.timestamp) + " ");
  if (c.severity) {
    const auto i = static_cast<std::size_t>(*c.severity);
    line.append(std::string(SEVERITY_NAMES[i]) + " ",
                theme_style(console, fmt::format("event.severity.{}", SEVERITY_NAMES[i]), SEVERITY_DEFAULTS[i]));
  }
  // This is the display order. Each part brings its own trailing space, so an absent one leaves no
  // gap.
  const std::pair<std::string_view, const std::optional<std::string>*> parts[] = {
      {"target", &c.target}, {"module", &c.module}, {"thread", &c.thread},
      {"task", &c.task},     {"correlation", &c.correlation_id}};
  for (const auto& [key, value] : parts)
    if (*value) line.append(fmt::format("{}={} ", key, sanitize_single_line(**value)));
  if (c.location) {
    std::string where = sanitize_single_line(c.location->path);
    if (c.location->line != 0) {
      where += fmt::format(":{}", c.location->line);
      if (c.location->column) where += fmt::format(":{}", *c.location->column);
    }
    line.append(where + " ");
  }
  vorn::Text message = message_text(message_, markup_);
  if (std::optional<vorn::Style> ms = theme_style_or_none(console, "event.message")) message.set_base_style(*ms);
  line.append_text(message);
  const bool expanded = view_ == View::Expanded;
  const vorn::Style field_style = theme_style(console, "event.field", "cyan");
  const std::optional<vorn::Style> value_style = theme_style_or_none(console, "event.value");
  for (std::size_t i : ordered_fields()) {
    const auto& [name, value] = fields_[i];
    // Expanded view puts each field on a row of its own; otherwise they continue the message's
    // line.
    line.append(expanded ? "\n" : " ");
    // Appending drops some control codes; clean the texts first so that
    // none reaches the terminal and the rest stay visible.
    line.append(sanitize_terminal_controls(name) + "=", field_style);
    const std::string text = sanitize_terminal_controls(value.format(expanded, 0));
    if (value_style) line.append(text, *value_style);
    else line.append(text);
  }
  // An override in any of these texts would reorder the rest of the line
  // on the terminal: each is shown as its escape, spans kept on their
  // characters, as the log row shows them.
  if (sanitize::find_bidi_control(line.plain()) != line.plain().size())
    line = cleaned_by_pieces(std::move(line), &sanitize::escape_bidi_controls);
  std::vector<Segment> segments = line.render(vorn::text_render::resolver(console), vorn::Style());
  vorn::Lines lines = layout::overflow::fit_segments(segments, width, overflow_);
  if (!diagnostics_.empty()) {
    vorn::ConsoleOptions at = options;
    // Diagnostics are drawn without a height limit because the rows above them share the same
    // budget; the crop below applies it once to the total.
    at.height.reset();
    for (const diagnostic::Diagnostic& d : diagnostics_) {
      const std::vector<Segment> drawn = d.vorn_render(console, at);
      for (SegmentLine& l : Segment::split_lines(drawn)) lines.push_back(std::move(l));
    }
  }
  // Cuts from the bottom, so the event outlasts its diagnostics: 2 event rows and 6 diagnostic
  // rows at height 5 leave 3 of the latter.
  if (options.height && lines.size() > *options.height) lines.resize(*options.height);
  return flatten(std::move(lines));
}

}  // namespace vorn_ext::event
