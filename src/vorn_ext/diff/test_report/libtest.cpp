/*
 * Builds a TestRun from runner output in one forward pass. `parse` cuts the text into lines, keeps
 * the name from a "Running " line as pending, and hands JSON objects to a LibtestReader by their
 * `type`. The reader holds one open suite at a time: test events create or update its cases, and a
 * suite event closes it into the run. Failed tests go through `panic_message` and `left_right`,
 * which pick the message and the compared values out of the captured output. `complete` must run
 * once more after the last line, or a suite still open would be lost.
 */
#include "vorn_ext/diff/test_report/libtest.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "vorn/ansi.h"
#include "vorn/json.h"
#include "vorn_ext/data/text_scan.h"

namespace vorn_ext::diff::test_report::libtest {

namespace {

using data::text_scan::trim;
using data::text_scan::trim_end;
using data::text_scan::trim_start;

// Returns a pointer into `object`, valid only as long as that node. With duplicate keys the first
// one wins; a node that is not an object gives null.
const vorn::json::Node* member(const vorn::json::Node& object, std::string_view key) {
  if (object.kind() != vorn::json::Node::Kind::Object) return nullptr;
  for (const vorn::json::Node::Member& m : object.members())
    if (m.first == key) return &m.second;
  return nullptr;
}

const std::string* text_member(const vorn::json::Node& object, std::string_view key) {
  const vorn::json::Node* n = member(object, key);
  if (!n || n->kind() != vorn::json::Node::Kind::String) return nullptr;
  return &n->text();
}

// A duration from `exec_time`: a JSON number t with 0 <= t < 10^9 seconds.
std::optional<Duration> exec_time(const vorn::json::Node& object) {
  const vorn::json::Node* n = member(object, "exec_time");
  if (!n || n->kind() != vorn::json::Node::Kind::Number) return std::nullopt;
  const std::string& text = n->text();
  double t = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), t);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large (or too small) for a double: only a tiny value can count.
    if (text.find("e-") == std::string::npos && text.find("E-") == std::string::npos) return std::nullopt;
    // On a range error from_chars leaves `t` unmodified; a value such as 1e-400 counts as zero
    // seconds.
    t = 0;
  } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  // Written as negated comparisons so that a NaN would be rejected too. The upper bound keeps the
  // product below within about 10^18, which fits 64 bits.
  if (!(t >= 0) || !(t < 1e9)) return std::nullopt;
  const double nanos = std::round(t * 1e9);
  return from_nanos(static_cast<std::uint64_t>(nanos));
}

bool begins_left(std::string_view line) { return trim_start(line).starts_with("left:"); }
bool begins_right(std::string_view line) { return trim_start(line).starts_with("right:"); }

// The panic text of captured output, when there is one.
std::optional<std::string> panic_message(std::string_view output) {
  // Two layouts are read: a message quoted on the "panicked at" line itself, and a message on the
  // lines after it. Both may contribute, joined by line feeds.
  const std::vector<std::string_view> lines = split_lines(output);
  std::size_t at = 0;
  while (at < lines.size() && lines[at].find("panicked at") == std::string_view::npos) ++at;
  if (at == lines.size()) return std::nullopt;
  std::vector<std::string_view> pieces;
  const std::string_view first = lines[at];
  constexpr std::string_view QUOTED = "panicked at '";
  if (const std::size_t q = first.find(QUOTED); q != std::string_view::npos) {
    std::string_view after = first.substr(q + QUOTED.size());
    // Cuts at a second panic on the same line, so that the backward search below cannot run into
    // its text.
    if (const std::size_t again = after.find(QUOTED); again != std::string_view::npos) after = after.substr(0, again);
    // The last "', " ends the message, so one that contains this sequence stays whole: "panicked
    // at 'a', 'b', src/x.rs:1:2" gives "a', 'b".
    if (const std::size_t cut = after.rfind("', "); cut != std::string_view::npos) pieces.push_back(after.substr(0, cut));
  }
  for (std::size_t i = at + 1; i < lines.size(); ++i) {
    const std::string_view l = lines[i];
    // The compared values are left out of the message; `left_right` reads them from the same
    // output.
    if (begins_left(l) || l.starts_with("note:") || l.starts_with("stack backtrace:")) break;
    pieces.push_back(l);
  }
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined.append(pieces[i]);
  }
  const std::string_view trimmed = trim(joined);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Joins the lines of one side and strips its wrapping. The order matters: the comma can only be
