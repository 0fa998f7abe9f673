// The text diff of the command line over any input: two texts (the input cut
// in two) or one patch, with the layout, context and sanitising taken from the
// first bytes. Two texts always give a diff; with sanitising its rendering
// holds no escape or bell, its streamed rendering says the same, and its
// summary's counts stay within the lines of each side (binary texts are only
// said to differ). A patch gives a rendering without escapes, or one of the patch
// road's own two failures, and the same patch in git's colour codes draws the
// same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/utf8.h"
#include "vorn_cli/text_diff.h"
#include "vorn_cli/tools.h"

namespace {

std::size_t lines_of(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// The text of segments: no ESC or BEL outside control segments.
std::string text_of(const std::vector<vorn::Segment>& segments) {
  std::string out;
  for (const vorn::Segment& s : segments) {
    if (s.control) continue;
    FUZZ_CHECK(s.text.find_first_of("\x1b\x07") == std::string::npos);
    out += s.text;
  }
  return out;
}

// The rendering's text; the streamed rendering (rows handed over as runs)
// says the same.
std::string rendered(const vorn::Renderable& r) {
  const vorn::Console& console = vorn::fuzz::console();
  const std::string out = text_of(r.vorn_render(console, console.options()));
  vorn::SegmentCollector streamed;
  r.vorn_render_stream(console, console.options(), streamed);
  FUZZ_CHECK(text_of(streamed.take()) == out);
  return out;
}

bool binary(std::string_view text) { return text.substr(0, 8192).find('\0') != std::string_view::npos; }

std::string last_line(const std::string& text) {
  std::string_view t = text;
  while (!t.empty() && t.back() == '\n') t.remove_suffix(1);
  const std::size_t at = t.rfind('\n');
  return std::string(at == std::string_view::npos ? t : t.substr(at + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  vorn::fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const std::uint8_t cut = in.byte();
  vorn_cli::tools::ToolOptions options;
  options.side_by_side = (flags & 2) != 0;
  options.context = (flags >> 4) % 5;
  const bool sanitize = (flags & 4) != 0;
  const std::string text = vorn::fuzz::lossy_utf8(in.rest());
  if (flags & 1) {
    auto patch = vorn_cli::tools::text_diff(options, {"p"}, {text}, std::nullopt, sanitize);
    if (!patch) {
      const std::string& e = patch.error();
      FUZZ_CHECK(e.starts_with("p: not a unified diff (line ") ||
                 e == "p: no file changes found in it; give two files to compare");
      return 0;
    }
    FUZZ_CHECK(!patch->exceeded);
    const std::string out = rendered(*patch->renderable);
    FUZZ_CHECK(last_line(out).ends_with(" removed"));
    // The same patch as git colours it (each line in colour codes) reads
    // and draws as it does.
    if (text.find('\x1b') == std::string::npos) {
      std::string coloured;
      for (std::size_t from = 0; from < text.size();) {
        const std::size_t feed = text.find('\n', from);
        const std::size_t end = feed == std::string::npos ? text.size() : feed;
        coloured += "\x1b[1;32m" + text.substr(from, end - from) + "\x1b[m";
        if (feed != std::string::npos) coloured += '\n';
        from = end + 1;
      }
      auto again = vorn_cli::tools::text_diff(options, {"p"}, {coloured}, std::nullopt, sanitize);
      FUZZ_CHECK(again);
      FUZZ_CHECK(rendered(*again->renderable) == out);
    }
    return 0;
  }
  const std::size_t at = text.size() * cut / 256;
  std::size_t split = at;
  while (split < text.size() && (static_cast<unsigned char>(text[split]) & 0xC0) == 0x80) ++split;
  const std::string old_text = text.substr(0, split), new_text = text.substr(split);
  auto diff = vorn_cli::tools::text_diff(options, {"old", "new"}, {old_text, new_text}, 10.0f, sanitize);
  FUZZ_CHECK(diff);
  if (!sanitize) return 0;
  const std::string out = rendered(*diff->renderable);
  // Binary texts (a NUL byte in the first 8 KiB) are only said to differ.
  if (binary(old_text) || binary(new_text)) {
    FUZZ_CHECK(out.starts_with(old_text == new_text ? "no differences\n" : "Binary files old and new differ\n"));
    return 0;
  }
  // The two summary lines: "old → new: A added, R removed (P% ...)", then the
  // gate's verdict.
  const std::size_t gate = out.rfind(diff->exceeded ? "FAIL " : "OK ");
  FUZZ_CHECK(gate != std::string::npos);
  const std::size_t summary = out.rfind("old \xe2\x86\x92 new: ", gate);
  FUZZ_CHECK(summary != std::string::npos);
  unsigned long added = 0, removed = 0;
  FUZZ_CHECK(std::sscanf(out.c_str() + summary + 13, "%lu added, %lu removed", &added, &removed) == 2);
  FUZZ_CHECK(added <= lines_of(new_text));
  FUZZ_CHECK(removed <= lines_of(old_text));
  return 0;
}
