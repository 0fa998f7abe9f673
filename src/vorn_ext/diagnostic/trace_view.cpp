#include "vorn_ext/diagnostic/trace_view.h"

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/text_render.h"
#include "vorn/theme.h"
#include "vorn_ext/diagnostic/stacktrace.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::diagnostic {

namespace {

using sanitize::sanitize_terminal_controls;

vorn::Style trace_theme_style(const vorn::Console& console, std::string_view name, std::string_view fallback) {
  if (const vorn::Style* s = console.theme().get(name)) return *s;
  vorn::VornResult<vorn::Style> parsed = vorn::Style::parse(fallback);
  return parsed ? *parsed : vorn::Style();
}

struct TraceStyles {
  vorn::Style library, function, location, error, bridge;
  explicit TraceStyles(const vorn::Console& c)
      : library(trace_theme_style(c, "stacktrace.library", "dim")),
        function(trace_theme_style(c, "stacktrace.function", "green")),
        location(trace_theme_style(c, "stacktrace.location", "magenta")),
        error(trace_theme_style(c, "stacktrace.error", "bold red")),
        bridge(trace_theme_style(c, "stacktrace.bridge", "italic dim")) {}
};

// Appends `s`; an empty style adds no span.
void put_piece(vorn::Text& text, std::string_view s, const vorn::Style* style = nullptr) {
  if (style && !style->is_null()) text.append(s, vorn::StyleType(*style));
  else text.append(s);
}

void put_inert_piece(vorn::Text& text, std::string_view s, const vorn::Style* style = nullptr) {
  if (sanitize::has_terminal_controls(s)) put_piece(text, sanitize_terminal_controls(s), style);
  else put_piece(text, s, style);
}

void flush_hidden(vorn::Text& text, std::size_t& hidden, const TraceStyles& st) {
  if (hidden == 0) return;
  put_piece(text, fmt::format("  … {} library {}\n", hidden, hidden == 1 ? "frame" : "frames"), &st.library);
  hidden = 0;
}

void draw_frame(vorn::Text& text, const Frame& f, const TraceStyles& st, const LocationDrawer& locations) {
  const vorn::Style* frame_style = f.library ? &st.library : nullptr;
  put_piece(text, "  ");
  auto elided = std::find_if(f.metadata.begin(), f.metadata.end(), [](const auto& kv) { return kv.first == "elided"; });
  if (elided != f.metadata.end()) put_inert_piece(text, elided->second, &st.library);
  else put_inert_piece(text, f.function ? std::string_view(*f.function) : "<unknown>", frame_style ? frame_style : &st.function);
  put_piece(text, "\n");
  if (f.path) {
    put_piece(text, "    at ", frame_style);
    text.append_text(locations(*f.path, f.line, f.column, frame_style ? *frame_style : st.location));
    put_piece(text, "\n");
  }
  if (f.source) put_inert_piece(text, fmt::format("      {}\n", *f.source), frame_style);
}

}  // namespace

vorn::Text plain_location(std::string_view path, std::optional<std::uint64_t> line,
                          std::optional<std::uint64_t> column, const vorn::Style& style) {
  std::string label(path);
  if (line) {
    label += fmt::format(":{}", *line);
    if (column) label += fmt::format(":{}", *column);
  }
  return vorn::Text::styled(sanitize_terminal_controls(label), vorn::StyleType(style));
}

vorn::Text trace_text(const StackTrace& trace, const vorn::Console& console, bool show_library,
                      const LocationDrawer& locations) {
  const LocationDrawer& draw_location = locations ? locations : LocationDrawer(&plain_location);
  const TraceStyles st(console);
  std::vector<const StackTrace*> chain;
  std::uint64_t beyond = 0;
  for (const StackTrace* t = &trace; t; t = t->cause.get()) {
    if (chain.size() <= MAX_TRACE_CAUSES) chain.push_back(t);
    else ++beyond;
  }
  const std::uint64_t last_omitted = chain.back()->omitted_causes;
  const std::uint64_t omitted = beyond > UINT64_MAX - last_omitted ? UINT64_MAX : beyond + last_omitted;

  vorn::Text text;
  if (omitted > 0)
    put_piece(text, fmt::format("… {} more {}\n\n", omitted, omitted == 1 ? "cause" : "causes"), &st.library);
  for (std::size_t i = chain.size(); i-- > 0;) {
    const StackTrace& t = *chain[i];
    std::size_t hidden = 0;
    for (const Frame& f : t.frames) {
      if (f.library && !show_library) {
        ++hidden;
        continue;
      }
      flush_hidden(text, hidden, st);
      draw_frame(text, f, st, draw_location);
    }
    flush_hidden(text, hidden, st);
    put_inert_piece(text, t.kind ? std::string_view(*t.kind) : "error", &st.error);
    if (t.message) {
      put_piece(text, ": ");
      put_inert_piece(text, *t.message);
    }
    if (t.location && t.location->path) {
      put_piece(text, "\n  at ");
      text.append_text(draw_location(*t.location->path, t.location->line, t.location->column, st.location));
    }
    if (i > 0) {
      put_piece(text, "\n");
      put_piece(text,
          chain[i - 1]->cause_kind == CauseKind::DuringHandling
              ? "The error below happened while handling the error above:"
              : "The error above caused the following error:",
          &st.bridge);
      put_piece(text, "\n\n");
    }
  }
  return text;
}

std::vector<vorn::Segment> StackTraceView::vorn_render(const vorn::Console& console,
                                                       const vorn::ConsoleOptions& options) const {
  return vorn::text_render::render(trace_text(*trace_, console, show_library_, locations_), console, options);
}

void StackTraceView::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                        vorn::SegmentSink& sink) const {
  vorn::text_render::render_stream(trace_text(*trace_, console, show_library_, locations_), console, options, sink);
}

vorn::Measurement StackTraceView::measure(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  return vorn::Measurement{options.max_width, options.max_width};
}

}  // namespace vorn_ext::diagnostic
