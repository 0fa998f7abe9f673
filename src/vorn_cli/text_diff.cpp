#include "vorn_cli/text_diff.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <cstdlib>
#include <string_view>
#include <tuple>

#include "vorn/console.h"
#include "vorn/markup.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_cli/tools.h"
#include "vorn_ext/diff/git.h"
#include "vorn_ext/diff/patch_view.h"
#include "vorn_ext/diff/source.h"
#include "vorn_ext/diff/view.h"
#include "vorn_ext/sanitize.h"

namespace vorn_cli {

bool diff_threshold_exceeded(double changed_percent, float threshold) {
  const float changed = std::strtof(fmt::format("{:.1f}", static_cast<float>(changed_percent)).c_str(), nullptr);
  const float limit = std::strtof(fmt::format("{:.1f}", threshold).c_str(), nullptr);
  return changed > limit;
}

namespace tools {

namespace {

// Whether output whose last segment is `last` needs a line break before the
// next item: it has none, or its text is empty or does not end one.
bool open_line(const vorn::Segment* last) {
  return last && (last->text.empty() || last->text.back() != '\n');
}

// Passes an item's pieces on, remembering whether the output so far ends its
// line.
class LineTracker final : public vorn::SegmentSink {
 public:
  explicit LineTracker(vorn::SegmentSink& out) : out_(out) {}

  void write(std::span<vorn::Segment> segments) override {
    if (segments.empty()) return;
    open_ = open_line(&segments.back());
    any_ = true;
    out_.write(segments);
  }
  void write_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                  std::size_t cells) override {
    // The runs' texts hold no line feed; without runs only the newline is written.
    if (!runs.empty()) open_ = true;
    else if (newline) open_ = false;
    any_ = any_ || newline || !runs.empty();
    out_.write_runs(newline, text, runs, cells);
  }
  // A newline segment when the output so far leaves its line open.
  void close_line() {
    if (!any_ || !open_) return;
    vorn::Segment line = vorn::Segment::line();
    write(std::span<vorn::Segment>(&line, 1));
  }

 private:
  vorn::SegmentSink& out_;
  bool any_ = false;
  bool open_ = false;
};

}  // namespace

std::vector<vorn::Segment> Stack::vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  std::vector<vorn::Segment> out;
  for (const std::unique_ptr<vorn::Renderable>& item : items_) {
    if (open_line(out.empty() ? nullptr : &out.back())) out.push_back(vorn::Segment::line());
    std::vector<vorn::Segment> part = item->vorn_render(console, options);
    if (out.empty()) out = std::move(part);
    else out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return out;
}

void Stack::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                               vorn::SegmentSink& sink) const {
  LineTracker tracker(sink);
  for (const std::unique_ptr<vorn::Renderable>& item : items_) {
    tracker.close_line();
    item->vorn_render_stream(console, options, tracker);
  }
}

vorn::Measurement Stack::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  vorn::Measurement widest{0, 0};
  for (const std::unique_ptr<vorn::Renderable>& item : items_) {
    const vorn::Measurement m = item->measure(console, options);
    widest.minimum = std::max(widest.minimum, m.minimum);
    widest.maximum = std::max(widest.maximum, m.maximum);
  }
  return widest;
}

