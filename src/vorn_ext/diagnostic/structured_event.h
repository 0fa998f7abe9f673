// vorn_ext::event, structured events: a typed log record.
//
// A StructuredEvent is a message with typed key=value fields, an optional
// context (timestamp, severity, target, module, thread, task, correlation id,
// location), the spans it happened in, a span open/close marker and attached
// diagnostics. Drawn on its own it is one record line:
//
//   12:00:01 warn target=api app.py:10:4 payment failed order=42 tags=[a, b]
//
// compact (fields on the message's line) or expanded (each field on a line of
// its own, collections spread out), then the attached diagnostics. Spans and
// the span marker are shown by the log-row layout (log_row.h), not here. An
// event is a plain value: copies share nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/diagnostic/diagnostic.h"
#include "vorn_ext/event.h"

namespace vorn_ext::event {

using Fields = std::vector<std::pair<std::string, Value>>;

struct SpanContext {
  std::string name;
  Fields fields;
  bool operator==(const SpanContext&) const = default;
};

// Least to most serious.
enum class EventSeverity : std::uint8_t { Trace, Debug, Info, Warn, Error, Fatal };
// "trace", "debug", "info", "warn", "error", "fatal".
std::string_view severity_name(EventSeverity severity);

struct EventLocation {
  std::string path;
  std::uint64_t line = 0;  // 0: no line (the column is then not shown either)
  std::optional<std::uint64_t> column;
  bool operator==(const EventLocation&) const = default;
};

struct Elapsed {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;  // below one second
  bool operator==(const Elapsed&) const = default;
};

// What an event says about its own span.
struct SpanEvent {
  enum class Kind : std::uint8_t { None, Open, Close };
  Kind kind = Kind::None;
  Elapsed elapsed;  // Close only
  bool operator==(const SpanEvent&) const = default;
};

struct EventContext {
  std::optional<EventLocation> location;
  std::optional<std::string> timestamp;  // shown exactly as given
  std::optional<std::string> target;
  std::optional<std::string> module;
  std::optional<std::string> thread;
  std::optional<std::string> task;
  std::optional<std::string> correlation_id;
  std::optional<EventSeverity> severity;
  bool operator==(const EventContext&) const = default;
};

class StructuredEvent final : public vorn::Renderable {
 public:
  enum class View : std::uint8_t { Compact, Expanded };

  explicit StructuredEvent(std::string message, bool markup = false)
      : message_(std::move(message)), markup_(markup) {}

  // ---- builder steps
  // Replaces the value of a field of that exact name where it stands, else
  // appends the pair.
  StructuredEvent field(std::string name, Value value) &&;
  StructuredEvent field_order(std::vector<std::string> names) &&;
  StructuredEvent hide_fields(std::vector<std::string> names) &&;
  StructuredEvent spans(std::vector<SpanContext> spans) &&;
  // Replaces every context part at once.
  StructuredEvent context(EventContext context) &&;
  StructuredEvent diagnostic(diagnostic::Diagnostic diagnostic) &&;
  StructuredEvent span_event(SpanEvent event) &&;
  StructuredEvent view(View view) &&;
  StructuredEvent overflow(diagnostic::OverflowPolicy policy) &&;

  // The same steps in place, for holders that change one event step by step.
  void set_field(std::string name, Value value);
  void add_diagnostic(diagnostic::Diagnostic diagnostic) { diagnostics_.push_back(std::move(diagnostic)); }

  // ---- fields
  const std::string& message() const { return message_; }
  bool markup() const { return markup_; }
  const Fields& fields() const { return fields_; }
  const std::vector<std::string>& field_order() const { return field_order_; }
  const std::vector<std::string>& hide_fields() const { return hide_fields_; }
  const EventContext& context() const { return context_; }
  const std::vector<SpanContext>& spans() const { return spans_; }
  const SpanEvent& span_event() const { return span_event_; }
  const std::vector<diagnostic::Diagnostic>& diagnostics() const { return diagnostics_; }
  View view() const { return view_; }
  diagnostic::OverflowPolicy overflow() const { return overflow_; }

  // Field positions in drawing order: those `field_order` names first (each
  // once), then the rest in insertion order; hidden fields left out.
  std::vector<std::size_t> ordered_fields() const;

  // The record line laid out at the options' width under the overflow
  // policy, then each attached diagnostic on lines of its own; at most the
  // options' height of lines; nothing at width 0 or height 0.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

 private:
  std::string message_;
  bool markup_ = false;
  Fields fields_;
  // The position of each field by name, so that setting many fields stays
  // linear.
  std::unordered_map<std::string, std::size_t> field_index_;
  std::vector<std::string> field_order_;
  std::vector<std::string> hide_fields_;
  EventContext context_;
  std::vector<SpanContext> spans_;
  SpanEvent span_event_;
  std::vector<diagnostic::Diagnostic> diagnostics_;
  View view_ = View::Compact;
  diagnostic::OverflowPolicy overflow_ = diagnostic::OverflowPolicy::Fold;
};

// The message as a Text: console markup when `markup` is set (the raw text
// when the markup is rejected), else plain; in both cases its text is made
// inert for a terminal, keeping the spans on the characters they covered.
vorn::Text message_text(std::string_view message, bool markup);

// `text` with its control characters made visible as
// sanitize_terminal_controls does, each span moved with its characters.
vorn::Text inert_text(vorn::Text text);

// `text` with each stretch between span edges replaced by `clean` of it,
// every span edge moved to where its stretch now starts (`clean` keeps
// characters whole, as the sanitizer's forms do).
vorn::Text cleaned_by_pieces(vorn::Text text, std::string (*clean)(std::string_view));

}  // namespace vorn_ext::event
