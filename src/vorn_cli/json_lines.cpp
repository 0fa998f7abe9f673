#include "vorn_cli/json_lines.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fmt/format.h>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "vorn/console.h"
#include "vorn/interrupt.h"
#include "vorn/json.h"
#include "vorn/json_render.h"
#include "vorn/measure.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_cli/args.h"
#include "vorn_cli/decorate.h"
#include "vorn_cli/interrupt.h"
#include "vorn_cli/options.h"
#include "vorn_cli/output.h"
#include "vorn_cli/report.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/structured_log.h"
#include "vorn_cli/watch_capture.h"
#include "vorn_ext/diagnostic/stacktrace.h"
#include "vorn_ext/diagnostic/trace_view.h"
#include "vorn_ext/sanitize.h"

namespace vorn_cli {

namespace {

using vorn::json::Node;

// A JSON document whose strings hold bidirectional formatting characters:
// each is shown as an escape, as the data views show it, so that none
// reorders the line it is printed on. An escape is wider than the character
// it stands for, so the lines are laid out with the escapes in them: the
// document is drawn unwrapped, its characters replaced, and each line then
// wrapped as the document's own lines are.
class BidiVisible final : public vorn::Renderable {
 public:
  explicit BidiVisible(std::unique_ptr<vorn::Renderable> inner) : inner_(std::move(inner)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    vorn::SegmentCollector collected;
    vorn_render_stream(console, options, collected);
    return collected.take();
  }
  // A line of the document at a time: drawn unwrapped, made visible, then
  // wrapped and handed on.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override {
    const vorn::StyleResolver resolve = vorn::text_render::resolver(console);
    const std::size_t tab_size = console.tab_size() == 0 ? 8 : console.tab_size();
    const vorn::Overflow overflow = options.overflow.value_or(vorn::Overflow::Fold);
    std::vector<vorn::Segment> chunk;
    bool first = true;
    each_line(console, options, [&](const vorn::Text& line) {
      for (vorn::Line& wrapped : line.render_lines_wrapped_tabs(resolve, console.base_style(), options.max_width,
                                                                options.justify, overflow,
                                                                options.no_wrap == true, tab_size))
        vorn::write_line(sink, chunk, wrapped, first);
    });
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    vorn::Measurement result;
    each_line(console, options, [&](const vorn::Text& line) {
      const vorn::Measurement m = vorn::text::measure_plain(line.plain());
      result.minimum = std::max(result.minimum, m.minimum);
      result.maximum = std::max(result.maximum, m.maximum);
    });
    return result;
  }

 private:
  // Collects the unwrapped lines of a render, each made visible: every
  // bidirectional control (and any other control) written as its escape.
  class Lines final : public vorn::SegmentSink {
   public:
    explicit Lines(const std::function<void(const vorn::Text&)>& each) : each_(each) {}
    void write(std::span<vorn::Segment> segments) override {
      for (const vorn::Segment& s : segments) {
        if (s.control) continue;
        if (s.text == "\n" && !s.style) {
          end_line();
          continue;
        }
        append(s.text, s.style ? &*s.style : nullptr);
      }
    }
    void write_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                    std::size_t) override {
      if (newline) end_line();
      std::size_t at = 0;
      for (const vorn::StyledRun& run : runs) {
        append(text.substr(at, run.length), run.style);
        at += run.length;
      }
    }
    void finish() { end_line(); }

   private:
    void append(std::string_view text, const vorn::Style* style) {
      line_.append(vorn_ext::sanitize::sanitize_terminal_and_bidi_controls(text),
                   vorn::StyleType(style ? *style : vorn::Style()));
    }
    void end_line() {
      each_(line_);
      line_ = vorn::Text();
    }
    const std::function<void(const vorn::Text&)>& each_;
    vorn::Text line_;
  };

  void each_line(const vorn::Console& console, const vorn::ConsoleOptions& options,
                 const std::function<void(const vorn::Text&)>& each) const {
    vorn::ConsoleOptions whole = options;
    whole.max_width = std::numeric_limits<std::size_t>::max() / 4;
    whole.justify = vorn::Justify::Default;
    whole.overflow = vorn::Overflow::Ignore;
    whole.no_wrap = true;
    Lines lines(each);
    inner_->vorn_render_stream(console, whole, lines);
    lines.finish();
  }

  std::unique_ptr<vorn::Renderable> inner_;
};

