// What the component tests share: a screen (a console of the screen's size and
// the drawing context over it), a view's lines as plain text, and keys given
// by name, split at spaces, sent one after another.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/console.h"
#include "vorn/segment.h"
#include "vorn_interact/component.h"
#include "vorn_interact/event.h"
#include "vorn_interact/event_loop.h"

namespace vorn_interact::testing {

// A view drawn at width x height with a console of that size.
struct Screen {
  Screen(std::size_t width, std::size_t height)
      : console(event_loop::EventLoop::console(width, height, std::nullopt, true)), context{console.get(), width, height} {}
  std::unique_ptr<vorn::Console> console;
  component::Context context;
};

inline std::string plain(const vorn::Line& line) {
  std::string out;
  for (const vorn::Segment& s : line) out += s.text;
  return out;
}

inline std::vector<std::string> plain_lines(const component::View& view) {
  std::vector<std::string> out;
  for (const vorn::Line& line : view.lines) out.push_back(plain(line));
  return out;
}

// The view's lines joined by line feeds.
inline std::string plain_view(const component::View& view) {
  std::string out;
  for (std::size_t i = 0; i < view.lines.size(); ++i) {
    if (i != 0) out += '\n';
    out += plain(view.lines[i]);
  }
  return out;
}

// Sends the keys named in `names` (split at spaces) through `send`, which
// takes an event::Key; the last outcome (Continue when no key was named).
template <typename T, typename Send>
component::Flow<T> press_keys(std::string_view names, Send send) {
  component::Flow<T> last = component::Continue{};
  std::size_t from = 0;
  while (from < names.size()) {
    std::size_t to = names.find(' ', from);
    if (to == std::string_view::npos) to = names.size();
    if (to > from) last = send(event::Key::parse(names.substr(from, to - from)).value());
    from = to + 1;
  }
  return last;
}

}  // namespace vorn_interact::testing
