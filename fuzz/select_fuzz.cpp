// The selection list on arbitrary labels, query and line answer (the input
// split at NUL bytes: labels, one per line, then the query, then the answer;
// the first byte picks single or multiple choice and the view width). The
// line fallback answers distinct item indices in range or fails with one of
// its messages, and writes no control character but line feeds; drawing after
// typing the query and a few keys keeps every line within the width, puts no
// control character on a line and keeps the cursor inside the view. The same
// labels held as plain lines (a LineStore) answer and draw alike, also when
// the lines were added in pieces, before the query or while it was typed.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/utf8.h"
#include "vorn_interact/components/select.h"
#include "vorn_interact/kit.h"

namespace {

using vorn_interact::components::select::Select;

bool has_control(std::string_view text, bool allow_newline) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    if (c == U'\n' && allow_newline) continue;
    if (vorn_interact::kit::needs_picture(c)) return true;
  }
  return false;
}

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t cut = text.find(at, from);
    out.push_back(text.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from));
    if (cut == std::string_view::npos) return out;
    from = cut + 1;
  }
}

// Asks, types and draws; what was written, answered and drawn, in one text.
std::string run(Select<std::string>& list, std::size_t count, std::uint8_t mode, std::size_t width,
                std::string_view query, std::string_view answer) {
  const bool multi = (mode & 1) != 0;
  list.multi = multi;
  if (count != 0) list.list.set_selected(count / 2, (mode & 2) != 0);

  vorn_interact::policy::ScriptedLineIo io({std::string(answer)});
  const auto asked = list.ask(io);
  std::string out = io.prompts + '\0';
  FUZZ_CHECK(!has_control(io.prompts, true));
  if (asked.ok()) {
    const auto& chosen = asked.value();
    FUZZ_CHECK(!chosen.empty());
    FUZZ_CHECK(std::set<std::size_t>(chosen.begin(), chosen.end()).size() == chosen.size());
    for (std::size_t i : chosen) FUZZ_CHECK(i < count);
    if (!multi) FUZZ_CHECK(chosen.size() == 1);
    for (std::size_t i : chosen) out += std::to_string(i) + ',';
  } else {
    using Kind = vorn_interact::policy::NotInteractive::Kind;
    FUZZ_CHECK(asked.error().kind() == Kind::Message);
    const std::string text = asked.error().text();
    FUZZ_CHECK(text == "nothing chosen" || text.rfind("no item matches \"", 0) == 0);
    out += text;
  }

  for (std::size_t i = 0; i < query.size() && i < 64;) {
    char32_t c = 0;
    i += vorn::utf8::decode(query, i, c);
    list.event(vorn_interact::event::Key::chr(c), width, 12);
  }
  list.event(vorn_interact::event::Paste{std::string(query)}, width, 12);
  for (const char* name : {"down", "tab", "pagedown", "backspace", "ctrl+a", "up"}) {
    list.event(*vorn_interact::event::Key::parse(name), width, 12);
  }
  FUZZ_CHECK(!list.focused() || *list.focused() < count);
  vorn_interact::component::Context context{nullptr, width, 12};
  const auto view = list.render_view(context);
  for (const vorn::Line& line : view.lines) {
    FUZZ_CHECK(vorn_interact::kit::width(line) <= width);
    out += '\n';
    for (const vorn::Segment& segment : line) {
      FUZZ_CHECK(!has_control(segment.text, false));
      out += segment.text;
    }
  }
  if (view.cursor) FUZZ_CHECK(view.cursor->first == 0 && view.cursor->second < width);
  if (const auto focused = list.focused()) out += '@' + std::to_string(*focused);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input input(data, size);
  const std::uint8_t mode = input.byte();
  const std::size_t width = 1 + (mode >> 1) % 100;
  const std::vector<std::string_view> parts = split(input.rest(), '\0');
  std::vector<std::string_view> labels = parts[0].empty() ? std::vector<std::string_view>{} : split(parts[0], '\n');
  if (labels.size() > 200) labels.resize(200);
  const std::string_view query = parts.size() > 1 ? parts[1] : std::string_view();
  const std::string_view answer = parts.size() > 2 ? parts[2] : std::string_view();

  Select<std::string> list("Pick", Select<std::string>::labels(labels));
  vorn_interact::components::select::LineStore store;
  for (std::string_view label : labels) store.push_back(label);
  Select<std::string> lines("Pick", std::move(store));
  const std::string expected = run(list, labels.size(), mode, width, query, answer);
  FUZZ_CHECK(run(lines, labels.size(), mode, width, query, answer) == expected);

  // The same lines in pieces of 1 to 8 lines, small blocks (some taken over,
  // some copied).
  using vorn_interact::components::select::LineStore;
  const std::size_t piece = 1 + (mode >> 2) % 8;
  auto pieces = [&](std::size_t from, std::size_t to) {
    LineStore part;
    part.block = 16 + mode % 64;
    for (std::size_t i = from; i < to && i < labels.size(); ++i) part.push_back(labels[i]);
    return part;
  };
  Select<std::string> grown("Pick", pieces(0, piece));
  for (std::size_t from = piece; from < labels.size(); from += piece) grown.append_lines(pieces(from, from + piece));
  FUZZ_CHECK(run(grown, labels.size(), mode, width, query, answer) == expected);

  // Lines arriving while the query is typed rank as if all were there.
  Select<std::string> typed("Pick", pieces(0, piece));
  Select<std::string> whole("Pick", pieces(0, labels.size()));
  std::size_t next = piece;
  for (std::size_t i = 0; i < query.size() && i < 64;) {
    char32_t c = 0;
    i += vorn::utf8::decode(query, i, c);
    typed.event(vorn_interact::event::Key::chr(c), width, 12, (i & 1) != 0);
    whole.event(vorn_interact::event::Key::chr(c), width, 12);
    typed.append_lines(pieces(next, next + piece));
    next += piece;
  }
  for (; next < labels.size(); next += piece) typed.append_lines(pieces(next, next + piece));
  typed.settle();
  FUZZ_CHECK(typed.filter.entries == whole.filter.entries);
  FUZZ_CHECK(typed.list.rows == whole.list.rows && typed.list.cursor < std::max<std::size_t>(1, typed.list.rows));
  return 0;
}