// Reads lines of a file descriptor through an 8 KiB buffer.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // Whether the next read would wait for input: nothing buffered and nothing
  // ready on the descriptor (a file is always ready).
  bool would_wait() const {
    if (at_ != filled_) return false;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }
  // The next line with its line feed into `line`; false at the end. A read
  // failure sets `error`.
  bool next(std::string& line, std::optional<std::string>& error) {
    line.clear();
    while (true) {
      if (at_ == filled_) {
        interrupt::await_input(fd_);
        const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n < 0) {
          if (errno == EINTR) continue;
          error = os_error(errno);
          return false;
        }
        if (n == 0) return !line.empty();
        at_ = 0;
        filled_ = static_cast<std::size_t>(n);
      }
      const char* start = buffer_ + at_;
      const void* found = std::memchr(start, '\n', filled_ - at_);
      if (found) {
        const std::size_t len = static_cast<const char*>(found) - start + 1;
        line.append(start, len);
        at_ += len;
        return true;
      }
      line.append(start, filled_ - at_);
      at_ = filled_;
      // A line is held whole: one without end (a device) stops at the limit.
      if (line.size() > RESOURCE_LIMIT) {
        error = "a line " + larger_than(RESOURCE_LIMIT);
        return false;
      }
    }
  }

 private:
  int fd_;
  char buffer_[8192];
  std::size_t at_ = 0, filled_ = 0;
};

const Node* record_member(const Node& object, std::string_view key) {
  for (const auto& [k, v] : object.members())
    if (k == key) return &v;
  return nullptr;
}

// The first key of the list that the object holds.
std::optional<std::string_view> first_key(const Node& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys)
    if (record_member(object, k)) return k;
  return std::nullopt;
}

std::string as_text(const Node& value) {
  return value.kind() == Node::Kind::String ? shown_string(value.text()) : compact_json(value);
}

// A log stream's lines that are not records, held until the next record, the
// end of the input, a pause in it or this much text, then shown together: as
// a stack trace when they begin with one, else as text.
constexpr std::size_t MAX_TEXT_RUN = 1 << 20;

// Whether a run of lines begins as a stack trace does: a traceback's head, a
// panic, or an error's "Type: message" header line.
bool starts_like_a_trace(std::string_view run) {
  const std::string_view first = vorn::utf8::trim_unicode_space(run.substr(0, run.find('\n')));
  if (first.starts_with("Traceback (most recent call last):") ||
      first.starts_with("+ Exception Group Traceback (most recent call last):"))
    return true;
  if (first.find("panicked at") != std::string_view::npos) return true;
  std::string_view header = first;
  if (header.starts_with("Exception in thread ")) return true;
  if (header.size() >= 2 && header.front() == '[') header.remove_prefix(1);
  const vorn_ext::diagnostic::KindAndMessage km = vorn_ext::diagnostic::kind_and_message(header);
  return km.kind && !km.kind->empty();
}

// Whether a line belongs to the body of a JVM, JavaScript or native trace:
// a frame, an elision, a cause or suppressed section, a list of errors and
// its brackets, a numbered backtrace line or a panic's notes.
bool trace_body_line(std::string_view line) {
  const std::string_view t = vorn::utf8::trim_unicode_space(line);
  for (std::string_view p : {"at ", "... ", "Caused by: ", "Suppressed: ", "[cause]: ", "[errors]: [", "note: ",
                             "stack backtrace:", "thread '"})
    if (t.starts_with(p)) return true;
  if (t == "]" || t == "]," || t == "}" || t == "},") return true;
  std::size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  return digits > 0 && t.substr(digits).starts_with(": ");
}

// The length of the part of `run` that a trace reader takes in: all of it
// after a Python traceback's head (the exception's message and notes run to
// the end), else up to the end of the last line of a trace's body, so that
// the lines after a trace are still shown as text.
std::size_t trace_part(std::string_view run) {
  const std::string_view first = vorn::utf8::trim_unicode_space(run.substr(0, run.find('\n')));
  if (first.starts_with("Traceback (most recent call last):") || first.starts_with("+ Exception Group Traceback"))
    return run.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < run.size();) {
    std::size_t nl = run.find('\n', at);
    if (nl == std::string_view::npos) nl = run.size();
    if (trace_body_line(run.substr(at, nl - at))) end = nl;
    at = nl + 1;
  }
  return end;
}

