/*
 * Renders diffs and other renderables to strings for use in assertions. Report takes its layout
 * and colour from environment variables and draws a DiffView on a console built to match.
 * render_plain instead uses a fixed plain target and passes its result through normalize, which
 * Report::render does not.
 */
#include "vorn_ext/diff/assert.h"

#include <unistd.h>

#include <cstdlib>

#include "vorn/console.h"
#include "vorn/utf8.h"
#include "vorn_ext/diff/view.h"
#include "vorn_ext/target.h"
#include "vorn_ext/theme.h"

namespace vorn_ext::diff {

namespace {

// Steps back one whole code point at a time, so a space of several bytes is removed entirely and
// no character is split.
std::string_view trim_end_space(std::string_view line) {
  std::size_t end = line.size();
  char32_t c = 0;
  while (end > 0) {
    const std::size_t begin = vorn::utf8::floor_boundary(line, end - 1);
    vorn::utf8::decode(line, begin, c);
    if (!vorn::utf8::is_unicode_space(c)) break;
    end = begin;
  }
  return line.substr(0, end);
}

}  // namespace

Report Report::from_env_with(const std::function<std::optional<std::string>(const char*)>& getenv,
                             bool stdout_is_terminal) {
  Report r;
  const std::optional<std::string> layout = getenv("VORN_ASSERT_LAYOUT");
  r.side_by_side = layout && (*layout == "sbs" || *layout == "side-by-side" || *layout == "side_by_side");
  const std::optional<std::string> color = getenv("VORN_ASSERT_COLOR");
  if (color && *color == "0") {
    r.color = false;
  } else if (color && *color == "1") {
    r.color = true;
  } else {
    // Reached when the variable is unset or holds anything but "0" or "1". Only the presence of CI
    // counts, so even an empty value turns colour off.
    r.color = stdout_is_terminal && !getenv("CI");
  }
  return r;
}

Report Report::from_env() {
  // A value that is not valid text counts as any other value.
  auto read = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    std::string s(v);
    // This matches none of the accepted values, yet still counts as set. Returning nothing would
    // make an undecodable CI look absent.
    if (!vorn::utf8::is_valid(s)) return std::string("\xFF");
    return s;
  };
  return from_env_with(read, isatty(STDOUT_FILENO) == 1);
}

std::string Report::render(const DiffView& view) const {
  vorn::ConsoleBuilder b;
  b.width = width;
  b.height = 10000;
  // The colour choice alone decides whether the console acts as a terminal, so forced colour also
  // reaches redirected output.
  if (color) {
    b.is_terminal = true;
    b.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Standard);
    b.theme(theme::extended_theme());
  } else {
    b.is_terminal = false;
    b.no_color = true;
    b.ascii_only = true;
  }
  const vorn::Console console = b.build();
  // The layout is a field of the view, so it is set on a copy and the caller's view stays
  // unchanged.
  DiffView copy = view;
  copy.layout = side_by_side ? DiffLayout::SideBySide : DiffLayout::Unified;
  const std::vector<vorn::Segment> segments = copy.vorn_render(console, console.options());
  return console.segments_to_string(segments);
}

std::string render_plain(const vorn::Renderable& renderable, std::size_t width) {
  target::RenderTarget t;
  t.kind = target::TargetKind::PlainStream;
  t.width = width;
  t.height = 10000;
  t.color_system = std::nullopt;
  t.sixel = vorn::SixelSupport::Unsupported;
  t.interactive = false;
  t.unicode = true;
  t.hyperlinks = false;
  t.code_highlighting = std::nullopt;
  t.theme = theme::extended_theme();
  const vorn::Console console = t.console();
  return normalize(console.render_to_string(renderable));
}

// Makes texts comparable despite differing line ends and trailing space: "a  \r\n\r\nb\n\n"
// becomes "a\n\nb\n". Blank lines inside are kept, those at the end dropped, and text with nothing
// but space gives an empty string without a line feed.
std::string normalize(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    const std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (nl != std::string_view::npos && end > start && text[end - 1] == '\r') --end;
    lines.push_back(trim_end_space(text.substr(start, end - start)));
    start = next;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out.append(lines[i]);
  }
  if (!out.empty()) out.push_back('\n');
  return out;
}

}  // namespace vorn_ext::diff