// seen once trailing space is gone, and the closing backtick only once the comma is gone, so "`3`,
// " becomes "3".
std::string clean_value(const std::vector<std::string_view>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined.append(lines[i]);
  }
  std::string_view v = trim_end(joined);
  if (v.ends_with(',')) v.remove_suffix(1);
  // The size check keeps a lone backtick from counting as both the opening and the closing one.
  if (v.size() > 1 && v.front() == '`' && v.back() == '`') v = v.substr(1, v.size() - 2);
  return std::string(v);
}

struct LibtestReader {
  TestRun run;
  std::optional<Suite> current;
  // Maps a test name to its position in `current->cases`. Positions stay valid when the vector
  // grows, where pointers would not.
  std::unordered_map<std::string, std::size_t> index;
  // Name from the latest "Running " line, held until a suite takes it.
  std::optional<std::string> pending;
  std::size_t events = 0;

  // Moves the open suite, if there is one, into the run. The index is cleared with it because its
  // positions refer to that suite's cases; calling this with nothing open is harmless.
  void complete() {
    if (current) run.suites.push_back(std::move(*current));
    current.reset();
    index.clear();
  }

  std::string take_pending(std::string fallback) {
    if (!pending) return fallback;
    std::string name = std::move(*pending);
    // A moved-from optional still holds a value, so it is reset here to keep the next suite from
    // taking the same name.
    pending.reset();
    return name;
  }

  void test_event(const vorn::json::Node& object) {
    ++events;
    const std::string* name = text_member(object, "name");
    if (!name) return;
    // A test event may come before any suite start; it then opens a suite itself.
    if (!current) {
      current.emplace();
      current->name = take_pending("suite 1");
    }
    auto found = index.find(*name);
    if (found == index.end()) {
      // For "a::b::works" the class name is "a::b", while the case keeps the full name. A name
      // without "::" gets an empty class name.
      const std::size_t colons = name->rfind("::");
      std::string classname = colons == std::string::npos ? std::string() : name->substr(0, colons);
      current->cases.push_back(Case::make(*name, std::move(classname), CaseStatus::Passed));
      found = index.emplace(*name, current->cases.size() - 1).first;
    }
    Case& c = current->cases[found->second];
    std::optional<std::string> output;
    if (const std::string* out = text_member(object, "stdout")) {
      std::string_view o = *out;
      while (o.ends_with('\n')) o.remove_suffix(1);
      output = std::string(o);
    }
    const std::string* event = text_member(object, "event");
    const std::string_view what = event ? std::string_view(*event) : std::string_view();
    // These events only make sure the case exists; its result comes with a later event of the same
    // name.
    if (what == "started" || what == "timeout") return;
    if (what == "ok" || what == "bench") {
      c.status = CaseStatus::Passed;
      c.duration = exec_time(object);
      c.stdout_text = std::move(output);
      return;
    }
    if (what == "ignored") {
      c.status = CaseStatus::Skipped;
      const std::string* message = text_member(object, "message");
      c.message = message ? std::optional<std::string>(*message) : std::nullopt;
      return;
    }
    // Whatever was not handled above counts as a failure, including an event value not known here.
    // The message is taken from the panic text first, then `reason`, then `message`.
    c.status = CaseStatus::Failed;
    c.duration = exec_time(object);
    std::optional<std::string> message;
    if (output) message = panic_message(*output);
    if (!message) {
      if (const std::string* reason = text_member(object, "reason")) message = *reason;
    }
    // A test that should have panicked and did not has no output: libtest
    // says so in the event's message ("test did not panic as expected").
    if (!message) {
      if (const std::string* said = text_member(object, "message")) message = *said;
    }
    c.message = std::move(message);
    if (output) {
      if (auto values = left_right(*output)) {
        c.expected = std::move(values->first);
        c.actual = std::move(values->second);
      }
    }
    // Moved last, since the message and the compared values are read from `output` above.
    c.stdout_text = std::move(output);
  }

