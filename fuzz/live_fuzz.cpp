// The live coordinator over outside text: content holding a control the
// terminal would obey is refused with UnsupportedControl and nothing is
// written; accepted content reaches the writer with no controls but the
// coordinator's own (carriage return, line feed, tab, cursor and erase CSI
// sequences, SGR, cursor show/hide, OSC 8 links closed by ST).
//
// Input: a flags byte (width, height, interactive), then NUL-separated pieces:
// the first region's text, the second's, the printed text, a link target.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn_ext/live.h"
#include "vorn_ext/target.h"

namespace {

struct Sink final : vorn_ext::live::Writer {
  std::string* out;
  explicit Sink(std::string* o) : out(o) {}
  vorn::Result<vorn::Unit, std::string> write_all(std::string_view bytes) override {
    out->append(bytes);
    return vorn::Unit{};
  }
  vorn::Result<vorn::Unit, std::string> flush() override { return vorn::Unit{}; }
};

// Whether every control of `out` is one the coordinator writes itself.
bool only_own_controls(std::string_view out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(out[i + 1]) <= 0x9F)
      return false;
    if (c == 0x7F) return false;
    if (c >= 0x20 || c == '\n' || c == '\r' || c == '\t') continue;
    if (c != 0x1B || i + 1 >= out.size()) return false;
    if (out[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';' || out[j] == '?')) ++j;
      if (j >= out.size() || std::string_view("mABGKlh").find(out[j]) == std::string_view::npos) return false;
      i = j;
      continue;
    }
    if (out.substr(i + 1, 3) != "]8;") return false;
    const std::size_t st = out.find("\x1b\\", i + 4);
    if (st == std::string_view::npos || !vorn::fuzz::controls_free(out.substr(i + 4, st - i - 4), "")) return false;
    i = st + 1;
  }
  return true;
}

std::vector<vorn::Segment> content(const std::string& text, const std::string& link, bool linked) {
  std::vector<vorn::Segment> out;
  out.emplace_back(text);
  if (linked) {
    vorn::Style style;
    style.set_link(link);
    out.emplace_back(text, style);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input input(data, size);
  const std::uint8_t flags = input.byte();
  std::vector<std::string> pieces = vorn::fuzz::nul_pieces(input.rest());
  pieces.resize(4);
  for (std::string& p : pieces) p = vorn::fuzz::lossy_utf8(p);

  vorn_ext::target::RenderTarget target;
  target.interactive = (flags & 1) != 0;
  target.width = 1 + (flags >> 1) % 64;
  target.height = 1 + (flags >> 4) % 12;
  std::string out;
  vorn_ext::live::LiveCoordinator live(target, std::make_unique<Sink>(&out));

  const bool linked = (flags & 0x80) != 0;
  std::vector<vorn_ext::live::RegionId> ids;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::vector<vorn::Segment> segments = content(pieces[i], pieces[3], linked);
    const bool valid = vorn_ext::live::validate(segments).ok();
    const std::size_t before = out.size();
    if (i < 2) {
      auto id = live.add(segments);
      FUZZ_CHECK(id.ok() == valid);
      if (id) ids.push_back(*id);
    } else {
      auto printed = live.print(segments);
      FUZZ_CHECK(printed.ok() == valid);
    }
    if (!valid) FUZZ_CHECK(out.size() == before);
    FUZZ_CHECK(live.refresh().ok());
  }
  if (!ids.empty()) {
    FUZZ_CHECK(live.update(ids[0], content(pieces[1] + pieces[0], pieces[3], linked)).ok() ==
               vorn_ext::live::validate(content(pieces[1] + pieces[0], pieces[3], linked)).ok());
    FUZZ_CHECK(live.refresh().ok());
  }
  FUZZ_CHECK(live.finish().ok());
  FUZZ_CHECK(only_own_controls(out));
  return 0;
}
