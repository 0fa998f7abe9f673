#include "vorn/syntax/grammar_adapter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "vorn/interrupt.h"
#include "vorn/once.h"
#include "vorn/prefault.h"
#include "vorn/syntax/file_language.h"
#include "vorn/terminal_theme.h"
#include "vorn/textmate/bundle.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/tokenizer.h"
#include "vorn/threads.h"

namespace vorn::syntax {

namespace tm = vorn::textmate;

namespace {

constexpr std::string_view DEFAULT_THEME = "base16-ocean.dark";

struct TokenClass {
  const char* selectors;
  const char* light;
  const char* dark;
};

// Index = TokenType.
constexpr TokenClass TOKEN_CLASSES[TOKEN_TYPE_COUNT] = {
    {"", "", ""},
    {"comment, punctuation.definition.comment", "dim", "dim"},
    {"meta.preprocessor, keyword.control.import.include, meta.annotation", "cyan", "bright_cyan"},
    {"keyword, storage.type, storage.modifier, constant.language", "blue", "bright_blue"},
    {"support.type, storage.type.primitive, storage.type.numeric, storage.type.builtin", "cyan",
     "bright_cyan"},
    {"keyword.operator", "", ""},
    {"keyword.operator.logical, keyword.operator.word", "magenta", "bright_magenta"},
    {"support.function.builtin, variable.language", "cyan", "bright_cyan"},
    {"entity.name.function", "green", "bright_green"},
    {"entity.name.namespace, entity.name.module", "cyan underline", "bright_cyan underline"},
    {"entity.name.class, entity.name.struct, entity.name.enum, entity.name.union, "
     "entity.name.trait, entity.name.type",
     "green underline", "bright_green underline"},
    {"support.type.exception", "cyan", "bright_cyan"},
    {"meta.decorator, meta.annotation.python, entity.name.function.decorator", "magenta bold",
     "bright_magenta bold"},
    {"variable.other.readwrite.instance, variable.other.readwrite.class, "
     "variable.other.readwrite.global, variable.other.readwrite.shell, variable.other.normal.shell, "
     "variable.other.php",
     "red", "bright_red"},
    {"variable.other.constant, constant.other, entity.name.constant, support.constant", "red",
     "bright_red"},
    {"entity.other.attribute-name", "cyan", "bright_cyan"},
    {"entity.name.tag", "bright_blue", "bright_blue"},
    {"string, punctuation.definition.string, storage.type.string", "yellow", "yellow"},
    {"constant.numeric", "blue", "bright_blue"},
    {"markup.deleted", "bright_red", "bright_red"},
    {"markup.inserted", "green", "bright_green"},
    {"markup.heading, meta.diff.header", "bold", "bold"},
    {"markup.heading.2, markup.heading.3, markup.heading.4, markup.heading.5, markup.heading.6, "
     "meta.diff.range",
     "magenta bold", "bright_magenta bold"},
    {"invalid", "red underline", "red underline"},
};

tm::Rgba marker(std::uint8_t token_class) { return tm::Rgba{token_class, 0x5A, 0xA5, 0xFF}; }

// The embedded themes, each parsed on first use.
class ThemeSet {
 public:
  static const ThemeSet& get() {
    static const ThemeSet set;
    return set;
  }

  const tm::Theme* find(std::string_view name) const {
    auto it = entries_.find(name);
    if (it == entries_.end()) return nullptr;
    Entry& e = *it->second;
    vorn::call_once(e.once, [&] {
      auto theme = tm::Theme::from_bundle_json(e.payload);
      if (theme.ok()) e.theme = std::make_unique<tm::Theme>(std::move(theme.value()));
    });
    return e.theme.get();
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, entry] : entries_) out.push_back(name);
    return out;
  }

 private:
  struct Entry {
    std::string_view payload;
    vorn::OnceFlag once;
    std::unique_ptr<tm::Theme> theme;
  };

  ThemeSet() {
    for (const tm::BundleTheme& t : tm::embedded_bundle().themes) {
      auto e = std::make_unique<Entry>();
      e->payload = t.payload;
      entries_.emplace(t.name, std::move(e));
    }
  }

  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
};

Color rgb(const tm::Rgba& c) { return Color::from_rgb(c.r, c.g, c.b); }

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c >> 5) == 0x6) {
      n = 2;
      cp = c & 0x1F;
    } else if ((c >> 4) == 0xE) {
      n = 3;
      cp = c & 0x0F;
    } else if ((c >> 3) == 0x1E) {
      n = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 0x2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp < 0xE000))
      return false;
    i += n;
  }
  return true;
}

// How pieces are styled: by the ANSI list of their token class (`ansi`), or by
// the theme's own colours, fitted to a palette when `fit` is set.
struct Look {
  const std::vector<Style>* ansi = nullptr;
  const PaletteFit* fit = nullptr;
  bool operator==(const Look&) const = default;
};

// A span of a line as a window keeps it until it is handed out: its style by
// number in the table of the highlighter that made it. Offsets fit: the
// tokenizer's own are 32 bits.
using CompactSpan = HighlightedParts::CompactSpan;

// One highlighter over consecutive lines, with its styles converted once each.
class LineColorer {
 public:
  LineColorer(const tm::Grammar& grammar, const tm::Theme& theme, const Look& look, std::size_t expected_text = 0)
      : highlighter_(grammar, theme, expected_text),
        ansi_(look.ansi),
        fit_(look.fit),
        flat_(grammar.injections().empty() && grammar.scan_list(grammar.root_rule()).empty()) {}

  void start_mid_document() { highlighter_.start_mid_document(); }
  void set_line_memo(bool on, std::size_t bytes = tm::LINE_MEMO_BYTES) { highlighter_.set_line_memo(on, bytes); }
  bool at_top_level() const { return highlighter_.tokenizer().at_top_level(); }
  void restart() { highlighter_.restart(); }
  void expect_text(std::size_t bytes) { highlighter_.expect_text(bytes); }
  std::size_t scope_count() const { return highlighter_.tokenizer().scope_count(); }
  std::size_t memo_bytes() const { return highlighter_.tokenizer().memo_bytes(); }

