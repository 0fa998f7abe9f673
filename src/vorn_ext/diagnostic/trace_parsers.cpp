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
  JS_AT_BUILTIN,
  PATTERN_COUNT,
};

constexpr std::array<std::string_view, PATTERN_COUNT> PATTERNS = {
    R"re((?m)^\s*\d+: \S)re",
    R"re(^\s*\d+:\s+(.+?)\s*$)re",
    R"re(^\s+at\s+(.+?):(\d+)(?::(\d+))?\s*$)re",
    R"re(panicked at (.+?):(\d+):(\d+):\s*$)re",
    R"re(panicked at '(.*)', (.+?):(\d+):(\d+))re",
    R"re(^\s*File "(.+?)", line (\d+)(?:, in (.+))?$)re",
    R"re((?m)^\s+at [\w$.<>]+\(.*\)(?: ~?\[[^\]\n]*\])?\s*$)re",
    R"re(^\s+at (?:[\w.]+/)?([\w$.<>]+)\((.*)\)(?: ~?\[[^\]]*\])?\s*$)re",
    R"re((?m)^\s+at .*:\d+:\d+\)?(?: \{)?,?\s*$)re",
    R"re(^\s+at (?:(?:async )?(.+?) \()?(.+?):(\d+):(\d+)\)?(?: \{)?,?\s*$)re",
    R"re(^\s+at (?:async )?(.+?) \((<anonymous>|native|node:internal[^)]*|index \d+)\),?\s*$)re",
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
constexpr std::string_view GROUP_TRACEBACK_HEAD = "Exception Group Traceback (most recent call last):";
// Group boxes nested deeper than this are read as plain lines (the
// interpreter itself draws ten at most).
constexpr std::size_t MAX_GROUP_DEPTH = 64;

bool python_library_path(std::string_view path) {
  return has_part(path, "site-packages") || has_part(path, "/lib/python") || path.starts_with('<');
}

// A source line's trimmed text made only of blanks, "^" and "~".
bool is_marker(std::string_view trimmed) {
  return std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c == ' ' || c == '^' || c == '~'; });
}

// A first line split into kind and message, the lines after it appended to
// the message as printed (trailing blanks dropped): a message of several
// lines, and the notes after it, stay whole.
KindAndMessage header_with_continuation(std::string_view first, const std::vector<std::string_view>& rest) {
  KindAndMessage km = kind_and_message(first);
  std::string more;
  for (std::string_view line : rest) {
    if (!more.empty() || !trim_ws(line).empty()) more.append(more.empty() ? "" : "\n").append(trim_ws_end(line));
  }
  while (!more.empty() && trim_ws(std::string_view(more).substr(more.rfind('\n') + 1)).empty()) {
    const std::size_t nl = more.rfind('\n');
    more.resize(nl == std::string::npos ? 0 : nl);
  }
  if (more.empty()) return km;
  if (km.message) *km.message += "\n" + more;
  else km.message = std::move(more);
  return km;
}

bool is_traceback_head(std::string_view line) {
  return line.starts_with(TRACEBACK_HEAD) || line.starts_with(GROUP_TRACEBACK_HEAD);
}

