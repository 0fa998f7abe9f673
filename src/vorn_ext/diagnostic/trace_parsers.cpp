#include "vorn_ext/diagnostic/trace_parsers.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "vorn/utf8.h"

namespace vorn_ext::diagnostic {

namespace {

// ---- patterns

// Unicode White_Space, the set that trimming removes too.
constexpr std::string_view SPACE_SET =
    "\\t\\n\\v\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";

// A pattern in the common Perl dialect with \s, \S, \d and \w spelled out as
// Unicode classes, since RE2's own are ASCII only.
std::string unicode_classes(std::string_view perl) {
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < perl.size(); ++i) {
    const char c = perl[i];
    if (c == '\\' && i + 1 < perl.size()) {
      const char e = perl[++i];
      if (e == 's') {
        if (in_class) out.append(SPACE_SET);
        else out.append("[").append(SPACE_SET).append("]");
      } else if (e == 'S') {
        out.append("[^").append(SPACE_SET).append("]");
      } else if (e == 'd') {
        out.append("\\p{Nd}");
      } else if (e == 'w') {
        out.append(in_class ? "\\p{L}\\p{N}_" : "[\\p{L}\\p{N}_]");
      } else {
        out += '\\';
        out += e;
      }
      continue;
    }
    if (c == '[' && !in_class) in_class = true;
    else if (c == ']' && in_class) in_class = false;
    out += c;
  }
  return out;
}

enum TracePattern : std::size_t {
  RUST_DETECT_FRAME,
  RUST_FRAME,
  RUST_AT,
  RUST_PANIC,
  RUST_OLD_PANIC,
  PYTHON_FILE,
  JAVA_DETECT_AT,
  JAVA_AT,
  JS_DETECT_AT,
  JS_AT,
  PATTERN_COUNT,
};

constexpr std::array<std::string_view, PATTERN_COUNT> PATTERNS = {
    R"re((?m)^\s*\d+: \S)re",
    R"re(^\s*\d+:\s+(.+?)\s*$)re",
    R"re(^\s+at\s+(.+?):(\d+)(?::(\d+))?\s*$)re",
    R"re(panicked at (.+?):(\d+):(\d+):\s*$)re",
    R"re(panicked at '(.*)', (.+?):(\d+):(\d+))re",
    R"re(^\s*File "(.+?)", line (\d+)(?:, in (.+))?$)re",
    R"re((?m)^\s+at [\w$.<>]+\(.*\)\s*$)re",
    R"re(^\s+at (?:[\w.]+/)?([\w$.<>]+)\((.*)\)\s*$)re",
    R"re((?m)^\s+at .*:\d+:\d+\)?(?: \{)?\s*$)re",
    R"re(^\s+at (?:(?:async )?(.+?) \()?(.+?):(\d+):(\d+)\)?(?: \{)?\s*$)re",
};

struct CompiledPatterns {
  std::array<std::unique_ptr<re2::RE2>, PATTERN_COUNT> re;
  CompiledPatterns() {
    re2::RE2::Options o;
    o.set_log_errors(false);
    o.set_encoding(re2::RE2::Options::EncodingUTF8);
    for (std::size_t i = 0; i < PATTERN_COUNT; ++i) re[i] = std::make_unique<re2::RE2>(unicode_classes(PATTERNS[i]), o);
  }
};

const re2::RE2& trace_pattern(TracePattern p) {
  static const CompiledPatterns compiled;
  return *compiled.re[p];
}

// The groups of one match; a group that took no part is none.
struct PatternMatch {
  std::array<re2::StringPiece, 5> groups;
  int count = 0;
  std::optional<std::string_view> group(int i) const {
    if (i > count || groups[static_cast<std::size_t>(i)].data() == nullptr) return std::nullopt;
    const re2::StringPiece& g = groups[static_cast<std::size_t>(i)];
    return std::string_view(g.data(), g.size());
  }
  std::optional<std::string> text(int i) const {
    std::optional<std::string_view> g = group(i);
    if (!g) return std::nullopt;
    return std::string(*g);
  }
};

bool pattern_search(TracePattern p, std::string_view subject, PatternMatch* m = nullptr) {
  const re2::RE2& re = trace_pattern(p);
  if (!re.ok()) return false;
  const re2::StringPiece text(subject.data(), subject.size());
  if (!m) return re.Match(text, 0, text.size(), re2::RE2::UNANCHORED, nullptr, 0);
  m->count = std::min(re.NumberOfCapturingGroups(), 4);
  return re.Match(text, 0, text.size(), re2::RE2::UNANCHORED, m->groups.data(), m->count + 1);
}

// ---- lines

std::vector<std::string_view> trace_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  return lines;
}

