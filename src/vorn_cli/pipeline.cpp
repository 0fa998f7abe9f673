#include "vorn_cli/batch.h"
#include "vorn_cli/pipeline.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "vorn/ansi.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/json_render.h"
#include "vorn/json_source.h"
#include "vorn/markdown.h"
#include "vorn/markup.h"
#include "vorn/padding.h"
#include "vorn/rule.h"
#include "vorn/syntax.h"
#include "vorn/syntax/grammar_adapter.h"
#include "vorn/syntax/unstyled.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/threads.h"
#include "vorn/utf8_text.h"
#include "vorn/utf8.h"
#include "vorn/varint.h"
#include "vorn_cli/args.h"
#include "vorn_cli/batch_support.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/csv.h"
#include "vorn_cli/decorate.h"
#include "vorn_cli/parser.h"
#include "vorn_cli/demo.h"
#include "vorn/syntax/file_language.h"
#include "vorn_cli/family.h"
#include "vorn_cli/image_mode.h"
#include "vorn_cli/inspect_build.h"
#include "vorn_cli/json_lines.h"
#include "vorn_cli/marked_text.h"
#include "vorn_cli/micro/drawing.h"
#include "vorn_cli/output.h"
#include "vorn_cli/missing.h"
#include "vorn_cli/notebook.h"
#include "vorn_cli/printed_markup.h"
#include "vorn_cli/render_target.h"
#include "vorn_cli/report.h"
#include "vorn_cli/run_theme.h"
#include "vorn_cli/text_diff.h"
#include "vorn_cli/text_source.h"
#include "vorn_cli/values.h"
#include "vorn_cli/sources.h"
#include "vorn_cli/viewer_modes.h"
#include "vorn_cli/viewers.h"
#include "vorn_cli/watch_capture.h"
#include "vorn_diagram/dot.h"
#include "vorn_ext/data/format.h"
#include "vorn_ext/diagnostic/diagnostic.h"
#include "vorn_ext/encoding.h"
#include "vorn_ext/rst/render.h"
#include "vorn_ext/sanitize.h"
#include "vorn_ext/transform.h"
#include "vorn_mermaid/mermaid.h"
#include "vorn_micro/markup.h"

namespace vorn_cli {

namespace {

// Spans in order, each starting no earlier than the last one ended, kept as
// the gap before each, its length and which of the styles met it has, a few
// bytes each; the last one is held whole, so that it can still grow. Each
// style is kept once, however many spans have it, and the spans made of them
// share its parts.
class CompactSpans {
 public:
  // Adds the span [start, end) of `style`.
  void push(std::size_t start, std::size_t end, const vorn::Style& style) { push(start, end, style_index(style)); }
  // The same with the style's number (from style_index).
  void push(std::size_t start, std::size_t end, std::uint32_t style) {
    flush();
    last_ = Last{start, end, style};
  }
  // Grows the last span to `end` when it ends at `at` and has `style`.
  bool runs_on(std::size_t at, const vorn::Style& style, std::size_t end) {
    if (!last_ || last_->start >= last_->end || last_->end != at || !(styles_[last_->style] == style)) return false;
    last_->end = end;
    return true;
  }
  // The same with the style's number: styles are kept once, so equal
  // styles have one number.
  bool runs_on(std::size_t at, std::uint32_t style, std::size_t end) {
    if (!last_ || last_->start >= last_->end || last_->end != at || last_->style != style) return false;
    last_->end = end;
    return true;
  }
  std::vector<vorn::Span> take() && {
    flush();
    std::vector<vorn::Span> spans;
    spans.reserve(count_);
    each([&](std::size_t start, std::size_t end, const vorn::Style& style) {
      spans.push_back(vorn::Span{start, end, vorn::StyleType(style)});
    });
    return spans;
  }
  // The number of `style` among the styles kept, kept anew when it is new.
  std::uint32_t number(const vorn::Style& style) { return style_index(style); }
  // The text of `plain` (which has no control codes) with these spans laid
  // as Text::append lays them: each span's bytes appended in its style, the
  // bytes between them unstyled, in room made for every span at once.
  vorn::Text appended(std::string_view plain) && {
    flush();
    vorn::Text text;
    text.reserve_spans(count_);
    std::size_t at = 0;
    each([&](std::size_t start, std::size_t end, const vorn::Style& style) {
      text.append(plain.substr(at, start - at));
      text.append(plain.substr(start, end - start), vorn::StyleType(style));
      at = end;
    });
    text.append(plain.substr(at));
    return text;
  }

 private:
  struct Last {
    std::size_t start, end;
    std::uint32_t style;
  };
  static constexpr std::uint32_t EMPTY = UINT32_MAX;

  template <typename Each>
  void each(Each&& span) const {
    std::size_t end = 0;
    for (std::size_t at = 0; at < bytes_.size();) {
      const std::size_t start = end + take_number(at);
      end = start + take_number(at);
      span(start, end, styles_[take_number(at)]);
    }
  }
  void put_number(std::size_t n) { vorn::varint::put(bytes_, n); }
  std::size_t take_number(std::size_t& at) const { return vorn::varint::take(bytes_, at); }
  void flush() {
    if (!last_) return;
    put_number(last_->start - end_);
    put_number(last_->end - last_->start);
    put_number(last_->style);
    end_ = last_->end;
    ++count_;
    last_.reset();
  }
  // The style's place among those met: one of the last few met is found at
  // once, any other through the table of them all, and a new one is kept.
  std::uint32_t style_index(const vorn::Style& style) {
    // The one after the last found is looked at first, as styles in turn
    // come, then the last found; while there have been no more than the
    // last few, one not among them is new.
    const std::size_t n = recent_.size();
    const bool few = styles_.size() <= n;
    for (std::size_t i = 0; i < (few ? n : 2); ++i) {
      const std::size_t r = few ? (after_ + i) % n : (after_ + n - i) % n;
      if (recent_[r] != EMPTY && styles_[recent_[r]] == style) {
        after_ = (r + 1) % recent_.size();
        return recent_[r];
      }
    }
    std::uint32_t found = styles_.size() > recent_.size() ? table_find(style) : EMPTY;
    if (found == EMPTY) {
      found = static_cast<std::uint32_t>(styles_.size());
      styles_.push_back(style);
      table_add(found);
    }
    recent_[next_recent_] = found;
    next_recent_ = (next_recent_ + 1) % recent_.size();
    return found;
  }
  // The table: open addressing over style numbers, at most half full. A
  // style is looked for, and placed, within a few slots of its own: one
  // that is not (styles made to share a hash) is kept anew, which draws the
  // same, so that a text of such styles still costs a few looks a span.
  static constexpr std::size_t PROBES = 32;
  // A style's hash with its bits spread over the low ones that pick a slot
  // (neighbouring colours hash to neighbouring values).
  static std::size_t slot_hash(const vorn::Style& style) {
    std::uint64_t h = style.hash();
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
  }
  std::uint32_t table_find(const vorn::Style& style) const {
    if (table_.empty()) return EMPTY;
    const std::size_t mask = table_.size() - 1;
    std::size_t slot = slot_hash(style) & mask;
    for (std::size_t i = 0; i < PROBES; ++i, slot = (slot + 1) & mask) {
      const std::uint32_t k = table_[slot];
      if (k == EMPTY || styles_[k] == style) return k;
    }
    return EMPTY;
  }
  void table_add(std::uint32_t number) {
    if ((static_cast<std::size_t>(number) + 1) * 2 > table_.size()) {
      table_.assign(std::max<std::size_t>(16, table_.size() * 2), EMPTY);
      for (std::uint32_t k = 0; k < number; ++k) table_place(k);
    }
    table_place(number);
  }
  void table_place(std::uint32_t number) {
    const std::size_t mask = table_.size() - 1;
    std::size_t slot = slot_hash(styles_[number]) & mask;
    for (std::size_t i = 0; i < PROBES; ++i, slot = (slot + 1) & mask) {
      if (table_[slot] == EMPTY) {
        table_[slot] = number;
        return;
      }
    }
  }