// One traceback: its frames and its closing exception lines. The message
// begins at the first unindented line after the traceback's head or frames and
// runs to the end of the block; lines before the head (a log line, say) are
// not part of it unless the block has no head and no frame at all.
std::optional<StackTrace> python_block(std::string_view block) {
  const std::vector<std::string_view> lines = trace_lines(block);
  std::vector<Frame> frames;
  bool seen_head = false;
  std::optional<std::size_t> message_start, before_head;
  PatternMatch m;
  for (std::size_t i = 0; i < lines.size() && !message_start;) {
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
      seen_head = true;
      before_head.reset();
      i = j;
      continue;
    }
    if (const std::string_view t = trim_ws(line);
        !frames.empty() && t.starts_with("[Previous line repeated ") && t.ends_with("]")) {
      // The interpreter's stand-in for a run of identical frames: kept as an
      // elided run, of the application or a library as the frame repeated.
      Frame f = elided_frame(t);
      f.library = frames.back().library;
      frames.push_back(std::move(f));
      ++i;
      continue;
    }
    if (is_traceback_head(line)) {
      seen_head = true;
      before_head.reset();
    } else if (!trim_ws(line).empty() && line.front() != ' ') {
      if (seen_head) message_start = i;
      else if (!before_head) before_head = i;
    }
    ++i;
  }
  if (!message_start) message_start = before_head;
  KindAndMessage km;
  if (message_start) {
    const std::vector<std::string_view> rest(lines.begin() + static_cast<std::ptrdiff_t>(*message_start + 1),
                                             lines.end());
    km = header_with_continuation(lines[*message_start], rest);
  }
  if (!km.kind && frames.empty()) return std::nullopt;
  StackTrace t = new_trace(Language::Kind::Python, km);
  t.frames = std::move(frames);
  return t;
}

// The exceptions printed at one level: a chain, causes first, each block one
// exception's traceback; a group's block holds the levels of its members.
struct PythonLevel;
struct PythonBlock {
  std::optional<CauseKind> marked;
  std::string text;
  std::vector<PythonLevel> members;
  // A traceback's head has been read, and after it the first line of its
  // exception: a later head begins another traceback.
  bool head = false;
  bool exception = false;
};
struct PythonLevel {
  std::vector<PythonBlock> blocks = std::vector<PythonBlock>(1);
};

// Appends one printed line to `level`: a separator sentence opens a new block,
// and so does the head of a traceback printed after a finished one (two
// exceptions logged one after the other, which the interpreter relates by no
// sentence).
void python_line(PythonLevel& level, std::string_view line) {
  const std::string_view t = trim_ws(line);
  if (t == DIRECT_CAUSE || t == DURING_HANDLING) {
    level.blocks.push_back(PythonBlock{t == DIRECT_CAUSE ? CauseKind::CausedBy : CauseKind::DuringHandling, {}, {}});
    return;
  }
  if (is_traceback_head(line)) {
    if (level.blocks.back().exception) level.blocks.push_back(PythonBlock{CauseKind::Separate, {}, {}});
    level.blocks.back().head = true;
  } else if (level.blocks.back().head && !t.empty() && line.front() != ' ') {
    level.blocks.back().exception = true;
  }
  level.blocks.back().text.append(line).push_back('\n');
}

// The character at column `margin` of `line` when only spaces come before it.
char margin_char(std::string_view line, std::size_t margin) {
  if (line.size() <= margin) return '\0';
  for (std::size_t k = 0; k < margin; ++k)
    if (line[k] != ' ') return '\0';
  return line[margin];
}

// Reads the lines of a group's box whose margin is at column `margin`: "| "
// lines are the text of the exceptions at this level, and "+-+" opens the
// members of the last of them, each member's lines at the margin two columns
// further in, the members parted by "+---- N ----" lines and closed by a line
// of dashes. Stops at the first line that belongs to an outer level.
void read_python_box(const std::vector<std::string_view>& lines, std::size_t& i, std::size_t margin,
                     PythonLevel& level, std::size_t depth) {
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    const char c = margin_char(line, margin);
    if (const std::string_view t = trim_ws(line);
        c != '|' && t.starts_with("[Previous line repeated ") && t.ends_with("]")) {
      // Interpreters before 3.13 print this line of a boxed traceback
      // without the box's bar: it still belongs to the frames above it.
      python_line(level, std::string("  ").append(t));
      ++i;
      continue;
    }
    if (c == '|') {
      std::string_view content = line.substr(margin + 1);
      if (content.starts_with(' ')) content.remove_prefix(1);
      python_line(level, content);
      ++i;
      continue;
    }
    if (c != '+' || !line.substr(margin).starts_with("+-+")) return;
    // The members of the exception just read. Boxes nest no deeper than the
    // interpreter draws them; deeper text is read as plain lines.
    std::vector<PythonLevel>& members = level.blocks.back().members;
    ++i;
    while (true) {
      PythonLevel member;
      if (depth < MAX_GROUP_DEPTH) read_python_box(lines, i, margin + 2, member, depth + 1);
      members.push_back(std::move(member));
      if (i >= lines.size() || margin_char(lines[i], margin + 2) != '+') break;
      const std::string_view sep = trim_ws(lines[i]);
      ++i;
      if (sep.find_first_not_of("+-") == std::string_view::npos) break;  // the closing line
    }
  }
}