std::string_view trim_ws(std::string_view s) { return vorn::utf8::trim_unicode_space(s); }

std::string_view trim_ws_start(std::string_view s) {
  const std::string_view t = trim_ws(s);
  return t.empty() ? t : s.substr(static_cast<std::size_t>(t.data() - s.data()));
}

std::string_view trim_ws_end(std::string_view s) {
  const std::string_view t = trim_ws(s);
  return s.substr(0, t.empty() ? 0 : static_cast<std::size_t>(t.data() - s.data()) + t.size());
}

bool has_part(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

StackTrace new_trace(Language::Kind language, const KindAndMessage& header) {
  StackTrace t{Language(language)};
  t.kind = header.kind;
  t.message = header.message;
  return t;
}

Frame elided_frame(std::string_view line) {
  Frame f;
  f.metadata.emplace_back("elided", std::string(trim_ws(line)));
  f.library = true;
  return f;
}

// ---- Python

constexpr std::string_view DIRECT_CAUSE = "The above exception was the direct cause of the following exception:";
constexpr std::string_view DURING_HANDLING =
    "During handling of the above exception, another exception occurred:";
constexpr std::string_view TRACEBACK_HEAD = "Traceback (most recent call last):";

bool python_library_path(std::string_view path) {
  return has_part(path, "site-packages") || has_part(path, "/lib/python") || path.starts_with('<');
}

// A source line's trimmed text made only of blanks, "^" and "~".
bool is_marker(std::string_view trimmed) {
  return std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c == ' ' || c == '^' || c == '~'; });
}

// One traceback: its frames and its closing exception line(s).
std::optional<StackTrace> python_block(std::string_view block) {
  const std::vector<std::string_view> lines = trace_lines(block);
  std::vector<Frame> frames;
  std::optional<std::size_t> message_start;
  PatternMatch m;
  for (std::size_t i = 0; i < lines.size();) {
    const std::string_view line = lines[i];
    if (pattern_search(PYTHON_FILE, line, &m)) {
      Frame f;
      f.path = m.text(1);
      f.line = number(m.group(2));
      f.function = m.text(3);
      f.library = f.path && python_library_path(*f.path);
      std::size_t j = i + 1;
      for (; j < lines.size(); ++j) {
        const std::string_view next = lines[j];
        if (next.size() < 4 || !next.starts_with("    ")) break;
        const std::string_view t = trim_ws(next);
        if (t.empty() || pattern_search(PYTHON_FILE, next)) break;
        if (is_marker(t)) continue;
        if (!f.source) f.source = std::string(t);
      }
      frames.push_back(std::move(f));
      i = j;
      continue;
    }
    if (trim_ws(line).empty() || line.starts_with(TRACEBACK_HEAD)) {
      ++i;
      continue;
    }
    if (line.front() != ' ') message_start = i;
    ++i;
  }
  KindAndMessage km;
  if (message_start) {
    std::string joined;
    for (std::size_t k = *message_start; k < lines.size(); ++k) {
      if (k > *message_start) joined += '\n';
      joined.append(lines[k]);
    }
    km = kind_and_message(joined);
  }
  if (!km.kind && frames.empty()) return std::nullopt;
  StackTrace t = new_trace(Language::Kind::Python, km);
  t.frames = std::move(frames);
  return t;
}

// ---- JVM and JavaScript

