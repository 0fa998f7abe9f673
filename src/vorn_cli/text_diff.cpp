#include "vorn_cli/text_diff.h"

#include <cstring>

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <cstdlib>
#include <string_view>
#include <tuple>

#include "vorn/ansi.h"
#include "vorn/console.h"
#include "vorn/markup.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/tools.h"
#include "vorn_ext/diff/engine.h"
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
    track(newline, runs);
    out_.write_runs(newline, text, runs, cells);
  }
  void write_inert_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                        std::size_t cells) override {
    track(newline, runs);
    out_.write_inert_runs(newline, text, runs, cells);
  }
  // A newline segment when the output so far leaves its line open.
  void close_line() {
    if (!any_ || !open_) return;
    vorn::Segment line = vorn::Segment::line();
    write(std::span<vorn::Segment>(&line, 1));
  }

 private:
  // The runs' texts hold no line feed; without runs only the newline is written.
  void track(bool newline, std::span<const vorn::StyledRun> runs) {
    if (!runs.empty()) open_ = true;
    else if (newline) open_ = false;
    any_ = any_ || newline || !runs.empty();
  }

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
  return vorn_ext::diff::count_line_feeds(text) + (!text.empty() && text.back() != '\n' ? 1 : 0);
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

// The patch is kept as its text and read again a file at a time as it is
// drawn (PatchView::read).
vorn::Result<TextDiff, std::string> patch_view(const ToolOptions& options, const std::string& name,
                                               std::string text, bool unstyled) {
  auto read = vorn_ext::diff::PatchView::read(std::move(text));
  if (!read)
    return vorn::err(fmt::format("{}: not a unified diff (line {}: {}); give two files to compare", name,
                                 read.error().line, read.error().message));
  if ((*read)->file_count() == 0)
    return vorn::err(fmt::format("{}: no file changes found in it; give two files to compare", name));
  std::unique_ptr<vorn_ext::diff::PatchView> view = std::move(read).value();
  const auto [added, removed] = view->stats();
  view->layout = options.side_by_side ? DiffLayout::SideBySide : DiffLayout::Unified;
  view->line_numbers = view->wrap = view->highlight = view->tree = view->emphasis = true;
  view->unstyled = unstyled;
  auto line = summary(fmt::format("[dim]{} added, {} removed[/]", added, removed));
  if (!line) return vorn::err(std::move(line).error());
  return stacked(std::move(view), std::move(line).value(), false);
}

// Where the complete CSI sequence that starts at `at` (an ESC) ends; 0 when
// none starts there. The same sequences the decoder's sanitising keeps.
std::size_t csi_end(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size() || text[at + 1] != '[') return 0;
  std::size_t j = at + 2;
  while (j < text.size() && text[j] >= 0x30 && text[j] <= 0x3F) ++j;
  while (j < text.size() && text[j] >= 0x20 && text[j] <= 0x2F) ++j;
  return j < text.size() && text[j] >= 0x40 && text[j] <= 0x7E ? j + 1 : 0;
}

// A coloured patch (git's --color output, or its color.ui setting on a pipe)
// without its colour codes: the text with every SGR sequence dropped, when a
// line begins with one (no line of an uncoloured patch does: its lines begin
// with a marker or a header word). Nothing when the text is not such.
std::optional<std::string> colours_dropped(std::string_view text) {
  bool coloured = false;
  for (std::size_t at = text.find('\x1b'); at != std::string_view::npos && !coloured; at = text.find('\x1b', at + 1))
    coloured = (at == 0 || text[at - 1] == '\n') && controls::sgr_length(text, at) != 0;
  if (!coloured) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find('\x1b'); at != std::string_view::npos; at = text.find('\x1b', at + 1)) {
    if (const std::size_t length = controls::sgr_length(text, at)) {
      out.append(text.substr(from, at - from));
      from = at + length;
      at = from - 1;
    }
  }
  out.append(text.substr(from));
  return out;
}

// The text with each carriage return that comes right before a line feed
// dropped; other carriage returns stay.
std::string line_end_returns_dropped(std::string text) {
  std::size_t at = text.find("\r\n");
  if (at == std::string::npos) return text;
  // In place, a stretch at a time: from each "\r\n" to the next.
  std::size_t w = at;
  for (std::size_t from = at + 1; from < text.size();) {
    std::size_t next = text.find("\r\n", from);
    if (next == std::string::npos) next = text.size();
    std::memmove(text.data() + w, text.data() + from, next - from);
    w += next - from;
    from = next + 1;
  }
  text.resize(w);
  return text;
}