// The traces of one level, head first: the exception printed last, then the
// exceptions printed before it, each linked to the next by the sentence
// printed between them. A group's members become its `members`, each the
// chain of its own level, numbered as printed.
//
// A member box that holds no exception is the interpreter's line for the
// members it did not print ("and 85 more exceptions" past the fifteenth, "...
// (max_group_depth is 10)" past the tenth level): it is kept as a line of the
// group's message, as the notes are.
std::vector<StackTrace> python_level_traces(PythonLevel& level) {
  std::vector<StackTrace> out;
  bool earlier = false;
  for (PythonBlock& b : level.blocks) {
    std::optional<StackTrace> t = python_block(b.text);
    std::string().swap(b.text);
    if (!t) continue;
    if (b.marked && earlier) t->cause_kind = *b.marked;
    earlier = true;
    for (PythonLevel& member : b.members) {
      std::string left_out;
      if (member.blocks.size() == 1 && member.blocks[0].members.empty())
        left_out = std::string(trim_ws(member.blocks[0].text));
      if (std::optional<StackTrace> m = link_causes(python_level_traces(member))) {
        t->members.push_back(std::move(*m));
      } else if (!left_out.empty()) {
        t->message = t->message ? *t->message + "\n" + left_out : left_out;
      }
    }
    out.push_back(std::move(*t));
  }
  std::reverse(out.begin(), out.end());
  return out;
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

// Whether a header line names an error type: "Type: message" or "Type"; on
// the JVM the type must look like a class that can be thrown (qualified, or
// named ...Exception, ...Error, ...Throwable), or the line begins with
// "Exception in thread ", so that a logger's "SEVERE: ..." line above the
// exception is not taken for it.
bool names_error_type(std::string_view line, bool java) {
  const std::optional<std::string> kind = kind_and_message(line).kind;
  if (!java) return kind.has_value();
  if (trim_ws(line).starts_with("Exception in thread ")) return true;
  if (!kind) return false;
  const std::string_view k = *kind;
  return has_part(k, ".") || k.ends_with("Exception") || k.ends_with("Error") || k.ends_with("Throwable");
}

// The first trace's header from the lines printed before the first frame:
// the run of lines after the last blank one (a runtime's source excerpt stands
// apart), starting at its first line that names an error type, else its last
// line; the lines after the start are the message's continuation.
KindAndMessage section_header(const std::vector<std::string_view>& run, bool java) {
  if (run.empty()) return {};
  std::size_t start = run.size() - 1;
  for (std::size_t k = 0; k < run.size(); ++k) {
    if (names_error_type(run[k], java)) {
      start = k;
      break;
    }
  }
  const std::vector<std::string_view> rest(run.begin() + static_cast<std::ptrdiff_t>(start + 1), run.end());
  if (!java) return header_with_continuation(run[start], rest);
  KindAndMessage km = java_header(run[start]);
  KindAndMessage more = header_with_continuation("", rest);
  if (more.message) km.message = km.message ? *km.message + "\n" + *more.message : *more.message;
  return km;
}

// A JavaScript frame at a built-in without a position: "(<anonymous>)",
// "(native)", "(node:internal...)", or the element of a Promise.all awaited
// there ("at async Promise.all (index 0)"). It has a function and no path or
// line.
bool javascript_builtin_frame(std::string_view line, Frame& f) {
  const std::string_view end = trim_ws_end(line);
  if (!end.ends_with(')') && !end.ends_with("),")) return false;
  PatternMatch m;
  if (!pattern_search(JS_AT_BUILTIN, line, &m)) return false;
  f.function = m.text(1);
  if (m.group(2) == "native") f.metadata.emplace_back("native", "true");
  f.library = true;
  return true;
}

// The width of a line's leading whitespace, in characters.
std::size_t indent_of(std::string_view line) { return line.size() - trim_ws_start(line).size(); }

// A JavaScript header printed in brackets, as Node prints an error without a
// stack ("[AggregateError: All promises were rejected] {"): the text inside.
std::string_view unbracketed(std::string_view line) {
  std::string_view t = trim_ws(line);
  if (t.ends_with('{')) t = trim_ws_end(t.substr(0, t.size() - 1));
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
  return t;
}

// Whether a line after a finished error begins another one: on the JVM a
// header that names a throwable type; in JavaScript "Name: message",
// "Name [CODE]: message" or a lone name ending in "Error", the name made of
// letters, digits, "_", "$" and ".", so that a source excerpt's
// "/path/app.js:5" or "Node.js v20.1.0" is not taken for one.
bool starts_error(std::string_view line, bool java) {
  if (java) return names_error_type(line, true);
  const std::string_view t = unbracketed(line);
  const std::size_t colon = t.find(": ");
  std::string_view name = t.substr(0, colon);
  if (colon == std::string_view::npos && !name.ends_with("Error")) return false;
  if (colon != std::string_view::npos && name.ends_with(']')) {
    const std::size_t open = name.find(" [");
    if (open == std::string_view::npos) return false;
    name = name.substr(0, open);
  }
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '.';
  });
}