  HighlightedLine line(std::string_view line) {
    HighlightedLine hl;
    each_span(line, [&](std::size_t start, std::size_t end, std::uint32_t style) {
      hl.spans.push_back(HighlightSpan{start, end, *converted_[style]});
    }, [&](std::uint32_t style) { hl.newline_style = *converted_[style]; });
    return hl;
  }

  // The same line kept small: its spans appended to `spans` with the numbers
  // of their styles (read back with `style`), the line break's style number in
  // `newline` (-1 for none).
  void line_into(std::string_view line, std::vector<CompactSpan>& spans, std::uint32_t& count,
                 std::int32_t& newline) {
    const std::size_t before = spans.size();
    newline = -1;
    each_span(line, [&](std::size_t start, std::size_t end, std::uint32_t style) {
      spans.push_back(CompactSpan{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), style});
    }, [&](std::uint32_t style) { newline = static_cast<std::int32_t>(style); });
    count = static_cast<std::uint32_t>(spans.size() - before);
  }

  const Style& style(std::uint32_t id) const { return *converted_[id]; }

 private:
  // Calls span(start, end, style number) for each piece of the line that is
  // not its line break, and newline(style number) for the piece that ends
  // with the line break.
  template <typename Span, typename Newline>
  void each_span(std::string_view line, Span&& span, Newline&& newline) {
    std::size_t content_end = !line.empty() && line.back() == '\n' ? line.size() - 1 : line.size();
    std::size_t p = 0;
    for (const tm::LineHighlighter::Piece& piece : pieces(line)) {
      if (converted_.size() <= piece.style_id) converted_.resize(piece.style_id + 1);
      std::optional<Style>& cached = converted_[piece.style_id];
      if (!cached) {
        cached.emplace();
        if (ansi_) {
          std::size_t c = piece.style.foreground.r;
          if (c < ansi_->size()) *cached = (*ansi_)[c];
        } else {
          *cached = to_style(piece.style);
          if (fit_) fit_->apply(*cached);
        }
      }
      std::size_t e = piece.end;
      if (e > p && line[e - 1] == '\n') newline(piece.style_id);
      std::size_t span_end = std::min(e, content_end);
      if (p < span_end) span(p, span_end, piece.style_id);
      p = e;
    }
  }

  // The highlighter's pieces of a line. A grammar with nothing to look for
  // (plain text) makes every line that is not empty one piece of its root
  // scope's style: that piece, as the highlighter gave it for the first
  // such line, is handed out again for the others.
  const std::vector<tm::LineHighlighter::Piece>& pieces(std::string_view line) {
    if (!flat_ || line.empty() || line.size() > std::numeric_limits<std::int32_t>::max())
      return highlighter_.highlight_line(line);
    if (flat_line_.empty()) {
      const std::vector<tm::LineHighlighter::Piece>& got = highlighter_.highlight_line(line);
      if (got.size() == 1 && got[0].start == 0 && got[0].end == line.size()) flat_line_ = got;
      else flat_ = false;
      return got;
    }
    flat_line_[0].end = static_cast<std::uint32_t>(line.size());
    return flat_line_;
  }

  tm::LineHighlighter highlighter_;
  const std::vector<Style>* ansi_;
  const PaletteFit* fit_;
  std::vector<std::optional<Style>> converted_;  // per piece style id
  bool flat_;
  std::vector<tm::LineHighlighter::Piece> flat_line_;
};

// Long documents are highlighted in windows of lines, each window in parts on
// several threads. Each part but the document's first starts at the top level,
// which is right only when the lines before it end there; so the parts are
// joined in order: from a part's first line, the lines are highlighted again
// by the highlighter that did the previous lines, until a line before which
// both it and the part's own highlighter are at the top level (from there on
// their states are the same, and so are their results). A part that never
// meets the previous one is redone in full. The highlighter that did a
// window's last lines goes on into the next window, so a window holds the
// lines of its own parts only.
constexpr std::size_t PARALLEL_MIN_LINES = 2048;
constexpr std::size_t PARALLEL_MIN_PART = 1024;  // lines
constexpr std::size_t PARALLEL_MAX_PARTS = 8;
// Lines of a window: at most this many parts of at most 4096 lines, moved on
// to a likely top-level line within half a part.
constexpr std::size_t WINDOW_LINES = PARALLEL_MAX_PARTS * 4096;
// Lines handed out at a time from a window of one part.
constexpr std::size_t IN_ORDER_LINES = 1024;

// A line a part may start at: a top-level statement in most languages (not
// indented, not a quote, a brace or a comment). Only a guess that makes a
// meeting likely: the join checks it.
bool likely_top_level(std::string_view line) {
  if (line.empty()) return false;
  auto c = static_cast<unsigned char>(line[0]);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '@';
}

// Whether a line ends in a backslash before its line break: the next line
// goes on with it (a C macro, a shell command), so no part starts there.
bool continues(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return !line.empty() && line.back() == '\\';
}

// A part that starts inside a block (a C++ header's namespace, a class body
// in braces) never meets the highlighter of the lines before it: its
// highlighter starts at the top level and the lines it did are all done
// again. So a part may start only where the braces counted from the
// document's start are closed. The count is a guess as well (braces in
// comments or in strings that span lines throw it off, and languages without
// braces keep it at nothing): it only decides where splitting is worth the
// work, the join still checks every meeting.
class BraceDepth {
 public:
  // Counts the braces of `line`, outside quotes that open and close on it.
  void add(std::string_view line) {
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quote) {
        if (c == '\\') ++i;
        else if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '{') {
        ++depth_;
      } else if (c == '}' && depth_ > 0) {
        --depth_;
      }
    }
  }
  bool closed() const { return depth_ == 0; }

 private:
  std::size_t depth_ = 0;
};