std::unique_ptr<vorn::Renderable> plain_text(std::string_view text) {
  if (vorn_ext::sanitize::has_terminal_controls(text))
    return std::make_unique<vorn::TextRenderable>(vorn::Text(vorn_ext::sanitize::sanitize_terminal_controls(text)));
  return std::make_unique<vorn::TextRenderable>(vorn::Text(std::string(text)));
}

// The renderables for a run of lines that are not records (no final line
// feed): a stack trace where the run begins with one, and the lines after it,
// or all of it, as text.
std::vector<std::unique_ptr<vorn::Renderable>> text_run(std::string_view run,
                                                        std::optional<vorn_ext::diagnostic::StackTrace>& trace) {
  namespace dg = vorn_ext::diagnostic;
  std::vector<std::unique_ptr<vorn::Renderable>> out;
  if (starts_like_a_trace(run)) {
    const std::size_t part = trace_part(run);
    trace = dg::parse(run.substr(0, part));
    if (trace) {
      out.push_back(std::make_unique<dg::StackTraceView>(*trace));
      if (part + 1 < run.size()) out.push_back(plain_text(run.substr(part + 1)));
      return out;
    }
  }
  out.push_back(plain_text(run));
  return out;
}

}  // namespace

std::string compact_json(const Node& root) {
  std::string out;
  vorn::json::write_compact(root, out);
  return out;
}

std::string format_log_record(const Node& record) {
  if (record.kind() != Node::Kind::Object) return compact_json(record);
  const std::optional<std::string_view> time = first_key(record, {"timestamp", "time", "@timestamp"});
  const std::optional<std::string_view> level = first_key(record, {"level", "severity"});
  const std::optional<std::string_view> message = first_key(record, {"message", "msg"});
  std::vector<std::string> parts;
  // The time and the level begin the record's line: a line break in one of
  // them would start a line that reads as another record, so they are shown
  // on one line. The message keeps its own line breaks.
  auto one_line = [](std::string text) {
    if (needs_one_line(text)) return vorn_ext::sanitize::sanitize_single_line(text);
    return text;
  };
  if (time) parts.push_back(one_line(as_text(*record_member(record, *time))));
  if (level) {
    const Node& v = *record_member(record, *level);
    std::string text = one_line(as_text(v));
    if (v.kind() == Node::Kind::String)
      for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    parts.push_back(std::move(text));
  }
  if (message) parts.push_back(as_text(*record_member(record, *message)));
  std::string rest;
  for (const auto& [k, v] : record.members()) {
    if (k == time || k == level || k == message) continue;
    rest += rest.empty() ? "{" : ",";
    rest += vorn::json::quote_py(k, false);
    rest += ':';
    rest += compact_json(v);
  }
  if (!rest.empty()) parts.push_back(rest + "}");
  if (parts.empty()) return compact_json(record);
  std::string line;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) line += ' ';
    line += parts[i];
  }
  return line;
}

std::string shown_string(std::string text) {
  if (vorn::utf8::is_valid(text)) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = vorn::json::surrogate_form_length(text, i);
    if (n == 3) {
      out += "\uFFFD";
    } else {
      out += text[i];
    }
    i += n;
  }
  return out;
}

bool needs_one_line(std::string_view text) {
  // Printable ASCII (and DEL), as times and levels are, is one line already:
  // eight bytes a step, none below 0x20 nor from 0x80 on.
  constexpr std::uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
  std::size_t i = 0;
  std::uint64_t flagged = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    flagged |= ((w - 0x20 * ONES) | w) & HIGH;
  }
  for (; i < text.size(); ++i) flagged |= static_cast<unsigned char>(text[i]) < 0x20 || (text[i] & 0x80);
  return flagged && (text.find('\n') != std::string_view::npos || text.find('\t') != std::string_view::npos ||
                     vorn_ext::sanitize::has_terminal_or_bidi_controls(text));
}