// One open part of a JVM or JavaScript text: a chain of sections (an
// exception and its "Caused by: " or "[cause]: " sections), or the list of a
// JavaScript error's "[errors]: [". Parts nest by indentation: a JVM
// exception's suppressed ones are printed a tab further in, an
// AggregateError's errors two spaces further in than their list.
struct SectionPart {
  enum class Role : std::uint8_t { Top, Suppressed, Member, List } role = Role::Top;
  std::size_t level = 0;
  std::vector<StackTrace> chain;    // for a chain
  std::vector<StackTrace> members;  // for a list
  // The last section has a header and no frames yet: lines that fit no rule
  // continue its message.
  bool open = false;
};

// Closes the innermost part, handing it to the part that holds it.
void close_part(std::vector<SectionPart>& parts) {
  SectionPart part = std::move(parts.back());
  parts.pop_back();
  SectionPart& outer = parts.back();
  if (part.role == SectionPart::Role::List) {
    if (!outer.chain.empty())
      for (StackTrace& m : part.members) outer.chain.back().members.push_back(std::move(m));
    return;
  }
  std::optional<StackTrace> linked = finish_sections(std::move(part.chain));
  if (!linked) return;
  if (part.role == SectionPart::Role::Member) outer.members.push_back(std::move(*linked));
  else if (!outer.chain.empty()) outer.chain.back().suppressed.push_back(std::move(*linked));
}