// A window's lines as they wait to be handed out, kept small (a line's spans
// as HighlightedLine holds them take several times its own size, and a window
// is tens of thousands of lines): per line, where its spans are, in which of
// the window's span stores, and whose style numbers they carry.
struct WindowLine {
  std::size_t first = 0;  // its first span in the store
  std::uint32_t count = 0;
  std::int32_t newline = -1;  // style number of the line break, or -1
  std::uint16_t store = 0;
  std::uint16_t colorer = 0;
};

struct Window {
  std::vector<WindowLine> lines;
  std::vector<std::vector<CompactSpan>> stores;
  std::vector<const LineColorer*> colorers;
  // The highlighters the lines refer to, besides the one that goes on into
  // the next window.
  std::vector<std::unique_ptr<LineColorer>> kept;
  std::size_t given = 0;  // lines handed out

  void clear() {
    lines.clear();
    stores.clear();
    colorers.clear();
    kept.clear();
    given = 0;
  }
  bool pending() const { return given < lines.size(); }
  // The next `most` lines (or fewer, at the end), in full.
  void hand_out(std::size_t most, std::vector<HighlightedLine>& out) {
    const std::size_t end = std::min(lines.size(), given + most);
    out.resize(end - given);
    for (std::size_t i = given; i < end; ++i) {
      const WindowLine& w = lines[i];
      const LineColorer& colorer = *colorers[w.colorer];
      const std::vector<CompactSpan>& store = stores[w.store];
      HighlightedLine& hl = out[i - given];
      hl.spans.reserve(w.count);
      for (std::size_t k = w.first; k < w.first + w.count; ++k)
        hl.spans.push_back(HighlightSpan{store[k].start, store[k].end, colorer.style(store[k].style)});
      if (w.newline >= 0) hl.newline_style = colorer.style(static_cast<std::uint32_t>(w.newline));
    }
    given = end;
  }
};

// Highlights a line of the window into `store` (number `store_id`) with the
// colorer numbered `colorer_id`.
void window_line(LineColorer& colorer, std::uint16_t colorer_id, std::string_view text, WindowLine& line,
                 std::vector<CompactSpan>& store, std::uint16_t store_id) {
  line.first = store.size();
  line.store = store_id;
  line.colorer = colorer_id;
  colorer.line_into(text, store, line.count, line.newline);
}

struct Part {
  std::size_t begin = 0;  // line index in the window
  std::size_t end = 0;
  bool mid_document = false;
  std::unique_ptr<LineColorer> colorer;  // null when the part could not run
  std::vector<char> top_before;           // per line: top level before it
  std::vector<CompactSpan> spans;         // of its lines
};

// Lines between two looks at the stop check (vorn/interrupt.h).
constexpr std::size_t STOP_LINES = 256;
// What a part's highlighter remembers of its lines (the tokenizer's memo): the
// parts of a window run at once, each with its own.
constexpr std::size_t PART_MEMO_BYTES = 256 << 10;

// `stop` is set by the calling thread when its stop check asks to stop: the
// part then ends where it is (the whole highlighting is abandoned).
// The part's lines go to its own span store, numbered `id`, as is its colorer.
void run_part(Part& part, std::uint16_t id, const tm::Grammar& grammar, const tm::Theme& theme, const Look& look,
              const std::vector<std::string_view>& lines, std::vector<WindowLine>& out,
              std::atomic<bool>& stop, bool caller, std::size_t expected_text) noexcept {
  try {
    auto colorer = std::make_unique<LineColorer>(grammar, theme, look, expected_text);
    colorer->set_line_memo(true, PART_MEMO_BYTES);
    if (part.mid_document) colorer->start_mid_document();
    part.top_before.resize(part.end - part.begin);
    for (std::size_t i = part.begin; i < part.end; ++i) {
      if ((i - part.begin) % STOP_LINES == STOP_LINES - 1) {
        if (caller && interrupt::requested()) stop.store(true);
        if (stop.load(std::memory_order_relaxed)) return;
      }
      part.top_before[i - part.begin] = colorer->at_top_level();
      window_line(*colorer, id, lines[i], out[i], part.spans, id);
    }
    part.colorer = std::move(colorer);
  } catch (...) {
    part.colorer.reset();  // redone by the join
  }
}

// The colorers a thread used last, kept to highlight the next short document of
// the same grammar and theme (a Markdown file's code blocks, one print after
// another) without learning the grammar's pattern sets and the theme's styles
// again. The grammars and themes come from the built-in registry and theme set,
// which live as long as the process, so their addresses name them. A document
// whose code blocks take turns in a dozen languages keeps a colorer for each;
// what their memos of lines hold together stays within what a few full ones
// would.
class KeptColorers {
 public:
  std::unique_ptr<LineColorer> take(const tm::Grammar& grammar, const tm::Theme& theme, const Look& look) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->grammar == &grammar && it->theme == &theme && it->look == look) {
        std::unique_ptr<LineColorer> colorer = std::move(it->colorer);
        kept_.erase(it);
        colorer->restart();
        return colorer;
      }
    }
    return std::make_unique<LineColorer>(grammar, theme, look);
  }
  // Keeps the colorer as the most recent, unless it grew too large to keep;
  // the least recent go while too many are kept or their memos hold too much.
  void give_back(const tm::Grammar& grammar, const tm::Theme& theme, const Look& look,
                 std::unique_ptr<LineColorer> colorer) {
    if (colorer->scope_count() > MAX_SCOPES) return;
    kept_.insert(kept_.begin(), Kept{&grammar, &theme, look, std::move(colorer)});
    const std::size_t budget = MEMOS_KEPT * tm::line_memo_bytes();
    std::size_t held = 0;
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      held += kept_[i].colorer->memo_bytes();
      if (i > 0 && (i >= MAX_KEPT || held > budget)) {
        kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i), kept_.end());
        break;
      }
    }
  }

 private:
  static constexpr std::size_t MAX_KEPT = 16;
  // The memos kept may hold as much as this many full ones.
  static constexpr std::size_t MEMOS_KEPT = 4;
  static constexpr std::size_t MAX_SCOPES = 1 << 16;
  struct Kept {
    const tm::Grammar* grammar;
    const tm::Theme* theme;
    Look look;
    std::unique_ptr<LineColorer> colorer;
  };
  std::vector<Kept> kept_;
};