bool sanitize_json_value(Node& root) {
  using vorn_ext::sanitize::has_terminal_controls;
  using vorn_ext::sanitize::sanitize_terminal_controls;
  bool changed = false;
  // Strings are cleaned where they are met; only containers wait on the stack.
  auto visit = [&](Node& n, std::vector<Node*>& stack) {
    if (n.kind() == Node::Kind::String) {
      if (has_terminal_controls(n.text())) {
        n = Node::string(sanitize_terminal_controls(shown_string(n.text())));
        changed = true;
      }
    } else if (n.kind() == Node::Kind::Array || n.kind() == Node::Kind::Object) {
      stack.push_back(&n);
    }
  };
  std::vector<Node*> stack;
  visit(root, stack);
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (n->kind() == Node::Kind::Array) {
      for (Node& e : n->elements()) visit(e, stack);
      continue;
    }
    for (auto& [k, v] : n->members()) {
      if (has_terminal_controls(k)) {
        k = sanitize_terminal_controls(shown_string(std::move(k)));
        changed = true;
      }
      visit(v, stack);
    }
  }
  return changed;
}

vorn::VornResult<std::string> sanitize_json_source(std::string_view text) {
  vorn::VornResult<Node> parsed = vorn::json::Parser::parse(text);
  if (!parsed) return vorn::err(parsed.error());
  sanitize_json_value(*parsed);
  return compact_json(*parsed);
}

bool json_holds_bidi_controls(std::string_view text) {
  if (vorn_ext::sanitize::find_bidi_control(text) != text.size()) return true;
  // A string may also write one as an escape, which the writer copies out
  // as the character itself.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* at = static_cast<const char*>(std::memchr(begin, '\\', text.size())); at != nullptr;
       at = static_cast<const char*>(std::memchr(at + 1, '\\', static_cast<std::size_t>(end - at - 1)))) {
    if (end - at < 6 || at[1] != 'u') continue;
    std::uint32_t unit = 0;
    const std::from_chars_result r = std::from_chars(at + 2, at + 6, unit, 16);
    if (r.ec == std::errc() && r.ptr == at + 6 && vorn_ext::sanitize::is_bidi_control(unit)) return true;
  }
  return false;
}

std::unique_ptr<vorn::Renderable> bidi_visible(std::unique_ptr<vorn::Renderable> json) {
  return std::make_unique<BidiVisible>(std::move(json));
}

