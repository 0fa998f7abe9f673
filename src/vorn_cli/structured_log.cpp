/*
 * Converts parsed JSON log records in two separate ways. One turns a node into a typed value with
 * its nesting kept; the other picks message, time and severity out of an object, keeps the rest as
 * named fields, and lays them out as styled text. In the second way, the parts are chosen first,
 * then bidirectional controls are escaped if asked for, and line breaks in the time and names are
 * dealt with last, just before drawing.
 */
#include "vorn_cli/structured_log.h"

#include <cerrno>
#include <cstdlib>

#include "vorn/json.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_cli/json_lines.h"
#include "vorn_ext/sanitize.h"

namespace vorn_cli::structured_log {

namespace {

using vorn::json::Node;

// A string is shown without JSON quotes, other kinds as compact JSON: a message of 12 reads 12,
// and one of {"a":1} reads {"a":1}.
std::string as_text(const Node& v) { return v.kind() == Node::Kind::String ? shown_string(v.text()) : compact_json(v); }

std::string_view label(Severity s) {
  switch (s) {
    case Severity::Trace: return "TRACE";
    case Severity::Debug: return "DEBUG";
    case Severity::Info: return "INFO";
    case Severity::Warning: return "WARN";
    case Severity::Error: return "ERROR";
    case Severity::Fatal: return "FATAL";
  }
  return "";
}

std::string_view style_name(Severity s) {
  switch (s) {
    // Trace takes the "notset" style name, the one name here that does not follow its label.
    case Severity::Trace: return "logging.level.notset";
    case Severity::Debug: return "logging.level.debug";
    case Severity::Info: return "logging.level.info";
    case Severity::Warning: return "logging.level.warning";
    case Severity::Error: return "logging.level.error";
    case Severity::Fatal: return "logging.level.critical";
  }
  return "";
}

}  // namespace

std::string bidi_visible(std::string text) {
  // The search returns the text's size when it finds no control.
  if (vorn_ext::sanitize::find_bidi_control(text) == text.size()) return text;
  return vorn_ext::sanitize::escape_bidi_controls(text);
}

// Walks the tree with its own stack instead of recursion, so deep nesting does not use up the call
// stack. For {"a":[1,2]}, the map frame gets "a" with a null placeholder, a list frame collects 1
// and 2, and the finished list is then moved over the placeholder.
vorn_ext::event::Value typed(const Node& root) {
  using vorn_ext::event::Value;
  // Converted children are attached to their parent once all are done.
  struct Frame {
    const Node* node;
    Value value;
    std::size_t next = 0;
  };
  auto scalar = [](const Node& n) -> std::optional<Value> {
    switch (n.kind()) {
      case Node::Kind::Null: return Value();
      case Node::Kind::Bool: return Value(n.as_bool());
      case Node::Kind::String: return Value(n.text());
      case Node::Kind::NonFinite: return Value(std::strtod(n.text() == "NaN" ? "nan" : n.text().c_str(), nullptr));
      case Node::Kind::Number: {
        const std::string& t = n.text();
        // A point or an exponent makes the number a float, even when its value is whole: 1.0 and
        // 1e3 skip the integer attempts.
        if (t.find_first_of(".eE") == std::string::npos) {
          // strtoll sets errno on overflow but does not clear it on success, so an old error would
          // be taken for an overflow.
          errno = 0;
          char* end = nullptr;
          const long long i = std::strtoll(t.c_str(), &end, 10);
          if (!errno && !*end) return Value(static_cast<std::int64_t>(i));
          errno = 0;
          // strtoull accepts a minus sign and wraps the value round, so negative numbers are kept
          // from it. 9223372036854775808 is too large for the signed type and becomes unsigned;
          // 18446744073709551616 overflows both and ends as a float.
          const unsigned long long u = t[0] == '-' ? 0 : std::strtoull(t.c_str(), &end, 10);
          if (t[0] != '-' && !errno && !*end) return Value(static_cast<std::uint64_t>(u));
        }
        return Value(std::strtod(t.c_str(), nullptr));
      }
      default: return std::nullopt;
    }
  };
  // From here on the root is an array or an object, so each frame on the stack is a container.
  if (std::optional<Value> v = scalar(root)) return *v;
  auto container = [](const Node& n) {
    return n.kind() == Node::Kind::Array ? Value(Value::List{}) : Value(Value::Map{});
  };
  std::vector<Frame> stack;
  stack.push_back({&root, container(root)});
  while (true) {
    // Taken anew on each pass, because push_back below may move the frames and leave an older
    // reference dangling.
    Frame& f = stack.back();
    const bool array = f.node->kind() == Node::Kind::Array;
    const std::size_t size = array ? f.node->elements().size() : f.node->members().size();
    if (f.next == size) {
      // Moved out first, since pop_back destroys the frame that holds it.
      Value done = std::move(f.value);
      stack.pop_back();
      if (stack.empty()) return done;
      Frame& parent = stack.back();
      if (auto* list = std::get_if<Value::List>(&parent.value.value)) list->push_back(std::move(done));
      else std::get<Value::Map>(parent.value.value).back().second = std::move(done);
      continue;
    }
    const std::size_t i = f.next++;
    const Node& child = array ? f.node->elements()[i] : f.node->members()[i].second;
    // The name goes in before its value is known, so the last map entry is always the one waiting
    // for a child. A repeated name adds another entry.
    if (!array) std::get<Value::Map>(f.value.value).emplace_back(f.node->members()[i].first, Value());
    if (std::optional<Value> v = scalar(child)) {
      if (array) std::get<Value::List>(f.value.value).push_back(std::move(*v));
      else std::get<Value::Map>(f.value.value).back().second = std::move(*v);
    } else {
      stack.push_back({&child, container(child)});
    }
  }
}

// The whole word has to match after lower-casing: "SEVERE" gives Error, while "warn " with a
// trailing space gives none.
std::optional<Severity> severity_of(std::string_view word) {
  std::string w(word);
  for (char& c : w)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Besides the six words, the levels of other common systems, each at the
  // nearest of the six: logcat's letters, syslog's words and
  // java.util.logging's names.
  struct Word {
    std::string_view word;
    Severity severity;
  };
  static constexpr Word WORDS[] = {
      {"trace", Severity::Trace},     {"debug", Severity::Debug},     {"info", Severity::Info},
      {"warn", Severity::Warning},    {"warning", Severity::Warning}, {"error", Severity::Error},
      {"fatal", Severity::Fatal},     {"v", Severity::Trace},         {"d", Severity::Debug},
      {"i", Severity::Info},          {"w", Severity::Warning},       {"e", Severity::Error},
      {"f", Severity::Fatal},         {"notice", Severity::Info},     {"err", Severity::Error},
      {"crit", Severity::Fatal},      {"critical", Severity::Fatal},  {"alert", Severity::Fatal},
      {"emerg", Severity::Fatal},     {"severe", Severity::Error},    {"config", Severity::Info},
      {"fine", Severity::Debug},      {"finer", Severity::Trace},     {"finest", Severity::Trace},
  };
  for (const Word& x : WORDS)
    if (w == x.word) return x.severity;
  return std::nullopt;
}

Event event_of(const Node& record) {
  Event e;
  if (record.kind() != Node::Kind::Object) {
    e.message = compact_json(record);
    return e;
  }
  std::optional<std::string_view> message_key, time_key, level_key;
  // The outer loop goes over the names, so "message" wins over "msg" wherever the two stand in the
  // record; the "msg" entry then stays a field. If a name is repeated, its first member supplies
  // the text. Time and level are chosen the same way.
  for (std::string_view k : {"message", "msg"})
    for (const auto& [key, v] : record.members())
      if (!message_key && key == k) {
        message_key = k;
        e.message = as_text(v);
      }
  for (std::string_view k : {"timestamp", "time", "@timestamp"})
    for (const auto& [key, v] : record.members())
      if (!time_key && key == k) {
        time_key = k;
        e.timestamp = as_text(v);
      }
  for (std::string_view k : {"level", "severity"})
    for (const auto& [key, v] : record.members())
      if (!level_key && key == k) {
        level_key = k;
        // The key counts as found even when its value names no severity, so "severity" is not
        // tried once "level" is present. A level of 30 is not a string and leaves the severity
        // empty.
        if (v.kind() == Node::Kind::String) e.severity = severity_of(v.text());
      }
  for (const auto& [key, v] : record.members()) {
    // The level is left out of the fields only if it gave a severity; otherwise its value would be
    // lost from the line.
    if (key == message_key || key == time_key || (key == level_key && e.severity)) continue;
    std::string value = compact_json(v);
    std::string shown = shown_string(key);
    bool replaced = false;
    // Names are compared in their shown form, the one the reader sees: {"a":1,"b":2,"a":3} gives
    // a=3, then b=2.
    for (auto& [name, old] : e.fields)
      if (name == shown) {
        old = value;
        replaced = true;
      }
    if (!replaced) e.fields.emplace_back(std::move(shown), std::move(value));
  }
  return e;
}

// A record {"time":"12:00","level":"warn","msg":"disk full","free":3} becomes "12:00 WARN  disk
// full free=3"; the second space after WARN is the label's padding.
std::unique_ptr<vorn::Renderable> event(const Node& record, bool escape_bidi) {
  Event e = event_of(record);
  if (escape_bidi) {
    if (e.timestamp) e.timestamp = bidi_visible(std::move(*e.timestamp));
    if (e.message) e.message = bidi_visible(std::move(*e.message));
    for (auto& [name, value] : e.fields) {
      name = bidi_visible(std::move(name));
      value = bidi_visible(std::move(value));
    }
  }
  vorn::Text line;
  // Adds a space only when something is already on the line, so a record without a time does not
  // start with a blank.
  auto gap = [&] {
    if (!line.plain().empty()) line.append(" ");
  };
  // The time and the field names are shown on one line (a line break in
  // one would start a line that reads as another record); the message and
  // the values, compact JSON, keep theirs.
  if (e.timestamp && needs_one_line(*e.timestamp)) e.timestamp = vorn_ext::sanitize::sanitize_single_line(*e.timestamp);
  if (e.timestamp) line.append(*e.timestamp, vorn::StyleType(std::string_view("log.time")));
  if (e.severity) {
    gap();
    std::string padded(label(*e.severity));
    // The longest labels have five letters, so this only pads and never cuts, and messages line up
    // after times of equal width.
    padded.resize(5, ' ');
    line.append(padded, vorn::StyleType(style_name(*e.severity)));
  }
  if (e.message) {
    gap();
    line.append(*e.message, vorn::StyleType(std::string_view("log.message")));
  }
  for (const auto& [name, value] : e.fields) {
    gap();
    if (needs_one_line(name))
      line.append(vorn_ext::sanitize::sanitize_single_line(name), vorn::StyleType(std::string_view("repr.attrib_name")));
    else
      line.append(name, vorn::StyleType(std::string_view("repr.attrib_name")));
    line.append("=");
    line.append(value, vorn::StyleType(std::string_view("repr.attrib_value")));
  }
  return std::make_unique<vorn::TextRenderable>(std::move(line));
}

}  // namespace vorn_cli::structured_log