std::optional<StackTrace> parse_sections(std::string_view text, bool java) {
  std::vector<SectionPart> parts(1);
  std::vector<std::string_view> header_run;
  const Language::Kind language = java ? Language::Kind::Java : Language::Kind::JavaScript;
  // The first trace, made from the lines printed before it when its first
  // frame, cause or list comes.
  // The errors printed before the one being read, each a chain of sections.
  std::vector<std::vector<StackTrace>> printed;
  // The indentation of the first error's header.
  std::size_t top_indent = 0;
  auto ensure_first = [&]() {
    if (!parts.front().chain.empty() || !printed.empty()) return;
    if (!header_run.empty()) {
      top_indent = indent_of(header_run.front());
      for (std::string_view l : header_run) top_indent = std::min(top_indent, indent_of(l));
    }
    if (!java && !header_run.empty()) header_run.back() = unbracketed(header_run.back());
    parts.front().chain.push_back(new_trace(language, section_header(header_run, java)));
  };
  auto started = [&]() { return !parts.front().chain.empty() || !printed.empty(); };
  // Lists open among the parts; parts nest no deeper than MAX_GROUP_DEPTH
  // (deeper suppressed exceptions and lists are read as plain lines).
  std::size_t lists = 0;
  auto close = [&]() {
    if (parts.back().role == SectionPart::Role::List) --lists;
    close_part(parts);
  };
  PatternMatch m;
  for (std::string_view line : trace_lines(text)) {
    Frame f;
    bool frame = false;
    if (pattern_search(java ? JAVA_AT : JS_AT, line, &m)) {
      frame = true;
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
    } else if (!java) {
      frame = javascript_builtin_frame(line, f);
    }
    if (frame) {
      ensure_first();
      // A frame right inside a list (no error header before it) belongs to
      // an error without a message.
      if (parts.back().role == SectionPart::Role::List) {
        SectionPart member;
        member.role = SectionPart::Role::Member;
        member.level = indent_of(line);
        member.chain.push_back(new_trace(language, {}));
        parts.push_back(std::move(member));
      }
      parts.back().chain.back().frames.push_back(std::move(f));
      parts.back().open = false;
      continue;
    }
    const std::string_view lead = trim_ws_start(line);
    const std::size_t level = indent_of(line);
    constexpr std::string_view CAUSED_BY = "Caused by: ";
    constexpr std::string_view SUPPRESSED = "Suppressed: ";
    constexpr std::string_view JS_CAUSE = "[cause]: ";
    constexpr std::string_view JS_ERRORS = "[errors]: [";
    if (java && lead.starts_with(CAUSED_BY)) {
      ensure_first();
      // The cause of the innermost exception printed at this indentation.
      while (parts.size() > 1 && parts.back().level > level) close();
      parts.back().chain.push_back(new_trace(language, kind_and_message(lead.substr(CAUSED_BY.size()))));
      parts.back().open = true;
      continue;
    }
    if (java && lead.starts_with(SUPPRESSED) && parts.size() < MAX_GROUP_DEPTH) {
      ensure_first();
      // Suppressed by the innermost exception printed further out.
      while (parts.size() > 1 && parts.back().level >= level) close();
      SectionPart part;
      part.role = SectionPart::Role::Suppressed;
      part.level = level;
      part.chain.push_back(new_trace(language, kind_and_message(lead.substr(SUPPRESSED.size()))));
      part.open = true;
      parts.push_back(std::move(part));
      continue;
    }
    if (!java && lead.starts_with(JS_CAUSE)) {
      ensure_first();
      while (parts.size() > 1 && parts.back().level >= level) close();
      if (parts.back().role == SectionPart::Role::List) continue;
      parts.back().chain.push_back(new_trace(language, kind_and_message(unbracketed(lead.substr(JS_CAUSE.size())))));
      parts.back().open = true;
      continue;
    }
    if (!java && trim_ws_end(lead) == JS_ERRORS && parts.size() + 1 < MAX_GROUP_DEPTH) {
      ensure_first();
      while (parts.size() > 1 && parts.back().level >= level) close();
      if (parts.back().role == SectionPart::Role::List) continue;
      SectionPart list;
      list.role = SectionPart::Role::List;
      list.level = level;
      parts.push_back(std::move(list));
      ++lists;
      continue;
    }
    if (lead.starts_with("... ") && (java ? trim_ws_end(line).ends_with(" more") ||
                                                trim_ws_end(line).ends_with(" common frames omitted")
                                          : trim_ws_end(line).ends_with(" ..."))) {
      if (started() && !parts.back().chain.empty()) parts.back().chain.back().frames.push_back(elided_frame(line));
      parts.back().open = false;
      continue;
    }
    if (!started()) {
      if (trim_ws(line).empty()) header_run.clear();
      else header_run.push_back(line);
      continue;
    }
    const std::string_view trimmed = trim_ws(line);
    if (!java && (trimmed == "]" || trimmed == "],")) {
      // The end of a list: close it with everything inside it.
      while (parts.size() > 1 && parts.back().role != SectionPart::Role::List) close();
      if (parts.size() > 1) close();
      continue;
    }
    if (trimmed.empty() || trimmed == "}" || trimmed == "},") continue;
    if (parts.back().open) {
      std::optional<std::string>& message = parts.back().chain.back().message;
      const std::string_view more = trim_ws_end(line);
      if (message) message->append("\n").append(more);
      else message = std::string(more);
      continue;
    }
    // A header as far out as the first one, after a finished error: another
    // error printed after it (two exceptions logged one after the other).
    if (level <= top_indent && starts_error(line, java)) {
      while (parts.size() > 1) close();
      printed.push_back(std::move(parts.front().chain));
      parts.front() = SectionPart{};
      parts.front().chain.push_back(
          new_trace(language, java ? java_header(line) : kind_and_message(unbracketed(line))));
      parts.front().open = true;
      continue;
    }
    // Inside a list, an error's header after the frames of the one before
    // it opens the next member.
    if (lists == 0) continue;
    while (parts.back().role != SectionPart::Role::List && parts.back().level >= level) close();
    if (parts.back().role != SectionPart::Role::List) continue;
    SectionPart member;
    member.role = SectionPart::Role::Member;
    member.level = level;
    member.chain.push_back(new_trace(language, kind_and_message(unbracketed(line))));
    member.open = true;
    parts.push_back(std::move(member));
  }
  while (parts.size() > 1) close_part(parts);
  printed.push_back(std::move(parts.front().chain));
  // The error printed last is the head; each error printed before it follows
  // the deepest cause of the next one, apart from it.
  std::vector<StackTrace> traces;
  for (std::size_t k = printed.size(); k-- > 0;) {
    if (printed[k].empty()) continue;
    if (!traces.empty()) traces.back().cause_kind = CauseKind::Separate;
    for (StackTrace& t : printed[k]) traces.push_back(std::move(t));
  }
  return finish_sections(std::move(traces));
}

