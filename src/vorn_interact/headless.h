#pragma once
// vorn_interact::headless: runs without a terminal.
//
// The Headless backend replays a Script of input events and waits on a
// virtual clock that only the script's waits advance, and records every write,
// painted frame, hand-off, copy and suspension in a shared RecordData. `run`
// drives one component against a script and gives its outcome with the record.

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn_interact/event_loop.h"

namespace vorn_interact::headless {

using component::Duration;
using event_loop::Outcome;
using tty::IoError;
using tty::IoResult;

inline constexpr std::string_view SCRIPT_ENDED = "the headless script ended before the components finished";

struct Wait {
  Duration duration{};
  bool operator==(const Wait&) const = default;
};
using Step = std::variant<event::Event, Wait>;

class Script {
 public:
  // One key per name; names are split at white space. A name that does not
  // parse is an internal error "unknown key \"{}\"" and is skipped.
  Script& keys(std::string_view names);
  // One Char key per character, without modifiers.
  Script& text(std::string_view text);
  Script& wait(Duration duration);
  // Left press and release at one cell.
  Script& click(std::uint16_t column, std::uint16_t row);
  // Press at the start, one drag per column step (the last at the end), release at the end.
  Script& drag(std::uint16_t start_column, std::uint16_t start_row, std::uint16_t end_column,
               std::uint16_t end_row);
  Script& scroll(std::uint16_t column, std::uint16_t row, bool down);
  Script& resize(std::uint16_t columns, std::uint16_t rows);
  Script& event(event::Event event);

  std::deque<Step> steps;
};

struct RecordData {
  std::vector<std::string> writes;
  std::vector<std::string> frames;
  std::vector<std::string> handoffs;
  std::vector<std::string> copies;
  std::size_t suspends = 0;

  // The last frame, or the empty text.
  std::string last_frame() const { return frames.empty() ? std::string() : frames.back(); }
};

class Headless final : public backend::Backend {
 public:
  Headless(Script script, std::uint16_t width, std::uint16_t height)
      : script_(std::move(script)), record_(std::make_shared<RecordData>()), width_(width), height_(height) {}

  std::pair<std::uint16_t, std::uint16_t> size() override { return {width_, height_}; }
  IoResult<std::optional<event::Event>> read(std::optional<Duration> timeout) override;
  IoResult<vorn::Unit> write(std::string_view bytes) override {
    record_->writes.emplace_back(bytes);
    return vorn::Unit{};
  }
  Duration elapsed() override { return clock_; }
  IoResult<std::optional<std::int32_t>> handoff(const component::Command& command) override;
  void painted(std::string_view text) override { record_->frames.emplace_back(text); }
  bool can_suspend() const override { return suspendable_; }
  IoResult<vorn::Unit> suspend() override {
    ++record_->suspends;
    return vorn::Unit{};
  }
  std::optional<std::string> clipboard() const override {
    if (clipboard_) return std::nullopt;
    return std::string("the headless clipboard is off");
  }
  IoResult<vorn::Unit> copy(std::string_view text) override {
    record_->copies.emplace_back(text);
    return vorn::Unit{};
  }

  const std::shared_ptr<RecordData>& record() const { return record_; }
  void set_suspendable(bool on) { suspendable_ = on; }
  void set_clipboard(bool on) { clipboard_ = on; }

 private:
  Script script_;
  std::int32_t exit_code_ = 0;
  Duration clock_{};
  std::shared_ptr<RecordData> record_;
  std::uint16_t width_;
  std::uint16_t height_;
  bool suspendable_ = false;
  bool clipboard_ = true;
};

template <typename T>
struct Record {
  vorn::Result<Outcome<T>, IoError> outcome = vorn::err(IoError::with(std::string(SCRIPT_ENDED)));
  std::vector<std::string> writes;
  std::vector<std::string> frames;
  std::vector<std::string> handoffs;
  std::vector<std::string> copies;
  std::size_t suspends = 0;
};

// Runs `component` against `script` on a width x height headless terminal.
template <typename T>
Record<T> run(component::Component<T>& component, Script script, std::uint16_t width, std::uint16_t height) {
  auto backend = std::make_unique<Headless>(std::move(script), width, height);
  const std::shared_ptr<RecordData> data = backend->record();
  Record<T> record;
  {
    event_loop::EventLoop loop(std::move(backend), event_loop::LoopOptions::defaults());
    auto cell = loop.mount(component);
    IoResult<vorn::Unit> ran = loop.run();
    if (!ran.ok()) {
      record.outcome = vorn::err(std::move(ran).error());
    } else if (auto outcome = cell->take()) {
      record.outcome = std::move(*outcome);
    } else {
      record.outcome = Outcome<T>::interrupted();
    }
  }
  record.writes = data->writes;
  record.frames = data->frames;
  record.handoffs = data->handoffs;
  record.copies = data->copies;
  record.suspends = data->suspends;
  return record;
}

}  // namespace vorn_interact::headless