thread_local KeptColorers kept_colorers;

// One window's lines in parts on several threads, joined to `current` (the
// highlighter of the lines before the window; none before the document's
// first line, which then starts the first part). False, with nothing done,
// when the window makes one part only: its lines are for `current` (a new
// one at the document's start) in order.
bool highlight_window(const tm::Grammar& grammar, const tm::Theme& theme, const Look& look,
                      const std::vector<std::string_view>& lines, Window& window,
                      std::unique_ptr<LineColorer>& current, BraceDepth& braces, std::size_t expected_text) {
  const std::size_t n = lines.size();
  // Per line: whether the braces before it are closed, and whether the line
  // before goes on into it.
  std::vector<char> closed(n + 1), continued(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    closed[i] = braces.closed();
    continued[i] = i > 0 && continues(lines[i - 1]);
    braces.add(lines[i]);
  }
  closed[n] = braces.closed();
  continued[n] = n > 0 && continues(lines[n - 1]);
  // The plan depends on the document alone, never on the machine: a line the
  // tokenizer gives up on (its byte budget) may be cut where the search path it
  // took happens to stop, so the same parts must be drawn everywhere.
  const std::size_t parts = std::max<std::size_t>(1, std::min(PARALLEL_MAX_PARTS, n / PARALLEL_MIN_PART));
  if (parts <= 1) return false;
  std::vector<Part> plan;
  std::size_t at = 0;
  for (std::size_t k = 0; k < parts && at < n; ++k) {
    std::size_t end = k + 1 == parts ? n : (k + 1) * n / parts;
    // Move the boundary to a likely top-level line outside braces, not
    // continued from the line before, within a part's length; failing that,
    // to the end of that length, and on past the lines continued from there,
    // when that is outside braces; failing that, the part goes on to the next
    // boundary.
    const std::size_t limit = std::min(n, end + PARALLEL_MIN_PART / 2);
    while (end < limit && !(closed[end] && !continued[end] && likely_top_level(lines[end]))) ++end;
    while (end < n && closed[end] && continued[end]) ++end;
    if (end < n && !closed[end]) continue;
    if (k + 1 == parts || end >= n) end = n;
    if (end <= at) continue;
    Part& part = plan.emplace_back();
    part.begin = at;
    part.end = end;
    part.mid_document = at > 0 || current;
    at = end;
  }
  if (plan.size() <= 1) return false;
  std::vector<WindowLine>& out = window.lines;
  out.assign(n, WindowLine{});
  // Parts are taken in turn by the calling thread and as many helpers as the
  // machine has cores; a helper that cannot start leaves its parts to the others.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  auto take_parts = [&](bool caller) noexcept {
    while (!stop.load()) {
      const std::size_t k = next.fetch_add(1);
      if (k >= plan.size()) return;
      run_part(plan[k], static_cast<std::uint16_t>(k), grammar, theme, look, lines, out, stop, caller, expected_text);
    }
  };
  // Under a bound on the address space none: each helper's stack and memory
  // arena would take tens of megabytes of it.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t helpers = vorn::memory_bounded() ? 0 : std::min<std::size_t>(cores, plan.size()) - 1;
  std::vector<std::thread> workers;
  std::mutex ended_lock;
  std::condition_variable ended_changed;
  std::size_t ended = 0;  // helpers out of parts
  for (std::size_t h = 0; h < helpers; ++h) {
    try {
      workers.push_back(vorn::start_thread([&] {
        take_parts(false);
        {
          std::lock_guard<std::mutex> hold(ended_lock);
          ++ended;
        }
        ended_changed.notify_one();
      }));
    } catch (...) {
      break;
    }
  }
  take_parts(true);
  {
    // Out of parts, the calling thread keeps looking at the stop check while
    // the helpers finish theirs, so that they stop at their next look.
    std::unique_lock<std::mutex> hold(ended_lock);
    while (!ended_changed.wait_for(hold, std::chrono::milliseconds(20), [&] { return ended == workers.size(); })) {
      if (interrupt::requested()) stop.store(true);
    }
  }
  for (std::thread& t : workers) t.join();
  // Stopped: thrown here, once every helper has ended.
  if (stop.load()) interrupt::poll();

  // The join, in order. `current` has highlighted every line before part k.
  // Colorers are numbered as the parts, then the one from before the window,
  // then a new one; span stores as the parts, then the join's own.
  const std::size_t parts_made = plan.size();
  window.colorers.assign(parts_made + 2, nullptr);
  for (std::size_t k = 0; k < parts_made; ++k) window.colorers[k] = plan[k].colorer.get();
  window.stores.resize(parts_made + 1);
  const auto join_store = static_cast<std::uint16_t>(parts_made);
  std::vector<CompactSpan>& joined = window.stores[join_store];
  auto redo = [&](std::size_t i, std::uint16_t id) { window_line(*current, id, lines[i], out[i], joined, join_store); };
  std::uint16_t cur = static_cast<std::uint16_t>(parts_made);
  window.colorers[cur] = current.get();
  std::size_t k = 0;
  if (!current) {
    current = std::move(plan[0].colorer);
    cur = 0;
    if (!current) {
      current = std::make_unique<LineColorer>(grammar, theme, look, expected_text);
      cur = static_cast<std::uint16_t>(parts_made + 1);
      window.colorers[cur] = current.get();
      for (std::size_t i = plan[0].begin; i < plan[0].end; ++i) redo(i, cur);
    }
    current->set_line_memo(true);  // it goes on past its part
    k = 1;
  }
  for (; k < parts_made; ++k) {
    Part& part = plan[k];
    std::size_t i = part.begin;
    if (part.colorer) {
      while (i < part.end && !(current->at_top_level() && part.top_before[i - part.begin])) {
        redo(i, cur);
        ++i;
      }
      if (i < part.end) {
        // Met: the part's results stand. The highlighter it meets only
        // gives its lines' styles from now on: what it remembers of its
        // lines goes.
        current->set_line_memo(false);
        window.kept.push_back(std::move(current));
        current = std::move(part.colorer);
        current->set_line_memo(true);
        cur = static_cast<std::uint16_t>(k);
        continue;
      }
    }
    interrupt::poll();
    for (; i < part.end; ++i) redo(i, cur);
  }
  for (std::size_t p = 0; p < parts_made; ++p) window.stores[p] = std::move(plan[p].spans);
  return true;
}

}  // namespace

