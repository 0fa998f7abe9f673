#include "vorn_ext/diff/source.h"

#include "vorn/syntax.h"
#include "vorn_ext/diff/engine.h"
#include "vorn_ext/diff/view.h"

namespace vorn_ext::diff {

namespace {

std::string_view without_terminator(std::string_view piece) {
  if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
  if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
  return piece;
}

// A token style without its background: the definition up to " on ", none
// for a background alone.
vorn::Style foreground_only(const vorn::Style& style) {
  std::string def = style.definition();
  if (const std::size_t on = def.find(" on "); on != std::string::npos) {
    def.resize(on);
  } else if (def.size() >= 3 && def.compare(0, 3, "on ") == 0) {
    return vorn::Style();
  }
  return vorn::Style::parse_or_null(def);
}

}  // namespace

SourceDiff& SourceDiff::paths(std::string old_path, std::string new_path) {
  old_path_ = std::move(old_path);
  new_path_ = std::move(new_path);
  return *this;
}

SourceDiff& SourceDiff::language(std::string name) {
  language_ = std::move(name);
  return *this;
}

SourceDiff& SourceDiff::hyperlinker(diagnostic::hyperlink::Hyperlinker h) {
  hyperlinker_ = std::move(h);
  return *this;
}

std::string language_for_path(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(dot + 1));
}

std::vector<vorn::Text> highlight_lines(std::string_view text, const std::optional<std::string>& language,
                                        const vorn::Console* console) {
  const std::vector<std::string> pieces = split_lines(text);
  std::vector<vorn::Text> lines;
  if (!language) {
    lines.reserve(pieces.size());
    for (const std::string& p : pieces) lines.emplace_back(without_terminator(p));
    return lines;
  }
  const vorn::syntax::Syntax syntax(std::string(text), *language);
  const vorn::Text highlighted = console ? syntax.highlight_for(*console) : syntax.highlight();
  vorn::Text rebuilt(highlighted.plain());
  for (const vorn::Span& span : highlighted.spans()) {
    const vorn::Style* s = span.style.as_style();
    if (!s) continue;
    const vorn::Style kept = foreground_only(*s);
    if (!kept.is_null()) rebuilt.stylize(kept, span.start, span.end);
  }
  lines = text_lines(rebuilt);
  lines.resize(pieces.size());
  return lines;
}

DiffView SourceDiff::view() const { return view_with(nullptr); }

DiffView SourceDiff::view_with(const vorn::Console* console) const {
  std::optional<std::string> lang = language_;
  if (!lang && new_path_) lang = language_for_path(*new_path_);
  if (!lang && old_path_) lang = language_for_path(*old_path_);
  std::vector<vorn::Text> old_lines = highlight_lines(old_, lang, console);
  std::vector<vorn::Text> new_lines = highlight_lines(new_, lang, console);
  DiffView v = DiffView::from_parts(std::move(old_lines), std::move(new_lines), split_lines(old_), split_lines(new_),
                                    false);
  v.context = context;
  v.layout = layout;
  v.line_numbers = line_numbers;
  v.wrap = wrap;
  if (old_path_ && new_path_ && hyperlinker_) {
    v.line_link = std::make_shared<const LineLink>(
        [o = *old_path_, n = *new_path_, h = *hyperlinker_](Side side, std::size_t line) {
          return h.file_url(side == Side::Old ? o : n, line, std::nullopt);
        });
  }
  if (titles && old_path_ && new_path_) v.titles(*old_path_, *new_path_);
  return v;
}

std::vector<vorn::Segment> SourceDiff::vorn_render(const vorn::Console& console,
                                                   const vorn::ConsoleOptions& options) const {
  return view_with(&console).vorn_render(console, options);
}

vorn::Measurement SourceDiff::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  return view_with(&console).measure(console, options);
}

}  // namespace vorn_ext::diff