  std::vector<std::uint8_t> bytes_;
  std::vector<vorn::Style> styles_;
  std::vector<std::uint32_t> table_;
  std::array<std::uint32_t, 8> recent_ = {EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY};
  std::size_t next_recent_ = 0;
  std::size_t after_ = 0;
  std::optional<Last> last_;
  std::size_t end_ = 0;
  std::size_t count_ = 0;
};

// Coloured text decoded as vorn::from_ansi decodes it, but a style that runs
// on from one line into the next is one span over both (the line end
// between them too) rather than a span each line. Lines are drawn apart, so
// the span draws the same segments as the spans of each line would; a text
// of many short lines in one colour holds a few spans rather than one a
// line, each with its whole style. While the text is decoded its spans are
// kept as a few bytes each, their styles kept once each, and become spans
// once their number is known, in one room of the right size; without
// `keep` the text is decoded a run at a time, no line of it made a text of
// its own. With `keep`, only the lines it keeps are taken, as its transform
// keeps them from the whole decoded text (which is then never made); none
// when its search fails.
std::optional<vorn::Text> decode_colours(std::string_view source,
                                         const vorn_ext::transform::KeepLines* keep = nullptr) {
  vorn::AnsiDecoder decoder;
  CompactSpans spans;
  if (!keep) {
    // The plain text, its control codes removed as Text::append removes them.
    vorn::Text plain;
    std::size_t offset = 0;  // where the line being decoded starts
    bool first = true;       // no span of the line yet
    const std::function<void(std::string_view, const vorn::Style*)> run = [&](std::string_view piece,
                                                                              const vorn::Style* style) {
      const std::size_t start = plain.plain().size();
      plain.append(piece);
      if (!style) return;
      const std::size_t end = plain.plain().size();
      if (!(first && start == offset && start < end && offset > 0 && spans.runs_on(offset - 1, *style, end)))
        spans.push(start, end, *style);
      first = false;
    };
    const bool one_line = source.find('\n') == std::string_view::npos;
    for (std::size_t start = 0;;) {
      const std::size_t nl = source.find('\n', start);
      std::string_view piece = source.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
      if (nl != std::string_view::npos && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
      if (start != 0) plain.append("\n");
      offset = plain.plain().size();
      first = true;
      decoder.decode_line_pieces(piece, run);
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
    // One line is the text from_ansi makes of it; the spans of more cross
    // no character, as a decoded line's spans shifted into the text are
    // laid.
    vorn::Text text = one_line ? std::move(spans).appended(plain.plain()) : std::move(plain);
    if (!one_line) text.set_spans(std::move(spans).take());
    text.set_tab_size(8);
    return text;
  }
  // Each line is decoded a run at a time into its plain text and its spans
  // as numbers of styles, then taken into the text when it is kept.
  struct LineSpan {
    std::size_t start, end;
    std::uint32_t style;
  };
  std::string plain;
  vorn::Text line;
  std::vector<LineSpan> line_spans;
  const std::function<void(std::string_view, const vorn::Style*)> run = [&](std::string_view piece,
                                                                            const vorn::Style* style) {
    const std::size_t start = line.plain().size();
    line.append(piece);
    if (style) line_spans.push_back(LineSpan{start, line.plain().size(), spans.number(*style)});
  };
  bool taken = false;  // whether a line has been taken yet
  bool last_line = false;
  bool ends_in_line_feed = false;  // the decoded text
  for (std::size_t start = 0; !last_line;) {
    const std::size_t nl = source.find('\n', start);
    last_line = nl == std::string_view::npos;
    std::string_view piece = source.substr(start, last_line ? std::string_view::npos : nl - start);
    if (!last_line && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    const bool first_line = start == 0;
    start = nl + 1;
    line = vorn::Text();
    line_spans.clear();
    decoder.decode_line_pieces(piece, run);
    // The filter looks at every line but an empty last one.
    if (last_line && line.plain().empty()) {
      ends_in_line_feed = !first_line;
      break;
    }
    const vorn::Result<bool, std::string> kept = keep->keeps(line.plain());
    if (!kept) return std::nullopt;
    if (!*kept) continue;
    if (taken) plain.push_back('\n');
    taken = true;
    const std::size_t offset = plain.size();
    plain.append(line.plain());
    bool first = true;
    for (const LineSpan& span : line_spans) {
      if (!(first && span.start == 0 && span.start < span.end && spans.runs_on(offset - 1, span.style, offset + span.end)))
        spans.push(offset + span.start, offset + span.end, span.style);
      first = false;
    }
  }
  // The kept lines each end in a line feed, but a text that does not end in
  // one does not gain one.
  if (taken && ends_in_line_feed) plain.push_back('\n');
  // The last line and its spans go before the text's spans are made.
  line = vorn::Text();
  std::vector<LineSpan>().swap(line_spans);
  vorn::Text text(std::move(plain));
  text.set_tab_size(8);
  text.set_spans(std::move(spans).take());
  return text;
}

using M = RenderMode;
using vorn_ext::sanitize::sanitize_terminal_controls;

constexpr std::uint64_t VIEW_WINDOW = 8ull * 1024 * 1024;
constexpr std::uint64_t VIEW_NOTEBOOK_WINDOW = 64ull * 1024 * 1024;
constexpr std::size_t VIEW_LINES = 20000;
constexpr std::size_t VIEW_BINARY_WINDOW = 64 * 1024;

// Whether a style drawn can show anywhere: the output has a colour system,
// or it is exported or watched, which keep the styles.
bool styles_shown(const vorn::Console& console, const OutputSettings& output) {
  return console.color_system().has_value() || output.export_html.has_value() || output.export_svg.has_value() ||
         watch::capturing();
}

// Whether links can go out as terminal hyperlinks: the output is styled
// (OSC 8 goes with the styles) or exported, which keeps them. Elsewhere a
// link shows its address after its text, as without --hyperlinks.
bool links_carried(const vorn::Console& console, const OutputSettings& output) {
  return styles_shown(console, output);
}

// Markdown code blocks go unstyled where no style can show: output without a
// colour system, no export, no watched region, and the built-in highlighter
// (with the theme the console would have given the blocks).
void skip_invisible_colouring(const vorn::Console& console, const OutputSettings& output,
                              vorn::markdown::MarkdownOptions& options) {
  if (styles_shown(console, output)) return;
  vorn::syntax::leave_unstyled(console, options.highlighter, options.code_theme);
}

// A read that keeps nothing of the document: the same errors, no tree.
class KeepNothing final : public vorn::json::KeepRule {
 public:
  vorn::json::Keep member(std::size_t, std::string_view) const override { return vorn::json::Keep::None; }
  vorn::json::Keep element(std::size_t, std::size_t) const override { return vorn::json::Keep::None; }
};

// Of the source of a diagnostic of an error on `line` (1-based), the part it
// can show: the row of the error (the last row when the text has fewer) and
// the rows beside it, and the number of the first of them. A row is cut once
// it holds more characters that take a cell or more each than fit in
// `width`: the quoted rows and the marker are cut at the width, so they show
// the same.
struct ShownSource {
  std::string text;
  std::size_t first_line = 1;
};

ShownSource shown_source(std::string_view source, std::size_t line, std::size_t width) {
  std::size_t row = 1, start = 0, before = std::string_view::npos;
  while (row < line) {
    const std::size_t nl = source.find('\n', start);
    if (nl == std::string_view::npos) break;
    before = start;
    start = nl + 1;
    ++row;
  }
  const bool first = before == std::string_view::npos;
  ShownSource shown{std::string(), first ? row : row - 1};
  const std::size_t limit = width + 16;
  std::size_t from = first ? start : before;
  for (std::size_t kept = 0; kept < (first ? 2u : 3u); ++kept) {
    const std::size_t nl = source.find('\n', from);
    const std::size_t end = nl == std::string_view::npos ? source.size() : nl;
    std::size_t cut = end, cells = 0;
    for (std::size_t i = from; i < end;) {
      char32_t c = 0;
      const std::size_t n = vorn::utf8::decode(source, i, c);
      i += n;
      // Printable ASCII and tabs, and letters of the Latin, Greek and
      // Cyrillic blocks, kana, CJK ideographs and Hangul syllables: each
      // starts a character of its own, a cell wide or more, wherever it stands.
      const bool sure = (c >= 0x20 && c < 0x7F) || c == '\t' ||
                        (n > 1 && ((c >= 0xA1 && c <= 0x2FF && c != 0xA9 && c != 0xAD && c != 0xAE) ||
                                   (c >= 0x391 && c <= 0x3A9) || (c >= 0x3B1 && c <= 0x3C9) ||
                                   (c >= 0x410 && c <= 0x44F) || (c >= 0x3041 && c <= 0x3096) ||
                                   (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x4E00 && c <= 0x9FFF) ||
                                   (c >= 0xAC00 && c <= 0xD7A3)));
      if (sure && ++cells > limit) {
        cut = i;
        break;
      }
    }
    shown.text.append(source.substr(from, cut - from));
    if (nl == std::string_view::npos) break;
    shown.text.push_back('\n');
    from = nl + 1;
  }
  return shown;
}

// What follows the headline of the diagnostic of a JSON reading error: the
// location and the quoted source with a marker under the offending character,
// as plain lines at `width`. Nothing when the message names no position.
std::string json_error_detail(std::string_view message, std::string_view source, std::string_view name,
                              std::size_t width) {
  const std::size_t cut = message.rfind(" at line ");
  if (cut == std::string_view::npos) return {};
  std::size_t line = 0, column = 0;
  const char* p = message.data() + cut + 9;
  const char* end = message.data() + message.size();
  auto r = std::from_chars(p, end, line);
  if (r.ec != std::errc() || std::string_view(r.ptr, static_cast<std::size_t>(end - r.ptr)).substr(0, 8) != " column ")
    return {};
  r = std::from_chars(r.ptr + 8, end, column);
  if (r.ec != std::errc() || r.ptr != end || line == 0 || column == 0) return {};
  const vorn_ext::data::DataError error(vorn_ext::data::Format::Json, message.substr(0, cut),
                                        vorn_ext::data::Position{line, column});
  vorn::ConsoleBuilder b;
  b.width = std::max<std::size_t>(width, 20);
  const ShownSource shown = shown_source(source, line, *b.width);
  const vorn_ext::diagnostic::Diagnostic d = error.to_diagnostic(shown.text, name, shown.first_line);
  b.color_system = std::optional<vorn::ColorSystem>();
  b.is_terminal = false;
  const vorn::Console plain = b.build();
  std::string text;
  for (const vorn::Segment& s : plain.render(d, plain.options())) text += s.text;
  // The headline repeats the message the report line already gives; a long
  // one takes more than a line, so all comes off up to the location.
  const std::size_t location = text.find("\n  --> ");
  if (location == std::string::npos) return {};
  text.erase(0, location + 1);
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

// The failure of a document that does not read, with the source quoted at
// the error. One nested past the reader's limit names the limit, as the
// chart's reading does, and quotes nothing: its column lies past any line
// that could be shown.
std::uint8_t invalid_json(const Cli& cli, const vorn::VornError& error, std::string_view source,
                          const vorn::Console& console) {
  const std::string message = vorn::json::command_message(error);
  if (message != error.message()) return fail(cli, ExitClass::Data, fmt::format("invalid JSON: {}", message));
  return fail_with_detail(cli, ExitClass::Data, fmt::format("invalid JSON: {}", message),
                          json_error_detail(message, source, resource_name(cli.resource), console.width()));
}

// The export title: the last component of the resource word, "vorn" where the
// word names no file.
std::string export_title(const Cli& cli, M mode) {
  if (!cli.resource || *cli.resource == "-" || mode == M::Rule || (mode == M::Print && !is_url(*cli.resource)))
    return "vorn";
  // A URL's user name and password never reach an export.
  const std::string word = is_url(*cli.resource) ? shown_url(*cli.resource) : *cli.resource;
  const std::size_t slash = word.find_last_of("/\\");
  std::string title = slash == std::string::npos ? word : word.substr(slash + 1);
  return cli.sanitize ? sanitize_terminal_controls(title) : title;
}

// An export that names a file being rendered, refused before anything is
// written: it would put the HTML or SVG in the place of its own source (and a
// watch would render that again, for ever), as a batch refuses it.
std::optional<std::string> export_over_input(const Cli& cli, M mode) {
  if (!cli.export_html && !cli.export_svg) return std::nullopt;
  if (mode == M::Print || mode == M::Rule || mode == M::Capture || mode == M::Env) return std::nullopt;
  std::vector<std::string> files;
  for (const std::string& r : cli.resources)
    if (r != "-" && !is_url(r)) files.push_back(r);
  const batch::InputGuard inputs(files);
  for (const auto& [path, option] : {std::pair{&cli.export_html, "--export-html"}, {&cli.export_svg, "--export-svg"}})
    if (*path && inputs.is_input_file(**path))
      return fmt::format("{} would overwrite its input: {}", option, controls::name(**path));
  return std::nullopt;
}

vorn::Console build_console(const Cli& cli, M mode) {
  vorn::ConsoleBuilder builder;
  // These modes size their own output.
  if (cli.width && (mode == M::Gif || mode == M::Diff || mode == M::Image || mode == M::Jsonl || mode == M::Log))
    builder.width = static_cast<std::size_t>(*cli.width);
  // A watched file renders at the width of its region.
  if (std::optional<std::size_t> width = watch::capture_width()) builder.width = *width;
  builder.no_color = cli.no_color;
  builder.emoji = cli.emoji;
  if (const char* batch_terminal = std::getenv("PYVORN_BATCH_TERMINAL"))
    builder.is_terminal = std::string_view(batch_terminal) == "1";
  if (cli.force_terminal) builder.is_terminal = true;
  if (!cli.theme_styles.empty() || !cli.theme_file_styles.empty()) builder.theme(cli_theme(cli));
  vorn::Console console = builder.build();
  // A forced width above the console's lets each line out whole (the
  // terminal wraps it) instead of cutting it at the console's edge. A watched
  // region keeps its own width; the pager does not force the width.
  if (cli.width && !cli.pager && !builder.width && static_cast<std::size_t>(*cli.width) > console.width()) {
    builder.width = static_cast<std::size_t>(*cli.width);
    console = builder.build();
  }
  render_target::attach(console);
  auto highlighting = code_highlighting(cli.highlighter, cli.code_theme);
  if (highlighting && *highlighting) console.set_code_highlighting(**highlighting);
  return console;
}

// The content's width, for the decorations that size themselves by it
// (padding, a panel, alignment); none when no such decoration is asked for, so
// the content is not laid out an extra time.
std::optional<std::size_t> measured(const Cli& cli, const vorn::Console& console, const vorn::Renderable& r) {
  if (!uses_content_width(cli)) return std::nullopt;
  return r.measure(console, console.options()).maximum;
}

std::optional<std::string> lacking(M mode) { return missing::for_mode(mode); }

// Highlighted source through --filter and --highlight (either or both),
// drawn as the staged text of the whole source is, a part of its lines at a
// time: the filter keeps or drops whole lines, so each part of the
// highlighted text is filtered on its own, and the matches of the highlight,
// found over the whole filtered text first, are laid over each part as it is
// drawn; no more than a part is held.
class StagedSource final : public vorn::Renderable {
 public:
  StagedSource(vorn::syntax::Syntax syntax, const vorn_ext::transform::KeepLines* filter,
               const vorn::Regex* highlight)
      : syntax_(std::move(syntax)), filter_(filter), highlight_(highlight) {}

  // The first failure of a stage, checked before anything is drawn ("filter
  // failed: {message}" under `--filter failed: `, "highlight failed:
  // {message}" under `--highlight failed: `); with `widest`, also the width
  // in cells of the widest kept line, as measuring the whole staged text
  // gives it.
  std::optional<std::string> check(std::size_t* widest) {
    const std::string code = vorn::text::strip_control_codes(syntax_.process_code());
    // The filtered text, as filtering the whole text makes it, when the
    // highlight is to search it.
    std::string filtered;
    const bool filtering = filter_ && highlight_ && !code.empty();
    std::string_view rest = code;
    while (true) {
      const std::size_t nl = rest.find('\n');
      const std::string_view line = rest.substr(0, nl);
      bool kept = true;
      if (filter_) {
        const vorn::Result<bool, std::string> keeps = filter_->keeps(line);
        if (!keeps) return "--filter failed: filter failed: " + keeps.error();
        kept = *keeps;
      }
      if (kept && widest) {
        vorn::text::each_python_line(
            line, [&](std::string_view piece) { *widest = std::max(*widest, vorn::cells::cell_len(piece)); });
      }
      if (kept && filtering && (nl != std::string_view::npos || !line.empty()))
        filtered.append(rest.substr(0, nl == std::string_view::npos ? nl : nl + 1));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    if (!highlight_) return std::nullopt;
    if (filtering && code.back() != '\n' && !filtered.empty() && filtered.back() == '\n') filtered.pop_back();
    auto found = find_marks(*highlight_, filtering ? std::string_view(filtered) : std::string_view(code));
    if (!found) return "--highlight failed: " + found.error();
    marks_ = std::move(found).value();
    return std::nullopt;
  }

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    vorn::SegmentCollector collected;
    vorn_render_stream(console, options, collected);
    return collected.take();
  }

  // Drawn in padding, which cuts each row at the width.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override {
    // The last part that kept a line is held until the next such part
    // comes: the parts before the last are drawn without their final line
    // break, a line segment after each; the last loses its final line break
    // when the text ends without one, as filtering the whole text drops it.
    // Each part starts in the staged text where the parts kept before it end.
    MatchMarks::Reader marks(marks_);
    std::optional<vorn::Text> held;
    std::size_t held_at = 0, kept_bytes = 0;
    char last = 0;  // the highlighted text's last character
    auto draw = [&](const vorn::Text& text) {
      if (highlight_)
        render_marked(text, held_at, marks, inspect::highlight_style(), console, options, sink, /*cropped=*/true);
      else
        vorn::text_render::render_stream(text, console, options, sink);
    };
    syntax_.highlight_parts(&console, [&](vorn::Text part) {
      if (part.plain().empty()) return;
      last = part.plain().back();
      // The last line gets a line break, so that the filter keeps every line
      // with one; the whole text's end is seen to below.
      if (last != '\n') part.append("\n");
      if (filter_) {
        auto kept = filter_->transform(std::move(part));
        if (!kept) return;
        part = std::move(kept).value();
      }
      if (part.plain().empty()) return;
      if (held) {
        // A part before the last ends with its line break, the line
        // segment between it and what comes next.
        held->right_crop(1);
        draw(*held);
        vorn::Segment line = vorn::Segment::line();
        sink.write(std::span<vorn::Segment>(&line, 1));
      }
      held_at = kept_bytes;
      kept_bytes += part.plain().size();
      held = std::move(part);
    });
    if (!held) {
      vorn::Segment empty;
      sink.write(std::span<vorn::Segment>(&empty, 1));
      return;
    }
    if (last != '\n' && !held->plain().empty() && held->plain().back() == '\n') held->right_crop(1);
    draw(*held);
  }

 private:
  vorn::syntax::Syntax syntax_;
  const vorn_ext::transform::KeepLines* filter_;
  const vorn::Regex* highlight_;
  MatchMarks marks_;
};

// Renders its content with wrapping turned off.
class Unwrapped final : public vorn::Renderable {
 public:
  explicit Unwrapped(std::unique_ptr<vorn::Renderable> inner) : inner_(std::move(inner)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    vorn::ConsoleOptions o = options;
    o.no_wrap = true;
    return inner_->vorn_render(console, o);
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    return inner_->measure(console, options);
  }

 private:
  std::unique_ptr<vorn::Renderable> inner_;
};

// The view mode's pre-read: may change the mode; fills the content.
struct ViewRead {
  std::optional<std::uint8_t> status;
  viewers::Detected kind;
  // The bytes of binary content, for the hex viewer.
  std::string binary;
  // The notices written, for the top of the paged output.
  std::vector<std::string> notices;
};

std::string window_name(const Cli& cli) { return resource_name(cli.resource); }

// A DOT source with its controls made visible. DOT reads "\\x" in a string as
// "x", so a C1 control's visible form "\\u{009B}" is written with its
// backslash doubled, to be read back as itself.
std::string dot_visible_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = vorn::utf8::decode(text, i, c);
    if (c >= 0x80 && c <= 0x9F) {
      out += fmt::format("\\\\u{{{:04X}}}", static_cast<std::uint32_t>(c));
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return sanitize_terminal_controls(out);
}

ViewRead view_pre_read(const Cli& cli, M& mode, std::optional<Fetched>& prefetched) {
  ViewRead out;
  const std::optional<std::string> ext =
      cli.resource && *cli.resource != "-" ? resource_ext(*cli.resource) : std::optional<std::string>();
  const std::optional<std::string> path =
      cli.resource && *cli.resource != "-" && !is_url(*cli.resource) ? cli.resource : std::nullopt;
  const viewers::Detected by_name = viewers::detect(ext, path, nullptr);
  if (by_name.kind == viewers::ViewKind::Image || by_name.kind == viewers::ViewKind::Gif ||
      by_name.kind == viewers::ViewKind::JsonLines) {
    mode = by_name.kind == viewers::ViewKind::Image ? M::Image : by_name.kind == viewers::ViewKind::Gif ? M::Gif : M::Log;
    out.kind = by_name;
    return out;
  }
  const std::uint64_t limit = by_name.kind == viewers::ViewKind::Notebook ? VIEW_NOTEBOOK_WINDOW : VIEW_WINDOW;
  vorn::Result<Window, std::string> window = read_window(cli.resource, cli.extensions.encoding, 0, limit);
  if (!window) {
    out.status = fail(cli, ExitClass::Input, window.error());
    return out;
  }
  std::string bytes = std::move(window->bytes);
  const bool more = window->more;
  viewers::Detected kind = viewers::detect(ext, path, &bytes);
  const std::string name = window_name(cli);
  if (kind.kind == viewers::ViewKind::Binary) {
    if (more || bytes.size() > VIEW_BINARY_WINDOW) {
      bytes.resize(std::min<std::size_t>(bytes.size(), VIEW_BINARY_WINDOW));
      out.notices.push_back(
          viewers::notice(name, controls::size(VIEW_BINARY_WINDOW), "use vorn hex with --offset and --length for the rest"));
    }
    out.kind = kind;
    out.binary = std::move(bytes);
    return out;
  } else {
    bool cut = false;
    if (kind.kind == viewers::ViewKind::Source || kind.kind == viewers::ViewKind::Diff) {
      const viewers::LineEnd end = viewers::line_end(bytes, VIEW_LINES);
      if (end.more) {
        bytes.resize(end.end);
        out.notices.push_back(
            viewers::notice(name, fmt::format("{} lines", VIEW_LINES), "use a pager or vorn --syntax for the whole file"));
        cut = true;
      }
    }
    if (!cut && more)
      out.notices.push_back(
          viewers::notice(name, controls::size(limit), "use a pager or vorn --syntax for the whole file"));
    // A patch cut short ends before its last hunk or file, so that what is
    // shown reads as a whole patch.
    if (kind.kind == viewers::ViewKind::Diff && (cut || more)) {
      const std::size_t hunk = bytes.rfind("\n@@ "), file = bytes.rfind("\ndiff --git ");
      const std::size_t at = hunk == std::string::npos ? file : file == std::string::npos ? hunk : std::max(hunk, file);
      if (at != std::string::npos) bytes.resize(at + 1);
    }
  }
  switch (kind.kind) {
    case viewers::ViewKind::Markdown: mode = M::Markdown; break;
    case viewers::ViewKind::Csv: mode = M::Csv; break;
    case viewers::ViewKind::Notebook: mode = M::Ipynb; break;
    case viewers::ViewKind::Image: mode = M::Image; break;
    case viewers::ViewKind::Gif: mode = M::Gif; break;
    case viewers::ViewKind::JsonLines: mode = M::Log; break;
    default: break;
  }
  prefetched.emplace();
  // A patch keeps its carriage returns: the patch road reads them.
  prefetched->body = kind.kind == viewers::ViewKind::Diff ? vorn::utf8::lossy(bytes)
                                                          : normalize_newlines(vorn::utf8::lossy(bytes));
  out.kind = kind;
  return out;
}

// A data format's lexer, or none for JSON.
std::optional<Route> data_route(std::string_view format) {
  if (format == "json") return Route{M::Json, {}};
  if (format == "yaml") return Route{M::Syntax, "yaml"};
  if (format == "toml") return Route{M::Syntax, "toml"};
  if (format == "xml") return Route{M::Syntax, "xml"};
  if (format == "ini") return Route{M::Syntax, "ini"};
  if (format == "env") return Route{M::Syntax, "bash"};
  return std::nullopt;
}

// Lines first to last (1-based, inclusive) of the text, joined with line feeds.
std::string select_lines(std::string_view text, std::int64_t first, std::int64_t last) {
  first = std::max<std::int64_t>(first, 1);
  std::string out;
  std::int64_t number = 1;
  std::size_t start = 0;
  bool any = false;
  while (start <= text.size() && number <= last) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (number >= first) {
      if (any) out += '\n';
      out.append(text.substr(start, end - start));
      any = true;
    }
    if (end == text.size()) break;
    start = end + 1;
    ++number;
  }
  return out;
}

// Writes the table line by line through an 8 KiB buffer, each line cropped to
// the table's width. A reader that goes away ends the run as a success.
std::uint8_t stream_table(const Cli& cli, const vorn::Console& console, const CsvTable& table) {
  vorn::ConsoleOptions options = console.options();
  std::size_t width = 0;
  if (cli.width) {
    width = static_cast<std::size_t>(*cli.width);
  } else {
    width = std::min(table.measure(console, options).maximum, options.max_width);
  }
  width = std::max<std::size_t>(width, 1);
  options = options.update_width(width);
  std::string buffer;
  constexpr std::size_t BUFFER = 8192;
  std::optional<WriteError> failure;
  auto flush = [&]() -> bool {
    if (buffer.empty()) return true;
    failure = write_stdout_checked(buffer);
    buffer.clear();
    return !failure;
  };
  auto written = table.try_for_each_line(
      console, options, [&](vorn::Line&& line) -> vorn::Result<vorn::Unit, vorn::LineCallbackError> {
        std::vector<vorn::Segment> cropped = vorn::Segment::crop_line(line, width);
        make_inert(cropped);
        buffer += console.segments_to_string(cropped);
        buffer += '\n';
        if (buffer.size() >= BUFFER && !flush()) return vorn::err(vorn::LineCallbackError{failure->code, failure->text});
        return vorn::Unit{};
      });
  if (written) flush();
  if (failure && !failure->broken_pipe())
    return fail(cli, ExitClass::Input, fmt::format("could not write CSV output: {}", failure->text));
  if (!failure && table.read_error())
    return fail(cli, ExitClass::Input, fmt::format("cannot read {}: {}", window_name(cli), *table.read_error()));
  emit_success_report(cli.report == ReportFormat::Json);
  return 0;
}

// Whether the CSV table is streamed line by line rather than rendered whole:
// not decorated, not a frame a watch captures, and no micro assets to draw (a
// label holding them goes through the emit step).
bool csv_streams(const Cli& cli) {
  const bool decorated = cli.panel || cli.padding || cli.style || cli.align || cli.max_width || cli.soft ||
                         cli.pager || cli.auto_pager || cli.export_html || cli.export_svg;
  return !decorated && !watch::capturing() && !micro::drawing_pending();
}

// The CSV table's title and caption with their micro assets placed (with
// --emoji only); none for a label without tokens.
struct CsvLabels {
  std::optional<vorn::Text> title, caption;
};

// The widest the CSV table may be drawn: columns past it never show.
std::size_t csv_max_columns(const Cli& cli, const vorn::Console& console) {
  const std::size_t width = cli.width ? static_cast<std::size_t>(*cli.width) : 0;
  return std::max({width, console.options().max_width, console.width(), std::size_t{1}});
}

CsvLabels csv_labels(const Cli& cli, const vorn::Console& console) {
  CsvLabels out;
  if (cli.title) out.title = micro::table_label(console, *cli.title, "table.title", cli.micro_project);
  if (cli.caption) out.caption = micro::table_label(console, *cli.caption, "table.caption", cli.micro_project);
  return out;
}

// The CSV view of a regular file that is streamed, not read whole: the file
// is read in pieces, once for what the table needs and once more as it is
// drawn. Only where the output is that of reading the whole file: a named
// file decoded as lenient UTF-8, no content routing, no decoration, and none
// of the files that reading whole treats apart (UTF-16 marks, image names).
// None leaves the run to the whole-file path: not such a file, or one that
// changed while it was first read.
std::optional<std::uint8_t> stream_csv_file(const Cli& cli, const vorn::Console& console) {
  if (!cli.resource || *cli.resource == "-" || is_url(*cli.resource) || cli.extensions.encoding ||
      looks_like_image(*cli.resource) || !csv_streams(cli))
    return std::nullopt;
  if (cli.data.format && !cli.mode && *cli.data.format != "auto") return std::nullopt;
  std::shared_ptr<FileSource> source = FileSource::open(fs_path(*cli.resource), cli.sanitize);
  if (!source) return std::nullopt;
  auto built = build_csv_table(source, csv_fallback_delimiter(cli.resource), cli.title, cli.caption,
                               CsvWindow{cli.source.head, cli.source.tail},
                               CsvLimits{CSV_SIZING_BYTES, csv_max_columns(cli, console)});
  if (!built) {
    if (source->changed()) return std::nullopt;
    return fail(cli, ExitClass::Input, fmt::format("cannot read {}: {}", window_name(cli), built.error()));
  }
  if (std::optional<std::string> e = validate_labels(cli)) return fail(cli, ExitClass::Data, *e);
  if (!*built) return fail(cli, ExitClass::Data, "Could not determine delimiter");
  return stream_table(cli, console, **built);
}

// Two texts (or one patch) compared with the text-diff tool, decorated like
// any render; more changed than --threshold fails as a gate afterwards.
// A patch on standard input is read as a patch file is: bytes that are not
// UTF-8 (the Latin-1 lines of a commit) are shown as U+FFFD, not refused. A
// UTF-16 BOM keeps the strict reading's advice; a file reads as any file.
std::uint8_t run_text_diff(const Cli& cli, const vorn::Console& console, const OutputSettings& output) {
  std::vector<std::optional<std::string>> resources;
  for (const std::string& r : cli.resources) resources.emplace_back(r);
  if (resources.empty()) resources.emplace_back(std::nullopt);
  std::vector<std::string> names, texts;
  std::vector<bool> safe;  // texts read as well-formed UTF-8 without terminal controls
  for (const std::optional<std::string>& r : resources) {
    bool read_safe = false;
    if (r && is_url(*r)) {
      vorn::Result<Fetched, std::string> fetched = fetch_url(
          *r, cli.extensions.encoding, resources.size() == 1 ? LineEnds::Kept : LineEnds::Normalised);
      if (!fetched) return fail(cli, ExitClass::Input, fetched.error());
      warn_http_status(*r, *fetched);
      texts.push_back(std::move(fetched->body));
    } else {
      vorn::Result<std::string, std::string> read =
          read_resource_limited(r, cli.extensions.encoding, RESOURCE_LIMIT,
                                resources.size() == 1 ? StdinText::LikeFile : StdinText::Strict, &read_safe,
                                resources.size() == 1 ? LineEnds::Kept : LineEnds::Normalised);
      if (!read)
        return fail(cli, ExitClass::Input, fmt::format("cannot read {}: {}", resource_name(r), read.error()));
      texts.push_back(std::move(read).value());
    }
    names.push_back(resource_name(r && is_url(*r) ? std::optional<std::string>(shown_url(*r)) : r));
    safe.push_back(read_safe);
  }
  vorn::Result<tools::TextDiff, std::string> diff =
      tools::text_diff(cli.tools, names, std::move(texts), cli.threshold, cli.sanitize, safe,
                       !styles_shown(console, output));
  if (!diff) return fail(cli, ExitClass::Data, diff.error());
  const std::optional<std::size_t> width = measured(cli, console, *diff->renderable);
  const bool exceeded = diff->exceeded;
  if (const std::uint8_t status = decorate_and_emit(cli, console, output, std::move(diff->renderable), width, false))
    return status;
  if (exceeded) return fail(cli, ExitClass::Gate, "diff threshold exceeded");
  emit_success_report(cli.report == ReportFormat::Json);
  return 0;
}

// A JSON tree freed on a worker thread while the caller goes on (the
// document's output is written meanwhile); the worker is joined when this
// goes. Without a thread to be had, the tree is freed at once.
class TreeDisposal {
 public:
  TreeDisposal() = default;
  TreeDisposal(const TreeDisposal&) = delete;
  TreeDisposal& operator=(const TreeDisposal&) = delete;
  ~TreeDisposal() {
    if (worker_.joinable()) worker_.join();
  }

  void dispose(vorn::json::Node tree) {
    if (worker_.joinable()) worker_.join();
    try {
      worker_ = vorn::start_thread([gone = std::move(tree)] {});
    } catch (...) {
      // The lambda, and the tree with it, is gone by now.
    }
  }

 private:
  std::thread worker_;
};

}  // namespace

Route route_format(std::string_view format, std::string_view content, const std::optional<std::string>& resource) {
  if (format != "auto") return data_route(format).value_or(Route{});
  // Detection from the file name, then from the content.
  if (resource && *resource != "-") {
    if (const std::optional<std::string> ext = resource_ext(*resource)) {
      if (*ext == "yml" || *ext == "yaml") return *data_route("yaml");
      if (*ext == "json" || *ext == "toml" || *ext == "xml" || *ext == "ini" || *ext == "env") return *data_route(*ext);
    }
  }
  const std::string_view text = trim_ascii_view(content);
  if (!text.empty() && (text.front() == '{' || text.front() == '[') && vorn::json::Json::create(text).ok())
    return *data_route("json");
  if (text.starts_with("<?xml")) return *data_route("xml");
  return Route{};
}

namespace {

// The word that names the resource again on a command line: "-" for standard
// input, and a name that looks like an option after "--".
std::string resource_word(const std::optional<std::string>& resource) {
  if (!resource || *resource == "-") return "-";
  // Shown as the name is (a line feed in it would split the message).
  const std::string shown = controls::name(*resource);
  return resource->starts_with("-") ? "-- " + shown : shown;
}

// What a diagram that cannot be drawn adds to its reason: how to see its
// source instead.
std::string source_hint(const std::optional<std::string>& resource) {
  return fmt::format("; `vorn --syntax {}` shows its source", resource_word(resource));
}

}  // namespace

std::uint8_t run_once_with_fetch(Cli cli, std::optional<Fetched> prefetched) {
  // 1. Labels.
  if (cli.sanitize) {
    if (cli.title) cli.title = sanitize_terminal_controls(*cli.title);
    if (cli.caption) cli.caption = sanitize_terminal_controls(*cli.caption);
  }
  // 2. Batch export.
  if (cli.batch) return batch::run_batch(cli);
  // 3. The capability demo.
  if (!cli.mode && !cli.resource) {
    // A reader that went away ends the demo quietly.
    if (std::optional<WriteError> e = run_demo(cli.no_color, 0); e && !e->broken_pipe())
      return fail(cli, ExitClass::Input, fmt::format("could not write output: {}", e->text));
    emit_success_report(cli.report == ReportFormat::Json);
    return 0;
  }
  // 4. Mode.
  M mode = cli.mode ? *cli.mode : detect_mode(cli.resource);
  if (std::optional<std::string> lack = lacking(mode)) return fail(cli, ExitClass::Usage, *lack);
  // 5. Transform placement.
  if (std::optional<std::string> e = transform_misplaced_in(cli, mode)) return fail(cli, ExitClass::Usage, *e);
  // 6. View pre-read.
  viewers::Detected view_kind;
  std::string view_binary;
  std::vector<std::string> view_notices;
  const bool viewing = mode == M::View;
  if (mode == M::View) {
    ViewRead read = view_pre_read(cli, mode, prefetched);
    if (read.status) return *read.status;
    view_kind = read.kind;
    view_binary = std::move(read.binary);
    view_notices = std::move(read.notices);
    if (std::optional<std::string> lack = lacking(mode)) return fail(cli, ExitClass::Usage, *lack);
    // A file the viewer hands to a streamed, animated or pictured mode takes
    // what that mode takes: an export or a panel it cannot draw is refused,
    // not silently left out. (The viewer's own automatic pager is no request.)
    if (mode == M::Gif && (cli.export_html || cli.export_svg))
      return fail(cli, ExitClass::Usage, "--export-html/--export-svg cannot capture --gif");
    if (mode != M::View)
      if (std::optional<std::string> e = excluded_decoration(cli, mode, false, cli.pager, false))
        return fail(cli, ExitClass::Usage, *e);
  }
  // 7. Console.
  vorn::Console console = build_console(cli, mode);
  // 8. Rule title.
  if (mode == M::Rule && cli.resource) {
    vorn::VornResult<vorn::Text> parsed = vorn::markup::render(*cli.resource);
    if (!parsed) return fail(cli, ExitClass::Data, parsed.error().to_string());
  }
  // 9. Output settings.
  if (std::optional<std::string> e = export_over_input(cli, mode)) return fail(cli, ExitClass::Usage, *e);
  OutputSettings output{cli.export_html, cli.export_svg, export_title(cli, mode), cli.pager, cli.auto_pager,
                        std::move(view_notices)};
  // 10. Modes with their own input.
  if (mode == M::Jsonl || mode == M::Log) return run_json_lines(cli, console, mode == M::Log);
  if (mode == M::Image) return run_image(cli, console, output);
  if (mode == M::Gif && viewing) {
    // The viewer shows an animation it cannot hold as `vorn image` shows it:
    // its first frame.
    const std::function<std::uint8_t(const std::string&)> first_frame = [&](const std::string& why) {
      write_stderr(fmt::format("vorn: {}: {}; showing its first frame\n", window_name(cli), why));
      return run_image(cli, console, output);
    };
    return run_gif(cli, &first_frame);
  }
  if (mode == M::Gif) return run_gif(cli);
  if (std::optional<std::uint8_t> status = run_viewer_mode(cli, mode, console, output)) return *status;
  if (mode == M::View && view_kind.kind == viewers::ViewKind::Binary) {
    auto dump = viewers::hex(cli.viewer, std::move(view_binary), 0);
    if (!dump) return fail(cli, ExitClass::Usage, dump.error());
    const std::optional<std::size_t> width = measured(cli, console, **dump);
    return decorate_and_emit(cli, console, output, std::move(dump).value(), width);
  }
  if (mode == M::Diff) {
    if (cli.resources.size() == 2 && looks_like_image(cli.resources[0]) && looks_like_image(cli.resources[1])) {
      if (std::optional<std::string_view> option = cli.tools.diff_option())
        return fail(cli, ExitClass::Usage, fmt::format("{} applies to text diffs, not images", *option));
      return run_image_diff(cli, console, output);
    }
    return run_text_diff(cli, console, output);
  }
  if (mode == M::Rule) {
    auto rule = std::make_unique<vorn::Rule>();
    if (cli.resource && *cli.resource != "-")
      rule->title = cli.sanitize ? sanitize_terminal_controls(*cli.resource) : *cli.resource;
    rule->style = vorn::StyleType(cli.rule_style.value_or(*vorn::Style::parse("bright_green")));
    if (cli.rule_char && !cli.rule_char->empty())
      rule->characters = cli.sanitize ? sanitize_terminal_controls(*cli.rule_char) : *cli.rule_char;
    if (cli.justify == vorn::Justify::Left) rule->align = vorn::HorizontalAlign::Left;
    else if (cli.justify == vorn::Justify::Right) rule->align = vorn::HorizontalAlign::Right;
    return decorate_and_emit(cli, console, output, std::move(rule), 1);
  }
  // 11. Content (a CSV file is streamed instead where that shows the same).
  CsvLabels labels;
  if (mode == M::Csv) labels = csv_labels(cli, console);
  if (mode == M::Csv && !prefetched)
    if (std::optional<std::uint8_t> status = stream_csv_file(cli, console)) return *status;
  std::string content;
  std::optional<std::string> content_type;
  std::optional<std::string> dot_bytes;
  if (prefetched) {
    if (cli.resource && is_url(*cli.resource)) warn_http_status(*cli.resource, *prefetched);
    content = std::move(prefetched->body);
    content_type = std::move(prefetched->content_type);
  } else if (cli.resource && is_url(*cli.resource)) {
    vorn::Result<Fetched, std::string> fetched = mode == M::Ansi
                                                      ? fetch_as_written(*cli.resource, cli.extensions.encoding)
                                                      : fetch_url(*cli.resource, cli.extensions.encoding);
    if (!fetched) return fail(cli, ExitClass::Input, fetched.error());
    warn_http_status(*cli.resource, *fetched);
    content = std::move(fetched->body);
    content_type = std::move(fetched->content_type);
  } else if (mode == M::Print && cli.resource && *cli.resource != "-") {
    content = *cli.resource;
  } else if (mode == M::Ansi) {
    // The explainer reads the bytes as they were written: a carriage return
    // is a token of its own (never a line feed), an 8-bit control keeps its
    // value, and every offset is the resource's own.
    vorn::Result<std::string, std::string> read = read_resource_as_written(cli.resource, cli.extensions.encoding);
    if (!read)
      return fail(cli, ExitClass::Input, fmt::format("cannot read {}: {}", resource_name(cli.resource), read.error()));
    content = std::move(read).value();
  } else if (mode == M::Dot && !cli.extensions.encoding) {
    // A DOT file names its own charset: the graph decodes its bytes, and
    // Graphviz is handed them as they are.
    vorn::Result<std::string, std::string> read = read_resource_bytes(cli.resource);
    if (!read)
      return fail(cli, ExitClass::Input, fmt::format("cannot read {}: {}", resource_name(cli.resource), read.error()));
    vorn_diagram::dot::SourceText decoded = vorn_diagram::dot::decode_source(*read);
    if (decoded.invalid_line)
      write_stderr(fmt::format("vorn: warning: {}: line {} is not valid UTF-8; its bytes are drawn as U+FFFD "
                               "(a Latin-1 graph declares `charset=latin1`)\n",
                               resource_name(cli.resource), *decoded.invalid_line));
    if (!decoded.latin1 && decoded.text.starts_with("\xEF\xBB\xBF")) decoded.text.erase(0, 3);
    content = normalize_newlines(std::move(decoded.text));
    dot_bytes = std::move(read).value();
  } else {
    // The modes that draw text as they go read a file of any size (a stream
    // up to a share of the memory); the others hold what they read whole,
    // within the limit.
    const bool any_size = mode == M::Markdown || mode == M::Rst || mode == M::Print || mode == M::Syntax || mode == M::Csv;
    vorn::Result<std::string, std::string> read = read_resource_limited(
        cli.resource, cli.extensions.encoding, any_size ? stream_read_limit(cli.resource) : RESOURCE_LIMIT);
    if (!read)
      return fail(cli, ExitClass::Input, fmt::format("cannot read {}: {}", resource_name(cli.resource), read.error()));
    content = std::move(read).value();
  }
  // 12. Mode from the content, read from the text as it is.
  const bool auto_before_route = mode == M::Auto;
  std::string routed_lexer;
  const bool source_view = cli.source.head || cli.source.tail || cli.source.lexer || cli.source.line_numbers ||
                           cli.source.guides || cli.source.no_wrap;
  if (cli.data.format && !cli.mode) {
    const bool keep = *cli.data.format == "auto" && mode != M::Auto;
    if (!keep) {
      const Route route = route_format(*cli.data.format, content, cli.resource);
      mode = route.mode;
      routed_lexer = route.lexer;
    }
  } else if (mode == M::Auto && !cli.mode && !source_view && !(cli.resource && is_url(*cli.resource))) {
    // No --format is --format auto: standard input and a file without an
    // extension holding JSON (or XML) are shown as such.
    const Route route = route_format("auto", content, cli.resource);
    mode = route.mode;
    routed_lexer = route.lexer;
  } else if (mode == M::Auto && cli.resource && is_url(*cli.resource)) {
    const std::optional<M> by_type = content_type ? content_type_mode(*content_type) : std::nullopt;
    mode = by_type.value_or(M::Syntax);
  }
  // A script whose name says nothing is code in the language of its "#!" line.
  if (mode == M::Auto && !cli.mode && !cli.data.format && !(cli.resource && is_url(*cli.resource)))
    if (std::optional<std::string> script = vorn::syntax::language_for_shebang(content)) {
      mode = M::Syntax;
      routed_lexer = std::move(*script);
    }
  if (mode == M::Auto && source_view) mode = M::Syntax;
  // A binary file is not drawn as text (its bytes would fill the terminal
  // with control pictures); --syntax and --lexer still show it as text.
  if ((mode == M::Auto || mode == M::Syntax) && !cli.mode && !cli.source.lexer && !cli.data.format &&
      content.substr(0, 8192).find('\0') != std::string::npos) {
    return fail(cli, ExitClass::Data,
                fmt::format("{} is a binary file: `vorn hex {}` shows its bytes (--syntax shows it as text)",
                            resource_name(cli.resource), resource_word(cli.resource)));
  }
  if (std::optional<std::string> lack = lacking(mode)) return fail(cli, ExitClass::Usage, *lack);
  // 13. Sanitising. A document is parsed from the text it holds, so that a
  // raw control in a string is refused as the reader refuses it and a C1
  // character keeps its value; its views make controls visible as they show
  // values. Plain text keeps its colours: when it stays plain text, its SGR
  // sequences become styles.
  std::optional<std::string> colored;
  // A patch viewed goes the patch road of the text diff, which reads git's
  // colours and line ends before it makes the text inert.
  const bool parsed_document = mode == M::Json || mode == M::Inspect || mode == M::Ipynb ||
                               (mode == M::View && view_kind.kind == viewers::ViewKind::Diff);
  if (cli.sanitize && mode != M::Ansi && !parsed_document && vorn_ext::sanitize::has_terminal_controls(content)) {
    const bool colours = auto_before_route && content.find('\x1b') != std::string::npos;
    if (colours && mode == M::Auto) {
      // Drawn from its colours alone: no copy of it is made safe.
      colored = std::move(content);
      content.clear();
    } else {
      if (colours) colored = content;
      content = mode == M::Dot ? dot_visible_controls(content) : sanitize_terminal_controls(content);
    }
  }
  // 14. Early content checks.
  std::unique_ptr<vorn::json::Json> json;
  const bool json_bidi = mode == M::Json && json_holds_bidi_controls(content);
  if (mode == M::Json) {
    std::optional<vorn::VornResult<vorn::json::Json>> read;
    // The writer escapes every control character of a string, so the data is
    // shown as it is; only --sanitize turns them into control pictures.
    // The text is looked through without a tree first: one that does not
    // read is refused, one whose strings and keys hold no control is shown
    // as it is, and only the rest is read as a tree to be cleaned.
    if (cli.sanitize && cli.sanitize_given) {
      const std::string_view document = trim_ascii_view(content);
      bool controls = false;
      if (std::optional<vorn::VornError> error = vorn::json::Parser::first_error(
              document, [](std::string_view s) { return vorn_ext::sanitize::has_terminal_controls(s); }, &controls))
        return invalid_json(cli, *error, content, console);
      std::optional<std::string> cleaned;
      if (controls) {
        // Written clean straight from the text, the objects that repeat a
        // key merged as the reader merges them.
        std::string (*const clean)(std::string_view) = [](std::string_view s) {
          return vorn_ext::sanitize::has_terminal_controls(s)
                     ? vorn_ext::sanitize::sanitize_terminal_controls(shown_string(std::string(s)))
                     : std::string(s);
        };
        cleaned = vorn::json::compact_mapped(document, clean);
        if (!cleaned) {
          const std::optional<vorn::json::SourceFacts> facts =
              vorn::json::check_source(document, vorn::json::JsonOptions());
          if (facts && !facts->merged.empty()) cleaned = vorn::json::compact_mapped(document, clean, &*facts);
        }
      }
      if (cleaned) {
        content = std::move(*cleaned);
      } else if (controls) {
        vorn::VornResult<vorn::json::Node> tree = vorn::json::Parser::parse(document, true);
        if (!tree) return fail(cli, ExitClass::Data, fmt::format("invalid JSON: {}", vorn::json::command_message(tree.error())));
        if (sanitize_json_value(*tree)) {
          // Cleaned keys may now repeat: reading the cleaned text again merges
          // them as reading any text does.
          content = compact_json(*tree);
        } else {
          read = vorn::json::Json::from_node(std::move(tree).value(), vorn::json::JsonOptions());
        }
      }
    }
    if (!read) {
      // The document is written straight from its text where it can be: no
      // tree, and the text trimmed where it lies.
      const std::string_view trimmed = trim_ascii_view(content);
      const std::size_t lead = static_cast<std::size_t>(trimmed.data() - content.data());
      content.resize(lead + trimmed.size());
      content.erase(0, lead);
      // A text the source writer cannot take is read as a tree from a view,
      // so a reading error can still quote it; one the check found not to
      // read is read again without a tree, for the reader's own error.
      // A file is shown as it stands: a number too large for a double as
      // written, not as the Infinity it reads as (which is no JSON).
      vorn::json::JsonOptions json_options;
      json_options.numbers_as_written = true;
      bool unreadable = false;
      if (const std::optional<vorn::json::SourceFacts> facts =
              vorn::json::check_source(content, json_options, &unreadable)) {
        read = vorn::json::Json::from_checked_source(std::move(content), json_options, *facts);
        content.clear();
      } else {
        std::optional<vorn::VornResult<vorn::json::Pruned>> checked;
        if (unreadable) checked = vorn::json::Parser::parse_pruned(content, KeepNothing());
        if (checked && !*checked) {
          read = vorn::err(std::move(*checked).error());
        } else {
          // The check gave up on a form it does not write (a repeated or
          // escaped key, a string ending in a backslash) and may not have
          // reached the end: the tree is read so that it cannot grow far past
          // the text's size before the error of a text that does not read.
          vorn::VornResult<vorn::json::Node> tree = vorn::json::Parser::parse_bounded(content, true);
          if (tree) read = vorn::json::Json::from_node(std::move(tree).value(), json_options);
          else read = vorn::err(std::move(tree).error());
        }
      }
    }
    vorn::VornResult<vorn::json::Json> parsed = std::move(*read);
    if (!parsed)
      return invalid_json(cli, parsed.error(), content, console);
    std::string().swap(content);
    json = std::make_unique<vorn::json::Json>(std::move(parsed).value());
  }
  std::optional<vorn::Text> print_text;
  // Markup printed with no text stages and no layout of its own is drawn
  // from the runs of its styles, not from a text with a span a tag and match.
  if (mode == M::Print && cli.emoji) print_text = micro::print_markup(console, content, cli.micro_project);
  std::unique_ptr<PrintedMarkup> printed_runs;
  // Of the text stages, a --highlight alone is laid over the runs.
  // With --filter, the lines it keeps are taken from the runs, and a
  // --highlight is laid over them.
  const bool highlight_only = cli.data.highlight && !cli.data.filter && cli.data.transforms.empty();
  const bool filtering = cli.data.filter && cli.data.transforms.empty();
  if (mode == M::Print && !print_text && (!cli.data.has_text_stages() || highlight_only || filtering)) {
    std::optional<inspect::TextStages> marking;
    std::optional<inspect::TextStages::LineStages> line_stages;
    if (highlight_only || filtering) {
      auto built = cli.data.text_stages(nullptr);
      if (built) {
        marking = std::move(built).value();
        line_stages = marking->line_stages();
      }
    }
    const vorn::Regex* marked = line_stages ? line_stages->highlight : nullptr;
    const bool staged = line_stages && (!cli.data.highlight || marked) && (!filtering || line_stages->filter);
    if (!cli.data.has_text_stages() || staged)
      printed_runs = printed_markup(console, content, filtering ? nullptr : marked, &inspect::highlight_style());
    // Where the filter's search or the highlight's fails, the text is built
    // and staged, which reports it.
    if (printed_runs && filtering)
      printed_runs = printed_runs->kept_lines(*line_stages->filter, marked, &inspect::highlight_style());
    if (printed_runs) {
      std::string().swap(content);
      // A text printed straight to the console prints without its own
      // justification and wrapping; one laid inside padding, a panel, a
      // style, a width or an alignment is drawn with them.
      const bool inside = cli.padding || cli.panel || cli.style || (cli.width && !cli.pager) || cli.align;
      printed_runs->set_layout(cli.justify, cli.source.no_wrap ? std::optional<bool>(true) : std::nullopt, inside);
    }
  }
  if (mode == M::Print && !print_text && !printed_runs) {
    vorn::VornResult<vorn::Text> built = console.try_build_text(content);
    if (!built) return fail(cli, ExitClass::Data, built.error().to_string());
    print_text = std::move(built).value();
  }
  // 15. Syntax hint.
  std::string hint = routed_lexer;
  const bool local = cli.resource && !is_url(*cli.resource) && *cli.resource != "-";
  if (hint.empty() && local)
    if (std::optional<std::string> named = file_language(*cli.resource, content)) hint = std::move(*named);
  if (hint.empty() && local)
    if (const std::optional<std::string> ext = resource_ext(*cli.resource);
        ext && !vorn::syntax::text_extension(*ext) && !vorn::syntax::other_file_type(*ext))
      hint = *ext;
  if (hint.empty() && cli.resource && is_url(*cli.resource)) {
    if (const std::optional<std::string> ext = resource_ext(*cli.resource);
        ext && !vorn::syntax::text_extension(*ext) && !vorn::syntax::other_file_type(*ext))
      hint = *ext;
    else if (content_type)
      if (std::optional<std::string_view> lang = content_type_language(*content_type)) hint = std::string(*lang);
  }
  if (hint.empty() && !local && !(cli.resource && resource_ext(*cli.resource)))
    if (std::optional<std::string> script = vorn::syntax::language_for_shebang(content)) hint = std::move(*script);
  // 16. Transform placement with the final mode.
  if (std::optional<std::string> e = transform_misplaced_in(cli, mode)) return fail(cli, ExitClass::Usage, *e);
  // The text stages of --filter, --transform and --highlight.
  std::optional<inspect::TextStages> stages;
  if (cli.data.has_text_stages() && (mode == M::Auto || mode == M::Print || mode == M::Syntax)) {
    // The --transform stages come from the run's registry.
    std::optional<vorn_ext::registry::ExtensionRegistry> registry;
    if (!cli.data.transforms.empty())
      registry.emplace(plugin_registry(cli.mermaid_backend.value_or(MermaidBackend::Text)));
    auto built = cli.data.text_stages(registry ? &*registry : nullptr);
    if (!built) return fail(cli, ExitClass::Data, built.error());
    stages = std::move(built).value();
  }
  // 17. Build and decorate.
  switch (mode) {
    case M::Auto:
    case M::Print: {
      if (printed_runs) {
        const std::optional<std::size_t> width = measured(cli, console, *printed_runs);
        return decorate_and_emit(cli, console, output, std::move(printed_runs), width);
      }
      // Colours of plain text become styles; with sanitising every other
      // control is shown, without it the decoder drops the other escapes.
      vorn::Text text;
      const std::optional<inspect::TextStages::LineStages> found_stages =
          stages ? stages->line_stages() : std::nullopt;
      const bool line_staged = found_stages.has_value();
      const inspect::TextStages::LineStages line_stages = found_stages.value_or(inspect::TextStages::LineStages{});
      // Lines the filter drops are never decoded into the text; a source
      // that is not all UTF-8 goes through the filter as a whole text.
      const bool filter_colours =
          line_staged && line_stages.filter &&
          vorn::utf8::is_valid(colored ? std::string_view(*colored) : std::string_view(content));
      bool filtered = false;
      if (print_text) {
        text = std::move(*print_text);
      } else if (colored || (!cli.sanitize && content.find('\x1b') != std::string::npos)) {
        // The decoded text is all that is drawn from here on.
        const std::string source = colored ? controls::keep_colors(*colored) : std::move(content);
        colored.reset();
        std::string().swap(content);
        if (filter_colours) {
          if (std::optional<vorn::Text> kept = decode_colours(source, line_stages.filter)) {
            text = std::move(*kept);
            filtered = true;
          }
        }
        if (!filtered) text = *decode_colours(source);
      } else {
        text = vorn::Text(content);
      }
      if (cli.justify) text.set_justify(*cli.justify);
      if (cli.source.no_wrap) text.set_no_wrap(true);
      std::unique_ptr<vorn::Renderable> r;
      if (line_staged && line_stages.highlight) {
        // The matches are found over the filtered text and drawn where they are.
        if (line_stages.filter && !filtered) {
          auto kept = line_stages.filter->apply(std::move(text));
          if (!kept) return fail(cli, ExitClass::Data, "--filter failed: " + kept.error().message);
          text = std::move(kept).value();
        }
        auto marks = find_marks(*line_stages.highlight, text.plain());
        if (!marks) return fail(cli, ExitClass::Data, "--highlight failed: " + marks.error());
        // A tab size the console has too is left to it, so that the text
        // prints as it draws (coloured text is decoded with one).
        const auto tabs = [](std::size_t size) { return size == 0 ? std::size_t{8} : size; };
        if (text.tab_size() && tabs(*text.tab_size()) == tabs(console.tab_size())) text.set_tab_size(std::nullopt);
        r = std::make_unique<MarkedText>(std::move(text), std::move(marks).value(), inspect::highlight_style());
      } else {
        if (stages && !filtered) {
          auto staged = stages->apply(std::move(text));
          if (!staged) return fail(cli, ExitClass::Data, staged.error());
          text = std::move(staged).value();
        }
        r = std::make_unique<vorn::TextRenderable>(std::move(text));
      }
      const std::optional<std::size_t> width = measured(cli, console, *r);
      return decorate_and_emit(cli, console, output, std::move(r), width);
    }
    case M::Markdown: {
      vorn::markdown::MarkdownOptions options;
      options.hyperlinks = cli.hyperlinks && links_carried(console, output);
      skip_invisible_colouring(console, output, options);
      // Fenced diagrams draw through the run's DOT and Mermaid plug-ins.
      const auto registry = plugin_registry_with(cli.mermaid_backend.value_or(MermaidBackend::Text),
                                                 cli.dot_backend != sources::DotBackend::Off, cli.label_width);
      if (auto fences = registry.fences()) options.fence_renderers.push_back(std::move(fences));
      // Micro assets named in the text are placed before it is parsed (once,
      // with every option set).
      if (std::optional<vorn_micro::markup::PreparedMarkdown> prepared =
              micro::markdown(console, content, cli.micro_project)) {
        // Drawn once: each root block as soon as the parse makes it.
        std::string source = std::move(prepared->source);
        auto md = std::make_shared<vorn::markdown::Markdown>(
            vorn::markdown::Markdown::streamed(std::move(source), std::move(options)));
        return decorate_and_emit(cli, console, output,
                                 std::make_unique<vorn_micro::markup::MarkdownView>(prepared->view(std::move(md))),
                                 std::nullopt);
      }
      auto md = std::make_unique<vorn::markdown::Markdown>(
          vorn::markdown::Markdown::streamed(std::move(content), std::move(options)));
      return decorate_and_emit(cli, console, output, std::move(md), std::nullopt);
    }
    case M::Mermaid: {
      const auto backend = cli.mermaid_backend == MermaidBackend::Mmdc ? vorn_mermaid::DrawBackend::Mmdc
                                                                       : vorn_mermaid::DrawBackend::AsText;
      // A source that does not read (over the reader's limit, another
      // diagram type, a syntax error) is refused with DOT's status.
      if (auto parsed = vorn_mermaid::flowchart::parse(content); !parsed) {
        return fail(cli, ExitClass::Data, fmt::format("{}: {}{}", resource_name(cli.resource), parsed.error().display(),
                                                      source_hint(cli.resource)));
      }
      auto diagram = std::make_unique<vorn_mermaid::Mermaid>(
          content, backend, std::nullopt,
          static_cast<std::size_t>(cli.label_width.value_or(vorn_diagram::graph::DEFAULT_LABEL_WIDTH)));
      return decorate_and_emit(cli, console, output, std::move(diagram), std::nullopt);
    }
    case M::Dot: {
      bool graphviz_written = false;
      if (output.export_svg && cli.dot_backend == sources::DotBackend::Graphviz) {
        graphviz_written = sources::graphviz_svg(dot_bytes ? *dot_bytes : content, *output.export_svg);
        // Only Graphviz's SVG is written then, not the text drawing's.
        if (graphviz_written) output.export_svg.reset();
      }
      auto graph = sources::dot(content, cli.resource, cli.label_width);
      if (!graph) {
        if (!graphviz_written) return fail(cli, ExitClass::Data, graph.error() + source_hint(cli.resource));
        write_stderr(fmt::format("vorn: warning: {}; only Graphviz's SVG was written\n", graph.error()));
        if (!watch::capturing()) emit_success_report(cli.report == ReportFormat::Json);
        return 0;
      }
      return decorate_and_emit(cli, console, output, std::move(graph).value(), std::nullopt);
    }
    case M::Rst: {
      auto document = std::make_unique<vorn_ext::rst::render::RestructuredText>(
          vorn_ext::rst::render::RestructuredText(content)
              .default_lexer(cli.source.lexer ? *cli.source.lexer : std::string("python"))
              .hyperlinks(cli.hyperlinks && links_carried(console, output)));
      return decorate_and_emit(cli, console, output, std::move(document), std::nullopt);
    }
    case M::Json: {
      // Once written out the tree is needed no more: it is freed on a worker
      // while the output is made.
      TreeDisposal disposal;
      if (std::optional<vorn::json::Node> tree = json->release_root()) disposal.dispose(std::move(*tree));
      std::unique_ptr<vorn::Renderable> r = std::move(json);
      if (json_bidi) r = bidi_visible(std::move(r));
      if (cli.panel || cli.padding || cli.style || cli.width || cli.pager || cli.auto_pager)
        r = std::make_unique<Unwrapped>(std::move(r));
      // Written to a file or a pipe, the document goes out as it is written,
      // soft-wrapped: folded at the width a line would put a line feed inside
      // a string (the file would not be JSON), and cut it would lose the end.
      // A width asked for (--width, --max-width, a panel or padding around)
      // and exports keep to the width they are drawn at.
      const bool sized_by_user = cli.width || cli.max_width || cli.panel || cli.padding;
      if (!console.is_terminal() && !sized_by_user && !output.export_html && !output.export_svg &&
          !watch::capturing())
        cli.soft = true;
      // Only padding, panels and alignment read the content width: measuring
      // it costs a whole render of its own.
      const bool sized = cli.panel || cli.padding || cli.align;
      const std::size_t width = sized ? measure_rendered(console, *r) : 0;
      return decorate_and_emit(cli, console, output, std::move(r), width);
    }
    case M::Syntax: {
      if (stages) {
        // Highlighted text through the stages, in padding of the text's base style.
        auto range = line_range(cli.source, content);
        if (!range) return fail(cli, ExitClass::Usage, range.error());
        std::string code = content;
        if (*range) code = select_lines(content, (*range)->first, (*range)->last);
        const std::string language = cli.source.lexer ? *cli.source.lexer : hint;
        if (const std::optional<inspect::TextStages::LineStages> line_stages = stages->line_stages()) {
          // The filter and the highlight: staged and drawn a part at a time,
          // in the padding of the theme's background; what sizes itself by
          // the content is given the widest kept line.
          vorn::syntax::Syntax syntax(std::move(code), language);
          const vorn::VornResult<vorn::Style> base_style =
              console.get_style(vorn::syntax::Syntax("", language).highlight_for(console).style());
          auto source = std::make_unique<StagedSource>(std::move(syntax), line_stages->filter, line_stages->highlight);
          std::optional<std::size_t> width;
          if (uses_content_width(cli)) width = 0;
          if (std::optional<std::string> failure = source->check(width ? &*width : nullptr))
            return fail(cli, ExitClass::Data, *failure);
          if (width) width = std::min(*width, console.options().max_width);
          auto padded = std::make_unique<vorn::Padding>(std::move(source), vorn::PaddingSizes{});
          padded->style = base_style ? base_style.value() : vorn::Style();
          return decorate_and_emit(cli, console, output, std::move(padded), width);
        }
        vorn::Text highlighted = vorn::syntax::Syntax(std::move(code), language).highlight_for(console);
        auto staged = stages->apply(std::move(highlighted));
        if (!staged) return fail(cli, ExitClass::Data, staged.error());
        const vorn::VornResult<vorn::Style> base_style = console.get_style(staged->style());
        const vorn::Style base = base_style ? base_style.value() : vorn::Style();
        auto text = std::make_unique<vorn::TextRenderable>(std::move(staged).value());
        const std::optional<std::size_t> width = measured(cli, console, *text);
        auto padded = std::make_unique<vorn::Padding>(std::move(text), vorn::PaddingSizes{});
        padded->style = base;
        return decorate_and_emit(cli, console, output, std::move(padded), width);
      }
      auto view = source_syntax(cli.source, content, hint);
      if (!view) return fail(cli, ExitClass::Usage, view.error());
      const std::optional<std::size_t> width = measured(cli, console, **view);
      return decorate_and_emit(cli, console, output, std::move(view).value(), width);
    }
    case M::Csv: {
      if (std::optional<std::string> e = validate_labels(cli)) return fail(cli, ExitClass::Data, *e);
      std::unique_ptr<CsvTable> table = build_csv_table(std::move(content), csv_fallback_delimiter(cli.resource), cli.title,
                                                           cli.caption, CsvWindow{cli.source.head, cli.source.tail},
                                                           CsvLimits{std::nullopt, csv_max_columns(cli, console)});
      if (!table) return fail(cli, ExitClass::Data, "Could not determine delimiter");
      table->relabel(std::move(labels.title), std::move(labels.caption));
      if (csv_streams(cli)) return stream_table(cli, console, *table);
      const std::size_t width = measure_rendered(console, *table);
      return decorate_and_emit(cli, console, output, std::move(table), width);
    }
    case M::Ipynb: {
      vorn::VornResult<vorn::json::Node> document = vorn::json::Parser::parse(content);
      if (!document) return fail(cli, ExitClass::Data, fmt::format("invalid notebook JSON: {}", document.error().message()));
      const vorn::json::Node* cells = nullptr;
      if (document->kind() == vorn::json::Node::Kind::Object)
        for (const auto& [k, v] : document->members())
          if (k == "cells") cells = &v;
      if (!cells || cells->kind() != vorn::json::Node::Kind::Array)
        return fail(cli, ExitClass::Data, "not a notebook: no `cells` array");
      std::optional<vorn::Justify> justify;
      if (cli.align)
        justify = *cli.align == Align::Left ? vorn::Justify::Left
                  : *cli.align == Align::Center ? vorn::Justify::Center
                                                : vorn::Justify::Right;
      // Sanitising is the notebook's own: the colours of its outputs stay.
      std::string().swap(content);
      auto notebook = build_ipynb(std::move(document).value(), cli.hyperlinks, justify, cli.source, cli.sanitize);
      if (!notebook) return fail(cli, ExitClass::Usage, notebook.error());
      std::optional<std::size_t> width;
      if (uses_content_width(cli)) {
        width = 0;
        (*notebook)->for_each_child(
            [&](const vorn::Renderable& child) { width = std::max(*width, *measured(cli, console, child)); });
      }
      return decorate_and_emit(cli, console, output, std::move(notebook).value(), width);
    }
    case M::Inspect: {
      auto inspected = inspect::build(cli.data, content, cli.resource, cli.extensions.encoding);
      if (!inspected) return fail(cli, ExitClass::Data, inspected.error());
      // The view holds the document it read: the text is let go before it is drawn.
      std::string().swap(content);
      const std::optional<std::size_t> width = measured(cli, console, **inspected);
      return decorate_and_emit(cli, console, output, std::move(inspected).value(), width);
    }
    case M::Ansi: {
      auto explained = tools::ansi_explain(cli.tools, content);
      // The explanation keeps its own copy of the text: the one read is let go.
      std::string().swap(content);
      const std::optional<std::size_t> width = measured(cli, console, *explained);
      return decorate_and_emit(cli, console, output, std::move(explained), width);
    }
    case M::View: {
      if (view_kind.kind == viewers::ViewKind::Diff) {
        // The patch road of the text diff, its name and text made inert as
        // the two-text road makes them.
        vorn::Result<tools::TextDiff, std::string> patch =
            tools::text_diff(cli.tools, {window_name(cli)}, {std::move(content)}, std::nullopt, cli.sanitize, {},
                             !styles_shown(console, output));
        if (!patch) return fail(cli, ExitClass::Data, patch.error());
        const std::optional<std::size_t> width = measured(cli, console, *patch->renderable);
        return decorate_and_emit(cli, console, output, std::move(patch->renderable), width);
      }
      if (std::optional<std::string> summary = viewers::search_summary(cli.viewer, content)) {
        write_stderr(*summary + "\n");
        output.header.push_back(std::move(*summary));
      }
      const std::string language = view_kind.language.empty() ? std::string("txt") : view_kind.language;
      auto view = viewers::source(cli.viewer, std::move(content), language);
      const std::optional<std::size_t> width = measured(cli, console, *view);
      return decorate_and_emit(cli, console, output, std::move(view), width);
    }
    default:
      break;
  }
  return fail(cli, ExitClass::Usage, lacking(mode).value_or(fmt::format("this build lacks the {} mode", mode_name(mode))));
}

}  // namespace vorn_cli
