// The pager's search and drawing, and the file picker's display names, on
// arbitrary text (the input split at NUL bytes: lines, one per "\n", then the
// query; the first byte picks the view width and height). Matches are
// ascending byte ranges on character boundaries that do not overlap, their
// cell columns lie within the line and do not overlap; marking keeps a line's
// text; every drawn line fits the width and holds no control character; a
// display name is valid UTF-8, and the text itself when that already was. A
// pager over the text as a source, laid out as it is shown and searched as it
// is read, shows the rows of a pager over the whole text laid out at once
// (searched for one character, which no wrap splits).
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/ansi.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_interact/components/file_picker.h"
#include "vorn_interact/components/pager.h"
#include "vorn_interact/event_loop.h"
#include "vorn_interact/kit.h"

namespace {

std::vector<std::string_view> pager_pieces_at(std::string_view text, char at) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t cut = text.find(at, from);
    out.push_back(text.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from));
    if (cut == std::string_view::npos) return out;
    from = cut + 1;
  }
}

bool pager_on_boundary(std::string_view text, std::size_t offset) {
  return offset == text.size() || vorn::utf8::floor_boundary(text, offset) == offset;
}

std::string pager_joined_text(const vorn::Line& line) {
  std::string out;
  for (const vorn::Segment& s : line) out += s.text;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input input(data, size);
  const std::uint8_t mode = input.byte();
  const std::size_t width = 1 + mode % 60;
  const std::size_t height = mode / 60;
  const std::string_view rest = input.rest();
  const std::vector<std::string_view> parts = pager_pieces_at(rest, '\0');
  const std::string_view query = parts.size() > 1 ? parts[1] : std::string_view();

  const std::string shown = vorn_interact::components::file::display_name(rest);
  FUZZ_CHECK(vorn::utf8::is_valid(shown));
  if (vorn::utf8::is_valid(rest)) FUZZ_CHECK(shown == rest);

  std::vector<std::string_view> texts = pager_pieces_at(parts[0], '\n');
  if (texts.size() > 200) texts.resize(200);
  vorn::Lines lines;
  for (std::string_view text : texts) lines.push_back(vorn::Line{vorn::Segment(std::string(text))});
  auto pager = vorn_interact::components::pager::Pager::lines(std::move(lines));

  for (const std::string& plain : pager.plain) {
    std::size_t last_end = 0;
    for (const auto& [start, end] : vorn_interact::components::pager::find_in(plain, query)) {
      FUZZ_CHECK(start < end && end <= plain.size() && start >= last_end);
      FUZZ_CHECK(pager_on_boundary(plain, start) && pager_on_boundary(plain, end));
      last_end = end;
    }
  }
  pager.with_query(query);
  for (std::size_t i = 0; i < pager.hits.size(); ++i) {
    const auto& hit = pager.hits[i];
    FUZZ_CHECK(hit.line < pager.plain.size());
    FUZZ_CHECK(hit.start <= hit.end && hit.end <= vorn::cells::cell_len(pager.plain[hit.line]));
    if (i > 0 && pager.hits[i - 1].line == hit.line) FUZZ_CHECK(pager.hits[i - 1].end <= hit.start);
  }
  for (std::size_t i = 0; i < pager.viewport.lines.size(); ++i) {
    FUZZ_CHECK(pager_joined_text(pager.mark(pager.viewport.lines[i], i)) == pager_joined_text(pager.viewport.lines[i]));
  }
  pager.jump(static_cast<long long>(mode) - 128, std::max<std::size_t>(height, 2) - 1);
  vorn_interact::component::Context context{nullptr, width, height};
  for (bool searching : {false, true}) {
    if (searching) pager.search = std::string(query);
    const auto view = pager.render(context);
    for (const vorn::Line& line : view.lines) {
      FUZZ_CHECK(vorn_interact::kit::width(line) <= width);
      for (const vorn::Segment& segment : line) {
        for (std::size_t k = 0; k < segment.text.size();) {
          char32_t c = 0;
          k += vorn::utf8::decode(segment.text, k, c);
          FUZZ_CHECK(!vorn_interact::kit::needs_picture(c));
        }
      }
    }
  }
  // The source against the whole layout, on the first 4 KiB.
  if (vorn::utf8::is_valid(parts[0])) {
    using vorn_interact::components::pager::AnsiLines;
    using vorn_interact::components::pager::Pager;
    const std::string text(parts[0].substr(0, vorn::utf8::floor_boundary(parts[0], std::min<std::size_t>(parts[0].size(), 4096))));
    const auto console = vorn_interact::event_loop::EventLoop::console(width, height, std::nullopt, true);
    const vorn_interact::component::Context screen{console.get(), width, std::max<std::size_t>(height, 1)};
    // The source drops one final line break ("\n" or "\r\n"), as `vorn
    // pager` does before decoding the whole text.
    std::string_view decoded(text);
    if (!decoded.empty() && decoded.back() == '\n') {
      decoded.remove_suffix(1);
      if (!decoded.empty() && decoded.back() == '\r') decoded.remove_suffix(1);
    }
    Pager whole(std::make_shared<vorn::TextRenderable>(vorn::from_ansi(decoded)));
    Pager lazy(std::make_shared<AnsiLines>(text));
    // The source searches its lines' whole text, so it finds a match that a
    // wrap splits over rows, and a tab or control the rows show otherwise,
    // where the laid-out rows do not tell: the two are compared on the
    // query's first character only, and without it when it is a space (what
    // rows show for a tab, a wrap's break, a wide character with no room) or
    // a character the rows show otherwise.
    char32_t c = 0;
    std::string_view first = query.substr(0, query.empty() ? 0 : vorn::utf8::decode(query, 0, c));
    if (c <= 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f)) first = {};
    whole.with_query(first);
    lazy.with_query(first);
    whole.start(screen);
    lazy.start(screen);
    // The rows alike; the status line counts lines for the source, rows for
    // the whole layout.
    auto rows_alike = [&] {
      const auto a = whole.render(screen).lines, b = lazy.render(screen).lines;
      return a.size() == b.size() && std::equal(a.begin(), a.end() - 1, b.begin());
    };
    for (const char* key : {"pagedown", "n", "end", "N", "up"}) {
      FUZZ_CHECK(rows_alike());
      const auto pressed = vorn_interact::event::Key::parse(key);
      if (!pressed) break;
      whole.handle(*pressed, screen);
      lazy.handle(*pressed, screen);
    }
    FUZZ_CHECK(rows_alike());
  }
  return 0;
}