std::uint8_t run_json_lines(const Cli& cli, const vorn::Console& console, bool log) {
  if (cli.extensions.encoding)
    return fail(cli, ExitClass::Usage, "--encoding is not supported with streaming JSONL/log mode");
  if (cli.resource && is_url(*cli.resource))
    return fail(cli, ExitClass::Usage, "streaming JSONL/log mode reads files or stdin, not URLs");
  int fd = 0;
  const bool from_file = cli.resource && *cli.resource != "-";
  if (from_file) {
    const std::string path = fs_path(*cli.resource);
    if (path.find('\0') != std::string::npos)
      return fail(cli, ExitClass::Input,
                  fmt::format("cannot read {}: the path holds a NUL character", resource_name(cli.resource)));
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return fail(cli, ExitClass::Input,
                  fmt::format("cannot read {}: is a directory, not a file", resource_name(cli.resource)));
    fd = open_for_reading(path);
    if (fd < 0)
      return fail(cli, ExitClass::Input, fmt::format("cannot read {}: {}", resource_name(cli.resource), os_error(errno)));
  } else if (::isatty(0)) {
    write_stderr("vorn: reading stdin; finish input with Ctrl-D\n");
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd > 0) ::close(fd);
    }
  } closer{from_file ? fd : -1};
  auto reader = std::make_unique<LineReader>(fd);
  std::string line;
  std::optional<std::string> read_error;
  std::uint64_t number = 0;
  const bool event_presentation = cli.log_presentation == "vorn";
  // Log mode: lines that are not records wait in `run` (see MAX_TEXT_RUN);
  // `records` counts the records shown, `first_text` is the reason the first
  // such line is not one.
  std::string run;
  std::uint64_t records = 0;
  std::optional<std::string> first_text;
  bool closed = false;  // the reader went away
  // Written to a file or a pipe, each record goes out soft-wrapped: a JSON
  // record folded at the width would hold a line feed inside a string, and a
  // log line would be torn into several. A width asked for is kept.
  const bool whole = !console.is_terminal() && !cli.width && !watch::capturing();
  auto show = [&](const vorn::Renderable& shown) -> std::optional<std::uint8_t> {
    std::optional<WriteError> failure = write_rendered_stdout(console, shown, whole);
    if (!failure) return std::nullopt;
    if (failure->broken_pipe()) {
      closed = true;
      return std::nullopt;
    }
    return fail(cli, ExitClass::Input, fmt::format("could not write JSONL output: {}", failure->text));
  };
  auto flush_run = [&]() -> std::optional<std::uint8_t> {
    if (run.empty()) return std::nullopt;
    if (run.back() == '\n') run.pop_back();
    // Bidi controls are made visible before the trace reader sees the run,
    // so that a trace's frames and message show them as escapes too.
    run = structured_log::bidi_visible(std::move(run));
    std::optional<vorn_ext::diagnostic::StackTrace> trace;
    std::optional<std::uint8_t> status;
    for (const std::unique_ptr<vorn::Renderable>& shown : text_run(run, trace)) {
      if (!status && !closed) status = show(*shown);
    }
    run.clear();
    return status;
  };
  while (!closed && reader->next(line, read_error)) {
    if (!vorn::utf8::is_valid(line)) {
      // The lines before it are shown before the failure is.
      if (std::optional<std::uint8_t> status = flush_run()) return *status;
      if (closed) break;
      return fail(cli, ExitClass::Input, "cannot read JSONL stream: stream did not contain valid UTF-8");
    }
    ++number;
    // A byte-order mark before the first record is no part of it, as it is
    // no part of any resource read whole.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
    vorn::VornResult<Node> parsed = vorn::json::Parser::parse(std::string_view(line).substr(0, end));
    // A long record takes a while to read: Ctrl+C is looked at before it is
    // drawn, and as it is written.
    vorn::interrupt::poll();
    if (!parsed && !log)
      return fail(cli, ExitClass::Data,
                  fmt::format("invalid JSONL at line {}: {}", number, vorn::json::command_message(parsed.error())));
    if (!parsed) {
      // Not a record: shown as text (a trace through the trace view) with
      // the lines around it that are not records either.
      if (!first_text) first_text = fmt::format("line {}: {}", number, vorn::json::command_message(parsed.error()));
      run.append(std::string_view(line).substr(0, end)).push_back('\n');
      if (run.size() >= MAX_TEXT_RUN || reader->would_wait())
        if (std::optional<std::uint8_t> status = flush_run()) return *status;
      continue;
    }
    if (std::optional<std::uint8_t> status = flush_run()) return *status;
    if (closed) break;
    ++records;
    // A record shown as JSON keeps its data (the writer escapes controls)
    // unless --sanitize asks for pictures; a log line is written as text.
    if (cli.sanitize && (log || cli.sanitize_given)) sanitize_json_value(*parsed);
    std::unique_ptr<vorn::Renderable> shown;
    if (!log) {
      std::string compact = compact_json(*parsed);
      // The tree is done with: let it go before the drawing is read.
      { const Node dropped = std::move(*parsed); }
      vorn::interrupt::poll();
      vorn::VornResult<vorn::json::Json> json = vorn::json::Json::create(compact);
      std::string().swap(compact);
      vorn::interrupt::poll();
      if (!json)
        return fail(cli, ExitClass::Data,
                    fmt::format("invalid JSONL at line {}: {}", number, vorn::json::command_message(json.error())));
      shown = std::make_unique<vorn::json::Json>(std::move(json).value());
      if (json_holds_bidi_controls(line)) shown = bidi_visible(std::move(shown));
    } else if (event_presentation) {
      shown = structured_log::event(*parsed, json_holds_bidi_controls(line));
    } else if (json_holds_bidi_controls(line)) {
      shown = std::make_unique<vorn::TextRenderable>(vorn::Text(structured_log::bidi_visible(format_log_record(*parsed))));
    } else {
      shown = std::make_unique<vorn::TextRenderable>(vorn::Text(format_log_record(*parsed)));
    }
    if (std::optional<std::uint8_t> status = show(*shown)) return *status;
  }
  if (!closed)
    if (std::optional<std::uint8_t> status = flush_run()) return *status;
  if (read_error) return fail(cli, ExitClass::Input, fmt::format("cannot read JSONL stream: {}", *read_error));
  // A stream without a single record is not a log this mode reads.
  if (!closed && records == 0 && first_text)
    return fail(cli, ExitClass::Data,
                fmt::format("no JSON record in the stream: --log reads JSON Lines, one JSON value per line ({})",
                            *first_text));
  emit_success_report(cli.report == ReportFormat::Json);
  return 0;
}

}  // namespace vorn_cli