struct HighlightedParts::State {
  std::string_view code;
  std::size_t at = 0;          // byte offset of the next line
  bool trailing = false;       // the empty line after a final "\n" is still to come
  bool parallel = false;
  const tm::Grammar* grammar = nullptr;  // null: plain lines
  const tm::Theme* theme = nullptr;
  Look look;
  std::size_t expected_text = 0;  // for the colorers (LineColorer::expect_text)
  std::unique_ptr<LineColorer> current;
  BraceDepth braces;  // of the lines before the window
  // The end (byte offset) of a window that makes one part: its lines are
  // handed out by `current` a few at a time, so that few are held at once.
  std::size_t in_order_until = 0;
  std::vector<std::string_view> lines;  // the window's
  // A window made of several parts, handed out a thousand lines at a time.
  Window window;
  HighlightedCode head;

  ~State() {
    // A short document's highlighter is kept for the next one.
    if (!parallel && current && grammar) kept_colorers.give_back(*grammar, *theme, look, std::move(current));
  }
};

HighlightedParts::HighlightedParts() = default;
HighlightedParts::~HighlightedParts() = default;

const HighlightedCode& HighlightedParts::head() const { return state_->head; }

bool HighlightedParts::next(std::vector<HighlightedLine>& out) {
  State& s = *state_;
  out.clear();
  s.lines.clear();
  if (s.window.pending()) {
    s.window.hand_out(IN_ORDER_LINES, out);
    if (!s.window.pending()) {
      s.window.clear();
      if (s.at >= s.code.size() && s.trailing) {
        out.emplace_back();
        s.trailing = false;
      }
    }
    return true;
  }
  const std::size_t size = s.code.size();
  // The window: every line of a short document; otherwise a window's worth,
  // moved on to a likely top-level line so that its first part meets at once.
  // Within a window of one part, the next few of its lines.
  const bool in_order = s.at < s.in_order_until;
  const std::size_t window = in_order     ? IN_ORDER_LINES
                             : s.parallel ? WINDOW_LINES
                                          : std::numeric_limits<std::size_t>::max();
  const std::size_t most = s.parallel && !in_order ? WINDOW_LINES + PARALLEL_MIN_PART / 2 : window;
  const std::size_t stop = in_order ? s.in_order_until : size;
  while (s.at < stop && s.lines.size() < most) {
    const std::size_t nl = s.code.find('\n', s.at);
    const std::size_t end = nl == std::string_view::npos ? size : nl + 1;
    const std::string_view line = s.code.substr(s.at, end - s.at);
    if (s.lines.size() >= window && likely_top_level(line) && !continues(s.lines.back())) break;
    s.lines.push_back(line);
    s.at = end;
  }
  if (s.lines.empty() && !s.trailing) return false;
  bool done = !s.grammar || s.lines.empty();
  if (!done && s.parallel && !in_order) {
    bool made;
    try {
      made = highlight_window(*s.grammar, *s.theme, s.look, s.lines, s.window, s.current, s.braces, s.expected_text);
    } catch (...) {
      s.window.clear();  // stopped: nothing of the window is handed out
      throw;
    }
    if (made) {
      s.lines.clear();
      return next(out);
    }
    if (s.lines.size() > IN_ORDER_LINES) {
      s.in_order_until = s.at;
      s.at = static_cast<std::size_t>(s.lines[IN_ORDER_LINES].data() - s.code.data());
      s.lines.resize(IN_ORDER_LINES);
    }
  }
  out.resize(s.lines.size());
  if (!done) {
    if (!s.current) {
      s.current = s.parallel ? std::make_unique<LineColorer>(*s.grammar, *s.theme, s.look)
                             : kept_colorers.take(*s.grammar, *s.theme, s.look);
      s.current->expect_text(s.expected_text);
    }
    for (std::size_t i = 0; i < s.lines.size(); ++i) {
      if (i % STOP_LINES == STOP_LINES - 1) interrupt::poll();
      out[i] = s.current->line(s.lines[i]);
    }
  }
  if (s.at >= size && s.trailing) {
    out.emplace_back();
    s.trailing = false;
  }
  return true;
}

bool HighlightedParts::small() const { return !state_->parallel; }

bool HighlightedParts::next_small(std::vector<CompactLine>& out, std::vector<CompactSpan>& spans) {
  State& s = *state_;
  out.clear();
  spans.clear();
  if (s.parallel) return false;
  // Every line at once, as next gives them for such code.
  const std::size_t size = s.code.size();
  if (s.at >= size && !s.trailing) return false;
  const bool highlighted = s.grammar && s.at < size;
  if (highlighted && !s.current) {
    s.current = kept_colorers.take(*s.grammar, *s.theme, s.look);
    s.current->expect_text(s.expected_text);
  }
  for (std::size_t i = 0; s.at < size; ++i) {
    const std::size_t nl = s.code.find('\n', s.at);
    const std::size_t end = nl == std::string_view::npos ? size : nl + 1;
    CompactLine& line = out.emplace_back();
    if (highlighted) {
      if (i % STOP_LINES == STOP_LINES - 1) interrupt::poll();
      line.first = static_cast<std::uint32_t>(spans.size());
      s.current->line_into(s.code.substr(s.at, end - s.at), spans, line.count, line.newline);
    }
    s.at = end;
  }
  if (s.trailing) {
    out.emplace_back();
    s.trailing = false;
  }
  return true;
}

const Style& HighlightedParts::style(std::uint32_t number) const { return state_->current->style(number); }