  void suite_event(const vorn::json::Node& object) {
    ++events;
    const std::string* event = text_member(object, "event");
    if (event && *event == "started") {
      complete();
      current.emplace();
      // `complete` has already stored the previous suite, so the size counts the finished ones:
      // after two of them the fallback is "suite 3".
      current->name = take_pending(fmt::format("suite {}", run.suites.size() + 1));
      return;
    }
    if (!current) current.emplace();
    // Without a usable `exec_time` this stays empty, and Suite::time falls back to the sum of the
    // cases.
    current->duration = exec_time(object);
    complete();
  }
};

}  // namespace

// The views point into `text`, which must outlive them. Empty lines in the middle are kept, and a
// carriage return is dropped only before a line feed: "a\r\n\nb\r" gives "a", "" and "b\r".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

vorn::Result<TestRun, TestFormatError> parse(std::string_view text) {
  LibtestReader reader;
  std::size_t number = 0;
  // Lines are cut as split_lines cuts them, one at a time.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view raw = text.substr(start, end - start);
    if (nl != std::string_view::npos && raw.ends_with('\r')) raw.remove_suffix(1);
    start = nl == std::string_view::npos ? text.size() : nl + 1;
    // Counts skipped lines too, so an error names the line's position in the whole input.
    ++number;
    std::string_view line = trim(raw);
    // Cargo colours its "Running" lines when told to (CARGO_TERM_COLOR):
    // such a line is read by its text.
    std::string unstyled;
    if (line.find('\x1b') != std::string_view::npos) {
      unstyled = vorn::AnsiDecoder().decode_line(line).plain();
      // `line` may now point into `unstyled`, which is why that string is declared outside this
      // block.
      if (trim(unstyled).starts_with("Running ")) line = trim(unstyled);
    }
    if (line.starts_with("Running ")) {
      std::string_view rest = line.substr(8);
      // Drops the parenthesised path: "Running tests/api.rs (target/debug/api)" names the suite
      // "tests/api.rs".
      if (const std::size_t paren = rest.find(" ("); paren != std::string_view::npos) rest = rest.substr(0, paren);
      reader.pending = std::string(trim(rest));
      continue;
    }
    if (!line.starts_with('{')) continue;
    vorn::VornResult<vorn::json::Node> value = vorn::json::Parser::parse(line);
    if (!value) return vorn::err(TestFormatError{fmt::format("line {}: {}", number, value.error().message()), "libtest"});
    const std::string* type = text_member(*value, "type");
    if (!type) continue;
    if (*type == "test") {
      reader.test_event(*value);
    } else if (*type == "suite") {
      reader.suite_event(*value);
    }
  }
  reader.complete();
  if (reader.events == 0) return vorn::err(TestFormatError{"no libtest JSON events", "libtest"});
  // A member of a local is not moved implicitly; without std::move the whole run would be copied.
  return std::move(reader.run);
}

std::optional<std::pair<std::string, std::string>> left_right(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  std::size_t i = 0;
  while (i < lines.size() && !begins_left(lines[i])) ++i;
  if (i == lines.size()) return std::nullopt;
  // 5 is the length of "left:", as 6 below is that of "right:". Lines up to the "right:" line
  // belong to the left value, so values may span several lines.
  std::vector<std::string_view> left{trim_start(trim_start(lines[i]).substr(5))};
  ++i;
  while (i < lines.size() && !begins_right(lines[i])) left.push_back(lines[i++]);
  if (i == lines.size()) return std::nullopt;
  std::vector<std::string_view> right{trim_start(trim_start(lines[i]).substr(6))};
  for (++i; i < lines.size(); ++i) {
    const std::string_view l = lines[i];
    if (l.empty() || l.starts_with("note:") || l.starts_with("stack backtrace:") || l.starts_with("thread '")) break;
    right.push_back(l);
  }
  // Right comes first because the pair is (expected, actual): "left: 1" then "right: 2" gives
  // ("2", "1").
  return std::make_pair(clean_value(right), clean_value(left));
}

}  // namespace vorn_ext::diff::test_report::libtest
