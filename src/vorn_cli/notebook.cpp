#include "vorn_cli/notebook.h"

#include <fmt/format.h>

#include "vorn/ansi.h"
#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/lines.h"
#include "vorn/markdown.h"
#include "vorn/panel.h"
#include "vorn/style.h"
#include "vorn/syntax.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/json_lines.h"
#include "vorn_cli/options.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/values.h"
#include "vorn_ext/sanitize.h"

namespace vorn_cli {

namespace {

using vorn::json::Node;

const Node* member(const Node& object, std::string_view key) {
  if (object.kind() != Node::Kind::Object) return nullptr;
  for (const auto& [k, v] : object.members())
    if (k == key) return &v;
  return nullptr;
}

const Node* path(const Node& root, std::initializer_list<std::string_view> keys) {
  const Node* n = &root;
  for (std::string_view k : keys)
    if (!(n = member(*n, k))) return nullptr;
  return n;
}

// A string, or the string elements of an array joined with `separator`.
std::string text_field(const Node* field, std::string_view separator = "") {
  if (!field) return {};
  if (field->kind() == Node::Kind::String) return shown_string(field->text());
  std::string out;
  if (field->kind() != Node::Kind::Array) return out;
  bool first = true;
  for (const Node& e : field->elements()) {
    if (e.kind() != Node::Kind::String) continue;
    if (!first) out += separator;
    out += e.text();
    first = false;
  }
  return shown_string(std::move(out));
}

std::string string_of(const Node* n) { return n && n->kind() == Node::Kind::String ? n->text() : std::string(); }

// The count of a label: a non-zero integer of the signed 64-bit range.
std::optional<long long> label_count(const Node* n) {
  if (!n || n->kind() != Node::Kind::Number) return std::nullopt;
  const std::string& t = n->text();
  if (t.find_first_of(".eE") != std::string::npos) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno || *end || v == 0) return std::nullopt;
  return v;
}

void append_styled(vorn::Text& text, std::string_view piece, std::string_view style) {
  vorn::VornResult<vorn::Style> parsed = vorn::Style::parse(style);
  if (parsed) text.append(piece, vorn::StyleType(*parsed));
  else text.append(piece);
}

vorn::Text io_label(std::string_view name, std::string_view name_style, std::string_view number_style,
                    std::optional<long long> count) {
  vorn::Text label;
  append_styled(label, fmt::format("{}[", name), name_style);
  append_styled(label, count ? std::to_string(*count) : std::string(" "), number_style);
  append_styled(label, "]:", name_style);
  return label;
}

std::unique_ptr<vorn::Renderable> text_child(vorn::Text text) {
  return std::make_unique<vorn::TextRenderable>(std::move(text));
}

// A text of the document as shown: its controls visible when sanitising.
std::string clean(std::string text, bool sanitize) {
  return sanitize && vorn_ext::sanitize::has_terminal_controls(text)
             ? vorn_ext::sanitize::sanitize_terminal_controls(text)
             : text;
}

const Node::Array* cells_of(const Node& document) {
  const Node* cells = member(document, "cells");
  return cells && cells->kind() == Node::Kind::Array ? &cells->elements() : nullptr;
}

// The renderables of one cell, after a blank line when `gap` (set for the
// next cell: a cell or output that ends in a stream is followed by none).
void cell_children(const Node& cell, const Notebook::Settings& settings, bool& gap,
                   std::vector<std::unique_ptr<vorn::Renderable>>& children) {
  const bool sanitize = settings.sanitize;
  if (gap) children.push_back(text_child(vorn::Text()));
  if (const Node* count = member(cell, "execution_count"))
    children.push_back(text_child(io_label("In", "green", "#66ff00", label_count(count))));
  // A cell's source is text as a file holds it: its line endings, "\r\n" or
  // a lone "\r" as Windows and old Mac editors leave them, end lines, as
  // they do in a file read from disk; they are not controls to show.
  const std::string code = clean(normalize_newlines(text_field(member(cell, "source"))), sanitize);
  const std::string type = string_of(member(cell, "cell_type"));
  if (type == "markdown") {
    children.push_back(
        std::make_unique<vorn::markdown::Markdown>(vorn::markdown::Markdown(code).hyperlinks(settings.hyperlinks)));
  } else if (type == "code") {
    // The one failure, a line range, is refused before anything is drawn.
    if (auto view = source_syntax(settings.source, code, settings.language)) {
      auto panel = std::make_unique<vorn::Panel>(std::move(view).value());
      panel->border_style = vorn::StyleType(*vorn::Style::parse("dim"));
      children.push_back(std::move(panel));
    }
  } else {
    children.push_back(text_child(vorn::Text(code)));
  }
  gap = true;
  const Node* outputs = member(cell, "outputs");
  if (!outputs || outputs->kind() != Node::Kind::Array) return;
  for (const Node& output : outputs->elements()) {
    const std::string kind = string_of(member(output, "output_type"));
    if (kind == "error") {
      std::string trace = text_field(member(output, "traceback"), "\n");
      while (!trace.empty() && std::isspace(static_cast<unsigned char>(trace.back()))) trace.pop_back();
      children.push_back(text_child(notebook_ansi(trace, sanitize)));
      gap = true;
    } else if (kind == "stream") {
      children.push_back(text_child(notebook_ansi(text_field(member(output, "text")), sanitize)));
      gap = false;
    } else if (kind == "execute_result") {
      vorn::Text result = io_label("Out", "red", "#ee4b2b", label_count(member(output, "execution_count")));
      result.append("\n");
      result.append_text(notebook_ansi(text_field(path(output, {"data", "text/plain"})), sanitize));
      children.push_back(text_child(std::move(result)));
      gap = true;
    }
  }
}

}  // namespace