// ---- native backtraces

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The function name as a short backtrace prints it: without the address a
// full backtrace puts before it ("0x5607a02ee20a - "), without the crate
// hashes in brackets ("std[e28293b1aa0f68bd]::") and without a trailing "::h"
// and 16 hexadecimal digits.
std::string rust_function(std::string_view name) {
  if (name.starts_with("0x")) {
    std::size_t k = 2;
    while (k < name.size() && is_hex(name[k])) ++k;
    if (k > 2 && name.substr(k).starts_with(" - ")) name.remove_prefix(k + 3);
  }
  std::string out;
  out.reserve(name.size());
  for (std::size_t k = 0; k < name.size(); ++k) {
    if (name[k] == '[' && k + 17 < name.size() && name[k + 17] == ']' &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(k + 1), name.begin() + static_cast<std::ptrdiff_t>(k + 17),
                    is_hex)) {
      k += 17;
      continue;
    }
    out += name[k];
  }
  const std::size_t at = out.rfind("::h");
  if (at != std::string::npos && out.size() - (at + 3) == 16 &&
      std::all_of(out.begin() + static_cast<std::ptrdiff_t>(at + 3), out.end(), is_hex))
    out.resize(at);
  return out;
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

// The thread a panic line names: "thread 'worker-a' panicked at ..." or, with
// the thread's number, "thread 'main' (20012) panicked at ...".
std::optional<std::string> panic_thread(std::string_view line) {
  const std::string_view t = trim_ws_start(line);
  constexpr std::string_view THREAD = "thread '";
  if (!t.starts_with(THREAD)) return std::nullopt;
  const std::size_t panicked = t.find(" panicked at");
  if (panicked == std::string_view::npos) return std::nullopt;
  const std::size_t close = t.substr(0, panicked).rfind('\'');
  if (close == std::string_view::npos || close < THREAD.size()) return std::nullopt;
  return std::string(t.substr(THREAD.size(), close - THREAD.size()));
}

}  // namespace

// ---- the parsers

bool PythonParser::detect(std::string_view text) const { return has_part(text, TRACEBACK_HEAD); }