// The line with every escape sequence other than a complete CSI one shown as
// text (its ESC becomes U+241B), or nothing when it has none: the sequences
// that sanitising drops (OSC 8 link targets, OSC 52 payloads, ...).
std::optional<std::string> shown_escapes(std::string_view line) {
  std::string out;
  bool any = false;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] != '\x1b') {
      out.push_back(line[i++]);
    } else if (const std::size_t end = csi_end(line, i)) {
      out.append(line.substr(i, end - i));
      i = end;
    } else {
      out.append("\u241B");
      any = true;
      ++i;
    }
  }
  if (!any) return std::nullopt;
  return out;
}

std::string_view without_terminator(std::string_view piece) {
  if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
  if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
  return piece;
}

// One side of an ANSI diff read from raw text: the decoded lines as drawn,
// the strings compared and, for lines holding escape sequences that
// sanitising drops, the line with those sequences shown.
struct AnsiSide {
  std::vector<vorn::Text> shown;
  std::vector<std::string> compared;
  std::vector<std::optional<vorn::Text>> escaped;
};

AnsiSide ansi_side(std::string_view raw) {
  AnsiSide side;
  vorn::AnsiDecoder decoder;
  for (const std::string& piece : vorn_ext::diff::split_lines(raw)) {
    const std::string_view body = without_terminator(piece);
    std::optional<std::string> escapes = shown_escapes(body);
    std::string key;
    if (escapes) {
      // Compared with the sequences, so a line whose only change lies inside
      // one (a link target) differs; the decoder state is that of the line.
      vorn::AnsiDecoder from_here = decoder;
      vorn::Text visible = from_here.decode_line(vorn_ext::sanitize::sanitize_ansi_for_decoder(*escapes));
      key = "\x1b" + visible.plain();
      side.escaped.emplace_back(std::move(visible));
    } else {
      side.escaped.emplace_back();
    }
    vorn::Text text = decoder.decode_line(vorn_ext::sanitize::sanitize_ansi_for_decoder(body));
    if (!escapes) key = text.plain();
    if (piece.back() == '\n') key.push_back('\n');
    side.shown.push_back(std::move(text));
    side.compared.push_back(std::move(key));
  }
  return side;
}

// The ANSI line diff of two raw texts made inert: colours decode to styles,
// other escape sequences are dropped from the lines drawn, but they take part
// in the comparison, and a removed or added line holding one shows it.
vorn_ext::diff::DiffView inert_ansi_view(std::string_view old_raw, std::string_view new_raw) {
  using vorn_ext::diff::DiffView;
  using vorn_ext::diff::Tag;
  AnsiSide a = ansi_side(old_raw), b = ansi_side(new_raw);
  const DiffView compared = DiffView::from_parts(a.shown, b.shown, a.compared, b.compared, true);
  for (const vorn_ext::diff::ViewOp& op : compared.ops()) {
    if (op.tag == Tag::Delete)
      for (std::size_t i = op.old.first; i < op.old.second; ++i)
        if (a.escaped[i]) a.shown[i] = std::move(*a.escaped[i]);
    if (op.tag == Tag::Insert)
      for (std::size_t j = op.new_.first; j < op.new_.second; ++j)
        if (b.escaped[j]) b.shown[j] = std::move(*b.escaped[j]);
  }
  return DiffView::from_ops(std::move(a.shown), std::move(b.shown), compared.ops(), a.compared, b.compared);
}

// Whether a text is binary as diff and git decide: a NUL byte in its first
// 8 KiB.
bool binary(std::string_view text) { return text.substr(0, 8192).find('\0') != std::string_view::npos; }

// Two binary texts: "Binary files A and B differ" (100% changed), or no
// differences when they are equal; never their bytes.
// Adds the threshold's verdict on `share` to the summary markup; whether the
// share exceeds it.
bool add_verdict(std::string& markup, float share, std::optional<float> threshold) {
  if (!threshold) return false;
  const bool exceeded = diff_threshold_exceeded(share, *threshold);
  markup += exceeded ? fmt::format("\n[bold red]FAIL[/] {:.1f}% changed, limit {:.1f}%", share, *threshold)
                     : fmt::format("\n[bold green]OK[/] {:.1f}% changed, within {:.1f}%", share, *threshold);
  return exceeded;
}

vorn::Result<TextDiff, std::string> binary_texts(const std::string& old_name, const std::string& new_name,
                                                 bool equal, std::optional<float> threshold) {
  const float share = equal ? 0.0f : 100.0f;
  std::string markup = equal ? std::string("[dim]no differences[/]")
                             : fmt::format("Binary files {} and {} differ", vorn::markup::escape(old_name),
                                           vorn::markup::escape(new_name));
  const bool exceeded = add_verdict(markup, share, threshold);
  auto line = summary(markup);
  if (!line) return vorn::err(std::move(line).error());
  auto stack = std::make_unique<Stack>();
  stack->push(std::move(line).value());
  return TextDiff{std::move(stack), exceeded};
}