void Notebook::for_each_child(const std::function<void(const vorn::Renderable&)>& visit) const {
  const Node::Array* cells = cells_of(document_);
  if (!cells) return;
  bool gap = true;
  std::vector<std::unique_ptr<vorn::Renderable>> children;
  for (const Node& cell : *cells) {
    children.clear();
    cell_children(cell, settings_, gap, children);
    for (const auto& child : children) visit(*child);
  }
}

std::vector<vorn::Segment> Notebook::vorn_render(const vorn::Console& console,
                                                 const vorn::ConsoleOptions& options) const {
  vorn::ConsoleOptions o = options;
  if (settings_.justify) o.justify = *settings_.justify;
  std::vector<vorn::Segment> out;
  for_each_child([&](const vorn::Renderable& child) {
    std::vector<vorn::Segment> segments = child.vorn_render(console, o);
    if (segments.empty()) return;
    for (vorn::Segment& s : segments) out.push_back(std::move(s));
    out.push_back(vorn::Segment::line());
  });
  if (!out.empty()) out.pop_back();
  return out;
}

namespace {

// Hands a child's drawing on as the child makes it. The line that parts it from
// the drawing before goes out only once the child writes something, so that a
// child drawing nothing is left out with its separator, as when drawn whole.
class ChildSink final : public vorn::SegmentSink {
 public:
  ChildSink(vorn::SegmentSink& out, bool& first) : out_(out), first_(first) {}

  void write(std::span<vorn::Segment> segments) override {
    if (segments.empty()) return;
    begin();
    out_.write(segments);
  }
  void write_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                  std::size_t cells) override {
    if (!newline && runs.empty()) return;
    begin();
    out_.write_runs(newline, text, runs, cells);
  }
  void write_inert_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                        std::size_t cells) override {
    if (!newline && runs.empty()) return;
    begin();
    out_.write_inert_runs(newline, text, runs, cells);
  }

 private:
  void begin() {
    if (started_) return;
    started_ = true;
    if (!first_) {
      vorn::Segment line = vorn::Segment::line();
      out_.write(std::span<vorn::Segment>(&line, 1));
    }
    first_ = false;
  }

  vorn::SegmentSink& out_;
  bool& first_;
  bool started_ = false;
};

}  // namespace

void Notebook::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                  vorn::SegmentSink& sink) const {
  vorn::ConsoleOptions o = options;
  if (settings_.justify) o.justify = *settings_.justify;
  bool first = true;
  for_each_child([&](const vorn::Renderable& child) {
    ChildSink part(sink, first);
    child.vorn_render_stream(console, o, part);
  });
}

vorn::Measurement Notebook::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  vorn::Measurement m{0, 0};
  for_each_child([&](const vorn::Renderable& child) {
    const vorn::Measurement c = child.measure(console, options);
    m.minimum = std::max(m.minimum, c.minimum);
    m.maximum = std::max(m.maximum, c.maximum);
  });
  return m;
}

vorn::Text notebook_ansi(std::string_view text, bool sanitize) {
  std::string kept;
  if (sanitize) {
    kept = controls::keep_colors(text, true);
    text = kept;
  }
  // Each line is decoded into the joined text as it is read, holding no text per line.
  vorn::AnsiDecoder decoder;
  vorn::Text joined;
  std::size_t start = 0;
  while (start < text.size()) {
    if (start) joined.append("\n");
    joined.append_text(decoder.decode_line(vorn::next_line(text, start)));
  }
  return joined;
}

vorn::Result<std::unique_ptr<Notebook>, std::string> build_ipynb(Node document, bool hyperlinks,
                                                                 std::optional<vorn::Justify> justify,
                                                                 const SourceOptions& source, bool sanitize) {
  std::string language = "python";
  if (const Node* l = path(document, {"metadata", "kernelspec", "language"}); l && l->kind() == Node::Kind::String)
    language = clean(l->text(), sanitize);
  else if (const Node* n = path(document, {"metadata", "language_info", "name"}); n && n->kind() == Node::Kind::String)
    language = clean(n->text(), sanitize);
  // A line range that cannot be (--head with --tail) is refused at the first
  // code cell, before anything is drawn.
  if (source.head && source.tail)
    if (const Node::Array* cells = cells_of(document))
      for (const Node& cell : *cells)
        if (string_of(member(cell, "cell_type")) == "code") {
          auto view = source_syntax(source, std::string(), language);
          if (!view) return vorn::err(std::move(view).error());
          break;
        }
  Notebook::Settings settings{hyperlinks, source, sanitize, std::move(language), justify};
  return std::make_unique<Notebook>(std::move(document), std::move(settings));
}

}  // namespace vorn_cli