Result<ResolvedTheme, HighlightError> resolve_theme(std::string_view name) {
  if (name == "ansi_light") return ResolvedTheme{nullptr, false};
  if (name == "ansi_dark") return ResolvedTheme{nullptr, true};
  if (const tm::Theme* theme = ThemeSet::get().find(name)) return ResolvedTheme{theme, false};
  return err(HighlightError::unknown_theme(std::string(name)));
}

Style to_style(const tm::TokenStyle& style) {
  Style out;
  out.set_color(rgb(style.foreground));
  out.set_bgcolor(rgb(style.background));
  if (style.font_style & tm::font::BOLD) out.set_attr(Attr::Bold, true);
  if (style.font_style & tm::font::ITALIC) out.set_attr(Attr::Italic, true);
  if (style.font_style & tm::font::UNDERLINE) out.set_attr(Attr::Underline, true);
  return out;
}

const std::vector<Style>& ansi_style(bool dark) {
  static const auto build = [](bool d) {
    std::vector<Style> out;
    out.reserve(TOKEN_TYPE_COUNT);
    for (std::size_t i = 0; i < TOKEN_TYPE_COUNT; ++i) {
      std::string_view def = d ? TOKEN_CLASSES[i].dark : TOKEN_CLASSES[i].light;
      if (def.empty()) {
        out.emplace_back();
        continue;
      }
      auto parsed = Style::parse(def);
      out.push_back(parsed.ok() ? parsed.value() : Style());
    }
    return out;
  };
  static const std::vector<Style> light = build(false);
  static const std::vector<Style> darkl = build(true);
  return dark ? darkl : light;
}

const tm::Theme& ansi_marker_theme() {
  static const tm::Theme theme = [] {
    tm::ThemeSettings settings{marker(0), marker(0)};
    std::vector<tm::ThemeItem> items;
    for (std::size_t i = 1; i < TOKEN_TYPE_COUNT; ++i) {
      auto sel = tm::Selector::parse(TOKEN_CLASSES[i].selectors);
      if (!sel.ok()) continue;  // fixed data: always parses
      tm::ThemeItem item;
      item.selector = std::move(sel.value());
      item.style.foreground = marker(static_cast<std::uint8_t>(i));
      items.push_back(std::move(item));
    }
    return tm::Theme("vorn-ansi-markers", settings, std::move(items));
  }();
  return theme;
}

// ---- Palette fit ----

