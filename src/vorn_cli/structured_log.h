#pragma once
// Log records shown as structured events: message, time, severity and the
// other entries as fields, one line per record.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/protocol.h"
#include "vorn_ext/event.h"

namespace vorn::json {
class Node;
}  // namespace vorn::json

namespace vorn_cli::structured_log {

enum class Severity { Trace, Debug, Info, Warning, Error, Fatal };

// The parts of an event that a record fills.
struct Event {
  std::optional<std::string> message;
  std::optional<std::string> timestamp;
  std::optional<Severity> severity;
  // Name and compact JSON text of the value, in input order; a later field of
  // the same name replaces the earlier value in place.
  std::vector<std::pair<std::string, std::string>> fields;
};

// An event field value of a JSON value: null, booleans, integers of the
// signed 64-bit range as signed, larger positive ones as unsigned, other
// numbers as floats, strings, lists and maps in input order.
vorn_ext::event::Value typed(const vorn::json::Node& value);

// The severity of a level word ("warn" and "warning" are one), ASCII case
// ignored; none for other words.
std::optional<Severity> severity_of(std::string_view word);
// The event of one record: an object's message ("message", "msg"), time
// ("timestamp", "time", "@timestamp") and severity ("level", "severity");
// any other record becomes the message as compact JSON. A level word that
// names no severity stays among the fields.
Event event_of(const vorn::json::Node& record);
// The text with each bidirectional formatting character written as its
// "\u{XXXX}" escape, so that a log line cannot reorder itself on the
// terminal; other characters are kept. Returned as it is when it holds none.
std::string bidi_visible(std::string text);
// The event as a renderable line: time, severity label, message, then
// "name=value" fields. With `escape_bidi` (the record's line holds a
// bidirectional formatting character), each text goes through bidi_visible.
std::unique_ptr<vorn::Renderable> event(const vorn::json::Node& record, bool escape_bidi = false);

}  // namespace vorn_cli::structured_log