void java_location(Frame& f, std::string_view location) {
  const std::size_t colon = location.rfind(':');
  if (colon != std::string_view::npos) {
    if (std::optional<std::uint64_t> n = number(location.substr(colon + 1))) {
      f.path = std::string(location.substr(0, colon));
      f.line = n;
      return;
    }
  }
  if (location.empty() || location == "Unknown Source") return;
  if (location == "Native Method") {
    f.metadata.emplace_back("native", "true");
    return;
  }
  f.path = std::string(location);
}

bool java_library(std::string_view function) {
  for (std::string_view p : {"java.", "javax.", "jdk.", "sun.", "com.sun.", "kotlin."})
    if (function.starts_with(p)) return true;
  return false;
}

// The header of the first JVM trace without the thread name.
KindAndMessage java_header(std::string_view header) {
  std::string_view t = trim_ws(header);
  constexpr std::string_view THREAD = "Exception in thread ";
  if (t.starts_with(THREAD)) {
    const std::string_view rest = t.substr(THREAD.size());
    const std::size_t pair = rest.find("\" ");
    if (pair != std::string_view::npos) t = rest.substr(pair + 2);
  }
  return kind_and_message(t);
}

// Frames reversed into outermost-first order, the list linked head first.
std::optional<StackTrace> finish_sections(std::vector<StackTrace> traces) {
  for (StackTrace& t : traces) std::reverse(t.frames.begin(), t.frames.end());
  return link_causes(std::move(traces));
}

std::optional<StackTrace> parse_sections(std::string_view text, bool java) {
  std::vector<StackTrace> traces;
  std::string_view header;
  const Language::Kind language = java ? Language::Kind::Java : Language::Kind::JavaScript;
  PatternMatch m;
  for (std::string_view line : trace_lines(text)) {
    if (pattern_search(java ? JAVA_AT : JS_AT, line, &m)) {
      if (traces.empty())
        traces.push_back(new_trace(language, java ? java_header(header) : kind_and_message(header)));
      Frame f;
      if (java) {
        f.function = m.text(1);
        f.library = f.function && java_library(*f.function);
        java_location(f, m.group(2).value_or(std::string_view()));
      } else {
        f.function = m.text(1);
        f.path = m.text(2);
        f.line = number(m.group(3));
        f.column = number(m.group(4));
        f.library = f.path && (f.path->starts_with("node:") || has_part(*f.path, "node_modules"));
      }
      traces.back().frames.push_back(std::move(f));
      continue;
    }
    const std::string_view lead = trim_ws_start(line);
    constexpr std::string_view CAUSED_BY = "Caused by: ";
    constexpr std::string_view JS_CAUSE = "[cause]: ";
    if (java && lead.starts_with(CAUSED_BY)) {
      traces.push_back(new_trace(language, kind_and_message(lead.substr(CAUSED_BY.size()))));
      continue;
    }
    if (!java && lead.starts_with(JS_CAUSE)) {
      std::string_view rest = lead.substr(JS_CAUSE.size());
      while (true) {
        const std::string_view t = trim_ws_end(rest);
        if (!t.empty() && t.back() == '{') rest = t.substr(0, t.size() - 1);
        else {
          rest = t;
          break;
        }
      }
      traces.push_back(new_trace(language, kind_and_message(rest)));
      continue;
    }
    if (lead.starts_with("... ") && trim_ws_end(line).ends_with(java ? " more" : " ...")) {
      if (!traces.empty()) traces.back().frames.push_back(elided_frame(line));
      continue;
    }
    if (traces.empty() && !trim_ws(line).empty()) header = line;
  }
  return finish_sections(std::move(traces));
}

// ---- native backtraces

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The function name without a trailing "::h" and 16 hexadecimal digits.
std::string without_hash(std::string_view name) {
  const std::size_t at = name.rfind("::h");
  if (at != std::string_view::npos && name.size() - (at + 3) == 16 &&
      std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at + 3), name.end(), is_hex))
    name = name.substr(0, at);
  return std::string(name);
}