namespace {

std::uint32_t packed(const tm::Rgba& c) {
  return (static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) | c.b;
}

std::uint32_t packed(const ColorTriplet& c) {
  return (static_cast<std::uint32_t>(c.red) << 16) | (static_cast<std::uint32_t>(c.green) << 8) | c.blue;
}

ColorTriplet unpacked(std::uint32_t v) {
  return ColorTriplet{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                      static_cast<std::uint8_t>(v)};
}

// How readable a fitted colour stays on the fitted background: at least this
// share of the theme's own contrast, and at least the floor (higher for plain
// text), as far as the palette allows.
constexpr double KEPT_CONTRAST = 0.9;
constexpr double TOKEN_CONTRAST = 2.5;
constexpr double TEXT_CONTRAST = 4.5;
// How much farther than its nearest entry a colour may move to keep apart from
// the theme's other colours: past that it shares an entry instead.
constexpr std::int64_t MOVE_FACTOR = 3;
constexpr std::int64_t MOVE_EXTRA = 40000;

// Scopes whose colours matter most, in the order they claim entries.
constexpr std::string_view KEY_SCOPES[] = {
    "comment",          "string",          "keyword",       "storage.type", "entity.name.function",
    "constant.numeric", "entity.name.type", "support.function", "variable",  "constant.language",
    "entity.name.tag",  "keyword.operator", "punctuation",
};

struct Palette {
  const ColorTriplet* entries;
  std::size_t size;
  ColorType kind;
};

Palette palette_of(ColorSystem system) {
  switch (system) {
    case ColorSystem::Standard: return {STANDARD_PALETTE.data(), STANDARD_PALETTE.size(), ColorType::Standard};
    case ColorSystem::Windows: return {WINDOWS_PALETTE.data(), WINDOWS_PALETTE.size(), ColorType::Windows};
    default: return {EIGHT_BIT_PALETTE.data(), EIGHT_BIT_PALETTE.size(), ColorType::EightBit};
  }
}

// The entry plain downgrading picks.
std::uint8_t natural_entry(std::uint32_t rgb, ColorSystem system) {
  const ColorTriplet t = unpacked(rgb);
  return Color::from_rgb(t.red, t.green, t.blue).downgrade(system).number.value_or(0);
}

Color fitted(std::uint32_t rgb, ColorType kind, std::uint8_t entry) {
  Color c;
  c.name = unpacked(rgb).hex();
  c.kind = kind;
  c.number = entry;
  return c;
}

std::unique_ptr<PaletteFit> build_fit(const tm::Theme& theme, ColorSystem system) {
  auto fit = std::make_unique<PaletteFit>();
  fit->system = system;
  const Palette palette = palette_of(system);

  // The theme's foregrounds, most important first.
  std::vector<std::uint32_t> order;
  auto add = [&order](std::uint32_t v) {
    if (std::find(order.begin(), order.end(), v) == order.end()) order.push_back(v);
  };
  const std::uint32_t text = packed(theme.settings().foreground.value_or(tm::TokenStyle{}.foreground));
  add(text);
  std::uint32_t comment = text;
  for (std::string_view scope : KEY_SCOPES) {
    const std::string_view path[] = {scope};
    const std::uint32_t v = packed(theme.style_for(path).foreground);
    if (scope == "comment") comment = v;
    add(v);
  }
  for (const tm::ThemeItem& item : theme.items())
    if (item.style.foreground) add(packed(*item.style.foreground));

  // The background takes the nearest entry on which every colour can keep its
  // contrast (the nearest of all when none can): the downgrade's own formula
  // sends a dark grey such as #2b303b to a teal that little reads on.
  std::optional<std::uint8_t> bg;
  std::optional<ColorTriplet> theme_bg;
  double best_contrast = 0;
  // The contrast `colour` is to keep: nine tenths of its own, and the floor.
  auto own_need = [&](std::uint32_t colour) {
    const double own = KEPT_CONTRAST * contrast_ratio(unpacked(colour), *theme_bg);
    return std::max(own, colour == text ? TEXT_CONTRAST : TOKEN_CONTRAST);
  };
  auto best_on = [&](std::uint8_t entry) {
    double best = 0;
    for (std::size_t e = 0; e < palette.size; ++e)
      best = std::max(best, contrast_ratio(palette.entries[e], palette.entries[entry]));
    return best;
  };
  if (theme.settings().background) {
    const std::uint32_t b = packed(*theme.settings().background);
    fit->theme_background = b;
    theme_bg = unpacked(b);
    double hardest = 0;
    for (const std::uint32_t colour : order) hardest = std::max(hardest, own_need(colour));
    std::vector<std::pair<std::int64_t, std::uint8_t>> near;
    for (std::size_t e = palette.size > 16 ? 16 : 0; e < palette.size; ++e)
      near.emplace_back(vorn::detail::palette_distance(*theme_bg, palette.entries[e]), static_cast<std::uint8_t>(e));
    std::sort(near.begin(), near.end());
    for (const auto& [distance, entry] : near) {
      if (best_on(entry) >= hardest) {
        bg = entry;
        break;
      }
    }
    if (!bg) bg = near.front().second;
    fit->background = fitted(b, palette.kind, *bg);
    best_contrast = best_on(*bg);
  }
  // The contrast a colour keeps on the background's entry, or what the best
  // entry gives when no entry reaches it.
  auto wanted = [&](std::uint32_t colour) { return theme_bg ? std::min(own_need(colour), best_contrast) : 0.0; };
  auto readable = [&](std::uint8_t e, double need) {
    return !bg || (e != *bg && contrast_ratio(palette.entries[e], palette.entries[*bg]) >= need);
  };

  // Two theme colours are the same colour when 256 colours cannot tell them apart.
  auto same = [](std::uint32_t a, std::uint32_t b) {
    return natural_entry(a, ColorSystem::EightBit) == natural_entry(b, ColorSystem::EightBit);
  };
  std::vector<std::optional<std::uint32_t>> owner(palette.size);  // the first colour given each entry
  std::vector<std::pair<std::int64_t, std::uint8_t>> candidates;
  std::optional<std::uint8_t> text_entry;
  for (const std::uint32_t colour : order) {
    const ColorTriplet c = unpacked(colour);
    const std::uint8_t natural = natural_entry(colour, system);
    candidates.clear();
    for (std::size_t e = 0; e < palette.size; ++e) {
      const auto entry = static_cast<std::uint8_t>(e);
      candidates.emplace_back(entry == natural ? -1 : vorn::detail::palette_distance(c, palette.entries[e]), entry);
    }
    std::sort(candidates.begin(), candidates.end());
    const std::int64_t limit = MOVE_FACTOR * vorn::detail::palette_distance(c, palette.entries[natural]) + MOVE_EXTRA;
    const double need = wanted(colour);
    std::optional<std::uint8_t> free, first_readable;
    for (const auto& [distance, entry] : candidates) {
      if (!readable(entry, need)) continue;
      if (!first_readable) first_readable = entry;
      if (distance > limit) break;
      if (!owner[entry] || same(*owner[entry], colour)) {
        free = entry;
        break;
      }
    }
    const std::uint8_t pick = free ? *free : first_readable ? *first_readable : natural;
    if (!owner[pick]) owner[pick] = colour;
    if (colour == text) text_entry = pick;
    PaletteFit::Entry entry{colour, fitted(colour, palette.kind, pick), false};
    // A comment that must share plain text's entry is told apart by being dim.
    entry.dim = colour == comment && colour != text && text_entry == pick && !same(colour, text);
    fit->foregrounds.push_back(std::move(entry));
  }
  std::sort(fit->foregrounds.begin(), fit->foregrounds.end(),
            [](const PaletteFit::Entry& a, const PaletteFit::Entry& b) { return a.rgb < b.rgb; });
  return fit;
}

}  // namespace

void PaletteFit::apply(Style& style) const {
  if (const Color* c = style.color(); c != nullptr && c->kind == ColorType::Truecolor && c->triplet) {
    const std::uint32_t v = packed(*c->triplet);
    auto it = std::lower_bound(foregrounds.begin(), foregrounds.end(), v,
                               [](const Entry& e, std::uint32_t x) { return e.rgb < x; });
    if (it != foregrounds.end() && it->rgb == v) {
      style.set_color(it->color);
      if (it->dim) style.set_attr(Attr::Dim, true);
    }
  }
  if (const Color* b = style.bgcolor(); b != nullptr && b->kind == ColorType::Truecolor && b->triplet) {
    if (theme_background && packed(*b->triplet) == *theme_background) style.set_bgcolor(background);
  }
}

const PaletteFit* palette_fit(const tm::Theme& theme, ColorSystem system) {
  if (system == ColorSystem::Truecolor) return nullptr;
  static std::mutex mutex;
  static std::map<std::pair<const tm::Theme*, ColorSystem>, std::unique_ptr<PaletteFit>> fits;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<PaletteFit>& slot = fits[{&theme, system}];
  if (!slot) slot = build_fit(theme, system);
  return slot.get();
}

std::shared_ptr<const CodeHighlighter> GrammarHighlighter::shared() {
  static const std::shared_ptr<const CodeHighlighter> instance = std::make_shared<GrammarHighlighter>();
  return instance;
}

Result<HighlightedCode, HighlightError> GrammarHighlighter::highlight(std::string_view code,
                                                                      std::string_view language,
                                                                      std::string_view theme_name) const {
  return highlight_for(code, language, theme_name, std::nullopt);
}

