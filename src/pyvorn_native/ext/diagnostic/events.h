// The native values of the diagnostics group's dashboard, structured-event and
// log-row classes, and SharedTable, the renderable through which one engine
// table is drawn by several owners.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "vorn/table.h"
#include "vorn_ext/diagnostic/diagnostic.h"
#include "vorn_ext/diagnostic/structured_event.h"

namespace vorn_ext::log_handler {
class LogRowLayout;
}

namespace pyvorn_native::ext::diagnostic {

// One table behind a mutex, shared by every copy; each render and measure
// holds the mutex for its call.
class SharedTable final : public vorn::Renderable {
 public:
  explicit SharedTable(vorn::Table table) : shared_(std::make_shared<Guarded>(std::move(table))) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  struct Guarded {
    explicit Guarded(vorn::Table t) : table(std::move(t)) {}
    std::mutex mutex;
    vorn::Table table;
  };
  std::shared_ptr<Guarded> shared_;
};

struct PyDiagnosticsDashboard {
  std::vector<vorn_ext::diagnostic::Diagnostic> diagnostics;
  std::optional<vorn_ext::diagnostic::hyperlink::Hyperlinker> hyperlinker;
  std::size_t top_codes = 5;
  std::optional<vorn_ext::diagnostic::Level> min_level;
};

struct PyStructuredEvent {
  vorn_ext::event::StructuredEvent core;
};

struct PyEventHandler {
  std::shared_ptr<const vorn_ext::log_handler::LogRowLayout> core;
};

struct PyHandledEvent {
  SharedTable table;
};

const py::Class<PyDiagnosticsDashboard>& dashboard_class();
const py::Class<PyStructuredEvent>& structured_event_class();
const py::Class<PyEventHandler>& event_handler_class();
const py::Class<PyHandledEvent>& handled_event_class();

std::unique_ptr<vorn::Renderable> dashboard_renderable(const PyDiagnosticsDashboard& d);
std::unique_ptr<vorn::Renderable> structured_event_renderable(const PyStructuredEvent& e);
std::unique_ptr<vorn::Renderable> handled_event_renderable(const PyHandledEvent& e);

// ---- converters

// An event severity: trace, debug, info, warn or warning, error, fatal or
// critical, matched as the other name converters match; else ValueError
// "invalid severity {quoted}; expected {names}".
py::Result<vorn_ext::event::EventSeverity> severity(std::string_view name);
// A span: a str name, or a tuple of a str name and its fields (a dict or
// pairs, each value an event value).
py::Result<vorn_ext::event::SpanContext> span_arg(py::Borrowed obj);
// A copy of a StructuredEvent's engine event, under a shared borrow.
py::Result<vorn_ext::event::StructuredEvent> event_arg(py::Borrowed obj);

}  // namespace pyvorn_native::ext::diagnostic