bool rust_library(const Frame& f) {
  constexpr std::array<std::string_view, 6> PREFIXES = {"std::",      "core::",           "alloc::",
                                                        "backtrace::", "rust_begin_unwind", "__rust"};
  const std::string_view name = f.function ? std::string_view(*f.function) : std::string_view();
  for (std::string_view p : PREFIXES) {
    if (name.starts_with(p)) return true;
    if (name.size() > 1 && name.front() == '<' && name.substr(1).starts_with(p)) return true;
  }
  if (!f.path) return false;
  const std::string_view path = *f.path;
  return path.starts_with("/rustc/") || has_part(path, "/.cargo/registry/") || has_part(path, "\\.cargo\\registry\\");
}

Frame panic_place(const PatternMatch& m, int path, int line, int column) {
  Frame f;
  f.path = m.text(path);
  f.line = number(m.group(line));
  f.column = number(m.group(column));
  return f;
}

}  // namespace

// ---- the parsers

bool PythonParser::detect(std::string_view text) const { return has_part(text, TRACEBACK_HEAD); }

std::optional<StackTrace> PythonParser::parse(std::string_view text) const {
  struct Block {
    std::optional<CauseKind> marked;
    std::string text;
  };
  std::vector<Block> blocks(1);
  for (std::string_view line : trace_lines(text)) {
    const std::string_view t = trim_ws(line);
    if (t == DIRECT_CAUSE || t == DURING_HANDLING) {
      blocks.push_back(Block{t == DIRECT_CAUSE ? CauseKind::CausedBy : CauseKind::DuringHandling, {}});
      continue;
    }
    blocks.back().text.append(line).push_back('\n');
  }
  std::vector<StackTrace> traces;
  for (Block& b : blocks) {
    std::optional<StackTrace> t = python_block(b.text);
    std::string().swap(b.text);
    if (!t) continue;
    if (b.marked && !traces.empty()) t->cause_kind = *b.marked;
    traces.push_back(std::move(*t));
  }
  std::reverse(traces.begin(), traces.end());
  return link_causes(std::move(traces));
}

bool JavaParser::detect(std::string_view text) const { return pattern_search(JAVA_DETECT_AT, text); }

std::optional<StackTrace> JavaParser::parse(std::string_view text) const { return parse_sections(text, true); }

bool JavaScriptParser::detect(std::string_view text) const { return pattern_search(JS_DETECT_AT, text); }

std::optional<StackTrace> JavaScriptParser::parse(std::string_view text) const {
  return parse_sections(text, false);
}

bool RustParser::detect(std::string_view text) const {
  return has_part(text, "panicked at") || pattern_search(RUST_DETECT_FRAME, text);
}

std::optional<StackTrace> RustParser::parse(std::string_view text) const {
  const std::vector<std::string_view> lines = trace_lines(text);
  StackTrace t{Language(Language::Kind::Rust)};
  PatternMatch m;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (pattern_search(RUST_OLD_PANIC, line, &m)) {
      t.kind = "panic";
      t.message = m.text(1);
      t.location = panic_place(m, 2, 3, 4);
      continue;
    }
    if (pattern_search(RUST_PANIC, line, &m)) {
      t.kind = "panic";
      t.location = panic_place(m, 1, 2, 3);
      std::string message;
      std::size_t j = i + 1;
      for (; j < lines.size(); ++j) {
        const std::string_view next = lines[j];
        if (next.starts_with("stack backtrace:") || next.starts_with("note:") || pattern_search(RUST_FRAME, next)) break;
        if (j > i + 1) message += '\n';
        message.append(next);
      }
      t.message = message.empty() ? std::nullopt : std::optional<std::string>(std::move(message));
      i = j - 1;
      continue;
    }
    if (pattern_search(RUST_FRAME, line, &m)) {
      Frame f;
      f.function = without_hash(m.group(1).value_or(std::string_view()));
      const std::string_view next = i + 1 < lines.size() ? lines[i + 1] : std::string_view();
      PatternMatch at;
      if (pattern_search(RUST_AT, next, &at)) {
        f.path = at.text(1);
        f.line = number(at.group(2));
        f.column = number(at.group(3));
        ++i;
      }
      f.library = rust_library(f);
      t.frames.push_back(std::move(f));
    }
  }
  if (!t.kind && t.frames.empty()) return std::nullopt;
  std::reverse(t.frames.begin(), t.frames.end());
  return t;
}

}  // namespace vorn_ext::diagnostic