Result<HighlightedCode, HighlightError> GrammarHighlighter::highlight_for(std::string_view code,
                                                                          std::string_view language,
                                                                          std::string_view theme_name,
                                                                          std::optional<ColorSystem> system) const {
  auto opened = parts(code, language, theme_name, system);
  if (!opened.ok()) return err(std::move(opened.error()));
  HighlightedParts& parts = *opened.value();
  HighlightedCode out = parts.head();
  std::vector<HighlightedLine> window;
  while (parts.next(window)) {
    if (out.lines.empty()) {
      out.lines = std::move(window);
      window = {};
    } else {
      out.lines.insert(out.lines.end(), std::make_move_iterator(window.begin()),
                       std::make_move_iterator(window.end()));
    }
  }
  return out;
}

Result<std::unique_ptr<HighlightedParts>, HighlightError> GrammarHighlighter::parts(
    std::string_view code, std::string_view language, std::string_view theme_name,
    std::optional<ColorSystem> system, std::size_t expected_text) const {
  // The theme asked for last on this thread is kept with what it gives for
  // the system asked for with it (the look and the head), as the grammars
  // are below: the themes and their fits live as long as the process.
  struct LastTheme {
    std::string name;
    std::optional<ColorSystem> system;
    const tm::Theme* theme = nullptr;
    Look look;
    HighlightedCode head;
  };
  thread_local std::optional<LastTheme> last_theme;
  if (!last_theme || last_theme->name != theme_name || last_theme->system != system) {
    auto resolved = resolve_theme(theme_name);
    if (!resolved.ok()) return err(std::move(resolved.error()));
    const ResolvedTheme rt = resolved.value();
    LastTheme made{std::string(theme_name), system, rt.theme ? rt.theme : &ansi_marker_theme(), Look{}, {}};
    if (rt.theme && system) made.look.fit = palette_fit(*rt.theme, *system);
    if (rt.theme && rt.theme->settings().background) {
      made.head.background =
          made.look.fit ? made.look.fit->background : std::optional<Color>(rgb(*rt.theme->settings().background));
      if (made.head.background) made.head.default_style.set_bgcolor(*made.head.background);
    }
    if (!rt.theme) made.look.ansi = &ansi_style(rt.dark);
    last_theme = std::move(made);
  }

  std::unique_ptr<HighlightedParts> parts(new HighlightedParts());
  parts->state_ = std::make_unique<HighlightedParts::State>();
  HighlightedParts::State& s = *parts->state_;
  s.expected_text = std::max(code.size(), expected_text);
  s.theme = last_theme->theme;
  s.look = last_theme->look;
  s.head = last_theme->head;

  // The grammars of the languages asked for last on this thread are kept (a
  // patch asks for one language hunk after hunk, a document's code blocks
  // take turns in a few): the built-in registry's grammars live as long as
  // the process. The most recent comes first.
  struct KnownGrammar {
    std::string language;
    const tm::Grammar* grammar = nullptr;
  };
  constexpr std::size_t KNOWN_GRAMMARS = 8;
  thread_local std::vector<KnownGrammar> known;
  auto found = std::find_if(known.begin(), known.end(), [&](const KnownGrammar& k) { return k.language == language; });
  if (found != known.end()) {
    s.grammar = found->grammar;
    std::rotate(known.begin(), found, found + 1);
  } else {
    const tm::Registry& registry = tm::Registry::builtin();
    const tm::GrammarInfo* info = nullptr;
    if (!language.empty()) {
      info = registry.find_by_token(language);
      if (!info) info = registry.find_by_extension(language);
    }
    if (!info) info = &registry.plain_text();
    auto grammar = registry.grammar(*info);
    if (grammar.ok()) {
      if (known.size() == KNOWN_GRAMMARS) known.pop_back();
      known.insert(known.begin(), KnownGrammar{std::string(language), grammar.value()});
    }
    if (!grammar.ok()) grammar = registry.grammar(registry.plain_text());
    if (grammar.ok()) s.grammar = grammar.value();
  }

  s.code = code;
  s.trailing = code.empty() || code.back() == '\n';
  std::size_t lines = 0;
  for (std::size_t at = code.find('\n'); at != std::string_view::npos && lines < PARALLEL_MIN_LINES;
       at = code.find('\n', at + 1))
    ++lines;
  if (!code.empty() && code.back() != '\n') ++lines;
  s.parallel = lines >= PARALLEL_MIN_LINES;
  return parts;
}

std::string GrammarHighlighter::default_theme() const { return std::string(DEFAULT_THEME); }

std::vector<std::string> GrammarHighlighter::themes() const {
  std::vector<std::string> out = ThemeSet::get().names();
  out.emplace_back("ansi_dark");
  out.emplace_back("ansi_light");
  std::stable_sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> GrammarHighlighter::languages() const {
  std::vector<std::string> out;
  for (const tm::GrammarInfo& g : tm::Registry::builtin().grammars()) out.push_back(g.name);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<std::string> GrammarHighlighter::language_for_path(std::string_view path) const {
  // The final component, as a path library sees it: trailing slashes ignored,
  // "." and ".." are no file name.
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (!valid_utf8(path)) return std::nullopt;
  return language_for_file_name(path);
}

std::optional<Style> GrammarHighlighter::token_style(std::string_view theme_name,
                                                     std::string_view token_type) const {
  auto resolved = resolve_theme(theme_name);
  if (!resolved.ok()) return std::nullopt;
  const tm::Theme* theme = resolved.value().theme;
  if (!theme) {
    if (token_type == "Comment") {
      auto dim = Style::parse("dim");
      return dim.ok() ? dim.value() : Style();
    }
    return std::nullopt;
  }
  if (token_type == "Comment") {
    static constexpr std::string_view COMMENT[] = {"comment"};
    Style s = to_style(theme->style_for(COMMENT));
    s.set_bgcolor(std::nullopt);
    return s;
  }
  if (token_type == "Text") {
    if (!theme->settings().foreground) return std::nullopt;
    Style s;
    s.set_color(rgb(*theme->settings().foreground));
    return s;
  }
  return std::nullopt;
}

}  // namespace vorn::syntax
