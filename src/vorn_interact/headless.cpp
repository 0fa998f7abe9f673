/*
 * Builds a queue of input events and waits, then replays it without sleeping or blocking. The
 * builder methods append steps at the back and return the script, so calls chain; read takes steps
 * from the front, moving the virtual clock over waits and the stored size on resizes. Once the
 * queue is empty, a further read is an error.
 */
#include "vorn_interact/headless.h"

#include <cerrno>

#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_interact/fatal.h"

namespace vorn_interact::headless {
namespace {

event::Mouse mouse(event::MouseKind kind, std::uint16_t column, std::uint16_t row) {
  event::Mouse m;
  m.kind = kind;
  m.column = column;
  m.row = row;
  return m;
}

// An error rather than an empty result, because an empty result from read already means that the
// timeout passed.
IoError ended() { return IoError::with(std::string(SCRIPT_ENDED), ENODATA); }

}  // namespace

Script& Script::keys(std::string_view names) {
  for (std::size_t i = 0; i < names.size();) {
    char32_t c = 0;
    std::size_t n = vorn::utf8::decode(names, i, c);
    if (vorn::utf8::is_unicode_space(c)) {
      i += n;
      continue;
    }
    const std::size_t start = i;
    // The first character is known not to be a space, so a name has at least one character.
    // Stepping by decoded length keeps multi-byte characters whole.
    while (i < names.size()) {
      n = vorn::utf8::decode(names, i, c);
      if (vorn::utf8::is_unicode_space(c)) break;
      i += n;
    }
    const std::string_view name = names.substr(start, i - start);
    if (const auto key = event::Key::parse(name)) {
      steps.emplace_back(event::Event(*key));
    } else {
      fatal::internal_error("unknown key \"" + std::string(name) + "\"");
    }
  }
  return *this;
}

// Unlike in keys, white space counts here: "a b" gives three key events.
Script& Script::text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    steps.emplace_back(event::Event(event::Key::chr(c)));
  }
  return *this;
}

Script& Script::wait(Duration duration) {
  steps.emplace_back(Wait{duration});
  return *this;
}

Script& Script::click(std::uint16_t column, std::uint16_t row) {
  steps.emplace_back(event::Event(mouse(event::MouseKind::Press, column, row)));
  steps.emplace_back(event::Event(mouse(event::MouseKind::Release, column, row)));
  return *this;
}

Script& Script::drag(std::uint16_t start_column, std::uint16_t start_row, std::uint16_t end_column,
                     std::uint16_t end_row) {
  steps.emplace_back(event::Event(mouse(event::MouseKind::Press, start_column, start_row)));
  if (start_column != end_column) {
    const int step = end_column > start_column ? 1 : -1;
    // The counter is an int, so stepping down to column 0 cannot wrap. From column 5, row 1 to
    // column 2, row 3 the drags fall on columns 4 and 3 in row 1, then on column 2 in row 3.
    for (int c = start_column + step;; c += step) {
      const bool last = c == end_column;
      steps.emplace_back(event::Event(mouse(event::MouseKind::Drag, static_cast<std::uint16_t>(c),
                                            last ? end_row : start_row)));
      if (last) break;
    }
  }
  steps.emplace_back(event::Event(mouse(event::MouseKind::Release, end_column, end_row)));
  return *this;
}

Script& Script::scroll(std::uint16_t column, std::uint16_t row, bool down) {
  steps.emplace_back(event::Event(mouse(down ? event::MouseKind::WheelDown : event::MouseKind::WheelUp, column, row)));
  return *this;
}

Script& Script::resize(std::uint16_t columns, std::uint16_t rows) {
  steps.emplace_back(event::Event(event::Resize{columns, rows}));
  return *this;
}

Script& Script::event(event::Event e) {
  steps.emplace_back(std::move(e));
  return *this;
}

IoResult<std::optional<event::Event>> Headless::read(std::optional<Duration> timeout) {
  std::deque<Step>& steps = script_.steps;
  for (;;) {
    if (steps.empty()) return vorn::err(ended());
    if (auto* e = std::get_if<event::Event>(&steps.front())) {
      event::Event out = std::move(*e);
      steps.pop_front();
      // The new size is stored before the event is handed over, so size() already agrees with it
      // when the caller handles the resize.
      if (const auto* resize = std::get_if<event::Resize>(&out)) {
        width_ = resize->columns;
        height_ = resize->rows;
      }
      return std::optional<event::Event>(std::move(out));
    }
    Wait& wait = std::get<Wait>(steps.front());
    if (!timeout || wait.duration < *timeout) {
      clock_ += wait.duration;
      steps.pop_front();
      continue;
    }
    // The wait lasts at least as long as the timeout, so only the timeout passes and the rest
    // stays in front. A wait of 250 ms read with 100 ms timeouts gives two empty results, leaving
    // 150 and then 50; the third read uses up the 50 and goes on to the next step.
    clock_ += *timeout;
    wait.duration -= *timeout;
    if (wait.duration == Duration::zero()) steps.pop_front();
    return std::optional<event::Event>();
  }
}

IoResult<std::optional<std::int32_t>> Headless::handoff(const component::Command& command) {
  // Nothing is started: the program name is recorded as text and the stored exit code is returned.
  record_->handoffs.push_back(vorn::utf8::lossy(command.program));
  return std::optional<std::int32_t>(exit_code_);
}

}  // namespace vorn_interact::headless
