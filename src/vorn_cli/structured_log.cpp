#include "vorn_cli/structured_log.h"

#include "vorn/json.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_cli/json_lines.h"

namespace vorn_cli::structured_log {

namespace {

using vorn::json::Node;

std::string as_text(const Node& v) { return v.kind() == Node::Kind::String ? v.text() : compact_json(v); }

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

std::optional<Severity> severity_of(std::string_view word) {
  std::string w(word);
  for (char& c : w)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (w == "trace") return Severity::Trace;
  if (w == "debug") return Severity::Debug;
  if (w == "info") return Severity::Info;
  if (w == "warn" || w == "warning") return Severity::Warning;
  if (w == "error") return Severity::Error;
  if (w == "fatal") return Severity::Fatal;
  return std::nullopt;
}

Event event_of(const Node& record) {
  Event e;
  if (record.kind() != Node::Kind::Object) {
    e.message = compact_json(record);
    return e;
  }
  std::optional<std::string_view> message_key, time_key, level_key;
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
        if (v.kind() == Node::Kind::String) e.severity = severity_of(v.text());
      }
  for (const auto& [key, v] : record.members()) {
    if (key == message_key || key == time_key || (key == level_key && e.severity)) continue;
    std::string value = compact_json(v);
    bool replaced = false;
    for (auto& [name, old] : e.fields)
      if (name == key) {
        old = value;
        replaced = true;
      }
    if (!replaced) e.fields.emplace_back(key, std::move(value));
  }
  return e;
}

std::unique_ptr<vorn::Renderable> event(const Node& record) {
  const Event e = event_of(record);
  vorn::Text line;
  auto gap = [&] {
    if (!line.plain().empty()) line.append(" ");
  };
  if (e.timestamp) line.append(*e.timestamp, vorn::StyleType(std::string_view("log.time")));
  if (e.severity) {
    gap();
    std::string padded(label(*e.severity));
    padded.resize(5, ' ');
    line.append(padded, vorn::StyleType(style_name(*e.severity)));
  }
  if (e.message) {
    gap();
    line.append(*e.message, vorn::StyleType(std::string_view("log.message")));
  }
  for (const auto& [name, value] : e.fields) {
    gap();
    line.append(name, vorn::StyleType(std::string_view("repr.attrib_name")));
    line.append("=");
    line.append(value, vorn::StyleType(std::string_view("repr.attrib_value")));
  }
  return std::make_unique<vorn::TextRenderable>(std::move(line));
}

}  // namespace vorn_cli::structured_log
