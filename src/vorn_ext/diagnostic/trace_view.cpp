/*
 * Turns a stack trace and its causes into one styled Text, which the view's render methods then
 * hand to the text renderer. trace_text resolves the styles once and passes a single TraceWriter
 * down through draw_chain, draw_trace and draw_frame. Held exceptions lead from draw_trace back
 * into draw_chain through draw_held, so a member or suppressed exception is drawn with its own
 * causes. The writer's indentation and line-start flag are shared by that whole recursion, so text
 * has to go through its methods in printed order.
 */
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

// A theme entry wins over the fallback. A fallback that does not parse gives a default Style
// instead of an error, so drawing goes on unstyled.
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

// Builds the view's text, every line after a line feed starting with the
// current indentation (members and suppressed exceptions are drawn further
// in than the exception that holds them).
struct TraceWriter {
  // Borrowed from trace_text, which must keep the Text alive while the writer is in use.
  vorn::Text& text;
  std::string indent;
  bool line_start = true;

  void piece(std::string_view s, const vorn::Style* style) {
    if (s.empty()) return;
    if (style && !style->is_null()) text.append(s, vorn::StyleType(*style));
    else text.append(s);
  }
  // Appends `s`; an empty style adds no span.
  void put(std::string_view s, const vorn::Style* style = nullptr) {
    // Even without indentation line_start has to be tracked: draw_held ends its label line here
    // and then sets an indentation, which the next piece must receive.
    if (indent.empty()) {
      piece(s, style);
      if (!s.empty()) line_start = s.back() == '\n';
      return;
    }
    while (!s.empty()) {
      const std::size_t nl = s.find('\n');
      const std::string_view line = s.substr(0, nl);
      // Indentation is written only once a line has content, so blank lines stay empty. With four
      // columns, "a\n\nb" becomes "    a\n\n    b". Text put in several pieces on one line is
      // indented once.
      if (!line.empty() && line_start) piece(indent, nullptr);
      if (!line.empty()) line_start = false;
      piece(line, style);
      if (nl == std::string_view::npos) break;
      piece("\n", style);
      line_start = true;
      s.remove_prefix(nl + 1);
    }
  }
  void put_inert(std::string_view s, const vorn::Style* style = nullptr) {
    if (sanitize::has_terminal_controls(s)) put(sanitize_terminal_controls(s), style);
    else put(s, style);
  }
  // Takes a drawer's finished Text whole, as part of one line: indentation can go before it but
  // not inside it.
  void put_text(const vorn::Text& t) {
    if (line_start && !t.plain().empty()) piece(indent, nullptr);
    if (!t.plain().empty()) line_start = false;
    text.append_text(t);
  }
};

// Members and suppressed exceptions nest no deeper than this in the view.
constexpr std::size_t MAX_VIEW_DEPTH = 64;

// Ends a run of collapsed frames and resets the caller's counter, so the next run counts from
// zero. With no run open it writes nothing, which lets draw_trace call it before each drawn frame.
void flush_hidden(TraceWriter& w, std::size_t& hidden, const TraceStyles& st) {
  if (hidden == 0) return;
  w.put(fmt::format("  … {} library {}\n", hidden, hidden == 1 ? "frame" : "frames"), &st.library);
  hidden = 0;
}

void draw_frame(TraceWriter& w, const Frame& f, const TraceStyles& st, const LocationDrawer& locations) {
  const vorn::Style* frame_style = f.library ? &st.library : nullptr;
  w.put("  ");
  // An "elided" metadata entry takes the place of the function name and is drawn in the library
  // style, even on a frame not marked as library.
  auto elided = std::find_if(f.metadata.begin(), f.metadata.end(), [](const auto& kv) { return kv.first == "elided"; });
  if (elided != f.metadata.end()) w.put_inert(elided->second, &st.library);
  else w.put_inert(f.function ? std::string_view(*f.function) : "<unknown>", frame_style ? frame_style : &st.function);
  w.put("\n");
  if (f.path) {
    w.put("    at ", frame_style);
    w.put_text(locations(*f.path, f.line, f.column, frame_style ? *frame_style : st.location));
    w.put("\n");
  }
  if (f.source) w.put_inert(fmt::format("      {}\n", *f.source), frame_style);
}

// Declared ahead because the drawing is mutually recursive: draw_held calls draw_chain, which
// reaches draw_held again through draw_trace.
void draw_chain(TraceWriter& w, const StackTrace& head, const TraceStyles& st, bool show_library,
                const LocationDrawer& locations, std::size_t depth);

