// The patch view on any bytes that read as a patch: drawn in colour, its
// output holds no control character but line feeds and escape sequences of
// the view's own (SGR colours and OSC 8 links closed by ESC \), so no path,
// hunk header or line of the patch reaches the terminal as a control.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/console.h"
#include "vorn_ext/diff/git.h"
#include "vorn_ext/diff/links.h"
#include "vorn_ext/diff/patch_view.h"

namespace {

const vorn::Console& fuzz_console() {
  static const vorn::Console console = [] {
    vorn::ConsoleBuilder b;
    b.width = 60;
    b.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor);
    b.is_terminal = false;
    return b.build();
  }();
  return console;
}

// Whether every control of `out` is a line feed, a tab, or starts one of the
// sequences the view writes itself.
bool only_own_sequences(std::string_view out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(out[i + 1]) <= 0x9F)
      return false;
    if (c == 0x7F) return false;
    if (c >= 0x20 || c == '\n' || c == '\t') continue;
    if (c != 0x1B || i + 1 >= out.size()) return false;
    if (out[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
      if (j >= out.size() || out[j] != 'm') return false;
      i = j;
    } else if (out.substr(i + 1).starts_with("]8;")) {
      const std::size_t end = out.find("\x1b\\", i + 1);
      if (end == std::string_view::npos) return false;
      for (std::size_t k = i + 4; k < end; ++k) {
        const unsigned char u = static_cast<unsigned char>(out[k]);
        if (u < 0x20 || u == 0x7F) return false;
      }
      i = end + 1;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace df = vorn_ext::diff;
  if (size > 1 << 16) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = df::parse_unified(text);
  if (!r.ok()) return 0;
  df::PatchView view(std::move(r).value());
  for (const df::FilePatch& f : view.patch.files)
    if (f.new_path) view.annotations.push_back({*f.new_path, 1, *f.new_path, vorn_ext::diagnostic::Level{}});
  auto links = std::make_shared<df::TemplateLinks>();
  links->line_template = "x://{path}#{line}{v}";
  links->file_template = "x://{path}{v}";
  links->vars = {{"v", "\x1b\\\x07\xc2\x9b"}};
  view.links = links;
  const vorn::Console& console = fuzz_console();
  for (bool side : {false, true}) {
    view.layout = side ? df::DiffLayout::SideBySide : df::DiffLayout::Unified;
    const std::string out = console.segments_to_string(view.vorn_render(console, console.options()));
    FUZZ_CHECK(only_own_sequences(out));
  }
  return 0;
}
