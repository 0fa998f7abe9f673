/*
 * Provides a scripted component and small helpers with which container tests send events and read
 * results as plain strings. A test creates a probe, gives the owning pointer to a container and
 * keeps the raw one. Through the raw pointer it sets the public fields that steer the answers, and
 * later reads the recorded events and sizes. The fields may be changed at any time, as they are
 * read anew on each call.
 */
#pragma once
// A component for the container tests: it records what reaches it and
// answers as told.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn_interact/component.h"

namespace vorn_interact::compose::testing {

using Out = std::string;

// Takes the focus and wants no mouse unless told; answers Enter with its name,
// ignores Tab, Shift+Tab and Escape, uses everything else.
class Probe final : public component::Component<Out> {
 public:
  explicit Probe(std::string name, std::vector<std::string> shown = {}) : name(std::move(name)), lines(std::move(shown)) {}

  // The event and size are recorded before any answer is chosen, so a `reply` already finds the
  // current event in `events`. A set `reply` replaces the default answers completely, including
  // the one for Enter.
  component::Flow<Out> handle(const event::Event& e, const component::Context& c) override {
    events.push_back(e);
    sizes.emplace_back(c.width, c.height);
    if (reply) return reply(e);
    if (const auto* key = std::get_if<event::Key>(&e)) {
      if (key->code == event::KeyCode::Enter) return component::Done<Out>{name};
      if (key->code == event::KeyCode::Tab || key->code == event::KeyCode::BackTab ||
          key->code == event::KeyCode::Escape) {
        return component::Ignored{};
      }
    }
    return component::Continue{};
  }
  component::Flow<Out> start(const component::Context& c) override {
    ++starts;
    // Starts add to `sizes` but not to `events`, so after a start the two lists no longer match
    // index by index.
    sizes.emplace_back(c.width, c.height);
    return on_start;
  }
  // Returns every line in full whatever the context's size, which leaves cutting and padding to
  // the container under test.
  component::View render(const component::Context& c) override {
    rendered.emplace_back(c.width, c.height);
    component::View v;
    for (const std::string& line : lines) v.lines.push_back({vorn::Segment(line)});
    v.cursor = cursor;
    return v;
  }
  std::optional<component::Duration> tick() override { return period; }
  bool mouse() const override { return wants_mouse; }
  keymap::Keymap keymap() const override {
    return keymap::Keymap("probe").bind("accept", keymap::keys("enter"), "accept");
  }
  bool focusable() const override { return takes_focus; }
  bool focus_enter(bool) override { return takes_focus; }

  // The events of one kind, by name ("key", "mouse", ...).
  std::vector<event::Event> of_kind(std::string_view kind) const {
    // Returns copies, so a result stays usable when the probe records more events.
    std::vector<event::Event> out;
    for (const auto& e : events) {
      if (event::kind_name(e) == kind) out.push_back(e);
    }
    return out;
  }

  std::string name;
  std::vector<std::string> lines;
  // Row, then column, relative to the probe's own top left cell.
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
  std::optional<component::Duration> period;
  bool takes_focus = true;
  bool wants_mouse = false;
  std::function<component::Flow<Out>(const event::Event&)> reply;
  // Returned by each start until it is changed, not just by the first.
  component::Flow<Out> on_start = component::Continue{};
  std::vector<event::Event> events;
  std::vector<std::pair<std::size_t, std::size_t>> sizes;
  // One entry for each render, so its length tells how often a container rendered the probe.
  std::vector<std::pair<std::size_t, std::size_t>> rendered;
  int starts = 0;
};

// A new probe and a pointer to it that stays valid once it is handed over.
inline std::pair<std::unique_ptr<component::Component<Out>>, Probe*> probe(std::string name,
                                                                         std::vector<std::string> lines = {}) {
  auto p = std::make_unique<Probe>(std::move(name), std::move(lines));
  // Taken before the move, which leaves `p` empty. It stays valid only as long as the new owner
  // keeps the probe.
  Probe* raw = p.get();
  return {std::move(p), raw};
}

// The name must be one that parses, because the result is dereferenced at once.
inline event::Event key(std::string_view name) { return event::Event(*event::Key::parse(name)); }
inline event::Event mouse(event::MouseKind kind, std::uint16_t column, std::uint16_t row,
                          event::MouseButton button = event::MouseButton::Left) {
  event::Mouse m;
  m.kind = kind;
  m.button = button;
  m.column = column;
  m.row = row;
  return event::Event(m);
}

inline std::string text_of(const vorn::Line& line) {
  std::string out;
  for (const vorn::Segment& s : line) out += s.text;
  return out;
}
inline std::vector<std::string> texts(const vorn::Lines& lines) {
  std::vector<std::string> out;
  for (const vorn::Line& line : lines) out.push_back(text_of(line));
  return out;
}

// The kind of a flow: "continue", "done:VALUE", "cancel", "ignored", "handoff".
inline std::string flow_name(const component::Flow<Out>& flow) {
  // The numbers follow the order of the alternatives in the flow's variant; reordering those would
  // silently change the names returned here.
  switch (flow.index()) {
    case 0: return "continue";
    case 1: return "done:" + std::get<1>(flow).value;
    case 2: return "cancel";
    case 3: return "ignored";
    default: return "handoff";
  }
}

}  // namespace vorn_interact::compose::testing