namespace {

using vorn_ext::diff::DiffLayout;

// Lines split at line feeds, no empty last line after a final one.
std::size_t line_count(std::string_view text) {
  const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// The part after the last "/" or "\", escaped for markup.
std::string short_name(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  return vorn::markup::escape(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

vorn::Result<std::unique_ptr<vorn::Renderable>, std::string> summary(const std::string& markup) {
  vorn::VornResult<vorn::Text> text = vorn::markup::render(markup);
  if (!text) return vorn::err(text.error().to_string());
  return std::unique_ptr<vorn::Renderable>(std::make_unique<vorn::TextRenderable>(std::move(text).value()));
}

TextDiff stacked(std::unique_ptr<vorn::Renderable> diff, std::unique_ptr<vorn::Renderable> summary, bool exceeded) {
  auto stack = std::make_unique<Stack>();
  stack->push(std::move(diff));
  stack->push(std::move(summary));
  return TextDiff{std::move(stack), exceeded};
}

vorn::Result<TextDiff, std::string> patch_view(const ToolOptions& options, const std::string& name,
                                               std::string_view text) {
  vorn::Result<vorn_ext::diff::Patch, vorn_ext::diff::UnifiedParseError> patch = vorn_ext::diff::parse_unified(text);
  if (!patch)
    return vorn::err(fmt::format("{}: not a unified diff (line {}: {}); give two files to compare", name,
                                 patch.error().line, patch.error().message));
  if (patch->files.empty())
    return vorn::err(fmt::format("{}: no file changes found in it; give two files to compare", name));
  const auto [added, removed] = patch->stats();
  auto view = std::make_unique<vorn_ext::diff::PatchView>(std::move(patch).value());
  view->layout = options.side_by_side ? DiffLayout::SideBySide : DiffLayout::Unified;
  view->line_numbers = view->wrap = view->highlight = view->tree = view->emphasis = true;
  auto line = summary(fmt::format("[dim]{} added, {} removed[/]", added, removed));
  if (!line) return vorn::err(std::move(line).error());
  return stacked(std::move(view), std::move(line).value(), false);
}

vorn::Result<TextDiff, std::string> two_texts(const ToolOptions& options, const std::string& old_name,
                                              const std::string& new_name, std::string old_text, std::string new_text,
                                              std::optional<float> threshold) {
  const std::size_t context = options.context ? static_cast<std::size_t>(*options.context) : 3;
  const DiffLayout layout = options.side_by_side ? DiffLayout::SideBySide : DiffLayout::Unified;
  const std::size_t lines = line_count(old_text) + line_count(new_text);
  std::size_t added = 0, removed = 0;
  std::unique_ptr<vorn::Renderable> diff;
  if (old_text.find('\x1b') != std::string::npos || new_text.find('\x1b') != std::string::npos) {
    auto view = std::make_unique<vorn_ext::diff::DiffView>(vorn_ext::diff::DiffView::ansi(old_text, new_text));
    view->layout = layout;
    view->context = context;
    view->titles(old_name, new_name);
    const auto [a, d, restyled] = view->stats();
    added = a + restyled;
    removed = d + restyled;
    diff = std::move(view);
  } else {
    // The counts of the line diff the source diff draws: its lines are
    // compared as they are, so the plain line diff has the same edits.
    std::tie(added, removed, std::ignore) = vorn_ext::diff::DiffView::make(old_text, new_text).stats();
    auto source = std::make_unique<vorn_ext::diff::SourceDiff>(std::move(old_text), std::move(new_text));
    source->paths(old_name, new_name);
    if (options.language) source->language(*options.language);
    source->layout = layout;
    source->context = context;
    diff = std::move(source);
  }
  const float share =
      lines ? static_cast<float>(added + removed) * 100.0f / static_cast<float>(lines) : 0.0f;
  std::string markup = fmt::format("[dim]{} → {}: {} added, {} removed ({:.1f}% of lines changed)[/]",
                                   short_name(old_name), short_name(new_name), added, removed, share);
  bool exceeded = false;
  if (threshold) {
    exceeded = diff_threshold_exceeded(share, *threshold);
    markup += exceeded ? fmt::format("\n[bold red]FAIL[/] {:.1f}% changed, limit {:.1f}%", share, *threshold)
                       : fmt::format("\n[bold green]OK[/] {:.1f}% changed, within {:.1f}%", share, *threshold);
  }
  auto line = summary(markup);
  if (!line) return vorn::err(std::move(line).error());
  return stacked(std::move(diff), std::move(line).value(), exceeded);
}

}  // namespace

vorn::Result<TextDiff, std::string> text_diff(const ToolOptions& options, const std::vector<std::string>& names,
                                              const std::vector<std::string>& texts, std::optional<float> threshold,
                                              bool sanitize) {
  if (texts.size() != 1 && texts.size() != 2)
    return vorn::err(std::string("--diff needs two files to compare, or one patch"));
  namespace sn = vorn_ext::sanitize;
  std::vector<std::string> shown_names, shown_texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string name = i < names.size() ? names[i] : std::string();
    shown_names.push_back(sanitize ? sn::sanitize_terminal_controls(name) : name);
  }
  const bool ansi = texts.size() == 2 && (texts[0].find('\x1b') != std::string::npos ||
                                          texts[1].find('\x1b') != std::string::npos);
  for (const std::string& text : texts) {
    if (!sanitize) shown_texts.push_back(text);
    else if (ansi) shown_texts.push_back(sn::sanitize_ansi_for_decoder(text));
    else shown_texts.push_back(sn::sanitize_terminal_controls(text));
  }
  if (texts.size() == 1) return patch_view(options, shown_names[0], shown_texts[0]);
  return two_texts(options, shown_names[0], shown_names[1], std::move(shown_texts[0]), std::move(shown_texts[1]),
                   threshold);
}

}  // namespace tools
}  // namespace vorn_cli