// One exception held by another (a member of a group, a suppressed one):
// its label line, then its chain drawn four columns further in.
void draw_held(TraceWriter& w, std::string_view label, const StackTrace& held, const TraceStyles& st,
               bool show_library, const LocationDrawer& locations, std::size_t depth) {
  w.put("\n");
  w.put("  ");
  w.put(label, &st.bridge);
  w.put("\n");
  // The indentation grows after the label line, leaving the label at the holder's level. Cutting
  // back to the saved length undoes just this level: a chain held two levels deep is drawn at
  // eight columns, and its holder resumes at four.
  const std::size_t outer = w.indent.size();
  w.indent.append("    ");
  draw_chain(w, held, st, show_library, locations, depth + 1);
  w.indent.resize(outer);
}

void draw_trace(TraceWriter& w, const StackTrace& t, const TraceStyles& st, bool show_library,
                const LocationDrawer& locations, std::size_t depth) {
  std::size_t hidden = 0;
  for (const Frame& f : t.frames) {
    if (f.library && !show_library) {
      ++hidden;
      continue;
    }
    flush_hidden(w, hidden, st);
    draw_frame(w, f, st, locations);
  }
  // A run that reaches the last frame has no drawn frame after it to flush it. Frames library,
  // library, own, library give "2 library frames", the own frame, then "1 library frame".
  flush_hidden(w, hidden, st);
  w.put_inert(t.kind ? std::string_view(*t.kind) : "error", &st.error);
  if (t.message) {
    w.put(": ");
    w.put_inert(*t.message);
  }
  if (t.location && t.location->path) {
    w.put("\n  at ");
    w.put_text(locations(*t.location->path, t.location->line, t.location->column, st.location));
  }
  if (t.thread) {
    w.put("\n  in thread ");
    w.put_inert(fmt::format("'{}'", *t.thread), &st.location);
  }
  // Depth counts holding, not causes: draw_held adds one, while a cause keeps the depth of its
  // chain. A trace at depth 64 still shows its frames and error line, but nothing it holds, which
  // bounds the recursion.
  if (depth >= MAX_VIEW_DEPTH) return;
  for (std::size_t k = 0; k < t.members.size(); ++k)
    draw_held(w, fmt::format("Member {}:", k + 1), t.members[k], st, show_library, locations, depth);
  for (const StackTrace& s : t.suppressed) draw_held(w, "Suppressed:", s, st, show_library, locations, depth);
}

void draw_chain(TraceWriter& w, const StackTrace& head, const TraceStyles& st, bool show_library,
                const LocationDrawer& locations, std::size_t depth) {
  std::vector<const StackTrace*> chain;
  std::uint64_t beyond = 0;
  for (const StackTrace* t = &head; t; t = t->cause.get()) {
    // Tests the size before adding, so the head and up to MAX_TRACE_CAUSES causes are kept. Later
    // ones are only counted.
    if (chain.size() <= MAX_TRACE_CAUSES) chain.push_back(t);
    else ++beyond;
  }
  const std::uint64_t last_omitted = chain.back()->omitted_causes;
  // Adds the causes cut here to those already dropped before the view, stopping at the largest
  // value instead of wrapping round: 2 and 3 give "… 5 more causes".
  const std::uint64_t omitted = beyond > UINT64_MAX - last_omitted ? UINT64_MAX : beyond + last_omitted;

  if (omitted > 0) w.put(fmt::format("… {} more {}\n\n", omitted, omitted == 1 ? "cause" : "causes"), &st.library);
  for (std::size_t i = chain.size(); i-- > 0;) {
    draw_trace(w, *chain[i], st, show_library, locations, depth);
    if (i == 0) break;
    // The link is stored on the trace that was caused, not on its cause. For a head with one
    // cause, the cause is drawn at i = 1 and the sentence after it comes from chain[0], the head.
    const CauseKind link = chain[i - 1]->cause_kind;
    w.put("\n");
    if (link == CauseKind::Separate) {
      // Two traces the runtime printed apart: apart here too, with no
      // sentence relating them.
      w.put("\n");
      continue;
    }
    w.put(link == CauseKind::DuringHandling ? "The error below happened while handling the error above:"
                                            : "The error above caused the following error:",
          &st.bridge);
    w.put("\n\n");
  }
}

}  // namespace

// Controls are removed from the finished label, so the path is covered here and callers pass it
// raw.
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
  // Calling an empty std::function would throw std::bad_function_call, so plain_location stands
  // in. Either branch yields a temporary, which the reference keeps alive until the function
  // returns.
  const LocationDrawer& draw_location = locations ? locations : LocationDrawer(&plain_location);
  const TraceStyles st(console);
  vorn::Text text;
  TraceWriter w{text, {}};
  draw_chain(w, trace, st, show_library, draw_location, 0);
  return text;
}

// The text is built anew on each call and not cached, so the borrowed trace must still be alive
// whenever the view is rendered.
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