std::optional<StackTrace> PythonParser::parse(std::string_view text) const {
  const std::vector<std::string_view> lines = trace_lines(text);
  PythonLevel top;
  for (std::size_t i = 0; i < lines.size();) {
    const std::string_view line = lines[i];
    const std::string_view lead = trim_ws_start(line);
    if (lead.starts_with("+ ") && lead.substr(2).starts_with(GROUP_TRACEBACK_HEAD)) {
      // A group's box: its margin is the column of this "+".
      python_line(top, GROUP_TRACEBACK_HEAD);
      ++i;
      read_python_box(lines, i, line.size() - lead.size(), top, 0);
      continue;
    }
    if (const std::size_t margin = line.size() - lead.size(); margin_char(line, margin) == '|') {
      // A group that was never raised itself (what an except* clause leaves
      // over) is printed as a box without a traceback head: "|" lines, then
      // "+-+" before its members. A run of "|" lines without one is text.
      std::size_t j = i;
      while (j < lines.size() && margin_char(lines[j], margin) == '|') ++j;
      if (j < lines.size() && margin_char(lines[j], margin) == '+' && lines[j].substr(margin).starts_with("+-+")) {
        read_python_box(lines, i, margin, top, 0);
        continue;
      }
      for (; i < j; ++i) python_line(top, lines[i]);
      continue;
    }
    python_line(top, line);
    ++i;
  }
  return link_causes(python_level_traces(top));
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
  // One trace per panic, in the order printed; frames before the first panic
  // line form a trace of their own.
  std::vector<StackTrace> traces(1, StackTrace{Language(Language::Kind::Rust)});
  auto next_panic = [&traces]() -> StackTrace& {
    if (traces.back().kind || !traces.back().frames.empty()) traces.emplace_back(Language(Language::Kind::Rust));
    return traces.back();
  };
  PatternMatch m;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (pattern_search(RUST_OLD_PANIC, line, &m)) {
      StackTrace& t = next_panic();
      t.kind = "panic";
      t.thread = panic_thread(line);
      t.message = m.text(1);
      t.location = panic_place(m, 2, 3, 4);
      continue;
    }
    if (pattern_search(RUST_PANIC, line, &m)) {
      StackTrace& t = next_panic();
      t.kind = "panic";
      t.thread = panic_thread(line);
      t.location = panic_place(m, 1, 2, 3);
      std::string message;
      std::size_t j = i + 1;
      for (; j < lines.size(); ++j) {
        const std::string_view next = lines[j];
        if (next.starts_with("stack backtrace:") || next.starts_with("note:") || pattern_search(RUST_FRAME, next) ||
            pattern_search(RUST_PANIC, next) || pattern_search(RUST_OLD_PANIC, next))
          break;
        if (j > i + 1) message += '\n';
        message.append(next);
      }
      t.message = message.empty() ? std::nullopt : std::optional<std::string>(std::move(message));
      i = j - 1;
      continue;
    }
    if (pattern_search(RUST_FRAME, line, &m)) {
      Frame f;
      f.function = rust_function(m.group(1).value_or(std::string_view()));
      const std::string_view next = i + 1 < lines.size() ? lines[i + 1] : std::string_view();
      PatternMatch at;
      if (pattern_search(RUST_AT, next, &at)) {
        f.path = at.text(1);
        f.line = number(at.group(2));
        f.column = number(at.group(3));
        ++i;
      }
      f.library = rust_library(f);
      traces.back().frames.push_back(std::move(f));
    }
  }
  if (!traces.back().kind && traces.back().frames.empty()) traces.pop_back();
  // The panic printed last is the head; the earlier ones follow it, each a
  // separate trace: the runtime prints nothing that relates two panics.
  std::reverse(traces.begin(), traces.end());
  for (std::size_t i = 0; i + 1 < traces.size(); ++i) traces[i].cause_kind = CauseKind::Separate;
  return finish_sections(std::move(traces));
}

}  // namespace vorn_ext::diagnostic