// `ansi`: whether either text holds an escape (read as ANSI text then).
vorn::Result<TextDiff, std::string> two_texts(const ToolOptions& options, const std::string& old_name,
                                              const std::string& new_name, std::string old_text, std::string new_text,
                                              std::optional<float> threshold, bool ansi, bool raw_ansi,
                                              bool unstyled) {
  const std::size_t context = options.context ? static_cast<std::size_t>(*options.context) : 3;
  const DiffLayout layout = options.side_by_side ? DiffLayout::SideBySide : DiffLayout::Unified;
  std::size_t lines = 0, added = 0, removed = 0;
  std::unique_ptr<vorn::Renderable> diff;
  if (ansi) {
    lines = line_count(old_text) + line_count(new_text);
    auto view = std::make_unique<vorn_ext::diff::DiffView>(raw_ansi ? inert_ansi_view(old_text, new_text)
                                                                    : vorn_ext::diff::DiffView::ansi(old_text, new_text));
    view->layout = layout;
    view->context = context;
    view->titles(old_name, new_name);
    const auto [a, d, restyled] = view->stats();
    added = a + restyled;
    removed = d + restyled;
    diff = std::move(view);
  } else {
    auto source = std::make_unique<vorn_ext::diff::SourceDiff>(std::move(old_text), std::move(new_text));
    std::tie(added, removed) = source->stats();
    lines = source->old_line_count() + source->new_line_count();
    source->paths(old_name, new_name);
    if (options.language) source->language(*options.language);
    source->layout = layout;
    source->context = context;
    source->styles_kept = !unstyled;
    diff = std::move(source);
  }
  const float share =
      lines ? static_cast<float>(added + removed) * 100.0f / static_cast<float>(lines) : 0.0f;
  std::string markup = fmt::format("[dim]{} → {}: {} added, {} removed ({:.1f}% of lines changed)[/]",
                                   short_name(old_name), short_name(new_name), added, removed, share);
  const bool exceeded = add_verdict(markup, share, threshold);
  auto line = summary(markup);
  if (!line) return vorn::err(std::move(line).error());
  return stacked(std::move(diff), std::move(line).value(), exceeded);
}

}  // namespace

vorn::Result<TextDiff, std::string> text_diff(const ToolOptions& options, const std::vector<std::string>& names,
                                              std::vector<std::string> texts, std::optional<float> threshold,
                                              bool sanitize, const std::vector<bool>& safe, bool unstyled) {
  if (texts.size() != 1 && texts.size() != 2)
    return vorn::err(std::string("--diff needs two files to compare, or one patch"));
  namespace sn = vorn_ext::sanitize;
  std::vector<std::string> shown_names;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string name = i < names.size() ? names[i] : std::string();
    shown_names.push_back(sanitize ? sn::sanitize_terminal_controls(name) : name);
  }
  if (texts.size() == 1)
    if (std::optional<std::string> plain = colours_dropped(texts[0])) texts[0] = std::move(*plain);
  if (texts.size() == 2 && (binary(texts[0]) || binary(texts[1])))
    return binary_texts(shown_names[0], shown_names[1], texts[0] == texts[1], threshold);
  // An escape is a control character: with `sanitize`, a text without any
  // has no escape to look for.
  bool controls[2] = {false, false};
  for (std::size_t i = 0; i < texts.size(); ++i)
    controls[i] = sanitize && !(i < safe.size() && safe[i]) && sn::has_terminal_controls(texts[i]);
  auto has_escape = [&](std::size_t i) {
    return (!sanitize || controls[i]) && texts[i].find('\x1b') != std::string::npos;
  };
  const bool ansi = texts.size() == 2 && (has_escape(0) || has_escape(1));
  // ANSI texts are made inert line by line as they are read (inert_ansi_view);
  // a text is copied only when it has something to make inert.
  // A patch keeps its carriage returns (one inside a line is part of it):
  // those that end lines go before its text is made inert, the others are
  // shown there, each within its line.
  if (texts.size() == 1 && controls[0]) texts[0] = line_end_returns_dropped(std::move(texts[0]));
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (!ansi && controls[i]) texts[i] = sn::sanitize_terminal_controls(texts[i]);
  if (texts.size() == 1) return patch_view(options, shown_names[0], std::move(texts[0]), unstyled);
  // Texts made inert hold no escape, and the others were looked at for one.
  return two_texts(options, shown_names[0], shown_names[1], std::move(texts[0]), std::move(texts[1]), threshold, ansi,
                   sanitize && ansi, unstyled);
}

}  // namespace tools
}  // namespace vorn_cli
